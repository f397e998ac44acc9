// Resampling (2 × 2 box filter), quarter turns and flips of packed images of
// any number of bytes per pixel; every byte of a pixel is treated alike.
#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Averages four pixels byte by byte, rounding down.
inline void Average4(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
                     uint8_t* out, uint32_t bpp) {
    for (uint32_t k = 0; k < bpp; ++k) out[k] = uint8_t((a[k] + b[k] + c[k] + d[k]) >> 2);
}

// Halves a row pair of 4-byte pixels, four output pixels at a time, with the
// same bits as Average4; the output pixels done (a multiple of four).
inline uint32_t HalveRowRGBA(const uint8_t* top, const uint8_t* bottom, uint8_t* out, uint32_t width) {
    const __m128i zero = _mm_setzero_si128();
    // Sums of the two pixels in each half of eight 16-bit lanes, in the low half.
    auto pairSums = [zero](__m128i t, __m128i b, bool high) {
        const __m128i v = high ? _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero))
                               : _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
        return _mm_add_epi16(v, _mm_srli_si128(v, 8));
    };
    uint32_t i = 0;
    for (; i + 4 <= width; i += 4) {
        const uint8_t* t = top + size_t(i) * 8;
        const uint8_t* b = bottom + size_t(i) * 8;
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
        const __m128i p01 = _mm_unpacklo_epi64(pairSums(t0, b0, false), pairSums(t0, b0, true));
        const __m128i p23 = _mm_unpacklo_epi64(pairSums(t1, b1, false), pairSums(t1, b1, true));
        const __m128i packed = _mm_packus_epi16(_mm_srli_epi16(p01, 2), _mm_srli_epi16(p23, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 4), packed);
    }
    return i;
}

// Truncated coordinate of a scaled position, clamped to 0..last. Above 2^24
// float(last) may round up past last, so the integer is clamped again.
inline uint32_t ClampedIndex(float position, uint32_t last) {
    const uint32_t index = uint32_t(std::min(std::max(position, 0.0f), float(last)));
    return index < last ? index : last;
}

}  // namespace

void ImageUtils::Resample(uint32_t srcWidth, uint32_t srcHeight, uint32_t bytesPerPixel,
                          const uint8_t* src, uint32_t dstWidth, uint32_t dstHeight, uint8_t* dst,
                          uint32_t srcPitch) {
    if (!src || !dst || srcWidth == 0 || srcHeight == 0 || dstWidth == 0 || dstHeight == 0 ||
        bytesPerPixel == 0)
        return;
    const size_t pitchBytes = size_t(std::max(srcPitch, srcWidth)) * bytesPerPixel;
    const size_t bpp = bytesPerPixel;
    if (uint64_t(dstWidth) * 2 == srcWidth && uint64_t(dstHeight) * 2 == srcHeight) {
        // Exact halving: integer average of each 2 × 2 block (mip-map chains).
        for (uint32_t j = 0; j < dstHeight; ++j) {
            const uint8_t* top = src + size_t(2 * j) * pitchBytes;
            const uint8_t* bottom = top + pitchBytes;
            uint8_t* out = dst + size_t(j) * dstWidth * bpp;
            uint32_t i = bytesPerPixel == 4 ? HalveRowRGBA(top, bottom, out, dstWidth) : 0;
            for (out += size_t(i) * bpp; i < dstWidth; ++i, out += bpp) {
                const size_t x = size_t(2 * i) * bpp;
                Average4(top + x, top + x + bpp, bottom + x, bottom + x + bpp, out, bytesPerPixel);
            }
        }
        return;
    }
    // Any other ratio: a 2 × 2 box anchored at the scaled position, clamped at the
    // last column and row. Scale factors and positions are single precision.
    const float sx = float(srcWidth) / float(dstWidth);
    const float sy = float(srcHeight) / float(dstHeight);
    for (uint32_t j = 0; j < dstHeight; ++j) {
        const float fy = float(j) * sy;
        const uint8_t* row0 = src + ClampedIndex(fy, srcHeight - 1) * pitchBytes;
        const uint8_t* row1 = src + ClampedIndex(fy + 1.0f, srcHeight - 1) * pitchBytes;
        uint8_t* out = dst + size_t(j) * dstWidth * bpp;
        for (uint32_t i = 0; i < dstWidth; ++i, out += bpp) {
            const float fx = float(i) * sx;
            const size_t x0 = ClampedIndex(fx, srcWidth - 1) * bpp;
            const size_t x1 = ClampedIndex(fx + 1.0f, srcWidth - 1) * bpp;
            Average4(row0 + x0, row0 + x1, row1 + x1, row1 + x0, out, bytesPerPixel);
        }
    }
}

void ImageUtils::Rotate(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels,
                        bool counterClockwise) {
    const size_t bytes = size_t(width) * height * bytesPerPixel;
    if (!pixels || bytes == 0) return;
    uint8_t* copy = static_cast<uint8_t*>(TVX_MALLOC(bytes, kMemTagTextures));
    if (!copy) return;
    std::memcpy(copy, pixels, bytes);
    const size_t bpp = bytesPerPixel;
    // Output row r (0 .. width-1), column c (0 .. height-1).
    for (uint32_t r = 0; r < width; ++r) {
        uint8_t* out = pixels + size_t(r) * height * bpp;
        for (uint32_t c = 0; c < height; ++c, out += bpp) {
            const size_t inRow = counterClockwise ? c : height - 1 - c;
            const size_t inCol = counterClockwise ? width - 1 - r : r;
            std::memcpy(out, copy + (inRow * width + inCol) * bpp, bpp);
        }
    }
    TVX_FREE(copy, bytes);
}

void ImageUtils::Flip(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels,
                      bool rows) {
    if (!pixels || width == 0 || height == 0 || bytesPerPixel == 0) return;
    const size_t bpp = bytesPerPixel;
    const size_t rowBytes = size_t(width) * bpp;
    if (rows) {
        // Swap rows pairwise in place; no copy of the image is needed.
        for (uint32_t y = 0; y < height / 2; ++y) {
            std::swap_ranges(pixels + y * rowBytes, pixels + (y + 1) * rowBytes,
                             pixels + (height - 1 - y) * rowBytes);
        }
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + y * rowBytes;
        for (uint32_t x = 0; x < width / 2; ++x) {
            std::swap_ranges(row + x * bpp, row + (x + 1) * bpp, row + (width - 1 - x) * bpp);
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
