/*
 * Checks how a network manager trades state with the record that scripts read and write in the
 * kernel. The first four tests fill that record, the manager's own infos or both, call
 * UpdateNetworkInfos or Reset, and compare the two sides: requests travel from the record to the
 * manager, learnt state travels back. The connection double shows which hosts were asked for and
 * which frames were queued, so no server is needed. The last two tests start plain managers to
 * check the proxy settings and the frame magic, which depend on process-wide state and so end by
 * setting it again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "MultiplayerTestSupport.h"

using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::Testing::Codes;
using Tarvex::ClientCore::Testing::MultiplayerSide;
using Tarvex::EngineCore::Crc32;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::String;

namespace {

// A client whose scripts write the kernel's record.
struct ScriptedSide : MultiplayerSide {
    Kernel::NetworkInfos kernel;
    ScriptedSide() : MultiplayerSide(false, 6) { network.SetKernelNetworkInfosForTesting(&kernel); }
    // The record is a member of this derived struct and dies before the base's network manager, so
    // the manager must stop using it first.
    ~ScriptedSide() { network.SetKernelNetworkInfosForTesting(nullptr); }
    // What "setCurrentServer" does.
    void SetCurrentServer(const char* name) {
        // The id is the checksum of the whole name, port included, so "myserver:6000" and
        // "myserver" are two different servers.
        const uint32_t id = Crc32::Compute(name);
        kernel.iCurrentServer = id;
        // An id of 0 adds no entry, and a known server keeps its entry along with the sessions
        // already in it.
        if (id && !kernel.oServers.GetValue(id)) {
            kernel.oServers.AddEmpty(id);
            kernel.oServers.GetValue(id)->sName = name;
        }
        // Status 1 marks a request still to be fulfilled; the tests below use 2 for a connected
        // server.
        kernel.iCurrentServerStatus = 1;
    }
    // What "setCurrentSession" does with the current server.
    void SetCurrentSession(const char* name) {
        const uint32_t id = Crc32::Compute(name);
        kernel.iCurrentSession = id;
        kernel.iCurrentSessionStatus = 1;
        // The current server must already be in the kernel's table, so call SetCurrentServer
        // first.
        auto& sessions = kernel.oServers.GetValue(kernel.iCurrentServer)->oSessions;
        if (!sessions.GetValue(id)) {
            sessions.AddEmpty(id);
            sessions.GetValue(id)->sName = name;
        }
    }
};

TEST(NetworkManagerInfos, ServerRequestsConnectOnceAndSessionsWait) {
    ScriptedSide side;
    NetworkManager::NetworkInfos& n = *side.network.GetNetworkInfos();
    side.SetCurrentServer("myserver:6000");
    side.network.UpdateNetworkInfos();
    // The table key comes from the full name, while the entry holds address and port apart, as the
    // next checks show.
    const uint32_t id = Crc32::Compute("myserver:6000");
    ASSERT_NE(n.oServers.GetValue(id), nullptr);
    EXPECT_STREQ(n.oServers.GetValue(id)->sAddress.GetBuffer(), "myserver");
    EXPECT_EQ(n.oServers.GetValue(id)->iPort, 6000);
    EXPECT_EQ(n.iCurrentServer, id);
    EXPECT_EQ(n.iCurrentServerStatus, 1u);
    // The double only records the host and nothing answers, so the status stays at 1 on both
    // sides.
    EXPECT_EQ(side.kernel.iCurrentServerStatus, 1u);
    ASSERT_EQ(side.connections.hosts.size(), 1u);
    EXPECT_EQ(side.connections.hosts[0], (std::pair<std::string, uint16_t>{"myserver", 6000}));

    // The same server again: no new connection.
    side.SetCurrentServer("myserver:6000");
    // The script call has set the kernel status to 1 again, yet the server is the manager's
    // current one already, so hosts stays at one entry.
    side.network.UpdateNetworkInfos();
    EXPECT_EQ(side.connections.hosts.size(), 1u);

    // A session asked while the server is not connected waits.
    side.SetCurrentSession("lobby");
    side.network.UpdateNetworkInfos();
    // The kernel keeps the request pending so that a later update can take it up; until then the
    // manager has no session and no frame is queued.
    EXPECT_EQ(side.kernel.iCurrentSessionStatus, 1u);
    EXPECT_EQ(n.iCurrentSession, 0u);
    EXPECT_EQ(side.connections.buffer->GetSystemQueue().GetSize(), 0u);
    // Connected: the join goes out (with the registration behind it).
    n.iCurrentServerStatus = 2;
    // The script does not ask again: the request left pending in the kernel's record is enough.
    side.network.UpdateNetworkInfos();
    EXPECT_EQ(n.iCurrentSession, Crc32::Compute("lobby"));
    EXPECT_EQ(side.kernel.iCurrentSessionStatus, 1u);
    // Pairs are (code, user): 1 is the join and 4 the registration, both for user 6, the id
    // ScriptedSide gives its side. No reply is simulated, which is why the kernel's session status
    // is still 1.
    EXPECT_EQ(Codes(side.connections.buffer->GetSystemQueue().GetBuffer()),
              (std::vector<std::pair<uint32_t, uint32_t>>{{1, 6}, {4, 6}}));
}

TEST(NetworkManagerInfos, LearntStateReachesTheKernel) {
    ScriptedSide side;
    NetworkManager::NetworkInfos& n = *side.network.GetNetworkInfos();
    // A server this side learnt (a LAN search), connected, with sessions and pings.
    n.oServers.AddEmpty(50);
    n.oServers.GetValue(50)->sName = "found";
    n.oServers.GetValue(50)->oSessions.AddEmpty(7);
    n.oServers.GetValue(50)->oSessions.GetValue(7)->sName = "alpha";
    n.oServers.GetValue(50)->oSessions.GetValue(7)->iUserCount = 3;
    // The two delays differ so that a mix-up between current and average would show.
    n.oServers.GetValue(50)->fPingDelay = 0.25f;
    n.oServers.GetValue(50)->fAveragePingDelay = 0.5f;
    n.iCurrentServer = 50;
    n.iCurrentServerStatus = 2;
    n.iNetworkStatus = 3;
    side.kernel.sPlayerEnvironmentURL = "http://env.test/save.php";
    // A single update works in both directions: the server table, statuses and delays go to the
    // kernel, and the environment URL comes from it.
    side.network.UpdateNetworkInfos();
    ASSERT_NE(side.kernel.oServers.GetValue(50), nullptr);
    EXPECT_STREQ(side.kernel.oServers.GetValue(50)->sName.GetBuffer(), "found");
    EXPECT_EQ(side.kernel.iNetworkStatus, 3u);
    EXPECT_EQ(side.kernel.iCurrentServerStatus, 2u);
    ASSERT_NE(side.kernel.oServers.GetValue(50)->oSessions.GetValue(7), nullptr);
    EXPECT_EQ(side.kernel.oServers.GetValue(50)->oSessions.GetValue(7)->iUserCount, 3u);
    // The kernel has one pair of delays, filled from the entry of the current server, here 50.
    EXPECT_FLOAT_EQ(side.kernel.fCurrentPingDelay, 0.25f);
    EXPECT_FLOAT_EQ(side.kernel.fAveragePingDelay, 0.5f);
    // The URL is identified by its checksum, as server names are, and the same id serves as
    // environment server, data server and table key.
    const uint32_t environment = Crc32::Compute("http://env.test/save.php");
    EXPECT_EQ(n.iEnvironmentServer, environment);
    EXPECT_EQ(n.iDataServer, environment);
    // The double starts at mode 0, so a 1 here can only come from the update.
    EXPECT_EQ(side.game.iTransferMode, 1);
    ASSERT_NE(n.oHTTPServers.GetValue(environment), nullptr);
    EXPECT_STREQ(n.oHTTPServers.GetValue(environment)->sAddress.GetBuffer(), "http://env.test/save.php");
    // The server is connected already and the script asked for no other, so no host is set.
    EXPECT_TRUE(side.connections.hosts.empty());
}

TEST(NetworkManagerInfos, ResetKeepsTheAuthenticateServer) {
    for (bool restart : {true, false}) {
        SCOPED_TRACE(restart);
        ScriptedSide side;
        NetworkManager::NetworkInfos& n = *side.network.GetNetworkInfos();
        // No server entry has this id: what must survive the reset is the bare number.
        n.iAuthenticateServer = 99;
        n.oServers.AddEmpty(50);
        n.iCurrentServer = 50;
        n.iCurrentServerStatus = 2;
        // Both sides are filled because Reset has to empty both; leftovers on one could come back
        // through the next update.
        side.kernel.oServers.AddEmpty(50);
        side.kernel.iCurrentServer = 50;
        side.network.Reset(restart);
        // Reset(false) leaves the manager suspended, Reset(true) leaves it running; the clearing
        // checked below is the same for both.
        EXPECT_EQ(side.network.IsSuspended(), !restart);
        EXPECT_EQ(n.iAuthenticateServer, 99u);
        EXPECT_EQ(n.oServers.GetCount(), 0u);
        EXPECT_EQ(n.iCurrentServer, 0u);
        EXPECT_EQ(side.kernel.oServers.GetCount(), 0u);
        EXPECT_EQ(side.kernel.iCurrentServer, 0u);
    }
}

TEST(NetworkManagerInfos, SteadyFramesAllocateNothing) {
    ScriptedSide side;
    NetworkManager::NetworkInfos& n = *side.network.GetNetworkInfos();
    // Connected to a learnt server with a session, an environment URL set.
    n.oServers.AddEmpty(50);
    n.oServers.GetValue(50)->sName = "found";
    n.oServers.GetValue(50)->oSessions.AddEmpty(7);
    n.oServers.GetValue(50)->oSessions.GetValue(7)->sName = "alpha";
    n.iCurrentServer = 50;
    n.iCurrentServerStatus = 2;
    side.kernel.sPlayerEnvironmentURL = "http://env.test/save.php";
    side.network.UpdateNetworkInfos();  // learns what there is to learn
    // Counted after the first update, which may allocate while it copies the server, the session
    // and the URL.
    const int64_t count = Tarvex::EngineCore::Memory::GetAllocCount();
    const int64_t bytes = Tarvex::EngineCore::Memory::GetAllocSize();
    for (int frame = 0; frame < 1000; ++frame) {
        side.network.UpdateNetworkInfos();
        // Asserted inside the loop so that the test stops at the first frame that changes the
        // count and prints its number.
        ASSERT_EQ(Tarvex::EngineCore::Memory::GetAllocCount(), count) << frame;
    }
    EXPECT_EQ(Tarvex::EngineCore::Memory::GetAllocSize(), bytes);
    // After 1001 updates the session is still there once, so repeated merging adds no duplicate.
    EXPECT_EQ(side.kernel.oServers.GetValue(50)->oSessions.GetCount(), 1u);
}

TEST(NetworkManagerInfos, SocksSettingsFollowTheEnvironment) {
    const char* saved = std::getenv("ALL_PROXY");
    // Copied before the first setenv, which may invalidate the text getenv returned; afterwards
    // `saved` only tells whether the variable existed.
    const std::string keep = saved ? saved : "";
    const struct {
        const char* value;
        const char* host;
        int32_t port;
    } cases[] = {
        {"socks4://10.1.2.3:1090", "10.1.2.3", 1090},
        {"socks://proxy.test", "proxy.test", 1080},  // no port named: the SOCKS default
        {"http://web.test:3128", "", 1080},          // not SOCKS: no proxy
        {"", "", 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("ALL_PROXY", c.value, 1);
        // A new manager for each case, created once the variable is set, so no proxy carries over
        // from the case before.
        NetworkManager network;
        ASSERT_TRUE(network.Init(nullptr, nullptr));
        // Starts from values no case expects, so GetProxy must write both, including the empty
        // host and port 1080 when there is no proxy.
        String host("x");
        int32_t port = 0;
        network.GetProxy(&host, &port);
        EXPECT_STREQ(host.GetBuffer(), c.host);
        EXPECT_EQ(port, c.port);
    }
    // An unset variable is removed again instead of being left empty, as the two differ for
    // whoever reads the environment later.
    if (saved)
        setenv("ALL_PROXY", keep.c_str(), 1);
    else
        unsetenv("ALL_PROXY");
}

TEST(NetworkManagerInfos, MagicFollowsTheKernelMode) {
    NetworkManager network;
    ASSERT_TRUE(network.Init(Kernel::GetInstance(), nullptr));
    // Init has picked the magic from the kernel's mode. Exactly four bytes are compared, the
    // length MakeFrame copies too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Tarvex::ClientCore::BINFrame::GetMagic()), 4),
              Kernel::GetInstance()->GetMode() == Kernel::kModeEditor ? "QMS3" : "QMN3");
    EXPECT_NE(network.GetBINConnectionManager(), nullptr);
    EXPECT_NE(network.GetHTTPConnectionManager(), nullptr);
    // The magic is shared by the whole process, so it is set to a fixed value for the tests that
    // run after this one.
    Tarvex::ClientCore::BINFrame::SetMagic("QMN3");
}

}  // namespace
