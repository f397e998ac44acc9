/*
 * Turns ETC1 blocks into RGBA pixels. Decompress checks the sizes, then walks the blocks in stored
 * order, has DecodeBlock fill a 4 × 4 scratch block for each, and copies out the part that lies
 * inside the image. No state is kept between calls.
 */
#include "EngineCore/LowLevel/Core/ETC1Decoder.h"

namespace Tarvex {
namespace Platform {

namespace {

constexpr uint64_t kMaxOutputBytes = uint64_t(1) << 30;

// Intensity modifiers per table: the small and the large step.
constexpr int kModifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},   {13, 42},
                                  {18, 60}, {24, 80}, {33, 106}, {47, 183}};

inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
// Repeats the top bits in the low ones so that the full range is reached: 4-bit 15 gives 255 and
// 10 gives 170; in Expand5, 31 gives 255 and 16 gives 132.
inline int Expand4(uint32_t v) { return int((v << 4) | v); }
inline int Expand5(uint32_t v) { return int((v << 3) | (v >> 2)); }

// Decodes one block into a 4 × 4 array of R,G,B,A pixels, row by row.
void DecodeBlock(const uint8_t* b, uint8_t out[16][4]) {
    const uint32_t hi = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    const uint32_t lo = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
    int base[2][3];
    if (hi & 2) {  // differential: 5-bit colour and a signed 3-bit difference
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t shift = 27 - 8 * ch;
            const uint32_t c = (hi >> shift) & 0x1F;
            int delta = int((hi >> (shift - 3)) & 7);
            // Two's complement in three bits: 6 means -2, so a 5-bit colour of 16 makes the second
            // half's colour 14.
            if (delta >= 4) delta -= 8;
            base[0][ch] = Expand5(c);
            base[1][ch] = Expand5(uint32_t(int(c) + delta) & 0x1F);
        }
    } else {  // individual: two 4-bit colours
        for (int ch = 0; ch < 3; ++ch) {
            base[0][ch] = Expand4((hi >> (28 - 8 * ch)) & 0xF);
            base[1][ch] = Expand4((hi >> (24 - 8 * ch)) & 0xF);
        }
    }
    const int table[2] = {int((hi >> 5) & 7), int((hi >> 2) & 7)};
    const bool flip = (hi & 1) != 0;  // halves are 4 × 2 (top, bottom) instead of 2 × 4
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int half = flip ? (y >= 2) : (x >= 2);
            // Pixel x = 2, y = 1 has index 9: its low bit is bit 9 of lo, its high bit is bit 25,
            // and it lands in out[6]. The low bit picks the step size, the high bit the sign.
            const int bit = x * 4 + y;  // pixel indices run down the columns
            const int msb = (lo >> (16 + bit)) & 1, lsb = (lo >> bit) & 1;
            int modifier = kModifiers[table[half]][lsb];
            if (msb) modifier = -modifier;
            uint8_t* p = out[y * 4 + x];
            for (int ch = 0; ch < 3; ++ch) p[ch] = Clamp255(base[half][ch] + modifier);
            p[3] = 255;
        }
    }
}

}  // namespace

bool ETC1Decoder::Decompress(const uint8_t* data, size_t dataSize, uint32_t width,
                             uint32_t height, uint8_t* rgba) {
    if (!data || !rgba || width == 0 || height == 0) return false;
    // Must come before DataSize: with both sides nonzero, this cap holds each to 2^28, so the
    // 32-bit width + 3 and height + 3 cannot wrap.
    if (uint64_t(width) * height > kMaxOutputBytes / 4) return false;
    if (DataSize(width, height) > dataSize) return false;
    const uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    uint8_t block[16][4];
    for (uint32_t by = 0; by < blocksY; ++by) {
        for (uint32_t bx = 0; bx < blocksX; ++bx, data += 8) {
            DecodeBlock(data, block);
            // Edge blocks are decoded whole but clipped here: at width 5 the second block supplies
            // only its first column.
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y) {
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x) {
                    uint8_t* p = rgba + (uint64_t(by * 4 + y) * width + bx * 4 + x) * 4;
                    for (int ch = 0; ch < 4; ++ch) p[ch] = block[y * 4 + x][ch];
                }
            }
        }
    }
    return true;
}

}  // namespace Platform
}  // namespace Tarvex
