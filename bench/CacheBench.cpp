// A 100 MB pack from a loopback server thread into the download cache (HTTP
// manager, data callbacks, file manager writes) up to progress 1, beside a
// plain blocking recv loop that writes the same bytes to a file.
// Goal: the cache keeps at least 0.8 of the throughput of its floor, the
// plain loop handing its bytes to the main thread once a frame before writing
// them (see FramedReceive); beside the plain loop itself, as a figure. Frames
// run every half millisecond, as a fast game's would. Both sides do the same
// work: the same response from the same server, its body reaching the main
// thread once a frame, written once to a file in a fresh folder that is
// deleted afterwards; the cache writes its short header too, and its blocks
// on the file manager's thread rather than in the frame. The "frames" counter
// is the cache's main-thread frames per download (a block a frame at most:
// the file manager hands each written block back at once, and the next goes
// out in the following frame), "writes" the floor's per download (one a
// frame, all it holds).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "LoopbackSupport.h"
#include "bench/BenchRatios.h"
#include "bench/BenchTempFolder.h"

namespace {

using Tarvex::ClientCore::CacheManager;
using Tarvex::ClientCore::HTTPConnectionManager;
using Tarvex::ClientCore::NetworkManager;
using TarvexBench::ConnectAndRequest;
using TarvexBench::OneShotServer;

constexpr size_t kPack = size_t(100) << 20;

// A temporary HOME for the cache folder, removed afterwards.
struct TemporaryHome {
    TemporaryHome() {
        std::string pattern = TarvexBench::TempBase() + "/tvq-cachebench-XXXXXX";
        if (mkdtemp(&pattern[0])) sPath = pattern;
        const char* old = getenv("HOME");
        sOld = old ? old : "";
        setenv("HOME", sPath.c_str(), 1);
    }
    ~TemporaryHome() {
        setenv("HOME", sOld.c_str(), 1);
        Tarvex::EngineCore::FileUtils::DeleteDirectory(sPath.c_str(), true);
    }
    std::string sPath, sOld;
};

// One pack into a fresh cache folder (a temporary HOME), written by `files`;
// adds its main-thread frames to `frames`; false when it failed. The pack the
// cache registers with the file manager is dropped with its folder.
bool DownloadIntoCache(NetworkManager& network, HTTPConnectionManager* http, Tarvex::EngineCore::FileManager& files,
                       uint64_t& frames) {
    TemporaryHome home;
    OneShotServer server(kPack);
    float progress = 0.0f;
    {
        CacheManager cache;
        cache.Init(&network, Tarvex::EngineCore::Kernel::GetInstance());
        cache.SetGameKey("");
        const std::string url = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/big.qvk";
        cache.SendFileRequest("", url.c_str(), "", "", nullptr, nullptr, nullptr, false);
        while (progress != 1.0f && progress > -1.5f) {
            http->RunOneFrame();
            files.Update();
            progress = cache.GetCacheFileProgress(url.c_str());
            ++frames;
            // Not after the frame that completed the file: the floor stops at its last take.
            if (progress != 1.0f) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    files.RemoveAllPakFile(true);
    return progress == 1.0f;
}

void BM_CacheDownload(benchmark::State& state) {
    // One network and HTTP manager for every download, as a game keeps them
    // (and the floor its blocks): downloads in a row reuse the HTTP manager's
    // kept blocks.
    NetworkManager network;
    network.SetClientType(1);
    HTTPConnectionManager* http = TVX_NEW(HTTPConnectionManager, Tarvex::EngineCore::kMemTagDefault);
    network.SetHTTPConnectionManager(http);
    // One file manager too, as the engine keeps one for its whole run: its
    // worker's start and stop are no part of a download (stopping it alone
    // waited up to a 10 ms stop poll per download, which the floor never pays).
    Tarvex::EngineCore::StandaloneFileServices services;
    Tarvex::EngineCore::FileManager files;
    services.SetFileManager(&files);
    uint64_t frames = 0;
    // The floor's blocks are filled with zeros before its clock starts; the
    // blocks a download to disk moves go back to the HTTP manager's pool once
    // the file is complete, so one download before the clock starts both
    // sides with their pages in place (see HTTPBench.cpp).
    if (!DownloadIntoCache(network, http, files, frames)) state.SkipWithError("warm-up download failed");
    frames = 0;
    for (auto _ : state)
        if (!DownloadIntoCache(network, http, files, frames)) state.SkipWithError("download failed");
    state.SetBytesProcessed(int64_t(state.iterations() * kPack));
    state.counters["frames"] = double(frames) / double(state.iterations());
    services.SetFileManager(nullptr);
}
BENCHMARK(BM_CacheDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRecvToFile(benchmark::State& state) {
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        TemporaryHome home;
        OneShotServer server(kPack);
        const int s = ConnectAndRequest(server.GetPort(), "/big.qvk");
        if (s < 0) state.SkipWithError("connect");
        std::FILE* out = std::fopen((home.sPath + "/big.qvk").c_str(), "wb");
        for (;;) {
            const ssize_t n = recv(s, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            if (out) std::fwrite(buffer.data(), 1, size_t(n), out);
        }
        if (out) std::fclose(out);
        close(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kPack));
}
BENCHMARK(BM_PlainRecvToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the cache's download: the bytes reach the main thread once a
// frame, every half millisecond as above (see FramedReceive), and are written
// to the file there.
void BM_PlainRecvFramedToFile(benchmark::State& state) {
    TarvexBench::FrameBlocks blocks;
    uint64_t takes = 0;
    for (auto _ : state) {
        TemporaryHome home;
        OneShotServer server(kPack);
        const int s = ConnectAndRequest(server.GetPort(), "/big.qvk");
        if (s < 0) state.SkipWithError("connect");
        std::FILE* out = std::fopen((home.sPath + "/big.qvk").c_str(), "wb");
        TarvexBench::FramedReceive(s, std::chrono::microseconds(500), blocks, [&](const char* bytes, size_t size) {
            ++takes;
            if (out) std::fwrite(bytes, 1, size, out);
        });
        if (out) std::fclose(out);
        if (s >= 0) close(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kPack));
    state.counters["writes"] = double(takes) / double(state.iterations());
}
BENCHMARK(BM_PlainRecvFramedToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtLeast("BM_CacheDownload", "BM_PlainRecvFramedToFile", 0.8));
TVX_BENCH_ROW(Figure("BM_CacheDownload", "BM_PlainRecvToFile"));
TVX_BENCH_ROW(Figure("BM_PlainRecvFramedToFile", "BM_PlainRecvToFile"));
