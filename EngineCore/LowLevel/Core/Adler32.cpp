#include "EngineCore/LowLevel/Core/Adler32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kBase = 65521;
// Most bytes between two reductions that keep both sums inside 32 bits.
constexpr size_t kMaxRun = 5552;

#if defined(__x86_64__)
constexpr size_t kBlock = 32;

// 32 bytes per step: the byte sum by a sum of absolute differences against
// zero, the weighted sum (weights 32 down to 1, the bytes' distance from the
// block's end) by multiply-adds; the first sum's part in the second, 32 times
// the first sum at each block's start, is gathered in `prefix` and added once.
__attribute__((target("avx2"))) uint32_t UpdateWide(uint32_t adler, const uint8_t* p, size_t length) {
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                             16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    size_t blocks = length / kBlock;
    while (blocks) {
        size_t n = std::min(blocks, kMaxRun / kBlock);
        blocks -= n;
        __m256i prefix = _mm256_setr_epi32(int(s1 * uint32_t(n)), 0, 0, 0, 0, 0, 0, 0);
        __m256i sum1 = zero;
        __m256i sum2 = _mm256_setr_epi32(int(s2), 0, 0, 0, 0, 0, 0, 0);
        do {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            prefix = _mm256_add_epi32(prefix, sum1);
            sum1 = _mm256_add_epi32(sum1, _mm256_sad_epu8(bytes, zero));
            sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
            p += kBlock;
        } while (--n);
        sum2 = _mm256_add_epi32(sum2, _mm256_slli_epi32(prefix, 5));
        alignas(32) uint32_t lanes1[8], lanes2[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes1), sum1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes2), sum2);
        uint64_t t1 = s1, t2 = 0;
        for (int i = 0; i < 8; ++i) {
            t1 += lanes1[i];
            t2 += lanes2[i];
        }
        s1 = uint32_t(t1 % kBase);
        s2 = uint32_t(t2 % kBase);
    }
    return uint32_t(adler32_z(s2 << 16 | s1, p, length % kBlock));
}

const bool kHasWide = __builtin_cpu_supports("avx2");
#endif

}  // namespace

uint32_t Adler32::Update(uint32_t adler, const void* data, size_t length) {
    if (length == 0 || !data) return adler;
    const uint8_t* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
    if (length >= 64 && kHasWide) return UpdateWide(adler, p, length);
#endif
    return uint32_t(adler32_z(adler, p, length));
}

}  // namespace EngineCore
}  // namespace Tarvex
