// The built-in font: one 8 x 16 glyph for each code 32..127. Inside the
// platform only; the game draws text through Renderer::text.
#pragma once

#include <array>
#include <cstdint>

namespace plat {

// Sixteen rows, top first; bit 7 of a row is the leftmost column.
using Glyph = std::array<std::uint8_t, 16>;

constexpr int glyphwidth = 8;
constexpr int glyphheight = 16;

// Codes outside 32..127 give a blank glyph.
const Glyph& glyph(unsigned char code);

} // namespace plat
