// Hostile peers against a real server over loopback: many flooding
// connections, many connections that never read, malformed AI records. Each
// hostile peer is a raw socket from a loopback address of its own, driven by
// one thread of the test; an honest client measures what it still gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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
using Tarvex::ClientCore::Testing::SharedLog;
using Tarvex::ClientCore::Testing::Side;
using Tarvex::ClientCore::Testing::UserEvent;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::Log;

namespace {

constexpr uint32_t kHostileNetwork = 0x7F000000u;  // 127.0.0.x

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

// Peers with more records waiting than a frame's budget: each frame's budget
// goes round, so every one is heard within as many frames as there are
// connections, however many records the one served first still has.
TEST(QVBINHostilePeersThreaded, EveryConnectionWithRecordsWaitingIsHeardWithinARound) {
    constexpr uint32_t kRecord = 26;
    constexpr uint32_t kBudgetMessages = 4;
    constexpr int kPeers = 3, kRecordsEach = 40;
    Session s;
    ASSERT_TRUE(s.Start(0));
    s.server->manager.SetFrameBudget(1u << 20, kBudgetMessages);
    RawPeers peers, observer;
    ASSERT_TRUE(peers.Open(s, 80, kPeers));
    ASSERT_TRUE(observer.Open(s, 90, 1));
    // Each peer's records for the server, then one for the observer: once the
    // server has relayed that one, it has read the records before it.
    for (int i = 0; i < kPeers; ++i) {
        Bytes burst;
        for (int n = 0; n < kRecordsEach; ++n) {
            const Bytes f = MakeFrame(BINFrame::kKindUserMessage, peers.users[i], 1, TaggedEvent(1, char('a' + i)));
            burst.insert(burst.end(), f.begin(), f.end());
        }
        const Bytes marker =
            MakeFrame(BINFrame::kKindUserMessage, peers.users[i], observer.users[0], UserEvent(17, observer.users[0]));
        burst.insert(burst.end(), marker.begin(), marker.end());
        ASSERT_EQ(send(peers.sockets[i], burst.data(), burst.size(), MSG_NOSIGNAL), ssize_t(burst.size()));
    }
    Bytes received;
    size_t markers = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (markers < size_t(kPeers) && std::chrono::steady_clock::now() < end) {
        uint8_t piece[4096];
        const ssize_t n = recv(observer.sockets[0], piece, sizeof(piece), MSG_DONTWAIT);
        if (n > 0) received.insert(received.end(), piece, piece + n);
        markers = 0;
        for (const DecodedFrame& f : Decode(received.data(), uint32_t(received.size())))
            markers += f.kind == BINFrame::kKindUserMessage;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(markers, size_t(kPeers));

    const uint32_t connections = s.server->manager.GetConnectionCount();
    s.server->queueGame->messages.Reset();
    // The frames that delivered records, counted until every peer is heard.
    std::vector<uint32_t> heardAt(kPeers, 0);
    uint32_t frames = 0;
    auto allHeard = [&] { return std::count(heardAt.begin(), heardAt.end(), 0u) == 0; };
    for (int attempt = 0; attempt < 1000 && !allHeard(); ++attempt) {
        s.server->manager.RunOneFrame();
        const Buffer& delivered = s.server->queueGame->messages.GetImmediateQueue().GetBuffer();
        if (delivered.GetSize() == 0) continue;  // the worker held the list
        ++frames;
        EXPECT_LE(delivered.GetSize(), kBudgetMessages * kRecord);
        for (uint32_t at = 0; at + kRecord <= delivered.GetSize(); at += kRecord) {
            const int tag = delivered.GetData()[at + kTagOffset] - 'a';
            if (tag >= 0 && tag < kPeers && heardAt[size_t(tag)] == 0) heardAt[size_t(tag)] = frames;
        }
        s.server->queueGame->messages.Reset();
    }
    for (int i = 0; i < kPeers; ++i) {
        EXPECT_NE(heardAt[size_t(i)], 0u) << "peer " << i << " never heard";
        EXPECT_LE(heardAt[size_t(i)], connections) << "peer " << i << " heard in frame " << heardAt[size_t(i)];
    }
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
    EXPECT_EQ(log.Count("the connection to 127.0.0.1"), 0u) << "the honest client was dropped";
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

// A client that reads steadily, but slower than the broadcast it is sent (200
// KB/s against 1 MB/s): its keep-alives are answered ahead of the broadcast
// data queued for it (megabytes of it), behind no more than the few kilobytes
// the system holds for the two sockets, and every frame it reads is whole.
// The reader counts the bytes it read before each answer, which the machine's
// load does not change; the times are printed.
TEST(QVBINHostilePeersThreaded, ASlowReaderGetsItsKeepAliveAnswersAheadOfTheBroadcast) {
    constexpr double kSeconds = 5.0;
    constexpr size_t kReadPerTick = 2000;  // every 10 ms: 200 KB/s
    SharedLog log;
    Session s;
    ASSERT_TRUE(s.Start(0));
    RawPeers reader, sender;
    ASSERT_TRUE(reader.Open(s, 100, 1, 8192));
    ASSERT_TRUE(sender.Open(s, 101, 1));
    const int socket = reader.sockets[0];
    const uint32_t user = reader.users[0];
    const Bytes keepAlive = MakeFrame(BINFrame::kKindSystem, user, MessageBuilder::kKeepAlive);
    const Bytes broadcast = MakeFrame(BINFrame::kKindAllMessage, sender.users[0], 0, UserEvent(17, 0));

    std::atomic<bool> stop{false};
    uint64_t flooded = 0;
    std::thread flood([&] { flooded = FloodAll(sender.sockets, {broadcast}, true, stop, kSeconds, 1u << 20); });
    std::vector<double> trips;
    std::vector<size_t> ahead;  // bytes read between a keep-alive and its answer
    size_t sent = 0, broadcasts = 0, malformed = 0;
    std::thread slowReader([&] {
        Bytes pending;
        bool waiting = false;
        size_t read = 0, readAtSend = 0;
        auto since = std::chrono::steady_clock::now();
        const auto end = since + std::chrono::duration<double>(kSeconds);
        while (std::chrono::steady_clock::now() < end) {
            if (!waiting && std::chrono::steady_clock::now() - since > std::chrono::milliseconds(100)) {
                if (send(socket, keepAlive.data(), keepAlive.size(), MSG_NOSIGNAL) != ssize_t(keepAlive.size())) break;
                since = std::chrono::steady_clock::now();
                waiting = true;
                readAtSend = read;
                ++sent;
            }
            uint8_t piece[kReadPerTick];
            const ssize_t n = recv(socket, piece, sizeof(piece), MSG_DONTWAIT);
            if (n > 0) {
                pending.insert(pending.end(), piece, piece + n);
                read += size_t(n);
            }
            // Whole frames only, each starting with the magic where the last ended.
            size_t at = 0;
            while (pending.size() - at >= BINFrame::kHeaderSize) {
                if (std::memcmp(pending.data() + at, BINFrame::GetMagic(), BINFrame::kMagicSize) != 0) {
                    ++malformed;
                    at = pending.size();
                    break;
                }
                const BINFrame::Header h = BINFrame::ReadHeader(pending.data() + at);
                if (pending.size() - at - BINFrame::kHeaderSize < h.length) break;
                if (h.kind == BINFrame::kKindSystem && h.target == MessageBuilder::kKeepAliveAnswer && waiting) {
                    trips.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
                    ahead.push_back(read - readAtSend);
                    waiting = false;
                    since = std::chrono::steady_clock::now();
                } else if (h.kind == BINFrame::kKindAllMessage) {
                    ++broadcasts;
                }
                at += BINFrame::kHeaderSize + h.length;
            }
            pending.erase(pending.begin(), pending.begin() + long(at));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Pump({s.server.get()}, [&] {
        s.server->queueGame->messages.Reset();
        return false;
    }, kSeconds + 0.5);
    stop = true;
    flood.join();
    slowReader.join();
    std::sort(trips.begin(), trips.end());
    std::sort(ahead.begin(), ahead.end());
    auto p95 = [](const auto& sorted) { return sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)]; };
    std::printf("flooded %llu bytes; the reader read %zu broadcasts; %zu of %zu keep-alives answered; "
                "read before an answer: median %zu, p95 %zu bytes; round trips: median %.1f ms, p95 %.1f ms\n",
                (unsigned long long)flooded, broadcasts, trips.size(), sent, ahead.empty() ? 0 : ahead[ahead.size() / 2],
                ahead.empty() ? 0 : p95(ahead), trips.empty() ? 0.0 : trips[trips.size() / 2] * 1e3,
                trips.empty() ? 0.0 : p95(trips) * 1e3);
    EXPECT_GT(flooded, 2u << 20);  // far more than the reader takes
    EXPECT_GT(broadcasts, 1000u);
    EXPECT_EQ(malformed, 0u);
    ASSERT_GE(sent, 10u);
    EXPECT_GE(trips.size() + 1, sent) << "keep-alives went unanswered";
    // Behind the queued broadcast an answer waited for megabytes (seconds at
    // this rate, when it was not dropped with it); ahead of it, only what the
    // two sockets hold: at 200 KB/s, a few frames.
    ASSERT_FALSE(ahead.empty());
    EXPECT_LE(p95(ahead), 64u << 10);
}

}  // namespace
