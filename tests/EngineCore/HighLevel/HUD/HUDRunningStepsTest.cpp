// The frame step's plain loop over actions waiting on kept timed commands:
// whatever happens to such an action or its component, between frames or in
// the middle of a frame step, the outcome is the interpreter's.
#include <gtest/gtest.h>

#include <functional>

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "tests/EngineCore/HighLevel/HUD/HUDActionTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"
#include "tests/EngineCore/HighLevel/Sound/SoundTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {
namespace {

// The scene: X sleeps two frames, then plays a sound (where a mid-frame
// change happens) and sleeps on. B, after it in the running list, fades `e`
// from 0 to 200 over four 0.25 s frames (50, 100, 150, 200), then sets
// `other` to 9. By the third frame B has been on its fade for two frames.
class HUDRunningStepsTest : public HUDKernelTest {
protected:
    void SetUp() override {
        HUDKernelTest::SetUp();
        ASSERT_TRUE(SoundBank::Create(&bank));
        sound = SoundTesting::TestSound::Make("tick");
        bank->SetSound(0, sound);
        BuildScene();
    }
    void TearDown() override {
        PlayingSoundDevice::OnPlay() = nullptr;
        tree->SetSoundBank(nullptr);
        sound->Release();
        bank->Release();
        HUDKernelTest::TearDown();
    }
    // The scene on a new tree.
    void Rebuild() {
        tree->SetSoundBank(nullptr);
        tree->Release();
        tree = new HUDTree();
        Testing::Events().clear();
        BuildScene();
    }
    void BuildScene() {
        tree->SetSoundBank(bank);
        e = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
        other = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
        e->SetOpacity(0);
        other->SetOpacity(0);
        x = tree->CreateAction(nullptr);
        Emit(x, HUDAction::kCommandTypeSleep, {N(500)});
        Emit(x, HUDAction::kCommandTypePlaySound, {N(0), N(255)});
        Emit(x, HUDAction::kCommandTypeSleep, {N(1.0e6f)});
        b = tree->CreateAction(nullptr);
        EmitFade(b, e);
        Emit(b, HUDAction::kCommandTypeSetOpacity, {R(other), N(9)});
        ASSERT_TRUE(tree->CallAction(x));
        ASSERT_TRUE(tree->CallAction(b));
    }
    static void EmitFade(HUDAction* a, HUDElement* target, float to = 200.0f) {
        Emit(a, HUDAction::kCommandTypeInterpolateOpacity, {R(target), N(to), N(1), N(1000)});
    }

    SoundBank* bank = nullptr;
    SoundTesting::TestSound* sound = nullptr;
    HUDElement* e = nullptr;
    HUDElement* other = nullptr;
    HUDAction* x = nullptr;
    HUDAction* b = nullptr;
};

TEST_F(HUDRunningStepsTest, UndisturbedFadesRunAsTheInterpreterRunsThem) {
    const int expected[] = {50, 100, 150, 200};
    for (int value : expected) {
        tree->RunOneFrame(0.25f);
        EXPECT_EQ(e->iOpacity, value);
        EXPECT_EQ(other->iOpacity, 0);
    }
    tree->RunOneFrame(0.25f);  // the fade completes and the next command runs
    EXPECT_EQ(other->iOpacity, 9);
    EXPECT_FALSE(b->IsRunning());
    EXPECT_EQ(Testing::EventsWith("play:").size(), 1u);
}

// Each change is made once before the third frame step and once from inside
// it, after X's step and before B's; the third and fourth frames then show
// what the interpreter would.
TEST_F(HUDRunningStepsTest, ChangesToAKeptStepBetweenAndWithinFrames) {
    struct Case {
        const char* name;
        std::function<void()> change;  // acts on the current scene
        int third, fourth;  // e's opacity after the third and fourth frames
        bool running;       // B after the fourth frame
        int otherFourth;    // other's opacity after the fourth frame
    };
    const Case cases[] = {
        {"stopped now", [this]() { tree->StopAction(b, false); }, 100, 100, false, 0},
        {"stopped deferred", [this]() { tree->StopAction(b, true); }, 100, 100, false, 0},
        // Restarted: from the start, with the fade's time back at 0.
        {"restarted",
         [this]() {
             tree->StopAction(b, false);
             ASSERT_TRUE(tree->CallAction(b));
         },
         125, 150, true, 0},
        // Rewritten in place towards 0; the elapsed time is kept, as a clear keeps it.
        {"byte code cleared and rewritten",
         [this]() {
             b->oByteCode.Clear();
             EmitFade(b, e, 0.0f);
         },
         50, 0, true, 0},
        // The component goes (a new one may take its memory): the fade ends
        // without writing and the next command runs.
        {"component destroyed",
         [this]() {
             tree->DestroyElement(e);
             e = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
             e->SetOpacity(100);
         },
         100, 100, false, 9},
        // An action joining the list: it runs after B in the same frame, then
        // from its kept step.
        {"action added",
         [this]() {
             HUDAction* c = tree->CreateAction(nullptr);
             EmitFade(c, other);
             ASSERT_TRUE(tree->CallAction(c));
         },
         150, 200, true, 100},
    };
    for (const Case& c : cases) {
        for (bool midFrame : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (midFrame ? ", within the frame" : ", between frames"));
            Rebuild();
            tree->RunOneFrame(0.25f);
            tree->RunOneFrame(0.25f);
            ASSERT_EQ(e->iOpacity, 100);
            if (midFrame)
                PlayingSoundDevice::OnPlay() = c.change;
            else
                c.change();
            tree->RunOneFrame(0.25f);
            PlayingSoundDevice::OnPlay() = nullptr;
            EXPECT_EQ(Testing::EventsWith("play:").size(), 1u);
            EXPECT_EQ(e->iOpacity, c.third);
            tree->RunOneFrame(0.25f);
            EXPECT_EQ(e->iOpacity, c.fourth);
            EXPECT_EQ(b->IsRunning(), c.running);
            EXPECT_EQ(other->iOpacity, c.otherFourth);
        }
    }
}

}  // namespace
}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
