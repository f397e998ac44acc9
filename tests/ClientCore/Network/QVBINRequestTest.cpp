#include "ClientCore/Network/QVBINRequest.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "ClientCore/Network/NetworkManager.h"
#include "MultiplayerTestSupport.h"
#include "NetworkTestSupport.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::QVBINRequest;
using Tarvex::ClientCore::Testing::Decode;
using Tarvex::ClientCore::Testing::DecodedFrame;
using Tarvex::ClientCore::Testing::FakeClock;
using Tarvex::ClientCore::Testing::LoopbackListener;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::String;

namespace {

using Tarvex::ClientCore::Testing::Bytes;

// What a peer socket has received within a short wait.
Bytes Drain(int socket) {
    Bytes all;
    pollfd entry{socket, POLLIN, 0};
    while (poll(&entry, 1, 200) == 1) {
        uint8_t piece[4096];
        const ssize_t n = recv(socket, piece, sizeof(piece), 0);
        if (n <= 0) break;
        all.insert(all.end(), piece, piece + n);
    }
    return all;
}

// Appends an "M" frame for user 6 holding a record of `size` bytes (its
// length field, then `fill` throughout).
void AddRecordFrame(Buffer& frames, uint32_t size, uint8_t fill) {
    BINFrame::WriteHeader(frames, BINFrame::kKindUserMessage, size, 7, 6);
    const std::vector<uint8_t> record(size, fill);
    frames.AddData(size, record.data());
    uint8_t* length = frames.GetData() + frames.GetSize() - size;
    length[0] = uint8_t((size - 2) & 0xFF);
    length[1] = uint8_t((size - 2) >> 8);
}

struct ConnectedClient {
    NetworkManager manager;
    LoopbackListener listener;
    QVBINRequest request;
    int peer = -1;
    ConnectedClient() {
        request.SetOwner(&manager);
        request.SetUser(6);
        request.SetGameID(77);
        request.SetHost(String("127.0.0.1"), listener.GetPort());
        if (request.Connect()) peer = listener.Accept();
    }
    ~ConnectedClient() {
        if (peer >= 0) close(peer);
    }
};

TEST(QVBINRequestHost, SetHostCases) {
    Buffer goodbye;
    QVBINRequest::BuildGoodbye(goodbye, 6, 77);
    const Bytes expected(goodbye.GetData(), goodbye.GetData() + goodbye.GetSize());
    ASSERT_EQ(expected.size(), 17u + 21u);

    struct Case {
        const char* name;
        bool sameHost;
        bool empty;
        bool sendsGoodbye;
        bool keepsSocket;
        uint32_t user;
    } cases[] = {
        {"same host and port", true, false, false, true, 6},
        {"another port", false, false, true, false, 6},
        {"empty host", false, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedClient client;
        ASSERT_GE(client.peer, 0);
        const uint16_t port = c.sameHost ? client.listener.GetPort() : uint16_t(client.listener.GetPort() + 1);
        client.request.SetHost(String(c.empty ? "" : "127.0.0.1"), c.empty ? 0xFFFF : port);
        const Bytes received = Drain(client.peer);
        EXPECT_EQ(received, c.sendsGoodbye ? expected : Bytes());
        EXPECT_EQ(client.request.GetUser(), c.user);
        if (c.empty) EXPECT_EQ(client.request.GetSocket(), -1);
        if (c.keepsSocket) EXPECT_NE(client.request.GetSocket(), -1);
        client.request.SetOwner(nullptr);  // no goodbye on destruction
    }
}

TEST(QVBINRequestHost, IdleTimeOutOnTheTestClock) {
    FakeClock clock;
    QVBINRequest request;
    request.ResetIdleTimeOut();
    clock.Advance(19.5f);
    EXPECT_FALSE(request.IdleTimeOut());
    clock.Advance(1.0f);
    EXPECT_TRUE(request.IdleTimeOut());
    request.SetKeepAliveSent();
    request.ResetIdleTimeOut();
    EXPECT_FALSE(request.IdleTimeOut());
    EXPECT_FALSE(request.IsKeepAliveSent());
}

TEST(QVBINRequestReceive, FramesFromTheSocketReachTheQueues) {
    ConnectedClient client;
    ASSERT_GE(client.peer, 0);
    client.request.SetOwnUser(6);
    Buffer frames;
    BINFrame::WriteHeader(frames, 'S', 4, 6, 16);
    frames.AddData(4, "\x01\0\0\0");
    BINFrame::WriteHeader(frames, 'N', 8 + 3, 7, 0);
    frames.AddData(11, "\x03\0\0\0\x40\x1F\x01\0abc");
    // Sent in two pieces, the second starting inside the voice payload.
    ASSERT_EQ(send(client.peer, frames.GetData(), 30, 0), 30);
    for (int i = 0; i < 50 && !client.request.WaitForRead(0); ++i) usleep(2000);
    ASSERT_TRUE(client.request.ReceiveData());
    EXPECT_TRUE(client.request.GetInputSystemMessages());
    EXPECT_FALSE(client.request.GetInputStream());
    ASSERT_EQ(send(client.peer, frames.GetData() + 30, frames.GetSize() - 30, 0), ssize_t(frames.GetSize() - 30));
    for (int i = 0; i < 50 && !client.request.WaitForRead(0); ++i) usleep(2000);
    ASSERT_TRUE(client.request.ReceiveData());
    EXPECT_TRUE(client.request.GetInputStream());
    EXPECT_EQ(client.request.GetStreamQueue().GetSize(), 28u);
    client.request.SetOwner(nullptr);
}

TEST(QVBINRequestReceive, LengthOverTheLimitFailsTheConnection) {
    QVBINRequest request;
    Buffer frame;
    BINFrame::WriteHeader(frame, 'S', BINFrame::kMaxPayload + 1, 6, 4);
    EXPECT_FALSE(request.ConsumeReceived(frame.GetData(), frame.GetSize()));
}

// A client's worker reads on while what it read before waits for the main
// thread (holding one read, it waited for every take, and for the main
// thread's pauses between frames); what it splits while the main thread has not taken
// the earlier frames waits behind them: every record arrives once, whole and
// in order, and a worker that stopped for want of room is woken by the main
// thread's delivery that makes it.
TEST(QVBINRequestReceive, AClientReadsAheadAndRecordsArriveInOrder) {
    // Two full reads of records waiting for the main thread leave room for a third.
    {
        QVBINRequest reader;
        reader.SetOwnUser(6);
        reader.SetReceiveBounds(QVBINRequest::kClientReadBudget, QVBINRequest::kClientReceivedLimit);
        Buffer reads;
        constexpr uint32_t kSmall = 1000;
        while (reads.GetSize() + BINFrame::kHeaderSize + kSmall <= 2 * QVBINRequest::kClientReadBudget)
            AddRecordFrame(reads, kSmall, 'r');
        ASSERT_TRUE(reader.ConsumeReceived(reads.GetData(), reads.GetSize()));
        EXPECT_TRUE(reader.HasReceiveRoom());
    }
    ConnectedClient client;
    ASSERT_GE(client.peer, 0);
    client.request.SetOwnUser(6);
    client.request.SetReceiveBounds(QVBINRequest::kClientReadBudget, QVBINRequest::kClientReceivedLimit);
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_NE(wake, -1);
    client.request.SetWakeDescriptor(wake);
    // Records of 60 KB for user 6, each filled with its number.
    constexpr uint32_t kRecords = 24, kRecord = 60000;
    Buffer stream;
    for (uint32_t i = 0; i < kRecords; ++i) {
        AddRecordFrame(stream, kRecord, uint8_t(i));
    }
    std::thread sender([&] {
        for (uint32_t sent = 0; sent < stream.GetSize();) {
            const ssize_t n = send(client.peer, stream.GetData() + sent, stream.GetSize() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += uint32_t(n);
        }
    });
    // The worker's reads, while there is room (bounded waits for the sender);
    // without room it says it awaits some, as the worker does before it sleeps.
    uint64_t readBytes = 0;
    auto readWhileRoom = [&] {
        for (int idle = 0; idle < 200 && readBytes < stream.GetSize() &&
                           (client.request.HasReceiveRoom() || client.request.AwaitRoom());) {
            if (!client.request.WaitForRead(10)) {
                ++idle;
                continue;
            }
            ASSERT_TRUE(client.request.ReceiveData());
            readBytes += uint64_t(std::max(client.request.GetLastReceived(), 0));
        }
    };
    readWhileRoom();

    // The main thread's frames (64 KiB of records each) and the worker's passes.
    std::vector<uint8_t> delivered;
    Tarvex::EngineCore::CommandBuffer frame;
    uint64_t wakes = 0;
    for (int pass = 0; pass < 1000 && delivered.size() < kRecords; ++pass) {
        if (client.request.GetInputAIMessages()) {
            uint32_t bytes = 64 * 1024, messages = 1024;
            client.request.TakeAIRecords(frame, bytes, messages);
            const Buffer& records = frame.GetBuffer();
            for (uint32_t at = 0; at + 2 <= records.GetSize(); at += kRecord) {
                const uint8_t number = records.GetData()[at + 2];
                bool whole = at + kRecord <= records.GetSize();
                for (uint32_t k = 2; whole && k < kRecord; ++k) whole = records.GetData()[at + k] == number;
                EXPECT_TRUE(whole) << "record " << delivered.size();
                delivered.push_back(number);
            }
            frame.Clear();
        }
        uint64_t count = 0;
        if (read(wake, &count, sizeof(count)) == sizeof(count)) wakes += count;
        readWhileRoom();
    }
    sender.join();
    ASSERT_EQ(delivered.size(), kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) EXPECT_EQ(delivered[i], uint8_t(i));
    // Deliveries that made room while the worker awaited it woke the worker.
    EXPECT_GT(wakes, 0u);
    close(wake);
    client.request.SetOwner(nullptr);
}

// What the worker's reads split while the main thread had not taken the
// earlier ones waits as whole blocks behind them, for the main thread to take
// in turn: once it has delivered one read's records, the next read's are there
// without a worker pass between (held in the worker's scratch, they waited for
// the worker to be woken, and the main thread's frames found nothing meanwhile).
// Every record arrives once, whole and in order.
TEST(QVBINRequestReceive, ReadsWaitingBehindATakeAreTakenWithoutAWorkerPass) {
    ConnectedClient client;
    ASSERT_GE(client.peer, 0);
    client.request.SetOwnUser(6);
    client.request.SetReceiveBounds(QVBINRequest::kClientReadBudget, QVBINRequest::kClientReceivedLimit);
    constexpr uint32_t kReads = 3, kPerRead = 2, kRecord = 20000;
    uint32_t number = 0;
    for (uint32_t r = 0; r < kReads; ++r) {
        Buffer frames;
        for (uint32_t i = 0; i < kPerRead; ++i, ++number) AddRecordFrame(frames, kRecord, uint8_t(number));
        ASSERT_EQ(send(client.peer, frames.GetData(), frames.GetSize(), MSG_NOSIGNAL), ssize_t(frames.GetSize()));
        // The worker reads all of it (a read may find part of it).
        for (uint32_t read = 0, idle = 0; read < frames.GetSize() && idle < 200;) {
            if (!client.request.WaitForRead(10)) {
                ++idle;
                continue;
            }
            ASSERT_TRUE(client.request.ReceiveData());
            read += uint32_t(std::max(client.request.GetLastReceived(), 0));
        }
    }
    // The main thread's frames, one record each; no worker pass meanwhile.
    std::vector<uint8_t> delivered;
    for (int frame = 0; frame < 20 && delivered.size() < kReads * kPerRead; ++frame) {
        if (!client.request.GetInputAIMessages()) continue;
        uint32_t bytes = 1, messages = 1024;
        const uint8_t* records = nullptr;
        const uint32_t size = client.request.PeekAIRecords(records, bytes, messages);
        ASSERT_EQ(size, kRecord);
        bool whole = true;
        for (uint32_t k = 2; whole && k < kRecord; ++k) whole = records[k] == records[2];
        EXPECT_TRUE(whole) << "record " << delivered.size();
        delivered.push_back(records[2]);
        client.request.PassAIRecords(size);
    }
    ASSERT_EQ(delivered.size(), kReads * kPerRead) << "records waited for a worker pass";
    for (uint32_t i = 0; i < kReads * kPerRead; ++i) EXPECT_EQ(delivered[i], uint8_t(i));
    EXPECT_FALSE(client.request.GetInputAIMessages());
    EXPECT_TRUE(client.request.HasReceiveRoom());
    client.request.SetOwner(nullptr);
}

// Every read is handed over as the worker splits it, whatever still waits for
// the main thread: system and voice frames join those waiting, and AI records
// join the newest block once every slot of the ring waits. The main thread
// finds every read without another worker pass (frames the worker once held
// back for an emptied queue waited for that pass).
TEST(QVBINRequestReceive, EveryReadIsHandedOverAtOnce) {
    struct Case {
        const char* name;
        uint32_t reads;
        void (*add)(Buffer& frames, uint8_t number);
        bool (QVBINRequest::*take)();
        uint32_t frameSize;
    } cases[] = {
        {"system frames", 2,
         [](Buffer& frames, uint8_t number) {
             BINFrame::WriteHeader(frames, BINFrame::kKindSystem, 4, 6, 16);
             const uint8_t payload[4] = {number, 0, 0, 0};
             frames.AddData(4, payload);
         },
         &QVBINRequest::GetInputSystemMessages, BINFrame::kHeaderSize + 4},
        {"voice frames", 2,
         [](Buffer& frames, uint8_t number) {
             BINFrame::WriteHeader(frames, BINFrame::kKindVoice, BINFrame::kVoiceHeaderSize + 1, 7, 0);
             const uint8_t payload[BINFrame::kVoiceHeaderSize + 1] = {1, 0, 0, 0, 0x40, 0x1F, 1, 0, number};
             frames.AddData(sizeof(payload), payload);
         },
         &QVBINRequest::GetInputStream, BINFrame::kHeaderSize + BINFrame::kVoiceHeaderSize + 1},
        {"records, one read more than the ring holds", 5,
         [](Buffer& frames, uint8_t number) { AddRecordFrame(frames, 1000, number); },
         &QVBINRequest::GetInputAIMessages, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedClient client;
        ASSERT_GE(client.peer, 0);
        client.request.SetOwnUser(6);
        client.request.SetReceiveBounds(QVBINRequest::kClientReadBudget, QVBINRequest::kClientReceivedLimit);
        for (uint32_t r = 0; r < c.reads; ++r) {
            Buffer frames;
            c.add(frames, uint8_t(r));
            ASSERT_EQ(send(client.peer, frames.GetData(), frames.GetSize(), MSG_NOSIGNAL), ssize_t(frames.GetSize()));
            for (int idle = 0; idle < 200 && !client.request.WaitForRead(10); ++idle) {
            }
            ASSERT_TRUE(client.request.ReceiveData());
            ASSERT_EQ(client.request.GetLastReceived(), int32_t(frames.GetSize())) << "read " << r;
        }
        // The main thread's takes (and deliveries), no worker pass between.
        uint32_t found = 0;
        for (uint32_t take = 0; take < c.reads && (client.request.*c.take)(); ++take) {
            if (c.take != &QVBINRequest::GetInputAIMessages) {
                found = (c.take == &QVBINRequest::GetInputStream ? client.request.GetStreamQueue().GetSize()
                                                                  : client.request.GetSystemQueue().GetSize()) /
                        c.frameSize;
                continue;
            }
            uint32_t bytes = ~0u, messages = 1024;
            const uint8_t* records = nullptr;
            const uint32_t size = client.request.PeekAIRecords(records, bytes, messages);
            for (uint32_t at = 0; at + c.frameSize <= size; at += c.frameSize)
                EXPECT_EQ(records[at + 2], uint8_t(found++));
            client.request.PassAIRecords(size);
        }
        EXPECT_EQ(found, c.reads) << "reads waited for a worker pass";
        client.request.SetOwner(nullptr);
    }
}

// The main thread reads the records of a frame's budget where they wait in
// the connection's AI queue (the message manager's copy is then the only one
// on the main thread): each budget hands out whole records from the read
// position on, the last one possibly past the bytes left, and every record
// arrives once, whole and in order, across takes of new records.
TEST(QVBINRequestReceive, TheMainThreadReadsRecordsWhereTheyWait) {
    struct Case {
        const char* name;
        uint32_t bytes, messages;
        uint32_t perTake;  // records each budget covers
    } cases[] = {
        {"a frame's 64 KiB", 64 * 1024, 1024, 2},
        {"one byte", 1, 1024, 1},
        {"three messages", ~0u, 3, 3},
    };
    constexpr uint32_t kRecords = 10, kRecord = 40000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVBINRequest reader;
        reader.SetOwnUser(6);
        reader.SetReceiveBounds(QVBINRequest::kClientReadBudget, QVBINRequest::kClientReceivedLimit);
        // Records for user 6, each filled with its number, in two deliveries:
        // the second arrives while the first waits to be delivered.
        auto deliver = [&](uint32_t first, uint32_t count) {
            Buffer frames;
            for (uint32_t i = first; i < first + count; ++i) AddRecordFrame(frames, kRecord, uint8_t(i));
            ASSERT_TRUE(reader.ConsumeReceived(frames.GetData(), frames.GetSize()));
        };
        deliver(0, kRecords / 2);
        std::vector<uint8_t> delivered;
        for (int take = 0; take < 100 && delivered.size() < kRecords; ++take) {
            if (take == 1) deliver(kRecords / 2, kRecords / 2);
            if (!reader.GetInputAIMessages()) continue;
            uint32_t bytes = c.bytes, messages = c.messages;
            const uint8_t* records = nullptr;
            const uint32_t size = reader.PeekAIRecords(records, bytes, messages);
            const Buffer& queue = reader.GetAIQueue().GetBuffer();
            ASSERT_GT(size, 0u);
            // In place: inside the queue, from its read position.
            EXPECT_EQ(records, queue.GetData() + reader.GetAIQueue().GetReadPosition());
            ASSERT_LE(records + size, queue.GetData() + queue.GetSize());
            EXPECT_LE(size, c.perTake * kRecord);
            for (uint32_t at = 0; at < size; at += kRecord) {
                const uint8_t number = records[at + 2];
                bool whole = at + kRecord <= size;
                for (uint32_t k = 2; whole && k < kRecord; ++k) whole = records[at + k] == number;
                EXPECT_TRUE(whole) << "record " << delivered.size();
                delivered.push_back(number);
            }
            const bool more = reader.PassAIRecords(size);
            EXPECT_EQ(more, reader.GetAIQueue().GetReadPosition() < queue.GetSize());
        }
        ASSERT_EQ(delivered.size(), kRecords);
        for (uint32_t i = 0; i < kRecords; ++i) EXPECT_EQ(delivered[i], uint8_t(i));
        // Everything delivered: nothing waits, and the waiting limit is free again.
        EXPECT_FALSE(reader.GetInputAIMessages());
        EXPECT_TRUE(reader.HasReceiveRoom());
    }
}

// Records reach the main thread from the bytes the reads brought, with
// keep-alives between them and records cut by a read: each arrives once, in
// order and byte-exact, and the records of a block the main thread took stay
// intact while the reads that follow fill the blocks behind it (its storage
// goes back to the reads only once its last record is delivered). The taken
// block counts whole against the waiting limit until then.
TEST(QVBINRequestReceive, RecordsAreDeliveredFromTheReadsInOrderAndWhole) {
    constexpr uint32_t kRecords = 12;
    auto recordSize = [](uint32_t i) { return 3000 + 517 * i; };
    auto recordByte = [](uint32_t i, uint32_t k) { return uint8_t(i * 31 + k * 7); };
    Buffer frames;
    for (uint32_t i = 0; i < kRecords; ++i) {
        const uint32_t size = recordSize(i);
        BINFrame::WriteHeader(frames, BINFrame::kKindUserMessage, size, 7, 6);
        std::vector<uint8_t> record(size);
        record[0] = uint8_t((size - 2) & 0xFF);
        record[1] = uint8_t((size - 2) >> 8);
        for (uint32_t k = 2; k < size; ++k) record[k] = recordByte(i, k);
        frames.AddData(size, record.data());
        if (i % 2 == 1) BINFrame::WriteHeader(frames, BINFrame::kKindSystem, 0, 7, BINFrame::kKeepAliveCode);
    }
    const struct Case {
        const char* name;
        uint32_t read;  // bytes each read brings
    } cases[] = {{"one read", frames.GetSize()}, {"reads that cut records", 7777}, {"small reads", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVBINRequest reader;
        reader.SetOwnUser(6);
        reader.SetReceiveBounds(QVBINRequest::kClientReadBudget, QVBINRequest::kClientReceivedLimit);
        uint32_t fed = 0, delivered = 0, keepAlives = 0;
        // A read, then a frame delivering one record, until all arrived.
        for (int frame = 0; frame < 1000 && delivered < kRecords; ++frame) {
            if (fed < frames.GetSize()) {
                const uint32_t piece = std::min(c.read, frames.GetSize() - fed);
                ASSERT_TRUE(reader.ConsumeReceived(frames.GetData() + fed, piece));
                fed += piece;
            }
            if (reader.GetInputSystemMessages()) {
                keepAlives += reader.GetSystemQueue().GetSize() / BINFrame::kHeaderSize;
                reader.GetSystemQueue().Clear();
            }
            if (!reader.GetInputAIMessages()) continue;
            uint32_t bytes = 1, messages = 1024;
            const uint8_t* record = nullptr;
            const uint32_t size = reader.PeekAIRecords(record, bytes, messages);
            ASSERT_EQ(size, recordSize(delivered)) << "record " << delivered;
            bool exact = (uint32_t(record[0]) | uint32_t(record[1]) << 8) + 2 == size;
            for (uint32_t k = 2; exact && k < size; ++k) exact = record[k] == recordByte(delivered, k);
            EXPECT_TRUE(exact) << "record " << delivered;
            reader.PassAIRecords(size);
            ++delivered;
        }
        EXPECT_EQ(delivered, kRecords);
        EXPECT_EQ(keepAlives, kRecords / 2);
        EXPECT_FALSE(reader.GetInputAIMessages());
        EXPECT_TRUE(reader.HasReceiveRoom());
    }

    // The waiting limit: a block the main thread took counts whole, from the
    // take until its last record is delivered.
    QVBINRequest reader;
    reader.SetOwnUser(6);
    reader.SetReceiveBounds(QVBINRequest::kReadBudget, QVBINRequest::kReceivedLimit);
    Buffer three;
    for (uint8_t i = 0; i < 3; ++i) AddRecordFrame(three, 6000, i);
    ASSERT_TRUE(reader.ConsumeReceived(three.GetData(), three.GetSize()));
    EXPECT_FALSE(reader.HasReceiveRoom());
    ASSERT_TRUE(reader.GetInputAIMessages());
    EXPECT_FALSE(reader.HasReceiveRoom()) << "the taken block";
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(reader.HasReceiveRoom()) << "records " << i << " to 2 wait";
        uint32_t bytes = 1, messages = 1;
        const uint8_t* record = nullptr;
        const uint32_t size = reader.PeekAIRecords(record, bytes, messages);
        ASSERT_EQ(size, 6000u);
        EXPECT_EQ(record[2], uint8_t(i));
        reader.PassAIRecords(size);
    }
    EXPECT_TRUE(reader.HasReceiveRoom());
}

// A keep-alive answer queued behind 2 MB of AI frames goes out ahead of the
// ones the socket has not taken yet; the frame the socket took in part is
// finished first, so the reader gets every frame whole and unchanged.
TEST(QVBINRequestSend, ControlFramesGoAheadOfQueuedData) {
    ConnectedClient client;
    ASSERT_GE(client.peer, 0);
    client.request.LimitUnsent();
    constexpr uint32_t kFrames = 2000, kPayload = 1000;
    Buffer data;
    ASSERT_TRUE(data.Reserve(kFrames * (BINFrame::kHeaderSize + kPayload)));
    for (uint32_t i = 0; i < kFrames; ++i) {
        BINFrame::WriteHeader(data, 'M', kPayload, 6, i);
        const std::vector<uint8_t> payload(kPayload, uint8_t(i));
        data.AddData(kPayload, payload.data());
    }
    client.request.SendAIMessages(data);
    // The peer reads nothing yet: the socket takes what it can, cutting a frame.
    EXPECT_TRUE(client.request.SendData());
    Buffer answer;
    BINFrame::WriteHeader(answer, 'S', 0, 6, 512);
    client.request.SendAIMessages(answer);
    const size_t total = data.GetSize() + answer.GetSize();
    Bytes received;
    for (int idle = 0; received.size() < total && idle < 200;) {
        ASSERT_TRUE(client.request.SendData());
        uint8_t piece[65536];
        const ssize_t n = recv(client.peer, piece, sizeof(piece), MSG_DONTWAIT);
        if (n > 0) {
            received.insert(received.end(), piece, piece + n);
            idle = 0;
        } else {
            ++idle;
            usleep(1000);
        }
    }
    ASSERT_EQ(received.size(), total);
    const std::vector<DecodedFrame> frames = Decode(received.data(), uint32_t(received.size()));
    ASSERT_EQ(frames.size(), kFrames + 1) << "a frame was cut into by another";
    size_t answerAt = frames.size();
    uint32_t next = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].kind == 'S') {
            answerAt = i;
            continue;
        }
        EXPECT_EQ(frames[i].target, next);  // the AI frames keep their order
        EXPECT_EQ(frames[i].payload, Bytes(kPayload, uint8_t(next)));
        ++next;
    }
    // The first write takes at most its budget of the AI frames (256 KiB).
    EXPECT_LE(answerAt, QVBINRequest::kWriteBudget / (17 + kPayload) + 1);
    client.request.SetOwner(nullptr);
}

// How long a reader has kept its peer waiting (a full queued limit drops the
// longest first): from the socket's last take while bytes waited, or, on a
// connection that had nothing to send, from when bytes began to wait; an
// honest reader that was sent nothing for a while is not the slowest.
TEST(QVBINRequestSend, AReadersWaitStartsWhenBytesWait) {
    FakeClock clock;
    ConnectedClient client;
    ASSERT_GE(client.peer, 0);
    Buffer frame;
    BINFrame::WriteHeader(frame, 'M', 4, 6, 1);
    const uint8_t payload[4] = {1, 2, 3, 4};
    frame.AddData(4, payload);
    client.request.SendAIMessages(frame);
    ASSERT_TRUE(client.request.SendData());
    ASSERT_FALSE(client.request.HasPendingSend());
    const uint64_t taken = client.request.GetLastWriteTick();
    clock.Advance(10.0f);  // nothing to send meanwhile
    client.request.SendAIMessages(frame);
    EXPECT_GT(client.request.GetLastWriteTick(), taken) << "counted as slow while nothing waited";
    const uint64_t waiting = client.request.GetLastWriteTick();
    clock.Advance(10.0f);
    client.request.SendAIMessages(frame);  // queued behind bytes that still wait
    EXPECT_EQ(client.request.GetLastWriteTick(), waiting);
    client.request.SetOwner(nullptr);
}

TEST(QVBINRequestLocal, SendingSplitsIntoItsOwnQueues) {
    QVBINRequest local(false);
    local.SetOwnUser(5);
    Buffer frame;
    BINFrame::WriteHeader(frame, 'S', 4, 5, 16);
    frame.AddData(4, "\x09\0\0\0");
    local.SendAIMessages(frame);
    EXPECT_EQ(local.GetSystemQueue().GetSize(), 21u);
    EXPECT_TRUE(local.SendData());
    EXPECT_TRUE(local.ReceiveData());
}

// The server's own "M" frame for another user is relayed, not delivered locally.
TEST(QVBINRequestLocal, ServerFramesForOthersAreRelayed) {
    struct Router : Tarvex::ClientCore::BINFrameRouter {
        std::vector<uint32_t> users;
        void RelayToUser(uint32_t user, const uint8_t*, uint32_t) override { users.push_back(user); }
        void BroadcastAIMessages(uint32_t, const uint8_t*, uint32_t) override {}
    } router;
    QVBINRequest local(false);
    local.SetOwnUser(5);
    local.SetServerRole(true);
    local.SetRouter(&router);
    // A user event for 7 (model "Ai", handler "onHit"): only valid records are relayed.
    const uint8_t record[26] = {24, 0, 17, 7, 0, 0, 0, 3, 0, 0, 0, 'A', 'i', 0, 1, 9, 6, 0, 0, 0,
                                'o', 'n', 'H', 'i', 't', 0};
    Buffer frame;
    BINFrame::WriteHeader(frame, 'M', sizeof(record), 5, 7);
    frame.AddData(sizeof(record), record);
    local.SendAIMessages(frame);
    EXPECT_EQ(router.users, std::vector<uint32_t>{7});
    EXPECT_EQ(local.GetAIQueue().GetSize(), 0u);
}

}  // namespace
