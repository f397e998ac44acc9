// The HUD action interpreter, command by command.
#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "tests/EngineCore/HighLevel/HUD/HUDActionTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {
namespace {

// Each test writes commands into the byte code of `a` and lets the tree run them. A test that goes
// on with a new program clears the byte code first, since new commands are added behind the old
// ones.
class HUDInterpreterTest : public HUDTreeTest {
protected:
    // The tree already exists when SetUp() runs, so the action can be created in it at once.
    void SetUp() override { a = tree->CreateAction("a"); }
    // One frame step of the whole tree with `a` started; whether `a` finished.
    bool RunA(float dt = 0.1f) {
        // Starts `a` only if it is not running. Calling RunA() again therefore continues an action
        // that is waiting, instead of starting it over.
        if (!a->IsRunning()) EXPECT_TRUE(tree->CallAction(a));
        tree->RunOneFrame(dt);
        return !a->IsRunning();
    }
    HUDAction* a = nullptr;
};

TEST_F(HUDInterpreterTest, RunsInstantCommandsInOneFrameAndAgainAfterARestart) {
    bool finished = false;
    // Steps the action directly, without the tree: with no commands it is finished at once.
    a->RunOneFrame(0.1f, finished);
    EXPECT_TRUE(finished);  // empty

    HUDElement* e = Make(HUDElement::kTypeLabel);
    Emit(a, HUDAction::kCommandTypeSetVisible, {R(e), B(false)});
    // Positions are given in percent of the screen and stored from -1 to 1, so 50 becomes 0.
    Emit(a, HUDAction::kCommandTypeSetPosition, {R(e), N(50), N(50)});
    // 300 - 256 = 44.
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(e), N(300)});  // low 8 bits: 44
    // A command without a handler is passed over and must not keep the action from finishing.
    Emit(a, HUDAction::kCommandTypeSetViewMode);                   // no handler
    // The second run shows that the action starts from its first command again. The fields are put
    // back before each run, so the result cannot be left over from the first.
    for (int run = 0; run < 2; ++run) {
        e->iFlags |= HUDElement::kFlagVisible;
        e->vPosition = Vector2(0.5f, 0.5f);
        e->iOpacity = 255;
        EXPECT_TRUE(RunA());
        EXPECT_EQ(e->iFlags & HUDElement::kFlagVisible, 0u);
        EXPECT_EQ(e->vPosition.x, 0.0f);
        EXPECT_EQ(e->vPosition.y, 0.0f);
        EXPECT_EQ(e->iOpacity, 44);
        EXPECT_EQ(a->oByteCode.GetReadPosition(), 0u);
    }
}

TEST_F(HUDInterpreterTest, ComponentCommands) {
    HUDElement* label = Make(HUDElement::kTypeLabel);
    HUDElement* button = Make(HUDElement::kTypeButton, "button");
    HUDElement* edit = Make(HUDElement::kTypeEdit);
    HUDElement* gone = Make(HUDElement::kTypeButton);
    // The reference is taken while the button exists and becomes stale when the button is
    // destroyed.
    const HUDReference stale = HUDReference::To(gone);
    tree->DestroyElement(gone);
    button->iFlags |= HUDElement::kFlagActive;
    // Gives the edit the focus, so that setting the focus through a stale reference has something
    // to clear.
    tree->SetFocusedElement(edit);
    const GFXColor background = label->oBackgroundColor;

    // A size of n percent is stored as n / 50: the width 100 becomes 2.0. The height 50 is
    // replaced by the next command, whose 25 becomes 0.5.
    Emit(a, HUDAction::kCommandTypeSetSize, {R(label), N(100), N(50)});
    Emit(a, HUDAction::kCommandTypeSetHeight, {R(label), N(25)});
    // The label command does nothing to a button; only the button command on the next line sets
    // its text.
    Emit(a, HUDAction::kCommandTypeSetLabelText, {R(button), S("no")});
    Emit(a, HUDAction::kCommandTypeSetButtonText, {R(button), S("yes")});
    Emit(a, HUDAction::kCommandTypeSetLabelText, {R(label), N(3)});  // not a text: the empty text
    Emit(a, HUDAction::kCommandTypeSetEditText, {R(edit), S("typed")});
    Emit(a, HUDAction::kCommandTypeSetBackgroundColor, {R(stale), N(1), N(2), N(3), N(4)});
    Emit(a, HUDAction::kCommandTypeSetBorderColor, {R(label), N(1), N(2), N(3), N(4)});
    Emit(a, HUDAction::kCommandTypeSetFocus, {R(stale)});
    Emit(a, HUDAction::kCommandTypeSetCursorVisible, {B(false)});
    EXPECT_TRUE(RunA());
    EXPECT_EQ(label->vSize.x, 2.0f);
    EXPECT_EQ(label->vSize.y, 0.5f);
    EXPECT_STREQ(button->sText.GetBuffer(), "yes");
    EXPECT_STREQ(label->sText.GetBuffer(), "");
    EXPECT_STREQ(edit->sText.GetBuffer(), "typed");
    // The colour command named a destroyed element, so it must not have touched any other element
    // either.
    EXPECT_EQ(label->oBackgroundColor, background);
    EXPECT_EQ(label->oBorderColor, GFXColor(1, 2, 3, 4));
    EXPECT_EQ(tree->GetFocusedElement(), nullptr);
    EXPECT_FALSE(tree->IsCursorVisible());
}

// A text stored with the length 0 (no bytes, not even the terminator) is the
// empty text; the commands after it still run.
TEST_F(HUDInterpreterTest, ATextOfLengthZeroIsEmptyAndTheWalkGoesOn) {
    HUDElement* label = Make(HUDElement::kTypeLabel);
    // Text and opacity start with other values, so the checks below can only pass if both commands
    // ran.
    label->sText = "before";
    label->iOpacity = 0;
    a->BeginCommand(HUDAction::kCommandTypeSetLabelText);
    a->PushReferenceArgument(HUDReference::To(label));
    // The string tag followed by a four byte length of 0. The bytes are written by hand between
    // BeginCommand() and EndCommand(), so they belong to the command like any other argument.
    const uint8_t emptyText[] = {HUDAction::kTagString, 0, 0, 0, 0};
    a->oByteCode.GetBuffer().AddData(sizeof emptyText, emptyText);
    ASSERT_TRUE(a->EndCommand());
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(label), N(300)});
    EXPECT_TRUE(RunA());
    EXPECT_STREQ(label->sText.GetBuffer(), "");
    // The right opacity shows that reading went on exactly behind the length; one byte off and
    // this command would not have been decoded.
    EXPECT_EQ(label->iOpacity, 44);
}

TEST_F(HUDInterpreterTest, BackgroundImage) {
    HUDElement* e = Make(HUDElement::kTypePicture);
    GFXTexture* texture = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&texture));
    e->SetBackgroundImage(texture);
    // No texture has this name, so the command leaves the present image in place.
    Emit(a, HUDAction::kCommandTypeSetBackgroundImage, {R(e), S("missing")});
    EXPECT_TRUE(RunA());
    EXPECT_EQ(e->pBackgroundImage, texture);
    a->oByteCode.Clear();
    Emit(a, HUDAction::kCommandTypeSetBackgroundImage, {R(e), S("")});
    EXPECT_TRUE(RunA());
    EXPECT_EQ(e->pBackgroundImage, nullptr);
    // Gives back the test's own reference from CreateEmpty().
    texture->Release();
}

TEST_F(HUDInterpreterTest, MovieCommandsDriveTheClip) {
    MOVMovie* clip = nullptr;
    ASSERT_TRUE(MOVMovie::Create(&clip));
    HUDElement* movie = Make(HUDElement::kTypeMovie);
    HUDElement* empty = Make(HUDElement::kTypeMovie);
    movie->MovieSetClip(clip);
    // The clip is paused first, so that the later play command has a visible effect.
    Emit(a, HUDAction::kCommandTypePauseMovie, {R(movie)});
    Emit(a, HUDAction::kCommandTypePlayMovie, {R(empty)});  // no clip: nothing
    EXPECT_TRUE(RunA());
    EXPECT_TRUE(clip->IsPaused());
    a->oByteCode.Clear();
    Emit(a, HUDAction::kCommandTypePlayMovie, {R(movie)});
    EXPECT_TRUE(RunA());
    EXPECT_FALSE(clip->IsPaused());
    a->oByteCode.Clear();
    Emit(a, HUDAction::kCommandTypeStopMovie, {R(movie)});
    EXPECT_TRUE(RunA());
    // Stopping is checked as a request in the clip's state, not as a completed stop.
    EXPECT_TRUE(clip->GetState() & MOVMovie::kStateStopRequested);
    // The element that uses the clip goes first, then the test gives up its own reference.
    tree->DestroyElement(movie);
    clip->Release();
}

TEST_F(HUDInterpreterTest, Timers) {
    HUDTimer* t = tree->CreateTimer(nullptr);
    // A timer paused at 0.4 s must go on from there when it is started, not from 0.
    t->fElapsedTime = 0.4f;
    t->iState = HUDTimer::kStatePaused;
    Emit(a, HUDAction::kCommandTypeStartTimer, {R(t)});
    // A step of 0 s adds nothing to the timer, so the elapsed time shows only what the commands
    // did.
    EXPECT_TRUE(RunA(0.0f));
    EXPECT_EQ(t->iState, uint32_t(HUDTimer::kStateRunning));
    EXPECT_FLOAT_EQ(t->fElapsedTime, 0.4f);
    a->oByteCode.Clear();
    Emit(a, HUDAction::kCommandTypePauseTimer, {R(t)});
    EXPECT_TRUE(RunA(0.0f));
    EXPECT_EQ(t->iState, uint32_t(HUDTimer::kStatePaused));
    a->oByteCode.Clear();
    // Stop sets the elapsed time back, which pause does not; the start behind it in the same
    // program then begins at 0.
    Emit(a, HUDAction::kCommandTypeStopTimer, {R(t)});
    Emit(a, HUDAction::kCommandTypeStartTimer, {R(t)});
    EXPECT_TRUE(RunA(0.0f));
    EXPECT_EQ(t->fElapsedTime, 0.0f);
}

TEST_F(HUDInterpreterTest, RegisterCommands) {
    HUDElement* tagged = Make(HUDElement::kTypeLabel, "name");
    HUDElement* untagged = Make(HUDElement::kTypeLabel);
    HUDElement* check = Make(HUDElement::kTypeCheck);
    HUDElement* list = Make(HUDElement::kTypeList);
    list->ListAddItem(String("r0"), nullptr);
    list->ListAddItem(String("r1"), nullptr);
    // Row 1, column 1 is the only cell beyond the first column; the "cell" case reads it.
    list->ListSetItemTextAt(1, 1, String("c1"));
    list->ListSelectItemAt(0, true);
    // Row 1 is selected after row 0, so it is the last selected item.
    list->ListSelectItemAt(1, true);
    check->CheckSetChecked(true);
    HUDElement* gone = Make(HUDElement::kTypeLabel);
    const HUDReference stale = HUDReference::To(gone);
    tree->DestroyElement(gone);

    // Each case runs one copy command into register 2. A kind of none means that the source was
    // gone or of the wrong type: the register is then emptied, not left as it was.
    struct Case {
        const char* what;
        uint8_t opcode;
        std::vector<Arg> args;  // before the register
        uint8_t kind;
        const char* text;
        float number;
    } cases[] = {
        {"tag", HUDAction::kCommandTypeCopyTagToRegister, {R(tagged)}, HUDAction::kArgumentString, "name", 0},
        {"no tag", HUDAction::kCommandTypeCopyTagToRegister, {R(untagged)}, HUDAction::kArgumentString, "", 0},
        {"stale", HUDAction::kCommandTypeCopyTagToRegister, {R(stale)}, HUDAction::kArgumentNone, nullptr, 0},
        {"check", HUDAction::kCommandTypeCopyCheckStateToRegister, {R(check)}, HUDAction::kArgumentBoolean, nullptr, 0},
        {"check of a label", HUDAction::kCommandTypeCopyCheckStateToRegister, {R(tagged)}, HUDAction::kArgumentNone, nullptr, 0},
        {"cell", HUDAction::kCommandTypeCopyListItemTextToRegister, {R(list), N(1), N(1)}, HUDAction::kArgumentString, "c1", 0},
        {"past the columns", HUDAction::kCommandTypeCopyListItemTextToRegister, {R(list), N(0), N(5)}, HUDAction::kArgumentString, "", 0},
        {"past the rows", HUDAction::kCommandTypeCopyListItemTextToRegister, {R(list), N(-1), N(0)}, HUDAction::kArgumentString, "", 0},
        {"last selected", HUDAction::kCommandTypeCopyListLastSelectedItemToRegister, {R(list)}, HUDAction::kArgumentNumber, nullptr, 1},
        {"edit of a label", HUDAction::kCommandTypeCopyEditTextToRegister, {R(tagged)}, HUDAction::kArgumentNone, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a->oByteCode.Clear();
        // The register starts with the number 99, so a command that wrote nothing would be noticed
        // in every case.
        HUDAction::Value old;
        old.kind = HUDAction::kArgumentNumber;
        old.number = 99.0f;
        // The registers lie behind the call arguments in the slots, so register 2 is slot
        // kCallArgumentCount + 2.
        a->SetSlot(HUDAction::kCallArgumentCount + 2, old);
        a->BeginCommand(c.opcode);
        for (const Arg& arg : c.args) {
            // The cases use only references and numbers as arguments, so these two kinds are
            // enough here.
            if (arg.kind == Arg::kReference) a->PushReferenceArgument(arg.reference);
            else a->PushNumberArgument(arg.number);
        }
        // The target register is always the last argument.
        a->PushNumberArgument(2);
        a->EndCommand();
        EXPECT_TRUE(RunA());
        EXPECT_EQ(a->EvalRuntime_Kind(HUDAction::kRuntimeValueRegister0 + 2), c.kind);
        const HUDAction::Value v = a->GetSlot(HUDAction::kCallArgumentCount + 2);
        if (c.text) EXPECT_STREQ(v.text, c.text);
        if (c.kind == HUDAction::kArgumentBoolean) EXPECT_TRUE(v.boolean);
        if (c.kind == HUDAction::kArgumentNumber) EXPECT_EQ(v.number, c.number);
    }
    // A register past the fourth changes nothing.
    a->oByteCode.Clear();
    // The registers are numbered 0 to 3. Register 2 is still empty from the last case, so a name
    // turning up there would show a write to the wrong place.
    Emit(a, HUDAction::kCommandTypeCopyTagToRegister, {R(tagged), N(4)});
    EXPECT_TRUE(RunA());
    EXPECT_EQ(a->GetSlot(HUDAction::kCallArgumentCount + 2).kind, HUDAction::kArgumentNone);
}

TEST_F(HUDInterpreterTest, CallAction) {
    HUDElement* e = Make(HUDElement::kTypeLabel);
    HUDAction* callee = tree->CreateAction("callee");
    // 150 ms is longer than one step of 0.1 s and shorter than two, so the callee is still running
    // after the first frame.
    Emit(callee, HUDAction::kCommandTypeSleep, {N(150)});

    // Without waiting the caller goes on in the same frame.
    Emit(a, HUDAction::kCommandTypeCallAction, {R(callee), B(false), N(1.5f), S("x"), B(true)});
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(e), N(10)});
    EXPECT_TRUE(RunA());
    EXPECT_EQ(e->iOpacity, 10);
    EXPECT_TRUE(callee->IsRunning());
    // The callee's reference and the wait flag are not counted: the arguments are 1.5, "x" and
    // true, in slots 0 to 2.
    EXPECT_EQ(callee->GetCallArgumentCount(), 3u);
    EXPECT_STREQ(callee->GetSlot(1).text, "x");

    // Waiting on a callee that already runs: not restarted, new arguments,
    // the caller goes on in the frame where the callee has ended.
    a->oByteCode.Clear();
    // The new call passes a single argument, so the count drops from 3 to 1 even though the callee
    // is in the middle of its sleep.
    Emit(a, HUDAction::kCommandTypeCallAction, {R(callee), B(true), N(7)});
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(e), N(20)});
    EXPECT_FALSE(RunA(0.1f));  // the callee's sleep reaches 0.15 s and yields
    EXPECT_EQ(callee->GetCallArgumentCount(), 1u);
    EXPECT_EQ(callee->GetSlot(0).number, 7.0f);
    // Still the value of the first program: the caller is held at the call and has not reached its
    // next command.
    EXPECT_EQ(e->iOpacity, 10);
    EXPECT_TRUE(RunA(0.1f));  // the callee completes first in the list, the caller goes on
    EXPECT_EQ(e->iOpacity, 20);
    EXPECT_FALSE(callee->IsRunning());

    // A stale callee: nothing starts, the caller goes on.
    tree->DestroyAction(callee);
    // This call also asks to wait, but a callee that is gone must not hold the caller for ever.
    a->oByteCode.Clear();
    Emit(a, HUDAction::kCommandTypeCallAction, {R(HUDReference(HUDReference::kAction, 1)), B(true), N(1)});
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(e), N(30)});
    EXPECT_TRUE(RunA());
    EXPECT_EQ(e->iOpacity, 30);
}

TEST_F(HUDInterpreterTest, SendEventWithoutAGameWarnsAndGoesOn) {
    HUDElement* e = Make(HUDElement::kTypeLabel);
    // Neither event can be delivered without a game. Each one leaves a warning, and the action
    // goes on with its next command.
    Emit(a, HUDAction::kCommandTypeSendEventToUser, {RT(HUDAction::kRuntimeValueCurrentUser), S("model"), S("onX"), N(1)});
    Emit(a, HUDAction::kCommandTypeSendEventToObject, {R(e), N(0), S("onX")});
    Emit(a, HUDAction::kCommandTypeSetOpacity, {R(e), N(5)});
    EXPECT_TRUE(RunA());
    EXPECT_EQ(e->iOpacity, 5);
    // The warnings come in the order of the commands. The second one names "nil" because its model
    // argument was a number, not a text.
    EXPECT_EQ(Warnings::Lines(), (std::vector<std::string>{"5:Could not send message to ai : \"model\"",
                                                           "5:Could not send message to ai : \"nil\""}));
}

}  // namespace
}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
