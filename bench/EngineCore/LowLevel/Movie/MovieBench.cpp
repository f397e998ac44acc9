// Movie decoding: a 640 x 480 movie decoded and converted by the movie's own
// steps, against a bare libtheora decode loop over the same file; and the
// picture conversion alone against a memcpy of the same output bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Movie/MOVMemorySource.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "tests/EngineCore/LowLevel/Movie/MovieTestEncoder.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// A device that takes every texture and drops every upload.
class NullHardwareObjects : public GFXHardwareObjects {
public:
    // The capabilities are filled in before the device makes itself current. The 4096 limit and
    // the non-power-of-two flag leave room for a 640 x 480 picture.
    NullHardwareObjects() {
        caps.initialized = true;
        caps.maxTextureSize = caps.maxNonPowerOfTwoTextureSize = 4096;
        caps.nonPowerOfTwoTextures = true;
        SetCurrent(this);
    }
    const Caps& GetHardwareCaps() const override { return caps; }
    bool CreateHardwareTexture2D(uint32_t& handle, uint8_t, uint16_t, uint16_t, uint8_t, uint8_t, const uint8_t*,
                                 uint8_t, uint32_t& aux, uint32_t) override {
        // Textures, render buffers and vertex buffers draw on one counter, incremented before use,
        // so the first handle is 1 and no two kinds share a value.
        handle = ++next;
        aux = 0;
        return true;
    }
    bool UpdateHardwareTexture2D(uint32_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, const uint8_t*,
                                 uint8_t, uint32_t) override {
        return true;
    }
    void DestroyHardwareTexture2D(uint32_t, uint32_t) override {}
    bool CreateHardwareRenderBuffer(uint32_t& handle, uint8_t, uint16_t, uint16_t) override {
        handle = ++next;
        return true;
    }
    void DestroyHardwareRenderBuffer(uint32_t) override {}
    bool CreateHardwareVertexBuffer(uint32_t& handle, uint8_t, uint32_t, uint8_t) override {
        handle = ++next;
        return true;
    }
    bool UpdateHardwareVertexBuffer(uint32_t, uint32_t, uint32_t, const void*, uint8_t) override { return true; }
    void DestroyHardwareVertexBuffer(uint32_t) override {}

private:
    Caps caps;
    uint32_t next = 0;
};

// The movie is encoded on the first call and kept for the life of the process, so both decoding
// benchmarks read identical bytes and later calls cost nothing. The first call is made before the
// timed loop.
const MovieTest::Bytes& Movie640() {
    static const MovieTest::Bytes file = [] {
        MovieTest::MovieSpec spec;
        spec.width = 640;
        spec.height = 480;
        spec.frames = 50;
        // A textured picture drifting one pixel a frame, as a camera pan gives.
        spec.paint = [](uint32_t index, MovieTest::Picture& p) {
            for (uint32_t r = 0; r < p.height; ++r)
                for (uint32_t c = 0; c < p.width; ++c) {
                    // Adding the frame index to the column moves the pattern sideways. The
                    // products wrap as unsigned arithmetic and serve only as repeatable noise.
                    const uint32_t u = c + index, h = (u * 2654435761u) ^ (r * 40503u);
                    // Squares of 8 x 8 pixels alternate between 40 and 160, and the top four bits
                    // of h add 0 to 15, so luma stays within 40 to 175. At column 8, row 0, frame
                    // 0 the square gives 160 and the noise 15, which makes 175.
                    p.y[r * p.width + c] = uint8_t(((u / 8 + r / 8) & 1) * 120 + 40 + (h >> 28));
                }
            for (uint32_t r = 0; r < p.chromaHeight; ++r)
                for (uint32_t c = 0; c < p.chromaWidth; ++c) {
                    // This plane shifts one sample every two frames, while the next depends on the
                    // row alone and so does not change with a sideways drift. Both stay within 64
                    // to 191.
                    p.u[r * p.chromaWidth + c] = uint8_t(64 + (c + index / 2) % 128);
                    p.v[r * p.chromaWidth + c] = uint8_t(64 + r % 128);
                }
        };
        return MovieTest::EncodeMovie(spec);
    }();
    return file;
}

void BM_MovieDecodeAndConvert640x480(benchmark::State& state) {
    Log::SetOutputFile(nullptr);
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    // An earlier benchmark may have installed the engine's movie player: its
    // thread would decode the same movie as this loop, at the same time.
    if (MOVPlayer* player = MOVPlayer::GetKernelPlayer()) player->GetThread().SetAutoStart(false);
    NullHardwareObjects device;
    const MovieTest::Bytes& file = Movie640();
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets a fresh source and movie, built with the clock paused. The whole
        // file is appended and finished before loading, so the timed part starts from a complete
        // source.
        MOVMemorySource source(16u * 1024u * 1024u, uint32_t(file.size()));
        source.Append(file.data(), uint32_t(file.size()));
        source.Finish();
        MOVMovie* movie = nullptr;
        MOVMovie::Create(&movie);
        movie->LoadFromSource(&source);
        state.ResumeTiming();
        // One step for each of the 50 encoded frames. A step counts only when both buffering and
        // decoding succeed, so the rate reflects pictures really decoded, while the texture is
        // asked for on every step.
        for (int i = 0; i < 50; ++i) {
            movie->AdvancePlaybackTime(0.04f);
            if (movie->BufferFrame() && movie->DecodeFrame()) ++frames;
            movie->GetTexture();
        }
        state.PauseTiming();
        // The movie is released before the source it loaded from goes out of scope at the end of
        // the iteration.
        movie->Release();
        state.ResumeTiming();
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    Kernel::GetInstance()->Shutdown();
}
BENCHMARK(BM_MovieDecodeAndConvert640x480)->Unit(benchmark::kMillisecond);

// The reference: libtheora's own decode loop, pictures taken but not converted.
void BM_TheoraBareDecode640x480(benchmark::State& state) {
    const MovieTest::Bytes& file = Movie640();
    int64_t frames = 0;
    for (auto _ : state) {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        // The complete file goes into a single buffer, so the page loop below needs no refill and
        // ends when no further page can be extracted. Setup and teardown are inside the timed
        // region here, unlike in the movie benchmark.
        char* b = ogg_sync_buffer(&sync, long(file.size()));
        std::memcpy(b, file.data(), file.size());
        ogg_sync_wrote(&sync, long(file.size()));
        theora_info info;
        theora_comment comment;
        theora_info_init(&info);
        theora_comment_init(&comment);
        theora_state decoder;
        ogg_stream_state stream;
        bool streamReady = false, decoderReady = false;
        int headers = 0;
        ogg_page page;
        ogg_packet packet;
        while (ogg_sync_pageout(&sync, &page) == 1) {
            if (!streamReady) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                streamReady = true;
            }
            // The first page decides which logical stream is followed; pages with another serial
            // number are skipped.
            if (ogg_page_serialno(&page) != stream.serialno) continue;
            ogg_stream_pagein(&stream, &page);
            while (ogg_stream_packetout(&stream, &packet) == 1) {
                // A Theora stream opens with three header packets, and the decoder can be
                // initialised only once info has been filled from all of them. These packets then
                // skip the picture path below.
                if (headers < 3) {
                    theora_decode_header(&info, &comment, &packet);
                    if (++headers == 3) decoderReady = theora_decode_init(&decoder, &info) == 0;
                    // Argument 1: the highest post-processing level, where the movie
                    // starts; 0: none, where it settles when decoding cannot keep up.
                    int level = 0;
                    if (decoderReady && state.range(0) == 1)
                        theora_control(&decoder, TH_DECCTL_GET_PPLEVEL_MAX, &level, sizeof level);
                    if (decoderReady) theora_control(&decoder, TH_DECCTL_SET_PPLEVEL, &level, sizeof level);
                    continue;
                }
                // Packets the decoder rejects are not counted as frames. The picture is fetched as
                // plane pointers, and DoNotOptimize keeps that result in use.
                if (decoderReady && theora_decode_packetin(&decoder, &packet) == 0) {
                    yuv_buffer yuv;
                    theora_decode_YUVout(&decoder, &yuv);
                    benchmark::DoNotOptimize(yuv.y);
                    ++frames;
                }
            }
        }
        // The flags restrict cleanup to what was set up: a file without pages leaves no stream to
        // clear, and a failed initialisation leaves no decoder.
        if (decoderReady) theora_clear(&decoder);
        if (streamReady) ogg_stream_clear(&stream);
        theora_comment_clear(&comment);
        theora_info_clear(&info);
        ogg_sync_clear(&sync);
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TheoraBareDecode640x480)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Chroma has half the luma resolution in both directions. The output is a 1024 x 512 texture of
// four bytes per pixel, the smallest power-of-two size that holds the picture.
struct Planes640 {
    std::vector<uint8_t> y = std::vector<uint8_t>(640 * 480), u = std::vector<uint8_t>(320 * 240),
                         v = std::vector<uint8_t>(320 * 240);
    std::vector<uint8_t> out = std::vector<uint8_t>(1024 * 512 * 4);
    Planes640() {
        // The byte casts wrap, giving repeating ramps instead of flat planes: y[37] is 259 - 256 =
        // 3.
        for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i * 7);
        for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(i * 3), v[i] = uint8_t(i * 5);
    }
};

void BM_MovieConvert640x480(benchmark::State& state) {
    Planes640 p;
    const MOVMovie::Planes planes{p.y.data(), p.u.data(), p.v.data(), 640, 320};
    for (auto _ : state) {
        // The output rows are 1024 pixels apart although only 640 are written, the same layout the
        // memcpy reference fills. ClobberMemory makes the compiler treat the written pixels as
        // observed.
        MOVMovie::ConvertPicture(planes, 640, 480, p.out.data(), 1024, 4, false, false, GFXColor());
        benchmark::ClobberMemory();
    }
    // Counts the 1,228,800 picture bytes, not the texture's unused margin, so the figure matches
    // the reference's.
    state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 480 * 4);
}
BENCHMARK(BM_MovieConvert640x480);

// The reference: copying the same output bytes, row by row into the texture's rows.
void BM_MovieConvertMemcpyReference(benchmark::State& state) {
    Planes640 p;
    std::vector<uint8_t> source(640 * 480 * 4, 9);
    for (auto _ : state) {
        // Rows are packed in the source but padded in the target: row 2 is read at byte 5120 and
        // written at byte 8192. Each copy moves 2560 bytes and leaves 1536 untouched.
        for (uint32_t r = 0; r < 480; ++r) std::memcpy(&p.out[size_t(r) * 1024 * 4], &source[size_t(r) * 640 * 4], 640 * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 480 * 4);
}
BENCHMARK(BM_MovieConvertMemcpyReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_MovieDecodeAndConvert640x480", "BM_TheoraBareDecode640x480/1"));
TVX_BENCH_ROW(Figure("BM_MovieConvert640x480", "BM_MovieConvertMemcpyReference"));
