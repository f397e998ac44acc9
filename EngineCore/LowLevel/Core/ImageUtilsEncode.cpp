// TGA, BMP and PPM encoders and writers. Files are built whole in memory and
// written in one go, so a failed write is reported to the caller.
#include <cstdio>
#include <cstring>

#include "EngineCore/LowLevel/Core/ImageFileIO.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kTGAHeaderSize = 18;
constexpr uint32_t kBMPHeaderSize = 54;
// A TGA packet keeps its pixel count less one in seven bits, so 128 is the most one packet can
// cover.
constexpr uint32_t kMaxRunLength = 128;

// Stores the low 16 bits, low byte first, one byte at a time, so p needs no alignment and the
// host's byte order does not matter. Higher bits of v are dropped, which Write32 relies on for its
// first half.
inline void Write16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Write32(uint8_t* p, uint32_t v) {
    Write16(p, v);
    Write16(p + 2, v >> 16);
}

// Length of the run of identical pixels starting at x, at most 128.
inline uint32_t RunAt(const uint8_t* row, uint32_t x, uint32_t width, uint32_t bpp) {
    const uint8_t* first = row + size_t(x) * bpp;
    uint32_t n = 1;
    while (n < kMaxRunLength && x + n < width && std::memcmp(first, first + size_t(n) * bpp, bpp) == 0) ++n;
    return n;
}

// Writes one pixel blue, green, red (, alpha).
inline uint8_t* PutPixel(uint8_t* out, const uint8_t* in, uint32_t bpp, bool sourceIsBGR) {
    if (sourceIsBGR) {
        std::memcpy(out, in, bpp);
    } else {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (bpp == 4) out[3] = in[3];
    }
    return out + bpp;
}

// Packs one row: runs of 2 or more identical pixels as run packets, the pixels
// between them as raw packets of at most 128.
uint8_t* PackRow(uint8_t* out, const uint8_t* row, uint32_t width, uint32_t bpp, bool sourceIsBGR) {
    // Each pass emits one packet. For the 3-byte pixels A A A B C, RunAt gives 3, so the first
    // packet is 130 followed by A, 4 bytes; B and C then form a raw packet of 1 followed by 6
    // bytes, 11 in all instead of 15.
    uint32_t x = 0;
    while (x < width) {
        const uint32_t run = RunAt(row, x, width, bpp);
        if (run >= 2) {
            *out++ = uint8_t(127 + run);
            out = PutPixel(out, row + size_t(x) * bpp, bpp, sourceIsBGR);
            x += run;
            continue;
        }
        // The run at x is 1 here, so the loop below takes at least one pixel and n - 1 cannot
        // wrap. It stops where a run of 2 or more begins and leaves that run to the next pass.
        const uint32_t start = x;
        uint32_t n = 0;
        while (x < width && n < kMaxRunLength && RunAt(row, x, width, bpp) == 1) ++x, ++n;
        *out++ = uint8_t(n - 1);
        for (uint32_t i = 0; i < n; ++i) out = PutPixel(out, row + size_t(start + i) * bpp, bpp, sourceIsBGR);
    }
    return out;
}

}  // namespace

uint32_t ImageUtils::CompressTGABound(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                                      bool runLength) {
    if (bytesPerPixel != 3 && bytesPerPixel != 4) return 0;
    uint64_t rowBytes = uint64_t(width) * bytesPerPixel;
    // One extra byte per started 128 pixels is enough: a run packet saves at least bytesPerPixel -
    // 1 bytes, which pays for the header of a shorter raw packet before it. A row of 300
    // three-byte pixels is bounded by 900 + 3 = 903 bytes.
    if (runLength) rowBytes += (uint64_t(width) + kMaxRunLength - 1) / kMaxRunLength;
    const uint64_t total = kTGAHeaderSize + rowBytes * height;
    return total > 0xFFFFFFFFu ? 0 : uint32_t(total);
}

bool ImageUtils::CompressTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                             const uint8_t* src, uint8_t* dst, uint32_t& size, bool runLength,
                             bool sourceIsBGR) {
    if (!src || !dst || (bytesPerPixel != 3 && bytesPerPixel != 4)) return false;
    // TGA stores its sides in 16-bit fields, so 65535 is the limit. A side of 0 passes and yields
    // the bare 18-byte header.
    if (width > 0xFFFF || height > 0xFFFF || CompressTGABound(width, height, bytesPerPixel, runLength) == 0) {
        Log::WarningF(Log::kLoadSave, "Cannot encode a %ux%u TGA image", width, height);
        return false;
    }
    // Clearing the header leaves the ID length and colour map type at 0, so pixels follow at once,
    // and a descriptor of 0 puts row 0 at the bottom.
    std::memset(dst, 0, kTGAHeaderSize);
    dst[2] = runLength ? 10 : 2;
    Write16(dst + 12, width);
    Write16(dst + 14, height);
    dst[16] = uint8_t(bytesPerPixel * 8);
    uint8_t* out = dst + kTGAHeaderSize;
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    // Neither the source nor the file pads its rows, so unpacked B,G,R pixels go over in one copy.
    // This is also why the plain loop below can pass false to PutPixel.
    if (!runLength && sourceIsBGR) {
        std::memcpy(out, src, rowBytes * height);
        out += rowBytes * height;
    } else {
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = src + y * rowBytes;
            if (runLength) {
                out = PackRow(out, row, width, bytesPerPixel, sourceIsBGR);
            } else {
                for (uint32_t x = 0; x < width; ++x) out = PutPixel(out, row + size_t(x) * bytesPerPixel, bytesPerPixel, false);
            }
        }
    }
    size = uint32_t(out - dst);
    return true;
}

bool ImageUtils::WriteTGA(const char* fileName, uint32_t width, uint32_t height,
                          uint32_t bytesPerPixel, const uint8_t* src, bool runLength,
                          bool sourceIsBGR) {
    const uint32_t bound = CompressTGABound(width, height, bytesPerPixel, runLength);
    if (!src || bound == 0) return false;
    uint8_t* buffer = static_cast<uint8_t*>(TVX_MALLOC(bound, kMemTagDefault));
    if (!buffer) return false;
    uint32_t size = 0;
    const bool ok = CompressTGA(width, height, bytesPerPixel, src, buffer, size, runLength, sourceIsBGR) &&
                    ImageFileIO::WriteWhole(fileName, buffer, size);
    // The block is returned with the size it was allocated with, not the bytes encoded, whether or
    // not the write succeeded.
    TVX_FREE(buffer, bound);
    return ok;
}

bool ImageUtils::WriteBMP(const char* fileName, uint32_t width, uint32_t height,
                          uint32_t bytesPerPixel, const uint8_t* src) {
    if (!src || bytesPerPixel < 3) return false;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and is stored as
    // 16.
    const uint64_t rowSize = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    const uint64_t total = kBMPHeaderSize + rowSize * height;
    // BMP sides are signed 32-bit fields, and a negative height would mean that the top row comes
    // first.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || total > 0xFFFFFFFFu) {
        Log::WarningF(Log::kLoadSave, "Cannot encode a %ux%u BMP image", width, height);
        return false;
    }
    uint8_t* buffer = static_cast<uint8_t*>(TVX_MALLOC(size_t(total), kMemTagDefault));
    if (!buffer) return false;
    // The zero fill also supplies the row padding and the header fields not set below, compression
    // among them.
    std::memset(buffer, 0, size_t(total));
    buffer[0] = 'B';
    buffer[1] = 'M';
    Write32(buffer + 2, uint32_t(total));
    Write32(buffer + 10, kBMPHeaderSize);
    Write32(buffer + 14, 40);
    Write32(buffer + 18, width);
    Write32(buffer + 22, height);
    Write16(buffer + 26, 1);
    Write16(buffer + 28, 24);
    Write32(buffer + 34, uint32_t(rowSize * height));
    // Source row 0 becomes the bottom row, which BMP stores first.
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = src + size_t(y) * width * bytesPerPixel;
        uint8_t* out = buffer + kBMPHeaderSize + y * rowSize;
        for (uint32_t x = 0; x < width; ++x, in += bytesPerPixel, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    const bool ok = ImageFileIO::WriteWhole(fileName, buffer, size_t(total));
    TVX_FREE(buffer, size_t(total));
    return ok;
}

bool ImageUtils::WritePPM(const char* fileName, uint32_t width, uint32_t height,
                          uint32_t bytesPerPixel, const uint8_t* src) {
    if (!src) return false;
    char header[48];
    // Each side takes at most 10 digits, so the text fits in the 48 bytes. The returned length
    // leaves out the terminator, so the pixels follow the last newline directly.
    const int headerBytes = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", width, height);
    const uint64_t pixelBytes = uint64_t(width) * height * 3;
    const uint64_t total = uint64_t(headerBytes) + pixelBytes;
    if (pixelBytes > kMaxImageBytes) return false;
    uint8_t* buffer = static_cast<uint8_t*>(TVX_MALLOC(size_t(total), kMemTagDefault));
    if (!buffer) return false;
    std::memcpy(buffer, header, size_t(headerBytes));
    uint8_t* out = buffer + headerBytes;
    if (bytesPerPixel == 4) {
        // A 4-byte source keeps its first three bytes per pixel.
        for (uint64_t i = 0; i < pixelBytes / 3; ++i, out += 3) std::memcpy(out, src + i * 4, 3);
    } else {
        std::memcpy(out, src, size_t(pixelBytes));
    }
    const bool ok = ImageFileIO::WriteWhole(fileName, buffer, size_t(total));
    TVX_FREE(buffer, size_t(total));
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
