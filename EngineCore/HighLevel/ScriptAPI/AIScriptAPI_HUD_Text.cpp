// The "hud" package's rows of the text components: labels, edit boxes, check
// boxes and buttons. Each resolves its component (argument 1) first; setters
// push whether they found it (fonts and icons: whether they set one). Kinds
// are not checked: a label's row on a check box writes the shared field.
#include <cmath>
#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;
using HUDHandles = ScriptAPIHUDHandles;

// Texts of labels, check boxes and buttons replace the text as it is.
int HUDTextSetPlainText(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (e) H::ReadTextInto(L, 2, e->sText);
    return H::PushBoolean(L, e != nullptr);
}

// A percent of the component's height, stored times 0.01 without a clamp;
// a value that is not finite is refused with a warning.
template <float HUDElement::*Field>
int HUDTextSetPercent(lua_State* L, const char* function) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (!e) return H::PushFalse(L);
    const float value = H::ReadFloat(L, 2);
    if (!H::CheckFinite(function, {value}, H::kWasRefused)) return H::PushFalse(L);
    e->*Field = value * 0.01f;
    return H::PushBoolean(L, true);
}

int HUDTextSetAlignment(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (e) {
        e->kTextHorizontalAlignment = uint8_t(H::ReadUnsigned(L, 2));
        e->kTextVerticalAlignment = uint8_t(H::ReadUnsigned(L, 3));
    }
    return H::PushBoolean(L, e != nullptr);
}

int HUDTextSetCase(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (e) e->kTextCase = uint8_t(H::ReadUnsigned(L, 2));
    return H::PushBoolean(L, e != nullptr);
}

// Looks the resource named by argument `index` up and hands it to `set`;
// false when none of that class was found.
template <typename T>
bool HUDTextSetResource(lua_State* L, int index, Resource::Type type, HUDElement* e, void (HUDElement::*set)(T*)) {
    return H::SetResourceOf<T>(L, index, type, [&](T* typed) { (e->*set)(typed); });
}

template <void (HUDElement::*Set)(GFXFont*)>
int HUDTextSetFont(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    return H::PushBoolean(L, e && HUDTextSetResource(L, 2, Resource::kTypeFont, e, Set));
}

// Stores the action of argument 2; a nil or stale action changes nothing.
template <HUDReference HUDElement::*Field>
int HUDTextSetAction(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    const HUDAction* action = e ? HUDHandles::ReadAction(L, 2) : nullptr;
    if (action) e->*Field = HUDReference::To(action);
    return H::PushBoolean(L, action != nullptr);
}

}  // namespace

int hud_setLabelText(lua_State* L) { return HUDTextSetPlainText(L); }
int hud_setCheckText(lua_State* L) { return HUDTextSetPlainText(L); }
int hud_setButtonText(lua_State* L) { return HUDTextSetPlainText(L); }

int hud_setEditText(lua_State* L) {
    // The whole text is kept: the maximum length only limits typing.
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (e) e->EditSetText(String(H::ReadText(L, 2)));
    return H::PushBoolean(L, e != nullptr);
}

int hud_getEditText(lua_State* L) {
    const HUDElement* e = HUDHandles::ReadComponent(L, 1);
    return e ? H::PushString(L, e->sText) : H::PushEmptyText(L);
}

// The label's text settings.
int hud_setLabelTextHeight(lua_State* L) { return HUDTextSetPercent<&HUDElement::fTextHeight>(L, __func__); }
int hud_setLabelTextLetterSpacing(lua_State* L) {
    return HUDTextSetPercent<&HUDElement::fTextLetterSpacing>(L, __func__);
}
int hud_setLabelTextLineSpacing(lua_State* L) { return HUDTextSetPercent<&HUDElement::fTextLineSpacing>(L, __func__); }
int hud_setLabelTextAlignment(lua_State* L) { return HUDTextSetAlignment(L); }
int hud_setLabelTextCase(lua_State* L) { return HUDTextSetCase(L); }
int hud_setLabelFont(lua_State* L) { return HUDTextSetFont<&HUDElement::LabelSetFont>(L); }

// The edit's text settings.
int hud_setEditTextHeight(lua_State* L) { return HUDTextSetPercent<&HUDElement::fTextHeight>(L, __func__); }
int hud_setEditTextLetterSpacing(lua_State* L) {
    return HUDTextSetPercent<&HUDElement::fTextLetterSpacing>(L, __func__);
}
int hud_setEditTextLineSpacing(lua_State* L) { return HUDTextSetPercent<&HUDElement::fTextLineSpacing>(L, __func__); }
int hud_setEditTextAlignment(lua_State* L) { return HUDTextSetAlignment(L); }
int hud_setEditTextCase(lua_State* L) { return HUDTextSetCase(L); }
int hud_setEditFont(lua_State* L) { return HUDTextSetFont<&HUDElement::EditSetFont>(L); }

// The check's text settings.
int hud_setCheckTextHeight(lua_State* L) { return HUDTextSetPercent<&HUDElement::fTextHeight>(L, __func__); }
int hud_setCheckTextLetterSpacing(lua_State* L) {
    return HUDTextSetPercent<&HUDElement::fTextLetterSpacing>(L, __func__);
}
int hud_setCheckTextLineSpacing(lua_State* L) { return HUDTextSetPercent<&HUDElement::fTextLineSpacing>(L, __func__); }
int hud_setCheckTextAlignment(lua_State* L) { return HUDTextSetAlignment(L); }
int hud_setCheckTextCase(lua_State* L) { return HUDTextSetCase(L); }
int hud_setCheckFont(lua_State* L) { return HUDTextSetFont<&HUDElement::CheckSetFont>(L); }

// The button's text settings.
int hud_setButtonTextHeight(lua_State* L) { return HUDTextSetPercent<&HUDElement::fTextHeight>(L, __func__); }
int hud_setButtonTextLetterSpacing(lua_State* L) {
    return HUDTextSetPercent<&HUDElement::fTextLetterSpacing>(L, __func__);
}
int hud_setButtonTextLineSpacing(lua_State* L) { return HUDTextSetPercent<&HUDElement::fTextLineSpacing>(L, __func__); }
int hud_setButtonTextAlignment(lua_State* L) { return HUDTextSetAlignment(L); }
int hud_setButtonTextCase(lua_State* L) { return HUDTextSetCase(L); }
int hud_setButtonFont(lua_State* L) { return HUDTextSetFont<&HUDElement::ButtonSetFont>(L); }

int hud_setLabelIcon(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    return H::PushBoolean(L, e && HUDTextSetResource(L, 2, Resource::kTypeTexture, e, &HUDElement::LabelSetIcon));
}

int hud_setCheckIcons(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (!e) return H::PushFalse(L);
    const bool checked = HUDTextSetResource(L, 2, Resource::kTypeTexture, e, &HUDElement::CheckSetCheckedIcon);
    const bool unchecked = HUDTextSetResource(L, 3, Resource::kTypeTexture, e, &HUDElement::CheckSetUncheckedIcon);
    return H::PushBoolean(L, checked || unchecked);
}

int hud_enableLabelTextAntialiasing(lua_State* L) {
    if (HUDElement* e = HUDHandles::ReadComponent(L, 1)) {
        if (H::ReadBoolean(L, 2))
            e->iFlags |= HUDElement::kFlagTextAntialiasing;
        else
            e->iFlags &= ~uint32_t(HUDElement::kFlagTextAntialiasing);
    }
    return 0;
}

int hud_setEditTextMaxLength(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (e) {
        // Truncated to a signed 32-bit integer (out of range or NaN: INT32_MIN),
        // of which the low 16 bits are kept: 70000 -> 4464, -1 -> 65535.
        const double n = H::ReadNumber(L, 2);
        const int32_t length = (n > -2147483649.0 && n < 2147483648.0) ? int32_t(n) : INT32_MIN;
        e->iEditMaxLength = uint16_t(uint32_t(length));
    }
    return H::PushBoolean(L, e != nullptr);
}

int hud_setEditSecure(lua_State* L) {
    HUDElement* e = HUDHandles::ReadComponent(L, 1);
    if (e) e->EditSetSecure(H::ReadBoolean(L, 2));
    return H::PushBoolean(L, e != nullptr);
}

int hud_setEditOnChangedAction(lua_State* L) { return HUDTextSetAction<&HUDElement::oSecondKindAction>(L); }
int hud_setCheckOnCheckedAction(lua_State* L) { return HUDTextSetAction<&HUDElement::oFirstKindAction>(L); }
int hud_setCheckOnUncheckedAction(lua_State* L) { return HUDTextSetAction<&HUDElement::oSecondKindAction>(L); }
int hud_setButtonOnClickAction(lua_State* L) { return HUDTextSetAction<&HUDElement::oFirstKindAction>(L); }
int hud_setButtonOnClickedAction(lua_State* L) { return HUDTextSetAction<&HUDElement::oSecondKindAction>(L); }

int hud_getCheckState(lua_State* L) {
    const HUDElement* e = HUDHandles::ReadComponent(L, 1);
    return H::PushBoolean(L, e && e->CheckIsChecked());
}

int hud_setCheckState(lua_State* L) {
    if (HUDElement* e = HUDHandles::ReadComponent(L, 1)) e->CheckSetChecked(H::ReadBoolean(L, 2));
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
