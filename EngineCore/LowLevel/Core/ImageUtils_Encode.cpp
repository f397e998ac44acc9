// TGA, BMP and PPM encoders and writers. The TGA and BMP writers encode one row
// at a time into a save stream, which reaches the disk whole on closing; the PPM
// writer builds its file in memory and writes it straight to disk. Every failed
// write is reported to the caller.
#include <cstdio>
#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageFileIO.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kTGAWrittenHeaderSize = 18;
constexpr uint32_t kBMPWrittenHeaderSize = 54;
constexpr uint32_t kMaxRunLength = 128;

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
    uint32_t x = 0;
    while (x < width) {
        const uint32_t run = RunAt(row, x, width, bpp);
        if (run >= 2) {
            *out++ = uint8_t(127 + run);
            out = PutPixel(out, row + size_t(x) * bpp, bpp, sourceIsBGR);
            x += run;
            continue;
        }
        const uint32_t start = x;
        uint32_t n = 0;
        while (x < width && n < kMaxRunLength && RunAt(row, x, width, bpp) == 1) ++x, ++n;
        *out++ = uint8_t(n - 1);
        for (uint32_t i = 0; i < n; ++i) out = PutPixel(out, row + size_t(start + i) * bpp, bpp, sourceIsBGR);
    }
    return out;
}

// Pixels of one source row as TGA data (packed or not) at `out`; returns the end.
uint8_t* EncodeTGARow(uint8_t* out, const uint8_t* row, uint32_t width, uint32_t bpp, bool runLength,
                      bool sourceIsBGR) {
    if (runLength) return PackRow(out, row, width, bpp, sourceIsBGR);
    if (sourceIsBGR) {
        std::memcpy(out, row, size_t(width) * bpp);
        return out + size_t(width) * bpp;
    }
    for (uint32_t x = 0; x < width; ++x) out = PutPixel(out, row + size_t(x) * bpp, bpp, false);
    return out;
}

// The 18-byte TGA header.
void PutTGAHeader(uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp, bool runLength) {
    std::memset(dst, 0, kTGAWrittenHeaderSize);
    dst[2] = runLength ? 10 : 2;
    Write16(dst + 12, width);
    Write16(dst + 14, height);
    dst[16] = uint8_t(bpp * 8);
}

// True when the image can be written as a TGA; logs why not.
bool CanEncodeTGA(uint32_t width, uint32_t height, uint32_t bpp, bool runLength) {
    if (width > 0xFFFF || height > 0xFFFF || ImageUtils::CompressTGABound(width, height, bpp, runLength) == 0) {
        Log::WarningF(Log::kLoadSave, "Cannot encode a %ux%u TGA image", width, height);
        return false;
    }
    return true;
}

}  // namespace

uint32_t ImageUtils::CompressTGABound(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                                      bool runLength) {
    if (bytesPerPixel != 3 && bytesPerPixel != 4) return 0;
    uint64_t rowBytes = uint64_t(width) * bytesPerPixel;
    if (runLength) rowBytes += (uint64_t(width) + kMaxRunLength - 1) / kMaxRunLength;
    const uint64_t total = kTGAWrittenHeaderSize + rowBytes * height;
    return total > 0xFFFFFFFFu ? 0 : uint32_t(total);
}

bool ImageUtils::CompressTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                             const uint8_t* src, uint8_t* dst, uint32_t& size, bool runLength,
                             bool sourceIsBGR) {
    if (!src || !dst || (bytesPerPixel != 3 && bytesPerPixel != 4)) return false;
    if (!CanEncodeTGA(width, height, bytesPerPixel, runLength)) return false;
    PutTGAHeader(dst, width, height, bytesPerPixel, runLength);
    uint8_t* out = dst + kTGAWrittenHeaderSize;
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    for (uint32_t y = 0; y < height; ++y)
        out = EncodeTGARow(out, src + y * rowBytes, width, bytesPerPixel, runLength, sourceIsBGR);
    size = uint32_t(out - dst);
    return true;
}

bool ImageUtils::WriteTGA(const char* fileName, uint32_t width, uint32_t height,
                          uint32_t bytesPerPixel, const uint8_t* src, bool runLength,
                          bool sourceIsBGR) {
    if (!fileName || !*fileName || !src || (bytesPerPixel != 3 && bytesPerPixel != 4)) return false;
    if (!CanEncodeTGA(width, height, bytesPerPixel, runLength)) return false;
    // One encoded row at a time goes into the stream, which holds the file.
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    const size_t rowBound = rowBytes + (runLength ? (size_t(width) + kMaxRunLength - 1) / kMaxRunLength : 0);
    const size_t scratchSize = rowBound > kTGAWrittenHeaderSize ? rowBound : kTGAWrittenHeaderSize;
    uint8_t* scratch = static_cast<uint8_t*>(TVX_MALLOC(scratchSize, kMemTagDefault));
    if (!scratch) return false;
    File file;
    file.OpenForSave(fileName, true, CompressTGABound(width, height, bytesPerPixel, runLength));
    PutTGAHeader(scratch, width, height, bytesPerPixel, runLength);
    file.WriteBuffer(scratch, 1, kTGAWrittenHeaderSize);
    for (uint32_t y = 0; y < height && !file.HasError(); ++y) {
        const uint8_t* end = EncodeTGARow(scratch, src + y * rowBytes, width, bytesPerPixel, runLength, sourceIsBGR);
        file.WriteBuffer(scratch, 1, uint32_t(end - scratch));
    }
    TVX_FREE(scratch, scratchSize);
    // A stream whose writes failed is not written; Close reports either failure.
    return file.Close();
}

bool ImageUtils::WriteBMP(const char* fileName, uint32_t width, uint32_t height,
                          uint32_t bytesPerPixel, const uint8_t* src) {
    if (!fileName || !*fileName || !src || bytesPerPixel < 3) return false;
    const uint64_t rowSize = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    const uint64_t total = kBMPWrittenHeaderSize + rowSize * height;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || total > 0xFFFFFFFFu) {
        Log::WarningF(Log::kLoadSave, "Cannot encode a %ux%u BMP image", width, height);
        return false;
    }
    const size_t scratchSize = rowSize > kBMPWrittenHeaderSize ? size_t(rowSize) : kBMPWrittenHeaderSize;
    uint8_t* scratch = static_cast<uint8_t*>(TVX_MALLOC(scratchSize, kMemTagDefault));
    if (!scratch) return false;
    std::memset(scratch, 0, scratchSize);
    scratch[0] = 'B';
    scratch[1] = 'M';
    Write32(scratch + 2, uint32_t(total));
    Write32(scratch + 10, kBMPWrittenHeaderSize);
    Write32(scratch + 14, 40);
    Write32(scratch + 18, width);
    Write32(scratch + 22, height);
    Write16(scratch + 26, 1);
    Write16(scratch + 28, 24);
    Write32(scratch + 34, uint32_t(rowSize * height));
    File file;
    file.OpenForSave(fileName, true, uint32_t(total));
    file.WriteBuffer(scratch, 1, kBMPWrittenHeaderSize);
    // Source row 0 becomes the bottom row, which BMP stores first; the padding
    // at the end of each row stays zero.
    std::memset(scratch, 0, scratchSize);
    for (uint32_t y = 0; y < height && !file.HasError(); ++y) {
        const uint8_t* in = src + size_t(y) * width * bytesPerPixel;
        uint8_t* out = scratch;
        for (uint32_t x = 0; x < width; ++x, in += bytesPerPixel, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        file.WriteBuffer(scratch, 1, uint32_t(rowSize));
    }
    TVX_FREE(scratch, scratchSize);
    return file.Close();
}

bool ImageUtils::WritePPM(const char* fileName, uint32_t width, uint32_t height,
                          uint32_t bytesPerPixel, const uint8_t* src) {
    // 0 stands for the usual 3; 1- and 2-byte sources hold too few bytes to read.
    if (bytesPerPixel == 0) bytesPerPixel = 3;
    if (!src || bytesPerPixel < 3) return false;
    char header[48];
    const int headerBytes = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", width, height);
    const uint64_t pixelBytes = uint64_t(width) * height * 3;
    const uint64_t total = uint64_t(headerBytes) + pixelBytes;
    if (pixelBytes > kMaxImageBytes) return false;
    uint8_t* buffer = static_cast<uint8_t*>(TVX_MALLOC(size_t(total), kMemTagDefault));
    if (!buffer) return false;
    std::memcpy(buffer, header, size_t(headerBytes));
    uint8_t* out = buffer + headerBytes;
    if (bytesPerPixel > 3) {
        // A wider source keeps its first three bytes per pixel.
        for (uint64_t i = 0; i < pixelBytes / 3; ++i, out += 3) std::memcpy(out, src + i * bytesPerPixel, 3);
    } else {
        std::memcpy(out, src, size_t(pixelBytes));
    }
    const bool ok = ImageFileIO::WriteToDisk(fileName, buffer, size_t(total));
    TVX_FREE(buffer, size_t(total));
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
