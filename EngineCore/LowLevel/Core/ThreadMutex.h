// Thread::Mutex: the engine's lock, a system mutex with default attributes.
//
// Not recursive: a thread that holds it must not lock it again. TryLock never
// blocks. The mutex must not be held when it is destroyed. Scope holds it from
// its construction to the end of its block.
#pragma once

#include <pthread.h>

#include <cassert>
#include <cerrno>

#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace EngineCore {

class Thread::Mutex {
public:
    Mutex() {
        const int rc = pthread_mutex_init(&oMutex, nullptr);
        assert(rc == 0 && "pthread_mutex_init failed");
        (void)rc;
    }
    ~Mutex() {
        const int rc = pthread_mutex_destroy(&oMutex);
        assert(rc == 0 && "mutex destroyed while held");
        (void)rc;
    }

    // Blocks until the calling thread holds the mutex.
    void Lock() {
        const int rc = pthread_mutex_lock(&oMutex);
        assert(rc == 0 && "pthread_mutex_lock failed");
        (void)rc;
    }
    // Releases the mutex the calling thread holds.
    void Unlock() {
        const int rc = pthread_mutex_unlock(&oMutex);
        assert(rc == 0 && "pthread_mutex_unlock failed");
        (void)rc;
    }
    // Takes the mutex if it is free; false (at once) when it is held, and on
    // any other refusal, so true always means the caller holds it.
    bool TryLock() {
        const int rc = pthread_mutex_trylock(&oMutex);
        assert((rc == 0 || rc == EBUSY) && "pthread_mutex_trylock failed");
        return rc == 0;
    }

    class Scope;

private:
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    pthread_mutex_t oMutex;
};

class Thread::Mutex::Scope {
public:
    explicit Scope(Mutex& mutex) : oMutex(mutex) { oMutex.Lock(); }
    ~Scope() { oMutex.Unlock(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Mutex& oMutex;
};

}  // namespace EngineCore
}  // namespace Tarvex
