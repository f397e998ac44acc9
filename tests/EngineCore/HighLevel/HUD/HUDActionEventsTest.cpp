// HUD actions sending AI events to the current game's users and objects.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "tests/EngineCore/HighLevel/Game/GameWorldTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDActionTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace GameTesting {
namespace {

using HUDTesting::B;
using HUDTesting::Emit;
using HUDTesting::N;
using HUDTesting::R;
using HUDTesting::RT;
using HUDTesting::S;

// Follows an event from byte code to script: the action's command queues a message, the flush
// hands it to Brain.onX, and the handler joins its four arguments into the log that Run returns. A
// missing argument would show there as nil.
class HUDActionEventsTest : public GameWorldFixture {
protected:
    void SetUp() override {
        GameWorldFixture::SetUp();
        ModelPtr m = NewModel("Users/Brain");
        AddHandler(m.get(), "onX",
                   "function Brain.onX(a, b, c, d) log = tostring(a)..','..tostring(b)..','..tostring(c)..','..tostring(d) end");
        // m is empty after the move, so the game gets its pointer from the vector, which keeps the
        // model alive.
        userModels.push_back(std::move(m));
        ASSERT_TRUE(game->AddPlayerMainAIModel(userModels.back().get()));
        ASSERT_TRUE(game->Run());
        // The current user is looked up through the kernel's current game; without one the command
        // has no target.
        kernel().SetCurrentGame(game);
        tree = new HUDTree();
        action = tree->CreateAction(nullptr);
    }
    void TearDown() override {
        tree->Release();
        // The kernel must not keep pointing at the game while the base fixture takes it down.
        kernel().SetCurrentGame(nullptr);
        GameWorldFixture::TearDown();
    }
    // Runs the action in one frame step and delivers the queued messages.
    std::string Run() {
        // CallAction refuses an action that is still running, so a second Run in the same test
        // relies on the first having finished within its single step.
        EXPECT_TRUE(tree->CallAction(action));
        tree->RunOneFrame(0.1f);
        game->GetMessageManager()->FlushAIMessages();
        return TakeLog();
    }
    HUDTree* tree = nullptr;
    HUDAction* action = nullptr;
};

TEST_F(HUDActionEventsTest, AUserEventReachesTheHandlerWithItsArguments) {
    HUDElement* e = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
    Emit(action, HUDAction::kCommandTypeSendEventToUser,
         {RT(HUDAction::kRuntimeValueCurrentUser), S("Brain"), S("onX"), N(1.5f), B(true), S("x"), R(e)});
    HUDTesting::Warnings warnings;
    // The label's handle is not passed on as an object: the script sees it as true, the last of
    // the four values.
    EXPECT_EQ(Run(), "1.5,true,x,true");
    EXPECT_EQ(HUDTesting::Warnings::Lines(), std::vector<std::string>());
    // A user handle carries the player ID plus one, so player 0 has handle ID 1.
    EXPECT_EQ(action->EvalRuntime_Pointer(HUDAction::kRuntimeValueCurrentUser),
              HUDReference(HUDReference::kUser, game->GetDefaultPlayerID() + 1));
}

TEST_F(HUDActionEventsTest, WrongTargetsWarnAndSendNothing) {
    HUDElement* e = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
    HUDTesting::Warnings warnings;
    // A component is not an object; an unknown user; an object token for a user.
    Emit(action, HUDAction::kCommandTypeSendEventToObject, {R(e), S("Brain"), S("onX"), N(1)});
    Emit(action, HUDAction::kCommandTypeSendEventToUser, {R(HUDReference(HUDReference::kUser, 77)), S("Brain"), S("onX")});
    Emit(action, HUDAction::kCommandTypeSendEventToUser, {R(HUDReference(HUDReference::kObject, 1)), S("Brain"), S("onX")});
    EXPECT_EQ(Run(), "");
    // One warning per command: a wrong target skips its own command but does not end the action.
    EXPECT_EQ(HUDTesting::Warnings::Lines().size(), 3u);

    // Without a current game: no user, the warning, and the action goes on.
    kernel().SetCurrentGame(nullptr);
    HUDTesting::Warnings::Clear();
    // Without the clear, the three commands above would run again and add their own warnings.
    action->oByteCode.Clear();
    // The byte code holds only the run-time ID; the user is looked up when the command runs, and
    // by then there is no game.
    Emit(action, HUDAction::kCommandTypeSendEventToUser, {RT(HUDAction::kRuntimeValueCurrentUser), S("Brain"), S("onX")});
    Emit(action, HUDAction::kCommandTypeSetOpacity, {R(e), N(3)});
    EXPECT_EQ(Run(), "");
    // The opacity command comes after the failed send, so the 3 shows that the action went on.
    EXPECT_EQ(e->iOpacity, 3);
    EXPECT_EQ(HUDTesting::Warnings::Lines(),
              (std::vector<std::string>{"5:Could not send message to ai : \"Brain\""}));
}

}  // namespace
}  // namespace GameTesting
}  // namespace EngineCore
}  // namespace Tarvex
