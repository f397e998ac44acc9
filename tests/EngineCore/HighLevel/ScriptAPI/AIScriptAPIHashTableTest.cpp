// The "hashtable" package in a running game: the key order and positions,
// insert-only add and update-only set, the value rule, and handles that do
// not resolve.
#include <gtest/gtest.h>

#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Runs the hashtable package's functions from script against two variables of a running game, one
// a hash table and one a plain table. Each test is a table of rows that share the variable's
// contents, so a row's expected result depends on the rows above it. Together they fix how keys
// are ordered, which values can be stored, and what a call answers when its first argument is no
// hash table.
class HashTablePackageTest : public ScriptAPITestHost {
protected:
    // The base set-up comes first, and the variables are added before a test body runs any script
    // that names them.
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        AddVariable("hItems", AIVariable::kTypeHashTable);
        // Gives the tests a live handle of the wrong type.
        AddVariable("tItems", AIVariable::kTypeTable);
    }
};

// Positions follow neither insertion nor plain alphabetical order. Keys added as b, aa, a are
// listed as a, b, aa, and 1.5 then lands at position 3, which fits shorter keys first and
// character order within one length. A position past the end gives nil.
TEST_F(HashTablePackageTest, KeysValuesAndPositions) {
    // Adding the existing key a leaves its 3, and setting the absent zz creates nothing. Numbers
    // come back in single precision. A user handle cannot be stored: set keeps the old value,
    // while add still creates the key with nil. Keys and strings end at the first zero byte, so
    // k\0x is found as k. Removing k twice is harmless. The final size of 9 counts the keys a, b,
    // aa, 1.5, n, u, s, t and the last one added.
    ExpectCases(R"({
        {"hashtable.isEmpty", {this.hItems()}, {true}},
        {"hashtable.getSize", {this.hItems()}, {0}},
        {"hashtable.add", {this.hItems(), "b", 1}, {}},
        {"hashtable.add", {this.hItems(), "aa", 2}, {}},
        {"hashtable.add", {this.hItems(), "a", 3}, {}},
        {"hashtable.getKeyAt", {this.hItems(), 0}, {"a"}},
        {"hashtable.getKeyAt", {this.hItems(), 1}, {"b"}},
        {"hashtable.getKeyAt", {this.hItems(), 2}, {"aa"}},
        {"hashtable.getKeyAt", {this.hItems(), 3}, {NIL}},
        {"hashtable.getAt", {this.hItems(), 3}, {NIL}},
        {"hashtable.getAt", {this.hItems(), 0}, {3}},
        {"hashtable.getAt", {this.hItems(), 2}, {2}},
        {"hashtable.add", {this.hItems(), "a", 9}, {}},
        {"hashtable.get", {this.hItems(), "a"}, {3}},
        {"hashtable.set", {this.hItems(), "zz", 9}, {}},
        {"hashtable.contains", {this.hItems(), "zz"}, {false}},
        {"hashtable.get", {this.hItems(), "zz"}, {NIL}},
        {"hashtable.getSize", {this.hItems()}, {3}},
        {"hashtable.set", {this.hItems(), "a", 0.1}, {}},
        {"hashtable.get", {this.hItems(), "a"}, {F32(0.1)}},
        {"hashtable.set", {this.hItems(), "a", host.user()}, {}},
        {"hashtable.get", {this.hItems(), "a"}, {F32(0.1)}},
        {"hashtable.add", {this.hItems(), 1.5, "x"}, {}},
        {"hashtable.getKeyAt", {this.hItems(), 3}, {"1.5"}},
        {"hashtable.get", {this.hItems(), "1.5"}, {"x"}},
        {"hashtable.add", {this.hItems(), "n", NIL}, {}},
        {"hashtable.contains", {this.hItems(), "n"}, {true}},
        {"hashtable.get", {this.hItems(), "n"}, {NIL}},
        {"hashtable.add", {this.hItems(), "u", host.user()}, {}},
        {"hashtable.contains", {this.hItems(), "u"}, {true}},
        {"hashtable.get", {this.hItems(), "u"}, {NIL}},
        {"hashtable.add", {this.hItems(), "s", "a\0b"}, {}},
        {"hashtable.get", {this.hItems(), "s"}, {"a"}},
        {"hashtable.add", {this.hItems(), "t", true}, {}},
        {"hashtable.get", {this.hItems(), "t"}, {true}},
        {"hashtable.add", {this.hItems(), "k\0x", 1}, {}},
        {"hashtable.contains", {this.hItems(), "k"}, {true}},
        {"hashtable.remove", {this.hItems(), "k"}, {}},
        {"hashtable.remove", {this.hItems(), "k"}, {}},
        {"hashtable.contains", {this.hItems(), "k"}, {false}},
        {"hashtable.add", {this.hItems(), "", false}, {}},
        {"hashtable.getKeyAt", {this.hItems(), 0}, {""}},
        {"hashtable.get", {this.hItems()}, {false}},
        {"hashtable.getSize", {this.hItems()}, {9}},
        {"hashtable.empty", {this.hItems()}, {}},
        {"hashtable.isEmpty", {this.hItems()}, {true}},
        {"hashtable.getKeyAt", {this.hItems(), 0}, {NIL}},
    })");
}

// The table does not keep a stored object alive. Once the object is destroyed its entry reads as
// nil but the key remains, so contains alone cannot tell a script that the object is still there.
TEST_F(HashTablePackageTest, ObjectsResolveWhileTheyLive) {
    ExpectCases(R"({
        {"hashtable.add", {this.hItems(), "o", host.other()}, {}},
        {"hashtable.get", {this.hItems(), "o"}, {HANDLE(2, host.other())}},
        {"hashtable.getAt", {this.hItems(), 0}, {HANDLE(2, host.other())}},
        {"host.destroy", {host.other()}, {}},
        {"hashtable.get", {this.hItems(), "o"}, {NIL}},
        {"hashtable.contains", {this.hItems(), "o"}, {true}},
    })");
}

// No call here raises a script error. Lookups and getSize give nil, contains gives false, isEmpty
// gives true, and the calls that change a table do nothing. A script can therefore see isEmpty
// true and getSize nil for the same bad handle.
TEST_F(HashTablePackageTest, HandlesThatDoNotResolve) {
    // The last row asks the table package for the size of tItems, to show that hashtable.add wrote
    // nothing into a variable of the other type.
    ExpectCases(R"({
        {"hashtable.isEmpty", {this.tItems()}, {true}},
        {"hashtable.getSize", {this.tItems()}, {NIL}},
        {"hashtable.getSize", {host.user()}, {NIL}},
        {"hashtable.get", {NIL, "a"}, {NIL}},
        {"hashtable.getAt", {host.userdata(999), 0}, {NIL}},
        {"hashtable.getKeyAt", {{}, 0}, {NIL}},
        {"hashtable.contains", {host.full(), "a"}, {false}},
        {"hashtable.add", {this.tItems(), "a", 1}, {}},
        {"hashtable.set", {NIL, "a", 1}, {}},
        {"hashtable.remove", {NIL, "a"}, {}},
        {"hashtable.empty", {NIL}, {}},
        {"table.getSize", {this.tItems()}, {0}},
    })");
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
