// Draws a console image (80 x 25 cells, a character byte and an attribute
// byte each) as an SVG picture in the sixteen VGA colours, with the
// characters as their code page 437 glyphs in a monospaced font.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"

// Pixels of one cell in the picture.
inline constexpr int svg_cell_width = 10;
inline constexpr int svg_cell_height = 20;

// The whole picture, one cell per character; the same image always gives
// the same text, byte for byte. The title names the picture for readers
// that cannot see it.
std::string render_svg(std::span<const std::uint8_t, screen_bytes> image, std::string_view title);
