// Hostile peers against a real server over loopback: many flooding
// connections, many connections that never read, malformed AI records. Each
// hostile peer is a raw socket from a loopback address of its own, driven by
// one thread of the test; an honest client measures what it still gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore/Network/QVBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "MultiplayerLoopbackSupport.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::QVBINConnectionManager;
using Tarvex::ClientCore::Testing::Bytes;
using Tarvex::ClientCore::Testing::ConnectFrom;
using Tarvex::ClientCore::Testing::Decode;
using Tarvex::ClientCore::Testing::DecodedFrame;
using Tarvex::ClientCore::Testing::MakeFrame;
using Tarvex::ClientCore::Testing::Pump;
using Tarvex::ClientCore::Testing::RegisterRaw;
using Tarvex::ClientCore::Testing::Session;
using Tarvex::ClientCore::Testing::Side;
using Tarvex::ClientCore::Testing::UserEvent;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::Log;

namespace {

constexpr uint32_t kHostileNetwork = 0x7F000000u;  // 127.0.0.x

// The log's warnings, from any thread.
class SharedLog {
public:
    SharedLog() {
        pCurrent = this;
        Log::SetWarningCallback([](int32_t, const char* text) {
            std::lock_guard<std::mutex> lock(pCurrent->oMutex);
            pCurrent->aLines.push_back(text);
        });
    }
    ~SharedLog() {
        Log::SetWarningCallback(nullptr);
        pCurrent = nullptr;
    }
    size_t Count(const std::string& part) const {
        std::lock_guard<std::mutex> lock(oMutex);
        size_t count = 0;
        for (const std::string& line : aLines) count += line.find(part) != std::string::npos;
        return count;
    }

private:
    mutable std::mutex oMutex;
    std::vector<std::string> aLines;
    static inline SharedLog* pCurrent = nullptr;
};

// A user event for `target` whose handler name carries `tag` (at kTagOffset).
constexpr uint32_t kTagOffset = 23;
Bytes TaggedEvent(uint32_t target, char tag) {
    Bytes record = UserEvent(17, target);
    record[kTagOffset] = uint8_t(tag);
    return record;
}

// Raw peers registered with the server from their own loopback addresses.
struct RawPeers {
    std::vector<int> sockets;
    std::vector<uint32_t> users;
    bool Open(Session& s, uint32_t firstHost, int count, int receiveBuffer = 0) {
        for (int i = 0; i < count; ++i) {
            const int peer = ConnectFrom(kHostileNetwork | (firstHost + uint32_t(i)), s.port, receiveBuffer);
            if (peer < 0) return false;
            sockets.push_back(peer);
            users.push_back(RegisterRaw(peer, *s.server));
            if (users.back() == 0) return false;
        }
        return true;
    }
    ~RawPeers() {
        for (int peer : sockets) close(peer);
    }
};

// Writes `frames[i]` on `sockets[i]` over and over (whole frames, as fast as
// each socket takes them), reading and dropping what comes back unless
// `read` is false, until `stop` or the time is up, at most `bytesPerSecond`
// (a second's average) when not 0. The bytes written.
uint64_t FloodAll(const std::vector<int>& sockets, const std::vector<Bytes>& frames, bool read,
                  const std::atomic<bool>& stop, double seconds, uint64_t bytesPerSecond = 0) {
    std::vector<Bytes> chunks(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        while (chunks[i].size() < 16 * 1024) chunks[i].insert(chunks[i].end(), frames[i].begin(), frames[i].end());
    std::vector<size_t> offsets(sockets.size(), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    uint64_t written = 0;
    while (!stop.load() && std::chrono::steady_clock::now() < end) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (bytesPerSecond && double(written) > double(bytesPerSecond) * elapsed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::vector<pollfd> entries;
        for (int peer : sockets) entries.push_back({peer, short(POLLOUT | (read ? POLLIN : 0)), 0});
        if (poll(entries.data(), entries.size(), 10) <= 0) continue;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].revents & POLLIN) {
                uint8_t sink[16384];
                recv(sockets[i], sink, sizeof(sink), MSG_DONTWAIT);
            }
            if (!(entries[i].revents & POLLOUT)) continue;
            const Bytes& chunk = chunks[i];
            const ssize_t n = send(sockets[i], chunk.data() + offsets[i], chunk.size() - offsets[i],
                                   MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) continue;
            written += uint64_t(n);
            offsets[i] = (offsets[i] + size_t(n)) % chunk.size();
        }
    }
    return written;
}

// The honest client's keep-alive round trips, one at a time.
struct KeepAlive {
    Side& side;
    std::vector<double> trips;
    bool pending = false;
    std::chrono::steady_clock::time_point sent;
    explicit KeepAlive(Side& honest) : side(honest) {
        side.network.GetNetworkInfos()->oServers.AddEmpty(77);
        side.network.GetNetworkInfos()->iCurrentServer = 77;
    }
    void Step() {
        auto* server = side.network.GetNetworkInfos()->oServers.GetValue(77);
        if (!pending) {
            server->fPingDelay = 0.0f;
            side.manager.GetClientBufferRequest()->SendSystemMessage(MessageBuilder::kKeepAlive);
            sent = std::chrono::steady_clock::now();
            pending = true;
        } else if (server->fPingDelay > 0.0f) {
            trips.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
            pending = false;
        }
    }
    double Median() {
        std::sort(trips.begin(), trips.end());
        return trips.empty() ? 1e9 : trips[trips.size() / 2];
    }
};

// Flooding connections, each from its own address: whatever they send, one
// server frame delivers at most the frame's budget of AI messages, served in
// turn, so every flooder is heard and the honest client's keep-alives are
// answered.
TEST(QVBINHostilePeersThreaded, ManyFloodingConnectionsShareOneFrameBudget) {
    constexpr uint32_t kRecord = 26;
    constexpr uint32_t kBudgetMessages = 30, kBudgetBytes = 40 * kRecord;
    constexpr int kFlooders = 8;
    Session s;
    ASSERT_TRUE(s.Start(1));
    ASSERT_EQ(UserEvent(17, 1).size(), kRecord);
    s.server->manager.SetFrameBudget(kBudgetBytes, kBudgetMessages);
    RawPeers flooders;
    ASSERT_TRUE(flooders.Open(s, 10, kFlooders));
    std::vector<Bytes> floods;
    for (int i = 0; i < kFlooders; ++i)
        floods.push_back(MakeFrame(BINFrame::kKindUserMessage, flooders.users[i], 1, TaggedEvent(1, char('a' + i))));

    Side& honest = *s.clients[0];
    KeepAlive keepAlive(honest);
    std::atomic<bool> stop{false};
    uint64_t flooded = 0;
    std::thread flood([&] { flooded = FloodAll(flooders.sockets, floods, true, stop, 30.0); });
    uint32_t mostBytes = 0;
    std::vector<uint32_t> heard(kFlooders, 0);
    std::vector<double> frames;  // seconds of each server frame, for the record
    const auto start = std::chrono::steady_clock::now();
    auto served = [&] { return std::all_of(heard.begin(), heard.end(), [](uint32_t n) { return n >= 10; }); };
    while ((keepAlive.trips.size() < 10 || !served() || std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        keepAlive.Step();
        const auto frameStart = std::chrono::steady_clock::now();
        s.server->manager.RunOneFrame();
        frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count());
        honest.manager.RunOneFrame();
        const Buffer& delivered = s.server->queueGame->messages.GetImmediateQueue().GetBuffer();
        mostBytes = std::max(mostBytes, delivered.GetSize());
        for (uint32_t at = 0; at + kRecord <= delivered.GetSize(); at += kRecord) {
            const int tag = delivered.GetData()[at + kTagOffset] - 'a';
            if (tag >= 0 && tag < kFlooders) ++heard[size_t(tag)];
        }
        s.server->queueGame->messages.Reset();  // the game would handle them
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    flood.join();
    std::sort(frames.begin(), frames.end());
    std::printf("flooded %llu bytes; at most %u bytes in a frame; fewest records heard from a flooder %u; "
                "keep-alive median %.1f ms; server frames p95 %.2f ms, longest %.2f ms\n",
                (unsigned long long)flooded, mostBytes, *std::min_element(heard.begin(), heard.end()),
                keepAlive.Median() * 1e3, frames[frames.size() * 95 / 100] * 1e3, frames.back() * 1e3);
    EXPECT_GT(flooded, 1u << 20);
    EXPECT_LE(mostBytes, kBudgetMessages * kRecord);
    EXPECT_TRUE(served()) << "a flooder was never served";
    ASSERT_GE(keepAlive.trips.size(), 10u);
    EXPECT_LT(keepAlive.Median(), 0.5);
}

// Connections from one address beyond the limit are closed at once, with a
// line in the log; another address still gets in.
TEST(QVBINHostilePeersThreaded, ConnectionsPerAddressAreLimited) {
    SharedLog log;
    Session s;
    ASSERT_TRUE(s.Start(0));
    s.server->manager.SetConnectionsPerAddress(3);
    const uint32_t before = s.server->manager.GetConnectionCount();
    std::vector<int> peers;
    for (int i = 0; i < 10; ++i) peers.push_back(ConnectFrom(kHostileNetwork | 2u, s.port));
    peers.push_back(ConnectFrom(kHostileNetwork | 3u, s.port));
    EXPECT_TRUE(Pump({s.server.get()}, [&] { return s.server->manager.GetConnectionCount() == before + 4; }));
    Pump({s.server.get()}, [] { return false; }, 0.3);
    EXPECT_EQ(s.server->manager.GetConnectionCount(), before + 4);
    // The refused ones read the end of the connection.
    std::vector<bool> ended(peers.size(), false);
    int closed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (closed < 7 && std::chrono::steady_clock::now() < end) {
        for (size_t i = 0; i < peers.size(); ++i) {
            uint8_t byte;
            if (!ended[i] && recv(peers[i], &byte, 1, MSG_DONTWAIT) == 0) {
                ended[i] = true;
                ++closed;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int peer : peers) close(peer);
    EXPECT_EQ(closed, 7);
    EXPECT_FALSE(ended.back()) << "the other address was refused";
    EXPECT_GE(log.Count("refused"), 1u);
}

// Registered connections that never read, and a peer sending frames for all
// users: the bytes queued for all connections stay within the limit, the
// slowest readers are dropped with a log line, and the honest client, which
// reads, is kept and answered.
TEST(QVBINHostilePeersThreaded, QueuedBytesForAllConnectionsAreCapped) {
    constexpr uint64_t kLimit = 1u << 20;
    constexpr int kSilent = 16;
    SharedLog log;
    Session s;
    ASSERT_TRUE(s.Start(1));
    EXPECT_EQ(s.server->manager.GetQueuedLimit(), QVBINConnectionManager::kDefaultQueuedLimit);
    s.server->manager.SetQueuedLimit(kLimit);
    RawPeers silent, sender;
    ASSERT_TRUE(silent.Open(s, 20, kSilent, 4096));
    ASSERT_TRUE(sender.Open(s, 60, 1));
    const uint32_t connections = s.server->manager.GetConnectionCount();
    const int64_t memoryBefore = Tarvex::EngineCore::Memory::GetAllocSize();

    Side& honest = *s.clients[0];
    KeepAlive keepAlive(honest);
    std::atomic<bool> stop{false};
    uint64_t flooded = 0;
    const Bytes frame = MakeFrame(BINFrame::kKindAllMessage, sender.users[0], 0, UserEvent(17, 0));
    // Paced, so that the honest client keeps up with what it is sent.
    std::thread flood([&] { flooded = FloodAll(sender.sockets, {frame}, true, stop, 30.0, 1u << 20); });
    uint64_t mostQueued = 0;
    int64_t mostMemory = 0;
    const auto start = std::chrono::steady_clock::now();
    while ((keepAlive.trips.size() < 10 || s.server->manager.GetConnectionCount() > connections - kSilent ||
            std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        keepAlive.Step();
        s.server->manager.RunOneFrame();
        honest.manager.RunOneFrame();
        honest.queueGame->messages.Reset();
        mostQueued = std::max(mostQueued, s.server->manager.GetQueuedBytes());
        mostMemory = std::max(mostMemory, Tarvex::EngineCore::Memory::GetAllocSize() - memoryBefore);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    flood.join();
    std::printf("flooded %llu bytes; at most %llu bytes queued, memory +%lld bytes; %u of %u connections left; "
                "keep-alive median %.1f ms\n",
                (unsigned long long)flooded, (unsigned long long)mostQueued, (long long)mostMemory,
                s.server->manager.GetConnectionCount(), connections, keepAlive.Median() * 1e3);
    EXPECT_GT(flooded, 512u << 10);
    EXPECT_LE(mostQueued, kLimit);
    EXPECT_LT(mostMemory, int64_t(kLimit) + (16 << 20));
    EXPECT_EQ(s.server->manager.GetConnectionCount(), connections - kSilent) << "every silent peer dropped";
    EXPECT_GE(log.Count("the slowest readers"), 1u);
    ASSERT_GE(keepAlive.trips.size(), 10u);
    EXPECT_LT(keepAlive.Median(), 0.5);
}

// A peer sending malformed AI records, for the server and for everyone: the
// server checks records before relaying and drops the bad ones, so the honest
// peer receives none of them (and the good record after them); the warnings
// about them come a line a second, with the count of the others.
TEST(QVBINHostilePeersThreaded, MalformedRecordsAreNeitherRelayedNorLoggedOneByOne) {
    SharedLog log;
    Session s;
    ASSERT_TRUE(s.Start(0));
    RawPeers honest, hostile;
    ASSERT_TRUE(honest.Open(s, 70, 1));
    ASSERT_TRUE(hostile.Open(s, 71, 1));
    Bytes bad = UserEvent(17, 0);
    bad[12] = 0;  // the model name "Ai" becomes "A", then a stray terminator
    const std::vector<Bytes> frames = {MakeFrame(BINFrame::kKindAllMessage, hostile.users[0], 0, bad),
                                       MakeFrame(BINFrame::kKindUserMessage, hostile.users[0], 1, bad),
                                       MakeFrame(BINFrame::kKindUserMessage, hostile.users[0], honest.users[0], bad)};
    Bytes mixed;
    for (const Bytes& f : frames) mixed.insert(mixed.end(), f.begin(), f.end());
    std::atomic<bool> stop{false};
    uint64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread flood([&] { sent = FloodAll(hostile.sockets, {mixed}, true, stop, 1.5); });
    Bytes received;
    auto receive = [&] {
        uint8_t piece[16384];
        ssize_t n;
        while ((n = recv(honest.sockets[0], piece, sizeof(piece), MSG_DONTWAIT)) > 0)
            received.insert(received.end(), piece, piece + n);
    };
    Pump({s.server.get()}, [&] {
        receive();
        return false;
    }, 1.5);
    flood.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A good record after them goes through.
    const Bytes good = MakeFrame(BINFrame::kKindAllMessage, hostile.users[0], 0, UserEvent(17, 0));
    ASSERT_EQ(send(hostile.sockets[0], good.data(), good.size(), MSG_NOSIGNAL), ssize_t(good.size()));
    auto aiFrames = [&] {
        size_t count = 0;
        for (const DecodedFrame& f : Decode(received.data(), uint32_t(received.size())))
            count += f.kind == 'M' || f.kind == 'B' || f.kind == 'C';
        return count;
    };
    EXPECT_TRUE(Pump({s.server.get()}, [&] {
        receive();
        return aiFrames() >= 1;
    }));
    const size_t records = sent / mixed.size() * frames.size();
    const size_t lines = log.Count("AI message record dropped") + log.Count("malformed AI record");
    std::printf("%zu malformed records sent in %.1f s; %zu AI frames relayed to the honest peer; %zu log lines\n",
                records, seconds, aiFrames(), lines);
    EXPECT_GT(records, 1000u);
    EXPECT_EQ(aiFrames(), 1u);
    EXPECT_LE(lines, size_t(3 * (seconds + 2)));
    EXPECT_GE(log.Count("more like this not shown"), 1u);
}

}  // namespace
