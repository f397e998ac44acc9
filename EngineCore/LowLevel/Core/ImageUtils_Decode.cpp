// Header readers and decoders for TGA, BMP, DDS (and the DDZ header) and PVR.
// Every decoder validates the header, the source size and the destination size
// before it writes a byte.
#include <cstring>

#include "EngineCore/LowLevel/Core/ETC1Decoder.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageFileIO.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PVRTCDecoder.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kTGAHeaderSize = 18;
constexpr uint32_t kBMPHeaderSize = 54;
// Includes the four-byte tag, so pixel data begins at exactly this offset and field offsets count
// from the tag.
constexpr uint32_t kDDSHeaderSize = 128;
constexpr uint32_t kPVRHeaderSize = 52;

// Headers are read byte by byte since their fields can sit at any alignment; src + 5 in the TGA
// header is odd, for example.
inline uint32_t ReadLittle16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t ReadLittle32(const uint8_t* p) { return ReadLittle16(p) | ReadLittle16(p + 2) << 16; }

// PVR pixel types this decoder knows.
enum PVRType : uint32_t {
    kPVRTC2 = 12,
    kPVRTC4 = 13,
    kPVRTC2b = 24,
    kPVRTC4b = 25,
    kPVRETC1 = 54,
};

// Used both to report the format and to tell the PVRTC decoder its block type, so the two cannot
// disagree.
bool IsTwoBitPVR(uint32_t type) { return type == kPVRTC2 || type == kPVRTC2b; }

// Copies the first bytes of a file found through the file stream, for the
// header readers that take a name; `size` gets how many there were (at most
// `capacity`). False when the file is nowhere or empty (logged).
bool ReadFileHeader(const char* fileName, uint8_t* header, uint32_t capacity, uint32_t& size) {
    File file;
    if (!ImageFileIO::OpenForRead(fileName, file)) return false;
    // For a short file size ends up below capacity and the rest of header stays uninitialised, so
    // callers must check size before reading a field.
    size = file.GetSize() < capacity ? file.GetSize() : capacity;
    std::memcpy(header, file.GetStream().GetData(), size);
    return true;
}

bool ReadDDSTagAndSize(const char* fileName, const char* tag, const char* extension,
                       uint32_t& width, uint32_t& height) {
    // Twenty bytes reach just past the width at offset 16, the last field needed.
    uint8_t header[20];
    uint32_t size;
    if (!ReadFileHeader(fileName, header, sizeof header, size)) return false;
    // The length test comes first so that memcmp sees only bytes that were read. A wrong tag and a
    // short header get separate messages.
    if (size < 4 || std::memcmp(header, tag, 4) != 0) {
        Log::WarningF(Log::kLoadSave, "The file \"%s\" doesn't appear to be a valid .%s file !",
                      fileName, extension);
        return false;
    }
    if (size < sizeof header) {
        Log::WarningF(Log::kLoadSave, "Truncated image header: '%s'", fileName);
        return false;
    }
    // Height is stored before width in this header.
    height = ReadLittle32(header + 12);
    width = ReadLittle32(header + 16);
    return true;
}

bool DecodeTGARunLength(const uint8_t* data, uint64_t avail, uint32_t width, uint32_t height,
                        uint32_t bpp, bool topOrigin, uint8_t* dst) {
    // Progress is counted in pixels in 64 bits: p is how many are accounted for, pos how many
    // input bytes are used up.
    const uint64_t pixels = uint64_t(width) * height;
    const uint64_t rowBytes = uint64_t(width) * bpp;
    uint64_t p = 0, pos = 0;
    // The write position: stored row s lands on row s (bottom origin) or
    // height - 1 - s (top origin); packets may run across rows.
    uint64_t stored = 0;
    uint32_t col = 0;
    while (p < pixels) {
        // Input that ends before all pixels are filled is a failure, and rows decoded up to then
        // are already in dst.
        if (pos >= avail) return false;
        const uint8_t header = data[pos++];
        // The low seven bits hold the count minus one, so a packet covers 1 to 128 pixels: header
        // 0x85 is a run of 6.
        const uint32_t count = (header & 127u) + 1;
        const bool run = (header & 128u) != 0;
        // A run stores one pixel to repeat, a raw packet stores each of its pixels.
        const uint64_t need = run ? bpp : uint64_t(count) * bpp;
        // pos never exceeds avail here, so the subtraction cannot wrap. Checking the whole packet
        // now lets the copies below skip bounds tests.
        if (avail - pos < need) return false;
        const uint8_t* s = data + pos;
        // A last packet longer than the image is cut to the pixels still missing, so it cannot
        // write past dst.
        uint64_t left = count < pixels - p ? count : pixels - p;
        p += left;
        while (left > 0) {
            // A packet is cut at row ends because the next stored row may lie above or below. With
            // width 4 and col 3, six pixels go out as 1, 4 and 1.
            const uint32_t n = uint32_t(left < width - col ? left : width - col);
            const uint64_t row = topOrigin ? height - 1 - stored : stored;
            uint8_t* out = dst + row * rowBytes + uint64_t(col) * bpp;
            if (run) {
                // The file stores B,G,R(,A), so the pixel is reordered once and then repeated. For
                // three-byte pixels s[3] is not read, as it may lie beyond the input.
                const uint8_t pixel[4] = {s[2], s[1], s[0], bpp == 4 ? s[3] : uint8_t(0)};
                if (bpp == 4) {
                    uint32_t value;
                    std::memcpy(&value, pixel, 4);
                    for (uint32_t i = 0; i < n; ++i) std::memcpy(out + size_t(i) * 4, &value, 4);
                } else {
                    for (uint32_t i = 0; i < n; ++i) std::memcpy(out + size_t(i) * 3, pixel, 3);
                }
            } else {
                // Here s moves on with each pixel, so the next piece of a raw packet continues
                // where this one stopped; in a run it stays on the single stored pixel.
                for (uint32_t i = 0; i < n; ++i, s += bpp, out += bpp) {
                    out[0] = s[2], out[1] = s[1], out[2] = s[0];
                    if (bpp == 4) out[3] = s[3];
                }
            }
            left -= n;
            col += n;
            // Wrapping keeps col below width, so n is at least 1 and the inner loop always
            // advances.
            if (col == width) col = 0, ++stored;
        }
        // Skips the full packet, including any pixels cut off above.
        pos += need;
    }
    return true;
}

}  // namespace

// ---- TGA ----------------------------------------------------------------------------

bool ImageUtils::ReadHeaderInfosTGA(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                    uint32_t& height, uint32_t& bytesPerPixel) {
    // Only the length is checked. A depth such as 16 is reported as 2 bytes per pixel, and
    // DecompressTGA is what refuses it.
    if (!buffer || size < kTGAHeaderSize) return false;
    width = ReadLittle16(buffer + 12);
    height = ReadLittle16(buffer + 14);
    bytesPerPixel = buffer[16] / 8u;
    return true;
}

bool ImageUtils::ReadHeaderInfosTGA(const char* fileName, uint32_t& width, uint32_t& height,
                                    uint32_t& bytesPerPixel) {
    uint8_t header[kTGAHeaderSize];
    uint32_t size;
    if (!ReadFileHeader(fileName, header, sizeof header, size)) return false;
    // The size actually read is passed on, so a file shorter than the header fails in the buffer
    // overload.
    return ReadHeaderInfosTGA(header, size, width, height, bytesPerPixel);
}

bool ImageUtils::DecompressTGA(const uint8_t* src, uint32_t srcSize, uint32_t width,
                               uint32_t height, uint8_t* dst) {
    if (!src || srcSize == 0 || !dst || width == 0 || height == 0) return false;
    if (srcSize < kTGAHeaderSize) {
        Log::Warning(Log::kLoadSave, "TGA data shorter than its header");
        return false;
    }
    const uint32_t type = src[2], bits = src[16];
    // The caller sized dst for width and height, so a file of other dimensions is refused instead
    // of being cropped or scaled.
    if (ReadLittle16(src + 12) != width || ReadLittle16(src + 14) != height) {
        Log::WarningF(Log::kLoadSave, "TGA image is %ux%u, not the requested %ux%u",
                      ReadLittle16(src + 12), ReadLittle16(src + 14), width, height);
        return false;
    }
    // Type 2 is plain true colour and type 10 its run-length form; colour-mapped and greyscale
    // images are turned away.
    if ((type != 2 && type != 10) || (bits != 24 && bits != 32)) {
        Log::WarningF(Log::kLoadSave, "TGA image type %u with %u bits per pixel is not supported",
                      type, bits);
        return false;
    }
    const uint32_t bpp = bits / 8;
    if (ImageBytes(width, height, bpp) == 0) return false;
    // Pixels follow the image ID and, when one is declared, the colour map.
    uint64_t offset = kTGAHeaderSize + src[0];
    // Each colour-map entry takes whole bytes (a 15-bit entry takes two).
    if (src[1] != 0) offset += uint64_t(ReadLittle16(src + 5)) * ((src[7] + 7u) / 8);
    // This must come before avail is computed, since the unsigned subtraction would otherwise wrap
    // to a huge length.
    if (offset > srcSize) {
        Log::Warning(Log::kLoadSave, "TGA data is truncated");
        return false;
    }
    const uint8_t* data = src + offset;
    const uint64_t avail = srcSize - offset;
    // Output runs bottom row first, so a file stored from the top is flipped: with height 4,
    // stored row 0 goes to output row 3.
    const bool topOrigin = (src[17] & 0x20) != 0;
    if (type == 10) {
        // How much a run-length image needs is unknown until it is walked, so dst can be partly
        // written when this fails.
        if (!DecodeTGARunLength(data, avail, width, height, bpp, topOrigin, dst)) {
            Log::Warning(Log::kLoadSave, "TGA run-length data is truncated");
            return false;
        }
        return true;
    }
    const uint64_t rowBytes = uint64_t(width) * bpp;
    // Uncompressed data has a known size, so it is checked in full before the first row is
    // written.
    if (rowBytes * height > avail) {
        Log::Warning(Log::kLoadSave, "TGA data is truncated");
        return false;
    }
    for (uint32_t s = 0; s < height; ++s) {
        const uint8_t* in = data + s * rowBytes;
        uint8_t* out = dst + (topOrigin ? height - 1 - s : s) * rowBytes;
        // SwapRedBlue32 does not work in place, so dst must not overlap src.
        if (bpp == 4) {
            // A row of 32-bit pixels in byte shuffles: the byte-at-a-time copy
            // below, with its pixel-size test, was nearly all of a texture load.
            SwapRedBlue32(in, out, width);
            continue;
        }
        // Moves 24-bit pixels from B,G,R to R,G,B.
        for (uint64_t i = 0; i < rowBytes; i += bpp) {
            out[i] = in[i + 2];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i];
            if (bpp == 4) out[i + 3] = in[i + 3];
        }
    }
    return true;
}

// ---- BMP ----------------------------------------------------------------------------

bool ImageUtils::DecompressBMP(const uint8_t* src, uint32_t srcSize, uint32_t width,
                               uint32_t height, uint8_t* dst) {
    if (!src || srcSize == 0 || !dst || ImageBytes(width, height, 3) == 0) return false;
    // The length test stands first so that the header bytes read after it exist. Longer
    // information headers pass too, as the fields used here keep their offsets.
    if (srcSize < kBMPHeaderSize || src[0] != 'B' || src[1] != 'M' || ReadLittle32(src + 14) < 40) {
        Log::Warning(Log::kLoadSave, "Not a BMP file with a 40-byte information header");
        return false;
    }
    const uint32_t offset = ReadLittle32(src + 10), imageSize = ReadLittle32(src + 34);
    // Both are signed in the format, and a negative height marks a picture stored from the top;
    // that kind is refused below.
    const int32_t fileWidth = int32_t(ReadLittle32(src + 18)), fileHeight = int32_t(ReadLittle32(src + 22));
    if (fileWidth <= 0 || fileHeight <= 0 || uint32_t(fileWidth) != width ||
        uint32_t(fileHeight) != height) {
        Log::WarningF(Log::kLoadSave, "BMP image is %dx%d, not the requested %ux%u", fileWidth,
                      fileHeight, width, height);
        return false;
    }
    // The compression field must be zero and the depth 24, which also means there is no palette to
    // look up.
    if (ReadLittle32(src + 30) != 0 || ReadLittle16(src + 28) != 24) {
        Log::Warning(Log::kLoadSave, "Only uncompressed 24-bit BMP images are supported");
        return false;
    }
    const uint64_t pixelBytes = uint64_t(width) * 3;
    // Rows are padded to a multiple of four bytes: a width of 5 has 15 pixel bytes and takes 16.
    const uint64_t rowSize = (pixelBytes + 3) & ~uint64_t(3);
    // The last row's padding may be left out of the file.
    const uint64_t need = offset + rowSize * (height - 1) + pixelBytes;
    // The declared image size may be 0 for uncompressed files, so the need computed from the
    // dimensions is tested as well. The sums are 64-bit, so large offsets cannot wrap past the
    // test.
    if (uint64_t(offset) + imageSize > srcSize || need > srcSize) {
        Log::Warning(Log::kLoadSave, "BMP data is truncated");
        return false;
    }
    // Stored row s is the picture's row s from the bottom; output row 0 is the top.
    for (uint32_t s = 0; s < height; ++s) {
        // Rows are copied without padding and without reordering, so the output stays B,G,R and
        // starts at the top, unlike that of DecompressTGA.
        std::memcpy(dst + (height - 1 - s) * pixelBytes, src + offset + s * rowSize, size_t(pixelBytes));
    }
    return true;
}

// ---- DDS and DDZ ------------------------------------------------------------------------

bool ImageUtils::ReadHeaderInfosDDS(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                    uint32_t& height, uint32_t& bytesPerPixel,
                                    uint32_t& pixelFormat, uint32_t& mipMapCount) {
    if (!buffer || size < kDDSHeaderSize || std::memcmp(buffer, "DDS ", 4) != 0) return false;
    height = ReadLittle32(buffer + 12);
    width = ReadLittle32(buffer + 16);
    mipMapCount = ReadLittle32(buffer + 28);
    // Files without a mipmap chain may store 0; callers can count on at least one level.
    if (mipMapCount == 0) mipMapCount = 1;
    // Both stay zero for a layout not recognised below, which is what makes the function return
    // false.
    bytesPerPixel = 0;
    pixelFormat = 0;
    const uint32_t flags = ReadLittle32(buffer + 80), bits = ReadLittle32(buffer + 88);
    const uint8_t* fourCC = buffer + 84;
    // Flag 0x40 marks uncompressed colour, 0x1 an alpha channel and 0x4 a four-character code.
    // Uncompressed pixels must be 32 bits with alpha or 24 without; other combinations are
    // refused.
    if (flags & 0x40) {
        if ((flags & 0x1) && bits == 32) {
            pixelFormat = kPixelFormatARGB;
            bytesPerPixel = 4;
        } else if (!(flags & 0x1) && bits == 24) {
            pixelFormat = kPixelFormatRGB;
            bytesPerPixel = 3;
        }
    } else if (flags & 0x4) {
        if (std::memcmp(fourCC, "DXT1", 4) == 0) {
            pixelFormat = kPixelFormatDXT1;
            // This is the size of a decoded pixel, not a stored one: DXT1 decodes to R,G,B, while
            // DXT3 and DXT5 add alpha. Callers size their destination by it.
            bytesPerPixel = 3;
        } else if (std::memcmp(fourCC, "DXT3", 4) == 0) {
            pixelFormat = kPixelFormatDXT3;
            bytesPerPixel = 4;
        } else if (std::memcmp(fourCC, "DXT5", 4) == 0) {
            pixelFormat = kPixelFormatDXT5;
            bytesPerPixel = 4;
        }
    }
    // When this is false, width, height and the mip count may still have been set.
    return bytesPerPixel != 0 && pixelFormat != 0;
}

bool ImageUtils::ReadHeaderInfosDDS(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                    uint32_t& height, uint32_t& bytesPerPixel) {
    uint32_t pixelFormat, mipMapCount;
    return ReadHeaderInfosDDS(buffer, size, width, height, bytesPerPixel, pixelFormat, mipMapCount);
}

// Only the dimensions are filled in; the last argument keeps the value the caller gave it.
bool ImageUtils::ReadHeaderInfosDDS(const char* fileName, uint32_t& width, uint32_t& height,
                                    uint32_t&) {
    return ReadDDSTagAndSize(fileName, "DDS ", "dds", width, height);
}

// Same header layout under a different tag, and again the last argument is left untouched.
bool ImageUtils::ReadHeaderInfosDDZ(const char* fileName, uint32_t& width, uint32_t& height,
                                    uint32_t&) {
    return ReadDDSTagAndSize(fileName, "DDZ ", "ddz", width, height);
}

bool ImageUtils::DecompressDDS(const uint8_t* src, uint32_t srcSize, uint32_t width,
                               uint32_t height, uint8_t* dst) {
    if (!src || srcSize == 0 || !dst) return false;
    uint32_t w, h, bpp, format, mips;
    if (!ReadHeaderInfosDDS(src, srcSize, w, h, bpp, format, mips)) {
        Log::Warning(Log::kLoadSave, "Not a DDS image of a supported pixel format");
        return false;
    }
    // The destination was sized for the requested image: the file must match it.
    if (w != width || h != height || ImageBytes(w, h, bpp) == 0) {
        Log::WarningF(Log::kLoadSave, "DDS image is %ux%u, not the requested %ux%u", w, h, width,
                      height);
        return false;
    }
    const uint8_t* data = src + kDDSHeaderSize;
    // ReadHeaderInfosDDS has refused anything shorter than the header, so this cannot wrap.
    const uint64_t avail = srcSize - kDDSHeaderSize;
    const uint64_t pixels = uint64_t(w) * h;
    switch (format) {
        case kPixelFormatRGB:
            // Leaving the switch leads to the truncation warning at the end, before dst is
            // touched.
            if (pixels * 3 > avail) break;
            // Stored pixels are B,G,R, so the conversion exchanges red and blue. Rows keep the
            // order they have in the file.
            return Convert(w, h, data, kPixelFormatBGR, dst, kPixelFormatRGB);
        case kPixelFormatARGB: {
            if (pixels * 4 > avail) break;
            // Stored B,G,R,A (the usual masks) unless the red mask is the low byte.
            const bool storedRGBA = ReadLittle32(src + 92) == 0xFFu && ReadLittle32(src + 100) == 0xFF0000u;
            if (storedRGBA) {
                // The bytes are already R,G,B,A and need no reordering.
                std::memcpy(dst, data, size_t(pixels * 4));
            } else {
                for (uint64_t i = 0; i < pixels * 4; i += 4) {
                    const uint8_t b = data[i], g = data[i + 1], r = data[i + 2], a = data[i + 3];
                    dst[i] = r, dst[i + 1] = g, dst[i + 2] = b, dst[i + 3] = a;
                }
            }
            return true;
        }
        default: {
            // The block decoders take 16-bit dimensions, and a larger value would be cut by the
            // casts: 65540 would turn into 4.
            if (w > 0xFFFF || h > 0xFFFF) break;
            const uint32_t level = uint32_t(avail > 0xFFFFFFFFu ? 0xFFFFFFFFu : avail);
            // The largest level comes first in the data, so it alone is decoded and smaller
            // mipmaps behind it are ignored.
            if (format == kPixelFormatDXT1) return DecompressDXT1(uint16_t(w), uint16_t(h), data, level, dst);
            if (format == kPixelFormatDXT3) return DecompressDXT3(uint16_t(w), uint16_t(h), data, level, dst);
            return DecompressDXT5(uint16_t(w), uint16_t(h), data, level, dst);
        }
    }
    Log::Warning(Log::kLoadSave, "DDS data is truncated");
    return false;
}

bool ImageUtils::DecompressDDZ(const uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t*) {
    return false;
}

// ---- PVR ----------------------------------------------------------------------------

bool ImageUtils::ReadHeaderInfosPVR(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                    uint32_t& height, uint32_t& bytesPerPixel,
                                    uint32_t& pixelFormat, uint32_t& mipMapCount) {
    if (!buffer || size < kPVRHeaderSize) return false;
    // Here too height comes first, at offset 4, and width at 8.
    height = ReadLittle32(buffer + 4);
    width = ReadLittle32(buffer + 8);
    mipMapCount = ReadLittle32(buffer + 12);
    if (mipMapCount == 0) mipMapCount = 1;
    // Only the lowest byte of this field is the pixel type; the bits above it are flags.
    const uint32_t type = buffer[16];
    // A nonzero alpha mask decides between three and four output bytes, independently of the pixel
    // type.
    const bool alpha = ReadLittle32(buffer + 40) != 0;
    bytesPerPixel = alpha ? 4 : 3;
    if (IsTwoBitPVR(type)) {
        pixelFormat = alpha ? kPixelFormatPVRTC2Alpha : kPixelFormatPVRTC2;
    } else {
        // Every type that is not two-bit arrives here, kPVRETC1 included, so DecompressPVR goes by
        // the type byte and not by this format.
        pixelFormat = alpha ? kPixelFormatPVRTC4Alpha : kPixelFormatPVRTC4;
    }
    return true;
}

bool ImageUtils::ReadHeaderInfosPVR(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                    uint32_t& height, uint32_t& bytesPerPixel) {
    uint32_t pixelFormat, mipMapCount;
    return ReadHeaderInfosPVR(buffer, size, width, height, bytesPerPixel, pixelFormat, mipMapCount);
}

bool ImageUtils::ReadHeaderInfosPVR(const char* fileName, uint32_t& width, uint32_t& height,
                                    uint32_t& bytesPerPixel) {
    uint8_t header[kPVRHeaderSize];
    uint32_t size;
    if (!ReadFileHeader(fileName, header, sizeof header, size)) return false;
    // As for TGA, passing the real size makes a short file fail.
    return ReadHeaderInfosPVR(header, size, width, height, bytesPerPixel);
}

bool ImageUtils::DecompressPVR(const uint8_t* src, uint32_t srcSize, uint32_t width,
                               uint32_t height, uint8_t* dst) {
    if (!src || srcSize < kPVRHeaderSize || !dst) return false;
    uint32_t w, h, bpp;
    // The result can be ignored: this fails only on a null buffer or a short header, and both were
    // ruled out above.
    ReadHeaderInfosPVR(src, srcSize, w, h, bpp);
    // The size is checked at four bytes per pixel even for three-byte output, because decoding
    // goes through R,G,B,A in either case.
    if (w != width || h != height || ImageBytes(w, h, 4) == 0) {
        Log::WarningF(Log::kLoadSave, "PVR image is %ux%u, not the requested %ux%u", w, h, width,
                      height);
        return false;
    }
    const uint32_t type = src[16];
    if (type != kPVRTC2 && type != kPVRTC4 && type != kPVRTC2b && type != kPVRTC4b &&
        type != kPVRETC1) {
        Log::WarningF(Log::kLoadSave, "PVR pixel type %u is not supported", type);
        return false;
    }
    const uint8_t* data = src + kPVRHeaderSize;
    const size_t avail = srcSize - kPVRHeaderSize;
    // With alpha the decoders write straight into dst.
    uint8_t* rgba = dst;
    const size_t rgbaBytes = size_t(w) * h * 4;
    // Without alpha dst has room for only three bytes per pixel, so the four-byte result goes to a
    // temporary buffer first.
    if (bpp == 3) {
        rgba = static_cast<uint8_t*>(TVX_MALLOC(rgbaBytes, kMemTagDefault));
        if (!rgba) return false;
    }
    const bool ok = type == kPVRETC1
                        ? Platform::ETC1Decoder::Decompress(data, avail, w, h, rgba)
                        : Platform::PVRTCDecoder::Decompress(data, avail, IsTwoBitPVR(type), w, h, rgba);
    // Failure does not return at once, since the temporary buffer still has to be freed.
    if (!ok) Log::Warning(Log::kLoadSave, "PVR data is truncated");
    if (rgba != dst) {
        // Drops the alpha byte. After a failed decode this is skipped, so a three-byte destination
        // keeps its old contents.
        if (ok) Convert(w, h, rgba, kPixelFormatRGBA, dst, kPixelFormatRGB);
        TVX_FREE(rgba, rgbaBytes);
    }
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
