// A server's relay of AI frames between 8 loopback clients, beside a minimal
// poll() relay of the same bytes written here. Each client sends one "M"
// frame to the next one and every frame is awaited before the next round, so
// the figure is the relay's frames per second at one frame in flight per
// client; the latency counter is one round's time divided by its 8 frames.
// Goal: at least 0.7 of the minimal relay's frames per second.
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../tests/ClientCore/Network/MultiplayerTestSupport.h"
#include "ClientCore/Network/QVBINConnectionManager.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::ClientCore;
using Tarvex::ClientCore::Testing::Bytes;
using Tarvex::ClientCore::Testing::MakeFrame;
using Tarvex::ClientCore::Testing::RecordingGameManager;
using Tarvex::ClientCore::Testing::U32s;

namespace {

constexpr int kClients = 8;

int ConnectTo(uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(0x7F000001u);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(s);
        return -1;
    }
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // A frame the relay drops fails the round after 5 s instead of waiting for ever.
    const timeval patience{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    return s;
}

bool ReadExactly(int s, uint8_t* data, size_t size) {
    for (size_t got = 0; got < size;) {
        const ssize_t n = recv(s, data + got, size - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

uint16_t FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F000001u);
    socklen_t size = sizeof(address);
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

// A user event record of 42 bytes for `target`: model "Ai", one argument, the
// handler's name. It must be a valid record: the server relays no other.
Bytes Record(uint32_t target) {
    using Tarvex::ClientCore::Testing::PutU32;
    static const char kHandler[] = "onRelayedFromThePeer1";
    Bytes r = {0, 0, 17};
    PutU32(r, target);
    PutU32(r, 3);
    r.insert(r.end(), {'A', 'i', 0, 1, 9});
    PutU32(r, sizeof(kHandler));
    r.insert(r.end(), kHandler, kHandler + sizeof(kHandler));
    r[0] = uint8_t(r.size() - 2);
    return r;
}

// One round: every client sends to the next, then reads its one frame.
bool Round(const std::vector<int>& sockets, const std::vector<uint32_t>& ids, std::vector<Bytes>& frames) {
    for (int i = 0; i < kClients; ++i)
        if (send(sockets[i], frames[i].data(), frames[i].size(), MSG_NOSIGNAL) != ssize_t(frames[i].size()))
            return false;
    uint8_t in[17 + 42];
    for (int i = 0; i < kClients; ++i)
        if (!ReadExactly(sockets[i], in, sizeof(in))) return false;
    (void)ids;
    return true;
}

void Run(benchmark::State& state, const std::vector<int>& sockets, const std::vector<uint32_t>& ids) {
    std::vector<Bytes> frames;
    for (int i = 0; i < kClients; ++i) {
        const uint32_t to = ids[(i + 1) % kClients];
        frames.push_back(MakeFrame('M', ids[i], to, Record(to)));
    }
    if (frames.front().size() != 17 + 42) {  // what Round reads back
        state.SkipWithError("record of the wrong size");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!Round(sockets, ids, frames)) {
            state.SkipWithError("relay failed");
            break;
        }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kClients, benchmark::Counter::kIsRate);
    // Every frame of a round travels at once: a round is one relay's latency.
    if (state.iterations()) state.counters["latency_us"] = seconds * 1e6 / double(state.iterations());
}

void BM_BINRelay_Server(benchmark::State& state) {
    NetworkManager network;
    RecordingGameManager game(&network);
    game.iLocal = 1;
    QVBINConnectionManager manager;
    network.SetGameManager(&game);
    network.SetBINConnections(&manager);
    manager.SetNetworkManager(&network);
    const uint16_t port = FreePort();
    if (!port || !manager.CreateHost(port, 0x7F000001u)) {
        state.SkipWithError("no listener");
        return;
    }
    std::vector<int> sockets;
    std::vector<uint32_t> ids;
    for (int i = 0; i < kClients; ++i) {
        const int s = ConnectTo(port);
        const Bytes hello = MakeFrame('S', 0, 4, U32s({game.iGameID}));
        if (s < 0 || send(s, hello.data(), hello.size(), MSG_NOSIGNAL) != ssize_t(hello.size())) break;
        // The answer comes once the main thread has handled the registration.
        uint8_t answer[42];
        pollfd entry{s, POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (poll(&entry, 1, 1) != 1 && std::chrono::steady_clock::now() < end) manager.RunOneFrame();
        if (!ReadExactly(s, answer, sizeof(answer))) break;
        sockets.push_back(s);
        ids.push_back(BINFrame::ReadU32(answer + 9));
    }
    if (int(sockets.size()) == kClients)
        Run(state, sockets, ids);
    else
        state.SkipWithError("registration failed");
    for (int s : sockets) close(s);
    manager.StopAndWait(QVBINConnectionManager::kStopWaitMilliseconds);
    network.SetBINConnections(nullptr);
    network.SetGameManager(nullptr);
}
BENCHMARK(BM_BINRelay_Server)->UseRealTime();

// The reference: one thread, poll() over the clients, each frame read whole
// and written to the socket its target field names.
void BM_BINRelay_MinimalPoll(benchmark::State& state) {
    const uint16_t port = FreePort();
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(0x7F000001u);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 16) != 0) {
        state.SkipWithError("no listener");
        close(listener);
        return;
    }
    std::vector<int> sockets, peers;
    std::vector<uint32_t> ids;
    for (int i = 0; i < kClients; ++i) {
        sockets.push_back(ConnectTo(port));
        const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        peers.push_back(peer);
        ids.push_back(uint32_t(5 + i));
    }
    std::atomic<bool> stop{false};
    std::thread relay([&] {
        std::vector<pollfd> entries;
        for (int p : peers) entries.push_back({p, POLLIN, 0});
        std::vector<Bytes> pending(kClients);
        while (!stop) {
            if (poll(entries.data(), entries.size(), 10) <= 0) continue;
            for (int i = 0; i < kClients; ++i) {
                if (!(entries[i].revents & POLLIN)) continue;
                uint8_t piece[4096];
                const ssize_t n = recv(peers[i], piece, sizeof(piece), MSG_DONTWAIT);
                if (n <= 0) continue;
                Bytes& b = pending[i];
                b.insert(b.end(), piece, piece + n);
                size_t at = 0;
                while (b.size() - at >= 17) {
                    const uint32_t length = BINFrame::ReadU32(b.data() + at + 5);
                    if (b.size() - at - 17 < length) break;
                    const uint32_t target = BINFrame::ReadU32(b.data() + at + 13);
                    send(peers[(target - 5) % kClients], b.data() + at, 17 + length, MSG_NOSIGNAL);
                    at += 17 + length;
                }
                b.erase(b.begin(), b.begin() + long(at));
            }
        }
    });
    Run(state, sockets, ids);
    stop = true;
    relay.join();
    for (int s : sockets) close(s);
    for (int p : peers) close(p);
    close(listener);
}
BENCHMARK(BM_BINRelay_MinimalPoll)->UseRealTime();

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtLeast("BM_BINRelay_Server", "BM_BINRelay_MinimalPoll", 0.7));
