#include "Platform/Texture/PVRTCDecoder.h"

namespace Tarvex {
namespace Platform {

namespace {

constexpr uint64_t kMaxOutputBytes = uint64_t(1) << 30;
constexpr int kBlockHeight = 4;
// Modulation weights in eighths of colour B for the 2-bit values.
constexpr int kStandardWeights[4] = {0, 3, 5, 8};
constexpr int kPunchThrough = -1;  // weight 4 with alpha 0

struct Colour {
    int c[4];  // red, green, blue in 5 bits; alpha in 4 bits
};

struct Geometry {
    uint32_t blockWidth;  // 4 (4 bpp) or 8 (2 bpp)
    uint32_t paddedWidth, paddedHeight;
    uint32_t blocksX, blocksY;
};

uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

Geometry MakeGeometry(uint32_t width, uint32_t height, bool twoBit) {
    Geometry g;
    g.blockWidth = twoBit ? 8 : 4;
    g.paddedWidth = NextPowerOfTwo(width);
    g.paddedHeight = NextPowerOfTwo(height);
    if (g.paddedWidth < 2 * g.blockWidth) g.paddedWidth = 2 * g.blockWidth;
    if (g.paddedHeight < 2 * kBlockHeight) g.paddedHeight = 2 * kBlockHeight;
    g.blocksX = g.paddedWidth / g.blockWidth;
    g.blocksY = g.paddedHeight / kBlockHeight;
    return g;
}

inline int Expand4To5(uint32_t v) { return int((v << 1) | (v >> 3)); }
inline int Expand3To5(uint32_t v) { return int((v << 2) | (v >> 1)); }

// Colour A: bits 1..15 of the colour word (bit 0 is the modulation mode).
Colour UnpackColourA(uint32_t word) {
    const uint32_t c = word & 0xFFFF;
    if (c & 0x8000) {  // opaque: R5 G5 B4
        return {{int((c >> 10) & 31), int((c >> 5) & 31), Expand4To5((c >> 1) & 15), 15}};
    }
    // translucent: A3 R4 G4 B3
    return {{Expand4To5((c >> 8) & 15), Expand4To5((c >> 4) & 15), Expand3To5((c >> 1) & 7),
             int(((c >> 12) & 7) << 1)}};
}

// Colour B: bits 16..31 of the colour word.
Colour UnpackColourB(uint32_t word) {
    const uint32_t c = word >> 16;
    if (c & 0x8000) {  // opaque: R5 G5 B5
        return {{int((c >> 10) & 31), int((c >> 5) & 31), int(c & 31), 15}};
    }
    // translucent: A3 R4 G4 B4
    return {{Expand4To5((c >> 8) & 15), Expand4To5((c >> 4) & 15), Expand4To5(c & 15),
             int(((c >> 12) & 7) << 1)}};
}

class Image {
public:
    Image(const uint8_t* data, const Geometry& g) : iData(data), iG(g) {}

    // Block words at block coordinates, wrapping around the texture.
    void Fetch(uint32_t bx, uint32_t by, uint32_t& modulation, uint32_t& colour) const {
        const uint8_t* p = iData + Twiddle(bx % iG.blocksX, by % iG.blocksY) * 8;
        modulation = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        colour = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    }

    // Modulation weight (0..8, or kPunchThrough) of the pixel at padded (px, py),
    // whose block words are given; lx, ly are its coordinates inside the block.
    int Weight(uint32_t modulation, uint32_t colour, uint32_t px, uint32_t py, uint32_t lx,
               uint32_t ly) const {
        const bool modeFlag = (colour & 1) != 0;
        if (iG.blockWidth == 4) {
            const uint32_t v = (modulation >> (2 * (ly * 4 + lx))) & 3;
            if (!modeFlag) return kStandardWeights[v];
            return v == 0 ? 0 : v == 1 ? 4 : v == 2 ? kPunchThrough : 8;
        }
        if (!modeFlag) return ((modulation >> (ly * 8 + lx)) & 1) ? 8 : 0;
        if (((lx ^ ly) & 1) == 0) return StoredWeight(modulation, lx, ly);
        // Interpolated pixel: its four neighbours are stored pixels, maybe in other blocks.
        const uint32_t w = iG.paddedWidth, h = iG.paddedHeight;
        const int left = NeighbourWeight((px + w - 1) % w, py);
        const int right = NeighbourWeight((px + 1) % w, py);
        const int up = NeighbourWeight(px, (py + h - 1) % h);
        const int down = NeighbourWeight(px, (py + 1) % h);
        if (modulation & 1) {
            if (modulation & (1u << 20)) return (up + down + 1) / 2;  // vertical only
            return (left + right + 1) / 2;                            // horizontal only
        }
        return (left + right + up + down + 2) / 4;
    }

private:
    uint64_t Twiddle(uint32_t bx, uint32_t by) const {
        // Morton order with y in the lower bit of each pair; the longer side's
        // remaining high bits follow.
        const uint32_t minBlocks = iG.blocksX < iG.blocksY ? iG.blocksX : iG.blocksY;
        uint64_t index = 0;
        uint32_t shift = 0;
        for (uint32_t bit = 1; bit < minBlocks; bit <<= 1, ++shift) {
            if (by & bit) index |= uint64_t(1) << (2 * shift);
            if (bx & bit) index |= uint64_t(1) << (2 * shift + 1);
        }
        const uint32_t rest = (iG.blocksY < iG.blocksX ? bx : by) >> shift;
        return index | (uint64_t(rest) << (2 * shift));
    }

    // 2 bpp interpolated mode: the stored 2-bit values sit on the even checkerboard
    // squares. The first value's low bit holds the sub-mode flag and is replaced by
    // its high bit; with the flag set, so is the low bit of the value at bit 20.
    static int StoredWeight(uint32_t modulation, uint32_t lx, uint32_t ly) {
        if (modulation & 1) {
            modulation = (modulation & ~(1u << 20)) | ((modulation >> 1) & (1u << 20));
        }
        modulation = (modulation & ~1u) | ((modulation >> 1) & 1u);
        const uint32_t k = ly * 4 + lx / 2;
        return kStandardWeights[(modulation >> (2 * k)) & 3];
    }

    int NeighbourWeight(uint32_t px, uint32_t py) const {
        uint32_t modulation, colour;
        Fetch(px / iG.blockWidth, py / kBlockHeight, modulation, colour);
        const uint32_t lx = px % iG.blockWidth, ly = py % kBlockHeight;
        if (!(colour & 1)) return ((modulation >> (ly * 8 + lx)) & 1) ? 8 : 0;
        return StoredWeight(modulation, lx, ly);
    }

    const uint8_t* iData;
    Geometry iG;
};

inline uint8_t Scale(int value, int maxValue) {
    return uint8_t((value * 255 + maxValue / 2) / maxValue);
}

}  // namespace

uint64_t PVRTCDecoder::DataSize(uint32_t width, uint32_t height, bool twoBitMode) {
    if (width == 0 || height == 0) return 0;
    const Geometry g = MakeGeometry(width, height, twoBitMode);
    return uint64_t(g.blocksX) * g.blocksY * 8;
}

bool PVRTCDecoder::Decompress(const uint8_t* data, size_t dataSize, bool twoBitMode,
                              uint32_t width, uint32_t height, uint8_t* rgba) {
    if (!data || !rgba || width == 0 || height == 0) return false;
    if (uint64_t(width) * height > kMaxOutputBytes / 4) return false;  // also keeps sides < 2^30
    if (DataSize(width, height, twoBitMode) > dataSize) return false;
    const Geometry g = MakeGeometry(width, height, twoBitMode);
    const Image image(data, g);
    const uint32_t bw = g.blockWidth, halfW = bw / 2;
    // Colours are weighted by bw × 4 for the position and 8 for the modulation.
    const int scale = int(bw) * kBlockHeight * 8;
    // Walk the cells between four block centres: P top-left, Q top-right,
    // R bottom-left, S bottom-right; the cell's pixels lie within these blocks.
    for (uint32_t cy = 0; cy < g.blocksY; ++cy) {
        for (uint32_t cx = 0; cx < g.blocksX; ++cx) {
            uint32_t mod[4], col[4];
            image.Fetch(cx, cy, mod[0], col[0]);
            image.Fetch(cx + 1, cy, mod[1], col[1]);
            image.Fetch(cx, cy + 1, mod[2], col[2]);
            image.Fetch(cx + 1, cy + 1, mod[3], col[3]);
            Colour a[4], b[4];
            for (int i = 0; i < 4; ++i) {
                a[i] = UnpackColourA(col[i]);
                b[i] = UnpackColourB(col[i]);
            }
            for (uint32_t dy = 0; dy < uint32_t(kBlockHeight); ++dy) {
                const uint32_t py = (cy * kBlockHeight + kBlockHeight / 2 + dy) % g.paddedHeight;
                if (py >= height) continue;
                for (uint32_t dx = 0; dx < bw; ++dx) {
                    const uint32_t px = (cx * bw + halfW + dx) % g.paddedWidth;
                    if (px >= width) continue;
                    const int wx = int(dx), wy = int(dy);
                    const int weights[4] = {(int(bw) - wx) * (4 - wy), wx * (4 - wy),
                                            (int(bw) - wx) * wy, wx * wy};
                    const int owner = (dx < halfW ? 0 : 1) + (dy < 2 ? 0 : 2);
                    int m = image.Weight(mod[owner], col[owner], px, py, (halfW + dx) % bw,
                                         (kBlockHeight / 2 + dy) % kBlockHeight);
                    const bool punch = m == kPunchThrough;
                    if (punch) m = 4;
                    uint8_t* out = rgba + (uint64_t(py) * width + px) * 4;
                    for (int ch = 0; ch < 4; ++ch) {
                        int ca = 0, cb = 0;
                        for (int i = 0; i < 4; ++i) {
                            ca += a[i].c[ch] * weights[i];
                            cb += b[i].c[ch] * weights[i];
                        }
                        const int value = ca * (8 - m) + cb * m;
                        out[ch] = Scale(value, (ch < 3 ? 31 : 15) * scale);
                    }
                    if (punch) out[3] = 0;
                }
            }
        }
    }
    return true;
}

}  // namespace Platform
}  // namespace Tarvex
