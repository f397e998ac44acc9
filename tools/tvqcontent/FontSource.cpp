/*
 * Turns a text drawing of a font into glyph widths and a four-byte-per-texel image. Parse takes
 * the cell size, then the glyph blocks, and keeps their rows, left shifts and widths in the
 * object. DrawImage paints from those rows and shifts, so a successful Parse must come first; a
 * failed one zeroes the cell size, and no glyph is painted.
 */
#include "tools/tvqcontent/FontSource.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace TvqContent {

bool FontSource::Parse(const std::string& text, std::string& error) {
    iCell = 0;
    // Row r of glyph c sits at c * 32 + r; the stride fits the largest cell accepted below.
    aRows.assign(256 * 32, std::string());
    aWidths.fill(0.0f);
    aShift.fill(0);
    std::vector<bool> seen(256, false);
    std::istringstream in(text);
    std::string line;
    int number = 0, current = -1;
    uint32_t row = 0;  // rows read of the current glyph
    auto fail = [&](const std::string& what) {
        error = std::to_string(number) + ": " + what;
        iCell = 0;
        return false;
    };
    // Measures the finished glyph: its shift and width.
    auto finish = [&]() {
        // Starting at iCell, one past the last column, marks a glyph without ink.
        uint32_t first = iCell, last = 0;
        for (uint32_t r = 0; r < iCell; ++r)
            for (uint32_t c = 0; c < iCell; ++c)
                if (aRows[current * 32 + r][c] == '#') {
                    if (c < first) first = c;
                    if (c > last) last = c;
                }
        const bool lit = first < iCell;
        aShift[current] = lit ? first : 0;
        // One blank column follows the ink: in a 16 cell, ink in columns 3 to 9 gives 8 columns,
        // half the cell. A blank glyph advances half a cell.
        const uint32_t columns = lit ? last - first + 2 : iCell / 2;
        aWidths[current] = float(columns < iCell ? columns : iCell) * kGlyphShare / float(iCell);
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Tested before the skip below, so a blank or ";" line inside a glyph is an error.
        if (current >= 0 && row < iCell) {
            if (line.size() != iCell || line.find_first_not_of("#.") != std::string::npos)
                return fail("a glyph row is " + std::to_string(iCell) + " characters of \"#\" and \".\"");
            aRows[current * 32 + row++] = line;
            if (row == iCell) finish();
            continue;
        }
        if (line.empty() || line[0] == ';') continue;
        if (iCell == 0) {
            char* end = nullptr;
            const long n = line.compare(0, 5, "cell ") == 0 ? std::strtol(line.c_str() + 5, &end, 10) : 0;
            // A wrong prefix leaves end null, but n is then 0 and the test stops before reading
            // *end.
            if (n < 4 || n > 32 || (n & (n - 1)) != 0 || *end)
                return fail("expected \"cell N\", N a power of two from 4 to 32");
            iCell = uint32_t(n);
            continue;
        }
        char* end = nullptr;
        const long code = line.compare(0, 6, "glyph ") == 0 ? std::strtol(line.c_str() + 6, &end, 16) : -1;
        // Text after a space is ignored, so "glyph 41 A" reads as 0x41.
        if (code < kFirst || code > kLast || (*end && *end != ' '))
            return fail("expected \"glyph XX\", XX a printable character's code in hex");
        if (seen[code]) return fail("glyph " + line.substr(6, 2) + " given twice");
        seen[code] = true;
        current = int(code);
        row = 0;
    }
    if (iCell == 0) return fail("no \"cell N\" line");
    if (current >= 0 && row < iCell) return fail("the last glyph has " + std::to_string(row) + " rows");
    for (int c = kFirst; c <= kLast; ++c)
        if (!seen[c]) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", c);
            return fail(std::string("no glyph ") + hex);
        }
    return true;
}

std::vector<uint8_t> FontSource::DrawImage() const {
    const uint32_t side = GetImageSize();
    std::vector<uint8_t> image(size_t(side) * side * 4, 0);
    // Every texel is white and transparent; glyphs differ only in alpha.
    for (size_t i = 0; i < image.size(); i += 4) image[i] = image[i + 1] = image[i + 2] = 255;
    const uint32_t scale = kTexelScale, cell = GetTextureCellSize();
    for (int c = kFirst; c <= kLast && iCell; ++c) {
        // The glyph's top row an eighth of the cell down, under the margin.
        const uint32_t x0 = (c % kGrid) * cell, y0 = (c / kGrid) * cell + cell / 8;
        for (uint32_t r = 0; r < iCell * scale; ++r) {
            const std::string& pixels = aRows[c * 32 + r / scale];
            // Bottom row first: the grid's row y0 + r from the top.
            uint8_t* row = &image[(side - 1 - (y0 + r)) * size_t(side) * 4];
            // Starting at the shift puts the ink at the cell's left edge, where the measured width
            // begins. With shift 3 and scale 2, column 5 fills texels x0 + 4 and x0 + 5.
            for (uint32_t col = aShift[c]; col < iCell; ++col)
                if (pixels[col] == '#')
                    for (uint32_t k = 0; k < scale; ++k) row[(x0 + (col - aShift[c]) * scale + k) * 4 + 3] = 255;
        }
    }
    return image;
}

}  // namespace TvqContent
