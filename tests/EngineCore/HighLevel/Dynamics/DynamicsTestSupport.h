// Support for the dynamics tests: the scene fixture with ODE started through
// the kernel's physics slot, a test rigid-body controller that owns an ODE
// sphere or box and records its four hooks, meshes whose subsets carry real
// vertex and index buffers, mesh instances with material surface identifiers,
// and a terrain of flat or sampled chunks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Dynamics/DYNControllerBase.h"
#include "EngineCore/HighLevel/Dynamics/DYNTerrainSource.h"
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Object/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace DynamicsTesting {

// A rigid body for the manager's hooks: a sphere (radius > 0) or a box (size),
// created on the first UpdateBeforeODE, placing its object after each frame.
class TestController : public DYNControllerBase {
public:
    // Nothing is built here, because the world comes from the owner's scene. A radius above 0
    // selects the sphere, and the box size is then ignored.
    TestController(Object* owner, float radius, Vector3 box = Vector3(0, 0, 0))
        : pOwner(owner), fRadius(radius), vBox(box) {}
    ~TestController() override { DestroyBody(); }

    // The call is counted even when no body can be made, and creation is tried again each frame
    // until the owner is in a scene with a world.
    void UpdateBeforeODE() override {
        ++iBefore;
        if (!pBody) CreateBody();
        if (!pBody) return;
        if (iDynamicsFlags & kFlagDynamicsEnabled) {
            // An idle body is left alone. Enabling it each frame would restart ODE's countdown to
            // auto-disable, and it would never come to rest.
            if (!(iDynamicsFlags & kFlagIdle)) dBodyEnable(pBody);
        } else {
            dBodyDisable(pBody);
        }
    }
    void StepBeforeODE(float step) override {
        ++iStepBefore;
        fTimeSinceLastContact += step;
        // Runs right before ODE takes the step, so whatever a test does to the body here acts
        // within that same step.
        if (onStep) onStep(*this);
    }
    // Copies ODE's enabled state into kFlagIdle, which UpdateBeforeODE reads in the next frame. A
    // body woken by a contact loses the flag in the same way.
    void StepAfterODE(float) override {
        ++iStepAfter;
        if (!pBody) return;
        if (dBodyIsEnabled(pBody)) {
            iDynamicsFlags &= ~uint32_t(kFlagIdle);
        } else {
            iDynamicsFlags |= kFlagIdle;
        }
    }
    // The fraction is only recorded. The object is placed at the body's own position without
    // interpolation, and its rotation is left alone.
    void UpdateAfterODE(float fraction) override {
        fractions.push_back(fraction);
        if (!pBody) return;
        const dReal* p = dBodyGetPosition(pBody);
        pOwner->GetTransform().SetTranslation(Vector3(float(p[0]), float(p[1]), float(p[2])), kGlobalSpace);
    }
    // Body and geom belong to the world and space of the scene being left. The next
    // UpdateBeforeODE builds new ones from whichever scene the owner is in by then.
    void OnObjectSceneWillChange() override { DestroyBody(); }

    void CreateBody() {
        Scene* scene = pOwner->GetScene();
        SceneDynamicsManager* m = scene ? scene->GetDynamicsManager() : nullptr;
        if (!m || !m->GetWorld()) return;
        pBody = dBodyCreate(m->GetWorld());
        // ODE keeps a plain void pointer. Storing it as the base class lets a reader cast it back
        // to DYNControllerBase, even if the base part does not start at the address of the derived
        // object.
        dBodySetData(pBody, static_cast<DYNControllerBase*>(this));
        dMass mass;
        if (fRadius > 0) {
            dMassSetSphereTotal(&mass, 1.0, fRadius);
            pGeom = dCreateSphere(m->GetSpace(), fRadius);
        } else {
            dMassSetBoxTotal(&mass, 1.0, vBox.x, vBox.y, vBox.z);
            pGeom = dCreateBox(m->GetSpace(), vBox.x, vBox.y, vBox.z);
        }
        dBodySetMass(pBody, &mass);
        // Attached before the body is positioned; from here on the geom takes its place from the
        // body.
        dGeomSetBody(pGeom, pBody);
        const Vector3 p = pOwner->GetTransform().ComputeGlobalTranslation();
        dBodySetPosition(pBody, p.x, p.y, p.z);
        // Read only at creation, so a change of kFlagAutoIdle takes effect with the next body that
        // is built.
        dBodySetAutoDisableFlag(pBody, (iDynamicsFlags & kFlagAutoIdle) ? 1 : 0);
    }
    // Clearing both pointers makes a second call harmless, which happens when a scene change is
    // followed by the destructor.
    void DestroyBody() {
        if (pGeom) dGeomDestroy(pGeom);
        if (pBody) dBodyDestroy(pBody);
        pGeom = nullptr;
        pBody = nullptr;
    }
    // Answers the zero vector when there is no body, which looks the same as a body at the origin.
    Vector3 Position() const {
        if (!pBody) return Vector3();
        const dReal* p = dBodyGetPosition(pBody);
        return Vector3(float(p[0]), float(p[1]), float(p[2]));
    }

    Object* pOwner;
    float fRadius;
    Vector3 vBox;
    dGeomID pGeom = nullptr;
    int iBefore = 0, iStepBefore = 0, iStepAfter = 0;
    std::vector<float> fractions;
    std::function<void(TestController&)> onStep;
};

// A mesh whose subsets hold real buffers (positions first in each vertex).
class BufferMesh : public Doubles::TestMesh {
public:
    // Each buffer pointer stands for one reference, released by the mesh's destructor. A null
    // index buffer means a subset without indices.
    struct Subset {
        uint8_t primitive = 0;
        uint8_t flags = 0;
        GFXVertexBuffer* vb = nullptr;
        GFXIndexBuffer* ib = nullptr;
    };
    explicit BufferMesh(const char* name) : TestMesh(name) {}
    ~BufferMesh() override {
        for (Subset& s : parts) {
            if (s.vb) s.vb->Release();
            if (s.ib) s.ib->Release();
        }
    }
    uint32_t GetSubsetCount() const override { return uint32_t(parts.size()); }
    // Buffers are handed out without an added reference, so they are good only as long as the mesh
    // holds them. An index out of range leaves the output as it was.
    bool GetSubsetGeometry(uint32_t index, SubsetGeometry& out) const override {
        if (index >= parts.size()) return false;
        out.iPrimitiveType = parts[index].primitive;
        out.iFlags = parts[index].flags;
        out.pVertexBuffer = parts[index].vb;
        out.pIndexBuffer = parts[index].ib;
        return true;
    }
    // Adds a subset of these positions and (when not empty) 16-bit indices.
    void AddSubset(const std::vector<Vector3>& positions, const std::vector<uint32_t>& indices,
                   uint8_t primitive = 0, uint8_t flags = 0, uint8_t indexSize = 2) {
        Subset s;
        s.primitive = primitive;
        s.flags = flags;
        EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, 0, uint32_t(positions.size()), &s.vb));
        EXPECT_TRUE(s.vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
        // A vertex is larger than its position, so positions are written one stride apart; the
        // rest of each vertex is not filled in.
        const uint32_t stride = s.vb->GetStride();
        for (size_t k = 0; k < positions.size(); ++k)
            std::memcpy(s.vb->GetLockedData() + k * stride, &positions[k], sizeof(Vector3));
        s.vb->Unlock();
        if (!indices.empty()) {
            EXPECT_TRUE(GFXIndexBuffer::Create(indexSize, 0, uint32_t(indices.size()), &s.ib));
            EXPECT_TRUE(s.ib->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0));
            for (size_t k = 0; k < indices.size(); ++k) {
                if (indexSize == 2) {
                    // Cuts off anything above 65535, so subsets with more vertices need an index
                    // size of 4.
                    const uint16_t v = uint16_t(indices[k]);
                    std::memcpy(s.ib->GetLockedData() + 2 * k, &v, 2);
                } else {
                    std::memcpy(s.ib->GetLockedData() + 4 * k, &indices[k], 4);
                }
            }
            s.ib->Unlock();
        }
        // The stored copy takes over the buffer references; the local one must not release them.
        parts.push_back(s);
    }
    // A square floor of side 2·half at height y, split into cells² quads.
    void AddFloor(float half, float y, uint32_t cells) {
        std::vector<Vector3> v;
        std::vector<uint32_t> idx;
        // A half side of 20 and 2 cells give steps of 20, 3 * 3 = 9 vertices and 2 * 2 * 6 = 24
        // indices.
        const float step = 2 * half / float(cells);
        for (uint32_t i = 0; i <= cells; ++i)
            for (uint32_t j = 0; j <= cells; ++j) v.emplace_back(-half + j * step, y, -half + i * step);
        for (uint32_t i = 0; i < cells; ++i)
            for (uint32_t j = 0; j < cells; ++j) {
                // The first corner of the cell in a grid with cells + 1 vertices per row. With 2
                // cells, i = 1 and j = 0 give b = 3 and the triangles 3, 6, 4 and 4, 6, 7.
                const uint32_t b = i * (cells + 1) + j;
                // Wound to face +Y.
                for (uint32_t k : {b, b + cells + 1, b + 1, b + 1, b + cells + 1, b + cells + 2}) idx.push_back(k);
            }
        // Indices of 4 bytes, since 256 cells per side already make 257 * 257 = 66049 vertices,
        // too many for 16 bits.
        AddSubset(v, idx, 0, 0, 4);
    }
    std::vector<Subset> parts;
};

// A mesh instance whose materials answer surface identifiers (-1: none).
class SurfaceMeshInstance : public Doubles::TestMeshInstance {
public:
    // Registered as the creator in SetUp, so that mesh instances have this type; the cast in
    // AddCollider depends on it.
    static ObjectMeshInstance* Construct() { return new SurfaceMeshInstance(); }
    uint32_t GetMaterialCount() const override { return uint32_t(surfaces.size()); }
    bool GetMaterialSurfaceID(uint32_t index, uint8_t& surface) const override {
        // A negative entry and an index past the end both answer false and leave the caller's
        // surface unchanged.
        if (index >= surfaces.size() || surfaces[index] < 0) return false;
        surface = uint8_t(surfaces[index]);
        return true;
    }
    std::vector<int> surfaces;
};

// Chunks of n samples per side, heights from a function of (column, row).
class TestTerrain : public DYNTerrainSource {
public:
    struct Chunk {
        Box box;
        Vector3 node;
        uint8_t n = 0;
        // Flat at height 0 unless a test replaces it. It must stay callable, as GetChunkHeight
        // invokes it without a check.
        std::function<float(uint32_t, uint32_t)> height = [](uint32_t, uint32_t) { return 0.0f; };
    };
    uint32_t GetTerrainFlags() const override { return flags; }
    uint32_t GetChunkCount() const override { return uint32_t(chunks.size()); }
    // The chunk index is not checked here or in the other chunk getters; it has to be below
    // GetChunkCount.
    Box GetChunkBoundingBox(uint32_t c) const override { return chunks[c].box; }
    Vector3 GetChunkNodeTranslation(uint32_t c) const override { return chunks[c].node; }
    uint8_t GetChunkSamplesPerSide(uint32_t c) const override { return chunks[c].n; }
    float GetChunkHeight(uint32_t c, uint32_t column, uint32_t row) const override {
        return chunks[c].height(column, row);
    }
    uint32_t flags = kFlagCollisions;
    std::vector<Chunk> chunks;
};

// The scene fixture with the engine's physics slot (ODE started).
class DynamicsFixture : public SceneTesting::SceneFixture {
protected:
    void SetUp() override {
        // Set before the base fixture starts, so no mesh instance can be made by another creator.
        ObjectMeshInstance::SetCreator(&SurfaceMeshInstance::Construct);
        SceneFixture::SetUp();
        ASSERT_TRUE(SceneDynamicsManager::IsInitialized());
        scene = scenes->CreateTemporaryScene();
        ASSERT_NE(scene, nullptr);
        dynamics = scene->GetDynamicsManager();
        ASSERT_NE(dynamics, nullptr);
        ASSERT_NE(dynamics->GetWorld(), nullptr);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when a fatal check ended SetUp early, so there may be no
        // scene yet. The scene is released before the meshes its colliders were built from.
        if (scene) scene->Release();
        scene = nullptr;
        for (BufferMesh* m : meshes) m->Release();
        meshes.clear();
        SceneFixture::TearDown();
        ObjectMeshInstance::SetCreator(nullptr);
    }

public:
    // An object with a test controller at `at` (radius > 0: sphere, else box).
    TestController* AddBody(const Vector3& at, float radius = 0.5f, Vector3 box = Vector3(0, 0, 0)) {
        Object* o = scene->CreateObject(uint32_t(0));
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        // CreateBody takes its start position from the object's global translation, which should
        // be current before a controller is attached.
        o->Update(true);
        auto* c = new TestController(o, radius, box);
        o->SetDynamicsController(c);
        return c;
    }
    BufferMesh* NewMesh(const char* name) {
        // The fixture keeps the creating reference and releases it in TearDown, so tests must not
        // release the mesh themselves.
        meshes.push_back(new BufferMesh(name));
        return meshes.back();
    }
    // A collider shape object of `mesh`, placed, in the scene (geometry built).
    Object* AddCollider(BufferMesh* mesh, const Vector3& at = Vector3(0, 0, 0), std::vector<int> surfaces = {}) {
        Object* o = Object::GetFactory()->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0);
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        // Has to come before AddObject, which builds the collision geometry; surfaces assigned
        // later would miss it.
        static_cast<SurfaceMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance())->surfaces = surfaces;
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        EXPECT_TRUE(scene->AddObject(o));
        // Gives up the creating reference. The scene keeps the object alive, so the returned
        // pointer is good until the object is removed.
        o->Release();
        return o;
    }
    static uint32_t GeomCount(const Object* o) { return o->GetColliderAttributes()->GetSceneStaticGeomIDCount(); }
    // Goes from the object's list of identifiers to the manager's table, and answers null when the
    // table has no entry for the identifier. The index must be below GeomCount.
    const SceneDynamicsManager::ODEStaticGeom* GeomOf(const Object* o, uint32_t i) const {
        auto* const* r = dynamics->GetObjectGeomTable().GetValue(o->GetColliderAttributes()->GetSceneStaticGeomIDAt(i));
        return r ? *r : nullptr;
    }

    Scene* scene = nullptr;
    SceneDynamicsManager* dynamics = nullptr;
    std::vector<BufferMesh*> meshes;
};

}  // namespace DynamicsTesting
}  // namespace EngineCore
}  // namespace Tarvex
