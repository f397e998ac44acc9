#include "EngineCore/LowLevel/Core/LogLimiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using Tarvex::EngineCore::Log;
using Tarvex::EngineCore::LogLimiter;

namespace {

std::vector<std::string> gLimitedLines;
std::atomic<uint64_t> gLimiterNow{5 * LogLimiter::kSecond};

struct LimiterCapture {
    LimiterCapture() {
        gLimitedLines.clear();
        LogLimiter::SetTickSource([]() -> uint64_t { return gLimiterNow.load(); });
        Log::SetWarningCallback([](int32_t, const char* t) { gLimitedLines.push_back(t); });
    }
    ~LimiterCapture() {
        LogLimiter::SetTickSource(nullptr);
        Log::SetWarningCallback(nullptr);
    }
};

// A burst of one kind gives one line a second, each telling how many of its
// kind were held back; another kind has its own second.
TEST(LogLimiter, OneLineASecondPerKindWithTheCountHeldBack) {
    LimiterCapture capture;
    LogLimiter records, frames;
    for (int i = 0; i < 1000; ++i) records.WarningF(Log::kNetwork, "record %d dropped", i);
    frames.WarningF(Log::kNetwork, "frame dropped");
    gLimiterNow += LogLimiter::kSecond / 2;
    records.WarningF(Log::kNetwork, "record %d dropped", 1000);
    gLimiterNow += LogLimiter::kSecond / 2;
    records.WarningF(Log::kNetwork, "record %d dropped", 1001);
    records.WarningF(Log::kNetwork, "record %d dropped", 1002);
    gLimiterNow += 5 * LogLimiter::kSecond;
    records.WarningF(Log::kNetwork, "record %d dropped", 1003);
    const std::vector<std::string> expected = {
        "record 0 dropped",
        "frame dropped",
        "record 1001 dropped (1000 more like this not shown)",
        "record 1003 dropped (1 more like this not shown)",
    };
    EXPECT_EQ(gLimitedLines, expected);
    EXPECT_EQ(records.GetHeld(), 0u);
}

// A limiter kept across tests (a function-local static at its call site)
// starts afresh with each test's clock: what an earlier test held back is
// neither counted in this one's first line nor holds that line back.
TEST(LogLimiter, ANewClockStartsEveryLimiterAfresh) {
    static LogLimiter kept;
    {
        LimiterCapture capture;
        for (int i = 0; i < 3; ++i) kept.WarningF(Log::kNetwork, "earlier test %d", i);
        EXPECT_EQ(kept.GetHeld(), 2u);
    }
    LimiterCapture capture;
    EXPECT_EQ(kept.GetHeld(), 0u);
    kept.WarningF(Log::kNetwork, "this test");
    EXPECT_EQ(gLimitedLines, std::vector<std::string>{"this test"});
}

// Threads hammering one limiter within one second let exactly one line out
// and count every other call.
TEST(LogLimiter, ThreadedBurstLetsOneLineOut) {
    LimiterCapture capture;
    LogLimiter limiter;
    std::atomic<uint32_t> allowed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                uint32_t held = 0;
                if (limiter.Allow(held)) allowed.fetch_add(1);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(allowed.load(), 1u);
    EXPECT_EQ(limiter.GetHeld(), 39999u);
}

}  // namespace
