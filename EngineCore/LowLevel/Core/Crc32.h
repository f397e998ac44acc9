// Crc32: the standard CRC-32 (CRC-32/ISO-HDLC, the one of zlib, PNG and Ethernet).
//
// The engine keys names with it (joints, channels, scenes, translations), checks
// pack tables and entries with it and fingerprints files. Results are those of the
// byte-wise definition: reflected polynomial 0x04C11DB7, register preset to
// 0xFFFFFFFF, result XORed with 0xFFFFFFFF, so zero bytes hash to 0.
//
// The byte lookup table (used for C strings, which are short names) is built at
// compile time, so a CRC asked for before Init is right all the same; byte runs
// under 64 bytes go through eight such tables, eight bytes a step, and longer
// ones through a carry-less-multiply kernel where the processor has one and
// zlib's word-wise kernel otherwise. Every function is reentrant and takes no
// lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class Crc32 {
public:
    // Kept for the kernel's start-up sequence; the table needs no run-time work.
    static void Init() {}

    // CRC-32 of `length` bytes at `data`; 0 for length 0.
    static uint32_t Compute(uint32_t length, const void* data);
    // Goes on from the CRC-32 `crc` of earlier bytes (0 to start) over `length`
    // more: Update(Update(0, a), b) is the CRC-32 of a followed by b.
    static uint32_t Update(uint32_t crc, const void* data, size_t length);
    // CRC-32 of a C string's bytes without its terminator; 0 for null or "".
    static inline uint32_t Compute(const char* text) {
        if (!text) return 0;
        uint32_t crc = 0xFFFFFFFFu;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
            crc = aCrc32Table[(crc ^ *p) & 0xFFu] ^ (crc >> 8);
        return crc ^ 0xFFFFFFFFu;
    }

    // Entry i is the CRC register after feeding the byte i.
    static const std::array<uint32_t, 256> aCrc32Table;

private:
    Crc32() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
