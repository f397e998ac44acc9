// What the HUD tree asks of the kernel's devices: the viewport's ratios, the
// bank's sounds, cursor moves, the virtual keyboard and the client's focus
// calls, and the video capture that a video-capture view holds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"
#include "tests/EngineCore/HighLevel/Sound/SoundTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using HUDTesting::HUDKernelTest;
using HUDTesting::SizedRenderTarget;
using Testing::EventsWith;

TEST_F(HUDKernelTest, ViewportRatiosFollowTheTargetAndItsRotation) {
    struct Case {
        uint16_t width, height;
        int16_t rotation;
        float ratio, inverse;
    };
    // A turn by 90 or -90 swaps the sides, so 1024x768 gives 768 / 1024 = 0.75 and its inverse
    // 1024 / 768; a turn by 180 leaves them as they are. A side of zero makes both ratios 0, so
    // neither ends as a division by zero.
    const Case cases[] = {
        {1024, 768, 0, 1024.0f / 768.0f, 0.75f},  {1024, 768, 90, 0.75f, 1024.0f / 768.0f},
        {1024, 768, -90, 0.75f, 1024.0f / 768.0f}, {1024, 768, 180, 1024.0f / 768.0f, 0.75f},
        {1024, 0, 0, 0.0f, 0.0f},                 {0, 768, 90, 0.0f, 0.0f},
    };
    // Without a main render target nothing changes.
    tree->UpdateCurrentViewportInfos();
    EXPECT_EQ(tree->GetViewportAspectRatio(), 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " @" + std::to_string(c.rotation));
        SizedRenderTarget* target = new SizedRenderTarget(c.width, c.height);
        kernel.SetMainRenderTarget(target);
        // Gives up the reference that came with new. The update below still reads the target, so
        // the kernel has to hold a reference of its own.
        target->Release();
        Testing::TestGraphicsDevice::pLast->iRotation = c.rotation;
        tree->UpdateCurrentViewportInfos();
        EXPECT_NEAR(tree->GetViewportAspectRatio(), c.ratio, 1e-6f);
        EXPECT_NEAR(tree->GetViewportInverseAspectRatio(), c.inverse, 1e-6f);
    }
}

TEST_F(HUDKernelTest, SoundsOfTheBankPlayForTheListener) {
    SoundBank* bank = nullptr;
    ASSERT_TRUE(SoundBank::Create(&bank));
    SoundTesting::TestSound* zero = SoundTesting::TestSound::Make("zero");
    SoundTesting::TestSound* five = SoundTesting::TestSound::Make("five");
    // The sounds sit at 0 and 5, yet the bank counts two entries, and PlaySound holds its index
    // against that count. A sound stored at an index not below the count, such as 5, therefore
    // stays silent.
    bank->SetSound(0, zero);
    bank->SetSound(5, five);
    tree->PlaySound(0, 0.5f);  // no bank yet
    tree->SetSoundBank(bank);
    tree->PlaySound(0, 0.5f);
    tree->PlaySound(5, 1.0f);  // not below the entry count, 2
    tree->PlaySound(1, 1.0f);  // below it, but no sound
    EXPECT_EQ(EventsWith("play:"),
              std::vector<std::string>{"zero v=0.5 loop=0 priority=0.5 pos=none rolloff=0 ref=1 off=0"});
    // Taking the bank away must give back the tree's reference; the count of 1 that is left is the
    // one from Create, which the test releases itself.
    tree->SetSoundBank(nullptr);
    EXPECT_EQ(bank->GetRefCount(), 1u);
    zero->Release();
    five->Release();
    bank->Release();
}

TEST_F(HUDKernelTest, CursorMovesOnlyToFiniteCoordinates) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    tree->SetCursorPosition(Vector2(0.5f, -0.25f));  // the device is not initialised yet
    EXPECT_TRUE(EventsWith("mouse:").empty());
    ASSERT_TRUE(kernel.GetInputDevice()->Init());
    tree->SetCursorPosition(Vector2(0.5f, -0.25f));
    // One coordinate that is not finite refuses the whole move: the valid 0.0 beside it is not
    // sent either.
    tree->SetCursorPosition(Vector2(nan, 0.0f));
    tree->SetCursorPosition(Vector2(0.0f, -inf));
    EXPECT_EQ(EventsWith("mouse:"), std::vector<std::string>{"0.5,-0.25"});
    EXPECT_TRUE(tree->IsCursorMovedByProgram());
}

TEST_F(HUDKernelTest, VirtualKeyboardAndTheClientsFocusCalls) {
    HUDElement* button = tree->CreateElement(HUDElement::kTypeButton, nullptr);
    HUDElement* edit = tree->CreateElement(HUDElement::kTypeEdit, nullptr);
    button->sText = "press";
    struct Case {
        HUDElement* focus;
        uint32_t option;
        bool needed;
    };
    // The keyboard is needed only with the option at 1 and an edit in focus. The last row leaves
    // the edit focused, and the text checks after the loop depend on that.
    const Case cases[] = {{nullptr, 1, false}, {button, 1, false}, {edit, 0, false}, {edit, 1, true}};
    for (const Case& c : cases) {
        kernel.SetOption(Kernel::kOptionAutomaticVirtualKeyboard, c.option, false);
        ASSERT_TRUE(tree->SetFocusedElement(c.focus));
        EXPECT_EQ(tree->IsVirtualKeyboardNeeded(), c.needed);
        EXPECT_EQ(tree->HasFocusedElement(), c.focus != nullptr);
    }
    // The typed text replaces an edit's text and puts the cursor at its end.
    tree->SetFocusedElementText("typed");
    EXPECT_STREQ(tree->GetFocusedElementText(), "typed");
    EXPECT_EQ(edit->iEditCursorPos, 5);
    // A focused button keeps its own text.
    ASSERT_TRUE(tree->SetFocusedElement(button));
    tree->SetFocusedElementText("typed");
    EXPECT_STREQ(tree->GetFocusedElementText(), "press");
    tree->DropFocus();
    // The text without a focus is an empty string and not a null pointer; EXPECT_STREQ tells the
    // two apart.
    EXPECT_STREQ(tree->GetFocusedElementText(), "");
    EXPECT_FALSE(tree->HasFocusedElement());
    EXPECT_EQ(tree->GetCursorShape(), 0u);
    EXPECT_TRUE(tree->IsCursorVisible());
}

TEST_F(HUDKernelTest, VideoCaptureViewsCountAsCaptureUsers) {
    VIDDevice* video = VIDDevice::GetKernelDevice();
    ASSERT_NE(video, nullptr);
    HUDElement* view = tree->CreateElement(HUDElement::kTypeVideoCapture, nullptr);
    // Making the view adds the user and destroying it takes the user away; capture runs at a count
    // of 1 and stops at 0.
    EXPECT_EQ(video->GetCaptureUserCount(), 1u);
    EXPECT_TRUE(video->IsCapturing());
    tree->DestroyElement(view);
    EXPECT_EQ(video->GetCaptureUserCount(), 0u);
    EXPECT_FALSE(video->IsCapturing());

    // A view whose capture could not start releases nobody else's.
    static_cast<Testing::TestCapturePart*>(video->GetThread())->refuseStart = true;
    // The view is still created when the start is refused, but it adds no user, so it has none to
    // give back later.
    HUDElement* refused = tree->CreateElement(HUDElement::kTypeVideoCapture, nullptr);
    EXPECT_EQ(video->GetCaptureUserCount(), 0u);
    static_cast<Testing::TestCapturePart*>(video->GetThread())->refuseStart = false;
    // The test becomes a user itself, which needs refuseStart off again. If the refused view
    // released a user on its change to a label, the count would drop from 1 to 0.
    ASSERT_TRUE(video->CaptureAddRef());
    refused->SetType(HUDElement::kTypeLabel);
    EXPECT_EQ(video->GetCaptureUserCount(), 1u);
    // Changing a view's kind gives its user back.
    HUDElement* changed = tree->CreateElement(HUDElement::kTypeVideoCapture, nullptr);
    EXPECT_EQ(video->GetCaptureUserCount(), 2u);
    changed->SetType(HUDElement::kTypePicture);
    EXPECT_EQ(video->GetCaptureUserCount(), 1u);
    video->CaptureRelease();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
