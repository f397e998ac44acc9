// FontSource: a bitmap font read from its readable text form and drawn into
// the 16 x 16 glyph grid of a proportional font's texture.
//
// The text: lines starting with ";" and blank lines are comments; first
// "cell N" (N a power of two, 4 to 32), then per printable character
// "glyph XX" (its code in hex, anything after it ignored) followed by N rows
// of N characters, "#" lit and "." dark, top row first. Each printable
// character (0x20 to 0x7E) has exactly one block.
//
// Promises: reading is bounded by the text (one pass, linear); anything else
// is refused with "<line>: <reason>". The image is white with the glyphs in
// the alpha channel, R,G,B,A, bottom row first (the TGA writer's order), so
// that the grid's first row shows at the top. Each source pixel is drawn as
// 3 x 3 texels, and a cell is four thirds of a glyph on each side: the glyph
// takes the middle three quarters of its cell's height (kGlyphShare), with
// its first lit column at the cell's left edge. The transparent margin above
// and below keeps linear filtering from blending the glyphs of the rows
// above and below into the text at any size down to a quarter of the
// texture's (without the margin they showed as faint lines along the text).
// A glyph's width is its lit columns and one more, in cells (half a glyph,
// when nothing is lit), so that text drawn kGlyphShare times higher keeps
// the source's proportions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TvqContent {

class FontSource {
public:
    static constexpr uint32_t kGrid = 16;  // cells per side of the texture
    static constexpr uint8_t kFirst = 0x20, kLast = 0x7E;
    static constexpr uint32_t kTexelScale = 3;  // texels a side per source pixel
    // The share of a cell's height the glyph takes: text heights given for
    // the glyphs alone are divided by it.
    static constexpr float kGlyphShare = 0.75f;

    // Reads the text; false with `error` ("<line>: <reason>") on anything else.
    bool Parse(const std::string& text, std::string& error);

    uint32_t GetCellSize() const { return iCell; }
    // A cell's side in the texture: the glyph's texels and the margin.
    uint32_t GetTextureCellSize() const { return iCell * 4; }
    // The texture's side in pixels (16 cells).
    uint32_t GetImageSize() const { return GetTextureCellSize() * kGrid; }
    // The RGBA image of the grid (after a successful Parse).
    std::vector<uint8_t> DrawImage() const;
    // The width of a character's glyph in cells, 0 for characters not drawn.
    float GetWidth(uint8_t character) const { return aWidths[character]; }

private:
    uint32_t iCell = 0;
    std::vector<std::string> aRows;  // the cell's rows of each glyph, by character
    std::array<float, 256> aWidths{};
    std::array<uint32_t, 256> aShift{};  // dark columns left of the first lit one
};

}  // namespace TvqContent
