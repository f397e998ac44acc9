// Image utilities: JPEG decoding beside a plain libjpeg decode loop (what djpeg
// runs, minus its file output), DXT and PVRTC decoding, conversion and halving.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/PVRTCDecoder.h"
#include "bench/BenchKept.h"
#include "bench/BenchRatios.h"

using Tarvex::EngineCore::ImageUtils;

namespace {

// Each benchmark prepares its input and output buffer before the loop, from a synthetic picture,
// random blocks or a shared JPEG, and times one image operation on a square of this side. The two
// JPEG decoders read the same bytes and count the same decoded size, so their figures compare
// directly, and the ratio row at the end pairs them. The others stand alone. All sources come from
// fixed seeds, except a JPEG supplied through the environment.
constexpr uint32_t kSide = 1024;

// Builds tightly packed RGB rows. Both w and h must be at least 2, since the gradients divide by w
// - 1 and h - 1.
std::vector<uint8_t> Picture(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 3);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = &px[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(x * 255 / (w - 1));
            // Stays between 7 and 247, so the cast to a byte cannot wrap.
            p[1] = uint8_t(127 + 120 * std::sin(x / 17.0) * std::cos(y / 23.0));
            // The top four bits of the seed add noise of 0 to 15 to the vertical gradient. Near
            // the bottom the sum can pass 255 and wraps: 255 + 3 = 258 becomes 2.
            p[2] = uint8_t((y * 255 / (h - 1) + (seed >> 28)) & 0xFF);
        }
    }
    return px;
}

// The JPEG to decode: the file named by TVX_BENCH_JPEG (a 1024 × 1024 colour
// image, to time against djpeg on the same file), else a generated picture.
const std::vector<uint8_t>& TestJPEG() {
    return TarvexBench::BenchKept::Of<std::vector<uint8_t>>([] {
        if (const char* path = std::getenv("TVX_BENCH_JPEG")) {
            std::vector<uint8_t> file;
            if (std::FILE* f = std::fopen(path, "rb")) {
                int c;
                while ((c = std::fgetc(f)) != EOF) file.push_back(uint8_t(c));
                std::fclose(f);
            }
            uint32_t w = 0, h = 0;
            // The size must match exactly, because both decode benchmarks allocate kSide × kSide ×
            // 3 bytes of output whatever the file holds.
            if (ImageUtils::ReadHeaderInfosJPG(file.data(), uint32_t(file.size()), w, h) &&
                w == kSide && h == kSide)
                return file;
            std::fprintf(stderr, "TVX_BENCH_JPEG: not a %ux%u JPEG, using a generated one\n", kSide, kSide);
        }
        const std::vector<uint8_t> px = Picture(kSide, kSide);
        std::vector<uint8_t> out(px.size());
        // Goes in as the capacity of out and comes back as the compressed length, to which the
        // vector is then trimmed.
        uint32_t size = uint32_t(out.size());
        ImageUtils::CompressJPG(kSide, kSide, 3, px.data(), out.data(), size, 90, false);
        out.resize(size);
        return out;
    });
}

std::vector<uint8_t> RandomBytes(size_t n) {
    std::vector<uint8_t> b(n);
    uint32_t seed = 99;
    // Takes the top byte of each step, as the low bits of such a generator repeat after short
    // periods.
    for (uint8_t& v : b) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return b;
}

void BM_JPEGDecode_Engine(benchmark::State& state) {
    const std::vector<uint8_t>& jpeg = TestJPEG();
    std::vector<uint8_t> out(size_t(kSide) * kSide * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ImageUtils::DecompressJPG(jpeg.data(), uint32_t(jpeg.size()), kSide, kSide, out.data()));
    }
    // Counts decoded pixels, not compressed input, so the rate does not depend on how well the
    // picture compressed.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_JPEGDecode_Engine)->Unit(benchmark::kMillisecond);

// The reference: libjpeg's own memory source and default settings, as djpeg decodes.
void BM_JPEGDecode_PlainLibjpeg(benchmark::State& state) {
    const std::vector<uint8_t>& jpeg = TestJPEG();
    std::vector<uint8_t> out(size_t(kSide) * kSide * 3);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // The error manager must be in place before jpeg_create_decompress, which may already
        // report through it. The standard one ends the process on a fatal error.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            // libjpeg advances output_scanline by the rows it has read, so it doubles as the loop
            // counter and the row index. The stride assumes three components per pixel.
            JSAMPROW row = &out[size_t(cinfo.output_scanline) * kSide * 3];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        // Must come after the last scanline has been read; libjpeg treats finishing earlier as an
        // error.
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_JPEGDecode_PlainLibjpeg)->Unit(benchmark::kMillisecond);

void BM_JPEGEncode(benchmark::State& state) {
    const std::vector<uint8_t> px = Picture(kSide, kSide);
    std::vector<uint8_t> out(px.size());
    for (auto _ : state) {
        // Reset in each iteration, because the call replaces the capacity with the compressed
        // length.
        uint32_t size = uint32_t(out.size());
        benchmark::DoNotOptimize(ImageUtils::CompressJPG(kSide, kSide, 3, px.data(), out.data(), size, 90, false));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}
BENCHMARK(BM_JPEGEncode)->Unit(benchmark::kMillisecond);

// DXT: bytes processed are the decoded pixels' bytes.
template <int Kind>
void BM_DXTDecode(benchmark::State& state) {
    // DXT1 packs 4 × 4 pixels into 8 bytes and is decoded to RGB here; the other kinds use 16
    // bytes and decode to RGBA. At 1,024 × 1,024 there are 65,536 blocks, so 524,288 bytes for
    // DXT1 and 1,048,576 for the others.
    const uint32_t blockBytes = Kind == 1 ? 8 : 16, pixelBytes = Kind == 1 ? 3 : 4;
    const std::vector<uint8_t> blocks = RandomBytes(size_t(ImageUtils::DXTLevelSize(kSide, kSide, blockBytes)));
    std::vector<uint8_t> out(size_t(kSide) * kSide * pixelBytes);
    for (auto _ : state) {
        const uint32_t n = uint32_t(blocks.size());
        // Kind is a template constant, so these tests can be settled at compile time and cost the
        // loop nothing.
        if (Kind == 1) ImageUtils::DecompressDXT1(kSide, kSide, blocks.data(), n, out.data());
        if (Kind == 3) ImageUtils::DecompressDXT3(kSide, kSide, blocks.data(), n, out.data());
        if (Kind == 5) ImageUtils::DecompressDXT5(kSide, kSide, blocks.data(), n, out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK_TEMPLATE(BM_DXTDecode, 1)->Name("BM_DXT1Decode");
BENCHMARK_TEMPLATE(BM_DXTDecode, 3)->Name("BM_DXT3Decode");
BENCHMARK_TEMPLATE(BM_DXTDecode, 5)->Name("BM_DXT5Decode");

void BM_PVRTC4Decode(benchmark::State& state) {
    // The false passed here must match the one given to Decompress, since this call sizes the data
    // that the other reads.
    const std::vector<uint8_t> blocks = RandomBytes(size_t(Tarvex::Platform::PVRTCDecoder::DataSize(kSide, kSide, false)));
    std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        Tarvex::Platform::PVRTCDecoder::Decompress(blocks.data(), blocks.size(), false, kSide, kSide, out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_PVRTC4Decode)->Unit(benchmark::kMillisecond);

void BM_ConvertRGBToRGBA(benchmark::State& state) {
    const std::vector<uint8_t> px = Picture(kSide, kSide);
    std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        ImageUtils::Convert(kSide, kSide, px.data(), ImageUtils::kPixelFormatRGB, out.data(),
                            ImageUtils::kPixelFormatRGBA);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_ConvertRGBToRGBA);

void BM_ResampleHalving(benchmark::State& state) {
    const std::vector<uint8_t> px = Picture(kSide, kSide);
    // Half the width and half the height leave a quarter of the bytes: 3,145,728 become 786,432.
    std::vector<uint8_t> out(px.size() / 4);
    for (auto _ : state) {
        ImageUtils::Resample(kSide, kSide, 3, px.data(), kSide / 2, kSide / 2, out.data(), 0);
        benchmark::ClobberMemory();
    }
    // Counts the source bytes, whereas the RGB to RGBA conversion counts its output, so the two
    // rates are not on the same basis.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}
BENCHMARK(BM_ResampleHalving);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_JPEGDecode_Engine", "BM_JPEGDecode_PlainLibjpeg"));
