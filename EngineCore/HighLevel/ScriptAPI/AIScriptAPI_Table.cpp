// The "table" package: the AI table behind a table handle.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Table.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Math.h"

namespace Tarvex {
namespace EngineCore {

// Makes one draw for each position, so a table of one element still uses up a draw and an empty
// one uses none. With 4 elements and a draw of 0.5 the product is just under 2, so j is 1.
// Positions already visited can be picked again.
void AIScriptAPI_Table::Shuffle(AIVariable::Table& table, float (*draw)()) {
    const uint32_t n = table.GetCount();
    if (n == 0) return;
    const float span = float(n) - 0.000001f;
    for (uint32_t i = 0; i < n; ++i) {
        const float product = draw() * span;
        // In single precision span is n itself from n = 33 on, and draw() may
        // give 1: the product can reach n.
        uint32_t j = 0;
        // The test against n comes before the conversion, because turning a float too large for
        // uint32_t into one is undefined. A negative or NaN product fails both tests and leaves j
        // at 0.
        if (product >= float(n))
            j = n - 1;
        else if (product > 0.0f)
            j = std::min(uint32_t(product), n - 1);
        if (j != i) std::swap(table[i], table[j]);
    }
}

bool AIScriptAPI_Table::Reserve(AIVariable::Table& table, uint32_t more) {
    // Summed in 64 bits: a count of 10 with 4294967295 more would wrap to 9 in 32 bits and pass as
    // already fitting.
    const uint64_t wanted = uint64_t(table.GetCount()) + more;
    // Tested before the limit, so a table that already has the capacity answers true even past
    // kMaxReservedElements.
    if (wanted <= table.GetCapacity()) return true;
    if (wanted > kMaxReservedElements) {
        // Worded as the warnings of the row that offers it.
        ScriptAPIHelpers::WarnF("table_reserve", "%llu elements refused (at most %u)",
                                static_cast<unsigned long long>(wanted), kMaxReservedElements);
        return false;
    }
    // Grow takes the capacity to add, not the new total: count 10, capacity 16 and 20 more make
    // wanted 30, so 14 are added. The difference can't wrap, as wanted is above the capacity here,
    // and the limit above keeps the cast exact.
    return table.Grow(uint32_t(wanted) - table.GetCapacity());
}

namespace {

using H = ScriptAPIHelpers;

// The table handle is argument 1 in all rows of this package. The result may be null and has to be
// tested before use; TablePushElement does that for the element getters.
AIVariable::Table* TableOf(lua_State* L) { return H::ReadTable(L, 1); }

// Pushes element `index` of the table by the value rule, or nil.
int TablePushElement(lua_State* L, const AIVariable::Table* table, uint32_t index) {
    return table && index < table->GetCount() ? H::PushValue(L, (*table)[index]) : H::PushNils(L, 1);
}

// Whether the element equals the Lua value at `index`, as contains compares.
bool TableMatches(lua_State* L, int index, const Object* object, const AIVariable& element) {
    // The switch goes by the value's actual Lua type, with no conversion between types: the string
    // "1" does not match the number 1.
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL:
            // Nil, or a value left out, looks for an element of object type that holds no object,
            // not for an empty string or a 0.
            return element.GetType() == AIVariable::kTypeObject && !element.GetObjectValue();
        case LUA_TBOOLEAN:
            return element.GetType() == AIVariable::kTypeBoolean &&
                   element.GetBooleanValue() == (lua_toboolean(L, index) != 0);
        case LUA_TLIGHTUSERDATA:
            // Another kind of handle, or one that does not resolve, finds no object.
            return element.GetType() == AIVariable::kTypeObject && element.GetObjectValue() == object;
        case LUA_TNUMBER:
            // The Lua number is narrowed to float before the comparison, so 16777217 is looked for
            // as 16777216. A NaN matches nothing, not even another NaN.
            return element.GetType() == AIVariable::kTypeNumber &&
                   element.GetNumberValue() == float(lua_tonumber(L, index));
        case LUA_TSTRING: {
            if (element.GetType() != AIVariable::kTypeString) return false;
            const char* text = lua_tostring(L, index);
            const String& stored = element.GetStringValue();
            // The searched text ends at its first zero byte, as strlen counts it. Lengths are
            // compared before bytes, so "ab" does not match "abc", and the match is
            // case-sensitive.
            const size_t length = std::strlen(text);
            return stored.GetCharCount() == length && std::memcmp(stored.GetBuffer(), text, length) == 0;
        }
        default:
            return false;
    }
}

int table_isEmpty(lua_State* L) {
    const AIVariable::Table* table = TableOf(L);
    // A handle that does not resolve counts as empty here, while getSize gives nil for it; a
    // script can tell the two cases apart only by getSize.
    return H::PushBoolean(L, !table || table->IsEmpty());
}

int table_getSize(lua_State* L) {
    const AIVariable::Table* table = TableOf(L);
    return table ? H::PushNumber(L, table->GetCount()) : H::PushNils(L, 1);
}

int table_getAt(lua_State* L) { return TablePushElement(L, TableOf(L), H::ReadUnsigned(L, 2)); }

int table_getLast(lua_State* L) {
    const AIVariable::Table* table = TableOf(L);
    return TablePushElement(L, table, table ? table->GetCount() - 1 : 0);  // 0 - 1 is out of range
}

int table_getFirst(lua_State* L) { return TablePushElement(L, TableOf(L), 0); }

int table_setAt(lua_State* L) {
    AIVariable::Table* table = TableOf(L);
    const uint32_t index = H::ReadUnsigned(L, 2);
    // Replaces an existing element and never lengthens the table: with 3 elements, index 3 is
    // ignored. Appending is left to add and insertAt.
    if (table && index < table->GetCount()) H::StoreValue(L, 3, (*table)[index]);
    return 0;
}

int table_empty(lua_State* L) {
    if (AIVariable::Table* table = TableOf(L)) table->RemoveAll(false);
    return 0;
}

int table_add(lua_State* L) {
    AIVariable::Table* table = TableOf(L);
    if (!table) return 0;
    // The new slot is made first and the Lua value is then stored in place. When no slot could be
    // made, the index is kInvalidIndex and must not be used; the script gets no sign of it.
    const uint32_t index = table->AddEmpty(1, true);
    if (index != AIVariable::Table::kInvalidIndex) H::StoreValue(L, 2, (*table)[index]);
    return 0;
}

int table_removeAt(lua_State* L) {
    AIVariable::Table* table = TableOf(L);
    const uint32_t index = H::ReadUnsigned(L, 2);
    if (table && index < table->GetCount()) table->RemoveAt(index);
    return 0;
}

int table_removeLast(lua_State* L) {
    AIVariable::Table* table = TableOf(L);
    // The test for an empty table is needed because a count of 0 less 1 would wrap to 4294967295.
    if (table && !table->IsEmpty()) table->RemoveAt(table->GetCount() - 1);
    return 0;
}

int table_removeFirst(lua_State* L) {
    AIVariable::Table* table = TableOf(L);
    if (table && !table->IsEmpty()) table->RemoveAt(0);
    return 0;
}

int table_insertAt(lua_State* L) {
    AIVariable::Table* table = TableOf(L);
    const uint32_t index = H::ReadUnsigned(L, 2);
    // An index equal to the count is allowed and appends: with 3 elements, 3 is taken and 4 is
    // ignored. InsertAt stands last in the condition, so it runs only for a valid position, and
    // the value is stored only once the slot exists.
    if (table && index <= table->GetCount() && table->InsertAt(index, AIVariable()))
        H::StoreValue(L, 3, (*table)[index]);
    return 0;
}

int table_contains(lua_State* L) {
    const AIVariable::Table* table = TableOf(L);
    bool found = false;
    if (table && !table->IsEmpty()) {
        // The handle is resolved once before the loop, so each element costs only a pointer
        // comparison.
        const Object* object = lua_type(L, 2) == LUA_TLIGHTUSERDATA ? H::ReadObject(L, 2) : nullptr;
        for (const AIVariable& element : *table)
            if ((found = TableMatches(L, 2, object, element))) break;
    }
    return H::PushBoolean(L, found);
}

int table_shuffle(lua_State* L) {
    if (AIVariable::Table* table = TableOf(L)) AIScriptAPI_Table::Shuffle(*table, &Math::Rand);
    return 0;
}

int table_reverse(lua_State* L) {
    if (AIVariable::Table* table = TableOf(L)) std::reverse(table->begin(), table->end());
    return 0;
}

int table_swap(lua_State* L) {
    AIVariable::Table* table = TableOf(L);
    const uint32_t a = H::ReadUnsigned(L, 2), b = H::ReadUnsigned(L, 3);
    // Both indexes must be in range, or neither element is touched.
    if (table && a < table->GetCount() && b < table->GetCount() && a != b) std::swap((*table)[a], (*table)[b]);
    return 0;
}

int table_reserve(lua_State* L) {
    AIVariable::Table* table = TableOf(L);
    // The count is read only when the table resolves; otherwise the answer is false, the same as
    // for a refused or failed growth.
    return H::PushBoolean(L, table && AIScriptAPI_Table::Reserve(*table, H::ReadUnsigned(L, 2)));
}

}  // namespace

// The text fields name the results and arguments of each row. Their order has to agree with the
// stack positions the functions read: insertAt takes nIndex from 2 and vValue from 3.
const ScriptAPIFunction AIScriptAPI_Table::aTheFunctions[] = {
    {"isEmpty", &table_isEmpty, "bYes", "hTable", "", 0},
    {"getSize", &table_getSize, "nSize", "hTable", "", 0},
    {"getAt", &table_getAt, "vElement", "hTable, nIndex", "", 0},
    {"getLast", &table_getLast, "vElement", "hTable", "", 0},
    {"getFirst", &table_getFirst, "vElement", "hTable", "", 0},
    {"setAt", &table_setAt, "", "hTable, nIndex, vValue", "", 0},
    {"empty", &table_empty, "", "hTable", "", 0},
    {"add", &table_add, "", "hTable, vValue", "", 0},
    {"removeAt", &table_removeAt, "", "hTable, nIndex", "", 0},
    {"removeLast", &table_removeLast, "", "hTable", "", 0},
    {"removeFirst", &table_removeFirst, "", "hTable", "", 0},
    {"insertAt", &table_insertAt, "", "hTable, nIndex, vValue", "", 0},
    {"contains", &table_contains, "bYes", "hTable, vValue", "", 0},
    {"shuffle", &table_shuffle, "", "hTable", "", 0},
    {"reverse", &table_reverse, "", "hTable", "", 0},
    {"swap", &table_swap, "", "hTable, nIndex0, nIndex1", "", 0},
    {"reserve", &table_reserve, "bOK", "hTable, nCount", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The package has no constants; the closing row alone keeps the array from having no elements.
const ScriptAPIConstant AIScriptAPI_Table::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

// sizeof needs the full array, whose length is known only from the definition above, not from the
// header's declaration. Here 18 rows less the closing one give 17.
uint32_t AIScriptAPI_Table::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Table::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Table oAIScriptAPI_Table;

}  // namespace EngineCore
}  // namespace Tarvex
