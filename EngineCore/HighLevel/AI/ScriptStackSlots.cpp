#include "EngineCore/HighLevel/AI/ScriptStackSlots.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The values a probe call is given: numbers where `kNumbers` says so.
constexpr double kProbeNumbers[] = {1.5, -2.25, 1e300, 0.0, -0.0, 3.0};
// The fields looked at: pointer pairs well inside any lua_State.
constexpr int kFirstOffset = 8, kLastOffset = 64;

struct ProbeResult {
    int offset = 0;
};

// Pushes the probe's arguments: numbers and non-numbers alternating, `count`
// of them (8 at most).
void PushProbeArguments(lua_State* L, int count) {
    static char marker;
    for (int i = 0; i < count; ++i) {
        switch (i) {
            case 0: lua_pushnumber(L, kProbeNumbers[0]); break;
            case 1: lua_pushstring(L, "7"); break;
            case 2: lua_pushnumber(L, kProbeNumbers[1]); break;
            case 3: lua_pushnil(L); break;
            case 4: lua_pushnumber(L, kProbeNumbers[2]); break;
            case 5: lua_pushboolean(L, 1); break;
            case 6: lua_pushlightuserdata(L, &marker); break;
            default: lua_newtable(L); break;
        }
    }
}

bool ProbeSlotIsNumber(int i) { return i == 0 || i == 2 || i == 4; }
double ProbeSlotNumber(int i) { return kProbeNumbers[i / 2]; }

// The offset whose pointer pair spans exactly this call's arguments, each
// told apart as a number (with its bits) or not; 0 when none does.
int FindOffsetInCall(lua_State* L) {
    const int count = lua_gettop(L);
    const char* state = reinterpret_cast<const char*>(L);
    for (int offset = kFirstOffset; offset <= kLastOffset; offset += 8) {
        uintptr_t base, top;
        std::memcpy(&base, state + offset, sizeof base);
        std::memcpy(&top, state + offset + 8, sizeof top);
        // Only a pair exactly `count` slots apart is followed.
        if (base == 0 || base % 8 != 0 || top < base || top - base != uintptr_t(count) * 8) continue;
        const uint64_t* slots = reinterpret_cast<const uint64_t*>(base);
        bool all = true;
        for (int i = 0; i < count && all; ++i) {
            if (ProbeSlotIsNumber(i)) {
                const double expected = ProbeSlotNumber(i);
                uint64_t bits;
                std::memcpy(&bits, &expected, sizeof bits);
                all = slots[i] == bits && ScriptStackSlots::IsNumberBits(slots[i]);
            } else {
                all = !ScriptStackSlots::IsNumberBits(slots[i]);
            }
        }
        if (all) return offset;
    }
    return 0;
}

int ProbeFunction(lua_State* L) {
    auto* result = static_cast<ProbeResult*>(lua_touserdata(L, lua_upvalueindex(1)));
    result->offset = FindOffsetInCall(L);
    return 0;
}

// The offset found by a call with `count` arguments, or 0.
int ProbeWith(lua_State* L, int count) {
    ProbeResult result;
    lua_pushlightuserdata(L, &result);
    lua_pushcclosure(L, &ProbeFunction, 1);
    PushProbeArguments(L, count);
    if (lua_pcall(L, count, 0, 0) != 0) {
        lua_settop(L, 0);
        return 0;
    }
    return result.offset;
}

// The field that holds the globals table lies past the stack's pointers.
constexpr int kLastGlobalsOffset = 96;

// The offset of the field that holds the address lua_topointer gives for the
// globals and follows when the globals are replaced (by the registry, which
// needs no allocation); 0 when no field does.
int FindGlobalsOffsetIn(lua_State* L) {
    const char* state = reinterpret_cast<const char*>(L);
    const void* globals = lua_topointer(L, LUA_GLOBALSINDEX);
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    if (!globals || !registry || globals == registry) return 0;
    for (int offset = kFirstOffset; offset <= kLastGlobalsOffset; offset += 8) {
        const void* field;
        std::memcpy(&field, state + offset, sizeof field);
        if (field != globals) continue;
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
        lua_replace(L, LUA_GLOBALSINDEX);
        std::memcpy(&field, state + offset, sizeof field);
        const bool follows = field == registry && lua_topointer(L, LUA_GLOBALSINDEX) == registry;
        lua_replace(L, LUA_GLOBALSINDEX);  // the globals back
        if (follows) return offset;
    }
    return 0;
}

// The upvalues of an upvalue probe: its full userdata first, then where it
// writes what it found, then numbers up to kProbeUpvalues (the closure is
// made large enough that every offset looked at lies inside it).
constexpr int kProbeUpvalues = 8;
// The offsets from a closure's address looked at for its first upvalue, and
// from the base for the running function's slot.
constexpr uintptr_t kLastInFunction = 64, kLastBelowBase = 24;
// The address bits of a slot: 47 (64-bit object references) or 32 (32-bit ones).
constexpr uint64_t kAddressMasks[] = {(uint64_t(1) << 47) - 1, 0xFFFFFFFFu};

struct UpvalueProbe {
    uintptr_t functionBelowBase = 0, inFunction = 0, blockOffset = 0;
    uint64_t addressMask = 0, functionTag = 0, userdataTag = 0;
    bool found = false;
};

// The bits of the value on top of the stack (popped); false when unreadable.
bool PopTopBits(lua_State* L, uint64_t& bits) {
    const bool read = ScriptStackSlots::ReadBits(L, lua_gettop(L), bits);
    lua_pop(L, 1);
    return read;
}

// Finds, inside the running probe closure, where its function and its first
// upvalue lie (see ScriptStackSlots::FirstUpvalueUserdata), from what Lua
// answers for them: the closure's address (the debug interface pushes the
// running function), the slots' bits of both as pushed copies, and the block
// lua_touserdata gives.
int UpvalueProbeFunction(lua_State* L) {
    auto* probe = static_cast<UpvalueProbe*>(lua_touserdata(L, lua_upvalueindex(2)));
    void* block = lua_touserdata(L, lua_upvalueindex(1));
    uint64_t userdataBits = 0, functionBits = 0, secondBits = 0;
    lua_Debug ar;
    if (!probe || !block || !lua_checkstack(L, 2) || !lua_getstack(L, 0, &ar) || !lua_getinfo(L, "f", &ar))
        return 0;
    const uintptr_t closure = reinterpret_cast<uintptr_t>(lua_topointer(L, -1));
    if (!PopTopBits(L, functionBits)) return 0;
    lua_pushvalue(L, lua_upvalueindex(1));
    if (!PopTopBits(L, userdataBits)) return 0;
    lua_pushvalue(L, lua_upvalueindex(2));
    if (!PopTopBits(L, secondBits)) return 0;
    const uintptr_t base = ScriptStackSlots::Span(L).FindFirstSlots(0);
    if (base == 0) return 0;
    for (const uint64_t mask : kAddressMasks) {
        if ((functionBits & mask) != closure) continue;
        UpvalueProbe found;
        found.addressMask = mask;
        found.functionTag = functionBits & ~mask;
        found.userdataTag = userdataBits & ~mask;
        found.blockOffset = reinterpret_cast<uintptr_t>(block) - uintptr_t(userdataBits & mask);
        for (uintptr_t below = 8; below <= kLastBelowBase && !found.functionBelowBase; below += 8)
            if (ScriptStackSlots::Span::BitsAt(base - below) == functionBits) found.functionBelowBase = below;
        // The first upvalue, the second right after it.
        for (uintptr_t at = 8; at <= kLastInFunction && !found.inFunction; at += 8)
            if (ScriptStackSlots::Span::BitsAt(closure + at) == userdataBits &&
                ScriptStackSlots::Span::BitsAt(closure + at + 8) == secondBits)
                found.inFunction = at;
        found.found = found.functionBelowBase != 0 && found.inFunction != 0 && found.functionTag != 0 &&
                      found.userdataTag != found.functionTag && found.blockOffset < 256;
        if (found.found) *probe = found;
        return 0;
    }
    return 0;
}

// What a probe called with `arguments` arguments found, a block of `size`
// bytes as its userdata; found false when it found nothing or failed.
UpvalueProbe ProbeUpvalues(lua_State* L, int arguments, size_t size) {
    UpvalueProbe probe;
    // Values below the probe: the slots under its base belong to the stack.
    lua_pushnil(L);
    lua_pushnil(L);
    if (!lua_newuserdata(L, size)) return probe;
    lua_pushlightuserdata(L, &probe);
    for (int i = 2; i < kProbeUpvalues; ++i) lua_pushnumber(L, double(i));
    lua_pushcclosure(L, &UpvalueProbeFunction, kProbeUpvalues);
    for (int i = 0; i < arguments; ++i) lua_pushnumber(L, double(i));
    if (lua_pcall(L, arguments, 0, 0) != 0) probe.found = false;
    lua_settop(L, 0);
    return probe;
}

}  // namespace

ScriptStackSlots::UpvalueLayout ScriptStackSlots::FindUpvalueLayout() {
    UpvalueLayout layout;
    if (iBaseOffset == 0) return layout;
    lua_State* L = luaL_newstate();
    if (!L) return layout;
    const UpvalueProbe first = ProbeUpvalues(L, 0, 16), second = ProbeUpvalues(L, 3, 200);
    lua_close(L);
    const bool same = first.found && second.found && first.functionBelowBase == second.functionBelowBase &&
                      first.inFunction == second.inFunction && first.addressMask == second.addressMask &&
                      first.functionTag == second.functionTag && first.userdataTag == second.userdataTag &&
                      first.blockOffset == second.blockOffset;
    if (!same) return layout;
    layout.iFunctionBelowBase = first.functionBelowBase;
    layout.iAddressMask = first.addressMask;
    layout.iFunctionTag = first.functionTag;
    layout.iUserdataTag = first.userdataTag;
    layout.iBlockOffset = first.blockOffset;
    layout.iInFunction = first.inFunction;
    return layout;
}

int ScriptStackSlots::FindBaseOffset() {
    lua_State* L = luaL_newstate();
    if (!L) return 0;
    const int first = ProbeWith(L, 8), second = ProbeWith(L, 5);
    lua_close(L);
    return first != 0 && first == second ? first : 0;
}

int ScriptStackSlots::FindGlobalsOffset() {
    lua_State* L = luaL_newstate();
    if (!L) return 0;
    const int offset = FindGlobalsOffsetIn(L);
    lua_close(L);
    return offset;
}

// Learnt before main: until then (other statics), every read asks lua_tonumber.
int ScriptStackSlots::iBaseOffset = ScriptStackSlots::FindBaseOffset();
int ScriptStackSlots::iGlobalsOffset = ScriptStackSlots::FindGlobalsOffset();
// After the base, which it reads.
ScriptStackSlots::UpvalueLayout ScriptStackSlots::oUpvalues = ScriptStackSlots::FindUpvalueLayout();

}  // namespace EngineCore
}  // namespace Tarvex
