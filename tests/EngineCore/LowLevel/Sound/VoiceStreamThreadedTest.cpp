// The converter thread with the main thread: registrations racing the
// thread's end, and a remote voice's stream destroyed while the device plays
// it. Run under ThreadSanitizer (and AddressSanitizer in the full suite).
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
