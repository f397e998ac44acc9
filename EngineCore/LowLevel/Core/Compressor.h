// Compressor: whole-block compression.
//
// zlib streams (header, deflate data, Adler-32) at the best level are the format of
// compressed file blocks and of newer packs; older packs hold UCL NRV2B blocks,
// which are only decompressed here (8-bit bit buffer, safe form).
//
// Sizes are 32-bit. The destination size is in/out: in, the room available; out,
// the bytes produced. Decompressors never read past the source or write past the
// room, and accept a block only when it ends exactly at the end of the source and
// fits the room; a refusal is logged and answers false. Reentrant, no shared state.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Tarvex {
namespace EngineCore {

class Compressor {
public:
    // zlib compress2 at level 9; false when the room is too small or memory short.
    static bool CompressZLIB(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                             uint32_t* destinationSize);
    // Decodes one whole zlib stream; false (with the bytes produced in
    // *destinationSize) for a damaged or truncated stream, trailing bytes, or
    // too little room. A stream that decodes to less than the room is accepted:
    // callers that expect an exact size compare *destinationSize.
    static bool DecompressZLIB(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                               uint32_t* destinationSize);
    // Decodes an NRV2B block; true only when its end marker is reached exactly at
    // the end of the source. *destinationSize is the bytes produced in every case.
    static bool DecompressUCL(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                              uint32_t* destinationSize);
    // No longer supported: logs a warning and produces nothing.
    static bool CompressUCL(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                            uint32_t* destinationSize);

    // Buffer forms: the result is appended to `destination`, whose used bytes stay
    // as they were on failure. The decompressors accept only a block that decodes
    // to exactly `expectedSize` bytes (a short block is logged and refused).
    static bool CompressZLIB(const uint8_t* source, uint32_t sourceLength, Buffer& destination);
    static bool DecompressZLIB(const uint8_t* source, uint32_t sourceLength, uint32_t expectedSize,
                               Buffer& destination);
    static bool DecompressUCL(const uint8_t* source, uint32_t sourceLength, uint32_t expectedSize,
                              Buffer& destination);

    // Room that CompressZLIB needs at most for `sourceLength` bytes; 0 when that
    // would not fit in 32 bits.
    static uint32_t CompressBoundZLIB(uint32_t sourceLength);

private:
    using Decoder = bool (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t*);
    static bool DecompressInto(Decoder decoder, const char* kind, const uint8_t* source,
                               uint32_t sourceLength, uint32_t expectedSize, Buffer& destination);
    Compressor() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
