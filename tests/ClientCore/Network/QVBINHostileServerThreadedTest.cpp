// A hostile (or broken) server against the multiplayer client, and hostile
// peers against a server's frame deadline: frames that never complete,
// lengths over the limit, resets and closes. Each give-up closes the
// connection and says why in one log line; a client whose connection cannot
// be made stops its worker with a line. The raw server is a loopback listener
// the test drives; time is the test's clock.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "ClientCore/Network/QVBINConnectionManager.h"
#include "MultiplayerLoopbackSupport.h"
#include "NetworkTestSupport.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::ClientCore::QVBINConnectionManager;
using Tarvex::ClientCore::QVBINRequest;
using Tarvex::ClientCore::Testing::Bytes;
using Tarvex::ClientCore::Testing::ClosedLoopbackPort;
using Tarvex::ClientCore::Testing::ConnectFrom;
using Tarvex::ClientCore::Testing::FakeClock;
using Tarvex::ClientCore::Testing::LimiterClock;
using Tarvex::ClientCore::Testing::LoopbackListener;
using Tarvex::ClientCore::Testing::MakeFrame;
using Tarvex::ClientCore::Testing::Pump;
using Tarvex::ClientCore::Testing::RegisterRaw;
using Tarvex::ClientCore::Testing::Session;
using Tarvex::ClientCore::Testing::SharedLog;
using Tarvex::ClientCore::Testing::Side;
using Tarvex::ClientCore::Testing::U32s;
using Tarvex::ClientCore::Testing::UserEvent;
using Tarvex::EngineCore::String;

namespace {

// Whether the peer socket sees the other end close within the wait (what it
// is sent meanwhile is read and dropped).
bool SeesClose(int peer, double seconds = 5.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd entry{peer, POLLIN, 0};
        if (poll(&entry, 1, 10) != 1) continue;
        uint8_t sink[4096];
        const ssize_t n = recv(peer, sink, sizeof(sink), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
    }
    return false;
}

// The first frames of a 1 MiB one: its header and 1,000 of its bytes.
Bytes UnfinishedFrame(uint32_t user) {
    Bytes f = MakeFrame(BINFrame::kKindUserMessage, user, 5);
    BINFrame::WriteU32(f.data() + 5, BINFrame::kMaxPayload);
    f.insert(f.end(), 1000, 'x');
    return f;
}

// Whether `done` holds within the wait (on the real clock), looked at every millisecond.
bool Within(const std::function<bool()>& done, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Points the client at the raw server and accepts its connection once the
// client's registration came: the client is connected and reading. The
// server's socket, or -1 when no connection or registration came.
int AcceptRegistered(LoopbackListener& listener, Side& client) {
    client.manager.SetHost(String("127.0.0.1"), listener.GetPort());
    const int peer = listener.Accept();
    uint8_t registration[21];
    if (peer < 0 || recv(peer, registration, sizeof(registration), MSG_WAITALL) == ssize_t(sizeof(registration)))
        return peer;
    close(peer);
    return -1;
}

// What the raw server does to the client's connection, and the line the client
// then writes.
TEST(QVBINHostileServerThreaded, EveryGiveUpOfTheClientSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(int peer, FakeClock& clock, const QVBINRequest& connection)> act;
        const char* line;
    } cases[] = {
        {"a frame that never completes",
         [](int peer, FakeClock& clock, const QVBINRequest& connection) {
             const Bytes f = UnfinishedFrame(1);
             send(peer, f.data(), f.size(), MSG_NOSIGNAL);
             // The worker has read it: the frame's deadline runs from now on.
             ASSERT_TRUE(Within([&] { return connection.GetFrameWaitSeconds() >= 0.0f; }));
             clock.Advance(29.0f);
             EXPECT_FALSE(SeesClose(peer, 0.3)) << "closed before the deadline";
             clock.Advance(2.0f);
         },
         "failed: a frame did not complete within 30 s (failure 1 of 3)"},
        {"a length over the limit",
         [](int peer, FakeClock&, const QVBINRequest&) {
             Bytes f = MakeFrame(BINFrame::kKindUserMessage, 1, 5);
             BINFrame::WriteU32(f.data() + 5, BINFrame::kMaxPayload + 1);
             send(peer, f.data(), f.size(), MSG_NOSIGNAL);
         },
         "failed: the peer announced a frame longer than 1 MiB (failure 1 of 3)"},
        {"a reset",
         [](int peer, FakeClock&, const QVBINRequest&) {
             const linger reset{1, 0};
             setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
             shutdown(peer, SHUT_RD);
         },
         "failed: "},
        {"a close", [](int peer, FakeClock&, const QVBINRequest&) { shutdown(peer, SHUT_WR); },
         "failed: the server closed the connection (failure 1 of 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        LimiterClock limiter;
        SharedLog log;
        LoopbackListener listener;
        Side client(5);
        const int peer = AcceptRegistered(listener, client);
        ASSERT_GE(peer, 0);
        c.act(peer, clock, *client.manager.GetClientBufferRequest());
        if (testing::Test::HasFatalFailure()) {
            close(peer);
            return;
        }
        if (std::string(c.name) == "a reset") {
            close(peer);  // the reset goes out
            ASSERT_TRUE(Pump({&client}, [&] { return log.Count("failed: ") != 0; }));
        } else {
            EXPECT_TRUE(SeesClose(peer)) << "the client kept the connection";
            close(peer);
        }
        ASSERT_TRUE(Pump({&client}, [&] { return log.Count(c.line) != 0; }));
        EXPECT_EQ(log.Count("Multiplayer: the connection to 127.0.0.1:"), 1u);
        EXPECT_EQ(log.Count(c.line), 1u);
        client.manager.StopAndWait(QVBINConnectionManager::kStopWaitMilliseconds);
    }
}

// The worker gives up for good: the line says why it stops.
TEST(QVBINHostileServerThreaded, AClientWorkerThatStopsSaysWhy) {
    SharedLog log;
    Side client(5);
    const uint16_t port = ClosedLoopbackPort();
    client.manager.SetHost(String("127.0.0.1"), port);
    ASSERT_TRUE(Pump({&client}, [&] { return !client.manager.IsRunning(); }));
    EXPECT_EQ(log.Count("Multiplayer: the connection thread stops: 127.0.0.1:" + std::to_string(port) +
                        " cannot be reached."),
              1u);
}

// A LeaveSession about user 0 before the client has registered (it has no
// user yet, so it is in no session to leave) is refused with a line and the
// connection goes on: the registration that follows is taken. Before, the
// client took it for its own leave and stopped its connection thread without
// a word.
TEST(QVBINHostileServerThreaded, ALeaveAboutNoUserBeforeRegistrationIsRefused) {
    LimiterClock limiter;
    SharedLog log;
    LoopbackListener listener;
    Side client(0);
    const int peer = AcceptRegistered(listener, client);
    ASSERT_GE(peer, 0);
    const Bytes leave = MakeFrame(BINFrame::kKindSystem, 0, 2);
    ASSERT_EQ(send(peer, leave.data(), leave.size(), MSG_NOSIGNAL), ssize_t(leave.size()));
    ASSERT_TRUE(Pump({&client}, [&] { return log.Count("System message 2 about user 0 refused") != 0; }));
    EXPECT_EQ(log.Count("System message 2 about user 0 refused (no user yet)"), 1u);
    EXPECT_FALSE(SeesClose(peer, 0.3)) << "the client closed the connection";
    EXPECT_TRUE(client.manager.IsRunning());
    // The server's answer to the registration: one session "Default", its user 9.
    Bytes answer = U32s({1, 8});
    answer.insert(answer.end(), {'D', 'e', 'f', 'a', 'u', 'l', 't', 0});
    const Bytes users = U32s({1});
    answer.insert(answer.end(), users.begin(), users.end());
    answer.push_back('U');
    const Bytes given = U32s({9});
    answer.insert(answer.end(), given.begin(), given.end());
    const Bytes frame = MakeFrame(BINFrame::kKindSystem, 9, BINFrame::kRegisterCode, answer);
    ASSERT_EQ(send(peer, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
    EXPECT_TRUE(Pump({&client}, [&] { return client.game.iLocal == 9u; }));
    EXPECT_TRUE(client.manager.IsRunning());
    EXPECT_EQ(log.Count("the connection thread stops"), 0u);
    close(peer);
    client.manager.StopAndWait(QVBINConnectionManager::kStopWaitMilliseconds);
}

// The frame's deadline runs only while the worker reads the socket: a main
// thread that stalls with frames waiting does not cost an honest server its
// connection, and the frame completes once the main thread takes them.
TEST(QVBINHostileServerThreaded, AStalledMainThreadStopsTheFrameClock) {
    FakeClock clock;
    SharedLog log;
    LoopbackListener listener;
    Side client(5);
    client.manager.SetHost(String("127.0.0.1"), listener.GetPort());
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // More records for user 5 than may wait for the main thread, then the
    // start of one more.
    const Bytes event = MakeFrame(BINFrame::kKindUserMessage, 1, 5, UserEvent(17, 5));
    const size_t recordSize = event.size() - BINFrame::kHeaderSize;
    Bytes stream;
    while ((stream.size() / event.size()) * recordSize < QVBINRequest::kClientReceivedLimit + 16 * 1024)
        stream.insert(stream.end(), event.begin(), event.end());
    const size_t records = stream.size() / event.size();
    stream.insert(stream.end(), event.begin(), event.begin() + 20);
    ASSERT_EQ(send(peer, stream.data(), stream.size(), MSG_NOSIGNAL), ssize_t(stream.size()));
    // The worker reads what it may, then leaves the socket unread.
    const QVBINRequest& connection = *client.manager.GetClientBufferRequest();
    ASSERT_TRUE(Within([&] { return !connection.HasReceiveRoom(); }));
    clock.Advance(60.0f);
    // A pass of the worker since: the frame's clock started again rather than
    // counting the minute (no frame may have been cut, too).
    EXPECT_TRUE(Within([&] { return connection.GetFrameWaitSeconds() < 1.0f; }));
    EXPECT_FALSE(SeesClose(peer, 0.5)) << "closed while the main thread held the frames";
    ASSERT_EQ(send(peer, event.data() + 20, event.size() - 20, MSG_NOSIGNAL), ssize_t(event.size() - 20));
    const uint32_t all = uint32_t((records + 1) * (event.size() - BINFrame::kHeaderSize));
    uint32_t delivered = 0;
    EXPECT_TRUE(Pump({&client}, [&] {
        delivered += client.Delivered();
        client.queueGame->messages.Reset();
        return delivered == all;
    }));
    EXPECT_EQ(log.Count("failed"), 0u);
    close(peer);
}

// A server drops a peer whose frame does not complete within its deadline
// (here set to 5 s), with a line; the others stay.
TEST(QVBINHostileServerThreaded, AServerDropsAPeerWhoseFrameNeverCompletes) {
    FakeClock clock;
    LimiterClock limiter;
    SharedLog log;
    Session s;
    ASSERT_TRUE(s.Start(1));
    s.server->manager.SetFrameDeadline(5.0f);
    const int peer = ConnectFrom(0x7F000000u | 120u, s.port);
    ASSERT_GE(peer, 0);
    const uint32_t user = RegisterRaw(peer, *s.server);
    ASSERT_NE(user, 0u);
    const uint32_t connections = s.server->manager.GetConnectionCount();
    const Bytes f = UnfinishedFrame(user);
    ASSERT_EQ(send(peer, f.data(), f.size(), MSG_NOSIGNAL), ssize_t(f.size()));
    // The server's worker has read it: the frame's deadline runs from now on.
    Tarvex::EngineCore::Thread::Mutex& list = s.server->manager.GetListLockForTesting();
    ASSERT_TRUE(Pump(s.All(), [&] {
        list.Lock();
        const QVBINRequest* connection = s.server->manager.GetBufferRequestForUser(user);
        const bool started = connection && connection->GetFrameWaitSeconds() >= 0.0f;
        list.Unlock();
        return started;
    }));
    clock.Advance(4.0f);
    Pump(s.All(), [] { return false; }, 0.3);
    EXPECT_EQ(s.server->manager.GetConnectionCount(), connections);
    clock.Advance(2.0f);
    EXPECT_TRUE(Pump(s.All(), [&] { return s.server->manager.GetConnectionCount() == connections - 1; }));
    EXPECT_TRUE(SeesClose(peer));
    close(peer);
    EXPECT_EQ(log.Count("the connection of user " + std::to_string(user) +
                        " (127.0.0.120) failed: a frame did not complete within 5 s"),
              1u);
    // The honest client is still served: it hears that the peer left.
    EXPECT_TRUE(Pump(s.All(), [&] {
        return std::find(s.clients[0]->game.removed.begin(), s.clients[0]->game.removed.end(), user) !=
               s.clients[0]->game.removed.end();
    }));
}

}  // namespace
