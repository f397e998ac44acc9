// A headless game loop over the AI runtime: many instances, every frame.
#include <gtest/gtest.h>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "tests/EngineCore/HighLevel/AI/AIRuntimeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace AIRuntimeTesting {
namespace {

// 1,000 frames of 500 objects, each with an instance whose onEnterFrame runs,
// with the frame's message delivery and collection, a fresh state halfway
// (as after a frame that destroyed scenes), and events posted along the way.
TEST(AIRuntimeLoop, ThousandFramesOfFiveHundredInstances) {
    LUAMemoryWrapper_Init();
    {
        LogRecorder log;
        FakeWorld world;
        ModelPtr mover = NewModel("Mover");
        AddHandler(mover.get(), "onEnterFrame", "function Mover.onEnterFrame() test.tick() end");
        AddHandler(mover.get(), "onBump", "function Mover.onBump(n) test.log('bump') end", AIHandler::kFlagCustom);
        std::vector<FakeObject*> objects;
        for (uint32_t i = 0; i < 500; ++i) {
            objects.push_back(world.AddObject(1, i + 1));
            ASSERT_NE(objects.back()->controller.AddAIInstance(mover.get()), nullptr);
        }
        TestPackage::Ticks() = 0;
        for (int frame = 0; frame < 1000; ++frame) {
            world.messages.UpdateAIPendingMessages(0.016f);
            world.messages.FlushAIMessages();
            for (FakeObject* o : objects) o->controller.RunOneFrame(0.016f);
            if (frame % 100 == 0) {
                world.messages.PushMessageArgument("onBump");
                world.messages.PushMessageArgument(float(frame));
                world.messages.PostAIMessage(AsObject(objects[frame / 2]), "Mover",
                                             MessageManager::kAIMessageTypeObjectEvent, 0.05f);
            }
            if (frame == 500)
                world.stack.Reinit();
            else
                world.stack.CallGC();
        }
        // The first frame initialises; every later one calls each handler once.
        EXPECT_EQ(TestPackage::Ticks(), 500u * 999u);
        EXPECT_EQ(Trace().size(), 10u);
        EXPECT_TRUE(log.errors.empty());
        EXPECT_TRUE(log.warnings.empty());
        EXPECT_EQ(AIInstance::GetRunningInstanceDepth(), 0);
    }
    LUAMemoryWrapper_Shutdown();
}

}  // namespace
}  // namespace AIRuntimeTesting
}  // namespace EngineCore
}  // namespace Tarvex
