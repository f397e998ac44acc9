// The client's per-byte network paths beside their plain references:
// - NetworkRequestInput::Receive (a size query, then recv into a buffer kept with
//   64 KiB free) beside a bare recv loop into a doubling std::vector, over a local
//   socket pair so the network itself stays out of the figures. Both keep their
//   storage between downloads: a fresh block's page faults are the system's cost
//   and depend on the allocator's history, not on this code;
// - splitting a response and reading its head beside memmem and a copy;
// - large AI records (about 60 KB each) that a loopback server sends back to
//   back, from the socket to the game's message queue: the multiplayer client
//   (its worker reads and splits, its main thread delivers, one RunOneFrame
//   after another) beside a plain socket loop that receives, cuts the frames
//   and hands the records to a message queue itself, in one thread; and, as
//   figures, beside the same plain code on two threads (a worker that
//   receives and cuts, a main thread that takes and delivers), which parts
//   the client's distance to the one-thread loop into what any hand-over
//   between two threads costs and what the client's own costs.
// Goals: Receive pays one system call more per read than the reference (the size
// query that lets it answer 0 without recv), so at least 0.4 of its throughput
// on 16 KiB pieces; splitting at least 0.9 of the reference on large bodies, where
// the copy of the body is the cost (a small head costs its few String blocks);
// the multiplayer client at least 0.8 of the plain loop's records per second
// while the game keeps up.
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/ClientCore/Network/MultiplayerTestSupport.h"
#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkRequestInput.h"
#include "ClientCore/Network/QVBINConnectionManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "LoopbackSupport.h"
#include "bench/BenchRatios.h"
#include "tests/Support/ThreadStopwatch.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::NetworkRequestInput;
using Tarvex::ClientCore::QVBINConnectionManager;
using Tarvex::ClientCore::QVBINRequest;
using Tarvex::ClientCore::Testing::QueueGame;
using Tarvex::ClientCore::Testing::RecordingGameManager;
using Tarvex::EngineCore::AIMessageRecord;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::CommandBuffer;
using Tarvex::EngineCore::MessageManager;
using Tarvex::EngineCore::String;
using Tarvex::Testing::ThreadStopwatch;

namespace {

constexpr size_t kNetPiece = 16384;
constexpr size_t kNetDownload = 4 << 20;

// Runs `receive` over a 4 MiB download sent in 16 KiB pieces through a socket pair.
template <typename Receive, typename Reset>
void Download(benchmark::State& state, Receive receive, Reset reset) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const std::vector<char> piece(kNetPiece, 'x');
    for (auto _ : state) {
        reset();
        for (size_t sent = 0; sent < kNetDownload; sent += kNetPiece) {
            if (write(pair[1], piece.data(), kNetPiece) != ssize_t(kNetPiece)) state.SkipWithError("write");
            size_t got = 0;
            while (got < kNetPiece) got += size_t(receive(pair[0]));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kNetDownload));
    close(pair[0]);
    close(pair[1]);
}

void BM_NetworkReceive(benchmark::State& state) {
    NetworkRequestInput input;
    Buffer buffer;
    Download(
        state,
        [&](int socket) {
            input.SetSocket(socket);
            const int32_t got = input.Receive(buffer);
            return got > 0 ? got : 0;
        },
        [&] { buffer.SetDataSize(0); });
}

void BM_NetworkReceiveReference(benchmark::State& state) {
    std::vector<char> data;
    size_t size = 0;
    Download(
        state,
        [&](int socket) {
            if (data.size() - size < kNetPiece) data.resize(std::max(data.size() * 2, size + kNetPiece));
            const ssize_t got = recv(socket, data.data() + size, data.size() - size, 0);
            size += size_t(got > 0 ? got : 0);
            return got > 0 ? got : 0;
        },
        [&] { size = 0; });
}

std::string Response(size_t bodySize) {
    return "HTTP/1.0 200 OK\r\nServer: bench\r\nContent-Type: application/octet-stream\r\n"
           "Set-Cookie: sid=abc; path=/\r\nContent-Length: " +
           std::to_string(bodySize) + "\r\n\r\n" + std::string(bodySize, 'b');
}

void BM_HTTPSplitAndParse(benchmark::State& state) {
    const std::string text = Response(size_t(state.range(0)));
    Buffer received;
    received.AddData(uint32_t(text.size()), text.data());
    String head;
    Buffer body;
    for (auto _ : state) {
        MessageBuilder::SplitHTTPMessage(received, &head, &body);
        bool success = false;
        uint32_t length = 0;
        MessageBuilder::ParseHTTPMessage(head, MessageBuilder::kHTTPFieldSuccess, &success);
        MessageBuilder::ParseHTTPMessage(head, MessageBuilder::kHTTPFieldLength, &length);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(body.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_HTTPSplitAndParseReference(benchmark::State& state) {
    const std::string text = Response(size_t(state.range(0)));
    std::string head;
    std::vector<char> body;
    for (auto _ : state) {
        const void* end = memmem(text.data(), text.size(), "\r\n\r\n", 4);
        const size_t headSize = size_t(static_cast<const char*>(end) - text.data()) + 4;
        head.assign(text.data(), headSize);
        body.assign(text.data() + headSize, text.data() + text.size());
        const char* length = std::strstr(head.c_str(), "Content-Length:");
        benchmark::DoNotOptimize(std::strstr(head.c_str(), "200 OK"));
        benchmark::DoNotOptimize(length ? std::atoi(length + 15) : 0);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// ---- Large AI records from a server ----

constexpr uint32_t kLargeRecordUser = 5;
constexpr uint32_t kLargeRecordText = 60000;
constexpr uint32_t kLargeRecordsPerRun = 64;

// One "M" frame for user 5 holding a user event whose second argument is a
// text of 60,000 letters: a record of about 60 KB, within the 64 KiB a record
// may have.
std::vector<uint8_t> LargeRecordFrame() {
    std::vector<uint8_t> arguments;
    auto addText = [&](const std::string& text) {
        arguments.push_back(AIMessageRecord::kTagString);
        const uint32_t size = uint32_t(text.size() + 1);
        for (int i = 0; i < 4; ++i) arguments.push_back(uint8_t(size >> (8 * i)));
        arguments.insert(arguments.end(), text.begin(), text.end());
        arguments.push_back(0);
    };
    addText("onLargeRecord");
    addText(std::string(kLargeRecordText, 'x'));
    const uint32_t length = uint32_t(AIMessageRecord::ComputeLength(17, 2, uint32_t(arguments.size())));
    std::vector<uint8_t> record(AIMessageRecord::kLengthFieldSize + length);
    AIMessageRecord::Write(record.data(), length, 17, kLargeRecordUser, 0, "Ai", 2, 2, arguments.data(),
                           uint32_t(arguments.size()));
    Buffer frame;
    BINFrame::WriteHeader(frame, BINFrame::kKindUserMessage, uint32_t(record.size()), 1, kLargeRecordUser);
    frame.AddData(uint32_t(record.size()), record.data());
    return std::vector<uint8_t>(frame.GetData(), frame.GetData() + frame.GetSize());
}

uint32_t LargeRecordSize() { return uint32_t(LargeRecordFrame().size()) - BINFrame::kHeaderSize; }

// What a side's records cost the machine, from when it is made to the row's
// end: the processor time of the client's threads (the process's less the
// server's: the multiplayer client's worker and main thread, or the plain
// loop), the server thread's, and the process's context switches (how often
// its threads sleep and wake). Under load these say whether a side is slower
// for the work it does or for its waits.
class ProcessCost {
public:
    explicit ProcessCost(TarvexBench::StreamingServer& server)
        : oServer(server), fStart(ProcessSeconds()), fServerStart(server.GetCPUSeconds()), iStartSwitches(Switches()) {}
    void Count(benchmark::State& state, double records) const {
        if (records <= 0) return;
        const double server = oServer.GetCPUSeconds() - fServerStart;
        state.counters["client_us/record"] = (ProcessSeconds() - fStart - server) * 1e6 / records;
        state.counters["server_us/record"] = server * 1e6 / records;
        state.counters["switches/record"] = double(Switches() - iStartSwitches) / records;
    }

private:
    static double ProcessSeconds() {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    static long Switches() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_nvcsw + usage.ru_nivcsw;
    }
    TarvexBench::StreamingServer& oServer;
    double fStart, fServerStart;
    long iStartSwitches;
};

void CountLargeRecords(benchmark::State& state, const ProcessCost& cost) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kLargeRecordsPerRun * LargeRecordSize());
    state.counters["records/s"] =
        benchmark::Counter(double(state.iterations()) * kLargeRecordsPerRun, benchmark::Counter::kIsRate);
    cost.Count(state, double(state.iterations()) * kLargeRecordsPerRun);
}

// The timed part of a large-records row: `receive(n)` takes n records (false
// when they stopped coming); once untimed, to be connected and flowing, then
// each iteration, with the processor time `cost` counts. `warm` runs between
// the untimed pass and the timing (counters to reset).
template <typename Receive, typename Warm>
void TimeLargeRecords(benchmark::State& state, TarvexBench::StreamingServer& server, Receive& receive, Warm warm) {
    if (!receive(kLargeRecordsPerRun)) state.SkipWithError("no records");  // connected and flowing
    warm();
    const ProcessCost cost(server);
    for (auto _ : state)
        if (!receive(kLargeRecordsPerRun)) {
            state.SkipWithError("records stopped");
            break;
        }
    CountLargeRecords(state, cost);
}

// A socket connected to the server on the loopback address, or -1 (the
// benchmark then errs).
int ConnectToLargeRecords(benchmark::State& state, const TarvexBench::StreamingServer& server) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.GetPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        state.SkipWithError("no connection");
        close(s);
        return -1;
    }
    return s;
}

// Appends the records of the whole frames in in[0, have) to `records` and
// keeps what is left of a frame at the front.
void CutWholeFrames(std::vector<uint8_t>& in, size_t& have, CommandBuffer& records) {
    size_t at = 0;
    while (have - at >= BINFrame::kHeaderSize) {
        const uint32_t length = BINFrame::ReadU32(in.data() + at + 5);
        if (have - at - BINFrame::kHeaderSize < length) break;
        records.GetBuffer().AddData(length, in.data() + at + BINFrame::kHeaderSize);
        at += BINFrame::kHeaderSize + length;
    }
    std::memmove(in.data(), in.data() + at, have - at);
    have -= at;
}

// The plain references' delivery: hands `records` to the message queue as
// the network does, empties both and answers how many records went.
uint32_t DeliverRecords(MessageManager& messages, CommandBuffer& records, uint32_t recordSize) {
    messages.SendAIMessageBuffer(MessageManager::kAIMessageTypeUserEvent, records, MessageManager::kSourceNetwork);
    records.Clear();
    const uint32_t delivered = messages.GetImmediateQueue().GetSize() / recordSize;
    messages.Reset();
    return delivered;
}

// The multiplayer client connected to the streaming server: each iteration
// runs frames, one after another, until 64 records reached the game; a frame
// that delivered nothing is followed by a pause of 50 us at most, as a game's
// main thread does not spin on the network (spinning took the worker's
// processor on a busy machine): it waits for the worker's hand-over, as the
// plain loop waits in recv, rather than sleeping blind past it.
void BM_BINClientLargeRecords(benchmark::State& state) {
    TarvexBench::StreamingServer server(LargeRecordFrame());
    NetworkManager network;
    RecordingGameManager game(&network);
    game.iLocal = kLargeRecordUser;
    QueueGame* queueGame = new QueueGame;
    game.pGame = queueGame;
    QVBINConnectionManager manager;
    network.SetGameManager(&game);
    network.SetBINConnections(&manager);
    manager.SetNetworkManager(&network);
    manager.SetHost(String("127.0.0.1"), server.GetPort());
    const uint32_t recordSize = LargeRecordSize();
    MessageManager& messages = queueGame->messages;
    uint64_t frames = 0, pauses = 0;
    auto receive = [&](uint32_t records) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (uint32_t delivered = 0; delivered < records;) {
            manager.RunOneFrame();
            ++frames;
            const uint32_t got = messages.GetImmediateQueue().GetSize() / recordSize;
            delivered += got;
            messages.Reset();  // the game would handle them
            if (got == 0) {
                ++pauses;
                manager.WaitForInput(50);
            }
            if (std::chrono::steady_clock::now() > end) return false;
        }
        return true;
    };
    double mainStart = 0.0;
    TimeLargeRecords(state, server, receive, [&] {
        frames = pauses = 0;
        mainStart = ThreadStopwatch::Now();
    });
    // Where the main thread's time goes: its frames, and the pauses of frames
    // that found nothing, per record, and its processor time (the rest of
    // client_us/record is the worker's).
    const double records = double(state.iterations()) * kLargeRecordsPerRun;
    state.counters["frames/record"] = double(frames) / records;
    state.counters["pauses/record"] = double(pauses) / records;
    state.counters["main_us/record"] = (ThreadStopwatch::Now() - mainStart) * 1e6 / records;
    manager.StopAndWait(QVBINConnectionManager::kStopWaitMilliseconds);
    network.SetBINConnections(nullptr);
    network.SetGameManager(nullptr);
    game.pGame = nullptr;
    queueGame->Release();
}

// The reference: one thread receives into a buffer, cuts the whole frames and
// hands their records to a message queue as the network does.
void BM_BINClientLargeRecordsPlainLoop(benchmark::State& state) {
    TarvexBench::StreamingServer server(LargeRecordFrame());
    const int s = ConnectToLargeRecords(state, server);
    if (s < 0) return;
    const uint32_t recordSize = LargeRecordSize();
    std::vector<uint8_t> in(1 << 20);
    size_t have = 0;
    MessageManager messages;
    CommandBuffer records;
    auto receive = [&](uint32_t wanted) {
        for (uint32_t delivered = 0; delivered < wanted;) {
            const ssize_t n = recv(s, in.data() + have, in.size() - have, 0);
            if (n <= 0) return false;
            have += size_t(n);
            CutWholeFrames(in, have, records);
            if (records.GetSize() != 0) delivered += DeliverRecords(messages, records, recordSize);
        }
        return true;
    };
    TimeLargeRecords(state, server, receive, [] {});
    close(s);
}

// The plain loop's work on two threads, as the multiplayer client splits it:
// a worker thread receives and cuts the frames, and hands the records over
// under a mutex, waiting while the client's waiting limit of them is not
// taken; the main thread waits for them, takes them all and hands them to a
// message queue. Under load each side's wait is a wake-up that waits for a
// processor, which the one-thread loop does not have.
void BM_BINClientLargeRecordsPlainWorker(benchmark::State& state) {
    TarvexBench::StreamingServer server(LargeRecordFrame());
    const int s = ConnectToLargeRecords(state, server);
    if (s < 0) return;
    const uint32_t recordSize = LargeRecordSize();
    constexpr size_t kWaitingLimit = QVBINRequest::kClientReceivedLimit;
    std::mutex mutex;
    std::condition_variable arrived, room;
    CommandBuffer handed;
    bool ended = false, stop = false;
    std::thread worker([&] {
        std::vector<uint8_t> in(1 << 20);
        size_t have = 0;
        CommandBuffer records;
        for (;;) {
            const ssize_t n = recv(s, in.data() + have, in.size() - have, 0);
            if (n <= 0) break;
            have += size_t(n);
            CutWholeFrames(in, have, records);
            if (records.GetSize() == 0) continue;
            std::unique_lock<std::mutex> lock(mutex);
            room.wait(lock, [&] { return stop || handed.GetSize() < kWaitingLimit; });
            if (stop) break;
            if (handed.GetSize() == 0)
                handed.GetBuffer().Swap(records.GetBuffer());
            else
                handed.GetBuffer().AddData(records.GetSize(), records.GetBuffer().GetData());
            records.Clear();
            lock.unlock();
            arrived.notify_one();
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        arrived.notify_one();
    });
    MessageManager messages;
    CommandBuffer taken;
    auto receive = [&](uint32_t wanted) {
        for (uint32_t delivered = 0; delivered < wanted;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                arrived.wait(lock, [&] { return ended || handed.GetSize() != 0; });
                if (handed.GetSize() == 0) return false;
                taken.GetBuffer().Swap(handed.GetBuffer());
            }
            room.notify_one();
            delivered += DeliverRecords(messages, taken, recordSize);
        }
        return true;
    };
    TimeLargeRecords(state, server, receive, [] {});
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    room.notify_one();
    shutdown(s, SHUT_RDWR);
    worker.join();
    close(s);
}

}  // namespace

BENCHMARK(BM_BINClientLargeRecords)->UseRealTime();
BENCHMARK(BM_BINClientLargeRecordsPlainWorker)->UseRealTime();
BENCHMARK(BM_BINClientLargeRecordsPlainLoop)->UseRealTime();
BENCHMARK(BM_NetworkReceive);
BENCHMARK(BM_NetworkReceiveReference);
BENCHMARK(BM_HTTPSplitAndParse)->Arg(256)->Arg(1 << 20);
BENCHMARK(BM_HTTPSplitAndParseReference)->Arg(256)->Arg(1 << 20);

// The ratio table's rows.
TVX_BENCH_ROW(AtLeast("BM_NetworkReceive", "BM_NetworkReceiveReference", 0.4));
TVX_BENCH_ROW(Figure("BM_HTTPSplitAndParse/256", "BM_HTTPSplitAndParseReference/256"));
TVX_BENCH_ROW(AtLeast("BM_HTTPSplitAndParse/1048576", "BM_HTTPSplitAndParseReference/1048576", 0.9));
TVX_BENCH_ROW(AtLeast("BM_BINClientLargeRecords", "BM_BINClientLargeRecordsPlainLoop", 0.8));
// How much of the gap to the plain loop is the two threads' own (the
// hand-over, each side's wake-ups), and how much the client's.
TVX_BENCH_ROW(Figure("BM_BINClientLargeRecords", "BM_BINClientLargeRecordsPlainWorker"));
TVX_BENCH_ROW(Figure("BM_BINClientLargeRecordsPlainWorker", "BM_BINClientLargeRecordsPlainLoop"));
