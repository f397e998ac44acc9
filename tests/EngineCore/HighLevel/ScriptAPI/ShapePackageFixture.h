// ShapePackageFixture: the script test host with the running AI model named
// "Scripts/Door", and the shape package's world:
// - materials "Scripts/Wood" and "Scripts/Metal" saved in the scratch work
//   folder (loaded by name when a script asks);
// - registered resources: the texture "Scripts/Stripes", the movies
//   "Scripts/Clip" and "Scripts/Film" and the pixel map "Scripts/Pix";
// - a mesh of 3 box subsets, and objects made after Start:
//   host.object(1) a shape on the mesh, Metal on subsets 0 and 1 (a
//   two-entry material list); (2) an object without the shape bit; (3) a
//   shape without a mesh instance; (4) a shape whose mesh instance has no
//   mesh; (5) a second shape on the mesh without materials.
// MakeSkinnedMesh adds a skeleton and a mesh skinned on it.
// The engine's mesh instance class makes the instances while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {

class ShapePackageFixture : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        hostModel = AIRuntimeTesting::NewModel("Scripts/Door");
        AIRuntimeTesting::AddHandler(hostModel.get(), "onRun", "function Door.onRun() __hostRun() end",
                                     AIHandler::kFlagCustom);
        previousCreator = ObjectMeshInstance::GetCreator();
        ObjectMeshInstance::SetCreator(&GFXMeshInstance::Construct);
        factory = Resource::GetFactory();
        ASSERT_NE(factory, nullptr);
        factory->SetCreateFunction(Resource::kTypeTexture, []() -> Resource* {
            GFXTexture* texture = nullptr;
            return GFXTexture::CreateEmpty(&texture) ? texture : nullptr;
        });
        // A resource with a folder is saved under the type's folder and loaded
        // from the folder's own Resources tree: the files move there.
        std::filesystem::create_directories(workDir + "Resources/Materials/Scripts");
        std::filesystem::create_directories(workDir + "Scripts/Resources/Materials");
        for (const char* base : {"Wood", "Metal"}) {
            const std::string name = std::string("Scripts/") + base;
            Resource* material =
                factory->CreatePersistantResource(Resource::kTypeMaterial, String(name.c_str()), false);
            ASSERT_NE(material, nullptr);
            const bool saved = material->Save();
            material->Release();
            ASSERT_TRUE(saved) << name;
            std::filesystem::rename(workDir + "Resources/Materials/" + name + ".mat",
                                    workDir + "Scripts/Resources/Materials/" + base + ".mat");
        }
        Start();
        Register(Resource::kTypeTexture, "Scripts/Stripes");
        Register(Resource::kTypeMovie, "Scripts/Clip");
        Register(Resource::kTypeMovie, "Scripts/Film");
        Register(Resource::kTypePixelMap, "Scripts/Pix");

        ASSERT_TRUE(GFXMesh::Create(&mesh));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh->CreateSubset(), Vector3(1, 1, 1),
                                                                    Vector3(float(i) * 2.0f, 0, 0)));
        mesh->ComputeBoundingVolumes();
        ASSERT_TRUE(NewSceneObject(Object::kTypeShape)->GetShapeAttributes()->CreateMeshInstance(mesh));
        NewSceneObject();
        NewSceneObject(Object::kTypeShape);
        ASSERT_TRUE(NewSceneObject(Object::kTypeShape)->GetShapeAttributes()->CreateMeshInstance(nullptr));
        ASSERT_TRUE(NewSceneObject(Object::kTypeShape)->GetShapeAttributes()->CreateMeshInstance(mesh));
        Resource* metal = factory->GetResource(Resource::kTypeMaterial, String("Scripts/Metal"));
        ASSERT_NE(metal, nullptr);
        ASSERT_TRUE(Instance(1)->SetMaterial(0, static_cast<GFXMaterial*>(metal)));
        ASSERT_TRUE(Instance(1)->SetMaterial(1, static_cast<GFXMaterial*>(metal)));
        metal->Release();
        LoggedLines().clear();
    }
    void TearDown() override {
        ScriptAPITestHost::TearDown();
        for (Resource* r : registered) r->Release();
        if (mesh) mesh->Release();
        if (skinnedMesh) skinnedMesh->Release();
        if (skeleton) skeleton->Release();
        ObjectMeshInstance::SetCreator(previousCreator);
    }

    // Makes `skeleton` ("Scripts/Arm": root, arm child of root, hand child of
    // arm, one unit apart) and `skinnedMesh`, one box subset skinned to the hand.
    void MakeSkinnedMesh() {
        ASSERT_TRUE(GFXSkeleton::Create(&skeleton));
        skeleton->SetName(String("Scripts/Arm"));
        const char* const names[3] = {"root", "arm", "hand"};
        for (const char* name : names) ASSERT_TRUE(skeleton->AddEmptyJoint(String(name)));
        for (int j = 0; j < 3; ++j) {
            GFXSkeleton::Joint& joint = skeleton->GetJointAt(JointPosition(names[j]));
            joint.vTranslation = Vector3(0, j == 0 ? 0.0f : 1.0f, 0);
            joint.iParentID = j ? GFXSkeleton::ComputeJointID(String(names[j - 1])) : GFXSkeleton::kNoParent;
        }
        skeleton->ComputeAbsoluteValues();
        ASSERT_TRUE(GFXMesh::Create(&skinnedMesh));
        GFXMeshSubset* subset = skinnedMesh->CreateSubset();
        ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(subset, Vector3(1, 1, 1), Vector3(0, 0, 0)));
        ASSERT_NE(subset->AddInfluencingJoint(String("hand")), nullptr);
        subset->SetFlags(subset->GetFlags() | GFXMeshSubset::kFlagSkinned);
        skinnedMesh->ComputeBoundingVolumes();
        skinnedMesh->SetSkeleton(skeleton);
    }
    uint32_t JointPosition(const char* name) const {
        uint32_t i = 0;
        EXPECT_TRUE(skeleton->SearchJointIndex(GFXSkeleton::ComputeJointID(String(name)), i)) << name;
        return i;
    }

    // The mesh instance of host.object(i).
    GFXMeshInstance* Instance(size_t i) const {
        return dynamic_cast<GFXMeshInstance*>(testObjects.at(i - 1)->GetShapeAttributes()->GetMeshInstance());
    }
    Resource* Stripes() const { return registered.at(0); }
    MOVMovie* Clip() const { return static_cast<MOVMovie*>(registered.at(1)); }
    MOVMovie* Film() const { return static_cast<MOVMovie*>(registered.at(2)); }
    Resource* Pix() const { return registered.at(3); }

    ResourceFactory* factory = nullptr;
    GFXMesh* mesh = nullptr;
    GFXSkeleton* skeleton = nullptr;    // MakeSkinnedMesh
    GFXMesh* skinnedMesh = nullptr;     // MakeSkinnedMesh
    std::vector<Resource*> registered;  // one reference each
    ObjectMeshInstance::Creator previousCreator = nullptr;

private:
    void Register(Resource::Type type, const char* name) {
        Resource* r = factory->CreatePersistantResource(type, String(name), true);
        ASSERT_NE(r, nullptr) << name;
        registered.push_back(r);
    }
};

}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
