// The converter thread with the main thread: registrations racing the
// thread's end, and a remote voice's stream destroyed while the device plays
// it. Run under ThreadSanitizer (and AddressSanitizer in the full suite).
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDADPCMCoder.h"
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "SoundTestSupport.h"

using namespace SoundTest;

namespace {

template <typename Condition>
bool WaitFor(Condition condition, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

class VoiceStreamThreaded : public SoundFixture {};

}  // namespace

TEST_F(VoiceStreamThreaded, RegisteringAsTheLastStreamLeavesIsAlwaysServed) {
    SNDConverterThread converter(nullptr);
    SNDStream stream;
    stream.SetMode(SNDStream::kModeDecode);
    stream.SetAudioChannelCount(1);
    stream.SetAudioFrequency(22050);
    for (int round = 0; round < 1000; ++round) {
        const uint64_t passes = converter.GetPassCount();
        ASSERT_TRUE(converter.RegisterStream(&stream));
        ASSERT_TRUE(WaitFor([&] { return converter.GetPassCount() > passes; })) << round;
        converter.UnregisterStream(&stream);
        // Every other round the next registration races the thread's end.
        if (round % 2 == 0) ASSERT_TRUE(WaitFor([&] { return !converter.IsRunning(); })) << round;
    }
    EXPECT_TRUE(WaitFor([&] { return !converter.IsRunning(); }));
}

// A registration that lands while the worker is deciding to end waits for it
// and starts the next one; a later registration, made while that next worker
// serves a listed stream, must return at once. A watchdog empties the list if
// it does not (that ends the worker and frees the test), and counts it.
TEST_F(VoiceStreamThreaded, RegistrationsAfterARaceWithTheWorkersEndStillReturn) {
    SNDConverterThread converter(nullptr);
    SNDStream first, second;
    for (SNDStream* s : {&first, &second}) {
        s->SetMode(SNDStream::kModeDecode);
        s->SetAudioChannelCount(1);
        s->SetAudioFrequency(22050);
    }
    std::atomic<int> rounds{0}, rescues{0};
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        int seen = -1;
        auto since = std::chrono::steady_clock::now();
        while (!done.load()) {
            const int now = rounds.load();
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(15)) {
                ++rescues;
                converter.UnregisterStream(&second);
                converter.UnregisterStream(&first);
                since = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Joined on every way out, a failed assertion's too.
    struct Join {
        std::atomic<bool>& done;
        std::thread& thread;
        ~Join() {
            done = true;
            thread.join();
        }
    } join{done, watchdog};
    uint32_t jitter = 1;
    for (int round = 0; round < 600 && rescues.load() == 0; ++round) {
        const uint64_t passes = converter.GetPassCount();
        ASSERT_TRUE(converter.RegisterStream(&first));
        ASSERT_TRUE(WaitFor([&] { return converter.GetPassCount() > passes; })) << round;
        converter.UnregisterStream(&first);
        // Land the next registration anywhere in the worker's 1 ms rest.
        jitter = jitter * 1103515245u + 12345u;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((jitter >> 16) % 1300);
        while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_TRUE(converter.RegisterStream(&first));
        ASSERT_TRUE(converter.RegisterStream(&second));
        converter.UnregisterStream(&second);
        converter.UnregisterStream(&first);
        ASSERT_TRUE(WaitFor([&] { return !converter.IsRunning(); })) << round;
        ++rounds;
    }
    EXPECT_EQ(rescues.load(), 0) << "a registration waited for a worker that serves a listed stream";
}

TEST_F(VoiceStreamThreaded, DestroyingAnUnmixableVoiceWhileTheDevicePlays) {
    std::vector<int16_t> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000.0 * std::sin(i * 0.06));
    SNDADPCMCoder::State state;
    Buffer bytes;
    SNDADPCMCoder::Encode(tone.data(), uint32_t(tone.size()), state, bytes);
    const auto voice = [&](uint32_t frequency) {
        KernelSoundStream* s = device->CreateStream();
        s->SetMode(SNDStream::kModeDecode | SNDStream::kModeMixed);
        s->SetAudioChannelCount(1);
        s->SetAudioFrequency(frequency);
        EXPECT_TRUE(device->RegisterStream(s));
        return s;
    };
    for (int round = 0; round < 5; ++round) {
        KernelSoundStream* mixed = voice(22050);
        KernelSoundStream* alone = voice(11025);  // another rate: played on its own
        uint32_t sent = 0;
        for (int frame = 0; frame < 40; ++frame) {
            for (KernelSoundStream* s : {mixed, alone}) {
                s->LockInputAudioBuffer();
                s->ClearInputAudioBuffer();
                s->AppendInput(bytes.GetData() + sent % 8000, 200);
                s->UnlockInputAudioBuffer();
            }
            sent += 200;
            Update();
            if (frame == 20 + round) {
                delete alone;
                alone = nullptr;
                alone = voice(11025);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        delete alone;
        Update();
        delete mixed;
        Update();
    }
    EXPECT_TRUE(WaitFor([&] { return !device->GetConverter().IsRunning(); }));
}
