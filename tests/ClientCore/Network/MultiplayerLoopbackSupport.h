// Loopback doubles of the multiplayer tests: a whole side (network manager,
// game-manager double, real connection manager), a server with registered
// clients, and hostile peers: a flooder on a taken-over connection, and raw
// sockets from loopback addresses of their own (127.0.0.x) that register and
// then do what the test says; and the log's warnings from any thread. Every
// wait is bounded; ports are chosen by the system.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/QVBINConnectionManager.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "MultiplayerTestSupport.h"
#include "NetworkTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Kernel;
using EngineCore::String;

// The log's warnings, from any thread, while it lives.
class SharedLog {
public:
    SharedLog() {
        pCurrent = this;
        EngineCore::Log::SetWarningCallback([](int32_t, const char* text) {
            std::lock_guard<std::mutex> lock(pCurrent->oMutex);
            pCurrent->aLines.push_back(text);
        });
    }
    ~SharedLog() {
        EngineCore::Log::SetWarningCallback(nullptr);
        pCurrent = nullptr;
    }
    SharedLog(const SharedLog&) = delete;
    SharedLog& operator=(const SharedLog&) = delete;
    // How many warnings hold `part`.
    size_t Count(const std::string& part) const {
        std::lock_guard<std::mutex> lock(oMutex);
        size_t count = 0;
        for (const std::string& line : aLines) count += line.find(part) != std::string::npos;
        return count;
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(oMutex);
        return aLines;
    }

private:
    mutable std::mutex oMutex;
    std::vector<std::string> aLines;
    static inline SharedLog* pCurrent = nullptr;
};

// One player's side: its network manager, game-manager double (whose game
// keeps the AI messages delivered to it) and connection manager.
struct Side {
    NetworkManager network;
    Kernel::NetworkInfos kernelInfos;
    RecordingGameManager game{&network};
    QueueGame* queueGame = new QueueGame;
    QVBINConnectionManager manager;
    explicit Side(uint32_t own = 0) {
        game.iLocal = own;
        game.pGame = queueGame;
        network.SetGameManager(&game);
        network.SetKernelNetworkInfosForTesting(&kernelInfos);
        network.SetBINConnections(&manager);
        manager.SetNetworkManager(&network);
    }
    ~Side() {
        manager.StopAndWait(QVBINConnectionManager::kStopWaitMilliseconds);
        game.pGame = nullptr;
        queueGame->Release();
    }
    uint32_t Delivered() const { return queueGame->messages.GetImmediateQueue().GetSize(); }
};

// Runs every side's frame until `done`; false after `seconds`.
inline bool Pump(const std::vector<Side*>& sides, const std::function<bool()>& done, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        for (Side* side : sides) side->manager.RunOneFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline Bytes UserEvent(uint8_t type, uint32_t target) {
    Bytes r = {0, 0, type};
    PutU32(r, target);
    PutU32(r, 3);
    r.insert(r.end(), {'A', 'i', 0, 1, 9});
    PutU32(r, 6);
    r.insert(r.end(), {'o', 'n', 'H', 'i', 't', 0});
    r[0] = uint8_t(r.size() - 2);
    return r;
}

inline void SendEvent(Side& from, uint8_t type, uint32_t target) {
    CommandBuffer records;
    const Bytes record = UserEvent(type, target);
    records.GetBuffer().AddData(uint32_t(record.size()), record.data());
    Buffer frame;
    MessageBuilder::BuildAIMessage_BIN(&records, from.game.iLocal, target, &frame);
    from.manager.GetClientBufferRequest()->SendAIMessages(frame);
}

// Makes the side a server listening at `address` on a free port; the port,
// or 0 when none could be had.
inline uint16_t HostOnAFreePort(Side& side, uint32_t address) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const uint16_t candidate = ClosedLoopbackPort();
        if (side.manager.CreateHost(candidate, address)) return candidate;
    }
    return 0;
}

// A server on 127.0.0.1 and registered clients.
struct Session {
    std::unique_ptr<Side> server;
    std::vector<std::unique_ptr<Side>> clients;
    uint16_t port = 0;
    bool Start(int clientCount) {
        server = std::make_unique<Side>(1);
        port = HostOnAFreePort(*server, 0x7F000001u);
        if (!port) return false;
        for (int i = 0; i < clientCount; ++i) {
            clients.push_back(std::make_unique<Side>());
            clients.back()->manager.SetHost(String("127.0.0.1"), port);
            // One at a time, so the identifiers follow the order.
            if (!Pump(All(), [&] { return clients.back()->game.iLocal != 0; })) return false;
        }
        return true;
    }
    std::vector<Side*> All() {
        std::vector<Side*> all{server.get()};
        for (auto& c : clients)
            if (c) all.push_back(c.get());
        return all;
    }
};

// A hostile peer on a registered connection (its client's worker stopped, the
// socket taken over): writes whole copies of `frame` as fast as the server
// takes them, reading and dropping whatever it is sent, until `stop` or the
// time is up, at most `bytesPerSecond` when not 0. The bytes it wrote; when
// given, `progress` follows them as they go.
inline uint64_t Flood(int socket, const Buffer& frame, const std::atomic<bool>& stop, double seconds,
                      uint64_t bytesPerSecond = 0, std::atomic<uint64_t>* progress = nullptr) {
    std::vector<uint8_t> chunk;
    while (chunk.size() < 64 * 1024) chunk.insert(chunk.end(), frame.GetData(), frame.GetData() + frame.GetSize());
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    uint64_t written = 0;
    size_t offset = 0;
    while (!stop.load() && std::chrono::steady_clock::now() < end) {
        size_t room = chunk.size() - offset;
        if (bytesPerSecond) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double allowed = double(bytesPerSecond) * elapsed - double(written);
            room = allowed < 1.0 ? 0 : std::min(room, size_t(allowed));
        }
        pollfd entry{socket, short(POLLIN | (room ? POLLOUT : 0)), 0};
        if (poll(&entry, 1, room ? 10 : 1) <= 0) continue;
        if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if (entry.revents & POLLIN) {
            uint8_t sink[16384];
            if (recv(socket, sink, sizeof(sink), MSG_DONTWAIT) == 0) break;
        }
        if (room && (entry.revents & POLLOUT)) {
            const ssize_t n = send(socket, chunk.data() + offset, room, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                written += uint64_t(n);
                if (progress) progress->store(written);
                offset = (offset + size_t(n)) % chunk.size();
            }
        }
    }
    return written;
}

inline Buffer EventFrame(uint32_t from, uint32_t target) {
    CommandBuffer records;
    const Bytes record = UserEvent(17, target);
    records.GetBuffer().AddData(uint32_t(record.size()), record.data());
    Buffer frame;
    MessageBuilder::BuildAIMessage_BIN(&records, from, target, &frame);
    return frame;
}

// A raw peer connected from `from` (host order, a 127.x.x.x address) to the
// server's port; a receive buffer this small when not 0 (set before
// connecting, so the peer's window stays small). -1 on failure.
inline int ConnectFrom(uint32_t from, uint16_t port, int receiveBuffer = 0) {
    const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (peer < 0) return -1;
    if (receiveBuffer) setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(kLoopback);
    if (bind(peer, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        connect(peer, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) {
        close(peer);
        return -1;
    }
    return peer;
}

// Registers a raw peer with a server (whose game identifier is `gameID`) and
// returns the user it was given, or 0. Runs the server's frames meanwhile.
inline uint32_t RegisterRaw(int peer, Side& server, uint32_t gameID = 77) {
    const Bytes frame = MakeFrame(BINFrame::kKindSystem, 0, BINFrame::kRegisterCode, U32s({gameID}));
    if (send(peer, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) return 0;
    Bytes received;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        server.manager.RunOneFrame();
        uint8_t piece[4096];
        const ssize_t n = recv(peer, piece, sizeof(piece), MSG_DONTWAIT);
        if (n == 0) return 0;
        if (n > 0) received.insert(received.end(), piece, piece + n);
        for (const DecodedFrame& f : Decode(received.data(), uint32_t(received.size())))
            if (f.kind == 'S' && f.target == BINFrame::kRegisterCode && f.user != 0) return f.user;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
