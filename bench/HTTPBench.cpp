// A 100 MB download from a loopback server thread, through the HTTP connection
// manager (worker receive, hand-over, a data callback that takes the bytes each
// frame) beside a plain blocking recv loop over the same server.
// Goal: the manager keeps at least 0.8 of its floor's throughput. When the
// main thread spins, the floor is the plain loop receiving into the blocks a
// framed receive uses, each in turn, with no thread between: a receiver that
// keeps its bytes for another thread cannot reuse one 64 KB buffer that stays
// in the caches as the bare loop does, and receiving into large blocks alone
// took 1.3-3.8 times the bare loop's time over four runs at load 13-14
// (printed below). When frames
// come every half or every four milliseconds, the floor is the plain loop
// handing its bytes to the main thread once a frame: what arrives between two
// frames waits in memory (a frame's worth at 4 ms is megabytes). The "frame_us"
// counter is the main thread's mean time per RunOneFrame meanwhile; frames
// sleep between them, as a game's do, rather than spin.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "LoopbackSupport.h"
#include "bench/BenchRatios.h"

using Tarvex::ClientCore::HTTPConnectionManager;
using Tarvex::ClientCore::NetworkManager;
using TarvexBench::ConnectAndRequest;
using TarvexBench::OneShotServer;

namespace {

constexpr size_t kDownload = size_t(100) << 20;
int kFrameMicroseconds = 500;

struct Taker {
    uint64_t bytes = 0;
    bool done = false;
    static int Callback(const char*, unsigned long size, unsigned long, bool complete, const char*, void* user1, void*) {
        Taker* self = static_cast<Taker*>(user1);
        if (size == 0xFFFFFFFEul) {
            self->done = true;
            return 0;
        }
        self->bytes += size;
        if (complete) {
            self->done = true;
            return 0;
        }
        return int(self->bytes & 0x3FFFFFFF) + 3;
    }
};

// One download through the manager, its frames paced by kFrameMicroseconds;
// false when it came short.
bool DownloadThroughManager(HTTPConnectionManager* http, double& frameSeconds, uint64_t& frames) {
    OneShotServer server(kDownload);
    Taker taker;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/big";
    http->SendGetMessage(url.c_str(), "", &Taker::Callback, &taker, nullptr);
    while (!taker.done) {
        const auto start = std::chrono::steady_clock::now();
        http->RunOneFrame();
        frameSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
        // A game's frame does other work: the main thread does not spin here.
        // The frame that delivered the last bytes ends the download, as the
        // floor's last take ends its own: the clock does not wait out one more
        // frame on this side only (at 4 ms frames a whole frame's share of a
        // download that lasts a few dozen frames).
        if (kFrameMicroseconds && !taker.done)
            std::this_thread::sleep_for(std::chrono::microseconds(kFrameMicroseconds));
    }
    // The game's next frame ends the finished exchange, so that the next
    // download is dispatched in its first frame (a frame that ends one never
    // starts another).
    http->RunOneFrame();
    return taker.bytes == kDownload;
}

void BM_HTTPManagerDownload(benchmark::State& state) {
    kFrameMicroseconds = int(state.range(0));
    double frameSeconds = 0;
    uint64_t frames = 0;
    // One manager for every download, as a game keeps one: its worker's start and
    // stop are not part of a download (the plain loop starts nothing either).
    NetworkManager network;
    network.SetClientType(1);
    HTTPConnectionManager* http = TVX_NEW(HTTPConnectionManager, Tarvex::EngineCore::kMemTagDefault);
    network.SetHTTPConnectionManager(http);
    // The floor's blocks are filled with zeros before its clock starts; the
    // manager's are kept in its pool from one download to the next (KeepBlock),
    // so one download before the clock starts both sides with their pages in
    // place. Without it the first timed download faults in the manager's three
    // blocks (24 MiB each) page by page: 0.52-0.66 of the floor at 4 ms frames
    // over two runs at load 14-15, against 0.92-1.14 warm, beside them.
    if (!DownloadThroughManager(http, frameSeconds, frames)) state.SkipWithError("short warm-up download");
    frameSeconds = 0;
    frames = 0;
    for (auto _ : state)
        if (!DownloadThroughManager(http, frameSeconds, frames)) state.SkipWithError("short download");
    state.SetBytesProcessed(int64_t(state.iterations() * kDownload));
    state.counters["frame_us"] = frames ? frameSeconds * 1e6 / double(frames) : 0.0;
}
BENCHMARK(BM_HTTPManagerDownload)->Arg(0)->Arg(500)->Arg(4000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRecvDownload(benchmark::State& state) {
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        OneShotServer server(kDownload);
        const int s = ConnectAndRequest(server.GetPort(), "/big");
        if (s < 0) state.SkipWithError("connect");
        uint64_t total = 0;
        for (;;) {
            const ssize_t n = recv(s, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            total += uint64_t(n);
        }
        close(s);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kDownload));
}
BENCHMARK(BM_PlainRecvDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a download whose bytes are kept rather than dropped, with no
// frame and no thread between: the same plain loop receiving into the three
// blocks a framed receive moves bytes through, each filled in turn, as the
// manager's worker fills its blocks (the plain loop reuses one 64 KB buffer).
void BM_PlainRecvIntoBlocks(benchmark::State& state) {
    TarvexBench::FrameBlocks blocks;
    std::vector<char>* order[] = {&blocks.receiving, &blocks.shared, &blocks.taken};
    for (auto _ : state) {
        OneShotServer server(kDownload);
        const int s = ConnectAndRequest(server.GetPort(), "/big");
        if (s < 0) state.SkipWithError("connect");
        uint64_t total = 0;
        size_t filled = 0, current = 0;
        for (;;) {
            std::vector<char>& block = *order[current];
            const ssize_t n = s < 0 ? 0 : recv(s, block.data() + filled, block.size() - filled, 0);
            if (n <= 0) break;
            total += uint64_t(n);
            filled += size_t(n);
            if (filled == block.size()) {
                filled = 0;
                current = (current + 1) % 3;
            }
        }
        if (s >= 0) close(s);
        if (total < kDownload) state.SkipWithError("short download");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kDownload));
}
BENCHMARK(BM_PlainRecvIntoBlocks)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a download taken by the main thread once a frame (see
// FramedReceive), the bytes dropped as the plain loop drops them.
void BM_PlainRecvFramedDownload(benchmark::State& state) {
    TarvexBench::FrameBlocks blocks;
    for (auto _ : state) {
        OneShotServer server(kDownload);
        const int s = ConnectAndRequest(server.GetPort(), "/big");
        if (s < 0) state.SkipWithError("connect");
        const uint64_t total = TarvexBench::FramedReceive(s, std::chrono::microseconds(state.range(0)), blocks,
                                                          [](const char* bytes, size_t) { benchmark::DoNotOptimize(bytes); });
        if (s >= 0) close(s);
        if (total < kDownload) state.SkipWithError("short download");  // the head comes too
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kDownload));
}
BENCHMARK(BM_PlainRecvFramedDownload)->Arg(500)->Arg(4000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtLeast("BM_HTTPManagerDownload/0", "BM_PlainRecvIntoBlocks", 0.8));
TVX_BENCH_ROW(AtLeast("BM_HTTPManagerDownload/500", "BM_PlainRecvFramedDownload/500", 0.8));
TVX_BENCH_ROW(AtLeast("BM_HTTPManagerDownload/4000", "BM_PlainRecvFramedDownload/4000", 0.8));
// What keeping the bytes and frames cost a download at all, and the manager
// beside the bare loop.
TVX_BENCH_ROW(Figure("BM_HTTPManagerDownload/0", "BM_PlainRecvDownload"));
TVX_BENCH_ROW(Figure("BM_PlainRecvIntoBlocks", "BM_PlainRecvDownload"));
TVX_BENCH_ROW(Figure("BM_PlainRecvFramedDownload/500", "BM_PlainRecvDownload"));
TVX_BENCH_ROW(Figure("BM_PlainRecvFramedDownload/4000", "BM_PlainRecvDownload"));
TVX_BENCH_ROW(Figure("BM_HTTPManagerDownload/4000", "BM_PlainRecvDownload"));
