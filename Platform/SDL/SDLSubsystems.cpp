#include "Platform/SDL/SDLSubsystems.h"

#include <SDL.h>

#include <atomic>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace Platform {

namespace {
// Successful Acquire calls not yet released, all subsystems together.
std::atomic<int> gUsers{0};
}  // namespace

bool SDLSubsystems::Acquire(uint32_t flags) {
    if (SDL_InitSubSystem(flags) != 0) {
        EngineCore::Log::WarningF(0, "SDL could not start (flags 0x%x): %s", flags, SDL_GetError());
        return false;
    }
    gUsers.fetch_add(1);
    return true;
}

void SDLSubsystems::Release(uint32_t flags) {
    SDL_QuitSubSystem(flags);
    if (gUsers.fetch_sub(1) == 1) SDL_Quit();
}

bool SDLSubsystems::AcquireVideo() { return Acquire(SDL_INIT_VIDEO); }

void SDLSubsystems::ReleaseVideo() { Release(SDL_INIT_VIDEO); }

}  // namespace Platform
}  // namespace Tarvex
