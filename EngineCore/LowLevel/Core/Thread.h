// Thread: base class of every worker thread in the engine.
//
// Start runs the subclass's Run on a new system thread. What the object
// promises is the running flag: true from Start until Run has returned, so an
// owner polling IsRunning right after Start never sees false before Run is
// over. A worker whose Run has returned may be started again. The system
// thread is joined once its Run is over (by WaitUntilStopped, the next Start or
// the destructor), so no finished thread is still tearing down its stack when
// the owner goes on (or when the process checks itself at exit).
//
// Stopping is cooperative. Run polls IsStopRequested (or a flag of its own);
// the owner calls RequestStop and WaitUntilStopped, or StopAndWait, and only then
// destroys the object. Subclass destructors that own a worker call StopAndWait
// first, before their own members go away: by the time ~Thread runs, the
// subclass part is already destroyed. ~Thread checks (see there).
//
// An owner waiting for the worker to stop is woken as Run returns, not at the
// next tick of a poll: a shut-down stops a dozen workers one after the other,
// and a 10 ms poll made each of them cost up to 10 ms (a fifth of a quit).
//
// Workers run with SIGPROF blocked, so that it reaches the main thread (see
// AIStackWatchdog: it stops compiled script code) and not their system calls.
// A thread started elsewhere gets the same by starting inside a
// Thread::ProfilerSignalBlocked scope.
//
// Thread::Mutex is the engine's only lock: a plain, non-recursive system mutex.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Tarvex {
namespace EngineCore {

class Thread {
public:
    class Mutex;

    Thread() : bRunning(false), bStopRequested(false) {}
    // Destroying a running thread is the owner's error: it is logged and asserted.
    // Without asserts the worker is asked to stop and waited for, so that it does
    // not clear its flag in freed memory; if it is still running after
    // kDestroyWaitMilliseconds the process aborts rather than free that memory.
    virtual ~Thread();

    // Marks the object running and starts the system thread; false when the
    // system refused it, or when Run has already returned. Call only while
    // IsRunning reads false.
    bool Start() { return CreateThread(); }
    bool IsRunning() const { return bRunning.load(std::memory_order_acquire); }

    // Stop request for Run to poll; Start clears it.
    void RequestStop() { bStopRequested.store(true, std::memory_order_release); }
    bool IsStopRequested() const { return bStopRequested.load(std::memory_order_acquire); }
    // Waits until IsRunning reads false (the worker wakes it as it ends) or the
    // time is up; true when the worker is not running.
    bool WaitUntilStopped(uint32_t timeoutMilliseconds) const;
    // RequestStop, then WaitUntilStopped.
    bool StopAndWait(uint32_t timeoutMilliseconds) {
        RequestStop();
        return WaitUntilStopped(timeoutMilliseconds);
    }

    // Sleeps at least that long (resuming after signals); 0 yields the processor.
    static void Sleep(uint32_t milliseconds);
    static void SleepMicroseconds(uint32_t microseconds);

    // Blocks SIGPROF in the calling thread for its scope, then gives back the
    // mask it had: a thread started inside it (which inherits its creator's
    // mask) begins with SIGPROF blocked. SIGPROF is for the main thread: the
    // AI watchdog raises it there to stop compiled script code, and the
    // profiler whose handler that needs keeps a process-wide timer (set days
    // out), whose signal would otherwise break into another thread's waits
    // and reads with EINTR.
    class ProfilerSignalBlocked {
    public:
        ProfilerSignalBlocked() {
            sigset_t profiler;
            sigemptyset(&profiler);
            sigaddset(&profiler, SIGPROF);
            pthread_sigmask(SIG_BLOCK, &profiler, &oBefore);
        }
        ~ProfilerSignalBlocked() { pthread_sigmask(SIG_SETMASK, &oBefore, nullptr); }
        ProfilerSignalBlocked(const ProfilerSignalBlocked&) = delete;
        ProfilerSignalBlocked& operator=(const ProfilerSignalBlocked&) = delete;

    private:
        sigset_t oBefore;
    };

    // Test hook: while set, the system thread creation is made to fail.
    static void SetFailCreateForTesting(bool fail) {
        bFailCreateForTesting.store(fail, std::memory_order_relaxed);
    }

    static constexpr uint32_t kDestroyWaitMilliseconds = 10000;

protected:
    // The worker's body; its result is the system thread's exit value.
    virtual int32_t Run() = 0;

    bool CreateThread();
    // Clears the running flag and wakes the owners waiting for it; the
    // worker's last touch of the object.
    void ExitThread();

private:
    static void* EntryPoint(void* object);
    // Joins the last system thread once its Run is over; at most once per Start.
    void JoinFinished() const;

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    std::atomic<bool> bRunning;
    std::atomic<bool> bStopRequested;
    // The last started system thread, until it is joined.
    mutable pthread_t hThread{};
    mutable std::atomic<bool> bJoinable{false};
    // What WaitUntilStopped sleeps on: ExitThread clears the flag under the lock
    // and signals, so a waiter between its look at the flag and its sleep
    // cannot miss the end.
    mutable std::mutex oStopMutex;
    mutable std::condition_variable oStopped;
    static std::atomic<bool> bFailCreateForTesting;
};

}  // namespace EngineCore
}  // namespace Tarvex

#include "EngineCore/LowLevel/Core/ThreadMutex.h"
