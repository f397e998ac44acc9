#include "EngineCore/HighLevel/AI/AIStackWatchdog.h"

#include <signal.h>

#include <chrono>
#include <cstring>

extern "C" {
#include <lua.h>
}

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace EngineCore {

std::atomic<lua_State*> AIStackWatchdog::pPendingState{nullptr};
std::atomic<AIStackWatchdog::Hook> AIStackWatchdog::pfnPendingHook{nullptr};
std::atomic<lua_State*> AIStackWatchdog::pHookedState{nullptr};

namespace {

// A real-time signal nobody else in the engine uses.
int InterruptSignal() { return SIGRTMIN + 7; }

// Copies a name the main thread handed over into `out` (cut to fit).
void CopyName(const char* name, char* out, size_t size) {
    out[0] = '\0';
    if (!name) return;
    size_t i = 0;
    for (; i + 1 < size && name[i]; ++i) out[i] = name[i];
    out[i] = '\0';
}

}  // namespace

void AIStackWatchdog::OnSignal(int) {
    // On the main thread, between two of its instructions: LuaJIT allows a
    // hook to be set here (its own interpreter does it on ^C).
    lua_State* state = pPendingState.exchange(nullptr);
    Hook hook = pfnPendingHook.load();
    if (!state || !hook) return;
    pHookedState.store(state);
    lua_sethook(state, hook, LUA_MASKCOUNT, 1);
    // Compiled code reaches the hook only once it leaves its trace, which it
    // does at its next line when LuaJIT's profiler has flagged a sample (see
    // AIStack: the compiling state runs the profiler in line mode). Raising
    // SIGPROF flags one: this handler's mask holds it back until the hook
    // above is set, so its handler cannot write back a hook mask read before.
    // Only where the profiler's handler is installed: the default action of
    // SIGPROF ends the process.
    struct sigaction profiler;
    if (sigaction(SIGPROF, nullptr, &profiler) == 0 && profiler.sa_handler != SIG_DFL &&
        profiler.sa_handler != SIG_IGN)
        raise(SIGPROF);
}

void AIStackWatchdog::RemoveHook(lua_State* state) {
    pHookedState.store(nullptr);
    lua_sethook(state, nullptr, 0, 0);
}

void AIStackWatchdog::ForgetState(lua_State* state) {
    // Under the lock that Interrupt holds: once this returns, no interruption
    // names the state again.
    std::lock_guard<std::mutex> lock(oMutex);
    if (pState == state) pState = nullptr;
    lua_State* expected = state;
    pPendingState.compare_exchange_strong(expected, nullptr);
    expected = state;
    pHookedState.compare_exchange_strong(expected, nullptr);
}

void AIStackWatchdog::SetLimit(uint32_t milliseconds, lua_State* state, Hook hook) {
    {
        std::lock_guard<std::mutex> lock(oMutex);
        iLimitMs = milliseconds;
        bStop = milliseconds == 0;
        pState = state;
        pfnHook = hook;
        oMainThread = pthread_self();
    }
    oWake.notify_all();
    if (milliseconds == 0) {
        if (oThread.joinable()) oThread.join();
        return;
    }
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = &AIStackWatchdog::OnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGPROF);  // see OnSignal
        sigaction(InterruptSignal(), &action, nullptr);
    });
    if (!oThread.joinable()) {
        {
            const Thread::ProfilerSignalBlocked blocked;  // as the engine's workers
            oThread = std::thread(&AIStackWatchdog::Watch, this);
        }
        pthread_setname_np(oThread.native_handle(), kThreadName);
    }
}

void AIStackWatchdog::Interrupt() {
    // Under oMutex. The main thread cannot close the state meanwhile without
    // ForgetState, which empties the pending slot the handler reads.
    if (!pState || !pfnHook) return;
    pfnPendingHook.store(pfnHook);
    pPendingState.store(pState);
    pthread_kill(oMainThread, InterruptSignal());
}

void AIStackWatchdog::Watch() {
    using Clock = std::chrono::steady_clock;
    uint32_t seenSerial = 0;
    bool seen = false, reported = false;
    Clock::time_point since;
    std::unique_lock<std::mutex> lock(oMutex);
    bool interrupting = false;
    while (!bStop) {
        const uint32_t limit = iLimitMs;
        uint32_t interval = limit / 4;
        interval = interval < 10 ? 10 : interval > 1000 ? 1000 : interval;
        oWake.wait_for(lock, std::chrono::milliseconds(interrupting && interval > kInterruptAgainMs ? kInterruptAgainMs
                                                                                                 : interval));
        interrupting = false;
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
        const int64_t ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
        if (ran < int64_t(limit)) continue;
        // Past the limit: marked, and the main thread is interrupted again
        // every kInterruptAgainMs (or quarter limit, when shorter) until the
        // call ends, so that a hook lost on the way is set again.
        iTimedOutSerial.store(serial, std::memory_order_relaxed);
        Interrupt();
        interrupting = true;
        if (reported || ran < int64_t(limit) + limit / 2 + interval) continue;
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
