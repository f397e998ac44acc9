// The scene's terrain hooks and the terrain chunks' meshes: a scene makes,
// replaces and drops its terrain (with the dynamics reading it), and a chunk
// shows a mesh through its object's shape with a shadow-casting material.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

class TerrainSceneTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        scene = scenes->GetScene("Ground");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override {
        if (scene) scene->Release();
        SceneFixture::TearDown();
    }
    Scene* scene = nullptr;
};

GFXMesh* OneSubsetMesh() {
    GFXMesh* mesh = nullptr;
    EXPECT_TRUE(GFXMesh::Create(&mesh));
    GFXVertexBuffer* vb = nullptr;
    EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic, 3, &vb));
    mesh->CreateSubset()->SetVB(vb);
    vb->Release();
    return mesh;
}

TEST_F(TerrainSceneTest, CreateDestroyAndClearTheTerrain) {
    EXPECT_EQ(scene->GetTerrain(), nullptr);
    ASSERT_TRUE(scene->CreateTerrain());
    Terrain* terrain = scene->GetTerrain();
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->GetScene(), scene);
    EXPECT_EQ(terrain->GetChunkCount(), 0u);
    EXPECT_EQ(scene->GetDynamicsManager()->GetTerrain(), terrain);

    // A new terrain replaces the old one, chunks and all.
    uint32_t index = 0;
    ASSERT_TRUE(terrain->AddChunk(index));
    ASSERT_TRUE(scene->CreateTerrain());
    ASSERT_NE(scene->GetTerrain(), nullptr);
    EXPECT_EQ(scene->GetTerrain()->GetChunkCount(), 0u);
    EXPECT_EQ(scene->GetDynamicsManager()->GetTerrain(), scene->GetTerrain());

    scene->DestroyTerrain();
    EXPECT_EQ(scene->GetTerrain(), nullptr);
    EXPECT_EQ(scene->GetDynamicsManager()->GetTerrain(), nullptr);
    scene->DestroyTerrain();  // none: nothing happens

    // Clear forgets it, with colliding chunks built in the dynamics.
    ASSERT_TRUE(scene->CreateTerrain());
    scene->GetTerrain()->SetFlags(0x20);
    ASSERT_TRUE(scene->GetTerrain()->AddChunk(index));
    ASSERT_TRUE(scene->GetTerrain()->GetChunkAt(0)->oGeometryMap.SetSize(3));
    scene->GetDynamicsManager()->Reinit();
    scene->Clear();
    EXPECT_EQ(scene->GetTerrain(), nullptr);
    EXPECT_EQ(scene->GetDynamicsManager()->GetTerrain(), nullptr);
    EXPECT_EQ(scene->GetDynamicsManager()->GetTerrainGeomTable().GetCount(), 0u);
}

TEST_F(TerrainSceneTest, ChunkMeshesCastAndReceiveShadowsThroughTheirShape) {
    ASSERT_TRUE(scene->CreateTerrain());
    Terrain* terrain = scene->GetTerrain();
    uint32_t index = 0;
    ASSERT_TRUE(terrain->AddChunk(index));
    GFXMesh* mesh = OneSubsetMesh();
    ASSERT_TRUE(terrain->SetChunkMeshAt(0, mesh));
    EXPECT_FALSE(terrain->SetChunkMeshAt(1, mesh));

    ObjectShapeAttributes* shape = terrain->GetChunkAt(0)->GetObject()->GetShapeAttributes();
    ASSERT_NE(shape, nullptr);
    auto* instance = dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetGFXMesh(), mesh);
    GFXMaterial* material = instance->GetGFXMaterialAt(0);
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->GetFlags() & GFXMaterial::kFlagDynLightingShadowCaster);
    EXPECT_TRUE(material->GetFlags() & GFXMaterial::kFlagDynLightingShadowReceiver);
    EXPECT_EQ(instance->GetDynShadowCasterCount(), 1);
    EXPECT_EQ(instance->GetDynShadowReceiverCount(), 1);
    // Only the instance holds the mesh and the material besides the test.
    EXPECT_EQ(mesh->GetRefCount(), 2u);
    EXPECT_EQ(material->GetRefCount(), 1u);

    // A new mesh replaces the instance; none leaves it empty.
    ASSERT_TRUE(terrain->SetChunkMeshAt(0, nullptr));
    EXPECT_EQ(mesh->GetRefCount(), 1u);
    ASSERT_NE(shape->GetMeshInstance(), nullptr);
    EXPECT_EQ(shape->GetMeshInstance()->GetMesh(), nullptr);
    mesh->Release();
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
