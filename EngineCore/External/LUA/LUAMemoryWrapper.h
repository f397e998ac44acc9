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

// The interpreter's allocation function (lua_Alloc) over the two calls above.
void* LUAMemoryWrapper_Alloc(void* userData, void* block, size_t oldSize, size_t newSize);

// A new Lua state allocating through LUAMemoryWrapper_Alloc. Should the
// interpreter refuse a custom allocator (some 64-bit builds do), the state is
// made with the interpreter's own allocator instead, and a warning says that
// its memory is not counted. Null when memory is short.
lua_State* LUAMemoryWrapper_NewState();

// The pools (block sizes 16, 32, 96) and whether they were created.
extern Pool aLUAMemoryPool16;
extern Pool aLUAMemoryPool32;
extern Pool aLUAMemoryPool96;
extern bool bLUAMemoryPoolInitialized;

}  // namespace EngineCore
}  // namespace Tarvex
