// RendererHUDDrawing: the queues, the frame's HUD pass, the off-screen outputs
// and the covered-screen test.
#include "EngineCore/HighLevel/Rendering/RendererHUDDrawing.h"

#include <cmath>

#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The queued texts' look: a black shadow at alpha 192 below and to the right.
constexpr float kQueuedShadowX = 0.003f, kQueuedShadowY = -0.006f;
// The alpha is the low byte of the packed value, so 0xC0 gives the 192; the colour helpers of the
// component code mask the same byte.
constexpr GFXColor kQueuedShadowColor{0x000000C0u};
constexpr GFXColor kQueuedTextColor{0xFFFFFFFFu};
constexpr float kQueuedLineSpacing = 0.05f;
// The covered-screen test's tolerances.
constexpr float kCoveringSize = 1.999f, kCoveringEdge = 0.999f;

// A divisor within 1e-6 of 0 gives 0 instead of an infinity or a NaN. A target of 1920 by 1080
// gives 1.778; one of height 0 gives 0, and the inverse taken from that 0 is 0 again.
float HUDQuotient(float a, float b) { return std::fabs(b) < 1e-6f ? 0.0f : a / b; }

}  // namespace

RendererHUDManager* RendererHUDDrawing::Create() { return new RendererHUDDrawing(); }

// References can still be queued here, since Draw leaves the queues alone when there is no device.
RendererHUDDrawing::~RendererHUDDrawing() { Reset(); }

GFXDevice* RendererHUDDrawing::GetDevice() const { return pRenderer ? pRenderer->GetDevice() : nullptr; }

// Both QueueTree overloads end here, after their null checks, so `held` is never null and Reset
// can release it untested. For a HUD tree both pointers name the same object.
void RendererHUDDrawing::QueueHeld(RefCounter* held, HUDTree* tree) {
    QueuedTree entry;
    entry.held = held;
    entry.tree = tree;
    // The reference is taken only once the entry is stored. A failed Add must leave the count
    // alone, because no entry would remain for Reset to release.
    if (aTrees.Add(entry) == Array<QueuedTree>::kInvalidIndex) return;
    held->AddRef();
}

void RendererHUDDrawing::QueueTree(KernelHUDTree* tree) {
    if (!tree) return;
    // Only HUD trees are drawn; any other kernel tree is held for the frame.
    QueueHeld(tree, dynamic_cast<HUDTree*>(tree));
}

void RendererHUDDrawing::QueueTree(HUDTree* tree) {
    if (tree) QueueHeld(tree, tree);
}

// Nothing is drawn here: the record waits for the next Draw. A null text is stored as an empty
// string.
void RendererHUDDrawing::DrawText(const Vector2& min, const Vector2& max, const char* text, GFXFont* font,
                                  uint8_t alignment) {
    // The record goes into the queue with a null font, and the font is set only after Add has
    // succeeded and its reference has been taken. A failed Add therefore leaves no reference
    // behind, and every non-null font in the queue owns exactly one.
    QueuedText record;
    record.text = String(text ? text : "");
    record.min = min, record.max = max;
    record.alignment = alignment;
    const uint32_t index = aTexts.Add(std::move(record));
    if (index == Array<QueuedText>::kInvalidIndex) return;
    if (font) font->AddRef();
    aTexts[index].font = font;
}

// Releases must come before the arrays are emptied, as the entries hold the only record of what
// was counted. A second call finds both queues empty and releases nothing.
void RendererHUDDrawing::Reset() {
    for (QueuedText& record : aTexts)
        if (record.font) record.font->Release();
    for (QueuedTree& entry : aTrees) entry.held->Release();
    aTexts.RemoveAll(false);
    aTrees.RemoveAll(false);
}

// Without a main render target the former ratios stay, 1 at the start. At 1920 by 1080 the ratio
// is 1.778 and the inverse 0.5625; with the viewport turned by 90 degrees the two change places.
// The off-screen outputs do not refresh these values and work with those of the last Draw.
void RendererHUDDrawing::UpdateAspectRatios(const GFXDevice& device) {
    const KernelRenderTarget* target = Kernel::GetInstance()->GetMainRenderTarget();
    if (!target) return;
    const float w = target->GetWidth(), h = target->GetHeight();
    const int16_t rotation = device.GetInputs().viewportRotation;
    fAspectRatio = rotation == 90 || rotation == -90 ? HUDQuotient(h, w) : HUDQuotient(w, h);
    fInverseAspectRatio = HUDQuotient(1.0f, fAspectRatio);
}

void RendererHUDDrawing::Draw() {
    GFXDevice* device = GetDevice();
    if (!device) return;
    // Nothing queued: the device's 2D state is left alone.
    if (aTexts.IsEmpty() && aTrees.IsEmpty()) return;
    // Read before Draw2DBegin and written back at the end on both paths, so that later drawing
    // finds the matrices it had before the HUD.
    Matrix44 view, projection;
    device->GetViewMatrix(&view);
    device->GetProjMatrix(&projection);
    // Must precede the drawing: aspect-invariant boxes, slider thumbs and icons all use the
    // inverse ratio.
    UpdateAspectRatios(*device);

    if (device->Draw2DBegin()) {
        device->SetColorBufferAcces(true);
        // With depth access off, call order alone decides what covers what: queued texts lie under
        // the trees, and a later tree lies over an earlier one.
        device->SetDepthBufferAcces(false, false);
        // No joint matrices of the 3D pass apply to 2D drawing.
        device->GetInputs().skinningMatrices.RemoveAll(false);
        for (const QueuedText& record : aTexts) {
            // Pass 0 draws the shadow and pass 1 the text, so the white letters end up on top.
            for (int pass = 0; pass < 2; ++pass) {
                const bool shadow = pass == 0;
                // The y axis points upwards, so the negative offset moves the shadow down: a
                // corner at (-0.5, 0) goes to (-0.497, -0.006).
                const Vector2 offset = shadow ? Vector2(kQueuedShadowX, kQueuedShadowY) : Vector2(0.0f, 0.0f);
                const GFXColor color = shadow ? kQueuedShadowColor : kQueuedTextColor;
                // The 0xFFFF values switch off the cursor and the selection, so the cursor colour
                // passed between them has no effect.
                device->Draw2DText(record.min + offset, record.max + offset, 0.0f, record.text.GetBuffer(),
                                   record.font, 0.0f, color, color, 0, true, 1.0f, record.alignment, 0, false, 0.0f,
                                   kQueuedLineSpacing, 0xFFFF, kQueuedTextColor, 0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f,
                                   0.0f, true);
            }
        }
        for (const QueuedTree& entry : aTrees)
            if (entry.tree) DrawTopLevel(entry.tree->GetTopLevelElements());
        device->Draw2DEnd();
    }
    // The references go whether or not the drawing could begin: a failing
    // 2D pass must not leak the frame's fonts and trees.
    Reset();
    device->SetViewMatrix(&view);
    device->SetProjMatrix(&projection);
}

// The screen acts as the parent: centre (0, 0), half size (1, 1) and full opacity. A centred
// component of size (2, 2) thus fills it.
void RendererHUDDrawing::DrawTopLevel(const Array<HUDElement*>& elements) {
    const Vector2 centre(0.0f, 0.0f), half(1.0f, 1.0f);
    for (HUDElement* e : elements)
        if (e && e->HasFlags(HUDElement::kFlagVisible) && e->iOpacity) DrawTreeElement(e, centre, half, 1.0f);
}

// Reads the queue without emptying it, so it has to run before Draw, which releases the trees.
void RendererHUDDrawing::DrawOffscreenOutputs() {
    for (const QueuedTree& entry : aTrees)
        if (entry.tree) DrawTreeOffscreenOutputs(entry.tree);
}

// Each output gets its own render map pass, with a scene and a 2D block nested inside, closed in
// reverse order. The tree need not be queued.
void RendererHUDDrawing::DrawTreeOffscreenOutputs(HUDTree* tree) {
    GFXDevice* device = GetDevice();
    if (!device || !tree) return;
    const auto& outputs = tree->GetOffscreenOutputs();
    for (uint32_t i = 0; i < outputs.GetCount(); ++i) {
        const HUDOutput* output = outputs.GetValueAt(i);
        GFXRenderMap* map = output ? output->GetRenderMap() : nullptr;
        if (!map) continue;
        Renderer::RenderMapPass pass;
        // A pass that did not begin is not ended either; the loop goes on to the next output.
        if (!pRenderer->BeginRenderMapPass(*map, true, pass)) continue;
        // `drawn` records only that the scene began. It stays true when Draw2DBegin fails, and
        // EndRenderMapPass receives it in both cases.
        const bool drawn = device->BeginScene(false);
        if (drawn) {
            if (device->Draw2DBegin()) {
                device->SetColorBufferAcces(true);
                device->SetDepthBufferAcces(false, false);
                // Colour 0 also has alpha 0, so the map stays transparent wherever no component is
                // drawn.
                device->GetInputs().clearColor = GFXColor(0u);
                // Set for the Direct3D driver alone and cleared again after the components, or the
                // flip would stay in force for later drawing.
                device->GetInputs().flipY = device->GetDriver() == GFXDevice::kDriverDirect3D;
                device->Clear(true, false, false);
                DrawTopLevel(output->GetTopLevelElements());
                device->GetInputs().flipY = false;
                device->Draw2DEnd();
            }
            device->EndScene();
        }
        pRenderer->EndRenderMapPass(pass, drawn);
    }
}

// Looks at the queued trees' top-level components only and stops at the first that passes every
// test. It depends on the queue, so it must be asked before Draw empties it.
bool RendererHUDDrawing::IsEntireScreenCovered() const {
    for (const QueuedTree& entry : aTrees) {
        if (!entry.tree) continue;
        for (const HUDElement* e : entry.tree->GetTopLevelElements()) {
            // An aspect-invariant component's width follows from its height and the target's
            // ratio, so `vSize.x` alone does not tell what it covers.
            if (!e || !e->HasFlags(HUDElement::kFlagVisible) || e->HasFlags(HUDElement::kFlagAspectInvariant)) continue;
            // Shape 0 is the plain rectangle; rounded corners and ellipses would leave parts of
            // the screen open.
            if (e->kShapeType != 0 || e->iOpacity != 255 || e->oBackgroundColor.GetAlpha() != 255) continue;
            if (e->pBackgroundImage && GFXTexture::HasAlpha(e->pBackgroundImage->GetFormat())) continue;
            // A wave can lower the opacity below the 255 just tested.
            if (e->pOpacityWave) continue;
            // The position is taken as the centre: the origin and rotation are not looked at.
            const Vector2& p = e->vPosition;
            const Vector2& s = e->vSize;
            // Written as a negated comparison so that a NaN size is rejected too.
            if (!(s.x >= kCoveringSize && s.y >= kCoveringSize)) continue;
            // Position (0, 0) with size (2, 2) reaches from -1 to 1 and passes. Moved to x = 0.01,
            // its left edge is at -0.99, short of -0.999, and it fails.
            if (p.x - s.x * 0.5f <= -kCoveringEdge && p.x + s.x * 0.5f >= kCoveringEdge &&
                p.y - s.y * 0.5f <= -kCoveringEdge && p.y + s.y * 0.5f >= kCoveringEdge)
                return true;
        }
    }
    return false;
}

}  // namespace EngineCore
}  // namespace Tarvex
