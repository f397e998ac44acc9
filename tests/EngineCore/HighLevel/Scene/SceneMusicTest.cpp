// A scene's music on a recording sound device: the volume ramp, cross-fades
// with their channel volumes and the switch, fades to silence, ignored
// requests, channels stopped before musics are released, the reads, and the
// music list through the scene file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/Kernel/KernelMusic.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace WorldTesting;

// A music that loads unless its name contains "Missing".
class TestMusic : public Resource, public KernelMusic {
public:
    static Resource* Create() { return new TestMusic(); }
    TestMusic() : Resource(kTypeMusic) {}
    // The outcome hangs on the name alone, so a test picks a failing load by asking for "Missing",
    // while "Intro", "Battle" and "Finale" load.
    bool Load() override { return std::string(GetName().GetBuffer()).find("Missing") == std::string::npos; }
    bool Reload() override { return Load(); }
    bool Save() override { return false; }
    // Length and cursor are fixed values other than 0, so a test can tell an answer read from the
    // music from the 0 given when nothing plays.
    float GetLength() const override { return 90.0f; }
    float GetCursor() const override { return 12.5f; }
};

// Channels numbered from 1 in play order; every call recorded by channel.
class MusicDevice : public Testing::TestSoundDevice {
public:
    static KernelSubsystem* Create() { return new MusicDevice(); }
    // Writes one line per call, such as "play:Battle@0,loop,1" for volume 0, looping and priority
    // 1. The counter is raised before it is returned, so the first channel is 1 and a real channel
    // never equals the -1 that stands for no channel.
    int32_t PlayMusic(Resource* music, float volume, bool loop, float priority) override {
        calls.push_back("play:" + std::string(music->GetName().GetBuffer()) + "@" + Number(volume) +
                        (loop ? ",loop" : "") + "," + Number(priority));
        return ++channels;
    }
    void SetMusicChannelVolume(int32_t channel, float volume) override {
        calls.push_back("volume:" + std::to_string(channel) + "=" + Number(volume));
    }
    void StopChannel(int32_t channel) override { calls.push_back("stop:" + std::to_string(channel)); }
    // "%g" drops trailing zeros, so 1.0f becomes "1" and 0.75f stays "0.75". It also rounds to six
    // significant digits, which keeps tiny float errors out of the compared strings.
    static std::string Number(float v) {
        char text[32];
        snprintf(text, sizeof text, "%g", double(v));
        return text;
    }
    // The swap leaves the log empty, so each expectation covers only the calls made since the
    // previous Take.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
    int32_t channels = 0;
};

using Calls = std::vector<std::string>;

class SceneMusicTest : public WorldFixture {
protected:
    // The base registration runs first, so MusicDevice is the creator left in the sound slot. The
    // static_cast in SetUp depends on that.
    void RegisterDevices() override {
        WorldFixture::RegisterDevices();
        kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, &MusicDevice::Create);
    }
    void SetUp() override {
        WorldFixture::SetUp();
        // Set before any music is requested, so that the factory builds a TestMusic for each name
        // the tests use.
        kernel().GetResourceFactory()->SetCreateFunction(Resource::kTypeMusic, &TestMusic::Create);
        scene = scenes->GetScene(String("Level"));
        ASSERT_NE(scene, nullptr);
        music = scene->GetSoundManager();
        ASSERT_NE(music, nullptr);
        device = static_cast<MusicDevice*>(kernel().GetSoundDevice());
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        // Gives back the reference taken by GetScene while the fixture is still up. The manager
        // and device pointers are only borrowed and are not released here.
        scene->Release();
        WorldFixture::TearDown();
    }
    // The caller owns a reference to the result and has to release it, as List does once the
    // manager has taken its own.
    Resource* Music(const char* name) { return kernel().GetResourceFactory()->GetResource(Resource::kTypeMusic, name); }
    // Lists the musics (the manager holds its own references).
    void List(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            Resource* m = Music(name);
            ASSERT_NE(m, nullptr) << name;
            music->AddReferencedMusic(m);
            m->Release();
        }
    }
    // Playing music 0 at full volume, steady.
    void PlayFirstAtFullVolume() {
        List({"Intro", "Battle"});
        // A duration of 0 does not change the volume at once; it lands on the next frame. That is
        // why frames are run below before the state counts as steady.
        music->SetMusicVolume(1.0f, 0.0f);
        music->SetNextMusic(0, 0.0f);
        music->RunOneFrame(0.1f);  // switches
        music->RunOneFrame(0.1f);
        // Drops the calls recorded while starting up, so the tests that use this helper begin with
        // an empty log and with "Intro" on the first channel.
        device->Take();
    }

    Scene* scene = nullptr;
    SceneSoundManager* music = nullptr;
    MusicDevice* device = nullptr;
};

TEST_F(SceneMusicTest, TheVolumeRamps) {
    EXPECT_EQ(music->GetMusicVolume(), 0.0f);
    // Without any request the volume climbs from 0 to 1 in half a second, which is 0.2 for each
    // frame of 0.1 s. The sixth value shows that it stops at 1 and does not overshoot.
    const float expected[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    for (float v : expected) {
        music->RunOneFrame(0.1f);
        EXPECT_NEAR(music->GetMusicVolume(), v, 1e-5f);
    }
    music->SetMusicVolume(0.2f, 0.0f);
    EXPECT_NEAR(music->GetMusicVolume(), 1.0f, 1e-6f);  // moves with the frame
    music->RunOneFrame(0.1f);
    EXPECT_NEAR(music->GetMusicVolume(), 0.2f, 1e-6f);
    // A NaN target never makes the volume NaN.
    music->SetMusicVolume(std::nanf(""), 1.0f);
    music->RunOneFrame(0.1f);
    EXPECT_NEAR(music->GetMusicVolume(), 0.2f, 1e-6f);
}

TEST_F(SceneMusicTest, CrossFadeToAnotherMusic) {
    PlayFirstAtFullVolume();
    EXPECT_EQ(music->GetCurrentChannel(), 1);
    // The new music starts inside the request itself, at volume 0 and on channel 2, without
    // waiting for a frame.
    music->SetNextMusic(1, 2.0f);
    EXPECT_EQ(device->Take(), (Calls{"play:Battle@0,loop,1"}));
    // During the fade: the const form answers the old music, the other the new.
    const SceneSoundManager& reader = *music;
    EXPECT_EQ(reader.GetCurrentMusic(), music->GetReferencedMusicAt(0));
    EXPECT_EQ(music->GetCurrentMusic(), music->GetReferencedMusicAt(1));
    // A request while fading between two playing musics is ignored.
    music->SetNextMusic(0, 0.0f);
    // The next channel is still 2 and the log is empty, so the refused request neither restarted
    // nor stopped anything.
    EXPECT_EQ(music->GetNextChannel(), 2);
    EXPECT_TRUE(device->Take().empty());

    // Each frame writes the volumes for the time already elapsed, so the first one still gives 1
    // and 0. With 0.5 s of a 2 s fade per frame the new channel then gets 0.25, 0.5 and 0.75. The
    // fifth frame finds the 2 s used up, stops channel 1 and makes channel 2 current without
    // writing a volume.
    for (int frame = 0; frame < 5; ++frame) music->RunOneFrame(0.5f);
    EXPECT_EQ(device->Take(), (Calls{"volume:1=1", "volume:2=0", "volume:1=0.75", "volume:2=0.25", "volume:1=0.5",
                                     "volume:2=0.5", "volume:1=0.25", "volume:2=0.75", "stop:1"}));
    EXPECT_EQ(music->GetCurrentChannel(), 2);
    EXPECT_EQ(reader.GetCurrentMusic(), music->GetReferencedMusicAt(1));
    EXPECT_EQ(music->GetCurrentMusic(), music->GetReferencedMusicAt(1));
    // The switching frame wrote no volume, so the new channel reaches full volume only in the
    // frame after it.
    music->RunOneFrame(0.5f);
    EXPECT_EQ(device->Take(), (Calls{"volume:2=1"}));
    EXPECT_EQ(music->GetCurrentMusicLength(), 90.0f);
    EXPECT_EQ(music->GetCurrentMusicPlaybackCursor(), 12.5f);
}

TEST_F(SceneMusicTest, FadeToSilenceThenStop) {
    PlayFirstAtFullVolume();
    // With no new music only the old channel is driven: 1, then 0.5 after half of the 1 s fade,
    // then the stop in the third frame.
    music->SetNextMusic(SceneSoundManager::kNoMusic, 1.0f);
    for (int frame = 0; frame < 3; ++frame) music->RunOneFrame(0.5f);
    EXPECT_EQ(device->Take(), (Calls{"volume:1=1", "volume:1=0.5", "stop:1"}));
    EXPECT_EQ(music->GetCurrentChannel(), -1);
    EXPECT_EQ(music->GetCurrentMusic(), nullptr);
    // The cast selects the const overload, which follows the old music during a fade. After the
    // stop both overloads have to agree on nothing.
    EXPECT_EQ(static_cast<const SceneSoundManager*>(music)->GetCurrentMusic(), nullptr);
    EXPECT_EQ(music->GetCurrentMusicLength(), 0.0f);
    // Any index past the end is silence too; the spectrum reads nothing.
    music->SetNextMusic(7, 0.0f);
    EXPECT_EQ(music->GetCurrentMusic(), nullptr);
    music->EnableMusicSpectrumAnalyzer(true);
    for (uint32_t i : {0u, 5u, 255u}) EXPECT_EQ(music->GetMusicSpectrumAnalyzerValue(i), 0.0f);
}

TEST_F(SceneMusicTest, ChannelsStopBeforeTheMusicsAreReleased) {
    struct Case {
        const char* what;
        void (*act)(Scene*, SceneSoundManager*);
        uint32_t listedAfter;
    };
    // Each row ends playback in its own way. The last number is how many musics stay listed: the
    // Reinit rows keep both, the Clear rows drop both.
    const Case cases[] = {
        {"Clear", [](Scene*, SceneSoundManager* m) { m->Clear(); }, 0},
        {"Reinit", [](Scene*, SceneSoundManager* m) { m->Reinit(); }, 2},
        {"scene Reinit", [](Scene* s, SceneSoundManager*) { s->Reinit(); }, 2},
        {"scene Clear", [](Scene* s, SceneSoundManager*) { s->Clear(); }, 0},
    };
    for (const Case& c : cases) {
        // The Reinit rows leave musics listed and the device counter runs on, so both are reset
        // here. Every row then starts again with channels 1 and 2.
        music->Clear();
        device->channels = 0;
        PlayFirstAtFullVolume();
        // Acting in the middle of a fade means that two channels are playing and both have to be
        // stopped.
        music->SetNextMusic(1, 2.0f);
        Resource* battle = music->GetReferencedMusicAt(1);
        // This extra reference keeps the music alive after Clear has let go of it, so that its
        // count can still be read.
        battle->AddRef();
        const uint32_t held = battle->GetRefCount();
        device->Take();
        c.act(scene, music);
        EXPECT_EQ(device->Take(), (Calls{"stop:1", "stop:2"})) << c.what;
        EXPECT_EQ(music->GetCurrentChannel(), -1) << c.what;
        EXPECT_EQ(music->GetNextChannel(), -1) << c.what;
        EXPECT_EQ(music->GetReferencedMusicCount(), c.listedAfter) << c.what;
        // While fading in, the music is held by the list, by the playback and by this test. Reinit
        // gives up the playback reference, one less; Clear gives up the list's as well, two less.
        EXPECT_EQ(battle->GetRefCount(), held - (c.listedAfter ? 1u : 2u)) << c.what;
        battle->Release();
    }
    // A reinitialised manager ramps from 0 again.
    music->SetMusicVolume(1.0f, 0.0f);
    music->RunOneFrame(0.1f);
    music->Reinit();
    EXPECT_EQ(music->GetMusicVolume(), 0.0f);
}

TEST_F(SceneMusicTest, TheListAndTheSceneFile) {
    Resource* intro = Music("Intro");
    music->AddReferencedMusic(intro);
    // Taken after the first add, so it includes the list's reference. A second add must leave it
    // as it is and the removal must lower it by one.
    const uint32_t held = intro->GetRefCount();
    music->AddReferencedMusic(intro);  // already listed: unchanged
    EXPECT_EQ(intro->GetRefCount(), held);
    music->AddReferencedMusic(nullptr);
    Resource* texture = kernel().GetResourceFactory()->GetResource(Resource::kTypeTexture, "Sky");
    music->AddReferencedMusic(texture);  // not a music
    texture->Release();
    // The duplicate, the null pointer and the texture have all been turned away, which leaves only
    // "Intro".
    EXPECT_EQ(music->GetReferencedMusicCount(), 1u);
    music->RemoveReferencedMusic(intro);
    EXPECT_EQ(intro->GetRefCount(), held - 1);
    intro->Release();

    // Three names, the second of which no longer loads: two remain, the third moves up.
    const Bytes section = Writer().u8(1).u32(3).str("Intro").str("Missing").str("Finale").b;
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(section.data(), uint32_t(section.size()), true));
    // An entry that fails to load does not fail the section: the call still answers true and the
    // list closes up over the gap.
    EXPECT_TRUE(music->Load(in));
    ASSERT_EQ(music->GetReferencedMusicCount(), 2u);
    EXPECT_EQ(music->GetReferencedMusicAt(1)->GetName(), String("Finale"));
    // A count beyond the bytes is refused whole.
    const Bytes lying = Writer().u8(1).u32(1000000).str("Intro").b;
    File bad;
    ASSERT_TRUE(bad.OpenForLoadFromMemory(lying.data(), uint32_t(lying.size()), true));
    // Emptied first, so that the 0 below cannot be confused with the two musics of the previous
    // load.
    music->Clear();
    // The section claims 1000000 names but holds one. Load still answers true, and not even the
    // name that is present gets listed.
    EXPECT_TRUE(music->Load(bad));
    EXPECT_EQ(music->GetReferencedMusicCount(), 0u);

    // Through the scene file.
    List({"Intro", "Finale"});
    ASSERT_TRUE(scene->Save());
    ASSERT_TRUE(scene->Reload());
    ASSERT_EQ(music->GetReferencedMusicCount(), 2u);
    EXPECT_EQ(music->GetReferencedMusicAt(0)->GetName(), String("Intro"));

    Array<ResourceRef, kMemTagDefault> refs;
    // Asking the scene for music references must reach the manager's list, so both listed musics
    // are reported.
    EXPECT_TRUE(scene->SearchReferencedResources(Object::kTypeAll, Resource::kTypeMusic, refs, false, false, false));
    EXPECT_EQ(refs.GetCount(), 2u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
