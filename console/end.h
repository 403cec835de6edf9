// What the console image needs of the end that shows it: the real terminal
// (terminal/terminal.cpp), the web page (web.cpp) or the scripted end for
// tests (script.cpp). Exactly one end is attached at a time; screens never
// see this interface.
#pragma once

#include <cstdarg>
#include <string_view>

struct ConsoleEnd {
    // Shows the image, then waits for one key byte. The showing happens in
    // the wait: an end whose display is behind (a slow line) may hold the
    // image back and give keys first, showing them all in one frame later.
    int (*read_key)();
    bool (*key_waiting)();    // true when read_key would not wait
    void (*bell)();           // sound the bell
    bool (*display_usable)(); // can the 80 x 25 colour text mode be used here?
    // The name of what is shown, for an end that shows it in a window's
    // title where the screen cannot show it; null where an end has no use
    // for it. The text is copied; it may hold any bytes.
    void (*set_caption)(std::string_view caption) = nullptr;
    // Show the last image and give the device back; where the device shows
    // the screen over the player's own output, tell the farewell (a fatal
    // message) again below it once the device is given back.
    void (*finish)(std::string_view farewell);
    // Told just before finish which fatal message ends the run: the format it
    // was made from and its arguments, for an end that tells the player in
    // words of its own what happened (the web page). Null for none.
    void (*fatal)(const char* format, va_list args) = nullptr;
};

void console_attach_end(const ConsoleEnd* end);
