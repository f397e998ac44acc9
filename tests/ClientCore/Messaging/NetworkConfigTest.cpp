#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Messaging/NetworkConfigParse.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "../Network/MultiplayerTestSupport.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "tests/Support/GrowthRatio.h"

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::ProcessXML;
using Tarvex::ClientCore::Testing::MultiplayerSide;
using Tarvex::EngineCore::Crc32;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::Log;
using Tarvex::EngineCore::String;

namespace {

class LogLines {
public:
    LogLines() {
        pCurrent = this;
        Log::SetMessageCallback([](int32_t c, const char* t) { pCurrent->lines.push_back({c, t}); });
        Log::SetWarningCallback([](int32_t c, const char* t) { pCurrent->lines.push_back({c, t}); });
    }
    ~LogLines() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        pCurrent = nullptr;
    }
    bool Has(int32_t category, const std::string& part) const {
        for (const auto& l : lines)
            if (l.first == category && l.second.find(part) != std::string::npos) return true;
        return false;
    }
    bool Mentions(const std::string& part) const {
        for (const auto& l : lines)
            if (l.second.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::pair<int32_t, std::string>> lines;

private:
    static inline LogLines* pCurrent = nullptr;
};

// A client side whose kernel record is its own, receiving documents.
struct ConfigSide : MultiplayerSide {
    Kernel::NetworkInfos kernel;
    NetworkManager::NetworkInfos& n;
    ConfigSide() : MultiplayerSide(false, 0), n(*network.GetNetworkInfos()) {
        network.SetKernelNetworkInfosForTesting(&kernel);
    }
    ~ConfigSide() { network.SetKernelNetworkInfosForTesting(nullptr); }
    // Offers the whole document as a download does, frame after frame, while
    // it is parsed off the frame (-16).
    int Run(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const int result = ProcessXML(text.data(), text.size(), text.size(), true, nullptr, nullptr, &network);
            if (result != -16 || std::chrono::steady_clock::now() > end) return result;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
};

uint32_t Id(const char* text) { return Crc32::Compute(text); }

TEST(NetworkConfigDocument, ServersAndUsersApplyAsWritten) {
    struct Case {
        const char* name;
        uint32_t statusBefore;
        std::string document;
        std::function<void(ConfigSide&)> check;
    };
    const std::vector<Case> cases = {
        {"multiplayer server with session", 1, "<C><N><SS n=\"alpha\" u=\"10.0.0.5:6000\" s=\"lobby\"/></N></C>",
         [](ConfigSide& s) {
             auto* server = s.n.oServers.GetValue(Id("alpha"));
             ASSERT_NE(server, nullptr);
             EXPECT_EQ(server->iID, Id("alpha"));
             EXPECT_STREQ(server->sAddress.GetBuffer(), "10.0.0.5");
             EXPECT_EQ(server->iPort, 6000);
             EXPECT_STREQ(server->sName.GetBuffer(), "alpha");
             EXPECT_STREQ(server->sSession.GetBuffer(), "lobby");
             ASSERT_EQ(server->oSessions.GetCount(), 1u);
             auto* session = server->oSessions.GetValue(Id("lobby"));
             ASSERT_NE(session, nullptr);
             EXPECT_STREQ(session->sName.GetBuffer(), "lobby");
             EXPECT_EQ(session->iUserCount, 0u);
             EXPECT_EQ(s.n.iNetworkStatus, 2u);
         }},
        {"server without port, name, address", 0,
         "<C><Network><TVQServer n=\"beta\" u=\"host\"/><S url=\"h2:7\"/><SS n=\"gone\"/></Network></C>",
         [](ConfigSide& s) {
             ASSERT_NE(s.n.oServers.GetValue(Id("beta")), nullptr);
             EXPECT_EQ(s.n.oServers.GetValue(Id("beta"))->iPort, 5354);
             ASSERT_NE(s.n.oServers.GetValue(0), nullptr);
             EXPECT_STREQ(s.n.oServers.GetValue(0)->sAddress.GetBuffer(), "h2");
             EXPECT_EQ(s.n.oServers.GetValue(Id("gone")), nullptr);
             EXPECT_EQ(s.n.oServers.GetCount(), 2u);
         }},
        {"environment LOCAL, method in lower case", 0, "<C><N><ES u=\"local\" m=\"post\"/></N></C>",
         [](ConfigSide& s) {
             EXPECT_EQ(s.n.iEnvironmentServer, 0u);
             EXPECT_EQ(s.game.iTransferMode, 1);
             EXPECT_EQ(s.n.oHTTPServers.GetCount(), 0u);
         }},
        {"environment URL sets the kernel URL and the data server", 0,
         "<C><N><EnvServer url=\"http://e.test/env\" session=\"c=1\"/></N></C>",
         [](ConfigSide& s) {
             EXPECT_EQ(s.n.iEnvironmentServer, Id("http://e.test/env"));
             EXPECT_EQ(s.n.iDataServer, Id("http://e.test/env"));
             EXPECT_STREQ(s.kernel.sPlayerEnvironmentURL.GetBuffer(), "http://e.test/env");
             auto* server = s.n.oHTTPServers.GetValue(Id("http://e.test/env"));
             ASSERT_NE(server, nullptr);
             EXPECT_STREQ(server->sSession.GetBuffer(), "c=1");
             EXPECT_EQ(s.game.iTransferMode, 0);
         }},
        {"two environment servers: the second wins, both stay", 0,
         "<C><N><DS u=\"http://d\"/><ES u=\"http://a\"/><ES u=\"http://b\" m=\"XML\"/></N></C>",
         [](ConfigSide& s) {
             EXPECT_EQ(s.n.iEnvironmentServer, Id("http://b"));
             EXPECT_EQ(s.n.iDataServer, Id("http://d"));
             EXPECT_NE(s.n.oHTTPServers.GetValue(Id("http://a")), nullptr);
             EXPECT_NE(s.n.oHTTPServers.GetValue(Id("http://b")), nullptr);
         }},
        {"authenticate and data servers", 0,
         "<C><N><AS u=\"http://auth\" ids=\"k=2\"/><DataServer u=\"http://data\" s=\"k=3\"/></N></C>",
         [](ConfigSide& s) {
             EXPECT_EQ(s.n.iAuthenticateServer, Id("http://auth"));
             EXPECT_EQ(s.n.iDataServer, Id("http://data"));
             EXPECT_STREQ(s.n.oHTTPServers.GetValue(Id("http://auth"))->sSession.GetBuffer(), "k=2");
             EXPECT_STREQ(s.n.oHTTPServers.GetValue(Id("http://data"))->sSession.GetBuffer(), "k=3");
         }},
        {"data server LOCAL", 0, "<C><N><ES u=\"http://e\"/><DS u=\"LOCAL\"/></N></C>",
         [](ConfigSide& s) { EXPECT_EQ(s.n.iDataServer, 0u); }},
        {"local user INVALID", 1, "<C><U><L idu=\"INVALID\"/></U></C>",
         [](ConfigSide& s) {
             EXPECT_EQ(s.n.iNetworkStatus, 0u);
             EXPECT_TRUE(s.game.added.empty());
         }},
        {"local user -1", 1, "<C><U><L idu=\"-1\"/></U></C>",
         [](ConfigSide& s) {
             EXPECT_EQ(s.n.iNetworkStatus, 0u);
             EXPECT_TRUE(s.game.added.empty());
         }},
        {"local user above 32 bits", 1, "<C><U><Local userId=\"4294967296\"/></U></C>",
         [](ConfigSide& s) { EXPECT_EQ(s.n.iNetworkStatus, 0u); }},
        {"local user 42 while pending", 1, "<C><U><L idu=\"42\"/></U></C>",
         [](ConfigSide& s) {
             EXPECT_EQ(s.n.iNetworkStatus, 2u);
             EXPECT_EQ(s.game.iLocal, 42u);
             EXPECT_EQ(s.game.added, (std::vector<std::pair<uint32_t, uint32_t>>{{42, 0}}));
             EXPECT_EQ(s.game.defaultPlayerIDs, std::vector<uint32_t>{42});
             EXPECT_EQ(s.game.iSaveFolderResets, 1);
             EXPECT_EQ(s.connections.buffer->GetUser(), 42u);
             EXPECT_EQ(s.connections.stream->GetUser(), 42u);
         }},
        {"local user 42, status 0, no server", 0, "<C><U><L idu=\"42\"/></U></C>",
         [](ConfigSide& s) {
             EXPECT_EQ(s.n.iNetworkStatus, 0u);
             EXPECT_EQ(s.game.iLocal, 42u);
         }},
        {"local user 42, status 0, a server known", 0, "<C><N><SS u=\"h\"/></N><U><L idu=\"42\"/></U></C>",
         [](ConfigSide& s) { EXPECT_EQ(s.n.iNetworkStatus, 2u); }},
        {"additional users", 0, "<C><Users><A idu=\"INVALID\"/><Add userId=\"7\"/></Users></C>",
         [](ConfigSide& s) { EXPECT_EQ(s.game.added, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 0}})); }},
        {"N as the root configures nothing", 1, "<N><SS n=\"x\" u=\"h\"/><ES u=\"http://e\"/></N>",
         [](ConfigSide& s) {
             EXPECT_EQ(s.n.oServers.GetCount(), 0u);
             EXPECT_EQ(s.n.oHTTPServers.GetCount(), 0u);
             EXPECT_EQ(s.n.iNetworkStatus, 2u);
         }},
        {"URL-encoded document", 0, "<C><N><SS%20n=\"g\"%20u=\"h:9\"/></N></C>",
         [](ConfigSide& s) {
             ASSERT_NE(s.n.oServers.GetValue(Id("g")), nullptr);
             EXPECT_EQ(s.n.oServers.GetValue(Id("g"))->iPort, 9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigSide side;
        side.n.iNetworkStatus = c.statusBefore;
        EXPECT_EQ(side.Run(c.document), 0);
        c.check(side);
        EXPECT_FALSE(side.game.xml.IsEmpty());  // left for the game manager
    }
}

// Many servers (names hashing to identifiers in no order) and many
// environment variables (names out of order) cost n log n: four times the
// document costs about four times as much. A repeated server or variable keeps
// the document's last values, as before.
TEST(NetworkConfigDocument, LargeDocumentsApplyInNLogN) {
    auto document = [](size_t n) {
        std::string text = "<C><N>";
        for (size_t i = 0; i < n; ++i)
            text += "<SS n=\"s" + std::to_string(i) + "\" u=\"10.0.0.1:" + std::to_string(1000 + i % 5000) + "\"/>";
        for (size_t i = 0; i < n; ++i) text += "<AS u=\"http://a" + std::to_string(i) + ".test/\"/>";
        text += "<SS n=\"s0\" u=\"10.0.0.9:7\"/></N><U><L idu=\"42\"/></U><VE i=\"42\" n=\"Env\">";
        for (size_t i = 0; i < n; ++i)
            text += "<V t=\"2\" n=\"v" + std::to_string((i * 7919) % n) + "_" + std::to_string(i) + "\">x</V>";
        text += "<V t=\"2\" n=\"v0_0\">last</V></VE></C>";
        return text;
    };
    auto apply = [&](size_t n, bool check) {
        const std::string text = document(n);
        Tarvex::EngineCore::Game* game = new Tarvex::EngineCore::Game();
        game->CreatePlayer(42, 0x80000000u, 0x80000000u);
        ConfigSide side;
        side.n.iNetworkStatus = 1;
        // Wall time: a document this large is parsed on the worker, which this thread only polls.
        const auto start = std::chrono::steady_clock::now();
        side.Run(text);
        const Tarvex::EngineCore::XMLNode* root = side.game.xml.GetDocument()->RootElement();
        EXPECT_TRUE(root && MessageBuilder::GamePlayerEnvironmentLoad(root->FirstChildElement("VE"), game));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (check) {
            EXPECT_EQ(side.n.oServers.GetCount(), n);
            EXPECT_EQ(side.n.oHTTPServers.GetCount(), n);
            const auto* first = side.n.oServers.GetValue(Id("s0"));
            EXPECT_TRUE(first && first->sAddress == "10.0.0.9" && first->iPort == 7);
            const Tarvex::EngineCore::GamePlayer* player = game->GetPlayer(42);
            EXPECT_EQ(player->GetEnvironmentVariableCount(), n);
            const Tarvex::EngineCore::AIVariable* last =
                const_cast<Tarvex::EngineCore::GamePlayer*>(player)->GetEnvironmentVariable("v0_0");
            EXPECT_TRUE(last && last->GetStringValue() == "last");
        }
        game->Release();
        return seconds;
    };
    apply(2000, true);
    const double growth = Tarvex::Testing::GrowthRatio([&](size_t n) { return apply(n, false); }, 8000, 3);
    // Linear ≈ 4, one insertion sort ≈ 16: the bound leaves room for a machine busy with other tests.
    EXPECT_LT(growth, 8.0);
}

// Many sessions of one server (session names hashing in no order) cost
// n log n as well; every session is listed once, with its name.
TEST(NetworkConfigDocument, ManySessionsOfOneServerApplyInNLogN) {
    auto apply = [&](size_t n, bool check) {
        std::string text = "<C><N>";
        for (size_t i = 0; i < n; ++i) text += "<SS n=\"one\" u=\"10.0.0.1:6000\" s=\"session" + std::to_string(i) + "\"/>";
        text += "</N></C>";
        ConfigSide side;
        // Wall time, as above: the parse is the worker's.
        const auto start = std::chrono::steady_clock::now();
        side.Run(text);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (check) {
            const auto* server = side.n.oServers.GetValue(Id("one"));
            EXPECT_TRUE(server && server->oSessions.GetCount() == n);
            const auto* last = server ? server->oSessions.GetValue(Id(("session" + std::to_string(n - 1)).c_str())) : nullptr;
            EXPECT_TRUE(last && last->sName == ("session" + std::to_string(n - 1)).c_str());
            EXPECT_TRUE(server && server->sSession == ("session" + std::to_string(n - 1)).c_str());
        }
        return seconds;
    };
    apply(3000, true);
    const double growth = Tarvex::Testing::GrowthRatio([&](size_t n) { return apply(n, false); }, 10000, 3);
    EXPECT_LT(growth, 8.0);
}

// A document of more nodes than the entries it may hold allow (empty elements
// by the thousand, attributes, comments) fails while it is parsed, whatever its
// size in bytes; one within the budget applies. Small ones are parsed where
// they arrive, large ones on the worker: the bound is the same.
TEST(NetworkConfigDocument, NodeBudgetBoundsTheParse) {
    struct Case {
        std::string filler;
        size_t count;
        bool fits;
    } cases[] = {
        {"<X/>", 380, true},
        {"<X/>", 500, false},
        {"<X/>", 40000, false},
        {"<!--c-->", 500, false},
        {"<Y a='1' b='2' c='3'/>", 200, false},
    };
    for (const Case& c : cases) {
        LogLines log;
        ConfigSide side;
        side.network.SetConfigEntryLimit(100);  // 400 nodes
        std::string text = "<C><N><SS n=\"a\" u=\"h\"/>";
        for (size_t i = 0; i < c.count; ++i) text += c.filler;
        text += "</N></C>";
        const int result = side.Run(text);
        SCOPED_TRACE(c.filler + " x" + std::to_string(c.count));
        EXPECT_EQ(result, c.fits ? 0 : int(text.size()));
        EXPECT_EQ(side.n.oServers.GetCount(), c.fits ? 1u : 0u);
        EXPECT_EQ(log.Has(Log::kLoading, "incomplete XML : too many nodes"), !c.fits);
        EXPECT_EQ(side.game.xml.IsEmpty(), !c.fits);
    }
}

// A document too large to parse within a frame (a hundred thousand nodes,
// within the budget) goes to the network manager's worker: the download's
// callback answers "wait" at once and the game manager's document stays as it
// was meanwhile; a later frame applies it. A download that gives up waiting
// leaves its parse behind: the next document waits until a frame in which it
// did not call has dropped it.
TEST(NetworkConfigDocumentThreaded, LargeDocumentsAreParsedOffTheFrame) {
    auto document = [](const char* server, const char* user) {
        std::string text = "<C><N><SS n=\"" + std::string(server) + "\" u=\"h\"/>";
        for (int i = 0; i < 100000; ++i) text += "<X/>";
        return text + "</N><U><L idu=\"" + user + "\"/></U></C>";
    };
    const std::string first = document("abandoned", "41"), second = document("kept", "42");
    ConfigSide side;
    side.n.iNetworkStatus = 1;
    ASSERT_TRUE(side.game.xml.CreateFromString("<Before/>"));
    auto offer = [&](const std::string& text) {
        return ProcessXML(text.data(), text.size(), text.size(), true, nullptr, nullptr, &side.network);
    };
    EXPECT_EQ(offer(first), -16);
    EXPECT_EQ(offer(second), -16);
    ASSERT_NE(side.game.xml.GetDocument()->RootElement(), nullptr);
    EXPECT_STREQ(side.game.xml.GetDocument()->RootElement()->GetName().GetBuffer(), "Before");
    EXPECT_EQ(side.n.oServers.GetCount(), 0u);
    side.network.RunOneFrame();
    side.network.RunOneFrame();
    EXPECT_EQ(side.Run(second), 0);
    EXPECT_EQ(side.n.oServers.GetCount(), 1u);
    EXPECT_NE(side.n.oServers.GetValue(Id("kept")), nullptr);
    EXPECT_EQ(side.game.iLocal, 42u);
    EXPECT_EQ(side.n.iNetworkStatus, 2u);
    ASSERT_NE(side.game.xml.GetDocument()->RootElement(), nullptr);
    EXPECT_EQ(side.game.xml.GetDocument()->RootElement()->GetChild("N")->GetChildCount(), 100001u);
}

TEST(NetworkConfigDocument, MalformedElementsWarnAndTheRestApplies) {
    LogLines log;
    ConfigSide side;
    EXPECT_EQ(side.Run("<C><N><ES/><AS/><DS s=\"x\"/><SS n=\"k\" u=\"h\"/></N><U><L/><A/></U></C>"), 0);
    EXPECT_TRUE(log.Has(Log::kNetworkConfig, "(Environnement Server address missing)"));
    EXPECT_TRUE(log.Has(Log::kNetworkConfig, "(Authenticate Server address missing)"));
    EXPECT_TRUE(log.Has(Log::kNetworkConfig, "(Data Server address missing)"));
    EXPECT_TRUE(log.Has(Log::kNetworkConfig, "(User id missing)"));
    EXPECT_TRUE(log.Has(Log::kNetworkConfig, "(additionnal User id missing)"));
    EXPECT_NE(side.n.oServers.GetValue(Id("k")), nullptr);
}

TEST(NetworkConfigDocument, DeliveryFailuresAndParseErrors) {
    ConfigSide side;
    const std::string doc = "<C><N><SS n=\"a\" u=\"h\"/></N></C>";
    // Split delivery: nothing until done.
    EXPECT_EQ(ProcessXML(doc.data(), 10, doc.size(), false, nullptr, nullptr, &side.network), -16);
    EXPECT_EQ(ProcessXML(doc.data(), 0, doc.size(), true, nullptr, nullptr, &side.network), -16);
    EXPECT_EQ(side.n.oServers.GetCount(), 0u);
    EXPECT_EQ(ProcessXML(nullptr, 5, 5, true, nullptr, nullptr, &side.network), 0);
    EXPECT_EQ(side.Run(doc), 0);
    EXPECT_EQ(side.n.oServers.GetCount(), 1u);

    // A failed transfer ends a pending authentication.
    side.n.iNetworkStatus = 1;
    EXPECT_EQ(ProcessXML(nullptr, 0xFFFFFFFEul, 0, true, nullptr, nullptr, &side.network), -2);
    EXPECT_EQ(side.n.iNetworkStatus, 0u);
    EXPECT_EQ(ProcessXML(doc.data(), doc.size(), 0, true, nullptr, nullptr, nullptr), -2);

    // A parse error applies nothing and empties the object; the status stays pending.
    LogLines log;
    ConfigSide broken;
    broken.n.iNetworkStatus = 1;
    const std::string bad = "<C><N><SS n=\"b\" u=\"h\"/></N>";
    EXPECT_EQ(broken.Run(bad), int(bad.size()));
    EXPECT_TRUE(log.Has(Log::kLoading, "incomplete XML : "));
    EXPECT_EQ(broken.n.oServers.GetCount(), 0u);
    EXPECT_TRUE(broken.game.xml.IsEmpty());
    EXPECT_EQ(broken.n.iNetworkStatus, 1u);
    // The error was cleared: the next document parses.
    EXPECT_EQ(broken.Run(doc), 0);
    EXPECT_EQ(broken.n.oServers.GetCount(), 1u);
    EXPECT_EQ(broken.n.iNetworkStatus, 2u);

    // Without a game manager the transfer is refused and a pending status ends.
    NetworkManager lone;
    lone.GetNetworkInfos()->iNetworkStatus = 1;
    EXPECT_EQ(ProcessXML(doc.data(), doc.size(), doc.size(), true, nullptr, nullptr, &lone), -2);
    EXPECT_EQ(lone.GetNetworkInfos()->iNetworkStatus, 0u);
}

// A document that does not parse is named by what stopped the parse and where:
// the parser's error, or the end of a truncated text (its last character that
// is not blank), by line and column; a large one parsed on the worker alike.
TEST(NetworkConfigDocumentThreaded, AFailedParseSaysWhereItStoppedAndWhy) {
    std::string large = "<C><N>";
    for (int i = 0; i < 20000; ++i) large += "<X/>";
    large += "<SS n=\"a";
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"<C><N><SS n=\"b\" u=\"h\"/></N>", "the text ends inside an element (line 1, column 27)"},
        {"<C>\n <U>\n  <L idu=\"4\n\n", "the text ends inside an element (line 3, column 11)"},
        {"<C><N></X></C>", "not wel-formed. (line 1, column 11)"},
        {"<C>\n<N></N>\n<U a='1'/x></U></C>", "Element must be closed. (line 3, column 10)"},
        {"just words", "the text holds no element"},
        {large, "the text ends inside an element (line 1, column 80014)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        LogLines log;
        ConfigSide side;
        EXPECT_EQ(side.Run(c.text), int(c.text.size()));
        const std::string line = std::string("incomplete XML : ") + c.reason;
        EXPECT_TRUE(log.Has(Log::kLoading, line)) << line;
        EXPECT_FALSE(log.Mentions("no error occurs"));
        EXPECT_TRUE(side.game.xml.IsEmpty());
    }
}

// A parse stopped by its progress record (the player quitting while the
// worker parses) fails as stopped, whatever the text: it is not taken for a
// text that ends inside an element, whose line and column took a walk over
// the whole rest of the text (60-110 ms of a quit during a 60 MB document).
TEST(NetworkConfigDocument, AStoppedParseFailsAsStopped) {
    std::string large = "<C><N>";
    for (int i = 0; i < 20000; ++i) large += "<SS n=\"s" + std::to_string(i) + "\" u=\"h\"/>";
    large += "</N></C>";
    for (const std::string& text : {std::string("<C><N><SS n=\"b\" u=\"h\"/></N></C>"), large,
                                    std::string("<C><N><SS n=\"b")}) {
        SCOPED_TRACE(text.substr(0, 40));
        Tarvex::EngineCore::XMLDoc document;
        document.StopProgress();
        const char* end = document.Parse(text.c_str(), nullptr);
        String reason;
        EXPECT_TRUE(Tarvex::ClientCore::NetworkConfigParse::ParseFailed(document, text.c_str(),
                                                                        uint32_t(text.size()), end, reason));
        EXPECT_STREQ(reason.GetBuffer(), "the parse was stopped");
    }
}

// Releasing the servers a document applied frees their texts with the arena
// they were cut from: two heap frees a server (its session table), where each
// text was a block of its own (six frees a server, a quarter of them 1 KB
// session texts). Read on the worker or where the document arrives alike.
TEST(NetworkConfigDocument, AppliedServersAreReleasedInBulk) {
    constexpr int64_t kServers = 2000;
    std::string text = "<C><N>";
    for (int64_t i = 0; i < kServers; ++i) {
        std::string session = "session" + std::to_string(i) + "-";
        session.append(1024 - session.size(), char('a' + i % 26));
        text += "<SS n=\"server" + std::to_string(i) + "\" u=\"10.0." + std::to_string(i % 250) + ".1:" +
                std::to_string(1000 + i % 5000) + "\" s=\"" + session + "\"/>";
    }
    text += "</N></C>";
    for (const bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "read on the worker" : "read where it arrives");
        ConfigSide side;
        EXPECT_EQ(worker ? side.Run(text) : Tarvex::ClientCore::ApplyXMLText(text.data(), text.size(), &side.network),
                  0);
        ASSERT_EQ(side.n.oServers.GetCount(), uint32_t(kServers));
        const auto* last = side.n.oServers.GetValue(Id(("server" + std::to_string(kServers - 1)).c_str()));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->sSession.GetCharCount(), 1024u);
        EXPECT_EQ(last->oSessions.GetValueAt(0).sName, last->sSession);
        EXPECT_STREQ(last->sAddress.GetBuffer(), "10.0.249.1");
        const int64_t live = Tarvex::EngineCore::Memory::GetAllocCount();
        side.n.oServers.RemoveAll();
        const int64_t frees = live - Tarvex::EngineCore::Memory::GetAllocCount();
        // The arena's chunks and the table's own arrays come on top.
        EXPECT_LE(frees, 2 * kServers + kServers / 10) << frees << " heap frees for " << kServers << " servers";
    }
}

TEST(NetworkConfigDocument, SessionTextsNeverReachTheLog) {
    LogLines log;
    ConfigSide side;
    side.n.iNetworkStatus = 1;
    EXPECT_EQ(side.Run("<C><N><AS u=\"http://a\" s=\"SID=SECRET1\"/><SS n=\"x\" u=\"h\" s=\"SECRET2\"/></N>"
                       "<U><L idu=\"42\"/></U></C>"),
              0);
    EXPECT_FALSE(log.Mentions("SECRET"));
    EXPECT_TRUE(log.Has(Log::kLoading, "Network Environement"));
    EXPECT_TRUE(log.Has(Log::kLoading, "Local User : 42"));
}

TEST(NetworkConfigDocument, EntryPoints) {
    ConfigSide side;
    EXPECT_EQ(MessageBuilder::GetXMLCallback(), &ProcessXML);
    EXPECT_TRUE(side.network.ApplyNetworkConfiguration(String("<C><N><SS n=\"a\" u=\"h\"/></N></C>")));
    EXPECT_FALSE(side.network.ApplyNetworkConfiguration(String("<C><N>")));
    // RunXML answers whether the callback's result was not 0.
    EXPECT_FALSE(MessageBuilder::RunXML(String("<C/>"), &side.network));
    EXPECT_TRUE(MessageBuilder::RunXML(String("<C>"), &side.network));
    EXPECT_EQ(side.n.oServers.GetCount(), 1u);
}

}  // namespace
