// KernelGame: what the kernel's frame uses of a game: its running and paused
// state, one frame of its run, its frame timer, and what Kernel::Render draws of
// it (the default player's view and HUD, or the overlay movie).
//
// The game class derives from it. Games are reference counted; the kernel holds
// one reference on its current game while it is run or drawn. The AI runtime
// reaches the current game through the game's AIGameContext.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Tarvex {
namespace EngineCore {

class AIController;
class AIGameContext;
class KernelHUDTree;
class KernelMovie;
class Scene;

// One user of a game, as Kernel::Render draws through it and as the game's
// frame runs it.
class KernelGamePlayer {
public:
    // Sets the renderer's camera from the player's active camera.
    virtual void SetupCamera() = 0;
    virtual KernelHUDTree* GetHUDTree() const = 0;
    // The user's AI, or null when the player has none.
    virtual AIController* GetAIController() const = 0;

protected:
    virtual ~KernelGamePlayer() {}
};

class KernelGame : public RefCounter {
public:
    virtual bool IsRunning() const = 0;
    virtual bool IsPaused() const = 0;
    // One frame of the game; it makes itself the kernel's current game for its
    // duration (Kernel::SetCurrentGame) and clears it at its end.
    virtual bool RunOneFrame() = 0;
    // Measures the frame, sleeps to honour the minimum frame time, clamps it.
    virtual void UpdateFrameTimer() = 0;
    // The player of the default player identifier, or null when absent.
    virtual KernelGamePlayer* GetDefaultPlayer() const = 0;
    virtual Scene* GetCurrentPlayerScene() const = 0;
    // True when an overlay movie is named (it then replaces the game's view).
    virtual bool HasOverlayMovieName() const = 0;
    // The overlay movie object; may be null while a name is set.
    virtual KernelMovie* GetOverlayMovie() const = 0;
    // What the AI runtime sees of this game while it is current (its script
    // state, message queue, AI controllers); null for a game without AI. The
    // same for the game's lifetime: the kernel reads it as the game becomes current.
    virtual AIGameContext* GetAIGameContext() { return nullptr; }

protected:
    ~KernelGame() override {}
};

}  // namespace EngineCore
}  // namespace Tarvex
