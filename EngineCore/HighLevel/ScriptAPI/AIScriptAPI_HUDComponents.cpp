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
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;
using HUDHandles = ScriptAPIHUDHandles;

// Resolves argument 1, the component each row below acts on. The result is null when the handle
// fails, so a caller has to test it before it touches the element or its tree.
inline HUDElement* HUDComponent(lua_State* L) { return HUDHandles::ReadComponent(L, 1); }

// Four channels 0..255 from argument 2 on.
inline GFXColor HUDComponentsColor(lua_State* L) {
    // Out-of-range channels wrap instead of clamping: 300 is stored as 44 and -1 as 255.
    return GFXColor(H::ReadInt32LowByte(L, 2), H::ReadInt32LowByte(L, 3), H::ReadInt32LowByte(L, 4),
                    H::ReadInt32LowByte(L, 5));
}

// The member pointer picks which colour is written, so the three colour rows share one path. The
// boolean says only that the component resolved, not that the channels were in range.
int HUDComponentsSetColor(lua_State* L, GFXColor HUDElement::*member) {
    HUDElement* element = HUDComponent(L);
    if (element) element->*member = HUDComponentsColor(L);
    return H::PushBoolean(L, element != nullptr);
}

// Stores the byte without comparing it to the enumerators of the chosen member, so a number that
// names no mode is kept as it is.
int HUDComponentsSetByte(lua_State* L, uint8_t HUDElement::*member) {
    HUDElement* element = HUDComponent(L);
    if (element) element->*member = H::ReadInt32LowByte(L, 2);
    return H::PushBoolean(L, element != nullptr);
}

// Sets or clears just the bits of the given flag and keeps the others: with flags 3 and flag 4,
// true gives 7 and false gives 3 again. Only flags that are plain bits come through here;
// visibility and activity have their own setters on the element.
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
    // The test below runs on the converted values, which is enough because scaling and shifting
    // keep a NaN or an infinity non-finite. Both are tested before the store, so a bad y leaves
    // the old x in place too.
    const Vector2 v(H::ReadFloat(L, 2) * scale + offset, H::ReadFloat(L, 3) * scale + offset);
    if (!AIScriptAPI_HUD::CheckFinite(function, {v.x, v.y})) return H::PushFalse(L);
    element->*member = v;
    return H::PushBoolean(L, true);
}

// The component's local point in percent of the screen; nil, nil when it fails.
int HUDComponentsScreenPoint(lua_State* L, float x, float y) {
    // The inverse of the position conversion: screen space runs from -1 to 1, so -1 gives 0, 0
    // gives 50 and 1 gives 100. Points off the screen are not clamped and fall outside 0..100.
    const HUDElement* element = HUDComponent(L);
    if (!element) return H::PushNils(L, 2);
    const Vector2 g = element->LocalToGlobal(Vector2(x, y), element->GetTree()->GetViewportInverseAspectRatio());
    H::PushNumber(L, (g.x + 1.0f) * 50.0f);
    // The leading 1 counts the x pushed on the line before, so Lua receives two results, x first.
    return 1 + H::PushNumber(L, (g.y + 1.0f) * 50.0f);
}

// Calls the match on the component of argument 1 with that of argument 2 as the reference.
// Argument 2 is read only once the first has resolved, and the script gets no result, so it cannot
// tell a failed handle from a match that was made.
int HUDComponentsMatch(lua_State* L, void (HUDElement::*match)(const HUDElement*)) {
    HUDElement* element = HUDComponent(L);
    const HUDElement* other = element ? HUDHandles::ReadComponent(L, 2) : nullptr;
    if (other) (element->*match)(other);
    return 0;
}

// The slot of each event type 1..8 (the script's numbering) in aEventActions.
constexpr uint8_t kHUDComponentsEventSlots[8] = {
    HUDElement::kEventKeyUp,      HUDElement::kEventKeyDown,    HUDElement::kEventKeyRight,
    HUDElement::kEventKeyLeft,    HUDElement::kEventMouseEnter, HUDElement::kEventMouseLeave,
    HUDElement::kEventGainFocus,  HUDElement::kEventLooseFocus};

}  // namespace

// A failed component gives nil and not 0, so the script can tell it from a real type number.
int AIScriptAPI_HUD_getComponentType(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    return element ? H::PushNumber(L, element->kType) : H::PushNils(L, 1);
}

int AIScriptAPI_HUD_getComponentZOrder(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    return element ? H::PushNumber(L, element->GetZOrder()) : H::PushNils(L, 1);
}

int AIScriptAPI_HUD_setComponentContainer(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    // A null here stands for either handle failing, so the single test below covers both before
    // the kind of the container is checked.
    HUDElement* container = element ? HUDHandles::ReadComponent(L, 2) : nullptr;
    if (!container || container->kType != HUDElement::kTypeContainer) return H::PushFalse(L);
    container->ContainerAddChild(element);
    // The container refuses itself, an ancestor and too deep a nesting (it logs why).
    return H::PushBoolean(L, element->GetParent() == container);
}

// A component without a parent and a handle that fails both push a null component, so the script
// cannot tell them apart by this result.
int AIScriptAPI_HUD_getComponentContainer(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    return HUDHandles::PushComponent(L, element ? element->GetParent() : nullptr);
}

int AIScriptAPI_HUD_setComponentOrigin(lua_State* L) {
    // The cast keeps the low 8 bits, so 257 is stored as 1; no range check is made and nothing is
    // returned.
    if (HUDElement* element = HUDComponent(L)) element->kOrigin = uint8_t(H::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_HUD_setComponentOffscreenOutput(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    // Only a component without a parent may have an offscreen output; one inside a container is
    // refused before its tree is asked.
    if (!element || element->GetParent()) return H::PushFalse(L);
    return H::PushBoolean(L, element->GetTree()->SetElementOffscreenOutput(element, String(H::ReadText(L, 2))));
}

int AIScriptAPI_HUD_setComponentPosition(lua_State* L) {
    // Maps 0..100 onto -1..1: 75 becomes 75 * 0.02 - 1 = 0.5.
    return HUDComponentsSetPair(L, "setComponentPosition", &HUDElement::vPosition, 0.02f, -1.0f);
}

int AIScriptAPI_HUD_setComponentSize(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    // A size is an extent, so it takes the scale but not the -1 offset: 100 becomes 2, the full
    // span from -1 to 1. It goes through SetSize, which is why the shared pair helper, writing
    // straight to a member, is not used.
    const Vector2 size(H::ReadFloat(L, 2) * 0.02f, H::ReadFloat(L, 3) * 0.02f);
    if (!AIScriptAPI_HUD::CheckFinite("setComponentSize", {size.x, size.y})) return H::PushFalse(L);
    element->SetSize(size);
    return H::PushBoolean(L, true);
}

int AIScriptAPI_HUD_setComponentRotation(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    // Degrees to radians: 90 gives about 1.5708. Full turns are kept, so 450 is stored as about
    // 7.854 and not reduced to 90 degrees.
    const float radians = H::ReadFloat(L, 2) * 0.017453292f;
    if (!AIScriptAPI_HUD::CheckFinite("setComponentRotation", {radians})) return H::PushFalse(L);
    element->fRotation = radians;
    return H::PushBoolean(L, true);
}

int AIScriptAPI_HUD_setComponentOpacity(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    // The script's opacity is a byte, not a percentage: 255 is the top value and 256 wraps to 0.
    if (element) element->SetOpacity(H::ReadInt32LowByte(L, 2));
    return H::PushBoolean(L, element != nullptr);
}

int AIScriptAPI_HUD_setComponentVisible(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (element) element->SetVisible(H::ReadBoolean(L, 2));
    return H::PushBoolean(L, element != nullptr);
}

int AIScriptAPI_HUD_setComponentActive(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (element) element->SetActive(H::ReadBoolean(L, 2));
    return H::PushBoolean(L, element != nullptr);
}

// An empty name removes the image, while a name that cannot be resolved to a texture returns false
// and leaves the current image alone.
int AIScriptAPI_HUD_setComponentBackgroundImage(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    const char* name = H::ReadText(L, 2);
    if (!*name) {
        element->SetBackgroundImage(nullptr);
        return H::PushBoolean(L, true);
    }
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    // A missing kernel or factory ends as a null resource, which the cast turns into a null
    // texture, so all these failures share the false result below.
    Resource* resource = factory ? factory->GetResource(Resource::kTypeTexture, String(name)) : nullptr;
    GFXTexture* texture = dynamic_cast<GFXTexture*>(resource);
    if (texture) element->SetBackgroundImage(texture);
    // Drops the reference obtained from the factory. It releases the resource rather than the
    // texture, so one that fails the cast is let go as well, and it comes after the element has
    // been given the texture, since an earlier release could drop the last reference.
    if (resource) resource->Release();
    return H::PushBoolean(L, texture != nullptr);
}

int AIScriptAPI_HUD_setComponentBackgroundColor(lua_State* L) {
    return HUDComponentsSetColor(L, &HUDElement::oBackgroundColor);
}

int AIScriptAPI_HUD_setComponentForegroundColor(lua_State* L) {
    return HUDComponentsSetColor(L, &HUDElement::oForegroundColor);
}

int AIScriptAPI_HUD_setComponentBorderColor(lua_State* L) {
    return HUDComponentsSetColor(L, &HUDElement::oBorderColor);
}

int AIScriptAPI_HUD_setComponentFillMode(lua_State* L) { return HUDComponentsSetByte(L, &HUDElement::kFillMode); }
int AIScriptAPI_HUD_setComponentBlendMode(lua_State* L) { return HUDComponentsSetByte(L, &HUDElement::kBlendMode); }
int AIScriptAPI_HUD_setComponentShapeType(lua_State* L) { return HUDComponentsSetByte(L, &HUDElement::kShapeType); }

int AIScriptAPI_HUD_setComponentShapeRoundRectangleCornerRadius(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    // A fraction of the component, at most half of it.
    const float radius = float(double(H::ReadInt32LowByte(L, 2)) * 0.01);  // 30 gives 0.3f exactly
    element->fCornerRadius = radius > 0.0f ? (radius < 0.5f ? radius : 0.5f) : 0.0f;
    return H::PushBoolean(L, true);
}

int AIScriptAPI_HUD_setComponentOpacityWaveModifier(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    const float base = H::ReadFloat(L, 3), amplitude = H::ReadFloat(L, 4), phase = H::ReadFloat(L, 5),
                frequency = H::ReadFloat(L, 6);
    // The four wave values are tested together before the element is touched, so one bad number
    // keeps the whole old modifier.
    if (!AIScriptAPI_HUD::CheckFinite("setComponentOpacityWaveModifier", {base, amplitude, phase, frequency}))
        return H::PushFalse(L);
    element->SetOpacityWaveMod(H::ReadInt32LowByte(L, 2), base, amplitude, phase, frequency);
    return H::PushBoolean(L, true);
}

int AIScriptAPI_HUD_setComponentZOrder(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    // The z-order is one byte, so 256 wraps to 0 and -1 becomes 255, the highest value rather than
    // one below 0.
    if (element) element->SetZOrder(H::ReadInt32LowByte(L, 2));
    return H::PushBoolean(L, element != nullptr);
}

int AIScriptAPI_HUD_setComponentAspectInvariant(lua_State* L) {
    return HUDComponentsSetFlag(L, HUDElement::kFlagAspectInvariant);
}

int AIScriptAPI_HUD_setComponentIgnoredByMouse(lua_State* L) {
    return HUDComponentsSetFlag(L, HUDElement::kFlagIgnoredByMouse);
}

// Types count from 1 and the slots from 0: type 5 reads entry 4, kEventMouseEnter. The unsigned
// subtraction turns type 0 into a huge number, so one comparison rejects it along with 9 and
// above. The slot keeps a HUDReference to the action, and true means only that the component
// resolved.
int AIScriptAPI_HUD_addComponentEventHandler(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (!element) return H::PushFalse(L);
    const uint32_t type = H::ReadUnsigned(L, 2);
    // An action that does not resolve clears the slot; other types store nothing.
    if (type - 1u < 8u)
        element->aEventActions[kHUDComponentsEventSlots[type - 1u]] = HUDReference::To(HUDHandles::ReadAction(L, 3));
    return H::PushBoolean(L, true);
}

// The points are in the component's own space, where the centre is (0, 0), the edges lie at -1 and
// 1, and y grows towards the top. The corner rows below differ only in these signs.
int AIScriptAPI_HUD_getComponentScreenSpaceCenter(lua_State* L) { return HUDComponentsScreenPoint(L, 0.0f, 0.0f); }
int AIScriptAPI_HUD_getComponentScreenSpaceBottomLeftCorner(lua_State* L) {
    return HUDComponentsScreenPoint(L, -1.0f, -1.0f);
}
int AIScriptAPI_HUD_getComponentScreenSpaceTopLeftCorner(lua_State* L) {
    return HUDComponentsScreenPoint(L, -1.0f, 1.0f);
}
int AIScriptAPI_HUD_getComponentScreenSpaceBottomRightCorner(lua_State* L) {
    return HUDComponentsScreenPoint(L, 1.0f, -1.0f);
}
int AIScriptAPI_HUD_getComponentScreenSpaceTopRightCorner(lua_State* L) {
    return HUDComponentsScreenPoint(L, 1.0f, 1.0f);
}

int AIScriptAPI_HUD_matchComponentScreenSpaceCenter(lua_State* L) {
    return HUDComponentsMatch(L, &HUDElement::MatchElementScreenSpaceCenter);
}
int AIScriptAPI_HUD_matchComponentScreenSpaceBottomLeftCorner(lua_State* L) {
    return HUDComponentsMatch(L, &HUDElement::MatchElementScreenSpaceBottomLeftCorner);
}
int AIScriptAPI_HUD_matchComponentScreenSpaceTopLeftCorner(lua_State* L) {
    return HUDComponentsMatch(L, &HUDElement::MatchElementScreenSpaceTopLeftCorner);
}
int AIScriptAPI_HUD_matchComponentScreenSpaceBottomRightCorner(lua_State* L) {
    return HUDComponentsMatch(L, &HUDElement::MatchElementScreenSpaceBottomRightCorner);
}
int AIScriptAPI_HUD_matchComponentScreenSpaceTopRightCorner(lua_State* L) {
    return HUDComponentsMatch(L, &HUDElement::MatchElementScreenSpaceTopRightCorner);
}

int AIScriptAPI_HUD_setComponentBackgroundImageUVOffset(lua_State* L) {
    // Scale 1 and offset 0 store UV values as the script gives them; they are not percentages.
    return HUDComponentsSetPair(L, "setComponentBackgroundImageUVOffset", &HUDElement::vBackgroundImageUVOffset, 1.0f,
                                0.0f);
}

int AIScriptAPI_HUD_setComponentBackgroundImageUVScale(lua_State* L) {
    return HUDComponentsSetPair(L, "setComponentBackgroundImageUVScale", &HUDElement::vBackgroundImageUVScale, 1.0f,
                                0.0f);
}

int AIScriptAPI_HUD_setComponentBackgroundImageAddressingMode(lua_State* L) {
    HUDElement* element = HUDComponent(L);
    if (element) {
        // U and V are set separately from arguments 2 and 3, each as an unchecked byte.
        element->kBackgroundImageAddressingModeU = H::ReadInt32LowByte(L, 2);
        element->kBackgroundImageAddressingModeV = H::ReadInt32LowByte(L, 3);
    }
    return H::PushBoolean(L, element != nullptr);
}

int AIScriptAPI_HUD_isComponentVisible(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    // Tests the component's own flag and does not look at its container here. A failed handle also
    // reads as false.
    return H::PushBoolean(L, element && element->HasFlags(HUDElement::kFlagVisible));
}

int AIScriptAPI_HUD_isComponentActive(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    return H::PushBoolean(L, element && element->HasFlags(HUDElement::kFlagActive));
}

int AIScriptAPI_HUD_getComponentTag(lua_State* L) {
    const HUDElement* element = HUDComponent(L);
    // The tag is looked up in the tree the component belongs to, not stored with the element here.
    // Nil means either that the handle failed or that the tree has no tag for it.
    const char* tag = element ? element->GetTree()->GetElementTag(element) : nullptr;
    return tag ? H::PushText(L, tag) : H::PushNils(L, 1);
}

}  // namespace EngineCore
}  // namespace Tarvex
