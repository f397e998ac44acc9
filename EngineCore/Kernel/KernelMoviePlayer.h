// KernelMoviePlayer: what the kernel and the game use of the movie player:
// opening a movie resource or a movie file for a game's overlay, and the reset
// of a stopping game. Its per-frame Update is the KernelSubsystem hook, which
// the game's frame calls.
//
// The movie player class derives from it and registers its creator in the
// kernel's movie player slot; an empty slot is skipped (no movie opens).
#pragma once

#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class KernelMovie;
class String;

class KernelMoviePlayer : public KernelSubsystem {
public:
    virtual bool Reset() = 0;
    // The movie resource of that name (looked up under the kernel's current
    // pack name), with a new reference for the caller; null when it cannot load.
    virtual KernelMovie* OpenMovie(const String& name) = 0;
    // A temporary movie resource loaded from the file, with a reference for
    // the caller; null on failure.
    virtual KernelMovie* OpenExternalMovie(const String& path) = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
