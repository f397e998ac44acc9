#include "EngineCore/LowLevel/Core/Crc32.h"

#include <zlib.h>

#include <cassert>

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

}  // namespace

const std::array<uint32_t, 256> Crc32::aCrc32Table = kTable;

uint32_t Crc32::Compute(uint32_t length, const void* data) {
    if (length == 0) return 0;
    assert(data);
    if (!data) return 0;
    // zlib's kernel folds several words per step and is never slower than the
    // byte table, even on a few bytes; its results are the byte-wise ones.
    return static_cast<uint32_t>(crc32(0uL, static_cast<const Bytef*>(data), length));
}

}  // namespace EngineCore
}  // namespace Tarvex
