// A local network configuration document listing tens of thousands of
// multiplayer servers with long session texts, launched with the game pack:
// it is read a step a frame and parsed on the network manager's worker, so
// no frame of the client holds for it and a quit during it is not kept
// waiting. The large document has 16,000 servers (60,000 with
// TVX_SLOW_TESTS=1); times are the main thread's processor time, compared
// with a 1,000-server document's.
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "tests/Support/LargeAgainstSmall.h"
#include "tests/Support/ThreadStopwatch.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::Kernel;
using Tarvex::Testing::LargeAgainstSmall;
using Tarvex::Testing::LargeFrameAgainstSmallWhole;
using Tarvex::Testing::SmallAndLarge;
using Tarvex::Testing::ThreadStopwatch;

// The step a frame may give a large document beyond the small one's.
constexpr double kFrameStep = 0.020;

size_t LargeCount() {
    const char* slow = std::getenv("TVX_SLOW_TESTS");
    return slow && std::string(slow) == "1" ? 60000 : 16000;
}

// `count` servers, each with a session text of 1 KB, and an environment part.
std::string ServerDocument(size_t count) {
    std::string text = "<Config><N>";
    text.reserve(count * 1100 + 128);
    for (size_t i = 0; i < count; ++i) {
        std::string session = "session" + std::to_string(i) + "-";
        session.append(1024 - session.size(), char('a' + i % 26));
        text += "<SS n=\"server" + std::to_string(i) + "\" u=\"10.0." + std::to_string(i % 250) + ".1:" +
                std::to_string(1000 + i % 5000) + "\" s=\"" + session + "\"/>";
    }
    return text + "</N><VE i=\"0\" n=\"Startup\"><V t=\"2\" n=\"k\">v</V></VE></Config>";
}

// The stop signal as the player's handler gives it: a flag its frame loop
// reads between frames, raised here by the line that says the game pack is
// loaded, in the frame that then takes the configuration document up.
bool gStopSignalled = false;
double gSignalledAt = 0;

class ClientEngineLocalConfigThreaded : public ClientEngineFixture {
protected:
    // Launches the game pack with a local document of `count` servers.
    ClientEngine* Launch(size_t count) {
        const std::string game = BuildPack("Main.qvk", "Main");
        const std::string config = home / "servers.xml";
        WriteFile(config, ServerDocument(count));
        ClientEngine* client = Start();
        TVQClient_RunOneFrame();  // no loading pack: waits for a launch
        EXPECT_TRUE(Kernel::GetInstance()->Launch(game.c_str(), ("file://" + config).c_str()));
        return client;
    }

    // Frames from the launch until the game runs: the slowest and the sum.
    void Apply(size_t count, double* slowest, double* total) {
        ClientEngine* client = Launch(count);
        for (int frame = 0; frame < 200000 && client->GetLoadingState() != ClientEngine::kStateRunning; ++frame) {
            const ThreadStopwatch watch;
            TVQClient_RunOneFrame();
            const double seconds = watch.Seconds();
            *slowest = std::max(*slowest, seconds);
            *total += seconds;
            usleep(200);
        }
        EXPECT_EQ(client->GetLoadingState(), ClientEngine::kStateRunning);
        const auto& servers = client->GetNetworkManager()->GetNetworkInfos()->oServers;
        EXPECT_EQ(servers.GetCount(), count);
        const std::string last = "server" + std::to_string(count - 1);
        const auto* server = servers.GetValue(EngineCore::Crc32::Compute(last.c_str()));
        EXPECT_TRUE(server && server->sSession.GetCharCount() == 1024);
        EXPECT_TRUE(client->GetGameManager()->GetPendingEnvironment().IsEmpty());
        EXPECT_EQ(log.CountContaining("going on without it"), 0u);
        TVQClient_Shutdown();
    }

    // Frames until the stop signal, then the client's end as the player makes
    // it. Returns the main thread's processor time from the signal until the
    // frame loop could act on it (the frame's end): what the stop waited for.
    // The shutdown's own time, in `shutdown`, comes after: it stops the parse
    // worker and releases what the document applied.
    double QuitWhenTheDocumentIsTakenUp(size_t count, double* shutdown) {
        gStopSignalled = false;
        EngineCore::Log::SetMessageCallback([](int32_t, const char* line) {
            const size_t length = std::strlen(line);
            if (gStopSignalled || length < 15 || std::strcmp(line + length - 15, "Main.qvk loaded") != 0) return;
            gSignalledAt = ThreadStopwatch::Now();
            gStopSignalled = true;
        });
        Launch(count);
        for (int frame = 0; frame < 200000 && !gStopSignalled; ++frame) {
            TVQClient_RunOneFrame();
            usleep(200);
        }
        const double waited = ThreadStopwatch::Now() - gSignalledAt;
        EXPECT_TRUE(gStopSignalled);
        const ThreadStopwatch watch;
        TVQClient_Shutdown();
        *shutdown = watch.Seconds();
        EngineCore::Log::SetMessageCallback(nullptr);
        return waited;
    }
};

// No frame of the large document's load lasts much longer than the small
// document's whole load, beyond a frame's step. Read and parsed in the
// launch's frame, the 16,000-server document held it 16 times the small
// one's, the 60,000-server one 60 times (550-650 ms in a release build).
TEST_F(ClientEngineLocalConfigThreaded, ALargeLocalDocumentHoldsNoFrame) {
    const SmallAndLarge best = LargeFrameAgainstSmallWhole(
        [this](size_t count, double* slowest, double* total) { Apply(count, slowest, total); }, 1000, LargeCount(),
        5.0, kFrameStep);
    RecordProperty("small_total_us", int(best.small * 1e6));
    RecordProperty("large_slowest_us", int(best.large * 1e6));
    EXPECT_TRUE(best.Within(5.0, kFrameStep)) << best.large * 1e3 << " ms against " << best.small * 1e3 << " ms";
}

// A stop that comes as the document is taken up waits for no part of it,
// whatever its size: about what it waits with a small document (a document
// of more than a frame's read is first read at the frame after the pack's).
// Read and parsed in that frame, the document came first: 16 times the small
// document's wait for 16,000 servers (450-900 ms for 60,000 in a release
// build). The shutdown that follows stops the parse worker and releases what
// was applied; its time is recorded beside.
TEST_F(ClientEngineLocalConfigThreaded, AStopDuringALargeLocalDocumentIsNotKeptWaiting) {
    double smallShutdown = 0, largeShutdown = 0;
    const SmallAndLarge best = LargeAgainstSmall(
        [&] {
            SmallAndLarge turn;
            turn.small = QuitWhenTheDocumentIsTakenUp(1000, &smallShutdown);
            turn.large = QuitWhenTheDocumentIsTakenUp(LargeCount(), &largeShutdown);
            return turn;
        },
        5.0, kFrameStep);
    RecordProperty("quit_small_us", int(best.small * 1e6));
    RecordProperty("quit_large_us", int(best.large * 1e6));
    RecordProperty("shutdown_small_us", int(smallShutdown * 1e6));
    RecordProperty("shutdown_large_us", int(largeShutdown * 1e6));
    EXPECT_TRUE(best.Within(5.0, kFrameStep)) << best.large * 1e3 << " ms against " << best.small * 1e3 << " ms";
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
