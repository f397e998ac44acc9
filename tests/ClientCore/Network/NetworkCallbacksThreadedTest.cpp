// The kernel's network callbacks, as scripts reach them through the kernel,
// against a loopback HTTP server answering with configuration documents, and
// the multiplayer manager's real LAN search and host.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkCallbacks.h"
#include "ClientCore/Network/NetworkHost.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINConnectionManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "HTTP/HTTPTestSupport.h"
#include "MultiplayerTestSupport.h"
#include "NetworkTestSupport.h"

using Tarvex::ClientCore::HTTPConnectionManager;
using Tarvex::ClientCore::NetworkHost;
using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::QVBINConnectionManager;
using Tarvex::ClientCore::Testing::MultiplayerSide;
using Tarvex::ClientCore::Testing::ScriptServerProcess;
using Tarvex::EngineCore::Array;
using Tarvex::EngineCore::Crc32;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::Log;
using Tarvex::EngineCore::String;
using Tarvex::EngineCore::XMLNode;

namespace {

class ConfigServer : public ScriptServerProcess {
public:
    ConfigServer()
        : ScriptServerProcess(TVX_SOURCE_DIR "/tests/ClientCore/Network/config_server.py",
                              Tarvex::ClientCore::Testing::ServedFolder()) {}
};

// A player's network manager started on the kernel, with the game manager and
// connection doubles, and a kernel record of its own.
struct Client : MultiplayerSide {
    Kernel::NetworkInfos record;
    Kernel* kernel = Kernel::GetInstance();
    Client() : MultiplayerSide(false, 0) {
        network.SetKernelNetworkInfosForTesting(&record);
        network.Init(kernel, &game);
        network.SetClientType(1);
    }
    ~Client() { network.SetKernelNetworkInfosForTesting(nullptr); }
    NetworkManager::NetworkInfos& Infos() { return *network.GetNetworkInfos(); }
    // Runs frames until the pending network status ends.
    bool Answered(double seconds = 15.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (Infos().iNetworkStatus == 1 && std::chrono::steady_clock::now() < end) {
            network.RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Infos().iNetworkStatus != 1;
    }
    // An attribute of the Echo element of the last document.
    std::string Echo(const char* name) {
        const XMLNode* root = game.xml.GetDocument()->RootElement();
        const XMLNode* echo = root ? root->FirstChildElement("Echo") : nullptr;
        const char* value = echo ? echo->Attribute(name) : nullptr;
        return value ? value : "<none>";
    }
};

uint16_t FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

TEST(NetworkCallbacksThreaded, AuthenticateAgainstALoopbackServer) {
    ConfigServer server;
    ASSERT_NE(server.GetPort(), 0);
    Client c;
    HTTPConnectionManager* http = c.network.GetHTTPConnectionManager();
    ASSERT_NE(http, nullptr);

    // Empty address, no authenticate server known: the tables are cleared, nothing is sent.
    c.Infos().oServers.AddEmpty(9);
    c.record.oServers.AddEmpty(9);
    c.Infos().iCurrentServer = 9;
    c.kernel->NetworkAuthenticate(String(), String("ann"), String("pw"));
    EXPECT_EQ(c.Infos().oServers.GetCount(), 0u);
    EXPECT_EQ(c.record.oServers.GetCount(), 0u);
    EXPECT_EQ(c.Infos().iCurrentServer, 0u);
    EXPECT_EQ(c.Infos().iNetworkStatus, 0u);
    EXPECT_EQ(http->GetRequestInQueueCount(), 0u);

    // The password arrives intact; the answer authenticates user 42.
    const std::string url = server.Url("/auth");
    c.kernel->NetworkAuthenticate(String(url.c_str()), String("ann"), String("p&w=1%"));
    EXPECT_EQ(c.Infos().iNetworkStatus, 1u);
    EXPECT_EQ(c.Infos().iAuthenticateServer, Crc32::Compute(url.c_str()));
    ASSERT_TRUE(c.Answered());
    EXPECT_EQ(c.Infos().iNetworkStatus, 2u);
    EXPECT_EQ(c.Echo("login"), "ann");
    EXPECT_EQ(c.Echo("pwd"), "p&w=1%");
    EXPECT_EQ(c.Echo("cookie"), "");
    EXPECT_EQ(c.game.iLocal, 42u);
    EXPECT_NE(c.Infos().oServers.GetValue(Crc32::Compute("alpha")), nullptr);
    c.network.RunOneFrame();
    EXPECT_EQ(c.record.iNetworkStatus, 2u);  // published to the scripts

    // A second authentication (the known server) sends back the first answer's cookie.
    c.kernel->NetworkAuthenticate(String(), String("ann"), String("x"));
    ASSERT_TRUE(c.Answered());
    EXPECT_EQ(c.Echo("cookie").rfind("session=s1", 0), 0u) << c.Echo("cookie");

    // Relative addresses go to the root URL's host.
    c.network.SetHTTPRootURL(String(server.Url("/root/index.html").c_str()));
    for (const auto& relative : {std::pair<const char*, const char*>{"/top", "/top"}, {"sub", "/root/sub"}}) {
        c.kernel->NetworkAuthenticate(String(relative.first), String("bo"), String("y"));
        ASSERT_TRUE(c.Answered());
        EXPECT_EQ(c.Echo("path"), relative.second);
    }

    // A refused user ends the authentication at 0.
    c.kernel->NetworkAuthenticate(String(url.c_str()), String("nobody"), String("y"));
    ASSERT_TRUE(c.Answered());
    EXPECT_EQ(c.Infos().iNetworkStatus, 0u);

    // Disconnect keeps the authenticate id and forgets every HTTP server and cookie.
    c.record.sPlayerEnvironmentURL = "http://e";
    const uint32_t authenticate = c.Infos().iAuthenticateServer;
    c.connections.hosts.clear();
    c.kernel->NetworkDisconnect();
    EXPECT_EQ(c.Infos().iAuthenticateServer, authenticate);
    EXPECT_EQ(c.Infos().oHTTPServers.GetCount(), 0u);
    EXPECT_EQ(c.Infos().oServers.GetCount(), 0u);
    EXPECT_TRUE(c.record.sPlayerEnvironmentURL.IsEmpty());
    EXPECT_EQ(c.record.iNetworkStatus, 0u);
    ASSERT_FALSE(c.connections.hosts.empty());
    EXPECT_EQ(c.connections.hosts[0], (std::pair<std::string, uint16_t>{"", 0xFFFF}));
    // So the next authentication goes out without a cookie.
    c.kernel->NetworkAuthenticate(String(url.c_str()), String("ann"), String("z"));
    ASSERT_TRUE(c.Answered());
    EXPECT_EQ(c.Echo("cookie"), "");
}

std::vector<std::string> gOpened;

TEST(NetworkCallbacksThreaded, SearchCreateHostOpenAddressAndUnregistering) {
    gOpened.clear();  // a repeated run starts afresh
    NetworkHost::SetAddressSource([](String* name, Array<uint32_t>* addresses) {
        *name = "box";
        addresses->Add(0x7F000001u);
        return true;
    });
    QVBINConnectionManager::SetLANRangeRule([](uint32_t address, uint32_t* network, uint32_t* first, uint32_t* last) {
        if ((address >> 24) != 127) return false;
        *network = 0x7F000000u;
        *first = 1;
        *last = 4;
        return true;
    });
    QVBINConnectionManager::SetLANSearchWaits(2.0f, 2.0f, 0.0f);
    {
        Client c;
        // Search: the lists empty at once, pending until the search ends.
        c.Infos().oServers.AddEmpty(3);
        c.record.oServers.AddEmpty(3);
        c.kernel->NetworkSearchLANServer(FreeLoopbackPort());
        EXPECT_EQ(c.Infos().iNetworkStatus, 1u);
        EXPECT_EQ(c.Infos().oServers.GetCount(), 0u);
        EXPECT_EQ(c.record.oServers.GetCount(), 0u);
        ASSERT_TRUE(c.Answered(20.0));
        EXPECT_EQ(c.Infos().iNetworkStatus, 3u);

        // Create host: the multiplayer manager becomes a server on the port.
        QVBINConnectionManager* bin = c.network.GetBINConnectionManager();
        uint16_t port = 0;
        for (int attempt = 0; attempt < 5 && !bin->IsServer(); ++attempt) {
            port = FreeLoopbackPort();
            c.kernel->NetworkCreateHost(port);
        }
        ASSERT_TRUE(bin->IsServer());
        EXPECT_EQ(bin->GetListenerPort(), port);

        // Open address: the HTTP manager hands it to the host's callback.
        c.network.GetHTTPConnectionManager()->SetHTTPOpenUrlTargetCallbackEx(
            [](const char* address, const char* target, void*) { gOpened.push_back(std::string(address) + "|" + target); },
            nullptr);
        c.kernel->OpenURL(String("http://example.test/a"), String("_blank"));
        EXPECT_EQ(gOpened, std::vector<std::string>{"http://example.test/a|_blank"});
    }
    // Once the manager is gone the kernel answers for itself.
    struct Warnings {
        static void Keep(int32_t, const char* text) { texts().push_back(text); }
        static std::vector<std::string>& texts() {
            static std::vector<std::string> t;
            return t;
        }
    };
    Warnings::texts().clear();
    Log::SetWarningCallback(&Warnings::Keep);
    Kernel::GetInstance()->NetworkAuthenticate(String("http://x"), String("a"), String("b"));
    Kernel::GetInstance()->NetworkSearchLANServer(1);
    Log::SetWarningCallback(nullptr);
    ASSERT_EQ(Warnings::texts().size(), 2u);
    EXPECT_EQ(Warnings::texts()[0], "Networking system not available...");

    QVBINConnectionManager::SetLANRangeRule(nullptr);
    QVBINConnectionManager::SetLANSearchWaits(15.0f, 30.0f, 1.0f);
    NetworkHost::SetAddressSource(nullptr);
}

// Authentication data over its bounds (a script's login or password of
// hundreds of kilobytes) is refused before any work: a warning, no request,
// the status back to none. At the bounds the request goes out.
TEST(NetworkCallbacksThreaded, OverlongAuthenticationDataIsRefusedFirst) {
    using Tarvex::ClientCore::kMaxAuthenticateAddressLength;
    using Tarvex::ClientCore::kMaxAuthenticateCredentialLength;
    struct Case {
        size_t address, login, password;
        bool sent;
    } cases[] = {
        {8, kMaxAuthenticateCredentialLength + 1, 1, false},
        {8, 1, kMaxAuthenticateCredentialLength + 1, false},
        {kMaxAuthenticateAddressLength + 1, 1, 1, false},
        {8, kMaxAuthenticateCredentialLength, kMaxAuthenticateCredentialLength, true},
    };
    for (const Case& c : cases) {
        Tarvex::ClientCore::Testing::LogRecorder log;
        Client client;
        client.Infos().iNetworkStatus = 2;
        const std::string address = "http://" + std::string(c.address - 7, 'h');
        client.kernel->NetworkAuthenticate(String(address.c_str()), String(std::string(c.login, 'A').c_str()),
                                           String(std::string(c.password, 'B').c_str()));
        HTTPConnectionManager* http = client.network.GetHTTPConnectionManager();
        EXPECT_EQ(http->GetRequestInQueueCount(), c.sent ? 1u : 0u) << c.address << " " << c.login;
        EXPECT_EQ(http->GetPostBuffer().GetSize(), 0u);
        EXPECT_EQ(client.Infos().iNetworkStatus, c.sent ? 1u : 0u);
        EXPECT_EQ(log.CountWarnings("Authentication refused"), c.sent ? 0u : 1u);
        http->Reset(false);
    }
}

// The callbacks do nothing without their manager or the connection manager they need.
TEST(NetworkCallbacksThreaded, NothingWithoutAManager) {
    using namespace Tarvex::ClientCore;
    ConnectionNetworkAuthenticate(String("http://x"), String(), String(), nullptr);
    SearchLANServer(1, nullptr);
    CreateHost(1, nullptr);
    ConnectionNetworkDisconnect(nullptr);
    ConnectionOpenURL(String("http://x"), String(), nullptr);
    NetworkManager bare;  // no connection managers
    bare.GetNetworkInfos()->iCurrentServer = 5;
    ConnectionNetworkAuthenticate(String("http://x"), String(), String(), &bare);
    SearchLANServer(1, &bare);
    ConnectionNetworkDisconnect(&bare);
    EXPECT_EQ(bare.GetNetworkInfos()->iCurrentServer, 5u);
    EXPECT_EQ(bare.GetNetworkInfos()->iNetworkStatus, 0u);
}

}  // namespace
