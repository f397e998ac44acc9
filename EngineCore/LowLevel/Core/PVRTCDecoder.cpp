#include "EngineCore/LowLevel/Core/PVRTCDecoder.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <new>

namespace Tarvex {
namespace Platform {

namespace {

constexpr uint64_t kPVRTCMaxOutputBytes = uint64_t(1) << 30;
constexpr int kBlockHeight = 4;
// Modulation weights in eighths of colour B for the 2-bit values.
constexpr int kStandardWeights[4] = {0, 3, 5, 8};

struct Colour {
    int c[4];  // red, green, blue in 5 bits; alpha in 4 bits
};

// Every size is a power of two: positions wrap with masks, not divisions.
struct Geometry {
    uint32_t blockWidth;  // 4 (4 bpp) or 8 (2 bpp)
    uint32_t blockShift;  // log2(blockWidth)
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
    g.blockShift = twoBit ? 3 : 2;
    g.paddedWidth = NextPowerOfTwo(width);
    g.paddedHeight = NextPowerOfTwo(height);
    if (g.paddedWidth < 2 * g.blockWidth) g.paddedWidth = 2 * g.blockWidth;
    if (g.paddedHeight < 2 * kBlockHeight) g.paddedHeight = 2 * kBlockHeight;
    g.blocksX = g.paddedWidth >> g.blockShift;
    g.blocksY = g.paddedHeight >> 2;
    return g;
}

inline int Expand4To5(uint32_t v) { return int((v << 1) | (v >> 3)); }
inline int Expand3To5(uint32_t v) { return int((v << 2) | (v >> 1)); }

// Colour A: bits 1..15 of the colour word (bit 0 is the modulation mode).
inline Colour UnpackColourA(uint32_t word) {
    const uint32_t c = word & 0xFFFF;
    if (c & 0x8000) {  // opaque: R5 G5 B4
        return {{int((c >> 10) & 31), int((c >> 5) & 31), Expand4To5((c >> 1) & 15), 15}};
    }
    // translucent: A3 R4 G4 B3
    return {{Expand4To5((c >> 8) & 15), Expand4To5((c >> 4) & 15), Expand3To5((c >> 1) & 7),
             int(((c >> 12) & 7) << 1)}};
}

// Colour B: bits 16..31 of the colour word.
inline Colour UnpackColourB(uint32_t word) {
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
    // False when the tables cannot be allocated.
    bool Init(const uint8_t* data, const Geometry& g) {
        iData = data;
        iG = g;
        // Morton order with y in the lower bit of each pair; the longer side's
        // remaining high bits follow. The bits of x and y never mix, so the index
        // is the sum of one part per column and one per row.
        pTwiddleX.reset(new (std::nothrow) uint32_t[g.blocksX]);
        pTwiddleY.reset(new (std::nothrow) uint32_t[g.blocksY]);
        if (!pTwiddleX || !pTwiddleY) return false;
        const uint32_t minBlocks = g.blocksX < g.blocksY ? g.blocksX : g.blocksY;
        uint32_t shift = 0;
        while ((1u << shift) < minBlocks) ++shift;
        for (uint32_t x = 0; x < g.blocksX; ++x) {
            uint32_t index = 0;
            for (uint32_t b = 0; b < shift; ++b) index |= ((x >> b) & 1u) << (2 * b + 1);
            if (g.blocksY < g.blocksX) index |= (x >> shift) << (2 * shift);
            pTwiddleX[x] = index;
        }
        for (uint32_t y = 0; y < g.blocksY; ++y) {
            uint32_t index = 0;
            for (uint32_t b = 0; b < shift; ++b) index |= ((y >> b) & 1u) << (2 * b);
            if (!(g.blocksY < g.blocksX)) index |= (y >> shift) << (2 * shift);
            pTwiddleY[y] = index;
        }
        return true;
    }

    // Block words at block coordinates, wrapping around the texture.
    void Fetch(uint32_t bx, uint32_t by, uint32_t& modulation, uint32_t& colour) const {
        const uint8_t* p = iData + uint64_t(pTwiddleX[bx & (iG.blocksX - 1)] + pTwiddleY[by & (iG.blocksY - 1)]) * 8;
        modulation = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        colour = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    }

    // Modulation weight (0..8) of a 2 bpp pixel at padded
    // (px, py), whose block words are given; lx, ly are its coordinates inside
    // the block.
    int Weight2(uint32_t modulation, uint32_t colour, uint32_t px, uint32_t py, uint32_t lx,
                uint32_t ly) const {
        const bool modeFlag = (colour & 1) != 0;
        if (!modeFlag) return ((modulation >> (ly * 8 + lx)) & 1) ? 8 : 0;
        if (((lx ^ ly) & 1) == 0) return StoredWeight(modulation, lx, ly);
        // Interpolated pixel: its four neighbours are stored pixels, maybe in other blocks.
        const uint32_t wm = iG.paddedWidth - 1, hm = iG.paddedHeight - 1;
        const int left = NeighbourWeight((px - 1) & wm, py);
        const int right = NeighbourWeight((px + 1) & wm, py);
        const int up = NeighbourWeight(px, (py - 1) & hm);
        const int down = NeighbourWeight(px, (py + 1) & hm);
        if (modulation & 1) {
            if (modulation & (1u << 20)) return (up + down + 1) / 2;  // vertical only
            return (left + right + 1) / 2;                            // horizontal only
        }
        return (left + right + up + down + 2) / 4;
    }

private:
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
        Fetch(px >> 3, py >> 2, modulation, colour);
        const uint32_t lx = px & 7, ly = py & 3;
        if (!(colour & 1)) return ((modulation >> (ly * 8 + lx)) & 1) ? 8 : 0;
        return StoredWeight(modulation, lx, ly);
    }

    const uint8_t* iData = nullptr;
    Geometry iG{};
    std::unique_ptr<uint32_t[]> pTwiddleX, pTwiddleY;
};

// A block's words and both colours, decoded once per block. Colours are packed
// as four 16-bit lanes (red, green, blue, alpha from the low end), so one 64-bit
// multiply weighs all four channels: every sum below stays under 2^16 per lane.
struct Block {
    uint64_t a;  // colour A: red, green, blue in 5 bits, alpha in 4
    uint64_t b;  // colour B
    uint32_t modulation;
    uint32_t colour;
};

inline uint64_t Pack(const Colour& c) {
    return uint64_t(c.c[0]) | uint64_t(c.c[1]) << 16 | uint64_t(c.c[2]) << 32 | uint64_t(c.c[3]) << 48;
}

// Writes red, green, blue, alpha (the pixel's bytes from the low end) in one store.
inline void StorePixel(uint8_t* out, uint32_t pixel) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, &pixel, 4);
#else
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(pixel >> (8 * i));
#endif
}

// Weights of the 4 bpp modulation values, [mode flag][2-bit value], and the
// mask of their alpha (punch-through: weight 4 and alpha 0).
constexpr uint32_t kWeights4[2][4] = {{0, 3, 5, 8}, {0, 4, 4, 8}};
constexpr uint32_t kAlphaMask4[2][4] = {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0, 0xFF}};

#if defined(__SSE2__)
// 4 bpp rows in SSE2, four pixels at once in 16-bit lanes (arithmetic modulo 2^16
// is exact: every final lane lies in range). A lane's byte is
// (v × 255 + max / 2) / max, computed as ((2v + ((max / 2 - v) >> 7)) × c >> 16) >> 2
// with c = 8457 for colours (max 3968) and 17477 for alpha (max 1920): equal to the
// rounded division for every value a lane can hold.
struct Row4Tables {
    __m128i weights[2][16];  // [mode][two 2-bit values]: the pair's weights, four lanes each
    uint64_t alpha[2][16];   // byte masks of a pixel pair: alpha 0 for punch-through
    Row4Tables() {
        for (uint32_t mode = 0; mode < 2; ++mode)
            for (uint32_t bits = 0; bits < 16; ++bits) {
                const uint32_t v0 = bits & 3, v1 = bits >> 2;
                const int16_t m0 = int16_t(kWeights4[mode][v0]), m1 = int16_t(kWeights4[mode][v1]);
                weights[mode][bits] = _mm_setr_epi16(m0, m0, m0, m0, m1, m1, m1, m1);
                alpha[mode][bits] = (0x00FFFFFFull | uint64_t(kAlphaMask4[mode][v0]) << 24) |
                                    (0x00FFFFFFull | uint64_t(kAlphaMask4[mode][v1]) << 24) << 32;
            }
    }
};

const Row4Tables& Row4() {
    static const Row4Tables tables;
    return tables;
}

inline __m128i ToBytes(__m128i v) {
    const __m128i half = _mm_setr_epi16(1984, 1984, 1984, 960, 1984, 1984, 1984, 960);
    const __m128i scale = _mm_setr_epi16(8457, 8457, 8457, 17477, 8457, 8457, 8457, 17477);
    const __m128i y = _mm_add_epi16(_mm_add_epi16(v, v), _mm_srai_epi16(_mm_sub_epi16(half, v), 7));
    return _mm_srli_epi16(_mm_mulhi_epu16(y, scale), 2);
}

// One cell row of four pixels: left and right ends weighted by height (packed
// lanes, each in range), the row's four 2-bit values and the two halves' modes.
inline void StoreRow4(const Row4Tables& t, uint8_t* out, uint64_t leftA, uint64_t rightA, uint64_t leftB,
                      uint64_t rightB, uint32_t values4, uint32_t modeLeft, uint32_t modeRight) {
    const __m128i la = _mm_set1_epi64x(int64_t(leftA)), ra = _mm_set1_epi64x(int64_t(rightA));
    const __m128i lb = _mm_set1_epi64x(int64_t(leftB)), rb = _mm_set1_epi64x(int64_t(rightB));
    const __m128i second = _mm_set_epi64x(-1, 0);  // the lanes of the pair's second pixel
    const __m128i stepA = _mm_sub_epi16(ra, la), stepB = _mm_sub_epi16(rb, lb);
    // Position weights: ca(dx) = 4 left + dx (right - left).
    const __m128i a01 = _mm_add_epi16(_mm_slli_epi16(la, 2), _mm_and_si128(stepA, second));
    const __m128i b01 = _mm_add_epi16(_mm_slli_epi16(lb, 2), _mm_and_si128(stepB, second));
    const __m128i a23 = _mm_add_epi16(a01, _mm_slli_epi16(stepA, 1));
    const __m128i b23 = _mm_add_epi16(b01, _mm_slli_epi16(stepB, 1));
    const uint32_t low = values4 & 0xF, high = values4 >> 4;
    const __m128i m01 = t.weights[modeLeft][low], m23 = t.weights[modeRight][high];
    const __m128i v01 = _mm_add_epi16(_mm_slli_epi16(a01, 3), _mm_mullo_epi16(m01, _mm_sub_epi16(b01, a01)));
    const __m128i v23 = _mm_add_epi16(_mm_slli_epi16(a23, 3), _mm_mullo_epi16(m23, _mm_sub_epi16(b23, a23)));
    const __m128i mask = _mm_set_epi64x(int64_t(t.alpha[modeRight][high]), int64_t(t.alpha[modeLeft][low]));
    const __m128i bytes = _mm_packus_epi16(ToBytes(v01), ToBytes(v23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(bytes, mask));
}
#endif

// Decodes every cell between four block centres: P top-left, Q top-right,
// R bottom-left, S bottom-right; the cell's pixels lie within these blocks.
template <uint32_t kBw>
bool DecodeCells(const Image& image, const Geometry& g, uint32_t width, uint32_t height, uint8_t* rgba) {
    constexpr uint32_t kHalfW = kBw / 2;
    // Colours are weighted by bw × 4 for the position and 8 for the modulation,
    // so a channel's weighted value lies in [0, 31 × scale] (alpha: 15 × scale)
    // and tables turn it into its byte.
    constexpr uint32_t kScale = kBw * kBlockHeight * 8;
    constexpr uint32_t kMaxColour = 31 * kScale, kMaxAlpha = 15 * kScale;
    struct Tables {
        uint8_t colour[kMaxColour + 1];
        uint8_t alpha[kMaxAlpha + 1];
        Tables() {
            for (uint32_t v = 0; v <= kMaxColour; ++v) colour[v] = uint8_t((v * 255 + kMaxColour / 2) / kMaxColour);
            for (uint32_t v = 0; v <= kMaxAlpha; ++v) alpha[v] = uint8_t((v * 255 + kMaxAlpha / 2) / kMaxAlpha);
        }
    };
    static const Tables tables;
    const uint8_t* const toColour = tables.colour;
    const uint8_t* const toAlpha = tables.alpha;
#if defined(__SSE2__)
    const Row4Tables& row4 = Row4();
#endif

    // Rows of decoded blocks: row 0 kept for the wrap at the bottom, the others
    // alternating in two slots.
    std::unique_ptr<Block[]> rows(new (std::nothrow) Block[size_t(g.blocksX) * 3]);
    if (!rows) return false;
    auto decodeRow = [&](uint32_t by, Block* row) {
        for (uint32_t bx = 0; bx < g.blocksX; ++bx) {
            Block& b = row[bx];
            image.Fetch(bx, by, b.modulation, b.colour);
            b.a = Pack(UnpackColourA(b.colour));
            b.b = Pack(UnpackColourB(b.colour));
        }
    };
    Block* const first = rows.get();
    decodeRow(0, first);
    const uint32_t wMask = g.paddedWidth - 1, hMask = g.paddedHeight - 1;
    for (uint32_t cy = 0; cy < g.blocksY; ++cy) {
        const Block* top = cy == 0 ? first : rows.get() + size_t(g.blocksX) * (1 + (cy & 1));
        const Block* bottom = first;
        if (cy + 1 < g.blocksY) {
            Block* slot = rows.get() + size_t(g.blocksX) * (1 + ((cy + 1) & 1));
            decodeRow(cy + 1, slot);
            bottom = slot;
        }
        for (uint32_t cx = 0; cx < g.blocksX; ++cx) {
            const uint32_t nx = (cx + 1) & (g.blocksX - 1);
            const Block& p = top[cx];
            const Block& q = top[nx];
            const Block& r = bottom[cx];
            const Block& s = bottom[nx];
            // The left and right ends of the cell's rows, weighted by height, move
            // one step per row as the colours along a row do (see below).
            uint64_t leftA = p.a * kBlockHeight, rightA = q.a * kBlockHeight;
            uint64_t leftB = p.b * kBlockHeight, rightB = q.b * kBlockHeight;
            for (uint32_t dy = 0; dy < uint32_t(kBlockHeight); ++dy, leftA = leftA - p.a + r.a,
                          rightA = rightA - q.a + s.a, leftB = leftB - p.b + r.b, rightB = rightB - q.b + s.b) {
                const uint32_t py = (cy * kBlockHeight + kBlockHeight / 2 + dy) & hMask;
                if (py >= height) continue;
                const uint32_t ly = (kBlockHeight / 2 + dy) & 3;
                const Block& ownerLeft = dy < 2 ? p : r;
                const Block& ownerRight = dy < 2 ? q : s;
                uint8_t* line = rgba + uint64_t(py) * width * 4;
                // Along the row the weights move one step from left to right:
                // ca(dx + 1) = ca(dx) - left + right, and no lane ever goes below
                // zero on the way (ca(dx) holds at least one left while dx < bw).
                uint64_t ca = leftA * kBw, cb = leftB * kBw;
                const uint32_t x0 = cx * kBw + kHalfW;
                // 4 bpp: the row's four 2-bit values, left block's right half first,
                // and the mode of each half.
                const uint32_t values4 = kBw == 4 ? ((ownerLeft.modulation >> (8 * ly + 4)) & 0xF) |
                                                        ((ownerRight.modulation >> (8 * ly)) & 0xF) << 4
                                                  : 0;
                const uint32_t modeLeft = ownerLeft.colour & 1, modeRight = ownerRight.colour & 1;
                const bool inside = x0 + kBw <= width;  // no wrap and no cut: the common case
#if defined(__SSE2__)
                if (kBw == 4 && inside) {
                    StoreRow4(row4, line + uint64_t(x0) * 4, leftA, rightA, leftB, rightB, values4,
                              modeLeft, modeRight);
                    continue;
                }
#endif
                for (uint32_t dx = 0; dx < kBw; ++dx, ca = ca - leftA + rightA, cb = cb - leftB + rightB) {
                    const uint32_t px = inside ? x0 + dx : (x0 + dx) & wMask;
                    if (!inside && px >= width) continue;
                    uint32_t m, alphaMask = 0xFF;
                    if (kBw == 4) {
                        const uint32_t v = (values4 >> (2 * dx)) & 3;
                        const uint32_t mode = dx < kHalfW ? modeLeft : modeRight;
                        m = kWeights4[mode][v];
                        alphaMask = kAlphaMask4[mode][v];
                    } else {
                        const Block& owner = dx < kHalfW ? ownerLeft : ownerRight;
                        const uint32_t lx = (kHalfW + dx) & (kBw - 1);
                        m = uint32_t(image.Weight2(owner.modulation, owner.colour, px, py, lx, ly));
                    }
                    // ca × (8 - m) + cb × m, in one multiply: lanes may go negative
                    // on the way, but the packed number is exact and its final
                    // lanes lie in range.
                    const uint64_t value = (ca << 3) + uint64_t(m) * (cb - ca);
                    const uint32_t pixel = uint32_t(toColour[value & 0xFFFF]) |
                                           uint32_t(toColour[(value >> 16) & 0xFFFF]) << 8 |
                                           uint32_t(toColour[(value >> 32) & 0xFFFF]) << 16 |
                                           uint32_t(toAlpha[value >> 48] & alphaMask) << 24;
                    StorePixel(line + uint64_t(px) * 4, pixel);
                }
            }
        }
    }
    return true;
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
    if (uint64_t(width) * height > kPVRTCMaxOutputBytes / 4) return false;  // also keeps sides < 2^30
    if (DataSize(width, height, twoBitMode) > dataSize) return false;
    const Geometry g = MakeGeometry(width, height, twoBitMode);
    Image image;
    if (!image.Init(data, g)) return false;
    return twoBitMode ? DecodeCells<8>(image, g, width, height, rgba)
                      : DecodeCells<4>(image, g, width, height, rgba);
}

}  // namespace Platform
}  // namespace Tarvex
