// HTTPChunkedDecoder: removes the chunk framing of a response sent with
// "Transfer-Encoding: chunked" (size line in hexadecimal, optional extensions,
// CRLF, the bytes, CRLF; a zero size, trailer lines and an empty line end it).
//
// Promises: it is fed the bytes as they come, in pieces of any size, and keeps
// no input between calls (its state is a few integers), so its cost is linear
// in the bytes given and it never holds more than it was given. Each decoded
// byte is appended once to the caller's buffer. Anything malformed (a size
// that is not hexadecimal or exceeds 32 bits, a missing CRLF after the data,
// a size or trailer line too long) fails the decoder for good. Bare LF line
// ends are accepted, as servers in the wild send them. One thread at a time.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Tarvex {
namespace ClientCore {

class HTTPChunkedDecoder {
public:
    // The longest size line (size and extensions) and the most trailer bytes.
    static constexpr uint32_t kMaximumLine = 4096;
    static constexpr uint32_t kMaximumTrailer = 64u * 1024u;

    // Decodes [data, data + size) and appends the content to `out`. False once
    // the framing is malformed (or `out` cannot grow); bytes past the end of
    // the body are ignored.
    bool Feed(const uint8_t* data, uint32_t size, EngineCore::Buffer& out);
    // The last chunk and the trailer have arrived.
    bool IsDone() const { return eState == kDone; }
    bool HasFailed() const { return eState == kFailed; }
    // Content bytes decoded so far.
    uint64_t GetDecoded() const { return iDecoded; }
    void Reset() { *this = HTTPChunkedDecoder(); }

private:
    enum State : uint8_t {
        kSize,         // hexadecimal digits of the size line
        kExtension,    // the rest of the size line, up to its LF
        kData,         // iRemaining content bytes
        kDataEnd,      // the CR (optional) and LF after the content
        kTrailer,      // trailer lines; an empty one ends the body
        kDone,
        kFailed,
    };

    bool Fail() {
        eState = kFailed;
        return false;
    }

    State eState = kSize;
    uint32_t iRemaining = 0;   // content bytes left in the chunk
    uint64_t iSize = 0;        // the size being read
    uint32_t iDigits = 0;      // its significant digits
    uint32_t iLine = 0;        // bytes of the current line
    uint32_t iTrailer = 0;     // bytes of trailer seen
    bool bSawCR = false;       // the last byte was a CR (data end)
    uint64_t iDecoded = 0;
};

}  // namespace ClientCore
}  // namespace Tarvex
