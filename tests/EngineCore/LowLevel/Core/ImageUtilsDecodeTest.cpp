/*
 * Decodes small TGA, BMP, DDS and PVR images from memory, and reads TGA, DDS and PVR headers from
 * memory or from a file. Builders lay out a header field by field, the tests append known pixel
 * data, and results are compared byte by byte. The container decoders share one signature, so a
 * single helper can cut their files short and expect a refusal. TGA output and blue-first DDS
 * output are swapped to red first, while BMP keeps the stored channel order. Tests that write
 * temporary files remove them before they end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Tarvex::EngineCore;
using Bytes = std::vector<uint8_t>;
using Decoder = bool (*)(const uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t*);

namespace {

// Stores the low 16 bits of `v`, low byte first. `b` must already reach to `at` + 2, as nothing is
// grown here.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Low half first: 0x11223344 is stored as 44 33 22 11.
void PutLE32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

// An 18-byte header with no image ID and no colour map. Bit 0x20 of `descriptor` marks data stored
// top row first; without it the bottom row comes first.
Bytes TGAHeader(uint32_t type, uint32_t w, uint32_t h, uint32_t bits, uint8_t descriptor) {
    Bytes b(18, 0);
    b[2] = uint8_t(type);
    Put16(b, 12, w);
    Put16(b, 14, h);
    b[16] = uint8_t(bits);
    b[17] = descriptor;
    return b;
}

Bytes Append(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 2 × 2 picture stored as B,G,R: 1,2,3 / 4,5,6 / 7,8,9 / 10,11,12.
const Bytes kStored2x2 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// Both results have red first and the bottom row first. A bottom-origin file therefore keeps its
// row order, while a top-origin one has its rows swapped, so the last stored row, 7 to 12, leads.
const Bytes kBottomOrigin = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
const Bytes kTopOrigin = {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4};

// The 4-byte tag is followed by a structure that gives its own size, 124, for 128 bytes in all.
// `fourCC` may be null for uncompressed data, otherwise it needs at least four characters. The mip
// count at 28 and the colour masks from 92 stay 0 unless a test fills them in.
Bytes DDSHeader(uint32_t w, uint32_t h, uint32_t flags, const char* fourCC, uint32_t bits) {
    Bytes b(128, 0);
    b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
    PutLE32(b, 4, 124);
    PutLE32(b, 12, h);
    PutLE32(b, 16, w);
    PutLE32(b, 80, flags);
    if (fourCC) for (int i = 0; i < 4; ++i) b[84 + i] = uint8_t(fourCC[i]);
    PutLE32(b, 88, bits);
    return b;
}

// A 52-byte header that starts with its own size and has its tag near the end, at 44. Height comes
// before width, as in DDS.
Bytes PVRHeader(uint32_t w, uint32_t h, uint32_t type, uint32_t alphaMask) {
    Bytes b(52, 0);
    PutLE32(b, 0, 52);
    PutLE32(b, 4, h);
    PutLE32(b, 8, w);
    PutLE32(b, 16, type);
    PutLE32(b, 40, alphaMask);
    b[44] = 'P', b[45] = 'V', b[46] = 'R', b[47] = '!';
    return b;
}

// Decodes every proper prefix of `file` in an exact-size heap block: each must be
// refused (the sanitizers watch for reads past the block).
void ExpectEveryPrefixRefused(Decoder decode, const Bytes& file, uint32_t w, uint32_t h,
                              size_t outBytes) {
    Bytes out(outBytes);
    // Starts at 1, so an empty prefix is not tried. The copy is made anew for each length because
    // shrinking one vector would keep its larger block and hide a read past the end.
    for (size_t n = 1; n < file.size(); ++n) {
        Bytes prefix(file.begin(), file.begin() + n);
        EXPECT_FALSE(decode(prefix.data(), uint32_t(n), w, h, out.data())) << "prefix " << n;
    }
}

// The process ID keeps test processes that run side by side from sharing a file. Within one
// process, `name` has to be distinct.
std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "tvx_" + std::to_string(getpid()) + "_" + name;
}

// ASSERT_NE needs a void function. If the open fails it leaves only this helper, and the calling
// test goes on. Empty `data` still creates a file, of zero length.
void WriteFile(const std::string& path, const Bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

}  // namespace

TEST(ImageUtilsTGA, UncompressedAndRunLengthInBothOrigins) {
    // The same picture as run-length data: one raw packet per row.
    const Bytes rle = {0x01, 1, 2, 3, 4, 5, 6, 0x01, 7, 8, 9, 10, 11, 12};
    // The head byte 0x01 has its top bit clear, which means a raw packet, of 1 + 1 = 2 pixels. Raw
    // and packed data must decode to the same bytes.
    for (uint8_t descriptor : {uint8_t(0), uint8_t(0x20)}) {
        const Bytes& expected = descriptor ? kTopOrigin : kBottomOrigin;
        Bytes out(12);
        const Bytes raw = Append(TGAHeader(2, 2, 2, 24, descriptor), kStored2x2);
        ASSERT_TRUE(ImageUtils::DecompressTGA(raw.data(), uint32_t(raw.size()), 2, 2, out.data()));
        EXPECT_EQ(out, expected);
        const Bytes packed = Append(TGAHeader(10, 2, 2, 24, descriptor), rle);
        Bytes out2(12);
        ASSERT_TRUE(ImageUtils::DecompressTGA(packed.data(), uint32_t(packed.size()), 2, 2, out2.data()));
        EXPECT_EQ(out2, expected);
    }
}

TEST(ImageUtilsTGA, RunPacketSpansRowsAndThirtyTwoBits) {
    // 3 × 2, 32 bits: one run of 4 (crossing the row end), one raw packet of 2.
    const Bytes data = {0x83, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12};
    // 0x83 has the top bit set for a run, with a count of 3 + 1 = 4. The run fills stored row 0
    // and the first pixel of row 1, so the decoder must carry it over while it moves to another
    // output row. Alpha, the fourth byte, stays in place.
    const Bytes file = Append(TGAHeader(10, 3, 2, 32, 0x20), data);
    Bytes out(24);
    ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), uint32_t(file.size()), 3, 2, out.data()));
    // Top origin: stored row 0 (three run pixels) is output row 1.
    const Bytes expected = {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4};
    EXPECT_EQ(out, expected);
    // A packet running past the image end writes only the image.
    const Bytes over = Append(TGAHeader(10, 1, 1, 24, 0), {0xFF, 9, 8, 7});
    // 0xFF announces 128 pixels for an image of one; the extra byte shows whether the decoder
    // stopped after 3 bytes.
    Bytes one(3 + 1, 0xEE);
    ASSERT_TRUE(ImageUtils::DecompressTGA(over.data(), uint32_t(over.size()), 1, 1, one.data()));
    EXPECT_EQ(one, (Bytes{7, 8, 9, 0xEE}));
}

TEST(ImageUtilsTGA, RefusesWrongSizeAndUnsupportedKinds) {
    const Bytes good = Append(TGAHeader(2, 2, 2, 24, 0), kStored2x2);
    Bytes out(16, 0xEE);
    // The calls differ from a good request in one argument each. A zero height is refused here,
    // while the bare DXT decoders take an empty size as success.
    EXPECT_FALSE(ImageUtils::DecompressTGA(good.data(), uint32_t(good.size()), 3, 2, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressTGA(good.data(), uint32_t(good.size()), 2, 0, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressTGA(good.data(), 0, 2, 2, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressTGA(nullptr, 30, 2, 2, out.data()));
    EXPECT_FALSE(ImageUtils::DecompressTGA(good.data(), uint32_t(good.size()), 2, 2, nullptr));
    struct Kind {
        uint32_t type, bits;
    } kinds[] = {{2, 16}, {2, 8}, {1, 24}, {3, 24}, {11, 24}, {9, 32}};
    for (const Kind& k : kinds) {
        // 64 bytes are more than the 16 that 2 × 2 needs at 32 bits, so these files are refused
        // for their type or depth and not for being short.
        const Bytes file = Append(TGAHeader(k.type, 2, 2, k.bits, 0), Bytes(64, 1));
        EXPECT_FALSE(ImageUtils::DecompressTGA(file.data(), uint32_t(file.size()), 2, 2, out.data()))
            << k.type << "/" << k.bits;
    }
    EXPECT_EQ(out, Bytes(16, 0xEE));
}

TEST(ImageUtilsTGA, SkipsImageIdAndColourMap) {
    // Colour-map entries take whole bytes each: 15 bits take two.
    struct Case {
        // `bytes` is the size of the whole map: 8 entries of 15 bits take 8 × 2 = 16. Packed bits
        // would take 15 and start the pixels one byte early.
        uint32_t entries, bits, bytes;
    } cases[] = {{2, 24, 6}, {8, 15, 16}, {3, 32, 12}, {5, 16, 10}};
    for (const Case& c : cases) {
        Bytes header = TGAHeader(2, 2, 2, 24, 0);
        header[0] = 3;  // image ID length
        header[1] = 1;  // colour map present
        Put16(header, 5, c.entries);
        header[7] = uint8_t(c.bits);
        // After the header come the image ID, the colour map and then the pixels. The filler 0x55
        // is not a pixel value here, so a wrong offset shows in the result.
        const Bytes file = Append(Append(header, Bytes(3 + c.bytes, 0x55)), kStored2x2);
        Bytes out(12);
        ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), uint32_t(file.size()), 2, 2, out.data()))
            << c.entries << "x" << c.bits;
        EXPECT_EQ(out, kBottomOrigin) << c.entries << "x" << c.bits;
    }
}

TEST(ImageUtilsTGA, EveryTruncatedPrefixIsRefused) {
    ExpectEveryPrefixRefused(ImageUtils::DecompressTGA, Append(TGAHeader(2, 2, 2, 24, 0), kStored2x2), 2, 2, 12);
    // The header cannot tell how long run-length data is. A cut right after the run leaves four of
    // six pixels, and must be refused just like a cut inside a packet.
    const Bytes rle = Append(TGAHeader(10, 3, 2, 32, 0), {0x83, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12});
    ExpectEveryPrefixRefused(ImageUtils::DecompressTGA, rle, 3, 2, 24);
}

TEST(ImageUtilsTGA, HeaderReaders) {
    // 300 is 0x012C and needs both bytes of its field. Four bytes of pixels are far too few for
    // this size, so the reader must be content with a header alone.
    const Bytes file = Append(TGAHeader(2, 300, 200, 32, 0), Bytes(4, 0));
    uint32_t w = 0, h = 0, bpp = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(file.data(), uint32_t(file.size()), w, h, bpp));
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 200u);
    EXPECT_EQ(bpp, 4u);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(file.data(), 17, w, h, bpp));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(nullptr, 18, w, h, bpp));

    const std::string path = TempPath("header.tga"), empty = TempPath("empty.tga");
    WriteFile(path, file);
    WriteFile(empty, {});
    // Cleared so that values left by the memory form cannot pass for results of the file form.
    w = h = bpp = 0;
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosTGA(path.c_str(), w, h, bpp));
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(bpp, 4u);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(empty.c_str(), w, h, bpp));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(TempPath("missing.tga").c_str(), w, h, bpp));
    std::remove(path.c_str());
    std::remove(empty.c_str());
}

namespace {

// A 14-byte file header and a 40-byte info header put the pixels at 54. `rows` must already
// include the padding that brings each row to a multiple of 4 bytes. A negative `h` is stored in
// two's complement, which is how BMP marks rows stored top first.
Bytes BMPFile(int32_t w, int32_t h, const Bytes& rows, uint32_t bits = 24, uint32_t compression = 0) {
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    PutLE32(b, 2, uint32_t(54 + rows.size()));
    PutLE32(b, 10, 54);
    PutLE32(b, 14, 40);
    PutLE32(b, 18, uint32_t(w));
    PutLE32(b, 22, uint32_t(h));
    Put16(b, 26, 1);
    Put16(b, 28, bits);
    PutLE32(b, 30, compression);
    PutLE32(b, 34, uint32_t(rows.size()));
    return Append(b, rows);
}

}  // namespace

TEST(ImageUtilsBMP, DecodesRowsTopFirstAndSkipsPadding) {
    // Three pixels take 9 bytes, padded to 12. Channels come out in stored order, without the swap
    // that TGA gets.
    const Bytes row3 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    const Bytes file = BMPFile(3, 1, row3);
    Bytes out(9);
    ASSERT_TRUE(ImageUtils::DecompressBMP(file.data(), uint32_t(file.size()), 3, 1, out.data()));
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // 2 × 2: stored bottom row first, with 2 padding bytes per row.
    const Bytes rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    const Bytes square = BMPFile(2, 2, rows);
    Bytes out2(12);
    ASSERT_TRUE(ImageUtils::DecompressBMP(square.data(), uint32_t(square.size()), 2, 2, out2.data()));
    EXPECT_EQ(out2, (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
    // The file has 54 + 16 = 70 bytes. Lengths 68 and 69 contain all the pixels but not all the
    // padding of the last row, and they count as truncated too.
    ExpectEveryPrefixRefused(ImageUtils::DecompressBMP, square, 2, 2, 12);
}

TEST(ImageUtilsBMP, RefusesOtherKinds) {
    // Sixteen bytes are enough for 2 × 2 both at 24 bits, with 8 per padded row, and at 32 bits,
    // so those files are not short.
    const Bytes rows(16, 1);
    struct Case {
        Bytes file;
        uint32_t w, h;
    } cases[] = {
        {BMPFile(2, 2, rows), 3, 2},        // size differs
        {BMPFile(2, -2, rows), 2, 2},       // top-down bitmap
        {BMPFile(2, 2, rows, 32), 2, 2},    // 32 bits
        {BMPFile(2, 2, rows, 8), 2, 2},     // palette
        {BMPFile(2, 2, rows, 24, 1), 2, 2}, // run-length
    };
    for (Case& c : cases) {
        Bytes out(64, 0xEE);
        EXPECT_FALSE(ImageUtils::DecompressBMP(c.file.data(), uint32_t(c.file.size()), c.w, c.h, out.data()));
        EXPECT_EQ(out, Bytes(64, 0xEE));
    }
    Bytes bad = BMPFile(2, 2, rows);
    bad[0] = 'X';
    Bytes out(12);
    EXPECT_FALSE(ImageUtils::DecompressBMP(bad.data(), uint32_t(bad.size()), 2, 2, out.data()));
}

TEST(ImageUtilsDDS, HeaderReader) {
    // Flag 0x04 means a four-character code, 0x40 RGB and 0x01 alpha. Alpha and depth must agree:
    // 0x40 with 32 bits and 0x41 with 24 are refused. `bpp` counts bytes of a decoded pixel, hence
    // 3 for DXT1 and 4 for DXT3 and DXT5.
    struct Case {
        uint32_t flags;
        const char* fourCC;
        uint32_t bits;
        bool ok;
        uint32_t bpp, format;
    } cases[] = {
        {0x41, nullptr, 32, true, 4, 7},  {0x40, nullptr, 24, true, 3, 1},
        {0x40, nullptr, 32, false, 0, 0}, {0x41, nullptr, 24, false, 0, 0},
        {0x04, "DXT1", 0, true, 3, 11},   {0x04, "DXT3", 0, true, 4, 12},
        {0x04, "DXT5", 0, true, 4, 13},   {0x04, "DXT2", 0, false, 0, 0},
        {0x00, nullptr, 24, false, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes h = DDSHeader(5, 7, c.flags, c.fourCC, c.bits);
        // The 99s show that a refusal sets `bpp` and `format` to 0 and does not just leave them.
        // Width, height and mip count are filled in even when the pixel format is refused.
        uint32_t w = 0, ht = 0, bpp = 99, format = 99, mips = 0;
        EXPECT_EQ(ImageUtils::ReadHeaderInfosDDS(h.data(), 128, w, ht, bpp, format, mips), c.ok);
        EXPECT_EQ(w, 5u);
        EXPECT_EQ(ht, 7u);
        // The header's mip count is 0 here, which reads as one level.
        EXPECT_EQ(mips, 1u);
        EXPECT_EQ(bpp, c.bpp);
        EXPECT_EQ(format, c.format);
    }
    Bytes h = DDSHeader(5, 7, 0x41, nullptr, 32);
    PutLE32(h, 28, 3);
    uint32_t w, ht, bpp, format, mips;
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosDDS(h.data(), 128, w, ht, bpp, format, mips));
    EXPECT_EQ(mips, 3u);
    // One byte short of a header. The call after it fails on the tag, whose closing space is now
    // 'Z'.
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(h.data(), 127, w, ht, bpp));
    h[3] = 'Z';
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(h.data(), 128, w, ht, bpp));
}

TEST(ImageUtilsDDS, DecodesUncompressedAndDXT) {
    Bytes out(16 * 4, 0);
    const Bytes argb = Append(DDSHeader(1, 1, 0x41, nullptr, 32), {1, 2, 3, 4});
    // With the masks at 0 the pixel is taken as blue-first, so 1 and 3 change places and alpha
    // stays.
    ASSERT_TRUE(ImageUtils::DecompressDDS(argb.data(), uint32_t(argb.size()), 1, 1, out.data()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{3, 2, 1, 4}));
    const Bytes rgb = Append(DDSHeader(2, 1, 0x40, nullptr, 24), {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(ImageUtils::DecompressDDS(rgb.data(), uint32_t(rgb.size()), 2, 1, out.data()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{3, 2, 1, 6, 5, 4}));
    // Masks with red in the low byte: stored R,G,B,A.
    Bytes abgr = Append(DDSHeader(1, 1, 0x41, nullptr, 32), {1, 2, 3, 4});
    // A red mask of 0xFF selects the lowest byte, which comes first in a little-endian pixel, so
    // nothing is swapped.
    PutLE32(abgr, 92, 0xFF);
    PutLE32(abgr, 100, 0xFF0000);
    ASSERT_TRUE(ImageUtils::DecompressDDS(abgr.data(), uint32_t(abgr.size()), 1, 1, out.data()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{1, 2, 3, 4}));

    const Bytes dxt1 = Append(DDSHeader(4, 4, 0x04, "DXT1", 0), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(ImageUtils::DecompressDDS(dxt1.data(), uint32_t(dxt1.size()), 4, 4, out.data()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{248, 252, 248}));
    ExpectEveryPrefixRefused(ImageUtils::DecompressDDS, dxt1, 4, 4, 48);
    ExpectEveryPrefixRefused(ImageUtils::DecompressDDS, rgb, 2, 1, 6);
}

TEST(ImageUtilsDDS, SizeMustMatchTheRequest) {
    const Bytes argb = Append(DDSHeader(2, 2, 0x41, nullptr, 32), Bytes(16, 7));
    // Room for one pixel only: decoding the file at its own 2 × 2 would overrun it.
    Bytes out(4, 0xEE);
    EXPECT_FALSE(ImageUtils::DecompressDDS(argb.data(), uint32_t(argb.size()), 1, 1, out.data()));
    EXPECT_EQ(out, Bytes(4, 0xEE));
    // A header of zero size, or one too large for a 16-bit DXT level, is refused.
    const Bytes empty = DDSHeader(0, 0, 0x04, "DXT5", 0);
    // Request and header agree, yet zero size is an error here, unlike in DecompressDXT5 called
    // directly.
    EXPECT_FALSE(ImageUtils::DecompressDDS(empty.data(), 128, 0, 0, out.data()));
    const Bytes huge = Append(DDSHeader(70000, 4, 0x04, "DXT1", 0), Bytes(8, 0));
    EXPECT_FALSE(ImageUtils::DecompressDDS(huge.data(), uint32_t(huge.size()), 70000, 4, out.data()));
    // The size matches, but the file has the DDS tag, which the DDZ decoder does not take.
    EXPECT_FALSE(ImageUtils::DecompressDDZ(argb.data(), uint32_t(argb.size()), 2, 2, out.data()));
}

TEST(ImageUtilsDDS, FileHeaderReadersCheckTheTag) {
    const std::string dds = TempPath("a.dds"), ddz = TempPath("a.ddz"), empty = TempPath("e.dds");
    Bytes header = DDSHeader(64, 32, 0x04, "DXT1", 0);
    WriteFile(dds, header);
    // The two files differ in this byte alone: "DDS " becomes "DDZ ".
    header[2] = 'Z';
    WriteFile(ddz, header);
    WriteFile(empty, {});
    uint32_t w = 0, h = 0, bpp = 77;
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosDDS(dds.c_str(), w, h, bpp));
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 32u);
    EXPECT_EQ(bpp, 77u);  // not written by the file form
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(ddz.c_str(), w, h, bpp));
    // The DDS reader has already put 64 and 32 here, so they are cleared before the DDZ reader is
    // judged.
    w = h = 0;
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosDDZ(ddz.c_str(), w, h, bpp));
    EXPECT_EQ(w, 64u);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDZ(dds.c_str(), w, h, bpp));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(empty.c_str(), w, h, bpp));
    for (const std::string& p : {dds, ddz, empty}) std::remove(p.c_str());
}

TEST(ImageUtilsPVR, HeaderReader) {
    // A zero alpha mask goes with 3 bytes per decoded pixel and a nonzero one with 4; 0xFF and 1
    // serve equally.
    struct Case {
        uint32_t type, alphaMask, bpp, format;
    } cases[] = {{13, 0, 3, 19}, {24, 0xFF, 4, 20}, {12, 0, 3, 18}, {25, 1, 4, 21}};
    for (const Case& c : cases) {
        const Bytes h = PVRHeader(16, 8, c.type, c.alphaMask);
        uint32_t w, ht, bpp, format, mips;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosPVR(h.data(), 52, w, ht, bpp, format, mips));
        EXPECT_EQ(w, 16u);
        EXPECT_EQ(ht, 8u);
        EXPECT_EQ(bpp, c.bpp);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(mips, 1u);
    }
    uint32_t w, h, bpp;
    const Bytes header = PVRHeader(16, 8, 13, 0);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosPVR(header.data(), 51, w, h, bpp));
    const std::string path = TempPath("a.pvr"), shortFile = TempPath("s.pvr");
    WriteFile(path, header);
    // Twenty bytes already include height, width and type, but the reader wants all 52.
    WriteFile(shortFile, Bytes(header.begin(), header.begin() + 20));
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosPVR(path.c_str(), w, h, bpp));
    EXPECT_EQ(w, 16u);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosPVR(shortFile.c_str(), w, h, bpp));
    std::remove(path.c_str());
    std::remove(shortFile.c_str());
}

namespace {

// PVRTC 4 bpp data of `blocks` blocks, all opaque with colour A = B = pure red.
Bytes SolidRedPVRTC4(size_t blocks) {
    // Colour word: B opaque R=31 (bits 16..31), A opaque R=31 (bits 0..15).
    const uint32_t colour = (0x8000u | (31u << 10)) << 16 | (0x8000u | (31u << 10));
    Bytes data;
    for (size_t i = 0; i < blocks; ++i) {
        // The first four bytes say how A and B are blended. As both colours are equal in all
        // blocks, neither that nor the smoothing between blocks can change a pixel. The colour
        // word is 0xFC00 twice, stored as 00 FC 00 FC.
        for (int k = 0; k < 4; ++k) data.push_back(0);
        for (int k = 0; k < 4; ++k) data.push_back(uint8_t(colour >> (8 * k)));
    }
    return data;
}

}  // namespace

TEST(ImageUtilsPVR, DecodesWithAndWithoutAlpha) {
    // 8 × 8 at 4 bits per pixel is 32 bytes, four blocks of 8. Red 31 widens to the full 255 here,
    // while the DXT decoders give 248.
    const Bytes opaque = Append(PVRHeader(8, 8, 13, 0), SolidRedPVRTC4(4));
    Bytes rgb(8 * 8 * 3);
    ASSERT_TRUE(ImageUtils::DecompressPVR(opaque.data(), uint32_t(opaque.size()), 8, 8, rgb.data()));
    for (size_t i = 0; i < rgb.size(); i += 3) ASSERT_EQ(Bytes(rgb.begin() + i, rgb.begin() + i + 3), (Bytes{255, 0, 0}));
    const Bytes alpha = Append(PVRHeader(8, 8, 25, 0xFF000000u), SolidRedPVRTC4(4));
    Bytes rgba(8 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecompressPVR(alpha.data(), uint32_t(alpha.size()), 8, 8, rgba.data()));
    EXPECT_EQ(Bytes(rgba.begin(), rgba.begin() + 4), (Bytes{255, 0, 0, 255}));
    ExpectEveryPrefixRefused(ImageUtils::DecompressPVR, opaque, 8, 8, rgb.size());

    // The temporary RGBA buffer of an opaque image cannot be had: false.
    const int64_t count = Memory::GetAllocCount();
    // The setting outlives the call, so it goes back to -1 before other code allocates through
    // Memory. The equal counts show that the failed decode leaves no allocation behind.
    Memory::SetFailAfter(0);
    EXPECT_FALSE(ImageUtils::DecompressPVR(opaque.data(), uint32_t(opaque.size()), 8, 8, rgb.data()));
    Memory::SetFailAfter(-1);
    EXPECT_EQ(Memory::GetAllocCount(), count);
}

TEST(ImageUtilsPVR, RefusesWrongSizeAndUnknownTypes) {
    Bytes out(8 * 8 * 4, 0xEE);
    const Bytes file = Append(PVRHeader(8, 8, 13, 0), SolidRedPVRTC4(4));
    EXPECT_FALSE(ImageUtils::DecompressPVR(file.data(), uint32_t(file.size()), 4, 8, out.data()));
    // 256 bytes are exactly 8 × 8 × 4, so the length fits and the type is what gets refused.
    const Bytes rgba8888 = Append(PVRHeader(8, 8, 0x12, 0xFF), Bytes(256, 1));
    EXPECT_FALSE(ImageUtils::DecompressPVR(rgba8888.data(), uint32_t(rgba8888.size()), 8, 8, out.data()));
    EXPECT_EQ(out, Bytes(8 * 8 * 4, 0xEE));
}

TEST(ImageUtilsPVR, DecodesETC1) {
    // One individual-mode block: base colour 0x8 in every channel, table 0, all
    // pixel indices 0 (+2): 0x88 + 2.
    Bytes block = {0x88, 0x88, 0x88, 0x00, 0, 0, 0, 0};
    // 0x8 widens to 0x88 by repeating its digit. The three channels are equal, so this test says
    // nothing about their order.
    const Bytes file = Append(PVRHeader(4, 4, 54, 0), block);
    Bytes out(4 * 4 * 3);
    ASSERT_TRUE(ImageUtils::DecompressPVR(file.data(), uint32_t(file.size()), 4, 4, out.data()));
    for (uint8_t v : out) ASSERT_EQ(v, 0x8A);
}
