#include "EngineCore/HighLevel/AI/AIObjectTokenTable.h"

namespace Tarvex {
namespace EngineCore {

uint32_t AIObjectTokenTable::Add(Object* object) {
    assert(object);
    if (iCount == 0xFFFFFFFEu || !Reserve(iCount + 1)) return 0;
    // Next free number; after a wrap, skip 0 and the numbers still alive.
    // Each step moves the window on by one at most, into room reserved above.
    uint32_t token = iLastToken;
    do {
        ++token;
        Cover(token);
    } while (token == 0 || Find(token));
    aWindow[token & (iWindow - 1)] = object;
    iLastToken = token;
    ++iCount;
    return token;
}

bool AIObjectTokenTable::Remove(uint32_t token) {
    if (token == 0) return false;
    if (token - iBase < iWindow) {
        Object*& slot = aWindow[token & (iWindow - 1)];
        if (!slot) return false;
        slot = nullptr;
    } else if (!oOlder.Remove(token)) {
        return false;
    }
    --iCount;
    return true;
}

void AIObjectTokenTable::RemoveAll() {
    aWindow.RemoveAll(true);
    oOlder.RemoveAll(true);
    iWindow = 0;
    iCount = 0;
}

bool AIObjectTokenTable::Reserve(uint32_t count) {
    // Every live token may end up in the older map: moving the window on
    // then never allocates.
    if (!oOlder.Reserve(count)) return false;
    if (iWindow == 0) {
        // The first window starts after the last token made: nothing older
        // is alive (no window only before the first token or after RemoveAll).
        iBase = iLastToken + 1;
        return GrowWindow(kMinWindow);
    }
    // A larger window only keeps more tokens in reach of one read: without
    // memory for it the older map answers for them.
    if (uint64_t(count) * 2 > iWindow && iWindow < kMaxWindow) GrowWindow(iWindow * 2);
    return true;
}

bool AIObjectTokenTable::GrowWindow(uint32_t size) {
    Array<Object*, kMemTagAI> grown;
    if (grown.AddEmpty(size, true) == Array<Object*, kMemTagAI>::kInvalidIndex) return false;
    const uint32_t oldMask = iWindow - 1, mask = size - 1;
    for (uint32_t i = 0; i < iWindow; ++i) {
        const uint32_t token = iBase + i;
        grown[token & mask] = aWindow[token & oldMask];
    }
    // Tokens the larger window reaches that the older map holds (numbers
    // still alive from before a wrap) move in, so each lives in one place.
    if (oOlder.GetCount() != 0) {
        for (uint32_t i = iWindow; i < size; ++i) {
            const uint32_t token = iBase + i;
            Object* older = nullptr;
            if (oOlder.Remove(token, &older)) grown[token & mask] = older;
        }
    }
    aWindow = static_cast<Array<Object*, kMemTagAI>&&>(grown);
    iWindow = size;
    return true;
}

void AIObjectTokenTable::Cover(uint32_t token) {
    if (token - iBase < iWindow) return;
    assert(token == iBase + iWindow);
    // The slot of the window's first token is the new token's: a token still
    // alive there moves to the older map (room reserved), and a number alive
    // from before a wrap comes the other way.
    Object*& slot = aWindow[token & (iWindow - 1)];
    if (slot) {
        const bool moved = oOlder.Add(iBase, slot);
        assert(moved);
        (void)moved;
    }
    slot = nullptr;
    ++iBase;
    Object* older = nullptr;
    if (oOlder.GetCount() != 0 && oOlder.Remove(token, &older)) slot = older;
}

}  // namespace EngineCore
}  // namespace Tarvex
