// The generated vertex program texts, checked as text: declarations,
// parameter budget, outputs and the bounds of the text buffer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXVertexProgramGenerator.h"

using namespace Tarvex::EngineCore;
namespace VKey = Tarvex::EngineCore::GFXVertexProgramKey;

namespace {

// Outcome of one generator run, copied out so that it outlives the buffer the program was written
// into. A refusal is reported through the same struct, so a test can check the flag, the joint
// count and the text together.
struct Generated {
    bool ok = false;
    // Joint count the generator hands back through its reference argument; the tests expect 0 for
    // a key without weights and for a refused palette.
    uint32_t bones = 0;
    std::string text;
};

// Gives the generator the full kVertexProgramTextSize, so a failure here points to the key or the
// limits rather than to a shortened buffer. The default limit of 256 parameters is roomy enough
// for an unlit skinned key to reach the cap: (256 - 14) / 3 = 80 joints, held to 64.
Generated GenerateVertex(uint32_t key, int32_t units = 4, int32_t locals = 256) {
    std::vector<char> buffer(kVertexProgramTextSize);
    GFXProgramText text(buffer.data(), uint32_t(buffer.size()));
    Generated g;
    g.ok = GFXVertexProgram_Generate(key, units, locals, text, g.bones);
    // Has to be copied before the return: text was given only a pointer into buffer, which dies
    // with this call.
    g.text = text.GetText();
    return g;
}

// Plain substring search, so it says nothing about order or how often a part occurs. A short part
// matches inside longer ones: "tm1" in an absent list rules out the declaration and the uses of
// that matrix together.
bool HasPart(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The largest text: four weights, three directional and three point lights
// lit per vertex, generation with matrices on all four stages, every flag
// that adds lines.
uint32_t LargestTextKey() {
    // The low bits carry the number of weights and the light counts sit at their own shifts.
    // kPerPixel is left out on purpose, because per-pixel keys drop the LIT lines and would
    // shorten the text. A new flag that adds lines belongs here too, since EveryKeyFitsItsBuffer
    // measures random keys against this one.
    uint32_t key = 4u | (3u << VKey::kDirLightShift) | (3u << VKey::kPointLightShift) | VKey::kVertexColor | VKey::kVertexAlpha |
                   VKey::kHeightFog | VKey::kSecondUV | VKey::kFresnel | VKey::kShadowMaps | VKey::kLightMapping;
    // Mode 1 is the sphere mode of the cases below; with the matrix bit as well, a stage both
    // generates and transforms its coordinates.
    for (uint32_t s = 0; s < 4; ++s) key |= VKey::TexGen(s, 1) | VKey::TexMatrix(s);
    return key;
}

}  // namespace

// Pins the complete text, so a change of order, spacing or register shows up here, while the other
// tests look only for parts. Its parameters are the 14 fixed ones of the budget: three matrices of
// four rows make 12, and cst and emis add one each.
TEST(VertexProgramText, KeyZeroWithFourUnitsIsTheUnlitPassThrough) {
    const Generated g = GenerateVertex(0);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.bones, 0u);
    // cst holds 3, 2, 1, 0 in x to w, so cst.z gives the unlit colour an alpha of 1. With no
    // second set and no light map, all four stages repeat the one coordinate set.
    EXPECT_EQ(g.text,
              "!!ARBvp1.0\n"
              "ATTRIB iPos = vertex.position;\n"
              "ATTRIB iNrm = vertex.normal;\n"
              "ATTRIB iTex = vertex.texcoord[0];\n"
              "PARAM mv[4] = { state.matrix.modelview };\n"
              "PARAM mvit[4] = { state.matrix.modelview.invtrans };\n"
              "PARAM mvp[4] = { state.matrix.mvp };\n"
              "PARAM cst = { 3.0, 2.0, 1.0, 0.0 };\n"
              "PARAM emis = state.material.emission;\n"
              "TEMP r0, r1, r2, r3, opos, col;\n"
              "MOV opos, iPos;\n"
              "DP4 r1.x, mvp[0], opos;\n"
              "DP4 r1.y, mvp[1], opos;\n"
              "DP4 r1.z, mvp[2], opos;\n"
              "DP4 r1.w, mvp[3], opos;\n"
              "MOV result.position, r1;\n"
              "MOV result.fogcoord.x, r1.w;\n"
              "MOV col.xyz, emis;\n"
              "MOV col.w, cst.z;\n"
              "MOV result.color.primary, col;\n"
              "MOV result.texcoord[0], iTex;\n"
              "MOV result.texcoord[1], iTex;\n"
              "MOV result.texcoord[2], iTex;\n"
              "MOV result.texcoord[3], iTex;\n"
              "END");
}

TEST(VertexProgramText, EdgeCases) {
    const uint32_t dir1 = 1u << VKey::kDirLightShift, point1 = 1u << VKey::kPointLightShift;
    // The joint count must match exactly, while present and absent list parts of the text. units
    // and locals are the limits passed to the generator, not values it reports.
    struct Case {
        const char* name;
        uint32_t key;
        int32_t units, locals;
        uint32_t bones;
        std::vector<const char*> present, absent;
    };
    // Where a case spells out the palette, it starts at local 2, because height fog owns locals 0
    // and 1, and takes three locals per joint. With a limit of 96, 96 - 14 = 82 and 82 / 3 = 27
    // joints, which is 81 rows in locals 2 to 82. Multiplying iIdx by cst.x, which is 3, turns a
    // joint number into its first row. cst.xxwz puts 0 in z and 1 in w, hence (r, q) = (0, 1).
    const std::vector<Case> cases = {
        {"one unit writes only stage 0, yet sphere on stage 3 needs the eye position", VKey::TexGen(3, 1), 1, 256, 0,
         {"result.texcoord[0]", "DP4 epos.x, mv[0], opos;", "MOV result.texcoord[7], epos;"},
         {"result.texcoord[1]", "result.texcoord[2]", "result.texcoord[3]"}},
        {"one unit, eye linear on stage 3", VKey::TexGen(3, 3), 1, 256, 0,
         {"DP4 epos.w, mv[3], opos;"}, {"state.texgen[3]", "result.texcoord[3]"}},
        {"a limit of 96 leaves 27 joints", 1, 4, 96, 27, {"PARAM pal[81] = { program.local[2..82] };"}, {}},
        {"one directional light more leaves 25", 1 | dir1, 4, 96, 25,
         {"PARAM pal[75] = { program.local[2..76] };"}, {}},
        {"the palette is capped at 64 joints", 4, 4, 2048, 64, {"PARAM pal[192] = { program.local[2..193] };"}, {}},
        {"directional light 0 and point light 1", dir1 | point1, 4, 256, 0,
         {"state.light[0].position", "state.light[0].half", "state.light[0].diffuse", "state.light[1].position",
          "state.light[1].diffuse", "LIT r3, r2;"},
         {"state.light[1].half", "state.light[2]"}},
        {"per-pixel keys light nothing, the normal goes to stage 4", VKey::kPerPixel | dir1, 4, 256, 0,
         {"MOV result.texcoord[4], en;"}, {"LIT", "state.light", "result.texcoord[7]"}},
        {"per-pixel point lights also hand over the eye position", VKey::kPerPixel | point1, 4, 256, 0,
         {"MOV result.texcoord[4], en;", "MOV result.texcoord[7], epos;"}, {"LIT"}},
        {"normal mapping hands over the tangent frame", VKey::kNormalMapping | VKey::kPerPixel | dir1, 4, 256, 0,
         {"ATTRIB iTan = vertex.attrib[6];", "XPD r0.xyz, otan, onrm;", "MUL r0.xyz, r0, iTan.w;",
          "DP3 result.texcoord[4].x, mv[0], otan;", "DP3 result.texcoord[5].y, mv[1], r0;",
          "DP3 result.texcoord[6].z, mv[2], onrm;", "PARAM lPos0 = state.light[0].position;"},
         {"LIT", "MOV result.texcoord[4], en;"}},
        {"object linear and sphere leave (r, q) = (0, 1)", VKey::TexGen(0, 1) | VKey::TexGen(1, 2), 4, 256, 0,
         {"state.texgen[1].object.s", "state.texgen[1].object.t", "MOV r3.zw, cst.xxwz;"},
         {"state.texgen[0]", "state.texgen[1].object.r"}},
        {"light map with a second set shifts the attributes", VKey::kLightMapping | VKey::kSecondUV, 4, 256, 0,
         {"ATTRIB iTex = vertex.texcoord[1];", "ATTRIB iLMap = vertex.texcoord[0];",
          "ATTRIB iTex2 = vertex.texcoord[2];", "MOV result.texcoord[0], iLMap;", "MOV result.texcoord[1], iTex;",
          "MOV result.texcoord[2], iTex2;", "MOV result.texcoord[3], iTex;"},
         {}},
        {"a second set alone feeds stage 1", VKey::kSecondUV, 4, 256, 0,
         {"ATTRIB iTex2 = vertex.texcoord[1];", "MOV result.texcoord[1], iTex2;", "MOV result.texcoord[2], iTex;"},
         {}},
        {"skinning reads weights and joints from attributes 1 and 5", 2, 4, 256, 64,
         {"ATTRIB iWgt = vertex.attrib[1];", "ATTRIB iIdx = vertex.attrib[5];", "MUL r3, iIdx, cst.x;",
          "ARL a0.x, r3.y;", "MAD opos.xyz, r0, iWgt.y, opos;", "MOV opos.w, iPos.w;"},
         {"ARL a0.x, r3.z;", "iNrm, "}},
        {"height fog reads locals 0 and 1", VKey::kHeightFog, 4, 256, 0,
         {"PARAM hRow = program.local[0];", "PARAM fogH = program.local[1];", "MAX result.fogcoord.x, r0.x, cst.w;"},
         {"MOV result.fogcoord.x, r1.w;"}},
        {"vertex colour and alpha", VKey::kVertexColor | VKey::kVertexAlpha, 4, 256, 0,
         {"ATTRIB iCol = vertex.color;", "MOV col, iCol;"}, {"MOV col.xyz, emis;"}},
        {"a texture matrix makes all four coordinates", VKey::TexMatrix(2), 4, 256, 0,
         {"PARAM tm2[4] = { state.matrix.texture[2] };", "MOV r3, iTex;", "DP4 r0.x, tm2[0], r3;",
          "DP4 r0.z, tm2[2], r3;", "DP4 r0.w, tm2[3], r3;", "MOV result.texcoord[2], r0;"},
         {"row[0..1]", "MOV r3.xy, r0;", "MOV result.texcoord[2], iTex;", "tm1", "tm3"}},
        {"a generated stage without a matrix keeps its coordinates", VKey::TexGen(1, 3) | VKey::TexMatrix(0), 4, 256, 0,
         {"DP4 r3.w, epos, eQ1;", "MOV result.texcoord[1], r3;", "DP4 r0.w, tm0[3], r3;",
          "MOV result.texcoord[0], r0;"},
         {"tm1"}},
    };
    for (const Case& c : cases) {
        const Generated g = GenerateVertex(c.key, c.units, c.locals);
        // A refused key ends the whole test, so the cases after it do not run; wrong parts only
        // add failures, and one run reports them all.
        ASSERT_TRUE(g.ok) << c.name;
        EXPECT_EQ(g.bones, c.bones) << c.name;
        for (const char* p : c.present) EXPECT_TRUE(HasPart(g.text, p)) << c.name << ": missing " << p << "\n" << g.text;
        // The spelling of an absent part matters: "iNrm, " with its comma matches an instruction
        // operand but not the declaration "ATTRIB iNrm = vertex.normal;", which may stay.
        for (const char* a : c.absent) EXPECT_FALSE(HasPart(g.text, a)) << c.name << ": has " << a << "\n" << g.text;
    }
}

TEST(VertexProgramText, SkinningWithoutRoomForAPaletteIsRefused) {
    // 14 fixed + 2 height fog leaves 0 of 16: no palette.
    const Generated g = GenerateVertex(1 | VKey::kHeightFog, 4, 16);
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.bones, 0u);
    EXPECT_TRUE(g.text.empty());
    // The count query has to follow the same budget as the generator. One joint needs three
    // parameters: 16 - 14 = 2 is too few, 17 - 14 = 3 gives one joint and 20 - 14 = 6 gives two.
    EXPECT_EQ(GFXVertexProgram_GetBoneCount(1, 4, 16), 0u);
    EXPECT_EQ(GFXVertexProgram_GetBoneCount(1, 4, 17), 1u);  // a budget of 3 makes a palette of one
    EXPECT_EQ(GFXVertexProgram_GetBoneCount(1, 4, 20), 2u);
    // The same budget without skinning is fine.
    EXPECT_TRUE(GenerateVertex(VKey::kHeightFog, 4, 16).ok);
}

TEST(VertexProgramText, EveryKeyFitsItsBuffer) {
    const Generated largest = GenerateVertex(LargestTextKey());
    ASSERT_TRUE(largest.ok);
    std::printf("[          ] largest vertex program text: %zu of %u bytes\n", largest.text.size(),
                kVertexProgramTextSize);
    // lines starts at 1 because END has no newline after it. A line is measured when its newline
    // is met, so that last one is counted but not measured.
    size_t longestLine = 0, lines = 1, start = 0;
    for (size_t i = 0; i < largest.text.size(); ++i)
        if (largest.text[i] == '\n') {
            longestLine = std::max(longestLine, i - start);
            start = i + 1;
            ++lines;
        }
    EXPECT_LE(longestLine, 72u);
    EXPECT_LE(lines, 384u);
    std::printf("[          ] %zu lines, the longest %zu characters\n", lines, longestLine);

    // A spread of random keys: none overflows, none is longer than the largest.
    std::mt19937 random(46);
    // The seed is fixed and the sequence of mt19937 is set by the standard, so each run tries the
    // same keys. The mask keeps the low 28 bits, the units run from 1 to 8, and 2048 parameters
    // leave ample room for a palette, so no key should be refused.
    for (int i = 0; i < 3000; ++i) {
        const uint32_t key = random() & 0x0FFFFFFFu;
        const Generated g = GenerateVertex(key, 1 + int32_t(random() % 8), 2048);
        ASSERT_TRUE(g.ok) << std::hex << key;
        EXPECT_LE(g.text.size(), largest.text.size()) << std::hex << key;
    }

    // A buffer too small is refused, and nothing is written past it.
    std::vector<char> small(600, 'x');
    // The text is told of 512 bytes while the vector holds 600, so the last 88 must still be 'x'
    // unless something wrote past the end.
    GFXProgramText text(small.data(), 512);
    uint32_t bones = 0;
    EXPECT_FALSE(GFXVertexProgram_Generate(LargestTextKey(), 4, 256, text, bones));
    EXPECT_LT(text.GetLength(), 512u);
    for (size_t i = 512; i < small.size(); ++i) ASSERT_EQ(small[i], 'x');
}
