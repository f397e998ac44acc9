// AIStackWatchdog: names the script call that runs past its time limit where
// nothing on the main thread can stop it. The count hook and the allocator stop
// interpreted code and code that allocates; a loop LuaJIT compiled into machine
// code that allocates nothing never comes back to either, so the main thread
// cannot even say what hangs. This thread can: it logs once per call
//   "Script '<model>.<function>' runs past the time limit (N ms) in compiled
//    code, which cannot be stopped"
// when the same call has run for the limit plus a grace of half of it.
//
// Threads: Enter and Leave are the main thread's (a few plain stores); the
// watching thread only reads. It wakes every quarter of the limit (10 ms to
// 1 s) while a limit is set, and is stopped and joined by SetLimit(0) and the
// destructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Tarvex {
namespace EngineCore {

class AIStackWatchdog {
public:
    AIStackWatchdog() = default;
    ~AIStackWatchdog() { SetLimit(0); }
    AIStackWatchdog(const AIStackWatchdog&) = delete;
    AIStackWatchdog& operator=(const AIStackWatchdog&) = delete;

    // Watches calls against this limit in milliseconds; 0 stops the thread.
    void SetLimit(uint32_t milliseconds);

    // An outermost call into the scripts begins; the names must stay valid
    // until Leave (a model's name, a literal, the caller's buffer).
    void Enter(const char* model, const char* function) {
        pModel.store(model, std::memory_order_relaxed);
        pFunction.store(function, std::memory_order_relaxed);
        iSerial.store(iSerial.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        bRunning.store(true, std::memory_order_release);
    }
    void Leave() { bRunning.store(false, std::memory_order_release); }

private:
    void Watch();

    std::atomic<uint32_t> iSerial{0};
    std::atomic<bool> bRunning{false};
    std::atomic<const char*> pModel{nullptr};
    std::atomic<const char*> pFunction{nullptr};

    std::mutex oMutex;
    std::condition_variable oWake;
    std::thread oThread;
    uint32_t iLimitMs = 0;  // under oMutex
    bool bStop = false;     // under oMutex
};

}  // namespace EngineCore
}  // namespace Tarvex
