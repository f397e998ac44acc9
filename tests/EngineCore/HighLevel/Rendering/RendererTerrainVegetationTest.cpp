// The terrain's vegetation pass through the draw observer (grass caps and the
// layer filters, mesh instances with their own matrix, lights, level of
// detail and fade) and the terrain's shadow receivers and casters.
#include <cmath>
#include <set>
#include <vector>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "tests/EngineCore/HighLevel/Scene/SceneWalledGround.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

using Layer = TerrainVegetationLayer;

// Each mesh draw with the model matrix set before it; each grass draw's arguments.
class VegetationRecorder : public GFXDrawObserver {
public:
    // Both pointers are kept for identity checks and not read through, so a test can tell which
    // instance's matrix and which level of detail's index buffer a draw used. The lights field is
    // the sum of the point and directional lights on the device.
    struct MeshDraw {
        const void* model;
        const void* indices;
        float opacity;
        size_t lights;
        bool depthTest, depthWrite;
    };
    struct GrassDraw {
        uint32_t count;
        const void* anchors;
        float alphaReference, windAmplitude, windSpeed;
    };
    // Device state is copied at the moment of the call, because a later draw in the same pass may
    // change the lights, the depth flags or the index source.
    void OnDeviceCall(GFXDevice& device, const GFXDrawCall& call) override {
        const GFXDeviceInputDatas& in = device.GetInputs();
        // A draw call does not carry its matrix, so the last one set is remembered here and
        // attached to the draws that follow it.
        if (call.kind == GFXDrawCall::kSetModelMatrix) model = call.p0;
        if (call.kind == GFXDrawCall::kDraw)
            meshes.push_back(MeshDraw{model, device.GetIndexSource(), call.f[0],
                                      size_t(in.pointLights.GetCount() + in.dirLights.GetCount()), in.depthTest,
                                      in.depthWrite});
        if (call.kind == GFXDrawCall::kDrawGrass)
            grass.push_back(GrassDraw{call.i0, call.p1, call.f[0], call.f[1], call.f[2]});
        if (call.kind == GFXDrawCall::kDrawGrassBegin) ++grassBegins;
    }
    // The remembered matrix pointer survives a clear. A draw recorded before a new matrix call
    // would therefore still show the old pointer.
    void Clear() {
        meshes.clear();
        grass.clear();
        grassBegins = 0;
    }
    const void* model = nullptr;
    std::vector<MeshDraw> meshes;
    std::vector<GrassDraw> grass;
    int grassBegins = 0;
};

class RendererTerrainVegetationTest : public RendererFixture {
protected:
    // The shadow creator is replaced before the base SetUp, so that pLast can be read as soon as
    // that call returns. The draw observer goes in last, which keeps the set-up frame out of the
    // recorded draws.
    void SetUp() override {
        RendererManagerCreators::Get().shadow = &RecordingShadows::Create;
        RendererFixture::SetUp();
        shadows = RecordingShadows::pLast;
        ASSERT_NE(shadows, nullptr);
        ASSERT_TRUE(scene->CreateTerrain());
        terrain = scene->GetTerrain();
        // The tests rely on this position: it is the eye point in the size factor checks, and the
        // instances and chunks are placed along negative z in front of it.
        camera = AddCamera(true, Vector3(1, 5, 8));
        renderer->DrawFrame(scene, true);  // makes the scene current
        ASSERT_TRUE(renderer->SetupCamera(camera, nullptr));
        device->SetDrawObserver(&draws);
    }
    void TearDown() override {
        // The device must stop pointing at draws before this object is destroyed, so the fixture's
        // own observer is put back first.
        device->SetDrawObserver(&recorder);
        // Stays null in tests that never call MeshModel. The references taken by the test are
        // dropped while the fixture is still up.
        if (model) model->Release();
        for (RefCounter* r : owned) r->Release();
        RendererFixture::TearDown();
        // A default-constructed set of creators undoes the replacement made in SetUp, so the
        // recording shadow manager does not leak into the next test.
        RendererManagerCreators::Get() = RendererManagerCreators();
    }
    // A layer of `type` with `count` visible instances, farthest first: instance
    // i at (0, 0, -(count - i)) with fade i mod 256.
    Layer& AddLayer(uint8_t type, uint32_t count, uint32_t cap = Layer::kDefaultMaxVisibleInstances,
                    uint8_t flags = 0) {
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a reference.
        uint32_t l = 0;
        EXPECT_TRUE(terrain->AddVegetationLayer(l));
        Layer& layer = *terrain->GetVegetationLayerAt(l);
        layer.iType = type;
        layer.iFlags = flags;
        layer.iMaxVisibleInstances = cap;
        for (uint32_t i = 0; i < count; ++i) {
            GFXEntityAnchor a;
            // Row 3 holds the translation. With a count of 500, instance 0 is at z -500, instance
            // 300 at z -200 and instance 499 at z -1, so the nearest instances form the tail of
            // the array.
            a.oTransform.m[3][2] = -float(count - i);
            // The low byte of the colour is the fade and the upper three stay constant; instance
            // 300, for example, gets 300 - 256 = 44, or 0x2C.
            a.oColor = GFXColor(0x80808000u | (i & 0xFFu));
            layer.aVisibleInstances.Add(a);
        }
        return layer;
    }
    // Creates an active, dynamic point light through the scene and does not add it to the owned
    // list. Update runs last, once position, type and range are all set.
    Object* Light(const Vector3& at, float range) {
        Object* o = scene->CreateObject(Object::kTypeLight);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        ObjectLightAttributes& l = *o->GetLightAttributes();
        l.SetType(ObjectLightAttributes::kTypePoint);
        l.iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
        l.fRange = range;
        l.oColor = GFXColor(0xFFFFFFFFu);
        o->Update(true);
        return o;
    }
    // A shape model whose template holds a unit box mesh drawn with `material`.
    GFXMesh* MeshModel(GFXMaterial* material) {
        // The created mesh goes into owned and the model into its member, both to be released in
        // TearDown. Call this once per test, since a second call would overwrite the model pointer
        // without releasing the first.
        GFXMesh* mesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&mesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh->CreateSubset(), Vector3(1, 1, 1),
                                                                Vector3(0, 0, 0)));
        // The bounds are computed after the box is generated; the level of detail test derives its
        // expected size factors from this sphere.
        mesh->ComputeBoundingVolumes();
        owned.push_back(mesh);
        model = ObjectModel::GetFactory()->CreateObjectModel(Object::kTypeShape);
        Object* o = model ? model->GetDefaultObject() : nullptr;
        EXPECT_NE(o, nullptr);
        // Returns the mesh even on failure, so the caller has to check the model itself before
        // going on.
        if (!o) return mesh;
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        auto* instance = dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
        EXPECT_NE(instance, nullptr);
        if (instance && material) EXPECT_TRUE(instance->SetMaterial(0, material));
        return mesh;
    }

    RecordingShadows* shadows = nullptr;
    // Borrowed from the scene. It has to be fetched again whenever a test destroys or recreates
    // the terrain.
    Terrain* terrain = nullptr;
    Object* camera = nullptr;
    ObjectModel* model = nullptr;
    VegetationRecorder draws;
    // References the test itself holds, released in the order they were added.
    std::vector<RefCounter*> owned;
};

TEST_F(RendererTerrainVegetationTest, GrassDrawsTheNearestInstancesOfTheLayersThePassShows) {
    const uint32_t all = Layer::kDefaultMaxVisibleInstances;
    const struct {
        const char* what;
        uint32_t count, cap;
        uint8_t flags;
        bool reflection, refraction;
        // The index of the first anchor handed to the device, which is count minus drawn when
        // anything is drawn: 500 - 200 = 300, or 50 - 50 = 0 under the cap.
        uint32_t first, drawn;  // drawn 0: no grass draw
    } cases[] = {
        {"capped: the nearest 200 of 500", 500, 200, 0, false, false, 300, 200},
        {"under the cap: all", 50, all, 0, false, false, 0, 50},
        {"cap 0", 500, 0, 0, false, false, 0, 0},
        {"no instances", 0, all, 0, false, false, 0, 0},
        {"hidden", 10, all, Layer::kFlagHidden, false, false, 0, 0},
        {"reflection, layer not reflected", 10, all, Layer::kFlagInRefractions, true, false, 0, 0},
        {"reflection, layer reflected", 10, all, Layer::kFlagInReflections, true, false, 0, 10},
        {"refraction, layer not refracted", 10, all, Layer::kFlagInReflections, false, true, 0, 0},
        {"refraction, layer refracted", 10, all, Layer::kFlagInRefractions, false, true, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty terrain, so a single grass draw can be tied to the one
        // layer added below.
        terrain->RemoveAllVegetationLayers();
        Layer& layer = AddLayer(Layer::kTypeGrass, c.count, c.cap, c.flags);
        // These three values are exact in binary floating point, which is why they can be compared
        // with EXPECT_EQ after passing through the device call.
        layer.fAlphaRef = 0.25f;
        layer.fWindAmplitude = 0.5f;
        layer.fWindSpeed = 3.0f;
        renderer->bReflectionPass = c.reflection;
        renderer->bRefractionPass = c.refraction;
        draws.Clear();
        EXPECT_TRUE(renderer->DrawTerrainVegetation(camera, true));
        // Reset before the checks, because a failing ASSERT leaves the test at once and would
        // otherwise leave a pass flag set.
        renderer->bReflectionPass = renderer->bRefractionPass = false;
        EXPECT_TRUE(draws.meshes.empty());
        if (c.drawn == 0) {
            EXPECT_TRUE(draws.grass.empty());
            continue;
        }
        ASSERT_EQ(draws.grass.size(), 1u);
        EXPECT_EQ(draws.grassBegins, 1);
        EXPECT_EQ(draws.grass[0].count, c.drawn);
        // The address must lie inside the layer's own array: the cap is applied by starting
        // further along, so 300 to 499 are drawn in one run and no anchors are copied.
        EXPECT_EQ(draws.grass[0].anchors, &layer.aVisibleInstances[c.first]);
        EXPECT_EQ(draws.grass[0].alphaReference, 0.25f);
        EXPECT_EQ(draws.grass[0].windAmplitude, 0.5f);
        EXPECT_EQ(draws.grass[0].windSpeed, 3.0f);
    }
}

TEST_F(RendererTerrainVegetationTest, DeviceStateWithAndWithoutVegetation) {
    scene->GetEnvironment().iAmbientColor = 0x102030FFu;
    GFXDeviceInputDatas& in = device->GetInputs();
    const struct {
        const char* what;
        // The cases build on each other: the first destroys the terrain, the second recreates it
        // without layers and the third adds a layer to it.
        bool terrain, layer, heightFog;
        uint32_t ambient;  // the device's after the pass
    } cases[] = {
        {"no terrain", false, false, false, 0x0A0B0CFFu},
        {"no layer, height fog", true, false, true, 0x0A0B0CFFu},
        {"a layer: the scene's ambient", true, true, false, 0x102030FFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.terrain) scene->DestroyTerrain();
        if (c.terrain && !scene->GetTerrain()) ASSERT_TRUE(scene->CreateTerrain());
        // The old pointer is stale once the terrain has been destroyed, and AddLayer works through
        // this member.
        terrain = scene->GetTerrain();
        // A layer without instances is enough to bring in the scene's ambient colour, although it
        // leads to no grass draw.
        if (c.layer) AddLayer(Layer::kTypeGrass, 0);
        renderer->bHeightFog = c.heightFog;
        // Ambient and colour write start at values the pass has to change, or has to leave alone.
        // Without a layer the preset ambient must survive, while colour write must come back on in
        // all three cases.
        in.ambientColor = GFXColor(0x0A0B0CFFu);
        in.colorWrite = false;
        draws.Clear();
        EXPECT_TRUE(renderer->DrawTerrainVegetation(camera, true));
        EXPECT_TRUE(in.colorWrite);
        // The two kinds of fog exclude each other: ordinary fog is on exactly when height fog is
        // off, even if there is no terrain to draw.
        EXPECT_EQ(in.fogEnabled, !c.heightFog);
        EXPECT_EQ(in.heightFog, c.heightFog);
        Matrix44 m;
        device->GetModelMatrix(&m);
        EXPECT_TRUE(m == Matrix44()) << "identity";
        EXPECT_EQ(in.ambientColor.GetValue(), c.ambient);
        EXPECT_TRUE(draws.grass.empty());
    }
    renderer->bHeightFog = false;
}

TEST_F(RendererTerrainVegetationTest, MeshInstancesGetTheirOwnMatrixLightsDetailAndFade) {
    GFXMaterial* material = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&material));
    owned.push_back(material);
    // Needed for the light counts below; with this switched off the same instances are drawn with
    // no lights.
    material->SetDynLightingReceiver(true);
    GFXMesh* mesh = MeshModel(material);
    ASSERT_NE(model, nullptr);
    GFXMeshSubset* subset = mesh->GetSubsetAt(0);

    // Far (and faded) first, then near, scaled twice, under a light.
    const Vector3 nearAt(1, 5, -5), farAt(1, 5, -60);  // straight ahead
    // The range of 1 covers the near instance, where the light sits, but not the far one 55 units
    // further on.
    Object* light = Light(nearAt, 1.0f);
    ASSERT_NE(light, nullptr);
    // The light list has to be filled before the vegetation pass is called directly, and the next
    // check makes sure the light got into it.
    renderer->SetupDisplayLists(camera, true);
    ASSERT_EQ(renderer->GetLights().GetCount(), 1u);

    uint32_t l = 0;
    ASSERT_TRUE(terrain->AddVegetationLayer(l));
    terrain->SetVegetationLayerTypeAt(l, Layer::kTypeMesh);
    terrain->SetVegetationLayerMeshModelAt(l, model);
    Layer& layer = *terrain->GetVegetationLayerAt(l);
    GFXEntityAnchor far, near;
    far.oTransform.m[3][0] = farAt.x, far.oTransform.m[3][1] = farAt.y, far.oTransform.m[3][2] = farAt.z;
    far.oColor = GFXColor(0xFFFFFF66u);
    // A scale of 2 on the diagonal doubles both the radius of the mesh's sphere and the offset of
    // its centre, hence the two factors of 2 in the near formula below.
    for (int r = 0; r < 3; ++r) near.oTransform.m[r][r] = 2.0f;
    near.oTransform.m[3][0] = nearAt.x, near.oTransform.m[3][1] = nearAt.y, near.oTransform.m[3][2] = nearAt.z;
    near.oColor = GFXColor(0xFFFFFFFFu);
    // Added farthest first, the order the pass expects, so index 0 is the far instance and index 1
    // the near one, while the draws come out the other way round.
    layer.aVisibleInstances.Add(far);
    layer.aVisibleInstances.Add(near);

    // A coarser level between the two instances' size factors:
    // radius x 2 / distance x the camera's factor, clamped to 1.
    const Sphere& local = mesh->GetBoundingSphere();
    const float f = camera->GetCameraAttributes()->fScreenSizeFactor;
    const Vector3 eye(1, 5, 8);
    // With a mesh centred on its origin the distances are 8 + 5 = 13 and 8 + 60 = 68. Before the
    // camera's factor and the clamp that gives 4r / 13, about 0.31r, for the near instance and 2r
    // / 68, about 0.03r, for the far one.
    const float sNear = std::fmin(2.0f * local.fRadius * 2.0f / (nearAt + local.vCenter * 2.0f - eye).GetLength() * f, 1.0f);
    const float sFar = local.fRadius * 2.0f / (farAt + local.vCenter - eye).GetLength() * f;
    // The midpoint separates the two instances only if the factors really differ, so this is
    // checked before the level is added.
    ASSERT_LT(sFar, sNear);
    GFXIndexBuffer* level = nullptr;
    // The buffer is never filled; the test needs just its address, to recognise the coarser level
    // in the recorded draws.
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 3, &level));
    owned.push_back(level);
    // A level applies to size factors below its threshold. The midpoint puts the far instance on
    // this level and leaves the near one on the subset's own index buffer.
    ASSERT_TRUE(subset->AddLOD(level, 0.5f * (sNear + sFar)));

    draws.Clear();
    EXPECT_TRUE(renderer->DrawTerrainVegetation(camera, true));
    ASSERT_EQ(draws.meshes.size(), 2u);
    // Nearest first.
    EXPECT_EQ(draws.meshes[0].model, &layer.aVisibleInstances[1].oTransform);
    EXPECT_EQ(draws.meshes[0].indices, subset->GetIB());
    EXPECT_EQ(draws.meshes[0].lights, 1u);
    EXPECT_FLOAT_EQ(draws.meshes[0].opacity, 1.0f);
    EXPECT_EQ(draws.meshes[1].model, &layer.aVisibleInstances[0].oTransform);
    EXPECT_EQ(draws.meshes[1].indices, level);
    EXPECT_EQ(draws.meshes[1].lights, 0u) << "the light does not reach the far instance";
    // The low byte of the anchor's colour becomes the opacity: 0x66 is 102, and 102 / 255 = 0.4.
    EXPECT_FLOAT_EQ(draws.meshes[1].opacity, float(0x66) / 255.0f);
    // The faded instance must test and write depth just like the opaque one.
    for (const auto& d : draws.meshes) EXPECT_TRUE(d.depthTest && d.depthWrite);

    // Only the nearest under a cap of 1; nothing under a cap of 0 or when
    // the material takes no dynamic light.
    const struct {
        const char* what;
        uint32_t cap;
        bool lit;
        // The lights are those of the first draw. An unlit material still has both instances
        // drawn, but with no light on them.
        size_t draws, lights;
    } cases[] = {
        {"cap 1", 1, true, 1, 1},
        {"cap 0", 0, true, 0, 0},
        {"unlit material", 2, false, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        layer.iMaxVisibleInstances = c.cap;
        material->SetDynLightingReceiver(c.lit);
        draws.Clear();
        renderer->DrawTerrainVegetation(camera, true);
        ASSERT_EQ(draws.meshes.size(), c.draws);
        // Guarded because a cap of 0 leaves no first draw to look at. Under the other caps the
        // first draw is the near instance, at index 1.
        if (c.draws) EXPECT_EQ(draws.meshes[0].model, &layer.aVisibleInstances[1].oTransform);
        if (c.draws) EXPECT_EQ(draws.meshes[0].lights, c.lights);
    }

    // A model without a mesh draws nothing.
    model->GetDefaultObject()->GetShapeAttributes()->DestroyMeshInstance();
    // A cap of 2 would admit both instances, so the empty result can come only from the missing
    // mesh. The pass still reports success.
    layer.iMaxVisibleInstances = 2;
    draws.Clear();
    EXPECT_TRUE(renderer->DrawTerrainVegetation(camera, true));
    EXPECT_TRUE(draws.meshes.empty());
}

TEST_F(RendererTerrainVegetationTest, InstanceSphereBoundsRotatedAndScaledMeshes) {
    // The sine and cosine of 45 degrees, about 0.7071.
    const float h = std::sqrt(0.5f);
    const struct {
        const char* what;
        // Points are row vectors, so rows 0 to 2 are the axes and row 3 the translation. The
        // radius grows with the longest axis: the axes 1, 3, 1 turn radius 1 into 3. In the
        // rotated case the diagonal holds 0.7071 but the axis lengths are 1, so radius 2 stays 2.
        float rows[4][4];
        Sphere local;
        // The centre is the transformed local centre plus the translation divided by its w: (4, 6,
        // 8) with w 2 gives (2, 3, 4), while w 0 adds nothing instead of dividing by zero. The
        // radius is not divided by w.
        Vector3 centre;
        float radius;
    } cases[] = {
        {"identity", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 4, 5, 1}}, Sphere(Vector3(0, 1, 0), 1), Vector3(3, 5, 5), 1},
        {"45 degrees about Y", {{h, 0, -h, 0}, {0, 1, 0, 0}, {h, 0, h, 0}, {0, 0, 0, 1}}, Sphere(Vector3(1, 0, 0), 2),
         Vector3(h, 0, -h), 2},
        {"taller than wide", {{1, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, Sphere(Vector3(0, 1, 0), 1),
         Vector3(0, 3, 0), 3},
        {"translation with w 2", {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {4, 6, 8, 2}}, Sphere(Vector3(), 1),
         Vector3(2, 3, 4), 2},
        {"w 0: no translation", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 6, 8, 0}}, Sphere(Vector3(), 1),
         Vector3(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Matrix44 m;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) m.m[r][k] = c.rows[r][k];
        const Sphere s = Renderer::ComputeVegetationInstanceSphere(m, c.local);
        EXPECT_NEAR(s.vCenter.x, c.centre.x, 1e-5f);
        EXPECT_NEAR(s.vCenter.y, c.centre.y, 1e-5f);
        EXPECT_NEAR(s.vCenter.z, c.centre.z, 1e-5f);
        EXPECT_NEAR(s.fRadius, c.radius, 1e-5f);
    }
    // The size factor: 0 at the eye, clamped to 1 near it.
    EXPECT_EQ(Renderer::ComputeVegetationSizeFactor(camera, Sphere(Vector3(1, 5, 8), 1)), 0.0f);
    EXPECT_EQ(Renderer::ComputeVegetationSizeFactor(camera, Sphere(Vector3(1, 5, 7), 100)), 1.0f);
    EXPECT_EQ(Renderer::ComputeVegetationSizeFactor(nullptr, Sphere(Vector3(1, 5, 7), 1)), 0.0f);
}

// A column of three chunks straight ahead of the camera at (1, 5, 8), each a
// leaf of the chunk tree made active with its mesh.
class RendererTerrainShadowsTest : public RendererTerrainVegetationTest {
protected:
    // The tree is rebuilt after the chunks have their bounds, positions and geometry maps, and
    // then updated with the camera to choose its active nodes. The later checks confirm the
    // starting point the shadow cases assume: three active nodes, each with a mesh and in view.
    void SetUp() override {
        RendererTerrainVegetationTest::SetUp();
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t at = 0;
            ASSERT_TRUE(terrain->AddChunk(at));
            // The chunks start at z -104, -72 and -40 and are 32 deep, so together they span z
            // -104 to -8. In x they run from -15 to 17, centred on the camera's x of 1.
            const float z = -104.0f + 32.0f * float(i);
            terrain->SetChunkBoundingBoxAt(at, Box(Vector3(-15, 0, z), Vector3(17, 8, z + 32)));
            terrain->SetChunkPositionAt(at, Vector3(1, 0, z + 16));
            ASSERT_TRUE(terrain->GetChunkAt(at)->oGeometryMap.SetSize(3));
        }
        ASSERT_TRUE(terrain->RebuildChunkTree());
        terrain->SetNodeScreenSizeThreshold(0.0f);  // every leaf
        terrain->GetChunkTree().Update(camera);
        const TerrainChunkTree& tree = terrain->GetChunkTree();
        ASSERT_EQ(tree.GetActiveNodeCount(), 3u);
        for (uint32_t j = 0; j < 3; ++j) {
            Object* o = tree.GetNodeAt(tree.GetActiveNodeAt(j).iNode).pObject;
            ASSERT_NE(o, nullptr);
            ASSERT_NE(o->GetShapeAttributes()->GetMeshInstance(), nullptr);
            ASSERT_TRUE(renderer->IsInFrustum(o));
            nodes.push_back(o);
            // Without a sector, visibility between sectors cannot hide a node until a case assigns
            // one.
            o->SetSectorIndex(Object::kNoSector);
        }
    }
    // A set makes the comparison independent of list order, but it also swallows duplicates, so
    // those need a separate count check.
    static std::set<Object*> Set(const RendererShadowManager::ObjectList& list) {
        return std::set<Object*>(list.begin(), list.end());
    }
    // Index j matches bit j of the masks in the test below. This need not be the order in which
    // the chunks were added.
    std::vector<Object*> nodes;  // in active-node order
};

TEST_F(RendererTerrainShadowsTest, ActiveNodesBecomeReceiversAndCasters) {
    SceneSectorManager* sectors = scene->GetSectorManager();
    ASSERT_NE(sectors, nullptr);
    // Supplies a sector for the eye position and one that cannot be seen from there. It has to
    // live as long as the cases that use the hidden sector.
    SceneTesting::HiddenSectorScope scope(*sectors, Vector3(1, 5, 8));
    ASSERT_NE(scope.EyeSector(), SceneSectorManager::kNone);
    ASSERT_NE(scope.Hidden(), SceneSectorManager::kNone);
    // Saved so that a case after one that looks back can face the chunks again.
    const Quaternion ahead = camera->GetTransform().GetRotation(kGlobalSpace);
    const TerrainChunkTree& tree = terrain->GetChunkTree();
    // The masks clear single bits: kAll & ~2 is 5, nodes 0 and 2, and kAll & ~4 is 3, nodes 0 and
    // 1.
    enum : int { kAll = 7, kNone = 0 };  // bit j: active node j
    const struct {
        const char* what;
        // Bit 0x04 makes the active nodes receivers and bit 0x08 makes them casters. Receivers
        // must also be in the frustum and in a visible sector; casters need neither, since
        // something out of view can still throw a shadow into it.
        uint32_t flags;
        bool lookBack;
        int hidden;    // node put in a sector the camera's cannot see; -1 none
        int meshless;  // node whose mesh is taken away; -1 none
        int receivers, casters;
    } cases[] = {
        {"neither flag", 0, false, -1, -1, kNone, kNone},
        {"other terrain bits only", 0x10 | 0x02, false, -1, -1, kNone, kNone},
        {"receivers in view", 0x04, false, -1, -1, kAll, kNone},
        {"receivers, one node hidden by sectors", 0x04, false, 1, -1, kAll & ~2, kNone},
        {"receivers looking away", 0x04, true, -1, -1, kNone, kNone},
        {"casters also outside the frustum", 0x08, true, -1, -1, kNone, kAll},
        {"casters ignore sectors", 0x08, false, 0, -1, kNone, kAll},
        {"both", 0x0C, false, 2, -1, kAll & ~4, kAll},
        {"a node without mesh is neither", 0x0C, false, -1, 1, kAll & ~2, kAll & ~2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        terrain->SetFlags(c.flags);
        // Undoes the sector a previous case may have given to one of the nodes.
        for (Object* o : nodes) o->SetSectorIndex(Object::kNoSector);
        if (c.hidden >= 0) nodes[c.hidden]->SetSectorIndex(scope.Hidden());
        // The node stays in the active list without its mesh, so the pass has to check for the
        // mesh itself.
        if (c.meshless >= 0) terrain->GetChunkTree().DestroyNodeMesh(tree.GetActiveNodeAt(c.meshless).iNode);
        // A quaternion with a zero real part is a half turn, which puts all three chunks behind
        // the camera.
        camera->GetTransform().SetRotation(c.lookBack ? Quaternion(0, 1, 0, 0) : ahead, kGlobalSpace);
        camera->Update(true);
        // The camera is updated and set up again after the turn, so that the frustum used by
        // PrepareShadows matches the new direction.
        ASSERT_TRUE(renderer->SetupCamera(camera, nullptr));
        // Stale entries are dropped first.
        shadows->receivers.Add(camera);
        // The camera is never a terrain node, so if either list were not emptied first it would
        // show up as an extra entry in the comparison.
        shadows->casters.Add(camera);
        EXPECT_TRUE(renderer->PrepareShadows(camera));
        std::set<Object*> receivers, casters;
        for (int j = 0; j < 3; ++j) {
            if (c.receivers & (1 << j)) receivers.insert(nodes[j]);
            if (c.casters & (1 << j)) casters.insert(nodes[j]);
        }
        EXPECT_EQ(Set(shadows->receivers), receivers);
        EXPECT_EQ(Set(shadows->casters), casters);
        // Compares the raw list length with the set's size, which catches a node added twice.
        EXPECT_EQ(shadows->receivers.GetCount(), receivers.size()) << "each node once";
        // Puts the mesh back so that a case placed after this one starts with three complete
        // nodes.
        if (c.meshless >= 0) ASSERT_TRUE(terrain->GetChunkTree().BuildNodeMesh(tree.GetActiveNodeAt(c.meshless).iNode));
    }
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
