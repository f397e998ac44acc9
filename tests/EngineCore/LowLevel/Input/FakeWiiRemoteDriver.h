// A Wii Remote driver double: discovery is reported by the test, the remote's
// readings are fields, and its switches are recorded.
#pragma once

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Input/WiiRemoteBridge.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

// These doubles stand behind the WiiRemote and WiiRemoteDriver interfaces, while a test sets and
// reads their public fields directly. The test registers a driver through ScopedWiiRemoteDriver,
// StartDiscovery stores the controller it is given, and the test then reports a FakeWiiRemote to
// that controller itself, since the fake driver finds nothing on its own.
class FakeWiiRemote : public WiiRemote {
public:
    bool available = true;
    bool buttons[13] = {};
    bool motion = false, ir = false;
    float acceleration[3] = {0.1f, 0.2f, 0.3f};
    float nunchukAxis[2] = {0.0f, 0.0f};
    float nunchukAcceleration[3] = {0.4f, 0.5f, 0.6f};
    float irPoints[4][3] = {};
    std::string address = "00:11:22:33:44:55";
    bool expansionAttached = true;
    int expansionPort = -1;  // -1: never switched
    bool leds[4] = {};
    int ledCalls = 0;
    // One entry per call, repeats included, so a test can check both the order and the number of
    // switches.
    std::vector<bool> rumble;
    bool closed = false;

    bool IsAvailable() override { return available; }
    // Numbers from 13 up read as not pressed instead of running past the array.
    bool IsButtonPressed(uint16_t b) override { return b < 13 && buttons[b]; }
    bool IsMotionSensorEnabled() override { return motion; }
    bool IsIRSensorEnabled() override { return ir; }
    // The index is not checked here or in the other reading getters, so it must fit the array: 0
    // to 2 for this one.
    float GetAcceleration(int a) override { return acceleration[a]; }
    float GetNunchukAxis(int a) override { return nunchukAxis[a]; }
    float GetNunchukAcceleration(int a) override { return nunchukAcceleration[a]; }
    float GetIRPoint(int p, int f) override { return irPoints[p][f]; }
    std::string GetAddress() override { return address; }
    bool IsExpansionAttached() override { return expansionAttached; }
    void SetMotionSensorEnabled(bool on) override { motion = on; }
    void SetIRSensorEnabled(bool on) override { ir = on; }
    void SetForceFeedbackEnabled(bool on) override { rumble.push_back(on); }
    void SetExpansionPortEnabled(bool on) override { expansionPort = on ? 1 : 0; }
    void SetLEDs(bool a, bool b, bool c, bool d) override {
        leds[0] = a, leds[1] = b, leds[2] = c, leds[3] = d;
        ++ledCalls;
    }
    void CloseConnection() override { closed = true; }
};

class FakeWiiRemoteDriver : public WiiRemoteDriver {
public:
    // Null until StartDiscovery runs. StopDiscovery keeps it, so a test can still report through
    // it.
    WiiRemoteController* controller = nullptr;
    bool discovering = false;
    void StartDiscovery(WiiRemoteController* c) override {
        controller = c;
        discovering = true;
    }
    void StopDiscovery() override { discovering = false; }
};

// Registers the fake for one test and takes it away afterwards.
class ScopedWiiRemoteDriver {
public:
    // Only the pointer is held here, so declare the driver before this object: locals are
    // destroyed in reverse order, and the registration then ends first.
    explicit ScopedWiiRemoteDriver(WiiRemoteDriver* driver) { INPDevice_WiiRemote_SetDriver(driver); }
    ~ScopedWiiRemoteDriver() { INPDevice_WiiRemote_SetDriver(nullptr); }
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
