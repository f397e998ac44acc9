// LUAMemoryWrapper: the script interpreter's memory, taken from the engine.
//
// Blocks of up to 16, 32 and 96 bytes come from three pools of 8192 blocks each
// (strings, table nodes and closures are that small); everything else, and any
// request a full or missing pool cannot serve, comes from the engine heap under
// the "AI" tag. Every Lua state made with LUAMemoryWrapper_NewState allocates here.
//
// Promises: a shrinking resize never fails (the old block is kept when no new
// one can be had); a failed growth returns null and leaves the old block as it
// was; blocks are aligned for doubles and pointers.
//
// A state may be given a budget (LUAMemoryBudget): its live bytes are counted
// and a growth past the limit fails, which the interpreter turns into its
// "not enough memory" error; the budget's owner reads what happened from it.
//
// Threads: the pools take no lock. They belong to the thread that called
// LUAMemoryWrapper_Init (the main thread), and every Lua state on them must run
// there; debug builds assert it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Pool.h"

struct lua_State;

namespace Tarvex {
namespace EngineCore {

// What one Lua state holds and may hold. Owned by whoever made the state,
// which it must outlive; the allocator updates it on every request.
struct LUAMemoryBudget {
    // Called every kPollInterval growths (null: never), so that a script that
    // only runs compiled code is still seen by its owner; may set bRefuseAll.
    using Poll = void (*)(LUAMemoryBudget* budget);
    static constexpr uint32_t kPollInterval = 1024;

    size_t iUsed = 0;            // bytes the state holds
    uint64_t iGrowths = 0;       // requests for more memory so far (never reset): a state that
                                 // asked for none since a collection holds no new garbage
    size_t iLimit = 0;           // growths past it fail; 0: no limit
    bool bLimitReached = false;  // a growth failed at the limit (cleared by the owner)
    bool bRefuseAll = false;     // every growth fails (set and cleared by the owner)
    Poll pfnPoll = nullptr;
    uint32_t iPollCountdown = kPollInterval;
};

// Creates the three pools; does nothing when they exist. A pool that cannot be
// created leaves its size class to the heap.
void LUAMemoryWrapper_Init();
// Frees the pools. A pool that still has blocks in use (a Lua state was left
// open) is kept, with an error in the log, rather than pulled from under it.
void LUAMemoryWrapper_Shutdown();

// A block of at least `newSize` (> 0) bytes holding the first min(old, new)
// bytes of `block` (null for a fresh one), which is released. On failure:
// null for a growth, `block` itself for a shrink; the old block stays valid.
void* LUAMemoryWrapper_realloc(void* block, uint32_t oldSize, uint32_t newSize);
// Releases a block; `size` is its current size. Null is ignored.
void LUAMemoryWrapper_free(void* block, uint32_t size);

// The interpreter's allocation function (lua_Alloc) over the two calls above;
// `userData` is the state's LUAMemoryBudget, or null.
void* LUAMemoryWrapper_Alloc(void* userData, void* block, size_t oldSize, size_t newSize);

// A new Lua state allocating through LUAMemoryWrapper_Alloc, counted in
// `budget` when it is given (from a zero count). Should the
// interpreter refuse a custom allocator (some 64-bit builds do), the state is
// made with the interpreter's own allocator instead, and a warning says that
// its memory is not counted. Null when memory is short.
lua_State* LUAMemoryWrapper_NewState(LUAMemoryBudget* budget = nullptr);

// The pools (block sizes 16, 32, 96) and whether they were created.
extern Pool aLUAMemoryPool16;
extern Pool aLUAMemoryPool32;
extern Pool aLUAMemoryPool96;
extern bool bLUAMemoryPoolInitialized;

}  // namespace EngineCore
}  // namespace Tarvex
