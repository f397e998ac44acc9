// SoundLibraryNoise: keeps the sound libraries' own messages off the player's
// terminal. On a machine without a sound card, ALSA prints a dozen lines about
// its configuration and OpenAL one more, on stderr, before the engine's own
// one-line warning says the same.
//
// Quiet sets OpenAL's log level to none (ALSOFT_LOGLEVEL=0) and gives ALSA an
// error handler that drops its messages, both before any sound device opens. A
// user's own ALSOFT_LOGLEVEL stays; one above 0 also leaves ALSA's messages on,
// so a user looking into sound trouble sees both libraries' reasons. ALSA is
// reached through the dynamic loader, as OpenAL reaches it: without it, there
// is nothing to quiet. Call once, early in main, before other threads exist.
#pragma once

namespace Tarvex {
namespace Player {

void QuietSoundLibraries();

}  // namespace Player
}  // namespace Tarvex
