// S3TC (DXT1, DXT3, DXT5) block decoding. Endpoints expand without bit
// replication (the brightest is 248, 252, 248) and every interpolated value is
// rounded as stored textures have always been decoded here, so results stay
// byte-exact from one build to the next.
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Assembling values from bytes gives the little-endian result on any processor and at any
// alignment.
inline uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint32_t Read32(const uint8_t* p) { return Read16(p) | (Read16(p + 2) << 16); }

// Builds the four palette colours (R,G,B each) of a colour block.
inline void ColourPalette(const uint8_t* block, bool allowThreeColour, uint8_t palette[4][3]) {
    const uint32_t c0 = Read16(block), c1 = Read16(block + 2);
    // Each endpoint holds 5 bits of red, 6 of green and 5 of blue; the factors 8, 4 and 8 move
    // them to the top of a byte.
    const int e0[3] = {int(c0 >> 11) * 8, int((c0 >> 5) & 0x3F) * 4, int(c0 & 0x1F) * 8};
    const int e1[3] = {int(c1 >> 11) * 8, int((c1 >> 5) & 0x3F) * 4, int(c1 & 0x1F) * 8};
    // In DXT1 the order of the endpoints is itself a flag: c0 > c1 selects four colours, otherwise
    // three plus black. DXT3 and DXT5 pass false and get four colours in either order.
    const bool four = !allowThreeColour || c0 > c1;
    for (int ch = 0; ch < 3; ++ch) {
        palette[0][ch] = uint8_t(e0[ch]);
        palette[1][ch] = uint8_t(e1[ch]);
        if (four) {
            // The added 1 rounds to the nearest third: endpoints 248 and 0 give 497 / 3 = 165 and
            // 249 / 3 = 83.
            palette[2][ch] = uint8_t((2 * e0[ch] + e1[ch] + 1) / 3);
            palette[3][ch] = uint8_t((e0[ch] + 2 * e1[ch] + 1) / 3);
        } else {
            palette[2][ch] = uint8_t((e0[ch] + e1[ch]) / 2);
            // Index 3 becomes plain black. DXT1 output has three bytes per pixel, so the
            // transparency this index can carry is not passed on.
            palette[3][ch] = 0;
        }
    }
}

inline void AlphaPaletteDXT5(uint32_t a0, uint32_t a1, uint8_t alpha[8]) {
    alpha[0] = uint8_t(a0);
    alpha[1] = uint8_t(a1);
    // As with the colours, endpoint order picks the mode: six steps between a0 and a1, or four
    // steps plus fixed 0 and 255. For a0 = 255, a1 = 0 and k = 1 the first gives (6 * 255 + 3) / 7
    // = 219.
    if (a0 > a1) {
        for (uint32_t k = 1; k <= 6; ++k) alpha[k + 1] = uint8_t(((7 - k) * a0 + k * a1 + 3) / 7);
    } else {
        for (uint32_t k = 1; k <= 4; ++k) alpha[k + 1] = uint8_t(((5 - k) * a0 + k * a1 + 2) / 5);
        alpha[6] = 0;
        alpha[7] = 255;
    }
}

enum class Kind { kDXT1, kDXT3, kDXT5 };

// One body serves the three formats, with block and pixel sizes fixed at compile time. Output is
// R,G,B for DXT1 and R,G,B,A for the others, tightly packed, with rows in stored order.
template <Kind K>
bool DecodeLevel(uint16_t width, uint16_t height, const uint8_t* src, uint32_t srcSize,
                 uint8_t* dst) {
    constexpr uint32_t kBlockBytes = K == Kind::kDXT1 ? 8 : 16;
    constexpr uint32_t kPixelBytes = K == Kind::kDXT1 ? 3 : 4;
    // An empty level succeeds before the pointers are looked at, so they may be null in that case.
    if (width == 0 || height == 0) return true;
    if (!src || !dst) return false;
    // The whole level is measured once here, which is why the block loops read src without further
    // bounds checks. Surplus bytes are ignored.
    const uint64_t need = ImageUtils::DXTLevelSize(width, height, kBlockBytes);
    if (need > srcSize) {
        Log::WarningF(Log::kLoadSave, "DXT data too short: %u bytes for %ux%u (%llu needed)",
                      srcSize, unsigned(width), unsigned(height), (unsigned long long)need);
        return false;
    }
    // Sizes round up to whole blocks: a width of 10 takes three, and cols below is then 4, 4 and
    // 2.
    const uint32_t blocksX = (uint32_t(width) + 3) / 4, blocksY = (uint32_t(height) + 3) / 4;
    const size_t rowBytes = size_t(width) * kPixelBytes;
    for (uint32_t by = 0; by < blocksY; ++by) {
        // Clipping rows and columns at the edge keeps the padding pixels of partial blocks out of
        // dst.
        const uint32_t rows = height - by * 4 < 4 ? height - by * 4 : 4;
        for (uint32_t bx = 0; bx < blocksX; ++bx, src += kBlockBytes) {
            const uint32_t cols = width - bx * 4 < 4 ? width - bx * 4 : 4;
            // In the 16-byte formats the first 8 bytes hold alpha and the colour block follows.
            const uint8_t* colour = K == Kind::kDXT1 ? src : src + 8;
            uint8_t palette[4][3];
            ColourPalette(colour, K == Kind::kDXT1, palette);
            const uint32_t indices = Read32(colour + 4);
            uint8_t alpha[8];
            uint64_t alphaBits = 0;
            if (K == Kind::kDXT5) {
                AlphaPaletteDXT5(src[0], src[1], alpha);
                // Bytes 2 to 7 form 48 bits, which is 16 pixels of 3 bits.
                alphaBits = uint64_t(src[2]) | uint64_t(src[3]) << 8 | uint64_t(src[4]) << 16 |
                            uint64_t(src[5]) << 24 | uint64_t(src[6]) << 32 | uint64_t(src[7]) << 40;
            }
            // Blocks come row by row, but their pixels lie on up to four separate output rows, so
            // the start is computed afresh for each block.
            uint8_t* blockOut = dst + size_t(by) * 4 * rowBytes + size_t(bx) * 4 * kPixelBytes;
            for (uint32_t r = 0; r < rows; ++r) {
                uint8_t* out = blockOut + r * rowBytes;
                for (uint32_t k = 0; k < cols; ++k, out += kPixelBytes) {
                    // Two bits per pixel, lowest first: row 1, column 2 is pixel 6 and uses bits
                    // 12 and 13.
                    const uint8_t* c = palette[(indices >> (2 * (4 * r + k))) & 3];
                    out[0] = c[0];
                    out[1] = c[1];
                    out[2] = c[2];
                    if (K == Kind::kDXT3) {
                        // Each block row has its own 16-bit word of four 4-bit alphas. Multiplying
                        // by 17 spreads 0 to 15 over 0 to 255, so 8 becomes 136.
                        out[3] = uint8_t(((Read16(src + 2 * r) >> (4 * k)) & 0xF) * 17);
                    } else if (K == Kind::kDXT5) {
                        // 3-bit indices, row by row: pixel p = 4r + k uses bits 3p..3p+2.
                        out[3] = alpha[(alphaBits >> (3 * (4 * r + k))) & 7];
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace

bool ImageUtils::DecompressDXT1(uint16_t width, uint16_t height, const uint8_t* src,
                                uint32_t srcSize, uint8_t* dst) {
    return DecodeLevel<Kind::kDXT1>(width, height, src, srcSize, dst);
}

bool ImageUtils::DecompressDXT3(uint16_t width, uint16_t height, const uint8_t* src,
                                uint32_t srcSize, uint8_t* dst) {
    return DecodeLevel<Kind::kDXT3>(width, height, src, srcSize, dst);
}

bool ImageUtils::DecompressDXT5(uint16_t width, uint16_t height, const uint8_t* src,
                                uint32_t srcSize, uint8_t* dst) {
    return DecodeLevel<Kind::kDXT5>(width, height, src, srcSize, dst);
}

}  // namespace EngineCore
}  // namespace Tarvex
