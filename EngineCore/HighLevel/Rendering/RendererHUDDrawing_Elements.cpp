// RendererHUDDrawing: one component. Its box in HUD space and its opacity come
// from its parent's; its colours' alphas count the component's opacity and
// their own alpha; then come the background, the content of its kind, the
// border and a container's children. Children are neither clipped to their
// container nor turned with it.
#include <cmath>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDDrawing.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Opacities and effective values up to this size count as invisible, and divisors below it are not
// divided by.
constexpr float kHUDEpsilon = 1e-6f;
constexpr float kElementShadowX = 0.003f, kElementShadowY = -0.006f;
// Passed as the cursor position, this value means that no cursor is drawn.
constexpr uint16_t kNoCursor = 0xFFFF;
constexpr GFXColor kCursorWhite{0xFFFFFFFFu};
// Crops are shares cut from the left, right, top and bottom, in that order.
constexpr float kNoCrops[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// The blink's angular speed: the cursor shows while sin(5 t) is above 0.
constexpr float kBlinkSpeed = 5.0f;

// The colour with its alpha times the effective value e (0 to 1): (a / 255) e 255.
GFXColor PrepareHUDColor(GFXColor c, float e) {
    // ComputeLook passes effective values that already contain the colour's own alpha, so that
    // alpha enters twice. Alpha 128 at opacity 1 gives e = 0.502 and a result of 64.
    const float alpha = float(c.GetAlpha()) / 255.0f * e * 255.0f;
    // The clamp comes before the conversion, because converting a float outside the integer's
    // range is undefined. A NaN fails the first test and becomes 0. Fractions are cut off, not
    // rounded.
    return GFXColor((c.GetValue() & 0xFFFFFF00u) | uint32_t(alpha > 0.0f ? (alpha < 255.0f ? alpha : 255.0f) : 0.0f));
}

// Replaces the alpha outright and keeps the other three bytes, unlike PrepareHUDColor, which
// scales it.
GFXColor WithHUDAlpha(GFXColor c, uint8_t alpha) { return GFXColor((c.GetValue() & 0xFFFFFF00u) | alpha); }

}  // namespace

// Works out the opacity, then the box, then the colours. `look` is written only after every test
// has passed, so on false it holds nothing usable and the caller must drop the component.
bool RendererHUDDrawing::ComputeLook(const HUDElement& e, const Vector2& parentCentre,
                                     const Vector2& parentHalfSize, float parentOpacity, Look& look) const {
    // Opacity, with the wave at the tree's time.
    float o = float(e.iOpacity) * parentOpacity / 255.0f;
    // The wave multiplies the opacity and may push it past either end, hence the clamp to 0 to 1,
    // which also turns a NaN into 0. A component without a tree takes the wave at time 0.
    if (e.pOpacityWave) {
        const HUDTree* tree = e.GetTree();
        o *= e.pOpacityWave->Evaluate(tree ? tree->GetWaveTime() : 0.0f);
        o = o > 0.0f ? (o < 1.0f ? o : 1.0f) : 0.0f;
    }
    // The negated form lets a NaN opacity fail as well.
    if (!(o >= kHUDEpsilon)) return false;

    // Box.
    Vector2 centre(parentCentre.x + parentHalfSize.x * e.vPosition.x,
                   parentCentre.y + parentHalfSize.y * e.vPosition.y);
    // Sizes are full extents measured in parent half sizes: under the screen's half size of 1, a
    // size of 2 spans the whole height and a size of 1 half of it.
    const float H = parentHalfSize.y * e.vSize.y;
    float W = parentHalfSize.x * e.vSize.x;
    // The width is derived from the height, and the parent's width plays no part. With size (1, 1)
    // on a 1920 by 1080 target, H = 1 and W = 0.5625, which is 540 pixels each way. A height near
    // 0 gives width 0 instead of a division by 0.
    if (e.HasFlags(HUDElement::kFlagAspectInvariant)) {
        const float ratio = std::fabs(e.vSize.y) < kHUDEpsilon ? 0.0f : e.vSize.x / e.vSize.y;
        W = H * ratio * fInverseAspectRatio;
    }
    const float hw = W * 0.5f, hh = H * 0.5f;

    // The position names the origin's point of the box.
    switch (e.kOrigin) {
        // Each case moves the centre half a box away from the named side, and y grows upwards, so
        // a top origin moves it down. Position (-1, 1) with a top-left origin and size (1, 0.5) on
        // the screen gives the centre (-0.5, 0.75) and a box from (-1, 0.5) to (0, 1). Other
        // origins leave the position as the centre.
        case HUDElement::kOriginLeft: centre.x += hw; break;
        case HUDElement::kOriginRight: centre.x -= hw; break;
        case HUDElement::kOriginTop: centre.y -= hh; break;
        case HUDElement::kOriginBottom: centre.y += hh; break;
        case HUDElement::kOriginTopLeft: centre.x += hw, centre.y -= hh; break;
        case HUDElement::kOriginTopRight: centre.x -= hw, centre.y -= hh; break;
        case HUDElement::kOriginBottomLeft: centre.x += hw, centre.y += hh; break;
        case HUDElement::kOriginBottomRight: centre.x -= hw, centre.y += hh; break;
        default: break;
    }
    // This must come before the off-screen test: comparisons with NaN are false, so a NaN box
    // would pass that test as visible.
    if (!HUDElement::IsFinitePoint(centre) || !std::isfinite(hw) || !std::isfinite(hh)) return false;
    const Vector2 min = centre - Vector2(hw, hh), max = centre + Vector2(hw, hh);
    // Wholly off screen: nothing, children included.
    if (max.x < -1.0f || min.x > 1.0f || max.y < -1.0f || min.y > 1.0f) return false;

    look.centre = centre, look.min = min, look.max = max;
    look.width = W, look.height = H, look.opacity = o;
    // The effective values are opacity times the colour's alpha as a share of 255. DrawTreeElement
    // and DrawElementText compare them with the epsilon to leave out calls that would show
    // nothing.
    look.background = o * float(e.oBackgroundColor.GetAlpha()) / 255.0f;
    look.foreground = o * float(e.oForegroundColor.GetAlpha()) / 255.0f;
    look.border = o * float(e.oBorderColor.GetAlpha()) / 255.0f;
    const HUDTree* tree = e.GetTree();
    // Without a tree the shadow colour has alpha 0, so no shadow is drawn.
    const GFXColor shadow = tree ? tree->GetDefaultTextShadowColor() : GFXColor(0u);
    // The shadow fades with the text it belongs to: a foreground value of 0.5 and a shadow alpha
    // of 128 give 0.251.
    look.shadow = look.foreground * float(shadow.GetAlpha()) / 255.0f;
    look.backgroundColor = PrepareHUDColor(e.oBackgroundColor, look.background);
    look.foregroundColor = PrepareHUDColor(e.oForegroundColor, look.foreground);
    look.borderColor = PrepareHUDColor(e.oBorderColor, look.border);
    look.shadowColor = PrepareHUDColor(shadow, look.shadow);
    return true;
}

// Draws depth first: a container's children come after its own border, and later siblings lie over
// earlier ones. The visible flag is not tested here but by the callers, DrawTopLevel and the loop
// below, so a direct call draws a component whose flag is off.
void RendererHUDDrawing::DrawTreeElement(HUDElement* element, const Vector2& parentCentre,
                                         const Vector2& parentHalfSize, float parentOpacity) {
    GFXDevice* device = GetDevice();
    if (!device || !element) return;
    Look look;
    // False ends the whole branch, since the children are reached only from here.
    if (!ComputeLook(*element, parentCentre, parentHalfSize, parentOpacity, look)) return;
    HUDElement& e = *element;
    // The background image goes out in the same call as the colour, so a background colour of
    // alpha 0 hides the image too.
    if (look.background > kHUDEpsilon) DrawBackground(*device, e, look);
    // A slider's border lies under its thumb; every other border over the content.
    const bool slider = e.kType == HUDElement::kTypeSlider;
    if (slider && look.border > kHUDEpsilon) DrawBorder(*device, e, look);
    // Not tied to the foreground's effective value, because lists and check icons have colours of
    // their own.
    DrawContent(*device, e, look);
    if (!slider && look.border > kHUDEpsilon) DrawBorder(*device, e, look);

    if (e.kType != HUDElement::kTypeContainer) return;
    // Children measure from this box: in a container 1 wide the half width is 0.5, so a child at x
    // = 1 is centred on the right edge and a child of width 2 fills the container.
    const Vector2 half(look.width * 0.5f, look.height * 0.5f);
    for (HUDElement* child : e.GetChildren())
        if (child && child->HasFlags(HUDElement::kFlagVisible) && child->iOpacity)
            DrawTreeElement(child, look.centre, half, look.opacity);
}

// Rotation, blend mode and shape come from the component, the box from `look`. Backgrounds,
// borders and content textures all pass through here, so they share one outline.
void RendererHUDDrawing::DrawShape(GFXDevice& device, const HUDElement& e, const Look& look, bool filled,
                                   GFXColor color0, GFXColor color1, const GFXTexture* texture,
                                   const float (&crops)[4], const Vector2& uvOffset, const Vector2& uvScale,
                                   uint8_t addressU, uint8_t addressV) {
    switch (e.kShapeType) {
        case 0:
            device.Draw2DRectangle(look.min, look.max, e.fRotation, filled, 0.0f, color0, color1, e.kBlendMode, true,
                                   texture, crops[0], crops[1], crops[2], crops[3], uvOffset.x, uvOffset.y, uvScale.x,
                                   uvScale.y, addressU, addressV);
            break;
        case 1:
            // Takes the same arguments as the other shapes, with the corner radius added at the
            // end.
            device.Draw2DRoundRectangle(look.min, look.max, e.fRotation, filled, 0.0f, color0, color1, e.kBlendMode,
                                        true, texture, crops[0], crops[1], crops[2], crops[3], uvOffset.x, uvOffset.y,
                                        uvScale.x, uvScale.y, addressU, addressV, e.fCornerRadius);
            break;
        case 2:
            device.Draw2DEllipsoid(look.min, look.max, e.fRotation, filled, 0.0f, color0, color1, e.kBlendMode, true,
                                   texture, crops[0], crops[1], crops[2], crops[3], uvOffset.x, uvOffset.y, uvScale.x,
                                   uvScale.y, addressU, addressV);
            break;
        default: break;
    }
}

void RendererHUDDrawing::DrawBackground(GFXDevice& device, const HUDElement& e, const Look& look) {
    // The order is left, right, top, bottom, as DrawShape hands them on.
    float crops[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Value 255 cuts nothing and value 0 cuts the whole bar. Value 64 cuts 0.749, so a bar growing
    // from left to right loses that share on its right side.
    if (e.kType == HUDElement::kTypeProgress) {
        // The bar is the background, cut from the side it grows towards.
        const float cut = 1.0f - float(e.iProgressValue) / 255.0f;
        switch (e.kProgressOrSliderType) {
            case 0: crops[1] = cut; break;  // left to right
            case 1: crops[0] = cut; break;  // right to left
            case 2: crops[2] = cut; break;  // bottom to top
            case 3: crops[3] = cut; break;  // top to bottom
            default: break;
        }
    }
    // Any fill mode but 0 uses the same colour at alpha 0 as the second colour, so the fill fades
    // out.
    const GFXColor second = e.kFillMode == 0 ? look.backgroundColor : WithHUDAlpha(look.backgroundColor, 0);
    DrawShape(device, e, look, true, look.backgroundColor, second, e.pBackgroundImage, crops,
              e.vBackgroundImageUVOffset, e.vBackgroundImageUVScale, e.kBackgroundImageAddressingModeU,
              e.kBackgroundImageAddressingModeV);
}

// Drawn unfilled, without texture or crops, so a progress bar's border surrounds the full box
// whatever its value.
void RendererHUDDrawing::DrawBorder(GFXDevice& device, const HUDElement& e, const Look& look) {
    DrawShape(device, e, look, false, look.borderColor, look.borderColor, nullptr, kNoCrops, Vector2(0.0f, 0.0f),
              Vector2(1.0f, 1.0f), 1, 1);
}

// The component is not const here because DrawList updates the list's scroll position.
void RendererHUDDrawing::DrawContent(GFXDevice& device, HUDElement& e, const Look& look) {
    switch (e.kType) {
        case HUDElement::kTypeButton:
        case HUDElement::kTypeLabel:
            // An empty text is skipped here, while DrawEdit draws even an empty one for its
            // cursor.
            if (!e.sText.IsEmpty()) DrawElementText(device, e, look, look.min, look.max, e.sText.GetBuffer());
            break;
        case HUDElement::kTypeList: DrawList(device, e, look); break;
        case HUDElement::kTypeEdit: DrawEdit(device, e, look); break;
        case HUDElement::kTypeSlider: DrawSlider(device, e, look); break;
        case HUDElement::kTypeCheck: DrawCheck(device, e, look); break;
        case HUDElement::kTypeMovie:
        case HUDElement::kTypeVideoCapture:
        case HUDElement::kTypeRenderMap:
        case HUDElement::kTypeWebView:
        case HUDElement::kTypePixelMap: DrawContentTexture(device, e, look); break;
        default: break;  // containers, pictures and progress bars show their background
    }
}

// The box is passed apart from `look` so that DrawCheck can start the text beside its icon.
// Rotation, text layout and blend mode still come from the component.
void RendererHUDDrawing::DrawElementText(GFXDevice& device, const HUDElement& e, const Look& look,
                                         const Vector2& min, const Vector2& max, const char* text, uint16_t cursor,
                                         GFXColor cursorColor, uint16_t selectionStart, uint16_t selectionEnd) {
    GFXFont* font = e.pFont;
    // The component's own font wins, then the tree's default; if both are missing, null goes to
    // the device.
    if (!font && e.GetTree()) font = e.GetTree()->GetDefaultFont();
    const bool fixedCase = e.kTextCase != 0;
    const bool antialiased = e.HasFlags(HUDElement::kFlagTextAntialiasing);
    // The shadow goes first so that the text covers it. It gets neither cursor nor selection,
    // which would otherwise appear twice.
    if (look.shadow > kHUDEpsilon) {
        const Vector2 offset(kElementShadowX, kElementShadowY);
        device.Draw2DText(min + offset, max + offset, e.fRotation, text, font, 0.0f, look.shadowColor,
                          look.shadowColor, e.kBlendMode, true, e.fTextHeight, e.kTextHorizontalAlignment,
                          e.kTextVerticalAlignment, fixedCase, e.fTextLetterSpacing, e.fTextLineSpacing, kNoCursor,
                          kCursorWhite, 0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f, 0.0f, antialiased);
    }
    device.Draw2DText(min, max, e.fRotation, text, font, 0.0f, look.foregroundColor, look.foregroundColor,
                      e.kBlendMode, true, e.fTextHeight, e.kTextHorizontalAlignment, e.kTextVerticalAlignment,
                      fixedCase, e.fTextLetterSpacing, e.fTextLineSpacing, cursor, cursorColor, selectionStart,
                      selectionEnd, 0.0f, 0.0f, 0.0f, 0.0f, antialiased);
}

// `text` points either at the component's own string or at the manager's mask buffer. The next
// secure edit overwrites that buffer, so the text must be drawn before this method returns.
void RendererHUDDrawing::DrawEdit(GFXDevice& device, const HUDElement& e, const Look& look) {
    // Drawn even when empty, so a focused edit shows its cursor.
    const char* text = e.sText.GetBuffer();
    if (!text) text = "";
    // Writes one star for each char of the text, so \"abc\" becomes three stars. The cursor and
    // selection positions are then passed on unchanged.
    if (e.iKindFlags & HUDElement::kKindFlagSecure) {
        uint32_t n = 0;
        while (n < kMaxMaskedText && text[n]) acMaskedText[n++] = '*';
        // `n` is at most kMaxMaskedText, and the buffer is one char longer, so the terminator
        // always fits.
        acMaskedText[n] = '\0';
        text = acMaskedText;
    }
    // The blink: one clock for every edit, started by the first one drawn.
    if (!bEditClockStarted) {
        oEditClock.Reset();
        bEditClockStarted = true;
    }
    oEditClock.Update();
    // The sine is positive for half of each period of 2 pi / 5. With the elapsed time in seconds,
    // the cursor is lit for about 0.63 s and dark for as long; at time 0 the sine is 0 and it is
    // dark.
    const bool lit = std::sin(kBlinkSpeed * oEditClock.GetElapsed()) > 0.0f;
    // Only the alpha blinks, between 255 and 0; the other channels follow the foreground colour.
    const GFXColor cursorColor = WithHUDAlpha(look.foregroundColor, lit ? 255 : 0);
    const HUDTree* tree = e.GetTree();
    // Only the tree's focused component gets a cursor position, so an edit without a tree shows
    // none. The selection does not depend on the focus.
    const uint16_t cursor = tree && tree->GetFocusedElement() == &e ? e.iEditCursorPos : kNoCursor;
    DrawElementText(device, e, look, look.min, look.max, text, cursor, cursorColor, e.iEditSelectionStart,
                    e.iEditSelectionEnd);
}

void RendererHUDDrawing::DrawSlider(GFXDevice& device, const HUDElement& e, const Look& look) {
    // The thumb is square on screen; the component's own thumb geometry keeps
    // it finite (an empty range puts it at the start).
    const float ratio = std::fabs(look.width) < kHUDEpsilon ? INFINITY : look.height / look.width * fInverseAspectRatio;
    // The ratio is the share of the slider's width that looks as long as its height: width 1 and
    // height 0.1 at 1920 by 1080 give 0.05625, which is 54 pixels each way.
    const Vector2 low = e.SliderGetThumbMin(ratio), high = e.SliderGetThumbMax(ratio);
    // The thumb's corners are in the slider's unit space, where 0.5 is the centre. With centre 0.2
    // and width 0.4, x = 0.25 lands at 0.1.
    const Vector2 min(look.centre.x + (low.x - 0.5f) * look.width, look.centre.y + (low.y - 0.5f) * look.height);
    const Vector2 max(look.centre.x + (high.x - 0.5f) * look.width, look.centre.y + (high.y - 0.5f) * look.height);
    // Calls the rectangle directly instead of DrawShape, so the slider's shape type does not
    // change its thumb.
    device.Draw2DRectangle(min, max, 0.0f, true, 0.0f, look.foregroundColor, look.foregroundColor, e.kBlendMode, true,
                           e.pImage, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
}

void RendererHUDDrawing::DrawCheck(GFXDevice& device, const HUDElement& e, const Look& look) {
    // Icons are drawn in mid grey: the 2D calls double colours.
    const uint8_t alpha = look.opacity >= 1.0f ? 255 : uint8_t(look.opacity * 255.0f);
    // The icon's alpha follows the component's opacity alone; the foreground's alpha affects only
    // the text.
    const GFXColor iconColor(0x80, 0x80, 0x80, alpha);
    // Either icon may be null. The icon width then stays 0 and the text gets the whole box.
    const GFXTexture* icon = e.CheckIsChecked() ? e.pImage : e.pUncheckedIcon;
    float iconWidth = 0.0f;
    if (icon) {
        // Square on screen: height 0.1 at 1920 by 1080 gives a width of 0.05625.
        iconWidth = look.height * fInverseAspectRatio;
        device.Draw2DRectangle(look.min, Vector2(look.min.x + iconWidth, look.max.y), 0.0f, true, 0.0f, iconColor,
                               iconColor, e.kBlendMode, true, icon, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1,
                               1);
    }
    if (!e.sText.IsEmpty())
        DrawElementText(device, e, look, Vector2(look.min.x + iconWidth, look.min.y), look.max, e.sText.GetBuffer());
}

// Finds the texture for the component's kind and the share of it to show, then fills the
// component's shape with it, tinted by the foreground colour. Apart from video capture, a kind
// without a texture still reaches DrawShape, with a null one.
void RendererHUDDrawing::DrawContentTexture(GFXDevice& device, const HUDElement& e, const Look& look) {
    const GFXTexture* texture = nullptr;
    Vector2 scale(1.0f, 1.0f);
    switch (e.kType) {
        case HUDElement::kTypeMovie:
            // The texture is assigned inside the condition. A 1280 by 720 video in a 2048 by 1024
            // texture gives the scale (0.625, 0.703); a texture side of 0 gives 0 instead of a
            // division by 0.
            if (e.pMovie && (texture = e.pMovie->GetTexture())) {
                // Movie textures are padded: only the frame's share is shown.
                scale.x = texture->GetWidth() ? float(e.pMovie->GetVideoWidth()) / float(texture->GetWidth()) : 0.0f;
                scale.y =
                    texture->GetHeight() ? float(e.pMovie->GetVideoHeight()) / float(texture->GetHeight()) : 0.0f;
            }
            break;
        case HUDElement::kTypeVideoCapture: {
            VIDDevice* video = VIDDevice::GetKernelDevice();
            uint16_t w = 0, h = 0;
            texture = video ? video->CaptureGetTexture() : nullptr;
            if (!texture || !video->CaptureGetImageSize(w, h) || !texture->GetWidth() || !texture->GetHeight())
                return;  // no capture on this platform: nothing at all
            // Like a movie, the captured image may fill only part of its texture. The test above
            // has already ruled out sides of 0.
            scale = Vector2(float(w) / float(texture->GetWidth()), float(h) / float(texture->GetHeight()));
            break;
        }
        case HUDElement::kTypeRenderMap:
            if (e.pRenderMap) texture = e.pRenderMap->GetColorTexture();
            break;
        case HUDElement::kTypeWebView: texture = e.WebViewGetTexture(); break;
        case HUDElement::kTypePixelMap:
            if (e.pPixelMap) texture = e.pPixelMap->GetTexture();
            break;
        // DrawContent sends only the five kinds handled above.
        default: return;
    }
    DrawShape(device, e, look, true, look.foregroundColor, look.foregroundColor, texture, kNoCrops,
              Vector2(0.0f, 0.0f), scale, 1, 1);
}

}  // namespace EngineCore
}  // namespace Tarvex
