// The player's options pack through the client, as --options and --about run
// it: tvqcontent writes it from demo/, with the engine's own HUD. The events
// its buttons send reach the panel's AI through the C API, and so do the
// named actions of its HUD. Values are checked in the settings file the
// client writes back and in the panel's components.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;

class OptionsPackTest : public ClientEngineFixture {
protected:
    void SetUp() override {
        ClientEngineFixture::SetUp();
        // The panel is the engine's own HUD: its templates, actions and labels.
        EngineCore::Kernel::GetInstance()->SetHUDTreeCreator(&EngineCore::HUDTree::Create);
    }
    // Opens the options pack as the panel (or the About box) with three
    // display modes and a sound level of 80, then what `settings` sets.
    void Open(bool about = false, void (*settings)(OptionsManager&) = nullptr) {
        const std::string pack = MakePack("TVQOptions", "options");
        client = Start(about ? ClientEngine::kClientAbout : ClientEngine::kClientOptionsPanel);
        if (about)
            TVQClient_DisplayAbout(pack.c_str());
        else
            TVQClient_DisplayOption(pack.c_str());
        SetPanelSettings(*client->GetOptionsManager());
        if (settings) settings(*client->GetOptionsManager());
        ASSERT_TRUE(RunUntilState(ClientEngine::kStateFirstPackRunning));
        ASSERT_NE(client->GetGame(), nullptr);
        // The panel shows from the AI's first frame.
        const char* panel = about ? "About.Panel" : "Options.Panel";
        for (int i = 0; i < 10 && !Component(panel); ++i) TVQClient_RunOneFrame();
        ASSERT_NE(Component(panel), nullptr) << "the template was not instanced";
    }
    // Calls a named action of the panel's HUD as a host does, then runs frames
    // until the client stopped (at most 30).
    void Call(const char* action, std::vector<const char*> texts = {}) {
        ASSERT_TRUE(TVQClient_CallHUDAction(action, uint16_t(texts.size()), texts.data())) << action;
        for (int i = 0; i < 30 && !TVQClient_Stopped(); ++i) TVQClient_RunOneFrame();
    }
    // The panel's component of that tag, or null.
    EngineCore::HUDElement* Component(const char* tag) const {
        EngineCore::Game* game = client ? client->GetGame() : nullptr;
        EngineCore::GamePlayer* player = game ? game->GetDefaultPlayer() : nullptr;
        auto* tree = player ? dynamic_cast<EngineCore::HUDTree*>(player->GetHUDTree()) : nullptr;
        return tree ? tree->GetElementFromTag(tag) : nullptr;
    }
    std::string Text(const char* tag) const {
        const EngineCore::HUDElement* e = Component(tag);
        return e ? e->sText.GetBuffer() : "<none>";
    }
    static std::string SettingsFile() {
        std::ifstream in(Config::GetDefaultConfigFile().GetBuffer(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Sends the panel's AI an event with text arguments, then runs frames
    // until the client stopped (at most 30).
    void Send(const char* event, std::vector<const char*> texts = {}) {
        std::vector<TVQClient_EventArgument> arguments(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            arguments[i].type = TVQEventArgument_String;
            arguments[i].value.string = texts[i];
        }
        ASSERT_TRUE(TVQClient_SendEventToCurrentUser("Options", event, uint8_t(arguments.size()), arguments.data()))
            << event;
        for (int i = 0; i < 30 && !TVQClient_Stopped(); ++i) TVQClient_RunOneFrame();
    }
    // A whole number of the settings file written back, or -1 without one.
    static int32_t Saved(const char* key) {
        Config saved(true, Config::GetDefaultConfigFile());
        int32_t value = -1;
        return saved.GetIntValue(key, value) ? value : -1;
    }

    ClientEngine* client = nullptr;
};

TEST_F(OptionsPackTest, OKWritesTheValuesSetBackAndStops) {
    Open();
    Send("onSet", {"SoundLevel", "40"});
    Send("onSet", {"FullScreenSize", "800x600"});
    Send("onSet", {"AALevel", "2"});
    EXPECT_FALSE(TVQClient_Stopped());
    EXPECT_EQ(Saved("SoundLevel"), -1) << "written before OK";
    Send("onOK");
    EXPECT_TRUE(TVQClient_Stopped());
    EXPECT_EQ(Saved("SoundLevel"), 40);
    EXPECT_EQ(Saved("ResWidth"), 800);
    EXPECT_EQ(Saved("ResHeight"), 600);
    EXPECT_EQ(Saved("AALevel"), 2);
    EXPECT_EQ(log.CountContaining("Options:"), 0u);
}

TEST_F(OptionsPackTest, CancelStopsAndWritesNothing) {
    Open();
    Send("onSet", {"SoundLevel", "40"});
    Send("onCancel");
    EXPECT_TRUE(TVQClient_Stopped());
    EXPECT_EQ(Saved("SoundLevel"), -1);
    EXPECT_EQ(client->GetOptionsManager()->GetSoundLevel(), 80);
}

TEST_F(OptionsPackTest, ClearCacheEmptiesTheCacheAndKeepsThePanelOpen) {
    Open();
    const std::string cache = client->GetCacheManager()->GetCachePath().GetBuffer();
    EngineCore::FileUtils::CreateDirectory(EngineCore::String(cache.c_str()));
    WriteFile(cache + "stale1", "old");
    EXPECT_EQ(Text("Options.Status"), "");
    Send("onClearCache");
    EXPECT_FALSE(TVQClient_Stopped());
    EXPECT_FALSE(Exists(cache + "stale1"));
    // The panel says so once the player has emptied the cache.
    EXPECT_EQ(Text("Options.Status"), "Cache cleared");
}

TEST_F(OptionsPackTest, AValueTheSettingCannotTakeIsWarnedAboutAndChangesNothing) {
    Open();
    const struct {
        const char* name;
        const char* value;
        const char* warning;
    } bad[] = {
        {"SoundLevel", "loud", "SoundLevel cannot be \"loud\""},
        {"SoundLevel", "45", "SoundLevel cannot be \"45\""},  // steps of 10
        {"SoundLevel", "110", "SoundLevel cannot be \"110\""},
        {"RenderType", "3", "RenderType cannot be \"3\""},
        {"FullScreenSize", "999x1", "FullScreenSize cannot be \"999x1\""},  // not a listed size
        {"EmptyCacheOnQuit", "maybe", "EmptyCacheOnQuit cannot be \"maybe\""},
        {"Nope", "1", "no setting \"Nope\""},
    };
    for (const auto& c : bad) {
        Send("onSet", {c.name, c.value});
        EXPECT_EQ(log.CountContaining(c.warning), 1u) << c.name << " " << c.value;
    }
    Send("onOK");
    EXPECT_TRUE(TVQClient_Stopped());
    EXPECT_EQ(Saved("SoundLevel"), 80);
    EXPECT_EQ(Saved("ResWidth"), 1024);
    EXPECT_EQ(log.CountContaining("Options:"), std::size(bad));
}

TEST_F(OptionsPackTest, TheAboutBoxClosesOnOKWithoutWriting) {
    Open(true);
    Send("onAboutOK");
    EXPECT_TRUE(TVQClient_Stopped());
    EXPECT_EQ(Saved("SoundLevel"), -1);
}

// The named actions a host calls: the same values, messages and stops as the
// panel's buttons. OK writes the keys the panel shows, and only those: the
// panel's own window (480 x 368 in the player) is not the game's.
TEST_F(OptionsPackTest, SetThenOKThroughTheNamedActionsWritesThePanelsKeysInOrder) {
    Open();
    WriteFile(Config::GetDefaultConfigFile().GetBuffer(), "WindowResWidth=800\nWindowResHeight=600\n");
    client->GetOptionsManager()->SetWidth(480);
    client->GetOptionsManager()->SetHeight(368);
    Call("Options.Set", {"SoundLevel", "40"});
    EXPECT_FALSE(TVQClient_Stopped());
    Call("Options.OK");
    EXPECT_TRUE(TVQClient_Stopped());
    EXPECT_EQ(Saved("SoundLevel"), 40);
    const std::string file = SettingsFile();
    EXPECT_EQ(file.rfind("WindowResWidth=800\nWindowResHeight=600\nResWidth=", 0), 0u) << file;
    size_t at = 0;
    for (const char* key : {"ResWidth=", "ResHeight=", "RenderLevel=", "AALevel=", "ShadowLevel=", "PostRELevel=",
                            "ReflectLevel=", "MusicLevel=", "SoundLevel=40", "EmptyCacheOnQuit="}) {
        const size_t found = file.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " missing or out of order in\n" << file;
        at = found;
    }
    EXPECT_EQ(file.find("CacheSize="), std::string::npos) << file;
    EXPECT_EQ(log.CountContaining("Options:"), 0u);
    EXPECT_EQ(log.CountContaining("No Action found"), 0u);
}

// A ticked box means the feature is used (level 0), an unticked one that it
// is off (level 1), from what the panel shows to what the player reads back.
TEST_F(OptionsPackTest, ATickedBoxMeansTheFeatureIsUsed) {
    Open(false, [](OptionsManager& options) { options.SetPostRELevel(GraphicOptions::kPostREOff); });
    // Each row: the setting, whether its box shows ticked, the action a click
    // on it calls (none: left alone), and the level written back.
    const struct {
        const char* name;
        bool ticked;
        const char* click;
        int32_t saved;
    } rows[] = {
        {"ShadowLevel", true, "Options.ShadowLevelOff", 1},
        {"PostRELevel", false, "Options.PostRELevelOn", 0},
        {"ReflectLevel", true, nullptr, 0},
    };
    for (const auto& r : rows) {
        const EngineCore::HUDElement* check = Component(("Options." + std::string(r.name) + "Check").c_str());
        ASSERT_NE(check, nullptr) << r.name;
        EXPECT_EQ(check->CheckIsChecked(), r.ticked) << r.name;
        if (r.click) {
            Call(r.click);
            EXPECT_EQ(check->CheckIsChecked(), !r.ticked) << r.name;
        }
    }
    Call("Options.OK");
    EXPECT_TRUE(TVQClient_Stopped());
    for (const auto& r : rows) EXPECT_EQ(Saved(r.name), r.saved) << r.name;
    OptionsManager reread;
    reread.LoadRegistryState(String(), false);
    EXPECT_EQ(reread.GetShadowLevel(), GraphicOptions::kShadowOff);
    EXPECT_EQ(reread.GetPostRELevel(), GraphicOptions::kPostRENotSet);
    EXPECT_EQ(reread.GetReflectLevel(), GraphicOptions::kReflectionNotSet);
    EXPECT_EQ(log.CountContaining("Options:"), 0u);
}

TEST_F(OptionsPackTest, CancelThroughItsActionLeavesTheSettingsFileUntouched) {
    Open();
    WriteFile(Config::GetDefaultConfigFile().GetBuffer(), "SoundLevel=70\n");
    Call("Options.Set", {"SoundLevel", "40"});
    Call("Options.Cancel");
    EXPECT_TRUE(TVQClient_Stopped());
    EXPECT_EQ(SettingsFile(), "SoundLevel=70\n");
}

TEST_F(OptionsPackTest, ClearCacheThroughItsActionEmptiesTheCacheOnce) {
    Open();
    const std::string cache = client->GetCacheManager()->GetCachePath().GetBuffer();
    EngineCore::FileUtils::CreateDirectory(EngineCore::String(cache.c_str()));
    WriteFile(cache + "stale1", "old");
    WriteFile(cache + "stale2", "old");
    Call("Options.ClearCache");
    EXPECT_FALSE(TVQClient_Stopped());
    EXPECT_FALSE(Exists(cache + "stale1"));
    EXPECT_FALSE(Exists(cache + "stale2"));
    // The message is taken: a file cached afterwards stays.
    WriteFile(cache + "fresh", "new");
    for (int i = 0; i < 10; ++i) TVQClient_RunOneFrame();
    EXPECT_TRUE(Exists(cache + "fresh"));
}

TEST_F(OptionsPackTest, ABadValueOrNameThroughSetIsWarnedAboutOnceAndNothingIsWritten) {
    Open();
    Call("Options.Set", {"SoundLevel", "loud"});
    Call("Options.Set", {"Nope", "1"});
    EXPECT_EQ(log.CountContaining("SoundLevel cannot be \"loud\""), 1u);
    EXPECT_EQ(log.CountContaining("no setting \"Nope\""), 1u);
    EXPECT_EQ(log.CountContaining("Options:"), 2u);
    EXPECT_EQ(Text("Options.SoundLevelValue"), "80 %");
    Call("Options.Cancel");
    EXPECT_TRUE(TVQClient_Stopped());
    EXPECT_EQ(Saved("SoundLevel"), -1);
}

TEST_F(OptionsPackTest, TheAboutBoxShowsThePlayersFactsAndStopsOnItsOKAction) {
    Open(true);
    WriteFile(Config::GetDefaultConfigFile().GetBuffer(), "SoundLevel=70\n");
    EXPECT_EQ(Component("Options.Panel"), nullptr);
    EXPECT_EQ(Text("About.EngineLabel"), "Engine");
    EXPECT_EQ(Text("About.EngineValue"), ClientEngine::kEngineVersionText);
    EXPECT_NE(Text("About.MemoryValue"), "");
    Call("About.OK");
    EXPECT_TRUE(TVQClient_Stopped());
    EXPECT_EQ(SettingsFile(), "SoundLevel=70\n");
}

// What the panel shows: the values the player filled, then each change.
TEST_F(OptionsPackTest, ThePanelShowsTheCurrentValuesAndFollowsItsButtons) {
    Open();
    EXPECT_EQ(Text("Options.SoundLevelLabel"), "Sound level");
    EXPECT_EQ(Text("Options.SoundLevelValue"), "80 %");
    EXPECT_EQ(Text("Options.FullScreenSizeValue"), "1024x768");
    EXPECT_EQ(Text("Options.OKButton"), "OK");
    ASSERT_NE(Component("Options.ShadowLevelCheck"), nullptr);
    const bool shadows = client->GetOptionsManager()->GetShadowLevel() == GraphicOptions::kShadowNotSet;
    EXPECT_EQ(Component("Options.ShadowLevelCheck")->CheckIsChecked(), shadows);
    // The pack's font, found by the name the templates keep (textures need a
    // real device: the window check sees the check icons).
    EXPECT_NE(Component("Options.SoundLevelLabel")->pFont, nullptr);
    EXPECT_NE(Component("Options.OKButton")->pFont, nullptr);

    // Each row: the action a button calls, and the text the value shows then.
    const struct {
        const char* action;
        const char* tag;
        const char* shown;
    } steps[] = {
        {"Options.SoundLevelMore", "Options.SoundLevelValue", "90 %"},
        {"Options.SoundLevelMore", "Options.SoundLevelValue", "100 %"},
        {"Options.SoundLevelMore", "Options.SoundLevelValue", "100 %"},  // the top stays
        {"Options.FullScreenSizeMore", "Options.FullScreenSizeValue", "800x600"},
        {"Options.FullScreenSizeMore", "Options.FullScreenSizeValue", "640x480"},
        {"Options.FullScreenSizeMore", "Options.FullScreenSizeValue", "640x480"},  // the last listed stays
        {"Options.FullScreenSizeLess", "Options.FullScreenSizeValue", "800x600"},
        {"Options.AALevelLess", "Options.AALevelValue", "0"},
        {"Options.AALevelLess", "Options.AALevelValue", "0"},  // the bottom stays
        {"Options.AALevelMore", "Options.AALevelValue", "1"},
    };
    for (const auto& s : steps) {
        Call(s.action);
        EXPECT_EQ(Text(s.tag), s.shown) << s.action;
    }
    Call("Options.Set", {"MusicLevel", "30"});
    EXPECT_EQ(Text("Options.MusicLevelValue"), "30 %");
    Call("Options.Set", {"ShadowLevel", shadows ? "1" : "0"});
    EXPECT_EQ(Component("Options.ShadowLevelCheck")->CheckIsChecked(), !shadows);
    EXPECT_EQ(log.CountContaining("Options:"), 0u);

    Call("Options.OK");
    EXPECT_TRUE(TVQClient_Stopped());
    EXPECT_EQ(Saved("SoundLevel"), 100);
    EXPECT_EQ(Saved("MusicLevel"), 30);
    EXPECT_EQ(Saved("ResWidth"), 800);
    EXPECT_EQ(Saved("AALevel"), 1);
    EXPECT_EQ(Saved("ShadowLevel"), shadows ? 1 : 0);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
