/*
 * Checks the TGA encoder byte by byte, then the functions that write TGA, BMP, PPM and JPG files.
 * `Compress` runs the encoder in a buffer sized by its own bound and trims the result, so the
 * packet tests verify the bound as well. Successful file writes go to a path with the process ID
 * in it, and `ReadBack` loads and deletes them. Sources are red-first unless the `bgr` argument is
 * set; TGA and BMP files store blue first, PPM red first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"

using namespace Tarvex::EngineCore;
using Bytes = std::vector<uint8_t>;

namespace {

// The 18-byte header CompressTGA writes.
Bytes Header(uint8_t type, uint16_t w, uint16_t h, uint8_t bits) {
    return {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), bits, 0};
}

Bytes Compress(const Bytes& px, uint32_t w, uint32_t h, uint32_t bpp, bool rle, bool bgr) {
    const uint32_t bound = ImageUtils::CompressTGABound(w, h, bpp, rle);
    // The 16 extra bytes catch a write past the bound. `size` starts far above the bounds used
    // here, 540 at most, so an encoder that leaves it unset fails the check below.
    Bytes out(bound + 16, 0xEE);
    uint32_t size = 12345;
    EXPECT_TRUE(ImageUtils::CompressTGA(w, h, bpp, px.data(), out.data(), size, rle, bgr));
    EXPECT_LE(size, bound);
    for (size_t i = bound; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
    out.resize(size);
    return out;
}

Bytes Tail(const Bytes& b) { return Bytes(b.begin() + 18, b.end()); }

std::string EncodeTempPath(const char* name) {
    return std::string(::testing::TempDir()) + "tvx_enc_" + std::to_string(getpid()) + "_" + name;
}

Bytes ReadBack(const std::string& path) {
    Bytes data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) data.push_back(uint8_t(c));
    std::fclose(f);
    // A file can be read back once: a second call for the same path cannot open it and returns
    // empty.
    std::remove(path.c_str());
    return data;
}

}  // namespace

TEST(ImageUtilsTGAEncode, RunLengthPackets) {
    const Bytes a = {1, 2, 3}, b = {4, 5, 6}, c = {7, 8, 9}, d = {10, 11, 12};
    auto row = [](std::initializer_list<Bytes> pixels) {
        Bytes r;
        for (const Bytes& p : pixels) r.insert(r.end(), p.begin(), p.end());
        return r;
    };
    // Four identical pixels: header then 131, 3, 2, 1 (22 bytes).
    const Bytes same = Compress(row({a, a, a, a}), 4, 1, 3, true, false);
    EXPECT_EQ(same.size(), 22u);
    EXPECT_EQ(Bytes(same.begin(), same.begin() + 18), Header(10, 4, 1, 24));
    EXPECT_EQ(Tail(same), (Bytes{131, 3, 2, 1}));
    // Four different pixels: one raw packet of 4 (31 bytes).
    const Bytes diff = Compress(row({a, b, c, d}), 4, 1, 3, true, false);
    EXPECT_EQ(diff.size(), 31u);
    EXPECT_EQ(Tail(diff), (Bytes{3, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    // a a b c c: run of 2, raw of 1, run of 2.
    EXPECT_EQ(Tail(Compress(row({a, a, b, c, c}), 5, 1, 3, true, false)),
              (Bytes{129, 3, 2, 1, 0, 6, 5, 4, 129, 9, 8, 7}));
    // Two rows of one identical pixel: two one-pixel raw packets, never a run across rows.
    EXPECT_EQ(Tail(Compress(row({a, a}), 1, 2, 3, true, false)), (Bytes{0, 3, 2, 1, 0, 3, 2, 1}));
    // Already blue-first: pixels are copied as they are.
    EXPECT_EQ(Tail(Compress(row({a, b}), 2, 1, 3, true, true)), (Bytes{1, 1, 2, 3, 4, 5, 6}));
}

TEST(ImageUtilsTGAEncode, LongRunsAndRawGroupsSplitAt128) {
    // The count has 7 bits, so a packet covers at most 128 pixels. Here the heads are 128 + 127 =
    // 255 and, for the other two pixels, 129.
    Bytes px(130 * 3, 7);
    EXPECT_EQ(Tail(Compress(px, 130, 1, 3, true, false)), (Bytes{255, 7, 7, 7, 129, 7, 7, 7}));
    // 129 identical then one different: run 128, then a raw group of the 129th and the last.
    Bytes mixed(130 * 3, 7);
    // One differing channel is enough to end a run. It is red, so the 8 comes out last.
    mixed[129 * 3] = 8;
    EXPECT_EQ(Tail(Compress(mixed, 130, 1, 3, true, false)), (Bytes{255, 7, 7, 7, 1, 7, 7, 7, 7, 7, 8}));
    // 130 all-different pixels: raw packets of 128 and 2.
    Bytes ramp(130 * 4);
    // The four bytes of pixel p all equal p, so neighbours differ and no run can form.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i / 4);
    const Bytes out = Compress(ramp, 130, 1, 4, true, true);
    ASSERT_EQ(out.size(), 18u + 1 + 128 * 4 + 1 + 2 * 4);
    EXPECT_EQ(out[18], 127);
    EXPECT_EQ(out[18 + 1 + 128 * 4], 1);
    EXPECT_EQ(out[16], 32);
}

TEST(ImageUtilsTGAEncode, UncompressedAndRefusals) {
    const Bytes px = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes swapped = Compress(px, 2, 1, 4, false, false);
    EXPECT_EQ(Bytes(swapped.begin(), swapped.begin() + 18), Header(2, 2, 1, 32));
    EXPECT_EQ(Tail(swapped), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
    EXPECT_EQ(Tail(Compress(px, 2, 1, 4, false, true)), px);
    Bytes out(64);
    uint32_t size = 0;
    // Refused in turn: 2 bytes per pixel, a null source, and a width too large for the 16-bit
    // header field.
    EXPECT_FALSE(ImageUtils::CompressTGA(2, 1, 2, px.data(), out.data(), size, true, false));
    EXPECT_FALSE(ImageUtils::CompressTGA(2, 1, 3, nullptr, out.data(), size, true, false));
    EXPECT_FALSE(ImageUtils::CompressTGA(70000, 1, 3, px.data(), out.data(), size, true, false));
    // The worst case is raw pixels plus one head byte for each started group of 128 in a row: 129
    // pixels need 2 heads, three rows of 4 need 3. A total that does not fit 32 bits, such as
    // 65535 × 65535 × 4, gives 0.
    EXPECT_EQ(ImageUtils::CompressTGABound(4, 3, 3, true), 18u + 3 * (12 + 1));
    EXPECT_EQ(ImageUtils::CompressTGABound(129, 1, 4, true), 18u + 129 * 4 + 2);
    EXPECT_EQ(ImageUtils::CompressTGABound(65535, 65535, 4, false), 0u);
}

TEST(ImageUtilsWriters, BMPAndPPMBytes) {
    const std::string bmp = EncodeTempPath("one.bmp");
    const Bytes px = {10, 20, 30, 99};
    ASSERT_TRUE(ImageUtils::WriteBMP(bmp.c_str(), 1, 1, 4, px.data()));
    const Bytes file = ReadBack(bmp);
    // 54 header bytes plus one 3-byte pixel padded to 4. The source alpha, 99, is dropped; the
    // final 0 is padding.
    ASSERT_EQ(file.size(), 58u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[2], 58);
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(file[14], 40);
    EXPECT_EQ(file[26], 1);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(file[34], 4);
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{30, 20, 10, 0}));

    const std::string ppm = EncodeTempPath("two.ppm");
    const Bytes two = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(ImageUtils::WritePPM(ppm.c_str(), 2, 1, 3, two.data()));
    const Bytes text = ReadBack(ppm);
    const std::string expected = "P6\n2 1\n255\n";
    ASSERT_EQ(text.size(), expected.size() + 6);
    EXPECT_EQ(std::string(text.begin(), text.begin() + expected.size()), expected);
    EXPECT_EQ(Bytes(text.end() - 6, text.end()), two);
    // A 4-byte source loses its alpha.
    const Bytes four = {1, 2, 3, 0, 4, 5, 6, 0};
    // The path is free again, as ReadBack removed the earlier file.
    ASSERT_TRUE(ImageUtils::WritePPM(ppm.c_str(), 2, 1, 4, four.data()));
    const Bytes text4 = ReadBack(ppm);
    EXPECT_EQ(Bytes(text4.end() - 6, text4.end()), two);
    // 0 reads as 3; 1- and 2-byte sources are refused rather than read past.
    ASSERT_TRUE(ImageUtils::WritePPM(ppm.c_str(), 2, 1, 0, two.data()));
    EXPECT_EQ(ReadBack(ppm), text);
    const Bytes narrow = {1, 2};
    EXPECT_FALSE(ImageUtils::WritePPM(ppm.c_str(), 2, 1, 1, narrow.data()));
    EXPECT_FALSE(ImageUtils::WritePPM(ppm.c_str(), 1, 1, 2, narrow.data()));
}

TEST(ImageUtilsWriters, WriteErrorsAreReported) {
    const Bytes px(64 * 64 * 3, 5);
    const char* missingDir = "/nonexistent-dir/out.img";
    EXPECT_FALSE(ImageUtils::WriteTGA(missingDir, 2, 2, 3, px.data(), true, false));
    EXPECT_FALSE(ImageUtils::WriteBMP(missingDir, 2, 2, 3, px.data()));
    EXPECT_FALSE(ImageUtils::WritePPM(missingDir, 2, 2, 3, px.data()));
    // The pixel size is what fails in these two calls; the paths themselves are usable.
    EXPECT_FALSE(ImageUtils::WriteTGA(EncodeTempPath("bad.tga").c_str(), 2, 2, 2, px.data(), true, false));
    EXPECT_FALSE(ImageUtils::WriteBMP(EncodeTempPath("bad.bmp").c_str(), 2, 2, 1, px.data()));
    // On Linux /dev/full opens normally but writes to it fail for lack of space. As stdio buffers
    // output, the error may surface only at a flush or at close, and the writers must report it
    // even then. Without such a device the block is skipped.
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        EXPECT_FALSE(ImageUtils::WriteTGA("/dev/full", 64, 64, 3, px.data(), false, false));
        EXPECT_FALSE(ImageUtils::WriteBMP("/dev/full", 64, 64, 3, px.data()));
        EXPECT_FALSE(ImageUtils::WritePPM("/dev/full", 64, 64, 3, px.data()));
        EXPECT_FALSE(ImageUtils::WriteJPG("/dev/full", 64, 64, 3, px.data(), 90, false));
    }
    const std::string tga = EncodeTempPath("ok.tga");
    ASSERT_TRUE(ImageUtils::WriteTGA(tga.c_str(), 2, 2, 3, px.data(), true, false));
    // All four pixels are equal, yet each row gets its own run of 2, head 129, because packets
    // stop at the row end.
    EXPECT_EQ(ReadBack(tga), (Bytes{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0,
                                    129, 5, 5, 5, 129, 5, 5, 5}));
}
