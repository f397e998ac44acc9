// Terrain chunks: their record (flags, light name by version, scale bytes,
// keys, bounded counts) and the vegetation re-sort rules; and the terrain's
// chunk grid: defaults, bounding box, data address, chunk objects, removal,
// setters and chunk sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "tests/EngineCore/HighLevel/Terrain/TerrainRecordBytes.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using TerrainTesting::Bytes;
using TerrainTesting::OpenBytes;
using TerrainTesting::SavedBytes;

// A chunk record of that version with the given vegetation entries (key, anchors).
Bytes ChunkRecord(uint8_t version, uint32_t flags, const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                  uint32_t color = 0xFFFFFFFFu, uint8_t scale = 0x80) {
    Bytes r;
    r.u32(flags).v3(1, 2, 3).v3(-16, -16, -16).v3(16, 16, 16);
    r.u8(1).u8(1).u8(1).u8(0x01).u8(0).f32(0.0f).u16(1).u8(0).i8(0).i8(0);  // a 1 × 1 map
    r.str("albedo").str("normal");
    if (version > 17) r.str("light");
    r.u32(uint32_t(entries.size()));
    for (auto [key, anchors] : entries) {
        r.u32(key).u32(anchors);
        for (uint32_t k = 0; k < anchors; ++k) {
            r.v3(float(k), 0, 0);
            for (int a = 0; a < 9; ++a) r.i8(a);
            if (version < 30) r.u8(scale);
            r.u32(color);
        }
    }
    return r;
}

bool LoadChunk(TerrainChunk& chunk, const Bytes& r, uint8_t version) {
    File file;
    EXPECT_TRUE(OpenBytes(file, r.b));
    return chunk.Load(file, version);
}

TEST(TerrainChunkRecord, TableOfCases) {
    // Flags 0x1F load as 0x01.
    {
        TerrainChunk chunk;
        ASSERT_TRUE(LoadChunk(chunk, ChunkRecord(30, 0x1F, {}), 30));
        EXPECT_EQ(chunk.iFlags, 0x01u);
        EXPECT_EQ(chunk.sAlbedoTextureName, String("albedo"));
        EXPECT_EQ(chunk.sLightTextureName, String("light"));
        EXPECT_EQ(chunk.vBoxMax, Vector3(16, 16, 16));
    }
    // A version-17 record has no light name.
    {
        TerrainChunk chunk;
        ASSERT_TRUE(LoadChunk(chunk, ChunkRecord(17, 0, {{4, 1}}), 17));
        EXPECT_TRUE(chunk.sLightTextureName.IsEmpty());
        EXPECT_EQ(chunk.oVegetationInfos.GetCount(), 1u);
    }
    // A version-29 anchor: scale byte 0x80 and colour 0xFFFFFFFF give 0xFFFFFF80.
    {
        TerrainChunk chunk;
        ASSERT_TRUE(LoadChunk(chunk, ChunkRecord(29, 0, {{0, 2}}), 29));
        const auto& anchors = chunk.oVegetationInfos.GetValueAt(0).aAnchors;
        ASSERT_EQ(anchors.GetCount(), 2u);
        EXPECT_EQ(anchors[0].oColor.GetValue(), 0xFFFFFF80u);
        EXPECT_EQ(anchors[1].vPosition, Vector3(1, 0, 0));
        EXPECT_EQ(anchors[1].aAxes[8], 8);
    }
    // With keys 2 and 5 (written in any order), entry 1 is layer 5's.
    {
        TerrainChunk chunk;
        ASSERT_TRUE(LoadChunk(chunk, ChunkRecord(30, 0, {{5, 3}, {2, 1}}), 30));
        ASSERT_EQ(chunk.oVegetationInfos.GetCount(), 2u);
        EXPECT_EQ(chunk.oVegetationInfos.GetKeyAt(1), 5u);
        EXPECT_EQ(chunk.oVegetationInfos.GetValueAt(1).aAnchors.GetCount(), 3u);
    }
    // A repeated key skips its entry: nothing more of it is read.
    {
        Bytes twice = ChunkRecord(30, 0, {});
        twice.b.resize(twice.b.size() - 4);
        // Key 7 (no anchors), then key 7 again: skipped, so its "count" is never
        // read; the trailing word keeps the two entries within the 8-byte bound.
        twice.u32(2).u32(7).u32(0).u32(7).u32(0);
        TerrainChunk chunk;
        ASSERT_TRUE(LoadChunk(chunk, twice, 30));
        EXPECT_EQ(chunk.oVegetationInfos.GetCount(), 1u);
    }
    // Counts beyond the bytes left fail without allocating.
    for (auto [entries, anchors] : {std::pair<uint32_t, uint32_t>{0xFFFFFFFFu, 0}, {1, 0x7FFFFFFFu}, {1, 2}}) {
        SCOPED_TRACE(std::to_string(entries) + "/" + std::to_string(anchors));
        Bytes r = ChunkRecord(30, 0, {});
        r.b.resize(r.b.size() - 4);
        r.u32(entries).u32(9).u32(anchors);  // one entry header, no anchor bytes
        ::Tarvex::Testing::LogLines log;
        TerrainChunk chunk;
        EXPECT_FALSE(LoadChunk(chunk, r, 30));
        EXPECT_GT(log.Count("do not fit"), 0);
    }
}

// Many anchors of random bytes, in the layout with the scale byte and in the
// one without: each anchor holds what its record's fields say.
TEST(TerrainChunkRecord, AnchorsHoldTheirRecordFields) {
    std::mt19937 random(3);
    for (uint8_t version : {uint8_t(29), uint8_t(30), uint8_t(35)}) {
        SCOPED_TRACE(int(version));
        constexpr uint32_t kAnchors = 300;
        Bytes r = ChunkRecord(version, 0, {});
        r.b.resize(r.b.size() - 4);
        r.u32(2).u32(1).u32(0).u32(6).u32(kAnchors);  // key 1 without anchors, key 6 with them
        const size_t first = r.b.size();
        for (uint32_t k = 0; k < kAnchors * (version < 30 ? 26 : 25); ++k) r.u8(random());
        const uint32_t anchorBytes = version < 30 ? 26 : 25;
        TerrainChunk chunk;
        ASSERT_TRUE(LoadChunk(chunk, r, version));
        ASSERT_EQ(chunk.oVegetationInfos.GetCount(), 2u);
        EXPECT_EQ(chunk.oVegetationInfos.GetValueAt(0).aAnchors.GetCount(), 0u);
        const auto& anchors = chunk.oVegetationInfos.GetValueAt(1).aAnchors;
        ASSERT_EQ(anchors.GetCount(), kAnchors);
        uint32_t differing = 0;
        for (uint32_t k = 0; k < kAnchors; ++k) {
            const uint8_t* a = &r.b[first + size_t(k) * anchorBytes];
            const TerrainChunk::EntityAnchor& got = anchors[k];
            uint32_t color;
            std::memcpy(&color, a + anchorBytes - 4, 4);
            if (version < 30) color = (color & 0xFFFFFF00u) | a[21];
            bool same = std::memcmp(&got.vPosition.x, a, 4) == 0 && std::memcmp(&got.vPosition.y, a + 4, 4) == 0 &&
                        std::memcmp(&got.vPosition.z, a + 8, 4) == 0 && std::memcmp(got.aAxes, a + 12, 9) == 0 &&
                        got.oColor.GetValue() == color && got.fSortDistance == 0.0f;
            differing += same ? 0 : 1;
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(TerrainChunkRecord, SaveThenLoadGivesTheSameChunk) {
    TerrainChunk chunk;
    ASSERT_TRUE(LoadChunk(chunk, ChunkRecord(30, 0x101, {{2, 2}, {5, 1}}), 30));
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(chunk.Save(out));
    Bytes again;
    again.b = SavedBytes(out);
    TerrainChunk copy;
    ASSERT_TRUE(LoadChunk(copy, again, 30));
    EXPECT_EQ(copy.iFlags, 0x101u);
    EXPECT_EQ(copy.oVegetationInfos.GetCount(), 2u);
    EXPECT_EQ(copy.oVegetationInfos.GetValueAt(0).aAnchors.GetCount(), 2u);
    EXPECT_EQ(copy.sLightTextureName, String("light"));
    File out2;
    ASSERT_TRUE(out2.OpenForSaveInMemory(true));
    ASSERT_TRUE(copy.Save(out2));
    EXPECT_EQ(SavedBytes(out2), again.b);
}

using TerrainWithObjects = ObjectTesting::ObjectFixture;

TEST_F(TerrainWithObjects, VegetationReSort) {
    // Origin (100, 0, 100), a 32 × 32 box, last sort at (200, 5, 100).
    struct Case {
        const char* what;
        Vector3 last, camera;
        bool resort;
    };
    const Case cases[] = {
        {"far, 5.7 degrees, moved 10", {200, 5, 100}, {200, 5, 110}, false},
        {"far, 90 degrees", {200, 5, 100}, {100, 5, 200}, true},
        {"inside, moved 0.011", {100, 5, 100}, {100.011f, 5, 100}, true},
        {"inside, moved 0.009", {100, 5, 100}, {100.009f, 5, 100}, false},
        {"at the origin of the world", {0, 0, 0}, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerrainChunk chunk;
        chunk.SetObject(New(Object::kTypeShape | Object::kTypeCollider));
        chunk.GetObject()->GetTransform().SetTranslation(Vector3(100, 0, 100), kGlobalSpace);
        chunk.vBoxMin = Vector3(84, -16, 84);
        chunk.vBoxMax = Vector3(116, 16, 116);
        ASSERT_TRUE(chunk.oVegetationInfos.AddEmpty(3));
        auto& e = chunk.oVegetationInfos.GetValueAt(0);
        e.vLastSortPosition = c.last;
        for (float x : {1.0f, 9.0f, -4.0f}) {
            TerrainChunk::EntityAnchor a;
            a.vPosition = Vector3(x, 0, 0);
            e.aAnchors.Add(a);
        }
        EXPECT_EQ(chunk.UpdateVegetationLayer(c.camera, 0), c.resort);
        if (c.resort) {
            EXPECT_EQ(e.vLastSortPosition, c.camera);
            for (uint32_t i = 1; i < 3; ++i) EXPECT_GE(e.aAnchors[i - 1].fSortDistance, e.aAnchors[i].fSortDistance);
        }
        EXPECT_FALSE(chunk.UpdateVegetationLayer(c.camera, 1));  // no such entry
    }
    // A camera at (0, 0, 0) re-sorts on every call; farthest first.
    TerrainChunk chunk;
    chunk.SetObject(New(Object::kTypeShape));
    ASSERT_TRUE(chunk.oVegetationInfos.AddEmpty(0));
    auto& e = chunk.oVegetationInfos.GetValueAt(0);
    for (float x : {1.0f, 9.0f, -4.0f}) {
        TerrainChunk::EntityAnchor a;
        a.vPosition = Vector3(x, 0, 0);
        e.aAnchors.Add(a);
    }
    EXPECT_TRUE(chunk.UpdateVegetationLayer(Vector3(0, 0, 0), 0));
    EXPECT_TRUE(chunk.UpdateVegetationLayer(Vector3(0, 0, 0), 0));
    EXPECT_EQ(e.aAnchors[0].vPosition.x, 9.0f);
}

TEST_F(TerrainWithObjects, ChunkGrid) {
    Terrain terrain;
    // Defaults.
    EXPECT_EQ(terrain.GetBoundingBox().vMin, Vector3(0, 0, 0));
    EXPECT_EQ(terrain.GetBoundingBox().vMax, Vector3(0, 0, 0));
    EXPECT_EQ(terrain.GetColumnCount(), 0);
    EXPECT_EQ(terrain.GetRowCount(), 0);
    EXPECT_EQ(terrain.GetChunkSize(), 32);
    EXPECT_EQ(terrain.GetChunkTextureSize(), 1024);
    EXPECT_EQ(terrain.GetNodeScreenSizeThreshold(), 0.5f);
    EXPECT_EQ(terrain.GetMaterialEmissive().GetValue(), 0x000000FFu);
    EXPECT_EQ(terrain.GetMaterialAmbient().GetValue(), 0x404040FFu);
    EXPECT_EQ(terrain.GetMaterialDiffuse().GetValue(), 0x808080FFu);
    EXPECT_EQ(terrain.GetMaterialSpecular().GetValue(), 0x000000FFu);

    // AddChunk: box ±16 and a shape-and-collider object.
    uint32_t index = 99;
    ASSERT_TRUE(terrain.AddChunk(index));
    EXPECT_EQ(index, 0u);
    TerrainChunk* chunk = terrain.GetChunkAt(0);
    EXPECT_EQ(chunk->vBoxMin, Vector3(-16, -16, -16));
    EXPECT_EQ(chunk->vBoxMax, Vector3(16, 16, 16));
    ASSERT_NE(chunk->GetObject(), nullptr);
    EXPECT_EQ(chunk->GetObject()->GetType(), 0x90u);

    // Side by side along X: 2 columns, 1 row.
    ASSERT_TRUE(terrain.AddChunk(index));
    terrain.SetChunkBoundingBoxAt(0, Box(Vector3(0, 0, 0), Vector3(32, 5, 32)));
    terrain.SetChunkBoundingBoxAt(1, Box(Vector3(32, -1, 0), Vector3(64, 3, 32)));
    terrain.ComputeBoundingBox();
    EXPECT_EQ(terrain.GetColumnCount(), 2);
    EXPECT_EQ(terrain.GetRowCount(), 1);
    EXPECT_EQ(terrain.GetBoundingBox().vMin, Vector3(0, -1, 0));
    EXPECT_EQ(terrain.GetBoundingBox().vMax, Vector3(64, 5, 32));
    // Overlapping by 31.6: 1 column ending at 32.
    terrain.SetChunkBoundingBoxAt(1, Box(Vector3(0.4f, 0, 0), Vector3(32.4f, 5, 32)));
    terrain.ComputeBoundingBox();
    EXPECT_EQ(terrain.GetColumnCount(), 1);
    EXPECT_EQ(terrain.GetBoundingBox().vMax.x, 32.0f);

    // The dynamics reads boxes, origins and height samples (column = x index).
    TerrainGeometryMap& map = terrain.GetChunkAt(1)->oGeometryMap;
    ASSERT_TRUE(map.SetSize(3));
    map.Clear(0, Vector3(0, 1, 0));
    map.SetHeight(2, 1, 7.5f);  // inner (z) index 2, outer (x) index 1
    EXPECT_EQ(terrain.GetChunkSamplesPerSide(1), 3);
    EXPECT_EQ(terrain.GetChunkHeight(1, 1, 2), 7.5f);
    EXPECT_EQ(terrain.GetChunkHeight(1, 3, 0), 0.0f);
    EXPECT_EQ(terrain.GetChunkHeight(9, 0, 0), 0.0f);
    EXPECT_EQ(terrain.GetChunkBoundingBox(1).vMax.x, 32.4f);
    terrain.SetChunkPositionAt(1, Vector3(1, 2, 3));
    EXPECT_EQ(terrain.GetChunkNodeTranslation(1), Vector3(1, 2, 3));

    // Removing chunk 0 of 3 moves chunks 1 and 2 down.
    ASSERT_TRUE(terrain.AddChunk(index));
    TerrainChunk* second = terrain.GetChunkAt(1);
    TerrainChunk* third = terrain.GetChunkAt(2);
    terrain.RemoveChunkAt(0);
    EXPECT_EQ(terrain.GetChunkCount(), 2u);
    EXPECT_EQ(terrain.GetChunkAt(0), second);
    EXPECT_EQ(terrain.GetChunkAt(1), third);

    // Setters beyond the count and refused chunk sizes change nothing.
    terrain.SetChunkAlbedoMapNameAt(2, String("x"));
    terrain.SetChunkBoundingBoxAt(5, Box());
    terrain.SetChunkGeometryModifiedFlagAt(2, true);
    terrain.SetChunkLightMapNameAt(1, String("light"));
    EXPECT_EQ(third->sLightTextureName, String("light"));
    terrain.SetChunkPositionAt(1, Vector3(5, 6, 7));
    EXPECT_EQ(third->GetObject()->GetTransform().GetTranslation(kGlobalSpace), Vector3(5, 6, 7));
    for (uint8_t size : {0, 254, 255}) {
        terrain.SetChunkSize(size);
        EXPECT_EQ(terrain.GetChunkSize(), 32) << int(size);
    }
    terrain.SetChunkSize(253);
    EXPECT_EQ(terrain.GetChunkSize(), 253);

    // No chunks zero everything.
    terrain.RemoveAllChunks();
    terrain.ComputeBoundingBox();
    EXPECT_EQ(terrain.GetColumnCount(), 0);
    EXPECT_EQ(terrain.GetBoundingBox().vMax, Vector3(0, 0, 0));
}

TEST(Terrain, DataAddress) {
    struct Case {
        const char* given;
        const char* stored;
    };
    for (const Case& c : {Case{"http://host/t", "http://host/t/"}, Case{"http://host/t/", "http://host/t/"},
                          Case{"", ""}}) {
        Terrain terrain;
        terrain.SetDatasURL(String(c.given));
        EXPECT_EQ(terrain.GetDatasURL(), String(c.stored)) << c.given;
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
