// The terrain's per-frame update: vegetation instances of the visible chunks,
// faded towards the view distance, scaled from their packed axes, farthest
// chunk first, culled by sector and by the frustum's planes with the layer's
// margin, and nothing from keys, layers or cameras that cannot give any.
#include <cmath>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "tests/EngineCore/HighLevel/Scene/SceneWalledGround.h"
#include "tests/EngineCore/HighLevel/Terrain/TerrainTreeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

class TerrainUpdateTest : public TerrainChunkTreeTest {
protected:
    void SetUp() override {
        TerrainChunkTreeTest::SetUp();
        camera = scene->CreateObject(uint32_t(Object::kTypeCamera));
        ASSERT_NE(camera, nullptr);
        Look(Vector3(16, 4, 40));
    }
    void Look(const Vector3& at) {
        camera->GetTransform().SetTranslation(at, kGlobalSpace);
        camera->Update(true);
        camera->GetCameraAttributes()->OnObjectUpdate();
        camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
    }
    // A grass layer of view distance `v` on every chunk.
    uint32_t Grass(float v, const Vector2& size = Vector2(1, 1)) {
        uint32_t l = 0;
        EXPECT_TRUE(terrain->AddVegetationLayer(l));
        terrain->SetVegetationLayerGrassViewDistanceAt(l, v);
        terrain->SetVegetationLayerGrassSizeAt(l, size);
        for (uint32_t c = 0; c < terrain->GetChunkCount(); ++c) terrain->AddChunkVegetationLayerInfluence(c, l);
        return l;
    }
    void Anchor(uint32_t chunk, uint32_t layer, const Vector3& at, uint32_t color = 0x112233FFu) {
        EXPECT_TRUE(terrain->AddChunkVegetationAnchor(chunk, layer, at, Vector3(1, 0, 0), Vector3(0, 1, 0),
                                                      Vector3(0, 0, 1), 1.0f, GFXColor(color)));
    }
    const Array<GFXEntityAnchor, kMemTagDefault>& Instances(uint32_t layer) {
        return terrain->GetVegetationLayerAt(layer)->aVisibleInstances;
    }
    Object* camera = nullptr;
};

TEST_F(TerrainUpdateTest, AnchorsFadeTowardsTheViewDistance) {
    MakeGrid(1, 1);
    const uint32_t l = Grass(10.0f, Vector2(1, 2));
    // The camera at (16, 4, 40) looks along -Z; anchor k stands d_k ahead of it.
    for (float d : {7.0f, 8.0f, 10.0f, 10.1f}) Anchor(0, l, Vector3(0, 4, 24 - d));
    terrain->Update(camera);
    ASSERT_EQ(Instances(l).GetCount(), 3u);
    // Farthest first: 10 (fade 0), 8 (183), 7 (255).
    const uint32_t fades[3] = {0, 183, 255};
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Instances(l)[i].oColor.GetValue() & 0xFF, fades[i]) << i;
    EXPECT_EQ(Instances(l)[2].oColor.GetValue() & 0xFFFFFF00u, 0x11223300u);
    const Matrix44& m = Instances(l)[2].oTransform;
    EXPECT_NEAR(m.m[0][0], 1.0f, 1e-4f);
    EXPECT_EQ(m.m[0][1], 0.0f);
    EXPECT_NEAR(m.m[1][1], 2.0f, 1e-4f);
    EXPECT_EQ(m.m[1][3], 0.0f);
    EXPECT_EQ(m.m[3][2], 33.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST_F(TerrainUpdateTest, FartherChunksComeFirst) {
    MakeGrid(2, 1);
    const uint32_t l = Grass(50.0f);
    Anchor(0, l, Vector3(0, 4, 10), 0xAAAAAAFFu);
    Anchor(1, l, Vector3(-32, 4, 12), 0xBBBBBBFFu);
    terrain->Update(camera);
    ASSERT_EQ(terrain->GetVisibleChunks().GetCount(), 2u);
    EXPECT_EQ(terrain->GetVisibleChunks()[0].iChunk, 1u);
    ASSERT_EQ(Instances(l).GetCount(), 2u);
    EXPECT_EQ(Instances(l)[0].oColor.GetValue() >> 8, 0xBBBBBBu);
    EXPECT_EQ(Instances(l)[1].oColor.GetValue() >> 8, 0xAAAAAAu);
}

TEST_F(TerrainUpdateTest, NothingComesFromWhatCannotGiveInstances) {
    MakeGrid(1, 1);
    const uint32_t l = Grass(50.0f);
    Anchor(0, l, Vector3(0, 4, 10));
    terrain->Update(camera);
    ASSERT_EQ(Instances(l).GetCount(), 1u);

    // A null camera changes nothing.
    terrain->Update(nullptr);
    EXPECT_EQ(Instances(l).GetCount(), 1u);

    // A key past the layer count is skipped; a mesh layer without a mesh gives nothing.
    terrain->GetChunkAt(0)->oVegetationInfos.AddEmpty(9);
    terrain->SetVegetationLayerTypeAt(l, TerrainVegetationLayer::kTypeMesh);
    terrain->Update(camera);
    EXPECT_EQ(Instances(l).GetCount(), 0u);

    // Without vegetation layers the visible-chunk list stays as it was.
    ASSERT_EQ(terrain->GetVisibleChunks().GetCount(), 1u);
    terrain->RemoveAllVegetationLayers();
    Look(Vector3(5000, 4, 5000));
    terrain->Update(camera);
    EXPECT_EQ(terrain->GetVisibleChunks().GetCount(), 1u);
}

TEST_F(TerrainUpdateTest, ChunksTheCameraSectorCannotSeeGiveNothing) {
    MakeGrid(1, 1);
    const uint32_t l = Grass(50.0f);
    Anchor(0, l, Vector3(0, 4, 10));
    SceneSectorManager* sectors = scene->GetSectorManager();
    ASSERT_NE(sectors, nullptr);
    // The camera at (16, 4, 40) stands west of the wall.
    HiddenSectorScope scope(*sectors, Vector3(16, 4, 40), 64.0f);
    ASSERT_NE(scope.EyeSector(), SceneSectorManager::kNone);
    ASSERT_NE(scope.Hidden(), SceneSectorManager::kNone);
    Object* chunk = terrain->GetChunkAt(0)->GetObject();
    const struct {
        const char* what;
        uint32_t sector;
        uint32_t instances;
    } cases[] = {
        {"in the camera's own sector", scope.EyeSector(), 1},
        {"in a sector the camera's cannot see", scope.Hidden(), 0},
        {"in no sector", Object::kNoSector, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chunk->SetSectorIndex(c.sector);
        terrain->Update(camera);
        EXPECT_EQ(terrain->GetVisibleChunks().GetCount(), c.instances);
        EXPECT_EQ(Instances(l).GetCount(), c.instances);
    }
}

TEST_F(TerrainUpdateTest, CrossingChunksKeepAnchorsWithinTheMarginOfEachPlane) {
    MakeGrid(1, 1);
    const uint32_t l = Grass(100.0f);  // margin S = 2 |(1, 1)|
    const float S = 2.0f * std::sqrt(2.0f);
    // The side plane whose normal points most along +X: moving along -X
    // from a point ahead leaves the frustum through it.
    const Frustum& f = camera->GetCameraAttributes()->oFrustum;
    const Plane* side = &f.aPlanes[0];
    for (const Plane& p : f.aPlanes)
        if (p.a > side->a) side = &p;
    ASSERT_GT(side->a, 0.1f);
    const Vector3 ahead(16, 4, 20);
    const float rest = side->b * ahead.y + side->c * ahead.z + side->d;
    const struct {
        const char* what;
        float beyond;  // plane value at the anchor, in units of S
        bool kept;
    } cases[] = {
        {"inside", 0.5f, true},
        {"beyond by half the margin", -0.5f, true},
        {"beyond by just under the margin", -0.95f, true},
        {"beyond by just over the margin", -1.05f, false},
        {"beyond by twice the margin", -2.0f, false},
    };
    const Vector3 origin = terrain->GetChunkAt(0)->ComputeOrigin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        terrain->ClearChunkVegetationAnchorList(0, l);
        const float x = (c.beyond * S - rest) / side->a;
        Anchor(0, l, Vector3(x, ahead.y, ahead.z) - origin);
        terrain->Update(camera);
        ASSERT_EQ(terrain->GetVisibleChunks().GetCount(), 1u);
        ASSERT_EQ(terrain->GetVisibleChunks()[0].iFlags & 2u, 0u) << "the chunk crosses the frustum";
        ASSERT_EQ(Instances(l).GetCount(), c.kept ? 1u : 0u);
        if (c.kept) EXPECT_NEAR(Instances(l)[0].oTransform.m[3][0], x, 1e-3f);
    }
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
