#include "EngineCore/LowLevel/Core/Crc32.h"

#include <zlib.h>

#include <cassert>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

constexpr uint32_t Reflect(uint32_t value, int bits) {
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i)
        if (value & (1u << i)) out |= 1u << (bits - 1 - i);
    return out;
}

// Entry i: the bit-reversed byte in the register's top byte, eight steps of the
// MSB-first division, then the register bit-reversed back.
constexpr std::array<uint32_t, 256> BuildTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = Reflect(i, 8) << 24;
        for (int step = 0; step < 8; ++step)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : (reg << 1);
        table[i] = Reflect(reg, 32);
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = BuildTable();
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du, "reflected CRC-32 table");

// Slice k: the register after feeding the byte i followed by k zero bytes, so
// eight bytes fold in with eight independent lookups instead of a chain of
// eight. Slice 0 is the byte table.
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr SliceTables BuildSlices() {
    SliceTables slices{};
    slices[0] = kTable;
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            slices[k][i] = (slices[k - 1][i] >> 8) ^ kTable[slices[k - 1][i] & 0xFFu];
    return slices;
}
constexpr SliceTables kSlices = BuildSlices();

// The register (not inverted) after `length` more bytes, eight at a time: the
// short runs (names, record headers) that a call into zlib would spend as much
// time reaching as computing.
inline uint32_t SliceRegister(uint32_t reg, const uint8_t* p, size_t length) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; length >= 8; p += 8, length -= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= reg;
        reg = kSlices[7][lo & 0xFFu] ^ kSlices[6][(lo >> 8) & 0xFFu] ^ kSlices[5][(lo >> 16) & 0xFFu] ^
              kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFFu] ^ kSlices[2][(hi >> 8) & 0xFFu] ^
              kSlices[1][(hi >> 16) & 0xFFu] ^ kSlices[0][hi >> 24];
    }
#endif
    for (; length; ++p, --length) reg = kTable[(reg ^ *p) & 0xFFu] ^ (reg >> 8);
    return reg;
}

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes per step (four 128-bit lanes, each
// carried 512 bits on), then the lanes into one and that down to 32 bits by a
// Barrett reduction. Constants: x^(k) mod P for the fold distances, reflected.
// `reg` is the running register (not inverted); `length` is a multiple of 16,
// at least 64. Several times faster than the word-wise tables on large runs.

// `acc` carried 128 bits on, plus the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldOnce(__m128i acc, __m128i next, __m128i k) {
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x11), lo), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t FoldRegister(uint32_t reg, const uint8_t* p, size_t length) {
    alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};  // 512 +- 32/64
    alignas(16) static const uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};  // 128 +- 32/64
    alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124ull, 0};                // 64
    alignas(16) static const uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};  // P and its Barrett mu
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(reg)));
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    length -= 64;
    while (length >= 64) {
        const __m128i l1 = _mm_clmulepi64_si128(x1, k, 0x00), l2 = _mm_clmulepi64_si128(x2, k, 0x00);
        const __m128i l3 = _mm_clmulepi64_si128(x3, k, 0x00), l4 = _mm_clmulepi64_si128(x4, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, l1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, l2), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, l3), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, l4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        length -= 64;
    }
    // Four lanes into one, then the 16-byte blocks left.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = FoldOnce(x1, x2, k);
    x1 = FoldOnce(x1, x3, k);
    x1 = FoldOnce(x1, x4, k);
    for (; length >= 16; p += 16, length -= 16)
        x1 = FoldOnce(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k);
    // 128 bits to 64, to 32 plus the reduction.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00), x2);
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return uint32_t(_mm_extract_epi32(x1, 1));
}

const bool kHasFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

// Runs shorter than this take the sliced tables; longer ones the fold (at least
// 64 bytes) or zlib.
constexpr size_t kSliceLimit = 64;

}  // namespace

const std::array<uint32_t, 256> Crc32::aCrc32Table = kTable;

uint32_t Crc32::Compute(uint32_t length, const void* data) {
    if (length == 0) return 0;
    assert(data);
    if (!data) return 0;
    return Update(0, data, length);
}

uint32_t Crc32::Update(uint32_t crc, const void* data, size_t length) {
    if (length == 0 || !data) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (length < kSliceLimit) return ~SliceRegister(~crc, p, length);
#if defined(__x86_64__)
    if (kHasFold) {
        const size_t whole = length & ~size_t(15);
        return ~SliceRegister(FoldRegister(~crc, p, whole), p + whole, length - whole);
    }
#endif
    // Without the multiply, zlib's word-wise kernel for long runs; its results
    // are the byte-wise ones.
    return static_cast<uint32_t>(crc32_z(crc, p, length));
}

}  // namespace EngineCore
}  // namespace Tarvex
