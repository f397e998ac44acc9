/*
 * Packs and unpacks zlib blocks and unpacks NRV2B blocks. The raw forms take the room in
 * *destinationSize and hand back the number of bytes produced through it. The Buffer forms append:
 * they reserve room first, let a raw form write past the used bytes, and set the new size only on
 * success, so a refused block leaves the earlier content and size as they were, though the
 * capacity may have grown. Failed decompression is logged, while a failed zlib compression is only
 * reported as false.
 */
#include "EngineCore/LowLevel/Core/Compressor.h"

#include <zlib.h>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

const char* ZLIBErrorText(int code) {
    switch (code) {
        case Z_BUF_ERROR: return "not enough room";
        case Z_MEM_ERROR: return "out of memory";
        case Z_DATA_ERROR: return "damaged or truncated data";
        default: return "zlib error";
    }
}

// Reader of an NRV2B stream: control bits come MSB first from bytes fetched when
// the previous eight are used up; literals and offset bytes sit between them in
// the same byte stream. Every fetch is bounds-checked.
class NRV2BReader {
public:
    NRV2BReader(const uint8_t* source, uint32_t length) : mSource(source), mLength(length) {}

    // The bit handed out is bit 8 of mBits. Byte 0xA0 loads as 0x141 and gives 1, then shifts to
    // 0x082 for 0 and 0x104 for 1; after seven shifts only the marker is left in the low eight
    // bits, so the next call fetches a new byte.
    bool Bit(uint32_t* bit) {
        // Nine bits: the current byte shifted up with a marker 1 below it; once
        // the marker reaches bit 7 the byte is used up.
        if ((mBits & 0x7Fu) == 0) {
            if (mPosition >= mLength) return false;
            mBits = uint32_t(mSource[mPosition++]) * 2 + 1;
        } else {
            mBits = (mBits * 2) & 0x1FFu;
        }
        *bit = (mBits >> 8) & 1u;
        return true;
    }

    bool Byte(uint32_t* value) {
        if (mPosition >= mLength) return false;
        *value = mSource[mPosition++];
        return true;
    }

    // Elias-gamma-like number: v = 1, then v = 2v + bit until a 1 stop bit.
    // Fails at the end of input, or once v passes `limit` (v itself is 64-bit
    // so that the test comes before any overflow).
    enum GammaResult { kGammaOk, kGammaEndOfInput, kGammaTooLarge };
    // Data and stop bits alternate, so the bits 1, 0, 0, 1 give v = 3, go on, v = 6, stop. At
    // least one data bit is read, which makes 2 the smallest result; the caller relies on that for
    // its special case.
    GammaResult Gamma(uint32_t* value, uint32_t limit) {
        uint64_t v = 1;
        uint32_t bit = 0, stop = 0;
        do {
            if (!Bit(&bit)) return kGammaEndOfInput;
            v = v * 2 + bit;
            if (v > limit) return kGammaTooLarge;
            if (!Bit(&stop)) return kGammaEndOfInput;
        } while (!stop);
        *value = static_cast<uint32_t>(v);
        return kGammaOk;
    }

    uint32_t Position() const { return mPosition; }

private:
    const uint8_t* mSource;
    uint32_t mLength;
    uint32_t mPosition = 0;
    // Starting at 0 makes the first Bit call fetch a byte.
    uint32_t mBits = 0;
};

// Offsets are coded as (v - 3) * 256 + byte, so v never needs to exceed this.
constexpr uint32_t kMaxOffsetGamma = 0xFFFFFFu + 3;
// Reached only with the largest gamma value and a low byte of 0xFF: 0xFFFFFF * 256 + 255.
constexpr uint32_t kEndMarker = 0xFFFFFFFFu;
// Matches this far back are one byte longer.
constexpr uint32_t kLongOffset = 0xD00;

enum class UCLResult { kOk, kInputOverrun, kOutputOverrun, kLookBehind, kTrailing };

// Decodes into destination[0, room); `out` follows the bytes written so far, so a
// refusal still tells how far the block got.
UCLResult DecodeNRV2B(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                      uint32_t room, uint32_t& out) {
    NRV2BReader in(source, sourceLength);
    // A first match that asks for the previous offset gets 1, the byte just written.
    uint32_t lastOffset = 1, bit = 0;
    out = 0;
    for (;;) {
        // A run of literals, each announced by a 1 bit.
        for (;;) {
            if (!in.Bit(&bit)) return UCLResult::kInputOverrun;
            if (!bit) break;
            uint32_t literal;
            if (!in.Byte(&literal)) return UCLResult::kInputOverrun;
            if (out >= room) return UCLResult::kOutputOverrun;
            destination[out++] = static_cast<uint8_t>(literal);
        }

        uint32_t high, offset;
        switch (in.Gamma(&high, kMaxOffsetGamma)) {
            case NRV2BReader::kGammaOk: break;
            case NRV2BReader::kGammaEndOfInput: return UCLResult::kInputOverrun;
            case NRV2BReader::kGammaTooLarge: return UCLResult::kLookBehind;
        }
        // The value 2 means "same offset as the last match", and no offset byte follows it.
        if (high == 2) {
            offset = lastOffset;
        } else {
            uint32_t low;
            if (!in.Byte(&low)) return UCLResult::kInputOverrun;
            offset = (high - 3) * 256 + low;
            // This leaves the outer loop and is the only way to a successful end. The test must
            // precede the increment below, which would wrap the marker to 0.
            if (offset == kEndMarker) break;
            // Stored offsets count from 0: high = 5 and low = 16 give 2 * 256 + 16 = 528, so the
            // match starts 529 bytes back.
            lastOffset = ++offset;
        }

        uint32_t length, b0, b1;
        if (!in.Bit(&b0) || !in.Bit(&b1)) return UCLResult::kInputOverrun;
        // Two bits cover the short matches: 1 to 3 copy 2 to 4 bytes. The value 0 switches to a
        // gamma number, whose minimum of 2 becomes 4 and copies 5 bytes, so the two ranges do not
        // overlap. Long offsets add one more byte to either.
        length = b0 * 2 + b1;
        if (length == 0) {
            // No match can be longer than the room; stop counting there.
            switch (in.Gamma(&length, room)) {
                case NRV2BReader::kGammaOk: break;
                case NRV2BReader::kGammaEndOfInput: return UCLResult::kInputOverrun;
                case NRV2BReader::kGammaTooLarge: return UCLResult::kOutputOverrun;
            }
            length += 2;
        }
        if (offset > kLongOffset) ++length;
        const uint64_t copy = uint64_t(length) + 1;
        // Both tests must pass before the copy: the first keeps its source from starting before
        // the destination, the second keeps its end within the room. Since out never exceeds room,
        // the subtraction cannot wrap.
        if (offset > out) return UCLResult::kLookBehind;
        if (copy > room - out) return UCLResult::kOutputOverrun;
        // Byte by byte: the match may overlap what it produces.
        const uint8_t* from = destination + out - offset;
        uint8_t* to = destination + out;
        // The order matters: with "ab" written, an offset of 2 and a copy of 4, the last two bytes
        // read are ones this loop has just produced, giving "ababab". A memcpy would not guarantee
        // that.
        for (uint32_t i = 0; i < copy; ++i) to[i] = from[i];
        out += static_cast<uint32_t>(copy);
    }
    // The position counts whole fetched bytes, so unused bits in the last control byte do not
    // count as trailing data.
    return in.Position() == sourceLength ? UCLResult::kOk : UCLResult::kTrailing;
}

}  // namespace

bool Compressor::CompressZLIB(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                              uint32_t* destinationSize) {
    if (!destinationSize || (!source && sourceLength) || (!destination && *destinationSize)) {
        if (destinationSize) *destinationSize = 0;
        return false;
    }
    // zlib reads and writes the size through its own type, which can be wider than 32 bits, hence
    // the local.
    uLongf size = *destinationSize;
    const int code = compress2(destination, &size, source, sourceLength, Z_BEST_COMPRESSION);
    *destinationSize = code == Z_OK ? static_cast<uint32_t>(size) : 0;
    return code == Z_OK;
}

bool Compressor::DecompressZLIB(const uint8_t* source, uint32_t sourceLength,
                                uint8_t* destination, uint32_t* destinationSize) {
    if (!destinationSize || (!source && sourceLength) || (!destination && *destinationSize)) {
        if (destinationSize) *destinationSize = 0;
        Log::Warning(Log::kLoadSave, "Could not decompress ZLIB block: no data");
        return false;
    }
    uLongf size = *destinationSize;
    // Goes in as the input length and comes back as the number of bytes zlib used. A block that
    // ends after 96 of 100 bytes decodes well but is refused below for the 4 left over.
    uLong consumed = sourceLength;
    const int code = uncompress2(destination, &size, source, &consumed);
    *destinationSize = static_cast<uint32_t>(size);
    if (code != Z_OK) {
        Log::WarningF(Log::kLoadSave, "Could not decompress ZLIB block of %u bytes: %s",
                      sourceLength, ZLIBErrorText(code));
        return false;
    }
    if (consumed != sourceLength) {
        Log::WarningF(Log::kLoadSave,
                      "Could not decompress ZLIB block of %u bytes: %u bytes after its end",
                      sourceLength, static_cast<uint32_t>(sourceLength - consumed));
        return false;
    }
    return true;
}

bool Compressor::DecompressUCL(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                               uint32_t* destinationSize) {
    if (!destinationSize) return false;
    if ((!source && sourceLength) || (!destination && *destinationSize)) {
        *destinationSize = 0;
        Log::Warning(Log::kLoadSave, "Could not decompress UCL block: no data");
        return false;
    }
    uint32_t produced = 0;
    const UCLResult result =
        DecodeNRV2B(source, sourceLength, destination, *destinationSize, produced);
    *destinationSize = produced;
    // Success returns from inside the switch and each other result sets a text, so the warning
    // below never prints a null reason.
    const char* reason = nullptr;
    switch (result) {
        case UCLResult::kOk: return true;
        case UCLResult::kInputOverrun: reason = "truncated data"; break;
        case UCLResult::kOutputOverrun: reason = "not enough room"; break;
        case UCLResult::kLookBehind: reason = "damaged data"; break;
        case UCLResult::kTrailing: reason = "bytes after its end"; break;
    }
    Log::WarningF(Log::kLoadSave, "Could not decompress UCL block of %u bytes: %s", sourceLength,
                  reason);
    return false;
}

// Always refuses, and reports a size of 0 so that a caller does not take its old room for output.
bool Compressor::CompressUCL(const uint8_t*, uint32_t, uint8_t*, uint32_t* destinationSize) {
    if (destinationSize) *destinationSize = 0;
    Log::Warning(Log::kNone, "UCL compression not supported anymore, use ZLIB instead...");
    return false;
}

// The source must lie outside the destination's storage, since Reserve can move that storage
// before the source is read.
bool Compressor::CompressZLIB(const uint8_t* source, uint32_t sourceLength, Buffer& destination) {
    const uint32_t start = destination.GetSize();
    const uint32_t bound = CompressBoundZLIB(sourceLength);
    // Comparing against what is left above start keeps start + bound from wrapping. A bound of 0
    // means the worst case does not fit 32 bits.
    if (bound == 0 || bound > 0xFFFFFFFFu - start || !destination.Reserve(start + bound))
        return false;
    uint32_t size = bound;
    if (!CompressZLIB(source, sourceLength, destination.GetData() + start, &size)) return false;
    return destination.SetDataSize(start + size);
}

bool Compressor::DecompressZLIB(const uint8_t* source, uint32_t sourceLength,
                                uint32_t expectedSize, Buffer& destination) {
    // The Decoder parameter type selects the raw four-argument overload, so this does not call
    // itself.
    return DecompressInto(DecompressZLIB, "ZLIB", source, sourceLength, expectedSize, destination);
}

bool Compressor::DecompressUCL(const uint8_t* source, uint32_t sourceLength, uint32_t expectedSize,
                               Buffer& destination) {
    return DecompressInto(DecompressUCL, "UCL", source, sourceLength, expectedSize, destination);
}

bool Compressor::DecompressInto(Decoder decoder, const char* kind, const uint8_t* source,
                                uint32_t sourceLength, uint32_t expectedSize,
                                Buffer& destination) {
    const uint32_t start = destination.GetSize();
    if (expectedSize > 0xFFFFFFFFu - start || !destination.Reserve(start + expectedSize)) {
        Log::WarningF(Log::kLoadSave, "Could not decompress %s block: no room for %u bytes", kind,
                      expectedSize);
        return false;
    }
    uint32_t size = expectedSize;
    // With nothing expected the decoder gets a null room of size 0, which both raw forms accept.
    uint8_t* room = expectedSize ? destination.GetData() + start : nullptr;
    if (!decoder(source, sourceLength, room, &size)) return false;  // the decoder logged why
    // The room is exactly the expected size, so a longer block has already failed in the decoder
    // and only a shorter one is caught here.
    if (size != expectedSize) {
        Log::WarningF(Log::kLoadSave, "Could not decompress %s block: %u bytes instead of %u", kind,
                      size, expectedSize);
        return false;
    }
    return destination.SetDataSize(start + size);
}

uint32_t Compressor::CompressBoundZLIB(uint32_t sourceLength) {
    const uLong bound = compressBound(sourceLength);
    return bound > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bound);
}

}  // namespace EngineCore
}  // namespace Tarvex
