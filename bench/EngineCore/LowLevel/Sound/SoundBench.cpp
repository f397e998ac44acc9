// The sound device's hot paths beside their references:
// - DecompressOGG over a 10 s stereo Ogg file against a bare ov_read loop over
//   the same bytes (goal: at most 1.05x);
// - Update with 8 streaming musics against the same refills made with bare
//   OpenAL calls (goal: at most 1.1x). The sources play at a high pitch on the
//   null driver and each timed update follows an untimed 3 ms wait, so that the
//   sources always have more played buffers than the two per stream an update
//   refills: both sides do 16 refills per iteration (each side counts its
//   own: the reference as it queues, the engine from how far its decoders
//   moved). The reference decodes with bare ov_read calls.
#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Sound/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "tests/EngineCore/LowLevel/Sound/OggTestEncoder.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

const SoundTest::Bytes& TenSeconds() {
    static const SoundTest::Bytes ogg = SoundTest::Tone(441000, 2, 44100, 440.0);
    return ogg;
}

const ov_callbacks kCallbacks = {&OGGMemoryFile::VorbisRead, &OGGMemoryFile::VorbisSeek, &OGGMemoryFile::VorbisClose,
                                 &OGGMemoryFile::VorbisTell};

// Up to `size` bytes from as many ov_read calls as it takes; -1 on an error.
int32_t BareRead(OggVorbis_File& file, char* out, size_t size) {
    size_t done = 0;
    int section = 0;
    while (done < size) {
        const long got = ov_read(&file, out + done, int(size - done), 0, 2, 1, &section);
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return int32_t(done);
}

void BM_DecompressOGG(benchmark::State& state) {
    const SoundTest::Bytes& ogg = TenSeconds();
    std::vector<char> out(441000 * 4 + 128);
    for (auto _ : state) {
        size_t written = 0;
        bool overflow = false;
        SNDDevice::DecompressOGG(reinterpret_cast<const char*>(ogg.data()), ogg.size(), out.size(), out.data(),
                                 written, overflow);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_DecompressOGG)->Unit(benchmark::kMillisecond);

void BM_BareOvRead(benchmark::State& state) {
    const SoundTest::Bytes& ogg = TenSeconds();
    std::vector<char> out(441000 * 4 + 128);
    for (auto _ : state) {
        OGGMemoryFile::DataSource source;
        source.pData = reinterpret_cast<const char*>(ogg.data());
        source.iSize = ogg.size();
        const ov_callbacks callbacks = {&OGGMemoryFile::VorbisRead, &OGGMemoryFile::VorbisSeek,
                                        &OGGMemoryFile::VorbisClose, &OGGMemoryFile::VorbisTell};
        OggVorbis_File file;
        if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) state.SkipWithError("open");
        size_t written = 0;
        int section = 0;
        for (long got; (got = ov_read(&file, out.data() + written, int(std::min<size_t>(32768, out.size() - written)),
                                      0, 2, 1, &section)) > 0;)
            written += size_t(got);
        ov_clear(&file);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_BareOvRead)->Unit(benchmark::kMillisecond);

constexpr float kFastPitch = 128.0f;

// Waits untimed, then times one call.
template <typename F>
void TimeAfterWait(benchmark::State& state, F&& call) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const auto start = std::chrono::steady_clock::now();
    call();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// A device, started on the null driver, with 8 musics streaming fast.
struct StreamingDevice {
    SNDDevice device;
    std::vector<uint32_t> streams;
    bool ok = false;
    StreamingDevice() {
        setenv("ALSOFT_DRIVERS", "null", 0);
        if (!device.Init()) return;
        for (int i = 0; i < 8; ++i) {
            uint32_t id = 0;
            if (!device.StreamOpen(id, reinterpret_cast<const char*>(TenSeconds().data()), TenSeconds().size()))
                return;
            streams.push_back(id);
        }
        ok = true;
    }
    ~StreamingDevice() {
        for (uint32_t id : streams) device.StreamClose(id);
        device.ShutdownDevice();
    }
};

void SetPitch(ALuint source) { alSourcef(source, AL_PITCH, kFastPitch); }

void BM_UpdateEightMusics(benchmark::State& state) {
    StreamingDevice d;
    if (!d.ok) {
        state.SkipWithError("no sound device");
        return;
    }
    for (uint32_t id : d.streams)
        if (d.device.PlayStream(id, 1.0f) >= 0) SetPitch(d.device.GetChannelSource(int32_t(id - 1)));
    // A decoder's position in frames; a refill moves it one 16 KiB block
    // (4096 frames), the loop's last block less, after which it rewinds.
    constexpr double kRate = 44100.0;
    constexpr int64_t kBlockFrames = 16384 / 4;
    const auto position = [&](uint32_t id) { return std::llround(double(d.device.StreamGetCursor(id)) * kRate); };
    const int64_t loop = std::llround(double(d.device.StreamGetLength(d.streams[0])) * kRate);
    std::vector<int64_t> before(d.streams.size());
    int64_t refills = 0;
    const Vector3 origin, forward(0, 0, -1), up(0, 1, 0);
    for (auto _ : state) {
        for (size_t i = 0; i < d.streams.size(); ++i) before[i] = position(d.streams[i]);
        TimeAfterWait(state, [&] { d.device.Update(origin, forward, up); });
        for (size_t i = 0; i < d.streams.size(); ++i) {
            int64_t moved = position(d.streams[i]) - before[i];
            if (moved < 0) moved += loop;
            refills += (moved + kBlockFrames - 1) / kBlockFrames;
        }
    }
    state.counters["refills"] = benchmark::Counter(double(refills), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateEightMusics)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);

// The same refills by hand: unqueue what was played, decode up to two 16 KiB
// blocks per source, upload and queue them, and play a source that ran dry.
void BM_BareOpenALRefills(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    SNDDevice device;  // for the context and its sources
    if (!device.Init()) {
        state.SkipWithError("no sound device");
        return;
    }
    struct Stream {
        OGGMemoryFile::DataSource bytes;
        OggVorbis_File ogg;
        bool open = false;
        ALuint source = 0;
        ALuint buffers[64] = {};
        uint32_t next = 0;
        ~Stream() {
            if (open) ov_clear(&ogg);
        }
    };
    std::vector<Stream> streams(8);
    std::vector<char> block(16384);
    for (uint32_t i = 0; i < 8; ++i) {
        Stream& s = streams[i];
        s.source = device.GetChannelSource(int32_t(i));
        s.bytes.pData = reinterpret_cast<const char*>(TenSeconds().data());
        s.bytes.iSize = TenSeconds().size();
        s.open = ov_open_callbacks(&s.bytes, &s.ogg, nullptr, 0, kCallbacks) == 0;
        if (!s.open) {
            state.SkipWithError("open");
            return;
        }
        alGenBuffers(64, s.buffers);
        for (ALuint b : s.buffers) {
            const int32_t got = BareRead(s.ogg, block.data(), block.size());
            alBufferData(b, AL_FORMAT_STEREO16, block.data(), got, 44100);
        }
        alSourceQueueBuffers(s.source, 64, s.buffers);
        SetPitch(s.source);
        alSourcePlay(s.source);
    }
    alListener3f(AL_POSITION, 0, 0, 0);
    int64_t refills = 0;
    const auto refill = [&] {
        const ALfloat orientation[6] = {0, 0, -1, 0, 1, 0};
        alListener3f(AL_POSITION, 0, 0, 0);
        alListenerfv(AL_ORIENTATION, orientation);
        for (Stream& s : streams) {
            ALint processed = 0, queued = 0, playing = 0;
            alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
            ALuint done[64];
            if (processed > 0) alSourceUnqueueBuffers(s.source, processed, done);
            alGetSourcei(s.source, AL_BUFFERS_QUEUED, &queued);
            for (ALint a = 0; a < 2 && queued + a < 64; ++a) {
                int32_t got = BareRead(s.ogg, block.data(), block.size());
                if (got <= 0) break;
                alBufferData(s.buffers[s.next], AL_FORMAT_STEREO16, block.data(), got, 44100);
                if (got < 16384) ov_pcm_seek(&s.ogg, 0);
                alSourceQueueBuffers(s.source, 1, &s.buffers[s.next]);
                s.next = (s.next + 1) % 64;
                ++refills;
            }
            alGetSourcei(s.source, AL_BUFFERS_QUEUED, &queued);
            alGetSourcei(s.source, AL_SOURCE_STATE, &playing);
            if (playing != AL_PLAYING && queued > 0) alSourcePlay(s.source);
        }
    };
    for (auto _ : state) TimeAfterWait(state, refill);
    state.counters["refills"] = benchmark::Counter(double(refills), benchmark::Counter::kAvgIterations);
    for (Stream& s : streams) {
        alSourceStop(s.source);
        alSourcei(s.source, AL_BUFFER, 0);
        alDeleteBuffers(64, s.buffers);
    }
}
BENCHMARK(BM_BareOpenALRefills)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_DecompressOGG", "BM_BareOvRead", 1.05));
TVX_BENCH_ROW(AtMost("BM_UpdateEightMusics", "BM_BareOpenALRefills", 1.1));
