// The player's options pack through the client, as --options and --about run
// it: tvqcontent writes it from demo/, and the events its buttons send reach
// the panel's AI through the C API. Values are checked in the settings file
// the client writes back.
#include <string>
#include <vector>

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;

class OptionsPackTest : public ClientEngineFixture {
protected:
    // Opens the options pack as the panel (or the About box) with three
    // display modes and a sound level of 80.
    void Open(bool about = false) {
        const std::string pack = MakePack("TVQOptions", "options");
        client = Start(about ? ClientEngine::kClientAbout : ClientEngine::kClientOptionsPanel);
        if (about)
            TVQClient_DisplayAbout(pack.c_str());
        else
            TVQClient_DisplayOption(pack.c_str());
        SetPanelSettings(*client->GetOptionsManager());
        ASSERT_TRUE(RunUntilState(ClientEngine::kStateFirstPackRunning));
        ASSERT_NE(client->GetGame(), nullptr);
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
    Send("onClearCache");
    EXPECT_FALSE(TVQClient_Stopped());
    EXPECT_FALSE(Exists(cache + "stale1"));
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

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
