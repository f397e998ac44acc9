// The DDS and DDZ readers of GFXTexture. A DDZ file is a DDS header behind the
// tag "DDZ " followed by one zlib stream of the pixel data.
//
// The header's pitch field is not trusted for the data size: the bytes the
// levels need are computed from the size, the kind and the mip count (clamped
// to the full chain), and a file or stream that gives fewer is refused, so an
// upload never reads bytes the file did not provide.
#include <algorithm>
#include <cstring>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureFiles.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kFileHeaderSize = 128;  // tag and the 124 header bytes
constexpr uint32_t kFlagAlpha = 0x1;
constexpr uint32_t kFlagFourCC = 0x4;
constexpr uint32_t kFlagRGB = 0x40;
// The most a zlib stream can inflate to per input byte.
constexpr uint64_t kMaxInflateRatio = 1032;

inline uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t KindOf(const uint8_t* header) {
    const uint32_t flags = Read32(header + 80);
    const uint32_t bits = Read32(header + 88);
    if (flags & kFlagRGB) {
        if ((flags & kFlagAlpha) && bits == 32) return GFXTexture_DDSHeader::kKindRGBA;
        if (!(flags & kFlagAlpha) && bits == 24) return GFXTexture_DDSHeader::kKindRGB;
        return GFXTexture_DDSHeader::kKindNone;
    }
    if (flags & kFlagFourCC) {
        if (!std::memcmp(header + 84, "DXT3", 4)) return GFXTexture_DDSHeader::kKindDXT3;
        if (!std::memcmp(header + 84, "DXT5", 4)) return GFXTexture_DDSHeader::kKindDXT5;
        if (!std::memcmp(header + 84, "DXT1", 4)) return GFXTexture_DDSHeader::kKindDXT1;
    }
    return GFXTexture_DDSHeader::kKindNone;
}

uint8_t FormatOf(uint32_t kind) {
    switch (kind) {
        case GFXTexture_DDSHeader::kKindDXT1: return GFXTexture::kFormatDXT1;
        case GFXTexture_DDSHeader::kKindDXT3: return GFXTexture::kFormatDXT3;
        case GFXTexture_DDSHeader::kKindDXT5: return GFXTexture::kFormatDXT5;
        case GFXTexture_DDSHeader::kKindRGB: return GFXTexture::kFormatRGB;
        case GFXTexture_DDSHeader::kKindRGBA: return GFXTexture::kFormatRGBA;
        default: return GFXTexture::kFormatNone;
    }
}

// Bytes of `levels` levels of the kind, the largest first, each half the last.
uint64_t LevelBytes(uint32_t kind, uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        switch (kind) {
            case GFXTexture_DDSHeader::kKindDXT1: total += ImageUtils::DXTLevelSize(width, height, 8); break;
            case GFXTexture_DDSHeader::kKindDXT3:
            case GFXTexture_DDSHeader::kKindDXT5: total += ImageUtils::DXTLevelSize(width, height, 16); break;
            case GFXTexture_DDSHeader::kKindRGB: total += uint64_t(width) * height * 3; break;
            case GFXTexture_DDSHeader::kKindRGBA: total += uint64_t(width) * height * 4; break;
            default: return 0;
        }
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    return total;
}

void LogTruncated(const String& path) {
    Log::WarningF(Log::kLoadSave, "The file \"%s\" is truncated", path.GetBuffer());
}

bool ReadDDSOrDDZ(GFXTexture& texture, const String& path, bool zipped) {
    File file;
    if (!GFXTextureFiles::OpenWhole(file, path)) return false;
    const uint8_t* bytes = file.GetStream().GetData();
    const uint32_t size = file.GetSize();
    if (size <= 124) return false;
    const char* name = path.GetBuffer();
    if (std::memcmp(bytes, zipped ? "DDZ " : "DDS ", 4) != 0) {
        Log::WarningF(Log::kLoadSave, "The file \"%s\" doesn't appear to be a valid .%s file !", name,
                      zipped ? "ddz" : "dds");
        return false;
    }
    if (size < kFileHeaderSize) {
        LogTruncated(path);
        return false;
    }
    GFXTexture_DDSHeader header;
    header.kind = KindOf(bytes);
    if (header.kind == GFXTexture_DDSHeader::kKindNone) {
        Log::WarningF(Log::kLoadSave,
                      "The file \"%s\" doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !",
                      name);
        return false;
    }
    header.height = Read32(bytes + 12);
    header.width = Read32(bytes + 16);
    if (header.width == 0 || header.height == 0 || header.width > 0xFFFF || header.height > 0xFFFF) {
        LogTruncated(path);
        return false;
    }
    if (!zipped && (header.width < 8 || header.height < 8))
        Log::WarningF(Log::kLoadSave,
                      "The file \"%s\" has a width and/or height smaller than 8, this may crash on some systems",
                      name);
    const uint32_t storedMips = Read32(bytes + 28);
    header.mipLevelCount = std::min(std::max(storedMips, 1u),
                                    GFXTextureFiles::FullChainLength(header.width, header.height));

    // What the stored size field promises (the first level, twice that with
    // levels), what the levels need, and what the input can give at most.
    const uint64_t stated = uint64_t(Read32(bytes + 20)) * (storedMips >= 2 ? 2 : 1);
    const uint64_t need = LevelBytes(header.kind, header.width, header.height, header.mipLevelCount);
    const uint64_t input = size - kFileHeaderSize;
    const uint64_t reachable = zipped ? input * kMaxInflateRatio : input;
    const uint64_t capacity = std::max(need, std::min(stated, reachable));
    if (capacity > 0x7FFFFFFFu || need > ImageUtils::kMaxImageBytes) {
        LogTruncated(path);
        return false;
    }
    GFXTextureFiles::Buffer data;
    if (!data.Alloc(capacity)) return false;
    uint64_t got;
    if (zipped) {
        uint32_t inflated = uint32_t(capacity);
        // A stream that does not fit the stated size fails here (the inflater logs it).
        if (!Compressor::DecompressZLIB(bytes + kFileHeaderSize, uint32_t(input), data.Data(), &inflated))
            return false;
        got = inflated;
    } else {
        got = std::min(input, capacity);
        std::memcpy(data.Data(), bytes + kFileHeaderSize, size_t(got));
    }
    if (got < need) {
        LogTruncated(path);
        return false;
    }
    // Bytes past the levels are never uploaded but are swapped: keep them defined.
    if (got < capacity) std::memset(data.Data() + got, 0, size_t(capacity - got));
    file.Close();
    header.data = data.Data();
    return texture.CreateFromDDSHeader(header, int32_t(capacity));
}

}  // namespace

bool GFXTexture::CreateFromDDSHeader(const GFXTexture_DDSHeader& header, int32_t dataSize) {
    const uint8_t format = FormatOf(header.kind);
    if (format == kFormatNone || !header.data || dataSize <= 0 || header.width > 0xFFFF ||
        header.height > 0xFFFF)
        return false;
    const uint32_t levels = std::max(header.mipLevelCount, 1u);
    if (LevelBytes(header.kind, header.width, header.height, levels) > uint64_t(dataSize)) return false;
    if (header.kind == GFXTexture_DDSHeader::kKindRGB || header.kind == GFXTexture_DDSHeader::kKindRGBA) {
        const uint32_t step = header.kind == GFXTexture_DDSHeader::kKindRGB ? 3 : 4;
        uint8_t* p = header.data;
        uint8_t* const end = p + (uint32_t(dataSize) / step) * step;
        for (; p < end; p += step) std::swap(p[0], p[2]);
    }
    return CreateFromMemory(format, kUsageStatic, uint16_t(header.width), uint16_t(header.height),
                            header.data, uint8_t(levels), false, 0);
}

bool GFXTexture::ReadFileDDS(GFXTexture& texture, const String& path) {
    return ReadDDSOrDDZ(texture, path, false);
}

bool GFXTexture::ReadFileDDZ(GFXTexture& texture, const String& path) {
    return ReadDDSOrDDZ(texture, path, true);
}

}  // namespace EngineCore
}  // namespace Tarvex
