#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Tarvex::EngineCore;
using Bytes = std::vector<uint8_t>;

TEST(ImageUtilsResample, HalvingAndOtherRatios) {
    struct Case {
        uint32_t sw, sh, bpp;
        Bytes src;
        uint32_t dw, dh, pitch;
        Bytes expected;
    } cases[] = {
        {2, 2, 1, {1, 2, 3, 5}, 1, 1, 0, {2}},
        {2, 2, 4, {0, 4, 8, 255, 4, 4, 8, 255, 0, 4, 8, 1, 1, 4, 9, 0}, 1, 1, 0, {1, 4, 8, 127}},
        {3, 1, 1, {10, 20, 30}, 2, 1, 0, {15, 25}},
        {1, 1, 2, {7, 9}, 4, 4, 0, Bytes(16 * 2, 0)},  // filled below: every pixel 7, 9
        {4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, 0, {3, 5}},
        // Pitch 8, width 4: the last 4 pixels of every source row are skipped.
        {4, 2, 1, {1, 2, 3, 4, 99, 99, 99, 99, 5, 6, 7, 8, 99, 99, 99, 99}, 2, 1, 8, {3, 5}},
        // A pitch smaller than the width is ignored.
        {4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, 2, {3, 5}},
        // 3 × 3 to 2 × 2 (sx = sy = 1.5): boxes at columns/rows 0-1 and 1-2.
        {3, 3, 1, {0, 4, 8, 12, 16, 20, 24, 28, 32}, 2, 2, 0, {8, 12, 20, 24}},
    };
    for (uint8_t& v : cases[3].expected) v = (&v - cases[3].expected.data()) % 2 ? 9 : 7;
    for (const Case& c : cases) {
        Bytes out(c.expected.size() + 2, 0xEE);
        ImageUtils::Resample(c.sw, c.sh, c.bpp, c.src.data(), c.dw, c.dh, out.data(), c.pitch);
        EXPECT_EQ(Bytes(out.begin(), out.end() - 2), c.expected) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        EXPECT_EQ(out[out.size() - 1], 0xEE);
    }
    Bytes untouched(4, 0xEE);
    const Bytes src = {1, 2, 3, 4};
    ImageUtils::Resample(2, 2, 1, src.data(), 0, 2, untouched.data(), 0);
    ImageUtils::Resample(0, 2, 1, src.data(), 1, 1, untouched.data(), 0);
    EXPECT_EQ(untouched, Bytes(4, 0xEE));
}

// Four-byte pixels are halved several at a time: every output width (tails
// included) and a padded pitch give the per-byte average of each 2 x 2 box.
TEST(ImageUtilsResample, HalvingFourBytePixelsMatchesTheBoxAverage) {
    for (uint32_t dw = 1; dw <= 13; ++dw) {
        const uint32_t sw = dw * 2, sh = 4, pitch = sw + 3;
        Bytes src(size_t(pitch) * sh * 4);
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i * 2654435761u) >> 13);
        Bytes out(size_t(dw) * 2 * 4 + 1, 0xEE);
        ImageUtils::Resample(sw, sh, 4, src.data(), dw, 2, out.data(), pitch);
        for (uint32_t j = 0; j < 2; ++j)
            for (uint32_t i = 0; i < dw; ++i)
                for (uint32_t k = 0; k < 4; ++k) {
                    auto at = [&](uint32_t x, uint32_t y) { return uint32_t(src[(size_t(y) * pitch + x) * 4 + k]); };
                    const uint32_t sum = at(2 * i, 2 * j) + at(2 * i + 1, 2 * j) + at(2 * i, 2 * j + 1) +
                                         at(2 * i + 1, 2 * j + 1);
                    ASSERT_EQ(out[(size_t(j) * dw + i) * 4 + k], sum >> 2) << dw << ": " << i << "," << j << "," << k;
                }
        EXPECT_EQ(out.back(), 0xEE);
    }
}

// 2^25 source pixels to 2^24 + 1: in single precision the scale is exactly 2 and
// the last position is 2^25, which float(last) also rounds to; the box must still
// stay inside the source's last column.
TEST(ImageUtilsResample, PositionsPastTwoToTheTwentyFourStayInside) {
    const uint32_t sw = 1u << 25, dw = (1u << 24) + 1;
    Bytes src(sw);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i);
    src[sw - 1] = 200;
    Bytes dst(dw, 0xEE);
    ImageUtils::Resample(sw, 1, 1, src.data(), dw, 1, dst.data(), 0);
    EXPECT_EQ(dst[dw - 1], 200);
    EXPECT_EQ(dst[0], uint8_t((0 + 1 + 1 + 0) >> 2));
}

TEST(ImageUtilsResample, RotateAndFlip) {
    // 3 × 2 (rows a b c / d e f), two bytes per pixel.
    const Bytes image = {'a', 1, 'b', 1, 'c', 1, 'd', 1, 'e', 1, 'f', 1};
    Bytes cw = image;
    ImageUtils::Rotate(3, 2, 2, cw.data(), false);
    EXPECT_EQ(cw, (Bytes{'d', 1, 'a', 1, 'e', 1, 'b', 1, 'f', 1, 'c', 1}));
    Bytes ccw = image;
    ImageUtils::Rotate(3, 2, 2, ccw.data(), true);
    EXPECT_EQ(ccw, (Bytes{'c', 1, 'f', 1, 'b', 1, 'e', 1, 'a', 1, 'd', 1}));
    // Without memory for the copy the image is left as it is.
    Bytes kept = image;
    Memory::SetFailAfter(0);
    ImageUtils::Rotate(3, 2, 2, kept.data(), false);
    Memory::SetFailAfter(-1);
    EXPECT_EQ(kept, image);

    Bytes rows = image;
    ImageUtils::Flip(3, 2, 2, rows.data(), true);
    EXPECT_EQ(rows, (Bytes{'d', 1, 'e', 1, 'f', 1, 'a', 1, 'b', 1, 'c', 1}));
    Bytes odd = {1, 2, 3, 4, 5, 6};  // 1 × 3, rows reversed around the middle one
    ImageUtils::Flip(1, 3, 2, odd.data(), true);
    EXPECT_EQ(odd, (Bytes{5, 6, 3, 4, 1, 2}));
    Bytes cols = image;
    ImageUtils::Flip(3, 2, 2, cols.data(), false);
    EXPECT_EQ(cols, (Bytes{'c', 1, 'b', 1, 'a', 1, 'f', 1, 'e', 1, 'd', 1}));
    Bytes one = {1, 2, 3};
    ImageUtils::Flip(3, 1, 1, one.data(), true);
    EXPECT_EQ(one, (Bytes{1, 2, 3}));
    ImageUtils::Flip(1, 3, 1, one.data(), false);
    EXPECT_EQ(one, (Bytes{1, 2, 3}));
}
