// Vertex programs on the real driver: compilation, the cache with its
// remembered failures, the fixed programs and their release.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXVertexProgramGenerator.h"
#include "Support/ScopedEnv.h"
#include "VertexProgramFixture.h"

using namespace VertexProgramTesting;
namespace VKey = Tarvex::EngineCore::GFXVertexProgramKey;
using Tarvex::EngineCore::kFixedVertexBlur3U;
using Tarvex::EngineCore::kFixedVertexGrass;
using Tarvex::EngineCore::kFixedVertexProgramCount;

namespace {

using VertexProgramLlvmpipeTest = VertexProgramFixture;

// Every weights x directional x point-light combination; each generation mode
// with and without a matrix on each stage (and a matrix alone); the remaining
// features each alone and all together.
std::vector<uint32_t> CoveringKeys() {
    // The list has 80 light and weight keys, 7 for each of the 4 stages, 14 feature keys and the
    // combined one, 123 entries in all. Nothing here removes duplicates, so the caller has to cope
    // with them.
    std::vector<uint32_t> keys;
    for (uint32_t w = 0; w <= 4; ++w)
        for (uint32_t d = 0; d < 4; ++d)
            for (uint32_t p = 0; p < 4; ++p) keys.push_back(w | (d << VKey::kDirLightShift) | (p << VKey::kPointLightShift));
    for (uint32_t s = 0; s < 4; ++s) {
        keys.push_back(VKey::TexMatrix(s));
        for (uint32_t mode = 1; mode <= 3; ++mode) {
            keys.push_back(VKey::TexGen(s, mode));
            keys.push_back(VKey::TexGen(s, mode) | VKey::TexMatrix(s));
        }
    }
    // One light of each kind, since each count field holds the value 1.
    const uint32_t lit = (1u << VKey::kDirLightShift) | (1u << VKey::kPointLightShift);
    const uint32_t features[] = {VKey::kNormalMapping | VKey::kPerPixel | lit, VKey::kLightMapping | VKey::kSecondUV, VKey::kHeightFog, VKey::kFresnel,
                                 VKey::kShadowMaps, VKey::kVertexColor | VKey::kVertexAlpha, VKey::kPerPixel | lit};
    // The combined key starts from 2, so it also skins with two weights. It gathers the feature
    // bits only; no coordinate generation or texture matrix bit gets in.
    uint32_t all = 2;
    for (uint32_t f : features) {
        keys.push_back(f);
        // The low three bits hold the weight count, so this is the same feature with four-weight
        // skinning.
        keys.push_back(f | 4u);
        all |= f;
    }
    keys.push_back(all);
    return keys;
}

// Four weights, three lights of each kind, and generation mode 1 with a matrix on all four stages.
// The normal mapping and per-pixel bits are left out. CoveringKeys does not contain this key, so
// creating it after that list is not refused as a duplicate.
uint32_t LargestDrawnKey() {
    uint32_t key = 4u | (3u << VKey::kDirLightShift) | (3u << VKey::kPointLightShift) | VKey::kVertexColor | VKey::kVertexAlpha |
                   VKey::kHeightFog | VKey::kSecondUV | VKey::kFresnel | VKey::kShadowMaps | VKey::kLightMapping;
    for (uint32_t s = 0; s < 4; ++s) key |= VKey::TexGen(s, 1) | VKey::TexMatrix(s);
    return key;
}

}  // namespace

TEST_F(VertexProgramLlvmpipeTest, CoveringKeysCompileWithinNativeLimits) {
    const std::vector<uint32_t> keys = CoveringKeys();
    int created = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t key : keys) {
        // CreateVertexProgram answers false for a key that is already cached, so a repeated key
        // must be skipped here or it would count as a failure.
        if (device.FindVertexProgram(key)) continue;
        EXPECT_TRUE(device.CreateVertexProgram(key)) << std::hex << key;
        const GFXDevice::VertexProgram* program = device.FindVertexProgram(key);
        ASSERT_NE(program, nullptr) << std::hex << key;
        EXPECT_NE(program->handle, 0u);
        EXPECT_GT(program->instructions, 0);
        // Any non-zero weight count gets the full palette, whatever the count is; a key without
        // weights records no bones.
        EXPECT_EQ(program->bones, (key & 7u) ? 64u : 0u) << std::hex << key;  // llvmpipe: a large budget
        ++created;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The capitalised text begins the compile error and native limit messages, while the success
    // line is in lower case. Zero here therefore means that no key failed or went over the limits.
    EXPECT_EQ(Count("Vertex Program"), 0);
    EXPECT_EQ(Count("Created vertex program "), created);
    // Both counts must be taken before the largest key is built below, which adds one more record
    // and log line.
    EXPECT_EQ(int(device.GetVertexProgramCount()), created);
    std::printf("[          ] %d generated vertex programs compiled, %.2f ms each\n", created, ms / created);

    // The largest key fits its buffer and compiles.
    ASSERT_TRUE(device.CreateVertexProgram(LargestDrawnKey()));
    const GFXDevice::VertexProgram* largest = device.FindVertexProgram(LargestDrawnKey());
    ASSERT_NE(largest, nullptr);
    std::printf("[          ] largest key: %d instructions, %d parameters, %d temporaries\n",
                largest->instructions, largest->parameters, largest->temporaries);
}

TEST_F(VertexProgramLlvmpipeTest, CacheKeepsKeysAscendingAndItsRecords) {
    // The order makes the cache insert at the front, in the middle and at the end: 0x0 goes before
    // 0x20, 0x9 between them, 0x400 last and 0x1 between 0x0 and 0x9.
    const uint32_t keys[] = {0x20u, 0x0u, 0x9u, 0x400u, 0x1u};
    for (uint32_t key : keys) ASSERT_TRUE(device.CreateVertexProgram(key)) << key;
    ASSERT_EQ(device.GetVertexProgramCount(), 5u);
    for (uint32_t i = 1; i < device.GetVertexProgramCount(); ++i)
        EXPECT_LT(device.GetVertexProgramKeyAt(i - 1), device.GetVertexProgramKeyAt(i));

    // The log line of a created program.
    const GFXDevice::VertexProgram kept = *device.FindVertexProgram(0x9u);
    char expected[160];
    // The key prints as eight hex digits. Its low three bits are 1, so it skins and the line ends
    // with the 64 matrices of the full palette.
    std::snprintf(expected, sizeof(expected), "Created vertex program %d : 0x00000009 (Ins:%d, Par:%d, Tmp:%d, Mat:64)",
                  int(kept.handle), kept.instructions, kept.parameters, kept.temporaries);
    EXPECT_EQ(Count(expected), 1);

    // A duplicate answers false, compiles nothing and keeps the record.
    const int loads = TheSeam().vertexLoads;
    EXPECT_FALSE(device.CreateVertexProgram(0x9u));
    EXPECT_EQ(TheSeam().vertexLoads, loads);
    EXPECT_EQ(std::memcmp(device.FindVertexProgram(0x9u), &kept, sizeof(kept)), 0);
}

TEST_F(VertexProgramLlvmpipeTest, AFailedKeyIsCompiledAndLoggedOnce) {
    // While this marker is set the height fog program fails to compile; setting it back to null
    // lets the same key build again.
    TheSeam().breakMarker = "hRow";
    EXPECT_FALSE(device.CreateVertexProgram(VKey::kHeightFog));
    EXPECT_EQ(TheSeam().vertexLoads, 1);
    EXPECT_EQ(Count("Vertex Program Compilation error ("), 1);
    EXPECT_EQ(TheSeam().deletions, 1);  // the rejected object is deleted
    // A failed key has no record to find but is flagged, which tells it apart from a key that was
    // never tried.
    EXPECT_TRUE(device.IsVertexProgramFailed(VKey::kHeightFog));
    EXPECT_EQ(device.FindVertexProgram(VKey::kHeightFog), nullptr);

    // The second attempt is answered from the remembered failure: still false, but with no further
    // load and no second log line.
    EXPECT_FALSE(device.CreateVertexProgram(VKey::kHeightFog));
    EXPECT_EQ(TheSeam().vertexLoads, 1);
    EXPECT_EQ(Count("Vertex Program Compilation error ("), 1);

    // Reloading forgets the failure; the mended key builds.
    TheSeam().breakMarker = nullptr;
    EXPECT_TRUE(device.ReloadShaders());
    EXPECT_FALSE(device.IsVertexProgramFailed(VKey::kHeightFog));
    EXPECT_TRUE(device.CreateVertexProgram(VKey::kHeightFog));
}

TEST_F(VertexProgramLlvmpipeTest, AKeyWithoutRoomForAPaletteIsRefusedWithoutCompiling) {
    // The limit has to be lowered before the key is created, because the palette size is settled
    // then and stored in the record.
    device.GetCapsForUpdate().vpMaxLocalParameters = 16;
    EXPECT_FALSE(device.CreateVertexProgram(1u | VKey::kHeightFog));
    EXPECT_EQ(TheSeam().vertexLoads, 0);
    EXPECT_EQ(Count("skins with no room for a palette"), 1);
    EXPECT_FALSE(device.CreateVertexProgram(1u | VKey::kHeightFog));
    EXPECT_EQ(Count("skins with no room for a palette"), 1);
    // The budget of a limit of 96 holds 27 joints.
    device.GetCapsForUpdate().vpMaxLocalParameters = 96;
    // Uses a key that was not refused under the smaller limit. 27 joints of three rows each take
    // 81 of the 96 parameters and leave 15.
    ASSERT_TRUE(device.CreateVertexProgram(1u));
    EXPECT_EQ(device.FindVertexProgram(1u)->bones, 27u);
}

TEST_F(VertexProgramLlvmpipeTest, CompilationReportsErrorsAndNativeLimits) {
    GFXDevice::VertexProgram program{};
    // The driver's error position is a character offset into the text.
    EXPECT_FALSE(device.CompileVertexProgram(program, "!!ARBvp1.0\nMOV result.position, nothing;\nEND"));
    EXPECT_EQ(program.handle, 0u);
    EXPECT_EQ(TheSeam().deletions, 1);
    // Must stop the test on failure, since the next line takes the last log line and relies on it
    // being this error.
    ASSERT_EQ(Count("Vertex Program Compilation error ("), 1);
    const std::string& line = Tarvex::Testing::LogLines::Lines().back();
    EXPECT_NE(line.find("\" (line "), std::string::npos) << line;
    // The six skipped characters are "(line ". The header line is 10 characters long and the bad
    // name stands in the second line, so a character offset exceeds 10, whereas a line number
    // would be 2.
    EXPECT_GT(std::atoi(line.c_str() + line.rfind("(line ") + 6), 10) << line;

    // Over the native limits: one warning, and the program is used.
    TheSeam().overNativeLimits = true;
    const char kText[] = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND";
    EXPECT_TRUE(device.CompileVertexProgram(program, kText));
    EXPECT_EQ(Count("Vertex Program under native limits "), 1);
    EXPECT_NE(program.handle, 0u);
    // The stored length leaves out the terminating null that sizeof counts.
    EXPECT_EQ(program.length, sizeof(kText) - 1);
    EXPECT_TRUE(gl.isProgram(program.handle));
    EXPECT_TRUE(device.DestroyVertexProgram(program.handle));
    EXPECT_FALSE(gl.isProgram(program.handle));

    // Name 0 is refused and deletes nothing.
    const int deletions = TheSeam().deletions;
    EXPECT_FALSE(device.DestroyVertexProgram(0));
    EXPECT_EQ(TheSeam().deletions, deletions);
}

TEST_F(VertexProgramLlvmpipeTest, FixedProgramsBuildOnceAndFailedSlotsWaitForAReload) {
    EXPECT_TRUE(device.CreateVertexProgramGrass());
    EXPECT_TRUE(device.CreateVertexProgramOcean());
    EXPECT_TRUE(device.CreateVertexProgramBlur3U());
    EXPECT_TRUE(device.CreateVertexProgramBlur3V());
    for (const char* name : {"Grass", "Ocean", "Blur3U", "Blur3V"})
        EXPECT_EQ(Count(std::string("Created vertex program : ") + name), 1) << name;
    EXPECT_EQ(Count("Vertex Program"), 0);
    const int loads = TheSeam().vertexLoads;
    // A fixed program that is already built answers true without loading again, unlike a generated
    // key, whose duplicate answers false.
    EXPECT_TRUE(device.CreateVertexProgramGrass());
    EXPECT_EQ(TheSeam().vertexLoads, loads);

    // Release: every old name is gone; the slots are clear.
    ASSERT_TRUE(device.CreateVertexProgram(0x1Bu));
    // The names are collected before the release, which clears the records they come from. The
    // generated program is included so that both kinds are covered.
    std::vector<uint32_t> names = {device.FindVertexProgram(0x1Bu)->handle};
    for (uint32_t slot = 0; slot < kFixedVertexProgramCount; ++slot)
        names.push_back(device.GetFixedVertexProgram(slot).handle);
    // Proves that the names are live first; without this the checks after the release could pass
    // for names that never existed.
    for (uint32_t name : names) EXPECT_TRUE(gl.isProgram(name)) << name;
    device.DestroyVertexPrograms();
    for (uint32_t name : names) EXPECT_FALSE(gl.isProgram(name)) << name;
    EXPECT_EQ(device.GetVertexProgramCount(), 0u);
    EXPECT_EQ(device.GetFixedVertexProgram(kFixedVertexGrass).handle, 0u);

    // A failed build keeps the failed mark until ReloadShaders.
    TheSeam().breakMarker = "cosC";
    EXPECT_FALSE(device.CreateVertexProgramGrass());
    // The handle field has three states: 0 for an empty slot, this mark for a failed build, and
    // otherwise the program's name.
    EXPECT_EQ(device.GetFixedVertexProgram(kFixedVertexGrass).handle, GFXDevice::kFailedProgram);
    const int failedLoads = TheSeam().vertexLoads;
    EXPECT_FALSE(device.CreateVertexProgramGrass());
    EXPECT_EQ(TheSeam().vertexLoads, failedLoads);
    device.DestroyVertexPrograms();  // failed slots stay failed
    EXPECT_FALSE(device.CreateVertexProgramGrass());
    TheSeam().breakMarker = nullptr;
    EXPECT_TRUE(device.ReloadShaders());
    EXPECT_TRUE(device.CreateVertexProgramGrass());
    // One line from the first build and one from the build after the reload; the failed attempts
    // in between add none.
    EXPECT_EQ(Count("Created vertex program : Grass"), 2);
}

// With the capability off, generated and fixed programs alike are refused before anything reaches
// the driver, and the fixed slot stays empty instead of being marked as failed.
TEST_F(VertexProgramLlvmpipeTest, WithoutVertexProgramsNothingIsBuilt) {
    device.GetCapsForUpdate().vertexPrograms = false;
    EXPECT_FALSE(device.CreateVertexProgram(0));
    EXPECT_FALSE(device.CreateVertexProgramGrass());
    EXPECT_FALSE(device.CreateVertexProgramBlur3U());
    EXPECT_EQ(device.GetFixedVertexProgram(kFixedVertexBlur3U).handle, 0u);  // slot untouched
    EXPECT_EQ(TheSeam().vertexLoads, 0);
}
