// AIObjectTokenTable: makes AIObjectTokens' tokens and finds the object of
// one. Tokens are numbered in increasing order and most of those alive are
// recent, so the latest tokens sit in a window: a plain array indexed by a
// token's low bits, where a look-up is one read and tokens made one after
// another lie side by side (a script walking its objects in order reads the
// array in order; an open-addressing hash over every token scattered them
// over a block larger than the caches). A live token the window has moved
// past waits in an IntegerSlotMap.
//
// Promises:
//  - Find answers the object stored with a token until it is removed, and
//    null for any other number (0, removed, never made). A removed token's
//    number is not made again until the 32-bit counter wraps; then 0 and
//    the numbers still alive are skipped.
//  - Add either makes a token or answers 0 with nothing changed (no memory).
//    Find and Remove never allocate.
//  - Memory: the window holds at least twice the live tokens (1024 at
//    least, doubled as they grow, 8 bytes a token); the older tokens' map
//    keeps room for every live one, as the hash it replaced did.
// Main thread only, like AIObjectTokens.
#pragma once

#include <cassert>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerSlotMap.h"

namespace Tarvex {
namespace EngineCore {

class Object;

class AIObjectTokenTable {
public:
    // `lastToken`: the number after which tokens are made (tests start near the wrap).
    explicit AIObjectTokenTable(uint32_t lastToken = 0) : iLastToken(lastToken) {}
    AIObjectTokenTable(const AIObjectTokenTable&) = delete;
    AIObjectTokenTable& operator=(const AIObjectTokenTable&) = delete;

    // A new token for `object` (not null); 0 when memory is short.
    uint32_t Add(Object* object);
    Object* Find(uint32_t token) const {
        if (token - iBase < iWindow) return aWindow[token & (iWindow - 1)];
        Object* const* older = oOlder.Find(token);
        return older ? *older : nullptr;
    }
    // Forgets the token; false when it is not alive.
    bool Remove(uint32_t token);
    // Forgets every token; the numbering goes on from the last one made.
    void RemoveAll();
    uint32_t GetCount() const { return iCount; }
    uint32_t GetLastToken() const { return iLastToken; }

private:
    static constexpr uint32_t kMinWindow = 1024;
    static constexpr uint32_t kMaxWindow = 1u << 30;
    // Room for `count` live tokens: the older map's, and a window twice that
    // where it can grow. False when the map cannot have its room.
    bool Reserve(uint32_t count);
    // A window of `size` slots from the same first token, the old one's
    // tokens moved over; false (nothing changed) when memory is short.
    bool GrowWindow(uint32_t size);
    // Moves the window on to hold `token`, the one after its last or inside it.
    void Cover(uint32_t token);

    Array<Object*, kMemTagAI> aWindow;  // iWindow slots, a power of two
    IntegerSlotMap<uint32_t, Object*, kMemTagAI> oOlder;
    uint32_t iBase = 0;    // the window holds tokens iBase .. iBase + iWindow - 1
    uint32_t iWindow = 0;  // 0: no window yet (or RemoveAll)
    uint32_t iLastToken;
    uint32_t iCount = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
