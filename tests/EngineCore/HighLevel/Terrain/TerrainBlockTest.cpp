// The terrain block of the scene file: every version from the generator of
// test_terrain_block_records.py, the empty block, the border-normal flag,
// damaged blocks from packs, saves that cannot be exact, and scenes that keep
// their terrain.
#include <cstdlib>
#include <fstream>

#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"
#include "tests/EngineCore/HighLevel/Terrain/TerrainTreeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

std::string BlockPath(const std::string& name) {
    return std::string(TVX_SOURCE_DIR) + "/tests/data/terrainblock/" + name;
}

// A file that cannot be opened marks the test as failed but does not stop it; the caller then gets
// an empty vector. The stream buffer iterators copy the bytes unchanged, whitespace included.
std::vector<uint8_t> Block(const std::string& name) {
    std::ifstream in(BlockPath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TerrainBlockTest : public TerrainChunkTreeTest {
protected:
    // Loads into the fixture's terrain unless another is given. The bytes are declared before the
    // file and so outlive it, whether or not the file refers to them.
    bool LoadBlock(const std::string& name, Terrain* into = nullptr) {
        const std::vector<uint8_t> bytes = Block(name);
        File file;
        return OpenBytes(file, bytes) && (into ? into : terrain)->Load(file);
    }
    // Pass false for expect when the save has to be refused. The bytes written so far are returned
    // in either case.
    std::vector<uint8_t> SaveBlock(Terrain* from = nullptr, bool expect = true) {
        File file;
        EXPECT_TRUE(file.OpenForSaveInMemory(true));
        EXPECT_EQ((from ? from : terrain)->Save(file), expect);
        return SavedBytes(file);
    }
    // A fresh terrain of the scene.
    Terrain* Fresh() {
        // Also moves the fixture's terrain pointer to the new one, so that later LoadBlock and
        // SaveBlock calls without a terrain act on it.
        EXPECT_TRUE(scene->CreateTerrain());
        terrain = scene->GetTerrain();
        return terrain;
    }
};

TEST_F(TerrainBlockTest, EveryVersionLoadsWhatItHolds) {
    struct Case {
        uint8_t version;
        uint32_t emissive;
        bool treeRead;
        uint8_t maskSize;
        float softness;
        uint8_t modifierFlags;
        uint32_t flags;
        uint8_t chunkSize;
        uint32_t roads;
        uint16_t textureSize;
        const char* lightName;
    };
    // Read down a column to see from which version the block supplies a value. Softness, for
    // instance, is 0.5 through version 13 and 0.25 from 14 on, and the road layer first appears in
    // 32. The values above such a change are what a terrain holds after loading an older block.
    const Case cases[] = {
        {4, 0xFF, false, 0, 0.5f, 0, 0x10, 32, 0, 1024, ""},
        {10, 0xFF, false, 0, 0.5f, 0, 0x10, 32, 0, 1024, ""},
        {12, 0xFF, true, 0, 0.5f, 0, 0x10, 32, 0, 1024, ""},
        {13, 0xFF, true, 2, 0.5f, 0, 0x10, 32, 0, 1024, ""},
        {14, 0xFF, true, 2, 0.25f, 0, 0x10, 32, 0, 1024, ""},
        {17, 0xFF, true, 2, 0.25f, 0, 0x10, 32, 0, 1024, ""},
        {19, 0xFF, true, 2, 0.25f, 5, 0x10, 32, 0, 1024, "lgt0"},
        {21, 0xFF, true, 2, 0.25f, 5, 0x10, 32, 0, 1024, "lgt0"},
        {22, 0xFF, true, 2, 0.25f, 5, 0, 32, 0, 1024, "lgt0"},
        {26, 0x102030FF, true, 2, 0.25f, 5, 0, 32, 0, 1024, "lgt0"},
        {31, 0x102030FF, true, 2, 0.25f, 5, 0, 16, 0, 1024, "lgt0"},
        {32, 0x102030FF, true, 2, 0.25f, 5, 0, 16, 1, 1024, "lgt0"},
        {34, 0x102030FF, true, 2, 0.25f, 5, 0, 16, 1, 512, "lgt0"},
        {35, 0x102030FF, true, 2, 0.25f, 5, 0, 16, 1, 512, "lgt0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        // A new terrain for each version, so a value missing from this block cannot be left over
        // from the one before.
        Fresh();
        rec.messages.clear();
        rec.warnings.clear();
        ASSERT_TRUE(LoadBlock("v" + std::to_string(c.version) + ".blk"));
        ASSERT_EQ(terrain->GetChunkCount(), 4u);
        EXPECT_EQ(terrain->GetColumnCount(), 2u);
        EXPECT_EQ(terrain->GetRowCount(), 2u);
        EXPECT_EQ(terrain->GetBoundingBox().vMax, Vector3(64, 8, 64));
        EXPECT_EQ(terrain->GetMaterialEmissive().GetValue(), c.emissive);
        EXPECT_EQ(terrain->GetMaterialAmbient().GetValue(), c.version >= 4 ? 0x404041FFu : 0x404040FFu);
        EXPECT_EQ(terrain->GetMaterialSpecular().GetValue(), 0x010203FFu);
        EXPECT_EQ(tree().GetNodeCount(), 5u);
        // The tree has five nodes in every row, one root over four chunks. The root's map name
        // tells the two origins apart: it is present only when the tree was read from the block
        // and not rebuilt.
        EXPECT_EQ(tree().GetNodeAt(0).sAlbedoMapName == String("RootA"), c.treeRead);
        ASSERT_EQ(terrain->GetGeometryModifierCount(), 1u);
        const Terrain::GeometryModifier& m = *terrain->GetGeometryModifierAt(0);
        ASSERT_EQ(m.aAffectedChunks.GetCount(), 1u);
        EXPECT_EQ(m.aAffectedChunks[0], 1u);
        ASSERT_NE(m.oMaskMaps.GetValue(1), nullptr);
        // Versions before 13 still give an entry for chunk 1, with a mask of size 0.
        EXPECT_EQ(m.oMaskMaps.GetValue(1)->GetSize(), c.maskSize);
        EXPECT_EQ(m.fSoftness, c.softness);
        EXPECT_EQ(m.iFlags, c.modifierFlags);
        EXPECT_EQ(m.fAmount, 0.75f);
        EXPECT_EQ(m.aParameters[7], 8.0f);
        EXPECT_EQ(terrain->GetFlags(), c.flags);
        EXPECT_EQ(terrain->GetChunkSize(), c.chunkSize);
        EXPECT_EQ(terrain->GetRoadLayerCount(), c.roads);
        EXPECT_EQ(terrain->GetChunkTextureSize(), c.textureSize);
        EXPECT_EQ(std::string(terrain->GetChunkAt(0)->sLightTextureName.GetBuffer()), c.lightName);
        // Layer influences on the chunk side.
        EXPECT_TRUE(terrain->GetChunkAt(1)->oMaterialInfos.GetValue(0));
        EXPECT_FALSE(terrain->GetChunkAt(0)->oMaterialInfos.GetValue(0));
        ASSERT_TRUE(terrain->GetChunkAt(3)->oVegetationInfos.GetValue(0));
        EXPECT_EQ(terrain->GetChunkAt(0)->oVegetationInfos.GetValue(0)->aAnchors.GetCount(), 1u);
        // Two columns across 64 units make chunks 32 wide, so the object of chunk 0 stands at the
        // middle, 16.
        EXPECT_EQ(terrain->GetChunkAt(0)->GetObject()->GetTransform().GetTranslation(kGlobalSpace),
                  Vector3(16, 0, 16));
        EXPECT_EQ(rec.CountWarnings("Terrain block"), 0u);
        EXPECT_EQ(rec.messages.back(), "Terrain loaded (4 chunks, 5 nodes, 2 levels)");
    }
}

// Loads a block, saves it, loads the result into a second terrain and saves again. Equal bytes
// show that nothing is lost or reordered on the way.
TEST_F(TerrainBlockTest, NewestBlockSavesLoadsAndSavesTheSameBytes) {
    ASSERT_TRUE(LoadBlock("v35_flags.blk"));
    const std::vector<uint8_t> first = SaveBlock();
    Terrain* second = Fresh();
    File file;
    ASSERT_TRUE(OpenBytes(file, first));
    ASSERT_TRUE(second->Load(file));
    EXPECT_EQ(tree().GetNodeAt(0).sAlbedoMapName, String("RootA"));  // read, not rebuilt
    EXPECT_EQ(SaveBlock(second), first);
    // The generator's reader parses these bytes back (test_terrain_block_records.py).
    const std::string path = BlockPath("saved_v35.blk");
    // With TVX_WRITE_TERRAIN_BLOCK set, the stored file is replaced just before the comparison, so
    // such a run refreshes it and a run without the variable does the checking. The stream is a
    // temporary and closes at the end of this statement, before the file is read again.
    if (std::getenv("TVX_WRITE_TERRAIN_BLOCK")) std::ofstream(path, std::ios::binary)
                                                     .write(reinterpret_cast<const char*>(first.data()), first.size());
    EXPECT_EQ(Block("saved_v35.blk"), first);
}

// No block is loaded first, so these are the bytes of the terrain just as the fixture provides it.
TEST_F(TerrainBlockTest, EmptyTerrainWritesTheListedBytes) {
    EXPECT_EQ(SaveBlock(), Block("empty.blk"));
}

// The terrain's flag is carried to the geometry map of each chunk by saving, so SaveBlock is
// called here for that effect and its bytes are ignored. The second round shows that a cleared
// flag is carried over too.
TEST_F(TerrainBlockTest, BorderNormalFlagSetsAndClearsTheMapFlagAtSave) {
    ASSERT_TRUE(LoadBlock("v35.blk"));
    terrain->SetFlags(Terrain::kFlagBorderNormals);
    SaveBlock();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(terrain->GetChunkAt(i)->oGeometryMap.GetFlags() & TerrainGeometryMap::kFlagBorderNormals);
    terrain->SetFlags(0);
    SaveBlock();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FALSE(terrain->GetChunkAt(i)->oGeometryMap.GetFlags() & TerrainGeometryMap::kFlagBorderNormals);
}

// A damaged block still loads with success: bad entries are dropped with one warning and the rest
// is kept. In the last row the claimed 60000 chunks give none at all, yet the modifier, the layers
// and the road after them are still read.
TEST_F(TerrainBlockTest, DamagedBlocksWarnAndLoadTheRest) {
    struct Case {
        const char* file;
        const char* warning;
        uint32_t chunks;
    };
    const Case cases[] = {
        {"bad_modifier_chunk.blk", "geometry modifier 0 lists 1 chunks past the 4 chunks", 4},
        {"bad_material_chunk.blk", "material layer 0 lists 1 chunks past the 4 chunks", 4},
        {"bad_vegetation_key.blk", "1 chunk vegetation entries name layers past the 2 layers", 4},
        {"bad_chunk_count.blk", "60000 chunks cannot fit", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Fresh();
        rec.warnings.clear();
        ASSERT_TRUE(LoadBlock(c.file));
        EXPECT_EQ(rec.CountWarnings(c.warning), 1u);
        EXPECT_EQ(terrain->GetChunkCount(), c.chunks);
        ASSERT_EQ(terrain->GetGeometryModifierCount(), 1u);
        ASSERT_EQ(terrain->GetMaterialLayerCount(), 1u);
        EXPECT_GE(terrain->GetVegetationLayerCount(), 1u);
        EXPECT_EQ(terrain->GetRoadLayerCount(), 1u);
        // No index past the counts is left anywhere.
        for (uint32_t k : terrain->GetGeometryModifierAt(0)->aAffectedChunks) EXPECT_LT(k, c.chunks);
        // In the row with 0 chunks no unsigned index can pass this, so there the check, like the
        // one above, demands an empty list.
        for (uint32_t k : terrain->GetMaterialLayerAt(0)->aChunks) EXPECT_LT(k, c.chunks);
        for (uint32_t i = 0; i < terrain->GetChunkCount(); ++i) {
            const auto& infos = terrain->GetChunkAt(i)->oVegetationInfos;
            for (uint32_t k = 0; k < infos.GetCount(); ++k)
                EXPECT_LT(infos.GetKeyAt(k), terrain->GetVegetationLayerCount());
        }
        EXPECT_EQ(terrain->GetFlags(), 0u);  // the block's tail was still read
    }
}

// Chunk indices are stored in 16 bits, whose largest value is 65535. The terrain accepts 70000 in
// memory, but Save has to return false and name the number in its error.
TEST_F(TerrainBlockTest, CountsPastSixteenBitsAreNotSaved) {
    uint32_t m = 0;
    ASSERT_TRUE(terrain->AddGeometryModifier(m));
    terrain->AddGeometryModifierAffectedChunkAt(m, 70000);
    // Static so that the lambda can use it without a capture; a capturing lambda would not convert
    // to a plain function pointer.
    static std::string error;
    Log::SetErrorCallback([](int32_t, const char* t) { error = t; });
    SaveBlock(nullptr, false);
    // Detaches the lambda, so errors logged later do not end up in this test's string.
    Log::SetErrorCallback(nullptr);
    EXPECT_NE(error.find("70000 an affected chunk index"), std::string::npos) << error;
}

class TerrainSceneFileTest : public WorldTesting::WorldFixture {};

// Takes one scene through three stages: saved without a terrain, saved with one, and refused
// because its terrain cannot be stored exactly.
TEST_F(TerrainSceneFileTest, ScenesKeepTheirTerrainAndRefuseInexactSaves) {
    Scene* scene = scenes->GetScene(String("Hills"));
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(scene->Save());
    ASSERT_TRUE(scene->Reload());
    EXPECT_EQ(scene->GetTerrain(), nullptr);  // an empty section gives none

    // The section saved above was empty, so the scene needs a new terrain before the block can be
    // loaded into it.
    ASSERT_TRUE(scene->CreateTerrain());
    const std::vector<uint8_t> bytes = Block("v35.blk");
    File file;
    ASSERT_TRUE(TerrainTesting::OpenBytes(file, bytes));
    ASSERT_TRUE(scene->GetTerrain()->Load(file));
    ASSERT_TRUE(scene->Save());
    // Kept as the reference for the refused save at the end.
    const WorldTesting::Bytes saved = WorldTesting::ReadWholeFile(Path("Scenes/Hills.scn"));
    // Reload builds the terrain anew from the file, so the checks fetch it from the scene again
    // each time and hold no older pointer.
    ASSERT_TRUE(scene->Reload());
    ASSERT_NE(scene->GetTerrain(), nullptr);
    EXPECT_EQ(scene->GetTerrain()->GetChunkCount(), 4u);
    EXPECT_EQ(scene->GetTerrain()->GetScene(), scene);
    EXPECT_EQ(scene->GetTerrain()->GetChunkTree().GetNodeCount(), 5u);

    // A terrain whose block cannot be exact leaves the file as it was.
    uint32_t m = 0;
    ASSERT_TRUE(scene->GetTerrain()->AddGeometryModifier(m));
    // 0x10000 is 65536, the first index that 16 bits cannot hold.
    scene->GetTerrain()->AddGeometryModifierAffectedChunkAt(m, 0x10000);
    EXPECT_FALSE(scene->Save());
    // The refusal must come before the scene file is touched, so its bytes still equal the last
    // good save.
    EXPECT_EQ(WorldTesting::ReadWholeFile(Path("Scenes/Hills.scn")), saved);
    scene->Release();
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
