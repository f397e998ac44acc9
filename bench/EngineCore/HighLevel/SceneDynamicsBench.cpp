// The scene's dynamics: a frame of 200 boxes falling on a trimesh floor,
// beside the same ODE loop written with bare calls (same world settings, same
// contact rule and surface); and fast ray casts against 1,000 object
// geometries, beside bare box tests and dCollide on the same geometries.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/DYNControllerBase.h"
#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kBoxes = 200;
constexpr float kStep = 1.0f / 120.0f;

// A floor of cells² quads, 40 m wide, at height 0.
void FloorArrays(std::vector<Vector3>& v, std::vector<int32_t>& idx, int cells) {
    // With 8 cells the step is 5 m, giving 81 vertices and 384 indices (128 triangles). The
    // vectors must come in empty, because the indices count from vertex 0.
    const float half = 20, step = 2 * half / float(cells);
    for (int i = 0; i <= cells; ++i)
        for (int j = 0; j <= cells; ++j) v.emplace_back(-half + j * step, 0.0f, -half + i * step);
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            // First corner of the quad in row i, column j. A row holds cells + 1 vertices, so with
            // 8 cells, i = 1 and j = 2 give b = 11.
            const int b = i * (cells + 1) + j;
            // Two triangles per quad, wound so that their normals point up (+y). For b = 11 and 8
            // cells they are 11, 20, 12 and 12, 20, 21.
            for (int k : {b, b + cells + 1, b + 1, b + 1, b + cells + 1, b + cells + 2}) idx.push_back(k);
        }
}

// Ten boxes share a height and the next ten sit 1.2 higher, which leaves unit boxes a 0.2 gap. Box
// 23 starts at (-6, 3.4, -3). x stays within -15 to 12 and z within -9 to 9, so the boxes start
// above the 40 m floor.
Vector3 BoxStart(int i) { return Vector3(float(i % 10) * 3 - 15, 1.0f + float(i / 10) * 1.2f, float(i % 7) * 3 - 9); }

// One triangle-list subset with real buffers.
class DynamicsMesh : public ObjectMesh {
public:
    DynamicsMesh(const std::vector<Vector3>& v, const std::vector<int32_t>& idx) {
        GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, 0, uint32_t(v.size()), &vb);
        vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0);
        // Copies just the three position floats to the start of each vertex. Stepping by the
        // buffer's own stride skips the format's other fields, which stay unwritten.
        for (size_t k = 0; k < v.size(); ++k) std::memcpy(vb->GetLockedData() + k * vb->GetStride(), &v[k], 12);
        vb->Unlock();
        GFXIndexBuffer::Create(4, 0, uint32_t(idx.size()), &ib);
        ib->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0);
        // Four bytes per index, the size of int32_t, so the arrays can be copied in one block.
        std::memcpy(ib->GetLockedData(), idx.data(), idx.size() * 4);
        ib->Unlock();
    }
    ~DynamicsMesh() override {
        vb->Release();
        ib->Release();
    }
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return true; }
    uint32_t GetMeshFlags() const override { return 0; }
    uint32_t GetSubsetCount() const override { return 1; }
    const Box& GetBoundingBox() const override { return box; }
    const Sphere& GetBoundingSphere() const override { return sphere; }
    Resource* GetSkeleton() const override { return nullptr; }
    bool SearchIntersectingSubsets(const Ray3&, Array<uint32_t, kMemTagDefault>&, Array<float, kMemTagDefault>*,
                                   Array<uint32_t, kMemTagDefault>*) const override {
        return false;
    }
    bool GetSubsetGeometry(uint32_t index, SubsetGeometry& out) const override {
        // Index 0 is the only subset. The buffers are handed out without adding a reference, so
        // the caller may use them only while the mesh lives.
        if (index) return false;
        out.pVertexBuffer = vb;
        out.pIndexBuffer = ib;
        return true;
    }
    GFXVertexBuffer* vb = nullptr;
    GFXIndexBuffer* ib = nullptr;
    Box box;
    Sphere sphere;
};

class DynamicsInstance : public ObjectMeshInstance {
public:
    static ObjectMeshInstance* Construct() { return new DynamicsInstance(); }
    // Setting null gives back the reference that SetMesh took on the mesh.
    ~DynamicsInstance() override { SetMesh(nullptr); }
    ObjectMesh* GetMesh() const override { return mesh; }
    uint8_t GetInstanceFlags() const override { return 0; }
    ObjectSkinningData* GetSkinningData() const override { return nullptr; }
    uint32_t GetMaterialCount() const override { return 0; }
    Resource* GetMaterialAt(uint32_t) const override { return nullptr; }
    // The new mesh gains its reference before the old one loses its own. In the other order,
    // setting the mesh already held could destroy it when this was the last reference.
    void SetMesh(ObjectMesh* m) override {
        if (m) m->AddRef();
        if (mesh) mesh->Release();
        mesh = m;
    }
    void ClearColorVBs() override {}
    void ClearMaterials() override {}
    bool Copy(const ObjectMeshInstance*) override { return false; }
    bool Save(File&) const override { return true; }
    bool Load(File&, uint8_t) override { return false; }
    ObjectMesh* mesh = nullptr;
};

// A box body, as lean as a real controller's per-step work.
class BoxController : public DYNControllerBase {
public:
    // Makes no ODE objects: they need the dynamics world of the owner's scene, so UpdateBeforeODE
    // creates them on its first call.
    BoxController(Object* owner, const Vector3& at) : pOwner(owner), vStart(at) {}
    ~BoxController() override { Drop(); }
    void UpdateBeforeODE() override {
        // Later calls stop here. After Drop has cleared pBody, the next call builds a fresh body,
        // again at vStart and in the world of the owner's current scene.
        if (pBody) return;
        SceneDynamicsManager* m = pOwner->GetScene()->GetDynamicsManager();
        pBody = dBodyCreate(m->GetWorld());
        // ODE keeps a bare void*, so the cast decides which address is stored: that of the
        // DYNControllerBase part. Whoever reads it back must cast to that same type.
        dBodySetData(pBody, static_cast<DYNControllerBase*>(this));
        dMass mass;
        // A total mass of 1 for a box with sides of 1, the same as in the raw benchmarks.
        dMassSetBoxTotal(&mass, 1, 1, 1, 1);
        dBodySetMass(pBody, &mass);
        pGeom = dCreateBox(m->GetSpace(), 1, 1, 1);
        dGeomSetBody(pGeom, pBody);
        dBodySetPosition(pBody, vStart.x, vStart.y, vStart.z);
    }
    void StepBeforeODE(float step) override { fTimeSinceLastContact += step; }
    void StepAfterODE(float) override {
        // Mirrors ODE's enabled state into the idle flag after a step. The body must exist by now,
        // so UpdateBeforeODE has to run before the first step.
        if (dBodyIsEnabled(pBody)) iDynamicsFlags &= ~uint32_t(kFlagIdle);
        else iDynamicsFlags |= kFlagIdle;
        const dReal* p = dBodyGetPosition(pBody);
        vLast = Vector3(float(p[0]), float(p[1]), float(p[2]));
    }
    void UpdateAfterODE(float) override {}
    // Body and geometry belong to the old scene's world and space, so they cannot move along with
    // the object.
    void OnObjectSceneWillChange() override { Drop(); }
    // Clearing both handles makes a second call harmless, which matters because a scene change and
    // the destructor both come here.
    void Drop() {
        if (pGeom) dGeomDestroy(pGeom);
        if (pBody) dBodyDestroy(pBody);
        pGeom = nullptr;
        pBody = nullptr;
    }
    Object* pOwner;
    Vector3 vStart, vLast;
    dGeomID pGeom = nullptr;
};

// Brings up the kernel with one temporary scene. The instance creator is set first, so that mesh
// instances made later are DynamicsInstance objects.
struct Engine {
    Engine() {
        Log::SetOutputFile(nullptr);
        ObjectMeshInstance::SetCreator(&DynamicsInstance::Construct);
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        scene = Scene::GetFactory()->CreateTemporaryScene();
    }
    // The scene goes first, since its colliders hold references to the meshes. The list then drops
    // its own references, and all of this happens before the kernel shuts down.
    ~Engine() {
        scene->Release();
        for (DynamicsMesh* m : meshes) m->Release();
        Kernel::GetInstance()->Shutdown();
        ObjectMeshInstance::SetCreator(nullptr);
    }
    // Returns a borrowed pointer: the creating reference is released once the scene has the
    // object, so callers must not release it again.
    Object* AddCollider(DynamicsMesh* mesh, const Vector3& at) {
        Object* o = Object::GetFactory()->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0);
        o->GetShapeAttributes()->CreateMeshInstance(mesh);
        // Placed before it joins the scene, so the collider enters at its final position.
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        scene->AddObject(o);
        o->Release();
        return o;
    }
    Scene* scene = nullptr;
    // Holds the reference each mesh was created with; the destructor releases it, so one mesh can
    // serve many colliders.
    std::vector<DynamicsMesh*> meshes;
};

void BM_DynamicsFrame200BoxesOnTrimesh(benchmark::State& state) {
    Engine engine;
    std::vector<Vector3> v;
    std::vector<int32_t> idx;
    FloorArrays(v, idx, 8);
    engine.meshes.push_back(new DynamicsMesh(v, idx));
    engine.AddCollider(engine.meshes.back(), Vector3(0, 0, 0));
    for (int i = 0; i < kBoxes; ++i) {
        Object* o = engine.scene->CreateObject(uint32_t(0));
        // The start position goes to the controller rather than to the object's transform;
        // BoxController puts the body there itself.
        o->SetDynamicsController(new BoxController(o, BoxStart(i)));
    }
    SceneDynamicsManager* m = engine.scene->GetDynamicsManager();
    for (auto _ : state) m->RunOneFrame(2 * kStep);  // two steps a frame
}
BENCHMARK(BM_DynamicsFrame200BoxesOnTrimesh)->Unit(benchmark::kMillisecond);

// The reference: the same world, floor, bodies, contact rule and surface.
struct RawWorld {
    dWorldID world;
    dSpaceID space;
    dJointGroupID group;
};
// Lets RawNear reach the world and the contact group. It points at a local of the running
// benchmark, so it is set before the first collide call and cleared at the end.
RawWorld* gRaw = nullptr;
// The surface every raw contact gets (the controllers' defaults where they are compared).
float gRawFriction = 0.0f;
// Both surface values are zero unless BM_RawODEBoxesOnFloor sets them, and it puts them back to
// zero when done.
float gRawSoftness = 0.0f;

void RawNear(void*, dGeomID g1, dGeomID g2) {
    dBodyID b1 = dGeomGetBody(g1), b2 = dGeomGetBody(g2);
    // Geometries without a body are static, as the floor is; two of them need no contact.
    if (!b1 && !b2) return;
    // Bodies already linked by some joint other than a contact do not collide with each other.
    if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact)) return;
    dContact c[16];
    // The contact geometries sit inside the dContact array, so the stride passed is the size of
    // the whole dContact. At most 16 contacts are written.
    const int n = dCollide(g1, g2, 16, &c[0].geom, sizeof(dContact));
    for (int i = 0; i < n; ++i) {
        // Cleared first because the array is uninitialised, so surface fields not set below are
        // zero rather than leftover stack bytes.
        std::memset(&c[i].surface, 0, sizeof(c[i].surface));
        c[i].surface.mode = SceneDynamicsManager::kContactMode;
        c[i].surface.mu = gRawFriction;
        c[i].surface.soft_cfm = gRawSoftness;
        // The joint goes into the group that is emptied after the step. A null body, as for the
        // floor, attaches the other one to the static world.
        dJointAttach(dJointCreateContact(gRaw->world, gRaw->group, &c[i]), b1, b2);
    }
}

void BM_RawODEFrame200BoxesOnTrimesh(benchmark::State& state) {
    Engine engine;  // ODE started, memory through the engine's handlers as in the player
    RawWorld raw;
    gRaw = &raw;
    raw.world = dWorldCreate();
    dWorldSetContactSurfaceLayer(raw.world, 0.001);
    dWorldSetGravity(raw.world, 0, -9.81, 0);
    dWorldSetAutoDisableLinearThreshold(raw.world, 0.01);
    dWorldSetAutoDisableAngularThreshold(raw.world, 0.01);
    dWorldSetAutoDisableTime(raw.world, 0.1);
    dWorldSetAutoDisableSteps(raw.world, 0);
    raw.space = dHashSpaceCreate(nullptr);
    raw.group = dJointGroupCreate(0);
    std::vector<Vector3> v;
    std::vector<int32_t> idx;
    FloorArrays(v, idx, 8);
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    // Both strides are 12 bytes: three floats per vertex and three int32 indices per triangle. The
    // count is of indices, 384 here. ODE keeps pointers to the arrays, so `v` and `idx` must
    // outlive the mesh data.
    dGeomTriMeshDataBuildSingle(data, v.data(), 12, int(v.size()), idx.data(), int(idx.size()), 12);
    dCreateTriMesh(raw.space, data, nullptr, nullptr, nullptr);
    std::vector<dBodyID> bodies;
    std::vector<Vector3> last(kBoxes);
    for (int i = 0; i < kBoxes; ++i) {
        dBodyID b = dBodyCreate(raw.world);
        dMass mass;
        dMassSetBoxTotal(&mass, 1, 1, 1, 1);
        dBodySetMass(b, &mass);
        // The box handle is not kept: the space owns the geometry and destroys it along with
        // itself.
        dGeomSetBody(dCreateBox(raw.space, 1, 1, 1), b);
        const Vector3 p = BoxStart(i);
        dBodySetPosition(b, p.x, p.y, p.z);
        bodies.push_back(b);
    }
    for (auto _ : state) {
        // Two steps per iteration, matching the 2 * kStep frame of the engine benchmark.
        for (int s = 0; s < 2; ++s) {
            // The order matters: contacts found here act in the step that follows and are then
            // emptied. Left in the group, they would pile up and act again in the next step.
            dSpaceCollide(raw.space, nullptr, &RawNear);
            dWorldSetQuickStepNumIterations(raw.world, 10);
            dWorldQuickStep(raw.world, kStep);
            dJointGroupEmpty(raw.group);
            for (int i = 0; i < kBoxes; ++i) {
                const dReal* p = dBodyGetPosition(bodies[i]);
                last[i] = Vector3(float(p[0]), float(p[1]), float(p[2]));
            }
        }
    }
    benchmark::DoNotOptimize(last.data());
    // The space takes its geometries with it, so the floor is gone before its mesh data is freed.
    // The world goes last and takes the bodies.
    dJointGroupDestroy(raw.group);
    dSpaceDestroy(raw.space);
    dGeomTriMeshDataDestroy(data);
    dWorldDestroy(raw.world);
    gRaw = nullptr;
}
BENCHMARK(BM_RawODEFrame200BoxesOnTrimesh)->Unit(benchmark::kMillisecond);

// Rigid-body controllers: N boxes falling on the floor (two steps a frame),
// beside the same scene driven by bare ODE calls doing what the controller
// does per step (damping, pose read-back) and per frame (placing the object).
void BM_DYNControllerBoxesOnFloor(benchmark::State& state) {
    Engine engine;
    std::vector<Vector3> v;
    std::vector<int32_t> idx;
    FloorArrays(v, idx, 8);
    engine.meshes.push_back(new DynamicsMesh(v, idx));
    engine.AddCollider(engine.meshes.back(), Vector3(0, 0, 0));
    // The box count comes from the Arg values at registration, 100 or 500.
    const int n = int(state.range(0));
    for (int i = 0; i < n; ++i) {
        Object* o = engine.scene->CreateObject(uint32_t(0));
        // Here the object's transform carries the start position, and it is set before the
        // controller and its body are created.
        o->GetTransform().SetTranslation(BoxStart(i), kGlobalSpace);
        o->CreateDYNController();
        DYNController* c = o->GetDYNController();
        c->iDynamicsFlags |= DYNControllerBase::kFlagDynamicsEnabled | DYNControllerBase::kFlagCollisionsEnabled;
        // Mass 1 and sides of 1 match the bodies of BM_RawODEBoxesOnFloor.
        c->fMass = 1;
        c->CreateBoxBody(Vector3(1, 1, 1));
    }
    SceneDynamicsManager* m = engine.scene->GetDynamicsManager();
    for (auto _ : state) m->RunOneFrame(2 * kStep);
}
BENCHMARK(BM_DYNControllerBoxesOnFloor)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_RawODEBoxesOnFloor(benchmark::State& state) {
    Engine engine;
    RawWorld raw;
    gRaw = &raw;
    gRawFriction = 1.0f;  // the controller's default friction and softness
    gRawSoftness = 0.00001f;
    raw.world = dWorldCreate();
    dWorldSetContactSurfaceLayer(raw.world, 0.001);
    dWorldSetGravity(raw.world, 0, -9.81, 0);
    raw.space = dHashSpaceCreate(nullptr);
    raw.group = dJointGroupCreate(0);
    std::vector<Vector3> v;
    std::vector<int32_t> idx;
    FloorArrays(v, idx, 8);
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildSingle(data, v.data(), 12, int(v.size()), idx.data(), int(idx.size()), 12);
    dCreateTriMesh(raw.space, data, nullptr, nullptr, nullptr);
    const int n = int(state.range(0));
    std::vector<dBodyID> bodies;
    // Plain objects without controllers, there only to receive the poses that the bare loop
    // computes.
    std::vector<Object*> objects;
    for (int i = 0; i < n; ++i) {
        dBodyID b = dBodyCreate(raw.world);
        dMass mass;
        dMassSetBoxTotal(&mass, 1, 1, 1, 1);
        dBodySetMass(b, &mass);
        dGeomSetBody(dCreateBox(raw.space, 1, 1, 1), b);
        const Vector3 p = BoxStart(i);
        dBodySetPosition(b, p.x, p.y, p.z);
        bodies.push_back(b);
        objects.push_back(engine.scene->CreateObject(uint32_t(0)));
    }
    // The second step overwrites the poses of the first, so the objects get just the final pose of
    // a frame.
    std::vector<Vector3> next(n);
    std::vector<Quaternion> turn(n);
    // Damping factor for one step: 1 - 0.01 / 120, about 0.999917. Over 120 steps, one simulated
    // second, a speed falls by about 1%.
    const float k = 1.0f - 0.01f * kStep;
    for (auto _ : state) {
        for (int s = 0; s < 2; ++s) {
            dSpaceCollide(raw.space, nullptr, &RawNear);
            dWorldSetQuickStepNumIterations(raw.world, 10);
            dWorldQuickStep(raw.world, kStep);
            dJointGroupEmpty(raw.group);
            for (int i = 0; i < n; ++i) {
                dBodyID b = bodies[i];
                const dReal* lv = dBodyGetLinearVel(b);
                const dReal* av = dBodyGetAngularVel(b);
                dBodySetLinearVel(b, lv[0] * k, lv[1] * k, lv[2] * k);
                dBodySetAngularVel(b, av[0] * k, av[1] * k, av[2] * k);
                const dReal* p = dBodyGetPosition(b);
                const dReal* q = dBodyGetQuaternion(b);
                next[i] = Vector3(float(p[0]), float(p[1]), float(p[2]));
                // ODE stores w first, while the vector part is passed first here. Negating w alone
                // gives the inverse turn in the usual convention: ODE's (0.707, 0.707, 0, 0), 90°
                // about x, becomes (0.707, 0, 0, -0.707).
                turn[i] = Quaternion(float(q[1]), float(q[2]), float(q[3]), float(-q[0]));
            }
        }
        // Done once per frame, after both steps, as placing an object is per-frame work.
        for (int i = 0; i < n; ++i) {
            objects[i]->GetTransform().SetRotation(turn[i], kGlobalSpace);
            objects[i]->GetTransform().SetTranslation(next[i], kGlobalSpace);
        }
    }
    dJointGroupDestroy(raw.group);
    dSpaceDestroy(raw.space);
    dGeomTriMeshDataDestroy(data);
    dWorldDestroy(raw.world);
    gRaw = nullptr;
    gRawFriction = gRawSoftness = 0.0f;
}
BENCHMARK(BM_RawODEBoxesOnFloor)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// 1,000 small tiles on a 40 × 25 grid; rays fall onto a pseudo-random tile.
void TileEngine(Engine& engine) {
    std::vector<Vector3> v;
    std::vector<int32_t> idx;
    // A single quad with corners at ±20, which the scaling below brings to ±0.4. At a spacing of 1
    // m the tiles leave gaps of 0.2 m.
    FloorArrays(v, idx, 1);
    for (Vector3& p : v) p = p * 0.02f;  // 0.8 m tiles
    engine.meshes.push_back(new DynamicsMesh(v, idx));
    // The 1,000 colliders share one mesh. Tile 87 lands at (7, 0, 2).
    for (int i = 0; i < 1000; ++i) engine.AddCollider(engine.meshes.back(), Vector3(float(i % 40), 0, float(i / 40)));
}

void BM_FastCasts1000Geometries(benchmark::State& state) {
    Engine engine;
    TileEngine(engine);
    SceneDynamicsManager* m = engine.scene->GetDynamicsManager();
    uint32_t k = 0, hits = 0;
    // Taken once around the whole loop, so the timing covers the casts and not the locking; it
    // must be paired with the unlock below.
    m->LockObjectGeometry();
    for (auto _ : state) {
        // The unsigned product wraps modulo 2^32. BM_RawCollide1000Geometries uses the same
        // constants and start, so both cast the same rays. The first k is 1013904223, which gives
        // tile x 3, z 16.
        k = k * 1664525u + 1013904223u;
        Vector3 normal;
        // The ray starts 2 m above a tile centre and runs 4 m down, crossing the tiles at height
        // 0.
        hits += m->LaunchRayOnObjectStaticGeomFast(Vector3(float((k >> 8) % 40), 2, float((k >> 20) % 25)),
                                                   Vector3(0, -1, 0), 4, normal);
    }
    m->UnlockObjectGeometry();
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FastCasts1000Geometries);

// The script row scene.getFirstHitCollider over the 1,000 tiles, 1,000 rays
// per handler call, beside the same LaunchRayOnObjectStaticGeom calls made
// from C++. The scene is the running game's current one.
struct ScriptRayGame {
    explicit ScriptRayGame(Engine& engine) {
        game = new Game();
        game->Run();
        Kernel::GetInstance()->SetCurrentGame(game);
        game->AddReferencedScene(String("Tiles"), 0);
        // The scene is looked up by the checksum of its name; 5 is the length of "Tiles".
        Scene* scene = game->GetReferencedScene(Crc32::Compute(5, "Tiles"));
        scene->SetStateFlags(scene->GetStateFlags() | Scene::kStateLoaded);
        game->SetCurrentPlayerScene(scene);
        // Engine's destructor releases whatever `scene` points to, so the game's scene needs a
        // reference of its own before it replaces the temporary one.
        scene->AddRef();
        engine.scene->Release();
        engine.scene = scene;
        // Must follow the swap, because the tiles are added to the scene `engine` holds at this
        // moment.
        TileEngine(engine);
        AIModel::Create(&model);
        model->SetName(String("Caster"));
        model->GetHandlers().AddEmpty(String("onCast"));
        AIHandler* handler = model->GetHandlers().GetValue("onCast");
        handler->SetFlags(AIHandler::kFlagCustom);
        Script* script = nullptr;
        Script::Create(&script);
        // The script casts the same rays as the C++ loop: i = 50 starts at x 10, z 0. The count
        // ends up in nHits.
        script->SetSourceText(String(
            "function Caster.onCast() local s = application.getCurrentUserScene() local hits = 0 "
            "for i = 0, 999 do if scene.getFirstHitCollider(s, i % 40, 2, (i * 7) % 25, 0, -1, 0, 4) then "
            "hits = hits + 1 end end nHits = hits end"));
        handler->SetScript(script);
        script->Release();
        instance = game->GetDefaultPlayer()->GetAIController()->AddAIInstance(model);
        // One call before any timing, so that work done only on a first call stays out of the
        // measured loops.
        instance->CallHandler("onCast", 0, nullptr);
    }
    // The instances go before the game stops, and the model they were made from is released last.
    // Benchmarks declare the Engine first, so it is destroyed after this and the kernel is still
    // up here.
    ~ScriptRayGame() {
        game->GetDefaultPlayer()->GetAIController()->RemoveAllAIInstances();
        game->Stop();
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        game->Release();
        model->Release();
    }
    Game* game = nullptr;
    AIModel* model = nullptr;
    AIInstance* instance = nullptr;
};

void BM_ScriptGetFirstHitCollider1000Geometries(benchmark::State& state) {
    Engine engine;
    ScriptRayGame script(engine);
    for (auto _ : state) script.instance->CallHandler("onCast", 0, nullptr);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ScriptGetFirstHitCollider1000Geometries)->Unit(benchmark::kMicrosecond);

void BM_LaunchRayOnObjectStaticGeom1000Geometries(benchmark::State& state) {
    Engine engine;
    // Builds the same game and tiles as the script benchmark, though the timed loop below never
    // calls the handler.
    ScriptRayGame script(engine);
    SceneDynamicsManager* m = engine.scene->GetDynamicsManager();
    uint32_t hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const Vector3 start(float(i % 40), 2, float((i * 7) % 25));
            Object* object = nullptr;
            Vector3 point, normal;
            float distance = 0;
            uint8_t surface = 0;
            // The second point lies 4 m below the start, from y 2 to y -2: the same span as the
            // script's direction (0, -1, 0) with length 4.
            hits += m->LaunchRayOnObjectStaticGeom(Ray3(start, start + Vector3(0, -4, 0)), object, point, normal,
                                                   distance, surface);
        }
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LaunchRayOnObjectStaticGeom1000Geometries)->Unit(benchmark::kMicrosecond);

void BM_RawCollide1000Geometries(benchmark::State& state) {
    Engine engine;
    TileEngine(engine);
    SceneDynamicsManager* m = engine.scene->GetDynamicsManager();
    const SceneDynamicsManager::GeomTable& table = m->GetObjectGeomTable();
    std::vector<dGeomID> geoms;
    // The handles are borrowed from the engine's table and must not be destroyed here; only the
    // ray belongs to this function.
    for (uint32_t i = 0; i < table.GetCount(); ++i) geoms.push_back(table.GetValueAt(i)->pGeom);
    dGeomID ray = dCreateRay(nullptr, 0);
    uint32_t k = 0, hits = 0;
    for (auto _ : state) {
        k = k * 1664525u + 1013904223u;
        dGeomRaySet(ray, float((k >> 8) % 40), 2, float((k >> 20) % 25), 0, -1, 0);
        dGeomRaySetLength(ray, 4);
        dReal rb[6];
        dGeomGetAABB(ray, rb);
        for (dGeomID g : geoms) {
            dReal b[6];
            dGeomGetAABB(g, b);
            // ODE orders the bounds as min and max per axis. A ray at x 3 misses the tile centred
            // on x 4, whose box starts at 3.6; boxes that merely touch go on to dCollide.
            if (rb[0] > b[1] || b[0] > rb[1] || rb[2] > b[3] || b[2] > rb[3] || rb[4] > b[5] || b[4] > rb[5]) continue;
            dContactGeom c;
            // Asks for one contact, and the flag says any will do, so ODE need not look for the
            // best one.
            if (dCollide(ray, g, 1 | CONTACTS_UNIMPORTANT, &c, sizeof(c)) > 0) {
                ++hits;
                // The tiles do not overlap, so a vertical ray can hit no second one.
                break;
            }
        }
    }
    dGeomDestroy(ray);
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawCollide1000Geometries);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_DynamicsFrame200BoxesOnTrimesh", "BM_RawODEFrame200BoxesOnTrimesh"));
// The /100 and /500 suffixes are the Arg values, which the library appends to the registered
// names.
TVX_BENCH_ROW(Figure("BM_DYNControllerBoxesOnFloor/100", "BM_RawODEBoxesOnFloor/100"));
TVX_BENCH_ROW(Figure("BM_DYNControllerBoxesOnFloor/500", "BM_RawODEBoxesOnFloor/500"));
TVX_BENCH_ROW(Figure("BM_FastCasts1000Geometries", "BM_RawCollide1000Geometries"));
