#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/LowLevel/Core/ETC1Decoder.h"

using Tarvex::Platform::ETC1Decoder;
using Bytes = std::vector<uint8_t>;

namespace {

// A block from its high word (colours, tables, flags) and its index bits:
// msb[i] and lsb[i] for pixel i = 4x + y.
Bytes Block(uint32_t high, uint16_t msb, uint16_t lsb) {
    return {uint8_t(high >> 24), uint8_t(high >> 16), uint8_t(high >> 8), uint8_t(high),
            uint8_t(msb >> 8),   uint8_t(msb),        uint8_t(lsb >> 8),  uint8_t(lsb)};
}

Bytes Decode(const Bytes& data, uint32_t w, uint32_t h) {
    Bytes out(size_t(w) * h * 4, 0xEE);
    EXPECT_TRUE(ETC1Decoder::Decompress(data.data(), data.size(), w, h, out.data()));
    return out;
}

uint8_t Red(const Bytes& rgba, uint32_t w, uint32_t x, uint32_t y) { return rgba[(y * w + x) * 4]; }

}  // namespace

TEST(ETC1Decoder, IndividualModeHalvesAndFlip) {
    // Colour 1 = 0x2 (34), colour 2 = 0xC (204) in every channel; table 0 (+2).
    const uint32_t colours = 0x2C2C2C00;
    const Bytes side = Decode(Block(colours, 0, 0), 4, 4);
    const Bytes stacked = Decode(Block(colours | 1, 0, 0), 4, 4);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(Red(side, 4, x, y), x < 2 ? 36 : 206) << x << "," << y;
            EXPECT_EQ(Red(stacked, 4, x, y), y < 2 ? 36 : 206) << x << "," << y;
            EXPECT_EQ(side[(y * 4 + x) * 4 + 3], 255);
        }
    }
}

TEST(ETC1Decoder, DifferentialModeAndModifiersClamp) {
    // Red 16 (132) with difference -1 (15: 123); green and blue 0 with difference 0.
    // Table 7 for both halves: modifiers +47, +183, -47, -183.
    const uint32_t high = (16u << 27) | (7u << 24) | (7u << 5) | (7u << 2) | 2u;
    struct Case {
        uint16_t msb, lsb;
        uint8_t left, right;
    } cases[] = {{0, 0, 179, 170}, {0, 0xFFFF, 255, 255}, {0xFFFF, 0, 85, 76}, {0xFFFF, 0xFFFF, 0, 0}};
    for (const Case& c : cases) {
        const Bytes out = Decode(Block(high, c.msb, c.lsb), 4, 4);
        EXPECT_EQ(Red(out, 4, 0, 0), c.left);
        EXPECT_EQ(Red(out, 4, 3, 3), c.right);
        EXPECT_EQ(out[1], c.msb == 0 ? (c.lsb == 0 ? 47 : 183) : 0);  // green 0 + modifier, clamped
    }
}

TEST(ETC1Decoder, PixelIndicesRunDownColumnsAndPartialBlocks) {
    // Only pixel i = 4x + y = 4 * 1 + 2 (x 1, y 2) takes the large modifier.
    const uint16_t bit = uint16_t(1u << (4 * 1 + 2));
    const Bytes out = Decode(Block(0x88888800, 0, bit), 4, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Red(out, 4, x, y), x == 1 && y == 2 ? 0x88 + 8 : 0x88 + 2);

    // 5 × 3: two blocks in a row, only 15 pixels written.
    Bytes two = Block(0x88888800, 0, 0);
    const Bytes second = Block(0x22222200, 0, 0);
    two.insert(two.end(), second.begin(), second.end());
    Bytes partial(5 * 3 * 4 + 4, 0xEE);
    ASSERT_TRUE(ETC1Decoder::Decompress(two.data(), two.size(), 5, 3, partial.data()));
    EXPECT_EQ(Red(partial, 5, 3, 2), 0x8A);
    EXPECT_EQ(Red(partial, 5, 4, 2), 0x24);
    for (size_t i = 60; i < partial.size(); ++i) EXPECT_EQ(partial[i], 0xEE);
    EXPECT_FALSE(ETC1Decoder::Decompress(two.data(), 15, 5, 3, partial.data()));
    EXPECT_FALSE(ETC1Decoder::Decompress(two.data(), two.size(), 9, 3, partial.data()));
    EXPECT_FALSE(ETC1Decoder::Decompress(two.data(), two.size(), 0, 3, partial.data()));
    EXPECT_EQ(ETC1Decoder::DataSize(5, 3), 16u);
}
