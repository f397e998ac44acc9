// SNDWaveImage: the chunks of a WAVE file image, walked once by the RIFF rules,
// and the minimal file rebuilt from what that walk checked.
//
// A chunk is an 8-byte header (a four-character id and a 32-bit little-endian
// length) and a body padded to an even length: a body of odd length is
// followed by one pad byte that belongs to no chunk. The walk starts after
// "RIFF", the RIFF length and "WAVE"; the image's bytes bound it (the RIFF
// length is not trusted). It keeps the last "fmt " chunk (16 bytes or more)
// met before the first "data" chunk and stops at that "data" chunk, whose
// whole body must lie in the image.
//
// The sound library walks a file's chunks on its own and reserves what a
// "data" header claims before it reads: it is only ever handed Rebuild's
// file, in which it can find nothing but what this walk checked.
//
// Promises: Read is one pass bounded by the bytes given, and allocates nothing;
// Rebuild's file is 44 bytes and the data (a pad byte after odd data). The
// image stays the caller's and must outlive the reader. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Tarvex {
namespace EngineCore {

class SNDWaveImage {
public:
    static constexpr uint32_t kFormatSize = 16;
    static constexpr uint32_t kHeaderSize = 44;  // of a rebuilt file

    // Whether the image is a RIFF file (its first four bytes).
    static bool IsRiff(const void* image, size_t size);

    // Walks the chunks; false for a RIFF file that is not WAVE, a "data" chunk
    // without a format before it, a chunk cut by the end of the image, or no
    // "data" chunk at all.
    bool Read(const void* image, size_t size);
    // The file of the chunks Read checked: the RIFF header, a 16-byte "fmt "
    // chunk and the "data" chunk. False before a successful Read or when the
    // room cannot be had.
    bool Rebuild(Buffer& file) const;

    // The format chunk's first 16 bytes (encoding, channels, rate, byte rate,
    // block size, bits), as the file holds them.
    const uint8_t* GetFormat() const { return aFormat; }
    // The "data" chunk's body, inside the image.
    const uint8_t* GetData() const { return pData; }
    uint32_t GetDataSize() const { return iDataSize; }

private:
    uint8_t aFormat[kFormatSize] = {};
    const uint8_t* pData = nullptr;
    uint32_t iDataSize = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
