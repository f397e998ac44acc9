// Voice streams: ADPCM decoding of 60 s at 22050 Hz against a bare loop of the
// coder step over the same codes; encoding with its noise pass as a multiple
// of real time; and mixing 32 voices against a plain saturating-add loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Sound/SNDADPCMCoder.h"
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Builds the same test signal on every call, because the noise generator starts from a fixed seed.
// Two sines and the noise add up to at most 6000 + 3000 + 512 = 9512 in magnitude, so the
// narrowing to 16 bits cannot overflow.
std::vector<int16_t> Voice(uint32_t n, uint32_t rate) {
    std::vector<int16_t> v(n);
    uint32_t x = 3;
    for (uint32_t i = 0; i < n; ++i) {
        // The unsigned product wraps modulo 2^32, which is well defined. The shift by 22 in the
        // next statement keeps the top ten bits as a signed value from -512 to 511.
        x = x * 1664525u + 1013904223u;
        v[i] = int16_t(6000.0 * std::sin(2.0 * M_PI * 220.0 * i / rate) + 3000.0 * std::sin(2.0 * M_PI * 970.0 * i / rate) +
                       double(int32_t(x) >> 22));
    }
    return v;
}

// Encodes on the first call only: an empty buffer means the work is still to be done, and later
// callers get the kept codes. Encoding therefore has to stay out of the timed loops that use this.
const Buffer& Codes60s() {
    Buffer& codes = TarvexBench::BenchKept::Of<Buffer>([] { return Buffer(); });
    if (!codes.GetSize()) {
        const std::vector<int16_t> v = Voice(60 * 22050, 22050);
        SNDADPCMCoder::State state;
        SNDADPCMCoder::Encode(v.data(), uint32_t(v.size()), state, codes);
    }
    return codes;
}

void BM_VoiceDecode60s(benchmark::State& state) {
    const Buffer& codes = Codes60s();
    // Each byte carries two 4-bit codes, so the output needs two samples per byte. It is allocated
    // once, outside the timing.
    std::vector<int16_t> out(size_t(codes.GetSize()) * 2);
    for (auto _ : state) {
        // Every pass starts from a fresh state, as the encoder did. Carrying the state over would
        // make each pass decode the same codes from a different starting point.
        SNDADPCMCoder::State s;
        uint32_t consumed = 0;
        uint16_t peak = 0;
        benchmark::DoNotOptimize(SNDADPCMCoder::Decode(codes.GetData(), codes.GetSize(), uint32_t(out.size()), s,
                                                       out.data(), consumed, peak, true));
        benchmark::ClobberMemory();
    }
    // 60 * 22050 = 1,323,000 samples per pass, the same count as in the reference, so the two item
    // rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * 60 * 22050);
}
BENCHMARK(BM_VoiceDecode60s)->Unit(benchmark::kMillisecond);

// The reference: the coder step over every nibble, no framing, no peak.
void BM_VoiceDecodeBareStepReference(benchmark::State& state) {
    const Buffer& codes = Codes60s();
    std::vector<int16_t> out(size_t(codes.GetSize()) * 2);
    for (auto _ : state) {
        SNDADPCMCoder::State s;
        int16_t* o = out.data();
        // The high nibble is stepped before the low one. The order matters, since each step
        // updates the state that the next one reads.
        for (uint32_t i = 0; i < codes.GetSize(); ++i) {
            const uint8_t b = codes.GetData()[i];
            *o++ = SNDADPCMCoder::Step(s, b >> 4);
            *o++ = SNDADPCMCoder::Step(s, b & 15);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 60 * 22050);
}
BENCHMARK(BM_VoiceDecodeBareStepReference)->Unit(benchmark::kMillisecond);

void BM_VoiceEncodeWithNoisePass(benchmark::State& state) {
    const uint32_t rate = 16000;
    const std::vector<int16_t> v = Voice(10 * rate, rate);
    // Counts seconds of audio consumed, not elapsed time.
    double seconds = 0.0;
    for (auto _ : state) {
        SNDStream s;
        s.SetAudioChannelCount(1);
        s.SetAudioFrequency(rate);
        s.SetAudioEncodeQuality(1.0f);
        s.OpenStreamForEncode(nullptr, true);
        s.AppendInput(v.data(), uint32_t(v.size() * 2));
        // The input is 320,000 bytes, so the loop ends once 315,904 or more are consumed, short of
        // the tail. The cap of 200 blocks ends it even if the consumed count stops growing.
        for (int block = 0; block < 200 && s.GetConsumedInput() + 4096 < v.size() * 2; ++block) {
            s.BufferAndEncodeAudio();
            s.LockOutputAudioBuffer();
            // Drops the encoded bytes after each block, under the lock, so that output does not
            // pile up over the run.
            s.ClearOutputAudioBuffer(s.GetOutputAudioBuffer().GetData().GetSize());
            s.UnlockOutputAudioBuffer();
        }
        // Bytes / 2 gives samples, and samples / rate gives seconds: 256,000 consumed bytes count
        // as 8 s.
        seconds += double(s.GetConsumedInput()) / 2.0 / rate;
    }
    // A rate counter is divided by the measured time, which turns audio seconds into a multiple of
    // real time.
    state.counters["x real time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceEncodeWithNoisePass)->Unit(benchmark::kMillisecond);

constexpr int kVoices = 32;
// 4410 mono samples of two bytes each.
constexpr uint32_t kBytes = 8820;  // 0.2 s at 22050 Hz

void BM_VoiceMix32(benchmark::State& state) {
    SNDConverterThread converter(nullptr);
    converter.SetAutoStart(false);
    // Held by pointer so that the addresses given to the converter stay valid while this vector
    // grows.
    std::vector<std::unique_ptr<SNDStream>> streams;
    std::vector<int16_t> samples(kBytes / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(9000.0 * std::sin(i * 0.05));
    for (int i = 0; i < kVoices; ++i) {
        streams.push_back(std::make_unique<SNDStream>());
        SNDStream& s = *streams.back();
        s.SetMode(SNDStream::kModeDecode | SNDStream::kModeMixed);
        s.SetAudioChannelCount(1);
        s.SetAudioFrequency(22050);
        // Left rises from 40000 to 55500 while right falls from 65536 to 50036; the two are equal
        // for no stream, so every voice has its own unequal pair.
        s.SetGains(40000 + i * 500, 65536 - i * 500);
        converter.RegisterStream(&s);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Refills every stream untimed, so that each pass has a full 0.2 s per voice to mix.
        for (auto& s : streams) s->AppendOutputSamples(samples.data(), uint32_t(samples.size()));
        // Empties the last pass's mix, which would otherwise still be in the buffer when the next
        // one starts.
        converter.GetMixBuffer().GetData().SetDataSize(0);
        state.ResumeTiming();
        // The step matches the 0.2 s of samples just appended, and comes before the mixing call.
        converter.AdvanceMixTime(0.2f);
        converter.MixPCMStreams();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVoices * kBytes);
    // The streams are declared after the converter and so are destroyed first; unregistering them
    // keeps it from holding pointers to dead objects.
    for (auto& s : streams) converter.UnregisterStream(s.get());
}
BENCHMARK(BM_VoiceMix32)->Unit(benchmark::kMicrosecond);

// The reference: 32 buffers summed with saturation into stereo frames.
void BM_VoiceMixSaturatingAddReference(benchmark::State& state) {
    std::vector<std::vector<int16_t>> inputs(kVoices, std::vector<int16_t>(kBytes / 2));
    for (auto& in : inputs)
        for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(9000.0 * std::sin(i * 0.05));
    // 4410 stereo frames take 8820 samples, which happens to equal the byte count of one mono
    // input.
    std::vector<int16_t> mix(kBytes);
    for (auto _ : state) {
        // Without the reset, each pass would add onto the already saturated result of the one
        // before.
        std::fill(mix.begin(), mix.end(), 0);
        for (const auto& in : inputs)
            for (size_t f = 0; f < in.size(); ++f) {
                // The sum is formed in 32 bits, where two 16-bit values cannot overflow, and is
                // then clamped: 27000 + 9000 = 36000 is stored as 32767. The inputs are identical,
                // so the peaks do clip from the fourth buffer on.
                const int32_t l = mix[2 * f] + in[f], r = mix[2 * f + 1] + in[f];
                mix[2 * f] = int16_t(l > 32767 ? 32767 : l < -32768 ? -32768 : l);
                mix[2 * f + 1] = int16_t(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
            }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVoices * kBytes);
}
BENCHMARK(BM_VoiceMixSaturatingAddReference)->Unit(benchmark::kMicrosecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_VoiceDecode60s", "BM_VoiceDecodeBareStepReference"));
TVX_BENCH_ROW(Figure("BM_VoiceMix32", "BM_VoiceMixSaturatingAddReference"));
