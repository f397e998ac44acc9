// Adler32: the Adler-32 checksum of zlib streams, with a vector kernel.
//
// Inflating a zlib stream ends with a check of the output's Adler-32; zlib's own
// kernel takes about as long as a tenth of the inflate. Readers that inflate raw
// deflate data check the stream's trailer with this one instead, which gives
// zlib's results (adler32()) several times faster where the processor has AVX2
// and falls back to zlib's kernel elsewhere. Reentrant, no lock, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class Adler32 {
public:
    // The checksum of no bytes.
    static constexpr uint32_t kStart = 1;

    // Goes on from the checksum `adler` of earlier bytes over `length` more:
    // Update(Update(kStart, a), b) is the checksum of a followed by b.
    static uint32_t Update(uint32_t adler, const void* data, size_t length);

private:
    Adler32() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
