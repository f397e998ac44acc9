// A 100 MB pack from a loopback server thread into the download cache (HTTP
// manager, data callbacks, file manager writes) up to progress 1, beside a
// plain blocking recv loop that writes the same bytes to a file.
// Goal: the cache keeps at least 0.8 of the plain loop's throughput. Frames
// run every half millisecond, as a fast game's would.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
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

namespace {

using Tarvex::ClientCore::CacheManager;
using Tarvex::ClientCore::HTTPConnectionManager;
using Tarvex::ClientCore::NetworkManager;

constexpr size_t kPack = size_t(100) << 20;

// Serves one response of kPack bytes to the first connection, then stops.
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
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kPack) + "\r\n\r\n";
        send(client, head.data(), head.size(), MSG_NOSIGNAL);
        static std::vector<char> block(256 * 1024, 'x');
        for (size_t sent = 0; sent < kPack;) {
            const ssize_t n = send(client, block.data(), std::min(block.size(), kPack - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        close(client);
    }
    int iListener = -1;
    uint16_t iPort = 0;
    std::thread oThread;
};

// A temporary HOME for the cache folder, removed afterwards.
struct TemporaryHome {
    TemporaryHome() {
        char pattern[] = "/tmp/tvq-cachebench-XXXXXX";
        if (mkdtemp(pattern)) sPath = pattern;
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

void BM_CacheDownload(benchmark::State& state) {
    for (auto _ : state) {
        TemporaryHome home;
        Tarvex::EngineCore::StandaloneFileServices services;
        Tarvex::EngineCore::FileManager files;
        services.SetFileManager(&files);
        OneShotServer server;
        {
            NetworkManager network;
            network.SetClientType(1);
            HTTPConnectionManager* http = TVX_NEW(HTTPConnectionManager, Tarvex::EngineCore::kMemTagDefault);
            network.SetHTTPConnectionManager(http);
            CacheManager cache;
            cache.Init(&network, Tarvex::EngineCore::Kernel::GetInstance());
            cache.SetGameKey("");
            const std::string url = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/big.qvk";
            cache.SendFileRequest("", url.c_str(), "", "", nullptr, nullptr, nullptr, false);
            float progress = 0.0f;
            while (progress != 1.0f && progress > -1.5f) {
                http->RunOneFrame();
                files.Update();
                progress = cache.GetCacheFileProgress(url.c_str());
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            if (progress != 1.0f) state.SkipWithError("download failed");
        }
        services.SetFileManager(nullptr);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kPack));
}
BENCHMARK(BM_CacheDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRecvToFile(benchmark::State& state) {
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        TemporaryHome home;
        OneShotServer server;
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.GetPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) state.SkipWithError("connect");
        const char request[] = "GET /big.qvk HTTP/1.0\r\n\r\n";
        send(s, request, sizeof(request) - 1, MSG_NOSIGNAL);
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

}  // namespace
