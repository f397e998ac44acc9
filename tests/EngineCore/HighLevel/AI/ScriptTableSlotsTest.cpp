#include "EngineCore/HighLevel/AI/ScriptTableSlots.h"

#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/ScriptStackSlots.h"

namespace Tarvex {
namespace EngineCore {
namespace {

// A plain state with one table `t` of a few string keys, and the tools to
// read its fields' and values' bits off the stack.
class ScriptTableSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ScriptStackSlots::IsActive()) GTEST_SKIP() << "slots are not read in place here";
        L = luaL_newstate();
        ASSERT_EQ(luaL_dostring(L, "t = {a = 1, b = 2, c = 3}"), 0);
    }
    void TearDown() override {
        if (L) lua_close(L);
    }
    uint64_t Bits(int index) {
        uint64_t bits = 0;
        EXPECT_TRUE(ScriptStackSlots::ReadBits(L, index < 0 ? lua_gettop(L) + 1 + index : index, bits));
        return bits;
    }
    // The table's address, the key's and Lua's raw value's bits.
    void LookUp(const char* key, uintptr_t& table, uint64_t& keyBits, uint64_t& value) {
        lua_getglobal(L, "t");
        table = reinterpret_cast<uintptr_t>(lua_topointer(L, -1));
        lua_pushstring(L, key);
        keyBits = Bits(-1);
        lua_rawget(L, -2);
        value = Bits(-1);
        lua_settop(L, 0);
    }
    lua_State* L = nullptr;
};

TEST_F(ScriptTableSlotsTest, ReadsWhatRawgetReadsUntilTheNodesChange) {
    const ScriptTableSlots& slots = ScriptTableSlots::Layout();
    ASSERT_TRUE(slots.IsActive());
    uintptr_t table;
    uint64_t key, value, read;
    LookUp("b", table, key, value);
    ScriptTableSlots::Place place;
    // Kept only where Lua's own answer is found.
    EXPECT_FALSE(slots.Remember(table, key, value + 1, place));
    EXPECT_FALSE(slots.Read(table, place, read));
    ASSERT_TRUE(slots.Remember(table, key, value, place));
    ASSERT_TRUE(slots.Read(table, place, read));
    EXPECT_EQ(read, value);
    EXPECT_FALSE(slots.Read(table + 64, place, read));  // another table
    EXPECT_FALSE(ScriptTableSlots::Inactive().Read(table, place, read));

    // A changed value and a removed key read as Lua reads them.
    const struct {
        const char* script;
        bool readable;
    } cases[] = {
        {"t.b = 'text'", true},
        {"t.b = nil", true},
        {"t.b = t", true},
        {"for i = 1, 100 do t['k' .. i] = i end", false},  // a new node array
    };
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(L, c.script), 0) << c.script;
        LookUp("b", table, key, value);
        EXPECT_EQ(slots.Read(table, place, read), c.readable) << c.script;
        if (c.readable) EXPECT_EQ(read, value) << c.script;
    }
    ASSERT_TRUE(slots.Remember(table, key, value, place));
    ASSERT_TRUE(slots.Read(table, place, read));
    EXPECT_EQ(read, value);
    // A key that is not there is not kept.
    LookUp("nowhere", table, key, value);
    EXPECT_FALSE(slots.Remember(table, key, value, place));
    EXPECT_FALSE(ScriptTableSlots::Inactive().Remember(table, key, value, place));
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
