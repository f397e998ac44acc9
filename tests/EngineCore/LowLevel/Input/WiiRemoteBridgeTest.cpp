/*
 * Runs the Wii remote bridge, a set of free functions over shared state, against a fake driver and
 * fake remotes. Init registers a controller with the driver and starts discovery; the tests then
 * call that controller's notices by hand, as a driver would. Update copies the remote's values
 * into a cache, and the value getters read that cache. As the cache belongs to no object, Init and
 * Shutdown must bracket each session and leave nothing behind.
 */
#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Input/WiiRemoteBridge.h"
#include "tests/EngineCore/LowLevel/Input/FakeWiiRemoteDriver.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::FakeWiiRemote;
using Testing::FakeWiiRemoteDriver;
using Testing::ScopedWiiRemoteDriver;

// Member order matters: scoped takes the address of driver, so driver must be declared first and
// outlive it. Both exist before SetUp calls Init. TearDown shuts down even when a test has already
// done so, which means that Shutdown must tolerate a second call.
class WiiRemoteBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(INPDevice_WiiRemote_Init()); }
    void TearDown() override { INPDevice_WiiRemote_Shutdown(); }
    FakeWiiRemoteDriver driver;
    ScopedWiiRemoteDriver scoped{&driver};
    FakeWiiRemote remote;
};

TEST_F(WiiRemoteBridgeTest, DiscoveryConnectsLightsLedOneAndOpensTheExpansionPort) {
    ASSERT_NE(driver.controller, nullptr);
    EXPECT_TRUE(driver.discovering);
    EXPECT_FALSE(INPDevice_WiiRemote_IsAvailable());
    // With no remote the cache holds its resting values: 0 on x and 1 on z, for the remote and the
    // Nunchuk alike.
    EXPECT_EQ(INPDevice_WiiRemote_GetAccelerationX(), 0.0f);
    EXPECT_EQ(INPDevice_WiiRemote_GetAccelerationZ(), 1.0f);
    EXPECT_EQ(INPDevice_WiiRemote_GetNunchukAccelerationZ(), 1.0f);
    INPDevice_WiiRemote_Update();  // nothing to read yet
    EXPECT_EQ(INPDevice_WiiRemote_GetAccelerationZ(), 1.0f);

    driver.controller->RemoteDiscovered(&remote);
    EXPECT_TRUE(INPDevice_WiiRemote_IsAvailable());
    EXPECT_EQ(remote.ledCalls, 1);
    EXPECT_TRUE(remote.leds[0]);
    EXPECT_FALSE(remote.leds[1] || remote.leds[2] || remote.leds[3]);
    EXPECT_EQ(remote.expansionPort, 1);
    EXPECT_TRUE(INPDevice_WiiRemote_IsNunchukAvailable());

    // Availability is asked of the remote on each call, so it changes here without an Update or a
    // notice.
    remote.available = false;
    EXPECT_FALSE(INPDevice_WiiRemote_IsAvailable());
    remote.available = true;
    // remote.available is true again at this point, so the false below can only come from the
    // bridge letting go of the remote.
    driver.controller->RemoteDisconnected(&remote);
    EXPECT_FALSE(INPDevice_WiiRemote_IsAvailable());
}

TEST_F(WiiRemoteBridgeTest, CacheFollowsTheSensorsThatAreOn) {
    driver.controller->RemoteDiscovered(&remote);
    remote.buttons[0] = remote.buttons[12] = true;
    remote.nunchukAxis[0] = 0.25f;
    remote.irPoints[2][0] = 0.75f;
    INPDevice_WiiRemote_Update();
    EXPECT_TRUE(INPDevice_WiiRemote_IsButtonPressed(0));
    EXPECT_TRUE(INPDevice_WiiRemote_IsButtonPressed(12));
    EXPECT_FALSE(INPDevice_WiiRemote_IsButtonPressed(13));
    // A negative index must answer false instead of reading in front of the button array.
    EXPECT_FALSE(INPDevice_WiiRemote_IsButtonPressed(-1));
    EXPECT_EQ(INPDevice_WiiRemote_GetAccelerationZ(), 1.0f);  // motion sensors off
    EXPECT_EQ(INPDevice_WiiRemote_GetNunchukAxisX(), 0.25f);  // the stick always follows
    EXPECT_EQ(INPDevice_WiiRemote_GetIRPointX(2), 0.0f);      // camera off

    // Switching the sensors on only permits reading them; the Update below brings their values
    // into the cache. The 0.2 and 0.4 expected next are values the fake remote starts with.
    INPDevice_WiiRemote_EnableMotionSensors(true);
    INPDevice_WiiRemote_EnableIRMotionSensors(true);
    INPDevice_WiiRemote_Update();
    EXPECT_FLOAT_EQ(INPDevice_WiiRemote_GetAccelerationY(), 0.2f);
    EXPECT_FLOAT_EQ(INPDevice_WiiRemote_GetNunchukAccelerationX(), 0.4f);
    EXPECT_FLOAT_EQ(INPDevice_WiiRemote_GetIRPointX(2), 0.75f);
    EXPECT_EQ(INPDevice_WiiRemote_GetIRPointS(4), -1.0f);

    // Motion off resets the cache; the stick still follows the Nunchuk.
    INPDevice_WiiRemote_EnableMotionSensors(false);
    // The two switches differ: motion off resets the cached axes at once, while camera off leaves
    // the IR points as they were.
    INPDevice_WiiRemote_EnableIRMotionSensors(false);
    EXPECT_EQ(INPDevice_WiiRemote_GetAccelerationY(), 0.0f);
    EXPECT_EQ(INPDevice_WiiRemote_GetAccelerationZ(), 1.0f);
    // The remote still reports 0.25 on this axis, so the 0 shows the reset of the cache, not a new
    // reading.
    EXPECT_EQ(INPDevice_WiiRemote_GetNunchukAxisX(), 0.0f);
    remote.nunchukAxis[1] = -0.5f;
    remote.irPoints[2][0] = 0.1f;
    INPDevice_WiiRemote_Update();
    EXPECT_EQ(INPDevice_WiiRemote_GetNunchukAxisY(), -0.5f);
    EXPECT_EQ(INPDevice_WiiRemote_GetAccelerationZ(), 1.0f);
    EXPECT_FLOAT_EQ(INPDevice_WiiRemote_GetIRPointX(2), 0.75f);  // camera off: last values kept
}

// The input device shut down and made again (another kernel in the same
// process) starts from no remote's values, not the last session's.
TEST_F(WiiRemoteBridgeTest, ANewSessionKeepsNothingOfTheLastOne) {
    driver.controller->RemoteDiscovered(&remote);
    INPDevice_WiiRemote_EnableMotionSensors(true);
    INPDevice_WiiRemote_EnableIRMotionSensors(true);
    remote.buttons[3] = true;
    remote.nunchukAxis[0] = 0.25f;
    remote.irPoints[2][0] = 0.75f;
    INPDevice_WiiRemote_Update();
    // These two checks make sure that the cache really holds something before the restart; without
    // them the zeros below would prove little.
    ASSERT_TRUE(INPDevice_WiiRemote_IsButtonPressed(3));
    ASSERT_FLOAT_EQ(INPDevice_WiiRemote_GetIRPointX(2), 0.75f);
    INPDevice_WiiRemote_Shutdown();
    ASSERT_TRUE(INPDevice_WiiRemote_Init());
    // The fake still has button 3 down, but the new session has discovered no remote, so a true
    // here could only be left over.
    EXPECT_FALSE(INPDevice_WiiRemote_IsButtonPressed(3));
    EXPECT_EQ(INPDevice_WiiRemote_GetAccelerationY(), 0.0f);
    EXPECT_EQ(INPDevice_WiiRemote_GetAccelerationZ(), 1.0f);
    EXPECT_EQ(INPDevice_WiiRemote_GetNunchukAccelerationX(), 0.0f);
    EXPECT_EQ(INPDevice_WiiRemote_GetNunchukAxisX(), 0.0f);
    EXPECT_EQ(INPDevice_WiiRemote_GetIRPointX(2), 0.0f);
}

TEST_F(WiiRemoteBridgeTest, ExpansionNoticesForAnotherRemoteChangeNothing) {
    driver.controller->RemoteDiscovered(&remote);
    FakeWiiRemote other;
    other.address = "66:77:88:99:AA:BB";
    // Detached before the other remote's notice arrives: if the bridge acted on a notice from any
    // remote, it would close the port already at the first call and the check for 1 would fail.
    remote.expansionAttached = false;
    driver.controller->ExpansionPortChanged(&other);
    EXPECT_EQ(remote.expansionPort, 1);
    driver.controller->ExpansionPortChanged(&remote);
    EXPECT_EQ(remote.expansionPort, 0);
    // A notice without a remote must be ignored, not followed through the null pointer.
    driver.controller->ExpansionPortChanged(nullptr);
}

TEST_F(WiiRemoteBridgeTest, ShutdownClosesTheRemoteAndStopsDiscovery) {
    driver.controller->RemoteDiscovered(&remote);
    // Set directly on the fake, so that Shutdown has sensors to switch off.
    remote.motion = remote.ir = true;
    INPDevice_WiiRemote_EnableVibrations(true);
    EXPECT_EQ(remote.rumble, std::vector<bool>{true});
    INPDevice_WiiRemote_Shutdown();
    EXPECT_TRUE(remote.closed);
    EXPECT_FALSE(remote.motion || remote.ir);
    EXPECT_EQ(remote.expansionPort, 0);
    EXPECT_FALSE(driver.discovering);
    EXPECT_FALSE(INPDevice_WiiRemote_IsAvailable());
    INPDevice_WiiRemote_EnableVibrations(false);  // no controller: nothing
    // The size is still 1, so the call after Shutdown never reached the remote.
    EXPECT_EQ(remote.rumble.size(), 1u);
}

// Uses no fixture, as that would install a driver. Init still succeeds: a missing driver means
// that no remote will turn up, not that input failed. With no TearDown here, the test has to call
// Shutdown itself.
TEST(WiiRemoteBridgeWithoutDriver, NothingIsEverAvailable) {
    INPDevice_WiiRemote_SetDriver(nullptr);
    EXPECT_TRUE(INPDevice_WiiRemote_Init());
    EXPECT_EQ(INPDevice_WiiRemote_GetController(), nullptr);
    EXPECT_FALSE(INPDevice_WiiRemote_IsAvailable());
    INPDevice_WiiRemote_EnableMotionSensors(true);
    INPDevice_WiiRemote_Update();
    INPDevice_WiiRemote_Shutdown();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
