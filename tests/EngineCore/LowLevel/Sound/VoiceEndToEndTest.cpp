// The voice road as a player hears it, with OpenAL Soft's wave writer: a
// 440 Hz tone encoded by an encode stream, its bytes handed to a remote
// voice's decode stream, mixed by the converter and played by the device.
// test_voice_wave.py runs it under the writer and checks the file; without it
// (TVX_SOUND_WAVE unset) it is skipped.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "SoundTestSupport.h"

using namespace SoundTest;

TEST_F(SoundFixture, VoiceRoadEndToEnd) {
    const char* wave = std::getenv("TVX_SOUND_WAVE");
    if (!wave || !*wave) GTEST_SKIP() << "run by test_voice_wave.py under the wave writer";
    device->SetMasterVolume(1.0f);
    const uint32_t rate = 22050;
    KernelSoundStream* encoder = device->CreateStream();
    encoder->SetMode(SNDStream::kModeEncode);
    encoder->SetAudioChannelCount(1);
    encoder->SetAudioFrequency(rate);
    static_cast<SNDStream*>(encoder)->SetAudioEncodeQuality(1.0f);
    ASSERT_TRUE(device->RegisterStream(encoder));
    KernelSoundStream* voice = device->CreateStream();
    voice->SetMode(SNDStream::kModeDecode | SNDStream::kModeMixed);
    voice->SetAudioChannelCount(1);
    voice->SetAudioFrequency(rate);
    ASSERT_TRUE(device->RegisterStream(voice));

    SNDStream& out = *static_cast<SNDStream*>(encoder);
    uint32_t produced = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > 3.0) break;
        // The microphone: the tone up to now.
        const uint32_t due = uint32_t(std::min(elapsed, 2.5) * rate);
        std::vector<int16_t> samples;
        for (; produced < due; ++produced)
            samples.push_back(int16_t(9000.0 * std::sin(2.0 * M_PI * 440.0 * produced / rate)));
        encoder->LockInputAudioBuffer();
        encoder->ClearInputAudioBuffer();
        encoder->AppendInput(samples.data(), uint32_t(samples.size() * 2));
        encoder->UnlockInputAudioBuffer();
        // The network: what the encoder wrote goes to the remote voice.
        out.LockOutputAudioBuffer();
        Buffer& bytes = out.GetOutputAudioBuffer().GetData();
        voice->LockInputAudioBuffer();
        voice->ClearInputAudioBuffer();
        voice->AppendInput(bytes.GetData(), bytes.GetSize());
        voice->UnlockInputAudioBuffer();
        out.ClearOutputAudioBuffer(bytes.GetSize());
        out.UnlockOutputAudioBuffer();
        Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    delete encoder;
    delete voice;
}
