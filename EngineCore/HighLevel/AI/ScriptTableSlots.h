// ScriptTableSlots: a string-keyed field of a Lua table read in place, where
// the caller remembered finding it, without a call into the interpreter.
//
// A raw table look-up through the C API costs two calls (push the key, then
// rawget) and their index translations; the AI stack makes three per handler
// call (the model's table, "this", the handler). A string key lives in the
// table's hash part: an array of nodes, each holding a value and a key, whose
// address and last index the table itself holds. Where those two fields sit in
// a table, and the node's size and the places of its value and key, are learnt
// once per process from a state made for the purpose: tables of known string
// keys and number values are looked for field by field (each candidate node
// array copied through a pipe first, so that a field that is no pointer fails
// the copy instead of faulting the process), and a layout is kept
// only when it finds every key, with its value, in two tables of different
// sizes. When none is found (a library laid out otherwise), nothing is read in
// place and every look-up asks Lua.
//
// A Place says where a key was found in one table: the table's address, its
// node array's address and the node's index. Remember takes the value the
// caller's own look-up through Lua gave, and keeps a place only where that
// very value is found, so each place is checked against Lua once. A read
// trusts nothing it kept: it reads the table's node array and last index
// again, reads only inside that array, and answers only when the node still
// holds the key. A table that grew (a new node array), a key moved by a
// collision or a table replaced by another all make the read fail, and the
// caller asks Lua again. A string key is never in two nodes of one table, so
// a node holding it holds its value (nil for a removed key: the read then
// answers nil's bits, as rawget would).
//
// Promises: Read answers exactly the bits lua_rawget would push for the key,
// or false. Reads only the live table given and its current node array.
// Learning runs once, on the first Layout() call, on any thread.
#pragma once

#include <cstdint>
#include <cstring>

#include <lua.hpp>

namespace Tarvex {
namespace EngineCore {

class ScriptTableSlots {
public:
    // Where a key was found; an empty place (table 0) never reads.
    struct Place {
        uintptr_t table = 0;
        uintptr_t nodes = 0;
        uint32_t index = 0;
        uint64_t key = 0;  // the key's slot bits
    };

    // The layout of this process's library, learnt on first use.
    static const ScriptTableSlots& Layout();
    // Whether tables are read in place in this process.
    bool IsActive() const { return iNodesOffset != 0; }

    // The table's address in a table value's slot bits.
    uintptr_t TableAddress(uint64_t bits) const { return uintptr_t(bits & iAddressMask); }

    // The value bits at the place in the table at `table` (an address, as
    // lua_topointer answers it or TableAddress gives it); false when the
    // place no longer holds its key there.
    // Forced inline: left to itself the compiler keeps it out of line, and
    // the frame's kept-handler test makes three calls of it per handler
    // (callgrind: 48 instructions per object of BM_GameFrameMovingAIObjects/10000).
    __attribute__((always_inline)) bool Read(uintptr_t table, const Place& place, uint64_t& value) const {
        if (table == 0 || table != place.table) return false;
        const char* t = reinterpret_cast<const char*>(table);
        uintptr_t nodes;
        uint32_t lastIndex;
        std::memcpy(&nodes, t + iNodesOffset, sizeof nodes);
        std::memcpy(&lastIndex, t + iLastIndexOffset, sizeof lastIndex);
        if (nodes != place.nodes || place.index > lastIndex) return false;
        const char* node = reinterpret_cast<const char*>(nodes) + size_t(place.index) * iNodeSize;
        uint64_t key;
        std::memcpy(&key, node + iKeyOffset, sizeof key);
        if (key != place.key) return false;
        std::memcpy(&value, node + iValueOffset, sizeof value);
        return true;
    }

    // Looks for the key (its slot bits) among the nodes of the table at
    // `table` and keeps its place when that node holds `value` (the bits
    // Lua's own look-up gave); false otherwise (`place` emptied).
    bool Remember(uintptr_t table, uint64_t key, uint64_t value, Place& place) const;

    // A layout that reads nothing in place (tests: the calls through Lua).
    static const ScriptTableSlots& Inactive();

private:
    ScriptTableSlots() = default;
    static ScriptTableSlots Learn();

    // Offsets in a table of its node array's address and last index (the
    // node count less one), and in a node of its value and key; a nodes
    // offset of 0: nothing learnt.
    uint32_t iNodesOffset = 0;
    uint32_t iLastIndexOffset = 0;
    uint32_t iNodeSize = 0;
    uint32_t iValueOffset = 0;
    uint32_t iKeyOffset = 0;
    uint64_t iAddressMask = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
