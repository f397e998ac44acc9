// The microphone's voice road with the converter thread running: a tone from
// the test microphone, encoded by the recording stream, flushed by the local
// game player, and decoded back by a remote voice's decode stream.
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "SoundTestSupport.h"
#include "TestCaptureSource.h"

using namespace SoundTest;

namespace {

// Power of `samples` at `frequency` (Goertzel).
double PowerAt(const std::vector<int16_t>& samples, double frequency, double rate) {
    const double w = 2.0 * M_PI * frequency / rate, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (int16_t x : samples) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

class AudioCaptureVoiceThreaded : public SoundFixture {};

TEST_F(AudioCaptureVoiceThreaded, PlayerFlushCarriesTheToneAsVoice) {
    TestCaptureSource source;
    ASSERT_TRUE(device->AttachCaptureSource(&source));
    const uint32_t rate = device->GetAudioCaptureFrequency();
    device->SetRecordingQuality(1.0f);
    ASSERT_TRUE(device->StartRecordingAsStream());

    GamePlayer* local = new GamePlayer();  // counted: released below
    GamePlayer& player = *local;
    Buffer voice;
    uint8_t channels = 0;
    uint16_t frequency = 0;
    const std::vector<int16_t> tone = Cosine(3 * rate, 9000.0, 440.0, rate);
    size_t fed = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5) && voice.GetSize() < rate) {
        if (fed < tone.size()) {
            const size_t n = std::min<size_t>(512, tone.size() - fed);
            source.Queue(std::vector<int16_t>(tone.begin() + long(fed), tone.begin() + long(fed + n)));
            fed += n;
        }
        Update();
        player.FlushSoundDiffusionCaptureStream(voice, channels, frequency);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    device->StopRecording();
    ASSERT_GE(voice.GetSize(), rate / 2) << "the converter encoded too little";
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(frequency, rate);
    // Stopped: the player finds nothing more to send.
    EXPECT_FALSE(player.FlushSoundDiffusionCaptureStream(voice, channels, frequency));

    local->Release();

    // A remote player's decode stream turns the bytes back into the tone.
    SNDStream remote;
    remote.SetAudioChannelCount(channels);
    remote.SetAudioFrequency(frequency);
    ASSERT_TRUE(remote.OpenStreamForDecode(nullptr, true));
    // It paces itself on its clock: the first arrival starts it, the next is decoded.
    const uint32_t half = voice.GetSize() / 2;
    const auto arrive = [&](uint32_t from, uint32_t to, float dt) {
        remote.LockInputAudioBuffer();
        remote.AppendInput(voice.GetData() + from, to - from);
        remote.UnlockInputAudioBuffer();
        remote.AdvanceStreamTime(dt);
        remote.BufferAndDecodeAudio();
    };
    arrive(0, half, 0.0f);
    arrive(half, voice.GetSize(), 0.5f);
    const Buffer& out = remote.GetOutputAudioBuffer().GetData();
    ASSERT_GE(out.GetSize(), rate / 4 * 2);
    const int16_t* s = reinterpret_cast<const int16_t*>(out.GetData());
    const std::vector<int16_t> decoded(s + rate / 8, s + out.GetSize() / 2);
    const double tonePower = PowerAt(decoded, 440.0, rate);
    for (double other : {220.0, 1000.0, 2500.0}) EXPECT_GT(tonePower, 50.0 * PowerAt(decoded, other, rate)) << other;
}

}  // namespace
