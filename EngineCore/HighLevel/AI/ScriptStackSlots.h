// ScriptStackSlots: a script function's arguments looked at in place, off the
// Lua stack, without a call into the interpreter per argument: plain numbers
// read, and the raw bits of any slot for callers that know how to tell their
// own values by them (AIStack's handle keys).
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
// Every read takes the base and the top from the state at that moment: the
// stack moves whenever the interpreter reallocates it (growing it for a call,
// or shrinking it in a collection step, which reading a number as text can
// run), so a pointer into it is never kept from one read to the next.
//
// Promises: Read answers exactly what lua_tonumber answers for a plain number
// in a slot of the running function; for anything else (a missing argument, a
// string that converts, another type) it answers false and the caller asks
// lua_tonumber. ReadBits answers a present slot's 8 bytes as they are. Reads
// no memory outside the lua_State and the function's current slots, whatever
// ran between two reads; PushBits writes only the slot at the top and the top.
// Globals answers what lua_topointer answers for the globals.
// Any thread, the state's own.
#pragma once

#include <cstdint>
#include <cstring>

#include <lua.hpp>

namespace Tarvex {
namespace EngineCore {

class ScriptStackSlots {
public:
    // The running function's slots, for a reader of several arguments: a
    // Span keeps where the state holds its base and top (found once), never
    // the base itself, so that it stays valid whatever the reads between
    // (lua_tolstring included) do to the stack.
    class Span {
    public:
        explicit Span(lua_State* L) : pFields(FieldsOf(L)) {}
        // The 8 bytes of the value at `index` (1 for the first argument);
        // false when there is none there or slots are not read in place.
        bool ReadBits(int index, uint64_t& bits) const { return ReadBitsAt(pFields, index, bits); }
        // The number at `index` when it is a plain number in place; false
        // otherwise (`value` untouched).
        bool Read(int index, double& value) const { return ReadAt(pFields, index, value); }
        // Where the first argument's slot lies when the call has at least
        // `count` arguments (each slot 8 bytes, in order), found with one test
        // of the top; 0 when it has fewer or slots are not read in place. For
        // reads up to the next call into Lua, which may move the stack.
        uintptr_t FindFirstSlots(int count) const {
            uintptr_t base, top;
            std::memcpy(&base, pFields, sizeof base);
            std::memcpy(&top, pFields + sizeof base, sizeof top);
            return top >= base && top - base >= uintptr_t(count) * sizeof(uint64_t) ? base : 0;
        }
        // The bits of the slot at `slot` (an address FindFirstSlots answered
        // plus 8 bytes per argument).
        static uint64_t BitsAt(uintptr_t slot) {
            uint64_t bits;
            std::memcpy(&bits, reinterpret_cast<const void*>(slot), sizeof bits);
            return bits;
        }

    private:
        const char* pFields;
    };

    // Span(L).ReadBits and Span(L).Read, for a reader of one argument.
    static bool ReadBits(lua_State* L, int index, uint64_t& bits) { return ReadBitsAt(FieldsOf(L), index, bits); }
    static bool Read(lua_State* L, int index, double& value) { return ReadAt(FieldsOf(L), index, value); }

    // Pushes the value whose 8 bytes are `bits` by writing them in the slot at
    // the top and moving the top one slot up: what lua_push* does for a value
    // that needs no allocation and no interning. False, with nothing pushed,
    // when slots are not read in place. Preconditions: the running C function
    // has pushed fewer than LUA_MINSTACK values (the interpreter keeps that
    // many free slots above its arguments), and `bits` are a value the state
    // itself made before (the caller checked that once, see AIStack).
    static bool PushBits(lua_State* L, uint64_t bits) {
        if (iBaseOffset == 0) return false;
        char* topField = reinterpret_cast<char*>(L) + iBaseOffset + sizeof(uintptr_t);
        uintptr_t top;
        std::memcpy(&top, topField, sizeof top);
        std::memcpy(reinterpret_cast<void*>(top), &bits, sizeof bits);
        top += sizeof(uint64_t);
        std::memcpy(topField, &top, sizeof top);
        return true;
    }

    // Whether the state's stack holds no value above its current base:
    // lua_gettop(L) == 0, read off the state without a call.
    static bool IsEmpty(lua_State* L) {
        if (iBaseOffset == 0) return lua_gettop(L) == 0;
        uintptr_t base, top;
        std::memcpy(&base, reinterpret_cast<const char*>(L) + iBaseOffset, sizeof base);
        std::memcpy(&top, reinterpret_cast<const char*>(L) + iBaseOffset + sizeof base, sizeof top);
        return top == base;
    }

    // The globals table's address, as lua_topointer(L, LUA_GLOBALSINDEX)
    // answers it: read off the state where the field holding it was found,
    // asked of Lua otherwise.
    static const void* Globals(lua_State* L) {
        if (iGlobalsOffset == 0) return lua_topointer(L, LUA_GLOBALSINDEX);
        const void* globals;
        std::memcpy(&globals, reinterpret_cast<const char*>(L) + iGlobalsOffset, sizeof globals);
        return globals;
    }
    // Whether Globals reads the state in place (tests, benchmarks).
    static bool ReadsGlobalsInPlace() { return iGlobalsOffset != 0; }

    // Whether slots are read in place in this process (tests, benchmarks).
    static bool IsActive() { return iBaseOffset != 0; }

    // lua_touserdata(L, lua_upvalueindex(1)), read off the running closure in
    // place when its first upvalue is a full userdata: the index translation
    // and the call cost 37 instructions a read, this about 22 (callgrind, the
    // this.V accessor of BM_GameFrameMovingAIObjects/10000). Where the
    // running function lies below the base, where a C closure keeps its first
    // upvalue, how a slot holds a function's and a userdata's address and
    // where a userdata's block follows that address are learnt once per
    // process, from closures made for the purpose, and checked against Lua's
    // own answers; where they cannot be, Lua is asked. Precondition: the
    // running function is a C closure with at least one upvalue.
    static void* FirstUpvalueUserdata(lua_State* L) {
        const UpvalueLayout& u = oUpvalues;
        if (u.iInFunction != 0) {
            uintptr_t base;
            std::memcpy(&base, reinterpret_cast<const char*>(L) + iBaseOffset, sizeof base);
            uint64_t function, upvalue;
            std::memcpy(&function, reinterpret_cast<const void*>(base - u.iFunctionBelowBase), sizeof function);
            if ((function & ~u.iAddressMask) == u.iFunctionTag) {
                const uintptr_t closure = uintptr_t(function & u.iAddressMask);
                std::memcpy(&upvalue, reinterpret_cast<const void*>(closure + u.iInFunction), sizeof upvalue);
                if ((upvalue & ~u.iAddressMask) == u.iUserdataTag)
                    return reinterpret_cast<void*>(uintptr_t(upvalue & u.iAddressMask) + u.iBlockOffset);
            }
        }
        return lua_touserdata(L, lua_upvalueindex(1));
    }
    // Whether FirstUpvalueUserdata reads in place in this process (tests, benchmarks).
    static bool ReadsUpvaluesInPlace() { return oUpvalues.iInFunction != 0; }

    // A slot's bits hold a plain number: every tagged value (nil, booleans,
    // light userdata, strings, tables, functions...) keeps its 17 top bits at
    // 0x1FFF2 or above, while numbers, the one quiet NaN the interpreter
    // keeps included, stay below.
    // Compared whole, not shifted: one comparison with a constant the
    // compiler keeps in a register for a row's several arguments.
    static bool IsNumberBits(uint64_t bits) { return bits < (uint64_t(0x1FFF2u) << 47); }

private:
    ScriptStackSlots() = delete;
    static int FindBaseOffset();
    static int FindGlobalsOffset();

    // How FirstUpvalueUserdata finds its answer; iInFunction 0: not learnt.
    struct UpvalueLayout {
        uintptr_t iFunctionBelowBase = 0;  // bytes from the function's slot up to the base
        uintptr_t iInFunction = 0;         // bytes from a C closure's address to its first upvalue
        uint64_t iAddressMask = 0;         // the bits of a slot that hold an object's address
        uint64_t iFunctionTag = 0;         // the other bits, for a function
        uint64_t iUserdataTag = 0;         // the same for a full userdata
        uintptr_t iBlockOffset = 0;        // bytes from a userdata's address to its block
    };
    static UpvalueLayout FindUpvalueLayout();

    // The state's base and top fields, or two null pointers (no slot) when
    // slots are not read in place: a read then fails without a test of its own.
    static const char* FieldsOf(lua_State* L) {
        return iBaseOffset != 0 ? reinterpret_cast<const char*>(L) + iBaseOffset
                                : reinterpret_cast<const char*>(kNoFields);
    }
    // Inline, as every package row reads its arguments here: the base
    // and top as the state holds them now, then the slot.
    static bool ReadBitsAt(const char* fields, int index, uint64_t& bits) {
        uintptr_t base, top;
        std::memcpy(&base, fields, sizeof base);
        std::memcpy(&top, fields + sizeof base, sizeof top);
        // Index 0 and below wrap to a slot gigabytes past any top; a top
        // below the base leaves no slot.
        const uintptr_t slot = base + uintptr_t(uint32_t(index) - 1u) * sizeof(uint64_t);
        if (slot >= top) return false;
        std::memcpy(&bits, reinterpret_cast<const void*>(slot), sizeof bits);
        return true;
    }
    static bool ReadAt(const char* fields, int index, double& value) {
        uint64_t bits;
        if (!ReadBitsAt(fields, index, bits) || !IsNumberBits(bits)) return false;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }

    static constexpr const uint64_t* kNoFields[2] = {nullptr, nullptr};

    // The offset of the base pointer in lua_State (the top follows it); 0
    // when it was not found.
    static int iBaseOffset;
    // The offset in lua_State of the field holding the globals table; 0 when
    // it was not found.
    static int iGlobalsOffset;
    static UpvalueLayout oUpvalues;
};

}  // namespace EngineCore
}  // namespace Tarvex
