/*
 * Carries a Wii remote's state from a driver to the input device, through free functions over one
 * global controller and one cache. The driver must be set before Init, which creates the
 * controller; its constructor starts discovery, and the driver reports remotes back through the
 * controller's callbacks. Update copies the remote's values into the cache, and the value getters
 * read only that. They therefore stay the same between updates and keep the last values after a
 * remote is gone.
 */
#include "EngineCore/LowLevel/Input/WiiRemoteBridge.h"

#include <new>

namespace Tarvex {
namespace EngineCore {

namespace {

// The initial values are those of a remote at rest. ResetMotion writes the same motion values, so
// the two must be changed together.
struct Cache {
    bool buttons[13] = {};
    float acceleration[3] = {0.0f, 0.0f, 1.0f};
    float nunchukAcceleration[3] = {0.0f, 0.0f, 1.0f};
    float nunchukAxis[2] = {0.0f, 0.0f};
    float ir[4][3] = {};
};

WiiRemoteDriver* gDriver = nullptr;
WiiRemoteController* gController = nullptr;
Cache gCache;

// Null without a controller as well as without a usable remote, so callers need this one test.
WiiRemote* AvailableRemote() {
    return gController && gController->IsAvailable() ? gController->GetRemote() : nullptr;
}

// Buttons and camera points are left alone.
void ResetMotion() {
    for (int i = 0; i < 3; ++i) gCache.acceleration[i] = gCache.nunchukAcceleration[i] = i == 2 ? 1.0f : 0.0f;
    gCache.nunchukAxis[0] = gCache.nunchukAxis[1] = 0.0f;
}

}  // namespace

// The driver receives this object's address, so the controller must live until StopDiscovery,
// which the destructor calls.
WiiRemoteController::WiiRemoteController(WiiRemoteDriver* driver) : pDriver(driver) {
    if (pDriver) pDriver->StartDiscovery(this);
}

WiiRemoteController::~WiiRemoteController() {
    // Discovery ends first so that no new remote is reported during the teardown. The sensors are
    // then switched off while the connection is still open.
    if (pDriver) pDriver->StopDiscovery();
    if (pRemote) {
        pRemote->SetMotionSensorEnabled(false);
        pRemote->SetExpansionPortEnabled(false);
        pRemote->SetIRSensorEnabled(false);
        pRemote->CloseConnection();
        pRemote = nullptr;
    }
}

void WiiRemoteController::RemoteDiscovered(WiiRemote* remote) {
    if (!remote) return;
    pRemote = remote;
    pRemote->SetLEDs(true, false, false, false);
    pRemote->SetExpansionPortEnabled(true);
}

void WiiRemoteController::RemoteDisconnected(WiiRemote* remote) {
    // A report about a remote other than the current one changes nothing.
    if (remote == pRemote) pRemote = nullptr;
}

void WiiRemoteController::ExpansionPortChanged(WiiRemote* remote) {
    if (!remote || !pRemote) return;
    // Remotes are matched by address, so a different object for the same device is accepted too.
    if (remote->GetAddress() == pRemote->GetAddress())
        pRemote->SetExpansionPortEnabled(pRemote->IsExpansionAttached());
}

void INPDevice_WiiRemote_SetDriver(WiiRemoteDriver* driver) { gDriver = driver; }

WiiRemoteController* INPDevice_WiiRemote_GetController() { return gController; }

// Answers true even without a driver; IsAvailable tells whether there is a remote. A controller
// that already exists is kept.
bool INPDevice_WiiRemote_Init() {
    // A new session shows no remote's values: none of an earlier session's
    // buttons, motion or camera points (their sensors went off with it).
    gCache = Cache();
    // Without a driver there is nothing to discover with.
    if (!gController && gDriver) gController = new (std::nothrow) WiiRemoteController(gDriver);
    return true;
}

// The cache is not cleared here but by the next Init.
void INPDevice_WiiRemote_Shutdown() {
    delete gController;
    gController = nullptr;
}

void INPDevice_WiiRemote_Update() {
    WiiRemote* remote = AvailableRemote();
    if (!remote) return;
    for (int b = 0; b < 13; ++b) gCache.buttons[b] = remote->IsButtonPressed(uint16_t(b));
    // With the sensor off, the cached motion would stay at its last values; EnableMotionSensors
    // resets it for that reason.
    if (remote->IsMotionSensorEnabled()) {
        for (int i = 0; i < 3; ++i) {
            gCache.acceleration[i] = remote->GetAcceleration(i);
            gCache.nunchukAcceleration[i] = remote->GetNunchukAcceleration(i);
        }
    }
    gCache.nunchukAxis[0] = remote->GetNunchukAxis(0);
    gCache.nunchukAxis[1] = remote->GetNunchukAxis(1);
    // While the camera is off, the last points stay in the cache.
    if (remote->IsIRSensorEnabled()) {
        for (int p = 0; p < 4; ++p)
            for (int f = 0; f < 3; ++f) gCache.ir[p][f] = remote->GetIRPoint(p, f);
    }
}

bool INPDevice_WiiRemote_IsAvailable() { return AvailableRemote() != nullptr; }

bool INPDevice_WiiRemote_IsNunchukAvailable() { return true; }

void INPDevice_WiiRemote_EnableMotionSensors(bool on) {
    WiiRemote* remote = AvailableRemote();
    if (!remote) return;
    remote->SetMotionSensorEnabled(on);
    if (!on) ResetMotion();
}

void INPDevice_WiiRemote_EnableIRMotionSensors(bool on) {
    if (WiiRemote* remote = AvailableRemote()) remote->SetIRSensorEnabled(on);
}

void INPDevice_WiiRemote_EnableVibrations(bool on) {
    if (gController) gController->SetForceFeedback(on);
}

bool INPDevice_WiiRemote_IsButtonPressed(int button) {
    // The range test comes first, so a bad number answers false without touching the array.
    return button >= 0 && button < 13 && gCache.buttons[button];
}

float INPDevice_WiiRemote_GetAccelerationX() { return gCache.acceleration[0]; }
float INPDevice_WiiRemote_GetAccelerationY() { return gCache.acceleration[1]; }
float INPDevice_WiiRemote_GetAccelerationZ() { return gCache.acceleration[2]; }
float INPDevice_WiiRemote_GetNunchukAxisX() { return gCache.nunchukAxis[0]; }
float INPDevice_WiiRemote_GetNunchukAxisY() { return gCache.nunchukAxis[1]; }
float INPDevice_WiiRemote_GetNunchukAccelerationX() { return gCache.nunchukAcceleration[0]; }
float INPDevice_WiiRemote_GetNunchukAccelerationY() { return gCache.nunchukAcceleration[1]; }
float INPDevice_WiiRemote_GetNunchukAccelerationZ() { return gCache.nunchukAcceleration[2]; }
// A point number outside 0 to 3 answers -1.
float INPDevice_WiiRemote_GetIRPointX(int p) { return p >= 0 && p < 4 ? gCache.ir[p][0] : -1.0f; }
float INPDevice_WiiRemote_GetIRPointY(int p) { return p >= 0 && p < 4 ? gCache.ir[p][1] : -1.0f; }
float INPDevice_WiiRemote_GetIRPointS(int p) { return p >= 0 && p < 4 ? gCache.ir[p][2] : -1.0f; }

}  // namespace EngineCore
}  // namespace Tarvex
