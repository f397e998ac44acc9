#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"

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

inline Game* HUDHandlesCurrentGame() {
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? ExactTypeCast<Game>(kernel->GetCurrentGame()) : nullptr;
}

inline HUDTree* HUDHandlesTree(const GamePlayer* user) {
    return user ? ExactTypeCast<HUDTree>(user->GetHUDTree()) : nullptr;
}

// The index among the game's players of the user whose tree answered last.
// Identifiers are never given twice, so an item lives in one tree only and any
// order of search finds the same item: trying that user first spares the
// default user's look-up by identifier, and a stale index (a user gone, a tree
// replaced, another game) only costs the full search.
uint32_t iHUDHandlesLastUser = 0;  // main thread only, like every caller

// What a search found: the item of identifier `id`, registered in `tree`, the
// tree of the game's player at index `user`, while the trees' removal epoch
// was `epoch`. A memo answers again only while all of that still holds: the
// epoch moves with every item that leaves any tree (and with every tree
// reset or freed), so the item is still registered there; the player at that
// index of the current game still holding that very tree makes it a tree the
// search would reach. A destroyed item, or a newer one at its address or
// behind the same handle number, is never answered from here.
template <typename T>
struct HUDHandlesMemo {
    uint64_t id = 0;  // 0: empty (no item has identifier 0)
    uint64_t epoch = 0;
    const KernelHUDTree* tree = nullptr;
    uint32_t user = 0;
    T* item = nullptr;
};

// A few items per kind, by the identifier's low bits: a handler usually works
// on a handful of components. Main thread only, like every caller.
constexpr uint32_t kHUDHandlesMemoSlots = 8;
template <typename T>
HUDHandlesMemo<T> aHUDHandlesMemos[kHUDHandlesMemoSlots];

// HUDHandlesFind past its memo: the trees searched, the user whose tree
// answered last first, then every other in order. Apart, so that the memo's
// answer (nearly every call) costs no more than its own tests.
template <typename T, T* (HUDTree::*Find)(uint64_t) const>
__attribute__((noinline)) T* HUDHandlesSearch(const Game* game, uint64_t id, HUDHandlesMemo<T>& memo,
                                              uint64_t epoch) {
    const auto search = [&](uint32_t i) -> T* {
        const GamePlayer* user = game->GetPlayerAt(i);
        const HUDTree* tree = HUDHandlesTree(user);
        T* item = tree ? (tree->*Find)(id) : nullptr;
        if (item) {
            iHUDHandlesLastUser = i;
            memo = HUDHandlesMemo<T>{id, epoch, user->GetHUDTree(), i, item};
        }
        return item;
    };
    const uint32_t last = iHUDHandlesLastUser;
    if (T* item = search(last)) return item;
    for (uint32_t i = 0, n = game->GetPlayerCount(); i < n; ++i)
        if (T* item = i != last ? search(i) : nullptr) return item;
    return nullptr;
}

// The item of that identifier in the current game's users' trees.
template <typename T, T* (HUDTree::*Find)(uint64_t) const>
inline T* HUDHandlesFind(uint64_t id) {
    if (!id) return nullptr;
    const Game* game = HUDHandlesCurrentGame();
    if (!game) return nullptr;
    HUDHandlesMemo<T>& memo = aHUDHandlesMemos<T>[id % kHUDHandlesMemoSlots];
    const uint64_t epoch = HUDTree::GetRemovalEpoch();
    if (memo.id == id && memo.epoch == epoch) {
        const GamePlayer* user = game->GetPlayerAt(memo.user);
        if (user && user->GetHUDTree() == memo.tree) return memo.item;
    }
    return HUDHandlesSearch<T, Find>(game, id, memo, epoch);
}

}  // namespace

HUDTree* ScriptAPIHUDHandles::GetTree(const GamePlayer* user) { return HUDHandlesTree(user); }

HUDTree* ScriptAPIHUDHandles::GetCurrentUserTree() {
    const Game* game = HUDHandlesCurrentGame();
    return game ? GetTree(game->GetDefaultPlayer()) : nullptr;
}

HUDTree* ScriptAPIHUDHandles::ReadUserTree(lua_State* L, int index) {
    const GamePlayer* user = H::ReadUser(L, index);
    return user && user->IsLocal() ? GetTree(user) : nullptr;
}

uint64_t ScriptAPIHUDHandles::ReadID(lua_State* L, int index, uint32_t kind) {
    return uint64_t(reinterpret_cast<uintptr_t>(H::LookUpHandle(L, index, kind)));
}

HUDElement* ScriptAPIHUDHandles::ReadComponent(lua_State* L, int index) {
    return HUDHandlesFind<HUDElement, &HUDTree::FindElement>(ReadID(L, index, AIStack::kHandleHUDComponent));
}

HUDAction* ScriptAPIHUDHandles::ReadAction(lua_State* L, int index) {
    return HUDHandlesFind<HUDAction, &HUDTree::FindAction>(ReadID(L, index, AIStack::kHandleHUDAction));
}

HUDTimer* ScriptAPIHUDHandles::ReadTimer(lua_State* L, int index) {
    return HUDHandlesFind<HUDTimer, &HUDTree::FindTimer>(ReadID(L, index, AIStack::kHandleHUDTimer));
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
