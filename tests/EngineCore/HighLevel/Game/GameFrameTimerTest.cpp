/*
 * Checks how a game measures its frames, using a fake clock that moves only as told and records
 * the sleeps asked of it. A frame here is an advance of that clock followed by UpdateFrameTimer,
 * which sleeps if the frame was too short, clamps the time, adds it to the total and feeds the
 * samples behind the average. The tests take these stages in turn, then the limits that the
 * setters refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using Sleeps = std::vector<uint32_t>;

class GameFrameTimer : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        game = NewGame();
    }
    void TearDown() override {
        game->Release();
        GameFixture::TearDown();
    }
    // One frame of `seconds`, measured.
    void Frame(double seconds) {
        // The clock has to move first, since the timer measures the time since its previous
        // update.
        FakeClock::Advance(seconds);
        game->UpdateFrameTimer();
    }
    Game* game = nullptr;
};

TEST_F(GameFrameTimer, OneFrameSleepsOutTheMinimumAndClamps) {
    struct Case {
        const char* name;
        float minimum, maximum;
        double frame;
        Sleeps sleeps;
        float counted;
    };
    // The sleep is the missing time cut down to whole milliseconds: for 1/60 s it is 16.67 - 4.3 =
    // 12.37, so 12. The frame still counts as the full 1/60 s. When the maximum lies below the
    // minimum, the minimum wins: 0.05 is cut to 0.01 and raised to 0.02, without a sleep because
    // the real frame was long enough.
    const Case cases[] = {
        // A zero-length sleep would still give the core away for a
        // scheduler slice on a busy machine: none is made.
        {"0.6 ms short truncates to no sleep", 0.001f, 0.1f, 0.0004, {}, 0.001f},
        {"1.5 ms short sleeps one whole millisecond", 0.002f, 0.1f, 0.0005, {1}, 0.002f},
        {"1/60 s minimum", 1.0f / 60.0f, 0.1f, 0.0043, {12}, 1.0f / 60.0f},
        {"a long frame counts the maximum", 0.001f, 0.1f, 0.25, {}, 0.1f},
        {"in the window", 0.001f, 0.1f, 0.05, {}, 0.05f},
        {"maximum below minimum", 0.02f, 0.01f, 0.05, {}, 0.02f},
        {"a one-second minimum sleeps one second", 1.0f, 2.0f, 0.0, {1000}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game->SetMinFrameTime(c.minimum);
        game->SetMaxFrameTime(c.maximum);
        // Each case starts from a total of 1, so the sum shows what this one frame added.
        game->SetTotalFrameTime(1.0f);
        FakeClock::Sleeps().clear();
        Frame(c.frame);
        EXPECT_EQ(FakeClock::Sleeps(), c.sleeps);
        // A frame that slept counts the minimum exactly.
        if (!c.sleeps.empty())
            EXPECT_EQ(game->GetLastFrameTime(), c.counted);
        else
            EXPECT_FLOAT_EQ(game->GetLastFrameTime(), c.counted);
        EXPECT_FLOAT_EQ(game->GetTotalFrameTime(), 1.0f + c.counted);
    }
    // The sleep belongs to no frame: the next one is measured from its end.
    game->SetMinFrameTime(0.001f);
    game->SetMaxFrameTime(0.1f);
    Frame(0.03);
    // Had the last case's one-second sleep been counted, the maximum would show here as 0.1.
    EXPECT_FLOAT_EQ(game->GetLastFrameTime(), 0.03f);
}

TEST_F(GameFrameTimer, AverageLeavesOutTheFirstSmallestAndLargestSample) {
    struct Case {
        const char* name;
        uint32_t ring;
        std::vector<double> frames;
        float average;
    };
    // In the last row the ring holds three, so 0.09 is overwritten; leaving out 0.02 and 0.05 then
    // gives 0.03. With 0.02, 0.02, 0.05, dropping both minima and the maximum would leave nothing
    // to average, so the second 0.02 stays.
    const Case cases[] = {
        {"one sample", 16, {0.04}, 0.04f},
        {"two different samples: the last", 16, {0.02, 0.05}, 0.05f},
        {"min and max left out", 16, {0.02, 0.05, 0.03}, 0.03f},
        {"only the first of two minima left out", 16, {0.02, 0.02, 0.05}, 0.02f},
        {"all equal: only the oldest left out", 16, {0.025, 0.025, 0.025, 0.025}, 0.025f},
        {"a full ring forgets the oldest", 3, {0.09, 0.02, 0.05, 0.03}, 0.03f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also throws away the samples of the case before.
        game->ResetAverageFrameTimeSampleQueue(c.ring);
        for (double f : c.frames) Frame(f);
        EXPECT_FLOAT_EQ(game->GetAverageFrameTime(), c.average);
    }
}

TEST_F(GameFrameTimer, RingCapacityIsClampedAndSetOnlyByItsReset) {
    // No storage before the first Reset: the average follows the last frame.
    EXPECT_EQ(game->GetFrameTimeSampleCapacity(), 0u);
    for (double f : {0.02, 0.05, 0.03}) {
        Frame(f);
        EXPECT_EQ(game->GetAverageFrameTime(), game->GetLastFrameTime());
    }
    struct Case {
        uint32_t asked, capacity;
    };
    // Sizes are held between 3 and 64. Three is the smallest ring that still has a sample left
    // once the smallest and largest are taken out.
    for (const Case c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{64, 64}, Case{65, 64}, Case{100, 64}}) {
        game->ResetAverageFrameTimeSampleQueue(c.asked);
        EXPECT_EQ(game->GetFrameTimeSampleCapacity(), c.capacity) << c.asked;
        EXPECT_EQ(game->GetFrameTimeSampleCount(), 0u);
        Frame(0.04);
        EXPECT_EQ(game->GetAverageFrameTime(), game->GetLastFrameTime());
    }
    // Reset gives 16 samples and a zero total, and keeps the rest.
    game->SetMinFrameTime(0.002f);
    game->SetMaxFrameTime(0.2f);
    // Read before Reset, which has to leave both values alone although it gives the ring a new
    // size.
    const float last = game->GetLastFrameTime(), average = game->GetAverageFrameTime();
    game->Reset();
    EXPECT_EQ(game->GetFrameTimeSampleCapacity(), 16u);
    EXPECT_EQ(game->GetTotalFrameTime(), 0.0f);
    EXPECT_EQ(game->GetLastFrameTime(), last);
    EXPECT_EQ(game->GetAverageFrameTime(), average);
    EXPECT_EQ(game->GetMinFrameTime(), 0.002f);
    EXPECT_EQ(game->GetMaxFrameTime(), 0.2f);
}

TEST_F(GameFrameTimer, TotalIsNeverNegative) {
    for (float t : {-5.0f, -0.0001f}) {
        game->SetTotalFrameTime(t);
        EXPECT_EQ(game->GetTotalFrameTime(), 0.0f) << t;
    }
    game->SetTotalFrameTime(12.5f);
    EXPECT_EQ(game->GetTotalFrameTime(), 12.5f);
}

TEST_F(GameFrameTimer, LimitsThatWouldStallTheFrameAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    game->SetMinFrameTime(0.01f);
    game->SetMaxFrameTime(0.2f);
    // NaN compares false with everything, so a plain range check can let it through. 1.5 is
    // refused while an earlier test sets 1.0, so the largest accepted minimum is at least 1 s and
    // below 1.5 s.
    for (float bad : {nan, inf, -inf, 1e30f, 1.5f}) {
        SCOPED_TRACE(bad);
        LogRecorder::Clear();
        game->SetMinFrameTime(bad);
        EXPECT_EQ(game->GetMinFrameTime(), 0.01f);
        EXPECT_EQ(LogRecorder::Count("minimum frame time"), 1);
        FakeClock::Sleeps().clear();
        Frame(0.0);
        // The old minimum of 0.01 s still applies to this zero-length frame. As a float it lies
        // just under 0.01, so cutting down to milliseconds may give 9 or 10; hence a bound and not
        // an exact value.
        for (uint32_t ms : FakeClock::Sleeps()) EXPECT_LE(ms, 10u);
    }
    for (float bad : {nan, inf, -inf}) {
        game->SetMaxFrameTime(bad);
        EXPECT_EQ(game->GetMaxFrameTime(), 0.2f);
    }
    // Any finite maximum is kept, even a huge one.
    game->SetMaxFrameTime(1e30f);
    Frame(0.5);
    // Half a second is above the old maximum of 0.2, so this shows that the huge one is in force.
    EXPECT_FLOAT_EQ(game->GetLastFrameTime(), 0.5f);
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
