// The SOCKS 4 exchange against a small proxy written in Python, started on
// loopback by each test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/NetworkRequest.h"
#include "NetworkTestSupport.h"

using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::NetworkRequest;
using Tarvex::ClientCore::Testing::ClosedLoopbackPort;
using Tarvex::ClientCore::Testing::FakeClock;
using Tarvex::ClientCore::Testing::FakeResolver;
using Tarvex::EngineCore::String;

namespace {

// The proxy process in one mode; the port it listens on is read at start.
class PythonProxy {
public:
    explicit PythonProxy(const char* mode) {
        const std::string command =
            std::string("python3 ") + TVX_SOURCE_DIR "/tests/ClientCore/Network/socks4_proxy.py " + mode;
        pProcess = popen(command.c_str(), "r");
        const std::string line = ReadLine();
        iPort = uint16_t(std::atoi(line.c_str()));
    }
    ~PythonProxy() {
        if (pProcess) pclose(pProcess);
    }
    uint16_t GetPort() const { return iPort; }
    // The request the proxy received, in hex (waits for the proxy to print it).
    std::string ReadLine() {
        char line[1024] = {};
        if (!pProcess || !fgets(line, sizeof(line), pProcess)) return "";
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

private:
    FILE* pProcess = nullptr;
    uint16_t iPort = 0;
};

// A request whose direct attempt is refused, owned by a manager that names the proxy.
struct ProxiedRequest {
    NetworkManager owner;
    NetworkRequest request;
    ProxiedRequest(const PythonProxy& proxy, const char* host, uint16_t port) {
        owner.SetProxy("127.0.0.1", proxy.GetPort());
        request.SetOwner(&owner);
        request.SetHost(host);
        request.SetPort(port);
    }
};

std::string Hex(uint16_t port) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04x", port);
    return text;
}

TEST(NetworkRequestSocks, GrantedThroughAThreeByteReply) {
    PythonProxy proxy("grant");
    ASSERT_NE(proxy.GetPort(), 0);
    const uint16_t closed = ClosedLoopbackPort();
    ProxiedRequest c(proxy, "127.0.0.1", closed);
    ASSERT_TRUE(c.request.Connect());
    EXPECT_TRUE(c.request.IsConnected());
    EXPECT_FALSE(c.request.IsUnreachable());
    EXPECT_NE(c.request.GetSocket(), -1);
    // 4, CONNECT, the port most significant byte first, 127.0.0.1, the empty user id.
    EXPECT_EQ(proxy.ReadLine(), "0401" + Hex(closed) + "7f00000100");
    EXPECT_TRUE(c.owner.TakePendingWarning().IsEmpty());
    c.request.Stop();
}

TEST(NetworkRequestSocks, UnresolvedPeerIsNamedToTheProxy) {
    PythonProxy proxy("grant");
    ASSERT_NE(proxy.GetPort(), 0);
    FakeResolver resolver({{"peer.test", 0}});
    ProxiedRequest c(proxy, "peer.test", 6000);
    ASSERT_TRUE(c.request.Connect());
    // 0.0.0.0 is never tried directly; the name and its zero byte replace it.
    EXPECT_EQ(proxy.ReadLine(), "04011770" + std::string("706565722e74657374") + "0000");
    c.request.Stop();
}

TEST(NetworkRequestSocks, RefusalLeavesThePendingWarning) {
    PythonProxy proxy("deny");
    ASSERT_NE(proxy.GetPort(), 0);
    ProxiedRequest c(proxy, "127.0.0.1", ClosedLoopbackPort());
    EXPECT_FALSE(c.request.Connect());
    EXPECT_TRUE(c.request.IsUnreachable());
    EXPECT_EQ(c.request.GetSocket(), -1);
    EXPECT_STREQ(c.owner.TakePendingWarning().GetBuffer(), "Proxy NetworkRequest Denied");
}

TEST(NetworkRequestSocks, ClosingOrSilentProxyFailsWithinTheBound) {
    for (const char* mode : {"close", "silent"}) {
        FakeClock clock;
        PythonProxy proxy(mode);
        ASSERT_NE(proxy.GetPort(), 0) << mode;
        ProxiedRequest c(proxy, "127.0.0.1", ClosedLoopbackPort());
        ASSERT_TRUE(c.request.StartConnect()) << mode;
        NetworkRequest::ConnectResult result = NetworkRequest::kConnectPending;
        // The test clock stands still: a closing proxy fails by itself.
        for (int step = 0; step < 30 && result == NetworkRequest::kConnectPending; ++step)
            result = c.request.FinishConnect(10);
        if (std::string(mode) == "silent") {
            EXPECT_EQ(result, NetworkRequest::kConnectPending);
            clock.Advance(c.request.GetProxyTimeout() - 1.0f);
            EXPECT_EQ(c.request.FinishConnect(10), NetworkRequest::kConnectPending);
            clock.Advance(1.5f);
            result = c.request.FinishConnect(10);
        }
        EXPECT_EQ(result, NetworkRequest::kConnectFailed) << mode;
        EXPECT_EQ(c.request.GetSocket(), -1) << mode;
        EXPECT_TRUE(c.request.IsUnreachable()) << mode;
        EXPECT_TRUE(c.owner.TakePendingWarning().IsEmpty()) << mode;
    }
}

}  // namespace
