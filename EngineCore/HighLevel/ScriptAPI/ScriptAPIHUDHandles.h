// ScriptAPIHUDHandles: how script packages reach HUD trees and hand out and
// read back handles of HUD components, actions and timers (kinds 5, 6, 7).
//
// Promises:
// - A HUD handle names its item by the item's 64-bit identifier (HUDElement,
//   HUDAction, HUDTimer GetID()), kept in the handle record's object field as
//   a number, never as an address. Reading it back looks the identifier up in
//   the game's users' trees, so an item destroyed during the handler (a
//   component with its subtree, an action, a timer) reads as none for the rest
//   of the call and never as a newer item at the same address. What a search
//   found is remembered by identifier (a few items of each kind) only while
//   no item has left any tree since and the user still holds that tree, so
//   the memory answers exactly what the search would.
// - A given user's tree is only a local user's; the current user's tree is
//   the current game's default user's. Null wherever there is none.
// - Nothing here allocates, logs or raises a Lua error.
// Main thread only, inside a game's AI call.
#pragma once

#include <cstdint>
#include <cstring>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDReference.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"

struct lua_State;

namespace Tarvex {
namespace EngineCore {

class GamePlayer;
class HUDAction;
class HUDElement;
class HUDTimer;
class HUDTree;

class ScriptAPIHUDHandles {
public:
    // The user's HUD tree, or null (no user, no tree, a tree of another class).
    static HUDTree* GetTree(const GamePlayer* user);
    // The current game's default user's tree.
    static HUDTree* GetCurrentUserTree();
    // The tree of the local user that argument `index` names; null for a
    // remote user or a failed handle.
    static HUDTree* ReadUserTree(lua_State* L, int index);

    // The live item that argument `index` names, or null. Components are
    // read on every call of most hud rows: what the memory answers is inline.
    static HUDElement* ReadComponent(lua_State* L, int index) {
        return ReadComponent(ScriptStackSlots::Span(L), L, index);
    }
    // The same through the call's slots found once (`slots` made of `L`),
    // for rows that read their other arguments through them too.
    static HUDElement* ReadComponent(const ScriptStackSlots::Span& slots, lua_State* L, int index) {
        return ReadItem<HUDElement>(slots, L, index, AIStack::kHandleHUDComponent, kMemoComponents,
                                    &SearchComponent);
    }
    // ReadComponent's answer when the key read in place and the memo give it
    // (a live component read again: nearly every call); null otherwise, and
    // then ReadComponent alone says (the same component, or null). For rows
    // of a few instructions: their usual path makes no call and needs no
    // frame, the rest goes through their full version.
    static HUDElement* PeekComponent(const ScriptStackSlots::Span& slots, lua_State* L, int index) {
        const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(
            ScriptAPIHelpers::PeekHandle(slots, L, index, AIStack::kHandleHUDComponent)));
        const Game* game = id ? PeekCurrentGame() : nullptr;
        if (!game) return nullptr;
        const Memo& memo = aMemos[kMemoComponents][id % kMemoSlots];
        return MemoHolds(memo, game, id, HUDTree::GetRemovalEpoch()) ? static_cast<HUDElement*>(memo.pItem)
                                                                      : nullptr;
    }
    static HUDAction* ReadAction(lua_State* L, int index);
    static HUDTimer* ReadTimer(lua_State* L, int index);

    // A new handle of the item (nil for null); each returns 1.
    static int PushComponent(lua_State* L, const HUDElement* element);
    static int PushAction(lua_State* L, const HUDAction* action);
    static int PushTimer(lua_State* L, const HUDTimer* timer);

    // The number of components, actions or timers (handle kind 5, 6 or 7) of
    // the local user's tree that argument 1 names (0 without one), and a
    // handle of the one at the index of argument 2 in that table (nil past
    // the count); each returns 1.
    static int PushUserItemCount(lua_State* L, uint32_t kind);
    static int PushUserItemAt(lua_State* L, uint32_t kind);

    // The reference an action's byte code keeps for the handle at `index`:
    // HUD items by identifier, objects by token, users by identifier; none for
    // other kinds, failed handles and anything that is not a handle.
    static HUDReference ReadReference(lua_State* L, int index);

private:
    ScriptAPIHUDHandles() = delete;

    // What a search found: the item of identifier `iID`, registered in
    // `pTree`, the tree of the game's player at index `iUser`, while the
    // trees' removal epoch was `iEpoch`. A memo answers again only while all
    // of that still holds: the epoch moves with every item that leaves any
    // tree (and with every tree reset or freed), so the item is still
    // registered there; the player at that index of the current game still
    // holding that very tree makes it a tree the search would reach. A
    // destroyed item, or a newer one at its address or behind the same handle
    // number, is never answered from here.
    struct Memo {
        uint64_t iID = 0;  // 0: empty (no item has identifier 0)
        uint64_t iEpoch = 0;
        const KernelHUDTree* pTree = nullptr;
        uint32_t iUser = 0;
        void* pItem = nullptr;  // of the kind of the row of memos it lies in
    };
    // A few items per kind (components, actions, timers), by the
    // identifier's low bits: a handler usually works on a handful of
    // components. Main thread only, like every caller.
    enum { kMemoComponents, kMemoActions, kMemoTimers, kMemoKinds };
    static constexpr uint32_t kMemoSlots = 8;
    static Memo aMemos[kMemoKinds][kMemoSlots];
    // The virtual table of the KernelGame part of the game the last component
    // search ran in (PeekCurrentGame); null before any.
    static const void* pSearchedGameTable;

    // The identifier a HUD handle of that kind carries, or 0.
    static uint64_t ReadID(const ScriptStackSlots::Span& slots, lua_State* L, int index, uint32_t kind) {
        return uint64_t(reinterpret_cast<uintptr_t>(ScriptAPIHelpers::LookUpHandle(slots, L, index, kind)));
    }
    // The kernel's current game, or null.
    static const Game* CurrentGame() {
        Kernel* kernel = Kernel::GetInstance();
        return kernel ? ExactTypeCast<Game>(kernel->GetCurrentGame()) : nullptr;
    }
    // CurrentGame's answer when the current game has the virtual table of the
    // last game a component search ran in (so it is of that game's class, a
    // Game); null otherwise. Makes no call, unlike the cast.
    static const Game* PeekCurrentGame() {
        KernelGame* game = Kernel::GetInstance()->GetCurrentGame();
        if (!game) return nullptr;
        const void* table;
        std::memcpy(&table, static_cast<const void*>(game), sizeof table);  // the subobject's first word
        return table == pSearchedGameTable ? static_cast<const Game*>(game) : nullptr;
    }
    // The live item that a handle of `kind` at argument `index` names: its
    // memo (in row `row`) when that answers, else what `search` finds in the
    // trees (filling the memo).
    template <typename T>
    static T* ReadItem(const ScriptStackSlots::Span& slots, lua_State* L, int index, uint32_t kind, int row,
                       T* (*search)(const Game*, uint64_t, Memo&, uint64_t)) {
        const uint64_t id = ReadID(slots, L, index, kind);
        const Game* game = id ? CurrentGame() : nullptr;
        if (!game) return nullptr;
        Memo& memo = aMemos[row][id % kMemoSlots];
        const uint64_t epoch = HUDTree::GetRemovalEpoch();
        return MemoHolds(memo, game, id, epoch) ? static_cast<T*>(memo.pItem) : search(game, id, memo, epoch);
    }
    // Whether the memo answers for item `id` in `game` at `epoch`.
    static bool MemoHolds(const Memo& memo, const Game* game, uint64_t id, uint64_t epoch) {
        if (memo.iID != id || memo.iEpoch != epoch) return false;
        const GamePlayer* user = game->GetPlayerAt(memo.iUser);
        return user && user->GetHUDTree() == memo.pTree;
    }
    // The searches past the memos.
    static HUDElement* SearchComponent(const Game* game, uint64_t id, Memo& memo, uint64_t epoch);
    static HUDAction* SearchAction(const Game* game, uint64_t id, Memo& memo, uint64_t epoch);
    static HUDTimer* SearchTimer(const Game* game, uint64_t id, Memo& memo, uint64_t epoch);
    static int PushID(lua_State* L, uint32_t kind, uint64_t id);
};

}  // namespace EngineCore
}  // namespace Tarvex
