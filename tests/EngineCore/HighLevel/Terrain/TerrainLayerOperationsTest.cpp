// The terrain's layer operations: chunk influences kept on both sides, key
// renumbering on removal, vegetation swaps moving anchors, material swaps
// moving records only, road curves, anchor packing and layer ownership.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

class TerrainLayers : public ObjectTesting::ObjectFixture {
public:  // the table's cases reach the helpers
    // A terrain of `chunks` chunks and `material`/`vegetation` layers.
    void Make(uint32_t chunks, uint32_t material, uint32_t vegetation) {
        uint32_t index;
        for (uint32_t i = 0; i < chunks; ++i) ASSERT_TRUE(terrain.AddChunk(index));
        for (uint32_t i = 0; i < material; ++i) ASSERT_TRUE(terrain.AddMaterialLayer(index));
        for (uint32_t i = 0; i < vegetation; ++i) ASSERT_TRUE(terrain.AddVegetationLayer(index));
    }
    // The chunk's vegetation keys with their anchor counts.
    std::vector<std::pair<uint32_t, uint32_t>> Entries(uint32_t chunk) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const auto& t = terrain.GetChunkAt(chunk)->oVegetationInfos;
        for (uint32_t i = 0; i < t.GetCount(); ++i) out.push_back({t.GetKeyAt(i), t.GetValueAt(i).aAnchors.GetCount()});
        return out;
    }
    std::vector<uint32_t> MaterialKeys(uint32_t chunk) {
        std::vector<uint32_t> out;
        const auto& t = terrain.GetChunkAt(chunk)->oMaterialInfos;
        for (uint32_t i = 0; i < t.GetCount(); ++i) out.push_back(t.GetKeyAt(i));
        return out;
    }
    static std::vector<uint32_t> List(const Array<uint32_t, kMemTagTerrain>& a) {
        return std::vector<uint32_t>(a.begin(), a.end());
    }
    bool Anchor(uint32_t chunk, uint32_t layer, float x) {
        return terrain.AddChunkVegetationAnchor(chunk, layer, Vector3(x, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
                                                Vector3(0, 0, 1), 1.0f, GFXColor(0xFFFFFFFFu));
    }

    // The chunk objects go before the kernel's factories.
    void TearDown() override {
        terrain.RemoveAllChunks();
        terrain.RemoveAllVegetationLayers();
        ObjectTesting::ObjectFixture::TearDown();
    }

    Terrain terrain;
};

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
using Keys = std::vector<uint32_t>;

TEST_F(TerrainLayers, OperationsTable) {
    struct Case {
        const char* what;
        std::function<void(TerrainLayers&)> run;
    };
    const Case cases[] = {
        {"linking a chunk to a vegetation layer twice",
         [](TerrainLayers& t) {
             t.Make(4, 0, 2);
             EXPECT_TRUE(t.terrain.AddChunkVegetationLayerInfluence(3, 1));
             EXPECT_FALSE(t.terrain.AddChunkVegetationLayerInfluence(3, 1));
             EXPECT_EQ(List(t.terrain.GetVegetationLayerAt(1)->aChunks), Keys{3});
             EXPECT_EQ(t.terrain.GetVegetationLayerAt(1)->oMaskMaps.GetCount(), 1u);
             EXPECT_EQ(t.Entries(3), (Pairs{{1, 0}}));
             EXPECT_FALSE(t.terrain.AddChunkVegetationLayerInfluence(4, 1));  // past the chunks
         }},
        {"removing vegetation layer 0 renumbers the later keys with their anchors",
         [](TerrainLayers& t) {
             t.Make(6, 0, 3);
             ASSERT_TRUE(t.terrain.AddChunkVegetationLayerInfluence(2, 0));
             ASSERT_TRUE(t.terrain.AddChunkVegetationLayerInfluence(5, 1));
             ASSERT_TRUE(t.terrain.AddChunkVegetationLayerInfluence(5, 2));
             ASSERT_TRUE(t.Anchor(5, 1, 1.0f));
             ASSERT_TRUE(t.Anchor(5, 2, 2.0f));
             ASSERT_TRUE(t.Anchor(5, 2, 3.0f));
             ASSERT_TRUE(t.Anchor(2, 0, 4.0f));
             t.terrain.RemoveVegetationLayerAt(0);
             ASSERT_EQ(t.terrain.GetVegetationLayerCount(), 2u);
             EXPECT_EQ(t.Entries(5), (Pairs{{0, 1}, {1, 2}}));
             EXPECT_EQ(t.terrain.GetChunkAt(5)->oVegetationInfos.GetValue(1)->aAnchors[1].vPosition.x, 3.0f);
             EXPECT_TRUE(t.Entries(2).empty());
             EXPECT_EQ(List(t.terrain.GetVegetationLayerAt(0)->aChunks), Keys{5});
             EXPECT_EQ(List(t.terrain.GetVegetationLayerAt(1)->aChunks), Keys{5});
         }},
        {"removing material layer 1 of 3",
         [](TerrainLayers& t) {
             t.Make(3, 3, 0);
             ASSERT_TRUE(t.terrain.AddChunkMaterialLayerInfluence(0, 1));
             ASSERT_TRUE(t.terrain.AddChunkMaterialLayerInfluence(1, 1));
             ASSERT_TRUE(t.terrain.AddChunkMaterialLayerInfluence(1, 2));
             ASSERT_TRUE(t.terrain.AddChunkMaterialLayerInfluence(2, 0));
             ASSERT_TRUE(t.terrain.AddChunkMaterialLayerInfluence(2, 2));
             t.terrain.SetMaterialLayerNameAt(2, String("Rock"));
             t.terrain.RemoveMaterialLayerAt(1);
             ASSERT_EQ(t.terrain.GetMaterialLayerCount(), 2u);
             EXPECT_EQ(t.terrain.GetMaterialLayerAt(1)->sName, String("Rock"));
             EXPECT_EQ(t.MaterialKeys(0), Keys{});
             EXPECT_EQ(t.MaterialKeys(1), Keys{1});
             EXPECT_EQ(t.MaterialKeys(2), (Keys{0, 1}));
         }},
        {"swapping vegetation layers moves lone anchors to the other key",
         [](TerrainLayers& t) {
             t.Make(2, 0, 2);
             ASSERT_TRUE(t.terrain.AddChunkVegetationLayerInfluence(0, 0));
             ASSERT_TRUE(t.terrain.AddChunkVegetationLayerInfluence(1, 0));
             ASSERT_TRUE(t.terrain.AddChunkVegetationLayerInfluence(1, 1));
             ASSERT_TRUE(t.Anchor(0, 0, 1.0f));
             ASSERT_TRUE(t.Anchor(0, 0, 2.0f));
             ASSERT_TRUE(t.Anchor(1, 1, 3.0f));
             t.terrain.SetVegetationLayerGrassDensityAt(0, 0.125f);
             t.terrain.SwapVegetationLayers(0, 1);
             EXPECT_EQ(t.Entries(0), (Pairs{{1, 2}}));
             EXPECT_EQ(t.Entries(1), (Pairs{{0, 1}, {1, 0}}));
             EXPECT_EQ(t.terrain.GetVegetationLayerAt(1)->fDensity, 0.125f);
             EXPECT_EQ(List(t.terrain.GetVegetationLayerAt(1)->aChunks), (Keys{0, 1}));
         }},
        {"a material swap exchanges records only",
         [](TerrainLayers& t) {
             t.Make(2, 2, 0);
             ASSERT_TRUE(t.terrain.AddChunkMaterialLayerInfluence(1, 0));
             t.terrain.SetMaterialLayerNameAt(0, String("Sand"));
             t.terrain.SwapMaterialLayers(0, 1);
             EXPECT_EQ(t.terrain.GetMaterialLayerAt(1)->sName, String("Sand"));
             EXPECT_EQ(List(t.terrain.GetMaterialLayerAt(1)->aChunks), Keys{1});
             EXPECT_EQ(t.MaterialKeys(1), Keys{0});  // the chunk's key stays
         }},
        {"clearing anchors on a chunk without the entry",
         [](TerrainLayers& t) {
             t.Make(2, 0, 2);
             ASSERT_TRUE(t.terrain.AddChunkVegetationLayerInfluence(0, 0));
             ASSERT_TRUE(t.Anchor(0, 0, 1.0f));
             t.terrain.ClearChunkVegetationAnchorList(0, 1);
             t.terrain.ClearChunkVegetationAnchorList(1, 0);
             t.terrain.ClearChunkVegetationAnchorList(7, 0);
             EXPECT_EQ(t.Entries(0), (Pairs{{0, 1}}));
             EXPECT_TRUE(t.Entries(1).empty());
             EXPECT_FALSE(t.Anchor(1, 0, 1.0f));  // no entry
             t.terrain.ClearChunkVegetationAnchorList(0, 0);
             EXPECT_EQ(t.Entries(0), (Pairs{{0, 0}}));
         }},
        {"unlinking keeps both sides consistent",
         [](TerrainLayers& t) {
             t.Make(3, 1, 1);
             ASSERT_TRUE(t.terrain.AddChunkMaterialLayerInfluence(2, 0));
             ASSERT_TRUE(t.terrain.AddChunkVegetationLayerInfluence(2, 0));
             ASSERT_TRUE(t.Anchor(2, 0, 1.0f));
             t.terrain.RemoveChunkMaterialLayerInfluence(2, 0);
             t.terrain.RemoveChunkVegetationLayerInfluence(2, 0);
             t.terrain.RemoveChunkVegetationLayerInfluence(2, 5);  // no such layer
             EXPECT_TRUE(t.MaterialKeys(2).empty());
             EXPECT_TRUE(t.Entries(2).empty());
             EXPECT_EQ(t.terrain.GetMaterialLayerAt(0)->aChunks.GetCount(), 0u);
             EXPECT_EQ(t.terrain.GetVegetationLayerAt(0)->oMaskMaps.GetCount(), 0u);
         }},
        {"a new road curve",
         [](TerrainLayers& t) {
             uint32_t layer = 9, curve = 9;
             ASSERT_TRUE(t.terrain.AddRoadLayer(layer));
             ASSERT_TRUE(t.terrain.AddRoadLayerCurveAt(layer, curve));
             EXPECT_EQ(curve, 0u);
             const Curve3* c = t.terrain.GetRoadLayerAt(layer)->GetCurveAt(0);
             EXPECT_EQ(c->GetType(), Curve3::kTypeCatmullRom);
             EXPECT_EQ(c->GetPointCount(), 0u);
             EXPECT_TRUE(t.terrain.AddRoadLayerCurvePointAt(layer, 0, Vector3(1, 2, 3)));
             t.terrain.SetRoadLayerCurvePointAt(layer, 0, 0, Vector3(4, 5, 6));
             EXPECT_EQ(c->GetPointAt(0), Vector3(4, 5, 6));
             EXPECT_FALSE(t.terrain.AddRoadLayerCurveAt(layer + 1, curve));
             t.terrain.RemoveRoadLayerCurveAt(layer, 3);  // past the count
             t.terrain.RemoveRoadLayerCurveAt(layer, 0);
             EXPECT_EQ(t.terrain.GetRoadLayerAt(layer)->GetCurveCount(), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        terrain.RemoveAllMaterialLayers();
        terrain.RemoveAllVegetationLayers();
        terrain.RemoveAllRoadLayers();
        terrain.RemoveAllChunks();
        c.run(*this);
    }
}

TEST_F(TerrainLayers, AnchorPackingTable) {
    Make(1, 0, 1);
    ASSERT_TRUE(terrain.AddChunkVegetationLayerInfluence(0, 0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float scale;
        uint8_t alpha;
        float component;
        int8_t packed;
    };
    const Case cases[] = {
        {2.0f, 255, 1.0f, 127}, {0.5f, 127, -1.0f, -127}, {-1.0f, 0, 2.0f, 127},
        {nan, 0, nan, 0},       {1.0f, 255, -3.0f, -127}, {0.0f, 0, 0.5f, 63},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(terrain.AddChunkVegetationAnchor(0, 0, Vector3(1, 2, 3), Vector3(c.component, 0, 0),
                                                     Vector3(0, c.component, 0), Vector3(0, 0, c.component), c.scale,
                                                     GFXColor(0x12345678u)));
        const TerrainChunk::EntityAnchor& a = terrain.GetChunkAt(0)->oVegetationInfos.GetValue(0)->aAnchors[n++];
        EXPECT_EQ(a.oColor.GetValue(), 0x12345600u | c.alpha);
        EXPECT_EQ(a.aAxes[0], c.packed);
        EXPECT_EQ(a.aAxes[4], c.packed);
        EXPECT_EQ(a.aAxes[8], c.packed);
        EXPECT_EQ(a.aAxes[1], 0);
        EXPECT_EQ(a.vPosition, Vector3(1, 2, 3));
    }
}

TEST_F(TerrainLayers, SettersAndReferences) {
    Make(0, 1, 1);
    terrain.SetMaterialLayerUseTerrainUVSpaceAt(0, true);
    terrain.SetMaterialLayerDisappearUnderRoadsAt(0, true);
    terrain.SetMaterialLayerUseTerrainUVSpaceAt(0, false);
    terrain.SetMaterialLayerSlopeRangeAt(0, 1, 2, 3, 4);
    terrain.SetMaterialLayerNameAt(5, String("ignored"));
    EXPECT_EQ(terrain.GetMaterialLayerAt(0)->iFlags, TerrainMaterialLayer::kFlagDisappearUnderRoads);
    EXPECT_EQ(terrain.GetMaterialLayerAt(0)->aSlopeRange[3], 4.0f);

    // The layer holds one reference on its model until replaced or destroyed.
    ObjectModel* model = models->CreateObjectModel(0);
    ASSERT_NE(model, nullptr);
    terrain.SetVegetationLayerMeshModelAt(0, model);
    terrain.SetVegetationLayerMeshModelAt(0, model);
    EXPECT_EQ(model->GetRefCount(), 2u);
    terrain.SetVegetationLayerMeshModelAt(0, nullptr);
    EXPECT_EQ(model->GetRefCount(), 1u);
    terrain.SetVegetationLayerMeshModelAt(0, model);
    terrain.RemoveAllVegetationLayers();
    EXPECT_EQ(model->GetRefCount(), 1u);
    model->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
