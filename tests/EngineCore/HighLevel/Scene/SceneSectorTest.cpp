// Sectors: the tree Sectorize cuts from terrain and shapes, point and box
// placement, overlap and visibility, the visibility sets, and the section
// with its damaged forms. The terrain is a double with boxes and a height
// function.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneTerrainSource.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Sectors = SceneSectorManager;
using WorldTesting::Writer;
constexpr uint32_t kNoSector = Sectors::kNone;

// Stands in for the terrain with data the tests set directly: the boxes shape the tree and the
// height function decides visibility. Boxes and heights may be replaced between calls, because the
// manager reads them through a pointer to this object.
class TerrainDouble : public SceneTerrainSource {
public:
    std::vector<Box> chunks;
    Box box;
    std::function<bool(float, float, float&)> height = [](float, float, float& h) {
        h = 0.0f;
        return true;
    };
    int nodeUpdates = 0;

    uint32_t GetTerrainFlags() const override { return 0; }
    uint32_t GetChunkCount() const override { return uint32_t(chunks.size()); }
    Box GetChunkBoundingBox(uint32_t i) const override { return chunks[i]; }
    Vector3 GetChunkNodeTranslation(uint32_t) const override { return Vector3(); }
    uint8_t GetChunkSamplesPerSide(uint32_t) const override { return 2; }
    float GetChunkHeight(uint32_t, uint32_t, uint32_t) const override { return 0.0f; }
    Box GetTerrainBoundingBox() const override { return box; }
    bool GetHeight(float x, float z, float& h) const override {
        // Outside the box there is no height, whatever the function says. The edges belong to the
        // terrain and y plays no part.
        if (x < box.vMin.x || z < box.vMin.z || x > box.vMax.x || z > box.vMax.z) return false;
        return height(x, z, h);
    }
    void UpdateNodesSectors() override { ++nodeUpdates; }

    // One chunk covering the whole box.
    void Single(const Box& b) {
        box = b;
        chunks = {b};
    }
};

class SceneSectorTest : public SceneTesting::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        scene = scenes->GetScene("Sectors");
        sectors = scene->GetSectorManager();
        ASSERT_NE(sectors, nullptr);
    }
    void TearDown() override {
        // The manager keeps a pointer to the fixture's terrain, so it is detached before the scene
        // is released.
        sectors->SetTerrain(nullptr);
        scene->Release();
        SceneFixture::TearDown();
    }
    std::vector<uint8_t> Saved() const {
        File file;
        EXPECT_TRUE(file.OpenForSaveInMemory(true));
        EXPECT_TRUE(sectors->Save(file));
        const uint8_t* d = static_cast<const uint8_t*>(file.GetStream().GetData());
        return std::vector<uint8_t>(d, d + file.GetStream().GetSize());
    }
    bool Load(const std::vector<uint8_t>& bytes, uint8_t version = 32) {
        File file;
        if (!file.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true)) return false;
        return sectors->Load(file, version);
    }
    const Box& BoxOf(uint32_t s) const { return sectors->GetSector(s)->oBox; }

    Scene* scene = nullptr;
    Sectors* sectors = nullptr;
    TerrainDouble terrain;
};

TEST_F(SceneSectorTest, EmptySceneAndDepthZero) {
    // Without terrain or shapes the tree still has a root and two children, with zero boxes, and
    // the root has no split axis.
    ASSERT_TRUE(sectors->Sectorize());
    ASSERT_EQ(sectors->GetSectorCount(), 3u);
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(BoxOf(s).vMin.x, 0.0f);
        EXPECT_EQ(BoxOf(s).vMax.y, 0.0f);
    }
    EXPECT_EQ(sectors->GetSector(0)->iSplitAxis, Sectors::kAxisNone);
    EXPECT_EQ(sectors->GetSector(1)->iParent, 0u);

    terrain.Single(Box(Vector3(0, 0, 0), Vector3(512, 10, 512)));
    sectors->SetTerrain(&terrain);
    sectors->SetMaxDepth(0);
    ASSERT_TRUE(sectors->Sectorize());
    EXPECT_EQ(sectors->GetSectorCount(), 1u);
    EXPECT_EQ(terrain.nodeUpdates, 1);
    sectors->SetMaxDepth(99);
    EXPECT_EQ(sectors->GetMaxDepth(), Sectors::kMaxDepthLimit);
}

TEST_F(SceneSectorTest, RootIsWidenedToTheLeafSize) {
    terrain.Single(Box(Vector3(0, 0, 0), Vector3(4, 4, 40)));
    sectors->SetTerrain(&terrain);
    sectors->SetMaxDepth(0);
    ASSERT_TRUE(sectors->Sectorize());
    const Box& root = BoxOf(0);
    // The x side runs from 0 to 4, so its centre is 2, and 8 to either side gives -6 and 10.
    EXPECT_FLOAT_EQ(root.vMin.x, -6.0f);
    EXPECT_FLOAT_EQ(root.vMax.x, 10.0f);
    EXPECT_FLOAT_EQ(root.vMin.y, -6.0f) << "4 tall, widened by a tenth each side, then to 16";
    EXPECT_FLOAT_EQ(root.vMax.y, 10.0f);
    EXPECT_FLOAT_EQ(root.vMin.z, 0.0f) << "40 is above the leaf size";
    EXPECT_FLOAT_EQ(root.vMax.z, 40.0f);
}

TEST_F(SceneSectorTest, LargeTerrainSplitsOnZThenX) {
    terrain.Single(Box(Vector3(0, 0, 0), Vector3(1000, 100, 1000)));
    terrain.chunks.clear();
    for (int x = 0; x < 1000; x += 250)
        for (int z = 0; z < 1000; z += 250)
            terrain.chunks.push_back(Box(Vector3(float(x), 0, float(z)), Vector3(float(x + 250), 100, float(z + 250))));
    sectors->SetTerrain(&terrain);
    ASSERT_TRUE(sectors->Sectorize());
    // Both sides measure 1000 and Z wins the tie, cut at 500. The upper half is then 1000 by 500,
    // so X is the longer side and is cut next.
    EXPECT_EQ(sectors->GetSector(0)->iSplitAxis, Sectors::kAxisZ);
    EXPECT_FLOAT_EQ(sectors->GetSector(0)->fSplitPosition, 500.0f);
    EXPECT_EQ(sectors->GetSector(1)->iSplitAxis, Sectors::kAxisX);
    EXPECT_FLOAT_EQ(BoxOf(1).vMin.z, 500.0f) << "the first child holds the upper part";
    EXPECT_FLOAT_EQ(BoxOf(2).vMax.z, 500.0f);
    // Records are depth first: the root's children first, then all of
    // sector 1's descendants before sector 2's children.
    EXPECT_EQ(sectors->GetSector(1)->iFirstChild, 3u);
    // With ten levels below the root, sector 1 heads a subtree of 1023 records and so has 1022
    // descendants, 3 to 1024. Sector 2's children therefore start at 1025, and the whole tree has
    // at most 2047 records.
    EXPECT_EQ(sectors->GetSector(2)->iFirstChild, 1025u);
    // Never split on Y while the longer horizontal half measures 16 or more.
    for (uint32_t s = 0; s < sectors->GetSectorCount(); ++s) {
        const Sectors::Sector& k = *sectors->GetSector(s);
        if (k.iSplitAxis != Sectors::kAxisY) continue;
        const float longest = std::max(k.oBox.vMax.x - k.oBox.vMin.x, k.oBox.vMax.z - k.oBox.vMin.z);
        EXPECT_LT(longest / 2, 16.0f) << s;
    }
    EXPECT_LE(sectors->GetSectorCount(), 2047u);
}

TEST_F(SceneSectorTest, FindingSectorsAndPlacingObjects) {
    terrain.Single(Box(Vector3(0, 0, 0), Vector3(64, 8, 32)));
    sectors->SetTerrain(&terrain);
    sectors->SetMaxDepth(1);
    ASSERT_TRUE(sectors->Sectorize());
    // One cut across the longer side, at x = 32, makes sector 1 the part from 32 to 64 and sector
    // 2 the part from 0 to 32.
    ASSERT_EQ(sectors->GetSector(0)->iSplitAxis, Sectors::kAxisX);
    EXPECT_EQ(sectors->FindSector(Vector3(32, 4, 10)), 1u) << "a shared face goes to the first child";
    EXPECT_EQ(sectors->FindSector(Vector3(10, 4, 10)), 2u);
    EXPECT_EQ(sectors->FindSector(Vector3(-1, 4, 10)), kNoSector);
    EXPECT_FALSE(sectors->AreSectorsOverlapping(1, 2));
    // Siblings do not overlap, but a sector and its ancestor do, in either order. The absence of a
    // sector counts as an overlap.
    EXPECT_TRUE(sectors->AreSectorsOverlapping(0, 2));
    EXPECT_TRUE(sectors->AreSectorsOverlapping(2, 0));
    EXPECT_TRUE(sectors->AreSectorsOverlapping(kNoSector, 1));
    EXPECT_TRUE(sectors->AreSectorsOverlapping(1, 77)) << "an index past the count counts as none";
    EXPECT_FALSE(scene->AreSectorsOverlapping(1, 2));

    // A root whose maximum x is exactly 1 (16 wide: not widened).
    terrain.Single(Box(Vector3(-15, 0, -15), Vector3(1, 16, 1)));
    sectors->SetMaxDepth(0);
    ASSERT_TRUE(sectors->Sectorize());
    ASSERT_EQ(BoxOf(0).vMax.x, 1.0f);
    Object* o = scene->CreateObject(uint32_t(0));
    // The largest x decides the case, the rest of the box lying inside the root. An overshoot of
    // 0.0000005 is tolerated, while 0.00001 puts the object in no sector.
    const struct {
        float maxX;
        uint32_t sector;
    } cases[] = {{1.0f, 0}, {1.0000005f, 0}, {1.00001f, kNoSector}};
    for (const auto& c : cases) {
        const Box b(Vector3(0, 1, 0), Vector3(c.maxX, 2, 0.5f));
        sectors->UpdateObject(o, &b);
        EXPECT_EQ(o->GetSectorIndex(), c.sector) << c.maxX;
    }
}

TEST_F(SceneSectorTest, MutualVisibilityOverTheTerrain) {
    terrain.Single(Box(Vector3(0, 0, 0), Vector3(64, 10, 16)));
    sectors->SetTerrain(&terrain);
    sectors->SetMaxDepth(2);  // 4 x 16 leaves along x: 7 sectors, no sets
    ASSERT_TRUE(sectors->Sectorize());
    ASSERT_EQ(sectors->GetSectorCount(), 7u);
    const uint32_t west = sectors->FindSector(Vector3(1, 5, 8)), east = sectors->FindSector(Vector3(63, 5, 8));
    ASSERT_NE(west, east);
    EXPECT_TRUE(sectors->ComputeIfSectorsAreMutuallyVisible(west, east)) << "flat ground below";
    terrain.height = [](float x, float, float& h) {
        h = (x > 30 && x < 34) ? 100.0f : 0.0f;  // a wall in the middle
        return true;
    };
    EXPECT_FALSE(sectors->ComputeIfSectorsAreMutuallyVisible(west, east));
    // x = 20 falls in the leaf from 16 to 32, next to west; the wall only begins at 30.
    const uint32_t westNext = sectors->FindSector(Vector3(20, 5, 8));
    EXPECT_TRUE(sectors->ComputeIfSectorsAreMutuallyVisible(west, westNext)) << "on the same side";
    // A height function that fails leaves no ground to compare with, and the answer is then
    // visible.
    terrain.height = [](float, float, float&) { return false; };
    EXPECT_TRUE(sectors->ComputeIfSectorsAreMutuallyVisible(west, east)) << "nothing compared";

    EXPECT_FALSE(sectors->RebuildPVS()) << "7 sectors have no sets";
    for (uint32_t s = 0; s < 7; ++s) EXPECT_FALSE(sectors->GetSector(s)->oPVS.HasArray());
    // Without a stored set the question is answered with visible, so a tree this small hides
    // nothing.
    EXPECT_TRUE(sectors->IsSectorVisibleFrom(west, east));
}

TEST_F(SceneSectorTest, VisibilitySetsRoundTrip) {
    terrain.Single(Box(Vector3(0, 0, 0), Vector3(128, 10, 16)));
    terrain.height = [](float x, float, float& h) {
        h = (x > 62 && x < 66) ? 100.0f : 0.0f;
        return true;
    };
    sectors->SetTerrain(&terrain);
    sectors->SetMaxDepth(3);  // 8 leaves of 16 m: 15 sectors
    // RebuildPVS cuts the tree itself; no Sectorize call comes before it. Eight leaves with 4, 2
    // and 1 sectors above them make 15.
    ASSERT_TRUE(sectors->RebuildPVS());
    ASSERT_EQ(sectors->GetSectorCount(), 15u);
    const uint32_t west = sectors->FindSector(Vector3(1, 5, 8)), east = sectors->FindSector(Vector3(127, 5, 8));
    EXPECT_FALSE(sectors->IsSectorVisibleFrom(west, east));
    EXPECT_TRUE(sectors->IsSectorVisibleFrom(west, west));
    EXPECT_TRUE(sectors->IsSectorVisibleFrom(east, 0)) << "inner sectors stay visible from a leaf";
    // The root's first child is the upper half, from x = 64 to 128, on the far side of the wall
    // from west, so its set leaves west out as well.
    EXPECT_FALSE(sectors->IsSectorVisibleFrom(sectors->GetSector(0)->iFirstChild, west)) << "inner sets follow";

    const std::vector<uint8_t> first = Saved();
    SceneSectorManager copy;
    // Without terrain a save writes a sector count of 0, so the copy needs the terrain before it
    // can write the same bytes.
    copy.SetTerrain(&terrain);
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(first.data(), uint32_t(first.size()), true));
    ASSERT_TRUE(copy.Load(in, 32));
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(copy.Save(out));
    const uint8_t* d = static_cast<const uint8_t*>(out.GetStream().GetData());
    EXPECT_EQ(std::vector<uint8_t>(d, d + out.GetStream().GetSize()), first);
    EXPECT_FALSE(copy.IsSectorVisibleFrom(west, east));
    copy.SetTerrain(nullptr);
}

TEST_F(SceneSectorTest, SectionVersionsAndTerrainlessScenes) {
    ASSERT_TRUE(sectors->Sectorize());
    sectors->SetConstraintToTerrainHBounds(true);
    const std::vector<uint8_t> bytes = Saved();
    // Six words of 4 bytes: flags, depth, three floats and the count. The three sectors in memory
    // are not written.
    EXPECT_EQ(bytes.size(), 24u) << "no terrain: settings and a count of 0";
    Writer old;  // version 29: no flags word
    // Five words, as the flags word is left out; the constraint set above must therefore survive
    // the load.
    old.u32(5).f32(8).f32(8).f32(8).u32(0);
    ASSERT_TRUE(Load(old.b, 29));
    EXPECT_TRUE(sectors->GetConstraintToTerrainHBounds()) << "the flags stay";
    EXPECT_EQ(sectors->GetMaxDepth(), 5u);
    EXPECT_EQ(sectors->GetSectorCount(), 3u) << "a count of 0 leaves the sectors";
    Writer v30;
    v30.u32(0).u32(5).f32(8).f32(8).f32(8).u32(0);
    ASSERT_TRUE(Load(v30.b, 30));
    EXPECT_FALSE(sectors->GetConstraintToTerrainHBounds());
}

// Sector records (parent, first, second) with a set of `b` bytes each.
std::vector<uint8_t> Tree(const std::vector<std::array<uint32_t, 3>>& links, uint32_t b = 0, uint32_t depth = 4) {
    Writer w;
    // Six header words take 24 bytes, with the count at offset 20. Each record then takes 45 bytes
    // plus the set: 12 for the links, 1 and 4 for the zero byte and float, 4 for the set's length
    // and 24 for a unit box.
    w.u32(0).u32(depth).f32(16).f32(16).f32(16).u32(uint32_t(links.size()));
    for (const auto& l : links) {
        w.u32(l[0]).u32(l[1]).u32(l[2]).u8(0).f32(0).u32(b);
        for (uint32_t i = 0; i < b; ++i) w.u8(0xFF);
        w.f32(0).f32(0).f32(0).f32(1).f32(1).f32(1);
    }
    return w.b;
}

TEST_F(SceneSectorTest, MalformedTreesAreDropped) {
    const std::array<uint32_t, 3> leaf1 = {0, kNoSector, kNoSector};
    // Just the first tree is sound. The others are each damaged in some way, and the load must
    // then keep no sectors at all rather than a part of the tree.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t kept;
    } cases[] = {
        {"sound", Tree({{kNoSector, 1, 2}, leaf1, leaf1}), 3},
        {"set of 100 bytes for 3 sectors", Tree({{kNoSector, 1, 2}, leaf1, leaf1}, 100), 0},
        {"set of 1 byte for 3 sectors", Tree({{kNoSector, 1, 2}, leaf1, leaf1}, 1), 0},
        {"parent cycle", Tree({{kNoSector, 1, 2}, {2, kNoSector, kNoSector}, {1, kNoSector, kNoSector}}), 0},
        {"children before their parent", Tree({{kNoSector, 2, 3}, {3, kNoSector, kNoSector}, {0, 1, 2}, {0, kNoSector, kNoSector}}), 0},
        {"siblings apart", Tree({{kNoSector, 1, 3}, leaf1, {1, kNoSector, kNoSector}, leaf1}), 0},
        {"index past the count", Tree({{kNoSector, 1, 9}, leaf1, leaf1}), 0},
        {"one child", Tree({{kNoSector, 1, kNoSector}, leaf1}), 0},
        {"root with a parent", Tree({{0, kNoSector, kNoSector}}), 0},
        {"count beyond the bytes", [] {
             // Byte 20 is the first byte of the count, behind five words of settings. With 0xFF
             // there the section claims at least 255 records where one follows.
             auto b = Tree({{kNoSector, kNoSector, kNoSector}});
             b[20] = 0xFF;
             return b;
         }(), 0},
    };
    for (const auto& c : cases) {
        // Clearing first matters because a kept count could otherwise come from the case before.
        sectors->Clear();
        ::Tarvex::Testing::LogLines log;
        Load(c.bytes);
        EXPECT_EQ(sectors->GetSectorCount(), c.kept) << c.what;
        EXPECT_EQ(::Tarvex::Testing::LogLines::Count("Sectors : "), c.kept ? 0 : 1) << c.what;
        // Lookups after a dropped tree have to return as well: with 0 sectors, indices 1 and 2 are
        // both past the count.
        for (float x : {0.5f, 2.0f}) sectors->FindSector(Vector3(x, 0.5f, 0.5f));
        sectors->AreSectorsOverlapping(1, 2);
    }
    ::Tarvex::Testing::LogLines log;
    // This lone record names itself as its parent, the form refused above. Only the depth matters
    // here: it is brought down from 40 to the limit with one log line.
    Load(Tree({leaf1}, 0, 40));
    EXPECT_EQ(sectors->GetMaxDepth(), Sectors::kMaxDepthLimit);
    EXPECT_EQ(::Tarvex::Testing::LogLines::Count("maximum depth 40"), 1);
}

TEST_F(SceneSectorTest, SceneFilePlacesObjectsAndSectorizesWhenNeeded) {
    Object* o = scene->CreateObject(uint32_t(0));
    ASSERT_TRUE(sectors->Sectorize());
    // Sectorize also places objects that were there before it: the object ends up in the sector
    // the manager finds best for its box.
    EXPECT_EQ(o->GetSectorIndex(), sectors->FindBestSector(o->GetBoundingBox()));
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    // The tag and version are written by hand ahead of the scene's data, so that the load meets a
    // whole file.
    out << String(Resource::GetHeaderTag(scene->GetHeaderKind())) << Scene::kFileVersion;
    ASSERT_TRUE(scene->Save(out));
    Scene* back = scenes->GetScene("SectorsBack");
    ::Tarvex::Testing::LogLines log;
    ASSERT_TRUE(back->LoadFromMemory(out.GetStream().GetData(), out.GetStream().GetSize()));
    // The scene has no terrain, so the file holds a sector count of 0, and the load cuts the three
    // sectors itself, once.
    EXPECT_EQ(back->GetSectorManager()->GetSectorCount(), 3u);
    EXPECT_EQ(::Tarvex::Testing::LogLines::Count("Sectorizing scene"), 1);
    back->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
