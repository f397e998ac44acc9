// The "hud" package on actions, timers and action commands: call arguments
// by Lua type (four at most), the running and not-found warnings, the exact
// bytes the command builders append, a script-built command that runs, timer
// ticks, and handles that read as none once their item is destroyed.
#include <gtest/gtest.h>

#include "tests/EngineCore/HighLevel/ScriptAPI/HUDPackageFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Scripts drive a HUD tree and the tests read the effect back from the C++ side: argument slots,
// bytecode, the running state, element visibility and the log. An action is looked up by its tag,
// filled either with call arguments or with commands built between a begin and an end call, and
// then started by a script or by a timer. Its commands take effect when the tree is next advanced
// by a frame. State carries over between the steps of a test, so actions are stopped and logs or
// bytecode cleared where the next check needs a fresh start.
class HUDPackageActionsTest : public HUDPackageFixture {
protected:
    // The kinds of the action's call arguments in use, as digits ("231").
    static std::string Kinds(const HUDAction* action) {
        std::string kinds;
        // Each kind becomes one character, which keeps the order of the arguments visible and
        // works as long as kinds stay below 10. Here 1 is a boolean, 2 a number and 3 a string.
        for (uint32_t i = 0; i < action->GetCallArgumentCount(); ++i)
            kinds += char('0' + action->GetSlot(i).kind);
        return kinds;
    }
};

TEST_F(HUDPackageActionsTest, CallActionFillsUpToFourCallArguments) {
    StartHUD();
    HUDAction* go = tree->CreateAction("go");
    // With nil as the first argument the call still reaches the action created on the fixture's
    // tree. The slots are filled in the order of the values after the tag.
    ASSERT_TRUE(Run("hud.callAction(nil, 'go', 1, 'x', true)")) << lastError;
    EXPECT_EQ(Kinds(go), "231");
    EXPECT_EQ(go->GetSlot(0).number, 1.0f);
    EXPECT_STREQ(go->GetSlot(1).text, "x");
    EXPECT_TRUE(go->GetSlot(2).boolean);
    EXPECT_TRUE(tree->IsActionRunning(go));

    // Running: false, the warning, the arguments as they were.
    ExpectCases(R"({ {"hud.callAction", {NIL, "go", false}, {false}} })");
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting, "HUD Action 'go' already running"), 1);
    // The refused call passed a single false, which would have left "1" here had it touched the
    // slots.
    EXPECT_EQ(Kinds(go), "231");

    // A nil logs and the later arguments move up; past four, one warning.
    tree->StopAction(go, false);
    // The action has to be stopped first, or the next call would be refused as already running.
    // Clearing the log lets the counts below start from zero.
    LoggedLines().clear();
    ASSERT_TRUE(Run("hud.callAction(nil, 'go', 2, nil, 'y')")) << lastError;
    EXPECT_EQ(Kinds(go), "23");
    EXPECT_STREQ(go->GetSlot(1).text, "y");
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting, "Argument error : contact Brenvik"), 1);
    tree->StopAction(go, false);
    ASSERT_TRUE(Run("hud.callAction(nil, 'go', 1, 2, 3, 4, 5, 6)")) << lastError;
    // Values 5 and 6 are both dropped, yet they share one warning. The slot right after the fourth
    // argument is a register, so writing a fifth value would overwrite it.
    EXPECT_EQ(Kinds(go), "2222");
    EXPECT_EQ(go->GetSlot(3).number, 4.0f);
    EXPECT_EQ(go->GetSlot(HUDAction::kCallArgumentCount).kind, HUDAction::kArgumentNone);  // register 0 untouched
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting, "HUD Action 'go' takes at most 4 arguments"), 1);
    tree->StopAction(go, false);
    ASSERT_TRUE(Run("hud.callAction(nil, 'go')")) << lastError;
    // A call without values also empties the four slots left by the call before it.
    EXPECT_EQ(Kinds(go), "");

    LoggedLines().clear();
    // The action is still running from the call above, so the first query gives true and the rows
    // after the stop give false. The refused duplicate tag adds nothing: the count of 2 is "go"
    // plus the one made with three arguments, and position 2 is therefore past the end.
    ExpectCases(R"({
        {"hud.callAction", {NIL, "nope", 1}, {false}},
        {"hud.isActionRunning", {NIL, "go"}, {true}},
        {"hud.isActionRunning", {NIL, "nope"}, {false}},
        {"hud.stopAction", {NIL, "go"}, {}},
        {"hud.isActionRunning", {NIL, "go"}, {false}},
        {"hud.stopAction", {NIL, "go"}, {}},
        {"hud.newAction", {NIL, "go"}, {NIL}},
        {"hud.newAction", {NIL, "other", 3}, {HANDLE(6)}},
        {"hud.getActionCount", {host.user()}, {2}},
        {"hud.getActionCount", {R()}, {0}},
        {"hud.getActionAt", {host.user(), 2}, {NIL}},
        {"hud.getAction", {NIL, "go"}, {HANDLE(6)}},
    })");
    // One warning comes from callAction and one from isActionRunning.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting, "HUD Action 'nope' not found"), 2);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kNone, "Could not create action : tag 'go' already in use"), 1);
    EXPECT_EQ(tree->GetActionFromTag(""), nullptr);  // three arguments: untagged
    ASSERT_TRUE(Run("hud.setInitialAction(nil, A('go'))")) << lastError;
    // The table above left this action stopped, so it is setInitialAction that started it.
    EXPECT_TRUE(tree->IsActionRunning(go));
}

TEST_F(HUDPackageActionsTest, CommandBuildersAppendExactBytes) {
    StartHUD();
    HUDAction* a = tree->CreateAction("a");
    HUDElement* box = Element(HUDElement::kTypeContainer, "box");
    struct Case {
        const char* push;
        const char* bytes;  // after the opcode 04
    };
    // Each argument is a type byte followed by its value, low byte first. The float 1.5 is
    // 3FC00000 and so reads 00 00 C0 3F; "abc" carries a length of 4 because its terminating zero
    // is counted and stored. Nil, an unknown handle and a table all end up as a reference of eight
    // zero bytes, and the push still returns true.
    const Case cases[] = {
        {"hud.pushActionCommandArgument(A('a'), 1.5)", "08 00 00 C0 3F"},
        {"hud.pushActionCommandArgument(A('a'), 'abc')", "09 04 00 00 00 61 62 63 00"},
        {"hud.pushActionCommandArgument(A('a'), true)", "01 01"},
        {"hud.pushActionCommandRuntimeArgument(A('a'), hud.kRuntimeValueRegister0)", "0B 0E"},
        {"hud.pushActionCommandArgument(A('a'), nil)", "0A 00 00 00 00 00 00 00 00"},
        {"hud.pushActionCommandArgument(A('a'), host.userdata(999))", "0A 00 00 00 00 00 00 00 00"},
        {"hud.pushActionCommandArgument(A('a'), {})", "0A 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.push);
        // Commands are appended to what is already there, so without this each row would also see
        // the bytes of the rows before it.
        a->oByteCode.Clear();
        ASSERT_TRUE(Run(std::string("assert(hud.beginActionCommand(A('a'), 4) == true)\n"
                                    "assert(") + c.push + " == true)\nhud.endActionCommand(A('a'))"))
            << lastError;
        EXPECT_EQ(Hex(a), std::string("04 ") + c.bytes + " FF");
    }
    // A component handle becomes its packed reference; a second end adds FF.
    a->oByteCode.Clear();
    ASSERT_TRUE(Run("hud.beginActionCommand(A('a'), 4)\nhud.pushActionCommandArgument(A('a'), C('box'))\n"
                    "hud.endActionCommand(A('a'))\nhud.endActionCommand(A('a'))"))
        << lastError;
    // The expected text is built from the element's own packed value rather than written out, with
    // the lowest of its eight bytes first.
    const uint64_t packed = HUDReference::To(box).Pack();
    std::string expected = "04 0A";
    for (int i = 0; i < 8; ++i) {
        // Room for a space, two hex digits and the terminating zero.
        char byte[4];
        snprintf(byte, sizeof byte, " %02X", unsigned(packed >> (8 * i) & 0xFF));
        expected += byte;
    }
    EXPECT_EQ(Hex(a), expected + " FF FF");

    // Closed: true, nothing appended, the locked message.
    a->oByteCode.Clear();
    LoggedLines().clear();
    // Clearing the bytes does not reopen the action, since the last end call still holds it
    // closed. A push into a closed action returns true all the same; false is kept for a missing
    // action, so a script can't tell from the result that its argument was dropped.
    ExpectCases(R"({
        {"hud.pushActionCommandArgument", {A("a"), 1}, {true}},
        {"hud.pushActionCommandRuntimeArgument", {A("a"), 7}, {true}},
        {"hud.pushActionCommandArgument", {NIL, 1}, {false}},
        {"hud.beginActionCommand", {NIL, 4}, {false}},
        {"hud.endActionCommand", {NIL}, {}},
    })");
    EXPECT_EQ(Hex(a), "");
    // Both pushes into the closed action log this line; the rows with a nil action don't add to
    // it.
    EXPECT_EQ(CountLogged(LoggedLine::kMessage, Log::kScripting, "HUD : Trying to push an argument into a locked action..."),
              2);
}

TEST_F(HUDPackageActionsTest, ScriptBuiltSetVisibleHidesItsComponent) {
    StartHUD();
    HUDElement* box = Element(HUDElement::kTypeContainer, "box");
    // The command takes its arguments in push order: the component first, then the visibility to
    // give it.
    ASSERT_TRUE(Run("local a = hud.newAction(nil, 'hide')\n"
                    "hud.beginActionCommand(a, hud.kCommandTypeSetVisible)\n"
                    "hud.pushActionCommandArgument(a, C('box'))\n"
                    "hud.pushActionCommandArgument(a, false)\n"
                    "hud.endActionCommand(a)\n"
                    "hud.callAction(nil, 'hide')"))
        << lastError;
    // Calling the action only starts it. The box is still visible until a frame runs the command.
    EXPECT_TRUE(box->HasFlags(HUDElement::kFlagVisible));
    TreeFrame(0.016f);
    EXPECT_FALSE(box->HasFlags(HUDElement::kFlagVisible));
}

TEST_F(HUDPackageActionsTest, TimerCallsItsActionEveryTick) {
    StartHUD();
    HUDElement* box = Element(HUDElement::kTypeContainer, "box");
    // The refused calls sit between the accepted ones to show that they change nothing: the 0/0
    // comes after 0.5, and the nil action comes before the real one.
    ASSERT_TRUE(Run("local a = hud.newAction(nil, 'tick')\n"
                    "hud.beginActionCommand(a, hud.kCommandTypeSetVisible)\n"
                    "hud.pushActionCommandArgument(a, C('box'))\n"
                    "hud.pushActionCommandArgument(a, false)\n"
                    "hud.endActionCommand(a)\n"
                    "local t = hud.newTimer(nil)\n"
                    "assert(hud.setTimerTickTime(t, 0.5) == true)\n"
                    "assert(hud.setTimerTickTime(t, 0/0) == false)\n"
                    "assert(hud.setTimerOnTickAction(t, nil) == false)\n"
                    "assert(hud.setTimerOnTickAction(t, A('tick')) == true)\n"
                    "assert(hud.setTimerTickTime(nil, 1) == false)\n"
                    "assert(hud.getTimerCount(host.user()) == 1 and hud.getTimerCount(R()) == 0)\n"
                    "assert(hud.getTimerAt(host.user(), 1) == nil)"))
        << lastError;
    ASSERT_EQ(tree->GetTimers().GetCount(), 1u);
    HUDTimer* timer = tree->GetTimers().GetValueAt(0);
    // The NaN was refused without overwriting the 0.5 set before it.
    EXPECT_EQ(timer->fTickTime, 0.5f);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "hud.setTimerTickTime : a value that is not a finite number was refused"),
              1);
    timer->Start();
    std::string frames;
    // Ticks are due at 0.5 and 1.0 seconds, which are frames 2 and 4 of 0.25 each; these values
    // are exact in binary, so no rounding moves a tick to a later frame. The box is shown again
    // after each frame, otherwise the first tick would keep it hidden and frame 3 would be
    // recorded too.
    for (int frame = 1; frame <= 4; ++frame) {
        TreeFrame(0.25f);
        if (!box->HasFlags(HUDElement::kFlagVisible)) frames += std::to_string(frame);
        box->SetVisible(true);
    }
    EXPECT_EQ(frames, "24");
}

TEST_F(HUDPackageActionsTest, DestroyedItemsReadAsNone) {
    StartHUD();
    Element(HUDElement::kTypeContainer, "box");
    Element(HUDElement::kTypeLabel, "l1");
    Element(HUDElement::kTypeLabel, "l2");
    // The labels are put inside the box so that destroying the box alone ends all three, and the
    // handles of the labels go stale without being destroyed directly.
    tree->GetElementFromTag("box")->ContainerAddChild(tree->GetElementFromTag("l1"));
    tree->GetElementFromTag("box")->ContainerAddChild(tree->GetElementFromTag("l2"));
    // This action stays alive through the loop, so addComponentEventHandler can only fail there
    // because of the component handle. It is destroyed afterwards to check a stale action handle
    // as well.
    tree->CreateAction("a");
    // Every row on the three handles, after the container went with its children.
    ASSERT_TRUE(Run(R"(
        local box, l1, l2 = C("box"), C("l1"), C("l2")
        hud.destroyComponent(box)
        for _, h in ipairs({box, l1, l2}) do
            assert(hud.getComponentType(h) == nil)
            assert(hud.getComponentTag(h) == nil)
            assert(hud.getComponentContainer(h) == nil)
            assert(hud.setComponentPosition(h, 1, 2) == false)
            assert(hud.setComponentVisible(h, false) == false)
            assert(hud.setFocus(h) == false)
            assert(hud.isComponentVisible(h) == false)
            assert(hud.enterModalMode(h) == false)
            local x, y = hud.getComponentScreenSpaceCenter(h)
            assert(x == nil and y == nil)
            assert(hud.setComponentContainer(h, h) == false)
            assert(hud.addComponentEventHandler(h, 5, A("a")) == false)
            hud.destroyComponent(h)
        end
        assert(hud.getComponentCount(host.user()) == 0)
        local a = A("a")
        hud.destroyAction(a)
        assert(hud.beginActionCommand(a, 4) == false)
        local t = hud.newTimer(nil)
        hud.destroyTimer(t)
        assert(hud.setTimerTickTime(t, 1) == false)
    )")) << lastError;

    // Destroy and create in one handler: an old handle never reaches the new item.
    ASSERT_TRUE(Run(R"(
        for i = 1, 10000 do
            local old = hud.newComponent(nil, hud.kComponentTypeLabel, "x")
            hud.destroyComponent(old)
            local new = hud.newComponent(nil, hud.kComponentTypeLabel, "x")
            assert(hud.getComponentType(old) == nil and hud.getComponentTag(new) == "x")
            assert(hud.setComponentOpacity(old, 0) == false)
            hud.destroyComponent(new)
        end
    )")) << lastError;
    // Each round creates two labels with the same type and tag and destroys both. A leftover from
    // any of the 10000 rounds, or a destroy that missed its item, would show up in this count.
    EXPECT_EQ(tree->GetElements().GetCount(), 0u);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
