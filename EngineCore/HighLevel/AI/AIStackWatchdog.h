// AIStackWatchdog: the clock of the AI stack's time limit, on a thread of its
// own, so that the calls themselves pay nothing for it (a count hook installed
// for good would double the cost of interpreted script code).
//
// When the same call into the scripts has run for the limit, the watchdog marks
// it timed out and interrupts the main thread with a signal whose handler
// installs the stack's count hook in the call's Lua state (as LuaJIT's own
// command line does on ^C); the hook then stops the call. Code LuaJIT compiled
// into machine code does not run hooks: the handler also raises SIGPROF, whose
// handler (LuaJIT's profiler, which runs in the compiling state, see AIStack)
// makes compiled code leave its trace at its next line, where the hook runs.
// Should a call still run half a limit later all the same, the watchdog logs
// once
//   "Script '<model>.<function>' runs past the time limit (N ms) in compiled
//    code, which cannot be stopped".
//
// The hook can be lost: LuaJIT's profiler reads the state's hook mask and
// writes it back around each sample, and a hook set in between is gone. So
// once past the limit the watchdog interrupts the main thread again at every
// wake until the call ends, and wakes then at least every 100 ms.
//
// Threads: Enter and Leave are the main thread's (a few plain stores); the
// watching thread reads them. It wakes every quarter of the limit (10 ms to
// 1 s) while a limit is set, and is stopped and joined by SetLimit(0) and the
// destructor. Made and used on the main thread, which is the one interrupted.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct lua_State;
struct lua_Debug;

namespace Tarvex {
namespace EngineCore {

class AIStackWatchdog {
public:
    using Hook = void (*)(lua_State*, lua_Debug*);

    // The watching thread's name (in debuggers, /proc).
    static constexpr const char* kThreadName = "tvx-ai-watchdog";

    AIStackWatchdog() = default;
    ~AIStackWatchdog() { SetLimit(0, nullptr, nullptr); }
    AIStackWatchdog(const AIStackWatchdog&) = delete;
    AIStackWatchdog& operator=(const AIStackWatchdog&) = delete;

    // Watches calls into `state` against this limit in milliseconds, and
    // installs `hook` there to stop one; 0 stops the thread.
    void SetLimit(uint32_t milliseconds, lua_State* state, Hook hook);
    // The state is about to be closed: no interruption may reach it any more.
    void ForgetState(lua_State* state);
    // Removes a hook an interruption installed in `state` (main thread).
    static void RemoveHook(lua_State* state);

    // An outermost call into the scripts begins; the names must stay valid
    // until Leave (a model's name, a literal, the caller's buffer).
    void Enter(const char* model, const char* function) {
        pModel.store(model, std::memory_order_relaxed);
        pFunction.store(function, std::memory_order_relaxed);
        iSerial.store(iSerial.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        bRunning.store(true, std::memory_order_release);
    }
    // The call ended. A hook an interruption installed stays until the stack
    // reports the stop, or removes itself at the next call's first instruction.
    void Leave() { bRunning.store(false, std::memory_order_release); }
    // The names of the current (or last) call.
    const char* GetModelName() const { return pModel.load(std::memory_order_relaxed); }
    const char* GetFunctionName() const { return pFunction.load(std::memory_order_relaxed); }
    // Whether the running call was found past the limit.
    bool IsCurrentCallTimedOut() const {
        return iTimedOutSerial.load(std::memory_order_relaxed) == iSerial.load(std::memory_order_relaxed);
    }

private:
    // The longest wait between two interruptions of a call past its limit.
    static constexpr uint32_t kInterruptAgainMs = 100;

    void Watch();
    void Interrupt();
    static void OnSignal(int);

    std::atomic<uint32_t> iSerial{0};
    std::atomic<uint32_t> iTimedOutSerial{0xFFFFFFFFu};
    std::atomic<bool> bRunning{false};
    std::atomic<const char*> pModel{nullptr};
    std::atomic<const char*> pFunction{nullptr};

    std::mutex oMutex;
    std::condition_variable oWake;
    std::thread oThread;
    uint32_t iLimitMs = 0;         // under oMutex
    bool bStop = false;            // under oMutex
    lua_State* pState = nullptr;   // under oMutex
    Hook pfnHook = nullptr;        // under oMutex
    pthread_t oMainThread{};       // under oMutex

    // The state an interruption is to hook, and the state it hooked.
    static std::atomic<lua_State*> pPendingState;
    static std::atomic<Hook> pfnPendingHook;
    static std::atomic<lua_State*> pHookedState;
};

}  // namespace EngineCore
}  // namespace Tarvex
