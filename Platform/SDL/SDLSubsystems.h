// SDLSubsystems: the one owner of SDL's start and stop for the whole process.
//
// The display-mode queries, the GL context layer, the host window and the input
// pump all need SDL's video (and later joystick and event) subsystems, yet none of
// them may shut SDL down under another. SDL counts SDL_InitSubSystem calls per
// subsystem; this wrapper adds the one process-wide SDL_Quit when the last user is
// gone, and a log line when a subsystem cannot start (no video driver, say).
// Video users are counted here, with one SDL count for them all: a second video
// user never waits for a worker's start (SDL scanning the joypads).
//
// Threads: SDL's video subsystem belongs to the main thread; call these from it.
// The one exception is AcquireQuietly, for a worker that starts a subsystem
// SDL lets other threads start (the joystick's): starts and stops are
// serialised, so that SDL's per-subsystem counts are never raced, and it logs
// nothing, so log callbacks keep their thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace Platform {

class SDLSubsystems {
public:
    // SDL_INIT_* flags; Acquire returns false (and logs why) when SDL refuses.
    static bool Acquire(uint32_t flags);
    // Acquire without the log line: false with SDL's reason copied into
    // `reason` (cut to `size` bytes, always terminated).
    static bool AcquireQuietly(uint32_t flags, char* reason, size_t size);
    // The log line of a start SDL refused, for a caller of AcquireQuietly.
    static void LogRefusal(uint32_t flags, const char* reason);
    // Balances one successful Acquire with the same flags.
    static void Release(uint32_t flags);
    // Convenience for the most common user.
    static bool AcquireVideo();
    static void ReleaseVideo();

private:
    SDLSubsystems() = delete;
};

}  // namespace Platform
}  // namespace Tarvex
