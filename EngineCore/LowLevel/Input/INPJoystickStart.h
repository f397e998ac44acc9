// INPJoystickStart: starts SDL's joystick and game controller subsystems on a
// worker (see ThreadedStart), so that the game's start-up does not wait for
// the device scan and the controller database (a millisecond or more) while
// the window and the graphics device come up.
//
// The worker calls only SDLSubsystems::AcquireQuietly (serialised with every
// other SDL start and stop, and silent) and SDL_TLSCleanup, and writes this
// object's result; the input device reads it after Wait.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/ThreadedStart.h"

namespace Tarvex {
namespace EngineCore {

class INPJoystickStart : public ThreadedStart {
public:
    static constexpr uint32_t kReasonSize = 256;

    INPJoystickStart() = default;
    ~INPJoystickStart() override;

    // Begins starting the subsystems `flags`; false while a start is pending.
    bool Start(uint32_t flags);
    // Whether the last start brought the subsystems up (each such start is
    // balanced by one SDLSubsystems::Release); valid after Wait.
    bool HasStarted() const { return bStarted; }
    // SDL's reason when the last start failed.
    const char* GetReason() const { return sReason; }

protected:
    void StartOnce(bool onWorker) override;

private:
    uint32_t iFlags = 0;
    bool bStarted = false;  // written by the worker, read after the join
    char sReason[kReasonSize] = {};
};

}  // namespace EngineCore
}  // namespace Tarvex
