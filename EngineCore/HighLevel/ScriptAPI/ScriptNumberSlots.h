// ScriptNumberSlots: a script function's number arguments read in place, off
// the Lua stack, without a call into the interpreter per argument.
//
// lua_tonumber costs a call and an index translation for every number a
// package function reads, several times the work of the read itself. The
// arguments of the running C function lie in one array of 8-byte values
// between two pointers of the lua_State (its base and top), and a plain
// number is stored there as the double itself. Where those two pointers sit is
// learnt once per process from a state made for the purpose: a C function
// called with known values looks for a pair of neighbouring pointer fields
// that span exactly its arguments and find them in order, twice with two
// argument counts, and checks that every non-number among them is told apart.
// When no field passes (a library laid out otherwise), nothing is read in
// place and every read goes through lua_tonumber.
//
// Promises: Read answers exactly what lua_tonumber answers for a plain number
// in a slot of the running function; for anything else (a missing argument, a
// string that converts, another type) it answers false and the caller asks
// lua_tonumber. Reads no memory outside the lua_State and the function's slots.
// Any thread, the state's own.
#pragma once

#include <cstdint>
#include <cstring>

#include <lua.hpp>

namespace Tarvex {
namespace EngineCore {

class ScriptNumberSlots {
public:
    // The number at `index` (1 for the first argument) when it is a plain
    // number in place; false otherwise (`value` untouched).
    static bool Read(lua_State* L, int index, double& value) {
        if (iBaseOffset == 0 || index <= 0) return false;
        const char* state = reinterpret_cast<const char*>(L);
        const uint64_t* base;
        const uint64_t* top;
        std::memcpy(&base, state + iBaseOffset, sizeof base);
        std::memcpy(&top, state + iBaseOffset + sizeof base, sizeof top);
        const uint64_t* slot = base + (index - 1);
        if (slot >= top) return false;
        const uint64_t bits = *slot;
        if (!IsNumberBits(bits)) return false;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    // Whether numbers are read in place in this process (tests, benchmarks).
    static bool IsActive() { return iBaseOffset != 0; }

    // A slot's bits hold a plain number: every tagged value (nil, booleans,
    // light userdata, strings, tables, functions...) keeps its 17 top bits at
    // 0x1FFF2 or above, while numbers, the one quiet NaN the interpreter
    // keeps included, stay below.
    static bool IsNumberBits(uint64_t bits) { return (bits >> 47) < 0x1FFF2u; }

private:
    ScriptNumberSlots() = delete;
    static int FindBaseOffset();

    // The offset of the base pointer in lua_State (the top follows it); 0
    // when it was not found.
    static int iBaseOffset;
};

}  // namespace EngineCore
}  // namespace Tarvex
