/*
 * Runs the address, URL, server-entry and state functions of NetworkManager and compares what they
 * return or log. The address tests send tables of inputs through one manager, so no row may depend
 * on what an earlier row left behind. The root URL, server-entry and pending-warning tests do the
 * opposite: they build on what the manager keeps between calls, so the order of their steps
 * matters. The current-IP test puts its own address source into NetworkHost and takes it out again
 * at the end.
 */
#include "ClientCore/Network/NetworkManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientCore/Network/NetworkHost.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "NetworkTestSupport.h"

using Tarvex::ClientCore::NetworkHost;
using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::Testing::LogRecorder;
using Tarvex::EngineCore::Array;
using Tarvex::EngineCore::Crc32;
using Tarvex::EngineCore::String;

namespace {

// Copies into a std::string so that EXPECT_EQ compares the characters, where two plain char
// pointers would be compared as addresses.
std::string Text(const String& s) { return s.GetBuffer(); }

// The scheme may be missing, and a URL without a port gives 80. A colon after the host with no
// usable number behind it gives 0 instead: nothing at all, "8o", or 99999, which is above the
// highest port, 65535.
TEST(NetworkManagerAddresses, GetHTTPHostName) {
    struct Case {
        const char* url;
        const char* host;
        int32_t port;
    } cases[] = {
        {"http://10.1.2.3:8080/a/b", "10.1.2.3", 8080},
        {"http://10.1.2.3", "10.1.2.3", 80},
        {"http://h/x", "h", 80},
        {"10.1.2.3:81/x", "10.1.2.3", 81},
        {"http://host:/x", "host", 0},
        {"http://host:8o/x", "host", 0},
        {"http://host:99999/x", "host", 0},
        {"http://host/a:90", "host", 80},  // a ":" in the path is not a port
    };
    NetworkManager manager;
    for (const Case& c : cases) {
        // Neither starting value is an expected result, so a call that left host or port untouched
        // would fail its row.
        String host("unchanged");
        int32_t port = -5;
        manager.GetHTTPHostName(c.url, host, port);
        EXPECT_EQ(Text(host), c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

// The default port here is 5354, not the 80 of GetHTTPHostName. It applies when there is no colon,
// even for an empty address; a colon with nothing behind it gives 0.
TEST(NetworkManagerAddresses, BuildHostName) {
    struct Case {
        const char* address;
        const char* host;
        int32_t port;
    } cases[] = {
        {"10.0.0.2", "10.0.0.2", 5354},
        {"myserver:6000", "myserver", 6000},
        {"myserver:", "myserver", 0},
        {"", "", 5354},
    };
    NetworkManager manager;
    for (const Case& c : cases) {
        String host;
        int32_t port = -5;
        manager.BuildHostName(c.address, host, port);
        EXPECT_EQ(Text(host), c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
}

TEST(NetworkManagerAddresses, BuildValidUrl) {
    struct Case {
        const char* url;
        const char* base;
        const char* expected;
    } cases[] = {
        {"http://other/x.qvk", "http://host/games/g.qvk", "http://other/x.qvk"},
        {"ftp://a/b", "", "ftp://a/b"},
        {"a.xml", "http://host/games/", "http://host/games/a.xml"},
        {"/data/a.xml", "http://host/games/g.qvk", "http://host/data/a.xml"},
        {"/data/a.xml", "http://h/games/g.qvk", "http://h/data/a.xml"},   // one-letter host
        {"/data/a.xml", "http://ab/games/g.qvk", "http://ab/data/a.xml"},  // two letters
        {"/data/a.xml", "http://host", "http://host/data/a.xml"},         // base without a path
        {"a.xml", "", "a.xml"},  // no base and no root: unchanged
    };
    NetworkManager manager;
    for (const Case& c : cases) EXPECT_EQ(Text(manager.BuildValidUrl(c.url, c.base)), c.expected) << c.url;

    // Without a base, the root URL serves.
    manager.SetHTTPRootURL("http://root.example/games/pack.qvk");
    EXPECT_EQ(Text(manager.BuildValidUrl("a.xml", "")), "http://root.example/games/a.xml");
    EXPECT_EQ(Text(manager.BuildValidUrl("/b.xml", "")), "http://root.example/b.xml");
    // A base that is given wins over the root URL.
    EXPECT_EQ(Text(manager.BuildValidUrl("/b.xml", "http://x/y/")), "http://x/b.xml");
}

TEST(NetworkManagerAddresses, HTTPRootURL) {
    LogRecorder log;
    NetworkManager manager;
    manager.SetHTTPRootURLIfEmpty("file:///home/u/pack.qvk");  // not http: ignored
    EXPECT_TRUE(manager.GetHTTPRootURL().IsEmpty());
    // The scheme is matched without regard to case but stored as written, and the file name after
    // the last "/" is cut off.
    manager.SetHTTPRootURLIfEmpty("HTTP://host/games/pack.qvk");
    EXPECT_EQ(Text(manager.GetHTTPRootURL()), "HTTP://host/games/");
    manager.SetHTTPRootURLIfEmpty("http://other/x/y.qvk");  // the first call wins
    EXPECT_EQ(Text(manager.GetHTTPRootURL()), "HTTP://host/games/");
    // The plain setter also ignores a URL that is not http and keeps the old root.
    manager.SetHTTPRootURL("file://other/x/y.qvk");
    EXPECT_EQ(Text(manager.GetHTTPRootURL()), "HTTP://host/games/");
    manager.SetHTTPRootURL("http://other/x/y.qvk");
    EXPECT_EQ(Text(manager.GetHTTPRootURL()), "http://other/x/");
    // Two of the five calls changed the root, and the ignored ones logged nothing.
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0], "change Source Page to HTTP://host/games/ ");
}

TEST(NetworkManagerInfos, ServerEntriesOfTheConfiguredIds) {
    NetworkManager manager;
    NetworkManager::NetworkInfos& infos = *manager.GetNetworkInfos();
    using Getter = NetworkManager::ServerInfos* (NetworkManager::NetworkInfos::*)();
    // Pairs each id field with the getter that reads it, through member pointers, so both kinds of
    // server go through the same checks.
    struct Case {
        const char* name;
        uint32_t NetworkManager::NetworkInfos::*id;
        Getter get;
    } cases[] = {
        {"authenticate", &NetworkManager::NetworkInfos::iAuthenticateServer,
         &NetworkManager::NetworkInfos::GetAuthenticateServer},
        {"environment", &NetworkManager::NetworkInfos::iEnvironmentServer,
         &NetworkManager::NetworkInfos::GetEnvironnmentServer},
    };
    for (const Case& c : cases) {
        // Both cases use the id 0x1234, so without this the second would start with the entry, and
        // the session, of the first.
        infos.oHTTPServers.RemoveAll();
        // Id 0 means that no server is configured: the getter gives null and must not add an
        // entry.
        infos.*c.id = 0;
        EXPECT_EQ((infos.*c.get)(), nullptr) << c.name;
        EXPECT_EQ(infos.oHTTPServers.GetCount(), 0u) << c.name;

        infos.*c.id = 0x1234;
        NetworkManager::ServerInfos* first = (infos.*c.get)();
        ASSERT_NE(first, nullptr) << c.name;
        EXPECT_EQ(first->iID, 0x1234u);
        EXPECT_EQ(first->iPort, -1);
        EXPECT_TRUE(first->sAddress.IsEmpty());
        // Marks the entry, so that the next call shows it was found and not built anew.
        first->sSession = "sid=1";
        // The entry is created once; later calls find it.
        NetworkManager::ServerInfos* again = (infos.*c.get)();
        EXPECT_EQ(again, first) << c.name;
        EXPECT_EQ(Text(again->sSession), "sid=1");
        EXPECT_EQ(infos.oHTTPServers.GetCount(), 1u) << c.name;
    }
}

// The id is computed from the address alone, so adding the same address with "a=2" finds the first
// entry and replaces its session; the count stays 1.
TEST(NetworkManagerInfos, AddHTTPServerKeysByTheAddressCrc) {
    NetworkManager manager;
    NetworkManager::NetworkInfos& infos = *manager.GetNetworkInfos();
    NetworkManager::ServerInfos* server = infos.AddHTTPServer("http://host/env", "a=1");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->iID, Crc32::Compute("http://host/env"));
    server = infos.AddHTTPServer("http://host/env", "a=2");
    EXPECT_EQ(Text(server->sSession), "a=2");
    EXPECT_EQ(infos.oHTTPServers.GetCount(), 1u);
    EXPECT_EQ(infos.AddHTTPServer("", "")->iID, 0u);
}

struct AddressList {
    const char* name;
    std::vector<uint32_t> addresses;
    const char* expected;
};
// The row that the address source serves. The source is a lambda without captures, so it reaches
// the row through this pointer, which must be set before GetCurrentIP is called.
AddressList* gAddressList = nullptr;

TEST(NetworkManagerAddresses, CurrentIPOverInjectedAddresses) {
    AddressList cases[] = {
        {"box", {0x7F000001u, 0x0A000005u, 0xC0A80107u}, "192.168.1.7"},  // the last private one wins
        {"box", {0xC0A80107u, 0x0A000005u}, "10.0.0.5"},
        {"box", {0xAC1F0001u}, "172.31.0.1"},
        {"box", {0xAC200001u, 0xC0A80203u, 0x08080808u}, "box"},  // 172.32 and 192.168.2 don't count
        {"box", {0xFFFFFFFFu}, "box"},
        {"box", {}, "box"},
        {"", {0x0A000001u}, ""},  // no host name: nothing
    };
    NetworkManager manager;
    for (AddressList& c : cases) {
        gAddressList = &c;
        NetworkHost::SetAddressSource([](String* hostName, Array<uint32_t>* addresses) {
            *hostName = gAddressList->name;
            for (uint32_t a : gAddressList->addresses) addresses->Add(a);
            return gAddressList->name[0] != 0;
        });
        EXPECT_EQ(Text(manager.GetCurrentIP()), c.expected) << c.addresses.size();
    }
    // Takes the lambda out before the pointer is cleared, as the lambda reads gAddressList without
    // a check.
    NetworkHost::SetAddressSource(nullptr);
    gAddressList = nullptr;
}

TEST(NetworkManagerState, WakeUpAndPendingWarning) {
    NetworkManager manager;
    EXPECT_FALSE(manager.WakeUpConnection());  // no callback registered
    static int calls;  // static: the callback captures nothing
    calls = 0;         // and each run of the test counts its own
    manager.SetNetwork_WakeUpConnectionCallback(
        [](void* user) {
            ++calls;
            return user != nullptr;
        },
        &manager);
    // The callback returns true only for a non-null user pointer, so this also shows that &manager
    // was handed through.
    EXPECT_TRUE(manager.WakeUpConnection());
    EXPECT_EQ(calls, 1);

    EXPECT_TRUE(manager.TakePendingWarning().IsEmpty());
    manager.SetPendingWarning("Proxy NetworkRequest Denied");
    EXPECT_EQ(Text(manager.TakePendingWarning()), "Proxy NetworkRequest Denied");
    EXPECT_TRUE(manager.TakePendingWarning().IsEmpty());  // taken once

    // Starts non-empty to show that GetProxy clears the host when no proxy is set; the port is
    // then 1080.
    String host("x");
    int32_t port = 0;
    manager.GetProxy(&host, &port);
    EXPECT_TRUE(host.IsEmpty());
    EXPECT_EQ(port, 1080);
}

}  // namespace
