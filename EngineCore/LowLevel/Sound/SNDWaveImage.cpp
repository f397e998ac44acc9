/*
 * Finds the format and the sample data in a WAVE image and writes them out again as a plain file
 * with one chunk of each. Read only records a pointer into the image, and Rebuild copies from it,
 * so the image must still be alive at that call. Read clears the pointer first, which makes
 * Rebuild fail after a failed Read.
 */
#include "EngineCore/LowLevel/Sound/SNDWaveImage.h"

#include <cstring>

namespace Tarvex {
namespace EngineCore {

namespace {

uint32_t ChunkWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutChunkWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool SNDWaveImage::IsRiff(const void* image, size_t size) {
    return image && size >= 4 && std::memcmp(image, "RIFF", 4) == 0;
}

bool SNDWaveImage::Read(const void* image, size_t size) {
    pData = nullptr;
    iDataSize = 0;
    const uint8_t* b = static_cast<const uint8_t*>(image);
    if (!IsRiff(image, size) || size < 12 || std::memcmp(b + 8, "WAVE", 4) != 0) return false;
    bool format = false;
    // The subtraction cannot wrap: size is at least 12 here, and the check at the loop's end keeps
    // pos within it.
    for (size_t pos = 12; size - pos >= 8;) {
        const uint8_t* chunk = b + pos;
        const size_t length = ChunkWord(chunk + 4);
        const size_t room = size - pos - 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            // The file rebuilt around it must keep a 32-bit RIFF length.
            if (!format || length > room || length > 0xFFFFFFFFu - kHeaderSize - 1) return false;
            pData = chunk + 8;
            iDataSize = uint32_t(length);
            return true;
        }
        if (length > room) return false;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < kFormatSize) return false;
            std::memcpy(aFormat, chunk + 8, kFormatSize);
            format = true;
        }
        // The pad byte after an odd body; a last chunk may end without it.
        pos += 8 + length + (length & 1);
        // An odd last chunk without its pad byte puts pos one past the end.
        if (pos > size) return false;
    }
    return false;
}

bool SNDWaveImage::Rebuild(Buffer& file) const {
    if (!pData) return false;
    const uint32_t pad = iDataSize & 1;
    if (!file.Realloc(kHeaderSize + iDataSize + pad)) return false;
    uint8_t header[kHeaderSize];
    std::memcpy(header, "RIFF", 4);
    // The RIFF length leaves out its own 8-byte header but counts the pad. For 3 data bytes it is
    // 36 + 3 + 1 = 40 in a 48-byte file, while the "data" length stays 3.
    PutChunkWord(header + 4, kHeaderSize - 8 + iDataSize + pad);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutChunkWord(header + 16, kFormatSize);
    std::memcpy(header + 20, aFormat, kFormatSize);
    std::memcpy(header + 36, "data", 4);
    PutChunkWord(header + 40, iDataSize);
    file.SetDataSize(0);
    const uint8_t zero = 0;
    return file.AddData(kHeaderSize, header) && file.AddData(iDataSize, pData) && file.AddData(pad, &zero);
}

}  // namespace EngineCore
}  // namespace Tarvex
