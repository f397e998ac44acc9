/*
 * Checks JPEG encoding, decoding, header reading and file writing in ImageUtils, on pictures made
 * in memory, on fixture files and on files patched to lie about their size. Helpers build pixels,
 * compress them and compare results; the tests then decode and look at pixel values, return codes,
 * logged warnings and allocation counters. Three pieces of global state are shared: the allocation
 * failure limit, the warning callback and the list of caught warnings. A test that changes the
 * limit or the callback puts it back before it ends, or later tests would run under it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Tarvex::EngineCore;
using Bytes = std::vector<uint8_t>;

namespace {

// Reads the whole file into memory. A file that cannot be opened gives an empty vector and no test
// failure of its own, so the caller has to notice the emptiness.
Bytes ReadFixture(const char* name) {
    const std::string path = std::string(TVX_SOURCE_DIR) + "/tests/data/images/" + name;
    Bytes data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    // An int, not a char, so that a data byte of 0xFF (common in JPEG) stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) data.push_back(uint8_t(c));
    std::fclose(f);
    return data;
}

// A smooth R,G,B picture, bottom row first: red grows to the right, green
// upwards (row 0 is the bottom), blue is constant.
Bytes Picture(uint32_t w, uint32_t h) {
    // Both sides must be at least 2, because the gradients divide by w - 1 and h - 1. With w = 32,
    // column 0 gives red 0, column 31 gives 31 * 255 / 31 = 255.
    Bytes px(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = 90;
        }
    }
    return px;
}

// Compresses tightly packed RGB and returns just the bytes written. The extra 4096 bytes leave
// room for JPEG headers, which do not shrink with the picture and can outweigh the pixels of a
// small one.
Bytes Encode(const Bytes& px, uint32_t w, uint32_t h, uint8_t quality) {
    Bytes out(size_t(w) * h * 3 + 4096);
    // Goes in as the buffer's capacity and comes back as the length of the file, which the resize
    // below relies on.
    uint32_t size = uint32_t(out.size());
    EXPECT_TRUE(ImageUtils::CompressJPG(w, h, 3, px.data(), out.data(), size, quality, false));
    out.resize(size);
    return out;
}

// Peak signal-to-noise ratio in decibels, higher meaning closer. Both inputs must have the same,
// non-zero length. A mean squared error of 1 gives about 48 dB; identical data would divide by
// zero, so it gets a fixed 99.
double Psnr(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Cuts the file after 1, 2, 3... bytes, stopping one byte short of the whole, so even a file that
// lacks just the last byte of its end marker must be refused. An empty `file` runs no iteration
// and checks nothing.
void ExpectEveryPrefixRefused(const Bytes& file, uint32_t w, uint32_t h) {
    Bytes out(size_t(w) * h * 3);
    for (size_t n = 1; n < file.size(); ++n) {
        // Copied to a vector of exactly n bytes, so a read past the cut leaves the allocation and
        // a memory checker can see it, instead of landing on the rest of the file.
        Bytes prefix(file.begin(), file.begin() + n);
        EXPECT_FALSE(ImageUtils::DecompressJPG(prefix.data(), uint32_t(n), w, h, out.data())) << n;
    }
}

}  // namespace

TEST(ImageUtilsJPG, RoundTripKeepsRowOrderAndPicture) {
    const uint32_t w = 32, h = 24;
    const Bytes px = Picture(w, h);
    const Bytes jpg = Encode(px, w, h, 95);
    ASSERT_GT(jpg.size(), 100u);
    uint32_t iw = 0, ih = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(jpg.data(), uint32_t(jpg.size()), iw, ih));
    EXPECT_EQ(iw, w);
    EXPECT_EQ(ih, h);
    Bytes out(px.size());
    ASSERT_TRUE(ImageUtils::DecompressJPG(jpg.data(), uint32_t(jpg.size()), w, h, out.data()));
    // 35 dB allows a mean squared error of about 20, or some 4.5 levels per channel: loose enough
    // for lossy coding, far too tight for flipped rows or swapped channels.
    EXPECT_GT(Psnr(px, out), 35.0);
    // Row 0 is the bottom (green near 0), the last row the top (green near 255).
    EXPECT_LT(out[1], 20);
    // Green of the first pixel in the last row: (23 * 32) * 3 + 1 = 2209.
    EXPECT_GT(out[(size_t(h - 1) * w) * 3 + 1], 235);
}

// Asking for a size other than the file's own must give the same bytes as a full decode followed
// by Resample, so the two paths are compared exactly rather than within a tolerance.
TEST(ImageUtilsJPG, OtherSizesAreResampledFromTheFullDecode) {
    const uint32_t w = 32, h = 24;
    const Bytes jpg = Encode(Picture(w, h), w, h, 90);
    Bytes full(size_t(w) * h * 3), half(size_t(w / 2) * (h / 2) * 3), expected(half.size());
    ASSERT_TRUE(ImageUtils::DecompressJPG(jpg.data(), uint32_t(jpg.size()), w, h, full.data()));
    ASSERT_TRUE(ImageUtils::DecompressJPG(jpg.data(), uint32_t(jpg.size()), w / 2, h / 2, half.data()));
    ImageUtils::Resample(w, h, 3, full.data(), w / 2, h / 2, expected.data(), 0);
    EXPECT_EQ(half, expected);
    // The image-size buffer cannot be had: false, nothing leaked.
    const int64_t count = Memory::GetAllocCount(), bytes = Memory::GetAllocSize();
    // With a limit of 0 the very first counted allocation fails; -1 below lifts the limit again.
    Memory::SetFailAfter(0);
    EXPECT_FALSE(ImageUtils::DecompressJPG(jpg.data(), uint32_t(jpg.size()), w / 2, h / 2, half.data()));
    Memory::SetFailAfter(-1);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}

TEST(ImageUtilsJPG, GreyscaleAndProgressiveFilesDecodeToRGB) {
    const Bytes gray = ReadFixture("gray.jpg");
    ASSERT_FALSE(gray.empty());
    Bytes out(16 * 16 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(gray.data(), uint32_t(gray.size()), 16, 16, out.data()));
    // A grey file has one channel, so each output pixel must carry the same value three times.
    for (size_t i = 0; i < out.size(); i += 3) {
        ASSERT_EQ(out[i], out[i + 1]);
        ASSERT_EQ(out[i], out[i + 2]);
    }
    // The gradient runs white (top) to black (bottom): row 0 is dark.
    EXPECT_LT(out[0], 40);
    // Offset 15 * 16 * 3 = 720 is the first pixel of the last row, which is the top of the
    // picture.
    EXPECT_GT(out[15 * 16 * 3], 215);

    const Bytes progressive = ReadFixture("progressive.jpg");
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(progressive.data(), uint32_t(progressive.size()), w, h));
    EXPECT_EQ(w, 24u);
    EXPECT_EQ(h, 16u);
    Bytes pout(24 * 16 * 3);
    EXPECT_TRUE(ImageUtils::DecompressJPG(progressive.data(), uint32_t(progressive.size()), 24, 16, pout.data()));
}

TEST(ImageUtilsJPG, CorruptTruncatedAndCmykDataIsRefused) {
    const Bytes cmyk = ReadFixture("cmyk.jpg");
    ASSERT_FALSE(cmyk.empty());
    // The 0xEE fill is a marker: if it is still there after a refusal, the decoder wrote nothing
    // to the caller's buffer.
    Bytes out(16 * 16 * 3, 0xEE);
    uint32_t w = 0, h = 0;
    // Reading the header succeeds for CMYK, since it only reports the size; the colour format is
    // turned down at decoding.
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosJPG(cmyk.data(), uint32_t(cmyk.size()), w, h));
    EXPECT_FALSE(ImageUtils::DecompressJPG(cmyk.data(), uint32_t(cmyk.size()), 16, 16, out.data()));
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));

    const Bytes notJpeg(200, 0x42);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(notJpeg.data(), uint32_t(notJpeg.size()), w, h));
    EXPECT_FALSE(ImageUtils::DecompressJPG(notJpeg.data(), uint32_t(notJpeg.size()), 16, 16, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressJPG(nullptr, 10, 16, 16, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressJPG(cmyk.data(), uint32_t(cmyk.size()), 0, 16, out.data()));

    // Taken before the hundreds of refused decodes below, so a block left behind by even one of
    // them shows up as a difference at the end.
    const int64_t count = Memory::GetAllocCount();
    ExpectEveryPrefixRefused(Encode(Picture(16, 8), 16, 8, 80), 16, 8);
    ExpectEveryPrefixRefused(ReadFixture("progressive.jpg"), 24, 16);
    ExpectEveryPrefixRefused(ReadFixture("gray.jpg"), 8, 8);  // resampling path
    ExpectEveryPrefixRefused(cmyk, 16, 16);
    EXPECT_EQ(Memory::GetAllocCount(), count);
}

TEST(ImageUtilsJPG, EncoderRefusalsAndFixedBufferOverflow) {
    const Bytes px = Picture(4, 4);
    Bytes out(4096);
    uint32_t size = uint32_t(out.size());
    // Four channels are refused, and `size` must keep the capacity it came in with, as the
    // following calls pass it on unchanged.
    EXPECT_FALSE(ImageUtils::CompressJPG(4, 4, 4, px.data(), out.data(), size, 90, false));
    EXPECT_EQ(size, 4096u);
    EXPECT_FALSE(ImageUtils::CompressJPG(4, 4, 3, nullptr, out.data(), size, 90, false));
    EXPECT_FALSE(ImageUtils::CompressJPG(0, 4, 3, px.data(), out.data(), size, 90, false));
    // A tiny image at quality 100: its headers alone exceed 1 × 1 × 3 bytes.
    size = 3;
    EXPECT_FALSE(ImageUtils::CompressJPG(1, 1, 3, px.data(), out.data(), size, 100, false));
    // Set again before each call because `size` is both input and output. Zero capacity must be a
    // plain refusal too.
    size = 0;
    EXPECT_FALSE(ImageUtils::CompressJPG(1, 1, 3, px.data(), out.data(), size, 100, false));
    size = uint32_t(out.size());
    EXPECT_TRUE(ImageUtils::CompressJPG(1, 1, 3, px.data(), out.data(), size, 100, false));
    EXPECT_GT(size, 100u);
    // A complete JPEG starts with the marker FF D8 and ends with FF D9. Finding the end marker at
    // size - 2 shows that `size` is the exact length of the file.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_EQ(out[size - 2], 0xFF);
    EXPECT_EQ(out[size - 1], 0xD9);
}

TEST(ImageUtilsJPG, WriteJPGGrowsItsBufferAndExchangesChannels) {
    // The process id keeps test runs going on at the same time from writing to the same file.
    const std::string path = std::string(::testing::TempDir()) + "tvx_jpg_" + std::to_string(getpid()) + ".jpg";
    const Bytes px = {200, 30, 10};  // one reddish pixel, read as B,G,R
    const int64_t count = Memory::GetAllocCount();
    ASSERT_TRUE(ImageUtils::WriteJPG(path.c_str(), 1, 1, 3, px.data(), 100, true));
    EXPECT_EQ(Memory::GetAllocCount(), count);
    Bytes file;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int c;
    while ((c = std::fgetc(f)) != EOF) file.push_back(uint8_t(c));
    std::fclose(f);
    std::remove(path.c_str());
    Bytes out(3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(file.data(), uint32_t(file.size()), 1, 1, out.data()));
    // The exchange turns the input bytes 200, 30, 10 into red 10 and blue 200. The margin of 6
    // covers the rounding and loss of JPEG coding.
    EXPECT_NEAR(out[0], 10, 6);
    EXPECT_NEAR(out[2], 200, 6);
    EXPECT_FALSE(ImageUtils::WriteJPG(path.c_str(), 1, 1, 4, px.data(), 90, false));
    EXPECT_FALSE(ImageUtils::WriteJPG("/nonexistent-dir/x.jpg", 1, 1, 3, px.data(), 90, false));
}

namespace {

// The initialisers read the counters at construction, so declaring one takes a snapshot:
// `Counters() == before` compares the present state with an earlier one.
struct Counters {
    int64_t count = Memory::GetAllocCount();
    int64_t size = Memory::GetAllocSize();
    bool operator==(const Counters& o) const { return count == o.count && size == o.size; }
};

// Runs `call` with memory failing after 0, 1, 2... allocations until it succeeds:
// every refusal must leave the counters as they were. Returns how many
// allocation points the call has (the budget it first succeeded with).
template <typename Call>
int64_t FailAtEveryAllocation(Call call) {
    const Counters before;
    // The upper bound ends the loop for a call that never succeeds. A call with three counted
    // allocations fails with budgets 0, 1 and 2 and returns 3.
    for (int64_t budget = 0; budget < 5000; ++budget) {
        Memory::SetFailAfter(budget);
        const bool ok = call();
        // Lifted before the check, so that neither the check nor the code after it runs short of
        // memory.
        Memory::SetFailAfter(-1);
        EXPECT_TRUE(Counters() == before) << budget;
        if (ok) return budget;
    }
    ADD_FAILURE() << "never succeeded";
    // Below any count a caller expects, so a comparison with the result fails as well.
    return -1;
}

// A small progressive file whose frame header then claims width × height: the
// codec would need 6 bytes a pixel of coefficients without chroma subsampling,
// 3 with 4:2:0 (`subsampled`).
Bytes ProgressiveClaiming(uint16_t width, uint16_t height, bool subsampled = false) {
    jpeg_compress_struct codec;
    jpeg_error_mgr errors;
    // The library's standard handler ends the process on a fatal error, so no error path is needed
    // after the calls below.
    codec.err = jpeg_std_error(&errors);
    jpeg_create_compress(&codec);
    // A null buffer and size 0 make jpeg_mem_dest allocate and grow the memory itself. It belongs
    // to the caller afterwards and is released with free, not by destroying the codec.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&codec, &buffer, &size);
    codec.image_width = 16;
    codec.image_height = 16;
    codec.input_components = 3;
    codec.in_color_space = JCS_RGB;
    // Needs the input colour space set first, and overwrites the sampling factors, so those are
    // chosen after it.
    jpeg_set_defaults(&codec);
    // Factors of 2 for luma against 1 for the two chroma components give 4:2:0; a factor of 1 for
    // all three means no subsampling.
    codec.comp_info[0].h_samp_factor = codec.comp_info[0].v_samp_factor = subsampled ? 2 : 1;
    jpeg_simple_progression(&codec);
    jpeg_start_compress(&codec, TRUE);
    const Bytes px = Picture(16, 16);
    while (codec.next_scanline < 16) {
        // The library takes non-const row pointers but only reads them when compressing.
        // jpeg_write_scanlines advances next_scanline, which moves the loop on.
        JSAMPROW row = const_cast<JSAMPROW>(&px[codec.next_scanline * 16 * 3]);
        jpeg_write_scanlines(&codec, &row, 1);
    }
    jpeg_finish_compress(&codec);
    jpeg_destroy_compress(&codec);
    Bytes file(buffer, buffer + size);
    std::free(buffer);
    // The bound keeps i + 8, the last byte patched, inside the file.
    for (size_t i = 0; i + 9 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xC2) {  // SOF2: length, precision, height, width
            // Sizes are stored high byte first: 16000 is 0x3E80, written as 3E then 80. The coded
            // data still describes 16 × 16 pixels; only the claim changes.
            file[i + 5] = uint8_t(height >> 8);
            file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8);
            file[i + 8] = uint8_t(width);
            return file;
        }
    }
    ADD_FAILURE() << "no progressive frame header";
    return file;
}

// The callback has no argument for caller data, so warnings go to a global list. Clear it before
// each use, or texts from an earlier case are counted too. The text is copied, so it need not
// outlive the call.
std::vector<std::string> gJPGWarnings;
void CatchJPGWarning(int32_t, const char* text) { gJPGWarnings.push_back(text); }

}  // namespace

TEST(ImageUtilsJPG, CodecMemoryIsCountedAndReturned) {
    const uint32_t w = 48, h = 40;
    const Bytes px = Picture(w, h);
    const Bytes baseline = Encode(px, w, h, 90);
    const Bytes progressive = ReadFixture("progressive.jpg");
    ASSERT_FALSE(progressive.empty());
    Bytes out(size_t(w) * h * 3), jpg(px.size() + 4096);

    // Without the codec's own allocations counted, a same-size decode or an
    // encode would need one counted block at most.
    EXPECT_GT(FailAtEveryAllocation([&] {
                  return ImageUtils::DecompressJPG(baseline.data(), uint32_t(baseline.size()), w, h,
                                                   out.data());
              }),
              10);
    EXPECT_GT(FailAtEveryAllocation([&] {
                  return ImageUtils::DecompressJPG(progressive.data(), uint32_t(progressive.size()),
                                                   24, 16, out.data());
              }),
              10);
    EXPECT_GT(FailAtEveryAllocation([&] {  // resampled through an image-size buffer
                  return ImageUtils::DecompressJPG(baseline.data(), uint32_t(baseline.size()), w / 2,
                                                   h / 2, out.data());
              }),
              10);
    EXPECT_GT(FailAtEveryAllocation([&] {
                  // Renewed on each attempt, since the call may change it and the next budget must
                  // start from the full capacity.
                  uint32_t size = uint32_t(jpg.size());
                  return ImageUtils::CompressJPG(w, h, 3, px.data(), jpg.data(), size, 80, false);
              }),
              10);
    const std::string path =
        std::string(::testing::TempDir()) + "tvx_jpgmem_" + std::to_string(getpid()) + ".jpg";
    EXPECT_GT(FailAtEveryAllocation([&] {
                  return ImageUtils::WriteJPG(path.c_str(), w, h, 3, px.data(), 80, true);
              }),
              10);
    std::remove(path.c_str());
    uint32_t iw = 0, ih = 0;
    // The number of allocation points is not checked here, only that failures leave the counters
    // alone and that the call succeeds in the end.
    FailAtEveryAllocation([&] {
        return ImageUtils::ReadHeaderInfosJPG(baseline.data(), uint32_t(baseline.size()), iw, ih);
    });
    EXPECT_EQ(iw, w);
}

TEST(ImageUtilsJPG, HugeClaimedImageStopsAtTheMemoryCap) {
    // 16000 × 16000 passes the image-size check (768 MB of pixels) but its
    // coefficients (about 1.5 GB) do not fit under the codec's 1 GiB cap.
    const Bytes file = ProgressiveClaiming(16000, 16000);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(file.data(), uint32_t(file.size()), w, h));
    ASSERT_EQ(w, 16000u);
    gJPGWarnings.clear();
    Log::SetWarningCallback(CatchJPGWarning);
    const Counters before;
    // A small target for a huge claimed image, so the caller's own buffer costs next to nothing
    // and the size in the header is what drives the memory needed.
    Bytes out(16 * 16 * 3, 0xEE);
    EXPECT_FALSE(ImageUtils::DecompressJPG(file.data(), uint32_t(file.size()), 16, 16, out.data()));
    Log::SetWarningCallback(nullptr);
    EXPECT_TRUE(Counters() == before);
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));
    ASSERT_EQ(gJPGWarnings.size(), 1u);
    EXPECT_NE(gJPGWarnings[0].find("Insufficient memory"), std::string::npos) << gJPGWarnings[0];
}

TEST(ImageUtilsJPG, WholeDecodeBudgetHoldsWhateverTheSampling) {
    // About 800 bytes claiming 18000 × 19000: with 4:2:0 the coefficients alone
    // (1 GB) pass the codec's own cap; with the full-size image to resample it is
    // twice that. Refused from the header, before anything large is allocated.
    struct Case {
        const char* what;
        uint16_t width, height;
        bool subsampled;
    };
    // Coefficients plus full-size image, in that order: 1.03 + 1.03 GB, 1.54 + 0.77 GB and 0.68 +
    // 0.68 GB. The last case has neither part above 1 GB; only their sum is large, so it fails if
    // the parts are checked separately.
    const Case cases[] = {
        {"4:2:0", 18000, 19000, true},
        {"4:4:4", 16000, 16000, false},
        {"4:2:0, coefficients alone under the budget", 15000, 15000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = ProgressiveClaiming(c.width, c.height, c.subsampled);
        // Shows that the large size comes from the header alone and not from the amount of data.
        EXPECT_LT(file.size(), 2000u);
        gJPGWarnings.clear();
        Log::SetWarningCallback(CatchJPGWarning);
        const Counters before;
        Bytes out(16 * 16 * 3, 0xEE);
        EXPECT_FALSE(ImageUtils::DecompressJPG(file.data(), uint32_t(file.size()), 16, 16, out.data()));
        Log::SetWarningCallback(nullptr);
        EXPECT_TRUE(Counters() == before);
        EXPECT_EQ(out, Bytes(out.size(), 0xEE));
        ASSERT_EQ(gJPGWarnings.size(), 1u);
        EXPECT_NE(gJPGWarnings[0].find("Insufficient memory to decode"), std::string::npos) << gJPGWarnings[0];
    }
    // A large real decode stays within the budget.
    const uint32_t w = 1024, h = 768;
    const Bytes jpg = Encode(Picture(w, h), w, h, 80);
    Bytes out(size_t(w) * h * 3);
    EXPECT_TRUE(ImageUtils::DecompressJPG(jpg.data(), uint32_t(jpg.size()), w, h, out.data()));
}

TEST(ImageUtilsJPG, ScanCutShortIsRefusedNotGreyed) {
    // The entropy-coded data stops half way and a real end marker follows: the
    // codec would warn and fill the rest with grey.
    const uint32_t w = 64, h = 64;
    const Bytes whole = Encode(Picture(w, h), w, h, 90);
    // Ends up at the last FF DA, the marker that opens a scan. Inside coded data an FF byte is
    // followed by 00 or a restart marker, so the pair cannot turn up there by chance. 0 means not
    // found, as the file starts with another marker.
    size_t scan = 0;
    for (size_t i = 0; i + 1 < whole.size(); ++i)
        if (whole[i] == 0xFF && whole[i + 1] == 0xDA) scan = i;
    ASSERT_GT(scan, 0u);
    const Bytes progressive = ReadFixture("progressive.jpg");
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) lastScan = i;
    ASSERT_GT(lastScan, 0u);
    struct Case {
        const char* what;
        Bytes file;
        uint32_t w, h;
    };
    // Keeps everything up to the middle of the scan: with the scan at 600 in a file of 1600 bytes,
    // 600 + 500 = 1100 bytes remain.
    Bytes cut(whole.begin(), whole.begin() + long(scan + (whole.size() - scan) / 2));
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    Bytes damaged = whole;  // a marker in the middle of the scan
    damaged[scan + (whole.size() - scan) / 2] = 0xFF;
    damaged[scan + (whole.size() - scan) / 2 + 1] = 0xD0;
    // A scan header takes 8 bytes plus 2 per component, so 10 to 14 here; 20 bytes keep it whole
    // with a little coded data after it. The fixture must have at least that much after its last
    // scan marker.
    Bytes progressiveCut(progressive.begin(), progressive.begin() + long(lastScan + 20));
    progressiveCut.push_back(0xFF);
    progressiveCut.push_back(0xD9);
    const Case cases[] = {
        {"baseline scan cut, end marker", cut, w, h},
        {"baseline scan with a stray marker", damaged, w, h},
        {"baseline scan cut, resampled", cut, w / 2, h / 2},
        {"progressive last scan cut", progressiveCut, 24, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gJPGWarnings.clear();
        Log::SetWarningCallback(CatchJPGWarning);
        const Counters before;
        // Sized from the case, not from the outer w and h, because the resampled and progressive
        // cases ask for other dimensions.
        Bytes out(size_t(c.w) * c.h * 3);
        EXPECT_FALSE(ImageUtils::DecompressJPG(c.file.data(), uint32_t(c.file.size()), c.w, c.h, out.data()));
        Log::SetWarningCallback(nullptr);
        EXPECT_TRUE(Counters() == before);
        // Has to stop the test when the list is empty, since the next line reads its first
        // element.
        ASSERT_FALSE(gJPGWarnings.empty());
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test: 0 on a match, npos otherwise.
        EXPECT_EQ(gJPGWarnings[0].rfind("JPEG: ", 0), 0u) << gJPGWarnings[0];
    }
}
