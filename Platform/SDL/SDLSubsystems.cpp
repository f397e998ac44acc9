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
// AcquireVideo calls not yet released; SDL's own video count has one for them all.
std::atomic<int> gVideoHolders{0};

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

void SDLSubsystems::LogRefusal(uint32_t flags, const char* reason) {
    EngineCore::Log::WarningF(0, "SDL could not start (flags 0x%x): %s", flags, reason);
}

bool SDLSubsystems::Acquire(uint32_t flags) {
    char reason[256];
    if (!AcquireQuietly(flags, reason, sizeof reason)) {
        LogRefusal(flags, reason);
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

// Video users are counted here, SDL's video count holds one for all of them:
// a second user (a display-mode query while the window exists) then takes
// neither SDL's count nor the start lock, which a joypad start on a worker may
// hold for milliseconds while SDL scans the devices.
bool SDLSubsystems::AcquireVideo() {
    int holders = gVideoHolders.load();
    while (holders > 0)
        if (gVideoHolders.compare_exchange_weak(holders, holders + 1)) {
            gUsers.fetch_add(1);
            return true;
        }
    StartLock().Lock();
    bool started = gVideoHolders.load() > 0;  // another thread started it meanwhile
    if (started) {
        gVideoHolders.fetch_add(1);
    } else if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        gVideoHolders.store(1);
        started = true;
    } else {
        LogRefusal(SDL_INIT_VIDEO, SDL_GetError());
    }
    StartLock().Unlock();
    if (started) gUsers.fetch_add(1);
    return started;
}

void SDLSubsystems::ReleaseVideo() {
    int holders = gVideoHolders.load();
    assert(holders > 0);
    // Not the last video user, so not the last user of SDL either.
    while (holders > 1)
        if (gVideoHolders.compare_exchange_weak(holders, holders - 1)) {
            gUsers.fetch_sub(1);
            return;
        }
    StartLock().Lock();
    if (gVideoHolders.fetch_sub(1) == 1) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const bool last = gUsers.fetch_sub(1) == 1;
    if (last) SDL_Quit();
    StartLock().Unlock();
}

}  // namespace Platform
}  // namespace Tarvex
