// The "table" package: the AI table behind a table handle.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Table.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"

namespace Tarvex {
namespace EngineCore {

void AIScriptAPI_Table::Shuffle(AIVariable::Table& table, float (*draw)()) {
    const uint32_t n = table.GetCount();
    if (n == 0) return;
    const float span = float(n) - 0.000001f;
    for (uint32_t i = 0; i < n; ++i) {
        const float product = draw() * span;
        // In single precision span is n itself from n = 33 on, and draw() may
        // give 1: the product can reach n.
        uint32_t j = 0;
        if (product >= float(n))
            j = n - 1;
        else if (product > 0.0f)
            j = std::min(uint32_t(product), n - 1);
        if (j != i) std::swap(table[i], table[j]);
    }
}

bool AIScriptAPI_Table::Reserve(AIVariable::Table& table, uint32_t more) {
    const uint64_t wanted = uint64_t(table.GetCount()) + more;
    if (wanted <= table.GetCapacity()) return true;
    if (wanted > kMaxReservedElements) {
        Log::WarningF(Log::kScripting, "table.reserve : %llu elements refused (at most %u)",
                      static_cast<unsigned long long>(wanted), kMaxReservedElements);
        return false;
    }
    return table.Grow(uint32_t(wanted) - table.GetCapacity());
}

namespace TableRows {

AIVariable::Table* Arg(lua_State* L) { return ScriptAPIHelpers::ReadTable(L, 1); }

// Pushes element `index` of the table by the value rule, or nil.
int PushElement(lua_State* L, const AIVariable::Table* table, uint32_t index) {
    if (table && index < table->GetCount())
        ScriptAPIHelpers::PushValue(L, (*table)[index]);
    else
        lua_pushnil(L);
    return 1;
}

// Whether the element equals the Lua value at `index`, as contains compares.
bool Matches(lua_State* L, int index, const Object* object, const AIVariable& element) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return element.GetType() == AIVariable::kTypeObject && !element.GetObjectValue();
        case LUA_TBOOLEAN:
            return element.GetType() == AIVariable::kTypeBoolean &&
                   element.GetBooleanValue() == (lua_toboolean(L, index) != 0);
        case LUA_TLIGHTUSERDATA:
            // Another kind of handle, or one that does not resolve, finds no object.
            return element.GetType() == AIVariable::kTypeObject && element.GetObjectValue() == object;
        case LUA_TNUMBER:
            return element.GetType() == AIVariable::kTypeNumber &&
                   element.GetNumberValue() == float(lua_tonumber(L, index));
        case LUA_TSTRING: {
            if (element.GetType() != AIVariable::kTypeString) return false;
            const char* text = lua_tostring(L, index);
            const String& stored = element.GetStringValue();
            const size_t length = std::strlen(text);
            return stored.GetCharCount() == length && std::memcmp(stored.GetBuffer(), text, length) == 0;
        }
        default:
            return false;
    }
}

int IsEmpty(lua_State* L) {
    const AIVariable::Table* table = Arg(L);
    lua_pushboolean(L, !table || table->IsEmpty());
    return 1;
}

int GetSize(lua_State* L) {
    if (const AIVariable::Table* table = Arg(L))
        lua_pushnumber(L, lua_Number(table->GetCount()));
    else
        lua_pushnil(L);
    return 1;
}

int GetAt(lua_State* L) { return PushElement(L, Arg(L), ScriptAPIHelpers::ReadUnsigned(L, 2)); }

int GetLast(lua_State* L) {
    const AIVariable::Table* table = Arg(L);
    return PushElement(L, table, table ? table->GetCount() - 1 : 0);  // 0 - 1 is out of range
}

int GetFirst(lua_State* L) { return PushElement(L, Arg(L), 0); }

int SetAt(lua_State* L) {
    AIVariable::Table* table = Arg(L);
    const uint32_t index = ScriptAPIHelpers::ReadUnsigned(L, 2);
    if (table && index < table->GetCount()) ScriptAPIHelpers::StoreValue(L, 3, (*table)[index]);
    return 0;
}

int Empty(lua_State* L) {
    if (AIVariable::Table* table = Arg(L)) table->RemoveAll(false);
    return 0;
}

int Add(lua_State* L) {
    AIVariable::Table* table = Arg(L);
    if (!table) return 0;
    const uint32_t index = table->AddEmpty(1, true);
    if (index != AIVariable::Table::kInvalidIndex) ScriptAPIHelpers::StoreValue(L, 2, (*table)[index]);
    return 0;
}

int RemoveAt(lua_State* L) {
    AIVariable::Table* table = Arg(L);
    const uint32_t index = ScriptAPIHelpers::ReadUnsigned(L, 2);
    if (table && index < table->GetCount()) table->RemoveAt(index);
    return 0;
}

int RemoveLast(lua_State* L) {
    AIVariable::Table* table = Arg(L);
    if (table && !table->IsEmpty()) table->RemoveAt(table->GetCount() - 1);
    return 0;
}

int RemoveFirst(lua_State* L) {
    AIVariable::Table* table = Arg(L);
    if (table && !table->IsEmpty()) table->RemoveAt(0);
    return 0;
}

int InsertAt(lua_State* L) {
    AIVariable::Table* table = Arg(L);
    const uint32_t index = ScriptAPIHelpers::ReadUnsigned(L, 2);
    if (table && index <= table->GetCount() && table->InsertAt(index, AIVariable()))
        ScriptAPIHelpers::StoreValue(L, 3, (*table)[index]);
    return 0;
}

int Contains(lua_State* L) {
    const AIVariable::Table* table = Arg(L);
    bool found = false;
    if (table && !table->IsEmpty()) {
        const Object* object =
            lua_type(L, 2) == LUA_TLIGHTUSERDATA ? ScriptAPIHelpers::ReadObject(L, 2) : nullptr;
        for (const AIVariable& element : *table)
            if ((found = Matches(L, 2, object, element))) break;
    }
    lua_pushboolean(L, found);
    return 1;
}

int Shuffle(lua_State* L) {
    if (AIVariable::Table* table = Arg(L)) AIScriptAPI_Table::Shuffle(*table, &Math::Rand);
    return 0;
}

int Reverse(lua_State* L) {
    if (AIVariable::Table* table = Arg(L)) std::reverse(table->begin(), table->end());
    return 0;
}

int Swap(lua_State* L) {
    AIVariable::Table* table = Arg(L);
    const uint32_t a = ScriptAPIHelpers::ReadUnsigned(L, 2), b = ScriptAPIHelpers::ReadUnsigned(L, 3);
    if (table && a < table->GetCount() && b < table->GetCount() && a != b) std::swap((*table)[a], (*table)[b]);
    return 0;
}

int Reserve(lua_State* L) {
    AIVariable::Table* table = Arg(L);
    lua_pushboolean(L, table && AIScriptAPI_Table::Reserve(*table, ScriptAPIHelpers::ReadUnsigned(L, 2)));
    return 1;
}

}  // namespace TableRows

const ScriptAPIFunction AIScriptAPI_Table::aTheFunctions[] = {
    {"isEmpty", &TableRows::IsEmpty, "bYes", "hTable", "", 0},
    {"getSize", &TableRows::GetSize, "nSize", "hTable", "", 0},
    {"getAt", &TableRows::GetAt, "vElement", "hTable, nIndex", "", 0},
    {"getLast", &TableRows::GetLast, "vElement", "hTable", "", 0},
    {"getFirst", &TableRows::GetFirst, "vElement", "hTable", "", 0},
    {"setAt", &TableRows::SetAt, "", "hTable, nIndex, vValue", "", 0},
    {"empty", &TableRows::Empty, "", "hTable", "", 0},
    {"add", &TableRows::Add, "", "hTable, vValue", "", 0},
    {"removeAt", &TableRows::RemoveAt, "", "hTable, nIndex", "", 0},
    {"removeLast", &TableRows::RemoveLast, "", "hTable", "", 0},
    {"removeFirst", &TableRows::RemoveFirst, "", "hTable", "", 0},
    {"insertAt", &TableRows::InsertAt, "", "hTable, nIndex, vValue", "", 0},
    {"contains", &TableRows::Contains, "bYes", "hTable, vValue", "", 0},
    {"shuffle", &TableRows::Shuffle, "", "hTable", "", 0},
    {"reverse", &TableRows::Reverse, "", "hTable", "", 0},
    {"swap", &TableRows::Swap, "", "hTable, nIndex0, nIndex1", "", 0},
    {"reserve", &TableRows::Reserve, "bOK", "hTable, nCount", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Table::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Table::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Table::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Table oAIScriptAPI_Table;

}  // namespace EngineCore
}  // namespace Tarvex
