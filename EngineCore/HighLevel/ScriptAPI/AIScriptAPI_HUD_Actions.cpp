// The "hud" package's rows on actions, timers and action commands: actions
// and timers created, found and destroyed, actions called by tag with up to
// four call arguments, stopped and asked whether they run, and an action's
// byte code built command by command through HUDAction's typed pushes.
#include <lua.hpp>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;
using HUDHandles = ScriptAPIHUDHandles;

// The current user's action under the tag of argument 2; null with the
// not-found warning.
HUDAction* HUDActionsByTag(lua_State* L, HUDTree*& tree) {
    tree = HUDHandles::GetCurrentUserTree();
    if (!tree) return nullptr;
    const char* tag = H::ReadText(L, 2);
    HUDAction* action = tree->GetActionFromTag(tag);
    if (!action) Log::WarningF(Log::kScripting, "HUD Action '%s' not found", tag);
    return action;
}

}  // namespace

int hud_newAction(lua_State* L) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    if (!tree) return H::PushNils(L, 1);
    return HUDHandles::PushAction(L, tree->CreateAction(lua_gettop(L) == 2 ? H::ReadText(L, 2) : nullptr));
}

int hud_newTimer(lua_State* L) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    return HUDHandles::PushTimer(L, tree ? tree->CreateTimer(nullptr) : nullptr);
}

int hud_destroyAction(lua_State* L) {
    if (HUDTree* tree = HUDHandles::GetCurrentUserTree()) tree->DestroyAction(HUDHandles::ReadAction(L, 1));
    return 0;
}

int hud_destroyTimer(lua_State* L) {
    if (HUDTree* tree = HUDHandles::GetCurrentUserTree()) tree->DestroyTimer(HUDHandles::ReadTimer(L, 1));
    return 0;
}

int hud_getActionCount(lua_State* L) { return HUDHandles::PushUserItemCount(L, AIStack::kHandleHUDAction); }
int hud_getTimerCount(lua_State* L) { return HUDHandles::PushUserItemCount(L, AIStack::kHandleHUDTimer); }
int hud_getActionAt(lua_State* L) { return HUDHandles::PushUserItemAt(L, AIStack::kHandleHUDAction); }
int hud_getTimerAt(lua_State* L) { return HUDHandles::PushUserItemAt(L, AIStack::kHandleHUDTimer); }

int hud_setInitialAction(lua_State* L) {
    HUDTree* tree = HUDHandles::GetCurrentUserTree();
    if (HUDAction* action = tree ? HUDHandles::ReadAction(L, 2) : nullptr) tree->SetInitialAction(action);
    return 0;
}

int hud_getAction(lua_State* L) {
    const HUDTree* tree = HUDHandles::GetCurrentUserTree();
    return HUDHandles::PushAction(L, tree ? tree->GetActionFromTag(H::ReadText(L, 2)) : nullptr);
}

int hud_beginActionCommand(lua_State* L) {
    HUDAction* action = HUDHandles::ReadAction(L, 1);
    if (action) action->BeginCommand(uint8_t(H::ReadUnsigned(L, 2)));
    return H::PushBoolean(L, action != nullptr);
}

int hud_pushActionCommandArgument(lua_State* L) {
    HUDAction* action = HUDHandles::ReadAction(L, 1);
    if (!action) return H::PushFalse(L);
    // A closed action logs and appends nothing; the row still answers true.
    switch (lua_type(L, 2)) {
        case LUA_TBOOLEAN: action->PushBooleanArgument(H::ReadBoolean(L, 2)); break;
        case LUA_TNUMBER: action->PushNumberArgument(H::ReadFloat(L, 2)); break;
        case LUA_TSTRING: action->PushStringArgument(H::ReadText(L, 2)); break;
        default: action->PushReferenceArgument(HUDHandles::ReadReference(L, 2)); break;
    }
    return H::PushBoolean(L, true);
}

int hud_pushActionCommandRuntimeArgument(lua_State* L) {
    HUDAction* action = HUDHandles::ReadAction(L, 1);
    if (action) action->PushCommandRuntimeArgument(uint8_t(H::ReadUnsigned(L, 2)));
    return H::PushBoolean(L, action != nullptr);
}

int hud_endActionCommand(lua_State* L) {
    if (HUDAction* action = HUDHandles::ReadAction(L, 1)) {
        action->EndCommand();
        action->CheckValidity();
    }
    return 0;
}

int hud_setTimerOnTickAction(lua_State* L) {
    HUDTimer* timer = HUDHandles::ReadTimer(L, 1);
    const HUDAction* action = timer ? HUDHandles::ReadAction(L, 2) : nullptr;
    if (action) timer->oOnTickAction = HUDReference::To(action);
    return H::PushBoolean(L, action != nullptr);
}

int hud_setTimerTickTime(lua_State* L) {
    HUDTimer* timer = HUDHandles::ReadTimer(L, 1);
    if (!timer) return H::PushFalse(L);
    const float seconds = H::ReadFloat(L, 2);
    if (!H::CheckFinite(__func__, {seconds}, H::kWasRefused)) return H::PushFalse(L);
    timer->fTickTime = seconds;
    return H::PushBoolean(L, true);
}

int hud_callAction(lua_State* L) {
    HUDTree* tree = nullptr;
    HUDAction* action = HUDActionsByTag(L, tree);
    if (!action) return H::PushFalse(L);
    if (tree->IsActionRunning(action)) {
        Log::WarningF(Log::kScripting, "HUD Action '%s' already running", H::ReadText(L, 2));
        return H::PushFalse(L);
    }
    action->ClearCallArguments();
    bool dropped = false;
    for (int i = 3, top = lua_gettop(L); i <= top; ++i) {
        HUDAction::Value value;
        switch (lua_type(L, i)) {
            case LUA_TNUMBER:
                value.kind = HUDAction::kArgumentNumber;
                value.number = H::ReadFloat(L, i);
                break;
            case LUA_TSTRING:
                value.kind = HUDAction::kArgumentString;
                value.text = H::ReadText(L, i);
                break;
            case LUA_TBOOLEAN:
                value.kind = HUDAction::kArgumentBoolean;
                value.boolean = H::ReadBoolean(L, i);
                break;
            default: Log::Warning(Log::kScripting, "Argument error : contact Brenvik"); continue;
        }
        // Slots past the fourth are the action's registers: never filled from here.
        if (action->GetCallArgumentCount() >= HUDAction::kCallArgumentCount) {
            dropped = true;
            continue;
        }
        action->AppendCallArgument(value);
    }
    if (dropped)
        Log::WarningF(Log::kScripting, "HUD Action '%s' takes at most %u arguments", H::ReadText(L, 2),
                      unsigned(HUDAction::kCallArgumentCount));
    tree->CallAction(action);
    return H::PushFalse(L);
}

int hud_stopAction(lua_State* L) {
    HUDTree* tree = nullptr;
    HUDAction* action = HUDActionsByTag(L, tree);
    if (action && tree->IsActionRunning(action)) tree->StopAction(action, false);
    return 0;
}

int hud_isActionRunning(lua_State* L) {
    HUDTree* tree = nullptr;
    const HUDAction* action = HUDActionsByTag(L, tree);
    return H::PushBoolean(L, action && action->IsRunning());
}

}  // namespace EngineCore
}  // namespace Tarvex
