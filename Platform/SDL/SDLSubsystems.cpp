#include "Platform/SDL/SDLSubsystems.h"

#include <SDL.h>

#include <atomic>
#include <cassert>
#include <cstdio>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"

namespace Tarvex {
namespace Platform {

namespace {
// Successful Acquire calls not yet released, all subsystems together.
std::atomic<int> gUsers{0};

// SDL keeps its per-subsystem counts in plain integers: a worker's start and
// the main thread's must not interleave. Never destroyed: a release may come
// from another object's destructor at exit.
EngineCore::Thread::Mutex& StartLock() {
    static EngineCore::Thread::Mutex* const lock = new EngineCore::Thread::Mutex();
    return *lock;
}
}  // namespace

bool SDLSubsystems::AcquireQuietly(uint32_t flags, char* reason, size_t size) {
    assert(reason && size > 0);
    StartLock().Lock();
    const bool started = SDL_InitSubSystem(flags) == 0;
    // SDL's error text is the calling thread's own.
    std::snprintf(reason, size, "%s", started ? "" : SDL_GetError());
    StartLock().Unlock();
    if (started) gUsers.fetch_add(1);
    return started;
}

bool SDLSubsystems::Acquire(uint32_t flags) {
    char reason[256];
    if (!AcquireQuietly(flags, reason, sizeof reason)) {
        EngineCore::Log::WarningF(0, "SDL could not start (flags 0x%x): %s", flags, reason);
        return false;
    }
    return true;
}

void SDLSubsystems::Release(uint32_t flags) {
    StartLock().Lock();
    SDL_QuitSubSystem(flags);
    const bool last = gUsers.fetch_sub(1) == 1;
    if (last) SDL_Quit();
    StartLock().Unlock();
}

bool SDLSubsystems::AcquireVideo() { return Acquire(SDL_INIT_VIDEO); }

void SDLSubsystems::ReleaseVideo() { Release(SDL_INIT_VIDEO); }

}  // namespace Platform
}  // namespace Tarvex
