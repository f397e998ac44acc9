// The editor overlay's frame through the recording device: what an empty
// editor draws, the display mode that draws nothing, the order of the
// prepare-draw callbacks, the selection's wireframe colours, the preview
// ghost, the 2D overlays, the layer colours; then the debug queue drawn
// through the device (unit meshes, depth, opacity, texts and their boxes).
#include <cmath>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Rendering/RendererShadows.h"
#include "tests/EngineCore/EditionLevel/Renderer/EditionOverlayTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using OverlayTesting::Call;
using OverlayTesting::ExpectModelRow;
using Kind = GFXDrawCall;
using M = RendererEditionManager;
// Lives at namespace scope because the table of shapes below turns lambdas into plain function
// pointers: they cannot capture, so the colour they queue must be reachable without one.
const GFXColor kQueryRed(0xFF0000FFu);

class RendererEditionOverlayTest : public OverlayTesting::OverlayFixture {};

TEST_F(RendererEditionOverlayTest, AnEmptyEditorOnlyResetsTheDevice) {
    GFXDeviceInputDatas& in = device->GetInputs();
    // Each input starts at the opposite of what the frame must leave behind. With default values
    // the checks below would pass even if the overlay never touched the device.
    in.colorWrite = in.depthTest = in.depthWrite = false;
    in.fogEnabled = true;
    in.opacityOverride = Vector2(0.5f, 1.0f);
    // The inputs are handed this matrix's address. Static storage keeps it valid even if the
    // ASSERT below leaves the test while the list still holds the pointer.
    static const Matrix44 joint;
    in.skinningMatrices.Add(&joint);
    editor->SetDisplayFilter(0);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(calls.calls.empty());
    EXPECT_TRUE(in.colorWrite && in.depthTest && in.depthWrite);
    EXPECT_FALSE(in.fogEnabled);
    EXPECT_EQ(in.opacityOverride.y, 0.0f);
    EXPECT_EQ(in.skinningMatrices.GetCount(), 0u);
    // Both counts are unsigned, so one sum of zero shows that both queues are empty.
    EXPECT_EQ(overlay->GetQueue().Get3DCount() + overlay->GetQueue().Get2DCount(), 0u);
}

TEST_F(RendererEditionOverlayTest, DisplayModeThreeKeepsTheQueueForTheNextFrame) {
    overlay->QueryDraw3DLine(Vector3(0, 0, 0), Vector3(1, 1, 1), GFXColor(0xFF0000FFu));
    editor->SetInfoBoxText(String("Saving"));
    renderer->SetDisplayMode(RendererEditionOverlay::kDisplayModeNoOverlay);
    // In this mode the frame reports false and leaves the queued line alone. A queue emptied here
    // would lose shapes that were asked for while the overlay was hidden.
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(calls.calls.empty());
    EXPECT_EQ(overlay->GetQueue().Get3DCount(), 1u);
    renderer->SetDisplayMode(Renderer::kDisplayModePlayer);
    EXPECT_TRUE(Frame());
    // Counts mesh draws only: this one is the line queued before the hidden frame. The info text
    // is still set on the editor, and its box would be recorded as 2D shapes, not as kDraw.
    EXPECT_EQ(calls.Of(Kind::kDraw).size(), 1u);
    EXPECT_EQ(overlay->GetQueue().Get3DCount(), 0u);
}

TEST_F(RendererEditionOverlayTest, TheRendererDrawsTheOverlayOnlyInEditorMode) {
    // The main pass calls the overlay after the screen effects.
    overlay->QueryDraw3DAABox(Vector3(0, 0, -5), Vector3(1, 1, -4), GFXColor(0xFFFFFF40u));
    calls.calls.clear();
    // Goes through the renderer's whole frame instead of calling Frame(), so it tests that the
    // renderer itself reaches the overlay.
    renderer->DrawFrame(scene, true);
    EXPECT_EQ(overlay->GetQueue().Get3DCount(), 0u);
    // A lower bound, since a full frame may record draws besides the queued box. The emptied queue
    // above is the firmer sign that the overlay ran.
    EXPECT_GE(calls.Of(Kind::kDraw).size(), 1u);
}

// Callbacks record their names into the user data's log.
std::vector<std::string> gCallbackLog;
// The apostrophe marks a call with user data, so the log can tell the two registrations of this
// one function apart.
void CallbackA(RendererEditionManager*, void* data) { gCallbackLog.push_back(std::string("A") + (data ? "'" : "")); }
void CallbackB(RendererEditionManager*, void*) { gCallbackLog.push_back("B"); }
void CallbackC(RendererEditionManager* m, void*) {
    gCallbackLog.push_back("C");
    m->UnregisterPrepareDrawCallback(&CallbackC, nullptr);  // a callback may leave during the walk
}

TEST_F(RendererEditionOverlayTest, CallbacksRunByPriorityOncePerPair) {
    // Only the address matters: it is a second user data pointer that makes (CallbackA, &other) a
    // different pair from (CallbackA, nullptr).
    int other = 0;
    overlay->RegisterPrepareDrawCallback(&CallbackA, nullptr, 5);
    overlay->RegisterPrepareDrawCallback(&CallbackB, nullptr, 9);
    overlay->RegisterPrepareDrawCallback(&CallbackC, nullptr, 5);
    overlay->RegisterPrepareDrawCallback(&CallbackA, nullptr, 200);  // kept once, at its first priority
    overlay->RegisterPrepareDrawCallback(&CallbackA, &other, 1);     // another pair
    // Five registrations leave four entries, because the pair (CallbackA, nullptr) came twice.
    EXPECT_EQ(overlay->GetPrepareDrawCallbackCount(), 4u);
    gCallbackLog.clear();
    ASSERT_TRUE(Frame());
    // Higher priority runs first and ties keep the order of registration: B at 9, A and C at 5, A'
    // at 1. Had the repeated registration changed A's priority to 200, A would come before B. C
    // removes itself during this walk, and A' must still run after it.
    EXPECT_EQ(gCallbackLog, (std::vector<std::string>{"B", "A", "C", "A'"}));
    gCallbackLog.clear();
    overlay->UnregisterPrepareDrawCallback(&CallbackB, nullptr);
    overlay->UnregisterPrepareDrawCallback(&CallbackB, nullptr);  // nothing left to remove
    ASSERT_TRUE(Frame());
    // B was unregistered by the test and C by itself during the first frame, so just the two
    // entries of CallbackA are left.
    EXPECT_EQ(gCallbackLog, (std::vector<std::string>{"A", "A'"}));
}

TEST_F(RendererEditionOverlayTest, SelectedShapesAreWireframesInTheirColours) {
    GFXMesh* mesh = BoxMesh();
    Object* a = Shape(mesh);
    Object* b = Shape(mesh);
    Object* last = Shape(mesh);
    Object* group = scene->CreateObject(Object::kTypeGroup);
    // The order matters: the object toggled last gets the colour of the last selected. The group
    // sits in the middle so that skipping it is tested between two shapes, not just at the end of
    // the list.
    for (Object* o : {a, group, b, last}) editor->ToggleObjectSelection(o);
    struct Case {
        bool grayed;
        uint32_t colors[3];
    };
    // The draws follow the selection order a, b, last, so colors[2] belongs to the last selected.
    // Graying overrides that distinction too, and all three then share one colour.
    for (const Case& c : {Case{false, {0xFFFFFFFFu, 0xFFFFFFFFu, 0x218851FFu}},
                          Case{true, {0x444444FFu, 0x444444FFu, 0x444444FFu}}}) {
        editor->SetSelectionGrayed(c.grayed);
        ASSERT_TRUE(Frame());
        const std::vector<Call> draws = calls.Of(Kind::kDraw);
        ASSERT_EQ(draws.size(), 3u) << c.grayed;  // the group has no shape
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(draws[i].emissive, c.colors[i]) << i;
            EXPECT_EQ(draws[i].i1 & 1u, 1u);  // wireframe
            EXPECT_FALSE(draws[i].materialDepthWrite);
            EXPECT_EQ(draws[i].f[1], 3.0f);  // depth offset
        }
    }
}

TEST_F(RendererEditionOverlayTest, ThePreviewObjectIsALitGhost) {
    Object* source = Shape(BoxMesh());
    editor->SetTemporaryPreviewObject(source);
    Object* ghost = editor->GetTemporaryPreviewObject();
    ASSERT_NE(ghost, nullptr);
    ASSERT_TRUE(Frame());
    const std::vector<Call> draws = calls.Of(Kind::kDraw);
    // Nothing is selected and the source is not drawn by the overlay for its own sake, so the
    // single draw is the ghost.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].diffuse, 0x804040FFu);
    // The emissive colour is black, so the ghost's look depends on lighting. That is why one
    // directional light must be present in the draw, while the queued debug shapes are drawn with
    // none.
    EXPECT_EQ(draws[0].emissive, 0x000000FFu);
    EXPECT_EQ(draws[0].ambient, 0x302020FFu);
    EXPECT_TRUE(draws[0].depthTest);
    EXPECT_FALSE(draws[0].depthWrite);
    EXPECT_FALSE(draws[0].materialDepthWrite);
    // Bit 0 is the wireframe bit that the selection sets; the ghost is drawn filled.
    EXPECT_EQ(draws[0].i1 & 1u, 0u);
    EXPECT_EQ(draws[0].dirLights, 1u);  // the default light
    const GFXLight& light = overlay->GetDefaultLight();
    EXPECT_EQ(light.type, uint32_t(GFXLight::kDirectional));
    // The camera looks down -Z: the light comes from above right, along the view.
    EXPECT_LT(light.vector.z, 0.0f);
    EXPECT_LT(light.vector.x, 0.0f);
    EXPECT_LT(light.vector.y, 0.0f);
}

TEST_F(RendererEditionOverlayTest, TheInfoBoxAndTheSelectionRectangle) {
    UseFont();
    editor->SetInfoBoxText(String("Saving"));
    editor->SetSelectionMode(SceneEditionManager::kSelectionRectangle);
    editor->SetRectangleSelectionStart(Vector2(-0.5f, -0.5f));
    editor->SetRectangleSelectionEnd(Vector2(0.25f, 0.5f));
    ASSERT_TRUE(Frame());
    const std::vector<Call> shapes = calls.Of(Kind::kDraw2DShape);
    // Two shapes for each overlay: a fill and an outline for the selection rectangle, then the
    // same for the info box.
    ASSERT_EQ(shapes.size(), 4u);
    // The rectangle first: fill, then outline.
    EXPECT_EQ(shapes[0].i0, 0x22222244u);
    EXPECT_EQ(shapes[0].i1, uint32_t(Kind::kShapeRectangle));
    // The first four floats hold the two corners, x before y: f[0] is the start's x, -0.5, and
    // f[3] is the end's y, 0.5.
    EXPECT_EQ(shapes[0].f[0], -0.5f);
    EXPECT_EQ(shapes[0].f[3], 0.5f);
    EXPECT_EQ(shapes[1].i0, 0xCCCCCCFFu);
    // Then the info box's rounded fill and outline, and its text.
    EXPECT_EQ(shapes[2].i1, uint32_t(Kind::kShapeRoundRectangle));
    EXPECT_EQ(shapes[2].i0, 0x00000080u);
    EXPECT_EQ(shapes[2].f[0], -0.75f);
    EXPECT_EQ(shapes[2].f[1], -0.8f);
    EXPECT_EQ(shapes[3].i0, 0xCCCCCCFFu);
    EXPECT_EQ(calls.Texts(), std::vector<std::string>{"Saving"});
    // Every 2D begin needs its end, whichever overlays were shown in the frame.
    EXPECT_EQ(calls.Of(Kind::kDraw2DBegin).size(), calls.Of(Kind::kDraw2DEnd).size());

    // Without text or rectangle selection neither shows.
    editor->SetInfoBoxText(String(""));
    editor->SetSelectionMode(SceneEditionManager::kSelectionSingle);
    ASSERT_TRUE(Frame());
    // The whole record must be empty, so an overlay with nothing to show may not even open and
    // close a 2D block.
    EXPECT_TRUE(calls.calls.empty());
}

TEST_F(RendererEditionOverlayTest, TheAxisCrossShowsTheWorldAxesBottomLeft) {
    UseFont();
    editor->SetDisplayFilter(SceneEditionManager::kShowAxisCross);
    ASSERT_TRUE(Frame());
    const std::vector<Call> lines = calls.Of(Kind::kDraw2DShape);
    ASSERT_EQ(lines.size(), 3u);
    const uint32_t colors[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].i1, uint32_t(Kind::kShapeLine));
        EXPECT_EQ(lines[i].i0, colors[i]);
        // The anchor is straight ahead: it lands on (-0.9, -0.9).
        EXPECT_NEAR(lines[i].f[0], -0.9f, 1e-4f);
        EXPECT_NEAR(lines[i].f[1], -0.9f, 1e-4f);
    }
    EXPECT_GT(lines[0].f[2], -0.9f);               // X to the right
    EXPECT_NEAR(lines[0].f[3], -0.9f, 1e-4f);
    EXPECT_GT(lines[1].f[3], -0.9f);               // Y up
    // This axis runs along the view direction, so its end projects to the same x as the anchor.
    EXPECT_NEAR(lines[2].f[2], -0.9f, 1e-4f);      // Z towards the camera
    EXPECT_EQ(calls.Texts(), (std::vector<std::string>{"X", "Y", "Z"}));

    // No active camera: no cross.
    scene->SetActiveCamera(nullptr);
    // A missing active camera does not make the frame fail; the cross is just left out.
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(calls.Of(Kind::kDraw2DShape).empty());
}

TEST_F(RendererEditionOverlayTest, ObjectsTakeTheirLayerColour) {
    Object* o = Shape(BoxMesh());
    // AddLayer needs somewhere to write the new index. The value is not used: the loop counts
    // layers until index 2 exists.
    uint16_t layer = 0;
    while (editor->GetLayerCount() < 3) ASSERT_TRUE(editor->AddLayer(layer));
    ASSERT_TRUE(editor->SetLayerColor(2, GFXColor(0x3366CCFFu)));
    ASSERT_TRUE(editor->SetObjectLayer(o, 2));
    // GetObjectLayerColor is given no scene, so a frame has to be drawn first for the renderer to
    // know which scene's layers to look in.
    renderer->DrawFrame(scene, true);  // the renderer's current scene
    uint32_t rgba = 0;
    EXPECT_TRUE(overlay->GetObjectLayerColor(o, rgba));
    EXPECT_EQ(rgba, editor->GetLayerColor(2).GetValue());
    ASSERT_TRUE(editor->SetObjectLayer(o, SceneEditionManager::kNoLayer));
    EXPECT_FALSE(overlay->GetObjectLayerColor(o, rgba));
    EXPECT_FALSE(overlay->GetObjectLayerColor(nullptr, rgba));
}

// ---------------------------------------------------------------------------
// The debug queue through the device

const void* FirstVB(const RendererEditionOverlay& overlay, uint32_t mesh) {
    // The buffer's address serves as the identity of a unit mesh, to be compared with the vertex
    // source recorded for a draw.
    return overlay.GetMesh(mesh)->GetSubsetAt(0)->GetVB();
}

TEST_F(RendererEditionOverlayTest, QueuedShapesDrawTheirUnitMeshes) {
    struct Case {
        const char* name;
        void (*queue)(M&);
        uint32_t mesh;
        bool depthTest;
    };
    const Case cases[] = {
        {"line", [](M& m) { m.QueryDraw3DLine(Vector3(1, 2, 3), Vector3(4, 6, 3), kQueryRed); },
         RendererEditionOverlay::kMeshLine, false},
        {"circle", [](M& m) { m.QueryDraw3DCircle(Vector3(), Vector3(0, 1, 0), 2, kQueryRed); },
         RendererEditionOverlay::kMeshCircle, true},
        {"sphere", [](M& m) { m.QueryDraw3DSphere(Vector3(), 2, kQueryRed); },
         RendererEditionOverlay::kMeshSphere, true},
        {"cylinder", [](M& m) { m.QueryDraw3DCylinder(Vector3(), Vector3(0, 0, 3), 1, kQueryRed); },
         RendererEditionOverlay::kMeshCylinder, true},
        {"box", [](M& m) { m.QueryDraw3DAABox(Vector3(), Vector3(1, 2, 3), kQueryRed); },
         RendererEditionOverlay::kMeshBox, true},
        {"corners", [](M& m) { m.QueryDraw3DAABoxCorners(Vector3(), Vector3(1, 2, 3), kQueryRed); },
         RendererEditionOverlay::kMeshBoxCorners, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.queue(*renderer->GetEditionManager());
        Matrix44 expected;
        // Must be computed before the frame, which consumes the queue and with it the record at
        // index 0.
        ASSERT_TRUE(RendererDrawQueue::ComputeModelMatrix(overlay->GetQueue().Get3DAt(0), expected));
        ASSERT_TRUE(Frame());
        const std::vector<Call> draws = calls.Of(Kind::kDraw);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].vertexSource, FirstVB(*overlay, c.mesh));
        EXPECT_EQ(draws[0].depthTest, c.depthTest);
        EXPECT_FALSE(draws[0].depthWrite);
        EXPECT_EQ(draws[0].emissive, kQueryRed.GetValue());
        EXPECT_EQ(draws[0].dirLights, 0u);
        for (int r = 0; r < 4; ++r)
            ExpectModelRow(draws[0].model, r, expected.m[r][0], expected.m[r][1], expected.m[r][2]);
    }
    // The line's own matrix: rows 3, 4, 0 and translation (1, 2, 3).
    overlay->QueryDraw3DLine(Vector3(1, 2, 3), Vector3(4, 6, 3), GFXColor(0xFF0000FFu));
    // The loop above compares the line with ComputeModelMatrix itself, so an error there would go
    // unnoticed. This case pins the numbers by hand: (4, 6, 3) - (1, 2, 3) = (3, 4, 0) on the
    // diagonal, which takes (0, 0, 0) to the start and (1, 1, 1) to the end.
    ASSERT_TRUE(Frame());
    const Matrix44 m = calls.Of(Kind::kDraw).at(0).model;
    ExpectModelRow(m, 0, 3, 0, 0);
    ExpectModelRow(m, 1, 0, 4, 0);
    ExpectModelRow(m, 2, 0, 0, 0);
    ExpectModelRow(m, 3, 1, 2, 3);
}

TEST_F(RendererEditionOverlayTest, DegenerateAndGoneEndsAreConsumedWithoutDrawing) {
    // Made through the factory, so the test holds the reference and can destroy the object at a
    // chosen moment, while a queued line still refers to it.
    Object* end = factory->CreateObject(uint32_t(0), 0);
    end->GetTransform().SetTranslation(Vector3(2, 0, 0), kGlobalSpace);
    overlay->QueryDraw3DLine(Vector3(1, 1, 1), Vector3(1, 1, 1), GFXColor(0xFF0000FFu));
    overlay->QueryDraw3DFace(Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), GFXColor(0xFF0000FFu));
    overlay->QueryDraw3DLine(Vector3(), end, GFXColor(0xFF0000FFu));
    end->GetTransform().SetTranslation(Vector3(5, 0, 0), kGlobalSpace);  // moved after queueing
    ASSERT_TRUE(Frame());
    std::vector<Call> draws = calls.Of(Kind::kDraw);
    // Three records give one draw: the zero-length line and the face add none. The remaining line
    // has 5 in its first row, not 2, so the object's position is read when drawing and not when
    // queueing.
    ASSERT_EQ(draws.size(), 1u);
    ExpectModelRow(draws[0].model, 0, 5, 0, 0);
    EXPECT_EQ(overlay->GetQueue().Get3DCount(), 0u);

    overlay->QueryDraw3DLine(Vector3(), end, GFXColor(0xFF0000FFu));
    end->Release();  // destroyed: the record is skipped (ASan would catch a read)
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(calls.Of(Kind::kDraw).empty());
}

TEST_F(RendererEditionOverlayTest, AQueryColourSetsTheOpacityOfItsDrawOnly) {
    // The translucent sphere comes first on purpose: both use the same material, so an opacity
    // that was not restored would show in the second draw. The low byte of the colour is the
    // alpha, and 0x40 gives 64.
    overlay->QueryDraw3DSphere(Vector3(), 1, GFXColor(0x00FF0040u));
    overlay->QueryDraw3DSphere(Vector3(), 1, GFXColor(0x00FF00FFu));
    ASSERT_TRUE(Frame());
    const std::vector<Call> draws = calls.Of(Kind::kDraw);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].opacity, 64u);
    EXPECT_EQ(draws[1].opacity, 255u);
    EXPECT_EQ(overlay->GetMaterial(RendererEditionOverlay::kMaterialQuery)->iOpacity, 255u);
}

TEST_F(RendererEditionOverlayTest, QueuedTextsAndValuesAfterTheShapes) {
    UseFont();
    const GFXColor white(0xFFFFFFFFu);
    overlay->QueryDraw2DValueFloat(3.14159f, Vector2(0, 0), 0.1f, white);
    overlay->QueryDraw2DValueVector2(Vector2(1, 2), Vector2(0, 0), 0.1f, white);
    // The largest unsigned value would print as -1 if it went through a signed format.
    overlay->QueryDraw2DValueU32(0xFFFFFFFFu, Vector2(0, 0), 0.1f, white);
    overlay->QueryDraw2DValueS32(-5, Vector2(0, 0), 0.1f, white);
    {
        std::string caller = "tag";
        overlay->QueryDraw2DText(caller.c_str(), Vector2(0, -0.75f), 0.05f, white);
        caller = "changed";  // the queue kept its own copy
    }
    overlay->QueryDraw2DRectangle(Vector2(-1, -1), Vector2(0, 0), GFXColor(0x0000FF80u));
    overlay->QueryDraw3DSphere(Vector3(), 1, white);  // queued last, drawn first
    ASSERT_TRUE(Frame());
    EXPECT_EQ(calls.Texts(), (std::vector<std::string>{"3.14", "[1.00,2.00]", "4294967295", "-5", "tag"}));
    // Checked before the comparison below, because a negative index for a missing draw would pass
    // as less than the index of the 2D block.
    ASSERT_GE(calls.IndexOf(Kind::kDraw), 0);
    EXPECT_LT(calls.IndexOf(Kind::kDraw), calls.IndexOf(Kind::kDraw2DBegin));
    const std::vector<Call> texts = calls.Of(Kind::kDraw2DText);
    // Size 0.05 at (0, -0.75): the box (-1, -0.8)-(1, -0.7).
    EXPECT_NEAR(texts[4].f[0], -1.0f, 1e-6f);
    // The box reaches one text size below and above the position: -0.75 - 0.05 = -0.8 and -0.75 +
    // 0.05 = -0.7.
    EXPECT_NEAR(texts[4].f[1], -0.8f, 1e-6f);
    EXPECT_NEAR(texts[4].f[2], 1.0f, 1e-6f);
    EXPECT_NEAR(texts[4].f[3], -0.7f, 1e-6f);
    const std::vector<Call> rectangles = calls.Of(Kind::kDraw2DShape);
    ASSERT_EQ(rectangles.size(), 1u);
    EXPECT_EQ(rectangles[0].i0, 0x0000FF80u);

    // Without a default font texts draw nothing.
    device->SetDefaultFont(nullptr);
    overlay->QueryDraw2DText("none", Vector2(), 0.1f, white);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(calls.Texts().empty());
    // The text is consumed although it could not be drawn; otherwise the queue would grow with
    // each frame while no font is set.
    EXPECT_EQ(overlay->GetQueue().Get2DCount(), 0u);
}

TEST_F(RendererEditionOverlayTest, TheShadowViewsQueueOnTheOverlay) {
    auto* shadows = dynamic_cast<RendererShadows*>(renderer->GetShadowManager());
    ASSERT_NE(shadows, nullptr);
    shadows->SetCastersBox(Box(Vector3(-1, 0, -20), Vector3(3, 2, -4)));
    // This call only queues a record on the overlay. The box reaches the device in the next
    // Frame(), as the single mesh draw checked below.
    shadows->DebugDrawShadowCastersBoundingBox();
    EXPECT_EQ(overlay->GetQueue().Get3DCount(), 1u);
    ASSERT_TRUE(Frame());
    const std::vector<Call> draws = calls.Of(Kind::kDraw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexSource, FirstVB(*overlay, RendererEditionOverlay::kMeshBox));
    EXPECT_EQ(draws[0].opacity, 64u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
