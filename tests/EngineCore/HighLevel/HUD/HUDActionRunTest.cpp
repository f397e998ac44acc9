// HUD actions at run time: the tree's frame step and timers, the timed
// commands, the interpreter's commands and the client's call by name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/EngineCore/HighLevel/HUD/HUDActionTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {
namespace {

class HUDActionRunTest : public HUDTreeTest {
protected:
    // Runs the action alone for one step; whether it finished.
    bool Step(HUDAction* a, float dt) {
        bool finished = false;
        EXPECT_TRUE(a->RunOneFrame(dt, finished));
        return finished;
    }
};

// ---- Timed commands ----

TEST_F(HUDActionRunTest, OpacityFadeWritesEachFrameAndCompletesInTheFifth) {
    HUDElement* e = Make(HUDElement::kTypeLabel);
    e->SetOpacity(0);
    HUDAction* a = tree->CreateAction(nullptr);
    Emit(a, HUDAction::kCommandTypeInterpolateOpacity, {R(e), N(255), N(1), N(1000)});
    Emit(a, HUDAction::kCommandTypeSetVisible, {R(e), B(false)});
    const int expected[] = {63, 127, 191, 255};
    for (int value : expected) {
        EXPECT_FALSE(Step(a, 0.25f));
        EXPECT_EQ(e->iOpacity, value);
        EXPECT_TRUE((e->iFlags & HUDElement::kFlagVisible));
    }
    EXPECT_TRUE(Step(a, 0.25f));
    EXPECT_EQ(e->iOpacity, 255);
    EXPECT_FALSE((e->iFlags & HUDElement::kFlagVisible));
    EXPECT_EQ(a->fElapsedTime, 0.0f);
}

TEST_F(HUDActionRunTest, TimedCommands) {
    HUDElement* e = Make(HUDElement::kTypeProgress);
    HUDAction* a = tree->CreateAction(nullptr);
    // Sleep 100 ms at 0.04 s: three yielding frames.
    Emit(a, HUDAction::kCommandTypeSleep, {N(100)});
    EXPECT_FALSE(Step(a, 0.04f));
    EXPECT_FALSE(Step(a, 0.04f));
    EXPECT_FALSE(Step(a, 0.04f));
    EXPECT_FLOAT_EQ(a->fElapsedTime, 0.1f);
    EXPECT_TRUE(Step(a, 0.04f));

    // Already at the target: done in the same frame, the next command too.
    a->oByteCode.Clear();
    e->vPosition = Vector2(0.0f, 0.0f);
    Emit(a, HUDAction::kCommandTypeInterpolatePosition, {R(e), N(50), N(50), N(1), N(1000)});
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(e), N(7)});
    EXPECT_TRUE(Step(a, 0.1f));
    EXPECT_EQ(e->iOpacity, 7);

    // Width keeps the height in every frame.
    a->oByteCode.Clear();
    e->vSize = Vector2(1.0f, 0.5f);
    Emit(a, HUDAction::kCommandTypeInterpolateWidth, {R(e), N(100), N(1), N(1000)});
    EXPECT_FALSE(Step(a, 0.5f));
    EXPECT_FLOAT_EQ(e->vSize.x, 1.5f);
    EXPECT_EQ(e->vSize.y, 0.5f);
    EXPECT_FALSE(Step(a, 0.5f));
    EXPECT_TRUE(Step(a, 0.5f));
    EXPECT_EQ(e->vSize.x, 2.0f);
    EXPECT_EQ(e->vSize.y, 0.5f);

    // A colour moves all four components and ends exact (a spring overshoots).
    a->oByteCode.Clear();
    e->oBackgroundColor = GFXColor(0, 0, 0, 0);
    Emit(a, HUDAction::kCommandTypeInterpolateBackgroundColor, {R(e), N(200), N(100), N(50), N(255), N(8), N(300)});
    EXPECT_FALSE(Step(a, 0.1f));
    const GFXColor mid = e->oBackgroundColor;
    EXPECT_GT(mid.GetRed(), 0);
    EXPECT_GT(mid.GetGreen(), 0);
    EXPECT_GT(mid.GetBlue(), 0);
    EXPECT_GT(mid.GetAlpha(), 0);
    int frames = 1;
    while (!Step(a, 0.1f)) ASSERT_LT(++frames, 10);
    EXPECT_EQ(e->oBackgroundColor, GFXColor(200, 100, 50, 255));

    // A NaN duration completes at once with the target.
    a->oByteCode.Clear();
    e->iProgressValue = 0;
    Emit(a, HUDAction::kCommandTypeInterpolateProgressValue,
         {R(e), N(90), N(1), N(std::numeric_limits<float>::quiet_NaN())});
    EXPECT_TRUE(Step(a, 0.1f));
    EXPECT_EQ(e->iProgressValue, 90);
}

// A timed command is decoded once and kept while it runs: what it reads at
// run time, a rewritten byte code and a command still being built must still
// be read afresh.
TEST_F(HUDActionRunTest, AKeptTimedCommandStillSeesWhatChanges) {
    HUDElement* e = Make(HUDElement::kTypeLabel);
    HUDAction* a = tree->CreateAction(nullptr);

    // Towards register 0 (a run-time value, in percent): the target moves.
    HUDAction::Value target;
    target.kind = HUDAction::kArgumentNumber;
    target.number = 100.0f;
    ASSERT_TRUE(a->SetSlot(HUDAction::kCallArgumentCount, target));
    e->vSize = Vector2(0.0f, 0.5f);
    Emit(a, HUDAction::kCommandTypeInterpolateWidth, {R(e), RT(HUDAction::kRuntimeValueRegister0), N(1), N(1000)});
    EXPECT_FALSE(Step(a, 0.5f));
    EXPECT_FLOAT_EQ(e->vSize.x, 1.0f);  // half way to 2
    target.number = 0.0f;
    ASSERT_TRUE(a->SetSlot(HUDAction::kCallArgumentCount, target));
    EXPECT_FALSE(Step(a, 0.5f));
    EXPECT_FLOAT_EQ(e->vSize.x, 0.0f);  // the rest of the way, to the new target
    EXPECT_TRUE(Step(a, 0.5f));

    // The same command rewritten in place with another target after a clear.
    a->oByteCode.Clear();
    e->SetOpacity(0);
    Emit(a, HUDAction::kCommandTypeInterpolateOpacity, {R(e), N(200), N(1), N(1000)});
    EXPECT_FALSE(Step(a, 0.5f));
    EXPECT_EQ(e->iOpacity, 100);
    a->oByteCode.Clear();
    Emit(a, HUDAction::kCommandTypeInterpolateOpacity, {R(e), N(0), N(1), N(1000)});
    a->fElapsedTime = 0.0f;
    EXPECT_FALSE(Step(a, 0.5f));
    EXPECT_EQ(e->iOpacity, 50);

    // A command still open when the action runs: the arguments pushed later count.
    a->oByteCode.Clear();
    a->fElapsedTime = 0.0f;
    e->SetOpacity(0);
    a->BeginCommand(HUDAction::kCommandTypeInterpolateOpacity);
    a->PushReferenceArgument(HUDReference::To(e));
    a->PushNumberArgument(100.0f);
    EXPECT_TRUE(Step(a, 0.5f));  // no curve and no duration yet: done at once
    EXPECT_EQ(e->iOpacity, 100);
    a->PushNumberArgument(1.0f);
    a->PushNumberArgument(1000.0f);
    EXPECT_TRUE(a->EndCommand());
    e->SetOpacity(0);
    EXPECT_FALSE(Step(a, 0.5f));
    EXPECT_EQ(e->iOpacity, 50);
}

TEST_F(HUDActionRunTest, AComponentDestroyedMidwayEndsTheCommandWithoutWriting) {
    HUDElement* e = Make(HUDElement::kTypeLabel);
    HUDElement* other = Make(HUDElement::kTypeLabel);
    HUDAction* a = tree->CreateAction(nullptr);
    Emit(a, HUDAction::kCommandTypeInterpolateOpacity, {R(e), N(0), N(1), N(1000)});
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(other), N(9)});
    EXPECT_FALSE(Step(a, 0.25f));
    tree->DestroyElement(e);
    EXPECT_TRUE(Step(a, 0.25f));
    EXPECT_EQ(other->iOpacity, 9);
}

// ---- Frame step and timers ----

TEST_F(HUDActionRunTest, Timers) {
    HUDElement* e = Make(HUDElement::kTypeLabel);
    HUDAction* tick = tree->CreateAction("tick");
    Emit(tick, HUDAction::kCommandTypeSetOpacity, {R(e), N(1)});
    HUDTimer* t = tree->CreateTimer(nullptr);
    t->oOnTickAction = HUDReference::To(tick);
    t->fTickTime = 0.5f;
    t->Start();
    std::vector<int> ticks;
    for (int frame = 1; frame <= 6; ++frame) {
        e->iOpacity = 0;
        tree->RunOneFrame(0.2f);
        if (e->iOpacity == 1) ticks.push_back(frame);
    }
    EXPECT_EQ(ticks, (std::vector<int>{3, 6}));

    // A 3 s frame of a 1 s timer: one tick.
    t->fTickTime = 1.0f;
    t->Start();
    EXPECT_TRUE(t->RunOneFrame(3.0f));
    EXPECT_EQ(t->fElapsedTime, 0.0f);

    // Paused keeps its time; started again it continues; from stopped it restarts.
    t->RunOneFrame(0.3f);
    t->Pause();
    EXPECT_FALSE(t->RunOneFrame(5.0f));
    EXPECT_FLOAT_EQ(t->fElapsedTime, 0.3f);
    t->Start();
    EXPECT_FLOAT_EQ(t->fElapsedTime, 0.3f);
    t->Stop();
    t->Start();
    EXPECT_EQ(t->fElapsedTime, 0.0f);

    // A tick of a destroyed action calls nothing.
    tree->DestroyAction(tick);
    t->fTickTime = 0.0f;
    e->iOpacity = 0;
    tree->RunOneFrame(0.1f);
    EXPECT_EQ(e->iOpacity, 0);
    EXPECT_TRUE(tree->GetRunningActions().IsEmpty());
}

// Two actions calling each other as they end take turns, one step a frame
// each: the one called again in the pass it ran in starts in the next frame
// (the pass used never to end).
TEST_F(HUDActionRunTest, ActionsCallingEachOtherAsTheyEndTakeTurnsFrameByFrame) {
    HUDElement* e = Make(HUDElement::kTypeLabel);
    HUDAction* a = tree->CreateAction("A");
    HUDAction* b = tree->CreateAction("B");
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(e), N(6)});
    Emit(a, HUDAction::kCommandTypeCallAction, {R(b), B(false)});
    Emit(b, HUDAction::kCommandTypeSetOpacity, {R(e), N(7)});
    Emit(b, HUDAction::kCommandTypeCallAction, {R(a), B(false)});
    tree->CallAction(a);
    for (int frame = 0; frame < 3; ++frame) {
        tree->RunOneFrame(0.1f);
        EXPECT_EQ(e->iOpacity, 7) << frame;
        EXPECT_TRUE(tree->IsActionRunning(a)) << frame;
        EXPECT_FALSE(tree->IsActionRunning(b)) << frame;
    }
}

TEST_F(HUDActionRunTest, FrameStepEdgeCases) {
    HUDElement* e = Make(HUDElement::kTypeLabel);
    HUDAction* a = tree->CreateAction("A");
    HUDAction* b = tree->CreateAction("B");
    HUDAction* c = tree->CreateAction("C");

    // A running action is not rewound by a call or a timer tick.
    Emit(a, HUDAction::kCommandTypeSleep, {N(1000)});
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(e), N(5)});
    EXPECT_TRUE(tree->CallAction(a));
    tree->RunOneFrame(0.5f);
    EXPECT_FALSE(tree->CallAction(a));
    HUDTimer* t = tree->CreateTimer(nullptr);
    t->oOnTickAction = HUDReference::To(a);
    t->fTickTime = 0.0f;
    t->Start();
    tree->RunOneFrame(0.5f);
    tree->RunOneFrame(0.5f);
    EXPECT_EQ(e->iOpacity, 5);  // the sleep ran out once, not restarted
    t->Stop();

    // When A finishes, B after it still runs in the same frame.
    a->oByteCode.Clear();
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(e), N(1)});
    Emit(b, HUDAction::kCommandTypeSetVisible, {R(e), B(false)});
    EXPECT_TRUE(tree->CallAction(a));
    EXPECT_TRUE(tree->CallAction(b));
    tree->RunOneFrame(0.1f);
    EXPECT_EQ(e->iOpacity, 1);
    EXPECT_FALSE((e->iFlags & HUDElement::kFlagVisible));
    EXPECT_TRUE(tree->GetRunningActions().IsEmpty());

    // A called action runs after its caller in the same frame.
    a->oByteCode.Clear();
    b->oByteCode.Clear();
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(e), N(2)});
    Emit(a, HUDAction::kCommandTypeCallAction, {R(b), B(false)});
    Emit(b, HUDAction::kCommandTypeSetOpacity, {R(e), N(3)});
    tree->CallAction(a);
    tree->RunOneFrame(0.1f);
    EXPECT_EQ(e->iOpacity, 3);

    // A deferred stop of a later action: it does not run and is gone.
    a->oByteCode.Clear();
    b->oByteCode.Clear();
    Emit(a, HUDAction::kCommandTypeStopAction, {R(b)});
    Emit(b, HUDAction::kCommandTypeSetOpacity, {R(e), N(4)});
    tree->CallAction(a);
    tree->CallAction(b);
    tree->RunOneFrame(0.1f);
    EXPECT_EQ(e->iOpacity, 3);
    EXPECT_FALSE(tree->IsActionRunning(b));

    // Deferred stop, then a call in the same frame: refused; the next step removes it.
    Emit(c, HUDAction::kCommandTypeSleep, {N(1000)});
    tree->CallAction(c);
    tree->StopAction(c, true);
    EXPECT_FALSE(tree->CallAction(c));
    EXPECT_TRUE(c->IsRunning());
    tree->RunOneFrame(0.1f);
    EXPECT_FALSE(c->IsRunning());

    // An immediate stop takes it off both lists now.
    tree->CallAction(c);
    tree->StopAction(c, true);
    tree->StopAction(c, false);
    EXPECT_FALSE(c->IsRunning());
    EXPECT_TRUE(tree->CallAction(c));

    // Unknown tags.
    EXPECT_FALSE(tree->CallActionWithTag("none"));
    EXPECT_FALSE(tree->CallActionWithTag(nullptr));
    tree->StopActionWithTag("none", false);
    EXPECT_TRUE(c->IsRunning());
    EXPECT_FLOAT_EQ(tree->GetWaveTime(), 3 * 0.5f + 4 * 0.1f);  // every frame step so far
}

TEST_F(HUDActionRunTest, CallActionByName) {
    HUDAction* a = tree->CreateAction("go");
    Emit(a, HUDAction::kCommandTypeSleep, {N(1000)});
    std::string text = "first";
    HUDTree::ActionParameter p[6];
    p[0].type = p[1].type = HUDTree::ActionParameter::kBoolean;
    p[0].boolean = true;
    p[2].type = p[3].type = HUDTree::ActionParameter::kNumber;
    p[2].number = 2.5f;
    p[4].string = text.c_str();
    p[5].string = nullptr;
    EXPECT_EQ(tree->CallAction("nothing", p, 6), KernelHUDTree::kActionNotFound);
    EXPECT_EQ(tree->CallAction("go", p, 6), KernelHUDTree::kActionStarted);
    text = "changed";
    EXPECT_EQ(a->GetCallArgumentCount(), 6u);
    EXPECT_TRUE(a->GetSlot(0).boolean);
    EXPECT_FALSE(a->GetSlot(1).boolean);
    EXPECT_EQ(a->GetSlot(2).number, 2.5f);
    EXPECT_EQ(a->GetSlot(3).kind, HUDAction::kArgumentNumber);
    EXPECT_STREQ(a->GetSlot(4).text, "first");  // register 0, copied
    EXPECT_STREQ(a->GetSlot(5).text, "");
    EXPECT_TRUE(a->IsRunning());
    EXPECT_EQ(tree->CallAction("go", p, 1), KernelHUDTree::kActionRunning);
    EXPECT_EQ(a->GetCallArgumentCount(), 6u);
}

}  // namespace
}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
