/*
 * Checks the decoder that turns PVRTC texture data, at 4 or 2 bits per pixel, into RGBA bytes. The
 * first tests build blocks by hand, decode them and compare pixels with values that can be worked
 * out on paper. The last one feeds pseudo-random data to the decoder and to a slow reference
 * written here, and the two must agree on every pixel. Throughout, a block is 8 bytes, a
 * modulation word followed by a colour word, and coordinates wrap around at the texture's edges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EngineCore/LowLevel/Core/PVRTCDecoder.h"

using Tarvex::Platform::PVRTCDecoder;
using Bytes = std::vector<uint8_t>;

namespace {

// Colour words (bits 0..15 colour A with the mode flag in bit 0, 16..31 colour B).
constexpr uint32_t kOpaqueBlackA = 0x8000, kOpaqueWhiteA = 0xFFFE;
// Bit 15 of each half marks an opaque colour. White for A is 0xFFFE and not 0xFFFF, because its
// lowest bit is the mode flag; B has no such bit and uses all 16.
constexpr uint32_t kOpaqueBlackB = 0x8000u << 16, kOpaqueWhiteB = 0xFFFFu << 16;
constexpr uint32_t kModeFlag = 1;

// Texture data of `blocks` identical blocks.
Bytes Blocks(size_t blocks, uint32_t modulation, uint32_t colour) {
    Bytes data;
    for (size_t i = 0; i < blocks; ++i) {
        // Lowest byte first, modulation before colour, which is the order Word reads them back in.
        for (int k = 0; k < 4; ++k) data.push_back(uint8_t(modulation >> (8 * k)));
        for (int k = 0; k < 4; ++k) data.push_back(uint8_t(colour >> (8 * k)));
    }
    return data;
}

// Every 2-bit modulation value of a 4 bpp block set to v.
uint32_t Modulation4(uint32_t v) {
    uint32_t m = 0;
    // Repeats the pair of bits 16 times: v = 1 gives 0x55555555 and v = 2 gives 0xAAAAAAAA.
    for (int i = 0; i < 16; ++i) m |= (v & 3) << (2 * i);
    return m;
}

Bytes Decode(const Bytes& data, bool twoBit, uint32_t w, uint32_t h) {
    // The 0xEE fill makes a pixel the decoder never wrote stand out.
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
        // Example: 9 x 4 at 4 bpp pads to 16 x 8, which is 4 x 2 blocks of 8 bytes, or 64.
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
        // The expected bytes are rounded: 255 * 3/8 = 95.6 gives 96 and 255 * 5/8 = 159.4 gives
        // 159. A translucent alpha of 7 is doubled to 14 on a scale of 15, and 14 * 17 = 238.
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
        // Four identical blocks fill the smallest texture, so interpolating between them changes
        // nothing and the modulation alone decides the pixel.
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
        // At 2 bpp a block is 8 pixels wide, so the same four blocks cover 16 x 8. Without the
        // mode flag each modulation bit picks A or B for one pixel.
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
        // Pixel (1,0) lies between stored weights 0 and 3, so it gets (0 + 3 + 1) / 2 = 2, hence
        // 64. Pixel (5,0) lies between two 3s and stays at 96.
        const Probe probes[] = {{0, 0, 0}, {2, 0, 96}, {4, 2, 0}, {1, 0, 64}, {3, 2, 64}, {5, 0, 96}, {8, 0, 0}};
        for (const Probe& p : probes) EXPECT_EQ(PixelAt(out, 16, p.x, p.y)[0], p.value) << p.x << "," << p.y;
    }
    // Vertical only (bits 0 and 20 set; bit 21 clear, copied into bit 20).
    {
        const Bytes out = Decode(Blocks(4, 0x55555555, colour), true, 16, 8);
        // Pixel (4,1) averages 3 above with 0 below. Pixel (1,0) takes its upper neighbour from
        // the bottom row, as the texture wraps.
        const Probe probes[] = {{4, 2, 0}, {4, 1, 64}, {4, 3, 64}, {1, 0, 96}, {0, 1, 64}};
        for (const Probe& p : probes) EXPECT_EQ(PixelAt(out, 16, p.x, p.y)[0], p.value) << p.x << "," << p.y;
    }
    // Both directions (bit 0 clear): (1,0) averages left 0 with right, up and down 3.
    {
        const Bytes out = Decode(Blocks(4, 0x55555554, colour), true, 16, 8);
        // Pixel (1,0) gets (0 + 3 + 3 + 3 + 2) / 4 = 2 in whole numbers. Pixel (4,2) keeps its
        // stored 1, since bit 20 is not a flag while bit 0 is clear.
        const Probe probes[] = {{0, 0, 0}, {1, 0, 64}, {3, 0, 96}, {4, 2, 96}};
        for (const Probe& p : probes) EXPECT_EQ(PixelAt(out, 16, p.x, p.y)[0], p.value) << p.x << "," << p.y;
    }
}

TEST(PVRTCDecoder, ColoursInterpolateBetweenBlockCentresInMortonOrder) {
    // 16 × 8 at 4 bpp: 4 × 2 blocks stored (0,0) (0,1) (1,0) (1,1) (2,0) (2,1) ...
    // Only block (2,0), stored fifth, is white.
    Bytes data = Blocks(8, 0, kOpaqueBlackB | kOpaqueBlackA);
    // Offset 4 * 8 selects the fifth block, and the further 4 skip its modulation word. Modulation
    // is 0 everywhere, so the output shows the interpolated colour A alone.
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
    // A 1 x 1 image still needs the data of the padded 8 x 8 texture, though just one pixel is
    // written.
    const Bytes one = Decode(data, false, 1, 1);
    EXPECT_EQ(one, (Bytes{255, 255, 255, 255}));
    Bytes out(8 * 8 * 4, 0xEE);
    EXPECT_FALSE(PVRTCDecoder::Decompress(data.data(), data.size() - 1, false, 8, 8, out.data()));
    // The data is 32 bytes, while this size and the next one need 64.
    EXPECT_FALSE(PVRTCDecoder::Decompress(data.data(), data.size(), false, 16, 8, out.data()));
    EXPECT_FALSE(PVRTCDecoder::Decompress(data.data(), data.size(), true, 32, 8, out.data()));
    EXPECT_FALSE(PVRTCDecoder::Decompress(nullptr, 32, false, 8, 8, out.data()));
    EXPECT_FALSE(PVRTCDecoder::Decompress(data.data(), data.size(), false, 0, 8, out.data()));
    // This would need 2^39 bytes, a number whose low 32 bits are 0, so the size has to be compared
    // in 64 bits.
    EXPECT_FALSE(PVRTCDecoder::Decompress(data.data(), data.size(), false, 1u << 20, 1u << 20, out.data()));
    // Refused calls must leave the output untouched.
    EXPECT_EQ(out, Bytes(8 * 8 * 4, 0xEE));
}

namespace {

// A plain decoder, pixel by pixel, straight from the layout: the fast decoder
// must give the same bytes for any data.
struct PVRTCReference {
    const uint8_t* data;
    bool twoBit;
    // Block width in pixels, padded texture size in pixels, and texture size in blocks. The
    // constructor computes them in this order, each from earlier ones, so the declaration order
    // matters.
    uint32_t bw, pw, ph, bx, by;

    // Smallest power of two that is not below v, raised to `least` if smaller: 37 gives 64, and 1
    // with least 8 gives 8.
    static uint32_t Pow2(uint32_t v, uint32_t least) {
        uint32_t p = 1;
        while (p < v) p <<= 1;
        return p < least ? least : p;
    }
    PVRTCReference(const uint8_t* d, bool two, uint32_t w, uint32_t h)
        : data(d), twoBit(two), bw(two ? 8 : 4), pw(Pow2(w, 2 * bw)), ph(Pow2(h, 8)), bx(pw / bw), by(ph / 4) {}

    // Reads the modulation word (which = 0) or the colour word (which = 1) of a block. Block
    // coordinates past the edge wrap, so callers may pass cx + 1 unchecked.
    uint32_t Word(uint32_t x, uint32_t y, int which) const {
        x %= bx;
        y %= by;
        uint64_t index = 0;
        uint32_t shift = 0;
        // Interleaves the bits of both coordinates, y in the even places and x in the odd ones,
        // for as many bits as the shorter side has.
        for (uint32_t bit = 1; bit < std::min(bx, by); bit <<= 1, ++shift) {
            if (y & bit) index |= uint64_t(1) << (2 * shift);
            if (x & bit) index |= uint64_t(1) << (2 * shift + 1);
        }
        // What is left of the longer side's coordinate goes above the interleaved bits. In a 4 x 2
        // grid, block (2,1) gets 1 from y and 1 << 2 from x, so index 5. In a square grid nothing
        // is left and this adds 0.
        index |= uint64_t((by < bx ? x : y) >> shift) << (2 * shift);
        const uint8_t* p = data + index * 8 + 4 * which;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    // Brings both colour layouts to one scale, 0 to 31 for red, green and blue and 0 to 15 for
    // alpha, so that Pixel can blend opaque and translucent blocks together.
    static void Unpack(uint32_t c, bool isB, int out[4]) {
        // Widens by repeating the top bits, so that full stays full: 15 becomes 31, and in e3 7
        // becomes 31.
        auto e4 = [](uint32_t v) { return int((v << 1) | (v >> 3)); };
        auto e3 = [](uint32_t v) { return int((v << 2) | (v >> 1)); };
        if (c & 0x8000) {
            out[0] = int((c >> 10) & 31), out[1] = int((c >> 5) & 31);
            out[2] = isB ? int(c & 31) : e4((c >> 1) & 15), out[3] = 15;
        } else {
            out[0] = e4((c >> 8) & 15), out[1] = e4((c >> 4) & 15);
            out[2] = isB ? e4(c & 15) : e3((c >> 1) & 7), out[3] = int(((c >> 12) & 7) << 1);
        }
    }
    static int Stored2(uint32_t m, uint32_t lx, uint32_t ly) {
        static const int w[4] = {0, 3, 5, 8};
        // Must come before the next line, which overwrites the bit 0 tested here. Each flag bit is
        // replaced by the upper bit of its value, so a value that lends a bit can only be 0 or 3.
        if (m & 1) m = (m & ~(1u << 20)) | ((m >> 1) & (1u << 20));
        m = (m & ~1u) | ((m >> 1) & 1u);
        // Values are stored for every other pixel in a checkerboard, four to a row of eight, hence
        // lx / 2.
        return w[(m >> (2 * (ly * 4 + lx / 2))) & 3];
    }
    // The neighbour may lie in a block of the other mode, so its own flag is read. In an
    // interpolated block it falls on a stored place, because one step from a pixel without a
    // stored value always reaches one, also across the wrapped edge.
    int Neighbour2(uint32_t x, uint32_t y) const {
        const uint32_t m = Word(x / 8, y / 4, 0), c = Word(x / 8, y / 4, 1);
        if (!(c & 1)) return ((m >> ((y % 4) * 8 + x % 8)) & 1) ? 8 : 0;
        return Stored2(m, x % 8, y % 4);
    }
    // Modulation weight of padded pixel (x, y); -1 for punch-through.
    int Modulation(uint32_t x, uint32_t y) const {
        const uint32_t m = Word(x / bw, y / 4, 0), c = Word(x / bw, y / 4, 1);
        const uint32_t lx = x % bw, ly = y % 4;
        if (!twoBit) {
            const uint32_t v = (m >> (2 * (ly * 4 + lx))) & 3;
            // Weights are eighths of colour B. In punch-through mode value 2 returns -1, which
            // Pixel turns into an even mix with alpha 0.
            static const int standard[4] = {0, 3, 5, 8}, punch[4] = {0, 4, -1, 8};
            return (c & 1) ? punch[v] : standard[v];
        }
        if (!(c & 1)) return ((m >> (ly * 8 + lx)) & 1) ? 8 : 0;
        if (((lx ^ ly) & 1) == 0) return Stored2(m, lx, ly);
        // Adding pw - 1 steps left without taking the unsigned x below 0; ph - 1 does the same for
        // y.
        const int l = Neighbour2((x + pw - 1) % pw, y), r = Neighbour2((x + 1) % pw, y);
        const int u = Neighbour2(x, (y + ph - 1) % ph), d = Neighbour2(x, (y + 1) % ph);
        // Bit 0 set means one direction, and bit 20 then chooses vertical or horizontal. The added
        // 1, or 2 for four neighbours, rounds to nearest.
        if (m & 1) return (m & (1u << 20)) ? (u + d + 1) / 2 : (l + r + 1) / 2;
        return (l + r + u + d + 2) / 4;
    }
    void Pixel(uint32_t x, uint32_t y, uint8_t out[4]) const {
        // The four block centres around the pixel and its place between them.
        const uint32_t sx = (x + pw - bw / 2) % pw, sy = (y + ph - 2) % ph;
        const uint32_t cx = sx / bw, cy = sy / 4;
        const int wx = int(sx % bw), wy = int(sy % 4);
        // The four weights add up to bw * 4. At 4 bpp pixel (8,2) has wx = 2 and wy = 0, giving 8,
        // 8, 0, 0, halfway between two blocks.
        const int weights[4] = {(int(bw) - wx) * (4 - wy), wx * (4 - wy), (int(bw) - wx) * wy, wx * wy};
        const uint32_t corners[4][2] = {{cx, cy}, {cx + 1, cy}, {cx, cy + 1}, {cx + 1, cy + 1}};
        int ca[4] = {0, 0, 0, 0}, cb[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            int a[4], b[4];
            const uint32_t c = Word(corners[i][0], corners[i][1], 1);
            Unpack(c & 0xFFFF, false, a);
            Unpack(c >> 16, true, b);
            for (int ch = 0; ch < 4; ++ch) ca[ch] += a[ch] * weights[i], cb[ch] += b[ch] * weights[i];
        }
        int m = Modulation(x, y);
        const bool punch = m < 0;
        // The mark has to become a real weight before the blend below uses it; alpha is cleared
        // after the loop, which would otherwise overwrite it.
        if (punch) m = 4;
        // The block weights and the modulation weights multiply, so sums are left undivided until
        // one rounded division at the end, which avoids losing precision twice.
        const int scale = int(bw) * 4 * 8;
        for (int ch = 0; ch < 4; ++ch) {
            const int max = (ch < 3 ? 31 : 15) * scale;
            // Black A and white B at weight 3, 4 bpp: (496 * 3 * 255 + 1984) / 3968 gives 96.
            out[ch] = uint8_t(((ca[ch] * (8 - m) + cb[ch] * m) * 255 + max / 2) / max);
        }
        if (punch) out[3] = 0;
    }
};

}  // namespace

TEST(PVRTCDecoder, MatchesAPixelByPixelDecodeOnRandomData) {
    // A fixed seed makes each run repeat the same data. It must not be 0, as this shift-and-xor
    // generator would then return 0 forever.
    uint32_t seed = 0x9E3779B9u;
    auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        return seed;
    };
    struct Case {
        uint32_t w, h;
        // Wide, tall, square and odd sizes reach both branches of the block order as well as the
        // padding.
        bool twoBit;
    } cases[] = {{8, 8, false},  {64, 16, false}, {16, 64, false}, {37, 21, false}, {128, 128, false},
                 {16, 8, true},  {64, 32, true},  {16, 64, true},  {50, 9, true},   {128, 64, true}};
    for (const Case& c : cases) {
        Bytes data(size_t(PVRTCDecoder::DataSize(c.w, c.h, c.twoBit)));
        for (uint8_t& b : data) b = uint8_t(next());
        const Bytes out = Decode(data, c.twoBit, c.w, c.h);
        // Keeps a pointer into data and no copy, so data has to outlive it.
        const PVRTCReference ref(data.data(), c.twoBit, c.w, c.h);
        size_t mismatches = 0;
        for (uint32_t y = 0; y < c.h; ++y) {
            for (uint32_t x = 0; x < c.w; ++x) {
                uint8_t expected[4];
                ref.Pixel(x, y, expected);
                // Mismatches are counted and reported once per case, not once per pixel.
                if (!std::equal(expected, expected + 4, out.begin() + (size_t(y) * c.w + x) * 4)) ++mismatches;
            }
        }
        EXPECT_EQ(0u, mismatches) << c.w << "x" << c.h << (c.twoBit ? " 2 bpp" : " 4 bpp");
    }
}
