// GFXTextBreaker: the line breaking behind GFXFont::ComputeTextBreaks, one
// text per instance, on the caller's stack.
//
// The break rules run on float sums: a line's width takes each glyph's width and
// then the letter spacing, one rounded add after the other, and where lines break
// depends on those roundings. Done literally, that is two dependent float adds per
// character. The breaker keeps the same rules and the same float results, bit for
// bit, but decides most characters without them: it keeps the line's exact width
// as a 64-bit fixed-point integer (glyph widths are whole multiples of 2^-31) plus
// a bound on how far the float sum can have drifted from it. While the width is
// clearly short of the line's limit, or clearly past it, every test of the rules
// answers the same for the float sum, so the characters cost one integer add. Only
// a character landing within the bound of the limit replays the float sums from
// the last point where they were known, then takes the literal step. Replays never
// cover a character twice, so the cost stays linear in the text.
//
// The fast scan needs a letter spacing in [0, 64] and a line limit in [0, 2^20]
// (sums only grow, the bound stays small); other parameters, and the first
// characters of every text (so short texts build no table), take the literal steps.
// Reads the text up to its zero byte; writes zero bytes only behind the character
// being read. Allocates nothing.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class GFXTextBreaker {
public:
    // `glyphOf` maps the 256 characters to glyphs, `glyphWidths` the 256 glyphs to
    // width bytes (both outlive the breaker). The limits are in glyph units.
    GFXTextBreaker(const uint8_t* glyphOf, const uint8_t* glyphWidths, bool fixedPitch, float letterSpacing,
                   float lineSpacing, float lineLimit, float heightLimit);

    // Writes zero bytes where lines end and returns the number of breaks, as
    // GFXFont::ComputeTextBreaks promises.
    uint32_t Run(char* text, bool& truncated);

    // A width byte in glyph units: the one rounding every measure shares.
    static float GlyphUnits(uint8_t width) { return float(width) * 0.003921569f; }

private:
    float WidthOf(uint8_t c) const { return fixedPitch ? 1.0f : GlyphUnits(aGlyphWidths[aGlyphOf[c]]); }
    // The rules' step for character j, on the float sums. False when the text ends
    // at j (the result is then in iBreaks and bTruncated).
    bool Step(char* text, int64_t j);
    // The float sums before character j, from the last point they were known (iSync).
    void Replay(const char* text, int64_t j);
    // The word's float sum alone before character j (the line's is left behind).
    void ReplayWord(const char* text, int64_t j);
    // Marks the float sums as known after character j.
    void Sync(int64_t j);
    // The integer scan from character j (== iSync) to the end of the rules.
    void Scan(char* text, int64_t j);
    // False, with the text cut, when the lines have grown past the height limit.
    bool FitsHeight(char* text);
    // One more line.
    void Break();

    const uint8_t* aGlyphOf;
    const uint8_t* aGlyphWidths;
    const bool fixedPitch;
    const float fLetterSpacing, fLineSpacing, fLineLimit, fHeightLimit;

    // The rules' state: the line and word float sums, the lines' height, the last
    // place a line may end (-1: none), and where the current word starts.
    float fLine = 0.0f, fWord = 0.0f, fHeight = 1.0f;
    uint32_t iBreaks = 0;
    int64_t iCandidate = -1, iWordStart = 0;
    bool bTruncated = false;
    // The float sums fLine and fWord hold the values before character iSync.
    int64_t iSync = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
