#include "EngineCore/External/LUA/LUAMemoryWrapper.h"

#include <lua.hpp>

#include <cassert>
#include <cstring>
#include <thread>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

Pool aLUAMemoryPool16(16);
Pool aLUAMemoryPool32(32);
Pool aLUAMemoryPool96(96);
bool bLUAMemoryPoolInitialized = false;

namespace {

Pool* const aLUAMemoryPools[] = {&aLUAMemoryPool16, &aLUAMemoryPool32, &aLUAMemoryPool96};

#ifndef NDEBUG
std::thread::id oLUAMemoryOwner;
bool OnOwnerThread() {
    return !bLUAMemoryPoolInitialized || std::this_thread::get_id() == oLUAMemoryOwner;
}
#endif

// The pool of the size class of an n-byte request, or null above 96 bytes.
inline Pool* PoolFor(uint32_t size) {
    if (size <= 16) return &aLUAMemoryPool16;
    if (size <= 32) return &aLUAMemoryPool32;
    if (size <= 96) return &aLUAMemoryPool96;
    return nullptr;
}

inline void* Allocate(uint32_t size) {
    if (Pool* pool = PoolFor(size)) {
        if (void* block = pool->Alloc()) return block;
    }
    // Heap blocks are prefixed: the prefix keeps the size they were made with.
    return Memory::AllocPrefixed(size, 1, kMemTagAI, __FILE__, __LINE__);
}

inline void Release(void* block) {
    // Every pool is asked, whatever the size given: a block kept by a failed
    // shrink lives in a class above its new size, and three range tests cost
    // less than trusting a size.
    for (Pool* pool : aLUAMemoryPools) {
        if (pool->Holds(block)) {
            pool->Free(block);
            return;
        }
    }
    Memory::FreePrefixed(block, 1);
}

// Counts the calls of a probing lua_newstate and fails them all.
void* RefusingAlloc(void* calls, void*, size_t, size_t) {
    ++*static_cast<int*>(calls);
    return nullptr;
}

}  // namespace

void LUAMemoryWrapper_Init() {
    if (bLUAMemoryPoolInitialized) return;
    for (Pool* pool : aLUAMemoryPools) {
        // A pool kept by a shutdown with blocks in use is still there.
        if (!pool->IsCreated()) pool->Create(Pool::kDefaultCapacity, kMemTagAI);
    }
#ifndef NDEBUG
    oLUAMemoryOwner = std::this_thread::get_id();
#endif
    bLUAMemoryPoolInitialized = true;
}

void LUAMemoryWrapper_Shutdown() {
    if (!bLUAMemoryPoolInitialized) return;
    assert(OnOwnerThread());
    for (Pool* pool : aLUAMemoryPools) {
        if (pool->GetUsedCount() != 0) {
            Log::ErrorF(Log::kScripting,
                        "Script memory pool of %u bytes still holds %u blocks at shutdown; kept",
                        pool->GetBlockSize(), pool->GetUsedCount());
            continue;
        }
        pool->Destroy();
    }
    bLUAMemoryPoolInitialized = false;
}

void* LUAMemoryWrapper_realloc(void* block, uint32_t oldSize, uint32_t newSize) {
    assert(OnOwnerThread());
    assert(newSize != 0);
    if (newSize == 0) {
        LUAMemoryWrapper_free(block, oldSize);
        return nullptr;
    }
    void* fresh = Allocate(newSize);
    if (!block) return fresh;
    if (!fresh) {
        // A shrink cannot fail: the old block is at least as large.
        return newSize <= oldSize ? block : nullptr;
    }
    std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
    Release(block);
    return fresh;
}

void LUAMemoryWrapper_free(void* block, uint32_t) {
    assert(OnOwnerThread());
    if (block) Release(block);
}

void* LUAMemoryWrapper_Alloc(void* userData, void* block, size_t oldSize, size_t newSize) {
    LUAMemoryBudget* budget = static_cast<LUAMemoryBudget*>(userData);
    if (!block) oldSize = 0;
    if (newSize == 0) {
        LUAMemoryWrapper_free(block, static_cast<uint32_t>(oldSize));
        if (budget) budget->iUsed -= oldSize;
        return nullptr;
    }
    if (budget && newSize > oldSize) {
        ++budget->iGrowths;
        if (budget->pfnPoll && --budget->iPollCountdown == 0) {
            budget->iPollCountdown = LUAMemoryBudget::kPollInterval;
            budget->pfnPoll(budget);
        }
        if (budget->bRefuseAll) return nullptr;
        if (budget->iLimit && budget->iUsed - oldSize + newSize > budget->iLimit) {
            budget->bLimitReached = true;
            return nullptr;
        }
    }
    // Blocks are sized in 32 bits; a larger request is refused (the
    // interpreter raises its memory error). A shrink of such a block cannot happen.
    if (newSize > 0xFFFFFFFFu) return nullptr;
    void* result = LUAMemoryWrapper_realloc(block, static_cast<uint32_t>(oldSize),
                                            static_cast<uint32_t>(newSize));
    // A failed shrink keeps the old block, which the interpreter counts at its new size.
    if (budget && (result || newSize <= oldSize)) budget->iUsed = budget->iUsed - oldSize + newSize;
    return result;
}

lua_State* LUAMemoryWrapper_NewState(LUAMemoryBudget* budget) {
    if (budget) budget->iUsed = 0;
    if (lua_State* state = lua_newstate(LUAMemoryWrapper_Alloc, budget)) return state;
    // Null means either no memory or an interpreter that refuses custom
    // allocators without asking them for anything; a probe tells which.
    int calls = 0;
    if (lua_State* probe = lua_newstate(RefusingAlloc, &calls)) lua_close(probe);
    if (calls != 0) {
        Log::Error(Log::kScripting, "Not enough memory to create a script state");
        return nullptr;
    }
    Log::Warning(Log::kScripting,
                 "Script interpreter refuses the engine allocator; its memory is not counted");
    return luaL_newstate();
}

}  // namespace EngineCore
}  // namespace Tarvex
