#include <gtest/gtest.h>

#include <vector>

#include "Platform/Texture/PVRTCDecoder.h"

using Tarvex::Platform::PVRTCDecoder;
using Bytes = std::vector<uint8_t>;

namespace {

// Colour words (bits 0..15 colour A with the mode flag in bit 0, 16..31 colour B).
constexpr uint32_t kOpaqueBlackA = 0x8000, kOpaqueWhiteA = 0xFFFE;
constexpr uint32_t kOpaqueBlackB = 0x8000u << 16, kOpaqueWhiteB = 0xFFFFu << 16;
constexpr uint32_t kModeFlag = 1;

// Texture data of `blocks` identical blocks.
Bytes Blocks(size_t blocks, uint32_t modulation, uint32_t colour) {
    Bytes data;
    for (size_t i = 0; i < blocks; ++i) {
        for (int k = 0; k < 4; ++k) data.push_back(uint8_t(modulation >> (8 * k)));
        for (int k = 0; k < 4; ++k) data.push_back(uint8_t(colour >> (8 * k)));
    }
    return data;
}

// Every 2-bit modulation value of a 4 bpp block set to v.
uint32_t Modulation4(uint32_t v) {
    uint32_t m = 0;
    for (int i = 0; i < 16; ++i) m |= (v & 3) << (2 * i);
    return m;
}

Bytes Decode(const Bytes& data, bool twoBit, uint32_t w, uint32_t h) {
    Bytes out(size_t(w) * h * 4, 0xEE);
    EXPECT_TRUE(PVRTCDecoder::Decompress(data.data(), data.size(), twoBit, w, h, out.data()));
    return out;
}

Bytes PixelAt(const Bytes& rgba, uint32_t w, uint32_t x, uint32_t y) {
    const size_t i = (size_t(y) * w + x) * 4;
    return Bytes(rgba.begin() + i, rgba.begin() + i + 4);
}

::testing::AssertionResult Uniform(const Bytes& rgba, const Bytes& pixel) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (!std::equal(pixel.begin(), pixel.end(), rgba.begin() + i))
            return ::testing::AssertionFailure() << "pixel " << i / 4 << " is " << int(rgba[i]) << ","
                                                 << int(rgba[i + 1]) << "," << int(rgba[i + 2]) << ","
                                                 << int(rgba[i + 3]);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(PVRTCDecoder, DataSizePadsToTwoBlocksAndPowersOfTwo) {
    struct Case {
        uint32_t w, h;
        bool twoBit;
        uint64_t size;
    } cases[] = {{1, 1, false, 32},   {8, 8, false, 32},   {16, 16, false, 128}, {5, 5, false, 32},
                 {16, 8, true, 32},   {64, 16, true, 256}, {32, 32, true, 256}, {9, 4, false, 64},
                 {0, 8, false, 0}};
    for (const Case& c : cases) EXPECT_EQ(PVRTCDecoder::DataSize(c.w, c.h, c.twoBit), c.size) << c.w << "x" << c.h;
}

TEST(PVRTCDecoder, SolidColoursAndFourBitModulation) {
    struct Case {
        uint32_t modulation, colour;
        Bytes pixel;
    } cases[] = {
        // Colour A = B: the modulation does not matter.
        {Modulation4(2), 0xFC1Fu << 16 | 0xFC1Eu, {255, 0, 255, 255}},
        // Black A, white B: weights 0, 3/8, 5/8 and 1 of B.
        {Modulation4(0), kOpaqueWhiteB | kOpaqueBlackA, {0, 0, 0, 255}},
        {Modulation4(1), kOpaqueWhiteB | kOpaqueBlackA, {96, 96, 96, 255}},
        {Modulation4(2), kOpaqueWhiteB | kOpaqueBlackA, {159, 159, 159, 255}},
        {Modulation4(3), kOpaqueWhiteB | kOpaqueBlackA, {255, 255, 255, 255}},
        // Punch-through mode: 1 is the average, 2 the average with alpha 0.
        {Modulation4(1), kOpaqueWhiteB | kOpaqueBlackA | kModeFlag, {128, 128, 128, 255}},
        {Modulation4(2), kOpaqueWhiteB | kOpaqueBlackA | kModeFlag, {128, 128, 128, 0}},
        {Modulation4(3), kOpaqueWhiteB | kOpaqueBlackA | kModeFlag, {255, 255, 255, 255}},
        // Translucent colours: 3-bit alpha 7 and 4-bit white (A: 3-bit blue).
        {Modulation4(0), 0x7FFFu << 16 | 0x7FFEu, {255, 255, 255, 238}},
        {Modulation4(3), 0x0000u << 16 | 0x7FFEu, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Bytes out = Decode(Blocks(4, c.modulation, c.colour), false, 8, 8);
        EXPECT_TRUE(Uniform(out, c.pixel)) << std::hex << c.modulation << " " << c.colour;
    }
}

TEST(PVRTCDecoder, TwoBitModes) {
    struct Case {
        uint32_t modulation, colour;
        Bytes pixel;
    } cases[] = {
        {0x00000000, kOpaqueWhiteB | kOpaqueBlackA, {0, 0, 0, 255}},
        {0xFFFFFFFF, kOpaqueWhiteB | kOpaqueBlackA, {255, 255, 255, 255}},
        // Interpolated mode, every stored value 3: every pixel is B.
        {0xFFFFFFFF, kOpaqueWhiteB | kOpaqueBlackA | kModeFlag, {255, 255, 255, 255}},
        {0x00000000, kOpaqueWhiteB | kOpaqueBlackA | kModeFlag, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        const Bytes out = Decode(Blocks(4, c.modulation, c.colour), true, 16, 8);
        EXPECT_TRUE(Uniform(out, c.pixel)) << std::hex << c.modulation << " " << c.colour;
    }
}

TEST(PVRTCDecoder, TwoBitInterpolatedSubModes) {
    // Stored values are all 1 (weight 3/8) except where the sub-mode flags borrow
    // the low bits: the first value (bit 0) and, with the flag set, the one at bit 20.
    const uint32_t colour = kOpaqueWhiteB | kOpaqueBlackA | kModeFlag;
    struct Probe {
        uint32_t x, y;
        uint8_t value;
    };
    // Horizontal only (bit 0 set, bit 20 clear): pixel (0,0) and (4,2) become 0.
    {
        const Bytes out = Decode(Blocks(4, 0x55455555, colour), true, 16, 8);
        const Probe probes[] = {{0, 0, 0}, {2, 0, 96}, {4, 2, 0}, {1, 0, 64}, {3, 2, 64}, {5, 0, 96}, {8, 0, 0}};
        for (const Probe& p : probes) EXPECT_EQ(PixelAt(out, 16, p.x, p.y)[0], p.value) << p.x << "," << p.y;
    }
    // Vertical only (bits 0 and 20 set; bit 21 clear, copied into bit 20).
    {
        const Bytes out = Decode(Blocks(4, 0x55555555, colour), true, 16, 8);
        const Probe probes[] = {{4, 2, 0}, {4, 1, 64}, {4, 3, 64}, {1, 0, 96}, {0, 1, 64}};
        for (const Probe& p : probes) EXPECT_EQ(PixelAt(out, 16, p.x, p.y)[0], p.value) << p.x << "," << p.y;
    }
    // Both directions (bit 0 clear): (1,0) averages left 0 with right, up and down 3.
    {
        const Bytes out = Decode(Blocks(4, 0x55555554, colour), true, 16, 8);
        const Probe probes[] = {{0, 0, 0}, {1, 0, 64}, {3, 0, 96}, {4, 2, 96}};
        for (const Probe& p : probes) EXPECT_EQ(PixelAt(out, 16, p.x, p.y)[0], p.value) << p.x << "," << p.y;
    }
}

TEST(PVRTCDecoder, ColoursInterpolateBetweenBlockCentresInMortonOrder) {
    // 16 × 8 at 4 bpp: 4 × 2 blocks stored (0,0) (0,1) (1,0) (1,1) (2,0) (2,1) ...
    // Only block (2,0), stored fifth, is white.
    Bytes data = Blocks(8, 0, kOpaqueBlackB | kOpaqueBlackA);
    for (int k = 0; k < 4; ++k) data[4 * 8 + 4 + k] = uint8_t((kOpaqueWhiteB | kOpaqueWhiteA) >> (8 * k));
    const Bytes out = Decode(data, false, 16, 8);
    EXPECT_EQ(PixelAt(out, 16, 10, 2), (Bytes{255, 255, 255, 255}));  // its centre
    EXPECT_EQ(PixelAt(out, 16, 6, 2), (Bytes{0, 0, 0, 255}));         // centre of (1,0)
    EXPECT_EQ(PixelAt(out, 16, 10, 6), (Bytes{0, 0, 0, 255}));        // centre of (2,1)
    EXPECT_EQ(PixelAt(out, 16, 8, 2)[0], 128);   // halfway between (1,0) and (2,0)
    EXPECT_EQ(PixelAt(out, 16, 8, 4)[0], 64);    // a quarter of the weight
    EXPECT_EQ(PixelAt(out, 16, 10, 0)[0], 128);  // wraps: halfway to (2,1) above
}

TEST(PVRTCDecoder, SmallImagesUseThePaddedTextureAndShortDataIsRefused) {
    const Bytes data = Blocks(4, Modulation4(3), kOpaqueWhiteB | kOpaqueBlackA);
    const Bytes one = Decode(data, false, 1, 1);
    EXPECT_EQ(one, (Bytes{255, 255, 255, 255}));
    Bytes out(8 * 8 * 4, 0xEE);
    EXPECT_FALSE(PVRTCDecoder::Decompress(data.data(), data.size() - 1, false, 8, 8, out.data()));
    EXPECT_FALSE(PVRTCDecoder::Decompress(data.data(), data.size(), false, 16, 8, out.data()));
    EXPECT_FALSE(PVRTCDecoder::Decompress(data.data(), data.size(), true, 32, 8, out.data()));
    EXPECT_FALSE(PVRTCDecoder::Decompress(nullptr, 32, false, 8, 8, out.data()));
    EXPECT_FALSE(PVRTCDecoder::Decompress(data.data(), data.size(), false, 0, 8, out.data()));
    EXPECT_FALSE(PVRTCDecoder::Decompress(data.data(), data.size(), false, 1u << 20, 1u << 20, out.data()));
    EXPECT_EQ(out, Bytes(8 * 8 * 4, 0xEE));
}
