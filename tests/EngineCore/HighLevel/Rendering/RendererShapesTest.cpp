// The shape pass: sorting subsets into the opaque and alpha lists, batching
// runs of small subsets, the per-draw state of each pass, and the fades.
#include <cmath>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

// The state of every device draw.
struct DrawState {
    // The first six fields come from the call itself; the rest are read from the device at the
    // moment of the draw, because later draws change them.
    uint32_t pass;
    bool wireframe, reverseCulling;
    float opacity, depthOffset, lineWidth;
    bool colorWrite, depthTest, depthWrite;
    const void* vertexSource;
    const void* indexSource;
    const void* material;
    uint32_t specular;
    float normalFade;
    bool perPixel;
};

// Holds the draws of the latest scene only: a begin-scene call empties the list, so a test that
// draws several frames sees just the last one.
class DrawStates : public GFXDrawObserver {
public:
    void OnDeviceCall(GFXDevice& device, const GFXDrawCall& call) override {
        if (call.kind == GFXDrawCall::kBeginScene) draws.clear();
        if (call.kind != GFXDrawCall::kDraw) return;
        const GFXDeviceInputDatas& in = device.GetInputs();
        // Bit 0 of i1 is wireframe and bit 1 reverse culling, so an outline draw arrives with i1 =
        // 3. f[0] to f[2] carry opacity, depth offset and line width.
        draws.push_back(DrawState{call.i0, (call.i1 & 1) != 0, (call.i1 & 2) != 0, call.f[0], call.f[1], call.f[2],
                                  in.colorWrite, in.depthTest, in.depthWrite, device.GetVertexSource(),
                                  device.GetIndexSource(), device.GetMaterial(), in.specularOverride.GetValue(),
                                  in.normalMapIntensityOverride.y, in.perPixelLightingAllowed});
    }
    std::vector<DrawState> draws;
};

// A fake occlusion manager that hides nothing and ignores queries and occluders. It notes only
// when queries are submitted, measured in draws already made, so tests can check the order.
class CountingOcclusion : public RendererOcclusionManager {
public:
    // Create() is a plain function pointer to the renderer and cannot hand its object to the test,
    // so the newest instance is left here for SetUp to pick up.
    static CountingOcclusion* pLast;
    static RendererOcclusionManager* Create() { return pLast = new CountingOcclusion(); }
    void SetRenderer(Renderer* r) override { renderer = r; }
    void SetEnabled(bool) override {}
    bool IsEnabled() const override { return true; }
    void CollectResults() override {}
    void AddQuery(Object*) override {}
    void AddOccluder(Object*) override {}
    // Records how many draws came before the submission.
    void SubmitQueries() override { submittedAfter.push_back(int(states->draws.size())); }
    // Zero for every object, so occlusion never changes which shapes a test sees drawn.
    uint32_t GetOccludedCount(const Object*) const override { return 0; }
    Renderer* renderer = nullptr;
    // Must be set before the first frame, since SubmitQueries() reads through it without a check.
    DrawStates* states = nullptr;
    std::vector<int> submittedAfter;
};
CountingOcclusion* CountingOcclusion::pLast = nullptr;

class RendererShapesTest : public RendererFixture {
protected:
    void SetUp() override {
        // Has to be installed before the base SetUp, during which the manager is created; pLast is
        // read right after it.
        RendererManagerCreators::Get().occlusion = &CountingOcclusion::Create;
        RendererFixture::SetUp();
        occlusion = CountingOcclusion::pLast;
        occlusion->states = &states;
        camera = AddCamera(true, Vector3(0, 0, 0));
        // Takes the place of the fixture's own recorder, which TearDown puts back.
        device->SetDrawObserver(&states);
    }
    void TearDown() override {
        device->SetDrawObserver(&recorder);
        // The tests' references are dropped before the base fixture takes down what they were
        // created on. Resetting the creators afterwards keeps the fake manager out of later tests.
        for (RefCounter* r : owned) r->Release();
        RendererFixture::TearDown();
        RendererManagerCreators::Get() = RendererManagerCreators();
    }
    GFXMaterial* Material() {
        GFXMaterial* m = nullptr;
        EXPECT_TRUE(GFXMaterial::Create(&m));
        // The helpers hand their objects to owned, so callers use the pointers freely and must not
        // release them.
        owned.push_back(m);
        return m;
    }
    // A mesh of one subset: a 4-vertex quad, or a 24-vertex box.
    GFXMesh* Mesh(bool quad) {
        GFXMesh* mesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&mesh));
        // The quad generator is given the mesh itself, while the box generator fills a subset that
        // has to be created first.
        if (quad) {
            EXPECT_TRUE(GFXMeshGenerator::GetInstance().GenerateQuad(mesh));
        } else {
            EXPECT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh->CreateSubset(), Vector3(1, 1, 1),
                                                                    Vector3(0, 0, 0)));
        }
        mesh->ComputeBoundingVolumes();
        owned.push_back(mesh);
        return mesh;
    }
    // Adds a visible shape, by default 10 units in front of the camera at the origin. A null
    // material leaves the instance with what it already has.
    Object* Shape(GFXMesh* mesh, GFXMaterial* material, const Vector3& at = Vector3(0, 0, -10)) {
        Object* o = scene->CreateObject(Object::kTypeShape);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        if (material) EXPECT_TRUE(Instance(o)->SetMaterial(0, material));
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        o->Update(true);
        return o;
    }
    static GFXMeshInstance* Instance(Object* o) {
        return dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
    }
    // Finds the record of an object's subset in one of the lists.
    const RendererRenderInfo* Find(Object* o, bool alpha) {
        // The result points into the renderer's own list, so it is good only until the lists are
        // built again. The first match is enough, as each shape here has one subset.
        Renderer::List<RendererRenderInfo>& list = alpha ? renderer->GetAlphaList() : renderer->GetOpaqueList();
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            if (list[i].object == o) return &list[i];
        return nullptr;
    }
    void Frame() { renderer->DrawFrame(scene, true); }

    DrawStates states;
    CountingOcclusion* occlusion = nullptr;
    Object* camera = nullptr;
    // References released in TearDown, one for each entry.
    std::vector<RefCounter*> owned;
};

// Builds one shape for each rule that decides between the two lists and whether a subset may be
// batched, then looks each one up in the lists.
TEST_F(RendererShapesTest, SubsetsSortIntoOpaqueAndAlpha) {
    GFXMesh* quad = Mesh(true);
    GFXMaterial* plain = Material();
    GFXMaterial* receiver = Material();
    receiver->SetDynLightingReceiver(true);
    GFXTexture* dxt5 = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&dxt5));
    owned.push_back(dxt5);
    // DXT5 packs 4 x 4 texels into 16 bytes, so this single block is a whole texture.
    const uint8_t block[16] = {};
    ASSERT_TRUE(dxt5->CreateFromMemory(GFXTexture::kFormatDXT5, 0, 4, 4, block, 1, false, 0));
    GFXMaterial* blended = Material();
    blended->SetBaseMap(dxt5);
    GFXMaterial* tested = Material();
    tested->SetBaseMap(dxt5);
    // Same texture as blended, but alpha mode 1 turns blending into a test, which moves the shape
    // from the alpha list to the opaque one.
    tested->SetBaseMapAlphaMode(1);

    Object* opaque = Shape(quad, plain);
    Object* faded = Shape(quad, plain);
    // With this flag set, a clipping opacity below 1 sends the shape to the alpha list although
    // its material is opaque.
    faded->SetFlags(faded->GetFlags() | Object::kFlagDistanceClipping);
    Object* lit = Shape(quad, receiver);
    Object* alphaTexture = Shape(quad, blended);
    Object* alphaTested = Shape(quad, tested);
    Object* overridden = Shape(quad, plain);
    ASSERT_TRUE(Instance(overridden)->SetOverriddenOpacity(0, 0.5f, 1.0f));
    // 15 vertices but 300 indices.
    GFXMesh* dense = Mesh(true);
    GFXVertexBuffer* vb = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, 0, 15, &vb));
    GFXIndexBuffer* ib = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 300, &ib));
    dense->GetSubsetAt(0)->SetVB(vb);
    dense->GetSubsetAt(0)->SetIB(ib);
    vb->Release();
    ib->Release();
    // Its index count keeps it out of batches even though it is opaque and unlit.
    Object* heavy = Shape(dense, plain);

    Frame();
    // Set after the frame and followed by a rebuild of the lists by hand, so that they pick up
    // exactly 0.99. The camera is set up first because the lists are built for its view.
    faded->fClippingOpacity = 0.99f;
    renderer->SetupCamera(camera, nullptr);
    renderer->SetupDisplayLists(camera, true);

    // The expected outcome for each shape. Blending alone does not prevent batching, as
    // alphaTexture shows; a fade or an opacity override belongs to one object and does.
    struct Case {
        Object* object;
        bool alpha;
        bool batchable;
    };
    const Case cases[] = {
        {opaque, false, true},       {faded, true, false},       {lit, false, false},
        {alphaTexture, true, true},  {alphaTested, false, true}, {overridden, true, false},
        {heavy, false, false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        const RendererRenderInfo* info = Find(c.object, c.alpha);
        // Stops here on a missing record, because the checks below read through the pointer.
        ASSERT_NE(info, nullptr) << i;
        // A subset belongs to exactly one list; in both it would be drawn twice.
        EXPECT_EQ(Find(c.object, !c.alpha), nullptr) << i;
        EXPECT_EQ((info->flags & RendererRenderInfo::kFlagBatchable) != 0, c.batchable) << i;
        EXPECT_EQ(info->vertexFormat, GFXVertexBuffer::kFormatPNT0) << i;
    }
    EXPECT_FLOAT_EQ(Find(faded, true)->fade, 0.99f);
    // Drawing the lists never writes past the batch buffers (ASan watches).
    Frame();
}

// The two shapes differ only in the skeleton, so a different result can come only from the
// skinning rule.
TEST_F(RendererShapesTest, SkinnedInstancesSkipTheSubsetFrustumTest) {
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&skeleton));
    owned.push_back(skeleton);
    ASSERT_TRUE(skeleton->AddEmptyJoint("root"));
    GFXMesh* rigid = Mesh(true);
    GFXMesh* skinned = Mesh(true);
    skinned->SetSkeleton(skeleton);
    Object* a = Shape(rigid, Material());
    Object* b = Shape(skinned, Material());
    // The subsets' own boxes lie behind the camera.
    for (GFXMesh* m : {rigid, skinned})
        m->GetSubsetAt(0)->SetBoundingBox(Box(Vector3(-1, -1, 100), Vector3(1, 1, 101)));
    Frame();
    // The shape stands at z = -10, so its subset box spans z = 90 to 91, behind a camera looking
    // down -Z. Mesh() computed the mesh's volumes before the box was moved, which leaves the
    // subset test to drop it.
    EXPECT_EQ(Find(a, false), nullptr);
    const RendererRenderInfo* info = Find(b, false);
    ASSERT_NE(info, nullptr);
    // A skinned subset stays in the list but is never merged with others.
    EXPECT_FALSE(info->flags & RendererRenderInfo::kFlagBatchable);
}

TEST_F(RendererShapesTest, RunsOfOneMaterialAreBatched) {
    GFXMesh* quad = Mesh(true);
    GFXMaterial* first = Material();
    GFXMaterial* second = Material();
    Shape(quad, first, Vector3(0, 0, -5));
    Shape(quad, first, Vector3(1, 0, -6));
    Object* alone = Shape(quad, second, Vector3(0, 1, -7));
    Frame();
    // Three shapes make two draws: the two quads sharing a material merge, and a run of one is
    // drawn from its own buffers.
    ASSERT_EQ(states.draws.size(), 2u);
    EXPECT_EQ(states.draws[0].vertexSource, renderer->GetBatchVB());
    EXPECT_EQ(states.draws[0].material, first);
    EXPECT_EQ(states.draws[1].vertexSource, quad->GetSubsetAt(0)->GetVB());
    EXPECT_EQ(states.draws[1].material, second);
    (void)alone;
    // The batch was emptied after its draw.
    EXPECT_EQ(renderer->GetCurrentBatchVB(), nullptr);
    // Leftover vertices would be drawn again with the next batch.
    EXPECT_EQ(renderer->GetBatchVB()->GetUsedVertexCount(), 0u);
}

// Covers outlines, occluders and z-shells in one frame and compares the device state draw by draw,
// so the order of the table matters as much as its values.
TEST_F(RendererShapesTest, PerDrawStateOfThePasses) {
    GFXMesh* box = Mesh(false);  // more than 7 vertices
    GFXMesh* quad = Mesh(true);
    GFXMaterial* opaque = Material();
    opaque->SetUseOutline(true);
    opaque->SetDynLightingReceiver(true);  // keeps it out of batches
    GFXMaterial* shell = Material();
    shell->iOpacity = 128;
    shell->SetUseZShellForTransparency(true);
    shell->SetUseDepthWrite(true);
    Object* occluder = Shape(box, opaque, Vector3(0, 0, -20));
    // Marked as an occluder it is drawn first, although it stands farther away than the other
    // opaque box.
    Instance(occluder)->SetFlags(GFXMeshInstance::kFlagOccluder);
    Shape(box, opaque, Vector3(0, 0, -5));
    Shape(box, shell, Vector3(0, 0, -8));
    Shape(quad, shell, Vector3(0, 0, -9));  // 4 vertices: no pre-pass
    Frame();
    // Two opaque boxes with outlines make 4, the quad 1, the transparent box with its pre-pass 2.
    // The loop below indexes all seven, so a wrong count must stop the test.
    ASSERT_EQ(states.draws.size(), 7u);
    struct Expected {
        uint32_t pass;
        bool wireframe, reverse;
        float lineWidth, depthOffset;
        bool color, depthWrite;
    };
    const Expected expected[7] = {
        {15, false, false, 1, 0, true, true},   // the occluder, drawn before the queries
        {15, true, true, 4, -1, true, true},    // its outline
        {15, false, false, 1, 0, true, true},   // the other opaque box
        {15, true, true, 4, -1, true, true},    // its outline
        {15, false, false, 1, 0, true, true},   // the quad of the alpha list (farthest first), depth writes kept
        {1, false, false, 1, 0, false, true},   // z-shell pre-pass of the box
        {15, false, false, 1, 0, true, false},  // its colour pass
    };
    for (size_t i = 0; i < 7; ++i) {
        const DrawState& d = states.draws[i];
        const Expected& e = expected[i];
        EXPECT_EQ(d.pass, e.pass) << i;
        EXPECT_EQ(d.wireframe, e.wireframe) << i;
        EXPECT_EQ(d.reverseCulling, e.reverse) << i;
        EXPECT_EQ(d.lineWidth, e.lineWidth) << i;
        EXPECT_EQ(d.depthOffset, e.depthOffset) << i;
        EXPECT_EQ(d.colorWrite, e.color) << i;
        EXPECT_TRUE(d.depthTest) << i;
        EXPECT_EQ(d.depthWrite, e.depthWrite) << i;
    }
    // The material's iOpacity of 128 does not show up here: the opacity passed with the draw stays
    // at 1.
    EXPECT_NEAR(states.draws[6].opacity, 1.0f, 1e-6f);
    // Queries after the occluder and its outline, once.
    ASSERT_EQ(occlusion->submittedAfter.size(), 1u);
    // Two draws come first, the occluder and its outline; the other opaque box follows the
    // submission.
    EXPECT_EQ(occlusion->submittedAfter[0], 2);
    // The tail resets the sources and the material.
    EXPECT_EQ(device->GetVertexSource(), nullptr);
    EXPECT_EQ(device->GetIndexSource(), nullptr);
    EXPECT_EQ(device->GetMaterial(), nullptr);
    EXPECT_EQ(device->GetInputs().baseMapOverride, nullptr);
    // Lights left behind would carry over into whatever is drawn next.
    EXPECT_EQ(device->GetInputs().dirLights.GetCount(), 0u);
}

TEST_F(RendererShapesTest, QueriesOnlyInMainPassesAndAfterOccluders) {
    GFXMesh* box = Mesh(false);
    GFXMaterial* m = Material();
    // Keeps the box out of batches, so it is one draw of its own.
    m->SetDynLightingReceiver(true);
    Object* o = Shape(box, m);
    Instance(o)->SetFlags(GFXMeshInstance::kFlagOccluder);
    Frame();
    // The only shape is an occluder, so no ordinary shape follows to trigger the submission; it
    // still has to happen once, at the end of the list.
    ASSERT_EQ(occlusion->submittedAfter.size(), 1u);
    EXPECT_EQ(occlusion->submittedAfter[0], 1);  // after the whole list
    // Emptied so that the check below sees only the pass that follows, which is run by hand with
    // the main flag false.
    occlusion->submittedAfter.clear();
    renderer->SetupCamera(camera, nullptr);
    renderer->SetupDisplayLists(camera, false);
    renderer->DrawShapeObjects(camera, false);
    EXPECT_TRUE(occlusion->submittedAfter.empty());
}

TEST_F(RendererShapesTest, NormalMapFadeAndSpecularOverride) {
    struct FadeCase {
        float s, expected;
        bool keep;
    };
    // Between n and f the value falls in a line from 1 to 0: at 0.04 it is (0.05 - 0.04) / (0.05 -
    // 0.03) = 0.5. Below n it is 0 and keep turns false; above f it is 0 too, but keep stays true.
    const float n = 0.03f, f = 0.05f;
    const FadeCase fades[] = {{f, 0.0f, true}, {n, 1.0f, true}, {0.04f, 0.5f, true}, {0.01f, 0.0f, false},
                              {0.5f, 0.0f, true}};
    for (const FadeCase& c : fades) {
        bool keep = false;
        EXPECT_NEAR(Renderer::ComputeNormalMapFade(c.s, n, f, keep), c.expected, 1e-5f) << c.s;
        EXPECT_EQ(keep, c.keep) << c.s;
    }
    struct SpecularCase {
        uint32_t material, c;
        float s;
        uint32_t expected;
    };
    // The fade factor k is (g - s) / (g - m), held to 1 below m: s = 0.04 gives 0.02 / 0.04 = 0.5,
    // and s = 0.01 gives 1.
    const float m = 0.02f, g = 0.06f;
    // Divisions round down. In the last row red blends to 128 + 63 = 191 and fades by 95 to 96
    // (0x60); green blends to 128 - 64 = 64 and fades by 31 to 33 (0x21).
    const SpecularCase speculars[] = {
        {0x808080FFu, 0x10203040u, 0.5f, 0x10203040u},   // above the fade size: unchanged
        {0x808080FFu, 0x00000000u, 0.01f, 0x000000FFu},  // alpha 0, k = 1
        {0x808080FFu, 0x00000000u, 0.04f, 0x0000007Fu},  // alpha 0, k = 0.5: ⌊127.5⌋
        {0x808080FFu, 0xFF0000FFu, 0.01f, 0x000000FFu},  // faded fully to black
        {0x808080FFu, 0xFF0000FFu, 0.04f, 0x800000FFu},  // c, then half way to black: 255 - 255*127/255
        {0x808080FFu, 0xFF000080u, 0.04f, 0x602121FFu},  // blended by 128/255, then faded by 127/255
    };
    for (const SpecularCase& c : speculars)
        EXPECT_EQ(Renderer::ComputeSpecularOverride(GFXColor(c.material), GFXColor(c.c), c.s, m, g).GetValue(),
                  c.expected)
            << std::hex << c.c << " " << c.s;
}

TEST_F(RendererShapesTest, PerPixelLightingFollowsTheMinimumScreenSize) {
    // The device must allow per-pixel lighting at all, or both draws would report false and the
    // size rule would go untested.
    device->SetPerPixelLightingAllowed(true);
    GFXMesh* box = Mesh(false);
    GFXMaterial* m = Material();
    // Lit shapes are not batched, so each box has its own draw and its own setting.
    m->SetDynLightingReceiver(true);
    Shape(box, m, Vector3(0, 0, -5));    // large on screen
    Shape(box, m, Vector3(0, 0, -900));  // below the minimum
    Frame();
    // The nearer box is drawn first, so index 0 is the large one.
    ASSERT_EQ(states.draws.size(), 2u);
    EXPECT_TRUE(states.draws[0].perPixel);
    EXPECT_FALSE(states.draws[1].perPixel);
    EXPECT_TRUE(device->GetInputs().perPixelLightingAllowed);  // restored by the tail
}

// Both editor modes replace the shape's own material with the renderer's geometry material; flat
// draws it as wireframe, solid as lit surfaces.
TEST_F(RendererShapesTest, EditorDisplayModes) {
    GFXMesh* box = Mesh(false);
    Shape(box, Material());
    renderer->SetDisplayMode(Renderer::kDisplayModeEditorFlat);
    Frame();
    ASSERT_EQ(states.draws.size(), 1u);
    EXPECT_TRUE(states.draws[0].wireframe);
    EXPECT_EQ(states.draws[0].material, renderer->GetGeometryMaterial());
    // Flat mode shows its colour through the emissive part, which needs no light.
    EXPECT_EQ(renderer->GetGeometryMaterial()->oEmissive.GetValue(), 0x191933FFu);

    renderer->SetDisplayMode(Renderer::kDisplayModeEditorSolid);
    Frame();
    // Still one draw, since the recorder starts over with each scene.
    ASSERT_EQ(states.draws.size(), 1u);
    EXPECT_FALSE(states.draws[0].wireframe);
    EXPECT_EQ(renderer->GetGeometryMaterial()->oDiffuse.GetValue(), 0x222222FFu);
    // The test adds no light of its own; the single one is the head light that solid mode
    // supplies.
    EXPECT_EQ(renderer->GetLightCount(), 1u);
    EXPECT_EQ(renderer->GetPooledLight(0).type, uint32_t(GFXLight::kDirectional));
    // Camera axes untouched: the head light travels along normalize(-Z - X/2 - Y/2).
    const Vector3 d = renderer->GetPooledLight(0).vector;
    // The vector (-0.5, -0.5, -1) has length sqrt(0.25 + 0.25 + 1) = sqrt(1.5), so z comes to
    // about -0.816 and x to about -0.408.
    EXPECT_NEAR(d.z, -1.0f / std::sqrt(1.5f), 1e-5f);
    EXPECT_NEAR(d.x, -0.5f / std::sqrt(1.5f), 1e-5f);
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
