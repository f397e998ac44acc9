// The "music" package from scripts: the requests it passes to the scene's
// sound manager, the progress and spectrum reads, the additional music by
// name, the pause warning, and failing scene handles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>

#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/Kernel/KernelMusic.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "tests/EngineCore/LowLevel/Sound/OggTestEncoder.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// A music of `length` seconds playing at `cursor`; it fails to load when its
// name contains "Missing".
class MusicTestMusic : public Resource, public KernelMusic {
public:
    static Resource* Create() { return new MusicTestMusic(); }
    MusicTestMusic() : Resource(kTypeMusic) {}
    bool Load() override { return std::string(GetName().GetBuffer()).find("Missing") == std::string::npos; }
    bool Reload() override { return Load(); }
    bool Save() override { return false; }
    float GetLength() const override { return length; }
    float GetCursor() const override { return cursor; }
    static float length;
    static float cursor;
};
float MusicTestMusic::length = 10.0f;
float MusicTestMusic::cursor = 5.0f;

class MusicPackageTest : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        kernel().GetResourceFactory()->SetCreateFunction(Resource::kTypeMusic, &MusicTestMusic::Create);
        MusicTestMusic::length = 10.0f;
        MusicTestMusic::cursor = 5.0f;
    }
    // Lists "Intro" and "Battle" in the user's scene.
    SceneSoundManager* ListMusics() {
        Start();
        SceneSoundManager* music = scene->GetSoundManager();
        for (const char* name : {"Intro", "Battle"}) {
            Resource* resource = kernel().GetResourceFactory()->GetResource(Resource::kTypeMusic, String(name));
            EXPECT_NE(resource, nullptr);
            music->AddReferencedMusic(resource);
            if (resource) resource->Release();
        }
        return music;
    }
    static std::string Requested(SceneSoundManager* music) {
        Resource* next = music->GetCurrentMusic();
        return next ? std::string(next->GetName().GetBuffer()) : std::string("none");
    }
};

TEST_F(MusicPackageTest, RequestsReachTheScenesSoundManager) {
    SceneSoundManager* music = ListMusics();
    // -1 reads as index 0: the scene's first music.
    ASSERT_TRUE(Run("music.play(application.getCurrentUserScene(), -1, 1)"));
    EXPECT_EQ(Requested(music), "Intro");
    music->RunOneFrame(2.0f);  // the fade completes
    ASSERT_TRUE(Run("music.play(application.getCurrentUserScene(), 1, 0)"));
    EXPECT_EQ(Requested(music), "Battle");
    music->RunOneFrame(0.1f);
    ASSERT_TRUE(Run("music.stop(application.getCurrentUserScene(), 0)"));
    EXPECT_EQ(Requested(music), "none");
    music->RunOneFrame(0.1f);

    // An additional music by name; a missing one changes nothing.
    ExpectCases(R"({
        {"music.playAdditional", {application.getCurrentUserScene(), "Outro", 0}, {true}},
    })");
    EXPECT_EQ(Requested(music), "Outro");
    music->RunOneFrame(0.1f);
    ExpectCases(R"({
        {"music.playAdditional", {application.getCurrentUserScene(), "MissingSong", 0}, {false}},
    })");
    EXPECT_EQ(Requested(music), "Outro");
    // The empty name asks what stop asks, and says so.
    ExpectCases(R"({
        {"music.playAdditional", {application.getCurrentUserScene(), "", 0}, {true}},
    })");
    EXPECT_EQ(Requested(music), "none");

    ASSERT_TRUE(Run("music.setVolume(application.getCurrentUserScene(), 0.5, 0)"));
    music->RunOneFrame(0.1f);
    EXPECT_EQ(music->GetMusicVolume(), 0.5f);
    // Only the resource factory tells of the missing music.
    for (const auto& line : LoggedLines())
        if (line.category == Log::kScripting) ADD_FAILURE() << line.text;
}

TEST_F(MusicPackageTest, ProgressSpectrumAndFailingHandles) {
    SceneSoundManager* music = ListMusics();
    ExpectCases(R"({
        {"music.getPlaybackProgress", {application.getCurrentUserScene()}, {0}},
        {"music.getPlaybackProgress", {NIL}, {0}},
        {"music.getPlaybackProgress", {host.userdata(77)}, {0}},
        {"music.getPlaybackProgress", {host.user()}, {0}},
        {"music.playAdditional", {NIL, "Outro", 0}, {false}},
        {"music.playAdditional", {host.other(), "", 0}, {false}},
        {"music.enableSpectrumAnalyzer", {application.getCurrentUserScene(), true}, {}},
        {"music.getSpectrumLevel", {application.getCurrentUserScene(), 100}, {0}},
        {"music.getSpectrumLevel", {application.getCurrentUserScene(), -1}, {0}},
        {"music.getSpectrumLevel", {NIL, 100}, {0}},
        {"music.play", {NIL, 0, 0}, {}},
        {"music.stop", {host.full(), 0}, {}},
        {"music.setVolume", {NIL, 0, 0}, {}},
    })");
    EXPECT_EQ(Requested(music), "none");

    ASSERT_TRUE(Run("music.play(application.getCurrentUserScene(), 0, 0)"));
    music->RunOneFrame(0.1f);
    ExpectCases(R"({
        {"music.getPlaybackProgress", {application.getCurrentUserScene()}, {0.5}},
    })");
    // Clamped to 0..1; a length of about 0 gives 0.
    const float cases[][3] = {{12, 10, 1}, {-1, 10, 0}, {3, 1e-7f, 0}, {-5, -10, 0.5f}};
    for (const auto& c : cases) {
        MusicTestMusic::cursor = c[0];
        MusicTestMusic::length = c[1];
        ExpectCases(std::string("{{\"music.getPlaybackProgress\", {application.getCurrentUserScene()}, {F32(") +
                    std::to_string(c[2]) + ")}}}");
    }
}

TEST_F(MusicPackageTest, PauseOnlyWarnsForAValidScene) {
    SceneSoundManager* music = ListMusics();
    ASSERT_TRUE(Run("music.play(application.getCurrentUserScene(), 0, 0)"));
    ASSERT_TRUE(Run("music.pause(application.getCurrentUserScene(), 1)"));
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting, "music.pause : not yet implemented"), 1);
    EXPECT_EQ(Requested(music), "Intro");
    LoggedLines().clear();
    ASSERT_TRUE(Run("music.pause(nil, 1) music.pause(host.userdata(5), 1)"));
    EXPECT_TRUE(LoggedLines().empty());
}

// The engine's own sound device under the null driver and a real Ogg music.
class MusicPackageDeviceTest : public ScriptAPITestHost {
protected:
    void RegisterDevices() override {
        ScriptAPITestHost::RegisterDevices();
        setenv("ALSOFT_DRIVERS", "null", 0);
        kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, &SNDDevice::Create);
    }
    // Starts the world with a ten-second music "Theme" referenced by the scene
    // and played by script; the sound device, or null.
    SNDDevice* PlayTheme() {
        SNDDevice* device = SNDDevice::GetKernelDevice();
        if (!device || !device->Init()) return nullptr;
        const SoundTest::Bytes ogg = SoundTest::Tone(10 * 44100, 2, 44100, 440.0);
        if (std::system(("mkdir -p '" + Path("Resources/Musics") + "'").c_str()) != 0) return nullptr;
        std::ofstream(Path("Resources/Musics/Theme.mus"), std::ios::binary)
            .write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
        Start();
        Resource* theme = kernel().GetResourceFactory()->GetResource(Resource::kTypeMusic, String("Theme"));
        if (!theme) return nullptr;
        scene->GetSoundManager()->AddReferencedMusic(theme);
        theme->Release();
        return Run("music.play(application.getCurrentUserScene(), 0, 0)") ? device : nullptr;
    }
    // Two seconds of 20 ms frames, each run by `step`; the script's progress
    // after the sixth frame and after the last.
    template <typename Step>
    std::pair<double, double> ProgressOverTwoSeconds(SNDDevice* device, Step step) {
        const float frame = 0.02f;
        double first = -1.0, last = -1.0;
        for (int i = 0; i < 100; ++i) {
            step(frame);
            device->Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0));
            if (!Run("progress = music.getPlaybackProgress(application.getCurrentUserScene())")) break;
            lua_State* L = game->GetAIStack()->GetLuaState();
            lua_getglobal(L, "progress");
            const double progress = lua_tonumber(L, -1);
            lua_pop(L, 1);
            if (i == 5) first = progress;
            last = progress;
            struct timespec pause = {0, 20000000};
            nanosleep(&pause, nullptr);
        }
        return {first, last};
    }
};

TEST_F(MusicPackageDeviceTest, ProgressRisesWhileTheMusicPlays) {
    SNDDevice* device = PlayTheme();
    ASSERT_NE(device, nullptr);
    SceneSoundManager* music = scene->GetSoundManager();
    const auto progress = ProgressOverTwoSeconds(device, [music](float dt) { music->RunOneFrame(dt); });
    EXPECT_GE(progress.first, 0.0);
    EXPECT_GT(progress.second, progress.first);
    EXPECT_LE(progress.second, 1.0);
}

// A paused scene stops its objects but not its music.
TEST_F(MusicPackageDeviceTest, ProgressRisesWhileTheSceneIsPaused) {
    SNDDevice* device = PlayTheme();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(Run("scene.setPaused(application.getCurrentUserScene(), true)"));
    ASSERT_TRUE(scene->IsPaused());
    Scene* paused = scene;
    const auto progress = ProgressOverTwoSeconds(device, [paused](float dt) { paused->RunOneFrame(dt); });
    EXPECT_GE(progress.first, 0.0);
    EXPECT_GT(progress.second, progress.first);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
