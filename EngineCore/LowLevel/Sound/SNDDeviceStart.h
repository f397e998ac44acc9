// SNDDeviceStart: starts the OpenAL back end (alut, its context and the
// device's sources) on a worker (see ThreadedStart), so that the game's
// start-up does not wait for the audio driver.
//
// The worker touches only OpenAL and this object's report; the sound device
// logs the report on the main thread once IsDone answered true, or after Wait.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/ThreadedStart.h"

namespace Tarvex {
namespace EngineCore {

class SNDDeviceStart : public ThreadedStart {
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
    const Report& GetReport() const { return oReport; }

protected:
    void StartOnce(bool onWorker) override;

private:
    Report oReport;
};

}  // namespace EngineCore
}  // namespace Tarvex
