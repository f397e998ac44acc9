// The hud package's media rows on a real HUD tree: kind checks, the 8- and
// 16-bit integer rule of progress bars and sliders, the slider's range, the
// pixel map a component hands back, movie paths refused before any open, and
// clips opened (or not) by the engine's movie player.
#include <gtest/gtest.h>

#include <string>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/HUDPackageFixture.h"
#include "tests/EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "tests/EngineCore/LowLevel/Movie/MovieTestEncoder.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

class HUDMediaRowsTest : public HUDPackageFixture {};

TEST_F(HUDMediaRowsTest, ProgressAndSliders) {
    StartHUD();
    HUDElement* progress = Element(HUDElement::kTypeProgress, "progress");
    HUDElement* slider = Element(HUDElement::kTypeSlider, "slider");
    HUDElement* label = Element(HUDElement::kTypeLabel, "label");

    ExpectCases(R"({
        {"hud.setProgressValue", {C("progress"), 255}, {true}},
        {"hud.setProgressValue", {C("slider"), 7}, {false}},
        {"hud.setProgressType", {C("progress"), 258}, {true}},
        {"hud.setSliderType", {C("progress"), 3}, {}},
        {"hud.getSliderRange", {C("progress")}, {NIL, NIL}},
        {"hud.getSliderValue", {C("label")}, {0}},
        {"hud.setSliderValue", {C("label"), 30}, {}},
        {"hud.setSliderValue", {C("progress"), 30}, {}},
        {"hud.setSliderRange", {C("slider"), 0, 100}, {}},
        {"hud.setSliderValue", {C("slider"), 150}, {}},
        {"hud.getSliderValue", {C("slider")}, {100}},
        {"hud.setSliderValue", {C("slider"), -5}, {}},
        {"hud.getSliderValue", {C("slider")}, {0}},
        {"hud.setSliderRange", {C("slider"), 50, 10}, {}},
        {"hud.setSliderValue", {C("slider"), 30}, {}},
        {"hud.getSliderValue", {C("slider")}, {50}},
        {"hud.setSliderValue", {C("slider"), 0/0}, {}},
        {"hud.getSliderValue", {C("slider")}, {50}},
        {"hud.setSliderRange", {C("slider"), 0, 40000}, {}},
        {"hud.getSliderRange", {C("slider")}, {0, -25536}},
        {"hud.setSliderType", {C("slider"), 2}, {}},
        {"hud.setProgressValue", {nil, 1}, {false}},
    })");
    EXPECT_EQ(progress->iProgressValue, 255);
    EXPECT_EQ(progress->kProgressOrSliderType, 2);  // 258: its low byte; setSliderType did not touch it
    EXPECT_EQ(slider->kProgressOrSliderType, 2);
    EXPECT_EQ(label->iSliderValue, 0);  // another kind: setSliderValue left it
    EXPECT_EQ(progress->iSliderValue, 0);

    ExpectCases(R"({{"hud.setProgressValue", {C("progress"), 256}, {true}}})");
    EXPECT_EQ(progress->iProgressValue, 0);
}

// setSliderValue reads the component and the value off the calling state's
// own argument slots, found once per call: a coroutine's state, texts that
// convert and a missing value read as they do one argument at a time.
TEST_F(HUDMediaRowsTest, SliderValueReadsItsArgumentsFromTheCallingState) {
    StartHUD();
    HUDElement* slider = Element(HUDElement::kTypeSlider, "slider");
    const std::pair<const char*, int> cases[] = {
        // The resuming call's own arguments differ from the row's.
        {"coroutine.wrap(function(h) hud.setSliderValue(h, 30) end)(C('slider'), 90)", 30},
        {"hud.setSliderValue(C('slider'), '0x20')", 32},
        {"coroutine.wrap(function() hud.setSliderValue(C('slider'), ' 40 ') end)()", 40},
        {"hud.setSliderValue('slider', 50)", 40},  // not a handle: unchanged
        {"hud.setSliderValue(C('slider'))", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(c.first)) << lastError;
        EXPECT_EQ(slider->iSliderValue, c.second) << c.first;
    }
}

TEST_F(HUDMediaRowsTest, MoviesWithoutAClipAndOnOtherKinds) {
    StartHUD();
    Element(HUDElement::kTypeMovie, "movie");
    Element(HUDElement::kTypeLabel, "label");

    ExpectCases(R"({
        {"hud.getMoviePlaybackCursor", {C("label")}, {0}},
        {"hud.getMoviePlaybackProgress", {C("movie")}, {0}},
        {"hud.getMovieBufferingProgress", {nil}, {0}},
        {"hud.playMovie", {C("label")}, {}},
        {"hud.pauseMovie", {C("movie")}, {}},
        {"hud.stopMovie", {C("movie")}, {}},
        {"hud.setMovieTransparentColor", {C("movie"), 0, 255, 0, 30}, {}},
        {"hud.setMovieOnStopAction", {C("movie"), "x"}, {true}},
        {"hud.setMovieOnStopAction", {C("label"), "x"}, {false}},
        {"hud.setMovieClip", {C("movie"), "Intro"}, {false}},
        {"hud.setMovieClip", {nil, "Intro"}, {false}},
    })");
    const char* refused[] = {"../x.ogg", "/tmp/x.ogg", "a\\x.ogg", ""};
    for (const char* path : refused) {
        LoggedLines().clear();
        lua_State* L = game->GetAIStack()->GetLuaState();
        lua_pushstring(L, path);
        lua_setglobal(L, "refusedPath");
        ExpectCases(R"({{"hud.setMovieExternalClip", {C("movie"), refusedPath}, {false}}})");
        const std::string warning =
            "Error while opening movie '" + std::string(path) + "' : the path must stay inside the work folder.";
        EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kLoadSave, warning), 1) << path;
    }
}

// The tolerance keeps its low 16 bits as a signed number: negative turns the
// key off, otherwise its low byte is the key's alpha.
TEST_F(HUDMediaRowsTest, TransparentColorKeyAndClipsClearedOnFailure) {
    StartHUD();
    HUDElement* movie = Element(HUDElement::kTypeMovie, "movie");
    MOVMovie* clip = nullptr;
    ASSERT_TRUE(MOVMovie::Create(&clip));
    movie->MovieSetClip(clip);
    clip->Release();  // the component holds it now

    struct Case {
        double tolerance;
        bool on;
        uint32_t key;
    };
    const Case cases[] = {
        {30, true, GFXColor(0, 255, 0, 30).GetValue()},
        {-1, false, 0},
        {300, true, GFXColor(0, 255, 0, 44).GetValue()},
        {40000, false, 0},
    };
    lua_State* L = game->GetAIStack()->GetLuaState();
    for (const Case& c : cases) {
        lua_pushnumber(L, c.tolerance);
        lua_setglobal(L, "tolerance");
        ExpectCases(R"({{"hud.setMovieTransparentColor", {C("movie"), 0, 255, 0, tolerance}, {}}})");
        EXPECT_EQ((clip->GetState() & MOVMovie::kStateColorKey) != 0, c.on) << c.tolerance;
        if (c.on) EXPECT_EQ(clip->GetTransparentColorKey().GetValue(), c.key) << c.tolerance;
    }

    ExpectCases(R"({
        {"hud.pauseMovie", {C("movie")}, {}},
        {"hud.setMovieOnStopAction", {C("movie"), "x"}, {true}},
    })");
    EXPECT_TRUE(clip->IsPaused());
    EXPECT_EQ(movie->pMovie, clip);

    // Without a movie player nothing opens: the old clip is gone all the same.
    ExpectCases(R"({{"hud.setMovieClip", {C("movie"), "Other"}, {false}}})");
    EXPECT_EQ(movie->pMovie, nullptr);
}

TEST_F(HUDMediaRowsTest, RenderAndPixelMaps) {
    StartHUD();
    HUDElement* picture = Element(HUDElement::kTypePixelMap, "pixels");
    Element(HUDElement::kTypeLabel, "label");

    ExpectCases(R"({
        {"hud.getPixelMap", {C("pixels")}, {NIL}},
        {"hud.setPixelMap", {C("pixels"), ""}, {}},
        {"hud.setRenderMap", {C("pixels"), ""}, {}},
        {"hud.getPixelMap", {nil}, {NIL}},
    })");
    EXPECT_EQ(picture->pPixelMap, nullptr);
    EXPECT_EQ(picture->pRenderMap, nullptr);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kLoadSave, "Bad resource file name"), 2);
}

// The movie rows with the engine's movie player: movie textures are real
// textures on a recording device, and the player's thread is not started.
class HUDMovieClipRowsTest : public HUDPackageFixture {
protected:
    void RegisterDevices() override {
        HUDPackageFixture::RegisterDevices();
        kernel().SetSubsystemCreator(Kernel::kSlotMoviePlayer, &MOVPlayer::Create);
    }
    void SetUp() override {
        HUDPackageFixture::SetUp();
        MOVPlayer* player = MOVPlayer::GetKernelPlayer();
        ASSERT_NE(player, nullptr);
        player->GetThread().SetAutoStart(false);
        UseRealTextures();
    }
    Testing::RecordingHardwareObjects gfx;
};

// A clip that cannot be opened (no such movie, an unsupported extension, a
// file found nowhere) gives false with the open warning and leaves the
// component without a clip; one that opens is set.
TEST_F(HUDMovieClipRowsTest, AClipThatCannotBeOpenedGivesFalse) {
    StartHUD();
    HUDElement* movie = Element(HUDElement::kTypeMovie, "movie");
    MovieTest::MovieSpec spec;
    spec.width = spec.height = 64;
    spec.frames = 2;
    spec.paint = MovieTest::ColourBars;
    const MovieTest::Bytes clip = MovieTest::EncodeMovie(spec);
    ASSERT_FALSE(clip.empty());
    for (const char* file : {"Resources/Movies/Intro.ogg", "clip.ogg", "x.avi"}) WorldTesting::WriteWholeFile(Path(file), clip);
    const std::string pack = kernel().GetPackName().GetBuffer();
    struct Case {
        const char* row;
        const char* name;
        bool opens;
        std::string warning;
    } cases[] = {
        {"setMovieClip", "Intro", true, ""},
        {"setMovieClip", "NoSuchMovie", false, "Error while opening movie '" + pack + "NoSuchMovie'"},
        {"setMovieExternalClip", "clip.ogg", true, ""},
        {"setMovieExternalClip", "x.avi", false, "Error while opening movie 'x.avi' : unsupported file extension."},
        {"setMovieExternalClip", "missing.ogg", false, "Error while opening movie '" + workDir + "missing.ogg'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.name);
        LoggedLines().clear();
        const std::string opens = c.opens ? "true" : "false";
        ExpectCases(std::string("{{\"hud.") + c.row + "\", {C(\"movie\"), \"" + c.name + "\"}, {" + opens + "}}}");
        EXPECT_EQ(movie->pMovie != nullptr, c.opens);
        int warnings = 0;
        for (const LoggedLine& line : LoggedLines()) warnings += line.level == LoggedLine::kWarning;
        EXPECT_EQ(warnings, c.warning.empty() ? 0 : 1);
        if (!c.warning.empty()) EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kLoadSave, c.warning), 1);
    }
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
