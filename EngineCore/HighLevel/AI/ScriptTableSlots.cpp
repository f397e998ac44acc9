#include "EngineCore/HighLevel/AI/ScriptTableSlots.h"

#include <unistd.h>

#include "EngineCore/HighLevel/AI/ScriptStackSlots.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The probe tables: this many string keys each, number values.
constexpr int kTableProbeKeys[] = {1, 5};
constexpr int kTableProbeCount = 2;
constexpr int kMaxTableProbeKeys = 5;
// Fields looked at in a table (its header is well past these), node sizes
// and the largest node array a probe table can have.
constexpr uint32_t kFirstTableField = 8, kLastTableField = 56;
constexpr uint32_t kTableProbeNodeSizes[] = {24, 32};
constexpr uint32_t kMaxProbeLastIndex = 15;
constexpr uint64_t kTableAddressMasks[] = {(uint64_t(1) << 47) - 1, 0xFFFFFFFFull};

struct TableProbe {
    uintptr_t address = 0;  // lua_topointer's answer
    uint64_t bits = 0;      // the table's slot bits
    int count = 0;
    uint64_t keys[kMaxTableProbeKeys] = {};
    uint64_t values[kMaxTableProbeKeys] = {};
};

struct TableLayoutCandidate {
    uint32_t nodesOffset, lastIndexOffset, nodeSize, valueOffset, keyOffset;
};

// A candidate's node array is copied through a pipe before it is looked at:
// a field that is no pointer (or points to memory not mapped) fails the
// write with EFAULT instead of faulting the process.
struct ProbeCopier {
    int fds[2] = {-1, -1};
    ProbeCopier() {
        if (pipe(fds) != 0) fds[0] = fds[1] = -1;
    }
    ~ProbeCopier() {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    bool Copy(uintptr_t from, size_t size, char* to) const {
        if (fds[1] < 0 || write(fds[1], reinterpret_cast<const void*>(from), size) != ssize_t(size)) return false;
        return read(fds[0], to, size) == ssize_t(size);
    }
};

// Whether the candidate finds every key of the probe once, with its value.
bool CandidateFits(const TableLayoutCandidate& c, const TableProbe& probe, const ProbeCopier& copier) {
    const char* t = reinterpret_cast<const char*>(probe.address);
    uintptr_t nodes;
    uint32_t last;
    std::memcpy(&nodes, t + c.nodesOffset, sizeof nodes);
    std::memcpy(&last, t + c.lastIndexOffset, sizeof last);
    // Only a small power-of-two node count that holds every key is followed.
    if (nodes == 0 || nodes % 8 != 0 || last > kMaxProbeLastIndex || (last & (last + 1)) != 0 ||
        last + 1 < uint32_t(probe.count))
        return false;
    char copy[(kMaxProbeLastIndex + 1) * 32];
    if (!copier.Copy(nodes, size_t(last + 1) * c.nodeSize, copy)) return false;
    for (int i = 0; i < probe.count; ++i) {
        int found = 0;
        for (uint32_t j = 0; j <= last; ++j) {
            const char* node = copy + size_t(j) * c.nodeSize;
            uint64_t key, value;
            std::memcpy(&key, node + c.keyOffset, sizeof key);
            std::memcpy(&value, node + c.valueOffset, sizeof value);
            if (key == probe.keys[i]) {
                if (value != probe.values[i]) return false;
                ++found;
            }
        }
        if (found != 1) return false;
    }
    return true;
}

struct TableLayoutResult {
    TableLayoutCandidate layout{};
    uint64_t mask = 0;
    bool found = false;
};

// Fills the probe tables on the function's own stack and looks for the one
// layout that reads them all.
int ProbeTables(lua_State* L) {
    auto* result = static_cast<TableLayoutResult*>(lua_touserdata(L, lua_upvalueindex(1)));
    TableProbe probes[kTableProbeCount];
    static const char* const kKeys[kMaxTableProbeKeys] = {"tvxProbeA", "tvxProbeB", "tvxProbeC", "tvxProbeD",
                                                         "tvxProbeE"};
    for (int p = 0; p < kTableProbeCount; ++p) {
        TableProbe& probe = probes[p];
        lua_newtable(L);
        const int table = lua_gettop(L);
        probe.count = kTableProbeKeys[p];
        for (int i = 0; i < probe.count; ++i) {
            const double value = 1.25 + p * 10 + i;
            std::memcpy(&probe.values[i], &value, sizeof value);
            lua_pushstring(L, kKeys[i]);
            if (!ScriptStackSlots::ReadBits(L, lua_gettop(L), probe.keys[i])) return 0;
            lua_pushnumber(L, value);
            lua_rawset(L, table);
        }
        probe.address = reinterpret_cast<uintptr_t>(lua_topointer(L, table));
        if (!ScriptStackSlots::ReadBits(L, table, probe.bits)) return 0;
    }
    for (uint64_t mask : kTableAddressMasks) {
        bool all = true;
        for (const TableProbe& probe : probes) all = all && (probe.bits & mask) == probe.address;
        if (all) result->mask = mask;
    }
    if (result->mask == 0) return 0;
    const ProbeCopier copier;
    int fits = 0;
    for (uint32_t nodes = kFirstTableField; nodes <= kLastTableField; nodes += 8)
        for (uint32_t last = kFirstTableField; last <= kLastTableField + 4; last += 4) {
            if (last + 4 > nodes && last < nodes + 8) continue;  // overlaps the address
            for (uint32_t size : kTableProbeNodeSizes)
                for (uint32_t valueFirst = 0; valueFirst < 2; ++valueFirst) {
                    const TableLayoutCandidate c{nodes, last, size, valueFirst ? 0u : 8u, valueFirst ? 8u : 0u};
                    bool all = true;
                    for (const TableProbe& probe : probes) all = all && CandidateFits(c, probe, copier);
                    if (all) {
                        result->layout = c;
                        ++fits;
                    }
                }
        }
    // Two layouts that both read the probes leave the choice open: none is kept.
    result->found = fits == 1;
    return 0;
}

}  // namespace

ScriptTableSlots ScriptTableSlots::Learn() {
    ScriptTableSlots slots;
    // Reads the probes' slots in place: without that, nothing is learnt.
    if (!ScriptStackSlots::IsActive()) return slots;
    lua_State* L = luaL_newstate();
    if (!L) return slots;
    TableLayoutResult result;
    lua_pushlightuserdata(L, &result);
    lua_pushcclosure(L, &ProbeTables, 1);
    const bool ran = lua_pcall(L, 0, 0, 0) == 0;
    lua_close(L);
    if (!ran || !result.found) return slots;
    slots.iNodesOffset = result.layout.nodesOffset;
    slots.iLastIndexOffset = result.layout.lastIndexOffset;
    slots.iNodeSize = result.layout.nodeSize;
    slots.iValueOffset = result.layout.valueOffset;
    slots.iKeyOffset = result.layout.keyOffset;
    slots.iAddressMask = result.mask;
    return slots;
}

const ScriptTableSlots& ScriptTableSlots::Layout() {
    static const ScriptTableSlots layout = Learn();
    return layout;
}

const ScriptTableSlots& ScriptTableSlots::Inactive() {
    static const ScriptTableSlots none;
    return none;
}

bool ScriptTableSlots::Remember(uintptr_t table, uint64_t key, uint64_t value, Place& place) const {
    place = Place();
    if (!IsActive() || table == 0) return false;
    const char* t = reinterpret_cast<const char*>(table);
    uintptr_t nodes;
    uint32_t lastIndex;
    std::memcpy(&nodes, t + iNodesOffset, sizeof nodes);
    std::memcpy(&lastIndex, t + iLastIndexOffset, sizeof lastIndex);
    if (nodes == 0) return false;
    for (uint32_t j = 0; j <= lastIndex; ++j) {
        const char* node = reinterpret_cast<const char*>(nodes) + size_t(j) * iNodeSize;
        uint64_t k, v;
        std::memcpy(&k, node + iKeyOffset, sizeof k);
        if (k != key) continue;
        std::memcpy(&v, node + iValueOffset, sizeof v);
        if (v != value) return false;
        place = Place{table, nodes, j, key};
        return true;
    }
    return false;
}

}  // namespace EngineCore
}  // namespace Tarvex
