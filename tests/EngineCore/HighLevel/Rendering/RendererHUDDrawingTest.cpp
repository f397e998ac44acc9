// The HUD drawing manager: the covered-screen test, the queues and their
// references, the frame's 2D pass around them, and the off-screen outputs
// drawn into their render maps.
#include <functional>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererHUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

using K = GFXDrawCall;

// Holds what the tests share beyond the base fixture: a tree type the manager cannot draw, and the
// render maps a test registered, which TearDown takes out of the factory again.
class RendererHUDDrawingTest : public RendererHUDFixture {
protected:
    // A kernel HUD tree that is not a HUD tree: held, never drawn.
    class ForeignTree : public KernelHUDTree {
    public:
        void UpdateFromInput() override {}
        void SetCursorShape(uint32_t) override {}
        void RunOneFrame(float) override {}
        void Reset() override {}
    };
    // A render map of that side, registered with the resource factory as `name`.
    GFXRenderMap* RegisterMap(const char* name, uint16_t side) {
        // Outputs are assigned by name alone, so the map gets its name before it goes to the
        // factory. The reference from Create stays with the maps list until TearDown releases it.
        GFXRenderMap* map = nullptr;
        EXPECT_TRUE(GFXRenderMap::Create(&map));
        map->SetName(String(name));
        map->SetDesiredWidth(side);
        map->SetDesiredHeight(side);
        Resource::GetFactory()->AddPersistantResource(map);
        maps.push_back(map);
        return map;
    }
    // The order matters: the queue lets go of the trees first, then the tree gives up its outputs,
    // and only then are the maps unregistered and released. The base TearDown comes last because
    // hud and tree are still used here.
    void TearDown() override {
        hud->Reset();
        if (tree) tree->DestroyAllOffscreenOutputs();
        for (GFXRenderMap* map : maps) {
            Resource::GetFactory()->RemovePersistantResource(map);
            map->Release();
        }
        RendererHUDFixture::TearDown();
    }
    std::vector<GFXRenderMap*> maps;
};

// Each case starts from a component that does cover the screen and changes one property, so a
// wrong answer points at that property. Screen coordinates run from -1 to 1, which makes a centred
// 2 x 2 box exactly full screen.
TEST_F(RendererHUDDrawingTest, EntireScreenCoveredOnlyByOneOpaqueFullScreenRectangle) {
    struct Case {
        const char* name;
        std::function<void(RendererHUDDrawingTest&, HUDElement&)> change;
        bool covered;
    };
    // The negative cases sit just past the limit: opacity 254 instead of 255, width 1.99 instead
    // of 2, a centre 0.01 off. Colours are RGBA with alpha in the low byte, so 0x000000FE is black
    // with alpha 254.
    const Case cases[] = {
        {"opaque full screen", [](RendererHUDDrawingTest&, HUDElement&) {}, true},
        {"origin left is ignored", [](RendererHUDDrawingTest&, HUDElement& e) { e.kOrigin = HUDElement::kOriginLeft; },
         true},
        {"opaque RGB image", [](RendererHUDDrawingTest& t, HUDElement& e) { e.SetBackgroundImage(t.Texture()); }, true},
        {"opacity 254", [](RendererHUDDrawingTest&, HUDElement& e) { e.iOpacity = 254; }, false},
        {"background alpha 254",
         [](RendererHUDDrawingTest&, HUDElement& e) { e.oBackgroundColor = GFXColor(0x000000FEu); }, false},
        {"DXT5 image",
         [](RendererHUDDrawingTest& t, HUDElement& e) { e.SetBackgroundImage(t.Texture(GFXTexture::kFormatDXT5)); },
         false},
        {"opacity wave", [](RendererHUDDrawingTest&, HUDElement& e) { e.SetOpacityWaveMod(0, 1.0f, 0.0f, 0.0f, 0.0f); },
         false},
        {"size 1.99 x 2", [](RendererHUDDrawingTest&, HUDElement& e) { e.vSize = Vector2(1.99f, 2.0f); }, false},
        {"aspect invariant",
         [](RendererHUDDrawingTest&, HUDElement& e) { e.iFlags |= HUDElement::kFlagAspectInvariant; }, false},
        {"round rectangle", [](RendererHUDDrawingTest&, HUDElement& e) { e.kShapeType = 1; }, false},
        {"hidden", [](RendererHUDDrawingTest&, HUDElement& e) { e.iFlags &= ~HUDElement::kFlagVisible; }, false},
        {"moved off centre", [](RendererHUDDrawingTest&, HUDElement& e) { e.vPosition = Vector2(0.01f, 0.0f); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's component. With a second one left in the tree, the answer
        // could come from the wrong component.
        tree->Reset();
        HUDElement* e = Make(HUDElement::kTypeContainer, 0.0f, 0.0f, 2.0f, 2.0f);
        e->oBackgroundColor = GFXColor(0x000000FFu);
        c.change(*this, *e);
        EXPECT_FALSE(hud->IsEntireScreenCovered());  // nothing queued yet
        hud->QueueTree(tree);
        EXPECT_EQ(hud->IsEntireScreenCovered(), c.covered);
        // Empties the queue without drawing. Otherwise the next case would fail its check that
        // nothing is covered before the tree is queued.
        hud->Reset();
    }
}

// The tree is queued once and asked twice. The answer changes when the output is assigned, so
// coverage is worked out at the time of the question and not stored when the tree is queued.
TEST_F(RendererHUDDrawingTest, ComponentInAnOffscreenOutputDoesNotCoverTheScreen) {
    RegisterMap("screen", 256);
    HUDElement* e = Make(HUDElement::kTypeContainer, 0.0f, 0.0f, 2.0f, 2.0f);
    e->oBackgroundColor = GFXColor(0x000000FFu);
    hud->QueueTree(tree);
    EXPECT_TRUE(hud->IsEntireScreenCovered());
    ASSERT_TRUE(tree->SetElementOffscreenOutput(e, String("screen")));
    EXPECT_FALSE(hud->IsEntireScreenCovered());
}

TEST_F(RendererHUDDrawingTest, QueuedTextsComeFirstAsShadowThenWhiteText) {
    Make(HUDElement::kTypeContainer);
    // The null font is accepted: the text is still drawn, once as shadow and once as itself.
    hud->DrawText(Vector2(-0.5f, -0.1f), Vector2(0.5f, 0.1f), "Score", nullptr, HUDElement::kAlignLeft);
    const std::vector<Recorded> calls = DrawHUD();
    ASSERT_EQ(calls.size(), 3u);
    const Recorded& shadow = calls[0];
    const Recorded& text = calls[1];
    EXPECT_EQ(shadow.kind, K::kDraw2DText);
    EXPECT_EQ(shadow.text, "Score");
    // Black with alpha 0xC0, which is 192 of 255 or about three quarters opaque.
    EXPECT_EQ(shadow.i0, 0x000000C0u);
    // The shadow is the text's box moved by (0.003, -0.006), right and down: -0.5 + 0.003 = -0.497
    // and -0.1 - 0.006 = -0.106. Both corners move alike, so the size stays the same.
    EXPECT_FLOAT_EQ(shadow.f[0], -0.497f);
    EXPECT_FLOAT_EQ(shadow.f[1], -0.106f);
    EXPECT_FLOAT_EQ(shadow.f[2], 0.503f);
    EXPECT_FLOAT_EQ(shadow.f[3], 0.094f);
    EXPECT_EQ(text.i0, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(text.f[0], -0.5f);
    EXPECT_FLOAT_EQ(text.f[3], 0.1f);
    // Shadow and text must agree in layout; a different alignment or line spacing would pull the
    // shadow away from its letters.
    for (const Recorded* r : {&shadow, &text}) {
        EXPECT_EQ(r->i1, 0xFFFFu);  // no cursor
        EXPECT_EQ(r->details.alignment, HUDElement::kAlignLeft);
        EXPECT_FLOAT_EQ(r->details.heightFraction, 1.0f);
        EXPECT_FLOAT_EQ(r->details.lineSpacing, 0.05f);
        EXPECT_TRUE(r->details.antialiased);
    }
    EXPECT_EQ(calls[2].kind, K::kDraw2DShape);  // the tree after the texts
    EXPECT_EQ(hud->GetQueuedTextCount(), 0u);
}

TEST_F(RendererHUDDrawingTest, QueueHoldsTreesUntilTheFrameDrawsThem) {
    Make(HUDElement::kTypeContainer);
    // Counts are compared with this starting value because the fixture holds references of its
    // own.
    const uint32_t start = tree->GetRefCount();
    // The casts give the null pointer a type. Either way it is ignored and takes no place in the
    // queue.
    hud->QueueTree(static_cast<HUDTree*>(nullptr));
    hud->QueueTree(static_cast<KernelHUDTree*>(nullptr));
    EXPECT_EQ(hud->GetQueuedTreeCount(), 0u);

    // Queued twice: held twice and drawn twice.
    hud->QueueTree(tree);
    hud->QueueTree(tree);
    EXPECT_EQ(tree->GetRefCount(), start + 2);
    // Drops calls recorded earlier, so the count below belongs to this one Draw.
    recorder.calls.clear();
    hud->Draw();
    EXPECT_EQ(recorder.Count(K::kDraw2DShape), 2u);
    EXPECT_EQ(tree->GetRefCount(), start);
    EXPECT_EQ(hud->GetQueuedTreeCount(), 0u);

    // Without a renderer the tree waits for a frame that can draw it.
    hud->QueueTree(tree);
    hud->SetRenderer(nullptr);
    hud->Draw();
    EXPECT_EQ(hud->GetQueuedTreeCount(), 1u);
    EXPECT_EQ(tree->GetRefCount(), start + 1);
    // The tree is still queued with its extra reference at this point; the Reset in TearDown
    // empties the queue.
    hud->SetRenderer(renderer);
}

TEST_F(RendererHUDDrawingTest, TreeThatIsNotAHUDTreeIsHeldAndReleasedWithoutDrawing) {
    ForeignTree* foreign = new ForeignTree();
    hud->QueueTree(foreign);
    // One reference from new and one from the queue. Draw gives back the queue's, and the test's
    // own Release below ends the object.
    EXPECT_EQ(foreign->GetRefCount(), 2u);
    EXPECT_FALSE(hud->IsEntireScreenCovered());
    recorder.calls.clear();
    hud->Draw();
    EXPECT_EQ(recorder.Count(K::kDraw2DShape), 0u);
    EXPECT_EQ(foreign->GetRefCount(), 1u);
    foreign->Release();
}

// Drawing and letting go are separate steps: when the 2D pass cannot begin, the texts and trees
// are dropped instead of being kept for a later frame. That differs from a missing renderer, where
// the queue waits.
TEST_F(RendererHUDDrawingTest, FailedTwoDimensionalPassStillReleasesFontsAndTrees) {
    GFXFont* font = nullptr;
    ASSERT_TRUE(GFXFont::Create(&font));
    const uint32_t fontStart = font->GetRefCount(), treeStart = tree->GetRefCount();
    // The queued text holds a reference to its font, so a caller could release the font before the
    // frame draws it.
    hud->DrawText(Vector2(-1, -1), Vector2(1, 1), "lost?", font, 0);
    hud->QueueTree(tree);
    EXPECT_EQ(font->GetRefCount(), fontStart + 1);
    // No current render target: no context, so 2D drawing cannot begin.
    device->SetRenderTarget(nullptr);
    recorder.calls.clear();
    hud->Draw();
    EXPECT_EQ(recorder.Count(K::kDraw2DText), 0u);
    EXPECT_EQ(font->GetRefCount(), fontStart);
    EXPECT_EQ(tree->GetRefCount(), treeStart);
    EXPECT_EQ(hud->GetQueuedTextCount(), 0u);
    EXPECT_EQ(hud->GetQueuedTreeCount(), 0u);
    // Gives the device its target back before the fixture is torn down.
    device->SetRenderTarget(target);
    font->Release();
}

// The two kinds of device state are treated differently: view and projection come back as they
// were, while the list of skinning matrices is left empty.
TEST_F(RendererHUDDrawingTest, FrameEmptiesSkinningAndRestoresViewAndProjection) {
    Make(HUDElement::kTypeContainer);
    Matrix44 view, projection;
    view.SetIdentity();
    // A translation in the view and a scale in the projection make both differ from the identity,
    // so a frame that merely reset them would fail the comparison.
    view.m[3][0] = 5.0f;
    projection.SetIdentity();
    projection.m[1][1] = 3.0f;
    device->SetViewMatrix(&view);
    device->SetProjMatrix(&projection);
    // The list is given an address; static storage keeps that address valid even after the test
    // body returns.
    static const Matrix44 joint;
    device->GetInputs().skinningMatrices.Add(&joint);
    DrawHUD();
    EXPECT_EQ(device->GetInputs().skinningMatrices.GetCount(), 0u);
    Matrix44 v, p;
    device->GetViewMatrix(&v);
    device->GetProjMatrix(&p);
    EXPECT_EQ(v, view);
    EXPECT_EQ(p, projection);
    // Ratios from the kernel's main target: 1024 x 768.
    EXPECT_FLOAT_EQ(hud->GetAspectRatio(), 1024.0f / 768.0f);
    EXPECT_FLOAT_EQ(hud->GetInverseAspectRatio(), 0.75f);
}

TEST_F(RendererHUDDrawingTest, TurnedViewportSwapsTheAspectRatio) {
    Make(HUDElement::kTypeContainer);
    // A quarter turn exchanges width and height: 1024 x 768 counts as 768 x 1024, and 768 / 1024 =
    // 0.75.
    device->SetViewportRotation(90);
    DrawHUD();
    EXPECT_FLOAT_EQ(hud->GetAspectRatio(), 0.75f);
    device->SetViewportRotation(0);
}

TEST_F(RendererHUDDrawingTest, OffscreenOutputWithDepthTextureDrawsIntoTheMapAtFullScale) {
    // Frame buffer support is switched on in the hardware's caps, the device's caps and the GL
    // recorder's script. The test below without these settings takes the copying path instead.
    hardware.caps.framebufferObjects = true;
    device->GetCapsForUpdate().framebufferObjects = true;
    TarvexTest::GLRecorder::Script().framebuffers = true;
    GFXRenderMap* map = RegisterMap("panel", 256);
    HUDElement* e = Make(HUDElement::kTypeContainer);
    ASSERT_TRUE(tree->SetElementOffscreenOutput(e, String("panel")));
    hud->QueueTree(tree);
    recorder.calls.clear();
    hud->DrawOffscreenOutputs();
    ASSERT_NE(map->GetDepthTexture(), nullptr);
    // Find gives an index into the recorded calls, or -1 when there is none. Comparing indices
    // therefore checks the order: enable the map, draw the shape, disable the map.
    const int into = recorder.Find(K::kEnableRenderToTexture);
    ASSERT_GE(into, 0);
    EXPECT_EQ(recorder.calls[size_t(into)].p0, map->GetColorTexture());
    EXPECT_EQ(recorder.calls[size_t(into)].p1, map->GetDepthTexture());
    const int shape = recorder.Find(K::kDraw2DShape);
    ASSERT_GT(shape, into);
    // The map itself is the target, so the shape's viewport takes its full width and height. With
    // nothing left to move, no copy is recorded.
    EXPECT_FLOAT_EQ(recorder.calls[size_t(shape)].viewport[2], 1.0f);
    EXPECT_FLOAT_EQ(recorder.calls[size_t(shape)].viewport[3], 1.0f);
    EXPECT_GT(recorder.Find(K::kDisableRenderToTexture), shape);
    EXPECT_EQ(recorder.Find(K::kCopyToTexture), -1);
}

// The fallback path draws into a corner of the frame and copies that corner to the map. The order
// checked is begin the scene, clear, draw, copy.
TEST_F(RendererHUDDrawingTest, OffscreenOutputWithoutFrameBuffersDrawsIntoACornerAndCopies) {
    GFXRenderMap* map = RegisterMap("panel", 256);
    HUDElement* e = Make(HUDElement::kTypeContainer);
    ASSERT_TRUE(tree->SetElementOffscreenOutput(e, String("panel")));
    // An unusual viewport, so that the last two checks can tell a restored viewport from one reset
    // to full size.
    target->SetViewport(0.0f, 0.0f, 0.9f, 0.8f);
    hud->QueueTree(tree);
    recorder.calls.clear();
    // A visible clear colour shows that the corner is cleared to transparent black and not to
    // whatever the device was set to.
    device->GetInputs().clearColor = GFXColor(0x123456FFu);
    hud->DrawOffscreenOutputs();
    const int begin = recorder.Find(K::kBeginScene);
    ASSERT_GE(begin, 0);
    EXPECT_EQ(recorder.calls[size_t(begin)].i0, 0u);  // no clear of the whole frame
    const int clear = recorder.Find(K::kClear);
    ASSERT_GT(clear, begin);
    EXPECT_EQ(recorder.calls[size_t(clear)].i0, 1u);  // colour only
    EXPECT_EQ(recorder.calls[size_t(clear)].i1, 0u);  // transparent black
    const int shape = recorder.Find(K::kDraw2DShape);
    ASSERT_GT(shape, clear);
    // The corner has the map's size in pixels as a share of the 1024 x 768 target: 256 / 1024 =
    // 0.25 wide and 256 / 768, a third, high.
    EXPECT_FLOAT_EQ(recorder.calls[size_t(shape)].viewport[2], 0.25f);
    EXPECT_FLOAT_EQ(recorder.calls[size_t(shape)].viewport[3], 256.0f / 768.0f);
    EXPECT_FALSE(recorder.calls[size_t(shape)].flipY);
    const int copy = recorder.Find(K::kCopyToTexture);
    ASSERT_GT(copy, shape);
    EXPECT_EQ(recorder.calls[size_t(copy)].p0, map->GetColorTexture());
    EXPECT_EQ(recorder.Find(K::kEnableRenderToTexture), -1);
    EXPECT_FLOAT_EQ(target->GetViewportWidth(), 0.9f);
    EXPECT_FLOAT_EQ(target->GetViewportHeight(), 0.8f);
}

TEST_F(RendererHUDDrawingTest, DirectDriverFlipsOffscreenOutputsOnly) {
    RegisterMap("panel", 256);
    HUDElement* e = Make(HUDElement::kTypeContainer);
    ASSERT_TRUE(tree->SetElementOffscreenOutput(e, String("panel")));
    // The same tree is drawn under both drivers, and only Direct3D may record a flipped shape. The
    // device's own flipY must be off again afterwards, or the flip would carry over to drawing on
    // the screen.
    for (uint32_t driver : {uint32_t(GFXDevice::kDriverGX), uint32_t(GFXDevice::kDriverDirect3D)}) {
        SCOPED_TRACE(driver);
        device->SetDriver(driver);
        hud->QueueTree(tree);
        recorder.calls.clear();
        hud->DrawOffscreenOutputs();
        const int shape = recorder.Find(K::kDraw2DShape);
        ASSERT_GE(shape, 0);
        EXPECT_EQ(recorder.calls[size_t(shape)].flipY, driver == GFXDevice::kDriverDirect3D);
        EXPECT_FALSE(device->GetInputs().flipY);
        // Leaves the next driver with exactly one queued tree.
        hud->Reset();
    }
    device->SetDriver(GFXDevice::kDriverOpenGL);
}

TEST_F(RendererHUDDrawingTest, FrameDrawsTheHUDLastAndSkipsTheCameraUnderACoveringComponent) {
    AddCamera(true);
    HUDElement* e = Make(HUDElement::kTypeContainer, 0.0f, 0.0f, 2.0f, 2.0f);
    // Background alpha 254 leaves the camera pass in place; 255 makes the component cover the
    // screen, and the pass is skipped.
    for (uint32_t background : {0x000000FEu, 0x000000FFu}) {
        SCOPED_TRACE(background);
        e->oBackgroundColor = GFXColor(background);
        renderer->QueueHUDTree(nullptr);
        hud->QueueTree(tree);
        recorder.calls.clear();
        ASSERT_TRUE(renderer->DrawFrame(scene, true));
        // The camera pass sets its view before the HUD's 2D pass begins.
        const int begin2D = recorder.Find(K::kDraw2DBegin);
        ASSERT_GE(begin2D, 0);
        const int view = recorder.Find(K::kSetViewMatrix);
        // Finding a view matrix is not enough: one set after the 2D pass began would not be the
        // camera's. Only an index before begin2D counts.
        EXPECT_EQ(view >= 0 && view < begin2D, background != 0x000000FFu);
        const int shape = recorder.Find(K::kDraw2DShape);
        ASSERT_GT(shape, begin2D);
        // The HUD belongs to the same scene as the camera pass, so its shape must come before the
        // scene ends.
        EXPECT_LT(shape, recorder.Find(K::kEndScene));
        EXPECT_EQ(hud->GetQueuedTreeCount(), 0u);
    }
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
