// The right-click menu as the client engine offers it each frame: the
// engine's answers to the menu (game, HUD, input window, client type, right
// button), the full-screen return and the actions reaching the options.
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

#include <functional>

#include "ClientCore/Engine/MenuContext.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using Doubles::TestInputDevice;
using Strings = std::vector<std::string>;

// Stands for the system's pop-up: records each show and chooses the item the
// test sets.
class RecordingPopup : public MenuContext::Popup {
public:
    uint32_t Choose(void* window, const EngineCore::String* items, uint32_t count, bool mute) override {
        ++shows;
        shownOn = window;
        texts.clear();
        for (uint32_t i = 0; i < count; ++i) texts.push_back(items[i].GetBuffer());
        muteChecked = mute;
        return choice;
    }
    uint32_t choice = MenuContext::kNoItem;
    int shows = 0;
    void* shownOn = nullptr;
    Strings texts;
    bool muteChecked = false;
};

class ClientEngineMenuTest : public ClientEngineFixture {
protected:
    // A running game for a host of `type`, the input window set, the local
    // player's HUD cursor visible inside the window and the right button down.
    void Run(int32_t type) {
        const std::string game = BuildPack("Main.qvk", "Main");
        client = Start(type);
        client->GetMenuContext()->SetPopup(&popup);
        TVQClient_RunOneFrame();  // no loading pack: waits for a launch
        ASSERT_TRUE(EngineCore::Kernel::GetInstance()->Launch(game.c_str(), "none"));
        ASSERT_TRUE(RunUntilState(ClientEngine::kStateRunning));
        client->SetInputContainer(&window, 0, 0, 480, 640);
        EngineCore::GamePlayer* player = client->GetGame()->GetPlayer(0);
        ASSERT_NE(player, nullptr);
        hud = static_cast<Doubles::TestHUDTree*>(player->GetHUDTree());
        ASSERT_NE(hud, nullptr);
        hud->bCursorVisible = true;
        hud->bMouseInside = true;
        TestInputDevice::pLast->bRightButton = true;
    }
    void TearDown() override {
        if (client && client->GetMenuContext()) client->GetMenuContext()->SetPopup(nullptr);
        ClientEngineFixture::TearDown();
    }

public:  // the table's changes reach these
    ClientEngine* client = nullptr;
    Doubles::TestHUDTree* hud = nullptr;
    RecordingPopup popup;
    int window = 0;
};

TEST_F(ClientEngineMenuTest, ShowsForAnEmbeddedHostWhenEveryConditionHolds) {
    Run(ClientEngine::kClientEmbedded);
    client->SetContextMenuLocalization("Plein &eacute;cran|Muet");
    EXPECT_TRUE(TVQClient_RunOneFrame());
    ASSERT_EQ(popup.shows, 1);
    EXPECT_EQ(popup.shownOn, &window);
    // The first field is relabelled (the reference decoded to 0xE9); the
    // second has no ending "|" and keeps its default.
    EXPECT_EQ(popup.texts, (Strings{"Plein \xE9" "cran", "Mute", "Options..."}));

    const struct {
        const char* name;
        std::function<void(ClientEngineMenuTest&)> change;
    } refusals[] = {
        {"switch off", [](ClientEngineMenuTest& t) { t.client->EnableContextMenu(false); }},
        {"HUD cursor hidden", [](ClientEngineMenuTest& t) { t.hud->bCursorVisible = false; }},
        {"mouse outside", [](ClientEngineMenuTest& t) { t.hud->bMouseInside = false; }},
        {"no input window", [](ClientEngineMenuTest& t) { t.client->SetInputContainer(nullptr, 0, 0, 0, 0); }},
        {"right button up", [](ClientEngineMenuTest&) { TestInputDevice::pLast->bRightButton = false; }},
        {"player host", [](ClientEngineMenuTest& t) { t.client->SetClientType(ClientEngine::kClientPlayer); }},
        {"options panel", [](ClientEngineMenuTest& t) { t.client->SetClientType(ClientEngine::kClientOptionsPanel); }},
    };
    for (const auto& r : refusals) {
        r.change(*this);
        popup.shows = 0;
        TVQClient_RunOneFrame();
        EXPECT_EQ(popup.shows, 0) << r.name;
        // Back to the state that shows the menu.
        client->EnableContextMenu(true);
        hud->bCursorVisible = true;
        hud->bMouseInside = true;
        client->SetInputContainer(&window, 0, 0, 480, 640);
        TestInputDevice::pLast->bRightButton = true;
        client->SetClientType(ClientEngine::kClientEmbedded);
    }
    popup.shows = 0;
    TVQClient_RunOneFrame();
    EXPECT_EQ(popup.shows, 1);
}

TEST_F(ClientEngineMenuTest, ChoicesReachTheOptions) {
    Run(ClientEngine::kClientEmbedded);
    OptionsManager* options = client->GetOptionsManager();
    options->SetSoundLevel(80);
    options->SetMusicLevel(60);

    popup.choice = MenuContext::kMuteItem;
    TVQClient_RunOneFrame();
    EXPECT_EQ(options->GetSoundLevel(), -80);
    EXPECT_EQ(options->GetMusicLevel(), -60);
    EXPECT_FALSE(popup.muteChecked);
    popup.choice = MenuContext::kNoItem;
    TVQClient_RunOneFrame();
    EXPECT_TRUE(popup.muteChecked);
    popup.choice = MenuContext::kMuteItem;
    TVQClient_RunOneFrame();
    EXPECT_EQ(options->GetSoundLevel(), 80);
    EXPECT_EQ(options->GetMusicLevel(), 60);

    // The settings item has nothing to open here: the levels stay.
    popup.choice = MenuContext::kOptionsItem;
    TVQClient_RunOneFrame();
    EXPECT_EQ(options->GetSoundLevel(), 80);
    EXPECT_EQ(popup.shows, 4);
}

TEST_F(ClientEngineMenuTest, RightClickInFullScreenReturnsToTheWindow) {
    Run(ClientEngine::kClientEmbedded);
    OptionsManager* options = client->GetOptionsManager();
    options->SetAllowFullScreen(true);
    client->SetFullScreenState(true);
    ASSERT_TRUE(options->GetFullScreenState());
    TVQClient_RunOneFrame();
    EXPECT_FALSE(options->GetFullScreenState());
    EXPECT_EQ(popup.shows, 0);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
