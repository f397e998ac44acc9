// The input package: what reaches the input device for a local user (and
// nothing for a remote or missing one), the bound input events delivered by
// the current user's HUD, and key constants that match the device's codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Input.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"
#include "tests/EngineCore/LowLevel/Input/FakeWiiRemoteDriver.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

using Testing::TestInputDevice;

// Checks the input package from the script call down to the device and from a key press back up to
// a script handler. Most tests use a test device that records each call as text, which DeviceCalls
// collects after running a piece of Lua. The bindings test goes the other way: it holds keys on
// the device, runs a frame and reads what the model's handler logged. A derived fixture puts the
// engine's own device in the slot, with a fake Wii Remote driver behind it. The key constants are
// compared without a game.
class InputPackageTest : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        kernel().SetHUDTreeCreator(&HUDTree::Create);
        // Appends each key code and a semicolon to the Lua global keys, which the tests read with
        // TakeLog. Two deliveries of code 0 read as 0;0;.
        AIRuntimeTesting::AddHandler(HostModel(), "onKeyboardKeyDown",
                                     "function Host.onKeyboardKeyDown(k) keys = (keys or '') .. k .. ';' end");
    }
    // Runs the Lua text; the input device calls it made, ";"-separated.
    std::string DeviceCalls(const std::string& source) {
        // Starting comes before the clear, so that device calls made while the game starts are not
        // counted as the script's.
        Start();
        Testing::Events().clear();
        EXPECT_TRUE(Run(source)) << source << ": " << lastError;
        std::string calls;
        for (const std::string& e : Testing::Events()) calls += e + ";";
        return calls;
    }
    // Gives null when the player has no tree or one of another type, so callers check it before
    // use.
    HUDTree* Tree() { return dynamic_cast<HUDTree*>(game->GetDefaultPlayer()->GetHUDTree()); }
    // One game frame; the game stays current for the next script run.
    void Frame() {
        EXPECT_TRUE(game->RunOneFrame());
        kernel().SetCurrentGame(game);
    }
};

// Magnitudes are clamped to -1..1, so 2.5 arrives as 1 and -3 as -1, while NaN becomes 0. An index
// is cut to an integer and then to its low byte: 257.9 is pad 1, 260 is pad 4 and so refused, and
// button 256 is button 0. A missing on/off argument counts as off.
TEST_F(InputPackageTest, DeviceCallsForALocalUser) {
    Start();
    TestInputDevice* device = TestInputDevice::pLast;
    ASSERT_NE(device, nullptr);
    // The two pads report different types, so reading 2 for index 257 proves it wrapped to pad 1
    // and not to pad 0.
    device->state.joypadTypes[0] = 1;
    device->state.joypadTypes[1] = 2;
    // The recorded text has to match whole, so an extra device call fails a row just as a missing
    // one does. The asserts inside the Lua check return values: enableMultiTouch(true) returns
    // false here although the call did reach the device.
    struct Row {
        const char* lua;
        const char* calls;
    } rows[] = {
        {"input.setJoypadVibrationsMagnitude(host.user(), 0, 2.5)", "vibration:0:1;"},
        {"input.setJoypadVibrationsMagnitude(host.user(), 0, -3)", "vibration:0:-1;"},
        {"input.setJoypadVibrationsMagnitude(host.user(), 0, 0.25)", "vibration:0:0.25;"},
        {"input.setJoypadVibrationsMagnitude(host.user(), 0, 0/0)", "vibration:0:0;"},
        {"input.setJoypadVibrationsMagnitude(host.user(), 0, -1/0)", "vibration:0:-1;"},
        // Indices are truncated to a byte; pads 4 and up never reach the device.
        {"input.setJoypadVibrationsMagnitude(host.user(), 257.9, 0.5)", "vibration:1:0.5;"},
        {"input.setJoypadVibrationsMagnitude(host.user(), 4, 0.5) input.enableJoypadMotionSensors(host.user(), 4, true)"
         " input.enableJoypadIRMotionSensors(host.user(), 260, true)"
         " assert(input.getJoypadType(host.user(), 4) == 0) assert(input.getJoypadType(host.user(), 260) == 0)",
         ""},
        {"assert(input.getJoypadType(host.user(), 0) == 1) assert(input.getJoypadType(host.user(), 257) == 2)", ""},
        {"input.enableJoypadMotionSensors(host.user(), 0, true) input.enableJoypadIRMotionSensors(host.user(), 1)",
         "motion:0:1;ir:1:0;"},
        {"assert(input.enableMultiTouch(host.user(), true) == false)", "multitouch:1;"},
        {"assert(input.enableMultiTouch(host.user(), false) == true)", "multitouch:0;"},
        {"assert(input.enableVirtualMouse(host.user(), true) == true)", "vmouse:1;"},
        {"assert(input.enableVirtualMouse(host.user(), false) == true)", "vmouse:0;"},
        // The mouse's own -1..1 space, no percent conversion; a non-finite
        // position is dropped.
        {"input.setVirtualMousePosition(host.user(), 0.5, -0.25)", "vmouse-pos:0.5,-0.25;"},
        {"input.setVirtualMousePosition(host.user(), 0/0, 0) input.setVirtualMousePosition(host.user(), 0, 1/0)", ""},
        {"input.setVirtualMouseButtonDown(host.user(), 33, true) input.setVirtualMouseButtonDown(host.user(), 256)",
         "vmouse-button:33:1;vmouse-button:0:0;"},
    };
    for (const Row& r : rows) EXPECT_EQ(DeviceCalls(r.lua), r.calls) << r.lua;
}

// The same calls run for users that must be refused, and the asserts pin what each query answers
// then. Multi-touch is asked to switch off because a local user gets true for that, which makes
// the false here a sign of refusal.
TEST_F(InputPackageTest, RemoteOrMissingUsersTouchNothing) {
    Start();
    // With a real type on pad 0, an answer of 0 can only come from the user being refused.
    TestInputDevice::pLast->state.joypadTypes[0] = 1;
    const char* calls =
        "input.setJoypadVibrationsMagnitude(U, 0, 0.5) input.enableJoypadMotionSensors(U, 0, true)"
        " input.enableJoypadIRMotionSensors(U, 0, true) input.setVirtualMousePosition(U, 0.5, 0.5)"
        " input.setVirtualMouseButtonDown(U, 0, true)"
        " assert(input.getJoypadType(U, 0) == 0) assert(input.enableMultiTouch(U, false) == false)"
        " assert(input.enableVirtualMouse(U, true) == false)";
    // No user at all, an object that is not the user, and userdata made from 99.
    for (const char* user : {"nil", "host.other()", "host.userdata(99)"}) {
        const std::string source = std::string("local U = ") + user + " " + calls;
        EXPECT_EQ(DeviceCalls(source), "") << user;
    }
    // The handle is the one that worked before; only the local flag differs, so that flag alone
    // must stop the calls.
    game->GetDefaultPlayer()->SetLocal(false);
    EXPECT_EQ(DeviceCalls(std::string("local U = host.user() ") + calls), "");
    // With the flag restored the pad's type is readable again, which shows the refusals were not
    // caused by a broken set-up.
    game->GetDefaultPlayer()->SetLocal(true);
    EXPECT_EQ(DeviceCalls("assert(input.getJoypadType(host.user(), 0) == 1)"), "");
}

TEST_F(InputPackageTest, BoundKeysReachTheNamedModel) {
    Start();
    HUDTree* tree = Tree();
    ASSERT_NE(tree, nullptr);
    TestInputDevice* device = TestInputDevice::pLast;
    device->bInitialized = true;
    device->state.keyboard = true;
    // A frame runs and its log is taken before anything is bound, so later deliveries come from
    // the bindings alone.
    Frame();
    TakeLog("keys");

    // Out-of-range types and filters would change the stored key: refused.
    LoggedLines().clear();
    // The type has 8 bits and the filter 24. If 300 were packed it would wrap to type 44, and a
    // filter of 2^24 would spill into the type and turn 4 into 5. Both calls return to the script
    // normally, with one warning each.
    ASSERT_TRUE(Run("input.bindEvent(host.user(), 300, input.kKeyA, input.kCurrentUser, 'Host')"
                    " input.bindEvent(host.user(), input.kEventTypeOnKeyboardKeyDown, 2^24, input.kCurrentUser, 'Host')"))
        << lastError;
    EXPECT_EQ(tree->GetInputBindings().GetCount(), 0u);
    EXPECT_EQ(LoggedLines().size(), 2u);
    for (const LoggedLine& line : LoggedLines()) {
        EXPECT_EQ(line.level, LoggedLine::kWarning);
        EXPECT_EQ(line.category, Log::kScripting);
    }

    // bindEvent ignores its user argument; two equal bindings deliver twice.
    ASSERT_TRUE(Run("for i = 1, 2 do input.bindEvent(nil, input.kEventTypeOnKeyboardKeyDown, input.kKeyA,"
                    " input.kCurrentUser, 'Host') end"))
        << lastError;
    ASSERT_EQ(tree->GetInputBindings().GetCount(), 2u);
    // Event type 4 sits in the top 8 bits and the filter, key A with code 0, in the low 24.
    EXPECT_EQ(tree->GetInputBindings()[0].iKey, (4u << 24) | 0u);
    // The current user is stored as destination 255.
    EXPECT_EQ(tree->GetInputBindings()[0].iDestination, 255u);
    device->HoldKey(INPDevice::kKeyA, true);
    Frame();
    EXPECT_EQ(TakeLog("keys"), "0;0;");
    // Another key is filtered out.
    device->HoldKey(INPDevice::kKeyA, false);
    // Key A is let go first, so Space is the only key held in this frame, and its code differs
    // from the filter's 0.
    device->HoldKey(INPDevice::kKeySpace, true);
    Frame();
    EXPECT_EQ(TakeLog("keys"), "");
}

// The engine's own device behind the package (no window: nothing is read
// from the system, but the remote, the switches and the virtual mouse work).
class InputPackageRealDeviceTest : public InputPackageTest {
protected:
    // The base registration runs first, so the engine's device is the last creator set for the
    // input slot.
    void RegisterDevices() override {
        InputPackageTest::RegisterDevices();
        kernel().SetSubsystemCreator(Kernel::kSlotInputDevice, &INPDevice::Create);
    }
    // The fake driver is in place before the test calls Init. The cast fails if the slot still
    // holds the recording device, which would make the rest of the test meaningless.
    void SetUp() override {
        InputPackageTest::SetUp();
        INPDevice_WiiRemote_SetDriver(&driver);
        device = dynamic_cast<INPDevice*>(kernel().GetInputDevice());
        ASSERT_NE(device, nullptr);
    }
    // The remote code shuts down while its driver is still set, and the pointer is then cleared.
    // The driver is a member of this fixture, so a pointer left behind would dangle once the test
    // object is gone.
    void TearDown() override {
        INPDevice_WiiRemote_Shutdown();
        INPDevice_WiiRemote_SetDriver(nullptr);
        InputPackageTest::TearDown();
    }
    Testing::FakeWiiRemoteDriver driver;
    Testing::FakeWiiRemote remote;
    // Borrowed from the kernel; the fixture does not delete it.
    INPDevice* device = nullptr;
};

TEST_F(InputPackageRealDeviceTest, WiiRemoteAndVirtualMouse) {
    ASSERT_TRUE(device->Init());
    // Init has to hand the driver a controller, because the test announces and disconnects the
    // remote through it.
    ASSERT_NE(driver.controller, nullptr);
    Start();
    ASSERT_TRUE(Run("assert(input.getJoypadType(host.user(), 0) == input.kJoypadTypeNone)")) << lastError;

    // The remote is announced and the device updated before the script asks again, so the type
    // changes from none to Wii Remote between the two script runs.
    driver.controller->RemoteDiscovered(&remote);
    device->Update();
    ASSERT_TRUE(Run("assert(input.getJoypadType(host.user(), 0) == input.kJoypadTypeWiimote)"
                    " assert(input.getJoypadType(host.user(), 1) == 0)"
                    " input.setJoypadVibrationsMagnitude(host.user(), 0, 0.6)"
                    " input.enableJoypadMotionSensors(host.user(), 0, true)"
                    " input.enableJoypadIRMotionSensors(host.user(), 1, true)"))
        << lastError;
    EXPECT_TRUE(remote.motion);
    EXPECT_FALSE(remote.ir);  // only pad 0 is the remote
    // Switching the sensors off as well shows that the flag is passed through and not just set.
    ASSERT_TRUE(Run("input.enableJoypadMotionSensors(host.user(), 0, false)")) << lastError;
    EXPECT_FALSE(remote.motion);
    driver.controller->RemoteDisconnected(&remote);
    device->Update();

    // The virtual mouse at the middle of the view is the HUD's cursor after one frame.
    device->EnableMouseHandling();
    ASSERT_TRUE(Run("assert(input.enableVirtualMouse(host.user(), true))"
                    " input.setVirtualMousePosition(host.user(), 0, 0)"
                    " input.setVirtualMouseButtonDown(host.user(), 33, true)"
                    " assert(input.enableMultiTouch(host.user(), true) == false)"))
        << lastError;
    EXPECT_TRUE(device->IsVirtualMouseHandled());
    EXPECT_TRUE(device->IsMouseRButtonDown());
    EXPECT_FALSE(device->IsMultiTouchHandled());
    device->SetVirtualMousePos(Vector2(0.5f, -0.5f));  // moved, so the frame has news
    Frame();
    HUDTree* tree = Tree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetCursorPosition().x, 0.5f);
    EXPECT_EQ(tree->GetCursorPosition().y, -0.5f);
    // The cursor was just at 0.5, -0.5, so reading 0, 0 now is a real move and not a starting
    // value.
    ASSERT_TRUE(Run("input.setVirtualMousePosition(host.user(), 0, 0)")) << lastError;
    Frame();
    EXPECT_EQ(tree->GetCursorPosition().x, 0.0f);
    EXPECT_EQ(tree->GetCursorPosition().y, 0.0f);
    // The result says that the request was carried out, not whether the mouse is on: switching it
    // off also returns true.
    ASSERT_TRUE(Run("assert(input.enableVirtualMouse(host.user(), false))")) << lastError;
    EXPECT_FALSE(device->IsVirtualMouseHandled());
}

// Scripts compare the key codes the device reports with these constants.
TEST(InputPackageConstants, KeysAreTheDeviceCodes) {
    // Looks a constant up by name in the package's own table. A missing name fails the test and
    // gives -1, so the remaining comparisons still run.
    auto value = [](const char* name) {
        for (uint32_t i = 0; i < oAIScriptAPI_Input.GetConstantsCount(); ++i)
            if (std::strcmp(oAIScriptAPI_Input.GetConstantAt(i)->pName, name) == 0)
                return double(oAIScriptAPI_Input.GetConstantAt(i)->oValue.fNumber);
        ADD_FAILURE() << name;
        return -1.0;
    };
    EXPECT_EQ(value("kKeySpace"), INPDevice::kKeySpace);
    EXPECT_EQ(value("kKeyEscape"), INPDevice::kKeyEscape);
    EXPECT_EQ(value("kKeyReturn"), INPDevice::kKeyReturn);
    // The Return code is declared by both device classes, and the script constant has to agree
    // with each.
    EXPECT_EQ(value("kKeyReturn"), KernelInputDevice::kKeyReturn);
    EXPECT_EQ(value("kKeyBackspace"), INPDevice::kKeyBackspace);
    EXPECT_EQ(value("kKeyLAlt"), INPDevice::kKeyLAlt);
    EXPECT_EQ(value("kKeyRAlt"), INPDevice::kKeyRAlt);
    // Letters, function keys and digits each have consecutive codes, so one first code and a count
    // cover a whole run.
    const struct {
        const char* first;
        int count, code;
    } ranges[] = {{"A", 26, INPDevice::kKeyA}, {"F1", 12, INPDevice::kKeyF1}, {"0", 10, INPDevice::kKey0}};
    for (const auto& r : ranges)
        for (int i = 0; i < r.count; ++i) {
            std::string name = "kKey";
            // This tests the row's first character, not the current key. The letter F comes from
            // the A row as 'A' + 5, while only the F1 row takes this branch and counts up to F12.
            if (r.first[0] == 'F')
                name += "F" + std::to_string(i + 1);
            else
                name += char(r.first[0] + i);
            EXPECT_EQ(value(name.c_str()), r.code + i) << name;
        }
    // The order is part of the check: a name's index is its distance from kKeyLControl. kKeySpace,
    // at index 10, must be kKeyLControl + 10, so a new name has to go in at its code's place.
    const char* ordered[] = {"kKeyLControl", "kKeyRControl", "kKeyLShift", "kKeyRShift", "kKeyUp",
                             "kKeyDown",     "kKeyRight",    "kKeyLeft",   "kKeyEscape", "kKeyReturn",
                             "kKeySpace",    "kKeyPageUp",   "kKeyPageDown", "kKeyHome", "kKeyEnd",
                             "kKeyInsert",   "kKeyDelete",   "kKeyTab"};
    for (int i = 0; i < int(sizeof ordered / sizeof ordered[0]); ++i)
        EXPECT_EQ(value(ordered[i]), INPDevice::kKeyLControl + i) << ordered[i];
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
