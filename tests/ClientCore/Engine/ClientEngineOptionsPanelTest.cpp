// The options panel and About box exchange the settings with the client
// through "TVQOption." environment variables: the fill once the options pack
// is open, and the messages and values read back at each frame.
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

#include <cmath>
#include <limits>

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/OptionsPanelBridge.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::AIVariable;

// Plays the part of the game inside the options pack. Open launches the pack and lets the fill
// publish the settings as environment variables of the default player; a test then edits those
// variables and posts a message, and one frame carries the edits back into OptionsManager.
// Variables and options are thus two copies of the same settings, and an edit crosses over in the
// frame that finds Message_QuitOnOK on. Open comes first in each test, since it sets the pointers
// that the helpers and checks use.
class ClientEngineOptionsPanelTest : public ClientEngineFixture {
protected:
    // Opens the options pack as the panel (or the About box) with three
    // display modes; the fill has run when this returns.
    void Open(bool about = false) {
        const std::string pack = BuildPack("TVQOptions.qvk", "Options");
        client = Start();
        if (about)
            TVQClient_DisplayAbout(pack.c_str());
        else
            TVQClient_DisplayOption(pack.c_str());
        options = client->GetOptionsManager();
        // The settings go in before any frame runs, because the fill publishes what the options
        // hold when the pack opens. Set after RunUntil, they would miss the fill, and the checks
        // on the variables would compare other values.
        SetPanelSettings(*options);
        ASSERT_TRUE(RunUntil(ClientEngine::kStateFirstPackRunning));
        player = client->GetGame()->GetDefaultPlayer();
        ASSERT_NE(player, nullptr);
    }
    bool RunUntil(int32_t state) { return RunUntilState(state); }
    // Gives null for a name without a variable, which the tests use to check absence. Where a test
    // dereferences the result directly, it relies on the fill having created that variable.
    AIVariable* Variable(const char* name) { return player->GetEnvironmentVariable(name); }
    std::string Text(const char* name) {
        const AIVariable* v = Variable(name);
        return v && v->GetType() == AIVariable::kTypeString ? v->GetStringValue().GetBuffer() : "<none>";
    }
    // Sends a message as the game does, by turning on a boolean the fill has already created. The
    // next frame acts on it and turns it off again.
    void Post(const char* message) { Variable(message)->SetBooleanValue(true); }
    // False covers a message that is off, missing or not a boolean, so a test that cares about
    // existence has to look at Variable as well.
    bool MessageOn(const char* name) {
        const AIVariable* v = Variable(name);
        return v && v->GetType() == AIVariable::kTypeBoolean && v->GetBooleanValue();
    }

    ClientEngine* client = nullptr;
    OptionsManager* options = nullptr;
    EngineCore::GamePlayer* player = nullptr;
};

TEST_F(ClientEngineOptionsPanelTest, FillsTheSettingsOnceThePackIsOpen) {
    Open();
    EXPECT_EQ(Text("TVQOption.Mode"), "options");
    EXPECT_EQ(Text("TVQOption.Language"), "US");
    EXPECT_EQ(Text("TVQOption.Engine"), "2.1.5.4");
    EXPECT_NE(Variable("TVQOption.Video"), nullptr);
    EXPECT_EQ(Text("TVQOption.Res0"), "1024x768");
    EXPECT_EQ(Text("TVQOption.Res1"), "800x600");
    EXPECT_EQ(Text("TVQOption.Res2"), "640x480");
    // Three display modes give Res0 to Res2, and the list ends at the first missing number.
    EXPECT_EQ(Variable("TVQOption.Res3"), nullptr);
    ASSERT_NE(Variable("TVQOption.SoundLevel"), nullptr);
    EXPECT_EQ(Variable("TVQOption.SoundLevel")->GetNumberValue(), 80.0f);
    EXPECT_EQ(Variable("TVQOption.FullWidth")->GetNumberValue(), 1024.0f);
    EXPECT_EQ(Variable("TVQOption.FailSafeForced")->GetType(), AIVariable::kTypeBoolean);
    EXPECT_FALSE(MessageOn("TVQOption.Message_QuitOnOK"));
    EXPECT_FALSE(MessageOn("TVQOption.Message_ClearCacheNow"));
    const std::string processor = Text("TVQOption.Processor");
    // The processor's name depends on the machine and may be empty, so only its trimmed ends are
    // checked. The empty test comes first because front() and back() need at least one character.
    EXPECT_TRUE(processor.empty() || (processor.front() != ' ' && processor.back() != ' ')) << processor;

    // Without a graphics device there is no adapter to name; without the
    // options only the system's rows and the messages exist.
    player->RemoveAllEnvironmentVariables();
    // Fill is called directly here, with neither options nor device. The variables of the first
    // fill had to be removed beforehand, or Video and SoundLevel would still be found from it.
    OptionsPanelBridge::Fill(*player, ClientEngine::kClientOptionsPanel, nullptr, nullptr);
    EXPECT_EQ(Variable("TVQOption.Video"), nullptr);
    EXPECT_EQ(Variable("TVQOption.SoundLevel"), nullptr);
    EXPECT_NE(Variable("TVQOption.OS"), nullptr);
    EXPECT_NE(Variable("TVQOption.Message_QuitOnOK"), nullptr);
}

TEST_F(ClientEngineOptionsPanelTest, TheAboutBoxIsNamed) {
    Open(true);
    EXPECT_EQ(Text("TVQOption.Mode"), "about");
}

TEST_F(ClientEngineOptionsPanelTest, QuitOnOKAppliesAndSavesInTheSameFrame) {
    Open();
    const std::string cache = client->GetCacheManager()->GetCachePath().GetBuffer();
    EngineCore::FileUtils::CreateDirectory(EngineCore::String(cache.c_str()));
    WriteFile(cache + "stale1", "old");
    // The fraction is cut off, not rounded: 800.7 is applied and saved as 800.
    Variable("TVQOption.FullWidth")->SetNumberValue(800.7f);
    Variable("TVQOption.SoundLevel")->SetNumberValue(35.0f);
    Variable("TVQOption.EmptyCacheOnQuit")->SetBooleanValue(true);
    // Both messages are posted before a single frame, so that one frame has to apply the values,
    // save them and clear the cache.
    Post("TVQOption.Message_QuitOnOK");
    Post("TVQOption.Message_ClearCacheNow");
    TVQClient_RunOneFrame();
    EXPECT_FALSE(MessageOn("TVQOption.Message_QuitOnOK"));
    EXPECT_FALSE(MessageOn("TVQOption.Message_ClearCacheNow"));
    EXPECT_EQ(options->GetFullWidth(), 800);
    EXPECT_EQ(options->GetSoundLevel(), 35);
    EXPECT_TRUE(options->GetEmptyCacheOnQuit());
    EXPECT_FALSE(Exists(cache + "stale1"));
    // A fresh Config reads the file back, which proves the width reached the disk and not just the
    // options in memory.
    Config saved(true, Config::GetDefaultConfigFile());
    int32_t width = 0;
    EXPECT_TRUE(saved.GetIntValue("ResWidth", width));
    EXPECT_EQ(width, 800);

    // A message the game deleted stays deleted, and nothing more is applied.
    player->RemoveEnvironmentVariable("TVQOption.Message_QuitOnOK");
    // With the message gone, the edited 640 is not read: the width stays 800, and the frame does
    // not create the message again.
    Variable("TVQOption.FullWidth")->SetNumberValue(640.0f);
    TVQClient_RunOneFrame();
    EXPECT_EQ(Variable("TVQOption.Message_QuitOnOK"), nullptr);
    EXPECT_EQ(options->GetFullWidth(), 800);
}

TEST_F(ClientEngineOptionsPanelTest, ReadBackValuesFollowTheSettingsRules) {
    Open();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // These starting values differ from what an out-of-range number gives (2 for the render level,
    // 0 for antialiasing), so the NaN rows can tell a kept setting from a fallback.
    options->SetRenderLevel(GraphicOptions::kRenderFailsafe);
    options->SetAALevel(GraphicOptions::eAA(2));
    options->SetMusicLevel(60);
    // Results carry over from row to row, so a NaN row stands before the rows that change the same
    // setting. NaN keeps the setting; fractions are cut, 0.9 to 0 and 3.5 to 3. Volumes lose their
    // sign and stop at 100, so -5 gives 5 and -1e30 gives 100.
    const struct {
        const char* variable;
        float value;
        int32_t (*read)(const OptionsManager&);
        int32_t expected;
    } cases[] = {
        {"TVQOption.FullWidth", nan, [](const OptionsManager& o) { return int32_t(o.GetFullWidth()); }, 1024},
        {"TVQOption.FullWidth", 1e30f, [](const OptionsManager& o) { return int32_t(o.GetFullWidth()); }, 65535},
        // A width of 0 reads as the current display mode's.
        {"TVQOption.FullWidth", -5.0f, [](const OptionsManager& o) { return int32_t(o.GetFullWidth()); },
         int32_t(options->GetCurrentDisplayMode().width)},
        {"TVQOption.FullHeight", -inf, [](const OptionsManager& o) { return int32_t(o.GetFullHeight()); }, 768},
        {"TVQOption.RenderType", nan, [](const OptionsManager& o) { return int32_t(o.GetRenderLevel()); }, 1},
        {"TVQOption.RenderType", 1e30f, [](const OptionsManager& o) { return int32_t(o.GetRenderLevel()); }, 2},
        {"TVQOption.RenderType", -5.0f, [](const OptionsManager& o) { return int32_t(o.GetRenderLevel()); }, 2},
        {"TVQOption.RenderType", 0.9f, [](const OptionsManager& o) { return int32_t(o.GetRenderLevel()); }, 0},
        {"TVQOption.AALevel", nan, [](const OptionsManager& o) { return int32_t(o.GetAALevel()); }, 2},
        {"TVQOption.AALevel", 1e30f, [](const OptionsManager& o) { return int32_t(o.GetAALevel()); }, 0},
        {"TVQOption.AALevel", 3.5f, [](const OptionsManager& o) { return int32_t(o.GetAALevel()); }, 3},
        {"TVQOption.ShadowLevel", -5.0f, [](const OptionsManager& o) { return int32_t(o.GetShadowLevel()); }, 0},
        {"TVQOption.ShadowLevel", 1.0f, [](const OptionsManager& o) { return int32_t(o.GetShadowLevel()); }, 1},
        {"TVQOption.PostRELevel", 1e30f, [](const OptionsManager& o) { return int32_t(o.GetPostRELevel()); }, 0},
        {"TVQOption.ReflectLevel", 1.0f, [](const OptionsManager& o) { return int32_t(o.GetReflectLevel()); }, 1},
        {"TVQOption.SoundLevel", nan, [](const OptionsManager& o) { return o.GetSoundLevel(); }, 80},
        {"TVQOption.SoundLevel", -5.0f, [](const OptionsManager& o) { return o.GetSoundLevel(); }, 5},
        {"TVQOption.SoundLevel", 1e30f, [](const OptionsManager& o) { return o.GetSoundLevel(); }, 100},
        {"TVQOption.MusicLevel", -1e30f, [](const OptionsManager& o) { return o.GetMusicLevel(); }, 100},
    };
    for (const auto& c : cases) {
        // Every other variable holds what the options hold now.
        OptionsPanelBridge::Fill(*player, ClientEngine::kClientOptionsPanel, options, nullptr);
        Variable(c.variable)->SetNumberValue(c.value);
        Post("TVQOption.Message_QuitOnOK");
        TVQClient_RunOneFrame();
        EXPECT_EQ(c.read(*options), c.expected) << c.variable << " " << c.value;
    }
    // A value the game turned into another type keeps the setting.
    OptionsPanelBridge::Fill(*player, ClientEngine::kClientOptionsPanel, options, nullptr);
    Variable("TVQOption.SoundLevel")->SetStringValue("loud");
    Post("TVQOption.Message_QuitOnOK");
    TVQClient_RunOneFrame();
    // The 100 was left by the 1e30 row above; the panel itself opened with 80.
    EXPECT_EQ(options->GetSoundLevel(), 100);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
