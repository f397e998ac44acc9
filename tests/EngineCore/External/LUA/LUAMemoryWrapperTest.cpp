/*
 * Checks the allocator that the engine gives to Lua, first through direct calls and then under a
 * real interpreter state. Requests of up to 16, 32 and 96 bytes are served by three pools of 8192
 * blocks; larger ones, and those their pool cannot serve, go to the counted engine heap. The pools
 * and log callbacks are global, so the fixture sets them up and takes them down around each test.
 * Two measures are needed to find a leak: the counters show heap blocks, and Used() shows occupied
 * pool slots.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Tarvex::EngineCore;

namespace {

struct Counters {
    int64_t count = Memory::GetAllocCount();
    int64_t size = Memory::GetAllocSize();
    bool operator==(const Counters& o) const { return count == o.count && size == o.size; }
};

// The log takes plain function pointers, which cannot carry a test object, so messages are
// collected in globals that SetUp clears.
std::vector<std::string> gErrors;
std::vector<std::string> gWarnings;
void CatchError(int32_t, const char* text) { gErrors.push_back(text); }
void CatchWarning(int32_t, const char* text) { gWarnings.push_back(text); }

// Each test starts with no pools and leaves none.
class LUAMemoryWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bLUAMemoryPoolInitialized);
        gErrors.clear();
        gWarnings.clear();
        Log::SetErrorCallback(CatchError);
        Log::SetWarningCallback(CatchWarning);
        LUAMemoryWrapper_Init();
        afterInit = Counters();
    }
    void TearDown() override {
        // Comes first so that a test stopped early by an ASSERT does not leave the simulated
        // failure on for the next one.
        Memory::SetFailAfter(-1);
        LUAMemoryWrapper_Shutdown();
        Log::SetErrorCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        EXPECT_TRUE(Counters() == beforeInit);
    }
    // Slots in use across the three pools. The heap counters cannot show this, because handing out
    // a slot allocates nothing from the heap.
    static uint32_t Used() {
        return aLUAMemoryPool16.GetUsedCount() + aLUAMemoryPool32.GetUsedCount() +
               aLUAMemoryPool96.GetUsedCount();
    }

    // Filled in when the fixture object is constructed, which happens before SetUp, so it holds
    // the totals from before the pools exist. TearDown compares against it. `afterInit` is
    // overwritten once the pools are made.
    Counters beforeInit;
    Counters afterInit;
};

}  // namespace

TEST_F(LUAMemoryWrapperTest, InitCreatesThreePoolsOnce) {
    EXPECT_TRUE(bLUAMemoryPoolInitialized);
    // A pool takes a single heap block for all its slots, so three pools add three.
    EXPECT_EQ(afterInit.count, beforeInit.count + 3);
    for (Pool* pool : {&aLUAMemoryPool16, &aLUAMemoryPool32, &aLUAMemoryPool96}) {
        EXPECT_TRUE(pool->IsCreated());
        EXPECT_EQ(pool->GetCapacity(), 8192u);
        EXPECT_EQ(pool->GetUsedCount(), 0u);
    }
    // A repeated Init must leave the existing pools alone and take nothing more.
    LUAMemoryWrapper_Init();
    EXPECT_TRUE(Counters() == afterInit);
}

TEST_F(LUAMemoryWrapperTest, RequestsGoToTheirSizeClass) {
    struct Case {
        uint32_t size;
        Pool* pool;  // null: the heap
    } cases[] = {{1, &aLUAMemoryPool16},  {16, &aLUAMemoryPool16}, {17, &aLUAMemoryPool32},
                 {32, &aLUAMemoryPool32}, {33, &aLUAMemoryPool96}, {96, &aLUAMemoryPool96},
                 {97, nullptr},           {5000, nullptr}};
    for (const Case& c : cases) {
        void* block = LUAMemoryWrapper_realloc(nullptr, 0, c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        // Writes the full requested size, so a block that is too short would damage its
        // neighbours.
        std::memset(block, 0x5A, c.size);
        if (c.pool) {
            EXPECT_EQ(c.pool->GetUsedCount(), 1u) << c.size;
            EXPECT_TRUE(Counters() == afterInit) << c.size;
        } else {
            EXPECT_EQ(Used(), 0u);
            EXPECT_EQ(Memory::GetAllocCount(), afterInit.count + 1);
            EXPECT_EQ(Memory::GetAllocSize(), afterInit.size + int64_t(Memory::kPrefixSize + c.size));
        }
        LUAMemoryWrapper_free(block, c.size);
        EXPECT_EQ(Used(), 0u);
        EXPECT_TRUE(Counters() == afterInit) << c.size;
    }
    LUAMemoryWrapper_free(nullptr, 10);  // ignored
}

TEST_F(LUAMemoryWrapperTest, ResizeMovesTheBlockAndKeepsItsBytes) {
    uint8_t* small = static_cast<uint8_t*>(LUAMemoryWrapper_realloc(nullptr, 0, 10));
    for (int i = 0; i < 10; ++i) small[i] = uint8_t(i + 1);
    // The caller passes the old size. Going from 10 to 20 bytes crosses from the 16-byte to the
    // 32-byte class, so the bytes are copied and the old slot is released.
    uint8_t* grown = static_cast<uint8_t*>(LUAMemoryWrapper_realloc(small, 10, 20));
    EXPECT_NE(grown, small);
    EXPECT_EQ(aLUAMemoryPool16.GetUsedCount(), 0u);
    EXPECT_EQ(aLUAMemoryPool32.GetUsedCount(), 1u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(grown[i], i + 1);

    // Same class: still a new block. Then on to the heap and back.
    uint8_t* moved = static_cast<uint8_t*>(LUAMemoryWrapper_realloc(grown, 20, 30));
    EXPECT_NE(moved, grown);
    uint8_t* big = static_cast<uint8_t*>(LUAMemoryWrapper_realloc(moved, 30, 1000));
    EXPECT_EQ(Used(), 0u);
    // Shrinking copies only the 5 bytes that fit, then gives the heap block back, which is why the
    // counters match again below.
    uint8_t* back = static_cast<uint8_t*>(LUAMemoryWrapper_realloc(big, 1000, 5));
    EXPECT_EQ(aLUAMemoryPool16.GetUsedCount(), 1u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i], i + 1);
    EXPECT_TRUE(Counters() == afterInit);
    LUAMemoryWrapper_free(back, 5);
}

TEST_F(LUAMemoryWrapperTest, FullPoolFallsBackToTheHeap) {
    std::vector<void*> blocks;
    // Takes every slot of the 16-byte pool, so the next request of that class has nowhere to go
    // but the heap.
    for (int i = 0; i < 8192; ++i) blocks.push_back(LUAMemoryWrapper_realloc(nullptr, 0, 16));
    EXPECT_EQ(aLUAMemoryPool16.GetUsedCount(), 8192u);
    EXPECT_TRUE(Counters() == afterInit);

    void* fromHeap = LUAMemoryWrapper_realloc(nullptr, 0, 16);
    ASSERT_NE(fromHeap, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), afterInit.count + 1);
    EXPECT_EQ(aLUAMemoryPool32.GetUsedCount(), 0u);  // not borrowed from the next pool

    // Any pool block released makes a slot available again, and it is handed out next.
    LUAMemoryWrapper_free(blocks[4000], 16);
    void* again = LUAMemoryWrapper_realloc(nullptr, 0, 12);
    EXPECT_EQ(again, blocks[4000]);
    blocks[4000] = again;

    // This block came from the heap although its size belongs to the 16-byte class. The counters
    // return to `afterInit` only if the release finds the real owner and does not go by size
    // alone.
    LUAMemoryWrapper_free(fromHeap, 16);
    EXPECT_TRUE(Counters() == afterInit);
    for (void* b : blocks) LUAMemoryWrapper_free(b, 16);
    EXPECT_EQ(Used(), 0u);
}

TEST_F(LUAMemoryWrapperTest, ShrinkNeverFailsAndFailedGrowthKeepsTheBlock) {
    // A heap block shrunk while the heap fails is kept as it is.
    uint8_t* block = static_cast<uint8_t*>(LUAMemoryWrapper_realloc(nullptr, 0, 200));
    std::memset(block, 7, 200);
    const Counters withBlock;
    Memory::SetFailAfter(0);
    // Lua relies on shrinking to succeed. The resize would need a new block and cannot get one, so
    // the old block is returned, which is large enough for the smaller size.
    EXPECT_EQ(LUAMemoryWrapper_realloc(block, 200, 150), block);
    // Growth is different: the old block is too small, so the result is null and the block stays
    // valid and still belongs to the caller.
    EXPECT_EQ(LUAMemoryWrapper_realloc(block, 150, 300), nullptr);
    Memory::SetFailAfter(-1);
    EXPECT_TRUE(Counters() == withBlock);
    EXPECT_EQ(block[149], 7);
    // Released with its new size, it still returns exactly what it took.
    LUAMemoryWrapper_free(block, 150);
    EXPECT_TRUE(Counters() == afterInit);

    // A 96-byte-pool block shrunk to a full 16-byte class while the heap fails
    // stays in its pool and is found there when released with the smaller size.
    std::vector<void*> filler;
    for (int i = 0; i < 8192; ++i) filler.push_back(LUAMemoryWrapper_realloc(nullptr, 0, 8));
    // A size of 50 falls in the 96-byte class, which still has room.
    void* mid = LUAMemoryWrapper_realloc(nullptr, 0, 50);
    Memory::SetFailAfter(0);
    EXPECT_EQ(LUAMemoryWrapper_realloc(mid, 50, 10), mid);
    Memory::SetFailAfter(-1);
    LUAMemoryWrapper_free(mid, 10);
    EXPECT_EQ(aLUAMemoryPool96.GetUsedCount(), 0u);
    for (void* b : filler) LUAMemoryWrapper_free(b, 8);
    EXPECT_TRUE(Counters() == afterInit);
}

TEST_F(LUAMemoryWrapperTest, PoolsThatCannotBeCreatedLeaveTheirClassToTheHeap) {
    // The fixture has already made all three pools, so they must go before Init can be tried with
    // little memory.
    LUAMemoryWrapper_Shutdown();
    Memory::SetFailAfter(1);  // the 16-byte pool only
    LUAMemoryWrapper_Init();
    Memory::SetFailAfter(-1);
    // Init counts as done even with pools absent, and it logs nothing about them.
    EXPECT_TRUE(bLUAMemoryPoolInitialized);
    EXPECT_TRUE(aLUAMemoryPool16.IsCreated());
    EXPECT_FALSE(aLUAMemoryPool32.IsCreated());
    EXPECT_FALSE(aLUAMemoryPool96.IsCreated());
    EXPECT_TRUE(gErrors.empty() && gWarnings.empty());

    const Counters before;
    // 40 bytes belong to the 96-byte class, whose pool was not created, so the block is taken from
    // the heap.
    void* block = LUAMemoryWrapper_realloc(nullptr, 0, 40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), before.count + 1);
    LUAMemoryWrapper_free(block, 40);
    EXPECT_TRUE(Counters() == before);
}

TEST_F(LUAMemoryWrapperTest, ShutdownKeepsAPoolThatIsStillInUse) {
    void* block = LUAMemoryWrapper_realloc(nullptr, 0, 30);
    // The live 30-byte block sits in the 32-byte pool. Freeing that pool would leave the block
    // dangling, so Shutdown reports an error and keeps it, while the empty pools are destroyed.
    LUAMemoryWrapper_Shutdown();
    EXPECT_FALSE(bLUAMemoryPoolInitialized);
    ASSERT_EQ(gErrors.size(), 1u);
    EXPECT_NE(gErrors[0].find("32 bytes still holds 1 blocks"), std::string::npos);
    EXPECT_TRUE(aLUAMemoryPool32.IsCreated());
    EXPECT_FALSE(aLUAMemoryPool16.IsCreated());
    std::memset(block, 1, 30);  // still valid memory
    // Releasing must work even after Shutdown, since the kept pool is still there to take its
    // block back.
    LUAMemoryWrapper_free(block, 30);

    // Init takes the kept pool back; the fixture's shutdown then frees all.
    LUAMemoryWrapper_Init();
    EXPECT_TRUE(aLUAMemoryPool16.IsCreated());
    // Still three pool blocks in total: a second 32-byte pool next to the kept one would make
    // four.
    EXPECT_TRUE(Counters() == afterInit);
}

TEST_F(LUAMemoryWrapperTest, LuaStateRunsOnThePoolsAndClosesClean) {
    lua_State* L = LUAMemoryWrapper_NewState();
    ASSERT_NE(L, nullptr);
    // This interpreter takes the engine allocator; had it refused, the state
    // would come from its own allocator with a warning.
    lua_Alloc allocator = lua_getallocf(L, nullptr);
    EXPECT_EQ(allocator, &LUAMemoryWrapper_Alloc);
    EXPECT_TRUE(gWarnings.empty());

    luaopen_base(L);
    // Opening the library leaves values on the stack; they are dropped so that the script's result
    // is the only one.
    lua_settop(L, 0);
    // Makes 100000 small tables and keeps every tenth, so 10000 remain and the rest become
    // garbage. Slots are thus released and reused while the collector runs, and the growing `keep`
    // array outgrows the pools and moves to the heap.
    const char* script =
        "local keep = {}\n"
        "for i = 1, 100000 do\n"
        "  local t = { i, tostring(i) }\n"
        "  if i % 10 == 0 then keep[#keep + 1] = t end\n"
        "end\n"
        "peak = collectgarbage('count')\n"
        "return #keep\n";
    ASSERT_EQ(luaL_loadbuffer(L, script, std::strlen(script), "tables"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -1), 10000);
    EXPECT_GT(aLUAMemoryPool16.GetUsedCount() + aLUAMemoryPool32.GetUsedCount(), 0u);
    EXPECT_GT(aLUAMemoryPool96.GetUsedCount(), 0u);
    EXPECT_GT(Memory::GetAllocSize(), afterInit.size);  // the heap share is counted too
    // Closing the state frees everything Lua still holds, so both measures below must be back to
    // their starting values.
    lua_close(L);

    EXPECT_EQ(Used(), 0u);
    EXPECT_TRUE(Counters() == afterInit);
}

TEST_F(LUAMemoryWrapperTest, LuaMemoryErrorIsRaisedAndTheStateStillClosesClean) {
    lua_State* L = LUAMemoryWrapper_NewState();
    ASSERT_NE(L, nullptr);
    // Each string is at least 201 bytes long, well past the 96-byte class, so the loop draws on
    // the heap and uses up its allowance long before a million rounds.
    const char* script =
        "local parts = {}\n"
        "for i = 1, 1000000 do parts[i] = string.rep('x', 200) .. i end\n";
    luaopen_string(L);
    lua_settop(L, 0);
    ASSERT_EQ(luaL_loadbuffer(L, script, std::strlen(script), "hungry"), 0);
    // Set only after the script is compiled, so the failure comes while it runs and lua_pcall can
    // catch it.
    Memory::SetFailAfter(2000);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
    Memory::SetFailAfter(-1);
    // The state must stay consistent after the memory error, since closing it walks and releases
    // all that the script had built.
    lua_close(L);
    EXPECT_EQ(Used(), 0u);
    EXPECT_TRUE(Counters() == afterInit);
}

TEST_F(LUAMemoryWrapperTest, NoStateWhenMemoryIsShort) {
    Memory::SetFailAfter(0);
    // The pools still serve small blocks, but the state's main block is large.
    EXPECT_EQ(LUAMemoryWrapper_NewState(), nullptr);
    Memory::SetFailAfter(-1);
    ASSERT_EQ(gErrors.size(), 1u);
    EXPECT_EQ(gErrors[0], "Not enough memory to create a script state");
    // A warning would mean that the interpreter's own allocator was used instead. Short memory
    // must not lead there: the result is one error and no state.
    EXPECT_TRUE(gWarnings.empty());
    EXPECT_EQ(Used(), 0u);
    EXPECT_TRUE(Counters() == afterInit);
}
