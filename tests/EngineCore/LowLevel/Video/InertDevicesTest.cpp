// The web view and the location service on this platform, and the four
// devices in their kernel slots.
#include <gtest/gtest.h>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Input/LocationManager.h"
#include "EngineCore/LowLevel/Video/DVProcessor.h"
#include "EngineCore/LowLevel/Video/DVProcessorThread.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "EngineCore/LowLevel/Video/WEBBrowser.h"
#include "tests/Support/MemoryCounters.h"

namespace Tarvex {
namespace EngineCore {
namespace {

TEST(WEBBrowser, EveryCallAnswersNotAvailable) {
    WEBBrowser web;
    EXPECT_FALSE(web.Init());
    EXPECT_FALSE(web.IsInitialized());
    uint16_t id = 77;
    EXPECT_FALSE(web.CreateInstance(id, 512, 512));
    EXPECT_EQ(id, 77);
    EXPECT_FALSE(web.OpenURL(id, String("http://localhost/")));
    EXPECT_FALSE(web.GoBack(id));
    EXPECT_FALSE(web.GoForward(id));
    EXPECT_FALSE(web.GoHome(id));
    EXPECT_FALSE(web.Refresh(id));
    EXPECT_EQ(web.GetTexture(id), nullptr);
    web.DestroyInstance(id);
    web.Shutdown();
}

TEST(LocationManager, EnablingFailsAndValuesStayInitial) {
    LocationManager location;
    EXPECT_FALSE(location.EnableLocation(true));
    EXPECT_FALSE(location.EnableHeading(true));
    location.Update();
    EXPECT_FALSE(location.IsLocationEnabled());
    EXPECT_FALSE(location.IsHeadingEnabled());
    EXPECT_FALSE(location.IsLocationSupported());
    EXPECT_FALSE(location.IsHeadingSupported());
    float latitude = 1, longitude = 1, altitude = 1;
    location.GetLocation(latitude, longitude, altitude);
    EXPECT_EQ(latitude, 0);
    EXPECT_EQ(longitude, 0);
    EXPECT_EQ(altitude, 0);
    EXPECT_EQ(location.GetHeading(), -1);
    EXPECT_EQ(location.GetTrueHeading(), -1);
}

TEST(InertDevicesThreaded, TheKernelCreatesAndDestroysThemInTheirSlots) {
    Kernel& k = *Kernel::GetInstance();
    for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) k.SetSubsystemCreator(Kernel::Slot(s), nullptr);
    k.InstallEngineSubsystems();
    // The kernel is the process's one instance: what earlier tests left in it
    // (the pack-name stack keeps its storage, say) goes with a first cycle, so
    // the counted one starts clean.
    ASSERT_TRUE(k.Init(Kernel::kModePlayer));
    k.Shutdown();
    const Tarvex::Testing::MemoryCounters memory;
    ASSERT_TRUE(k.Init(Kernel::kModePlayer));
    VIDDevice* video = VIDDevice::GetKernelDevice();
    DVProcessor* vision = DVProcessor::GetKernelProcessor();
    ASSERT_NE(video, nullptr);
    ASSERT_NE(vision, nullptr);
    ASSERT_NE(WEBBrowser::GetKernelBrowser(), nullptr);
    ASSERT_NE(LocationManager::GetKernelManager(), nullptr);
    EXPECT_EQ(k.GetVisionProcessor(), vision);
    EXPECT_TRUE(vision->GetThread()->IsRunning());
    EXPECT_FALSE(video->CaptureAddRef());
    // A zone makes the worker look for the kernel's capture device each pass.
    ASSERT_TRUE(vision->GetThread()->AddZone(String("z"), Vector2(), Vector2()));
    vision->GetThread()->Wake();
    k.RunOneFrame();
    k.Shutdown();
    EXPECT_EQ(VIDDevice::GetKernelDevice(), nullptr);
    EXPECT_EQ(DVProcessor::GetKernelProcessor(), nullptr);
    memory.ExpectUnchanged();
    for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) k.SetSubsystemCreator(Kernel::Slot(s), nullptr);
    Log::Init();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
