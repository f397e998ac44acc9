#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"

#include <cstring>

#include <lua.hpp>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "HUD identifiers travel in the handle record's object field");

inline HUDTree* HUDHandlesTree(const GamePlayer* user) {
    return user ? ExactTypeCast<HUDTree>(user->GetHUDTree()) : nullptr;
}

// The index among the game's players of the user whose tree answered last.
// Identifiers are never given twice, so an item lives in one tree only and any
// order of search finds the same item: trying that user first spares the
// default user's look-up by identifier, and a stale index (a user gone, a tree
// replaced, another game) only costs the full search.
uint32_t iHUDHandlesLastUser = 0;  // main thread only, like every caller

// The search past the memo: the user whose tree answered last first, then
// every other in order; `memo` remembers what it found. Apart, so that the
// memo's answer (nearly every call) costs no more than its own tests.
template <typename T, T* (HUDTree::*Find)(uint64_t) const, typename Memo>
__attribute__((noinline)) T* HUDHandlesSearch(const Game* game, uint64_t id, Memo& memo, uint64_t epoch) {
    const auto search = [&](uint32_t i) -> T* {
        const GamePlayer* user = game->GetPlayerAt(i);
        const HUDTree* tree = HUDHandlesTree(user);
        T* item = tree ? (tree->*Find)(id) : nullptr;
        if (item) {
            iHUDHandlesLastUser = i;
            memo.iID = id;
            memo.iEpoch = epoch;
            memo.pTree = user->GetHUDTree();
            memo.iUser = i;
            memo.pItem = item;
        }
        return item;
    };
    const uint32_t last = iHUDHandlesLastUser;
    if (T* item = search(last)) return item;
    for (uint32_t i = 0, n = game->GetPlayerCount(); i < n; ++i)
        if (T* item = i != last ? search(i) : nullptr) return item;
    return nullptr;
}

}  // namespace

ScriptAPIHUDHandles::Memo ScriptAPIHUDHandles::aMemos[kMemoKinds][kMemoSlots];
const void* ScriptAPIHUDHandles::pSearchedGameTable = nullptr;

HUDTree* ScriptAPIHUDHandles::GetTree(const GamePlayer* user) { return HUDHandlesTree(user); }

HUDTree* ScriptAPIHUDHandles::GetCurrentUserTree() {
    const Game* game = CurrentGame();
    return game ? GetTree(game->GetDefaultPlayer()) : nullptr;
}

HUDTree* ScriptAPIHUDHandles::ReadUserTree(lua_State* L, int index) {
    const GamePlayer* user = H::ReadUser(L, index);
    return user && user->IsLocal() ? GetTree(user) : nullptr;
}

HUDElement* ScriptAPIHUDHandles::SearchComponent(const Game* game, uint64_t id, Memo& memo, uint64_t epoch) {
    // `game` is a Game (cast so by CurrentGame): any game with its table is
    // of its class, one too.
    std::memcpy(&pSearchedGameTable, static_cast<const void*>(static_cast<const KernelGame*>(game)),
                sizeof pSearchedGameTable);
    return HUDHandlesSearch<HUDElement, &HUDTree::FindElement>(game, id, memo, epoch);
}

HUDAction* ScriptAPIHUDHandles::SearchAction(const Game* game, uint64_t id, Memo& memo, uint64_t epoch) {
    return HUDHandlesSearch<HUDAction, &HUDTree::FindAction>(game, id, memo, epoch);
}

HUDTimer* ScriptAPIHUDHandles::SearchTimer(const Game* game, uint64_t id, Memo& memo, uint64_t epoch) {
    return HUDHandlesSearch<HUDTimer, &HUDTree::FindTimer>(game, id, memo, epoch);
}

HUDAction* ScriptAPIHUDHandles::ReadAction(lua_State* L, int index) {
    return ReadItem<HUDAction>(ScriptStackSlots::Span(L), L, index, AIStack::kHandleHUDAction, kMemoActions,
                               &SearchAction);
}

HUDTimer* ScriptAPIHUDHandles::ReadTimer(lua_State* L, int index) {
    return ReadItem<HUDTimer>(ScriptStackSlots::Span(L), L, index, AIStack::kHandleHUDTimer, kMemoTimers,
                              &SearchTimer);
}

int ScriptAPIHUDHandles::PushID(lua_State* L, uint32_t kind, uint64_t id) {
    return H::PushHandle(L, kind, reinterpret_cast<void*>(uintptr_t(id & HUDReference::kIDMask)));
}

int ScriptAPIHUDHandles::PushComponent(lua_State* L, const HUDElement* element) {
    return PushID(L, AIStack::kHandleHUDComponent, element ? element->GetID() : 0);
}

int ScriptAPIHUDHandles::PushAction(lua_State* L, const HUDAction* action) {
    return PushID(L, AIStack::kHandleHUDAction, action ? action->GetID() : 0);
}

int ScriptAPIHUDHandles::PushTimer(lua_State* L, const HUDTimer* timer) {
    return PushID(L, AIStack::kHandleHUDTimer, timer ? timer->GetID() : 0);
}

int ScriptAPIHUDHandles::PushUserItemCount(lua_State* L, uint32_t kind) {
    const HUDTree* tree = ReadUserTree(L, 1);
    if (!tree) return H::PushNumber(L, 0.0);
    switch (kind) {
        case AIStack::kHandleHUDComponent: return H::PushNumber(L, tree->GetElements().GetCount());
        case AIStack::kHandleHUDAction: return H::PushNumber(L, tree->GetActions().GetCount());
        default: return H::PushNumber(L, tree->GetTimers().GetCount());
    }
}

int ScriptAPIHUDHandles::PushUserItemAt(lua_State* L, uint32_t kind) {
    const HUDTree* tree = ReadUserTree(L, 1);
    const uint32_t i = H::ReadUnsigned(L, 2);
    if (!tree) return H::PushNils(L, 1);
    switch (kind) {
        case AIStack::kHandleHUDComponent: {
            const auto& items = tree->GetElements();
            return PushComponent(L, i < items.GetCount() ? items.GetValueAt(i) : nullptr);
        }
        case AIStack::kHandleHUDAction: {
            const auto& items = tree->GetActions();
            return PushAction(L, i < items.GetCount() ? items.GetValueAt(i) : nullptr);
        }
        default: {
            const auto& items = tree->GetTimers();
            return PushTimer(L, i < items.GetCount() ? items.GetValueAt(i) : nullptr);
        }
    }
}

HUDReference ScriptAPIHUDHandles::ReadReference(lua_State* L, int index) {
    const AIStack::Handle* handle = H::LookUpHandle(L, index);
    if (!handle) return HUDReference();
    switch (handle->iKind) {
        case AIStack::kHandleObject: {
            const Object* object = H::ReadObject(L, index);
            return object ? HUDReference(HUDReference::kObject, AIObjectTokens::GetToken(object)) : HUDReference();
        }
        case AIStack::kHandleUser: {
            const GamePlayer* user = H::ReadUser(L, index);
            return user ? HUDReference(HUDReference::kUser, uint64_t(user->GetID()) + 1) : HUDReference();
        }
        case AIStack::kHandleHUDComponent: return HUDReference::To(ReadComponent(L, index));
        case AIStack::kHandleHUDAction: return HUDReference::To(ReadAction(L, index));
        case AIStack::kHandleHUDTimer: return HUDReference::To(ReadTimer(L, index));
        default: return HUDReference();
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
