/*
 * Turns chunked input into plain content with a state machine that can stop after any byte and
 * resume at the next Feed. Content is appended in runs by the first switch, while framing is
 * examined one byte at a time by the second. A chunk goes from kSize through kExtension, kData and
 * kDataEnd back to kSize; a zero size leads to kTrailer and then kDone instead. After a failure,
 * Feed returns false until Reset is called.
 */
#include "ClientCore/Network/HTTP/HTTPChunkedDecoder.h"

#include <algorithm>

#include "EngineCore/LowLevel/Core/BufferGrowth.h"

namespace Tarvex {
namespace ClientCore {

namespace {

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool HTTPChunkedDecoder::Feed(const uint8_t* data, uint32_t size, EngineCore::Buffer& out) {
    uint32_t i = 0;
    while (i < size) {
        switch (eState) {
            case kDone:
                return true;
            case kFailed:
                return false;
            case kData: {
                const uint32_t count = std::min(iRemaining, size - i);
                if (!EngineCore::BufferGrowth::Append(out, count, data + i)) return Fail();
                iDecoded += count;
                iRemaining -= count;
                i += count;
                if (iRemaining == 0) {
                    eState = kDataEnd;
                    bSawCR = false;
                }
                continue;
            }
            default:
                break;
        }
        const uint8_t c = data[i++];
        switch (eState) {
            case kSize: {
                const int digit = HexValue(c);
                if (digit >= 0) {
                    // Leading zeros are not counted, so "0000000010" has two significant digits
                    // and gives 16. Allowing eight at most keeps iSize within 32 bits, which the
                    // later cast to iRemaining needs. iLine counts the zeros too, so they cannot
                    // run on without end.
                    if (iDigits || digit) ++iDigits;
                    if (iDigits > 8 || ++iLine > kMaximumLine) return Fail();
                    iSize = iSize * 16 + uint64_t(digit);
                    break;
                }
                // At least one digit, then the end of the line or extensions.
                if (iLine == 0) return Fail();
                if (c != '\n' && c != '\r' && c != ';' && c != ' ' && c != '\t') return Fail();
                // The byte that ended the digits falls through, so that it is counted as part of
                // the line or, when it is the LF, ends the line at once.
                eState = kExtension;
                [[fallthrough]];
            }
            case kExtension:
                if (c != '\n') {
                    if (++iLine > kMaximumLine) return Fail();
                    break;
                }
                iLine = 0;
                iDigits = 0;
                if (iSize == 0) {
                    eState = kTrailer;
                } else {
                    iRemaining = uint32_t(iSize);
                    iSize = 0;
                    eState = kData;
                }
                break;
            case kDataEnd:
                if (c == '\r' && !bSawCR) {
                    bSawCR = true;
                } else if (c == '\n') {
                    eState = kSize;
                } else {
                    return Fail();
                }
                break;
            case kTrailer:
                if (++iTrailer > kMaximumTrailer) return Fail();
                if (c == '\n') {
                    // CRs are left out of iLine, so a line of just CR and LF counts as empty and
                    // ends the body.
                    if (iLine == 0) eState = kDone;
                    iLine = 0;
                } else if (c != '\r') {
                    ++iLine;
                }
                break;
            default:
                break;
        }
    }
    return eState != kFailed;
}

}  // namespace ClientCore
}  // namespace Tarvex
