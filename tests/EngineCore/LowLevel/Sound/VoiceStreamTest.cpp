// Voice streams: the IMA ADPCM voice format as byte fixtures, the encoder's
// noise floor and automatic gain, the decoder's pacing on an injected clock,
// and the converter's mixer driven by hand-run passes.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Sound/SNDADPCMCoder.h"
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "SoundTestSupport.h"

using namespace SoundTest;

namespace {

std::vector<uint8_t> BufferBytes(const Buffer& b) { return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize()); }

// An encode stream opened at `frequency` Hz, its input holding `samples`.
std::unique_ptr<SNDStream> Encoder(uint32_t frequency, const std::vector<int16_t>& samples) {
    auto s = std::make_unique<SNDStream>();
    s->SetAudioChannelCount(1);
    s->SetAudioFrequency(frequency);
    s->SetAudioEncodeQuality(1.0f);
    EXPECT_TRUE(s->OpenStreamForEncode(nullptr, true));
    s->LockInputAudioBuffer();
    s->AppendInput(samples.data(), uint32_t(samples.size() * 2));
    s->UnlockInputAudioBuffer();
    return s;
}

std::vector<int16_t> DecodeAll(const std::vector<uint8_t>& bytes) {
    SNDADPCMCoder::State state;
    std::vector<int16_t> out(bytes.size() * 2);
    uint32_t consumed = 0;
    uint16_t peak = 0;
    const uint32_t n = SNDADPCMCoder::Decode(bytes.data(), uint32_t(bytes.size()), uint32_t(out.size()), state,
                                             out.data(), consumed, peak, false);
    out.resize(n);
    return out;
}

std::vector<int16_t> Sine(uint32_t n, double hertz, uint32_t rate, double amplitude) {
    std::vector<int16_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * hertz * i / rate)));
    return v;
}

}  // namespace

TEST(VoiceCoding, ByteFixtures) {
    // 1025 zero samples at 8000 Hz: one block of 1024, two headers.
    {
        auto s = Encoder(8000, std::vector<int16_t>(1025, 0));
        EXPECT_TRUE(s->BufferAndEncodeAudio());
        std::vector<uint8_t> expected = {0x55, 0, 0, 0};
        expected.resize(4 + 256, 0);
        expected.insert(expected.end(), {0x55, 0, 0, 0});
        expected.resize(520, 0);
        EXPECT_EQ(BufferBytes(s->GetOutputAudioBuffer().GetData()), expected);
        EXPECT_EQ(s->GetConsumedInput(), 2048u);
        EXPECT_EQ(DecodeAll(expected), std::vector<int16_t>(1024, 0));
        // Nothing more is coded until the consumer took the bytes.
        EXPECT_FALSE(s->BufferAndEncodeAudio());
    }
    // At 11025 Hz the same samples make a block of 1024 bytes, not above F/8.
    {
        auto s = Encoder(11025, std::vector<int16_t>(1024, 0));
        EXPECT_TRUE(s->BufferAndEncodeAudio());
        EXPECT_EQ(s->GetOutputAudioBuffer().GetData().GetSize(), 0u);
        EXPECT_EQ(s->GetConsumedInput(), 0u);
    }
    struct DecodeCase {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> samples;
    } cases[] = {
        // Code 7 from step 7: (49 >> 2) + 0 = 12; then index 8 (step 16), code 0 adds 2.
        {"0x70 without a header", {0x70}, {12, 14}},
        // Step index 8 (step 16), predictor 16: +30, then step 34 gives +4.
        {"a header sets the state", {0x55, 8, 0x10, 0x00, 0x70}, {46, 50}},
        {"step index 100 is held at 88", {0x55, 100, 0, 0, 0x70}, {32767, 32767}},
        {"step index 200, a negative byte, is held at 0", {0x55, 200, 0, 0, 0x70}, {12, 14}},
        {"a header cut short waits", {0x70, 0x55}, {12, 14}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The header test runs with a block counter at 0 only at the start.
        EXPECT_EQ(DecodeAll(c.bytes), c.samples);
    }
}

TEST(VoiceCoding, HeadersEvery256DataBytesAcrossPasses) {
    const std::vector<int16_t> tone = Sine(1200, 440.0, 8000, 8000.0);
    SNDADPCMCoder::State whole, split;
    Buffer one, two;
    SNDADPCMCoder::Encode(tone.data(), 1200, whole, one);
    SNDADPCMCoder::Encode(tone.data(), 300, split, two);  // 150 data bytes
    SNDADPCMCoder::Encode(tone.data() + 300, 900, split, two);
    ASSERT_EQ(BufferBytes(one), BufferBytes(two));
    const std::vector<uint8_t> bytes = BufferBytes(one);
    ASSERT_EQ(bytes.size(), 600u + 3 * 4);
    for (size_t at : {size_t(0), size_t(260), size_t(520)}) EXPECT_EQ(bytes[at], 0x55) << at;
    // The decoder follows the same count.
    const std::vector<int16_t> decoded = DecodeAll(bytes);
    ASSERT_EQ(decoded.size(), 1200u);
    // Once the step has adapted (the first samples slew up from step 7), the
    // decoding follows the tone.
    double error = 0.0;
    for (size_t i = 32; i < decoded.size(); ++i) error = std::max(error, std::fabs(double(decoded[i]) - tone[i]));
    EXPECT_LT(error, 2500.0);
}

TEST(VoiceCoding, CorruptBytesResynchroniseOnTheNextHeader) {
    const std::vector<int16_t> tone = Sine(1536, 300.0, 8000, 12000.0);
    SNDADPCMCoder::State state;
    Buffer encoded;
    SNDADPCMCoder::Encode(tone.data(), 1536, state, encoded);
    std::vector<uint8_t> clean = BufferBytes(encoded), corrupt = clean;
    ASSERT_EQ(clean.size(), 3u * 260u);
    // The second block's header and data lost: zeros, never a key mark.
    std::fill(corrupt.begin() + 260, corrupt.begin() + 520, 0);
    const std::vector<int16_t> good = DecodeAll(clean), bad = DecodeAll(corrupt);
    ASSERT_EQ(bad.size(), good.size() + 8);  // the 4 header bytes decoded as data
    EXPECT_TRUE(std::equal(good.begin(), good.begin() + 512, bad.begin()));
    EXPECT_TRUE(std::equal(good.end() - 512, good.end(), bad.end() - 512));
    // Random bytes never lead the decoder out of its tables or buffers.
    uint32_t x = 5;
    std::vector<uint8_t> noise(5000);
    for (uint8_t& b : noise) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    EXPECT_EQ(DecodeAll(noise).size() % 2, 0u);
}

TEST(VoiceCoding, AutomaticGain) {
    struct Case {
        uint32_t peak;
        double gain;
    } cases[] = {{100, 1.26}, {2048, 1.26}, {8912, 2.8}, {16384, 2.15}, {29486, 1.0}, {32768, 0.78}};
    for (const Case& c : cases) EXPECT_NEAR(SNDADPCMCoder::BlockGain(c.peak) / 65536.0, c.gain, 0.02) << c.peak;
    // Products beyond the 16-bit range saturate instead of wrapping.
    const int32_t g = SNDADPCMCoder::BlockGain(16384);
    EXPECT_EQ(SNDADPCMCoder::ApplyGain(16384, g), 32767);
    EXPECT_EQ(SNDADPCMCoder::ApplyGain(-16384, g), -32768);
    EXPECT_NEAR(SNDADPCMCoder::ApplyGain(8912, SNDADPCMCoder::BlockGain(8912)), 24950, 10);

    // Through the stream: a square wave at 16384 keeps its sign once amplified.
    std::vector<int16_t> square(2048);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 64) % 2 ? -16384 : 16384;
    auto s = Encoder(8000, square);
    ASSERT_TRUE(s->BufferAndEncodeAudio());
    const std::vector<int16_t> decoded = DecodeAll(BufferBytes(s->GetOutputAudioBuffer().GetData()));
    ASSERT_EQ(decoded.size(), 1024u);
    int wrongSign = 0;
    for (size_t i = 200; i < 1024; ++i)
        if ((i % 64) > 32) wrongSign += (square[i] > 0) != (decoded[i] > 0);
    EXPECT_EQ(wrongSign, 0);
}

TEST(VoiceCoding, NoiseFloorPass) {
    // A lone impulse: every bin has the same real part, 20000.
    std::vector<int16_t> impulse(1024, 0);
    impulse[0] = 20000;
    std::vector<int16_t> samples = impulse;
    const std::vector<int16_t> tone = Sine(1024, 500.0, 8000, 3000.0);
    samples.insert(samples.end(), tone.begin(), tone.end());
    samples.push_back(0);
    auto s = Encoder(8000, samples);
    ASSERT_TRUE(s->BufferAndEncodeAudio());
    EXPECT_NEAR(s->GetNoiseLevel(), 20000.0f, 1.0f);
    s->LockOutputAudioBuffer();
    s->ClearOutputAudioBuffer(s->GetOutputAudioBuffer().GetData().GetSize());
    s->UnlockOutputAudioBuffer();
    // At 16000 or more the next block is coded as it is, and the level restarts from it.
    ASSERT_TRUE(s->BufferAndEncodeAudio());
    EXPECT_LT(s->GetNoiseLevel(), 16000.0f);
    const int16_t* input = reinterpret_cast<const int16_t*>(s->GetInputAudioBuffer().GetData());
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), input + 1024));

    // Otherwise quiet bins are raised to the floor and the block is replaced.
    // Frequencies off the transform's bins, so that no bin is exactly zero.
    std::vector<int16_t> twice = Sine(1024, 517.3, 8000, 300.0);
    const std::vector<int16_t> quiet = Sine(1024, 733.1, 8000, 400.0);
    twice.insert(twice.end(), quiet.begin(), quiet.end());
    twice.push_back(0);
    auto t = Encoder(8000, twice);
    ASSERT_TRUE(t->BufferAndEncodeAudio());
    const float first = t->GetNoiseLevel();
    ASSERT_GT(first, 0.0f);
    t->LockOutputAudioBuffer();
    t->ClearOutputAudioBuffer(t->GetOutputAudioBuffer().GetData().GetSize());
    t->UnlockOutputAudioBuffer();
    ASSERT_TRUE(t->BufferAndEncodeAudio());
    EXPECT_NE(t->GetNoiseLevel(), first);
    const int16_t* replaced = reinterpret_cast<const int16_t*>(t->GetInputAudioBuffer().GetData()) + 1024;
    EXPECT_FALSE(std::equal(quiet.begin(), quiet.end(), replaced));
}

// Writes a 1 kHz tone's voice bytes and their decoding for test_voice_adpcm.py.
TEST(VoiceCoding, ToneForThePythonDecoder) {
    const char* folder = std::getenv("TVX_VOICE_OUT");
    if (!folder || !*folder) GTEST_SKIP() << "run by test_voice_adpcm.py";
    std::vector<int16_t> tone = Sine(8 * 4096 + 1, 1000.0, 16000, 6000.0);
    auto s = Encoder(16000, tone);
    std::vector<uint8_t> bytes;
    for (int pass = 0; pass < 64; ++pass) {
        s->BufferAndEncodeAudio();
        s->LockOutputAudioBuffer();
        const std::vector<uint8_t> out = BufferBytes(s->GetOutputAudioBuffer().GetData());
        s->ClearOutputAudioBuffer(uint32_t(out.size()));
        s->UnlockOutputAudioBuffer();
        bytes.insert(bytes.end(), out.begin(), out.end());
    }
    ASSERT_GT(bytes.size(), 8000u);
    const std::vector<int16_t> decoded = DecodeAll(bytes);
    std::ofstream(std::string(folder) + "/voice.adpcm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(std::string(folder) + "/voice.pcm", std::ios::binary)
        .write(reinterpret_cast<const char*>(decoded.data()), std::streamsize(decoded.size() * 2));
}

TEST(VoiceDecoding, PacedByTheClock) {
    SNDStream s;
    s.SetAudioChannelCount(1);
    s.SetAudioFrequency(8000);
    ASSERT_TRUE(s.OpenStreamForDecode(nullptr, true));
    EXPECT_EQ(s.GetCodec(), SNDStream::kCodecADPCM);
    const std::vector<int16_t> tone = Sine(16000, 440.0, 8000, 8000.0);
    SNDADPCMCoder::State state;
    Buffer bytes;
    SNDADPCMCoder::Encode(tone.data(), 16000, state, bytes);
    const auto feed = [&](uint32_t from, uint32_t to) {
        s.LockInputAudioBuffer();
        s.AppendInput(bytes.GetData() + from, to - from);
        s.UnlockInputAudioBuffer();
    };
    const auto pass = [&](float dt) {
        s.AdvanceStreamTime(dt);
        s.BufferAndDecodeAudio();
        return s.GetOutputAudioBuffer().GetData().GetSize() / 2;
    };
    feed(0, 6000);
    EXPECT_EQ(pass(0.5f), 0u);   // the first pass only starts the clock
    EXPECT_EQ(pass(0.25f), 0u);  // nothing new arrived
    feed(6000, 6100);
    // About 3 s of voice waiting, 0.5 s due: 4000 samples decoded, the rest kept.
    EXPECT_EQ(pass(0.25f), 4000u);
    EXPECT_GT(s.GetInputAudioBuffer().GetSize() - s.GetConsumedInput(), 3000u);
    feed(6100, 6200);
    EXPECT_EQ(pass(0.125f), 5000u);
    // More due than has come: the clock restarts and waits.
    feed(6200, 6210);
    EXPECT_EQ(pass(100.0f), 5000u);
}

class VoiceMixer : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        converter = &device->GetConverter();
        converter->SetAutoStart(false);
    }
    // A decode stream registered for the mix.
    SNDStream* Voice(uint32_t frequency, uint32_t channels = 1) {
        streams.push_back(std::make_unique<SNDStream>());
        SNDStream* s = streams.back().get();
        s->SetMode(SNDStream::kModeDecode | SNDStream::kModeMixed);
        s->SetAudioChannelCount(channels);
        s->SetAudioFrequency(frequency);
        EXPECT_TRUE(device->RegisterStream(s));
        return s;
    }
    static void Put(SNDStream* s, uint32_t bytes, int16_t value) {
        std::vector<int16_t> v(bytes / 2, value);
        s->AppendOutputSamples(v.data(), uint32_t(v.size()));
    }
    uint32_t MixSize() { return converter->GetMixBuffer().GetData().GetSize(); }
    const int16_t* Mix() { return reinterpret_cast<const int16_t*>(converter->GetMixBuffer().GetData().GetData()); }

    SNDConverterThread* converter = nullptr;
    std::vector<std::unique_ptr<SNDStream>> streams;
};

TEST_F(VoiceMixer, JoiningTheMix) {
    SNDStream* a = Voice(22050);
    EXPECT_TRUE(a->GetMode() & SNDStream::kModeMixed);
    EXPECT_EQ(converter->GetMixedStreamCount(), 1);
    // Another rate, or stereo: a PCM stream of its own, on a device slot.
    SNDStream* b = Voice(11025);
    SNDStream* c = Voice(22050, 2);
    for (SNDStream* s : {b, c}) EXPECT_FALSE(s->GetMode() & SNDStream::kModeMixed);
    EXPECT_EQ(converter->GetMixedStreamCount(), 1);
    int slots = 0;
    for (uint32_t slot = 0; slot < SNDDevice::kStreamSlots; ++slot) slots += device->GetStreamChannel(slot) >= 0;
    EXPECT_EQ(slots, 2);
    // The same stream registered twice: listed and counted once.
    EXPECT_TRUE(device->RegisterStream(a));
    EXPECT_EQ(converter->GetStreamCount(), 3u);
    EXPECT_EQ(converter->GetMixedStreamCount(), 1);
    // Destroying the separate streams withdraws their outputs from the device.
    streams.erase(streams.begin() + 1, streams.end());
    Update();
    slots = 0;
    for (uint32_t slot = 0; slot < SNDDevice::kStreamSlots; ++slot) slots += device->GetStreamChannel(slot) >= 0;
    EXPECT_EQ(slots, 0);
    device->UnregisterStream(a);
    EXPECT_EQ(converter->GetMixedStreamCount(), 0);
    device->UnregisterStream(a);  // not listed: nothing
    EXPECT_EQ(converter->GetMixedStreamCount(), 0);
}

TEST_F(VoiceMixer, AmountsDueAndSkips) {
    SNDStream* a = Voice(22050);
    SNDStream* b = Voice(22050);
    Put(a, 4000, 1000);
    Put(b, 1000, 2000);
    // 0.02 s due: 882 bytes, within the 1000 both have: 1000 bytes are mixed.
    converter->RunOnePass(0.02f);
    EXPECT_EQ(MixSize(), 2000u);  // 500 stereo frames
    EXPECT_EQ(a->GetOutputAudioBuffer().GetData().GetSize(), 3000u);
    EXPECT_EQ(b->GetOutputAudioBuffer().GetData().GetSize(), 0u);
    EXPECT_EQ(Mix()[0], SNDConverterThread::CombineSample(2000, 1000));
    // More due than the smallest has: nothing mixed, the shortfall forgotten.
    Put(b, 1000, 2000);
    converter->RunOnePass(0.06f);
    EXPECT_EQ(MixSize(), 2000u);
    EXPECT_EQ(a->GetOutputAudioBuffer().GetData().GetSize(), 3000u);
    converter->RunOnePass(0.01f);
    EXPECT_EQ(MixSize(), 4000u);
}

TEST_F(VoiceMixer, QuietVoicesAreConsumedWithoutSounding) {
    SNDStream* loud = Voice(22050);
    SNDStream* quiet = Voice(22050);
    Put(loud, 2000, 5000);
    Put(quiet, 2000, 200);
    converter->RunOnePass(0.02f);
    ASSERT_EQ(MixSize(), 4000u);
    for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(Mix()[i], 5000) << i;
    EXPECT_EQ(quiet->GetOutputAudioBuffer().GetData().GetSize(), 0u);
}

TEST_F(VoiceMixer, ALateVoiceIsSkippedOnceItReturns) {
    SNDStream* v = Voice(22050);
    Put(v, 1000, 3000);
    converter->RunOnePass(0.02f);
    ASSERT_EQ(MixSize(), 2000u);
    // The voice stops; 0.3 s later the bytes that were due are owed.
    converter->RunOnePass(0.3f);
    const uint32_t owed = v->GetOutputSkip();
    EXPECT_NEAR(double(owed), 2.0 * (0.32 - (0.02 + 1000.0 / 44100.0)) * 22050.0, 2.0);
    // Its next bytes: the owed ones are passed over, the rest mixed.
    std::vector<int16_t> ramp(12000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(300 + i);
    v->AppendOutputSamples(ramp.data(), uint32_t(ramp.size()));
    converter->RunOnePass(0.1f);
    ASSERT_GT(MixSize(), 2000u);
    EXPECT_EQ(Mix()[1000], 300 + int(owed / 2));
}

TEST(VoiceMix, CombiningSamples) {
    struct Case {
        int32_t h, w;
        int16_t out;
    } cases[] = {{16384, 16384, 28672}, {16384, -16384, 4096}, {30000, 30000, 32767},
                 {-30000, -30000, -32768}, {0, 1234, 1234}, {1234, 0, 1234}};
    for (const Case& c : cases) EXPECT_EQ(SNDConverterThread::CombineSample(c.h, c.w), c.out) << c.h << " " << c.w;
}

TEST(VoiceMix, WideLoopEqualsTheFormula) {
    uint32_t x = 77;
    const auto next = [&x] { return (x = x * 1664525u + 1013904223u) >> 8; };
    const int32_t gains[] = {65536, 65535, 40000, 32768, 32767, 13107, 1, 0, -1, -32768, -32769, -65535, 70000, -90000};
    for (int32_t left : gains)
        for (int32_t right : {65536, 13107, -40000}) {
            std::vector<int16_t> in(37), out(74), expected;
            for (int16_t& v : in) v = int16_t(next());
            for (int16_t& v : out) v = int16_t(next());
            expected = out;
            const int32_t l = std::max(-65535, std::min(65536, left)), r = std::max(-65535, std::min(65536, right));
            for (size_t f = 0; f < in.size(); ++f) {
                const int64_t hl = (int64_t(l) * in[f]) >> 16, hr = (int64_t(r) * in[f]) >> 16;
                expected[2 * f] = SNDConverterThread::CombineSample(int32_t(hl), expected[2 * f]);
                expected[2 * f + 1] = SNDConverterThread::CombineSample(int32_t(hr), expected[2 * f + 1]);
            }
            SNDConverterThread::MixVoice(out.data(), in.data(), uint32_t(in.size()), left, right);
            EXPECT_EQ(out, expected) << left << " " << right;
        }
}
