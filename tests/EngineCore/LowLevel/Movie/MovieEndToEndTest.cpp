// What a player hears and sees of a movie, with OpenAL Soft's wave writer: a
// movie with a 440 Hz track played by the movie player's thread and the sound
// device, the frames advancing meanwhile. test_movie_wave.py runs it under the
// writer and checks the written file; without it (TVX_SOUND_WAVE unset) it is
// skipped.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "MovieTestSupport.h"

using namespace MovieTest;

namespace {

class MovieEndToEndTest : public MovieFixture {
protected:
    void SetUp() override {
        const char* wave = std::getenv("TVX_SOUND_WAVE");
        if (!wave || !*wave) GTEST_SKIP() << "run by test_movie_wave.py under the wave writer";
        bWithSound = true;
        bAutoStart = true;
        MovieFixture::SetUp();
        sound->SetMasterVolume(1.0f);
    }
};

}  // namespace

TEST_F(MovieEndToEndTest, ToneTrackWhileFramesAdvance) {
    MovieSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.frames = 75;  // 3 seconds
    spec.channels = 1;
    spec.rate = 44100;
    spec.tone = 440.0;
    spec.paint = [](uint32_t index, Picture& p) {
        std::fill(p.y.begin(), p.y.end(), uint8_t(16 + index * 2));
        std::fill(p.u.begin(), p.u.end(), 128);
        std::fill(p.v.begin(), p.v.end(), 128);
    };
    PutMovie("Resources/Movies/Tone.ogg", EncodeMovie(spec));
    KernelMovie* opened = player->OpenMovie(String("Tone"));
    ASSERT_NE(opened, nullptr);
    MOVMovie* movie = static_cast<MOVMovie*>(opened);
    ASSERT_TRUE(movie->HasAudioTrack());
    ASSERT_TRUE(movie->Play());
    uint8_t firstLevel = 0, lastLevel = 0;
    size_t uploads = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < end) {
        const size_t before = gfx.calls.size();
        movie->GetTexture();
        for (size_t i = before; i < gfx.calls.size(); ++i)
            if (gfx.calls[i].name == "UpdateTexture2D") {
                lastLevel = gfx.calls[i].bytes[Texel(movie, 10, 10)];
                if (++uploads == 2) firstLevel = lastLevel;  // the first is the black clear
            }
        sound->Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(uploads, 20u);
    EXPECT_GT(lastLevel, firstLevel + 60);
    opened->Release();
}
