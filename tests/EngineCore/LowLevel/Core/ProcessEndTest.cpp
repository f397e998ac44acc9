#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/ProcessEnd.h"

using namespace Tarvex::EngineCore;

namespace {

class ProcessEndTest : public ::testing::Test {
protected:
    void TearDown() override { ProcessEnd::ClearForTesting(); }
};
// Run under the thread sanitizer too.
class ProcessEndThreaded : public ProcessEndTest {};

// Until the host announces the end, nothing is taken: the caller frees as a
// host that goes on must.
TEST_F(ProcessEndTest, NothingIsLeftBeforeTheEndIsAnnounced) {
    std::vector<uint8_t> bytes(4096, 0x5A);
    EXPECT_FALSE(ProcessEnd::IsAnnounced());
    EXPECT_FALSE(ProcessEnd::LeaveToExit(bytes));
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes[4095], 0x5A);
}

// Once announced, the value is emptied and its blocks stay where they were,
// readable to the end (the sanitizer build reports a read of a freed block),
// from any thread.
TEST_F(ProcessEndThreaded, WhatIsLeftStaysReadableFromEveryThread) {
    ProcessEnd::Announce();
    ASSERT_TRUE(ProcessEnd::IsAnnounced());
    std::vector<const uint8_t*> kept(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kept.size(); ++t)
        threads.emplace_back([&kept, t] {
            for (int i = 0; i < 50; ++i) {
                std::vector<uint8_t> bytes(1024, uint8_t(t));
                const uint8_t* data = bytes.data();
                if (!ProcessEnd::LeaveToExit(bytes) || !bytes.empty()) return;
                kept[t] = data;
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < kept.size(); ++t) {
        ASSERT_NE(kept[t], nullptr) << "thread " << t;
        EXPECT_EQ(kept[t][1023], uint8_t(t)) << "thread " << t;
    }
}

}  // namespace
