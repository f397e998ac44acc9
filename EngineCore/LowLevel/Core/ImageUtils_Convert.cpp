// Pixel-layout conversion, R5G6B5 packing and the alpha-blending copy.
#include <cassert>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "EngineCore/LowLevel/Core/ImageUtils.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr int kOpaque = -1;  // output byte index meaning "alpha 255"

// Converts n pixels of SB bytes into pixels of DB bytes, output byte k taken from
// source byte Ik (or 255 for kOpaque). Each pixel is read whole before any of its
// bytes is written, and growing conversions run from the last pixel back, so the
// result is the same when src == dst.
template <int SB, int DB, int I0, int I1, int I2, int I3>
void ConvertPixels(uint64_t n, const uint8_t* src, uint8_t* dst) {
    auto one = [](const uint8_t* s, uint8_t* d) {
        // This local copy lets s and d be the same address: a red/blue exchange would otherwise
        // read a byte it had just overwritten.
        uint8_t p[4];
        for (int k = 0; k < SB; ++k) p[k] = s[k];
        const int idx[4] = {I0, I1, I2, I3};
        // When DB is 3 the loop stops before idx[3], so the 0 passed as I3 for three-byte targets
        // is a filler and selects nothing.
        for (int k = 0; k < DB; ++k) d[k] = idx[k] == kOpaque ? 255 : p[idx[k]];
    };
    // In place with n = 2 and 3 to 4 bytes, pixel 1 reads bytes 3 to 5 and writes 4 to 7, then
    // pixel 0 reads 0 to 2 and writes 0 to 3. Going forward, pixel 0 would overwrite byte 3 before
    // pixel 1 had read it.
    if (DB > SB) {
        for (uint64_t i = n; i-- > 0;) one(src + i * SB, dst + i * DB);
    } else {
        // With equal or shrinking pixels the write position never passes the read position, so
        // forward order keeps unread input intact.
        for (uint64_t i = 0; i < n; ++i) one(src + i * SB, dst + i * DB);
    }
}

// Target layout family: 1, 2, 3 (and 4), 5 (and 6), 7 (and 8), 9 (and 10).
int TargetFamily(uint32_t format) {
    // Formats paired here share one byte layout, so Convert needs a single case per pair. A result
    // of 0 makes Convert return false.
    switch (format) {
        case 1: return 1;
        case 2: return 2;
        case 3: case 4: return 3;
        case 5: case 6: return 5;
        case 7: case 8: return 7;
        case 9: case 10: return 9;
        default: return 0;
    }
}

// Source layout family; 4, 5 and 6 are targets only.
int SourceFamily(uint32_t format) {
    // A target-only format yields 0 here, so Convert refuses it as a source even when the
    // destination has the same format.
    switch (format) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        case 7: case 8: return 7;
        case 9: case 10: return 9;
        default: return 0;
    }
}

// Channels are held as int so that the products in BitBlt are not cut to 8 bits; the values
// themselves stay within 0 to 255.
struct Rgba {
    int r, g, b, a;
};

// A format without alpha reads as fully opaque, so BitBlt copies a B,G,R source outright and
// treats a B,G,R destination as a solid background.
inline Rgba ReadBlitPixel(ImageUtils::PixelFormat format, const uint8_t* p) {
    switch (format) {
        case ImageUtils::kPixelFormatBGR: return {p[2], p[1], p[0], 255};
        case ImageUtils::kPixelFormatRGBA: return {p[0], p[1], p[2], p[3]};
        case ImageUtils::kPixelFormatBGRA: return {p[2], p[1], p[0], p[3]};
        default: return {0, 0, 0, 0};
    }
}

// BitBlt takes 0 as "not supported" and returns early. A format added here also needs a case in
// ReadBlitPixel and a store in BitBlt's final switch.
inline uint32_t BlitPixelSize(ImageUtils::PixelFormat format) {
    switch (format) {
        case ImageUtils::kPixelFormatBGR: return 3;
        case ImageUtils::kPixelFormatRGBA:
        case ImageUtils::kPixelFormatBGRA: return 4;
        default: return 0;
    }
}

// The weights t and u add up to about 1 and the cast truncates, so blending two equal values could
// come out one too low. Returning s directly keeps a flat colour unchanged.
inline int BlendChannel(int s, int d, float t, float u) {
    return s == d ? s : static_cast<int>(float(s) * t + float(d) * u);
}

// Four-byte pixels with their first and third bytes exchanged, one at a time.
void SwapRedBlueScalar(const uint8_t* __restrict from, uint8_t* __restrict to, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        // Going through memcpy lets both buffers have any alignment.
        uint32_t p;
        std::memcpy(&p, from + i * 4, 4);
        // Bytes 10 20 30 40 (hex) load as 0x40302010 on a little-endian processor. The mask keeps
        // 0x40002000, the shifts move 0x10 up and 0x30 down, and 0x40102030 stores as 30 20 10 40.
        p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
        std::memcpy(to + i * 4, &p, 4);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per byte shuffle: the masks and shifts above cost about six
// operations a pixel, which made the exchange, not the memory, the cost of a
// pixel map upload or a 32-bit texture load.
__attribute__((target("ssse3"))) void SwapRedBlueShuffle(const uint8_t* __restrict from, uint8_t* __restrict to,
                                                         uint64_t count) {
    // Entry k names the source byte that lands in output byte k, so 2, 1, 0, 3 exchanges first and
    // third and leaves the fourth alone.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    uint64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * 4), _mm_shuffle_epi8(p, order));
    }
    // The remaining zero to three pixels go through the scalar loop, because another 16-byte load
    // or store would run past the buffers.
    SwapRedBlueScalar(from + i * 4, to + i * 4, count - i);
}

// Eight pixels per shuffle where the processor has AVX2.
__attribute__((target("avx2"))) void SwapRedBlueWideShuffle(const uint8_t* __restrict from, uint8_t* __restrict to,
                                                            uint64_t count) {
    // The 256-bit shuffle works on each 128-bit half separately, so the second half repeats
    // indices 0 to 15 instead of continuing with 16 to 31.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                           10, 9, 8, 11, 14, 13, 12, 15);
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i * 4), _mm256_shuffle_epi8(p, order));
    }
    // Clears the upper register halves before other code runs, which avoids the cost of mixing AVX
    // and older SSE instructions.
    _mm256_zeroupper();
    // For count = 19 the loop handles 16 pixels and this call the last 3.
    SwapRedBlueScalar(from + i * 4, to + i * 4, count - i);
}

// Both flags are set once during static initialisation. A call made before that sees false and
// takes the scalar path, which gives the same bytes.
const bool kHasByteShuffle = __builtin_cpu_supports("ssse3");
const bool kHasWideByteShuffle = __builtin_cpu_supports("avx2");
#endif

}  // namespace

// Here count is in pixels of four bytes, and the two ranges must not overlap: the helpers take
// __restrict pointers, so unlike Convert this cannot work in place. The assert checks that only in
// builds that keep asserts.
void ImageUtils::SwapRedBlue32(const uint8_t* src, uint8_t* dst, uint64_t count) {
    assert(count == 0 || (src && dst && (src + count * 4 <= dst || dst + count * 4 <= src)));
#if defined(__x86_64__) || defined(__i386__)
    // The widest version is tried first; all three produce identical output, so the choice affects
    // speed alone.
    if (kHasWideByteShuffle) return SwapRedBlueWideShuffle(src, dst, count);
    if (kHasByteShuffle) return SwapRedBlueShuffle(src, dst, count);
#endif
    SwapRedBlueScalar(src, dst, count);
}

bool ImageUtils::Convert(uint32_t width, uint32_t height, const uint8_t* src,
                         PixelFormat srcFormat, uint8_t* dst, PixelFormat dstFormat) {
    // An empty image counts as a failure here, not as a successful conversion of nothing.
    if (!src || !dst || width == 0 || height == 0) return false;
    const int from = SourceFamily(srcFormat);
    const int to = TargetFamily(dstFormat);
    if (from == 0 || to == 0) return false;
    // Widening before the multiplication keeps the pixel count from wrapping at 32 bits.
    const uint64_t n = uint64_t(width) * height;
    // Families 1 and 2 have three bytes per pixel, the others four. memmove also allows the two
    // buffers to overlap partly, which the pixel loops below do not.
    if (from == to) {
        const uint64_t bytes = n * (from <= 2 ? 3 : 4);
        if (src != dst) std::memmove(dst, src, bytes);
        return true;
    }
    // Family numbers are below 16, so from * 16 + to is unique for each pair: R,G,B,A to B,G,R,A
    // is 3 * 16 + 5 = 53. Template arguments after the two sizes are source byte positions in
    // output order.
    switch (from * 16 + to) {
        // From R,G,B.
        case 1 * 16 + 2: ConvertPixels<3, 3, 2, 1, 0, 0>(n, src, dst); return true;
        case 1 * 16 + 3: ConvertPixels<3, 4, 0, 1, 2, kOpaque>(n, src, dst); return true;
        case 1 * 16 + 5: ConvertPixels<3, 4, 2, 1, 0, kOpaque>(n, src, dst); return true;
        // The alpha-first targets put the constant 255 in output byte 0 and shift the colours up
        // by one.
        case 1 * 16 + 7: ConvertPixels<3, 4, kOpaque, 0, 1, 2>(n, src, dst); return true;
        case 1 * 16 + 9: ConvertPixels<3, 4, kOpaque, 2, 1, 0>(n, src, dst); return true;
        // From B,G,R.
        case 2 * 16 + 1: ConvertPixels<3, 3, 2, 1, 0, 0>(n, src, dst); return true;
        case 2 * 16 + 3: ConvertPixels<3, 4, 2, 1, 0, kOpaque>(n, src, dst); return true;
        case 2 * 16 + 5: ConvertPixels<3, 4, 0, 1, 2, kOpaque>(n, src, dst); return true;
        case 2 * 16 + 7: ConvertPixels<3, 4, kOpaque, 2, 1, 0>(n, src, dst); return true;
        case 2 * 16 + 9: ConvertPixels<3, 4, kOpaque, 0, 1, 2>(n, src, dst); return true;
        // From R,G,B,A.
        case 3 * 16 + 1: ConvertPixels<4, 3, 0, 1, 2, 0>(n, src, dst); return true;
        // Going from four bytes to three drops alpha; colours are neither multiplied by it nor
        // blended.
        case 3 * 16 + 2: ConvertPixels<4, 3, 2, 1, 0, 0>(n, src, dst); return true;
        case 3 * 16 + 5: ConvertPixels<4, 4, 2, 1, 0, 3>(n, src, dst); return true;
        case 3 * 16 + 7: ConvertPixels<4, 4, 3, 0, 1, 2>(n, src, dst); return true;
        case 3 * 16 + 9: ConvertPixels<4, 4, 3, 2, 1, 0>(n, src, dst); return true;
        // From A,R,G,B.
        case 7 * 16 + 1: ConvertPixels<4, 3, 1, 2, 3, 0>(n, src, dst); return true;
        // Alpha sits in source byte 0 for families 7 and 9, so the colour indices run from 1 to 3.
        case 7 * 16 + 2: ConvertPixels<4, 3, 3, 2, 1, 0>(n, src, dst); return true;
        case 7 * 16 + 3: ConvertPixels<4, 4, 1, 2, 3, 0>(n, src, dst); return true;
        case 7 * 16 + 9: ConvertPixels<4, 4, 0, 3, 2, 1>(n, src, dst); return true;
        // From A,B,G,R.
        case 9 * 16 + 1: ConvertPixels<4, 3, 3, 2, 1, 0>(n, src, dst); return true;
        case 9 * 16 + 2: ConvertPixels<4, 3, 1, 2, 3, 0>(n, src, dst); return true;
        case 9 * 16 + 3: ConvertPixels<4, 4, 3, 2, 1, 0>(n, src, dst); return true;
        case 9 * 16 + 7: ConvertPixels<4, 4, 0, 3, 2, 1>(n, src, dst); return true;
        default: return false;  // 7 or 9 to 5 or 6
    }
}

bool ImageUtils::CompressR5G6B5(uint32_t width, uint32_t height, uint32_t srcStride,
                                const uint8_t* src, uint16_t* dst) {
    // srcStride is the distance in bytes between pixels, so the same loop reads three-byte and
    // four-byte input; the output is packed without gaps.
    const uint64_t n = uint64_t(width) * height;
    assert(n == 0 || (src && dst));
    for (uint64_t i = 0; i < n; ++i, src += srcStride) {
        // Red takes bits 11 to 15, green 5 to 10 and blue 0 to 4. For 255, 128, 64 that is 31 <<
        // 11, 32 << 5 and 8, giving 0xFC08.
        dst[i] = static_cast<uint16_t>(((src[0] >> 3) << 11) | ((src[1] >> 2) << 5) | (src[2] >> 3));
    }
    return true;
}

bool ImageUtils::DecompressR5G6B5(uint32_t width, uint32_t height, uint32_t dstStride,
                                  const uint16_t* src, uint8_t* dst) {
    const uint64_t n = uint64_t(width) * height;
    assert(n == 0 || (src && dst));
    for (uint64_t i = 0; i < n; ++i, dst += dstStride) {
        const uint16_t v = src[i];
        // The dropped low bits come back as zero, so 0xFC08 yields 248, 128, 64 and full white
        // yields 248, 252, 248. Only three bytes are written per pixel; with a stride of 4 the
        // fourth keeps its old value.
        dst[0] = static_cast<uint8_t>((v >> 11) << 3);
        dst[1] = static_cast<uint8_t>(((v >> 5) & 0x3F) << 2);
        dst[2] = static_cast<uint8_t>((v & 0x1F) << 3);
    }
    return true;
}

void ImageUtils::BitBlt(uint32_t srcWidth, uint32_t srcHeight, PixelFormat srcFormat,
                        const uint8_t* src, int32_t x, int32_t y, uint32_t dstWidth,
                        uint32_t dstHeight, PixelFormat dstFormat, uint8_t* dst, int32_t) {
    if (!src || !dst || srcHeight == 0) return;
    const uint32_t srcBytes = BlitPixelSize(srcFormat);
    const uint32_t dstBytes = BlitPixelSize(dstFormat);
    // Other formats read as alpha 0 (source: skipped) or store nothing (destination).
    if (srcBytes == 0 || dstBytes == 0) return;
    for (uint32_t i = 0; i < srcHeight; ++i) {
        // Positions compare as unsigned, so negative ones fall outside too.
        const uint32_t row = static_cast<uint32_t>(y) + i;
        if (row >= dstHeight) continue;
        for (uint32_t j = 0; j < srcWidth; ++j) {
            // With x = -2 the first two columns become 0xFFFFFFFE and 0xFFFFFFFF and are skipped;
            // the third wraps to 0 and lands on the left edge.
            const uint32_t col = static_cast<uint32_t>(x) + j;
            if (col >= dstWidth) continue;
            const Rgba s = ReadBlitPixel(srcFormat, src + (uint64_t(i) * srcWidth + j) * srcBytes);
            // A fully transparent source pixel leaves the destination as it is. It also guarantees
            // s.a > 0 below, so o cannot be zero when it is divided by.
            if (s.a == 0) continue;
            uint8_t* d = dst + (uint64_t(row) * dstWidth + col) * dstBytes;
            const Rgba dp = ReadBlitPixel(dstFormat, d);
            Rgba out = s;
            // An opaque source or a fully transparent destination needs no mixing, so the source
            // pixel is stored as is, with its own alpha.
            if (dp.a != 0 && s.a != 255) {
                // This is the share of the destination still visible. For s.a = 128 over dp.a =
                // 255, l = 127 and o = 255, so a source of 200 over 100 gives (200 * 128 + 100 *
                // 127) / 255, stored as 150.
                const int l = (255 - s.a) * dp.a / 255;
                if (l != 0) {
                    // As l is at most 255 - s.a, the combined alpha stays within 255 and fits its
                    // byte.
                    const int o = s.a + l;
                    const float r = 1.0f / float(o);
                    // Dividing by the combined alpha keeps the stored colour unmultiplied, which
                    // the next blit onto this pixel expects.
                    const float t = float(s.a) * r;
                    const float u = float(l) * r;
                    out = {BlendChannel(s.r, dp.r, t, u), BlendChannel(s.g, dp.g, t, u),
                           BlendChannel(s.b, dp.b, t, u), o};
                }
            }
            // A B,G,R destination has nowhere to keep out.a, so its pixels go on reading as opaque
            // in later blits.
            switch (dstFormat) {
                case kPixelFormatBGR:
                    d[0] = uint8_t(out.b), d[1] = uint8_t(out.g), d[2] = uint8_t(out.r);
                    break;
                case kPixelFormatRGBA:
                    d[0] = uint8_t(out.r), d[1] = uint8_t(out.g), d[2] = uint8_t(out.b);
                    d[3] = uint8_t(out.a);
                    break;
                default:  // B,G,R,A
                    d[0] = uint8_t(out.b), d[1] = uint8_t(out.g), d[2] = uint8_t(out.r);
                    d[3] = uint8_t(out.a);
                    break;
            }
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
