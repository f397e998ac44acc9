// The generated and fixed fragment program texts, without a driver.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFixedFragmentPrograms.h"
#include "EngineCore/LowLevel/Graphics/GFXFragmentProgramGenerator.h"
#include "EngineCore/LowLevel/Graphics/FragmentProgramKeys.h"

using namespace Tarvex::EngineCore;
namespace FKey = Tarvex::EngineCore::GFXFragmentProgramKey;
using FragmentProgramKeys::Lights;

namespace {

// Checks the fragment program texts as plain strings, with no graphics driver. GenerateFragment
// and Fixed write a text into a stack buffer and return it as a string, failing the test if the
// writer refuses. Lines, Has and IndexOf then look at it line by line, and Golden supplies stored
// texts for an exact comparison. The tests cover both the content chosen for a key or slot and the
// writer's behaviour when its buffer is too small.
std::string GenerateFragment(uint32_t key) {
    char buffer[kFragmentProgramTextSize];
    GFXProgramText text(buffer, sizeof(buffer));
    EXPECT_TRUE(GFXFragmentProgram_Generate(key, text)) << std::hex << key;
    return text.GetText();
}

// The counterpart for the fixed programs, which go by slot number and have a buffer size of their
// own.
std::string Fixed(uint32_t slot) {
    char buffer[kFixedFragmentProgramTextSize];
    GFXProgramText text(buffer, sizeof(buffer));
    EXPECT_TRUE(GFXFixedFragmentProgram_Write(slot, text)) << slot;
    return text.GetText();
}

// The line feeds are dropped. A last line without one, such as "END", still counts, and a final
// line feed adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, so the spacing inside an expected line matters as much as its words.
bool Has(const std::string& text, const std::string& line) {
    for (const std::string& l : Lines(text))
        if (l == line) return true;
    return false;
}

// Gives the index of the first line that starts with the prefix. npos is the largest size_t, so a
// missing line on the left of EXPECT_LT fails the check.
size_t IndexOf(const std::string& text, const std::string& prefix) {
    const std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}

// Binary mode keeps the line feeds as stored. A missing file reads as an empty string, which is
// why the caller first asserts that the texts are not empty.
std::string Golden(const char* name) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/fragmentprograms/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(GFXFragmentProgramText, WorkedKeysMatchTheirGoldenTexts) {
    const std::string unlit = Golden("key00000101.fp");
    const std::string oneLight = Golden("key00000501.fp");
    ASSERT_FALSE(unlit.empty());
    ASSERT_FALSE(oneLight.empty());
    EXPECT_EQ(GenerateFragment(0x101), unlit);
    EXPECT_EQ(GenerateFragment(0x501), oneLight);
    // The count includes the header and the closing "END".
    EXPECT_EQ(Lines(unlit).size(), 16u);
}

// Generates the text of every valid key in one shared buffer and finds the longest one.
TEST(GFXFragmentProgramText, EveryValidKeyFitsAndTheLongestReachesTheLimit) {
    char buffer[kFragmentProgramTextSize];
    uint32_t longest = 0, longestKey = 0, count = 0;
    bool allFit = true;
    // Taken before the loop and compared right after it: writing a text must not allocate from the
    // engine's memory, whatever the key.
    const int64_t allocsBefore = Memory::GetAllocCount();
    const int64_t bytesBefore = Memory::GetAllocSize();
    FragmentProgramKeys::ForEachValidKey([&](uint32_t key) {
        GFXProgramText text(buffer, sizeof(buffer));
        // The generator stands on the left of &&, so it still runs for each key after an earlier
        // one has failed.
        allFit = GFXFragmentProgram_Generate(key, text) && allFit;
        // Strictly greater, so of several equally long texts the first key is reported.
        if (text.GetLength() > longest) {
            longest = text.GetLength();
            longestKey = key;
        }
        ++count;
    });
    EXPECT_EQ(Memory::GetAllocCount(), allocsBefore);
    EXPECT_EQ(Memory::GetAllocSize(), bytesBefore);
    EXPECT_TRUE(allFit);
    // The buffer holds 8191 characters and a terminator, which leaves 1065 to spare. A change that
    // lengthens the texts has to update this number.
    EXPECT_EQ(longest, 7126u) << std::hex << longestKey;
    // Each light count is a two-bit field with 3 as its largest value, so the longest text is one
    // with three lights of both kinds.
    EXPECT_EQ((longestKey >> FKey::kDirLightShift) & 3u, 3u);
    EXPECT_EQ((longestKey >> FKey::kPointLightShift) & 3u, 3u);
    std::printf("[          ] %u keys generated, longest %u characters (key %#.8x)\n", count, longest, longestKey);
}

TEST(GFXFragmentProgramText, TextProperties) {
    // Effect types 0 and 8-255 read no base map and leave out0 white.
    const std::string none = GenerateFragment(FKey::kActive | Lights(1, 1));
    // These types must give exactly the text of type 0 with the same lights, not merely a similar
    // one.
    for (uint32_t type : {8u, 9u, 100u, 255u}) EXPECT_EQ(GenerateFragment(type | FKey::kActive | Lights(1, 1)), none) << type;
    EXPECT_TRUE(Has(none, "MOV  out0, cst0.w;"));
    // No texture unit may appear anywhere in the text, in whatever instruction.
    EXPECT_EQ(none.find("texture["), std::string::npos);

    // The lightmap takes unit 0: the base map moves to unit and set 1.
    const std::string lightmap = GenerateFragment(1 | FKey::kActive | FKey::kLightMapping);
    EXPECT_TRUE(Has(lightmap, "TEX  lightmap, fragment.texcoord[0], texture[0], 2D;"));
    EXPECT_TRUE(Has(lightmap, "MOV  baseUV, fragment.texcoord[1];"));
    // Unit and coordinate set move together: with the lightmap on 0, the base map uses 1 for both.
    EXPECT_TRUE(Has(lightmap, "TXP  out0, baseUV, texture[1], 2D;"));
    EXPECT_TRUE(Has(lightmap, "ADD_SAT tmp0.rgb, tmp0, lightmap;"));

    // Effect type 5 reads the effect map first, then the base map offset.
    const std::string offset = GenerateFragment(5 | FKey::kActive);
    // Order matters here: the effect map's value shifts the coordinates with which the base map is
    // then read.
    EXPECT_LT(IndexOf(offset, "TEX  out0, fragment.texcoord[0], texture[0], 2D;"),
              IndexOf(offset, "TXP  out0, baseUV, texture[1], 2D;"));
    EXPECT_TRUE(Has(offset, "MAD  baseUV, baseUV, cst1.xyzz, fragment.texcoord[1];"));

    // Three directional lights push the point lights to 3-5, locals 13-18.
    const std::string six = GenerateFragment(1 | FKey::kActive | Lights(3, 3));
    for (int m = 3; m <= 5; ++m) {
        // Each light takes two locals, position and then colour: light 3 has 13 and 14, light 4
        // has 15 and 16, light 5 has 17 and 18.
        const int local = 13 + 2 * (m - 3);
        EXPECT_TRUE(Has(six, "PARAM  lightPos" + std::to_string(m) + "  = program.local[" + std::to_string(local) +
                                 "];"));
        EXPECT_TRUE(Has(six, "PARAM  lightColor" + std::to_string(m) + " = program.local[" +
                                 std::to_string(local + 1) + "];"));
    }
    // The last directional light's colour sits in local 12, directly before the point lights
    // begin.
    EXPECT_TRUE(Has(six, "PARAM  lightColor2 = program.local[12];"));

    // Normal mapping without lights reads neither the normal nor the specular
    // map; a fresnel term then uses the interpolated normal.
    const std::string unlitNormal =
        GenerateFragment(1 | FKey::kActive | FKey::kNormalMapping | FKey::kSpecularMapping | FKey::kSpecularLighting | FKey::kFresnelColor);
    EXPECT_EQ(unlitNormal.find("TEX normal"), std::string::npos);
    EXPECT_EQ(unlitNormal.find("specularmap"), std::string::npos);
    EXPECT_TRUE(Has(unlitNormal, "ATTRIB normal = fragment.texcoord[4];"));
    EXPECT_TRUE(Has(unlitNormal, "DP3_SAT fresnelterm.x, eyeSpaceNormal, cst0.zzww;"));

    // The inverse fresnel wins over the fresnel opacity.
    EXPECT_EQ(GenerateFragment(1 | FKey::kActive | FKey::kFresnelInverse | FKey::kFresnelOpacity), GenerateFragment(1 | FKey::kActive | FKey::kFresnelInverse));
    // LRP blends by its first operand: a term of 1 gives cst0.z, and a term of 0 keeps out0.a.
    EXPECT_TRUE(Has(GenerateFragment(1 | FKey::kActive | FKey::kFresnelInverse | FKey::kFresnelOpacity),
                    "LRP result.color.a, fresnelterm.x, cst0.z, out0.a;"));
    // With the base alpha used as a mask, the kept alpha comes from ambient.a instead.
    EXPECT_TRUE(Has(GenerateFragment(1 | FKey::kActive | FKey::kBaseAlphaMasksEffect | FKey::kFresnelInverse | FKey::kFresnelOpacity),
                    "LRP result.color.a, fresnelterm.x, cst0.z, ambient.a;"));

    // The reserved bits mean nothing.
    EXPECT_EQ(GenerateFragment(0x501 | (1u << 20) | (1u << 27) | (1u << 30) | (1u << 31)), GenerateFragment(0x501));

    // Normal then specular map follow the base and effect maps.
    const std::string maps = GenerateFragment(2 | FKey::kActive | Lights(1, 0) | FKey::kNormalMapping | FKey::kSpecularMapping);
    // Type 2 uses units 0 and 1 for its base and effect maps, so the normal map gets 2 and the
    // specular map 3, each with the coordinate set of the same number.
    EXPECT_TRUE(Has(maps, "TEX normal, fragment.texcoord[2], texture[2], 2D;"));
    EXPECT_TRUE(Has(maps, "TEX  specularmap, fragment.texcoord[3], texture[3], 2D;"));
}

// Texts that do not fit must be reported, and what is left in the buffer must still be a
// terminated string of the stated length.
TEST(GFXFragmentProgramText, TheWriterRefusesWhatDoesNotFit) {
    char buffer[64];
    GFXProgramText small(buffer, sizeof(buffer));
    EXPECT_FALSE(GFXFragmentProgram_Generate(0x101, small));
    EXPECT_TRUE(small.Overflowed());
    EXPECT_LT(small.GetLength(), sizeof(buffer));
    EXPECT_EQ(std::strlen(buffer), small.GetLength());

    // A line exactly filling the buffer (with its line feed and terminator) fits.
    char exact[5];
    GFXProgramText fits(exact, sizeof(exact));
    fits.Line("abc");
    EXPECT_FALSE(fits.Overflowed());
    EXPECT_STREQ(exact, "abc\n");
    // The closing "END" finds no room, so the overflow is flagged and the text already written
    // stays as it was; no part of the word is left behind.
    fits.End();
    EXPECT_TRUE(fits.Overflowed());
    EXPECT_STREQ(exact, "abc\n");

    // The 8192-byte buffer of a generated text is 8191 characters at most.
    char big[kFragmentProgramTextSize];
    GFXProgramText longest(big, sizeof(big));
    // All bits set, reserved ones included, must still give a text that fits.
    EXPECT_TRUE(GFXFragmentProgram_Generate(0xFFFFFFFFu, longest));
}

TEST(GFXFixedFragmentProgramText, VariantsAndRepairs) {
    // Both blur directions share one text, so the direction is not part of the program; the two
    // Sobel programs do differ.
    EXPECT_EQ(Fixed(kFixedBlur3U2D), Fixed(kFixedBlur3V2D));
    EXPECT_EQ(Fixed(kFixedBlur3URECT), Fixed(kFixedBlur3VRECT));
    EXPECT_NE(Fixed(kFixedSobelU2D), Fixed(kFixedSobelV2D));
    EXPECT_TRUE(Has(Fixed(kFixedLuminanceRECT), "TEX temp, fragment.texcoord[0], texture[0], RECT;"));
    EXPECT_TRUE(Has(Fixed(kFixedBlur3U2D), "TEX  t6, fragment.texcoord[6], texture[0], 2D;"));
    EXPECT_STREQ(GFXFixedFragmentProgram_GetName(kFixedDistortionRECT), "Distortion RECT RECT");
    EXPECT_STREQ(GFXFixedFragmentProgram_GetName(kFixedOcean), "Ocean");

    // Every text is well formed: header first, "END" last without a line feed.
    for (uint32_t slot = 0; slot < kFixedFragmentProgramCount; ++slot) {
        const std::string text = Fixed(slot);
        EXPECT_EQ(text.rfind("!!ARBfp1.0\n", 0), 0u) << slot;
        // Protects the subtraction below, which would wrap round for a text shorter than four
        // characters.
        ASSERT_GE(text.size(), 4u);
        EXPECT_EQ(text.substr(text.size() - 4), "\nEND") << slot;
    }
    char buffer[16];
    GFXProgramText text(buffer, sizeof(buffer));
    // Slots run from 0 to the count minus one, so the count itself is the first number to be
    // refused.
    EXPECT_FALSE(GFXFixedFragmentProgram_Write(kFixedFragmentProgramCount, text));

    // Long runs keep their column layout.
    const std::string ssao = Fixed(kFixedSSAORECT);
    // Register names are padded to a fixed width, "t0 " beside "t15", and Has compares spaces too,
    // so a change in the padding fails here.
    EXPECT_TRUE(Has(ssao, "TEMP    t0 ;"));
    EXPECT_TRUE(Has(ssao, "TEMP    dudv15;"));
    EXPECT_TRUE(Has(ssao, "MUL     dudv0 , accum , o0  ;"));
    EXPECT_TRUE(Has(ssao, "MUL     dudv11, accum , o11 ;"));
    EXPECT_TRUE(Has(ssao, "RCP     t0 .y, t1 .x;"));
    EXPECT_TRUE(Has(ssao, "RCP     t3 .w, t15.x;"));
    EXPECT_TRUE(Has(ssao, "RCP     t3 .w, t3 .w;"));
    const std::string pcf8 = Fixed(kFixedCSMShadow4PCF8);
    EXPECT_TRUE(Has(pcf8, "MAD  tX, o7, c4.x, fragment.texcoord[3];"));
    EXPECT_TRUE(Has(pcf8, "SLT  tPCF.w, t3.x, fragment.texcoord[3].z;"));
    EXPECT_TRUE(Has(pcf8, "ADD  t3, tT, tX;"));
    EXPECT_TRUE(Has(Fixed(kFixedCSMShadow2), "SGE  t1.y, -vPos.z, c1.x;"));
    // DP4 with one scalar repeated adds the four comparison results and scales the sum by c3.w in
    // a single instruction.
    EXPECT_TRUE(Has(Fixed(kFixedCSMShadow4PCF4), "DP4  t2, tPCF, c3.w;"));
}

// The ocean's normal flattening reads r0.w: some earlier line must write r0.
TEST(GFXFixedFragmentProgramText, OceanWritesR0BeforeReadingIt) {
    const std::vector<std::string> lines = Lines(Fixed(kFixedOcean));
    // npos means not found yet, so each index is set once, by the first line that matches.
    size_t firstWrite = std::string::npos, firstRead = std::string::npos;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const size_t space = l.find(' ');
        // Skips declarations, which name registers without writing them, and lines without a space
        // such as the header and "END".
        if (space == std::string::npos || l.rfind("TEMP", 0) == 0 || l.rfind("PARAM", 0) == 0 ||
            l.rfind("ATTRIB", 0) == 0 || l.rfind("OPTION", 0) == 0)
            continue;
        const size_t comma = l.find(',');
        // Splits at the first comma: "MUL r0, r1, r2;" gives " r0" as the destination and ", r1,
        // r2;" as the sources. A write to part of r0 counts as a write.
        const std::string dest = l.substr(space, comma - space);
        const std::string sources = comma == std::string::npos ? "" : l.substr(comma);
        if (firstWrite == std::string::npos && dest.find("r0") != std::string::npos) firstWrite = i;
        if (firstRead == std::string::npos && sources.find("r0") != std::string::npos) firstRead = i;
    }
    // Both must be found, or the comparison below would prove nothing.
    ASSERT_NE(firstRead, std::string::npos);
    ASSERT_NE(firstWrite, std::string::npos);
    // Strictly less: a first line that both reads and writes r0 gives equal indices and fails,
    // since it reads the register before anything was put there.
    EXPECT_LT(firstWrite, firstRead);
}
