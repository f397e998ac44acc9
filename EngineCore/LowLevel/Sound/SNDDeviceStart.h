// SNDDeviceStart: starts the OpenAL back end (alut, its context and the
// device's sources) on a worker, so that the game's start-up does not wait for
// the audio driver.
//
// The worker touches only OpenAL and this object's report; the sound device
// reads the report once IsDone answers true, or after Wait, which both join the
// worker (the report is then the worker's last writes). It never logs: the
// device logs the report on the main thread, so log callbacks keep their
// thread. Start falls back to starting on the calling thread when no worker can
// be made. Stopping: the start cannot be interrupted; Wait, or the destructor,
// waits for it (it is bounded by the driver's own start).
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace EngineCore {

class SNDDeviceStart : public Thread {
public:
    static constexpr uint32_t kMaxSources = 64;
    static constexpr uint32_t kNameSize = 256;

    // What the start found; valid once IsDone or Wait answered.
    struct Report {
        bool bStarted = false;  // alut and its context are up
        bool bCaptureCapable = false;
        // The driver's names, cut to fit (fixed arrays: the worker allocates nothing).
        char sVendor[kNameSize] = {}, sRenderer[kNameSize] = {}, sVersion[kNameSize] = {};
        char sOutput[kNameSize] = {}, sCapture[kNameSize] = {};
        uint32_t iSourceCount = 0;
        uint32_t aSources[kMaxSources] = {};
        int32_t iSourceError = 0;  // the AL error that stopped the source table short, 0 for none
    };

    SNDDeviceStart() = default;
    ~SNDDeviceStart() override;

    // Begins the start; false while one is pending (nothing begins then).
    bool Start();
    // Whether a start began and has not been taken by IsDone or Wait yet.
    bool IsPending() const { return bPending; }
    // True once the pending start is over (its worker joined); never blocks.
    bool IsDone();
    // Blocks until the pending start is over; at once when none is pending.
    void Wait();
    const Report& GetReport() const { return oReport; }

protected:
    int32_t Run() override;

private:
    void StartOpenAL();

    Report oReport;
    bool bPending = false;  // owner's thread only
};

}  // namespace EngineCore
}  // namespace Tarvex
