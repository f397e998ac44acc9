// The table package: its container operations (shuffle against the formula it
// follows and with the generator's worst value, reserve's bounds), then every
// row in a running game.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Table.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Element i holds the number i, so a filled table reads back as 0 to n - 1 and a later reordering
// shows in the values themselves. The ASSERT returns from this helper only: after a failed Add the
// calling test goes on with a shorter table.
void Fill(AIVariable::Table& table, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        AIVariable v;
        v.SetNumberValue(float(i));
        ASSERT_NE(table.Add(v), AIVariable::Table::kInvalidIndex);
    }
}

// Copies the elements out in table order, so that one comparison checks both the count and the
// sequence.
std::vector<float> Numbers(const AIVariable::Table& table) {
    std::vector<float> out;
    for (const AIVariable& v : table) out.push_back(v.GetNumberValue());
    return out;
}

// Has the signature of Math::Rand, so it can be handed to Shuffle in its place.
float AlwaysOne() { return 1.0f; }

TEST(AIScriptAPITable, ShuffleFollowsItsFormula) {
    // Expected: each position i exchanged with floor(r * (n - 0.000001)).
    std::vector<float> expected = {0, 1, 2, 3, 4};
    // The seed fixes the sequence of draws. The loop below uses one draw per position, in
    // ascending order, and any other number or order of draws in Shuffle would give a different
    // result.
    Math::SetRandomSeed(7);
    for (uint32_t i = 0; i < 5; ++i) {
        const float r = Math::Rand();
        // The cast cuts off the fraction: a draw of 0.5 gives about 2.4999995 and so index 2. With
        // 5 elements the small subtraction survives in single precision, so even a draw of 1 gives
        // index 4.
        const uint32_t j = uint32_t(r * (5.0f - 0.000001f));
        std::swap(expected[i], expected[j]);
    }
    AIVariable::Table table;
    Fill(table, 5);
    // Seeding again replays the draws used for the expected order. It has to come right before
    // Shuffle, since a draw in between would shift the sequence.
    Math::SetRandomSeed(7);
    AIScriptAPI_Table::Shuffle(table, &Math::Rand);
    EXPECT_EQ(Numbers(table), expected);

    // One element, or none, stays as it is.
    AIVariable::Table one, none;
    Fill(one, 1);
    AIScriptAPI_Table::Shuffle(one, &Math::Rand);
    AIScriptAPI_Table::Shuffle(none, &Math::Rand);
    EXPECT_EQ(Numbers(one), std::vector<float>{0});
    EXPECT_TRUE(none.IsEmpty());
}

// From 33 elements on, n - 0.000001 is n in single precision: a draw of 1
// must still land on the last element, never past it.
TEST(AIScriptAPITable, ShuffleWithTheLargestDrawStaysInBounds) {
    AIVariable::Table table;
    Fill(table, 1000);
    // Without a limit on the index, 1 * 1000 would give position 1000, one past the last valid
    // index, 999.
    AIScriptAPI_Table::Shuffle(table, &AlwaysOne);
    ASSERT_EQ(table.GetCount(), 1000u);
    // Every position exchanged with the last: the old last comes first, the rest moved up one.
    std::vector<float> expected(1000);
    // The same steps with three elements: {0, 1, 2} becomes {2, 1, 0} after the first exchange and
    // {2, 0, 1} after the second, and the third exchanges the last element with itself.
    expected[0] = 999;
    for (uint32_t i = 1; i < 1000; ++i) expected[i] = float(i - 1);
    EXPECT_EQ(Numbers(table), expected);
}

TEST(AIScriptAPITable, ReserveBounds) {
    std::vector<std::string> warnings;
    // Static because a lambda passed as a plain function pointer can't capture; it can still use a
    // static local.
    static std::vector<std::string>* sink = nullptr;
    // Assigned apart from the declaration, since a static's initializer runs only once while the
    // vector is new in each run of the test.
    sink = &warnings;
    Log::SetWarningCallback([](int32_t, const char* text) { sink->push_back(text); });

    AIVariable::Table table;
    Fill(table, 3);  // capacity 4
    const uint32_t capacity = table.GetCapacity();
    EXPECT_TRUE(AIScriptAPI_Table::Reserve(table, 0));
    // The argument is the number of further elements, not the total: 3 in use and 1 more just fill
    // a capacity of 4.
    EXPECT_TRUE(AIScriptAPI_Table::Reserve(table, capacity - 3));
    EXPECT_EQ(table.GetCapacity(), capacity);  // room enough: no change

    // 3 in use and 10 more need 13, above the present capacity, so the table grows and must keep
    // its elements.
    EXPECT_TRUE(AIScriptAPI_Table::Reserve(table, 10));
    EXPECT_EQ(table.GetCapacity(), 13u);  // exactly count + more
    EXPECT_EQ(Numbers(table), (std::vector<float>{0, 1, 2}));

    // Sizes past the limit are refused before anything is allocated, however
    // they would overflow 32 bits.
    const int64_t blocks = Memory::GetAllocCount(), bytes = Memory::GetAllocSize();
    // In 32 bits, 3 + 0xFFFFFFFF wraps to 2, which would look like a request that already fits in
    // 13.
    EXPECT_FALSE(AIScriptAPI_Table::Reserve(table, 0xFFFFFFFFu));
    // The smallest refused request: 3 + (limit - 2) is the limit plus 1.
    EXPECT_FALSE(AIScriptAPI_Table::Reserve(table, AIScriptAPI_Table::kMaxReservedElements - 2));
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(table.GetCapacity(), 13u);
    EXPECT_TRUE(AIScriptAPI_Table::Reserve(table, 10));  // 13 already

    // A failed allocation is a false result, the table unchanged.
    Memory::SetFailAfter(0);
    // 3 + 100 is within the limit but above 13, so this request gets as far as the allocation.
    EXPECT_FALSE(AIScriptAPI_Table::Reserve(table, 100));
    // Switches the forced failure off again before anything else has to allocate.
    Memory::SetFailAfter(-1);
    EXPECT_EQ(table.GetCapacity(), 13u);
    EXPECT_EQ(Numbers(table), (std::vector<float>{0, 1, 2}));
    // Still the two warnings from the refused sizes: a failed allocation adds none here.
    EXPECT_EQ(warnings.size(), 2u);
    // The callback writes through sink to a local vector, so it must be removed before that vector
    // is destroyed.
    Log::SetWarningCallback(nullptr);
}

// ---- The package in a running game ----

class TablePackageTest : public ScriptAPITestHost {
protected:
    // Declares the two table variables that the scripts below reach as this.tItems() and
    // this.tOther().
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        AddVariable("tItems", AIVariable::kTypeTable);
        AddVariable("tOther", AIVariable::kTypeTable);
    }
};

// The rows build on one another: each gives a function, its arguments and the expected results,
// and tItems keeps its contents from row to row. Numbers come back in single precision, strings
// end at their first zero byte, and a number never matches its text.
TEST_F(TablePackageTest, ValuesStoredAndReadBack) {
    // Adding a value a table can't hold still appends an element that reads as nil, yet contains
    // finds nil only once a real nil is added. In setAt such a value leaves the old one in place,
    // and position 5 of 5 is ignored. Position -1 reads the first element, while 4294967296 reads
    // nil instead of wrapping to 0.
    ExpectCases(R"({
        {"table.isEmpty", {this.tItems()}, {true}},
        {"table.getSize", {this.tItems()}, {0}},
        {"table.getFirst", {this.tItems()}, {NIL}},
        {"table.getLast", {this.tItems()}, {NIL}},
        {"table.removeFirst", {this.tItems()}, {}},
        {"table.removeLast", {this.tItems()}, {}},
        {"table.contains", {this.tItems(), NIL}, {false}},
        {"table.add", {this.tItems(), 0.1}, {}},
        {"table.getAt", {this.tItems(), 0}, {F32(0.1)}},
        {"table.contains", {this.tItems(), 0.1}, {true}},
        {"table.contains", {this.tItems(), "0.1"}, {false}},
        {"table.add", {this.tItems(), "a\0b"}, {}},
        {"table.getAt", {this.tItems(), 1}, {"a"}},
        {"table.contains", {this.tItems(), "a"}, {true}},
        {"table.contains", {this.tItems(), "ab"}, {false}},
        {"table.add", {this.tItems(), host.user()}, {}},
        {"table.getAt", {this.tItems(), 2}, {NIL}},
        {"table.contains", {this.tItems(), NIL}, {false}},
        {"table.add", {this.tItems(), NIL}, {}},
        {"table.getAt", {this.tItems(), 3}, {NIL}},
        {"table.contains", {this.tItems(), NIL}, {true}},
        {"table.contains", {this.tItems(), host.user()}, {true}},
        {"table.add", {this.tItems(), false}, {}},
        {"table.contains", {this.tItems(), true}, {false}},
        {"table.contains", {this.tItems(), false}, {true}},
        {"table.setAt", {this.tItems(), 4, host.user()}, {}},
        {"table.getAt", {this.tItems(), 4}, {false}},
        {"table.setAt", {this.tItems(), 4, "x"}, {}},
        {"table.getAt", {this.tItems(), 4}, {"x"}},
        {"table.setAt", {this.tItems(), 5, "y"}, {}},
        {"table.getSize", {this.tItems()}, {5}},
        {"table.add", {this.tItems(), {}}, {}},
        {"table.getAt", {this.tItems(), 5}, {NIL}},
        {"table.add", {this.tItems()}, {}},
        {"table.getLast", {this.tItems()}, {NIL}},
        {"table.getFirst", {this.tItems()}, {F32(0.1)}},
        {"table.getAt", {this.tItems(), -1}, {F32(0.1)}},
        {"table.getAt", {this.tItems(), 4294967296}, {NIL}},
        {"table.isEmpty", {this.tItems()}, {false}},
    })");
}

// Once the object is destroyed its element stays in the table, but both getAt and contains treat
// it as nil.
TEST_F(TablePackageTest, ObjectsResolveWhileTheyLive) {
    ExpectCases(R"({
        {"table.add", {this.tItems(), host.other()}, {}},
        {"table.getAt", {this.tItems(), 0}, {HANDLE(2, host.other())}},
        {"table.contains", {this.tItems(), host.other()}, {true}},
        {"table.contains", {this.tItems(), NIL}, {false}},
        {"host.destroy", {host.other()}, {}},
        {"table.getAt", {this.tItems(), 0}, {NIL}},
        {"table.contains", {this.tItems(), NIL}, {true}},
    })");
}

// insertAt accepts a position equal to the size, which appends, and ignores larger ones. The
// contents go from {1, 2, 3} to {3, 2, 1} by the swap, back by reverse, then to {1, 3} and {3} by
// the removals.
TEST_F(TablePackageTest, PositionsAndMoves) {
    ExpectCases(R"({
        {"table.insertAt", {this.tItems(), 0, 1}, {}},
        {"table.insertAt", {this.tItems(), 1, 3}, {}},
        {"table.insertAt", {this.tItems(), 1, 2}, {}},
        {"table.insertAt", {this.tItems(), 4, 9}, {}},
        {"table.getSize", {this.tItems()}, {3}},
        {"table.getAt", {this.tItems(), 1}, {2}},
        {"table.getLast", {this.tItems()}, {3}},
        {"table.removeAt", {this.tItems(), 3}, {}},
        {"table.getSize", {this.tItems()}, {3}},
        {"table.swap", {this.tItems(), 1, 1}, {}},
        {"table.swap", {this.tItems(), 0, 3}, {}},
        {"table.getAt", {this.tItems(), 1}, {2}},
        {"table.swap", {this.tItems(), 0, 2}, {}},
        {"table.getFirst", {this.tItems()}, {3}},
        {"table.reverse", {this.tItems()}, {}},
        {"table.getFirst", {this.tItems()}, {1}},
        {"table.getLast", {this.tItems()}, {3}},
        {"table.removeAt", {this.tItems(), 1}, {}},
        {"table.getAt", {this.tItems(), 1}, {3}},
        {"table.removeFirst", {this.tItems()}, {}},
        {"table.getFirst", {this.tItems()}, {3}},
        {"table.reverse", {this.tItems()}, {}},
        {"table.shuffle", {this.tItems()}, {}},
        {"table.getSize", {this.tItems()}, {1}},
        {"table.getFirst", {this.tItems()}, {3}},
        {"table.reserve", {this.tItems(), 0}, {true}},
        {"table.reserve", {this.tItems(), 100}, {true}},
        {"table.reserve", {this.tItems(), 4294967295}, {false}},
        {"table.empty", {this.tItems()}, {}},
        {"table.isEmpty", {this.tItems()}, {true}},
        {"table.removeLast", {this.tItems()}, {}},
    })");
    // One element plus 4294967295 makes the 4294967296 in the message, so the sum is formed in
    // more than 32 bits, where it would wrap to 0.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "table.reserve : 4294967296 elements refused (at most 16777216)"),
              1);
}

// An unresolved table differs from an empty one: its size is nil, not 0, though isEmpty is true
// for both. The number 2^32 + 1 would become 1 if cut to 32 bits. The last row shows that tOther
// received nothing.
TEST_F(TablePackageTest, HandlesThatDoNotResolve) {
    ExpectCases(R"({
        {"table.getSize", {host.user()}, {NIL}},
        {"table.isEmpty", {host.user()}, {true}},
        {"table.getSize", {host.userdata(999)}, {NIL}},
        {"table.isEmpty", {}, {true}},
        {"table.getAt", {NIL, 0}, {NIL}},
        {"table.getFirst", {{}}, {NIL}},
        {"table.contains", {host.full(), NIL}, {false}},
        {"table.reserve", {host.userdata(2^32 + 1), 1}, {false}},
        {"table.add", {host.user(), 1}, {}},
        {"table.getSize", {this.tOther()}, {0}},
    })");
}

// A handle to a variable's table whose value is released during the handler
// (and a new table made, likely at the same address) resolves to none rather
// than to freed memory or to the new table.
TEST_F(TablePackageTest, AReleasedTableLeavesItsHandleDead) {
    Start();
    // Static so that the captureless lambda, which Lua needs as a plain C function, can reach the
    // instance.
    static AIInstance* instance = nullptr;
    instance = objectInstance;
    lua_register(game->GetAIStack()->GetLuaState(), "__remakeItems", [](lua_State*) -> int {
        AIVariable* items = instance->GetVariable("tItems");
        // Changing the type to nil releases the old table; setting it back to table makes a new,
        // empty one for the same variable.
        items->SetType(AIVariable::kTypeNil);
        items->SetType(AIVariable::kTypeTable);
        return 0;
    });
    // The script keeps t across the exchange. The final assert fetches a new handle, and its size
    // of 0 shows that the 3 added through the old handle did not end up in the new table.
    EXPECT_TRUE(Run("local t = this.tItems() table.add(t, 1) __remakeItems() "
                    "assert(table.getSize(t) == nil) assert(table.isEmpty(t)) "
                    "table.add(t, 3) assert(table.getAt(t, 0) == nil) "
                    "assert(table.getSize(this.tItems()) == 0)"))
        << lastError;
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
