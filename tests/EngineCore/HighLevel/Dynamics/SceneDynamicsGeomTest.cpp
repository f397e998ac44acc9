// Static collision geometry from collider objects and terrain chunks, the ray
// casts against it, and values that must never reach ODE.
#include <cmath>
#include <limits>

#include "tests/EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace DynamicsTesting {
namespace {

using SceneTesting::LogRecorder;

// The fixture is used as it stands; the derived class only gives this suite its own name. The
// tests share the fixture's scene and its dynamics manager, so a test that leaves geometry behind
// changes the table counts seen later in that same test.
class SceneDynamicsGeomTest : public DynamicsFixture {};

// The largest finite float. A cast that ran and met nothing is expected to write it as the
// distance, while a refused cast leaves the caller's value alone, so the two outcomes can be told
// apart.
constexpr float kNoHit() { return 3.4028235e38f; }

// A 2 x 2 square in the plane y = 0. The order 0, 2, 1 makes the triangle face up: (2,0,2) x
// (2,0,0) = (0,4,0). Swapping two indices would turn the face down.
const std::vector<Vector3> kQuad = {Vector3(-1, 0, -1), Vector3(1, 0, -1), Vector3(1, 0, 1), Vector3(-1, 0, 1)};

// One record is expected for each subset that still has triangles after filtering. A bad triangle
// is dropped alone and the rest of its subset stays; a subset left with nothing gives no record.
TEST_F(SceneDynamicsGeomTest, ObjectSubsets) {
    struct Case {
        const char* name;
        std::function<void(BufferMesh&)> build;
        std::vector<uint32_t> parts;     // part index per record
        std::vector<uint32_t> indices;   // index count per record
        const char* warning;             // expected once (null: none)
    };
    const Case cases[] = {
        {"line list between two triangle subsets",
         [](BufferMesh& m) {
             // The middle subset is refused as a whole, so the second record carries part index 2
             // and not 1. Record number and part index are therefore different things once a
             // subset is skipped.
             m.AddSubset(kQuad, {0, 2, 1, 0, 3, 2});
             m.AddSubset(kQuad, {0, 1, 2, 3}, 1);
             m.AddSubset(kQuad, {0, 2, 1});
         },
         {0, 2}, {6, 3}, "Cannot build collision mesh from non triangle mesh primitives"},
        {"collinear triangle",
         [](BufferMesh& m) {
             // Vertices 0, 1 and 2 all lie on the x axis, so the first triangle has no area. Only
             // 0, 3, 1 is left, which makes 3 indices.
             m.AddSubset({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 1)}, {0, 1, 2, 0, 3, 1});
         },
         {0}, {3}, "1 null area polygon(s) detected in collision mesh 'Mesh' : ignored."},
        {"collinear triangle already checked",
         [](BufferMesh& m) {
             // The same data as in the case before, but with 0x20 passed as the last argument. The
             // flat triangle is then kept, giving 6 indices, and nothing is logged.
             m.AddSubset({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 1)}, {0, 1, 2, 0, 3, 1},
                         0, 0x20);
         },
         {0}, {6}, nullptr},
        {"index past the vertex count", [](BufferMesh& m) { m.AddSubset(kQuad, {0, 2, 1, 0, 7, 2}); }, {0}, {3},
         "1 polygon(s) with an out of range index in collision mesh 'Mesh' : ignored."},
        {"six vertices without indices",
         [](BufferMesh& m) {
             // With an empty index list the vertices are taken three at a time, so six of them
             // give two triangles and 6 indices.
             m.AddSubset({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3(1, 1, 0),
                          Vector3(0, 1, 1)},
                         {});
         },
         {0}, {6}, nullptr},
        {"only degenerate triangles", [](BufferMesh& m) { m.AddSubset(kQuad, {0, 0, 1}); }, {}, {},
         "1 null area polygon(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferMesh* mesh = NewMesh("Mesh");
        c.build(*mesh);
        // Cleared after the mesh is built, so that only messages from adding the collider are
        // counted.
        LogRecorder::Clear();
        Object* o = AddCollider(mesh);
        // An assertion and not an expectation, because the loop below reads one record per
        // expected part. For the degenerate case the count is zero and the loop does not run.
        ASSERT_EQ(GeomCount(o), c.parts.size());
        for (uint32_t i = 0; i < c.parts.size(); ++i) {
            const SceneDynamicsManager::ODEStaticGeom* r = GeomOf(o, i);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->iPartIndex, c.parts[i]);
            EXPECT_EQ(r->aIndices.GetCount(), c.indices[i]);
            EXPECT_EQ(r->pOwner, o);
            // The collider attributes keep an ID for each record under the same index; zero would
            // mean that no geometry was registered there.
            EXPECT_NE(o->GetColliderAttributes()->GetSceneStaticGeomIDAt(i), 0u);
        }
        // Bad triangles are reported once per mesh with their number, not once per triangle. Where
        // no warning is expected, no message about a collision mesh may appear at all.
        if (c.warning) EXPECT_EQ(LogRecorder::Count(c.warning), 1);
        else EXPECT_EQ(LogRecorder::Count("collision mesh"), 0);
        // Removing the object must take its records along. The next case reuses the scene, and
        // leftovers would show in its table count.
        scene->RemoveObject(o);
        EXPECT_EQ(dynamics->GetObjectGeomTable().GetCount(), 0u);
    }
}

// Scale is worked into the copied vertices, while translation and rotation go to the ODE geom. The
// test then checks that a turn, a second build and a removal keep records and references in
// balance.
TEST_F(SceneDynamicsGeomTest, ScaleTurnRebuildAndRemove) {
    BufferMesh* mesh = NewMesh("Mesh");
    mesh->AddSubset(kQuad, {0, 2, 1, 0, 3, 2});
    mesh->AddSubset(kQuad, {0, 2, 1});
    // Made through the factory and not the scene, so the test holds a reference of its own. The
    // object thus outlives RemoveObject, its count can still be read, and the test has to release
    // it.
    Object* o = Object::GetFactory()->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0);
    ASSERT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
    o->GetTransform().SetScale(Vector3(2, 2, 2));
    o->GetTransform().SetTranslation(Vector3(5, 1, 0), kGlobalSpace);
    ASSERT_TRUE(scene->AddObject(o));
    const uint32_t refs = o->GetRefCount();  // scene's, factory's and one per record
    ASSERT_EQ(GeomCount(o), 2u);
    const SceneDynamicsManager::ODEStaticGeom* r = GeomOf(o, 0);
    // Corner 1 of the quad is (1, 0, -1) and the scale is 2, giving (2, 0, -2). The translation of
    // 5 must not show here, or x would be 7; it is found in the geom's position below.
    EXPECT_FLOAT_EQ(r->aVertices[1].x, 2.0f);
    EXPECT_FLOAT_EQ(r->aVertices[1].z, -2.0f);
    const dReal* p = dGeomGetPosition(r->pGeom);
    EXPECT_NEAR(p[0], 5, 1e-6);
    EXPECT_NEAR(p[1], 1, 1e-6);

    // A turn moves the geometry only.
    o->GetTransform().SetRotation(Quaternion().SetYawPitchRoll(1.5707964f, 0, 0), kGlobalSpace);
    // The update hands the new transform to the geometry. The record is looked up again
    // afterwards, so the checks do not rest on the earlier pointer.
    o->Update(true);
    r = GeomOf(o, 0);
    EXPECT_FLOAT_EQ(r->aVertices[1].x, 2.0f);
    dQuaternion q;
    dGeomGetQuaternion(r->pGeom, q);
    EXPECT_GT(std::fabs(q[0]) + 1e-6, 0.0);
    // A quarter turn has cos(45 degrees) = 0.7071 as the first quaternion component. The sign is
    // dropped because q and -q describe the same rotation.
    EXPECT_LT(std::fabs(std::fabs(q[0]) - 0.7071), 1e-3);

    // Building again leaves one set and one reference per record.
    dynamics->CreateObjectStaticGeom(o);
    // A rebuild has to replace the old records: two subsets give 2 records again, not 4, and the
    // reference count returns to its earlier value.
    EXPECT_EQ(GeomCount(o), 2u);
    EXPECT_EQ(dynamics->GetObjectGeomTable().GetCount(), 2u);
    EXPECT_EQ(o->GetRefCount(), refs);

    scene->RemoveObject(o);
    EXPECT_EQ(GeomCount(o), 0u);
    EXPECT_EQ(dynamics->GetObjectGeomTable().GetCount(), 0u);
    // Three references go: the scene's and one for each of the two records. The one left belongs
    // to the test and is released next.
    EXPECT_EQ(o->GetRefCount(), refs - 3);
    o->Release();
}

// A collider needs both shape attributes and a mesh in them. One object lacks the mesh, the other
// the shape, and neither may leave a record.
TEST_F(SceneDynamicsGeomTest, NoMeshNoGeometry) {
    Object* bare = scene->CreateObject(Object::kTypeShape | Object::kTypeCollider);
    Object* colliderOnly = scene->CreateObject(Object::kTypeCollider);
    EXPECT_EQ(GeomCount(bare), 0u);
    EXPECT_EQ(GeomCount(colliderOnly), 0u);
    EXPECT_EQ(dynamics->GetObjectGeomTable().GetCount(), 0u);
}

// A chunk with n points per side gives n * n vertices and 2 * (n - 1) * (n - 1) triangles, so n =
// 5 gives 25 and 32. With n below 2 there is no cell to fill and no record is made.
TEST_F(SceneDynamicsGeomTest, TerrainChunks) {
    struct Case {
        const char* name;
        uint8_t n;
        float width;
        uint32_t flags;
        uint32_t vertices, triangles;
        float first, second, last;  // x of vertices 0, 1 and n-1
    };
    // The expected positions follow a spacing of width / (n - 1) cut to a whole number: 90 / 4 =
    // 22.5 becomes 22, so the row runs from -44 to 44. The start is (n - 1) / 2 spacings below
    // zero in whole numbers: for n = 4 that is 1 * 10, so the row runs from -10 to 20 and is not
    // symmetric.
    const Case cases[] = {
        {"n 5, width 100", 5, 100, DYNTerrainSource::kFlagCollisions, 25, 32, -50, -25, 50},
        {"n 5, width 90", 5, 90, DYNTerrainSource::kFlagCollisions, 25, 32, -44, -22, 44},
        {"n 4, width 30", 4, 30, DYNTerrainSource::kFlagCollisions, 16, 18, -10, 0, 20},
        {"n 1", 1, 100, DYNTerrainSource::kFlagCollisions, 0, 0, 0, 0, 0},
        {"n 0", 0, 100, DYNTerrainSource::kFlagCollisions, 0, 0, 0, 0, 0},
        {"no collision flag", 5, 100, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestTerrain terrain;
        terrain.flags = c.flags;
        TestTerrain::Chunk chunk;
        chunk.n = c.n;
        chunk.box = Box(Vector3(0, 0, 0), Vector3(c.width, 0, c.width));
        terrain.chunks.push_back(chunk);
        // The terrain must be set before Reinit, which builds the records from its chunks.
        dynamics->SetTerrain(&terrain);
        dynamics->Reinit();
        const SceneDynamicsManager::GeomTable& t = dynamics->GetTerrainGeomTable();
        if (c.vertices == 0) {
            EXPECT_EQ(t.GetCount(), 0u);
        } else {
            ASSERT_EQ(t.GetCount(), 1u);
            const SceneDynamicsManager::ODEStaticGeom* r = t.GetValueAt(0);
            EXPECT_EQ(r->aVertices.GetCount(), c.vertices);
            EXPECT_EQ(r->aIndices.GetCount(), 3 * c.triangles);
            EXPECT_EQ(r->aVertices[0].x, c.first);
            EXPECT_EQ(r->aVertices[1].x, c.second);
            EXPECT_EQ(r->aVertices[c.n - 1].x, c.last);
            // The first vertex of the last row. Vertices run along x first and then z, and the
            // grid is square, so its z equals the last x of the first row.
            EXPECT_EQ(r->aVertices[c.n * (c.n - 1)].z, c.last);
            EXPECT_EQ(r->pOwner, nullptr);
        }
        dynamics->Clear();
        EXPECT_EQ(t.GetCount(), 0u);
        // The terrain is a local of this loop round, so the manager must drop its pointer before
        // the round ends.
        dynamics->SetTerrain(nullptr);
    }
}

TEST_F(SceneDynamicsGeomTest, TerrainRay) {
    TestTerrain terrain;
    TestTerrain::Chunk chunk;
    chunk.n = 5;
    chunk.box = Box(Vector3(-50, 0, -50), Vector3(50, 0, 50));
    terrain.chunks.push_back(chunk);
    dynamics->SetTerrain(&terrain);
    dynamics->Reinit();
    // The outputs start with values the cast has to overwrite: 99 must become chunk 0 and 7 must
    // become surface 0.
    uint32_t hitChunk = 99;
    Vector3 point, normal;
    float distance = 0;
    uint8_t surface = 7;
    ASSERT_TRUE(dynamics->LaunchRayOnTerrainStaticGeom(Ray3(Vector3(10, 10, 5), Vector3(10, -10, 5)), hitChunk, point,
                                                       normal, distance, surface));
    EXPECT_EQ(hitChunk, 0u);
    EXPECT_NEAR(point.x, 10, 1e-4);
    EXPECT_NEAR(point.y, 0, 1e-4);
    EXPECT_NEAR(point.z, 5, 1e-4);
    EXPECT_NEAR(distance, 10, 1e-4);
    EXPECT_NEAR(normal.y, 1, 1e-4);
    EXPECT_EQ(surface, 0);
    dynamics->SetTerrain(nullptr);
}

// Two floors lie one above the other with surface IDs 3 and 7, so a vertical ray tells whether the
// nearest hit is chosen and whether the filter looks past a nearer floor.
TEST_F(SceneDynamicsGeomTest, ObjectRays) {
    BufferMesh* low = NewMesh("Low");
    low->AddFloor(10, 0, 1);
    BufferMesh* high = NewMesh("High");
    high->AddFloor(10, 0, 1);
    Object* ground = AddCollider(low, Vector3(0, 0, 0), {3});
    Object* shelf = AddCollider(high, Vector3(0, 5, 0), {7});

    struct Case {
        const char* name;
        Ray3 ray;
        int surfaceFilter;  // -1: the plain cast
        bool hit;
        Object* object;
        float distance;     // expected output (untouched value 123 when not run)
        uint8_t surface;
    };
    // The rays start at y = 10, so the shelf at 5 is 5 away and the ground 10 away. The filtered
    // cast has no surface output, so its expected surface is just the starting 0. In the short
    // case the end rounds to the next float below 10, about 9.5e-7 away: not zero, yet too short
    // to be cast, so the distance stays 123.
    const Case cases[] = {
        {"nearer of two", Ray3(Vector3(1, 10, 1), Vector3(1, -10, 1)), -1, true, shelf, 5, 7},
        {"filtered to the ground", Ray3(Vector3(1, 10, 1), Vector3(1, -10, 1)), 3, true, ground, 10, 0},
        {"unused surface", Ray3(Vector3(1, 10, 1), Vector3(1, -10, 1)), 9, false, nullptr, kNoHit(), 0},
        {"too short", Ray3(Vector3(1, 10, 1), Vector3(1, 10 - 5e-7f, 1)), -1, false, nullptr, 123, 0},
        {"miss", Ray3(Vector3(50, 10, 1), Vector3(50, 9, 1)), -1, false, nullptr, kNoHit(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object* object = nullptr;
        Vector3 point(9, 9, 9), normal;
        float distance = 123;
        uint8_t surface = 0;
        const bool hit = c.surfaceFilter < 0
                             ? dynamics->LaunchRayOnObjectStaticGeom(c.ray, object, point, normal, distance, surface)
                             : dynamics->LaunchRayOnObjectStaticGeomWithSurfaceID(c.ray, object, point, normal,
                                                                                  distance, uint8_t(c.surfaceFilter));
        EXPECT_EQ(hit, c.hit);
        EXPECT_EQ(object, c.object);
        EXPECT_FLOAT_EQ(distance, c.distance);
        if (hit) {
            EXPECT_NEAR(normal.y, 1, 1e-4);
            EXPECT_NEAR(point.y, 10 - c.distance, 1e-4);
            EXPECT_EQ(surface, c.surface);
        } else {
            // Without a hit the point keeps its starting value, even in the cases where the
            // distance is written.
            EXPECT_EQ(point.x, 9);
        }
    }
    Vector3 normal;
    // This form takes origin, direction and length instead of two end points and reports only the
    // normal. Either sign of the normal is accepted here.
    EXPECT_TRUE(dynamics->LaunchRayOnObjectStaticGeomFast(Vector3(1, 10, 1), Vector3(0, -1, 0), 20, normal));
    EXPECT_NEAR(std::fabs(normal.y), 1, 1e-4);
    EXPECT_FALSE(dynamics->LaunchRayOnObjectStaticGeomFast(Vector3(1, 10, 1), Vector3(0, 1, 0), 20, normal));
}

// Values that would end the process inside ODE: each is refused with a
// warning and the world keeps stepping.
TEST_F(SceneDynamicsGeomTest, HostileValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(SceneDynamicsGeomTest&)> act;
        const char* warning;
    };
    const Case cases[] = {
        {"infinite vertex",
         [inf](SceneDynamicsGeomTest& t) {
             BufferMesh* m = t.NewMesh("Bad");
             // Only triangle 0, 2, 1 uses the infinite corner, so triangle 0, 2, 3 survives with
             // its 3 indices.
             m->AddSubset({Vector3(0, 0, 0), Vector3(inf, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 1)},
                          {0, 2, 1, 0, 2, 3});
             Object* o = t.AddCollider(m);
             EXPECT_EQ(t.GeomOf(o, 0)->aIndices.GetCount(), 3u);
         },
         "polygon(s) with an invalid vertex in collision mesh 'Bad'"},
        {"NaN object position",
         [nan](SceneDynamicsGeomTest& t) {
             BufferMesh* m = t.NewMesh("Moved");
             m->AddFloor(1, 0, 1);
             Object* o = t.AddCollider(m, Vector3(3, 0, 0));
             o->GetTransform().SetTranslation(Vector3(nan, 0, 0), kGlobalSpace);
             o->Update(true);
             // The refused move leaves the geom at its last good place, x = 3, although the
             // object's own transform now holds NaN.
             EXPECT_EQ(dGeomGetPosition(t.GeomOf(o, 0)->pGeom)[0], 3.0);
         },
         "Invalid placement of collision object"},
        {"object moved to 1e30",
         [](SceneDynamicsGeomTest& t) {
             BufferMesh* m = t.NewMesh("Far");
             m->AddFloor(1, 0, 1);
             Object* o = t.AddCollider(m, Vector3(4, 0, 0));
             // 1e30 is a finite float, so a test for NaN and infinity alone would let it through.
             // The geom has to stay at x = 4.
             o->GetTransform().SetTranslation(Vector3(1e30f, 0, 0), kGlobalSpace);
             o->Update(true);
             EXPECT_EQ(dGeomGetPosition(t.GeomOf(o, 0)->pGeom)[0], 4.0);
         },
         "Invalid placement of collision object"},
        {"ray with a NaN start",
         [nan](SceneDynamicsGeomTest& t) {
             Object* object = nullptr;
             Vector3 p, n;
             float d = 1;
             uint8_t s = 0;
             EXPECT_FALSE(t.dynamics->LaunchRayOnObjectStaticGeom(Ray3(Vector3(nan, 1, 0), Vector3(0, -1, 0)), object,
                                                                  p, n, d, s));
             EXPECT_EQ(d, 1.0f);
         },
         "Ignoring object ray cast with an invalid start or end point"},
        {"fast cast with a NaN direction",
         [nan](SceneDynamicsGeomTest& t) {
             Vector3 n;
             // The cast is made with the object geometry locked by the caller, so the refusal has
             // to work in that state too. The unlock must follow before any frame is run.
             t.dynamics->LockObjectGeometry();
             EXPECT_FALSE(t.dynamics->LaunchRayOnObjectStaticGeomFast(Vector3(0, 1, 0), Vector3(0, nan, 0), 5, n));
             t.dynamics->UnlockObjectGeometry();
         },
         "Ignoring ray cast with an invalid origin, direction or length"},
    };
    // One floor and one ball stay in the scene through all the cases. The ball is the witness: a
    // bad value that reached the world would show in its steps or its position.
    BufferMesh* floor = NewMesh("Floor");
    floor->AddFloor(20, 0, 2);
    AddCollider(floor);
    TestController* ball = AddBody(Vector3(0, 2, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder::Clear();
        c.act(*this);
        // Counted before any frame runs, so the single message comes from the action itself and
        // repeats during later frames do not matter.
        EXPECT_EQ(LogRecorder::Count(c.warning), 1);
        const int before = ball->iStepBefore;
        for (int i = 0; i < 10; ++i) scene->RunOneFrame(1.0f / 60.0f);
        EXPECT_GT(ball->iStepBefore, before);
        EXPECT_TRUE(std::isfinite(ball->Position().y));
    }
    // With the 50 frames of the cases this makes almost three seconds, enough for the drop from y
    // = 2 to end in rest at the ball's radius.
    for (int i = 0; i < 120; ++i) scene->RunOneFrame(1.0f / 60.0f);
    EXPECT_NEAR(ball->Position().y, 0.5f, 0.02f);
}

}  // namespace
}  // namespace DynamicsTesting
}  // namespace EngineCore
}  // namespace Tarvex
