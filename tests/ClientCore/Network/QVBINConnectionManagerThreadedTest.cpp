// A server and clients in one process, each with its own network manager,
// game-manager double and connection manager, over loopback sockets. Every
// wait is bounded; ports are chosen by the system.
#include "ClientCore/Network/QVBINConnectionManager.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "MultiplayerLoopbackSupport.h"
#include "MultiplayerTestSupport.h"
#include "NetworkTestSupport.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::NetworkHost;
using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::QVBINConnectionManager;
using Tarvex::ClientCore::QVBINRequest;
using Tarvex::ClientCore::Testing::Bytes;
using Tarvex::ClientCore::Testing::ClosedLoopbackPort;
using Tarvex::ClientCore::Testing::EventFrame;
using Tarvex::ClientCore::Testing::FakeClock;
using Tarvex::ClientCore::Testing::HostOnAFreePort;
using Tarvex::ClientCore::Testing::Flood;
using Tarvex::ClientCore::Testing::LoopbackListener;
using Tarvex::ClientCore::Testing::MakeFrame;
using Tarvex::ClientCore::Testing::Pump;
using Tarvex::ClientCore::Testing::PutU32;
using Tarvex::ClientCore::Testing::QueueGame;
using Tarvex::ClientCore::Testing::RecordingGameManager;
using Tarvex::ClientCore::Testing::SendEvent;
using Tarvex::ClientCore::Testing::Session;
using Tarvex::ClientCore::Testing::SharedLog;
using Tarvex::ClientCore::Testing::Side;
using Tarvex::ClientCore::Testing::UserEvent;
using Tarvex::EngineCore::Array;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::CommandBuffer;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::String;

namespace {

TEST(QVBINConnectionManagerThreaded, RelaysBetweenClients) {
    Session s;
    ASSERT_TRUE(s.Start(3));
    Side& a = *s.clients[0];
    Side& b = *s.clients[1];
    Side& c = *s.clients[2];
    EXPECT_EQ(a.game.iLocal, 5u);
    EXPECT_EQ(b.game.iLocal, 6u);
    EXPECT_EQ(c.game.iLocal, 7u);

    // "M" from 5 to 6 reaches 6's game queue.
    SendEvent(a, 17, 6);
    ASSERT_TRUE(Pump(s.All(), [&] { return b.Delivered() != 0; }));
    EXPECT_EQ(c.Delivered(), 0u);

    // Scenes: 5 and 7 in 900, 6 in 901. A "B" for 900 reaches 7 only.
    a.game.iCurrentScene = c.game.iCurrentScene = 900;
    b.game.iCurrentScene = 901;
    for (Side* side : {&a, &b, &c}) side->manager.GetClientBufferRequest()->SendSystemMessage(MessageBuilder::kSceneChanged);
    ASSERT_TRUE(Pump(s.All(), [&] {
        auto* five = s.server->game.Find(5);
        auto* seven = s.server->game.Find(7);
        return five && seven && five->iScene == 900 && seven->iScene == 900 && b.game.Find(5) && b.game.Find(5)->iScene == 900;
    }));
    const uint32_t before = b.Delivered();
    SendEvent(a, 34, 900);
    ASSERT_TRUE(Pump(s.All(), [&] { return c.Delivered() != 0; }));
    const auto& queue = c.queueGame->messages.GetImmediateQueue().GetBuffer();
    EXPECT_EQ(queue.GetData()[2], 17);                         // rewritten for its recipient
    EXPECT_EQ(BINFrame::ReadU32(queue.GetData() + 3), 7u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Pump(s.All(), [] { return false; }, 0.1);
    EXPECT_EQ(b.Delivered(), before);

    // Voice from 5 reaches the users of its diffusion list (6), through 6's
    // buffer connection as 6 has no stream connection.
    a.game.bLocalPlayer = true;
    a.game.localDiffusion = {6};
    a.manager.GetClientBufferRequest()->SendSystemMessage(MessageBuilder::kSoundDiffusionList);
    ASSERT_TRUE(Pump(s.All(), [&] { return s.server->game.Find(5)->diffusion == std::vector<uint32_t>{6}; }));
    Buffer voice, frame;
    voice.AddData(5, "hello");
    MessageBuilder::BuildAudioStream_BIN(&voice, 5, 0, MessageBuilder::MakeAudioFormat(8000, 1), &frame);
    a.manager.GetClientStreamRequest()->SendStream(frame);
    ASSERT_TRUE(Pump(s.All(), [&] { return !b.game.Find(5)->audio.empty(); }));
    EXPECT_EQ(b.game.Find(5)->audio[0].data, Bytes({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_TRUE(c.game.Find(5) == nullptr || c.game.Find(5)->audio.empty());
}

TEST(QVBINConnectionManagerThreaded, CreateHostRecordsTheServer) {
    NetworkHost::SetAddressSource([](String* name, Array<uint32_t>* addresses) {
        *name = "box";
        addresses->Add(0xC0A8010Au);  // 192.168.1.10
        return true;
    });
    Side server(1);
    const uint16_t port = HostOnAFreePort(server, 0x7F000001u);
    NetworkHost::SetAddressSource(nullptr);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(server.manager.IsServer());
    const std::string text = "192.168.1.10:" + std::to_string(port);
    const uint32_t serverID = Tarvex::EngineCore::Crc32::Compute(text.c_str());
    const uint32_t sessionID = Tarvex::EngineCore::Crc32::Compute("Default");
    auto& infos = *server.network.GetNetworkInfos();
    ASSERT_NE(infos.oServers.GetValue(serverID), nullptr);
    EXPECT_STREQ(infos.oServers.GetValue(serverID)->sName.GetBuffer(), text.c_str());
    EXPECT_STREQ(infos.oServers.GetValue(serverID)->oSessions.GetValue(sessionID)->sName.GetBuffer(), "Default");
    EXPECT_EQ(infos.iCurrentServer, serverID);
    EXPECT_EQ(infos.iCurrentSession, sessionID);
    EXPECT_EQ(infos.iCurrentServerStatus, 2u);
    EXPECT_EQ(infos.iCurrentSessionStatus, 2u);
    ASSERT_NE(server.kernelInfos.oServers.GetValue(serverID), nullptr);
    EXPECT_STREQ(server.kernelInfos.oServers.GetValue(serverID)->sName.GetBuffer(), text.c_str());
    EXPECT_EQ(server.kernelInfos.iCurrentServer, serverID);
    EXPECT_EQ(server.kernelInfos.iCurrentSession, sessionID);
    EXPECT_EQ(server.kernelInfos.iCurrentServerStatus, 2u);
    EXPECT_EQ(server.kernelInfos.iCurrentSessionStatus, 2u);

    EXPECT_TRUE(server.manager.CreateHost(0));
    EXPECT_FALSE(server.manager.IsServer());
    EXPECT_EQ(infos.iCurrentServer, 0u);
    EXPECT_EQ(server.kernelInfos.iCurrentSessionStatus, 0u);
    EXPECT_TRUE(server.manager.GetClientBufferRequest()->IsSocketBacked());
}

TEST(QVBINConnectionManagerThreaded, EmptyHostSaysGoodbyeAndEnds) {
    Session s;
    ASSERT_TRUE(s.Start(2));
    Side& a = *s.clients[0];
    a.network.GetNetworkInfos()->iCurrentServer = 42;
    a.manager.SetHost(String(), 0xFFFF);
    EXPECT_FALSE(a.manager.IsRunning());
    EXPECT_EQ(a.network.GetNetworkInfos()->iCurrentServer, 0u);
    // The others hear that 5 left.
    Side& b = *s.clients[1];
    b.game.AddNewGameUser(5, 0);
    ASSERT_TRUE(Pump(s.All(), [&] { return !b.game.removed.empty(); }));
    EXPECT_EQ(b.game.removed[0], 5u);
}

TEST(QVBINConnectionManagerThreaded, DroppedPeersAreAnnounced) {
    Session s;
    ASSERT_TRUE(s.Start(2));
    Side& b = *s.clients[1];
    b.game.AddNewGameUser(5, 0);
    const uint32_t connections = s.server->manager.GetConnectionCount();
    // Client 5 goes away without a word: its socket closes.
    s.clients[0]->manager.GetClientBufferRequest()->SetOwner(nullptr);
    s.clients[0]->manager.GetClientStreamRequest()->SetOwner(nullptr);
    s.clients[0].reset();
    ASSERT_TRUE(Pump(s.All(), [&] { return !b.game.removed.empty(); }));
    EXPECT_EQ(b.game.removed[0], 5u);
    EXPECT_EQ(s.server->manager.GetConnectionCount(), connections - 1);
}

TEST(QVBINConnectionManagerThreaded, RunOneFrameNeverWaitsForTheList) {
    Session s;
    ASSERT_TRUE(s.Start(1));
    Side& a = *s.clients[0];
    auto& infos = *a.network.GetNetworkInfos();
    infos.oServers.AddEmpty(77);
    infos.iCurrentServer = 77;
    a.manager.GetClientBufferRequest()->SendSystemMessage(MessageBuilder::kKeepAlive);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it has reached the server
    Tarvex::EngineCore::Thread::Mutex& list = s.server->manager.GetListLockForTesting();
    list.Lock();
    // The frames run on a thread of their own, so one that waited for the list
    // would wait until it is let go here; the bound is only for that case and
    // is far beyond what 20 frames that return at once take on a loaded machine.
    std::atomic<bool> returned{false};
    std::thread frames([&] {
        for (int i = 0; i < 20; ++i) s.server->manager.RunOneFrame();
        returned.store(true, std::memory_order_release);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!returned.load(std::memory_order_acquire)) {
        list.Unlock();
        frames.join();
        FAIL() << "a frame waited for the list held by another thread";
    }
    frames.join();
    Pump({&a}, [] { return false; }, 0.3);
    EXPECT_EQ(infos.oServers.GetValue(77)->fPingDelay, 0.0f);  // not answered while held
    list.Unlock();
    ASSERT_TRUE(Pump(s.All(), [&] { return infos.oServers.GetValue(77)->fPingDelay > 0.0f; }));
}

// Two clients flood the server, one with AI messages for the server's own
// user, one with relays to a fourth client; a third, honest client keeps
// measuring its keep-alive round trip. The server takes a bounded share of
// each connection per frame, its memory stays bounded, and the honest
// client's answers keep coming.
TEST(QVBINConnectionManagerThreaded, FloodingPeersGetAFairShare) {
    Session s;
    ASSERT_TRUE(s.Start(4));
    Side& flooder = *s.clients[0];  // 5: AI messages at the server
    Side& target = *s.clients[1];   // 6: receives the relays
    Side& honest = *s.clients[2];   // 7: measures
    Side& relayer = *s.clients[3];  // 8: relays to 6
    auto& infos = *honest.network.GetNetworkInfos();
    infos.oServers.AddEmpty(77);
    infos.iCurrentServer = 77;
    for (Side* hostile : {&flooder, &relayer})
        hostile->manager.StopAndWait(QVBINConnectionManager::kStopWaitMilliseconds);
    const int64_t memoryBefore = Tarvex::EngineCore::Memory::GetAllocSize();

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> flooding{0}, relaying{0};
    uint64_t flooded = 0, relayed = 0;
    std::thread floodThread([&] {
        flooded = Flood(flooder.manager.GetClientBufferRequest()->GetSocket(), EventFrame(5, 1), stop, 20.0, 0,
                        &flooding);
    });
    std::thread relayThread([&] {
        relayed = Flood(relayer.manager.GetClientBufferRequest()->GetSocket(), EventFrame(8, 6), stop, 20.0, 0,
                        &relaying);
    });

    std::vector<double> roundTrips;
    uint32_t mostInAFrame = 0, relaysReceived = 0;
    int64_t mostMemory = 0;
    bool pinging = false;
    auto sent = std::chrono::steady_clock::now();
    const auto end = sent + std::chrono::seconds(30);
    std::vector<Side*> served{s.server.get(), &target, &honest};
    const auto start = sent;
    // At least a second of flooding, ten round trips, some relays through and
    // a MiB from each flooder (a loaded machine may take longer than a second).
    while ((roundTrips.size() < 10 || relaysReceived == 0 || flooding.load() <= (1u << 20) ||
            relaying.load() <= (1u << 20) || std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) &&
           std::chrono::steady_clock::now() < end) {
        if (!pinging) {
            infos.oServers.GetValue(77)->fPingDelay = 0.0f;
            honest.manager.GetClientBufferRequest()->SendSystemMessage(MessageBuilder::kKeepAlive);
            sent = std::chrono::steady_clock::now();
            pinging = true;
        }
        for (Side* side : served) side->manager.RunOneFrame();
        mostInAFrame = std::max(mostInAFrame, s.server->Delivered());
        relaysReceived += target.Delivered();
        // The games would handle their messages: the doubles just forget them.
        s.server->queueGame->messages.Reset();
        target.queueGame->messages.Reset();
        mostMemory = std::max(mostMemory, Tarvex::EngineCore::Memory::GetAllocSize() - memoryBefore);
        if (pinging && infos.oServers.GetValue(77)->fPingDelay > 0.0f) {
            roundTrips.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
            pinging = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    floodThread.join();
    relayThread.join();

    ASSERT_GE(roundTrips.size(), 10u) << "the honest client's keep-alives went unanswered";
    std::sort(roundTrips.begin(), roundTrips.end());
    const double median = roundTrips[roundTrips.size() / 2];
    std::printf("flood %llu bytes, relays %llu bytes, %u relay bytes delivered; keep-alive median %.1f ms, "
                "worst %.1f ms; at most %u bytes in a server frame; memory +%lld bytes\n",
                (unsigned long long)flooded, (unsigned long long)relayed, relaysReceived, median * 1e3,
                roundTrips.back() * 1e3, mostInAFrame, (long long)mostMemory);
    EXPECT_GT(flooded, 1u << 20);
    EXPECT_GT(relayed, 1u << 20);
    EXPECT_GT(relaysReceived, 0u);
    // Generous for a loaded machine: unserved, the answers took seconds.
    EXPECT_LT(median, 0.5);
    // What one frame takes of a connection is bounded by the waiting limit and
    // one read (the two flooders' records, the honest client's few bytes).
    EXPECT_LE(mostInAFrame, 2 * (QVBINRequest::kReceivedLimit + QVBINRequest::kReadBudget));
    EXPECT_LT(mostMemory, 64ll << 20);
}

// Records of 60 KB from a server, back to back (each more than may wait for
// the main thread on a server's connection): every one reaches the game,
// whole and in order, one frame after another.
TEST(QVBINConnectionManagerThreaded, LargeRecordsFromAServerArriveWholeAndInOrder) {
    LoopbackListener listener;
    Side client(5);
    client.manager.SetHost(String("127.0.0.1"), listener.GetPort());
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    constexpr int kRecords = 40;
    Bytes stream;
    std::vector<Bytes> records;
    for (int i = 0; i < kRecords; ++i) {
        Bytes record = UserEvent(17, 5);
        // A second argument: 60,000 letters, the record's number in each.
        record.push_back(9);
        PutU32(record, 60001);
        record.insert(record.end(), 60000, uint8_t('a' + i % 26));
        record.push_back(0);
        record[14] = 2;  // the argument count, after the model name
        record[0] = uint8_t((record.size() - 2) & 0xFF);
        record[1] = uint8_t((record.size() - 2) >> 8);
        const Bytes frame = MakeFrame(BINFrame::kKindUserMessage, 1, 5, record);
        stream.insert(stream.end(), frame.begin(), frame.end());
        records.push_back(record);
    }
    std::thread writer([&] {
        for (size_t sent = 0; sent < stream.size();) {
            const ssize_t n = send(peer, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
    });
    Bytes delivered;
    EXPECT_TRUE(Pump({&client}, [&] {
        const Buffer& queue = client.queueGame->messages.GetImmediateQueue().GetBuffer();
        delivered.insert(delivered.end(), queue.GetData(), queue.GetData() + queue.GetSize());
        client.queueGame->messages.Reset();
        return delivered.size() >= kRecords * records[0].size();
    }));
    writer.join();
    close(peer);
    ASSERT_EQ(delivered.size(), kRecords * records[0].size());
    for (int i = 0; i < kRecords; ++i)
        EXPECT_TRUE(std::equal(records[i].begin(), records[i].end(), delivered.begin() + long(i * records[i].size())))
            << "record " << i;
}

// A frame loop that found nothing waits for the worker's hand-over: false
// when nothing comes within the wait, true as soon as a frame arrives during
// it, and true at once while records it took wait for a later frame.
TEST(QVBINConnectionManagerThreaded, WaitForInputEndsWithTheHandOver) {
    LoopbackListener listener;
    Side client(5);
    client.manager.SetFrameBudget(1, 1);  // a record a frame
    client.manager.SetHost(String("127.0.0.1"), listener.GetPort());
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    EXPECT_FALSE(client.manager.WaitForInput(20000));

    const Bytes frame = MakeFrame(BINFrame::kKindUserMessage, 1, 5, UserEvent(17, 5));
    Bytes two = frame;
    two.insert(two.end(), frame.begin(), frame.end());
    std::thread writer([&] {
        // Sent while the main thread waits (the wait is far longer).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send(peer, two.data(), two.size(), MSG_NOSIGNAL);
    });
    const bool arrived = client.manager.WaitForInput(10000000);
    writer.join();
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(Pump({&client}, [&] { return client.Delivered() != 0; }));
    EXPECT_EQ(client.Delivered(), UserEvent(17, 5).size());
    client.queueGame->messages.Reset();
    EXPECT_TRUE(client.manager.WaitForInput(10000000));  // the second record
    client.manager.RunOneFrame();
    EXPECT_EQ(client.Delivered(), UserEvent(17, 5).size());
    client.queueGame->messages.Reset();
    EXPECT_FALSE(client.manager.WaitForInput(20000));
    close(peer);
}

// A user event for user 5 whose second argument is `letters` times `letter`.
Bytes RecordWithLetters(uint32_t letters, uint8_t letter) {
    Bytes record = UserEvent(17, 5);
    record.push_back(9);
    PutU32(record, letters + 1);
    record.insert(record.end(), letters, letter);
    record.push_back(0);
    record[14] = 2;  // the argument count, after the model name
    record[0] = uint8_t((record.size() - 2) & 0xFF);
    record[1] = uint8_t((record.size() - 2) >> 8);
    return record;
}

// A client's main thread that waits for frames reads the server's socket
// itself, with the worker polling beside it: records of every size, cut
// anywhere between reads, reach the game whole and in order, and what only
// the worker handles goes back to it, which says so once: the server's
// close, and a frame announced over the limit.
TEST(QVBINConnectionManagerThreaded, AWaitingMainThreadReadsTheServerInOrder) {
    struct Case {
        const char* name;
        bool oversize;  // else the server closes
        const char* line;
    } cases[] = {
        {"the server closes", false, "failed: the server closed the connection"},
        {"a frame over the limit", true, "failed: the peer announced a frame longer than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedLog log;
        LoopbackListener listener;
        Side client(5);
        client.manager.SetHost(String("127.0.0.1"), listener.GetPort());
        const int peer = listener.Accept();
        ASSERT_GE(peer, 0);
        constexpr int kRecords = 120;
        std::vector<Bytes> records;
        Bytes expected;
        for (int i = 0; i < kRecords; ++i) {
            // Sizes from a few bytes to 60 KB: reads of every length end inside frames.
            records.push_back(RecordWithLetters(uint32_t(i * 7919 % 60000), uint8_t('a' + i % 26)));
            expected.insert(expected.end(), records.back().begin(), records.back().end());
        }
        std::thread writer([&] {
            for (const Bytes& record : records) {
                const Bytes frame = MakeFrame(BINFrame::kKindUserMessage, 1, 5, record);
                for (size_t sent = 0; sent < frame.size();) {
                    const ssize_t n = send(peer, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) return;
                    sent += size_t(n);
                }
                // Paced, so that the main thread waits between records.
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            if (c.oversize) {
                Bytes header = MakeFrame(BINFrame::kKindUserMessage, 1, 5);
                header[5] = 0, header[6] = 0, header[7] = 0x20, header[8] = 0;  // 2 MiB
                send(peer, header.data(), header.size(), MSG_NOSIGNAL);
            } else {
                shutdown(peer, SHUT_WR);
            }
        });
        Bytes delivered;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((delivered.size() < expected.size() || log.Count(c.line) == 0) && std::chrono::steady_clock::now() < end) {
            client.manager.RunOneFrame();
            const Buffer& queue = client.queueGame->messages.GetImmediateQueue().GetBuffer();
            delivered.insert(delivered.end(), queue.GetData(), queue.GetData() + queue.GetSize());
            const bool got = queue.GetSize() != 0;
            client.queueGame->messages.Reset();
            if (!got) client.manager.WaitForInput(20000);
        }
        writer.join();
        close(peer);
        EXPECT_TRUE(delivered == expected) << delivered.size() << " of " << expected.size() << " bytes";
        EXPECT_EQ(log.Count(c.line), 1u);
        // Which thread read is the machine's to decide: on a loaded one the
        // main thread's try-lock may find the worker's pass holding the
        // socket every time, and the worker reads it all. Either way the
        // order and the one line above hold; how many the main thread made
        // is kept with the test's result.
        RecordProperty(c.oversize ? "mainThreadReadsOverLimit" : "mainThreadReadsServerCloses",
                       int(client.manager.GetMainThreadReads()));
    }
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// (code, user) of the system frames a raw peer socket received within a short wait.
std::vector<std::pair<uint32_t, uint32_t>> ReadCodes(int socket, size_t wanted) {
    Bytes all;
    std::vector<std::pair<uint32_t, uint32_t>> codes;
    pollfd entry{socket, POLLIN, 0};
    while (codes.size() < wanted && poll(&entry, 1, 2000) == 1) {
        uint8_t piece[4096];
        const ssize_t n = recv(socket, piece, sizeof(piece), 0);
        if (n <= 0) break;
        all.insert(all.end(), piece, piece + n);
        codes.clear();
        for (const auto& f : Tarvex::ClientCore::Testing::Decode(all.data(), uint32_t(all.size())))
            if (f.kind == 'S') codes.push_back({f.target, f.user});
    }
    return codes;
}

using CodeList = std::vector<std::pair<uint32_t, uint32_t>>;

// Closes the server's end of the client's connection and waits (at most ten
// seconds) until the client has seen the failure and closed its own end.
bool ServerGoesAway(int peer) {
    const int before = OpenDescriptors();
    close(peer);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (OpenDescriptors() > before - 2) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(QVBINConnectionManagerThreaded, ClientFailuresReconnectThenCancel) {
    const int descriptors = OpenDescriptors();
    const int64_t allocations = Tarvex::EngineCore::Memory::GetAllocCount();
    {
        FakeClock clock;
        SharedLog log;
        LoopbackListener listener;
        Side client(5);
        client.game.iCurrentScene = 900;
        // The kernel's current session, which a join names.
        const uint32_t serverID = 11, sessionID = 12;
        client.kernelInfos.oServers.AddEmpty(serverID);
        client.kernelInfos.oServers.GetValue(serverID)->oSessions.AddEmpty(sessionID);
        client.kernelInfos.oServers.GetValue(serverID)->oSessions.GetValue(sessionID)->sName = "lobby";
        client.kernelInfos.iCurrentServer = serverID;
        client.kernelInfos.iCurrentSession = sessionID;
        client.manager.SetHost(String("127.0.0.1"), listener.GetPort());
        int peer = listener.Accept();
        ASSERT_GE(peer, 0);
        EXPECT_EQ(ReadCodes(peer, 1), (CodeList{{4, 5}}));
        struct Step {
            const char* name;
            CodeList sent;  // on the new connection after the back-off
        } steps[] = {
            {"first failure: reconnect, register, join, scene", {{4, 5}, {1, 5}, {4, 5}, {16, 5}}},
            {"second failure: the same", {{4, 5}, {1, 5}, {4, 5}, {16, 5}}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            ASSERT_TRUE(ServerGoesAway(peer));    // a read failure
            EXPECT_EQ(listener.Accept(300), -1);  // nothing before the back-off
            clock.Advance(5.5f);
            peer = listener.Accept();
            ASSERT_GE(peer, 0);
            EXPECT_EQ(ReadCodes(peer, step.sent.size()), step.sent);
        }
        // A third failure with no data between: cancelled, and the worker stops.
        ASSERT_TRUE(ServerGoesAway(peer));
        clock.Advance(5.5f);
        ASSERT_TRUE(Pump({&client}, [&] { return !client.manager.IsRunning(); }));
        EXPECT_TRUE(client.manager.GetClientBufferRequest()->IsCancelled());
        EXPECT_EQ(listener.Accept(200), -1);
        client.manager.RunOneFrame();  // applies the clearing the worker handed over
        EXPECT_EQ(client.network.GetNetworkInfos()->iCurrentServer, 0u);
        // Each failure said so, and the worker why it stopped.
        EXPECT_EQ(log.Count("failed: the server closed the connection"), 3u);
        EXPECT_EQ(log.Count("the connection thread stops: the connection to 127.0.0.1:" +
                            std::to_string(listener.GetPort()) + " failed 3 times."),
                  1u);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(Tarvex::EngineCore::Memory::GetAllocCount(), allocations);
}

TEST(QVBINConnectionManagerThreaded, KeepAliveAfterSilenceIsAnsweredAndMeasured) {
    // The client's keep-alive goes out 20 s after the last one, or once its
    // connection has been idle 20 s; either way the answer's delay is timed
    // from the one keep-alive waiting for it.
    struct Case {
        const char* name;
        float heardAt;    // when the client last heard from a peer (0: at the start)
        float spokeAt;    // when it last spoke to the server (0: at the start)
        float silence;    // when its keep-alive is due
    } cases[] = {
        {"both clocks due at once", 0.0f, 0.0f, 20.5f},
        // Idle 0.05 s short of its time-out when the interval's keep-alive
        // goes: the time-out falls due before the answer is back.
        {"the idle time-out due just after the interval", 0.1f, 5.0f, 20.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Session s;
        ASSERT_TRUE(s.Start(2));
        Side& a = *s.clients[0];
        Side& b = *s.clients[1];
        auto& infos = *a.network.GetNetworkInfos();
        infos.oServers.AddEmpty(77);
        infos.iCurrentServer = 77;
        infos.oServers.GetValue(77)->fAveragePingDelay = 1.0f;
        Pump(s.All(), [] { return false; }, 0.2);
        EXPECT_EQ(infos.oServers.GetValue(77)->fPingDelay, 0.0f);
        float now = 0.0f;
        if (c.heardAt > 0.0f) {
            clock.Advance(c.heardAt - now);
            now = c.heardAt;
            SendEvent(b, 17, a.game.iLocal);
            ASSERT_TRUE(Pump(s.All(), [&] { return a.Delivered() != 0; }));
        }
        if (c.spokeAt > 0.0f) {
            clock.Advance(c.spokeAt - now);
            now = c.spokeAt;
            SendEvent(a, 17, b.game.iLocal);
            ASSERT_TRUE(Pump(s.All(), [&] { return b.Delivered() != 0; }));
        }
        // Silence: the client's keep-alive goes out (restarting its timer);
        // the server answers 0.2 s later on the test clock, once the client's
        // worker has had time to make its passes.
        clock.Advance(c.silence - now);
        ASSERT_TRUE(Pump({&a}, [&] { return a.manager.GetKeepAliveSeconds() < 1.0f; }));
        clock.Advance(0.2f);
        Pump({&a}, [] { return false; }, 0.1);
        ASSERT_TRUE(Pump(s.All(), [&] { return infos.oServers.GetValue(77)->fAveragePingDelay != 1.0f; }));
        EXPECT_NEAR(infos.oServers.GetValue(77)->fPingDelay, 0.2f, 1e-3f);
        EXPECT_NEAR(infos.oServers.GetValue(77)->fAveragePingDelay, 0.6f, 1e-3f);
    }
}

// Scans 127.0.0.1 to 127.0.0.20 only.
bool LoopbackRange(uint32_t address, uint32_t* network, uint32_t* first, uint32_t* last) {
    if ((address >> 24) != 127) return false;
    *network = 0x7F000000u;
    *first = 1;
    *last = 20;
    return true;
}

bool NoRange(uint32_t, uint32_t*, uint32_t*, uint32_t*) { return false; }

// While it lives: a machine whose one address is 127.0.0.1, the loopback
// range, and short waits; the defaults come back at its end.
struct LoopbackSearch {
    LoopbackSearch(float connectSeconds, float answerSeconds) {
        NetworkHost::SetAddressSource([](String* name, Array<uint32_t>* addresses) {
            *name = "box";
            addresses->Add(0x7F000001u);
            return true;
        });
        QVBINConnectionManager::SetLANRangeRule(&LoopbackRange);
        QVBINConnectionManager::SetLANSearchWaits(connectSeconds, answerSeconds, 0.0f);
    }
    ~LoopbackSearch() {
        QVBINConnectionManager::SetLANRangeRule(nullptr);
        QVBINConnectionManager::SetLANSearchWaits(15.0f, 30.0f, 1.0f);
        NetworkHost::SetAddressSource(nullptr);
    }
};

TEST(QVBINConnectionManagerThreaded, LANSearchFindsTheServer) {
    LoopbackSearch search(5.0f, 5.0f);
    // The server listens on 127.0.0.7 only: the other addresses refuse.
    Side server(1);
    const uint16_t port = HostOnAFreePort(server, 0x7F000007u);
    ASSERT_NE(port, 0);
    struct Case {
        const char* name;
        QVBINConnectionManager::LANRangeRule rule;
        uint32_t status;
        uint32_t found;
    } cases[] = {
        {"loopback range", &LoopbackRange, 3, 1},
        {"a second answer updates the same entry", &LoopbackRange, 3, 1},
        {"no range to scan", &NoRange, 0, 0},
    };
    Side searcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVBINConnectionManager::SetLANRangeRule(c.rule);
        auto& infos = *searcher.network.GetNetworkInfos();
        if (c.rule == &NoRange) infos.oServers.RemoveAll();
        infos.iNetworkStatus = NetworkManager::NetworkInfos::kStatusPending;
        ASSERT_TRUE(searcher.manager.SearchLANServerOnPort(port));
        ASSERT_TRUE(Pump({&server, &searcher}, [&] { return infos.iNetworkStatus != 1 && !searcher.manager.IsRunning(); }, 20.0));
        searcher.manager.RunOneFrame();
        EXPECT_EQ(infos.iNetworkStatus, c.status);
        ASSERT_EQ(infos.oServers.GetCount(), c.found);
        if (c.found) {
            const uint32_t id = Tarvex::EngineCore::Crc32::Compute("127.0.0.7");
            const auto* entry = infos.oServers.GetValue(id);
            ASSERT_NE(entry, nullptr);
            EXPECT_STREQ(entry->sAddress.GetBuffer(), "127.0.0.7");
            EXPECT_FALSE(entry->sName.IsEmpty());
            EXPECT_STREQ(entry->sSession.GetBuffer(), "Default");
            EXPECT_EQ(entry->iPort, port);
        }
    }
}

// A server that searches its own network lists its own session like any
// other host's: one manager, no second player.
TEST(QVBINConnectionManagerThreaded, ALANSearchByAServerListsItsOwnSession) {
    LoopbackSearch search(5.0f, 5.0f);
    Side server(1);
    const uint16_t port = HostOnAFreePort(server, 0x7F000007u);
    ASSERT_NE(port, 0);
    // As the search callback does: the known servers (here the host's own
    // entry) are forgotten, the status is pending.
    auto& infos = *server.network.GetNetworkInfos();
    infos.oServers.RemoveAll();
    infos.iNetworkStatus = NetworkManager::NetworkInfos::kStatusPending;
    ASSERT_TRUE(server.manager.SearchLANServerOnPort(port));
    ASSERT_TRUE(Pump({&server}, [&] { return infos.iNetworkStatus != NetworkManager::NetworkInfos::kStatusPending; },
                     20.0));
    EXPECT_EQ(infos.iNetworkStatus, NetworkManager::NetworkInfos::kStatusSearchFinished);
    const auto* entry = infos.oServers.GetValue(Tarvex::EngineCore::Crc32::Compute("127.0.0.7"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(infos.oServers.GetCount(), 1u);
    EXPECT_STREQ(entry->sAddress.GetBuffer(), "127.0.0.7");
    EXPECT_STREQ(entry->sSession.GetBuffer(), "Default");
    EXPECT_EQ(entry->iPort, port);
    // The probe's connection is dropped once the search closed it: the two
    // local connections are left.
    EXPECT_TRUE(Pump({&server}, [&] { return server.manager.GetConnectionCount() == 2u; }));
}

TEST(QVBINConnectionManagerThreaded, ThousandFramesOfRelaysDropsAndASearch) {
    LoopbackSearch search(2.0f, 2.0f);
    Session s;
    ASSERT_TRUE(s.Start(2));
    Side& a = *s.clients[0];
    Side& b = *s.clients[1];
    Side searcher;
    searcher.network.GetNetworkInfos()->iNetworkStatus = NetworkManager::NetworkInfos::kStatusPending;
    searcher.manager.SearchLANServerOnPort(s.port);
    std::vector<Side*> all = s.All();
    all.push_back(&searcher);
    const uint32_t recordSize = uint32_t(UserEvent(17, 6).size());
    for (int frame = 0; frame < 1000; ++frame) {
        SendEvent(a, 17, 6);
        SendEvent(b, 17, 5);
        if (frame % 100 == 50) {
            // A peer that connects and goes away at once: accepted, then dropped.
            const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(s.port);
            address.sin_addr.s_addr = htonl(0x7F000001u);
            connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            close(peer);
        }
        for (Side* side : all) side->manager.RunOneFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The server's worker drops the closed peers (the searcher's included) on
    // its own time: the count is awaited with the rest, then each is checked.
    EXPECT_TRUE(Pump(all, [&] {
        return a.Delivered() == 1000 * recordSize && b.Delivered() == 1000 * recordSize &&
               !searcher.manager.IsRunning() && s.server->manager.GetConnectionCount() == 4u;
    }, 20.0));
    EXPECT_EQ(a.Delivered(), 1000 * recordSize);
    EXPECT_EQ(b.Delivered(), 1000 * recordSize);
    EXPECT_FALSE(searcher.manager.IsRunning());
    EXPECT_EQ(s.server->manager.GetConnectionCount(), 4u);  // two local, two clients
}

}  // namespace
