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

}  // namespace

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

}  // namespace EngineCore
}  // namespace Tarvex
