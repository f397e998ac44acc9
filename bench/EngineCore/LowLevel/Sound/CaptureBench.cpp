// The microphone's hot paths beside their references:
// - the activity and spectrum levels of one captured block (1024 samples: a
//   512-point transform; 1025: a 1024-point one) against the voice coder's
//   complex FastFourierTransform of the same 1024 samples (goal: at most 1.5x);
// - the stop of a 60 s music recording at 11025 Hz (normalise and encode at
//   quality 0.1, the hitch a player sees) against a bare libvorbisenc loop in
//   process and against `oggenc -q 1` run as a command on the same samples as a
//   WAV (goal: at most 1.2x).
#include <benchmark/benchmark.h>
#include <vorbis/vorbisenc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDADPCMCoder.h"
#include "EngineCore/LowLevel/Sound/SNDCaptureSource.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "bench/BenchRatios.h"
#include "bench/BenchTempFolder.h"

using namespace Tarvex::EngineCore;

namespace {

// Times the capture device on synthetic sine tones, so no microphone is needed. The level
// benchmark passes a block straight to the device, while the recording benchmark feeds a minute of
// samples through a one-shot source and times only the stop. That same minute goes to the
// in-process encoder and to the external command, so all three compress identical input. The two
// sines peak at 12000 together, well inside the 16-bit range.
std::vector<int16_t> Tone(size_t count, double rate) {
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = int16_t(9000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / rate) +
                         3000.0 * std::sin(2.0 * M_PI * 1870.0 * double(i) / rate));
    return out;
}

// Offers its block until the first read, then reports zero samples until pBlock is set again.
// Reading drops the whole block whatever the count, and needs a block to be present. The samples
// are not owned, so the vector must outlive the read.
class OneBlockSource : public SNDCaptureSource {
public:
    uint32_t GetAvailableSamples() override { return pBlock ? uint32_t(pBlock->size()) : 0; }
    void ReadSamples(int16_t* samples, uint32_t count) override {
        std::memcpy(samples, pBlock->data(), count * 2);
        pBlock = nullptr;
    }
    const std::vector<int16_t>* pBlock = nullptr;
};

struct CaptureDevice {
    CaptureDevice() {
        // The zero keeps a driver already chosen in the environment. The variable has to be set
        // before Init, since OpenAL reads it when it starts up.
        setenv("ALSOFT_DRIVERS", "null", 0);
        // The chain stops at the first step that fails and leaves ok false, on which the
        // benchmarks skip themselves.
        ok = device.Init() && device.EnableAudioCaptureSpectrumAnalyzer(true) && device.AttachCaptureSource(&source);
    }
    // Shutting down here, before any member is destroyed, matters because source is declared after
    // device and so is destroyed first, while it may still be attached.
    ~CaptureDevice() { device.ShutdownDevice(); }
    SNDDevice device;
    OneBlockSource source;
    bool ok = false;
};

void BM_CaptureLevels(benchmark::State& state) {
    CaptureDevice capture;
    if (!capture.ok) return state.SkipWithError("no sound device");
    const std::vector<int16_t> block = Tone(size_t(state.range(0)), 11025.0);
    for (auto _ : state) {
        // The length is in bytes: 1024 samples are passed as 2048.
        capture.device.ComputeActivityAndSpectrumLevels(reinterpret_cast<const char*>(block.data()),
                                                        uint32_t(block.size() * 2));
        benchmark::DoNotOptimize(capture.device.GetAudioCaptureSpectrumLevelAt(1));
    }
}
BENCHMARK(BM_CaptureLevels)->Arg(1024)->Arg(1025);

void BM_ReferenceFFT1024(benchmark::State& state) {
    const std::vector<int16_t> block = Tone(1024, 11025.0);
    std::vector<float> work(2048);
    for (auto _ : state) {
        // The transform works on interleaved real and imaginary parts in the array it is given, so
        // the input is rebuilt for every iteration, and that fill is part of the measured time.
        for (size_t i = 0; i < 1024; ++i) {
            work[2 * i] = float(block[i]);
            work[2 * i + 1] = 0.0f;
        }
        SNDADPCMCoder::FastFourierTransform(work.data(), 1024, 1);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_ReferenceFFT1024);

// Holds 661,500 samples, generated once and shared by the recording benchmark and both encoder
// references.
const std::vector<int16_t>& Minute() {
    static const std::vector<int16_t> samples = Tone(60 * 11025, 11025.0);
    return samples;
}

void BM_MusicRecordingStop60s(benchmark::State& state) {
    CaptureDevice capture;
    if (!capture.ok) return state.SkipWithError("no sound device");
    capture.device.SetRecordingQuality(0.1f);
    for (auto _ : state) {
        state.PauseTiming();
        capture.device.StartRecordingAsMusic(String("Bench"));
        // Set again for each iteration because reading clears it. The recording is started first,
        // then the single Update runs with the block on offer, all with the clock paused.
        capture.source.pBlock = &Minute();
        capture.device.Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0));
        state.ResumeTiming();
        capture.device.StopRecording();  // no cache callback: encoded, then let go
    }
}
BENCHMARK(BM_MusicRecordingStop60s)->Unit(benchmark::kMillisecond);

// What an encoder program does: the same library, 1024-sample reads.
void BM_BareVorbisEncode60s(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Minute();
    for (auto _ : state) {
        vorbis_info vi;
        vorbis_info_init(&vi);
        // Mono at 11025 Hz and quality 0.1, the same setting the device is given in the recording
        // benchmark.
        vorbis_encode_init_vbr(&vi, 1, 11025, 0.1f);
        vorbis_comment vc;
        vorbis_comment_init(&vc);
        vorbis_dsp_state vd;
        vorbis_block vb;
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_stream_state os;
        ogg_stream_init(&os, 1);
        ogg_packet a, b, c;
        vorbis_analysis_headerout(&vd, &vc, &a, &b, &c);
        ogg_stream_packetin(&os, &a);
        ogg_stream_packetin(&os, &b);
        ogg_stream_packetin(&os, &c);
        std::vector<unsigned char> out;
        ogg_page og;
        // Flushing forces the three headers out at once, so that audio begins on a fresh page as
        // Ogg Vorbis requires.
        while (ogg_stream_flush(&os, &og)) {
            out.insert(out.end(), og.header, og.header + og.header_len);
            out.insert(out.end(), og.body, og.body + og.body_len);
        }
        size_t at = 0;
        bool eos = false;
        while (!eos) {
            // The minute splits into 645 full reads and a last one of 1020 samples. After that n
            // is 0, and writing zero samples tells the encoder that the input has ended.
            const size_t n = std::min<size_t>(1024, pcm.size() - at);
            if (n) {
                float** buffer = vorbis_analysis_buffer(&vd, int(n));
                for (size_t i = 0; i < n; ++i) buffer[0][i] = pcm[at + i] / 32768.0f;
                vorbis_analysis_wrote(&vd, int(n));
                at += n;
            } else {
                vorbis_analysis_wrote(&vd, 0);
            }
            // A write may complete no block or several, so blocks are drained until none is ready;
            // each may in turn release packets, and packets fill pages. The page marked as the
            // last of the stream ends the outer loop.
            while (vorbis_analysis_blockout(&vd, &vb) == 1) {
                vorbis_analysis(&vb, nullptr);
                vorbis_bitrate_addblock(&vb);
                ogg_packet op;
                while (vorbis_bitrate_flushpacket(&vd, &op)) {
                    ogg_stream_packetin(&os, &op);
                    while (!eos && ogg_stream_pageout(&os, &og)) {
                        out.insert(out.end(), og.header, og.header + og.header_len);
                        out.insert(out.end(), og.body, og.body + og.body_len);
                        eos = ogg_page_eos(&og) != 0;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
        ogg_stream_clear(&os);
        // The block and the analysis state go before the vorbis_info they were set up from.
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }
}
BENCHMARK(BM_BareVorbisEncode60s)->Unit(benchmark::kMillisecond);

void BM_OggencCommand60s(benchmark::State& state) {
    if (std::system("command -v oggenc >/dev/null 2>&1") != 0) return state.SkipWithError("oggenc missing");
    const std::vector<int16_t>& pcm = Minute();
    const std::string wav = TarvexBench::TempBase() + "/tvx-bench-minute.wav";
    FILE* f = std::fopen(wav.c_str(), "wb");
    if (!f) return state.SkipWithError("cannot write the WAV");
    // Emits the lowest byte first, as WAV expects: 11025 is 0x2B11 and comes out as 11 2B 00 00.
    auto word = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f);
    };
    const uint32_t data = uint32_t(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own eight leading bytes: 36 header bytes plus 1,323,000 of
    // samples make 1,323,036.
    word(36 + data, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    // A 16-byte format chunk: PCM, one channel, 11025 samples and 22050 bytes per second, 2 bytes
    // per frame, 16 bits per sample.
    word(16, 4), word(1, 2), word(1, 2), word(11025, 4), word(22050, 4), word(2, 2), word(16, 2);
    std::fwrite("data", 1, 4, f);
    word(data, 4);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
    const std::string command = "oggenc -Q -q 1 -o /dev/null " + wav;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        // Wall time is reported by hand because the work happens in a child process, whose CPU
        // time this process's own clock would miss.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (rc != 0) state.SkipWithError("oggenc failed");
    }
    std::remove(wav.c_str());
}
BENCHMARK(BM_OggencCommand60s)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_CaptureLevels/1024", "BM_ReferenceFFT1024", 1.5));
TVX_BENCH_ROW(AtMost("BM_CaptureLevels/1025", "BM_ReferenceFFT1024", 1.5));
// The command's time also includes starting a shell and the program and reading the WAV, which the
// device does not have to do.
TVX_BENCH_ROW(AtMost("BM_MusicRecordingStop60s", "BM_OggencCommand60s", 1.2));
TVX_BENCH_ROW(Figure("BM_MusicRecordingStop60s", "BM_BareVorbisEncode60s"));
