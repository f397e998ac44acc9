/*
 * Maps a line to a slot by level and text and leaves the decision to that slot's LogLimiter. Allow
 * and Flush take the lock, and SlotFor relies on it being held. Allow stamps the slot from a
 * running use counter, which is how a later search finds the oldest.
 */
#include "EngineCore/LowLevel/Core/LogRepeatFilter.h"

#include <cstring>

namespace Tarvex {
namespace EngineCore {

LogRepeatFilter::Slot& LogRepeatFilter::SlotFor(int32_t level, const char* text) {
    Slot* oldest = &aSlots[0];
    for (Slot& slot : aSlots) {
        if (slot.used && slot.level == level && std::strncmp(slot.text, text, kTextBytes - 1) == 0) return slot;
        // The first free slot, else the one used longest ago.
        if (oldest->used && (!slot.used || slot.lastUse < oldest->lastUse)) oldest = &slot;
    }
    Slot& slot = *oldest;
    slot.used = true;
    slot.level = level;
    // strncpy writes no terminator when the text fills the space, hence the next line.
    std::strncpy(slot.text, text, kTextBytes - 1);
    slot.text[kTextBytes - 1] = '\0';
    // Without this the previous kind's tick could hold back the first line of the new kind.
    slot.limiter.Reset();
    return slot;
}

bool LogRepeatFilter::Allow(int32_t level, const char* text, uint32_t& held) {
    if (!text) text = "";
    std::lock_guard<std::mutex> lock(oMutex);
    Slot& slot = SlotFor(level, text);
    slot.lastUse = ++iUses;
    return slot.limiter.Allow(held);
}

void LogRepeatFilter::Flush(Report report, void* data) {
    std::lock_guard<std::mutex> lock(oMutex);
    for (Slot& slot : aSlots) {
        const uint32_t held = slot.used ? slot.limiter.GetHeld() : 0;
        if (held == 0) continue;
        // The next line of this kind goes out, and counts from 0.
        slot.limiter.Reset();
        if (report) report(slot.level, slot.text, held, data);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
