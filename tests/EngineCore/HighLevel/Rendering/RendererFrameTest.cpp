// The frame of a scene and the camera pass, recorded through the device's
// draw observer on the recording GL table.
#include <cfloat>
#include <functional>
#include <map>

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

using K = GFXDrawCall;

// Helpers build square render maps and read the mask's bars back out of the recorder. The tests
// drive whole frames or single setup calls through the fixture's renderer, then judge them by the
// recorded calls.
class RendererFrameTest : public RendererFixture {
protected:
    // Passes its reference to the caller, so a test must Release the map when done. The desired
    // size is only a request until AdjustSizeToDesiredSize applies it. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    GFXRenderMap* MakeRenderMap(uint16_t side) {
        GFXRenderMap* map = nullptr;
        EXPECT_TRUE(GFXRenderMap::Create(&map));
        map->SetDesiredWidth(side);
        map->SetDesiredHeight(side);
        EXPECT_TRUE(map->AdjustSizeToDesiredSize());
        return map;
    }
    // A visible camera drawing into `map`.
    Object* AddMapCamera(GFXRenderMap* map) {
        Object* camera = AddCamera(false);
        camera->GetCameraAttributes()->SetRenderMap(map);
        return camera;
    }
    // The corners of the opaque black 2D rectangles drawn: the mask's bars.
    std::vector<std::vector<float>> Bars() const {
        std::vector<std::vector<float>> bars;
        // Colour alone tells a bar from the fade's rectangle, so the tests that draw both choose a
        // fade that is not opaque black.
        for (const Recorded& r : recorder.calls)
            if (r.kind == K::kDraw2DShape && r.i0 == 0x000000FFu)
                bars.push_back({r.f[0], r.f[1], r.f[2], r.f[3]});
        return bars;
    }
};

// A missing target and a target with one zero side must both be refused up front. The recorder is
// not cleared between the two calls, so the empty check covers both of them.
TEST_F(RendererFrameTest, NoTargetOrEmptyTargetFailsBeforeAnything) {
    Object* shape = scene->CreateObject(Object::kTypeShape);
    // The move to x = 5 is the probe. FadeModes expects a frame's object update to show it in the
    // global matrix, so a matrix equal to the one read before the calls means that no update ran.
    shape->GetTransform().SetTranslation(Vector3(5, 0, 0), kGlobalSpace);
    const Matrix44 before = shape->GetTransform().GetGlobalMatrix();
    device->SetRenderTarget(nullptr);
    EXPECT_FALSE(renderer->DrawFrame(scene, true));
    MakeTarget(0, 768);
    EXPECT_FALSE(renderer->DrawFrame(scene, true));
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(shape->GetTransform().GetGlobalMatrix(), before);  // no object update
}

// A null scene still counts as a successful frame. The white fade at half strength keeps its
// rectangle out of Bars(), so the expected two are the mask's own.
TEST_F(RendererFrameTest, NoSceneClearsBlackAndStillDrawsMaskAndFade) {
    renderer->GetEffectManager().SetMaskMode(1);
    renderer->GetEffectManager().SetFadeMode(1);
    renderer->GetEffectManager().SetFadeFactor(0.5f);
    renderer->GetEffectManager().SetFadeColor(GFXColor(0xFFFFFFFFu));
    EXPECT_TRUE(renderer->DrawFrame(nullptr, true));
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.front().kind, K::kBeginScene);
    EXPECT_EQ(recorder.calls.front().clearColor, 0x000000FFu);
    EXPECT_EQ(recorder.Count(K::kSetViewMatrix), 0u);  // no 3D
    EXPECT_EQ(Bars().size(), 2u);
    EXPECT_EQ(recorder.calls.back().kind, K::kEndScene);
}

TEST_F(RendererFrameTest, MissingCameraWarnsEveryFrame) {
    WarningCounter warnings;
    EXPECT_TRUE(renderer->DrawFrame(scene, true));
    EXPECT_TRUE(renderer->DrawFrame(scene, true));
    // Two frames must give two warnings: the message is not held back after its first use. A frame
    // without a camera still succeeds and still pairs its begin and end of the scene.
    EXPECT_EQ(warnings.Count("Renderer::Draw ( ) failed : no active camera found"), 2u);
    EXPECT_EQ(recorder.Count(K::kBeginScene), 2u);
    EXPECT_EQ(recorder.Count(K::kEndScene), 2u);
}

TEST_F(RendererFrameTest, FadeModes) {
    AddCamera(true);
    Object* shape = scene->CreateObject(Object::kTypeShape);
    shape->GetTransform().SetTranslation(Vector3(5, 0, 0), kGlobalSpace);
    // Mode 2 suppresses drawing but not the update, so objects keep moving while nothing is shown.
    // The shape's x of 5 is the evidence.
    renderer->GetEffectManager().SetFadeMode(2);
    EXPECT_TRUE(renderer->DrawFrame(scene, true));
    EXPECT_TRUE(recorder.calls.empty());  // no scene begun
    EXPECT_FLOAT_EQ(shape->GetTransform().GetGlobalMatrix().m[3][0], 5.0f);  // objects updated

    renderer->GetEffectManager().SetFadeMode(1);
    renderer->GetEffectManager().SetFadeFactor(1.0f);
    renderer->GetEffectManager().SetFadeColor(GFXColor(0x336699FFu));
    // Mode 2 of the mask is set together with the fade to fix their order: the fade has to cover
    // the bars as well.
    renderer->GetEffectManager().SetMaskMode(2);
    EXPECT_TRUE(renderer->DrawFrame(scene, true));
    // Mask bars, then the fade's colour over the viewport, then the end of the scene.
    const size_t n = recorder.calls.size();
    // The checks below count back from the end. With fewer than five calls the unsigned n - 5
    // would wrap round and index far outside the vector, so the test has to stop here.
    ASSERT_GE(n, 5u);
    EXPECT_EQ(recorder.calls[n - 1].kind, K::kEndScene);
    EXPECT_EQ(recorder.calls[n - 2].kind, K::kDraw2DEnd);
    EXPECT_EQ(recorder.calls[n - 3].kind, K::kDraw2DShape);
    EXPECT_EQ(recorder.calls[n - 5].kind, K::kBlendColor);
    EXPECT_EQ(recorder.calls[n - 5].i0, 0x336699FFu);
    EXPECT_FLOAT_EQ(recorder.calls[n - 5].f0, 1.0f);
    EXPECT_EQ(Bars().size(), 2u);
    // The shape at n - 3 is the fade's rectangle. Finding another shape before the blend colour at
    // n - 5 shows that the bars went first.
    EXPECT_LT(recorder.Find(K::kDraw2DShape), int(n - 5));
}

TEST_F(RendererFrameTest, MaskModesDrawTheirBars) {
    struct Case {
        uint32_t mode;
        std::vector<std::vector<float>> bars;
    };
    // Corners are listed as low x, low y, high x, high y on axes running from -1 to 1. A bar from
    // 0.8 to 1.0 is 0.2 of a span of 2, a tenth of the viewport. Mode 1 puts bars at the two ends
    // of y, mode 2 at the two ends of x, and mode 3 draws none. The order of the bars is checked
    // too.
    const Case cases[] = {
        {1, {{-1.0f, 0.8f, 1.0f, 1.0f}, {-1.0f, -1.0f, 1.0f, -0.8f}}},
        {2, {{-1.0f, -1.0f, -0.8f, 1.0f}, {0.8f, -1.0f, 1.0f, 1.0f}}},
        {3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        recorder.calls.clear();
        renderer->GetEffectManager().SetMaskMode(c.mode);
        EXPECT_TRUE(renderer->DrawFrame(nullptr, true));
        const auto bars = Bars();
        // Stops on a wrong count, since the loop below indexes both lists by the same b.
        ASSERT_EQ(bars.size(), c.bars.size());
        for (size_t b = 0; b < bars.size(); ++b)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(bars[b][k], c.bars[b][k], 1e-6f);
        // With no bars to draw, the 2D block must not be opened at all.
        EXPECT_EQ(recorder.Count(K::kDraw2DBegin), c.bars.empty() ? 0u : 1u);
    }
}

// The setters store what they are given: mode 7 and factor -2 come back unchanged, neither clamped
// nor refused. The zero checks in the middle also show that setting the mask factor, texture,
// camera and scene leaves the modes, colour and fade factor alone.
TEST_F(RendererFrameTest, EffectManagerSettersAlwaysSucceed) {
    RendererEffectManager& m = renderer->GetEffectManager();
    EXPECT_TRUE(m.SetMaskFactor(0.3f));
    EXPECT_TRUE(m.SetFadeTexture(nullptr));
    EXPECT_TRUE(m.SetFadeCamera(nullptr));
    EXPECT_TRUE(m.SetFadeScene(scene));
    EXPECT_EQ(m.GetFadeMode(), 0u);
    EXPECT_EQ(m.GetMaskMode(), 0u);
    EXPECT_EQ(m.GetFadeColor().GetValue(), 0u);
    EXPECT_EQ(m.GetFadeFactor(), 0.0f);
    EXPECT_TRUE(m.SetFadeMode(7) && m.SetFadeFactor(-2.0f) && m.SetFadeColor(GFXColor(1u)) && m.SetMaskMode(9));
    EXPECT_EQ(m.GetFadeMode(), 7u);
    EXPECT_EQ(m.GetFadeFactor(), -2.0f);
}

TEST_F(RendererFrameTest, MapCameraDrawsIntoItsTextureWithAScaledViewport) {
    GFXRenderMap* map = MakeRenderMap(512);
    ASSERT_NE(map->GetColorTexture(), nullptr);
    ASSERT_EQ(map->GetDepthTexture(), nullptr);
    AddMapCamera(map);
    EXPECT_TRUE(renderer->DrawFrame(scene, true));
    // The map pass: its own scene, the camera's matrices under the scaled
    // viewport, then the copy, all before the main scene.
    const int view = recorder.Find(K::kSetViewMatrix);
    ASSERT_GE(view, 0);
    // The map's side is divided by the target's: 512 / 1024 = 0.5 across and 512 / 768 = 0.6666667
    // down. The pass is drawn in that part of the target and then copied to the texture, so a
    // change of the fixture's target size changes both numbers.
    EXPECT_FLOAT_EQ(recorder.calls[view].viewport[2], 0.5f);
    EXPECT_FLOAT_EQ(recorder.calls[view].viewport[3], 0.6666667f);
    const int copy = recorder.Find(K::kCopyToTexture);
    ASSERT_GT(copy, view);
    EXPECT_EQ(recorder.calls[copy].p0, map->GetColorTexture());
    EXPECT_EQ(recorder.Count(K::kBeginScene), 2u);
    // The scaled viewport belongs to the map pass alone. Left in place, it would shrink the main
    // scene that follows.
    EXPECT_FLOAT_EQ(target->GetViewportWidth(), 1.0f);
    EXPECT_FLOAT_EQ(target->GetViewportHeight(), 1.0f);
    // A map pass has no background, effects or shadows.
    EXPECT_EQ(recorder.Count(K::kPerformFSFX), 0u);
    map->Release();
}

TEST_F(RendererFrameTest, DirectDriversFlipMapPasses) {
    GFXRenderMap* map = MakeRenderMap(256);
    AddMapCamera(map);
    // OpenGL is the counter-case: the same map pass must be flipped under Direct3D and not under
    // OpenGL. The flag is read from the recorded call, because by the end of the frame it has to
    // be off again for either driver.
    for (uint32_t driver : {uint32_t(GFXDevice::kDriverOpenGL), uint32_t(GFXDevice::kDriverDirect3D)}) {
        SCOPED_TRACE(driver);
        recorder.calls.clear();
        device->SetDriver(driver);
        renderer->DrawFrame(scene, true);
        const int view = recorder.Find(K::kSetViewMatrix);
        ASSERT_GE(view, 0);
        EXPECT_EQ(recorder.calls[view].flipY, driver == GFXDevice::kDriverDirect3D);
        EXPECT_FALSE(device->GetInputs().flipY);
    }
    // Puts the driver back so that the release and the fixture's teardown run under OpenGL.
    device->SetDriver(GFXDevice::kDriverOpenGL);
    map->Release();
}

// Three separate reasons to skip a map camera: its own visible flag is cleared, its parent is
// hidden although the camera itself is visible, or its map has no colour texture. The single scene
// begun is the main one.
TEST_F(RendererFrameTest, HiddenMapCamerasAreSkipped) {
    GFXRenderMap* map = MakeRenderMap(256);
    GFXRenderMap* empty = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(&empty));
    empty->Reload();  // drops its textures; there is no file to read them back from
    ASSERT_EQ(empty->GetColorTexture(), nullptr);
    Object* hidden = AddMapCamera(map);
    hidden->SetFlags(hidden->GetFlags() & ~Object::kFlagVisible);
    Object* parent = scene->CreateObject(Object::kTypeGroup);
    Object* child = AddMapCamera(map);
    parent->GetGroupAttributes()->AddSubObject(child, true);
    parent->SetFlags(parent->GetFlags() & ~Object::kFlagVisible);
    AddMapCamera(empty);
    EXPECT_TRUE(renderer->DrawFrame(scene, true));
    EXPECT_EQ(recorder.Count(K::kBeginScene), 1u);
    EXPECT_EQ(recorder.Count(K::kCopyToTexture), 0u);
    map->Release();
    empty->Release();
}

// Null, an object that is not a camera and a missing render target each make the setup fail. Of
// these three calls just one gives the warning, so callers have to look at the result and not rely
// on the log.
TEST_F(RendererFrameTest, CameraSetupFailures) {
    WarningCounter warnings;
    Object* camera = AddCamera(true);
    Object* plain = scene->CreateObject(Object::kTypeShape);
    EXPECT_FALSE(renderer->SetupCamera(nullptr, nullptr));
    EXPECT_FALSE(renderer->SetupCamera(plain, nullptr));
    device->SetRenderTarget(nullptr);
    EXPECT_FALSE(renderer->SetupCamera(camera, nullptr));
    EXPECT_EQ(warnings.Count("Renderer::SetupCamera ( ) failed"), 1u);
    device->SetRenderTarget(target);
    // Brackets the smallest accepted viewport width: 0.0009 is refused and 0.001 is still
    // accepted.
    target->SetViewport(0, 0, 0.0009f, 1);
    EXPECT_FALSE(renderer->SetupCamera(camera, nullptr));
    target->SetViewport(0, 0, 0.001f, 1);
    EXPECT_TRUE(renderer->SetupCamera(camera, nullptr));
    target->SetViewport(0, 0, 1, 1);
}

// The projection without a plane is the reference. The first comparison proves that this plane
// does change the matrix; without it, the equality under GX could mean merely that the plane had
// no effect on any driver.
TEST_F(RendererFrameTest, ClipPlaneBendsTheProjectionExceptOnGX) {
    Object* camera = AddCamera(true);
    const Plane plane(0, 1, 0, -2);
    ASSERT_TRUE(renderer->SetupCamera(camera, nullptr));
    Matrix44 own;
    device->GetProjMatrix(&own);
    ASSERT_TRUE(renderer->SetupCamera(camera, &plane));
    Matrix44 bent;
    device->GetProjMatrix(&bent);
    EXPECT_NE(bent, own);
    device->SetDriver(GFXDevice::kDriverGX);
    ASSERT_TRUE(renderer->SetupCamera(camera, &plane));
    Matrix44 gx;
    device->GetProjMatrix(&gx);
    EXPECT_EQ(gx, own);
    device->SetDriver(GFXDevice::kDriverOpenGL);
}

TEST_F(RendererFrameTest, FogSetupAndItsOverride) {
    Object* camera = AddCamera(true);
    SceneEnvironment& e = scene->GetEnvironment();
    e.fFogDensity = 0.25f;
    e.iFogColor = 0x11223344u;
    e.iFogFlags = 0x2;
    e.fFogParameter = 7.0f;
    renderer->DrawFrame(scene, true);  // makes the scene current
    GFXDeviceInputDatas& in = device->GetInputs();
    EXPECT_FLOAT_EQ(in.fogStart, 0.1f);
    EXPECT_FLOAT_EQ(in.fogEnd, 1000.0f);
    EXPECT_FLOAT_EQ(in.fogDensity, 0.25f);
    EXPECT_EQ(in.fogColor.GetValue(), 0x11223344u);
    EXPECT_TRUE(renderer->bHeightFog);
    EXPECT_FLOAT_EQ(renderer->fFogHeight, 7.0f);

    // Values that differ from the environment's are put in by hand, and the override must keep
    // them. If SetupFog ran as before, density would return to 0.25 and height fog would be
    // switched on again by the flags value 0x2.
    in.fogDensity = 0.5f;
    renderer->bFogOverride = true;
    renderer->bHeightFog = false;
    renderer->SetupFog(camera);
    EXPECT_FLOAT_EQ(in.fogDensity, 0.5f);
    EXPECT_FALSE(renderer->bHeightFog);
}

// The pass order: a recording slot per step.
std::vector<std::string>& Steps() {
    // Pass slots are plain function pointers and cannot capture the fixture, so the log lives in a
    // function static. It outlasts a test, which is why the test clears it before drawing.
    static std::vector<std::string> steps;
    return steps;
}

// Each N makes a distinct function, so one template can fill all the slots and still tell them
// apart. N indexes the names and must stay within 0 to 8.
template <int N>
bool Step(Renderer&, Object*, bool main) {
    static const char* names[] = {"terrain", "roads", "ocean", "shapes", "vegetation", "curves", "sfx", "sortShapes",
                                  "sortSfx"};
    Steps().push_back(std::string(names[N]) + (main ? "" : "(map)"));
    return true;
}

TEST_F(RendererFrameTest, PassCallsItsSlotsInOrder) {
    renderer->SetPassSlot(Renderer::kSlotTerrainBase, &Step<0>);
    renderer->SetPassSlot(Renderer::kSlotTerrainRoads, &Step<1>);
    renderer->SetPassSlot(Renderer::kSlotOcean, &Step<2>);
    renderer->SetPassSlot(Renderer::kSlotShapes, &Step<3>);
    renderer->SetPassSlot(Renderer::kSlotTerrainVegetation, &Step<4>);
    renderer->SetPassSlot(Renderer::kSlotCurves, &Step<5>);
    renderer->SetPassSlot(Renderer::kSlotSfx, &Step<6>);
    renderer->SetSortSlot(Renderer::kSortShapes, &Step<7>);
    renderer->SetSortSlot(Renderer::kSortSfx, &Step<8>);
    Steps().clear();
    // A non-zero ambient is needed for the check at the end: the 0 recorded with the screen
    // effects then has to come from the pass resetting it.
    scene->GetEnvironment().iAmbientColor = 0x445566FFu;
    scene->SetContrastMaster(-0.5f);
    AddCamera(true);
    GFXRenderMap* map = MakeRenderMap(256);
    AddMapCamera(map);
    renderer->DrawFrame(scene, true);
    // The map pass runs through its nine steps before the main pass starts, so the texture is
    // ready when the main scene is drawn. In both passes the two sort steps come before any
    // drawing slot.
    const std::vector<std::string> expected = {
        "sortShapes(map)", "sortSfx(map)", "terrain(map)", "roads(map)", "ocean(map)", "shapes(map)",
        "vegetation(map)", "curves(map)", "sfx(map)",
        "sortShapes", "sortSfx", "terrain", "roads", "ocean", "shapes", "vegetation", "curves", "sfx"};
    EXPECT_EQ(Steps(), expected);
    // The main pass ends with the ambient back at 0 and the screen effects.
    const int perform = recorder.Find(K::kPerformFSFX);
    ASSERT_GE(perform, 0);
    EXPECT_EQ(recorder.calls[perform].ambient, 0u);
    EXPECT_EQ(recorder.Count(K::kPerformFSFX), 1u);
    map->Release();
}

TEST_F(RendererFrameTest, SkyFacesUseTheirSubsetsInOrder) {
    Object* camera = AddCamera(true, Vector3(3, 4, 5));
    GFXTexture* faces[6] = {};
    for (GFXTexture*& t : faces) {
        ASSERT_TRUE(GFXTexture::CreateEmpty(&t));
        ASSERT_TRUE(t->CreateColor32(4, 4, GFXTexture::kUsageStatic, 0, nullptr, GFXTexture::kFormatRGBA, false));
    }
    // Sets some faces, then names the subsets and textures expected. The draw order follows the
    // mesh's subsets and not the scene's face numbers; a lone positive Y face therefore still uses
    // subset 4. With no face set, nothing is drawn and DrawSkyBox returns false.
    struct Case {
        std::vector<uint32_t> set;      // scene faces given a texture
        std::vector<uint32_t> subsets;  // the sky mesh subsets drawn, in order
        std::vector<uint32_t> faces;    // and the face textures they show
    };
    const uint32_t nz = Scene::kFaceNegativeZ, px = Scene::kFacePositiveX, pz = Scene::kFacePositiveZ,
                   nx = Scene::kFaceNegativeX, py = Scene::kFacePositiveY, ny = Scene::kFaceNegativeY;
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, {nz, px, pz, nx, py, ny}},
        {{py}, {4}, {py}},
        {{}, {}, {}},
    };
    renderer->DrawFrame(scene, true);
    GFXMesh* sky = renderer->GetSkyMesh();
    ASSERT_NE(sky, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.size());
        // Faces stay on the scene from one case to the next, so all six are cleared before the
        // case sets its own.
        for (uint32_t f = 0; f < 6; ++f) scene->SetSkyBoxFaceMap(f, nullptr);
        for (uint32_t f : c.set) scene->SetSkyBoxFaceMap(f, faces[f]);
        recorder.calls.clear();
        Matrix44 before;
        // An unusual value marks the projection, so the comparison after the call shows whether
        // DrawSkyBox put the caller's matrix back. This must hold even when it draws nothing.
        before.m[0][0] = 3.0f;
        device->SetProjMatrix(&before);
        EXPECT_EQ(renderer->DrawSkyBox(camera), !c.set.empty());
        std::vector<uint32_t> subsets, shown;
        for (const Recorded& r : recorder.calls) {
            if (r.kind != K::kDraw) continue;
            // A draw is traced to its subset by its vertex buffer and to its face by its base
            // texture, which gives two lists in draw order.
            for (uint32_t s = 0; s < sky->GetSubsetCount(); ++s)
                if (r.vertexSource == sky->GetSubsetAt(s)->GetVB()) subsets.push_back(s);
            for (uint32_t f = 0; f < 6; ++f)
                if (r.baseMap == faces[f]) shown.push_back(f);
        }
        EXPECT_EQ(subsets, c.subsets);
        EXPECT_EQ(shown, c.faces);
        Matrix44 after;
        device->GetProjMatrix(&after);
        EXPECT_EQ(after, before);
    }
    // The last case has left the scene's six faces null, so none of these textures is still set on
    // it when the test gives up its references.
    for (GFXTexture* t : faces) t->Release();
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

// Runs the screen effect setup by itself and turns the recorded calls into two lookups, so that a
// test can ask for the state of one effect or the value of one parameter.
class RendererScreenEffectsTest : public RendererFixture {
protected:
    // The switches and parameters one configuration sent, by type and index.
    void Configure(Object* camera) {
        recorder.calls.clear();
        renderer->SetupScreenEffects(camera);
        // -1 stands for an effect that was not switched at all, as distinct from 0 for switched
        // off and 1 for switched on.
        on.assign(GFXRenderTarget::kFSFXTypeCount, -1);
        parameters.clear();
        for (const Recorded& r : recorder.calls) {
            if (r.kind == GFXDrawCall::kEnableFSFX) on[r.i0] = int(r.i1);
            if (r.kind == GFXDrawCall::kSetFSFXParameter) parameters[r.i0] = r.f0;
        }
    }
    std::vector<int> on;
    std::map<uint32_t, float> parameters;
};

TEST_F(RendererScreenEffectsTest, EachEffectFollowsItsCondition) {
    Object* camera = AddCamera(true);
    ObjectCameraAttributes& c = *camera->GetCameraAttributes();
    // A range of 1 to 101 is 100 long, which keeps the focus numbers simple: a focus from 11 to 51
    // becomes (11 - 1) / 100 = 0.1 and (51 - 1) / 100 = 0.5.
    c.fMinViewDistance = 1.0f;
    c.fMaxViewDistance = 101.0f;
    renderer->DrawFrame(scene, true);  // makes the scene current

    struct Case {
        const char* name;
        std::function<void()> set;
        uint8_t type;
        bool on;
        std::map<uint32_t, float> parameters;  // checked when on
    };
    using T = GFXRenderTarget;
    // The cases run in order and do not undo their settings, so a row looks only at its own
    // effect. Several sit on a boundary: a focus from 0 to FLT_MAX covers the whole view range and
    // turns depth blur off, bloom at threshold 1 is off despite an exposure of 2, and contrast is
    // on for a negative value but off at 0.
    const Case cases[] = {
        {"depth blur", [&] { c.fDepthBlurFactor = 0.5f, c.fDepthBlurFocusRangeMin = 11, c.fDepthBlurFocusRangeMax = 51; },
         T::kFSFXDepthBlur, true, {{18, 0.5f}, {19, 0.1f}, {20, 0.5f}, {21, 1.0f}, {22, 101.0f}}},
        {"focus covering the range",
         [&] { c.fDepthBlurFactor = 0.5f, c.fDepthBlurFocusRangeMin = 0, c.fDepthBlurFocusRangeMax = FLT_MAX; },
         T::kFSFXDepthBlur, false, {}},
        {"bloom at threshold 1", [&] { scene->SetBloomExposure(2), scene->SetBloomThreshold(1); }, T::kFSFXBloom, false,
         {}},
        {"bloom", [&] { scene->SetBloomExposure(2), scene->SetBloomThreshold(0.5f); }, T::kFSFXBloom, true,
         {{0, 2.0f}, {1, 0.5f}}},
        {"negative contrast", [&] { scene->SetContrastMaster(-0.5f); }, T::kFSFXContrast, true, {{41, -0.5f}}},
        {"no contrast", [&] { scene->SetContrastMaster(0); }, T::kFSFXContrast, false, {}},
        {"levels", [&] { scene->SetLevelsMaster(0.5f); }, T::kFSFXLevels, true, {{5, 0.5f}, {6, 1.0f}}},
        {"ssao", [&] { scene->SetSSAOMaster(0.5f); }, T::kFSFXSSAO, true, {{23, 0.5f}, {24, 0.3f}, {28, 1}, {29, 101}}},
        {"motion blur", [&] { c.fMotionBlurFactor = 0.25f; }, T::kFSFXMotionBlur, true, {{13, 0.25f}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.set();
        Configure(camera);
        ASSERT_EQ(on.size(), size_t(T::kFSFXTypeCount));
        // Switching off must be sent explicitly. An effect left out of the calls could keep its
        // state from an earlier pass.
        for (int v : on) EXPECT_NE(v, -1);  // every effect is switched each pass
        EXPECT_EQ(on[k.type], int(k.on));
        for (const auto& p : k.parameters) {
            // Looked up with count first, because operator[] would insert a missing parameter as 0
            // and hide that it was never sent.
            ASSERT_TRUE(parameters.count(p.first)) << p.first;
            EXPECT_NEAR(parameters[p.first], p.second, 1e-6f) << p.first;
        }
    }
    // Configure clears the recorder each time, so this counts the last configuration alone: one
    // setup performs the effects once.
    EXPECT_EQ(recorder.Count(GFXDrawCall::kPerformFSFX), 1u);
}

TEST_F(RendererScreenEffectsTest, EditorDisplayModesAndMapPassesSkipThem) {
    Object* camera = AddCamera(true);
    // The camera is active, so a zero count is due to the display mode. The same frame in mode 0
    // below performs the effects once and confirms it.
    for (uint32_t mode : {1u, 2u}) {
        recorder.calls.clear();
        renderer->SetDisplayMode(mode);
        renderer->DrawFrame(scene, true);
        EXPECT_EQ(recorder.Count(GFXDrawCall::kPerformFSFX), 0u);
    }
    renderer->SetDisplayMode(0);
    recorder.calls.clear();
    renderer->DrawFrame(scene, true);
    EXPECT_EQ(recorder.Count(GFXDrawCall::kPerformFSFX), 1u);
    (void)camera;
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
