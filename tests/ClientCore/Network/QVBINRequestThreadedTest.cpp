#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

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

// A worker that found no room waits for the main thread's take to wake it.
// The take's room was once judged by whether the connection was full as the
// take began: a take that began before the worker's last split filled it
// made room without a word, and the worker waited out its poll. Here the
// worker says it waits (AwaitRoom) before it sleeps, and every wait must end
// by a wake, not by the (long) time-out; the records arrive once, in order.
TEST(QVBINRequestThreaded, AWorkerWaitingForRoomIsWokenByTheTakeThatMakesIt) {
    constexpr uint32_t kRecords = 3000, kRecord = 3000;
    QVBINRequest request;
    request.SetOwnUser(6);
    request.SetReceiveBounds(QVBINRequest::kReadBudget, 4 * kRecord);
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_NE(wake, -1);
    request.SetWakeDescriptor(wake);
    std::atomic<uint32_t> timeOuts{0};
    std::thread worker([&] {
        Buffer frame;
        std::vector<uint8_t> record(kRecord);
        for (uint32_t i = 0; i < kRecords; ++i) {
            while (!request.HasReceiveRoom() && !request.AwaitRoom()) {
                pollfd entry{wake, POLLIN, 0};
                if (poll(&entry, 1, 2000) == 0) timeOuts.fetch_add(1);
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t drained = read(wake, &count, sizeof(count));
            }
            frame.SetDataSize(0);
            BINFrame::WriteHeader(frame, BINFrame::kKindUserMessage, kRecord, 7, 6);
            record[0] = uint8_t((kRecord - 2) & 0xFF);
            record[1] = uint8_t((kRecord - 2) >> 8);
            BINFrame::WriteU32(record.data() + 2, i);
            frame.AddData(kRecord, record.data());
            request.ConsumeReceived(frame.GetData(), frame.GetSize());
        }
    });
    uint32_t next = 0;
    bool ordered = true;
    while (next < kRecords) {
        if (!request.GetInputAIMessages()) continue;
        uint32_t bytes = 2 * kRecord, messages = 1024;
        const uint8_t* records = nullptr;
        const uint32_t size = request.PeekAIRecords(records, bytes, messages);
        for (uint32_t at = 0; at + kRecord <= size; at += kRecord)
            ordered = ordered && BINFrame::ReadU32(records + at + 2) == next++;
        request.PassAIRecords(size);
    }
    worker.join();
    close(wake);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(timeOuts.load(), 0u) << "a take made room without waking the waiting worker";
}

}  // namespace
