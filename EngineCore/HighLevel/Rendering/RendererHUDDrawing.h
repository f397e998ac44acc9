// RendererHUDDrawing: the renderer's HUD manager. It draws the HUD trees the
// kernel queues each frame over the rendered scene, the plain texts any caller
// queues, and the trees' off-screen outputs into their render maps; and it
// tells the renderer when an opaque component hides the whole screen, so the
// main camera need not be drawn.
//
// Every component is drawn through the device's 2D calls in HUD space (-1 to
// +1 on both axes, y upwards, over the render target): its background, the
// content of its kind, its border, then a container's children
// (RendererHUDDrawing_Elements.cpp; lists in RendererHUDDrawing_List.cpp).
//
// Promises:
// - Each queued tree and font holds one reference until the next Draw (or
//   Reset), which releases it whether or not 2D drawing could begin. A queued
//   tree that is not a HUD tree is held and released, never drawn.
// - Without a renderer or device, Draw leaves the queues as they are.
// - Draw puts back the device's view and projection; the off-screen outputs
//   put back the viewport's scales and the flipped-axis flag.
// - A steady frame allocates nothing: the queues keep their storage, and
//   secure texts are masked in a buffer of the manager's own.
// - Bad component data (non-finite boxes, empty slider ranges, missing
//   textures, fonts, movies or maps) draws less, never a NaN or a crash.
// Main thread only; the renderer owns the manager.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Rendering/RendererManagers.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Tarvex {
namespace EngineCore {

class GFXDevice;
class GFXFont;
class GFXTexture;
class HUDElement;
class HUDTree;
class RefCounter;

class RendererHUDDrawing : public RendererHUDManager {
public:
    // The renderer's creator (RendererManagerCreators::hud).
    static RendererHUDManager* Create();

    RendererHUDDrawing() = default;
    ~RendererHUDDrawing() override;
    RendererHUDDrawing(const RendererHUDDrawing&) = delete;
    RendererHUDDrawing& operator=(const RendererHUDDrawing&) = delete;

    void SetRenderer(Renderer* renderer) override { pRenderer = renderer; }
    // Queues the tree for this frame (null is ignored; twice draws twice).
    void QueueTree(KernelHUDTree* tree) override;
    void QueueTree(HUDTree* tree);
    // Queues a plain text over the frame: white with a black shadow, in the box
    // from `min` to `max` (HUD space), horizontally aligned (0 centre, 1 left,
    // 2 right, 3 justify); null font: the device's default.
    void DrawText(const Vector2& min, const Vector2& max, const char* text, GFXFont* font, uint8_t alignment);
    void DrawOffscreenOutputs() override;
    bool IsEntireScreenCovered() const override;
    // The queued texts, then the queued trees' top-level components; empties both queues.
    void Draw() override;
    // Releases every queued font and tree and empties the queues (storage kept).
    void Reset();
    // Draws the tree's off-screen outputs into their render maps.
    void DrawTreeOffscreenOutputs(HUDTree* tree);
    // One component and its children, inside a parent of that centre, half
    // size (HUD space) and opacity (0 to 1).
    void DrawTreeElement(HUDElement* element, const Vector2& parentCentre, const Vector2& parentHalfSize,
                         float parentOpacity);

    uint32_t GetQueuedTreeCount() const { return aTrees.GetCount(); }
    uint32_t GetQueuedTextCount() const { return aTexts.GetCount(); }
    // Target width over height (height over width when the viewport is turned
    // by 90 degrees), as the last Draw found it; and its inverse.
    float GetAspectRatio() const { return fAspectRatio; }
    float GetInverseAspectRatio() const { return fInverseAspectRatio; }

private:
    struct QueuedText {
        GFXFont* font = nullptr;  // counted
        String text;
        Vector2 min, max;
        uint8_t alignment = 0;
    };
    struct QueuedTree {
        RefCounter* held = nullptr;  // the reference taken when queued
        HUDTree* tree = nullptr;     // null: held only, not drawn
    };
    // A component's box and prepared colours (RendererHUDDrawing_Elements.cpp).
    struct Look {
        Vector2 centre, min, max;
        float width = 0.0f, height = 0.0f, opacity = 0.0f;
        float background = 0.0f, foreground = 0.0f, border = 0.0f, shadow = 0.0f;  // effective values
        GFXColor backgroundColor, foregroundColor, borderColor, shadowColor;
    };

    GFXDevice* GetDevice() const;
    void UpdateAspectRatios(const GFXDevice& device);
    void QueueHeld(RefCounter* held, HUDTree* tree);
    // Draws the visible top-level components of a list at the top level.
    void DrawTopLevel(const Array<HUDElement*>& elements);

    // ---- One component (RendererHUDDrawing_Elements.cpp) ----
    // False when nothing is to be drawn (transparent, off screen, non-finite).
    bool ComputeLook(const HUDElement& e, const Vector2& parentCentre, const Vector2& parentHalfSize,
                     float parentOpacity, Look& look) const;
    // The component's shape call (nothing for an unknown shape type).
    void DrawShape(GFXDevice& device, const HUDElement& e, const Look& look, bool filled, GFXColor color0,
                   GFXColor color1, const GFXTexture* texture, const float (&crops)[4], const Vector2& uvOffset,
                   const Vector2& uvScale, uint8_t addressU, uint8_t addressV);
    void DrawBackground(GFXDevice& device, const HUDElement& e, const Look& look);
    void DrawBorder(GFXDevice& device, const HUDElement& e, const Look& look);
    void DrawContent(GFXDevice& device, HUDElement& e, const Look& look);
    // The text call of a component over a box; the shadow (without cursor or
    // selection) first when it shows.
    void DrawElementText(GFXDevice& device, const HUDElement& e, const Look& look, const Vector2& min,
                         const Vector2& max, const char* text, uint16_t cursor = 0xFFFF,
                         GFXColor cursorColor = GFXColor(0xFFFFFFFFu), uint16_t selectionStart = 0xFFFF,
                         uint16_t selectionEnd = 0xFFFF);
    void DrawEdit(GFXDevice& device, const HUDElement& e, const Look& look);
    void DrawSlider(GFXDevice& device, const HUDElement& e, const Look& look);
    void DrawCheck(GFXDevice& device, const HUDElement& e, const Look& look);
    void DrawContentTexture(GFXDevice& device, const HUDElement& e, const Look& look);
    // ---- Lists (RendererHUDDrawing_List.cpp) ----
    void DrawList(GFXDevice& device, HUDElement& e, const Look& look);

    Renderer* pRenderer = nullptr;
    Array<QueuedText> aTexts;
    Array<QueuedTree> aTrees;
    float fAspectRatio = 1.0f;
    float fInverseAspectRatio = 1.0f;
    // The edit cursors' blink: one clock for every edit, started at the first.
    Timer oEditClock;
    bool bEditClockStarted = false;
    // A secure edit's mask, at most as long as a drawn text.
    static constexpr uint32_t kMaxMaskedText = 8192;
    char acMaskedText[kMaxMaskedText + 1] = {};
};

}  // namespace EngineCore
}  // namespace Tarvex
