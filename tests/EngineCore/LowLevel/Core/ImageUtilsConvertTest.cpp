/*
 * Checks pixel conversion, 16-bit packing and blended copying on images small enough to work out
 * by hand. Destinations are usually filled with a marker value first, so a refused call or a
 * skipped byte can be told from one that was written. Formats are passed as plain numbers cast to
 * the enum, which lets the tests sweep values that Convert must reject as well as those it
 * supports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"

using namespace Tarvex::EngineCore;
using PF = ImageUtils::PixelFormat;
using Bytes = std::vector<uint8_t>;

namespace {

// Converts one pixel into a pre-filled buffer and returns the whole buffer, so bytes a refused
// call should not have touched are compared too.
Bytes ConvertOne(const Bytes& src, uint32_t from, uint32_t to, size_t dstBytes, bool* ok) {
    Bytes dst(dstBytes, 0xEE);
    *ok = ImageUtils::Convert(1, 1, src.data(), PF(from), dst.data(), PF(to));
    return dst;
}

// Formats up to 2 take three bytes per pixel and the rest are counted as four. For numbers Convert
// refuses, this only sizes the input.
uint32_t PixelBytes(uint32_t format) { return format <= 2 ? 3 : 4; }

}  // namespace

TEST(ImageUtilsConvert, SinglePixelCases) {
    // The rows fix the byte orders: 1 is R,G,B and 2 is B,G,R; 3 is R,G,B,A, 5 is B,G,R,A, 7 is
    // A,R,G,B and 9 is A,B,G,R. Going from three bytes to four fills alpha with 255, and going
    // back drops it.
    struct Case {
        Bytes src;
        uint32_t from, to;
        Bytes expected;
    } cases[] = {
        {{10, 20, 30}, 1, 3, {10, 20, 30, 255}},
        {{10, 20, 30}, 1, 7, {255, 10, 20, 30}},
        {{10, 20, 30}, 2, 1, {30, 20, 10}},
        {{10, 20, 30}, 1, 5, {30, 20, 10, 255}},
        {{10, 20, 30}, 2, 9, {255, 10, 20, 30}},
        {{10, 20, 30, 40}, 3, 1, {10, 20, 30}},
        {{10, 20, 30, 40}, 3, 9, {40, 30, 20, 10}},
        {{10, 20, 30, 40}, 3, 6, {30, 20, 10, 40}},
        {{10, 20, 30, 40}, 7, 3, {20, 30, 40, 10}},
        {{10, 20, 30, 40}, 8, 2, {40, 30, 20}},
        {{10, 20, 30, 40}, 7, 10, {10, 40, 30, 20}},
        {{10, 20, 30, 40}, 9, 3, {40, 30, 20, 10}},
        {{10, 20, 30, 40}, 10, 2, {20, 30, 40}},
        {{10, 20, 30, 40}, 7, 8, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        bool ok;
        const Bytes out = ConvertOne(c.src, c.from, c.to, c.expected.size(), &ok);
        EXPECT_TRUE(ok) << c.from << " -> " << c.to;
        EXPECT_EQ(out, c.expected) << c.from << " -> " << c.to;
    }
}

TEST(ImageUtilsConvert, RefusedPairsWriteNothing) {
    const Bytes src = {1, 2, 3, 4};
    // Support is not symmetric: 4, 5 and 6 are refused as sources, and 7 to 10 cannot be turned
    // into 5 or 6, although 3 can. Numbers 0 and 11 upwards are refused on either side.
    struct Case {
        uint32_t from, to;
    } cases[] = {{4, 1}, {5, 3}, {6, 1}, {7, 5}, {7, 6}, {9, 5}, {10, 6},
                 {1, 11}, {3, 13}, {11, 1}, {1, 0}, {0, 1}, {1, 14}, {22, 3}};
    for (const Case& c : cases) {
        bool ok;
        const Bytes out = ConvertOne(src, c.from, c.to, 4, &ok);
        EXPECT_FALSE(ok) << c.from << " -> " << c.to;
        EXPECT_EQ(out, Bytes(4, 0xEE));
    }
    Bytes dst(4, 0xEE);
    EXPECT_FALSE(ImageUtils::Convert(0, 1, src.data(), PF(1), dst.data(), PF(3)));
    EXPECT_FALSE(ImageUtils::Convert(1, 0, src.data(), PF(1), dst.data(), PF(3)));
    EXPECT_FALSE(ImageUtils::Convert(1, 1, nullptr, PF(1), dst.data(), PF(3)));
    EXPECT_FALSE(ImageUtils::Convert(1, 1, src.data(), PF(1), nullptr, PF(3)));
    EXPECT_EQ(dst, Bytes(4, 0xEE));
}

// Every format pair: converting in place gives the bytes a separate buffer gets.
TEST(ImageUtilsConvert, InPlaceEqualsSeparateForEveryPair) {
    const uint32_t w = 3, h = 2, n = w * h;
    Bytes pattern(n * 4);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 37 + 11);
    int supported = 0;
    for (uint32_t from = 0; from <= 22; ++from) {
        for (uint32_t to = 0; to <= 22; ++to) {
            Bytes src(pattern.begin(), pattern.begin() + n * PixelBytes(from));
            Bytes separate(n * 4, 0xEE);
            const bool ok = ImageUtils::Convert(w, h, src.data(), PF(from), separate.data(), PF(to));
            // Room for four bytes per pixel, since an in-place result can outgrow its source: six
            // pixels go from 18 bytes to 24. Written front to back, such a conversion would
            // overwrite source pixels it had not read yet.
            Bytes inPlace(n * 4, 0xEE);
            std::memcpy(inPlace.data(), src.data(), src.size());
            const bool okInPlace =
                ImageUtils::Convert(w, h, inPlace.data(), PF(from), inPlace.data(), PF(to));
            ASSERT_EQ(ok, okInPlace) << from << " -> " << to;
            if (!ok) continue;
            ++supported;
            // Only the result's own bytes are compared. When four bytes shrink to three, the
            // in-place buffer still holds old source bytes after them.
            const size_t outBytes = n * PixelBytes(to);
            EXPECT_TRUE(std::equal(separate.begin(), separate.begin() + outBytes, inPlace.begin()))
                << from << " -> " << to;
        }
    }
    // 1, 2, 3 reach 10 targets each; 7, 8, 9, 10 reach 8 each.
    EXPECT_EQ(supported, 3 * 10 + 4 * 8);
}

TEST(ImageUtilsConvert, SameFormatSameBufferIsUntouched) {
    Bytes px = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(ImageUtils::Convert(2, 1, px.data(), PF(2), px.data(), PF(2)));
    EXPECT_EQ(px, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(ImageUtilsConvert, R5G6B5PackAndUnpack) {
    uint16_t packed[2];
    // The second pixel is just below the first step of each channel: 7 >> 3, 3 >> 2 and 7 >> 3 are
    // all 0.
    const uint8_t src[] = {255, 255, 255, 7, 3, 7};
    EXPECT_TRUE(ImageUtils::CompressR5G6B5(2, 1, 3, src, packed));
    EXPECT_EQ(packed[0], 0xFFFF);
    EXPECT_EQ(packed[1], 0);
    const uint8_t rgba[] = {0x80, 0x40, 0x20, 99, 0x08, 0x04, 0x08, 98};
    EXPECT_TRUE(ImageUtils::CompressR5G6B5(2, 1, 4, rgba, packed));
    // 0x80 >> 3 is 0x10, 0x40 >> 2 is 0x10 and 0x20 >> 3 is 0x04. The fourth byte, 99, plays no
    // part.
    EXPECT_EQ(packed[0], (0x10 << 11) | (0x10 << 5) | 0x04);
    EXPECT_EQ(packed[1], (1 << 11) | (1 << 5) | 1);

    const uint16_t values[] = {0xFFFF, (1 << 11) | (1 << 5) | 1};
    Bytes out(8, 0x77);
    EXPECT_TRUE(ImageUtils::DecompressR5G6B5(2, 1, 4, values, out.data()));
    // Unpacking shifts back and leaves the low bits zero, so full red 31 becomes 248 and not 255,
    // and full green 63 becomes 252. The fourth byte of each pixel keeps its old value.
    EXPECT_EQ(out, (Bytes{248, 252, 248, 0x77, 8, 4, 8, 0x77}));
}

TEST(ImageUtilsConvert, BitBltBlendsAndClips) {
    // A half-transparent red 200 over an opaque red 100.
    Bytes src = {200, 0, 0, 128};
    Bytes dst = {100, 0, 0, 255};
    ImageUtils::BitBlt(1, 1, PF(3), src.data(), 0, 0, 1, 1, PF(3), dst.data(), 0);
    // 100 + (200 - 100) * 128 / 255 is about 150.2, stored as 150.
    EXPECT_EQ(dst, (Bytes{150, 0, 0, 255}));

    // Opaque 2 × 2 source into a 2 × 2 destination at x = -1: its first column is left out.
    const Bytes src4 = {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255};
    Bytes dst4(16, 0);
    ImageUtils::BitBlt(2, 2, PF(3), src4.data(), -1, 0, 2, 2, PF(3), dst4.data(), 0);
    // The second source column, pixels 2 and 4, lands in destination column 0. Column 1 gets
    // nothing and stays zero.
    EXPECT_EQ(dst4, (Bytes{2, 2, 2, 255, 0, 0, 0, 0, 4, 4, 4, 255, 0, 0, 0, 0}));
    // At y equal to the destination height nothing is drawn.
    Bytes untouched(16, 9);
    ImageUtils::BitBlt(2, 2, PF(3), src4.data(), 0, 2, 2, 2, PF(3), untouched.data(), 0);
    EXPECT_EQ(untouched, Bytes(16, 9));

    // A transparent source pixel is skipped; onto alpha 0 the source is stored as it is.
    Bytes two = {10, 20, 30, 0, 40, 50, 60, 77};
    Bytes target = {5, 5, 5, 200, 5, 5, 5, 0};
    ImageUtils::BitBlt(2, 1, PF(3), two.data(), 0, 0, 2, 1, PF(3), target.data(), 0);
    EXPECT_EQ(target, (Bytes{5, 5, 5, 200, 40, 50, 60, 77}));

    // B,G,R,A over B,G,R (destination alpha 255, stored without alpha).
    Bytes bgra = {0, 0, 200, 128};
    Bytes bgr = {0, 0, 100};
    ImageUtils::BitBlt(1, 1, PF(5), bgra.data(), 0, 0, 1, 1, PF(2), bgr.data(), 0);
    EXPECT_EQ(bgr, (Bytes{0, 0, 150}));

    // Equal channels keep their value; other formats draw nothing.
    Bytes same = {77, 0, 0, 100};
    Bytes onto = {77, 255, 0, 255};
    ImageUtils::BitBlt(1, 1, PF(3), same.data(), 0, 0, 1, 1, PF(3), onto.data(), 0);
    // Blending 77 over 77 must give 77 again at an alpha of 100; rounding may not shift it by one.
    EXPECT_EQ(onto[0], 77);
    Bytes rgb = {1, 2, 3};
    ImageUtils::BitBlt(1, 1, PF(1), rgb.data(), 0, 0, 1, 1, PF(3), onto.data(), 0);
    // Format 1 is tried as the source above and as the destination here, and its three bytes must
    // come through unchanged.
    ImageUtils::BitBlt(1, 1, PF(3), same.data(), 0, 0, 1, 1, PF(1), rgb.data(), 0);
    EXPECT_EQ(rgb, (Bytes{1, 2, 3}));
}
