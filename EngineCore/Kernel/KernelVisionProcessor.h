// KernelVisionProcessor: what a game uses of the vision processor: the reset
// of its zones and the pause of its thread, which follow the game's run state.
//
// The vision processor class derives from it and registers its creator in the
// kernel's vision processor slot; an empty slot is skipped.
#pragma once

#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class KernelVisionProcessor : public KernelSubsystem {
public:
    // Removes every zone of its thread when initialised; true.
    virtual bool Reset() = 0;
    // Sets or clears the pause flag of its thread.
    virtual void Pause(bool paused) = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
