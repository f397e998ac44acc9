// Applying network configuration documents that list tens of thousands of
// multiplayer servers with long session texts: the servers are read on the
// parse worker and handed over in one short call, the state left exactly as
// the one-shot apply leaves it, and a quit during the apply is not kept
// waiting for it. The large document has 16,000 servers (60,000 with
// TVX_SLOW_TESTS=1); times are the main thread's processor time, compared
// with a small document's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Messaging/NetworkConfigParse.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "../Network/MultiplayerTestSupport.h"
#include "tests/Support/LargeAgainstSmall.h"
#include "tests/Support/ThreadStopwatch.h"

namespace {

using Tarvex::ClientCore::NetworkConfigParse;
using Tarvex::ClientCore::NetworkManager;
using Tarvex::EngineCore::Crc32;
using Tarvex::EngineCore::Log;
using Tarvex::Testing::LargeAgainstSmall;
using Tarvex::Testing::LargeFrameAgainstSmallWhole;
using Tarvex::Testing::SmallAndLarge;
using Tarvex::Testing::ThreadStopwatch;
using Infos = NetworkManager::NetworkInfos;
using SteadyClock = std::chrono::steady_clock;

bool Slow() {
    const char* slow = std::getenv("TVX_SLOW_TESTS");
    return slow && std::string(slow) == "1";
}

size_t LargeCount() { return Slow() ? 60000 : 16000; }

// The step a frame may give a large document beyond the small one's.
constexpr double kFrameStep = 0.020;

// A client side with a kernel record of its own, offered a document as a
// download offers it: once a frame, then the network manager's frame.
struct ApplySide : Tarvex::ClientCore::Testing::MultiplayerSide {
    Tarvex::EngineCore::Kernel::NetworkInfos kernel;
    Infos& n;
    ApplySide() : MultiplayerSide(false, 0), n(*network.GetNetworkInfos()) {
        network.SetKernelNetworkInfosForTesting(&kernel);
    }
    ~ApplySide() { network.SetKernelNetworkInfosForTesting(nullptr); }
    int Offer(const std::string& text) {
        return Tarvex::ClientCore::ProcessXML(text.data(), text.size(), text.size(), true, nullptr, nullptr, &network);
    }
    // Frames until the document is handled; the result, and the slowest
    // offer's processor time in `slowest`.
    int Run(const std::string& text, double* slowest = nullptr) {
        const auto giveUp = SteadyClock::now() + std::chrono::seconds(120);
        for (;;) {
            const ThreadStopwatch watch;
            const int result = Offer(text);
            if (slowest) *slowest = std::max(*slowest, watch.Seconds());
            network.RunOneFrame();
            if (result != -16 || SteadyClock::now() > giveUp) return result;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

// `count` servers named server<i % names> (so that names repeat when `names`
// is below the count), each with a session text of `sessionBytes` bytes.
std::string ServerDocument(size_t count, size_t sessionBytes, size_t names) {
    std::string text = "<C><N>";
    text.reserve(count * (sessionBytes + 64) + 64);
    for (size_t i = 0; i < count; ++i) {
        std::string session = "session" + std::to_string(i) + "-";
        session.append(sessionBytes > session.size() ? sessionBytes - session.size() : 0, char('a' + i % 26));
        text += "<SS n=\"server" + std::to_string(i % names) + "\" u=\"10.0." + std::to_string(i % 250) + ".1:" +
                std::to_string(1000 + i % 5000) + "\" s=\"" + session + "\"/>";
    }
    return text + "</N><U><L idu=\"42\"/></U></C>";
}

// What a document left behind: the network infos' tables and ids, the users
// the game was given and the kernel's environment address.
std::string Dump(ApplySide& side) {
    std::ostringstream out;
    for (const auto* table : {&side.n.oServers, &side.n.oHTTPServers}) {
        out << "table " << table->GetCount() << "\n";
        for (uint32_t i = 0; i < table->GetCount(); ++i) {
            const NetworkManager::ServerInfos& s = table->GetValueAt(i);
            out << table->GetKeyAt(i) << " " << s.iID << " " << s.sAddress.GetBuffer() << ":" << s.iPort << " "
                << s.sName.GetBuffer() << " [" << s.sSession.GetBuffer() << "] " << s.fPingDelay << " "
                << s.fAveragePingDelay << "\n";
            for (uint32_t j = 0; j < s.oSessions.GetCount(); ++j)
                out << "  " << s.oSessions.GetKeyAt(j) << " " << s.oSessions.GetValueAt(j).sName.GetBuffer() << " "
                    << s.oSessions.GetValueAt(j).iUserCount << "\n";
        }
    }
    out << side.n.iEnvironmentServer << " " << side.n.iAuthenticateServer << " " << side.n.iDataServer << " "
        << side.n.iNetworkStatus << " " << side.game.iLocal << " " << side.game.iTransferMode << " "
        << side.kernel.sPlayerEnvironmentURL.GetBuffer() << "\n";
    for (const auto& user : side.game.added) out << "user " << user.first << " " << user.second << "\n";
    return out.str();
}

// Entries already known before the document: one it names again (with a
// session it names, whose user count the document does not set) and one it
// does not name.
void Seed(Infos& n) {
    for (const char* name : {"server1", "elsewhere"}) {
        const uint32_t id = Crc32::Compute(name);
        n.oServers.AddEmpty(id);
        NetworkManager::ServerInfos* server = n.oServers.GetValue(id);
        server->iID = id;
        server->sName = name;
        server->sAddress = "old.test";
        server->iPort = 1;
        server->fPingDelay = 0.25f;
        server->fAveragePingDelay = 0.5f;
        for (const char* session : {"kept", "lobby"}) {
            server->oSessions.AddEmpty(Crc32::Compute(session));
            server->oSessions.GetValue(Crc32::Compute(session))->sName = session;
            server->oSessions.GetValue(Crc32::Compute(session))->iUserCount = 7;
        }
    }
    n.iNetworkStatus = Infos::kStatusPending;
}

// The document applied on the parse worker (a download of it) leaves the
// state the one-shot apply of the same text leaves, also over entries known
// before, with names repeated (the last entry wins, every session stays) and
// the other servers and users mixed in. Each document is padded past a
// frame's parse, so that the download form goes to the worker.
TEST(NetworkConfigApplyThreaded, TheWorkersApplyLeavesTheOneShotState) {
    const std::string padding = [] {
        std::string p;
        for (int i = 0; i < 20000; ++i) p += "<X/>";
        return p;
    }();
    const std::string mixed =
        "<C><N><SS n=\"server1\" u=\"a.test:7\" s=\"lobby\"/><ES u=\"http://env.test\" m=\"POST\"/>"
        "<SS u=\"unnamed.test\"/><SS n=\"noaddress\" s=\"x\"/><AS u=\"http://auth.test\" s=\"k=1\"/>"
        "<TVQServer name=\"server2\" url=\"b.test\" session=\"one\"/><S n=\"server2\" u=\"c.test:9\" ids=\"two\"/>"
        "<SS n=\"server1\" u=\"d.test:8\" s=\"lobby\"/><DS u=\"LOCAL\"/>" +
        padding + "</N><U><L idu=\"42\"/><A idu=\"7\"/></U></C>";
    struct Case {
        const char* name;
        std::string text;
        bool seeded;
    } cases[] = {
        {"mixed", mixed, false},
        {"mixed over known entries", mixed, true},
        {"names repeated", ServerDocument(3000, 40, 700), false},
        {"names repeated over known entries", ServerDocument(3000, 40, 700), true},
        {"servers part missing", "<C><U><L idu=\"42\"/></U>" + padding + "</C>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplySide oneShot, worker;
        if (c.seeded) {
            Seed(oneShot.n);
            Seed(worker.n);
        }
        EXPECT_EQ(Tarvex::ClientCore::ApplyXMLText(c.text.data(), c.text.size(), &oneShot.network), 0);
        EXPECT_EQ(worker.Offer(c.text), -16);  // on the worker
        EXPECT_EQ(worker.Run(c.text), 0);
        EXPECT_EQ(Dump(worker), Dump(oneShot));
        EXPECT_GT(worker.n.oServers.GetCount(), c.seeded ? 1u : 0u);
    }
}

// No frame of a large document's apply (the download's call, then the
// network manager's frame) lasts much longer than a small document's whole
// apply: the servers are read on the worker, the call that applies them swaps
// their table in, and the kernel's table takes them a step a frame. The
// one-shot apply on the main thread made the 60,000-server document's call
// last 550-650 ms (release), the 16,000-server one 140 ms. The call that
// begins the parse is left out on both sides: it reserves the text's block,
// which the address sanitizer pays by the byte (its shadow) and a release
// build does not.
TEST(NetworkConfigApplyThreaded, ALargeDocumentsApplyHoldsNoFrame) {
    const auto apply = [](size_t count, double* slowest, double* total) {
        const std::string text = ServerDocument(count, 1024, count);
        ApplySide side;
        side.n.iNetworkStatus = Infos::kStatusPending;
        const auto giveUp = SteadyClock::now() + std::chrono::seconds(300);
        int result = -16;
        for (int frame = 0; SteadyClock::now() < giveUp; ++frame) {
            const ThreadStopwatch watch;
            if (result == -16) result = side.Offer(text);
            side.network.RunOneFrame();
            const double seconds = watch.Seconds();
            if (frame > 0) *slowest = std::max(*slowest, seconds);
            if (frame > 0) *total += seconds;
            if (result != -16 && side.kernel.oServers.GetCount() == count) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(side.n.oServers.GetCount(), count);
        EXPECT_EQ(side.kernel.oServers.GetCount(), count);
        const std::string last = "server" + std::to_string(count - 1);
        const auto* server = side.n.oServers.GetValue(Crc32::Compute(last.c_str()));
        EXPECT_TRUE(server && server->oSessions.GetCount() == 1 && server->sSession.GetCharCount() == 1024);
        const auto* kernelServer = side.kernel.oServers.GetValue(Crc32::Compute(last.c_str()));
        EXPECT_TRUE(kernelServer && kernelServer->sName == last.c_str());
        EXPECT_EQ(side.n.iNetworkStatus, Infos::kStatusAuthenticated);
    };
    // A frame copies at most 2 MB of the text, the small document's 1 MB
    // whole; the one-shot apply of 16,000 servers cost 16 times the small
    // one's, of 60,000 servers 60 times.
    const SmallAndLarge best = LargeFrameAgainstSmallWhole(apply, 1000, LargeCount(), 5.0, kFrameStep);
    RecordProperty("small_total_us", int(best.small * 1e6));
    RecordProperty("large_slowest_us", int(best.large * 1e6));
    EXPECT_TRUE(best.Within(5.0, kFrameStep)) << best.large * 1e3 << " ms against " << best.small * 1e3 << " ms";
}

// The player's stop signal as its handler gives it: a flag the frame loop
// reads between frames, raised here by the line that announces the apply
// (on the main thread, in the call that applies the document).
bool gStopSignalled = false;
double gSignalledAt = 0;

// Frames of a client applying the document until the stop signal, then the
// client's end as the player's shutdown makes it. Returns the main thread's
// processor time from the signal until the frames stopped and the parse
// worker ended: what the stop waited for. Releasing what the document applied
// comes after (a few milliseconds for 60,000 servers, before as after).
double QuitWhenTheApplyBegins(size_t count) {
    const std::string text = ServerDocument(count, 1024, count);
    auto side = std::make_unique<ApplySide>();
    gStopSignalled = false;
    Log::SetMessageCallback([](int32_t, const char* line) {
        if (gStopSignalled || std::strncmp(line, "Network Environement (", 22) != 0) return;
        gSignalledAt = ThreadStopwatch::Now();
        gStopSignalled = true;
    });
    const auto giveUp = SteadyClock::now() + std::chrono::seconds(300);
    while (!gStopSignalled && SteadyClock::now() < giveUp) {
        side->Offer(text);
        side->network.RunOneFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Log::SetMessageCallback(nullptr);
    EXPECT_TRUE(gStopSignalled);
    side->network.GetConfigParse()->StopAndWait(NetworkConfigParse::kStopWaitMilliseconds);
    const double waited = ThreadStopwatch::Now() - gSignalledAt;
    side.reset();
    return waited;
}

// A stop that comes as the apply begins is not kept waiting for it, whatever
// the number of servers: the call that applies them swaps their table in.
// The one-shot apply kept the stop waiting for all of it: 450-900 ms for
// 60,000 servers (release) where the player without a document ends in
// 200 ms; 16 times the small document's wait for 16,000 servers, 60 times for
// 60,000. (A stop while the worker reads the servers: see
// NetworkConfigDocumentThreaded.DestroyingTheNetworkSideStopsTheParseAtEveryStage.)
TEST(NetworkConfigApplyThreaded, AStopAsTheApplyBeginsIsNotKeptWaiting) {
    const SmallAndLarge best = LargeAgainstSmall(
        [] {
            SmallAndLarge turn;
            turn.small = QuitWhenTheApplyBegins(1000);
            turn.large = QuitWhenTheApplyBegins(LargeCount());
            return turn;
        },
        5.0, kFrameStep);
    RecordProperty("quit_small_us", int(best.small * 1e6));
    RecordProperty("quit_large_us", int(best.large * 1e6));
    EXPECT_TRUE(best.Within(5.0, kFrameStep)) << best.large * 1e3 << " ms against " << best.small * 1e3 << " ms";
}

}  // namespace
