#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ClientCore/Network/QVBINRequest.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::ClientCore::QVBINRequest;
using Tarvex::EngineCore::Buffer;

namespace {

// The worker splits numbered frames while the main thread takes them: every
// frame arrives once and in order, whichever receive set carried it.
TEST(QVBINRequestThreaded, ReceiveSetsKeepTheArrivalOrder) {
    constexpr uint32_t kFrames = 4000;
    QVBINRequest request;
    request.SetOwnUser(5);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        Buffer frame;
        for (uint32_t i = 0; i < kFrames; ++i) {
            frame.SetDataSize(0);
            BINFrame::WriteHeader(frame, 'S', 4, 6, 16);
            uint8_t number[4];
            BINFrame::WriteU32(number, i);
            frame.AddData(4, number);
            // Split in two pieces to cross reads.
            request.ConsumeReceived(frame.GetData(), 10);
            request.ConsumeReceived(frame.GetData() + 10, frame.GetSize() - 10);
        }
        done = true;
    });
    uint32_t next = 0;
    bool ordered = true;
    for (;;) {
        const bool finished = done.load();
        if (request.GetInputSystemMessages()) {
            Buffer& queue = request.GetSystemQueue().GetBuffer();
            for (uint32_t p = 0; p + 21 <= queue.GetSize(); p += 21)
                ordered = ordered && BINFrame::ReadU32(queue.GetData() + p + 17) == next++;
            request.GetSystemQueue().Clear();
        }
        if (finished && !request.GetInputSystemMessages()) break;
    }
    worker.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(next, kFrames);
}

}  // namespace
