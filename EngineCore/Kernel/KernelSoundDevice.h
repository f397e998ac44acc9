// KernelSoundDevice: what the kernel and the game's frame use of the sound
// device: the listener's placement with the update of the playing sounds, once
// per game frame, and the reset that silences everything when a game stops.
//
// The sound device class derives from it and registers its creator in the
// kernel's sound device slot; an empty slot is skipped.
#pragma once

#include "EngineCore/Kernel/KernelSubsystem.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class KernelSoundDevice : public KernelSubsystem {
public:
    using KernelSubsystem::Update;
    // Places the listener (global position, forward and up directions) and
    // updates the playing sounds, under the device's lock.
    virtual void Update(const Vector3& position, const Vector3& forward, const Vector3& up) = 0;
    // Stops the microphone, switches audio capture off and stops every channel.
    virtual void Reset() = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
