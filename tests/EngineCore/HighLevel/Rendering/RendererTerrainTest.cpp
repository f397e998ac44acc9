// The terrain's ground and road steps of a camera pass, recorded at every
// device draw: occluders and translation-only node matrices, fog by node
// height, dynamic lights, the per-node base-map and lightmap mappings,
// per-pixel lighting, the editor display modes, sector culling, and the road
// step's state.
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneTerrainSource.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "tests/EngineCore/HighLevel/Scene/SceneWalledGround.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

// The state of every device draw.
struct GroundDraw {
    // Bit 0 of the draw call's second integer argument.
    bool wireframe;
    Matrix44 model;
    bool fog, heightFog;
    uint32_t lights;
    // Colour of the first directional light, or 0 when there is none; point lights count in lights
    // but never show here.
    uint32_t firstLightColor;
    uint32_t ambient;
    bool perPixel;
    // The map and source pointers are kept for comparing identity only and are never followed, so
    // an entry may outlive what it points to.
    const void* baseMap;
    const void* normalMap;
    int modifierFlags;  // -1 without a modifier
    float modifier[4];  // offset u, v, scale u, v
    uint32_t lightMapFlags;
    float lightMap[4];  // offset u, v, scale u, v
    const void* lightMapTexture;
    const void* lightMapSource;
    const void* vertexSource;
};

// Copies the device state at the moment of each draw, since the renderer changes material maps,
// matrices and modifiers between nodes. The list starts over at each begin-scene call, so after a
// frame it holds the draws of the last scene begun.
class GroundDraws : public GFXDrawObserver {
public:
    void OnDeviceCall(GFXDevice& device, const GFXDrawCall& call) override {
        if (call.kind == GFXDrawCall::kBeginScene) draws.clear();
        if (call.kind != GFXDrawCall::kDraw) return;
        const GFXDeviceInputDatas& in = device.GetInputs();
        // Zeroes the entry, so a modifier that is absent reads as four zeros. Zero is also a real
        // flag value, which is why modifierFlags is set to -1 below.
        GroundDraw d{};
        d.wireframe = (call.i1 & 1) != 0;
        device.GetModelMatrix(&d.model);
        d.fog = in.fogEnabled, d.heightFog = in.heightFog;
        d.lights = in.dirLights.GetCount() + in.pointLights.GetCount();
        // The count is tested first because an empty list has no element 0 to read.
        d.firstLightColor = in.dirLights.GetCount() ? in.dirLights[0]->color.GetValue() : 0u;
        d.ambient = in.ambientColor.GetValue();
        const GFXMaterial* m = device.GetMaterial();
        d.perPixel = m && (m->GetFlags() & GFXMaterial::kFlagPerPixelDynLighting);
        d.baseMap = m ? m->GetBaseMap() : nullptr;
        d.normalMap = m ? m->GetNormalMap() : nullptr;
        d.modifierFlags = -1;
        // Both the material and its modifier may be null; in either case the -1 stays.
        if (const GFXMaterial::TextureMappingModifier* mod = m ? m->GetBaseMapModifier() : nullptr) {
            d.modifierFlags = mod->iAnimationFlags;
            const float v[4] = {mod->oOffsetU.fBase, mod->oOffsetV.fBase, mod->oScaleU.fBase, mod->oScaleV.fBase};
            for (int k = 0; k < 4; ++k) d.modifier[k] = v[k];
        }
        const GFXTextureMappingModifier& l = in.lightMapModifier;
        d.lightMapFlags = l.flags;
        const float lv[4] = {l.offsetU.fBase, l.offsetV.fBase, l.scaleU.fBase, l.scaleV.fBase};
        for (int k = 0; k < 4; ++k) d.lightMap[k] = lv[k];
        d.lightMapTexture = in.lightMap;
        d.lightMapSource = in.lightMapSource;
        // Read during the draw, because the buffer is unbound again once the ground step is done.
        d.vertexSource = device.GetVertexSource();
        draws.push_back(d);
    }
    std::vector<GroundDraw> draws;
};

// An occlusion manager that hides nothing and only notes which objects it was given as occluders.
// It reports itself enabled and answers 0 for each object, so occlusion never removes a draw the
// tests count.
class RecordingOccluders : public RendererOcclusionManager {
public:
    // The renderer asks for its manager through a plain creator function, so this static is how
    // the fixture gets hold of the object made. It points to the newest one, and the fixture does
    // not delete it.
    static RecordingOccluders* pLast;
    static RendererOcclusionManager* Create() { return pLast = new RecordingOccluders(); }
    void SetRenderer(Renderer*) override {}
    void SetEnabled(bool) override {}
    bool IsEnabled() const override { return true; }
    void CollectResults() override {}
    void AddQuery(Object*) override {}
    // Duplicates are kept, so a test can notice a node that was added twice.
    void AddOccluder(Object* o) override { occluders.push_back(o); }
    void SubmitQueries() override {}
    uint32_t GetOccludedCount(const Object*) const override { return 0; }
    std::vector<Object*> occluders;
};
RecordingOccluders* RecordingOccluders::pLast = nullptr;

// Run just before the ground step draws (after the frame's terrain update):
// the tests adjust the active nodes there. A map pass is forced when asked.
std::function<void(Terrain&)> gBeforeGround;
// Like the hook above, a global because the slot is a plain function. It outlives a test, so
// TearDown resets both.
bool gMapPass = false;

bool GroundSlot(Renderer& r, Object* camera, bool mainPass) {
    if (gBeforeGround) gBeforeGround(*r.GetCurrentScene()->GetTerrain());
    // The flag can only turn a main pass into a map pass; a pass that was not a main one stays as
    // it is.
    return r.DrawTerrainBase(camera, mainPass && !gMapPass);
}

class RendererTerrainTest : public RendererFixture {
protected:
    void SetUp() override {
        // The creator has to be in place before the base SetUp, which makes the renderer and with
        // it the manager. Afterwards pLast is the manager of this test's renderer.
        RendererManagerCreators::Get().occlusion = &RecordingOccluders::Create;
        RendererFixture::SetUp();
        occluders = RecordingOccluders::pLast;
        renderer->SetPassSlot(Renderer::kSlotTerrainBase, &GroundSlot);
        // Takes the place of the fixture's own recorder on the device, so these tests read
        // ground.draws and not recorder.calls.
        device->SetDrawObserver(&ground);
        // Looking along -Z at the 2 x 2 chunks of X, Z [0, 64] from their south.
        camera = AddCamera(true, Vector3(32, 6, 90));
        camera->GetCameraAttributes()->fFieldOfView = 1.2f;
        ASSERT_TRUE(scene->CreateTerrain());
        terrain = scene->GetTerrain();
        terrain->SetChunkSize(4);
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t at = 0;
            ASSERT_TRUE(terrain->AddChunk(at));
            // Chunks 0 to 3 fill the square row by row and each lies 10 higher than the one
            // before. Chunk 3, for example, covers X and Z from 32 to 64 at heights 30 to 31. The
            // fog test relies on these steps.
            const float x = 32.0f * float(i % 2), z = 32.0f * float(i / 2), h = 10.0f * float(i);
            terrain->SetChunkBoundingBoxAt(at, Box(Vector3(x, h, z), Vector3(x + 32, h + 1, z + 32)));
            terrain->SetChunkPositionAt(at, Vector3(x + 16, 0, z + 16));
            TerrainGeometryMap& map = terrain->GetChunkAt(at)->oGeometryMap;
            ASSERT_TRUE(map.SetSize(3));
            // All nine heights are equal, so each chunk is a flat plate.
            for (uint8_t a = 0; a < 3; ++a)
                for (uint8_t b = 0; b < 3; ++b) map.SetHeight(a, b, h);
        }
        // Comes after the loop, when all chunks have their boxes, positions and heights for the
        // tree to be built from.
        ASSERT_TRUE(terrain->RebuildChunkTree());
        terrain->SetNodeScreenSizeThreshold(0.0f);  // every leaf active
        for (uint32_t k = 0; k < 3; ++k) {
            GFXTexture* t = nullptr;
            // Empty textures are enough, as the tests compare only their addresses. Each is stored
            // after its creation succeeded, so the array holds either null or a texture to
            // release.
            ASSERT_TRUE(GFXTexture::CreateEmpty(&t));
            textures[k] = t;
        }
    }
    void TearDown() override {
        // The hooks capture locals of the test body by reference, and those are gone by now; a
        // frame drawn with an old hook would read dead variables.
        gBeforeGround = nullptr;
        gMapPass = false;
        // The observer is a member of this fixture, so the device must let go of it before the
        // fixture is destroyed.
        device->SetDrawObserver(&recorder);
        for (GFXTexture* t : textures)
            if (t) t->Release();
        RendererFixture::TearDown();
        // The creators are shared by the whole process. Without this, later tests would get the
        // recording manager too.
        RendererManagerCreators::Get() = RendererManagerCreators();
    }
    // Draws one frame and returns the observer's own list, not a copy. The next call overwrites
    // it, so a reference from an earlier frame shows the newer draws.
    const std::vector<GroundDraw>& Frame() {
        occluders->occluders.clear();
        renderer->DrawFrame(scene, true);
        return ground.draws;
    }
    TerrainChunkTree& tree() { return terrain->GetChunkTree(); }
    // An active node holds only an index into the tree's nodes, and the object hangs on that node,
    // hence the two steps.
    Object* NodeObject(uint32_t active) { return tree().GetNodeAt(tree().GetActiveNodeAt(active).iNode).pObject; }
    // The active node's object whose position a draw's model matrix carries.
    Object* DrawnObject(const GroundDraw& d) {
        for (uint32_t a = 0; a < tree().GetActiveNodeCount(); ++a) {
            const Matrix44& g = NodeObject(a)->GetTransform().GetGlobalMatrix();
            // Compared exactly: the translation should be handed through unchanged, and no two
            // chunks share a position. A draw that matches no node gives null, which the callers
            // assert against.
            if (g.m[3][0] == d.model.m[3][0] && g.m[3][1] == d.model.m[3][1] && g.m[3][2] == d.model.m[3][2])
                return NodeObject(a);
        }
        return nullptr;
    }
    // Gives active node `a` textures and a mapping.
    static void Dress(Terrain& t, uint32_t a, GFXTexture* albedo, GFXTexture* normal, GFXTexture* light,
                      const Vector2& offset, const Vector2& scale) {
        // Meant to be called from gBeforeGround, after the frame's update has chosen the active
        // nodes and before they are drawn.
        TerrainChunkTree::ActiveNode& n = t.GetChunkTree().GetActiveNodeAt(a);
        n.pAlbedoTexture = albedo, n.pNormalTexture = normal, n.pLightTexture = light;
        n.vUVOffset = offset, n.vUVScale = scale;
    }

    GroundDraws ground;
    RecordingOccluders* occluders = nullptr;
    Object* camera = nullptr;
    Terrain* terrain = nullptr;
    GFXTexture* textures[3] = {};  // albedo, normal, light
};

TEST_F(RendererTerrainTest, EachNodeIsAnOccluderPlacedByItsTranslationOnly) {
    Frame();
    ASSERT_EQ(tree().GetActiveNodeCount(), 4u) << "every chunk drawn at full detail";
    // A node object turned and scaled still draws unturned: the node mesh is in world axes.
    Object* leaf = NodeObject(0);
    // A quarter turn about Y. Together with the scale of 2, it would show in the first three rows
    // of the matrix if the renderer used the object's whole transform.
    leaf->GetTransform().SetRotation(Quaternion(0, std::sqrt(0.5f), 0, std::sqrt(0.5f)), kGlobalSpace);
    leaf->GetTransform().SetScale(Vector3(2, 2, 2));
    leaf->Update(true);
    const std::vector<GroundDraw>& draws = Frame();
    ASSERT_EQ(draws.size(), 4u);
    std::set<Object*> drawn;
    for (const GroundDraw& d : draws) {
        Object* o = DrawnObject(d);
        ASSERT_NE(o, nullptr);
        drawn.insert(o);
        // Rows 0 to 2 must be those of the identity. Row 3 is the translation, which DrawnObject
        // has already matched.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(d.model.m[r][c], r == c ? 1.0f : 0.0f) << r << c;
        EXPECT_FALSE(d.wireframe);
    }
    EXPECT_EQ(drawn.size(), 4u);
    EXPECT_EQ(std::set<Object*>(occluders->occluders.begin(), occluders->occluders.end()), drawn);
    // The set comparison above hides repeats; with the count of 4, each node is known to be an
    // occluder exactly once.
    EXPECT_EQ(occluders->occluders.size(), 4u);
    // The maps are the nodes' only while they draw.
    EXPECT_EQ(renderer->GetTerrainMaterial()->GetBaseMap(), nullptr);
    EXPECT_EQ(renderer->GetTerrainMaterial()->GetNormalMap(), nullptr);
    EXPECT_EQ(device->GetVertexSource(), nullptr) << "no node buffer left bound for later steps";
}

TEST_F(RendererTerrainTest, FogAndLightsPerNode) {
    Object* light = scene->CreateObject(Object::kTypeLight);
    light->SetFlags(light->GetFlags() | Object::kFlagVisible);
    ObjectLightAttributes& l = *light->GetLightAttributes();
    l.SetType(ObjectLightAttributes::kTypeDirectional);
    l.iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
    l.oColor = GFXColor(0xC0C0C0FFu);
    light->Update(true);
    const struct {
        const char* what;
        bool heightFog;
        uint32_t terrainFlags;
        bool lit;
    } cases[] = {
        {"height fog, unlit ground", true, 0, false},
        {"plain fog, lit ground", false, Terrain::kFlagDynamicLighting, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Bit 0x2 of the fog flags selects height fog; without it the same scene gets plain fog.
        scene->GetEnvironment().iFogFlags = c.heightFog ? 0x2 : 0;
        // The chunks start at heights 0, 10, 20 and 30, so a fog height of 12 leaves two of them
        // below and two above.
        scene->GetEnvironment().fFogParameter = 12.0f;
        terrain->SetFlags(c.terrainFlags);
        const std::vector<GroundDraw>& draws = Frame();
        ASSERT_EQ(draws.size(), 4u);
        int fogged = 0;
        for (const GroundDraw& d : draws) {
            Object* o = DrawnObject(d);
            ASSERT_NE(o, nullptr);
            const bool below = o->GetBoundingBox().vMin.y < 12.0f;
            // Under height fog a node that starts at or above the fog height is drawn with fog off
            // altogether. Plain fog covers each node, whatever its height.
            EXPECT_EQ(d.fog, c.heightFog ? below : true);
            EXPECT_EQ(d.heightFog, c.heightFog && below);
            fogged += d.heightFog;
            // The light is the same in both cases. Only the terrain's dynamic lighting flag
            // decides whether it reaches the ground.
            EXPECT_EQ(d.lights, c.lit ? 1u : 0u);
        }
        if (c.heightFog) EXPECT_TRUE(fogged > 0 && fogged < 4) << "the nodes lie on both sides of the fog height";
    }
}

TEST_F(RendererTerrainTest, BaseAndLightMapMappingsPerNode) {
    GFXTexture *albedo = textures[0], *lightMap = textures[2];
    const Vector2 half(0.5f, 0.5f), one(1, 1), offset(0.5f, 0.25f);
    const struct {
        const char* what;
        uint32_t terrainFlags;
        bool secondHasLight;
    } cases[] = {
        {"lightmap mapping per node", Terrain::kFlagLightMapUVs, true},
        {"no lightmap bit: the mapping is left alone", 0, true},
        {"second node without a light map", Terrain::kFlagLightMapUVs, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        terrain->SetFlags(c.terrainFlags);
        const Vector2 none(0, 0);
        // The modifier stays on the device from one frame to the next. Zeroing it here means that
        // flags of 0 in the second case show a mapping left alone, not one remaining from the case
        // before.
        device->SetLightMapMappingModifier(none, none);
        // Nodes 0 and 1 draw first and second: a quarter of a borrowed map, then
        // a node of scale 1 whose offset alone must not switch the modifier on.
        gBeforeGround = [&](Terrain& t) {
            // Offset (0.5, 0.25) with scale (0.5, 0.5) maps the node onto U 0.5 to 1 and V 0.25 to
            // 0.75 of the borrowed map.
            Dress(t, 0, albedo, nullptr, lightMap, offset, half);
            Dress(t, 1, albedo, nullptr, c.secondHasLight ? lightMap : nullptr, offset, one);
        };
        const std::vector<GroundDraw>& draws = Frame();
        ASSERT_EQ(draws.size(), 4u);
        const GroundDraw &a = draws[0], &b = draws[1];
        EXPECT_EQ(a.baseMap, albedo);
        // 15 sets all four low bits: offset and scale on both axes.
        EXPECT_EQ(a.modifierFlags, 15);
        EXPECT_FLOAT_EQ(a.modifier[0], 0.5f);
        EXPECT_FLOAT_EQ(a.modifier[1], 0.25f);
        EXPECT_FLOAT_EQ(a.modifier[2], 0.5f);
        EXPECT_FLOAT_EQ(a.modifier[3], 0.5f);
        EXPECT_EQ(b.modifierFlags, 0) << "UV scale (1, 1) switches the modifier off, offset or not";
        EXPECT_EQ(a.lightMapTexture, lightMap);
        EXPECT_EQ(a.lightMapSource, a.vertexSource) << "the light map reads the node's own coordinates";
        // A node without a light map must clear the source, or it would keep the coordinates of
        // the node drawn before it.
        EXPECT_EQ(b.lightMapSource, c.secondHasLight ? b.vertexSource : nullptr);
        if (c.terrainFlags & Terrain::kFlagLightMapUVs) {
            EXPECT_EQ(a.lightMapFlags, 0xFu) << "offset and scale, both axes";
            EXPECT_FLOAT_EQ(a.lightMap[0], 0.5f);
            EXPECT_FLOAT_EQ(a.lightMap[1], 0.25f);
            EXPECT_FLOAT_EQ(a.lightMap[2], 0.5f);
            EXPECT_FLOAT_EQ(a.lightMap[3], 0.5f);
            // Reset after the first node: offset (0, 0), scale (1, 1).
            EXPECT_EQ(b.lightMapFlags, uint32_t(GFXTextureMappingModifier::kScaleU | GFXTextureMappingModifier::kScaleV));
            EXPECT_FLOAT_EQ(b.lightMap[2], 1.0f);
            EXPECT_FLOAT_EQ(b.lightMap[3], 1.0f);
        } else {
            EXPECT_EQ(a.lightMapFlags, 0u);
            EXPECT_EQ(b.lightMapFlags, 0u);
        }
    }
}

TEST_F(RendererTerrainTest, PerPixelLightingOnlyInMainPassesWithANormalMap) {
    GFXTexture* normal = textures[1];
    const struct {
        const char* what;
        bool mapPass;
        bool hasNormal;
        bool perPixel;
    } cases[] = {
        {"main pass, normal map", false, true, true},
        {"main pass, no normal map", false, false, false},
        {"map pass, normal map", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gMapPass = c.mapPass;
        gBeforeGround = [&](Terrain& t) {
            // All active nodes are dressed alike because the checks below run over every draw of
            // the frame.
            for (uint32_t a = 0; a < t.GetChunkTree().GetActiveNodeCount(); ++a)
                Dress(t, a, nullptr, c.hasNormal ? normal : nullptr, nullptr, Vector2(0, 0), Vector2(1, 1));
        };
        const std::vector<GroundDraw>& draws = Frame();
        ASSERT_EQ(draws.size(), 4u);
        for (const GroundDraw& d : draws) {
            EXPECT_EQ(d.perPixel, c.perPixel);
            // The normal map is bound in the map pass as well; what that pass drops is the
            // per-pixel flag alone.
            EXPECT_EQ(d.normalMap, c.hasNormal ? normal : nullptr);
        }
    }
}

TEST_F(RendererTerrainTest, EditorDisplayModesUnderTheHeadLight) {
    const struct {
        uint32_t mode;
        bool wireframe;
        uint32_t lights, lightColor, ambient;
    } cases[] = {
        {Renderer::kDisplayModePlayer, false, 0, 0, 0x102030FFu},
        {Renderer::kDisplayModeEditorFlat, true, 1, 0x808080FFu, 0x404044FFu},
        {Renderer::kDisplayModeEditorSolid, false, 1, 0x808080FFu, 0x404044FFu},
    };
    // Differs from the editor's ambient of 0x404044FF, so the expected values tell whether the
    // scene's ambient or the editor's was used.
    scene->GetEnvironment().iAmbientColor = 0x102030FFu;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        renderer->SetDisplayMode(c.mode);
        // Only the first active node gets a map, so only draws[0] can tell whether the mode uses
        // maps.
        gBeforeGround = [&](Terrain& t) { Dress(t, 0, textures[0], nullptr, nullptr, Vector2(0, 0), Vector2(1, 1)); };
        const std::vector<GroundDraw>& draws = Frame();
        ASSERT_EQ(draws.size(), 4u);
        for (const GroundDraw& d : draws) {
            EXPECT_EQ(d.wireframe, c.wireframe);
            EXPECT_EQ(d.lights, c.lights);
            EXPECT_EQ(d.firstLightColor, c.lightColor);
            EXPECT_EQ(d.ambient, c.ambient);
        }
        // The editor draws the shape of the ground, without its maps.
        EXPECT_EQ(draws[0].baseMap, c.mode == Renderer::kDisplayModePlayer ? textures[0] : nullptr);
    }
}

// Flat ground 128 x 16 m with a tall wall across X = 64: the sectors west of
// it cannot see those east of it.
using SceneTesting::WalledGround;

TEST_F(RendererTerrainTest, NodesOutsideTheCameraSectorsVisibilityAreSkipped) {
    WalledGround walled;
    SceneSectorManager* sectors = scene->GetSectorManager();
    ASSERT_NE(sectors, nullptr);
    // The sector manager now refers to a local of this test, so the last line must hand it the
    // real terrain before the local is destroyed.
    sectors->SetTerrain(&walled);
    sectors->SetMaxDepth(3);
    ASSERT_TRUE(sectors->RebuildPVS());
    // The camera stands in the west, looking east along +X over the chunks.
    camera->GetTransform().SetTranslation(Vector3(1, 5, 8), kGlobalSpace);
    const float h = std::sqrt(0.5f);
    // A quarter turn about Y, which swings the view from -Z round to +X.
    camera->GetTransform().SetRotation(Quaternion(0, h, 0, h), kGlobalSpace);
    camera->Update(true);
    const uint32_t west = sectors->FindSector(Vector3(1, 5, 8)), east = sectors->FindSector(Vector3(100, 5, 8));
    ASSERT_NE(west, SceneSectorManager::kNone);
    // Checks the premise: if the wall did not hide the east sector, the last case would have
    // nothing to show.
    ASSERT_FALSE(sectors->GetSector(west)->oPVS.IsSectorVisible(east));
    const struct {
        const char* what;
        uint32_t sector;
        size_t draws;
    } cases[] = {
        {"in the camera's sector", west, 4},
        {"outside every sector", Object::kNoSector, 4},
        {"behind the wall", east, 3},
    };
    // Drawn before a hook is set. All four nodes are in view from here, so a missing draw below
    // comes from the sector given to node 0 and not from the view's edges.
    const size_t visible = Frame().size();
    ASSERT_EQ(visible, 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gBeforeGround = [&](Terrain& t) {
            TerrainChunkTree& tr = t.GetChunkTree();
            // Only node 0 takes the sector under test; the rest share the camera's. A hidden
            // sector therefore costs one draw, 4 - 1 = 3, while a node in no sector cannot be
            // ruled out and is still drawn.
            for (uint32_t a = 0; a < tr.GetActiveNodeCount(); ++a)
                tr.GetNodeAt(tr.GetActiveNodeAt(a).iNode).pObject->SetSectorIndex(a == 0 ? c.sector : west);
        };
        EXPECT_EQ(Frame().size(), c.draws);
    }
    sectors->SetTerrain(terrain);
}

TEST_F(RendererTerrainTest, RoadsSetOnlyTheirState) {
    for (bool heightFog : {false, true}) {
        SCOPED_TRACE(heightFog);
        renderer->bHeightFog = heightFog;
        Matrix44 placed;
        // An offset of 5 along X, so that the reset of the model matrix by the road step can be
        // seen.
        placed.m[3][0] = 5.0f;
        device->SetModelMatrix(&placed, nullptr);
        device->SetColorBufferAcces(false);
        // Depth writing is switched off and must still be off afterwards, unlike the colour
        // writing switched off above, which the step turns on.
        device->SetDepthBufferAcces(true, false);
        GFXDeviceInputDatas& in = device->GetInputs();
        // Both fog inputs start as the opposite of what is expected. With height fog, fogEnabled
        // goes from true to false and heightFog from false to true, so a step that set neither
        // would fail in both rounds.
        in.fogEnabled = heightFog, in.heightFog = !heightFog;
        GFXMaterial* material = renderer->GetDefaultMaterial();
        device->SetMaterial(material);
        // Called directly rather than through a frame, so no other step can set or hide the state
        // being checked.
        EXPECT_TRUE(renderer->DrawTerrainRoads(camera, true));
        Matrix44 model;
        device->GetModelMatrix(&model);
        EXPECT_EQ(model.m[3][0], 0.0f);
        EXPECT_TRUE(in.colorWrite);
        EXPECT_EQ(in.fogEnabled, !heightFog);
        EXPECT_EQ(in.heightFog, heightFog);
        EXPECT_FALSE(in.depthWrite) << "depth is not the road step's";
        EXPECT_EQ(device->GetMaterial(), material);
        device->SetMaterial(nullptr);
    }
    EXPECT_TRUE(ground.draws.empty()) << "roads draw nothing";
}

TEST_F(RendererTerrainTest, NoTerrainDrawsNothing) {
    // The fixture's terrain pointer is stale from here on. No hook is set in this test, so
    // GroundSlot does not reach through the missing terrain and goes straight to DrawTerrainBase.
    scene->DestroyTerrain();
    EXPECT_TRUE(Frame().empty());
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
