// Feeds arbitrary bytes to the chunked decoder, whole and cut into pieces of
// sizes the first byte seeds: both must agree on the content, the end and the
// failure, and never yield more bytes than they were given.
#include <algorithm>
#include <cstring>

#include "ClientCore/Network/HTTP/HTTPChunkedDecoder.h"
#include "FuzzTarget.h"

using Tarvex::ClientCore::HTTPChunkedDecoder;
using Tarvex::EngineCore::Buffer;

TVX_FUZZ_TARGET(http_chunked) {
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    const uint32_t length = uint32_t(size - 1);
    HTTPChunkedDecoder whole;
    Buffer wholeOut;
    const bool wholeOk = whole.Feed(body, length, wholeOut);

    HTTPChunkedDecoder pieces;
    Buffer piecesOut;
    bool piecesOk = true;
    uint32_t seed = data[0] * 2654435761u + 1;
    for (uint32_t at = 0; at < length && piecesOk;) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t n = std::min(length - at, 1 + (seed >> 16) % 64);
        piecesOk = pieces.Feed(body + at, n, piecesOut);
        at += n;
    }
    if (wholeOk != piecesOk || whole.IsDone() != pieces.IsDone()) __builtin_trap();
    if (wholeOut.GetSize() != piecesOut.GetSize() ||
        (wholeOut.GetSize() && std::memcmp(wholeOut.GetData(), piecesOut.GetData(), wholeOut.GetSize()) != 0))
        __builtin_trap();
    if (wholeOut.GetSize() > length || whole.GetDecoded() != wholeOut.GetSize()) __builtin_trap();
    return 0;
}
