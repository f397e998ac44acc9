// Support for the editor state tests: the world fixture with the kernel in
// editor mode, one scene with its edition manager, and helpers that build
// groups and name objects. The tests play the editing host.
#pragma once

#include <gtest/gtest.h>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace EditionTesting {

using WorldTesting::Bytes;

class EditorSceneFixture : public WorldTesting::WorldFixture {
protected:
    EditorSceneFixture() { eMode = Kernel::kModeEditor; }
    void SetUp() override {
        WorldTesting::WorldFixture::SetUp();
        scene = scenes->GetScene(String("Edited"));
        ASSERT_NE(scene, nullptr);
        em = scene->GetEditionManager();
        ASSERT_NE(em, nullptr);
    }
    void TearDown() override {
        for (GFXMesh* m : meshes) m->Release();
        meshes.clear();
        if (scene) scene->Release();
        scene = nullptr;
        WorldTesting::WorldFixture::TearDown();
    }

    // A new member of `group`, put into the group's scene.
    Object* AddMember(Object* group, uint32_t type = 0) {
        Object* o = factory->CreateObject(type, 0);
        EXPECT_TRUE(group->GetGroupAttributes()->AddSubObject(o, false));
        o->Release();
        return o;
    }
    static uint32_t Flags(const Object* o) { return o->GetEditionData()->GetEditionFlags(); }
    // The selection in order.
    std::vector<Object*> Selection() {
        std::vector<Object*> out;
        for (Object* o = em->GetFirstSelectedObject(Object::kTypeAll, false); o;
             o = em->GetNextSelectedObject(o, Object::kTypeAll, false))
            out.push_back(o);
        return out;
    }

    // A visible object of the scene at `p`.
    Object* Placed(const Vector3& p, uint32_t type = 0) {
        Object* o = scene->CreateObject(type);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->GetTransform().SetTranslation(p, kGlobalSpace);
        o->Update(true);
        return o;
    }
    // A mesh of one box subset (full extents `size` around the origin), kept
    // until the test ends.
    GFXMesh* BoxMesh(const Vector3& size = Vector3(1, 1, 1)) {
        GFXMesh* mesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&mesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh->CreateSubset(), size, Vector3(0, 0, 0)));
        mesh->ComputeBoundingVolumes();
        meshes.push_back(mesh);
        return mesh;
    }
    // A visible shape object of the mesh at `p`.
    Object* Shape(GFXMesh* mesh, const Vector3& p) {
        Object* o = Placed(p, Object::kTypeShape);
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        o->Update(true);
        o->UpdateBoundingBox();
        return o;
    }

    Scene* scene = nullptr;
    SceneEditionManager* em = nullptr;
    std::vector<GFXMesh*> meshes;
};

}  // namespace EditionTesting
}  // namespace EngineCore
}  // namespace Tarvex
