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
// is refused with "<line>: <reason>". A glyph is drawn with its first lit
// column at its cell's left edge; its width is its lit columns and one more,
// in cells (half a cell when nothing is lit). The image is white with the
// glyphs in the alpha channel, R,G,B,A, bottom row first (the TGA writer's
// order), so that the grid's first row shows at the top. Each source pixel
// is drawn as a square of texels, so that a cell holds at least 32 texels a
// side: text drawn up to that many pixels high samples texel centres at its
// cell's edges, and linear filtering never blends the neighbouring glyphs'
// edge rows into it (a small cell drawn 1:1 showed its neighbours as faint
// lines above and below the text).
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
    static constexpr uint32_t kMinTexelsPerCell = 32;

    // Reads the text; false with `error` ("<line>: <reason>") on anything else.
    bool Parse(const std::string& text, std::string& error);

    uint32_t GetCellSize() const { return iCell; }
    // The side of the texel square drawn for each source pixel.
    uint32_t GetTexelScale() const { return iCell && iCell < kMinTexelsPerCell ? kMinTexelsPerCell / iCell : 1; }
    // The texture's side in pixels (16 cells).
    uint32_t GetImageSize() const { return iCell * GetTexelScale() * kGrid; }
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
