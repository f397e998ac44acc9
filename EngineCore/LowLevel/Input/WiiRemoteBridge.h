// The Wii Remote bridge: one controller object that drives a Wii Remote
// driver (discovery and the connected remote), a cache refreshed once per
// frame, and the plain functions the input device reads it through.
//
// The Bluetooth driver is outside the engine: a host registers one with
// INPDevice_WiiRemote_SetDriver before the input device starts. This system
// ships none, so without one INPDevice_WiiRemote_IsAvailable answers false and
// the input device reads its standard pad. Tests register a fake driver.
//
// Main thread only: the driver reports discoveries, disconnections and
// expansion-port changes on it, between frames.
#pragma once

#include <cstdint>
#include <string>

namespace Tarvex {
namespace EngineCore {

class WiiRemoteController;

// One remote as the driver exposes it.
class WiiRemote {
public:
    virtual ~WiiRemote() = default;
    virtual bool IsAvailable() = 0;
    virtual bool IsButtonPressed(uint16_t button) = 0;  // 0 A ... 12 C
    virtual bool IsMotionSensorEnabled() = 0;
    virtual bool IsIRSensorEnabled() = 0;
    virtual float GetAcceleration(int axis) = 0;          // 0 x, 1 y, 2 z
    virtual float GetNunchukAxis(int axis) = 0;           // 0 x, 1 y
    virtual float GetNunchukAcceleration(int axis) = 0;   // 0 x, 1 y, 2 z
    virtual float GetIRPoint(int point, int field) = 0;   // field 0 x, 1 y, 2 size
    virtual std::string GetAddress() = 0;
    virtual bool IsExpansionAttached() = 0;
    virtual void SetMotionSensorEnabled(bool on) = 0;
    virtual void SetIRSensorEnabled(bool on) = 0;
    virtual void SetForceFeedbackEnabled(bool on) = 0;
    virtual void SetExpansionPortEnabled(bool on) = 0;
    virtual void SetLEDs(bool led1, bool led2, bool led3, bool led4) = 0;
    virtual void CloseConnection() = 0;
};

// The driver: discovery, reporting to the controller it is given.
class WiiRemoteDriver {
public:
    virtual ~WiiRemoteDriver() = default;
    // Starts looking for remotes; discoveries go to `controller`.
    virtual void StartDiscovery(WiiRemoteController* controller) = 0;
    virtual void StopDiscovery() = 0;
};

class WiiRemoteController {
public:
    explicit WiiRemoteController(WiiRemoteDriver* driver);
    ~WiiRemoteController();
    WiiRemoteController(const WiiRemoteController&) = delete;
    WiiRemoteController& operator=(const WiiRemoteController&) = delete;

    // Driver reports. The remote stays the driver's; it must outlive its
    // connection (until RemoteDisconnected or the controller's end).
    void RemoteDiscovered(WiiRemote* remote);
    void RemoteDisconnected(WiiRemote* remote);
    void ExpansionPortChanged(WiiRemote* remote);

    bool IsAvailable() const { return pRemote && pRemote->IsAvailable(); }
    WiiRemote* GetRemote() const { return pRemote; }
    void SetForceFeedback(bool on) {
        if (pRemote) pRemote->SetForceFeedbackEnabled(on);
    }

private:
    WiiRemoteDriver* pDriver;
    WiiRemote* pRemote = nullptr;
};

// Registers the driver the next INPDevice_WiiRemote_Init uses (null: none).
void INPDevice_WiiRemote_SetDriver(WiiRemoteDriver* driver);
// The controller, for the driver's reports; null without a driver.
WiiRemoteController* INPDevice_WiiRemote_GetController();

bool INPDevice_WiiRemote_Init();
void INPDevice_WiiRemote_Shutdown();
void INPDevice_WiiRemote_Update();
bool INPDevice_WiiRemote_IsAvailable();
bool INPDevice_WiiRemote_IsNunchukAvailable();
void INPDevice_WiiRemote_EnableMotionSensors(bool on);
void INPDevice_WiiRemote_EnableIRMotionSensors(bool on);
void INPDevice_WiiRemote_EnableVibrations(bool on);
// Buttons 0 to 12; others answer false.
bool INPDevice_WiiRemote_IsButtonPressed(int button);
float INPDevice_WiiRemote_GetAccelerationX();
float INPDevice_WiiRemote_GetAccelerationY();
float INPDevice_WiiRemote_GetAccelerationZ();
float INPDevice_WiiRemote_GetNunchukAxisX();
float INPDevice_WiiRemote_GetNunchukAxisY();
float INPDevice_WiiRemote_GetNunchukAccelerationX();
float INPDevice_WiiRemote_GetNunchukAccelerationY();
float INPDevice_WiiRemote_GetNunchukAccelerationZ();
// Points 0 to 3; others answer -1.
float INPDevice_WiiRemote_GetIRPointX(int point);
float INPDevice_WiiRemote_GetIRPointY(int point);
float INPDevice_WiiRemote_GetIRPointS(int point);

}  // namespace EngineCore
}  // namespace Tarvex
