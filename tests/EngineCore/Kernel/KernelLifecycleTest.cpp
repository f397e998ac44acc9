/*
 * Checks Init and Shutdown as a pair: the order in which parts are made and taken down, what a
 * failed Init undoes, and that nothing stays behind afterwards. The doubles log their creation,
 * shut-down and destruction in one shared event list, while the counters in Memory, taken before
 * Init and compared after Shutdown, show storage that was not given back. Objects held by the
 * kernel are followed through their reference counts.
 */
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Game/Localization.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

class KernelLifecycle : public KernelFixture {
protected:
    // Each test calls Init itself, so it can first note the memory counters, replace a creator or
    // use a kernel that has not been started.
    KernelLifecycle() { bInitInSetUp = false; }
};

// The second order is not the first one reversed. Physics is made first and destroyed last, but
// the games go before the object, model and scene factories, and these are all dumped before the
// first of them is destroyed.
TEST_F(KernelLifecycle, CreatesAndDestroysInTheFixedOrders) {
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    EXPECT_EQ(EventsWith("create:"),
              (std::vector<std::string>{"physics", "objects", "models", "scenes", "games", "graphics", "input",
                                        "sound", "movie", "video", "vision", "web", "particles", "location"}));
    // The kernel's own parts exist and are reachable.
    EXPECT_NE(kernel.GetTimer(), nullptr);
    EXPECT_NE(kernel.GetResourceFactory(), nullptr);
    EXPECT_EQ(ResourceContext::GetFactory(), kernel.GetResourceFactory());
    ASSERT_NE(kernel.GetScriptAPI(), nullptr);
    EXPECT_EQ(kernel.GetScriptAPI()->GetPackageCount(), 32u);
    ASSERT_NE(kernel.GetFileManager(), nullptr);
    EXPECT_TRUE(kernel.GetFileManager()->IsRunning());
    EXPECT_EQ(FileServices::Manager(), kernel.GetFileManager());
    EXPECT_TRUE(FileServices::IsPlayerMode());
    EXPECT_NE(kernel.GetLocalization(), nullptr);
    ASSERT_NE(kernel.GetNetworkInfos(), nullptr);
    EXPECT_EQ(kernel.GetNetworkInfos()->iNetworkStatus, 0u);
    // The typed getters must give back the very objects that the registered creators made.
    EXPECT_EQ(kernel.GetGraphicsDevice(), TestGraphicsDevice::pLast);
    EXPECT_EQ(kernel.GetInputDevice(), TestInputDevice::pLast);
    EXPECT_EQ(kernel.GetGameFactory(), TestGameFactory::pLast);
    // A renderer once made goes first at shut-down.
    ASSERT_NE(kernel.GetMainRenderer(), nullptr);

    // Leaves only the teardown in the list. The renderer was asked for just above; as it is made
    // on demand, "destroy:renderer" would otherwise be absent.
    Events().clear();
    kernel.Shutdown();
    EXPECT_FALSE(kernel.IsInitialized());
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "destroy:renderer",
                            "shutdown:sound", "shutdown:web", "shutdown:vision", "shutdown:video",
                            "shutdown:graphics",
                            "destroy:games",
                            "dump:objects", "dump:models", "dump:scenes",
                            "destroy:objects", "destroy:models", "destroy:scenes",
                            "destroy:location", "destroy:particles", "destroy:web", "destroy:vision",
                            "destroy:video", "destroy:movie", "destroy:input", "destroy:sound",
                            "destroy:graphics",
                            "destroy:physics"}));
    // The resource factory dumps between the model and scene factories.
    const auto& lines = LogRecorder::Lines();
    // Gives the index of the first log line containing the text, or -1 if there is none. The log
    // is searched because the resource factory's dump does not appear among the events.
    auto at = [&](const char* text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return int(i);
        return -1;
    };
    ASSERT_GE(at("Dumping Resource Factory"), 0);
    EXPECT_LT(at("Dumping models"), at("Dumping Resource Factory"));
    EXPECT_LT(at("Dumping Resource Factory"), at("Dumping scenes"));
    EXPECT_EQ(kernel.GetTimer(), nullptr);
    EXPECT_EQ(kernel.GetResourceFactory(), nullptr);
    // The access points outside the kernel have to be cleared too, or they would keep pointing at
    // destroyed parts.
    EXPECT_EQ(ResourceContext::GetFactory(), nullptr);
    EXPECT_EQ(kernel.GetFileManager(), nullptr);
    EXPECT_EQ(FileServices::Get(), nullptr);
    EXPECT_EQ(kernel.GetNetworkInfos(), nullptr);
}

TEST_F(KernelLifecycle, RegistersTheLogCategories) {
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    const std::pair<int32_t, const char*> expected[] = {
        {0, "None"},  {1, "Debug"}, {2, "Rendering"}, {3, "Load/Save"}, {4, "Import/Export"}, {5, "Scripting"},
        {6, "Game"},  {7, "Sound"}, {8, "HUD"},       {9, "Animation"}, {116, "Network"},
    };
    for (const auto& c : expected) {
        ASSERT_TRUE(Log::IsCategoryRegistered(c.first)) << c.first;
        EXPECT_STREQ(Log::GetCategoryName(c.first), c.second);
    }
    // The first number after the unbroken run from 0 to 9, so nothing beyond the table's run was
    // registered there.
    EXPECT_FALSE(Log::IsCategoryRegistered(10));
    kernel.Shutdown();
    EXPECT_FALSE(Log::IsCategoryRegistered(116));  // the log is closed last
}

// The file manager's worker starts and stops with the kernel: also run under TSan.
using KernelLifecycleThreaded = KernelLifecycle;

// Every round gives the kernel something to hold: a pack name, a work path, byte code, a renderer,
// a target and a game. Both counters must return to the values taken before the first Init, and
// the second round shows that a kernel that was shut down can start again without gathering
// leftovers.
TEST_F(KernelLifecycleThreaded, InitShutdownTwiceIsLeakFree) {
    const int64_t blocks = Memory::GetAllocCount(), bytes = Memory::GetAllocSize();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
        kernel.PushPackName("Levels/");
        kernel.SetWorkPath("/tmp/work/");
        // The 3 is the length of "abc" without its terminating zero.
        ASSERT_TRUE(kernel.RegisterLinkedScriptByteCode("Script", 3, reinterpret_cast<const uint8_t*>("abc")));
        ASSERT_NE(kernel.GetMainRenderer(), nullptr);
        TestRenderTarget* target = new TestRenderTarget("window");
        kernel.SetMainRenderTarget(target);
        // The kernel now holds the only reference, so the target's memory comes back only if
        // Shutdown releases it.
        target->Release();
        TestGameFactory::pLast->Add("g");
        ASSERT_TRUE(kernel.RunOneFrame());
        kernel.Shutdown();
        EXPECT_TRUE(kernel.GetWorkPath().IsEmpty());
        EXPECT_EQ(kernel.GetPackNameDepth(), 0u);
        EXPECT_EQ(kernel.GetLinkedScriptByteCodeCount(), 0u);
        EXPECT_EQ(kernel.GetMainRenderTarget(), nullptr);
        EXPECT_EQ(Memory::GetAllocCount(), blocks) << "round " << round;
        EXPECT_EQ(Memory::GetAllocSize(), bytes) << "round " << round;
    }
}

TEST_F(KernelLifecycle, SecondInitKeepsTheModeAndShutdownIsIdempotent) {
    kernel.Shutdown();  // before Init: nothing
    EXPECT_TRUE(Events().empty());
    ASSERT_TRUE(kernel.Init(Kernel::kModeEditor));
    // Reports success but changes nothing: the mode stays that of the first call, and the count of
    // created parts stays at 14 instead of doubling.
    EXPECT_TRUE(kernel.Init(Kernel::kModePlayer));
    EXPECT_EQ(kernel.GetMode(), Kernel::kModeEditor);
    EXPECT_EQ(EventsWith("create:").size(), 14u);
    kernel.Shutdown();
    const size_t after = Events().size();
    kernel.Shutdown();
    // Comparing the number of events shows that the second Shutdown reached none of the parts.
    EXPECT_EQ(Events().size(), after);
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    EXPECT_EQ(kernel.GetMode(), Kernel::kModePlayer);
}

TEST_F(KernelLifecycle, EmptySlotsAreSkipped) {
    // With no creators registered Init still succeeds. An empty slot is no error, unlike a creator
    // that returns null.
    UnregisterAll();
    const int64_t blocks = Memory::GetAllocCount();
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    EXPECT_EQ(kernel.GetGraphicsDevice(), nullptr);
    EXPECT_EQ(kernel.GetMainRenderer(), nullptr);
    EXPECT_TRUE(kernel.RunOneFrame());
    // Options are set here with neither a graphics device nor a renderer to act on them; the value
    // is still stored and can be read back.
    kernel.SetOption(Kernel::kOptionShadersQuality, 2, true);
    kernel.SetOption(Kernel::kOptionDynamicShadowsQuality, 1, true);
    EXPECT_EQ(kernel.GetOption(Kernel::kOptionDynamicShadowsQuality), 1u);
    kernel.Shutdown();
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
}

// Every allocation Init makes is made to fail in turn: Init reports it, logs it,
// and undoes what it had made.
TEST_F(KernelLifecycle, FailedAllocationsAreReportedAndUndone) {
    // The kernel is the process's one instance: storage an earlier test left
    // in it (pack names pushed without Init) goes with any teardown, so the
    // count starts from a kernel that ran and shut down.
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    kernel.Shutdown();
    const int64_t blocks = Memory::GetAllocCount(), bytes = Memory::GetAllocSize();
    int failures = 0;
    // n is the number of allocations allowed before one fails: 0 fails the first, 1 the second,
    // and so on. The loop ends at the first n that Init gets through with, which means every one
    // of its allocations has had its turn.
    for (int64_t n = 0;; ++n) {
        Events().clear();
        LogRecorder::Clear();
        Memory::SetFailAfter(n);
        const bool ok = kernel.Init(Kernel::kModePlayer);
        // Switched off before anything else happens, so that the checks and the Shutdown below can
        // allocate normally.
        Memory::SetFailAfter(-1);
        if (ok) {
            kernel.Shutdown();
            break;
        }
        ++failures;
        EXPECT_FALSE(kernel.IsInitialized());
        EXPECT_EQ(LogRecorder::Count("Kernel::Init ( ) failed"), 1) << "n = " << n;
        // Whatever was created was destroyed.
        EXPECT_EQ(EventsWith("create:").size(), EventsWith("destroy:").size()) << "n = " << n;
        EXPECT_EQ(Memory::GetAllocCount(), blocks) << "n = " << n;
        EXPECT_EQ(Memory::GetAllocSize(), bytes) << "n = " << n;
        // Ends the test if Init never succeeds, since the loop has no other limit.
        ASSERT_LT(n, 10000);
    }
    // Init creates 14 parts, so the loop must have met more failures than there are parts.
    EXPECT_GT(failures, 14);
}

TEST_F(KernelLifecycle, ACreatorThatFailsFailsInit) {
    // A creator that is registered but returns null makes Init fail.
    kernel.SetSubsystemCreator(Kernel::kSlotSoundDevice, []() -> KernelSubsystem* { return nullptr; });
    EXPECT_FALSE(kernel.Init(Kernel::kModePlayer));
    EXPECT_EQ(LogRecorder::Count("Kernel::Init ( ) failed : could not create the sound device"), 1);
    EXPECT_EQ(EventsWith("create:").size(), EventsWith("destroy:").size());
    // A part of the wrong kind in a typed slot is refused too.
    kernel.SetSubsystemCreator(Kernel::kSlotSoundDevice, &TestSoundDevice::Create);
    kernel.SetSubsystemCreator(Kernel::kSlotGraphicsDevice, &RecordingPart<kGraphics>::Create);
    EXPECT_FALSE(kernel.Init(Kernel::kModePlayer));
    EXPECT_EQ(LogRecorder::Count("the graphics device has the wrong interface"), 1);
}

// Resources still loading at Shutdown are waited for, but only for a limited time. The first half
// uses one that finishes, the second one that does not.
TEST_F(KernelLifecycle, ShutdownWaitsForPendingResourcesThenGivesUpNamingThem) {
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    ResourceFactory* factory = kernel.GetResourceFactory();
    factory->SetCreateFunction(Resource::kTypeTexture, &TestResource::Create<Resource::kTypeTexture>);
    TestBehaviour::Get() = TestBehaviour();

    // One that finishes after three tries: waited for, released, no warning.
    TestBehaviour::Get().finishAfter = 3;
    Resource* soon = factory->CreatePersistantResource(Resource::kTypeTexture, "Soon");
    ASSERT_NE(soon, nullptr);
    factory->AddPendingResource(soon);
    // Gives up the test's own reference, so the resource is kept alive only by its place among the
    // pending ones.
    soon->Release();
    kernel.Shutdown();
    EXPECT_EQ(TestBehaviour::Get().destroyed, 1);
    EXPECT_EQ(LogRecorder::Count("gave up waiting"), 0);

    // One that never finishes: a bounded wait, then a warning that names it.
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    factory = kernel.GetResourceFactory();
    // Shutdown took the earlier factory with it, so the new one has to be told again how to make
    // textures.
    factory->SetCreateFunction(Resource::kTypeTexture, &TestResource::Create<Resource::kTypeTexture>);
    // A short limit, so that the test does not sit through the normal waiting time.
    kernel.SetShutdownWaitMilliseconds(200);
    TestBehaviour::Get().finishAfter = 1000000;
    Resource* never = factory->CreatePersistantResource(Resource::kTypeTexture, "Never/Ends");
    factory->AddPendingResource(never);
    never->Release();
    kernel.Shutdown();
    EXPECT_EQ(LogRecorder::Count("gave up waiting for 1 loading resource(s)"), 1);
    EXPECT_EQ(LogRecorder::Count("still loading 'Never/Ends' (type 1)"), 1);
    // It is left alive for its worker; the test frees it.
    EXPECT_EQ(never->GetRefCount(), 1u);
    // Cleared before the release, so that ResourceContext offers no factory while the resource is
    // being destroyed.
    ResourceContext::SetFactory(nullptr);
    never->Release();
}

// The test's reference makes one and the kernel's makes two. After Shutdown the count is one
// again, so the kernel has dropped its share and the objects are still valid for the test to
// release.
TEST_F(KernelLifecycle, HeldObjectsAreReleasedAtShutdown) {
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    TestRenderTarget* target = new TestRenderTarget("window");
    kernel.SetMainRenderTarget(target);
    EXPECT_EQ(target->GetRefCount(), 2u);
    // Not added to the factory, so the second reference can come only from being the current game.
    TestGame* game = new TestGame("held");
    kernel.SetCurrentGame(game);
    EXPECT_EQ(game->GetRefCount(), 2u);
    kernel.Shutdown();
    EXPECT_EQ(target->GetRefCount(), 1u);
    EXPECT_EQ(game->GetRefCount(), 1u);
    EXPECT_EQ(kernel.GetCurrentGame(), nullptr);
    target->Release();
    game->Release();
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
