// JPEG header reading, decoding and encoding through libjpeg.
//
// Every codec call runs inside a Run* function whose setjmp catches the codec's
// fatal errors; all state the recovery path needs lives in a job object owned by
// the caller's frame, so nothing there is left indeterminate by the jump.
#include <csetjmp>
#include <cstring>

#include "EngineCore/External/JPG/JPGError.h"  // before jerror.h: brings jpeglib.h
#include <jerror.h>

#include "EngineCore/External/JPG/JPGMemoryDestination.h"
#include "EngineCore/External/JPG/JPGMemorySource.h"
#include "EngineCore/External/JPG/JPGMemoryWrapper.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageFileIO.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// From here on the codec's work memory is counted engine memory; a codec that
// cannot switch is given up through its error path.
void UseEngineMemory(j_common_ptr codec) {
    if (!JPGMemoryWrapper_UseEngineMemory(codec)) ERREXIT1(codec, JERR_OUT_OF_MEMORY, 0);
}

struct DecodeJob {
    const uint8_t* src;
    uint32_t srcSize;
    uint32_t width, height;  // requested; 0 × 0 reads the header only
    uint8_t* dst;
    uint32_t imageWidth, imageHeight;
    uint8_t* temp;  // image-size buffer when resampling; freed by the caller
    size_t tempSize;
    jpeg_decompress_struct cinfo;
    JPGError error;
    JPGMemorySource source;
};

// Bytes the whole decode needs, from the header: the coefficients of every
// component when the file has several scans (libjpeg keeps them all), the
// codec's row buffers, the full-size image when it is resampled and the
// destination. The sampling factors set each component's share.
uint64_t DecodeBytes(const jpeg_decompress_struct& cinfo, bool resampled, uint64_t destinationBytes) {
    const uint64_t imageBytes = uint64_t(cinfo.output_width) * cinfo.output_height * 3;
    uint64_t total = destinationBytes + (resampled ? imageBytes : 0);
    const bool multiScan = jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo));
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const uint64_t h = uint64_t(comp.h_samp_factor ? comp.h_samp_factor : 1);
        const uint64_t v = uint64_t(comp.v_samp_factor ? comp.v_samp_factor : 1);
        const uint64_t across = (uint64_t(comp.width_in_blocks) + h - 1) / h * h;
        const uint64_t down = (uint64_t(comp.height_in_blocks) + v - 1) / v * v;
        if (multiScan) total += across * down * sizeof(JBLOCK);
        // A band of rows per component, upsampled, plus its colour-converted copy.
        total += across * DCTSIZE * v * DCTSIZE * 4;
    }
    return total;
}

// Decodes bottom row first into `out`, rows of imageWidth × 3 bytes.
void ReadRowsBottomUp(jpeg_decompress_struct& cinfo, uint8_t* out, uint32_t imageHeight) {
    const size_t rowBytes = size_t(cinfo.output_width) * 3;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + size_t(imageHeight - 1 - cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
}

bool RunDecode(DecodeJob* job) {
    jpeg_decompress_struct& cinfo = job->cinfo;
    cinfo.err = JPGError::Install(&job->error);
    if (setjmp(job->error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    UseEngineMemory(reinterpret_cast<j_common_ptr>(&cinfo));
    // Bound the codec's buffers (whole-image coefficients of progressive files).
    cinfo.mem->max_memory_to_use = long(ImageUtils::kMaxImageBytes);
    jpeg_memory_src(&cinfo, &job->source, job->src, job->srcSize);
    const bool headerOnly = job->dst == nullptr;
    if (jpeg_read_header(&cinfo, headerOnly ? FALSE : TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    job->imageWidth = cinfo.image_width;
    job->imageHeight = cinfo.image_height;
    if (headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    // Colour and greyscale files both come out as R,G,B; anything libjpeg cannot
    // turn into three components (CMYK, YCCK) stops at jpeg_start_decompress.
    cinfo.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo);
    const uint32_t iw = cinfo.output_width, ih = cinfo.output_height;
    const uint64_t imageBytes = ImageUtils::ImageBytes(iw, ih, 3);
    if (cinfo.output_components != 3 || imageBytes == 0) {
        Log::WarningF(Log::kLoadSave, "JPEG image %ux%u with %d components is not supported", iw,
                      ih, cinfo.output_components);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool sameSize = iw == job->width && ih == job->height;
    // One budget for the whole decode, checked before the codec or this function
    // allocates anything large: a few hundred bytes of header can claim gigabytes.
    const uint64_t needed = DecodeBytes(cinfo, !sameSize, ImageUtils::ImageBytes(job->width, job->height, 3));
    if (needed > ImageUtils::kMaxImageBytes) {
        Log::WarningF(Log::kLoadSave,
                      "Insufficient memory to decode a %ux%u JPEG image: it needs %llu MB, more than %llu MB",
                      iw, ih, static_cast<unsigned long long>(needed >> 20),
                      static_cast<unsigned long long>(ImageUtils::kMaxImageBytes >> 20));
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Starting takes the codec's own buffers (and reads a progressive file whole):
    // an image the codec refuses costs no image-size buffer.
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
    if (!sameSize) {
        job->temp = static_cast<uint8_t*>(TVX_MALLOC(size_t(imageBytes), kMemTagTextures));
        if (!job->temp) {
            Log::WarningF(Log::kLoadSave, "Not enough memory to decode a %ux%u JPEG image", iw, ih);
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        job->tempSize = size_t(imageBytes);
    }
    ReadRowsBottomUp(cinfo, sameSize ? job->dst : job->temp, ih);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (job->source.ranOut) {
        Log::Warning(Log::kLoadSave, "JPEG data is truncated");
        return false;
    }
    if (!sameSize) ImageUtils::Resample(iw, ih, 3, job->temp, job->width, job->height, job->dst, 0);
    return true;
}

struct EncodeJob {
    const uint8_t* src;
    uint32_t width, height;
    int quality;
    uint8_t* row;  // R/B-exchanged copy of one row, or null
    jpeg_compress_struct cinfo;
    JPGError error;
    JPGMemoryDestination destination;
};

bool RunEncode(EncodeJob* job) {
    jpeg_compress_struct& cinfo = job->cinfo;
    cinfo.err = JPGError::Install(&job->error);
    if (setjmp(job->error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    UseEngineMemory(reinterpret_cast<j_common_ptr>(&cinfo));
    cinfo.dest = &job->destination.base;
    cinfo.image_width = job->width;
    cinfo.image_height = job->height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job->quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = size_t(job->width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // Scanline s (top of the picture first) is source row height - 1 - s.
        const uint8_t* source = job->src + size_t(job->height - 1 - cinfo.next_scanline) * rowBytes;
        if (job->row) {
            for (size_t i = 0; i < rowBytes; i += 3) {
                job->row[i] = source[i + 2];
                job->row[i + 1] = source[i + 1];
                job->row[i + 2] = source[i];
            }
            source = job->row;
        }
        JSAMPROW row = const_cast<JSAMPROW>(source);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Fills the shared part of an encode job; false for inputs the encoder refuses.
bool PrepareEncode(EncodeJob& job, uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                   const uint8_t* src, uint8_t quality) {
    if (!src || bytesPerPixel != 3) return false;
    if (width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        Log::WarningF(Log::kLoadSave, "Cannot encode a %ux%u JPEG image", width, height);
        return false;
    }
    job.src = src;
    job.width = width;
    job.height = height;
    job.quality = quality;
    return true;
}

}  // namespace

bool ImageUtils::ReadHeaderInfosJPG(const uint8_t* buffer, uint32_t size, uint32_t& width,
                                    uint32_t& height) {
    if (!buffer || size == 0) return false;
    DecodeJob job{};
    job.src = buffer;
    job.srcSize = size;
    if (!RunDecode(&job)) return false;
    width = job.imageWidth;
    height = job.imageHeight;
    return true;
}

bool ImageUtils::ReadHeaderInfosJPG(const char* fileName, uint32_t& width, uint32_t& height) {
    // The stream's buffer is the whole file: the header is read from it in place.
    File file;
    if (!ImageFileIO::OpenForRead(fileName, file)) return false;
    return ReadHeaderInfosJPG(file.GetStream().GetData(), file.GetSize(), width, height);
}

bool ImageUtils::DecompressJPG(const uint8_t* src, uint32_t srcSize, uint32_t width,
                               uint32_t height, uint8_t* dst) {
    if (!src || srcSize == 0 || !dst || ImageBytes(width, height, 3) == 0) return false;
    DecodeJob job{};
    job.src = src;
    job.srcSize = srcSize;
    job.width = width;
    job.height = height;
    job.dst = dst;
    const bool ok = RunDecode(&job);
    if (job.temp) TVX_FREE(job.temp, job.tempSize);
    return ok;
}

bool ImageUtils::CompressJPG(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                             const uint8_t* src, uint8_t* dst, uint32_t& size, uint8_t quality,
                             bool) {
    EncodeJob job{};
    if (!PrepareEncode(job, width, height, bytesPerPixel, src, quality) || !dst) return false;
    JPGInstallMemoryDestination(&job.cinfo, &job.destination, dst, size, false);
    if (!RunEncode(&job)) return false;
    size = uint32_t(job.destination.written);
    return true;
}

bool ImageUtils::CompressJPG(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                             const uint8_t* src, Buffer& out, uint8_t quality) {
    EncodeJob job{};
    if (!PrepareEncode(job, width, height, bytesPerPixel, src, quality)) return false;
    uint64_t initial = uint64_t(width) * height * 3 / 4;
    initial = initial < 4096 ? 4096 : initial > (16u << 20) ? (16u << 20) : initial;
    uint8_t* buffer = static_cast<uint8_t*>(TVX_MALLOC(size_t(initial), kMemTagDefault));
    if (!buffer) return false;
    JPGInstallMemoryDestination(&job.cinfo, &job.destination, buffer, size_t(initial), true);
    bool ok = RunEncode(&job);
    if (ok && job.destination.written > UINT32_MAX) ok = false;
    if (ok) {
        out.Empty();
        ok = out.AddData(uint32_t(job.destination.written), job.destination.buffer);
    }
    TVX_FREE(job.destination.buffer, job.destination.capacity);
    return ok;
}

bool ImageUtils::WriteJPG(const char* fileName, uint32_t width, uint32_t height,
                          uint32_t bytesPerPixel, const uint8_t* src, uint8_t quality,
                          bool exchangeRB) {
    EncodeJob job{};
    if (!PrepareEncode(job, width, height, bytesPerPixel, src, quality)) return false;
    const size_t rowBytes = size_t(width) * 3;
    if (exchangeRB) {
        job.row = static_cast<uint8_t*>(TVX_MALLOC(rowBytes, kMemTagDefault));
        if (!job.row) return false;
    }
    // Start at a quarter of the raw size (within 4 KiB .. 16 MiB); the buffer grows.
    uint64_t initial = uint64_t(rowBytes) * height / 4;
    initial = initial < 4096 ? 4096 : initial > (16u << 20) ? (16u << 20) : initial;
    uint8_t* buffer = static_cast<uint8_t*>(TVX_MALLOC(size_t(initial), kMemTagDefault));
    bool ok = buffer != nullptr;
    if (ok) {
        JPGInstallMemoryDestination(&job.cinfo, &job.destination, buffer, size_t(initial), true);
        ok = RunEncode(&job);
        // The destination may have replaced the buffer with a larger one.
        if (ok) ok = ImageFileIO::WriteToDisk(fileName, job.destination.buffer, job.destination.written);
        TVX_FREE(job.destination.buffer, job.destination.capacity);
    }
    if (job.row) TVX_FREE(job.row, rowBytes);
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
