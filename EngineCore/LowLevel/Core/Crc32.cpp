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

// Below this length the table loop beats the call into zlib's wider kernel.
constexpr uint32_t kSmallInput = 64;

}  // namespace

constexpr std::array<uint32_t, 256> kTable = BuildTable();
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du, "reflected CRC-32 table");

const std::array<uint32_t, 256> Crc32::aCrc32Table = kTable;

uint32_t Crc32::Compute(uint32_t length, const void* data) {
    if (length == 0) return 0;
    assert(data);
    if (!data) return 0;
    if (length >= kSmallInput)
        return static_cast<uint32_t>(crc32(0uL, static_cast<const Bytef*>(data), length));

    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    // Four bytes per iteration, then the 0 to 3 left over.
    for (; length >= 4; length -= 4, p += 4) {
        crc = kTable[(crc ^ p[0]) & 0xFFu] ^ (crc >> 8);
        crc = kTable[(crc ^ p[1]) & 0xFFu] ^ (crc >> 8);
        crc = kTable[(crc ^ p[2]) & 0xFFu] ^ (crc >> 8);
        crc = kTable[(crc ^ p[3]) & 0xFFu] ^ (crc >> 8);
    }
    for (; length; --length, ++p) crc = kTable[(crc ^ *p) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace EngineCore
}  // namespace Tarvex
