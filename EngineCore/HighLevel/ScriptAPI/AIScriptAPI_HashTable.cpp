// The "hashtable" package: the AI hash table behind a hash table handle.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HashTable.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// Null when the handle does not resolve; each row tests for it and picks its own neutral result.
AIVariable::HashTable* HashTableOf(lua_State* L) { return H::ReadHashTable(L, 1); }

// The key argument: its text up to the first zero byte, "" when missing.
const char* HashTableKey(lua_State* L) { return H::ReadText(L, 2); }

int hashtable_isEmpty(lua_State* L) {
    const AIVariable::HashTable* table = HashTableOf(L);
    // A failed handle counts as empty here, while getSize answers nil for it, so only getSize lets
    // a script tell the two apart.
    return H::PushBoolean(L, !table || table->GetCount() == 0);
}

int hashtable_getSize(lua_State* L) {
    const AIVariable::HashTable* table = HashTableOf(L);
    return table ? H::PushNumber(L, table->GetCount()) : H::PushNils(L, 1);
}

int hashtable_get(lua_State* L) {
    const AIVariable::HashTable* table = HashTableOf(L);
    const AIVariable* value = table ? table->GetValue(HashTableKey(L)) : nullptr;
    return value ? H::PushValue(L, *value) : H::PushNils(L, 1);
}

int hashtable_getAt(lua_State* L) {
    const AIVariable::HashTable* table = HashTableOf(L);
    const uint32_t index = H::ReadUnsigned(L, 2);
    // The index is unsigned, so one upper test is enough: with three entries 0 to 2 pass and 3
    // gives nil. The table test must come first, as the count is read through it.
    return table && index < table->GetCount() ? H::PushValue(L, table->GetValueAt(index)) : H::PushNils(L, 1);
}

int hashtable_getKeyAt(lua_State* L) {
    const AIVariable::HashTable* table = HashTableOf(L);
    const uint32_t index = H::ReadUnsigned(L, 2);
    return table && index < table->GetCount() ? H::PushString(L, table->GetKeyAt(index)) : H::PushNils(L, 1);
}

int hashtable_set(lua_State* L) {
    AIVariable::HashTable* table = HashTableOf(L);
    // The pointer leads to the stored variable itself, which StoreValue overwrites in place, so
    // the key and its position do not change. Null ends the call with the table untouched.
    if (AIVariable* value = table ? table->GetValue(HashTableKey(L)) : nullptr) H::StoreValue(L, 3, *value);
    return 0;
}

int hashtable_empty(lua_State* L) {
    if (AIVariable::HashTable* table = HashTableOf(L)) table->RemoveAll(false);
    return 0;
}

int hashtable_add(lua_State* L) {
    AIVariable::HashTable* table = HashTableOf(L);
    if (!table) return 0;
    const String key(HashTableKey(L));
    uint32_t index = 0;
    // The search must run before the insertion, because its index is where the new key will land.
    // With keys "a" and "ccc", adding "bb" gives index 1, and "ccc" moves to 2.
    if (!table->SearchInsertionIndex(key, index)) return 0;  // present: its value stays
    // The index names the new entry only if AddEmpty succeeded; otherwise it would point at
    // another key's value or past the end.
    if (table->AddEmpty(key)) H::StoreValue(L, 3, table->GetValueAt(index));
    return 0;
}

int hashtable_remove(lua_State* L) {
    AIVariable::HashTable* table = HashTableOf(L);
    uint32_t index = 0;
    // The index is used only after a successful search. Later entries move down by one, so a
    // script that removes while walking by index should go from the last entry to the first.
    if (table && table->SearchIndex(HashTableKey(L), index)) table->RemoveAt(index);
    return 0;
}

int hashtable_contains(lua_State* L) {
    const AIVariable::HashTable* table = HashTableOf(L);
    uint32_t index = 0;
    return H::PushBoolean(L, table && table->SearchIndex(HashTableKey(L), index));
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_HashTable::aTheFunctions[] = {
    {"isEmpty", &hashtable_isEmpty, "bYes", "hHashTable", "", 0},
    {"getSize", &hashtable_getSize, "nSize", "hHashTable", "", 0},
    {"get", &hashtable_get, "vElement", "hHashTable, sKey", "", 0},
    {"getAt", &hashtable_getAt, "vElement", "hHashTable, nIndex", "", 0},
    {"getKeyAt", &hashtable_getKeyAt, "sKey", "hHashTable, nIndex", "", 0},
    {"set", &hashtable_set, "", "hHashTable, sKey, vValue", "", 0},
    {"empty", &hashtable_empty, "", "hHashTable", "", 0},
    {"add", &hashtable_add, "", "hHashTable, sKey, vValue", "", 0},
    {"remove", &hashtable_remove, "", "hHashTable, sKey", "", 0},
    {"contains", &hashtable_contains, "bYes", "hHashTable, sKey", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Holds just the end row, so the constant count comes out as 0.
const ScriptAPIConstant AIScriptAPI_HashTable::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_HashTable::GetFunctionsCount() const {
    // Eleven rows less the end row give 10. The size is known only here, since the header declares
    // the array without a bound, so this cannot move inline into the class.
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_HashTable::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_HashTable oAIScriptAPI_HashTable;

}  // namespace EngineCore
}  // namespace Tarvex
