#include "EngineCore/HighLevel/AI/AIStackWatchdog.h"

#include <chrono>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Copies a name the main thread handed over into `out` (cut to fit).
void CopyName(const char* name, char* out, size_t size) {
    out[0] = '\0';
    if (!name) return;
    size_t i = 0;
    for (; i + 1 < size && name[i]; ++i) out[i] = name[i];
    out[i] = '\0';
}

}  // namespace

void AIStackWatchdog::SetLimit(uint32_t milliseconds) {
    {
        std::lock_guard<std::mutex> lock(oMutex);
        iLimitMs = milliseconds;
        bStop = milliseconds == 0;
    }
    oWake.notify_all();
    if (milliseconds == 0) {
        if (oThread.joinable()) oThread.join();
        return;
    }
    if (!oThread.joinable()) oThread = std::thread(&AIStackWatchdog::Watch, this);
}

void AIStackWatchdog::Watch() {
    using Clock = std::chrono::steady_clock;
    uint32_t seenSerial = 0;
    bool seen = false, reported = false;
    Clock::time_point since;
    std::unique_lock<std::mutex> lock(oMutex);
    while (!bStop) {
        const uint32_t limit = iLimitMs;
        uint32_t interval = limit / 4;
        interval = interval < 10 ? 10 : interval > 1000 ? 1000 : interval;
        oWake.wait_for(lock, std::chrono::milliseconds(interval));
        if (bStop) break;
        if (!bRunning.load(std::memory_order_acquire)) {
            seen = false;
            continue;
        }
        const uint32_t serial = iSerial.load(std::memory_order_acquire);
        if (!seen || serial != seenSerial) {
            seen = true;
            reported = false;
            seenSerial = serial;
            since = Clock::now();
            continue;
        }
        const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
        if (reported || ran < int64_t(limit) + limit / 2) continue;
        char model[128], function[128];
        CopyName(pModel.load(std::memory_order_relaxed), model, sizeof(model));
        CopyName(pFunction.load(std::memory_order_relaxed), function, sizeof(function));
        // Still the same call: the names were valid while they were copied.
        if (!bRunning.load(std::memory_order_acquire) || iSerial.load(std::memory_order_acquire) != serial)
            continue;
        reported = true;
        Log::WarningF(Log::kScripting,
                      "Script '%s%s%s' runs past the time limit (%u ms) in compiled code, which cannot be stopped",
                      model, model[0] ? "." : "", function[0] ? function : "(command)", limit);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
