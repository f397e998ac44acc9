// LogRepeatFilter: holds back repeats of the same line on a copy of the log
// (the player's terminal), the way LogLimiter holds back repeats of one kind of
// line: the first goes out, then at most one a second, that one telling how
// many like it were held back. The log file itself keeps every line; only the
// copy is filtered.
//
// A kind is a level and a text (texts that agree in their first kTextBytes - 1
// bytes are one kind). The filter remembers the kSlots kinds seen last; a new
// kind takes the slot used longest ago, whose held count is then forgotten.
// Nothing is allocated per line. Any thread: one lock guards the slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "EngineCore/LowLevel/Core/LogLimiter.h"

namespace Tarvex {
namespace EngineCore {

class LogRepeatFilter {
public:
    static constexpr int kSlots = 32;
    static constexpr size_t kTextBytes = 256;

    // Receives each kind that has lines held back: its level, its text (cut to
    // kTextBytes - 1 bytes) and how many lines were held back.
    using Report = void (*)(int32_t level, const char* text, uint32_t held, void* data);

    LogRepeatFilter() = default;
    LogRepeatFilter(const LogRepeatFilter&) = delete;
    LogRepeatFilter& operator=(const LogRepeatFilter&) = delete;

    // True when a line of this level and text may go out now; `held` then
    // receives how many of its kind were held back since its last one. False
    // counts this one as held.
    bool Allow(int32_t level, const char* text, uint32_t& held);
    // Reports every kind with lines held back and clears their counts: the end
    // of a run tells what its last second held back. `report` runs under the
    // filter's lock: it must not log through this filter.
    void Flush(Report report, void* data);

private:
    struct Slot {
        bool used = false;
        int32_t level = 0;
        uint64_t lastUse = 0;
        char text[kTextBytes] = {};
        LogLimiter limiter;
    };

    Slot& SlotFor(int32_t level, const char* text);

    std::mutex oMutex;
    uint64_t iUses = 0;
    Slot aSlots[kSlots];
};

}  // namespace EngineCore
}  // namespace Tarvex
