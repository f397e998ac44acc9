#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

// A game's AI side with nothing in it: only its address and its stack's matter here.
class EmptyAIGame : public AIGameContext {
public:
    explicit EmptyAIGame(AIStack* stack = nullptr) : pStack(stack) {}
    AIStack* GetAIStack() override { return pStack; }
    AIStack* const pStack;
    MessageManager* GetMessageManager() override { return nullptr; }
    AIController* GetActiveObjectAIController(uint32_t, uint32_t) override { return nullptr; }
    AIController* GetUserAIController(uint32_t) override { return nullptr; }
    bool GetLocalUserInScene(uint32_t, uint32_t&) override { return false; }
};

// A script whose source text does not compile.
Script* BrokenScript() {
    Script* script = nullptr;
    EXPECT_TRUE(Script::Create(&script));
    script->SetSourceText("this is not lua");
    return script;
}

class KernelAIContext : public KernelFixture {
protected:
    KernelAIContext() { bInitInSetUp = false; }
};

TEST_F(KernelAIContext, InstalledFromInitToShutdown) {
    EXPECT_EQ(AIKernelContext::Get(), nullptr);
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    AIKernelContext* context = AIKernelContext::Get();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context, kernel.GetAIKernelContext());

    // The pack-name stack's top, as loaders of the AI side prepend it.
    EXPECT_STREQ(context->GetPackName().GetBuffer(), "");
    kernel.PushPackName("Levels/Forest/");
    EXPECT_STREQ(context->GetPackName().GetBuffer(), "Levels/Forest/");
    kernel.PopPackName();
    EXPECT_STREQ(context->GetPackName().GetBuffer(), "");

    // No user or scene class exists yet to give identifiers.
    EXPECT_EQ(context->GetUserID(nullptr), 0u);
    EXPECT_EQ(context->GetSceneID(nullptr), 0u);

    kernel.Shutdown();
    EXPECT_EQ(AIKernelContext::Get(), nullptr);
    EXPECT_EQ(AIKernelContext::CurrentGame(), nullptr);

    // An Init that fails leaves nothing installed either.
    kernel.SetSubsystemCreator(Kernel::kSlotSoundDevice, []() -> KernelSubsystem* { return nullptr; });
    EXPECT_FALSE(kernel.Init(Kernel::kModePlayer));
    EXPECT_EQ(AIKernelContext::Get(), nullptr);
}

// The AI runtime's current game is the kernel's current game's AI side: within
// a game's own frame, while it is drawn, and nowhere between frames.
TEST_F(KernelAIContext, CurrentGameIsTheKernelsCurrentGame) {
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    AIStack ownStack;
    AIStack* const stack = &ownStack;
    EmptyAIGame aiSide(stack), otherSide;
    TestGame* withAI = TestGameFactory::pLast->Add("withAI");
    withAI->pAIContext = &aiSide;
    TestGame* withoutAI = TestGameFactory::pLast->Add("withoutAI");
    TestGame* withoutStack = TestGameFactory::pLast->Add("withoutStack");
    withoutStack->pAIContext = &otherSide;

    // The kernel hands each change over: every switch, in any order, is seen
    // by the next call (game and stack together).
    struct Step {
        TestGame* current;
        AIGameContext* game;
        AIStack* stack;
    };
    const Step steps[] = {{nullptr, nullptr, nullptr},     {withAI, &aiSide, stack},
                          {withoutAI, nullptr, nullptr},   {withAI, &aiSide, stack},
                          {withoutStack, &otherSide, nullptr}, {withAI, &aiSide, stack},
                          {nullptr, nullptr, nullptr}};
    for (const Step& step : steps) {
        kernel.SetCurrentGame(step.current);
        EXPECT_EQ(AIKernelContext::CurrentGame(), step.game) << (step.current ? step.current->sName : "none");
        EXPECT_EQ(AIKernelContext::CurrentAIStack(), step.stack) << (step.current ? step.current->sName : "none");
    }

    EXPECT_TRUE(kernel.RunOneFrame());
    EXPECT_EQ(withAI->pAIContextSeenInFrame, &aiSide);
    EXPECT_EQ(withoutAI->pAIContextSeenInFrame, nullptr);
    EXPECT_EQ(AIKernelContext::CurrentGame(), nullptr);

    // Shut down while a game is current: nothing is left for the next Init.
    kernel.SetCurrentGame(withAI);
    kernel.Shutdown();
    EXPECT_EQ(AIKernelContext::CurrentAIStack(), nullptr);
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    EXPECT_EQ(AIKernelContext::CurrentGame(), nullptr);
    EXPECT_EQ(AIKernelContext::CurrentAIStack(), nullptr);
}

TEST_F(KernelAIContext, ScriptErrorsOfTheAIRuntimeReachTheKernel) {
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    Script* script = BrokenScript();
    {
        AIStack stack;
        EXPECT_FALSE(stack.RunScript(script, nullptr));
    }
    EXPECT_EQ(kernel.GetLastAIErrorScript(), script);
    EXPECT_EQ(script->GetRefCount(), 2u);
    AIKernelContext::Get()->SetLastAIErrorScript(nullptr);  // the AI side clears it too
    EXPECT_EQ(kernel.GetLastAIErrorScript(), nullptr);
    EXPECT_EQ(script->GetRefCount(), 1u);

    // Recorded by a game as it is torn down: still let go by Shutdown.
    TestGameFactory::pLast->Add("failing")->pFailingScriptAtDestruction = script;
    kernel.Shutdown();
    EXPECT_EQ(kernel.GetLastAIErrorScript(), nullptr);
    EXPECT_EQ(script->GetRefCount(), 1u);

    // Without a kernel the AI runtime records nothing.
    {
        AIStack stack;
        EXPECT_FALSE(stack.RunScript(script, nullptr));
    }
    EXPECT_EQ(script->GetRefCount(), 1u);
    script->Release();
}

TEST_F(KernelAIContext, InitShutdownTwiceWithAIErrorsIsLeakFree) {
    Script* script = BrokenScript();
    const int64_t blocks = Memory::GetAllocCount(), bytes = Memory::GetAllocSize();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
        ASSERT_EQ(AIKernelContext::Get(), kernel.GetAIKernelContext());
        kernel.PushPackName("Models/");
        {
            AIStack stack;
            EXPECT_FALSE(stack.RunScript(script, nullptr));
        }
        EXPECT_EQ(kernel.GetLastAIErrorScript(), script);
        kernel.Shutdown();
        EXPECT_EQ(AIKernelContext::Get(), nullptr);
        EXPECT_EQ(script->GetRefCount(), 1u);
        EXPECT_EQ(Memory::GetAllocCount(), blocks) << "round " << round;
        EXPECT_EQ(Memory::GetAllocSize(), bytes) << "round " << round;
    }
    script->Release();
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
