// Line breaking against the literal rules: the breaker must end every line at
// the same byte, count the same breaks and cut for height at the same place as a
// character-by-character loop on float sums, over texts long enough for its
// integer scan (words, runs of spaces, newlines, words longer than a line,
// multi-byte characters) and over spacings and limits that land sums exactly on
// the limit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTextBreaker.h"

namespace Tarvex {
namespace EngineCore {
namespace {

struct Layout {
    std::string bytes;  // the text with its zero bytes written
    uint32_t breaks;
    bool truncated;
    bool operator==(const Layout& o) const {
        return bytes == o.bytes && breaks == o.breaks && truncated == o.truncated;
    }
};

// The rules one character at a time, both sums in float.
Layout LiteralBreaks(GFXFont* font, std::string text, bool fixedPitch, float letterSpacing, float lineSpacing,
                     float glyphSize, float boxWidth) {
    const float kEpsilon = 0.000001f;
    Layout out{text, 0, false};
    char* t = &out.bytes[0];
    float lineLimit = 0.0f, heightLimit = 0.0f;
    if (std::fabs(glyphSize) >= kEpsilon) {
        lineLimit = boxWidth / glyphSize;
        heightLimit = 1.0f / glyphSize;
    }
    float lineWidth = 0.0f, wordWidth = 0.0f, height = 1.0f;
    uint32_t wordLength = 0, breaks = 0;
    int64_t candidate = -1;
    for (int64_t j = 0; t[j]; ++j) {
        const uint8_t c = uint8_t(t[j]);
        const float w = fixedPitch ? 1.0f : GFXTextBreaker::GlyphUnits(font->GetGlyphWidth(font->GetGlyph(c)));
        lineWidth += w;
        wordWidth += w;
        ++wordLength;
        const bool separator = c == ' ' || c == '\n';
        if (std::fabs(lineWidth - lineLimit) <= kEpsilon) {
            if (separator) {
                t[j] = 0;
                candidate = j;
            } else if (candidate >= 0) {
                t[candidate] = 0;
                candidate = -1;
            } else {
                t[j] = 0;
                out.breaks = breaks;
                return out;
            }
            height += lineSpacing + 1.0f;
            ++breaks;
            lineWidth = wordWidth = 0.0f;
            wordLength = 0;
        } else if (lineWidth > lineLimit) {
            if (candidate < 0) {
                t[j - wordLength + 1] = 0;
                out.breaks = breaks;
                return out;
            }
            t[candidate] = 0;
            candidate = -1;
            height += lineSpacing + 1.0f;
            ++breaks;
            lineWidth = wordWidth;
        } else if (c == '\n') {
            height += lineSpacing + 1.0f;
            ++breaks;
            lineWidth = wordWidth = 0.0f;
            wordLength = 0;
            candidate = j;
        } else if (c == ' ') {
            lineWidth += letterSpacing;
            wordWidth = 0.0f;
            wordLength = 0;
            candidate = j;
        } else {
            lineWidth += letterSpacing;
            wordWidth += letterSpacing;
        }
        if (height > heightLimit) {
            t[candidate >= 0 ? candidate : j - wordLength + 1] = 0;
            out.truncated = true;
            out.breaks = breaks ? breaks - 1 : 0;
            return out;
        }
    }
    out.breaks = breaks;
    return out;
}

// Words of 1 to 14 letters (some multi-byte), single and double spaces, a newline now and then.
std::string Words(std::mt19937& random, size_t length, bool newlines) {
    static const char* const kPieces[] = {"\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x99\x82", "q"};
    std::string text;
    while (text.size() < length) {
        const uint32_t letters = 1 + random() % 14;
        for (uint32_t i = 0; i < letters; ++i)
            text += random() % 9 == 0 ? std::string(kPieces[random() % 4]) : std::string(1, char('a' + random() % 26));
        const uint32_t gap = random() % 23;
        text += newlines && gap == 0 ? "\n" : gap == 1 ? "  " : gap == 2 ? "\n\n" : " ";
    }
    text.resize(length);
    return text;
}

using OwnedFont = std::unique_ptr<GFXFont, void (*)(GFXFont*)>;

OwnedFont MakeFont(GFXFont::FontType type) {
    GFXFont* font = nullptr;
    EXPECT_TRUE(GFXFont::Create(type, &font));
    return OwnedFont(font, [](GFXFont* f) { f->Release(); });
}

TEST(GFXTextBreaker, SameLinesAsTheLiteralRules) {
    std::mt19937 random(92);
    std::vector<std::pair<const char*, std::string>> texts = {
        {"prose with newlines", Words(random, 3000, true)},
        {"prose without newlines", Words(random, 2000, false)},
        {"a word longer than any line", std::string(70, 'x') + " " + std::string(400, 'm') + " tail"},
        {"runs of spaces", std::string(100, 'a') + std::string(300, ' ') + "b c" + std::string(200, ' ')},
        {"newlines only after a long first line", std::string(90, 'w') + std::string(120, '\n') + "end"},
        {"short text", "ab cd ef"},
    };
    for (int i = 0; i < 4; ++i) texts.push_back({"random prose", Words(random, 200 + random() % 1500, i % 2)});

    const OwnedFont proportional = MakeFont(GFXFont::kFontTypeProportional),
                    numeric = MakeFont(GFXFont::kFontTypeNumeric), none = MakeFont(GFXFont::kFontTypeNone),
                    full = MakeFont(GFXFont::kFontTypeProportional);
    for (int g = 0; g < 256; ++g) {
        proportional->SetGlyphWidth(uint8_t(g), float(random() % 256) / 255.0f);
        numeric->SetGlyphWidth(uint8_t(g), float(g % 16 + 1) / 16.0f);
    }
    none->SetGlyphWidth(0, 0.25f);
    struct FontCase {
        const char* what;
        GFXFont* font;
    };
    const FontCase fonts[] = {{"proportional", proportional.get()}, {"numeric", numeric.get()},
                              {"no type", none.get()}, {"full-width glyphs", full.get()}};
    // Quarter spacings and power-of-two glyph sizes put sums exactly on the limit.
    // With full-width glyphs, a spacing of 0.7 and a glyph size of 1/64, the float
    // sum of 100 characters is 2.2e-4 short of the exact one and lands exactly on
    // a limit of 2.6453099 x 64; with 0.3, 119 characters land 1.8e-4 past the
    // exact sum on 2.4125028 x 64.
    const float spacings[] = {0.0f, 0.25f, 0.02f, 0.37f, -0.05f, 100.0f, 0.7f, 0.3f};
    const float lineSpacings[] = {0.0f, 0.1f};
    const float glyphSizes[] = {0.001f, 0.0125f, 0.125f, 0.05f, 0.0f, 0.0005f, 0.015625f};
    const float boxWidths[] = {0.06f, 1.0f, 0.875f, 0.5f, -1.0f, 2.6453099250793457f, 2.4125027656555176f};

    for (const auto& text : texts)
        for (const FontCase& f : fonts)
            for (bool fixedPitch : {false, true})
                for (float spacing : spacings)
                    for (float lineSpacing : lineSpacings)
                        for (float glyphSize : glyphSizes)
                            for (float boxWidth : boxWidths) {
                                const Layout expected = LiteralBreaks(f.font, text.second, fixedPitch, spacing,
                                                                      lineSpacing, glyphSize, boxWidth);
                                Layout got{text.second, 0, true};
                                got.breaks = f.font->ComputeTextBreaks(&got.bytes[0], fixedPitch, spacing,
                                                                       lineSpacing, glyphSize, boxWidth, got.truncated);
                                ASSERT_TRUE(got == expected)
                                    << text.first << ", " << f.what << ", fixed pitch " << fixedPitch
                                    << ", spacing " << spacing << ", line spacing " << lineSpacing
                                    << ", glyph size " << glyphSize << ", box " << boxWidth << ": breaks "
                                    << got.breaks << " (expected " << expected.breaks << ")";
                            }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
