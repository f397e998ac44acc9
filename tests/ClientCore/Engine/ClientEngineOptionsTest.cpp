// Option application as recorded device calls: the device's creation from the
// options, the display switch, the rotation, the volumes and the download
// channels; the rendering fallback; the system cursor following the HUD.
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using Doubles::EventsWith;
using Doubles::TestGraphicsDevice;
using Doubles::TestInputDevice;
using Strings = std::vector<std::string>;

// Checks how the client engine turns stored options into device calls, by comparing the texts the
// device doubles append to one shared event list. A test sets options, clears the list, calls one
// apply or create step and then filters the events by prefix. Clearing at the right moment is
// essential, as events of earlier steps would otherwise be counted too. The second fixture runs a
// whole game instead, to reach what happens frame by frame: the fallback after failed drawing and
// the cursor that follows the HUD.
class ClientEngineOptionsTest : public ClientEngineFixture {
protected:
    void SetUp() override {
        ClientEngineFixture::SetUp();
        client = Start();
        options = client->GetOptionsManager();
        // The window's place and size differ from the full-screen size in every number, so an
        // "init:" line shows which of the two was used.
        options->SetPosX(10);
        options->SetPosY(20);
        options->SetWidth(640);
        options->SetHeight(480);
        options->SetFullWidth(1024);
        options->SetFullHeight(768);
        // Cleared last, so that nothing recorded while the client started counts in a test.
        Doubles::Events().clear();
    }
    TestGraphicsDevice& Device() { return *TestGraphicsDevice::pLast; }
    // Creates the device afresh; the recorded "init:" line.
    std::string Create() {
        // Marking the device as not initialised makes InitGraphics create it again, so one test
        // can try several option sets on the same client.
        Device().bInitialized = false;
        Doubles::Events().clear();
        EXPECT_NE(client->InitGraphics(nullptr), nullptr);
        const Strings inits = EventsWith("init:");
        // Any number of creations but one gives a text such as "<0 inits>", which contains none of
        // the fragments the tests search for, so their checks fail.
        return inits.size() == 1 ? inits[0] : "<" + std::to_string(inits.size()) + " inits>";
    }
    ClientEngine* client = nullptr;
    OptionsManager* options = nullptr;
};

TEST_F(ClientEngineOptionsTest, AntialiasingLevelsGiveSampleCounts) {
    const struct {
        // The level is not the sample count: level 2 gives 2 samples but level 3 gives 4, while 1
        // and -1 both give none.
        int16_t level;
        const char* samples;
    } cases[] = {{1, "samples=0"}, {2, "samples=2"}, {3, "samples=4"}, {-1, "samples=0"}};
    for (const auto& c : cases) {
        options->SetAppAALevel(c.level);
        EXPECT_NE(Create().find(c.samples), std::string::npos) << c.level;
    }
}

TEST_F(ClientEngineOptionsTest, RenderLevelsGiveTheirFlags) {
    options->SetRenderLevel(GraphicOptions::kRenderFailsafe);
    EXPECT_NE(Create().find("failsafe=1 soft=0"), std::string::npos);
    options->SetRenderLevel(GraphicOptions::kRenderSoftware);
    Device().bHardware = false;
    EXPECT_NE(Create().find("failsafe=0 soft=1"), std::string::npos);
    EXPECT_FALSE(options->GetForceSoftRender());  // nothing forced at level 0
    options->SetRenderLevel(GraphicOptions::kRenderFull);
    // Hardware is reported again before the full level is tried, because a device without it can
    // force software rendering, as the next test shows.
    Device().bHardware = true;
    EXPECT_NE(Create().find("10,20,640x480 fs=0 samples=0 fsfx=1 failsafe=0 soft=0"), std::string::npos);
    // Create cleared the list, so this one clear and one swap belong to the last creation alone.
    EXPECT_EQ(EventsWith("clear:"), Strings{"cds"});
    EXPECT_EQ(EventsWith("swap").size(), 1u);
}

TEST_F(ClientEngineOptionsTest, SoftwareOpenGLForcesSoftwareAndASmallerFullScreen) {
    OptionsManager::DisplayModeList modes;
    modes.Add(Platform::DisplayMode{1920, 1080});
    modes.Add(Platform::DisplayMode{640, 480});
    options->SetDisplayModes(modes);
    options->SetFullWidth(800);
    options->SetFullHeight(600);
    Device().bHardware = false;
    Create();
    EXPECT_TRUE(options->GetForceSoftRender());
    // The wanted 800x600 is not among the modes. Of the two listed, 1920x1080 is larger and
    // 640x480 fits below it, and the latter is what the options hold afterwards.
    EXPECT_EQ(options->GetFullWidth(), 640);
    EXPECT_EQ(options->GetFullHeight(), 480);
}

TEST_F(ClientEngineOptionsTest, FullScreenIsCreatedWindowedThenSwitched) {
    options->SetAllowFullScreen(true);
    options->SetFullScreenState(true);
    // Creation already uses the full-screen size at 0,0 but stays windowed (fs=0); the real switch
    // is left to ApplyGraphicsOptions.
    EXPECT_NE(Create().find("0,0,1024x768 fs=0"), std::string::npos);
    EXPECT_EQ(EventsWith("input-rect:"), Strings{"0,0,0x0"});
    Doubles::Events().clear();
    client->ApplyGraphicsOptions();
    EXPECT_EQ(EventsWith("fullscreen:"), Strings{"1024x768"});

    // Wanted but not allowed: the window at its place, and it stays a window.
    options->SetAllowFullScreen(false);
    // Puts the double back into a window first, since the switch above left it in full screen. The
    // full-screen wish itself is still set, so only the permission has changed.
    Device().SwitchToWindowed();
    EXPECT_NE(Create().find("10,20,640x480 fs=0"), std::string::npos);
    client->ApplyGraphicsOptions();
    EXPECT_TRUE(EventsWith("fullscreen:").empty());
}

TEST_F(ClientEngineOptionsTest, FullScreenSwitchesOnceAndRestoresTheInputRectangle) {
    Create();
    TestInputDevice::pLast->bInitialized = true;
    // The rectangle comes in as edges and is recorded as position and size: left 6, top 5, width
    // 206 - 6 = 200 and height 105 - 5 = 100, hence "6,5,200x100" below. The pointer is just a
    // non-null mark for a window.
    client->SetInputContainer(reinterpret_cast<void*>(1), 5, 6, 105, 206);  // top, left, bottom, right
    Doubles::Events().clear();
    client->SetFullScreenState(true);
    // The repeated request must add no second switch, so one "fullscreen:" event is expected for
    // both calls.
    client->SetFullScreenState(true);
    EXPECT_EQ(EventsWith("fullscreen:"), Strings{"1024x768"});
    EXPECT_EQ(EventsWith("input-focus:"), Strings{"1"});
    Doubles::Events().clear();
    client->ChangeFullScreenState();
    EXPECT_EQ(EventsWith("windowed").size(), 1u);
    EXPECT_EQ(EventsWith("input-rect:"), Strings{"6,5,200x100"});
    EXPECT_FALSE(options->GetFullScreenState());

    // Before the device exists a request is only stored.
    Device().bInitialized = false;
    Doubles::Events().clear();
    client->SetFullScreenState(true);
    EXPECT_TRUE(EventsWith("fullscreen:").empty());
    EXPECT_TRUE(options->GetFullScreenState());
}

TEST_F(ClientEngineOptionsTest, RotationCodesTurnBothDevices) {
    Create();
    client->SetViewportRotation(1);
    EXPECT_EQ(Device().iRotation, -90);
    EXPECT_EQ(TestInputDevice::pLast->iRotation, -90);
    // An unknown code is stored in the options but turns nothing: both devices keep the -90 of
    // code 1.
    client->SetViewportRotation(5);
    EXPECT_EQ(options->GetViewportRotation(), 5);
    EXPECT_EQ(Device().iRotation, -90);
    EXPECT_EQ(TestInputDevice::pLast->iRotation, -90);
    client->SetViewportRotation(3);
    EXPECT_EQ(Device().iRotation, 90);
}

TEST_F(ClientEngineOptionsTest, VolumesFollowTheLevels) {
    const struct {
        int32_t sound, music;
        // A negative level means muted with its value remembered, so -80 gives "sounds:0" while
        // the music keeps 0.6. With both levels at 0 the master volume alone is set, to 0.
        Strings expected;
    } cases[] = {
        {-80, 60, {"master:1", "sounds:0", "musics:0.6"}},
        {0, 0, {"master:0"}},
        {100, 50, {"master:1", "sounds:1", "musics:0.5"}},
    };
    for (const auto& c : cases) {
        options->SetSoundLevel(c.sound);
        options->SetMusicLevel(c.music);
        Doubles::Events().clear();
        client->ApplyAudioOptions();
        // Other events are filtered out, but the order is kept, so the comparison also requires
        // the master volume to come first.
        Strings got;
        for (const std::string& e : Doubles::Events())
            if (e.rfind("master:", 0) == 0 || e.rfind("sounds:", 0) == 0 || e.rfind("musics:", 0) == 0)
                got.push_back(e);
        EXPECT_EQ(got, c.expected) << c.sound << "/" << c.music;
    }
}

TEST_F(ClientEngineOptionsTest, DownloadChannelsAreClampedAndTurnValidation) {
    HTTPConnectionManager* http = client->GetNetworkManager()->GetHTTPConnectionManager();
    const struct {
        uint16_t count;
        int16_t channels;
    } cases[] = {{0, 1}, {12, 8}, {4, 4}, {2, 2}};
    // The limit is read from the HTTP manager after ApplyCacheOptions: 0 is raised to 1 and 12
    // lowered to 8, while 2 and 4 pass unchanged.
    for (const auto& c : cases) {
        options->SetDownloadChannel(c.count);
        client->ApplyCacheOptions();
        EXPECT_EQ(http->GetChannelLimit(), c.channels) << c.count;
    }
}

// ---- The frame: fallback and cursor, on a running game ----

class ClientEngineFrameTest : public ClientEngineFixture {
protected:
    void Run() {
        const std::string game = BuildPack("Main.qvk", "Main");
        client = Start();
        TVQClient_RunOneFrame();  // no loading pack: waits for a launch
        ASSERT_TRUE(EngineCore::Kernel::GetInstance()->Launch(game.c_str(), "none"));
        ASSERT_TRUE(RunUntilState(ClientEngine::kStateRunning));
        // One normal frame must succeed first, so that a later false can be put down to the
        // failing renderer.
        ASSERT_TRUE(TVQClient_RunOneFrame());
    }
    // The cast relies on the player's HUD tree being the test double. Without a local player the
    // result is null, which callers check.
    Doubles::TestHUDTree* HUD() {
        EngineCore::GamePlayer* player = client->GetGame()->GetPlayer(0);
        return player ? static_cast<Doubles::TestHUDTree*>(player->GetHUDTree()) : nullptr;
    }
    ClientEngine* client = nullptr;
};

TEST_F(ClientEngineFrameTest, FailingRenderingLowersTheLevelOnceAndStops) {
    Run();
    const std::string cfg = Config::GetDefaultConfigFile().GetBuffer();
    Doubles::TestRenderer::bThrowOnDraw = true;
    EXPECT_TRUE(TVQClient_RunOneFrame());
    EXPECT_TRUE(TVQClient_RunOneFrame());
    EXPECT_TRUE(TVQClient_RunOneFrame());
    // Three frames with failing drawing still return true; the fourth returns false and asks the
    // client to stop.
    EXPECT_FALSE(TVQClient_RunOneFrame());
    EXPECT_TRUE(client->WantStop());
    Config written(true, cfg.c_str());
    int32_t level = -1, failsafe = -1;
    EXPECT_TRUE(written.GetIntValue("RenderLevel", level));
    EXPECT_TRUE(written.GetIntValue("ForcedFailsafe", failsafe));
    EXPECT_EQ(level, 1);
    EXPECT_EQ(failsafe, 1);
    EXPECT_EQ(log.CountContaining("render level lowered to 1"), 1u);
    // The file is deleted so that a second save would show up as a new file during the three
    // frames that follow.
    std::remove(cfg.c_str());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(TVQClient_RunOneFrame());
    EXPECT_FALSE(Exists(cfg));  // later frames leave the file alone
    // The flag is static and outlives this test, so it is reset for the tests that draw
    // afterwards.
    Doubles::TestRenderer::bThrowOnDraw = false;
}

TEST_F(ClientEngineFrameTest, TheCursorFollowsTheHUD) {
    Run();
    Doubles::TestHUDTree* hud = HUD();
    ASSERT_NE(hud, nullptr);
    const struct {
        uint32_t shape;
        // Shape 6 appears again at the end on purpose: the loop then leaves cursor 7 in place,
        // which can be told apart from the arrow, 0, expected outside the window.
        int32_t theme;
    } shapes[] = {{2, 10}, {5, 5}, {6, 7}, {7, 4}, {0, 0}, {1, 0}, {6, 7}};
    for (const auto& s : shapes) {
        hud->iShape = s.shape;
        client->UpdateCursor();
        EXPECT_EQ(client->GetCursor().GetThemeCursor(), s.theme) << s.shape;
        EXPECT_TRUE(client->GetCursor().IsShown());
    }
    hud->bCursorVisible = false;
    client->UpdateCursor();
    EXPECT_FALSE(client->GetCursor().IsShown());
    hud->bCursorVisible = true;
    hud->bMouseInside = false;  // outside the window: the arrow, shown
    client->UpdateCursor();
    EXPECT_TRUE(client->GetCursor().IsShown());
    EXPECT_EQ(client->GetCursor().GetThemeCursor(), 0);
    hud->bMouseInside = true;  // back inside: the HUD's shape again
    client->UpdateCursor();
    EXPECT_EQ(client->GetCursor().GetThemeCursor(), 7);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
