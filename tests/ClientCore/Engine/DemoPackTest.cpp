// The bundled demo through the client, as the player runs it: tvqcontent writes
// the start-up pack's and the demo's work folders, tvqpack packs them, and the
// client loads the start-up pack, then (launched as its scripts launch it) the
// demo pack. Everything loads and runs without a warning or an error, and the
// demo's main AI runs every frame.
#include <chrono>
#include <regex>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"
#include "tests/EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::Kernel;

// Warnings and errors only.
struct Problems {
    Problems() {
        Lines().clear();
        EngineCore::Log::SetWarningCallback(&Record);
        EngineCore::Log::SetErrorCallback(&Record);
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Record(int32_t, const char* text) { Lines().push_back(text); }
    static std::string All() {
        std::string all;
        for (const std::string& l : Lines()) all += l + "\n";
        return all;
    }
};

class DemoPackTest : public ClientEngineFixture {
protected:
    // Resources make their textures here, as on the player's device (the
    // device double has no hardware objects of its own).
    Doubles::RecordingHardwareObjects hardware;

    // A source folder `<home>/<name>` for MakePack: the demo's font and a main
    // AI "DemoMain" of the text `model`; its path.
    std::string FixtureSources(const std::string& name, const std::string& model) {
        const std::string sources = home / name;
        const std::string command =
            "mkdir -p '" + sources + "' && cp '" + TVX_SOURCE_DIR + "/demo/TVQFont.txt' '" + sources + "/'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        WriteFile(sources + "/DemoMain.lua", model);
        return sources;
    }
    // Plays the start-up pack, whose main AI launches the demo pack through
    // system.launch; the running demo's game, or null. The graphic device is
    // made first, as the player makes its window before loading, so that the
    // HUD's font can load its texture.
    EngineCore::Game* LaunchDemo(ClientEngine* client) {
        EXPECT_NE(client->InitGraphics(nullptr), nullptr);
        const std::string startup = MakePack("TVQStartup", "startup");
        const std::string demo = MakePack("Demo", "demo");
        TVQClient_LoadPack(startup.c_str(), demo.c_str(), nullptr);
        return RunUntilState(ClientEngine::kStateRunning) ? client->GetGame() : nullptr;
    }
    // A number of the game's Lua table Demo, or -1.
    static double DemoNumber(EngineCore::Game& game, const char* field) {
        lua_State* L = game.GetAIStack()->GetLuaState();
        lua_getglobal(L, "Demo");
        double value = -1;
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, field);
            if (lua_isnumber(L, -1)) value = lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return value;
    }
    // The demo's HUD label, or null.
    static EngineCore::HUDElement* DemoLabel(EngineCore::Game& game) {
        EngineCore::GamePlayer* player = game.GetDefaultPlayer();
        auto* tree = player ? dynamic_cast<EngineCore::HUDTree*>(player->GetHUDTree()) : nullptr;
        return tree ? tree->GetElementFromTag("DemoHUD.Label") : nullptr;
    }
    // A text of the start-up game's Lua table StartupOptions, or "(none)".
    static std::string StartupOption(EngineCore::Game& game, const char* field) {
        lua_State* L = game.GetAIStack()->GetLuaState();
        lua_getglobal(L, "StartupOptions");
        std::string value = "(none)";
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, field);
            if (lua_isstring(L, -1)) value = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return value;
    }
};

TEST_F(DemoPackTest, StartsFromTheStartupPackAndRunsTheDemoWithoutAWarning) {
    ClientEngine* client = Start();
    Problems problems;
    // The start-up pack's main AI reads the addresses the player put in its
    // environment and launches the game pack: the demo replaces it without
    // anything asked of the host here.
    EngineCore::Game* game = LaunchDemo(client);
    ASSERT_NE(game, nullptr);
    EXPECT_STREQ(game->GetName().GetBuffer(), "Demo");
    ASSERT_TRUE(game->IsRunning());
    ASSERT_EQ(game->GetPlayerMainAIModelCount(), 1u);

    // The main AI's frame handler runs once a frame.
    const double before = DemoNumber(*game, "frames");
    ASSERT_GE(before, 0) << "the main AI did not run its onInit";
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(TVQClient_RunOneFrame());
    EXPECT_EQ(DemoNumber(*game, "frames"), before + 30);

    // The main AI picks the scene "Demo" and its camera itself, with everything they reference.
    EngineCore::Scene* scene = game->GetCurrentPlayerScene();
    ASSERT_NE(scene, nullptr) << "the main AI picked no scene";
    EXPECT_STREQ(scene->GetName().GetBuffer(), "Demo");
    ASSERT_NE(game->GetDefaultPlayer(), nullptr);
    EXPECT_EQ(game->GetDefaultPlayer()->GetActiveCamera(), scene->GetTaggedObject("Camera"));
    for (const char* tag : {"Crate", "Ball", "Pillar", "Sun", "Camera"})
        EXPECT_NE(scene->GetTaggedObject(tag), nullptr) << tag;
    EXPECT_EQ(scene->SearchObjectCount(EngineCore::Object::kTypeShape), 4u);
    // Each shape's mesh and material came from the pack.
    const struct {
        const char* tag;
        const char* mesh;
        const char* material;
    } shapes[] = {
        {"Crate", "DemoCrate", "DemoRed"}, {"Ball", "DemoBall", "DemoBlue"}, {"Pillar", "DemoPillar", "DemoGold"}};
    for (const auto& s : shapes) {
        EngineCore::Object* o = scene->GetTaggedObject(s.tag);
        EngineCore::ObjectMeshInstance* instance =
            o && o->GetShapeAttributes() ? o->GetShapeAttributes()->GetMeshInstance() : nullptr;
        ASSERT_NE(instance, nullptr) << s.tag;
        ASSERT_NE(instance->GetMesh(), nullptr) << s.tag;
        EXPECT_STREQ(instance->GetMesh()->GetName().GetBuffer(), s.mesh);
        ASSERT_EQ(instance->GetMaterialCount(), 1u) << s.tag;
        ASSERT_NE(instance->GetMaterialAt(0), nullptr) << s.tag;
        EXPECT_STREQ(instance->GetMaterialAt(0)->GetName().GetBuffer(), s.material);
    }
    EXPECT_TRUE(problems.Lines().empty()) << problems.All();
}

// The index of the first line from `from` on holding `part`, or -1.
int FindFrom(const std::vector<std::string>& lines, int from, const std::string& part) {
    for (int i = from; i < int(lines.size()); ++i)
        if (lines[i].find(part) != std::string::npos) return i;
    return -1;
}

TEST_F(DemoPackTest, TheLoadingPackLaunchesTheGivenPackEvenWithAnAwkwardPath) {
    Start();
    // A game whose main AI logs a marker, in a folder whose path needs care.
    const std::string sources =
        FixtureSources("fix & ture", "function DemoMain.onInit ( )\n    log.message ( \"fixture marker\" )\nend\n");
    ASSERT_EQ(std::system(("mkdir -p '" + home / "a & b" + "' '" + home / "work-a & b" + "'").c_str()), 0);
    const std::string startup = MakePack("TVQStartup", "startup");
    const std::string fixture = MakePack("a & b/Fixture game", "demo", sources);
    TVQClient_LoadPack(startup.c_str(), fixture.c_str(), nullptr);
    for (int i = 0; i < 300 && log.CountContaining("fixture marker") == 0; ++i) TVQClient_RunOneFrame();

    // In order: the loading pack loads, launches, then the fixture loads and runs.
    // The client hands the pack over as a file address, "&" and space kept.
    const std::vector<std::string>& lines = log.All();
    const std::string address = "file://" + fixture;
    int at = 0;
    for (const std::string& expected :
         {"Loading " + startup, startup + " loaded", "Startup: launching " + address + " (configuration none)",
          "Loading " + address, address + " loaded", std::string("fixture marker")}) {
        at = FindFrom(lines, at, expected);
        if (at < 0) {
            std::string all;
            for (const std::string& l : lines) all += l + "\n";
            FAIL() << "missing or out of order: " << expected << "\nthe log:\n" << all;
        }
    }
    EXPECT_EQ(log.CountContaining("Startup: launching"), 1u);
    EXPECT_EQ(log.CountContaining("no game pack given"), 0u);
}

TEST_F(DemoPackTest, TheLoadingPackWithoutAGamePackWarnsOnceAfterTwoSeconds) {
    Start();
    const std::string startup = MakePack("TVQStartup", "startup");
    TVQClient_LoadPack(startup.c_str(), nullptr, nullptr);
    const auto begin = std::chrono::steady_clock::now();
    // Frames 10 ms apart for three seconds; the warning comes once, after two.
    while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(3)) {
        const bool warned = log.CountContaining("no game pack given") > 0;
        TVQClient_RunOneFrame();  // false while the pack loads
        if (!warned && log.CountContaining("no game pack given") > 0)
            EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1900));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(log.CountContaining("no game pack given"), 1u);
    EXPECT_EQ(log.CountContaining("Startup: launching"), 0u);
    EXPECT_STREQ(Client()->GetGame() ? Client()->GetGame()->GetName().GetBuffer() : "", "TVQStartup");
}

// An options panel whose game writes a setting, posts "Message_QuitOnOK" and
// quits, in one handler or in its quit handler: the setting is applied and
// saved either way, though the game's players are gone once it has stopped.
TEST_F(DemoPackTest, APanelThatQuitsAsItPostsOKKeepsItsSettings) {
    const char* const kPosting =
        "    application.setCurrentUserEnvironmentVariable ( \"TVQOption.SoundLevel\", 40 )\n"
        "    application.setCurrentUserEnvironmentVariable ( \"TVQOption.Message_QuitOnOK\", true )\n";
    const struct {
        const char* what;
        std::string model;
    } cases[] = {
        {"in the frame it quits",
         std::string("function DemoMain.onEnterFrame ( )\n") + kPosting + "    application.quit ( )\nend\n"},
        {"in its quit handler", std::string("function DemoMain.onEnterFrame ( )\n    application.quit ( )\nend\n"
                                            "function DemoMain.onApplicationWillQuit ( )\n") +
                                    kPosting + "end\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string sources = FixtureSources("panel" + std::to_string(n), c.model);
        const std::string pack = MakePack("Panel" + std::to_string(n++), "demo", sources);
        ClientEngine* client = Start(ClientEngine::kClientOptionsPanel);
        TVQClient_DisplayOption(pack.c_str());
        client->GetOptionsManager()->SetSoundLevel(80);
        for (int i = 0; i < 30 && !TVQClient_Stopped(); ++i) TVQClient_RunOneFrame();
        EXPECT_TRUE(TVQClient_Stopped()) << c.what;
        EXPECT_EQ(client->GetOptionsManager()->GetSoundLevel(), 40) << c.what;
        Config saved(true, Config::GetDefaultConfigFile());
        int32_t level = 0;
        EXPECT_TRUE(saved.GetIntValue("SoundLevel", level)) << c.what;
        EXPECT_EQ(level, 40) << c.what;
        TVQClient_Shutdown();
        std::remove(Config::GetDefaultConfigFile().GetBuffer());
    }
}

// The turn about the vertical that takes `from` to `to`, in degrees (-180..180],
// counted in the sense of object.rotate (the opposite of the quaternion's own).
double YawBetween(const EngineCore::Quaternion& from, const EngineCore::Quaternion& to) {
    const EngineCore::Quaternion d = to * from.GetConjugate();
    const double w = d.w < 0 ? -d.w : d.w;
    const double y = d.w < 0 ? -d.y : d.y;
    return -2.0 * std::atan2(y, w) * 180.0 / 3.14159265358979323846;
}

TEST_F(DemoPackTest, TheDemoTurnsItsShapesAndOrbitsItsCamera) {
    ClientEngine* client = Start();
    Problems problems;
    EngineCore::Game* game = LaunchDemo(client);
    ASSERT_NE(game, nullptr);
    EngineCore::Scene* scene = game->GetCurrentPlayerScene();
    ASSERT_NE(scene, nullptr);
    const EngineCore::Space kGlobal = EngineCore::kGlobalSpace;

    // Degrees per second about the vertical, as the main AI sets them.
    struct Spinner {
        const char* tag;
        double rate;
        EngineCore::Quaternion start;
    };
    Spinner shapes[] = {{"Crate", 40, {}}, {"Ball", -25, {}}, {"Pillar", 15, {}}};
    for (auto& s : shapes) {
        EngineCore::Object* o = scene->GetTaggedObject(s.tag);
        ASSERT_NE(o, nullptr) << s.tag;
        s.start = o->GetTransform().GetRotation(kGlobal);
    }
    EngineCore::Object* camera = scene->GetTaggedObject("Camera");
    ASSERT_NE(camera, nullptr);
    const EngineCore::Vector3 target(0, 1, 0);
    const double distance = camera->GetTransform().GetTranslation(kGlobal).GetLength();
    const double timeBefore = DemoNumber(*game, "time");

    // Frames a few milliseconds apart, so that the shapes turn by whole degrees.
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(TVQClient_RunOneFrame());
    }
    const double elapsed = DemoNumber(*game, "time") - timeBefore;
    ASSERT_GT(elapsed, 0.2) << "the main AI's frame times do not add up to the frames'";
    for (const auto& s : shapes) {
        const EngineCore::Quaternion now = scene->GetTaggedObject(s.tag)->GetTransform().GetRotation(kGlobal);
        double expected = std::fmod(s.rate * elapsed, 360.0);
        if (expected > 180) expected -= 360;
        if (expected <= -180) expected += 360;
        EXPECT_NEAR(YawBetween(s.start, now), expected, 0.5) << s.tag;
    }
    // The camera keeps its distance to the middle and faces (0, 1, 0): its -Z axis points there.
    const EngineCore::Vector3 position = camera->GetTransform().GetTranslation(kGlobal);
    EXPECT_NEAR(position.GetLength(), distance, 1e-3 * distance);
    EngineCore::Vector3 toTarget = target - position;
    toTarget.Normalize();
    EngineCore::Vector3 facing = camera->GetTransform().GetZAxis(kGlobal) * -1.0f;
    facing.Normalize();
    EXPECT_GT(facing.Dot(toTarget), 0.9999f);
    EXPECT_TRUE(problems.Lines().empty()) << problems.All();
}

TEST_F(DemoPackTest, TheHUDLabelShowsTheFrameRateAndTheKeys) {
    Kernel::GetInstance()->SetHUDTreeCreator(&EngineCore::HUDTree::Create);
    ClientEngine* client = Start();
    Problems problems;
    EngineCore::Game* game = LaunchDemo(client);
    ASSERT_NE(game, nullptr);
    EngineCore::HUDElement* label = DemoLabel(*game);
    ASSERT_NE(label, nullptr) << "the main AI made no HUD label";
    EXPECT_EQ(label->kType, EngineCore::HUDElement::kTypeLabel);
    EXPECT_EQ(label->kOrigin, EngineCore::HUDElement::kOriginTopLeft);
    ASSERT_NE(label->pFont, nullptr);
    EXPECT_STREQ(label->pFont->GetName().GetBuffer(), "TVQFont");
    EXPECT_TRUE(label->HasFlags(EngineCore::HUDElement::kFlagVisible));

    // Frames 10 ms apart: at least one half second has passed after 60 of
    // them, and its rate cannot pass 100 frames a second.
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(TVQClient_RunOneFrame());
    }
    const std::string text = label->sText.GetBuffer() ? label->sText.GetBuffer() : "";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex("([0-9]+) fps  Space: pause  Esc: quit"))) << text;
    EXPECT_GE(std::stoi(m[1]), 1) << text;
    EXPECT_LE(std::stoi(m[1]), 100) << text;
    EXPECT_TRUE(problems.Lines().empty()) << problems.All();
}

TEST_F(DemoPackTest, SpacePausesTheDemoAndEscapeQuits) {
    // The engine's own HUD turns the device's keys into the user's AI events.
    Kernel::GetInstance()->SetHUDTreeCreator(&EngineCore::HUDTree::Create);
    ClientEngine* client = Start();
    Problems problems;
    EngineCore::Game* game = LaunchDemo(client);
    ASSERT_NE(game, nullptr);
    Doubles::TestInputDevice* device = Doubles::TestInputDevice::pLast;
    ASSERT_NE(device, nullptr);
    device->bInitialized = true;  // as the player's device is once started
    device->state.keyboard = true;
    EXPECT_TRUE(TVQClient_RunOneFrame());  // the first read sees no key

    // Each key press reaches the main AI's onKeyboardKeyDown once, with the
    // device's code, which the demo compares with input.kKeySpace.
    const auto press = [&](uint32_t key) {
        device->HoldKey(key, true);
        const bool ran = TVQClient_RunOneFrame();
        device->HoldKey(key, false);
        return ran && TVQClient_RunOneFrame();
    };
    ASSERT_TRUE(press(EngineCore::INPDevice::kKeySpace));
    const double paused = DemoNumber(*game, "time");
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(TVQClient_RunOneFrame());
    }
    EXPECT_EQ(DemoNumber(*game, "time"), paused) << "Space did not pause the demo";
    EngineCore::HUDElement* label = DemoLabel(*game);
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->sText.GetBuffer(), "paused  Space: resume  Esc: quit") << "the paused label keeps the keys";
    ASSERT_TRUE(press(EngineCore::INPDevice::kKeySpace));
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(TVQClient_RunOneFrame());
    }
    EXPECT_GT(DemoNumber(*game, "time"), paused) << "a second Space did not resume it";

    // Escape asks the game to stop at its next frame.
    device->HoldKey(EngineCore::INPDevice::kKeyEscape, true);
    TVQClient_RunOneFrame();
    TVQClient_RunOneFrame();
    EXPECT_FALSE(client->GetGame() && client->GetGame()->IsRunning()) << "Escape did not quit";
    EXPECT_TRUE(problems.Lines().empty()) << problems.All();
}

// The start-up script logs the pack's address it launches ("Startup:
// launching ..."): a file name may hold any byte, so the script prints it as
// the player prints names from outside. Its escape, run in a bare Lua state,
// gives what the engine's gives for every kind of byte sequence.
TEST(DemoStartupScript, PrintsNamesAsThePlayerDoes) {
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    lua_newtable(L);
    lua_setglobal(L, "Startup");
    const std::string script = std::string(TVX_SOURCE_DIR) + "/demo/TVQStartup.lua";
    ASSERT_EQ(luaL_dofile(L, script.c_str()), 0) << lua_tostring(L, -1);
    const std::string cases[] = {
        "file:///home/a & b/Demo.qvk",
        "back\\slash",
        "\x1b[31m red \x7f tab\t line\n",
        std::string("nul\0byte", 8),
        "\x9b lone CSI, \xc0\x9b overlong, \xc2\x9b C1 encoded",
        "\xe2\x80\xae right-to-left, \xe2\x81\xa6 isolate, \xe2\x80\xa9 paragraph",
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "\xed\xa0\x80 surrogate, \xf4\x90\x80\x80 past, \xe0\x80\x80 and \xf0\x80\x80\x80 overlong",
        "\xf5\xff\xfe, \x80 alone, \xe2\x82 cut at the end \xe2\x82",
        "",
    };
    for (const std::string& text : cases) {
        lua_getglobal(L, "Startup");
        lua_getfield(L, -1, "printable");
        lua_pushlstring(L, text.data(), text.size());
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
        size_t length = 0;
        const char* shown = lua_tolstring(L, -1, &length);
        EXPECT_EQ(std::string(shown, length), EngineCore::PrintableText::Escape(text)) << text;
        lua_pop(L, 2);
    }
    lua_close(L);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
