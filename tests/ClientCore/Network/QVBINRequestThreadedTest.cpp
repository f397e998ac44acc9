#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ClientCore/Network/QVBINRequest.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::ClientCore::QVBINRequest;
using Tarvex::EngineCore::Buffer;

namespace {

// A seeded series of numbers below `n`: each run of a test draws the same.
struct Draw {
    uint32_t state;
    uint32_t operator()(uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    }
};

// Busy for 0 to 80 us, one time in three (a sleep would last a scheduler's tick).
void Pause(Draw& draw) {
    if (draw(3) != 0) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(draw(80));
    while (std::chrono::steady_clock::now() < end) {
    }
}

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

// What a peer sends in the test below: AI records, numbered system frames and
// numbered voice frames, mixed at random; each kind's numbers in the order sent.
struct MixedStream {
    enum Kind { kRecord, kSystem, kVoice, kKinds };
    Buffer bytes;
    std::vector<uint32_t> sent[kKinds];

    explicit MixedStream(uint32_t frames, Draw draw) {
        std::vector<uint8_t> payload;
        bytes.Reserve(frames * (BINFrame::kHeaderSize + 5000));  // appends of exact size otherwise copy it all
        for (uint32_t i = 0; i < frames; ++i) {
            const uint32_t roll = draw(10);
            const Kind kind = roll < 7 ? kRecord : roll < 9 ? kSystem : kVoice;
            sent[kind].push_back(i);
            if (kind == kRecord) {
                // A record of 100 to 5,000 bytes: its length field, its number, filler.
                payload.assign(100 + draw(4901), uint8_t(i));
                payload[0] = uint8_t((payload.size() - 2) & 0xFF);
                payload[1] = uint8_t((payload.size() - 2) >> 8);
                BINFrame::WriteU32(payload.data() + 2, i);
                BINFrame::WriteHeader(bytes, BINFrame::kKindUserMessage, uint32_t(payload.size()), 7, 6);
            } else if (kind == kSystem) {
                payload.assign(4, 0);
                BINFrame::WriteU32(payload.data(), i);
                BINFrame::WriteHeader(bytes, BINFrame::kKindSystem, 4, 6, 16);
            } else {
                // Voice: its data's size, rate and channels, then the number as the data.
                payload.assign(BINFrame::kVoiceHeaderSize + 4, 0);
                BINFrame::WriteU32(payload.data(), 4);
                payload[4] = 0x40;
                payload[5] = 0x1F;
                payload[6] = 1;
                BINFrame::WriteU32(payload.data() + BINFrame::kVoiceHeaderSize, i);
                BINFrame::WriteHeader(bytes, BINFrame::kKindVoice, uint32_t(payload.size()), 7, 0);
            }
            bytes.AddData(uint32_t(payload.size()), payload.data());
        }
    }
};

// Both sides at random speeds, from seeded draws: the worker hands over reads
// of random sizes (records cut between reads, system and voice frames among
// them, now and then a read that fills the connection alone) and, finding no
// room, waits as the connection manager's worker does (AwaitRoom, then the
// wake descriptor); the main thread takes each kind and delivers records in
// random budgets, with random pauses, now and then until the worker sleeps.
// Every frame arrives once and in its kind's order, and every wait for room
// ends by a wake: a lost or late wake-up leaves the worker asleep until its
// bounded wait runs out, which fails the test at once (a delivery that made
// room without a wake failed it on the first read that filled the connection).
TEST(QVBINRequestThreaded, RandomDelaysOnBothSidesLoseNoWakeUp) {
    constexpr uint32_t kFrames = 1500;
    constexpr int kWaitBound = 1000;  // ms; a correct wake comes within microseconds
    const MixedStream stream(kFrames, Draw{155});
    QVBINRequest request;
    request.SetOwnUser(6);
    request.SetReceiveBounds(QVBINRequest::kReadBudget, QVBINRequest::kReceivedLimit);
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_NE(wake, -1);
    request.SetWakeDescriptor(wake);
    std::atomic<bool> sleeping{false}, timedOut{false}, stop{false}, done{false};
    std::atomic<uint32_t> waits{0};
    std::thread worker([&] {
        Draw draw{7};
        for (uint32_t fed = 0; fed < stream.bytes.GetSize() && !stop.load();) {
            while (!request.HasReceiveRoom() && !request.AwaitRoom()) {
                waits.fetch_add(1);
                sleeping.store(true);
                pollfd entry{wake, POLLIN, 0};
                if (poll(&entry, 1, kWaitBound) == 0) timedOut.store(true);
                sleeping.store(false);
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t drained = read(wake, &count, sizeof(count));
                if (timedOut.load() || stop.load()) break;
            }
            // Up to one and a half waiting limits: a read alone may fill the connection.
            const uint32_t piece =
                std::min(stream.bytes.GetSize() - fed, 1 + draw(QVBINRequest::kReceivedLimit * 3 / 2));
            request.ConsumeReceived(stream.bytes.GetData() + fed, piece);
            fed += piece;
            Pause(draw);
        }
        done.store(true);
    });
    std::vector<uint32_t> got[MixedStream::kKinds];
    auto complete = [&] {
        for (int kind = 0; kind < MixedStream::kKinds; ++kind)
            if (got[kind].size() < stream.sent[kind].size()) return false;
        return true;
    };
    Draw draw{11};
    while (!complete() && !timedOut.load()) {
        const bool finished = done.load();
        const size_t before = got[0].size() + got[1].size() + got[2].size();
        if (request.GetInputSystemMessages()) {
            Buffer& queue = request.GetSystemQueue().GetBuffer();
            for (uint32_t at = 0; at + 21 <= queue.GetSize(); at += 21)
                got[MixedStream::kSystem].push_back(BINFrame::ReadU32(queue.GetData() + at + 17));
            request.GetSystemQueue().Clear();
        }
        if (request.GetInputStream()) {
            Buffer& queue = request.GetStreamQueue();
            const uint32_t frame = BINFrame::kHeaderSize + BINFrame::kVoiceHeaderSize + 4;
            for (uint32_t at = 0; at + frame <= queue.GetSize(); at += frame)
                got[MixedStream::kVoice].push_back(BINFrame::ReadU32(queue.GetData() + at + frame - 4));
            queue.SetDataSize(0);
        }
        if (request.GetInputAIMessages()) {
            uint32_t bytes = 1 + draw(20000), messages = 1 + draw(8);
            const uint8_t* records = nullptr;
            const uint32_t size = request.PeekAIRecords(records, bytes, messages);
            for (uint32_t at = 0; at + 6 <= size; at += 2 + (uint32_t(records[at]) | uint32_t(records[at + 1]) << 8))
                got[MixedStream::kRecord].push_back(BINFrame::ReadU32(records + at + 2));
            request.PassAIRecords(size);
        }
        // Now and then, after a take, the main thread lets the worker fill the
        // connection and sleep (2 ms at most), so that the next take must wake it.
        if (got[0].size() + got[1].size() + got[2].size() != before && draw(20) == 0) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
            while (!sleeping.load() && !done.load() && std::chrono::steady_clock::now() < end) {
            }
        }
        Pause(draw);
        if (finished && !complete() && !request.HasInput()) break;  // something went missing
    }
    stop.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof(one));
    worker.join();
    close(wake);
    EXPECT_FALSE(timedOut.load()) << "a wait for room outlasted " << kWaitBound
                                  << " ms: a take made room without a wake";
    if (!timedOut.load())
        for (int kind = 0; kind < MixedStream::kKinds; ++kind)
            EXPECT_EQ(got[kind], stream.sent[kind]) << "kind " << kind;
    EXPECT_GT(waits.load(), 0u);
}

}  // namespace
