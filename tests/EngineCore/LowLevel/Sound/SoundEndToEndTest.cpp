// What a player hears, written by OpenAL Soft's wave writer: a tone sound and a
// streamed music played through the resource factory and the device. The checks
// of the written file are test_sound_wave.py's, which runs these cases with the
// writer configured; without it (TVX_SOUND_WAVE unset) they are skipped.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "SoundTestSupport.h"

using namespace SoundTest;

namespace {

class SoundEndToEndTest : public SoundFixture {
protected:
    void SetUp() override {
        const char* wave = std::getenv("TVX_SOUND_WAVE");
        if (!wave || !*wave) GTEST_SKIP() << "run by test_sound_wave.py under the wave writer";
        SoundFixture::SetUp();
        device->SetMasterVolume(1.0f);
    }
    // Updates the device every 10 ms for `seconds`, as the game's frames do.
    void Run(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

}  // namespace

TEST_F(SoundEndToEndTest, ToneSound) {
    PutSound("Tone", Tone(44100, 1, 44100, 440.0));
    SNDSound* sound = GetSound("Tone");
    ASSERT_NE(sound, nullptr);
    ASSERT_GE(device->PlaySound(sound, 1.0f, false, 1.0f, nullptr, 0.0f, 1.0f, 0.0f), 8);
    Run(1.3);
    sound->Release();
}

TEST_F(SoundEndToEndTest, StreamedMusic) {
    PutMusic("Theme", Tone(3 * 44100, 2, 44100, 440.0));
    SNDMusic* music = GetMusic("Theme");
    ASSERT_NE(music, nullptr);
    ASSERT_GE(device->PlayMusic(music, 1.0f, true, 1.0f), 0);
    Run(2.0);
    device->StopChannel(int32_t(music->GetStream()) - 1);
    music->Release();
}
