// HUDElement's operations for edit boxes, sliders, check boxes, movies and web
// views; the other kinds' setters are one line each in the header.
#include <cmath>

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Video/WEBBrowser.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A byte position as the 16-bit cursor holds it.
inline uint16_t CursorValue(uint32_t position) { return uint16_t(position < 0xFFFFu ? position : 0xFFFFu); }

}  // namespace

// The cursor lands behind the last character, capped at 65535 because it is held in 16 bits. The
// selection bounds keep their earlier values.
void HUDElement::EditSetText(const String& text) {
    sText = text;
    iEditCursorPos = CursorValue(sText.GetCharCount());
}

void HUDElement::EditSetCursorPos(uint16_t position) {
    const uint32_t count = sText.GetCharCount();
    // A position past the end becomes the end: with three characters, 9 is stored as 3.
    iEditCursorPos = CursorValue(position < count ? position : count);
}

// Unlike the cursor, a selection bound may lie one past the text's end: with three characters, 9
// is stored as 4.
void HUDElement::EditSetSelectionStart(uint16_t position) {
    const uint32_t limit = sText.GetCharCount() + 1;
    iEditSelectionStart = CursorValue(position < limit ? position : limit);
}

void HUDElement::EditSetSelectionEnd(uint16_t position) {
    const uint32_t limit = sText.GetCharCount() + 1;
    iEditSelectionEnd = CursorValue(position < limit ? position : limit);
}

// Inserts at the cursor and steps over the new character. A full text or a zero character, which
// would make the one-character string empty, changes nothing.
void HUDElement::EditAddCharAfterCursor(uint8_t character) {
    const uint32_t count = sText.GetCharCount();
    if (count >= iEditMaxLength || character == 0) return;
    const uint32_t cursor = iEditCursorPos < count ? iEditCursorPos : count;
    const char one[2] = {char(character), 0};
    sText.InsertData(String(one), cursor);
    // A failed growth leaves the text as it was, and the cursor with it.
    const uint32_t after = sText.GetCharCount();
    // The cursor advances only if the text really grew: typing at 2 in a text of five characters
    // leaves it at 3.
    iEditCursorPos = CursorValue(after > count ? cursor + 1 : cursor);
}

// At the start of the text there is nothing to remove, so only the clamped cursor is stored. This
// check also keeps cursor - 1 from wrapping around.
void HUDElement::EditRemoveCharBeforeCursor() {
    const uint32_t count = sText.GetCharCount();
    const uint32_t cursor = iEditCursorPos < count ? iEditCursorPos : count;
    if (count == 0 || cursor == 0) {
        iEditCursorPos = CursorValue(cursor);
        return;
    }
    sText.RemoveData(cursor - 1, 1);
    iEditCursorPos = CursorValue(cursor - 1);
}

// The cursor stays put and the following characters close up to it. At the end of the text nothing
// is removed.
void HUDElement::EditRemoveCharAfterCursor() {
    const uint32_t count = sText.GetCharCount();
    const uint32_t cursor = iEditCursorPos < count ? iEditCursorPos : count;
    iEditCursorPos = CursorValue(cursor);
    if (count == 0 || cursor >= count) return;
    sText.RemoveData(cursor, 1);
}

void HUDElement::EditSetSecure(bool secure) { SetKindFlag(kKindFlagSecure, secure); }

// Finds the thumb's box within the slider's unit square. Types 0 and 1 move it along x with width
// ratio, types 2 and 3 along y with height 1 / ratio. Any other type, or an unusable ratio, yields
// the whole square.
void HUDElement::SliderThumb(float ratio, Vector2& low, Vector2& high) const {
    low = Vector2(0.0f, 0.0f);
    high = Vector2(1.0f, 1.0f);
    const float minimum = iSliderMinimum, maximum = iSliderMaximum, value = iSliderValue;
    // Equal bounds would divide by zero, so the thumb then rests at the minimum.
    const float t = maximum == minimum ? 0.0f : (value - minimum) / (maximum - minimum);
    // Types 1 and 3 run backwards, from the high end to the low one.
    const float along = kProgressOrSliderType == 1 || kProgressOrSliderType == 3 ? 1.0f - t : t;
    if (!std::isfinite(ratio)) return;
    Vector2 a = low, b = high;
    if (kProgressOrSliderType == 0 || kProgressOrSliderType == 1) {
        // The thumb travels only the length it leaves free: for type 0 with ratio 0.25 and value
        // 30 in 0 to 40, it spans 0.5625 to 0.8125.
        a.x = (1.0f - ratio) * along;
        b.x = a.x + ratio;
    } else if (kProgressOrSliderType == 2 || kProgressOrSliderType == 3) {
        if (ratio <= 0.0f) return;
        const float half = 0.5f / ratio;
        const float centre = half + along * (1.0f - 2.0f * half);
        a.y = centre - half;
        b.y = centre + half;
    }
    // Both corners are replaced together or not at all, so a non-finite result cannot leave a
    // half-updated box.
    if (IsFinitePoint(a) && IsFinitePoint(b)) {
        low = a;
        high = b;
    }
}

Vector2 HUDElement::SliderGetThumbMin(float ratio) const {
    Vector2 low, high;
    SliderThumb(ratio, low, high);
    return low;
}

Vector2 HUDElement::SliderGetThumbMax(float ratio) const {
    Vector2 low, high;
    SliderThumb(ratio, low, high);
    return high;
}

void HUDElement::CheckSetChecked(bool checked) { SetKindFlag(kKindFlagChecked, checked); }

void HUDElement::MovieSetOnStopAction(const HUDAction* action) { oSecondKindAction = HUDReference::To(action); }

GFXTexture* HUDElement::WebViewGetTexture() const {
    if (iWebViewInstance == kNoWebView) return nullptr;
    WEBBrowser* web = WEBBrowser::GetKernelBrowser();
    return web ? web->GetTexture(iWebViewInstance) : nullptr;
}

}  // namespace EngineCore
}  // namespace Tarvex
