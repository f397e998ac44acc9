// ImageUtils: stateless image functions for textures, pixel maps, lightmaps and
// screenshots: pixel-layout conversion, file decoders (TGA, BMP, JPEG, DDS, PVR),
// DXT block decoding, encoders and writers (TGA, JPEG, BMP, PPM), resampling,
// rotation and flipping.
//
// Images are tightly packed pixel arrays (no row pitch). Every decoder checks the
// source size against what its header promises and the destination size (width ×
// height × bytes per pixel, in 64-bit arithmetic) before it touches a byte, and
// reports bad input with a log line and false. The functions keep no state, so
// they may run on worker threads; they allocate only through Memory.
//
// The implementation is split by area: ImageUtilsConvert, ImageUtilsDecode,
// ImageUtilsJPG, ImageUtilsDXT, ImageUtilsEncode and ImageUtilsResample.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class Buffer;

class ImageUtils {
public:
    // Pixel layouts; the texture format uses the same numbers.
    enum PixelFormat : uint32_t {
        kPixelFormatRGB = 1,          // red, green, blue
        kPixelFormatBGR = 2,          // blue, green, red
        kPixelFormatRGBA = 3,         // red, green, blue, alpha
        kPixelFormatRGBA2 = 4,        // as 3 (target only)
        kPixelFormatBGRA = 5,         // blue, green, red, alpha (target only)
        kPixelFormatBGRA2 = 6,        // as 5 (target only)
        kPixelFormatARGB = 7,         // alpha, red, green, blue
        kPixelFormatARGB2 = 8,        // as 7
        kPixelFormatABGR = 9,         // alpha, blue, green, red
        kPixelFormatABGR2 = 10,       // as 9
        kPixelFormatDXT1 = 11,
        kPixelFormatDXT3 = 12,
        kPixelFormatDXT5 = 13,
        kPixelFormatPVRTC2 = 18,      // 2 bits per pixel, no alpha
        kPixelFormatPVRTC4 = 19,      // 4 bits per pixel, no alpha
        kPixelFormatPVRTC2Alpha = 20,
        kPixelFormatPVRTC4Alpha = 21,
    };

    // Largest decoded image any decoder produces or any temporary buffer holds.
    static constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;

    // ---- Pixel formats and conversion -------------------------------------------

    // Converts width × height pixels between layouts; `src` may equal `dst`. False,
    // writing nothing, for null pointers, an empty size or an unsupported pair.
    static bool Convert(uint32_t width, uint32_t height, const uint8_t* src, PixelFormat srcFormat,
                        uint8_t* dst, PixelFormat dstFormat);
    // Copies `count` four-byte pixels with their first and third bytes exchanged
    // (B,G,R,A to R,G,B,A and back), eight or four pixels a step where the
    // processor has byte shuffles. The ranges must not overlap; neither needs to
    // be aligned.
    static void SwapRedBlue32(const uint8_t* src, uint8_t* dst, uint64_t count);
    // Packs the first three bytes (red, green, blue) of each `srcStride`-byte pixel.
    static bool CompressR5G6B5(uint32_t width, uint32_t height, uint32_t srcStride,
                               const uint8_t* src, uint16_t* dst);
    // Unpacks into the first three bytes of each `dstStride`-byte pixel; others are kept.
    static bool DecompressR5G6B5(uint32_t width, uint32_t height, uint32_t dstStride,
                                 const uint16_t* src, uint8_t* dst);
    // Alpha-blends the source over the destination with its pixel 0 at (x, y),
    // clipped on all sides. Source formats 2, 3 and 5; destinations 2, 3 and 5.
    static void BitBlt(uint32_t srcWidth, uint32_t srcHeight, PixelFormat srcFormat,
                       const uint8_t* src, int32_t x, int32_t y, uint32_t dstWidth,
                       uint32_t dstHeight, PixelFormat dstFormat, uint8_t* dst, int32_t unused);

    // ---- Headers ------------------------------------------------------------------
    // The readers that take a file name find it through the file stream (preloaded
    // files, packs, the download cache, the disk) and read it whole.

    static bool ReadHeaderInfosTGA(const char* fileName, uint32_t& width, uint32_t& height,
                                   uint32_t& bytesPerPixel);
    static bool ReadHeaderInfosTGA(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                   uint32_t& height, uint32_t& bytesPerPixel);
    static bool ReadHeaderInfosJPG(const char* fileName, uint32_t& width, uint32_t& height);
    static bool ReadHeaderInfosJPG(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                   uint32_t& height);
    // Reports the stored pixel format and the bytes per pixel of the decoded output.
    static bool ReadHeaderInfosDDS(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                   uint32_t& height, uint32_t& bytesPerPixel,
                                   uint32_t& pixelFormat, uint32_t& mipMapCount);
    static bool ReadHeaderInfosDDS(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                   uint32_t& height, uint32_t& bytesPerPixel);
    // File forms of the DDS and DDZ readers check the tag and report the size only.
    static bool ReadHeaderInfosDDS(const char* fileName, uint32_t& width, uint32_t& height,
                                   uint32_t& bytesPerPixel);
    static bool ReadHeaderInfosDDZ(const char* fileName, uint32_t& width, uint32_t& height,
                                   uint32_t& bytesPerPixel);
    static bool ReadHeaderInfosPVR(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                   uint32_t& height, uint32_t& bytesPerPixel,
                                   uint32_t& pixelFormat, uint32_t& mipMapCount);
    static bool ReadHeaderInfosPVR(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                   uint32_t& height, uint32_t& bytesPerPixel);
    static bool ReadHeaderInfosPVR(const char* fileName, uint32_t& width, uint32_t& height,
                                   uint32_t& bytesPerPixel);

    // ---- Decoders -------------------------------------------------------------------
    // Each decodes a whole file held in memory into width × height pixels; `dst` must
    // hold them in the decoder's output layout:
    //   TGA  3 or 4 bytes, R,G,B(,A), bottom row first
    //   BMP  3 bytes, B,G,R, top row first
    //   JPEG 3 bytes, R,G,B, bottom row first (resampled when the size differs)
    //   DDS  3 (24-bit, DXT1) or 4 (32-bit, DXT3, DXT5) bytes, R,G,B(,A), stored order
    //   PVR  4 bytes with alpha, 3 without, stored order
    // False on any bad input; the destination is then not to be used.

    static bool DecompressTGA(const uint8_t* src, uint32_t srcSize, uint32_t width,
                              uint32_t height, uint8_t* dst);
    static bool DecompressBMP(const uint8_t* src, uint32_t srcSize, uint32_t width,
                              uint32_t height, uint8_t* dst);
    // JPEG: the whole decode (the codec's coefficient and row buffers, the full-size
    // image when resampling, and the destination) must fit kMaxImageBytes, checked
    // from the header before anything large is allocated, whatever the sampling;
    // data the codec finds short or corrupt fails the decode (logged) instead of
    // giving grey rows.
    static bool DecompressJPG(const uint8_t* src, uint32_t srcSize, uint32_t width,
                              uint32_t height, uint8_t* dst);
    // The header's size must equal the requested one; only the top level is decoded.
    static bool DecompressDDS(const uint8_t* src, uint32_t srcSize, uint32_t width,
                              uint32_t height, uint8_t* dst);
    // DDZ files are decoded by the texture loader: always false.
    static bool DecompressDDZ(const uint8_t* src, uint32_t srcSize, uint32_t width,
                              uint32_t height, uint8_t* dst);
    static bool DecompressPVR(const uint8_t* src, uint32_t srcSize, uint32_t width,
                              uint32_t height, uint8_t* dst);

    // ---- DXT blocks -------------------------------------------------------------------
    // Decode one level of S3TC blocks (rows of 4 × 4 blocks, first stored row first)
    // into R,G,B (DXT1) or R,G,B,A (DXT3, DXT5). False when `srcSize` is short of the
    // level's blocks; an empty size writes nothing and succeeds.

    static bool DecompressDXT1(uint16_t width, uint16_t height, const uint8_t* src,
                               uint32_t srcSize, uint8_t* dst);
    static bool DecompressDXT3(uint16_t width, uint16_t height, const uint8_t* src,
                               uint32_t srcSize, uint8_t* dst);
    static bool DecompressDXT5(uint16_t width, uint16_t height, const uint8_t* src,
                               uint32_t srcSize, uint8_t* dst);
    // Bytes of one level of DXT blocks: 8 (DXT1) or 16 (DXT3/5) per 4 × 4 block.
    static uint64_t DXTLevelSize(uint32_t width, uint32_t height, uint32_t blockBytes) {
        return uint64_t((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
    }

    // ---- Encoders and writers -----------------------------------------------------------
    // Source row 0 is the bottom of the picture for the TGA, JPEG and BMP encoders.
    // WriteTGA and WriteBMP save through a file stream (in player mode the file
    // also enters the file manager's cache); WriteJPG and WritePPM write straight
    // to disk. Every writer replaces its file whole or leaves it as it was, and
    // reports a failed write with false and a log line.

    // Encodes a TGA (type 10 with `runLength`, else 2) into `dst`, which must hold
    // CompressTGABound bytes; `size` receives the bytes written. `sourceIsBGR` copies
    // pixels as they are instead of exchanging red and blue.
    static bool CompressTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                            const uint8_t* src, uint8_t* dst, uint32_t& size, bool runLength,
                            bool sourceIsBGR);
    // Worst-case size of CompressTGA's output; 0 when it does not fit in 32 bits.
    static uint32_t CompressTGABound(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                                     bool runLength);
    static bool WriteTGA(const char* fileName, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel, const uint8_t* src, bool runLength,
                         bool sourceIsBGR);
    // Encodes a baseline JPEG of a 3-byte R,G,B source; `size` is the capacity of
    // `dst` on entry and the bytes written on return. False when the stream does not fit.
    static bool CompressJPG(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                            const uint8_t* src, uint8_t* dst, uint32_t& size, uint8_t quality,
                            bool unused);
    // The same into `out` (replaced), which grows as the stream needs: tiny images
    // whose headers outweigh their pixels encode too.
    static bool CompressJPG(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                            const uint8_t* src, Buffer& out, uint8_t quality);
    // `exchangeRB` encodes a B,G,R source.
    static bool WriteJPG(const char* fileName, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel, const uint8_t* src, uint8_t quality,
                         bool exchangeRB);
    // Writes a 24-bit BMP from the first three bytes (R,G,B) of each pixel.
    static bool WriteBMP(const char* fileName, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel, const uint8_t* src);
    // Writes a binary PPM (P6), first source row on top, from the first three bytes of
    // each pixel (0 means 3); 1- and 2-byte pixels are refused.
    static bool WritePPM(const char* fileName, uint32_t width, uint32_t height,
                         uint32_t bytesPerPixel, const uint8_t* src);

    // ---- Resampling, rotation and flipping --------------------------------------------------

    // Scales a source whose rows are max(srcPitch, srcWidth) pixels apart into a tightly
    // packed destination with a 2 × 2 box filter (exact halving averages each block).
    static void Resample(uint32_t srcWidth, uint32_t srcHeight, uint32_t bytesPerPixel,
                         const uint8_t* src, uint32_t dstWidth, uint32_t dstHeight, uint8_t* dst,
                         uint32_t srcPitch);
    // Quarter turn in place: the result is `height` pixels wide and `width` rows high.
    // With row 0 on top, false turns clockwise and true counter-clockwise.
    static void Rotate(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels,
                       bool counterClockwise);
    // `rows` true reverses the row order, false the pixels within every row.
    static void Flip(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint8_t* pixels,
                     bool rows);

    // ---- Background decoders (ImageUtilsJPGDecompressor.h, ImageUtilsTGADecompressor.h) ----
    class JPGDecompressor;
    class TGADecompressor;

    // Bytes of a width × height image of `bytesPerPixel`, or 0 when a side is 0 or
    // the image would exceed kMaxImageBytes.
    static uint64_t ImageBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
        if (width == 0 || height == 0 || bytesPerPixel == 0) return 0;
        const uint64_t pixels = uint64_t(width) * height;  // exact in 64 bits
        return pixels > kMaxImageBytes / bytesPerPixel ? 0 : pixels * bytesPerPixel;
    }

private:
    ImageUtils() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
