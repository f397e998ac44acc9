// MOVPlayer: the kernel's movie player. It opens movie resources by name and
// movie files by path for the game, and owns the thread that decodes every
// open movie (MOVPlayerThread). Decoding runs on that thread: the per-frame
// Update and Reset have nothing to do.
// Main thread.
#pragma once

#include "EngineCore/Kernel/KernelMoviePlayer.h"
#include "EngineCore/LowLevel/Movie/MOVPlayerThread.h"

namespace Tarvex {
namespace EngineCore {

class MOVMovie;

class MOVPlayer : public KernelMoviePlayer {
public:
    MOVPlayer() = default;
    ~MOVPlayer() override = default;
    // The creator the kernel's movie player slot uses.
    static KernelSubsystem* Create();
    // The kernel's movie player when it is one of these, else null.
    static MOVPlayer* GetKernelPlayer();

    bool Init() {
        bInitialized = true;
        return true;
    }
    bool IsInitialized() const { return bInitialized; }
    void Shutdown() override {}
    bool Reset() override { return true; }
    void Update() override {}
    const MOVPlayer* GetCaps() const { return this; }

    // Hands the movie to the thread, starting it when needed.
    void RegisterMovie(MOVMovie* movie) { oThread.RegisterMovie(movie); }
    void UnregisterMovie(MOVMovie* movie) { oThread.UnregisterMovie(movie); }
    MOVPlayerThread& GetThread() { return oThread; }

    // The movie resource of that name under the kernel's current pack name,
    // with a reference for the caller; null when it cannot be had.
    KernelMovie* OpenMovie(const String& name) override;
    // A temporary movie loaded from the file under the work path, with a
    // reference for the caller; null on failure.
    KernelMovie* OpenExternalMovie(const String& path) override;

private:
    bool bInitialized = true;
    MOVPlayerThread oThread;
};

}  // namespace EngineCore
}  // namespace Tarvex
