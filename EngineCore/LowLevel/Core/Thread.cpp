#include "EngineCore/LowLevel/Core/Thread.h"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

std::atomic<bool> Thread::bFailCreateForTesting{false};

Thread::~Thread() {
    if (!IsRunning()) {
        JoinFinished();
        return;
    }
    // The owner should have stopped the worker: the subclass part is already
    // destroyed, and Run may still be using it. Debug builds stop here.
    Log::Error(Log::kNone, "Thread destroyed while its worker is running");
    assert(!"Thread destroyed while running: stop it and wait first (StopAndWait)");
    // Otherwise keep at least the base part alive until the worker has cleared
    // its running flag, which it writes after Run returns.
    if (StopAndWait(kDestroyWaitMilliseconds)) return;  // joined there
    Log::Error(Log::kNone, "Thread worker did not stop: aborting rather than freeing it");
    std::abort();
}

void Thread::JoinFinished() const {
    if (IsRunning() || !bJoinable.exchange(false, std::memory_order_acq_rel)) return;
    // Never join from the worker itself (an object restarted or destroyed by
    // its own thread): detach it instead, it is ending anyway.
    if (pthread_equal(hThread, pthread_self()))
        pthread_detach(hThread);
    else
        pthread_join(hThread, nullptr);
}

bool Thread::CreateThread() {
    JoinFinished();
    bStopRequested.store(false, std::memory_order_relaxed);
    // Running before the thread exists: an owner polling right after Start must
    // not see false until Run has returned.
    bRunning.store(true, std::memory_order_release);

    int rc = EAGAIN;
    pthread_attr_t attributes;
    if (!bFailCreateForTesting.load(std::memory_order_relaxed) &&
        pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
        pthread_t handle;
        {
            const ProfilerSignalBlocked blocked;  // the worker starts with it
            rc = pthread_create(&handle, &attributes, &Thread::EntryPoint, this);
        }
        pthread_attr_destroy(&attributes);
        if (rc == 0) {
            hThread = handle;
            bJoinable.store(true, std::memory_order_release);
        }
    }
    if (rc != 0) {
        // No thread will ever clear the flag, and owners poll it until it does.
        bRunning.store(false, std::memory_order_release);
        Log::ErrorF(Log::kNone, "Could not create a thread (error %d)", rc);
        return false;
    }
    return IsRunning();
}

void* Thread::EntryPoint(void* object) {
    if (!object) return nullptr;
    Thread* self = static_cast<Thread*>(object);
    const int32_t result = self->Run();
    // Last access to the object: once the flag reads false the owner may free it.
    self->ExitThread();
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

void Thread::ExitThread() {
    // The lock and the signal touch the object after the flag reads false: the
    // owner frees it only once ~Thread has joined this thread, which ends after.
    std::lock_guard<std::mutex> hold(oStopMutex);
    bRunning.store(false, std::memory_order_release);
    oStopped.notify_all();
}

bool Thread::WaitUntilStopped(uint32_t timeoutMilliseconds) const {
    {
        std::unique_lock<std::mutex> hold(oStopMutex);
        if (!oStopped.wait_for(hold, std::chrono::milliseconds(timeoutMilliseconds), [this] { return !IsRunning(); }))
            return false;
    }
    JoinFinished();
    return true;
}

namespace {

void SleepNanoseconds(uint64_t nanoseconds) {
    timespec request;
    request.tv_sec = static_cast<time_t>(nanoseconds / 1000000000u);
    request.tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
    timespec remaining;
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

}  // namespace

void Thread::Sleep(uint32_t milliseconds) { SleepNanoseconds(uint64_t(milliseconds) * 1000000u); }

void Thread::SleepMicroseconds(uint32_t microseconds) {
    SleepNanoseconds(uint64_t(microseconds) * 1000u);
}

}  // namespace EngineCore
}  // namespace Tarvex
