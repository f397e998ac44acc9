// Fonts: measuring and line breaking (the cases of the font's rules as one
// table, a text of 301 lines), glyph widths, and the files that
// test_material_font_files.py writes (version 1 and 2, texture warnings, a
// byte-identical round trip).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordedLog;
using Testing::RecordingHardwareObjects;

// Checks font measuring, line breaking and file handling. The first tests work on fonts built in
// memory through FontHolder and compare against numbers worked out by hand. The file tests run in
// a temporary work directory that the fixture fills: Load copies a test font there under a chosen
// name, loads it by that name and hands the caller a reference to release. Saving writes back into
// the same directory, which lets the round trip be compared byte for byte with the original.
const std::string kData = std::string(TVX_SOURCE_DIR) + "/tests/data/";

// Binary mode keeps every byte as stored, which the round-trip comparison needs. A file that
// cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Owns the one reference that Create hands out and releases it at the end of the scope, so a test
// may stop at any failed check.
struct FontHolder {
    GFXFont* f = nullptr;
    explicit FontHolder(GFXFont::FontType type = GFXFont::kFontTypeProportional) {
        EXPECT_TRUE(GFXFont::Create(type, &f));
    }
    ~FontHolder() { f->Release(); }
    GFXFont* operator->() { return f; }
};

TEST(GFXFontMeasure, WidthsAndGlyphs) {
    FontHolder numeric(GFXFont::kFontTypeNumeric);
    // A width is stored as a byte, scaled by 255 and cut down: glyph 1 gets 2/32, which is 15.94
    // and stored as 15. The sum below is therefore taken from the stored bytes: 15 + 23 + 103 + 47
    // + 119 = 307, about 1.204 after scaling back.
    for (int g = 0; g < 16; ++g) numeric->SetGlyphWidth(uint8_t(g), float(g + 1) / 32.0f);
    // 1, 2, point, 5, percent: glyphs 1, 2, 12, 5 and 14.
    const uint32_t sum = numeric->GetGlyphWidth(1) + numeric->GetGlyphWidth(2) + numeric->GetGlyphWidth(12) +
                         numeric->GetGlyphWidth(5) + numeric->GetGlyphWidth(14);
    EXPECT_FLOAT_EQ(numeric->ComputeTextWidth("12.5%", false, 0.0f, 0, 5), float(sum) * 0.003921569f);
    // A character outside the numeric set falls on glyph 15, the last of the 16.
    EXPECT_EQ(numeric->GetGlyph('x'), 15);
    FontHolder font;
    // Spacing is counted between glyphs, not after the last: three glyphs of width 1 and two gaps
    // of 0.1 give 3.2.
    EXPECT_FLOAT_EQ(font->ComputeTextWidth("abc", true, 0.1f, 0, 3), 3.2f);
    // The last two arguments are a start and a count, not a start and an end: from 1, two glyphs.
    EXPECT_FLOAT_EQ(font->ComputeTextWidth("abc", false, 0.0f, 1, 2), 2.0f);
    EXPECT_FLOAT_EQ(font->ComputeTextWidth(nullptr, false, 0.0f, 0, 3), 0.0f);
    // A count of zero gives 0 even with spacing set; the number of gaps must not become minus one.
    EXPECT_FLOAT_EQ(font->ComputeTextWidth("abc", false, 0.5f, 0, 0), 0.0f);
    FontHolder none(GFXFont::kFontTypeNone);
    // With this type the glyphs add no width, so the two gaps of 0.5 are all that is left.
    EXPECT_FLOAT_EQ(none->ComputeTextWidth("abc", false, 0.5f, 0, 3), 1.0f);

    struct Case {
        float width;
        uint8_t stored;
    };
    // Widths are clamped to 0..1 before they are scaled, so 2.0 stores 255 and -1.0 stores 0. 0.5
    // gives 127.5 and stores 127: the fraction is dropped, not rounded.
    for (Case c : {Case{0.5f, 127}, Case{2.0f, 255}, Case{-1.0f, 0}, Case{0.0f, 0}, Case{1.0f, 255}}) {
        font->SetGlyphWidth('a', c.width);
        EXPECT_EQ(font->GetGlyphWidth('a'), c.stored) << c.width;
    }
}

TEST(GFXFontBreaks, TheRulesCases) {
    struct Case {
        const char* what;
        const char* text;
        bool fixedPitch;
        float glyphSize, boxWidth;
        uint32_t breaks;
        bool truncated;
        std::vector<std::string> lines;  // the text split at its zero bytes, up to the original length
    };
    // The limit in glyphs is boxWidth / glyphSize, and the lines together may take a height of 1.
    // At 0.5 in a box of 2.0 four glyphs fit, so "ab cd" breaks at its space and two lines fill
    // the height. At 1.0 in 4.0 the limit is again four but there is room for one line: the space
    // and the "d" become zero bytes and the text counts as truncated.
    const Case cases[] = {
        {"glyph size 0 empties every text", "abc def", true, 0.0f, 4.0f, 0, false, {"", "bc def"}},
        {"a word jumping past the limit", "abcdef", true, 0.25f, 0.875f, 0, false, {"", "bcdef"}},
        {"a word meeting the limit exactly", "abcdef", true, 0.25f, 0.75f, 0, false, {"ab", "def"}},
        {"a-b-space-c-d over two lines", "ab cd", true, 0.5f, 2.0f, 1, false, {"ab", "cd"}},
        {"a-b-space-c-d cut to one line", "ab cd", true, 1.0f, 4.0f, 0, true, {"ab", "c", ""}},
        {"a newline that fits stays", "ab\ncd", true, 0.25f, 2.0f, 1, false, {"ab\ncd"}},
        {"a word moving to the next line", "ab cde", true, 0.25f, 0.875f, 1, false, {"ab", "cde"}},
        {"words carried over one after another", "ab cdef gh ijkl mn", true, 0.125f, 0.6875f, 4, false,
         {"ab", "cdef", "gh", "ijkl", "mn"}},
        {"an empty text", "", true, 0.5f, 2.0f, 0, false, {""}},
    };
    FontHolder font;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The breaks are written into the text itself as zero bytes, so each case works on its own
        // copy.
        std::string text = c.text;
        // Starts as the opposite of what most cases expect, so a call that left it unset would
        // show.
        bool truncated = true;
        const uint32_t breaks =
            font->ComputeTextBreaks(&text[0], c.fixedPitch, 0.0f, 0.0f, c.glyphSize, c.boxWidth, truncated);
        EXPECT_EQ(breaks, c.breaks);
        EXPECT_EQ(truncated, c.truncated);
        std::vector<std::string> lines;
        size_t start = 0;
        // Runs one step past the last character to collect the final piece. Five bytes "ab", zero,
        // "c", zero give "ab", "c" and "", and an empty text gives one empty piece.
        for (size_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || text[i] == 0) {
                lines.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        EXPECT_EQ(lines, c.lines);
    }
}

// 301 lines need 300 breaks, a count that would wrap to 44 in a single byte.
TEST(GFXFontBreaks, MoreThan255Breaks) {
    FontHolder font;
    std::string text;
    for (int i = 0; i < 301; ++i) text += i ? "\nab" : "ab";
    bool truncated = true;
    // Glyphs of 1/400 of the box: 400 lines fit.
    EXPECT_EQ(font->ComputeTextBreaks(&text[0], true, 0.0f, 0.0f, 1.0f / 400.0f, 1.0f, truncated), 300u);
    EXPECT_FALSE(truncated);
}

class GFXFontFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array; each test gets a
        // directory of its own.
        char pattern[] = "/tmp/tvx-font-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        services.SetWorkPath(String(workDir.c_str()));
        ResourceContext::SetFactory(&factory);
        // Puts a texture named "glyphs" where a font can find it. The quotes keep paths with
        // spaces in one piece for the shell.
        ASSERT_EQ(std::system(("mkdir -p '" + workDir + "Resources/Fonts' '" + workDir + "Resources/Textures' && cp '" +
                               kData + "textures/rgba32.tga' '" + workDir + "Resources/Textures/glyphs.tga'").c_str()),
                  0);
    }
    void TearDown() override {
        // The factory is a member of this fixture, so the global pointer to it has to go before
        // the fixture does.
        ResourceContext::SetFactory(nullptr);
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }
    GFXFont* Load(const char* fixture, const char* as = "f") {
        const std::vector<uint8_t> bytes = ReadAll(kData + "materials/" + fixture);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before Load reads it.
        std::ofstream(workDir + "Resources/Fonts/" + as + ".fnt", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        auto* font = static_cast<GFXFont*>(factory.CreateGenericResource(Resource::kTypeFont));
        font->SetName(String(as));
        EXPECT_TRUE(font->Load()) << fixture;
        return font;
    }
    RecordingHardwareObjects device;
    StandaloneFileServices services;
    ResourceFactory factory;
    std::string workDir;
};

TEST_F(GFXFontFiles, VersionsAndTextures) {
    {
        GFXFont* f = Load("v1.fnt");
        EXPECT_EQ(f->GetType(), GFXFont::kFontTypeProportional);
        EXPECT_EQ(f->GetReserved(), 0xCAFEu);
        // ASSERT stops at the first wrong width instead of reporting up to 256 of them.
        for (int g = 0; g < 256; ++g) ASSERT_EQ(f->GetGlyphWidth(uint8_t(g)), 255);
        ASSERT_NE(f->GetTexture(), nullptr);
        EXPECT_STREQ(f->GetTexture()->GetName().GetBuffer(), "glyphs");
        f->Release();
    }
    {
        // Saved under its own name "round", so Save writes to the work directory and the fixture
        // stays untouched for the comparison.
        GFXFont* f = Load("v2.fnt", "round");
        EXPECT_EQ(f->GetType(), GFXFont::kFontTypeNumeric);
        EXPECT_EQ(f->GetGlyphWidth(5), 15);
        ASSERT_TRUE(f->Save());
        EXPECT_EQ(ReadAll(workDir + "Resources/Fonts/round.fnt"), ReadAll(kData + "materials/v2.fnt"));
        // All three searches share this list. The first adds one entry; the second must add
        // nothing and say so by returning false, which keeps the count at 1.
        Array<ResourceRef, kMemTagDefault> refs;
        EXPECT_TRUE(f->SearchReferencedResources(Resource::kTypeAll, refs, false, false));
        EXPECT_FALSE(f->SearchReferencedResources(Resource::kTypeTexture, refs, false, false));
        ASSERT_EQ(refs.GetCount(), 1u);
        EXPECT_FALSE(f->SearchReferencedResources(Resource::kTypeMesh, refs, false, false));
        f->Release();
    }
    struct Case {
        const char* file;
        const char* warning;
    };
    // A bad texture name costs the font its texture but does not fail the load, which Load itself
    // checks.
    for (Case c : {Case{"v2_empty_name.fnt", "Null Texture name, discarding it."},
                   Case{"v2_unknown.fnt", "Invalid Texture 'nowhere', discarding it."}}) {
        // Made anew for each case and before Load, so a warning from one case cannot satisfy the
        // next.
        RecordedLog log;
        GFXFont* f = Load(c.file);
        EXPECT_EQ(f->GetTexture(), nullptr);
        EXPECT_TRUE(log.Contains(c.warning)) << c.file;
        f->Release();
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
