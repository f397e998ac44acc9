#include "EngineCore/LowLevel/Graphics/GFXTextBreaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarvex {
namespace EngineCore {

namespace {
constexpr float kFitEpsilon = 0.000001f;
// Texts shorter than this take the literal steps only: the scan's table would cost more.
constexpr int64_t kLiteralCharacters = 64;
// Fixed point: every glyph width is a float of at least 2^-8 (or 0) with 24 bits,
// so it is a whole number of 2^-31.
constexpr double kFixedScale = 2147483648.0;
// Stops the scan on the zero byte and on newlines, whatever the sum.
constexpr int64_t kScanStop = int64_t(1) << 58;  // sixteen of them and a sum still fit

int64_t ToFixedFloor(float value) { return int64_t(std::floor(double(value) * kFixedScale)); }

// Bit i set where b[i] is a space, for 16 bytes.
uint32_t SpacesOf16(const uint8_t* b) {
#if defined(__SSE2__)
    return uint32_t(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), _mm_set1_epi8(' '))));
#else
    uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) mask |= uint32_t(b[i] == ' ') << i;
    return mask;
#endif
}
}  // namespace

GFXTextBreaker::GFXTextBreaker(const uint8_t* glyphOf, const uint8_t* glyphWidths, bool fixedPitch,
                               float letterSpacing, float lineSpacing, float lineLimit, float heightLimit)
    : aGlyphOf(glyphOf),
      aGlyphWidths(glyphWidths),
      fixedPitch(fixedPitch),
      fLetterSpacing(letterSpacing),
      fLineSpacing(lineSpacing),
      fLineLimit(lineLimit),
      fHeightLimit(heightLimit) {}

uint32_t GFXTextBreaker::Run(char* text, bool& truncated) {
    truncated = false;
    if (!text || !text[0]) return 0;
    const bool scannable = fLetterSpacing >= 0.0f && fLetterSpacing <= 64.0f && fLineLimit >= 0.0f &&
                           fLineLimit <= float(1 << 20);
    for (int64_t j = 0; text[j]; ++j) {
        if (scannable && j >= kLiteralCharacters) {
            Scan(text, j);
            break;
        }
        if (!Step(text, j)) break;
        Sync(j);
    }
    truncated = bTruncated;
    return iBreaks;
}

bool GFXTextBreaker::Step(char* text, int64_t j) {
    const uint8_t c = uint8_t(text[j]);
    const float w = WidthOf(c);
    fLine += w;
    fWord += w;
    const bool separator = c == ' ' || c == '\n';
    if (std::fabs(fLine - fLineLimit) <= kFitEpsilon) {
        // The line is full at this character: end it here, at the last space, or
        // cut the text when a word fills the whole line.
        if (separator) {
            text[j] = 0;
            iCandidate = j;
        } else if (iCandidate >= 0) {
            text[iCandidate] = 0;
            iCandidate = -1;
        } else {
            text[j] = 0;
            return false;
        }
        Break();
        fLine = fWord = 0.0f;
        iWordStart = j + 1;
    } else if (fLine > fLineLimit) {
        // Past the limit: the word moves to a new line, unless no space came before it.
        if (iCandidate < 0) {
            text[iWordStart] = 0;
            return false;
        }
        text[iCandidate] = 0;
        iCandidate = -1;
        Break();
        fLine = fWord;
    } else if (c == '\n') {
        Break();
        fLine = fWord = 0.0f;
        iWordStart = j + 1;
        iCandidate = j;
    } else if (c == ' ') {
        fLine += fLetterSpacing;
        fWord = 0.0f;
        iWordStart = j + 1;
        iCandidate = j;
    } else {
        fLine += fLetterSpacing;
        fWord += fLetterSpacing;
    }
    return FitsHeight(text);
}

void GFXTextBreaker::Break() {
    fHeight += fLineSpacing + 1.0f;
    ++iBreaks;
}

bool GFXTextBreaker::FitsHeight(char* text) {
    if (!(fHeight > fHeightLimit)) return true;
    text[iCandidate >= 0 ? iCandidate : iWordStart] = 0;
    bTruncated = true;
    iBreaks = iBreaks ? iBreaks - 1 : 0;
    return false;
}

void GFXTextBreaker::Sync(int64_t j) { iSync = j + 1; }

void GFXTextBreaker::Replay(const char* text, int64_t j) {
    // Between iSync and j every character was a plain one or a space: each took
    // its width and the letter spacing, and a space restarted the word.
    for (int64_t i = iSync; i < j; ++i) {
        fLine += WidthOf(uint8_t(text[i]));
        fLine += fLetterSpacing;
    }
    ReplayWord(text, j);
    iSync = j;
}

void GFXTextBreaker::ReplayWord(const char* text, int64_t j) {
    if (iWordStart >= iSync) fWord = 0.0f;
    for (int64_t i = std::max(iWordStart, iSync); i < j; ++i) {
        fWord += WidthOf(uint8_t(text[i]));
        fWord += fLetterSpacing;
    }
}

void GFXTextBreaker::Scan(char* text, int64_t j) {
    // Widths in units of 2^-31, and bounds in the same units: a float add is off
    // by at most half an ulp of its result, below 2^-24 of it; the sums stay under
    // twice the limit plus spacing and a glyph. The fixed letter spacing is floored
    // (one unit per character) and so is the float sum taken at each sync.
    const int64_t limit = ToFixedFloor(fLineLimit);
    const int64_t spacing = ToFixedFloor(fLetterSpacing);
    const int64_t epsilon = int64_t(std::ceil(2.0 * double(kFitEpsilon) * kFixedScale)) + 2;
    const int64_t halfUlp =
        int64_t(std::ceil((2.0 * double(fLineLimit) + 2.0 * double(fLetterSpacing) + 4.0) * 128.0)) + 1;
    const int64_t perCharacter = 2 * halfUlp + 1;
    // Below `shortEdge` the float sum is at least 2 epsilon short of the limit (no
    // rule fires); above `pastEdge` it is at least 2 epsilon past it.
    const int64_t shortEdge = limit - epsilon - 4;
    const int64_t pastEdge = limit + epsilon + 4;
    auto drift = [&](int64_t characters) { return characters * perCharacter + 2; };
    auto widthOf = [&](uint8_t c) { return int64_t(double(WidthOf(c)) * kFixedScale); };

    const int64_t length = j + int64_t(std::strlen(text + j));  // zero bytes are only written behind j
    int64_t steps[256];
    for (int c = 0; c < 256; ++c) steps[c] = widthOf(uint8_t(c)) + spacing;
    steps[0] = steps[uint8_t('\n')] = kScanStop;

    for (;;) {
        // From a sync point: the sum is the float line width, exactly.
        int64_t sum = ToFixedFloor(fLine);
        int64_t span = 256;
        int64_t threshold = shortEdge - drift(span) + spacing;
        int64_t spanEnd = iSync + span;
        int64_t candidate = iCandidate, wordStart = iWordStart;
        uint8_t c = 0;
        for (bool stopped = false; !stopped;) {
            // Sixteen characters at once while the sum after them stays short of
            // the threshold: sums only grow, so every one of them does too.
            if (j + 16 <= length && j + 16 <= spanEnd) {
                const uint8_t* b = reinterpret_cast<const uint8_t*>(text + j);
                const int64_t add = (((steps[b[0]] + steps[b[1]]) + (steps[b[2]] + steps[b[3]])) +
                                     ((steps[b[4]] + steps[b[5]]) + (steps[b[6]] + steps[b[7]]))) +
                                    (((steps[b[8]] + steps[b[9]]) + (steps[b[10]] + steps[b[11]])) +
                                     ((steps[b[12]] + steps[b[13]]) + (steps[b[14]] + steps[b[15]])));
                if (sum + add <= threshold) {
                    if (const uint32_t spaces = SpacesOf16(b)) {
                        candidate = j + (31 - __builtin_clz(spaces));  // the last space
                        wordStart = candidate + 1;
                    }
                    sum += add;
                    j += 16;
                    continue;
                }
            }
            // Else one at a time through the next sixteen.
            for (int k = 0; k < 16; ++k) {
                c = uint8_t(text[j]);
                sum += steps[c];
                // Stops at the text's end, a newline, or near the limit. A
                // character only past the span's wide bound may still be clear of
                // the limit by its own drift: that one goes on.
                if (sum > threshold &&
                    (c == 0 || c == '\n' || sum - steps[c] + widthOf(c) + drift(j - iSync + 1) > shortEdge)) {
                    stopped = true;
                    break;
                }
                if (c == ' ') {
                    candidate = j;
                    wordStart = j + 1;
                }
                if (++j == spanEnd) {
                    if (span < (int64_t(1) << 32)) span *= 2;
                    threshold = shortEdge - drift(span) + spacing;
                    spanEnd = iSync + span;
                }
            }
        }
        iCandidate = candidate;
        iWordStart = wordStart;
        if (c == 0) return;

        const int64_t line = sum - steps[c] + widthOf(c);
        const int64_t off = drift(j - iSync + 1);
        if (line + off <= shortEdge) {
            // A newline short of the limit: the line ends, the float sums restart at 0.
            Break();
            fLine = fWord = 0.0f;
            iWordStart = j + 1;
            iCandidate = j;
            Sync(j);
            if (!FitsHeight(text)) return;
        } else if (line - off >= pastEdge) {
            // Clearly past the limit: the word moves to a new line and takes its
            // float width along, which only the word's own characters make.
            if (iCandidate < 0) {
                text[iWordStart] = 0;
                return;
            }
            ReplayWord(text, j);
            fWord += WidthOf(c);
            text[iCandidate] = 0;
            iCandidate = -1;
            Break();
            fLine = fWord;
            Sync(j);
            if (!FitsHeight(text)) return;
        } else {
            // Within the drift of the limit: the float sums decide.
            Replay(text, j);
            if (!Step(text, j)) return;
            Sync(j);
        }
        ++j;
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
