// The movie player thread with the main thread: registrations racing the
// thread's end, and movies played, stopped and destroyed while the thread
// decodes them and the sound device drains their audio. Run under
// ThreadSanitizer.
#include <chrono>
#include <memory>
#include <thread>

#include "MovieTestSupport.h"

using namespace MovieTest;

namespace {

// Polls until the condition holds or the time is up. The condition is tested before the clock, so
// one that already holds succeeds even with zero seconds. It runs on the calling thread and may be
// called many times.
template <typename Condition>
bool WaitFor(Condition condition, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

class MovieThreaded : public MovieFixture {
protected:
    // The flag has to be set before the base SetUp, which passes it to the player thread.
    void SetUp() override {
        bAutoStart = true;
        MovieFixture::SetUp();
    }
};

class MovieWithSoundThreaded : public MovieFixture {
protected:
    void SetUp() override {
        bAutoStart = true;
        bWithSound = true;
        MovieFixture::SetUp();
    }
};

}  // namespace

// Checks that a registration is never lost when it arrives just as the thread, having run out of
// movies, is ending.
TEST_F(MovieThreaded, RegisteringAsTheListEmptiesAlwaysGetsDecoded) {
    MovieSpec spec;
    spec.width = spec.height = 32;
    spec.frames = 10;
    const Bytes file = EncodeMovie(spec);
    MOVMemorySource source;
    source.Append(file.data(), uint32_t(file.size()));
    source.Finish();
    MovieHolder movie;
    ASSERT_TRUE(movie->LoadFromSource(&source));
    MOVPlayerThread& thread = player->GetThread();
    thread.UnregisterMovie(movie.get());
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    for (int round = 0; round < 1000; ++round) {
        // Read before registering, so that a pass made straight after the registration still
        // counts as progress.
        const uint64_t passes = thread.GetPassCount();
        player->RegisterMovie(movie.get());
        ASSERT_TRUE(WaitFor([&] { return thread.GetPassCount() > passes; })) << round;
        thread.UnregisterMovie(movie.get());
        // Every other round the next registration races the thread's end.
        if (round % 2 == 0) ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); })) << round;
    }
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    EXPECT_EQ(thread.GetMovieCount(), 0u);
}

// Drives three movies from the main thread with a fixed pseudo-random sequence, the same in each
// run, while the decoder works on them.
TEST_F(MovieWithSoundThreaded, PlayStopAndDestroyWhileDecoding) {
    MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frames = 100;
    spec.channels = 2;
    spec.rate = 22050;
    const Bytes file = EncodeMovie(spec);
    constexpr int kMovies = 3;
    std::unique_ptr<MOVMemorySource> sources[kMovies];
    MOVMovie* movies[kMovies] = {};
    // Release the old movie before calling this again for the same index: assigning the new source
    // destroys the one that movie was reading from.
    const auto make = [&](int i) {
        sources[i] = std::make_unique<MOVMemorySource>();
        sources[i]->Append(file.data(), uint32_t(file.size()));
        sources[i]->Finish();
        ASSERT_TRUE(MOVMovie::Create(&movies[i]));
        ASSERT_TRUE(movies[i]->LoadFromSource(sources[i].get()));
    };
    for (int i = 0; i < kMovies; ++i) make(i);
    uint32_t x = 99;
    for (int frame = 0; frame < 400; ++frame) {
        for (MOVMovie* m : movies) m->GetTexture();
        sound->Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0));
        x = x * 1664525u + 1013904223u;
        MOVMovie* m = movies[(x >> 8) % kMovies];
        // Different bits of x choose the movie and the action. Values 4 to 7 all play, so about
        // half the steps keep the decoder busy.
        switch ((x >> 16) % 8) {
            case 0: m->Stop(); break;
            case 1: m->Pause(); break;
            case 2: m->EnableTransparentColorKey(GFXColor(0, 0, 0, 20)); break;
            case 3: m->DisableTransparentColorKey(); break;
            default: m->Play(); break;
        }
        // True at frames 25, 75 and so on up to 375, which makes eight replacements in the middle
        // of playback.
        if (frame % 50 == 25) {
            const int i = int((x >> 20) % kMovies);
            movies[i]->Release();
            movies[i] = nullptr;
            make(i);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (MOVMovie* m : movies) m->Release();
    // With no movie left the thread should end by itself; nothing here stops it.
    EXPECT_TRUE(WaitFor([&] { return !player->GetThread().IsRunning(); }));
}
