// The help screen: the pilot display's keys, until ESC.
#include "console/console.h"
#include "console/pc_keys.h"
#include "pilot/views.h"
#include "textlib/output.h"

namespace {

constexpr const char* help_lines[] = {
    "<Page Up>     Previous Game       <Page Down>    Next Game\n",
    "<Up Arrow>    Previous Field      <Down Arrow>   Next Field\n",
    "<Left Arrow>  Previous Section    <Right Arrow>  Next Section\n",
    "\n",
    "<F1>        Display this screen\n",
    "<F2>        Display mission success recap\n",
    "<F3>        Display primary hex dump screen\n",
    "<F4>        Display secondary hex dump screen\n",
    "<F5>        Display fixed values\n",
    "\n",
    "<ESC>       Return to the summary menu\n",
    "<+>         Increment field value\n",
    "<->         Decrement field value\n",
    "<*>         Increase  field value by 10\n",
    "</>         Decrease  field value by 10\n",
    "0-8         Go to corresponding game\n",
};

} // namespace

void view_help() {
    console_set_background(colour_blue);
    console_set_text_colour(colour_white);
    console_clear_window();
    for (const char* line : help_lines)
        con_write(line);
    console_move_cursor(10, 22);
    con_write("          Press ESC to return to the pilot display");
    // Every read counts on its own, so the scan code of an extended key is
    // just another ignored byte.
    while (console_read_key() != key_escape) {
    }
}
