/*
 * Decodes hand-built 4 × 4 DXT1, DXT3 and DXT5 blocks whose pixels can be worked out on paper. The
 * helpers pack endpoints and indices into bytes; a 16-byte block is an 8-byte alpha half and then
 * a colour half, so the tests join them in that order. Output has 3 bytes per pixel for DXT1 and 4
 * for the others. The 5- and 6-bit channels are widened by a shift alone, so full white reads 248,
 * 252, 248.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"

using namespace Tarvex::EngineCore;
using Bytes = std::vector<uint8_t>;

namespace {

// A colour block: endpoints c0, c1 and every index set to `index`.
Bytes ColourBlock(uint16_t c0, uint16_t c1, uint32_t index) {
    // Pixel 0 has the lowest bits: index 2 gives 0xAAAAAAAA. Bytes go out low first, whatever the
    // host's byte order.
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) indices |= (index & 3) << (2 * i);
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
            uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
}

Bytes DXT5Alpha(uint8_t a0, uint8_t a1, uint32_t index) {
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= uint64_t(index & 7) << (3 * i);
    Bytes b = {a0, a1};
    // Sixteen 3-bit indices fill 48 bits, so only six bytes are stored; with the endpoints that
    // makes 8.
    for (int i = 0; i < 6; ++i) b.push_back(uint8_t(bits >> (8 * i)));
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// True when all 16 pixels of a 4 × 4 decode equal `pixel`.
::testing::AssertionResult AllPixels(const Bytes& out, const Bytes& pixel) {
    // The length of `out` must be a multiple of the pixel size, or the last comparison would read
    // past the end.
    for (size_t i = 0; i < out.size(); i += pixel.size()) {
        if (!std::equal(pixel.begin(), pixel.end(), out.begin() + i))
            return ::testing::AssertionFailure() << "pixel " << i / pixel.size() << " differs";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ImageUtilsDXT, DXT1Palettes) {
    // With c0 > c1, index 2 is (2 · c0 + c1) / 3 and index 3 is (c0 + 2 · c1) / 3, rounded to
    // nearest: 248 / 3 = 82.67 gives 83. Otherwise index 2 is the average, 248 / 2 = 124, and
    // index 3 is black.
    struct Case {
        uint16_t c0, c1;
        uint32_t index;
        Bytes pixel;
    } cases[] = {
        {0xFFFF, 0x0000, 0, {248, 252, 248}}, {0xFFFF, 0x0000, 2, {165, 168, 165}},
        {0xFFFF, 0x0000, 3, {83, 84, 83}},    {0x0000, 0xFFFF, 2, {124, 126, 124}},
        {0x0000, 0xFFFF, 3, {0, 0, 0}},       {0x0000, 0xFFFF, 1, {248, 252, 248}},
        {0xF800, 0xF800, 2, {248, 0, 0}},  // equal endpoints: three-colour mode
    };
    for (const Case& c : cases) {
        const Bytes block = ColourBlock(c.c0, c.c1, c.index);
        Bytes out(16 * 3);
        ASSERT_TRUE(ImageUtils::DecompressDXT1(4, 4, block.data(), 8, out.data()));
        EXPECT_TRUE(AllPixels(out, c.pixel)) << std::hex << c.c0 << " " << c.c1 << " " << c.index;
    }
}

TEST(ImageUtilsDXT, DXT3AndDXT5AlwaysUseFourColours) {
    // In DXT1 this endpoint order makes index 3 black; here it must still be 2 · 248 / 3 = 165.
    const Bytes colour = ColourBlock(0x0000, 0xFFFF, 3);
    Bytes alpha3(8, 0xFF);
    Bytes out(16 * 4);
    const Bytes b3 = Concat(alpha3, colour);
    ASSERT_TRUE(ImageUtils::DecompressDXT3(4, 4, b3.data(), 16, out.data()));
    EXPECT_TRUE(AllPixels(out, {165, 168, 165, 255}));
    const Bytes b5 = Concat(DXT5Alpha(255, 0, 0), colour);
    ASSERT_TRUE(ImageUtils::DecompressDXT5(4, 4, b5.data(), 16, out.data()));
    EXPECT_TRUE(AllPixels(out, {165, 168, 165, 255}));
}

TEST(ImageUtilsDXT, DXT3Alpha) {
    // Row r holds nibbles; column k of row 0 is 0xF, of row 1 is 0x8.
    Bytes alpha = {0xFF, 0xFF, 0x88, 0x88, 0x10, 0x32, 0x00, 0x00};
    const Bytes block = Concat(alpha, ColourBlock(0, 0, 0));
    Bytes out(16 * 4);
    ASSERT_TRUE(ImageUtils::DecompressDXT3(4, 4, block.data(), 16, out.data()));
    // A nibble n widens to 17 · n, so 8 gives 136. The low nibble comes first: 0x10, 0x32 read as
    // 0, 1, 2, 3.
    const uint8_t expected[16] = {255, 255, 255, 255, 136, 136, 136, 136, 0, 17, 34, 51, 0, 0, 0, 0};
    for (int p = 0; p < 16; ++p) EXPECT_EQ(out[p * 4 + 3], expected[p]) << p;
}

TEST(ImageUtilsDXT, DXT5AlphaPalettes) {
    // With a0 > a1, index 2 is 6 · 255 / 7 = 218.6, so 219. Otherwise the steps are fifths, 255 /
    // 5 = 51, and indices 6 and 7 are fixed at 0 and 255.
    struct Case {
        uint8_t a0, a1;
        uint32_t index;
        uint8_t alpha;
    } cases[] = {{255, 0, 2, 219}, {255, 0, 7, 36}, {0, 255, 6, 0}, {0, 255, 7, 255},
                 {0, 255, 2, 51},  {0, 255, 5, 204}, {90, 90, 1, 90}};
    for (const Case& c : cases) {
        const Bytes block = Concat(DXT5Alpha(c.a0, c.a1, c.index), ColourBlock(0, 0, 0));
        Bytes out(16 * 4);
        ASSERT_TRUE(ImageUtils::DecompressDXT5(4, 4, block.data(), 16, out.data()));
        for (int p = 0; p < 16; ++p) ASSERT_EQ(out[p * 4 + 3], c.alpha) << int(c.a0) << " " << c.index;
    }
    // Per-pixel indices: pixel p of the block gets index p % 8.
    uint64_t bits = 0;
    // Pixel 2 takes bits 6 to 8 and so straddles two bytes.
    for (int p = 0; p < 16; ++p) bits |= uint64_t(p % 8) << (3 * p);
    Bytes alpha = {255, 0};
    for (int i = 0; i < 6; ++i) alpha.push_back(uint8_t(bits >> (8 * i)));
    const Bytes block = Concat(alpha, ColourBlock(0, 0, 0));
    Bytes out(16 * 4);
    ASSERT_TRUE(ImageUtils::DecompressDXT5(4, 4, block.data(), 16, out.data()));
    const uint8_t palette[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    for (int p = 0; p < 16; ++p) EXPECT_EQ(out[p * 4 + 3], palette[p % 8]) << p;
}

TEST(ImageUtilsDXT, PartialBlocksWriteExactlyTheImage) {
    // 5 × 3: two blocks in one row of blocks; the destination is exactly 15 pixels.
    const Bytes blocks = Concat(ColourBlock(0xFFFF, 0, 0), ColourBlock(0xFFFF, 0, 3));
    std::vector<uint8_t> out(5 * 3 * 3 + 4, 0xAB);
    ASSERT_TRUE(ImageUtils::DecompressDXT1(5, 3, blocks.data(), uint32_t(blocks.size()), out.data()));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Column 4 is the first column of the second block; that block's other columns and the
            // fourth row of both must be dropped.
            const uint8_t* p = &out[(y * 5 + x) * 3];
            EXPECT_EQ(p[0], x < 4 ? 248 : 83) << x << "," << y;
        }
    }
    for (size_t i = 45; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAB);
    // Index layout: pixel (k, r) uses bits 2(4r + k); set only pixel (1, 2) to index 1.
    Bytes one = ColourBlock(0xFFFF, 0, 0);
    // Bit 2 · 9 = 18 is in index byte 2, at shift 2. OR is enough because the indices start at 0.
    one[4 + (2 * (4 * 2 + 1)) / 8] |= uint8_t(1 << ((2 * (4 * 2 + 1)) % 8));
    Bytes px(16 * 3);
    ASSERT_TRUE(ImageUtils::DecompressDXT1(4, 4, one.data(), 8, px.data()));
    for (int p = 0; p < 16; ++p) EXPECT_EQ(px[p * 3], p == 2 * 4 + 1 ? 0 : 248) << p;
}

TEST(ImageUtilsDXT, EmptySizeAndShortSource) {
    Bytes out(4, 0xCD);
    const Bytes block = ColourBlock(0xFFFF, 0, 0);
    EXPECT_TRUE(ImageUtils::DecompressDXT1(0, 4, block.data(), 8, out.data()));
    EXPECT_TRUE(ImageUtils::DecompressDXT5(4, 0, block.data(), 8, out.data()));
    EXPECT_EQ(out, Bytes(4, 0xCD));
    Bytes big(8 * 8 * 4, 0xCD);
    // 8 × 8 needs four blocks, 32 bytes. The buffer holds only 8, so the length must be checked
    // before the source is read.
    EXPECT_FALSE(ImageUtils::DecompressDXT1(8, 8, block.data(), 31, big.data()));
    EXPECT_FALSE(ImageUtils::DecompressDXT3(4, 4, block.data(), 15, big.data()));
    EXPECT_FALSE(ImageUtils::DecompressDXT5(4, 4, nullptr, 16, big.data()));
    EXPECT_EQ(big, Bytes(8 * 8 * 4, 0xCD));
}
