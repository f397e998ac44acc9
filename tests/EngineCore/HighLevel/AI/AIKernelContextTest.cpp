#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

// A game's AI side: only its address and its stack's matter here.
class StackOnlyGame : public AIGameContext {
public:
    explicit StackOnlyGame(AIStack* stack) : pStack(stack) {}
    AIStack* GetAIStack() override { return pStack; }
    MessageManager* GetMessageManager() override { return nullptr; }
    AIController* GetActiveObjectAIController(uint32_t, uint32_t) override { return nullptr; }
    AIController* GetUserAIController(uint32_t) override { return nullptr; }
    bool GetLocalUserInScene(uint32_t, uint32_t&) override { return false; }
    AIStack* const pStack;
};

// A kernel side whose current game is `current`; it hands changes over
// (Publish) or is only asked (when it never published).
class TestKernelContext : public AIKernelContext {
public:
    AIGameContext* GetCurrentGame() override { return current; }
    const String& GetPackName() override { return name; }
    void SetLastAIErrorScript(Script*) override {}
    uint32_t GetUserID(const GamePlayer*) override { return 0; }
    uint32_t GetSceneID(const Scene*) override { return 0; }
    void Publish(AIGameContext* game) {
        current = game;
        PublishCurrentGame(game);
    }
    AIGameContext* current = nullptr;
    String name;
};

// The stack script functions reach is always the installed context's current
// game's, however installs and hand-overs interleave: a context that hands
// over while another is installed changes nothing until it is installed.
TEST(AIKernelContext, CurrentStackFollowsTheInstalledContextOnly) {
    AIStack stackA, stackB, stackC;
    StackOnlyGame gameA(&stackA), gameB(&stackB), gameC(&stackC);
    TestKernelContext publishing, other, asked;
    asked.current = &gameC;  // never publishes: asked on every call

    enum Action { kInstallPublishing, kInstallOther, kInstallAsked, kInstallNone, kPublishA, kPublishB, kPublishNone,
                  kOtherPublishesA };
    struct Step {
        Action action;
        AIGameContext* game;
        AIStack* stack;
    };
    const Step steps[] = {
        {kPublishA, nullptr, nullptr},            // published before being installed
        {kInstallPublishing, &gameA, &stackA},    // what it published counts once installed
        {kPublishB, &gameB, &stackB},
        {kOtherPublishesA, &gameB, &stackB},      // `other` is not installed yet
        {kInstallOther, &gameA, &stackA},
        {kPublishNone, &gameA, &stackA},          // `publishing` is no longer installed
        {kInstallPublishing, nullptr, nullptr},
        {kInstallAsked, &gameC, &stackC},
        {kPublishA, &gameC, &stackC},
        {kInstallPublishing, &gameA, &stackA},
        {kInstallNone, nullptr, nullptr},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        const Step& step = steps[i];
        switch (step.action) {
            case kInstallPublishing: AIKernelContext::Install(&publishing); break;
            case kInstallOther: AIKernelContext::Install(&other); break;
            case kInstallAsked: AIKernelContext::Install(&asked); break;
            case kInstallNone: AIKernelContext::Install(nullptr); break;
            case kPublishA: publishing.Publish(&gameA); break;
            case kPublishB: publishing.Publish(&gameB); break;
            case kPublishNone: publishing.Publish(nullptr); break;
            case kOtherPublishesA: other.Publish(&gameA); break;
        }
        EXPECT_EQ(AIKernelContext::CurrentGame(), step.game) << "step " << i;
        EXPECT_EQ(AIKernelContext::CurrentAIStack(), step.stack) << "step " << i;
    }
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
