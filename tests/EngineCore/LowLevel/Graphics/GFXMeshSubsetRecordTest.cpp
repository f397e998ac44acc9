// Mesh subset records from the files test_skeleton_subset_files.py builds:
// what each version carries, the sections a save writes, and hostile records.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "MeshSubsetTestSupport.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace Testing;
using ::Tarvex::Testing::LogLines;
using Sub = GFXMeshSubset;

Bytes Fixture(const std::string& name) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/meshsubset/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Crc(const char* name) { return GFXSkeleton::ComputeJointID(String(name)); }

TEST(GFXMeshSubsetRecord, EachVersionReadsItsSections) {
    struct Case {
        const char* file;
        uint32_t flags;  // after loading
        bool tangents;
        uint32_t joints;
        bool box;
    };
    const uint32_t kIndexedLOD = Sub::kFlagIndexed | Sub::kFlagLOD;
    const Case cases[] = {
        {"v1.bin", kIndexedLOD, false, 0, false},
        {"v5.bin", kIndexedLOD, false, 0, false},
        {"v6.bin", kIndexedLOD | Sub::kFlagSkinned, false, 2, false},
        {"v7.bin", kIndexedLOD | Sub::kFlagSkinned, false, 2, false},
        {"v8.bin", kIndexedLOD | Sub::kFlagSkinned | Sub::kFlagTangentSpace, true, 2, false},
        {"v9.bin", kIndexedLOD | Sub::kFlagSkinned | Sub::kFlagTangentSpace | Sub::kFlagCleanGeometry, true, 2, true},
    };
    for (const Case& c : cases) {
        LogLines log;
        Sub s;
        ASSERT_TRUE(LoadSubset(&s, Fixture(c.file))) << c.file;
        EXPECT_EQ(s.GetFlags(), c.flags) << c.file;
        ASSERT_NE(s.GetVB(), nullptr);
        EXPECT_EQ(s.GetVB()->GetVertexCount(), 4u) << c.file;
        EXPECT_EQ(Indices(s.GetIB()), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3})) << c.file;
        EXPECT_EQ(s.GetTangentSpaceVB() != nullptr, c.tangents) << c.file;
        ASSERT_EQ(s.GetLODCount(), 2u) << c.file;
        EXPECT_FLOAT_EQ(s.GetLODAt(0).fThreshold, 10.0f);
        EXPECT_EQ(Indices(s.GetLODAt(1).pIB), (std::vector<uint32_t>{0, 2, 3})) << c.file;
        ASSERT_EQ(s.GetInfluencingJointCount(), c.joints) << c.file;
        if (c.joints) {
            EXPECT_EQ(s.GetInfluencingJointAt(0).iJointID, Crc("hip")) << c.file;
            EXPECT_EQ(s.GetInfluencingJointAt(1).iJointID, Crc("knee")) << c.file;
            EXPECT_EQ(s.GetInfluencingJointAt(1).iJointIndex, 255u);
        }
        const Box& b = s.GetBoundingBox();
        EXPECT_EQ(b.vMin.x, c.box ? -1.0f : 0.0f) << c.file;
        EXPECT_EQ(b.vMax.z, c.box ? 6.0f : 0.0f) << c.file;
        EXPECT_TRUE(log.Lines().empty()) << c.file << ": " << (log.Lines().empty() ? "" : log.Lines()[0]);
    }
    Sub v9;
    ASSERT_TRUE(LoadSubset(&v9, Fixture("v9.bin")));
    const Bytes fixture = Fixture("v9.bin");
    EXPECT_EQ(SaveSubset(&v9), Bytes(fixture.begin() + 1, fixture.end()));
}

TEST(GFXMeshSubsetRecord, MismatchedTangentsAndEmptyLevelsAreDropped) {
    LogLines log;
    Sub tangents;
    ASSERT_TRUE(LoadSubset(&tangents, Fixture("v9_tangent_count.bin")));
    EXPECT_EQ(tangents.GetTangentSpaceVB(), nullptr);
    EXPECT_EQ(tangents.GetFlags() & Sub::kFlagTangentSpace, 0u);

    Sub levels;
    ASSERT_TRUE(LoadSubset(&levels, Fixture("v9_empty_level.bin")));
    ASSERT_EQ(levels.GetLODCount(), 2u);
    EXPECT_FLOAT_EQ(levels.GetLODAt(0).fThreshold, 9.0f);
    EXPECT_FLOAT_EQ(levels.GetLODAt(1).fThreshold, 3.0f);
    EXPECT_EQ(Indices(levels.GetLODAt(1).pIB), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(GFXMeshSubsetRecord, SavingWritesFlagsThatMatchTheSections) {
    struct Case {
        uint32_t flags;
        uint32_t written;
    };
    // No levels, no joints, no index or tangent buffer: those flags go.
    const Case cases[] = {{Sub::kFlagLOD, 0}, {Sub::kFlagSkinned, 0}, {Sub::kFlagLOD | Sub::kFlagSkinned | 0x100, 0x100},
                          {Sub::kFlagIndexed | Sub::kFlagTangentSpace, 0}};
    for (const Case& c : cases) {
        Sub s;
        s.SetFlags(c.flags);
        const Bytes out = SaveSubset(&s);
        uint32_t flags;
        std::memcpy(&flags, out.data(), 4);
        // A subset without vertices has no null-area triangle: flag 32 set.
        EXPECT_EQ(flags, c.written | Sub::kFlagCleanGeometry) << c.flags;
        // Flags, primitive, an empty vertex buffer record, the box.
        EXPECT_EQ(out.size(), 8u + 11u + 24u) << c.flags;
        Sub back;
        Bytes withVersion{9};
        withVersion.insert(withVersion.end(), out.begin(), out.end());
        EXPECT_TRUE(LoadSubset(&back, withVersion)) << c.flags;
        EXPECT_EQ(back.GetFlags(), flags);
    }
}

TEST(GFXMeshSubsetRecord, HostileRecordsAreRefusedWithoutLargeAllocations) {
    struct Case {
        const char* file;
        const char* warning;
    };
    const Case cases[] = {
        {"bad_index.bin", "index not below its 4 vertices"},
        {"bad_level_index.bin", "index not below its 4 vertices"},
        {"cut_vertices.bin", "needs 128 bytes"},
        {"level_count.bin", "announces 4294967295 levels"},
        {"joints256.bin", "256 influencing joints"},
        {"cut_box.bin", "cut short"},
    };
    for (const Case& c : cases) {
        LogLines log;
        const int64_t before = Memory::GetAllocSize();
        {
            Sub s;
            EXPECT_FALSE(LoadSubset(&s, Fixture(c.file))) << c.file;
            EXPECT_LT(Memory::GetAllocSize() - before, 65536) << c.file;
        }
        EXPECT_EQ(LogLines::Count(c.warning), 1) << c.file;
        EXPECT_EQ(Memory::GetAllocSize(), before) << c.file;
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
