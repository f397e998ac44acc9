// A 100 MB download from a loopback server thread, through the HTTP connection
// manager (worker receive, hand-over, a data callback that takes the bytes each
// frame) beside a plain blocking recv loop over the same server.
// Goal: the manager keeps at least 0.8 of the plain loop's throughput. The
// "frame_us" counter is the main thread's mean time per RunOneFrame meanwhile;
// frames run every half millisecond, as a fast game's would, not in a spin.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using Tarvex::ClientCore::HTTPConnectionManager;
using Tarvex::ClientCore::NetworkManager;

namespace {

constexpr size_t kDownload = size_t(100) << 20;
int kFrameMicroseconds = 500;

// Serves one response of kDownload bytes to the first connection, then stops.
class OneShotServer {
public:
    OneShotServer() {
        iListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(iListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(iListener, 4) == 0 &&
            getsockname(iListener, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            iPort = ntohs(address.sin_port);
        oThread = std::thread([this] { Serve(); });
    }
    ~OneShotServer() {
        oThread.join();
        close(iListener);
    }
    uint16_t GetPort() const { return iPort; }

private:
    void Serve() {
        const int client = accept4(iListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::string request;
        char piece[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(client, piece, sizeof(piece), 0);
            if (n <= 0) break;
            request.append(piece, size_t(n));
        }
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kDownload) + "\r\n\r\n";
        send(client, head.data(), head.size(), MSG_NOSIGNAL);
        static std::vector<char> block(256 * 1024, 'x');
        for (size_t sent = 0; sent < kDownload;) {
            const ssize_t n = send(client, block.data(), std::min(block.size(), kDownload - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        close(client);
    }
    int iListener = -1;
    uint16_t iPort = 0;
    std::thread oThread;
};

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

void BM_HTTPManagerDownload(benchmark::State& state) {
    kFrameMicroseconds = int(state.range(0));
    double frameSeconds = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        OneShotServer server;
        NetworkManager network;
        network.SetClientType(1);
        HTTPConnectionManager* http = TVX_NEW(HTTPConnectionManager, Tarvex::EngineCore::kMemTagDefault);
        network.SetHTTPConnectionManager(http);
        Taker taker;
        const std::string url = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/big";
        http->SendGetMessage(url.c_str(), "", &Taker::Callback, &taker, nullptr);
        while (!taker.done) {
            const auto start = std::chrono::steady_clock::now();
            http->RunOneFrame();
            frameSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++frames;
            // A game's frame does other work: the main thread does not spin here.
            if (kFrameMicroseconds) std::this_thread::sleep_for(std::chrono::microseconds(kFrameMicroseconds));
        }
        if (taker.bytes != kDownload) state.SkipWithError("short download");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kDownload));
    state.counters["frame_us"] = frames ? frameSeconds * 1e6 / double(frames) : 0.0;
}
BENCHMARK(BM_HTTPManagerDownload)->Arg(0)->Arg(500)->Arg(4000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRecvDownload(benchmark::State& state) {
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        OneShotServer server;
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.GetPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) state.SkipWithError("connect");
        const char request[] = "GET /big HTTP/1.0\r\n\r\n";
        send(s, request, sizeof(request) - 1, MSG_NOSIGNAL);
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

}  // namespace
