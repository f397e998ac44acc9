// The client's loading state machine on real packs: the first frame, the walk
// through the five states, the launch's configuration address, a missing local
// configuration, a local configuration of any size, a game pack fetched over
// loopback HTTP, and packs that fail.
#include "tests/ClientCore/Cache/CacheManagerTestSupport.h"
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::Kernel;

class ClientEngineLoadingTest : public ClientEngineFixture {};

TEST_F(ClientEngineLoadingTest, WalksTheStatesFromTheLoadingPackToTheRunningGame) {
    const std::string loader = BuildPack("Loader.qvk", "Loader");
    const std::string game = BuildPack("Main.qvk", "Main");
    ClientEngine* client = Start();
    TVQClient_LoadPack(loader.c_str(), game.c_str(), nullptr);

    // The first frame only starts loading.
    EXPECT_FALSE(TVQClient_RunOneFrame());
    EXPECT_EQ(client->GetLoadingState(), ClientEngine::kStateWaitingFirstPack);
    EXPECT_EQ(client->GetGame(), nullptr);

    ASSERT_TRUE(RunUntilState(ClientEngine::kStateFirstPackRunning));
    ASSERT_NE(client->GetGame(), nullptr);
    EXPECT_STREQ(client->GetGame()->GetName().GetBuffer(), "Loader");
    EXPECT_EQ(log.CountContaining("loaded"), 1u);
    // The device was created from the options as the pack opened.
    EXPECT_EQ(Doubles::EventsWith("init:").size(), 1u);
    EXPECT_TRUE(TVQClient_RunOneFrame());

    // The loading pack's scripts launch the game pack, with no configuration.
    ASSERT_TRUE(Kernel::GetInstance()->Launch(game.c_str(), "none"));
    EXPECT_EQ(client->GetLoadingState(), ClientEngine::kStateWaitingGamePack);
    ASSERT_TRUE(RunUntilState(ClientEngine::kStateRunning));
    ASSERT_NE(client->GetGame(), nullptr);
    EXPECT_STREQ(client->GetGame()->GetName().GetBuffer(), "Main");
    EXPECT_TRUE(client->GetGame()->IsRunning());
    EXPECT_TRUE(TVQClient_RunOneFrame());
    EXPECT_FALSE(TVQClient_Stopped());
}

TEST_F(ClientEngineLoadingTest, NoLoadingPackWaitsForALaunch) {
    ClientEngine* client = Start();
    EXPECT_FALSE(TVQClient_RunOneFrame());
    EXPECT_EQ(client->GetLoadingState(), ClientEngine::kStateWaitingGamePack);
    EXPECT_EQ(log.CountContaining("No Loading Pack"), 1u);
    EXPECT_FALSE(TVQClient_RunOneFrame());  // nothing to run yet
}

TEST_F(ClientEngineLoadingTest, OnlyExactlyNoneMeansNoConfiguration) {
    ClientEngine* client = Start();
    const struct {
        const char* config;
        const char* kept;
    } cases[] = {{"none", ""}, {"None", "None"}, {"none ", "none "}, {"", ""}, {"file:///c.xml", "file:///c.xml"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(ClientEngine::KernelPackLaunch("http://h/p.qvk", c.config, client));
        EXPECT_STREQ(client->GetConfigURL().GetBuffer(), c.kept) << c.config;
        EXPECT_STREQ(client->GetPackURL().GetBuffer(), "http://h/p.qvk");
        EXPECT_EQ(client->GetLoadingState(), ClientEngine::kStateWaitingGamePack);
    }
    EXPECT_FALSE(ClientEngine::KernelPackLaunch("p", "none", nullptr));
}

TEST_F(ClientEngineLoadingTest, AMissingLocalConfigurationIsLoggedAndPassed) {
    const std::string game = BuildPack("Main.qvk", "Main");
    ClientEngine* client = Start();
    TVQClient_RunOneFrame();  // no loading pack: state 3
    const std::string config = "file://" + (home / "absent.xml");
    ASSERT_TRUE(Kernel::GetInstance()->Launch(game.c_str(), config.c_str()));
    ASSERT_TRUE(RunUntilState(ClientEngine::kStateRunning, 5));
    EXPECT_EQ(log.CountContaining("absent.xml cannot be read"), 1u);
    EXPECT_TRUE(client->GetConfigURL().IsEmpty());
}

// A local document the reader refuses, or that is no file, is logged once its
// outcome arrives, and the game goes on without it.
TEST_F(ClientEngineLoadingTest, ARefusedLocalConfigurationIsLoggedAndPassed) {
    const std::string game = BuildPack("Main.qvk", "Main");
    const std::string large(100 * 1024, ' ');
    const struct {
        const char* name;
        std::string text;  // empty with `folder`: a folder stands there
        bool folder;
        const char* line;
    } cases[] = {
        {"broken.xml", "<Config><N>", false, "broken.xml was rejected"},
        {"broken-large.xml", "<Config><N>" + large, false, "broken-large.xml was rejected"},
        {"empty.xml", "", false, "empty.xml was rejected"},
        {"folder.xml", "", true, "folder.xml cannot be read"},
    };
    size_t passed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string config = home / c.name;
        if (c.folder)
            ASSERT_EQ(std::system(("mkdir -p '" + config + "'").c_str()), 0);
        else
            WriteFile(config, c.text);
        ClientEngine* client = Start();
        TVQClient_RunOneFrame();
        ASSERT_TRUE(Kernel::GetInstance()->Launch(game.c_str(), ("file://" + config).c_str()));
        for (int i = 0; i < 5000 && client->GetLoadingState() != ClientEngine::kStateRunning; ++i) {
            TVQClient_RunOneFrame();
            usleep(1000);
        }
        EXPECT_EQ(client->GetLoadingState(), ClientEngine::kStateRunning);
        EXPECT_EQ(log.CountContaining(c.line), 1u);
        EXPECT_EQ(log.CountContaining("going on without it"), ++passed);
        EXPECT_TRUE(client->GetConfigURL().IsEmpty());
        TVQClient_Shutdown();
    }
}

TEST_F(ClientEngineLoadingTest, ALocalConfigurationIsReadAndAppliedBeforeTheGameRuns) {
    const std::string game = BuildPack("Main.qvk", "Main");
    const std::string config = home / "config.xml";
    WriteFile(config, "<Config><VE i=\"0\" n=\"Startup\"><V t=\"2\" n=\"k\">v</V></VE></Config>");
    ClientEngine* client = Start();
    TVQClient_RunOneFrame();
    ASSERT_TRUE(Kernel::GetInstance()->Launch(game.c_str(), ("file://" + config).c_str()));
    // One frame opens the pack, reads the document and applies it; the game
    // does not run in that frame.
    EXPECT_TRUE(TVQClient_RunOneFrame());
    EXPECT_EQ(log.CountContaining("Network Environement"), 2u);  // read, then applied
    EXPECT_TRUE(client->GetGameManager()->GetPendingEnvironment().IsEmpty());
    EXPECT_EQ(client->GetLoadingState(), ClientEngine::kStateRunning);
    EXPECT_TRUE(client->GetConfigURL().IsEmpty());
}

// A local document too large to parse within a frame (over 64 KiB) takes a
// download's path: the network manager's worker parses it while frames go on
// (the loading waits for it), then its servers and its environment
// apply as a small one's do.
TEST_F(ClientEngineLoadingTest, ALocalConfigurationOfAnySizeIsApplied) {
    const std::string game = BuildPack("Main.qvk", "Main");
    const std::string config = home / "large.xml";
    std::string text = "<Config><N><SS n=\"far\" u=\"h\"/>";
    while (text.size() < 300 * 1024) text += "<X v=\"padding%20padding%20padding%20padding%20padding\"/>";
    WriteFile(config, text + "</N><VE i=\"0\" n=\"Startup\"><V t=\"2\" n=\"k\">v</V></VE></Config>");
    ClientEngine* client = Start();
    TVQClient_RunOneFrame();
    ASSERT_TRUE(Kernel::GetInstance()->Launch(game.c_str(), ("file://" + config).c_str()));
    EXPECT_TRUE(TVQClient_RunOneFrame());
    EXPECT_EQ(client->GetLoadingState(), ClientEngine::kStateWaitingConfig);
    for (int i = 0; i < 5000 && client->GetLoadingState() == ClientEngine::kStateWaitingConfig; ++i) {
        EXPECT_TRUE(TVQClient_RunOneFrame());
        usleep(1000);
    }
    EXPECT_EQ(log.CountContaining("Network Environement applied: 1 servers"), 1u);
    EXPECT_EQ(log.CountContaining("going on without it"), 0u);
    const NetworkManager::NetworkInfos* infos = client->GetNetworkManager()->GetNetworkInfos();
    EXPECT_NE(infos->oServers.GetValue(EngineCore::Crc32::Compute("far")), nullptr);
    EXPECT_TRUE(client->GetGameManager()->GetPendingEnvironment().IsEmpty());
    EXPECT_EQ(client->GetLoadingState(), ClientEngine::kStateRunning);
    EXPECT_TRUE(client->GetConfigURL().IsEmpty());
}

TEST_F(ClientEngineLoadingTest, AConfigurationThatNeverArrivesTimesOut) {
    const std::string game = BuildPack("Main.qvk", "Main");
    ClientEngine* client = Start();
    client->SetConfigTimeout(0.05);
    TVQClient_RunOneFrame();
    // An address nobody answers: no reader is installed, so nothing arrives.
    ASSERT_TRUE(Kernel::GetInstance()->Launch(game.c_str(), "http://127.0.0.1:9/config.xml"));
    ASSERT_TRUE(RunUntilState(ClientEngine::kStateWaitingConfig, 5));
    EXPECT_TRUE(TVQClient_RunOneFrame());  // waiting: the game does not run
    usleep(80 * 1000);
    TVQClient_RunOneFrame();
    EXPECT_EQ(client->GetLoadingState(), ClientEngine::kStateRunning);
    EXPECT_EQ(log.CountContaining("did not arrive"), 1u);
}

TEST_F(ClientEngineLoadingTest, FetchesTheGamePackFromALoopbackServer) {
    CacheServer server;
    const std::string local = BuildPack("Main.qvk", "Main");
    WriteFile(server.Served("Main.qvk"), ReadFile(local));
    ClientEngine* client = Start();
    TVQClient_RunOneFrame();
    const std::string url = server.Url("/etag/one/Main.qvk");
    ASSERT_TRUE(Kernel::GetInstance()->Launch(url.c_str(), "none"));
    // The download runs on the HTTP worker: frames at a host's pace, 10 s at most.
    for (int i = 0; i < 5000 && client->GetLoadingState() != ClientEngine::kStateRunning; ++i) {
        TVQClient_RunOneFrame();
        usleep(2000);
    }
    ASSERT_EQ(client->GetLoadingState(), ClientEngine::kStateRunning);
    ASSERT_NE(client->GetGame(), nullptr);
    EXPECT_STREQ(client->GetGame()->GetName().GetBuffer(), "Main");
    EXPECT_NE(server.Requests().find("GET /etag/one/Main.qvk"), std::string::npos);
}

TEST_F(ClientEngineLoadingTest, APackThatFailsToOpenStopsTheClient) {
    const std::string bad = home / "Broken.qvk";
    WriteFile(bad, "this is no pack");
    ClientEngine* client = Start();
    TVQClient_LoadPack(bad.c_str(), nullptr, nullptr);
    EXPECT_FALSE(TVQClient_RunOneFrame());
    EXPECT_FALSE(TVQClient_RunOneFrame());
    EXPECT_TRUE(client->WantStop());
    EXPECT_TRUE(TVQClient_Stopped());
    EXPECT_EQ(log.CountContaining("Broken.qvk failed to load"), 1u);
    EXPECT_EQ(client->GetGame(), nullptr);
}

TEST_F(ClientEngineLoadingTest, APackWithoutGameFileCannotLoadTheApplication) {
    const std::string src = home / "src-empty";
    ASSERT_EQ(std::system(("mkdir -p '" + src + "/Data'").c_str()), 0);
    WriteFile(src + "/Data/readme.txt", "no game here");
    const std::string pack = home / "Empty.qvk";
    ASSERT_EQ(std::system(("'" TVX_BUILD_DIR "/bin/tvqpack' build '" + pack + "' '" + src + "' >/dev/null").c_str()),
              0);
    ClientEngine* client = Start();
    TVQClient_LoadPack(pack.c_str(), nullptr, nullptr);
    TVQClient_RunOneFrame();
    TVQClient_RunOneFrame();
    EXPECT_TRUE(client->WantStop());
    EXPECT_EQ(log.CountContaining("Cannot load Application"), 1u);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
