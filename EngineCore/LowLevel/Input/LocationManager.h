// LocationManager: the kernel's location service: the device's geographic
// position and compass headings for the system script package, refreshed by
// Update once a frame.
//
// This platform has no location service: enabling location or heading updates
// answers false and changes nothing, so the position stays (0, 0, 0) and the
// headings -1. Readers answer the position only while location updates are
// enabled (zeros otherwise) and the headings only while heading updates are
// enabled (-1 otherwise). A platform with a location service supplies these
// operations with the same signatures. Main thread.
#pragma once

#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class LocationManager : public KernelSubsystem {
public:
    static KernelSubsystem* Create();
    static LocationManager* GetKernelManager();

    LocationManager() { Init(); }
    ~LocationManager() override { Shutdown(); }

    void Init() {}
    void Shutdown() override {}
    // The per-frame refresh; nothing to read here.
    void Update() override {}

    // Asks for location (or heading) updates; false here, nothing changes.
    bool EnableLocation(bool enable) { return false; }
    bool EnableHeading(bool enable) { return false; }

    bool IsLocationSupported() const { return bLocationSupported; }
    bool IsHeadingSupported() const { return bHeadingSupported; }
    bool IsLocationEnabled() const { return bLocationEnabled; }
    bool IsHeadingEnabled() const { return bHeadingEnabled; }

    // The last known position while location updates are enabled, else zeros.
    void GetLocation(float& latitude, float& longitude, float& altitude) const {
        const bool on = bLocationEnabled;
        latitude = on ? fLatitude : 0.0f;
        longitude = on ? fLongitude : 0.0f;
        altitude = on ? fAltitude : 0.0f;
    }
    // The last headings while heading updates are enabled, else -1.
    float GetHeading() const { return bHeadingEnabled ? fHeading : -1.0f; }
    float GetTrueHeading() const { return bHeadingEnabled ? fTrueHeading : -1.0f; }

private:
    float fLatitude = 0.0f;
    float fLongitude = 0.0f;
    float fAltitude = 0.0f;
    float fHeading = -1.0f;
    float fTrueHeading = -1.0f;
    bool bLocationSupported = false;
    bool bHeadingSupported = false;
    bool bLocationEnabled = false;
    bool bHeadingEnabled = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
