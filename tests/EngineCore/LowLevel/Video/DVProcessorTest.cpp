// The vision processor: the zone table and its tracker bits, the exchange with
// the worker's working copy, a test analysis over the test capture part,
// pausing, prompt stopping and pause/stop races.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineCore/LowLevel/Video/DVProcessor.h"
#include "EngineCore/LowLevel/Video/DVProcessorThread.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "tests/EngineCore/LowLevel/Video/TestCapturePart.h"
#include "tests/Support/MemoryCounters.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::TestCapturePart;
using Zone = DVProcessorThread::Zone;

// An analysis for tests: every present tracker of every zone becomes ready,
// with values taken from the image's size and first pixel.
class TestAnalysis : public DVProcessorThread {
public:
    std::atomic<int> frames{0};

protected:
    void RunOneFrame(uint16_t width, uint16_t height, const uint8_t* image, ZoneTable& copy) override {
        for (uint32_t i = 0; i < copy.GetCount(); ++i) {
            Zone& zone = copy.GetValueAt(i);
            zone.iTrackersReady = zone.iTrackersPresent;
            zone.vValue1 = Vector3(width, height, image[0]);
            zone.fValue2 = float(width);
            zone.vValue3 = Vector2(width, height);
            zone.vValue4 = Vector4(1, 2, 3, float(height));
            zone.vValue5 = Vector3(5, 5, 5);
        }
        ++frames;
    }
};

// Runs `step` until `done` holds, for at most ten seconds; false when it never did.
template <typename Done, typename Step>
bool Eventually(Done done, Step step) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        step();
        Thread::Sleep(10);
    }
    return done();
}

// A working copy where zone `name` has tracker `type` ready with these values.
void MakeReady(DVProcessorThread& t, const char* name, uint8_t type) {
    DVProcessorThread::ZoneTable copy;
    t.UpdateCacheFromZones(copy);
    Zone* zone = copy.GetValue(name);
    ASSERT_NE(zone, nullptr);
    zone->iTrackersReady |= uint8_t(1u << type);
    zone->vValue1 = Vector3(1, 1, 1);
    zone->fValue2 = 2;
    zone->vValue3 = Vector2(3, 3);
    zone->vValue4 = Vector4(4, 4, 4, 4);
    zone->vValue5 = Vector3(5, 5, 5);
    t.UpdateZonesFromCache(copy);
}

TEST(DVProcessorZones, TableOfCases) {
    // The worker object is never started here: zone operations need none.
    DVProcessorThread t;
    const String a("a");

    // AddZone twice with one name.
    ASSERT_TRUE(t.AddZone(a, Vector2(1, 2), Vector2(3, 4)));
    EXPECT_FALSE(t.AddZone(a, Vector2(9, 9), Vector2(9, 9)));
    {
        DVProcessorThread::ZoneTable copy;
        t.UpdateCacheFromZones(copy);
        ASSERT_EQ(copy.GetCount(), 1u);
        EXPECT_EQ(copy.GetValueAt(0).vFirst, Vector2(1, 2));
        EXPECT_EQ(copy.GetValueAt(0).vSecond, Vector2(3, 4));
    }

    // StartZoneTracker without AddZoneTracker.
    EXPECT_TRUE(t.StartZoneTracker(a, 3));
    EXPECT_TRUE(t.IsZoneTrackerStarted(a, 3));
    EXPECT_FALSE(t.IsZoneTrackerReady(a, 3));
    EXPECT_TRUE(t.StartZoneTracker(String("nowhere"), 3));
    EXPECT_FALSE(t.IsZoneTrackerStarted(String("nowhere"), 3));

    // Pause, resume, stop.
    t.PauseZoneTracker(a, 3);
    EXPECT_TRUE(t.IsZoneTrackerPaused(a, 3));
    t.ResumeZoneTracker(a, 3);
    EXPECT_FALSE(t.IsZoneTrackerPaused(a, 3));
    t.PauseZoneTracker(a, 3);
    t.StopZoneTracker(a, 3);
    EXPECT_FALSE(t.IsZoneTrackerStarted(a, 3));
    EXPECT_FALSE(t.IsZoneTrackerPaused(a, 3));

    // AddZoneTracker answers false whatever happens, and clears the bits.
    t.StartZoneTracker(a, 1);
    EXPECT_FALSE(t.AddZoneTracker(a, 1));
    EXPECT_FALSE(t.IsZoneTrackerStarted(a, 1));
    EXPECT_FALSE(t.AddZoneTracker(a, 4));
    EXPECT_FALSE(t.AddZoneTracker(String("nowhere"), 4));

    // A ready type-1 tracker: a Vector2 destination answers false, untouched.
    MakeReady(t, "a", 1);
    EXPECT_TRUE(t.IsZoneTrackerReady(a, 1));
    Vector2 v2(-7, -7);
    EXPECT_FALSE(t.GetZoneTrackerValue(a, 1, v2));
    EXPECT_EQ(v2, Vector2(-7, -7));
    Vector3 v3;
    EXPECT_TRUE(t.GetZoneTrackerValue(a, 1, v3));
    EXPECT_EQ(v3, Vector3(1, 1, 1));
    // A ready type-4 tracker with a Vector4.
    MakeReady(t, "a", 4);
    Vector4 v4;
    EXPECT_TRUE(t.GetZoneTrackerValue(a, 4, v4));
    EXPECT_EQ(v4, Vector4(4, 4, 4, 4));
    float f = -1;
    EXPECT_FALSE(t.GetZoneTrackerValue(a, 4, f));
    EXPECT_FALSE(t.GetZoneTrackerValue(a, 2, f));  // not ready
    EXPECT_EQ(f, -1);
    EXPECT_FALSE(t.GetZoneTrackerValue(String("nowhere"), 4, v4));
    // Types outside 1 to 5 have no bit.
    EXPECT_TRUE(t.StartZoneTracker(a, 0));
    EXPECT_FALSE(t.IsZoneTrackerStarted(a, 0));
    EXPECT_TRUE(t.StartZoneTracker(a, 200));
    EXPECT_FALSE(t.IsZoneTrackerStarted(a, 200));

    // RemoveZoneTracker clears the four bits and the value.
    t.StartZoneTracker(a, 4);
    t.RemoveZoneTracker(a, 4);
    EXPECT_FALSE(t.IsZoneTrackerReady(a, 4));
    EXPECT_FALSE(t.IsZoneTrackerStarted(a, 4));
    MakeReady(t, "a", 4);  // ready again, yet the value was zeroed then set anew
    EXPECT_TRUE(t.GetZoneTrackerValue(a, 4, v4));

    t.RemoveZone(a);
    EXPECT_EQ(t.GetZoneCount(), 0u);
    EXPECT_FALSE(t.IsZoneTrackerReady(a, 1));
}

TEST(DVProcessorZones, TheWorkingCopyTakesOnlyZonesItLacks) {
    DVProcessorThread t;
    ASSERT_TRUE(t.AddZone(String("a"), Vector2(), Vector2()));
    DVProcessorThread::ZoneTable copy;
    t.UpdateCacheFromZones(copy);
    // Later changes to "a" stay out of the copy; a new zone comes in.
    t.AddZoneTracker(String("a"), 2);
    ASSERT_TRUE(t.AddZone(String("b"), Vector2(), Vector2()));
    t.UpdateCacheFromZones(copy);
    ASSERT_EQ(copy.GetCount(), 2u);
    EXPECT_EQ(copy.GetValue("a")->iTrackersPresent, 0);
    // Only ready bits and values go back, and only to zones that still exist.
    copy.GetValue("a")->iTrackersPresent = 0xFF;
    copy.GetValue("a")->iTrackersStarted = 0xFF;
    copy.GetValue("a")->vFirst = Vector2(8, 8);
    copy.GetValue("a")->iTrackersReady = 1u << 2;
    copy.GetValue("a")->fValue2 = 42;
    t.RemoveZone(String("b"));
    t.UpdateZonesFromCache(copy);
    EXPECT_EQ(t.GetZoneCount(), 1u);
    float f = 0;
    EXPECT_TRUE(t.GetZoneTrackerValue(String("a"), 2, f));
    EXPECT_EQ(f, 42);
    EXPECT_FALSE(t.IsZoneTrackerStarted(String("a"), 2));
    DVProcessorThread::ZoneTable fresh;
    t.UpdateCacheFromZones(fresh);
    EXPECT_EQ(fresh.GetValue("a")->iTrackersPresent, 1u << 2);
    EXPECT_EQ(fresh.GetValue("a")->vFirst, Vector2());
}

TEST(DVProcessorZones, ResetClearsZonesOnlyWhileInitialised) {
    const Tarvex::Testing::MemoryCounters memory;
    {
        DVProcessor processor;
        EXPECT_TRUE(processor.IsInitialized());
        DVProcessorThread* t = processor.GetThread();
        ASSERT_TRUE(t->AddZone(String("a"), Vector2(), Vector2()));
        EXPECT_TRUE(processor.Reset());
        EXPECT_EQ(t->GetZoneCount(), 0u);
        ASSERT_TRUE(t->AddZone(String("a"), Vector2(), Vector2()));
        EXPECT_TRUE(processor.ShutdownProcessor());
        EXPECT_FALSE(processor.IsInitialized());
        EXPECT_TRUE(processor.Reset());
        EXPECT_EQ(t->GetZoneCount(), 1u);
        // Init starts the worker again.
        EXPECT_TRUE(t->WaitUntilStopped(10000));
        EXPECT_TRUE(processor.Init());
        EXPECT_TRUE(t->IsRunning());
    }
    memory.ExpectUnchanged();
}

// The worker, the capture device and a test analysis together.
struct VisionRig {
    TestCapturePart* part = new TestCapturePart();
    VIDDevice device{part};
    TestAnalysis* analysis = new TestAnalysis();
    DVProcessorThread* t = analysis;
    DVProcessor* processor = nullptr;
    VisionRig() {
        analysis->SetCaptureDevice(&device);
        processor = new DVProcessor(analysis);
    }
    ~VisionRig() { delete processor; }
    // Wakes the worker until it has analysed `count` more images.
    bool Analyse(int count) {
        const int target = analysis->frames + count;
        return Eventually([&] { return analysis->frames >= target; }, [&] { t->Wake(); });
    }
};

TEST(DVProcessorThreaded, AnalysisResultsReachTheZones) {
    VisionRig rig;
    ASSERT_TRUE(rig.device.CaptureAddRef());
    ASSERT_TRUE(rig.t->AddZone(String("z"), Vector2(0, 0), Vector2(1, 1)));
    rig.t->AddZoneTracker(String("z"), 1);
    rig.t->AddZoneTracker(String("z"), 4);
    ASSERT_TRUE(rig.Analyse(1));
    EXPECT_TRUE(rig.t->IsZoneTrackerReady(String("z"), 1));
    EXPECT_TRUE(rig.t->IsZoneTrackerReady(String("z"), 4));
    EXPECT_FALSE(rig.t->IsZoneTrackerReady(String("z"), 2));
    Vector3 v3;
    ASSERT_TRUE(rig.t->GetZoneTrackerValue(String("z"), 1, v3));
    EXPECT_EQ(v3, Vector3(320, 240, 0));
    Vector4 v4;
    ASSERT_TRUE(rig.t->GetZoneTrackerValue(String("z"), 4, v4));
    EXPECT_EQ(v4, Vector4(1, 2, 3, 240));

    // A tracker added to a zone already copied is never analysed.
    rig.t->AddZoneTracker(String("z"), 2);
    ASSERT_TRUE(rig.Analyse(2));
    EXPECT_FALSE(rig.t->IsZoneTrackerReady(String("z"), 2));
    // Without a capture there is no analysis, but the zones are still copied.
    rig.device.CaptureRelease();
    const uint32_t reads = rig.part->GetImageReadCount();
    const uint32_t copies = rig.t->GetCopyCount();
    ASSERT_TRUE(Eventually([&] { return rig.t->GetCopyCount() >= copies + 2; }, [&] { rig.t->Wake(); }));
    EXPECT_EQ(rig.part->GetImageReadCount(), reads);
}

TEST(DVProcessorThreaded, PausedWorkerNeitherCopiesNorReads) {
    VisionRig rig;
    ASSERT_TRUE(rig.device.CaptureAddRef());
    ASSERT_TRUE(rig.t->AddZone(String("z"), Vector2(), Vector2()));
    rig.processor->Pause(true);
    const uint32_t passes = rig.t->GetPassCount();
    // Let the pause take hold: a pass that began before it may still finish.
    ASSERT_TRUE(Eventually([&] { return rig.t->GetPassCount() >= passes + 2; }, [&] { rig.t->Wake(); }));
    const uint32_t copies = rig.t->GetCopyCount(), reads = rig.part->GetImageReadCount();
    // Passes long past the analysis interval, all paused.
    for (int i = 0; i < 3; ++i) {
        const uint32_t now = rig.t->GetPassCount();
        Thread::Sleep(200);
        ASSERT_TRUE(Eventually([&] { return rig.t->GetPassCount() > now; }, [&] { rig.t->Wake(); }));
    }
    EXPECT_EQ(rig.t->GetCopyCount(), copies);
    EXPECT_EQ(rig.part->GetImageReadCount(), reads);
    rig.processor->Pause(false);
    ASSERT_TRUE(rig.Analyse(1));
    EXPECT_GT(rig.t->GetCopyCount(), copies);
    EXPECT_GT(rig.part->GetImageReadCount(), reads);
}

TEST(DVProcessorThreaded, StopEndsTheWaitAtOnce) {
    DVProcessor processor;
    DVProcessorThread* t = processor.GetThread();
    ASSERT_TRUE(t->IsRunning());
    // Once the worker waits, nothing else wakes it within its second.
    ASSERT_TRUE(Eventually([&] { return t->GetWaitCount() >= 1; }, [] {}));
    processor.ShutdownProcessor();
    ASSERT_TRUE(t->WaitUntilStopped(10000));
    EXPECT_TRUE(t->WasLastWaitWoken());
}

TEST(DVProcessorThreaded, PauseAndStopRaces) {
    const Tarvex::Testing::MemoryCounters memory;
    for (int round = 0; round < 100; ++round) {
        DVProcessor* processor = new DVProcessor();
        DVProcessorThread* t = processor->GetThread();
        std::thread other([&] {
            for (int i = 0; i < 10; ++i) {
                processor->Pause(i % 2 == 0);
                t->AddZone(String("z"), Vector2(), Vector2());
                t->StartZoneTracker(String("z"), 1);
            }
        });
        if (round % 2) processor->ShutdownProcessor();
        processor->Pause(round % 3 == 0);
        other.join();
        delete processor;
    }
    memory.ExpectUnchanged();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
