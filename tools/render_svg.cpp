// The console image as an SVG picture. Backgrounds are runs of rectangles,
// text is one element per word placed on its cells, and the box lines and
// block characters are drawn as shapes rather than typed, so the frame joins
// up whatever font the viewer has.
#include "tools/render_svg.h"

#include <array>
#include <cstdio>
#include <vector>

#include "console/cell.h"
#include "console/charset.h"
#include "console/vga_palette.h"

namespace {

// With 80 columns of 10 units and 25 rows of 20, the picture is 800 by 500. The viewBox gets the
// same two numbers, so the coordinates below are all in these units and the cell at (column, row)
// has its top left corner at (10 * column, 20 * row).
constexpr int picture_width = screen_columns * svg_cell_width;
constexpr int picture_height = screen_rows * svg_cell_height;
constexpr int baseline = 15; // from the top of a cell, for a 16-pixel font
constexpr std::string_view font_family =
    "'DejaVu Sans Mono', 'Liberation Mono', Consolas, Menlo, monospace";
constexpr std::string_view font_size = "16";

// A PC colour number as an SVG colour, from the VGA palette. Attribute
// 0x07, which stands for the terminal's own colours, comes out as the PC's
// light grey on black.
void append_colour(std::string& out, std::size_t colour) {
    // Exactly enough for '#', six hex digits and the ending null. The mask below keeps the palette
    // index in 0 to 15.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(vga_palette_rgb[colour & 15]));
    out += text;
}

// The arms of a single-line box character: which edges of the cell it reaches.
struct BoxArms {
    // The character's code page 437 code, compared with the character byte of a cell.
    std::uint8_t byte;
    bool up, down, left, right;
};
// Any line character without an entry here, such as the double lines, is not drawn as a shape and
// goes out as text through draw_text.
constexpr std::array<BoxArms, 11> single_lines{{
    {.byte = 0xB3, .up = true, .down = true, .left = false, .right = false},
    {.byte = 0xB4, .up = true, .down = true, .left = true, .right = false},
    {.byte = 0xBF, .up = false, .down = true, .left = true, .right = false},
    {.byte = 0xC0, .up = true, .down = false, .left = false, .right = true},
    {.byte = 0xC1, .up = true, .down = false, .left = true, .right = true},
    {.byte = 0xC2, .up = false, .down = true, .left = true, .right = true},
    {.byte = 0xC3, .up = true, .down = true, .left = false, .right = true},
    {.byte = 0xC4, .up = false, .down = false, .left = true, .right = true},
    {.byte = 0xC5, .up = true, .down = true, .left = true, .right = true},
    {.byte = 0xD9, .up = true, .down = false, .left = true, .right = false},
    {.byte = 0xDA, .up = false, .down = true, .left = false, .right = true},
}};

// A line is two pixels thick through the middle of the cell.
constexpr int line_left = svg_cell_width / 2 - 1, line_right = svg_cell_width / 2 + 1;
// In a cell of 10 by 20, a vertical bar covers x 4 to 6 and a horizontal one y 9 to 11.
constexpr int line_top = svg_cell_height / 2 - 1, line_bottom = svg_cell_height / 2 + 1;

// The blocks: the part of the cell each one fills.
struct BlockPart {
    std::uint8_t byte;
    // Edges as offsets from the cell's top left corner. Right and bottom lie just past the filled
    // part, so the width is right - left.
    int left, top, right, bottom;
};
constexpr std::array<BlockPart, 5> blocks{{
    {.byte = 0xDB, .left = 0, .top = 0, .right = svg_cell_width, .bottom = svg_cell_height},
    {.byte = 0xDC,
     .left = 0,
     .top = svg_cell_height / 2,
     .right = svg_cell_width,
     .bottom = svg_cell_height},
    {.byte = 0xDD, .left = 0, .top = 0, .right = svg_cell_width / 2, .bottom = svg_cell_height},
    {.byte = 0xDE,
     .left = svg_cell_width / 2,
     .top = 0,
     .right = svg_cell_width,
     .bottom = svg_cell_height},
    {.byte = 0xDF, .left = 0, .top = 0, .right = svg_cell_width, .bottom = svg_cell_height / 2},
}};

// One cell taken apart: the character byte, the text colour (0 to 15) and the background colour (0
// to 7).
struct PictureCell {
    std::uint8_t ch;
    int text;
    int background;
};

// Cells are stored row by row, two bytes each, character first. Column 3 of row 2 is at 2 * (80 *
// 2 + 3) = 326, with its attribute at 327; an attribute of 0x1E gives text 14 on background 1.
// Nothing checks the position here, so callers must keep the column in 0 to 79 and the row in 0 to
// 24.
PictureCell picture_cell(std::span<const std::uint8_t, screen_bytes> image, int column, int row) {
    const auto at = static_cast<std::size_t>(2 * (screen_columns * row + column));
    const std::uint8_t attr = image[at + 1];
    // The blink bit plays no part: only eight backgrounds.
    return {.ch = image[at], .text = attr & 0x0F, .background = (attr >> 4) & 0x07};
}

// Null means the character has no line shape. Otherwise the pointer is into the constant table and
// stays valid.
const BoxArms* box_arms(std::uint8_t ch) {
    for (const BoxArms& arms : single_lines)
        if (arms.byte == ch) return &arms;
    return nullptr;
}

const BlockPart* block_part(std::uint8_t ch) {
    for (const BlockPart& part : blocks)
        if (part.byte == ch) return &part;
    return nullptr;
}

// This splits the characters between the two passes: draw_text leaves out exactly those that
// add_cell_shapes draws. Both ask the same tables, so a new table entry moves its character from
// text to shape with no other change.
bool is_drawn(std::uint8_t ch) {
    return box_arms(ch) != nullptr || block_part(ch) != nullptr;
}

// Blank cells show only their background.
bool is_blank(std::uint8_t ch) {
    return Cell{.ch = ch}.blank();
}

// A rectangle by its edges, in picture units rather than cell offsets.
struct Shape {
    int left, top, right, bottom;
};

// The shapes of one colour. Bars that continue the last bar of their row or
// of their column are made one longer bar, so a frame side is one shape.
struct ShapeList {
    std::vector<Shape> shapes;
    // An index into shapes, or -1 for none. An index stays right when the vector grows and moves
    // its elements, where a kept pointer would not.
    int last_row_bar = -1;
    // The same for the latest vertical bar of each column. It carries over from row to row, which
    // is what lets a bar grow downwards.
    std::array<int, screen_columns> last_column_bar{};
    ShapeList() { last_column_bar.fill(-1); }

    // Cells must come from left to right, since a bar can only grow at its right end. Two 0xC4
    // cells in columns 0 and 1 give 0 to 10 and 10 to 20, which become one bar from 0 to 20. After
    // a gap the edges do not meet, so a new bar starts.
    void add_row_bar(Shape s) {
        if (last_row_bar >= 0) {
            Shape& last = shapes[static_cast<std::size_t>(last_row_bar)];
            if (last.top == s.top && last.bottom == s.bottom && last.right == s.left) {
                last.right = s.right;
                return;
            }
        }
        last_row_bar = static_cast<int>(shapes.size());
        shapes.push_back(s);
    }
    void add_column_bar(int column, Shape s) {
        // A reference, so that storing the new index below updates the column's own slot.
        int& last_index = last_column_bar[static_cast<std::size_t>(column)];
        if (last_index >= 0) {
            Shape& last = shapes[static_cast<std::size_t>(last_index)];
            if (last.left == s.left && last.right == s.right && last.bottom == s.top) {
                last.bottom = s.bottom;
                return;
            }
        }
        last_index = static_cast<int>(shapes.size());
        shapes.push_back(s);
    }
    void add(Shape s) { shapes.push_back(s); }
};

void append_number(std::string& out, int value) {
    out += std::to_string(value);
}

// The characters replaced are all ASCII, so the bytes of a multi-byte UTF-8 character pass through
// unchanged. The result fits both element text and a quoted attribute.
void append_escaped(std::string& out, std::string_view text) {
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
}

// The runs of a row cover it from edge to edge, black cells included, so no part of the picture is
// left transparent.
void draw_backgrounds(std::span<const std::uint8_t, screen_bytes> image, std::string& out) {
    out += "<g shape-rendering=\"crispEdges\">\n";
    for (int row = 0; row < screen_rows; ++row) {
        int column = 0;
        while (column < screen_columns) {
            const int colour = picture_cell(image, column, row).background;
            // One past the last cell of the run. Columns 5 to 7 in one colour give end 8, and so x
            // 50 and width 30.
            int end = column + 1;
            while (end < screen_columns && picture_cell(image, end, row).background == colour)
                ++end;
            out += "<rect x=\"";
            append_number(out, column * svg_cell_width);
            out += "\" y=\"";
            append_number(out, row * svg_cell_height);
            out += "\" width=\"";
            append_number(out, (end - column) * svg_cell_width);
            out += "\" height=\"";
            append_number(out, svg_cell_height);
            out += "\" fill=\"";
            append_colour(out, static_cast<std::size_t>(colour));
            out += "\"/>\n";
            column = end;
        }
    }
    out += "</g>\n";
}

void add_cell_shapes(ShapeList& list, std::uint8_t ch, int column, int row) {
    const int x = column * svg_cell_width;
    const int y = row * svg_cell_height;
    // Blocks go in as they are, without joining, and do not touch the record of the last bars.
    if (const BlockPart* part = block_part(ch)) {
        list.add({x + part->left, y + part->top, x + part->right, y + part->bottom});
        return;
    }
    const BoxArms* arms = box_arms(ch);
    if (!arms) return;
    if (arms->left || arms->right) {
        // A missing arm stops at the far side of the line's thickness, not at its centre. For the
        // corner 0xDA this bar runs from x + 4 to x + 10 and the vertical one from y + 9 to y +
        // 20, so they overlap in a 2 by 2 square and the corner has no notch.
        list.add_row_bar({arms->left ? x : x + line_left, y + line_top,
                          arms->right ? x + svg_cell_width : x + line_right, y + line_bottom});
    }
    if (arms->up || arms->down) {
        list.add_column_bar(column, {x + line_left, arms->up ? y : y + line_top, x + line_right,
                                     arms->down ? y + svg_cell_height : y + line_bottom});
    }
}

// Each text colour has its own list, so bars join only with bars of their own colour. Going
// through the rows from the top and each row from the left is the order the joining in ShapeList
// depends on.
void draw_shapes(std::span<const std::uint8_t, screen_bytes> image, std::string& out) {
    std::array<ShapeList, 16> lists;
    for (int row = 0; row < screen_rows; ++row) {
        for (ShapeList& list : lists)
            list.last_row_bar = -1;
        for (int column = 0; column < screen_columns; ++column) {
            const PictureCell cell = picture_cell(image, column, row);
            add_cell_shapes(lists[static_cast<std::size_t>(cell.text)], cell.ch, column, row);
        }
    }
    for (std::size_t colour = 0; colour < lists.size(); ++colour) {
        if (lists[colour].shapes.empty()) continue;
        out += "<path shape-rendering=\"crispEdges\" fill=\"";
        append_colour(out, colour);
        out += "\" d=\"";
        // Each rectangle is traced in the same direction: right, down, left, close. Under SVG's
        // default nonzero fill rule, overlapping bars therefore fill as one area, where opposite
        // directions would leave holes at the crossings.
        for (const Shape& s : lists[colour].shapes) {
            out += 'M';
            append_number(out, s.left);
            out += ' ';
            append_number(out, s.top);
            out += 'h';
            append_number(out, s.right - s.left);
            out += 'v';
            append_number(out, s.bottom - s.top);
            out += 'h';
            append_number(out, s.left - s.right);
            out += 'z';
        }
        out += "\"/>\n";
    }
}

// One element per run of printed cells in one colour, stretched to exactly
// its cells, so that a font with another width still keeps every column.
void draw_text(std::span<const std::uint8_t, screen_bytes> image, std::string& out) {
    // A blank, a drawn character or a change of colour ends a run, so a run never holds a space
    // that SVG could collapse.
    const auto printed = [&](int column, int row, int colour) {
        const PictureCell cell = picture_cell(image, column, row);
        return cell.text == colour && !is_blank(cell.ch) && !is_drawn(cell.ch);
    };
    for (int colour = 0; colour < 16; ++colour) {
        // Collected apart from the output, so that a colour with no text leaves no empty group
        // behind.
        std::string runs;
        for (int row = 0; row < screen_rows; ++row) {
            int column = 0;
            while (column < screen_columns) {
                if (!printed(column, row, colour)) {
                    ++column;
                    continue;
                }
                // A five-letter word from column 4 of row 1 gets end 9, x 40, baseline y 20 + 15 =
                // 35 and textLength 50.
                int end = column + 1;
                while (end < screen_columns && printed(end, row, colour))
                    ++end;
                runs += "<text x=\"";
                append_number(runs, column * svg_cell_width);
                runs += "\" y=\"";
                append_number(runs, row * svg_cell_height + baseline);
                runs += "\" textLength=\"";
                append_number(runs, (end - column) * svg_cell_width);
                runs += "\">";
                for (int c = column; c < end; ++c)
                    append_escaped(runs, cp437_utf8(picture_cell(image, c, row).ch));
                runs += "</text>\n";
                column = end;
            }
        }
        if (runs.empty()) continue;
        out += "<g fill=\"";
        append_colour(out, static_cast<std::size_t>(colour));
        out += "\">\n";
        out += runs;
        out += "</g>\n";
    }
}

} // namespace

std::string render_svg(std::span<const std::uint8_t, screen_bytes> image, std::string_view title) {
    std::string out;
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    append_number(out, picture_width);
    out += "\" height=\"";
    append_number(out, picture_height);
    out += "\" viewBox=\"0 0 ";
    append_number(out, picture_width);
    out += ' ';
    append_number(out, picture_height);
    out += "\" font-family=\"";
    out += font_family;
    out += "\" font-size=\"";
    out += font_size;
    out += "\" role=\"img\">\n<title>";
    append_escaped(out, title);
    out += "</title>\n";
    // SVG paints later elements over earlier ones, so the backgrounds must come first or they
    // would hide the lines and the text.
    draw_backgrounds(image, out);
    draw_shapes(image, out);
    draw_text(image, out);
    out += "</svg>\n";
    return out;
}
