// Geometry modifiers, the height map resource, the terrain's queries (grid
// neighbours, heights, chunks under points, roads, circles, references) and
// its editing operations (border stitching, box refresh, brush quad).
#include <cmath>
#include <limits>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "tests/EngineCore/HighLevel/Terrain/TerrainTreeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

using TerrainQueryEditTest = TerrainChunkTreeTest;

// Hands the caller a map holding one reference, which the caller must Release. The check is
// EXPECT_TRUE because ASSERT_TRUE expands to a plain return and cannot be used in a function that
// returns a value; after a failed Create the test therefore carries on with whatever pointer is in
// map.
TerrainHeightMap* NewHeightMap() {
    TerrainHeightMap* map = nullptr;
    EXPECT_TRUE(TerrainHeightMap::Create(&map));
    return map;
}

// ---- Geometry modifiers ----

TEST_F(TerrainQueryEditTest, ModifiersKeepDefaultsListsAndReferences) {
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(terrain->AddGeometryModifier(a));
    ASSERT_TRUE(terrain->AddGeometryModifier(b));
    // m points at the live modifier, not a copy: the edits made through the terrain below are read
    // back through it.
    const Terrain::GeometryModifier* m = terrain->GetGeometryModifierAt(a);
    EXPECT_EQ(m->iFlags, 0);
    EXPECT_EQ(m->fAmount, 1.0f);
    EXPECT_EQ(m->fSoftness, 0.5f);
    EXPECT_EQ(m->fHeightMin, 1.1754944e-38f);
    EXPECT_EQ(m->fHeightMax, 3.4028235e38f);
    EXPECT_EQ(m->fDotMin, 1.1754944e-38f);
    EXPECT_EQ(m->fDotMax, 3.4028235e38f);
    for (float p : m->aParameters) EXPECT_EQ(p, 0.0f);

    // One chunk added twice: one entry, one mask; an unlisted removal changes nothing.
    terrain->AddGeometryModifierAffectedChunkAt(a, 3);
    terrain->AddGeometryModifierAffectedChunkAt(a, 3);
    terrain->RemoveGeometryModifierAffectedChunkAt(a, 9);
    EXPECT_EQ(m->aAffectedChunks.GetCount(), 1u);
    EXPECT_EQ(m->oMaskMaps.GetCount(), 1u);

    // A slot set to its own resource keeps one reference; null releases it.
    TerrainHeightMap* hills = NewHeightMap();
    // Two references are expected after both calls: one held by this test, one by the slot. A
    // setter that took a new reference without dropping the old one would leave 3.
    terrain->SetGeometryModifierResourceAt(b, 1, hills);
    terrain->SetGeometryModifierResourceAt(b, 1, hills);
    EXPECT_EQ(hills->GetRefCount(), 2u);
    terrain->SetGeometryModifierResourceAt(b, 1, nullptr);
    EXPECT_EQ(hills->GetRefCount(), 1u);

    // Removing modifier 0 moves modifier 1 with its lists and resources.
    terrain->SetGeometryModifierResourceAt(b, 0, hills);
    terrain->AddGeometryModifierAffectedChunkAt(b, 7);
    terrain->SetGeometryModifierParameterAt(b, 7, 2.5f);
    // After this the index in b is out of date, since its modifier now sits at 0. The lookup is
    // repeated with 0 and does not reuse b or the earlier pointer m.
    terrain->RemoveGeometryModifierAt(a);
    ASSERT_EQ(terrain->GetGeometryModifierCount(), 1u);
    const Terrain::GeometryModifier* moved = terrain->GetGeometryModifierAt(0);
    EXPECT_EQ(moved->aAffectedChunks[0], 7u);
    EXPECT_NE(moved->oMaskMaps.GetValue(7), nullptr);
    EXPECT_EQ(moved->aResources[0], hills);
    EXPECT_EQ(moved->aParameters[7], 2.5f);
    // The moved modifier still owns the reference in its slot 0, so clearing the list has to bring
    // the count from 2 back to the one this test holds. A move that copied the pointer without its
    // ownership would upset this number.
    terrain->RemoveAllGeometryModifiers();
    EXPECT_EQ(hills->GetRefCount(), 1u);
    hills->Release();
}

// Two chunks are listed and then dropped before saving, so the list has been used but is empty. A
// saved count of 2 with no entries behind it would make the loader take the following bytes for
// chunk indices; the chunk count at the end shows that the rest of the terrain still loads.
TEST_F(TerrainQueryEditTest, EmptiedAffectedListSavesCountZero) {
    MakeGrid(2, 1);
    uint32_t m = 0;
    ASSERT_TRUE(terrain->AddGeometryModifier(m));
    terrain->AddGeometryModifierAffectedChunkAt(m, 0);
    terrain->AddGeometryModifierAffectedChunkAt(m, 1);
    terrain->RemoveGeometryModifierAllAffectedChunksAt(m);
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(terrain->Save(out));
    // The load goes into a fresh terrain, so nothing found there can be left from the one that was
    // saved. The fixture's terrain member is not refreshed here, which is why the checks go
    // through scene->GetTerrain().
    ASSERT_TRUE(scene->CreateTerrain());
    File in;
    const std::vector<uint8_t> bytes = SavedBytes(out);
    ASSERT_TRUE(OpenBytes(in, bytes));
    ASSERT_TRUE(scene->GetTerrain()->Load(in));
    ASSERT_EQ(scene->GetTerrain()->GetGeometryModifierCount(), 1u);
    EXPECT_EQ(scene->GetTerrain()->GetGeometryModifierAt(0)->aAffectedChunks.GetCount(), 0u);
    EXPECT_EQ(scene->GetTerrain()->GetChunkCount(), 2u);
}

// ---- Height maps ----

TEST_F(TerrainQueryEditTest, HeightMapsSampleSaveAndRefuseBadCounts) {
    TerrainHeightMap* map = NewHeightMap();
    // A map without any values answers 1 instead of reading from an empty array.
    EXPECT_EQ(map->GetInterpolatedValue(0.5f, 0.5f), 1.0f);
    File empty;
    ASSERT_TRUE(empty.OpenForSaveInMemory(true));
    map->SaveBody(empty);
    // Twelve little-endian bytes: three 16-bit fields (0, 0, 1), two single bytes and a 32-bit
    // value count of 0. The refused bodies further down are built by hand in the same layout.
    EXPECT_EQ(SavedBytes(empty), std::vector<uint8_t>({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

    ASSERT_TRUE(map->SetSize(2, 1));
    map->SetValue(1, 0, 10.0f);
    // With two columns the sample position is u × 2, held at the last column: 0.25 gives 0.5,
    // halfway between 0 and 10, so 5; 0.5 gives column 1; 1.0 would give column 2 and stays on
    // column 1. The value at column 0 is not set here, so the first sample also relies on SetSize
    // filling with 0.
    const struct {
        float u, expected;
    } samples[] = {{0.0f, 0.0f}, {0.25f, 5.0f}, {0.5f, 10.0f}, {1.0f, 10.0f}};
    for (const auto& s : samples) EXPECT_FLOAT_EQ(map->GetInterpolatedValue(s.u, 0.0f), s.expected) << s.u;
    // Coordinates outside 0 to 1 may land on any stored value, but must not read outside the map.
    // The range test also rejects a NaN result, because NaN fails both comparisons.
    for (float f : {-1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const float v = map->GetInterpolatedValue(f, f);
        EXPECT_TRUE(v >= 0.0f && v <= 10.0f) << f;
    }
    // Both values are negative, so a search whose maximum started at 0, or at a tiny positive
    // float, would report that start value instead of -1.
    map->SetValue(0, 0, -3.0f);
    map->SetValue(1, 0, -1.0f);
    float lo = 0, hi = 0;
    map->FindValueRange(lo, hi);
    EXPECT_EQ(lo, -3.0f);
    EXPECT_EQ(hi, -1.0f);

    // Values round-trip bit for bit; the map is replaced, never appended to.
    ASSERT_TRUE(map->SetSize(2, 2));
    // Values that a careless copy would alter: the sign of a zero, a denormal that could be
    // flushed to zero, the largest finite float, and a fraction with no exact binary form. Since
    // -0.0f == 0.0f, the comparison below uses memcmp over 4 × 4 = 16 bytes.
    const float odd[4] = {-0.0f, 1e-40f, 3.4028235e38f, 0.1f};
    for (uint16_t i = 0; i < 4; ++i) map->SetValue(i % 2, i / 2, odd[i]);
    map->iByte0 = 7;
    map->SetUnitSize(3);
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    map->SaveBody(out);
    const std::vector<uint8_t> bytes = SavedBytes(out);
    TerrainHeightMap* copy = NewHeightMap();
    // The second pass loads over a map that is already full; appending would leave 8 values where
    // 4 are expected.
    for (int pass = 0; pass < 2; ++pass) {
        File in;
        ASSERT_TRUE(OpenBytes(in, bytes));
        ASSERT_TRUE(copy->LoadBody(in));
    }
    ASSERT_EQ(copy->GetValues().GetCount(), 4u);
    EXPECT_EQ(std::memcmp(copy->GetValues().GetItems(), map->GetValues().GetItems(), 16), 0);
    EXPECT_EQ(copy->GetUnitSize(), 3u);
    EXPECT_EQ(copy->iByte0, 7u);

    // A count that is not width × height, or that the file cannot hold, is refused.
    for (uint32_t count : {3u, 4u}) {
        TerrainTesting::Bytes b;
        b.u16(2).u16(2).u16(1).u8(0).u8(0).u32(count).f32(1).f32(2).f32(3);
        File in;
        ASSERT_TRUE(OpenBytes(in, b.b));
        EXPECT_FALSE(copy->LoadBody(in)) << count;
        EXPECT_EQ(copy->GetValues().GetCount(), 4u);
        EXPECT_EQ(copy->GetUnitSize(), 3u);
    }
    copy->Release();
    map->Release();
}

// ---- Queries ----

TEST_F(TerrainQueryEditTest, GridNeighboursStopAtTheEdges) {
    // Chunks are numbered along the first count, so index = i + 4 × j with i below 4 and j below
    // 3. N and S step i by one, E and W step j, which moves the index by 4; the diagonals combine
    // both.
    MakeGrid(4, 3);
    using Get = bool (Terrain::*)(uint32_t, uint32_t&) const;
    const struct {
        const char* name;
        Get get;
    } dirs[] = {{"N", &Terrain::GetChunkNAdjacentChunk},   {"S", &Terrain::GetChunkSAdjacentChunk},
                {"E", &Terrain::GetChunkEAdjacentChunk},   {"W", &Terrain::GetChunkWAdjacentChunk},
                {"NE", &Terrain::GetChunkNEAdjacentChunk}, {"NW", &Terrain::GetChunkNWAdjacentChunk},
                {"SE", &Terrain::GetChunkSEAdjacentChunk}, {"SW", &Terrain::GetChunkSWAdjacentChunk}};
    const int none = -1;
    // Chunks 3 and 4 have consecutive indices but lie at opposite ends of different rows, so 3 has
    // no N neighbour and 4 has no S one. Chunk 5 is in the interior and has all eight: NE is 5 + 4
    // + 1 = 10, SW is 5 - 4 - 1 = 0. Chunk 9 lies in the last row, so everything towards E is
    // missing.
    const struct {
        uint32_t chunk;
        int expected[8];  // N S E W NE NW SE SW
    } cases[] = {
        {3, {none, 2, 7, none, none, none, 6, none}},
        {4, {5, none, 8, 0, 9, 1, none, none}},
        {5, {6, 4, 9, 1, 10, 2, 8, 0}},
        {9, {10, 8, none, 5, none, 6, none, 4}},
    };
    for (const auto& c : cases)
        for (int d = 0; d < 8; ++d) {
            // 77 is no chunk of this grid. It must survive a failed query, as the output is
            // written only when a neighbour exists.
            uint32_t out = 77;
            const bool found = (terrain->*dirs[d].get)(c.chunk, out);
            EXPECT_EQ(found, c.expected[d] != none) << c.chunk << " " << dirs[d].name;
            EXPECT_EQ(int(out), found ? c.expected[d] : 77) << c.chunk << " " << dirs[d].name;
        }
}

TEST_F(TerrainQueryEditTest, PointQueriesAnswerInsideTheBox) {
    MakeGrid(2, 2);
    float h = -1.0f;
    // The grid spans 0 to 64, two chunks of 32, and both end points count as inside. NaN has to be
    // refused explicitly or by a test that it fails, as it compares false with both bounds.
    EXPECT_TRUE(terrain->GetHeight(0.0f, 10.0f, h));
    EXPECT_TRUE(terrain->GetHeight(64.0f, 10.0f, h));
    EXPECT_FALSE(terrain->GetHeight(std::numeric_limits<float>::quiet_NaN(), 10.0f, h));

    uint32_t chunk = 99;
    // The last argument decides whether height is ignored. At y = 1000 the point is above the
    // terrain, so it is found only with true. Then x = 40 and z = 40 both fall in the second cell,
    // giving 1 + 2 × 1 = 3.
    EXPECT_FALSE(terrain->GetContainingChunk(chunk, Vector3(40, 1000, 40), false));
    ASSERT_TRUE(terrain->GetContainingChunk(chunk, Vector3(40, 1000, 40), true));
    EXPECT_EQ(chunk, 3u);
    ASSERT_TRUE(terrain->GetContainingChunk(chunk, Vector3(40, 4, 10), false));
    EXPECT_EQ(chunk, 1u);

    // Centres (16, 0, 16) and (48, 0, 16) are equally near: the lower index wins.
    ASSERT_TRUE(terrain->GetNearestChunk(chunk, Vector3(32, 0, 16)));
    EXPECT_EQ(chunk, 0u);
}

// A damaged block can make a chunk's box endless: the chunk holding a point
// is still the one the grid names, never a cell made of a NaN.
TEST_F(TerrainQueryEditTest, AnEndlessBoxStillNamesTheChunkOfAPoint) {
    const float inf = std::numeric_limits<float>::infinity();
    uint32_t at = 0;
    ASSERT_TRUE(terrain->AddChunk(at));
    // The extent is infinite and so is the offset of any point from the minimum corner. Dividing
    // one by the other to get a cell gives NaN, which has no defined conversion to an integer
    // index.
    terrain->SetChunkBoundingBoxAt(at, Box(Vector3(-inf, 0, -inf), Vector3(inf, 8, inf)));
    terrain->ComputeBoundingBox();
    uint32_t chunk = 99;
    ASSERT_TRUE(terrain->GetContainingChunk(chunk, Vector3(5, 4, -7), false));
    EXPECT_EQ(chunk, at);
    EXPECT_TRUE(terrain->GetContainingChunk(chunk, Vector3(0, 100, 0), true));
}

TEST_F(TerrainQueryEditTest, RoadsAnswerTheNearestPointOfVisibleCurves) {
    uint32_t layer = 0, curve = 0;
    ASSERT_TRUE(terrain->AddRoadLayer(layer));
    ASSERT_TRUE(terrain->AddRoadLayerCurveAt(layer, curve));
    terrain->AddRoadLayerCurvePointAt(layer, curve, Vector3(0, 0, 0));
    terrain->AddRoadLayerCurvePointAt(layer, curve, Vector3(10, 0, 0));
    // Both start at 5, which names nothing here, so the zeros checked below must have been written
    // by the search.
    uint32_t outLayer = 5, outCurve = 5;
    Vector3 at;
    // The curve runs straight along x from 0 to 10, so the point nearest to (4, 3, 0) is (4, 0,
    // 0). The search stops at a precision of 0.01, hence the looser tolerance on x; y is 0 all
    // along the curve and is held much tighter.
    ASSERT_TRUE(terrain->FindClosestRoad(Vector3(4, 3, 0), outLayer, outCurve, at, 0.01f, true));
    EXPECT_EQ(outLayer, 0u);
    EXPECT_EQ(outCurve, 0u);
    EXPECT_NEAR(at.x, 4.0f, 0.05f);
    EXPECT_NEAR(at.y, 0.0f, 1e-4f);

    // A precision of 0 (or NaN) never ends its halving: refused.
    EXPECT_FALSE(terrain->FindClosestRoad(Vector3(4, 3, 0), outLayer, outCurve, at, 0.0f, true));
    EXPECT_FALSE(terrain->FindClosestRoad(Vector3(4, 3, 0), outLayer, outCurve, at,
                                          std::numeric_limits<float>::quiet_NaN(), true));
    // A curve without length is skipped.
    ASSERT_TRUE(terrain->AddRoadLayerCurveAt(layer, curve));
    // Both points lie exactly on the query position. If this curve took part it would win with
    // distance 0, so getting curve 0 back shows that it was left out.
    terrain->AddRoadLayerCurvePointAt(layer, curve, Vector3(4, 3, 0));
    terrain->AddRoadLayerCurvePointAt(layer, curve, Vector3(4, 3, 0));
    ASSERT_TRUE(terrain->FindClosestRoad(Vector3(4, 3, 0), outLayer, outCurve, at, 0.01f, false));
    EXPECT_EQ(outCurve, 0u);

    // Every road hidden: false, with the outputs at their markers.
    terrain->GetRoadLayerAt(layer)->iFlags |= TerrainRoadLayer::kFlagHidden;
    // The outputs still hold the previous answer here. A failed search overwrites them, unlike the
    // neighbour queries, which leave theirs alone.
    EXPECT_FALSE(terrain->FindClosestRoad(Vector3(4, 3, 0), outLayer, outCurve, at, 0.01f, true));
    EXPECT_EQ(outLayer, 0xFFFFFFFFu);
    EXPECT_EQ(outCurve, 0xFFFFFFFFu);
    EXPECT_EQ(at, Vector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f));
}

// No grid is made, so there is no ground to project on. Two points are refused and four accepted.
// Point i sits at i × 90 degrees, at (2 cos, 5, 2 sin); x and z need a tolerance because a float
// cosine of 90 degrees is not exactly 0, while y is the centre's own height and must match
// exactly.
TEST_F(TerrainQueryEditTest, CirclePointsOffTheTerrainKeepTheCentreHeight) {
    Array<Vector3, kMemTagDefault> points;
    EXPECT_FALSE(terrain->SearchActiveNodeProjectedCirclePoints(Vector3(0, 5, 0), 2.0f, 2, points));
    ASSERT_TRUE(terrain->SearchActiveNodeProjectedCirclePoints(Vector3(0, 5, 0), 2.0f, 4, points));
    const Vector3 expected[4] = {{2, 5, 0}, {0, 5, 2}, {-2, 5, 0}, {0, 5, -2}};
    ASSERT_EQ(points.GetCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(points[i].x, expected[i].x, 1e-5f) << i;
        EXPECT_EQ(points[i].y, 5.0f) << i;
        EXPECT_NEAR(points[i].z, expected[i].z, 1e-5f) << i;
    }
}

TEST_F(TerrainQueryEditTest, ReferenceSearchesHonourTheFlagAndEditingData) {
    MakeGrid(2, 2);
    ASSERT_TRUE(terrain->RebuildChunkTree());
    // The name goes straight into a tree node, so the tree has to be built first.
    tree().GetNodeAt(1).sAlbedoMapName = String("node1");
    uint32_t l = 0, m = 0;
    ASSERT_TRUE(terrain->AddMaterialLayer(l));
    terrain->SetMaterialLayerAlbedoMapNameAt(l, String("layerA"));
    ASSERT_TRUE(terrain->AddGeometryModifier(m));
    TerrainHeightMap* hills = NewHeightMap();
    hills->SetName(String("Hills"));
    terrain->SetGeometryModifierResourceAt(m, 0, hills);
    // The modifier's slot holds its own reference, so the map outlives this release and can still
    // be found by the searches.
    hills->Release();

    const ResourceRef node(Resource::kTypeTexture, String("node1")), layer(Resource::kTypeTexture, String("layerA")),
        map(Resource::kTypeHeightMap, String("Hills"));
    // The two switches act on different groups. Flag 0x80 drops the tree node's texture and keeps
    // the rest; skipEditing keeps the node's texture and drops the material layer's texture and
    // the modifier's height map.
    const struct {
        uint32_t flags;
        bool skipEditing;
        bool hasNode, hasLayer, hasMap;
    } cases[] = {{0, false, true, true, true}, {0x80, false, false, true, true}, {0, true, true, false, false}};
    for (const auto& c : cases) {
        terrain->SetFlags(c.flags);
        // A new array for each case keeps a reference found earlier from counting as found again.
        Array<ResourceRef, kMemTagDefault> refs;
        EXPECT_TRUE(terrain->SearchReferencedResources(Resource::kTypeAll, refs, false, c.skipEditing));
        // Tests for presence alone, so the order of the results and any further references do not
        // matter.
        auto has = [&](const ResourceRef& r) {
            for (const ResourceRef& x : refs)
                if (x == r) return true;
            return false;
        };
        EXPECT_EQ(has(node), c.hasNode) << c.flags << c.skipEditing;
        EXPECT_EQ(has(layer), c.hasLayer) << c.flags << c.skipEditing;
        EXPECT_EQ(has(map), c.hasMap) << c.flags << c.skipEditing;
    }
}

TEST_F(TerrainQueryEditTest, RaysMeetTheNodeMeshesOfTheLastUpdate) {
    MakeGrid(2, 2);
    for (uint32_t i = 0; i < 4; ++i) terrain->GetChunkAt(i)->oGeometryMap.Clear(0.0f, Vector3(0, 1, 0));
    ASSERT_TRUE(terrain->RebuildChunkTree());
    // The ray falls from y = 50 to y = -50 inside chunk 0 and meets the flat ground at y = 0. The
    // result is a squared distance: 50 × 50 = 2500.
    const Ray3 down(Vector3(10, 50, 10), Vector3(10, -50, 10));
    float d2 = -1.0f;
    EXPECT_FALSE(terrain->SearchNearestActiveNodeIntersection(down, &d2));  // no update yet
    Object* camera = scene->CreateObject(uint32_t(Object::kTypeCamera));
    ASSERT_NE(camera, nullptr);
    // High above the middle of the 64 × 64 grid. The calls run from source to user: the
    // translation, then the object, then its camera attributes, and last the tree, which picks its
    // active nodes from this camera.
    camera->GetTransform().SetTranslation(Vector3(32, 5000, 32), kGlobalSpace);
    camera->Update(true);
    camera->GetCameraAttributes()->OnObjectUpdate();
    tree().Update(camera);
    ASSERT_GT(tree().GetActiveNodeCount(), 0u);
    ASSERT_TRUE(terrain->SearchNearestActiveNodeIntersection(down, &d2));
    EXPECT_NEAR(d2, 2500.0f, 1.0f);
    // The distance output is optional; a caller that only needs to know whether there is a hit
    // passes null.
    EXPECT_TRUE(terrain->SearchNearestActiveNodeIntersection(down, nullptr));
    EXPECT_FALSE(terrain->SearchNearestActiveNodeIntersection(Ray3(Vector3(500, 50, 500), Vector3(500, -50, 500)), &d2));
}

// ---- Editing ----

TEST_F(TerrainQueryEditTest, SharedEdgesTakeTheMeanHeightAndNormal) {
    MakeGrid(2, 1);
    terrain->GetChunkAt(0)->oGeometryMap.Clear(10.0f, Vector3(0, 1, 0));
    // The normals are exactly opposite, so their mean is the zero vector, which has no length to
    // normalise by. The shared vertices must end with a y component of 0, not with the result of a
    // division by zero.
    terrain->GetChunkAt(1)->oGeometryMap.Clear(20.0f, Vector3(0, -1, 0));
    // Called for chunk 1 alone, yet both sides of the seam change: (10 + 20) / 2 = 15 is written
    // to chunk 0 as well, or a crack would remain.
    terrain->UnifyChunkBorders(1);
    const TerrainGeometryMap& a = terrain->GetChunkAt(0)->oGeometryMap;
    const TerrainGeometryMap& b = terrain->GetChunkAt(1)->oGeometryMap;
    for (uint32_t iz = 0; iz < 3; ++iz) {
        // Vertices are stored as 3 × ix + iz. Column 2 of chunk 0 meets column 0 of chunk 1 at the
        // same iz.
        const TerrainGeometryMap::Vertex& edgeA = a.GetVertices()[2 * 3 + iz];  // +X edge
        const TerrainGeometryMap::Vertex& edgeB = b.GetVertices()[0 * 3 + iz];  // -X edge
        EXPECT_EQ(edgeA.fHeight, 15.0f);
        EXPECT_EQ(edgeB.fHeight, 15.0f);
        EXPECT_EQ(edgeA.aNormal[1], 0);
        EXPECT_EQ(edgeB.aNormal[1], 0);
        EXPECT_EQ(a.GetVertices()[iz].fHeight, 10.0f);        // the far edges stay
        EXPECT_EQ(b.GetVertices()[2 * 3 + iz].fHeight, 20.0f);
    }

    // A single chunk has no neighbour to meet.
    ASSERT_TRUE(scene->CreateTerrain());
    // CreateTerrain does not update the fixture's pointer, and MakeGrid must work on the new
    // terrain.
    terrain = scene->GetTerrain();
    MakeGrid(1, 1);
    std::vector<float> before;
    for (uint32_t i = 0; i < 9; ++i) before.push_back(terrain->GetChunkAt(0)->oGeometryMap.GetVertices()[i].fHeight);
    terrain->UnifyChunksBorders();
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(terrain->GetChunkAt(0)->oGeometryMap.GetVertices()[i].fHeight, before[i]);
}

TEST_F(TerrainQueryEditTest, ChunkBoxRefreshRecomputesTheTerrainBoxOnlyAtItsBounds) {
    struct Case {
        const char* name;
        uint32_t chunk;
        float height;
        bool recomputed;
        float minY, maxY;
    };
    // The chunks start with height ranges 0 to 5, 2 to 6 and 1 to 10, so the terrain spans 0 to
    // 10. Raising chunk 0 to 3 leaves chunk 2 with the lowest point, 1. Flattening chunk 2 to 4
    // leaves chunk 1 with the highest, 6. Chunk 1 touches neither bound, so changing it cannot
    // shrink the whole.
    const Case cases[] = {
        {"raising the lowest", 0, 3.0f, true, 1.0f, 10.0f},
        {"lowering the highest", 2, 4.0f, true, 0.0f, 6.0f},
        {"a middle chunk", 1, 4.0f, false, 0.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(scene->CreateTerrain());
        terrain = scene->GetTerrain();
        MakeGrid(3, 1);
        const float ranges[3][2] = {{0, 5}, {2, 6}, {1, 10}};
        for (uint32_t i = 0; i < 3; ++i) {
            const Box b = terrain->GetChunkBoundingBox(i);
            // Only the heights are replaced; x and z stay, so the chunks keep their places in the
            // grid.
            terrain->SetChunkBoundingBoxAt(i, Box(Vector3(b.vMin.x, ranges[i][0], b.vMin.z),
                                                  Vector3(b.vMax.x, ranges[i][1], b.vMax.z)));
        }
        terrain->ComputeBoundingBox();
        const Box marker(Vector3(-1, -1, -1), Vector3(1, 1, 1));
        // The tree's box serves as a detector. A recompute passes the terrain's new box to the
        // tree and replaces the marker; if none happens, the marker stays. It must be set after
        // the ComputeBoundingBox call above, which would overwrite it.
        tree().SetTerrainBox(marker);
        terrain->GetChunkAt(c.chunk)->oGeometryMap.Clear(c.height, Vector3(0, 1, 0));
        terrain->UpdateChunkBoundingBoxAt(c.chunk);
        EXPECT_EQ(terrain->GetChunkBoundingBox(c.chunk).vMin.y, c.height);
        EXPECT_EQ(terrain->GetChunkBoundingBox(c.chunk).vMax.y, c.height);
        EXPECT_EQ(terrain->GetBoundingBox().vMin.y, c.minY);
        EXPECT_EQ(terrain->GetBoundingBox().vMax.y, c.maxY);
        EXPECT_EQ(tree().GetTerrainBox().vMin == terrain->GetBoundingBox().vMin, c.recomputed);
    }
}

TEST_F(TerrainQueryEditTest, BrushQuadSwapsTheCentreAxes) {
    Array<GFXVertexV1N1T2, kMemTagDefault> quad;
    // Centre (10, 20) becomes x = 20, z = 10, and the size (4, 2) is swapped too: 4 along z and 2
    // along x. That gives x from 19 to 21 and z from 8 to 12. The 123 shows in none of the checked
    // corners, whose y is 0.
    ASSERT_TRUE(terrain->ComputeSplatVertices(Vector2(10, 20), Vector2(4, 2), 123.0f, quad));
    ASSERT_EQ(quad.GetCount(), 4u);
    const Vector3 corners[4] = {{19, 0, 8}, {21, 0, 8}, {21, 0, 12}, {19, 0, 12}};
    // The texture axes follow the same swap: the first coordinate runs from -1 to 1 along z, the
    // second along x.
    const Vector2 uvs[4] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(quad[i].vPosition, corners[i]) << i;
        EXPECT_EQ(quad[i].vTexCoord0, uvs[i]) << i;
    }
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
