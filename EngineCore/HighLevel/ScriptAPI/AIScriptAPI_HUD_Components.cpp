// The "hud" package's rows on the properties every component shares: its
// container, origin, position, size, rotation, colours, modes, z-order,
// flags, event actions and screen-space corners. Script positions and sizes
// are percent of the parent (0..100 from its bottom-left corner), converted in
// 32-bit floats; 8-bit values follow the int32 low-byte rule. A failed
// component changes nothing and gives the neutral result.
#include <lua.hpp>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;
using HUDHandles = ScriptAPIHUDHandles;

inline HUDElement* HUDComponent(lua_State* L) { return HUDHandles::ReadComponent(L, 1); }

int HUDComponentsSetColor(lua_State* L, GFXColor HUDElement::*member) {
    HUDElement* element = HUDComponent(L);
    if (element) element->*member = H::ReadByteColor(L, 2);
    return H::PushBoolean(L, element != nullptr);
}

int HUDComponentsSetByte(lua_State* L, uint8_t HUDElement::*member) {
    HUDElement* element = HUDComponent(L);
    if (element) element->*member = H::ReadInt32LowByte(L, 2);
    return H::PushBoolean(L, element != nullptr);
}

int HUDComponentsSetFlag(lua_State* L, uint32_t flag) {
    HUDElement* element = HUDComponent(L);
    if (element) element->iFlags = H::ReadBoolean(L, 2) ? element->iFlags | flag : element->iFlags & ~flag;
    return H::PushBoolean(L, element != nullptr);
}

// Two floats from argument 2, stored when finite; bOK, false when refused.
// Inline, so that each row folds its own scale and offset.
inline int HUDComponentsSetPair(lua_State* L, const char* function, Vector2 HUDElement::*member, float scale,
                                float offset) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    const Vector2 v(H::ReadFloat(L, 2) * scale + offset, H::ReadFloat(L, 3) * scale + offset);
    if (!H::CheckFinite(function, {v.x, v.y}, H::kWasRefused)) return H::PushFalse(L);
    element->*member = v;
    return H::PushBoolean(L, true);
}

// The component's local point in percent of the screen; nil, nil when it fails.
int HUDComponentsScreenPoint(lua_State* L, float x, float y) {
    const HUDElement* element = HUDComponent(L);
    if (!element) return H::PushNils(L, 2);
    const Vector2 g = element->LocalToGlobal(Vector2(x, y), element->GetTree()->GetViewportInverseAspectRatio());
    H::PushNumber(L, (g.x + 1.0f) * 50.0f);
    return 1 + H::PushNumber(L, (g.y + 1.0f) * 50.0f);
}

int HUDComponentsMatch(lua_State* L, void (HUDElement::*match)(const HUDElement*)) {
    HUDElement* element = HUDComponent(L);
    const HUDElement* other = element ? HUDHandles::ReadComponent(L, 2) : nullptr;
    if (other) (element->*match)(other);
    return 0;
}

// The slot of each event type 1..8 (the script's numbering) in aEventActions.
constexpr uint8_t kHUDComponentsEventSlots[8] = {HUDElement::kEventKeyUp,      HUDElement::kEventKeyDown,
                                                 HUDElement::kEventKeyRight,   HUDElement::kEventKeyLeft,
                                                 HUDElement::kEventMouseEnter, HUDElement::kEventMouseLeave,
                                                 HUDElement::kEventGainFocus,  HUDElement::kEventLooseFocus};

// hud.getComponentType in full, for the calls PeekComponent leaves.
__attribute__((noinline)) int HUDComponentsGetType(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    return element ? H::PushNumber(L, element->kType) : H::PushNils(L, 1);
}

}  // namespace

int hud_getComponentType(lua_State* L) {
    const HUDElement* element = HUDHandles::PeekComponent(ScriptStackSlots::Span(L), L, 1);
    return element ? H::PushNumber(L, element->kType) : HUDComponentsGetType(L);
}

int hud_getComponentZOrder(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    return element ? H::PushNumber(L, element->GetZOrder()) : H::PushNils(L, 1);
}

int hud_setComponentContainer(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    HUDElement* container = element ? HUDHandles::ReadComponent(L, 2) : nullptr;
    if (!container || container->kType != HUDElement::kTypeContainer) return H::PushFalse(L);
    container->ContainerAddChild(element);
    // The container refuses itself, an ancestor and too deep a nesting (it logs why).
    return H::PushBoolean(L, element->GetParent() == container);
}

int hud_getComponentContainer(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    return HUDHandles::PushComponent(L, element ? element->GetParent() : nullptr);
}

int hud_setComponentOrigin(lua_State* L) {
    if (HUDElement* element = HUDComponent(L)) element->kOrigin = uint8_t(H::ReadUnsigned(L, 2));
    return 0;
}

int hud_setComponentOffscreenOutput(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element || element->GetParent()) return H::PushFalse(L);
    return H::PushBoolean(L, element->GetTree()->SetElementOffscreenOutput(element, String(H::ReadText(L, 2))));
}

int hud_setComponentPosition(lua_State* L) {
    return HUDComponentsSetPair(L, __func__, &HUDElement::vPosition, 0.02f, -1.0f);
}

int hud_setComponentSize(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    const Vector2 size(H::ReadFloat(L, 2) * 0.02f, H::ReadFloat(L, 3) * 0.02f);
    if (!H::CheckFinite(__func__, {size.x, size.y}, H::kWasRefused)) return H::PushFalse(L);
    element->SetSize(size);
    return H::PushBoolean(L, true);
}

int hud_setComponentRotation(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    const float radians = H::ReadDegrees(L, 2);
    if (!H::CheckFinite(__func__, {radians}, H::kWasRefused)) return H::PushFalse(L);
    element->fRotation = radians;
    return H::PushBoolean(L, true);
}

int hud_setComponentOpacity(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (element) element->SetOpacity(H::ReadInt32LowByte(L, 2));
    return H::PushBoolean(L, element != nullptr);
}

int hud_setComponentVisible(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (element) element->SetVisible(H::ReadBoolean(L, 2));
    return H::PushBoolean(L, element != nullptr);
}

int hud_setComponentActive(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (element) element->SetActive(H::ReadBoolean(L, 2));
    return H::PushBoolean(L, element != nullptr);
}

int hud_setComponentBackgroundImage(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    const char* name = H::ReadText(L, 2);
    if (!*name) {
        element->SetBackgroundImage(nullptr);
        return H::PushBoolean(L, true);
    }
    Resource* resource = H::GetResource(L, 2, Resource::kTypeTexture);
    GFXTexture* texture = dynamic_cast<GFXTexture*>(resource);
    if (texture) element->SetBackgroundImage(texture);
    if (resource) resource->Release();
    return H::PushBoolean(L, texture != nullptr);
}

int hud_setComponentBackgroundColor(lua_State* L) { return HUDComponentsSetColor(L, &HUDElement::oBackgroundColor); }

int hud_setComponentForegroundColor(lua_State* L) { return HUDComponentsSetColor(L, &HUDElement::oForegroundColor); }

int hud_setComponentBorderColor(lua_State* L) { return HUDComponentsSetColor(L, &HUDElement::oBorderColor); }

int hud_setComponentFillMode(lua_State* L) { return HUDComponentsSetByte(L, &HUDElement::kFillMode); }
int hud_setComponentBlendMode(lua_State* L) { return HUDComponentsSetByte(L, &HUDElement::kBlendMode); }
int hud_setComponentShapeType(lua_State* L) { return HUDComponentsSetByte(L, &HUDElement::kShapeType); }

int hud_setComponentShapeRoundRectangleCornerRadius(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    // A fraction of the component, at most half of it.
    const float radius = float(double(H::ReadInt32LowByte(L, 2)) * 0.01);  // 30 gives 0.3f exactly
    element->fCornerRadius = radius > 0.0f ? (radius < 0.5f ? radius : 0.5f) : 0.0f;
    return H::PushBoolean(L, true);
}

int hud_setComponentOpacityWaveModifier(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    const float base = H::ReadFloat(L, 3), amplitude = H::ReadFloat(L, 4), phase = H::ReadFloat(L, 5),
                frequency = H::ReadFloat(L, 6);
    if (!H::CheckFinite(__func__, {base, amplitude, phase, frequency}, H::kWasRefused)) return H::PushFalse(L);
    element->SetOpacityWaveMod(H::ReadInt32LowByte(L, 2), base, amplitude, phase, frequency);
    return H::PushBoolean(L, true);
}

int hud_setComponentZOrder(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (element) element->SetZOrder(H::ReadInt32LowByte(L, 2));
    return H::PushBoolean(L, element != nullptr);
}

int hud_setComponentAspectInvariant(lua_State* L) { return HUDComponentsSetFlag(L, HUDElement::kFlagAspectInvariant); }

int hud_setComponentIgnoredByMouse(lua_State* L) { return HUDComponentsSetFlag(L, HUDElement::kFlagIgnoredByMouse); }

int hud_addComponentEventHandler(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    const uint32_t type = H::ReadUnsigned(L, 2);
    // An action that does not resolve clears the slot; other types store nothing.
    if (type - 1u < 8u)
        element->aEventActions[kHUDComponentsEventSlots[type - 1u]] = HUDReference::To(HUDHandles::ReadAction(L, 3));
    return H::PushBoolean(L, true);
}

int hud_getComponentScreenSpaceCenter(lua_State* L) { return HUDComponentsScreenPoint(L, 0.0f, 0.0f); }
int hud_getComponentScreenSpaceBottomLeftCorner(lua_State* L) { return HUDComponentsScreenPoint(L, -1.0f, -1.0f); }
int hud_getComponentScreenSpaceTopLeftCorner(lua_State* L) { return HUDComponentsScreenPoint(L, -1.0f, 1.0f); }
int hud_getComponentScreenSpaceBottomRightCorner(lua_State* L) { return HUDComponentsScreenPoint(L, 1.0f, -1.0f); }
int hud_getComponentScreenSpaceTopRightCorner(lua_State* L) { return HUDComponentsScreenPoint(L, 1.0f, 1.0f); }

int hud_matchComponentScreenSpaceCenter(lua_State* L) {
    return HUDComponentsMatch(L, &HUDElement::MatchElementScreenSpaceCenter);
}
int hud_matchComponentScreenSpaceBottomLeftCorner(lua_State* L) {
    return HUDComponentsMatch(L, &HUDElement::MatchElementScreenSpaceBottomLeftCorner);
}
int hud_matchComponentScreenSpaceTopLeftCorner(lua_State* L) {
    return HUDComponentsMatch(L, &HUDElement::MatchElementScreenSpaceTopLeftCorner);
}
int hud_matchComponentScreenSpaceBottomRightCorner(lua_State* L) {
    return HUDComponentsMatch(L, &HUDElement::MatchElementScreenSpaceBottomRightCorner);
}
int hud_matchComponentScreenSpaceTopRightCorner(lua_State* L) {
    return HUDComponentsMatch(L, &HUDElement::MatchElementScreenSpaceTopRightCorner);
}

int hud_setComponentBackgroundImageUVOffset(lua_State* L) {
    return HUDComponentsSetPair(L, __func__, &HUDElement::vBackgroundImageUVOffset, 1.0f, 0.0f);
}

int hud_setComponentBackgroundImageUVScale(lua_State* L) {
    return HUDComponentsSetPair(L, __func__, &HUDElement::vBackgroundImageUVScale, 1.0f, 0.0f);
}

int hud_setComponentBackgroundImageAddressingMode(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (element) {
        element->kBackgroundImageAddressingModeU = H::ReadInt32LowByte(L, 2);
        element->kBackgroundImageAddressingModeV = H::ReadInt32LowByte(L, 3);
    }
    return H::PushBoolean(L, element != nullptr);
}

int hud_isComponentVisible(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    return H::PushBoolean(L, element && element->HasFlags(HUDElement::kFlagVisible));
}

int hud_isComponentActive(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    return H::PushBoolean(L, element && element->HasFlags(HUDElement::kFlagActive));
}

int hud_getComponentTag(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    const char* tag = element ? element->GetTree()->GetElementTag(element) : nullptr;
    return tag ? H::PushText(L, tag) : H::PushNils(L, 1);
}

}  // namespace EngineCore
}  // namespace Tarvex
