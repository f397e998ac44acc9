// INPJoystickStart: starts SDL's joystick and game controller subsystems on a
// worker, so that the game's start-up does not wait for the device scan and
// the controller database (a millisecond or more) while the window and the
// graphics device come up.
//
// The worker calls only SDLSubsystems::AcquireQuietly (serialised with every
// other SDL start and stop, and silent) and SDL_TLSCleanup, and writes this
// object's result; the
// input device reads the result after Wait, which joins the worker. Start
// falls back to the calling thread when no worker can be made. The start
// cannot be interrupted: Wait, or the destructor, waits for it.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace EngineCore {

class INPJoystickStart : public Thread {
public:
    static constexpr uint32_t kReasonSize = 256;

    INPJoystickStart() = default;
    ~INPJoystickStart() override;

    // Begins starting the subsystems `flags`; false while a start is pending.
    bool Start(uint32_t flags);
    // Whether a start began and Wait has not taken it yet (owner's thread).
    bool IsPending() const { return bPending; }
    // Blocks until the pending start is over; true when the subsystems came up
    // (each such start is balanced by one SDLSubsystems::Release). False at
    // once when none is pending.
    bool Wait();
    // SDL's reason when the last start failed.
    const char* GetReason() const { return sReason; }

protected:
    int32_t Run() override;

private:
    void StartSubsystems();

    uint32_t iFlags = 0;
    bool bStarted = false;  // written by the worker, read after the join
    char sReason[kReasonSize] = {};
    bool bPending = false;  // owner's thread only
};

}  // namespace EngineCore
}  // namespace Tarvex
