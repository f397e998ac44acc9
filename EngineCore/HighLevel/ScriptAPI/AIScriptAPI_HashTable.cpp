// The "hashtable" package: the AI hash table behind a hash table handle.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HashTable.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

namespace Tarvex {
namespace EngineCore {

namespace HashTableRows {

AIVariable::HashTable* Arg(lua_State* L) { return ScriptAPIHelpers::ReadHashTable(L, 1); }

// The key argument: its text up to the first zero byte, "" when missing.
const char* Key(lua_State* L) { return ScriptAPIHelpers::ReadText(L, 2); }

int IsEmpty(lua_State* L) {
    const AIVariable::HashTable* table = Arg(L);
    lua_pushboolean(L, !table || table->GetCount() == 0);
    return 1;
}

int GetSize(lua_State* L) {
    if (const AIVariable::HashTable* table = Arg(L))
        lua_pushnumber(L, lua_Number(table->GetCount()));
    else
        lua_pushnil(L);
    return 1;
}

int Get(lua_State* L) {
    const AIVariable::HashTable* table = Arg(L);
    const AIVariable* value = table ? table->GetValue(Key(L)) : nullptr;
    if (value)
        ScriptAPIHelpers::PushValue(L, *value);
    else
        lua_pushnil(L);
    return 1;
}

int GetAt(lua_State* L) {
    const AIVariable::HashTable* table = Arg(L);
    const uint32_t index = ScriptAPIHelpers::ReadUnsigned(L, 2);
    if (table && index < table->GetCount())
        ScriptAPIHelpers::PushValue(L, table->GetValueAt(index));
    else
        lua_pushnil(L);
    return 1;
}

int GetKeyAt(lua_State* L) {
    const AIVariable::HashTable* table = Arg(L);
    const uint32_t index = ScriptAPIHelpers::ReadUnsigned(L, 2);
    if (table && index < table->GetCount()) {
        const String& key = table->GetKeyAt(index);
        lua_pushlstring(L, key.GetBuffer(), key.GetCharCount());
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int Set(lua_State* L) {
    AIVariable::HashTable* table = Arg(L);
    if (AIVariable* value = table ? table->GetValue(Key(L)) : nullptr) ScriptAPIHelpers::StoreValue(L, 3, *value);
    return 0;
}

int Empty(lua_State* L) {
    if (AIVariable::HashTable* table = Arg(L)) table->RemoveAll(false);
    return 0;
}

int Add(lua_State* L) {
    AIVariable::HashTable* table = Arg(L);
    if (!table) return 0;
    const String key(Key(L));
    uint32_t index = 0;
    if (!table->SearchInsertionIndex(key, index)) return 0;  // present: its value stays
    if (table->AddEmpty(key)) ScriptAPIHelpers::StoreValue(L, 3, table->GetValueAt(index));
    return 0;
}

int Remove(lua_State* L) {
    AIVariable::HashTable* table = Arg(L);
    uint32_t index = 0;
    if (table && table->SearchIndex(Key(L), index)) table->RemoveAt(index);
    return 0;
}

int Contains(lua_State* L) {
    const AIVariable::HashTable* table = Arg(L);
    uint32_t index = 0;
    lua_pushboolean(L, table && table->SearchIndex(Key(L), index));
    return 1;
}

}  // namespace HashTableRows

const ScriptAPIFunction AIScriptAPI_HashTable::aTheFunctions[] = {
    {"isEmpty", &HashTableRows::IsEmpty, "bYes", "hHashTable", "", 0},
    {"getSize", &HashTableRows::GetSize, "nSize", "hHashTable", "", 0},
    {"get", &HashTableRows::Get, "vElement", "hHashTable, sKey", "", 0},
    {"getAt", &HashTableRows::GetAt, "vElement", "hHashTable, nIndex", "", 0},
    {"getKeyAt", &HashTableRows::GetKeyAt, "sKey", "hHashTable, nIndex", "", 0},
    {"set", &HashTableRows::Set, "", "hHashTable, sKey, vValue", "", 0},
    {"empty", &HashTableRows::Empty, "", "hHashTable", "", 0},
    {"add", &HashTableRows::Add, "", "hHashTable, sKey, vValue", "", 0},
    {"remove", &HashTableRows::Remove, "", "hHashTable, sKey", "", 0},
    {"contains", &HashTableRows::Contains, "bYes", "hHashTable, sKey", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_HashTable::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_HashTable::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_HashTable::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_HashTable oAIScriptAPI_HashTable;

}  // namespace EngineCore
}  // namespace Tarvex
