// The "network", "server" and "session" packages from Lua, over the kernel's
// network infos and recording network callbacks: listing order, the current
// server and session requests, keys of unresolved handles, number rules, no
// networking system, and events sent to the remote users of a connected game.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

using Strings = std::vector<std::string>;
using Infos = Kernel::NetworkInfos;

// Scripts call the packages while the tests read and write the kernel's network infos directly.
// Requests that go to the host end up as text in `calls`.
class NetworkPackages : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        Start();
        infos = kernel().GetNetworkInfos();
        ASSERT_NE(infos, nullptr);
        // Done after Start(), so that each test begins with no servers and no current server,
        // whatever was in the infos by then.
        Clear();
        calls.clear();
    }
    void TearDown() override {
        // The callbacks hold a pointer to `calls`, which ends with the fixture, so they are
        // removed first.
        RemoveCallbacks();
        // TearDown() runs even when the assertion in SetUp() failed, in which case `infos` is
        // null.
        if (infos) Clear();
        ScriptAPITestHost::TearDown();
    }
    void Clear() {
        infos->oServers.RemoveAll();
        infos->iNetworkStatus = Infos::kStatusNone;
        // Key 0 stands for no server and no session.
        infos->iCurrentServer = infos->iCurrentSession = 0;
        infos->iCurrentServerStatus = infos->iCurrentSessionStatus = Infos::kConnectionNone;
        infos->fCurrentPingDelay = infos->fAveragePingDelay = 0.0f;
    }
    void InstallCallbacks() {
        // The lambdas capture nothing, so that they convert to plain function pointers; the list
        // they append to arrives through the data pointer. An entry reads like
        // "auth:url,login,password" or "host:4464".
        kernel().SetNetworkAuthenticateCallback(
            [](const String& url, const String& login, const String& password, void* data) {
                static_cast<Strings*>(data)->push_back(std::string("auth:") + url.GetBuffer() + "," +
                                                       login.GetBuffer() + "," + password.GetBuffer());
            },
            &calls);
        kernel().SetNetworkDisconnectCallback([](void* data) { static_cast<Strings*>(data)->push_back("disconnect"); },
                                              &calls);
        kernel().SetNetworkCreateHostCallback(
            [](uint16_t port, void* data) { static_cast<Strings*>(data)->push_back("host:" + std::to_string(port)); },
            &calls);
        kernel().SetNetworkSearchLANServerCallback(
            [](uint16_t port, void* data) { static_cast<Strings*>(data)->push_back("search:" + std::to_string(port)); },
            &calls);
    }
    void RemoveCallbacks() {
        kernel().SetNetworkAuthenticateCallback(nullptr, nullptr);
        kernel().SetNetworkDisconnectCallback(nullptr, nullptr);
        kernel().SetNetworkCreateHostCallback(nullptr, nullptr);
        kernel().SetNetworkSearchLANServerCallback(nullptr, nullptr);
    }
    // A server entry as the host publishes it, with sessions (name, users).
    void Publish(const char* server, std::vector<std::pair<const char*, uint32_t>> sessions) {
        // Only adds the entry to the list. A test that needs it as the current server sets the key
        // and the status itself.
        Kernel::ServerInfos entry;
        entry.sName = server;
        for (const auto& s : sessions) {
            Kernel::SessionInfos session;
            session.sName = s.first;
            session.iUserCount = s.second;
            // Sessions are keyed by the CRC-32 of their name, the same key iCurrentSession holds.
            // The CRC-32 of an empty name is 0, so an unnamed session gets key 0.
            entry.oSessions.Add(Crc32::Compute(s.first), session);
        }
        // Added last, once the entry holds all its sessions.
        infos->oServers.Add(Crc32::Compute(server), entry);
    }

    Infos* infos = nullptr;
    Strings calls;
};

// Asking for an unlisted server adds an entry for it, so "a" and "b" give a count of 2, and asking
// for "b" again adds none. Index -1 is read as 0, and an index past the end gives an empty name.
TEST_F(NetworkPackages, ServersAreListedByKeyAndTheCurrentServerIsARequest) {
    // CRC-32 of "b" (0x71BEEFF9) is below that of "a" (0xE8B7BE43).
    ExpectCases(R"({
        {"network.setCurrentServer", {"a"}, {}},
        {"network.getStatus", {}, {0}},
        {"network.setCurrentServer", {"b"}, {}},
        {"network.getServerCount", {}, {2}},
        {"network.getServerNameAt", {0}, {"b"}},
        {"network.getServerNameAt", {1}, {"a"}},
        {"network.getServerNameAt", {2}, {""}},
        {"network.getServerNameAt", {-1}, {"b"}},
        {"network.getCurrentServer", {}, {HANDLE(9)}},
        {"network.setCurrentServer", {"b"}, {}},
        {"network.getServerCount", {}, {2}},
    })");
    // The request records the key and marks the connection as pending. Nothing here connects, so
    // the status goes no further.
    EXPECT_EQ(infos->iCurrentServer, Crc32::Compute("b"));
    EXPECT_EQ(infos->iCurrentServerStatus, uint32_t(Infos::kConnectionPending));
    // Asks the host for the kind of the handle: 9 for a server, as 10 is for a session further
    // down.
    ASSERT_TRUE(Run("assert(host.kind(network.getCurrentServer()) == 9)")) << lastError;

    // "" is no server: key 0, no entry, and no handle for it.
    ExpectCases(R"({
        {"network.setCurrentServer", {""}, {}},
        {"network.getServerCount", {}, {2}},
        {"network.getCurrentServer", {}, {NIL}},
        {"network.setCurrentServer", {}, {}},
        {"network.getCurrentServer", {}, {NIL}},
    })");
    // Asking for the empty name still counts as a request: the key becomes 0, yet the status is
    // pending and not none.
    EXPECT_EQ(infos->iCurrentServer, 0u);
    EXPECT_EQ(infos->iCurrentServerStatus, uint32_t(Infos::kConnectionPending));
}

TEST_F(NetworkPackages, ServerDataIsReadOnlyThroughTheCurrentServer) {
    // "red" has a nonzero key and the unnamed session has key 0, so the listing order is the
    // reverse of the order given here.
    Publish("arena", {{"red", 3}, {"", 1}});
    infos->iCurrentServer = Crc32::Compute("arena");
    infos->iCurrentServerStatus = Infos::kConnectionConnected;
    // The fractions are chosen to tell truncation from rounding: 42.9 must read as 42 and 37.5 as
    // 37.
    infos->fCurrentPingDelay = 42.9f;
    infos->fAveragePingDelay = 37.5f;
    // Sessions by key: the unnamed one (key 0) comes first.
    ExpectCases(R"({
        {"server.getStatus", {network.getCurrentServer()}, {2}},
        {"server.getName", {network.getCurrentServer()}, {"arena"}},
        {"server.getCurrentPingDelay", {network.getCurrentServer()}, {42}},
        {"server.getAveragePingDelay", {network.getCurrentServer()}, {37}},
        {"server.getSessionCount", {network.getCurrentServer()}, {2}},
        {"server.getSessionNameAt", {network.getCurrentServer(), 0}, {""}},
        {"server.getSessionNameAt", {network.getCurrentServer(), 1}, {"red"}},
        {"server.getSessionNameAt", {network.getCurrentServer(), 2}, {""}},
        {"server.getSessionUserCountAt", {network.getCurrentServer(), 1}, {3}},
        {"server.getSessionUserCountAt", {network.getCurrentServer(), 2}, {0}},
        {"server.getCurrentSession", {network.getCurrentServer()}, {NIL}},
        {"server.getStatus", {NIL}, {0}},
        {"server.getName", {host.userdata(99999)}, {""}},
        {"server.getCurrentPingDelay", {host.other()}, {0}},
        {"server.getSessionCount", {host.user()}, {0}},
    })");

    // Ping delays truncate into 0..4294967295.
    const std::pair<float, double> delays[] = {{-3.0f, 0}, {5e9f, 4294967295.0}, {NAN, 0}, {7.99f, 7}};
    // Negative values and NaN give 0, and 5e9 stops at 4294967295, the largest unsigned 32-bit
    // value. Both delays get the same input, so one expected number serves for both.
    for (const auto& d : delays) {
        infos->fCurrentPingDelay = infos->fAveragePingDelay = d.first;
        // `result` is a global, because the check runs in a second chunk that could not see a
        // local.
        ASSERT_TRUE(Run("local h = network.getCurrentServer() "
                        "result = {server.getCurrentPingDelay(h), server.getAveragePingDelay(h)}"))
            << lastError;
        ASSERT_TRUE(Run("assert(result[1] == " + std::to_string(d.second) + " and result[2] == result[1], "
                        "tostring(result[1]))"))
            << lastError << " for " << d.first;
    }

    // With no current server, key 0 is current: an unresolved handle reads the stored values.
    infos->iCurrentServer = 0;
    // Pending reads as status 1. The name stays empty and the session count 0, because no entry is
    // listed under key 0.
    infos->iCurrentServerStatus = Infos::kConnectionPending;
    infos->fCurrentPingDelay = 12.5f;
    ExpectCases(R"({
        {"server.getStatus", {NIL}, {1}},
        {"server.getStatus", {host.userdata(99999)}, {1}},
        {"server.getCurrentPingDelay", {NIL}, {12}},
        {"server.getName", {NIL}, {""}},
        {"server.getSessionCount", {NIL}, {0}},
    })");
}

TEST_F(NetworkPackages, SessionsAreAskedForOnTheCurrentServerOnly) {
    Publish("arena", {{"red", 3}});
    // `old` keeps the handle of "lobby" after "arena" has become current. A session asked for
    // through it is refused with a warning, and the current session stays unset.
    ASSERT_TRUE(Run("network.setCurrentServer('lobby') old = network.getCurrentServer() "
                    "network.setCurrentServer('arena') server.setCurrentSession(old, 'blue')"))
        << lastError;
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "You must connect to a server in order to create or connect to a session"),
              1);
    EXPECT_EQ(infos->iCurrentSession, 0u);
    EXPECT_EQ(infos->iCurrentSessionStatus, uint32_t(Infos::kConnectionNone));

    // Case tables are built before their calls run: the session steps are a script.
    infos->iCurrentServerStatus = Infos::kConnectionConnected;
    // "blue" is not listed, so asking for it adds a second session beside "red"; asking for "red"
    // or the empty name adds none. A session handle reads a status only while its session is
    // current, so `blue` falls back to 0 once "red" is chosen. The empty name leaves no current
    // session.
    ASSERT_TRUE(Run(R"(
        local s = network.getCurrentServer()
        server.setCurrentSession(s, "blue")
        assert(server.getSessionCount(s) == 2)
        local blue = server.getCurrentSession(s)
        assert(host.kind(blue) == 10)
        assert(session.getStatus(blue) == session.kStatusPending)
        assert(session.getName(blue) == "blue")
        assert(session.getStatus(nil) == 0 and session.getName(s) == "")
        server.setCurrentSession(s, "red")
        assert(server.getSessionCount(s) == 2)
        assert(session.getName(server.getCurrentSession(s)) == "red")
        assert(session.getStatus(blue) == 0, "blue is no longer current")
        server.setCurrentSession(s, "")
        assert(server.getSessionCount(s) == 2)
        assert(server.getCurrentSession(s) == nil)
    )")) << lastError;
    // As with servers, the request for the empty name sets key 0 but still marks the session as
    // pending.
    EXPECT_EQ(infos->iCurrentSession, 0u);
    EXPECT_EQ(infos->iCurrentSessionStatus, uint32_t(Infos::kConnectionPending));

    // Key 0 is the current session now: an unresolved handle names it while
    // there is a current server, and nothing without one.
    infos->iCurrentSessionStatus = Infos::kConnectionConnected;
    // The status is that of the current session, but the name is empty, since no session is listed
    // under key 0.
    ExpectCases(R"({{"session.getStatus", {NIL}, {2}}, {"session.getName", {NIL}, {""}}})");
    infos->iCurrentServer = 0;
    ExpectCases(R"({{"session.getStatus", {NIL}, {0}}, {"session.getStatus", {host.userdata(5)}, {0}}})");
    // Still the one warning from the old handle: the requests made through the current server
    // logged none.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "You must connect to a server in order to create or connect to a session"),
              1);
}

TEST_F(NetworkPackages, OperationsReachTheHostsCallbacks) {
    InstallCallbacks();
    infos->iCurrentServerStatus = Infos::kConnectionConnected;
    // Ports are cut to 16 bits: 70000 becomes 70000 - 65536 = 4464, and -1 becomes 65535. NaN
    // gives 0, and so does 5e9, which is not wrapped to its remainder. A fraction is dropped, and
    // missing authentication arguments arrive as empty strings.
    ExpectCases(R"({
        {"network.authenticate", {"http://front.example", "ann", "secret"}, {}},
        {"network.getStatus", {}, {network.kStatusPending}},
        {"network.createServer", {70000}, {}},
        {"network.createServer", {-1}, {}},
        {"network.createServer", {0/0}, {}},
        {"network.createServer", {5e9}, {}},
        {"network.searchForServers", {network.kDefaultServerPort + 0.9}, {}},
        {"network.disconnect", {}, {}},
        {"network.getStatus", {}, {network.kStatusNone}},
        {"network.authenticate", {}, {}},
    })");
    // The order matters as much as the text: each script call must reach its callback once, in the
    // order it was made.
    EXPECT_EQ(calls, (Strings{"auth:http://front.example,ann,secret", "host:4464", "host:65535", "host:0", "host:0",
                              "search:5354", "disconnect", "auth:,,"}));
    // It was set to connected at the start of the test, so the calls above have reset it.
    EXPECT_EQ(infos->iCurrentServerStatus, uint32_t(Infos::kConnectionNone));
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(NetworkPackages, WithoutANetworkingSystemNothingChanges) {
    infos->iNetworkStatus = Infos::kStatusAuthenticated;
    infos->iCurrentServerStatus = Infos::kConnectionConnected;
    // No callbacks are installed in this test, which is how the kernel comes to have no networking
    // system. Each of the four calls must warn once.
    ASSERT_TRUE(Run("network.authenticate('u', 'l', 'p') network.disconnect() network.createServer(1) "
                    "network.searchForServers(1)"))
        << lastError;
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kNone, "Networking system not available..."), 4);
    // Unlike the run with callbacks, neither the authentication nor the disconnect may change the
    // status.
    EXPECT_EQ(infos->iNetworkStatus, uint32_t(Infos::kStatusAuthenticated));
    EXPECT_EQ(infos->iCurrentServerStatus, uint32_t(Infos::kConnectionNone));  // createServer resets it first
}

// Records the type and user of each flushed message.
bool TakeRecord(CommandBuffer* queue, void* data) {
    // Parsing starts at the queue's read position, since several records can follow each other in
    // one buffer. A header that cannot be read returns false and leaves the position where it was.
    const uint32_t at = queue->GetReadPosition();
    AIMessageRecord::View view;
    if (!AIMessageRecord::ReadHeader(queue->GetBuffer().GetData() + at, queue->GetSize() - at, view)) return false;
    // Stored as type, user and model name, so an event to user 7 reads "17:7:Host".
    static_cast<Strings*>(data)->push_back(std::to_string(view.type) + ":" + std::to_string(view.target0) + ":" +
                                           std::string(view.modelName));
    // Moves past the whole record and not just its header, so that the next call starts at the
    // next record.
    queue->SetReadPosition(at + view.totalSize);
    return true;
}

TEST_F(NetworkPackages, EventsGoToEachRemoteUserOfAConnectedServer) {
    // Only players marked as not local count as remote. The game's own user is local and must not
    // appear among the receivers.
    for (uint32_t id : {7u, 9u}) {
        GamePlayer* remote = game->CreatePlayer(id, kNextRuntimeID, kNextRuntimeID);
        ASSERT_NE(remote, nullptr);
        remote->SetLocal(false);
    }
    // Drops what creating the players logged, so that the empty log at the end speaks for the
    // events alone.
    LoggedLines().clear();
    Publish("arena", {});
    MessageManager* messages = game->GetMessageManager();
    Strings sent;
    messages->SetAIMessageFlushCallback(&TakeRecord, &sent);
    // Clears the list, sends one event and flushes at once, so the returned copy holds the records
    // of that event only. The queue has to be flushed, because the callback sees a message only
    // then.
    const auto send = [&](const char* server) {
        sent.clear();
        EXPECT_TRUE(Run(std::string("server.sendEvent(") + server + ", 'Host', 'onHit', 1, 'x')")) << lastError;
        messages->FlushAIMessages();
        return sent;
    };

    infos->iCurrentServer = Crc32::Compute("arena");
    infos->iCurrentServerStatus = Infos::kConnectionPending;
    EXPECT_EQ(send("network.getCurrentServer()"), Strings{});  // not connected yet
    infos->iCurrentServerStatus = Infos::kConnectionConnected;
    // One record for each remote user, in the order of their IDs.
    EXPECT_EQ(send("network.getCurrentServer()"), (Strings{"17:7:Host", "17:9:Host"}));
    EXPECT_EQ(send("nil"), Strings{});  // key 0 never names a connected server
    // A user handle is no server handle, so nothing is sent even though the server is connected.
    EXPECT_EQ(send("host.user()"), Strings{});
    infos->iCurrentServer = 0;
    // With no current server, nil matches the current key 0 and the status is still connected, yet
    // nothing is sent. This differs from the status and ping reads, which do answer in that case.
    EXPECT_EQ(send("nil"), Strings{});
    // The callback points to the local `sent`, so it is removed before the test returns.
    messages->SetAIMessageFlushCallback(nullptr, nullptr);
    EXPECT_TRUE(LoggedLines().empty());
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
