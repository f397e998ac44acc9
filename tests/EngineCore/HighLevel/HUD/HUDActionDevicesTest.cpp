// HUD action commands that reach the devices: sounds and the cursor.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "tests/EngineCore/HighLevel/HUD/HUDActionTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"
#include "tests/EngineCore/HighLevel/Sound/SoundTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {
namespace {

using HUDActionDevicesTest = HUDKernelTest;

// Volumes run from 0 to 255: 255 plays at 1, and 51 / 255 plays at 0.2. Index -3 is clamped to 0,
// so both commands play the sound in slot 0.
TEST_F(HUDActionDevicesTest, PlaySoundScalesTheVolumeAndClampsTheIndex) {
    SoundBank* bank = nullptr;
    ASSERT_TRUE(SoundBank::Create(&bank));
    SoundTesting::TestSound* zero = SoundTesting::TestSound::Make("zero");
    bank->SetSound(0, zero);
    tree->SetSoundBank(bank);
    HUDAction* a = tree->CreateAction(nullptr);
    Emit(a, HUDAction::kCommandTypePlaySound, {N(0), N(255)});
    Emit(a, HUDAction::kCommandTypePlaySound, {N(-3), N(51)});
    Emit(a, HUDAction::kCommandTypeSetCursorPosition, {N(0.5f), N(-0.25f)});
    // The cursor command ends at the input device, so that is initialised before the frame step.
    ASSERT_TRUE(kernel.GetInputDevice()->Init());
    ASSERT_TRUE(tree->CallAction(a));
    // None of the three commands waits, so one step runs them in order.
    tree->RunOneFrame(0.1f);
    EXPECT_EQ(Testing::EventsWith("play:"),
              (std::vector<std::string>{"zero v=1 loop=0 priority=0.5 pos=none rolloff=0 ref=1 off=0",
                                        "zero v=0.2 loop=0 priority=0.5 pos=none rolloff=0 ref=1 off=0"}));
    EXPECT_EQ(Testing::EventsWith("mouse:"), std::vector<std::string>{"0.5,-0.25"});
    // The tree lets go of the bank before the test gives up its own references to the sound and
    // the bank.
    tree->SetSoundBank(nullptr);
    zero->Release();
    bank->Release();
}

}  // namespace
}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
