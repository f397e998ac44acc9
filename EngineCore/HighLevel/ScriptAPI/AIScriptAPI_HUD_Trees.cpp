// The "hud" package's rows on whole trees: components created and found by
// tag or index, templates instanced and removed by prefix, the tree-wide
// defaults, the cursor, the focus and the modal stack. A missing current user,
// a remote or failed user and a failed component give the neutral results.
#include <lua.hpp>

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;
using HUDHandles = ScriptAPIHUDHandles;

// Gives the current user's tree the resource named by argument 2 through
// `set` (which takes its own reference); nothing when it cannot be had. An
// empty name asks the factory for nothing.
template <typename T>
int HUDTreesSetResource(lua_State* L, Resource::Type type, void (HUDTree::*set)(T*)) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    // One body serves fonts and sound banks: the lambda binds the setter to the tree, and the
    // factory result reaches it only through SetResourceOf. Argument 1 is never looked at, so the
    // change lands in the current user's tree whichever user the script names.
    if (tree && *H::ReadText(L, 2)) H::SetResourceOf<T>(L, 2, type, [&](T* resource) { (tree->*set)(resource); });
    return 0;
}

// Percent of the viewport from its bottom-left corner to HUD space, in floats.
inline Vector2 HUDTreesPercentToSpace(lua_State* L, int first) {
    // 0 to 100 maps linearly to -1 to 1: 25 gives 25 * 0.02 - 1 = -0.5, and 50 gives 0. Nothing is
    // clamped, so 150 gives 2 and a NaN passes straight through; the callers do their own finite
    // test.
    return Vector2(H::ReadFloat(L, first) * 0.02f - 1.0f, H::ReadFloat(L, first + 1) * 0.02f - 1.0f);
}

}  // namespace

int hud_checkValidity(lua_State* L) {
    // ReadUserTree follows the user in argument 1, unlike GetCurrentUserTree, which takes no
    // argument. The rows of this package differ in which of the two they use, so keep that choice
    // when changing one.
    const HUDTree* tree = HUDHandles::ReadUserTree(L, 1);
    return H::PushBoolean(L, tree && tree->CheckValidity());
}

int hud_newTemplateInstance(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    // The user in argument 1 only gates the call: it must resolve and be local, but the instance
    // is made in the current user's tree.
    HUDTree* tree = user && user->IsLocal() ? HUDHandles::GetCurrentUserTree() : nullptr;
    const char* name = H::ReadText(L, 2);
    if (!tree || !*name) return H::PushFalse(L);
    // Only the callback sets this, so a template that cannot be had leaves it false and the script
    // gets the same answer as for a refused instance.
    bool done = false;
    H::SetResourceOf<HUDTemplate>(L, 2, Resource::kTypeHUDTemplate, [&](HUDTemplate* resource) {
        done = tree->InstanciateTemplate(resource, H::ReadText(L, 3));
    });
    return H::PushBoolean(L, done);
}

int hud_destroyTemplateInstance(lua_State* L) {
    if (HUDTree* tree = HUDHandles::ReadUserTree(L, 1)) tree->DestroyTemplateInstance(H::ReadText(L, 2));
    return 0;
}

int hud_newComponent(lua_State* L) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    if (!tree) return H::PushNils(L, 1);
    // Read at full width so that the range test below sees the whole number: narrowing to a byte
    // first would turn 257 into 1 and create a component of another type.
    const uint32_t kind = H::ReadUnsigned(L, 2);
    // A tag left out is passed as null, not as text. The test counts arguments, so an explicit nil
    // in third place counts as given and goes through ReadText.
    const char* tag = lua_gettop(L) >= 3 ? H::ReadText(L, 3) : nullptr;
    // Kinds past a byte name no component; the tree makes an empty one, as for 0.
    const HUDElement::Type type = kind <= 0xFF ? HUDElement::Type(kind) : HUDElement::kTypeNone;
    return HUDHandles::PushComponent(L, tree->CreateElement(type, tag));
}

int hud_destroyComponent(lua_State* L) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    if (tree) tree->DestroyElement(HUDHandles::ReadComponent(L, 1));
    return 0;
}

// This row and getComponentAt must pass the same handle kind, or the count and the indexed lookup
// would speak of different items.
int hud_getComponentCount(lua_State* L) { return HUDHandles::PushUserItemCount(L, AIStack::kHandleHUDComponent); }

int hud_getComponentAt(lua_State* L) { return HUDHandles::PushUserItemAt(L, AIStack::kHandleHUDComponent); }

int hud_setDefaultFont(lua_State* L) {
    // The template argument, the resource type and the setter must agree. The compiler matches the
    // setter to GFXFont, but the type constant is a plain value it cannot check.
    return HUDTreesSetResource<GFXFont>(L, Resource::kTypeFont, &HUDTree::SetDefaultFont);
}

int hud_setDefaultTextShadowColor(lua_State* L) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    if (!tree) return H::PushFalse(L);
    tree->SetDefaultTextShadowColor(H::ReadByteColor(L, 2));
    // True says only that the current user has a tree; the colour itself is not judged here.
    return H::PushBoolean(L, true);
}

int hud_getComponent(lua_State* L) {
    const HUDTree* tree = HUDHandles::GetCurrentUserTree();
    return HUDHandles::PushComponent(L, tree ? tree->GetElementFromTag(H::ReadText(L, 2)) : nullptr);
}

int hud_setSoundBank(lua_State* L) {
    return HUDTreesSetResource<SoundBank>(L, Resource::kTypeSoundBank, &HUDTree::SetSoundBank);
}

int hud_setFocus(lua_State* L) {
    HUDElement* element = HUDHandles::ReadComponent(L, 1);
    // Goes through the component's own tree, not the current user's, so the focus changes in the
    // tree that holds the component.
    return H::PushBoolean(L, element && element->GetTree()->SetFocusedElement(element));
}

int hud_setCursorVisible(lua_State* L) {
    if (HUDTree* tree = HUDHandles::ReadUserTree(L, 1)) tree->SetCursorVisible(H::ReadBoolean(L, 2));
    return 0;
}

int hud_setCursorPosition(lua_State* L) {
    HUDTree* tree = HUDHandles::ReadUserTree(L, 1);
    if (!tree) return 0;
    const Vector2 position = HUDTreesPercentToSpace(L, 2);
    // The test runs on the converted position, before the tree sees it; when it fails, the cursor
    // stays where it was.
    if (H::CheckFinite(__func__, {position.x, position.y}, H::kWasRefused)) tree->SetCursorPosition(position);
    return 0;
}

int hud_getCursorPosition(lua_State* L) {
    const HUDTree* tree = HUDHandles::ReadUserTree(L, 1);
    const Vector2 p = tree ? tree->GetCursorPosition() : Vector2(0.0f, 0.0f);
    // Inverse of HUDTreesPercentToSpace: -0.5 gives -0.5 * 50 + 50 = 25, the percentage that
    // produced it.
    H::PushNumber(L, p.x * 50.0f + 50.0f);
    // The sum is the number of Lua results: one for x, pushed above, and one for y.
    return 1 + H::PushNumber(L, p.y * 50.0f + 50.0f);
}

int hud_forceCursorShape(lua_State* L) {
    if (HUDTree* tree = HUDHandles::ReadUserTree(L, 1)) tree->SetForcedCursorShape(H::ReadInt32LowByte(L, 2));
    return 0;
}

int hud_getUnderCursorComponent(lua_State* L) {
    const HUDTree* tree = HUDHandles::ReadUserTree(L, 1);
    return HUDHandles::PushComponent(L, tree ? tree->GetUnderCursorElement() : nullptr);
}

int hud_getFocusedComponent(lua_State* L) {
    const HUDTree* tree = HUDHandles::ReadUserTree(L, 1);
    return HUDHandles::PushComponent(L, tree ? tree->GetFocusedElement() : nullptr);
}

int hud_enterModalMode(lua_State* L) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    HUDElement* element = tree ? HUDHandles::ReadComponent(L, 1) : nullptr;
    // The element can be non-null only when the tree is too, so this one test also guards the use
    // of the tree. leaveModalMode and the default action setters rely on the same pattern.
    return H::PushBoolean(L, element && tree->EnterModalLoop(element));
}

int hud_leaveModalMode(lua_State* L) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    HUDElement* element = tree ? HUDHandles::ReadComponent(L, 1) : nullptr;
    if (element) tree->LeaveModalLoop(element);
    return 0;
}

int hud_getComponentAtPoint(lua_State* L) {
    const HUDTree* tree = HUDHandles::ReadUserTree(L, 1);
    if (!tree) return H::PushNils(L, 1);
    const Vector2 point = HUDTreesPercentToSpace(L, 2);
    // A NaN or infinite point skips the search and pushes a null component, without the
    // CheckFinite call that setCursorPosition makes.
    const bool finite = HUDElement::IsFinitePoint(point);
    return HUDHandles::PushComponent(L, finite ? tree->FindUnderCoordElement(point) : nullptr);
}

int hud_setDefaultOnClickAction(lua_State* L) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    const HUDAction* action = tree ? HUDHandles::ReadAction(L, 2) : nullptr;
    // A handle that gives no action keeps the former default, so this row can replace a default
    // but not clear it.
    if (action) tree->SetDefaultOnClickAction(action);
    return 0;
}

int hud_setDefaultOnClickedAction(lua_State* L) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    const HUDAction* action = tree ? HUDHandles::ReadAction(L, 2) : nullptr;
    if (action) tree->SetDefaultOnClickedAction(action);
    return 0;
}

int hud_setDefaultOnKeyUpAction(lua_State*) { return 0; }
int hud_setComponentPositionUnits(lua_State*) { return 0; }
int hud_setComponentSizeUnits(lua_State*) { return 0; }

}  // namespace EngineCore
}  // namespace Tarvex
