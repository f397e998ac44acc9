#include "EngineCore/LowLevel/Core/ImageFileIO.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Size of an open file, or -1.
long long FileLength(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long long length = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return length;
}

}  // namespace

ImageFileIO::ReadResult ImageFileIO::ReadWhole(const char* fileName, uint8_t*& data,
                                               uint32_t& size) {
    data = nullptr;
    size = 0;
    if (!fileName) return kCannotOpen;
    std::FILE* f = std::fopen(fileName, "rb");
    if (!f) return kCannotOpen;
    const long long length = FileLength(f);
    ReadResult result = kRead;
    if (length < 0) {
        result = kReadError;
    } else if (length == 0) {
        result = kEmpty;
    } else if (length > 0xFFFFFFFFll) {
        result = kTooLarge;  // engine buffers hold 32-bit sizes
    } else {
        data = static_cast<uint8_t*>(TVX_MALLOC(size_t(length), kMemTagTextures));
        if (!data) {
            result = kNoMemory;
        } else if (std::fread(data, 1, size_t(length), f) != size_t(length)) {
            TVX_FREE(data, size_t(length));
            data = nullptr;
            result = kReadError;
        } else {
            size = uint32_t(length);
        }
    }
    std::fclose(f);
    return result;
}

ImageFileIO::ReadResult ImageFileIO::ReadPrefix(const char* fileName, uint8_t* data,
                                                uint32_t capacity, uint32_t& size) {
    size = 0;
    if (!fileName) return kCannotOpen;
    std::FILE* f = std::fopen(fileName, "rb");
    if (!f) return kCannotOpen;
    size = uint32_t(std::fread(data, 1, capacity, f));
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return kReadError;
    return size == 0 ? kEmpty : kRead;
}

bool ImageFileIO::WriteWhole(const char* fileName, const uint8_t* data, size_t size) {
    if (!fileName) return false;
    std::FILE* f = std::fopen(fileName, "wb");
    if (!f) {
        Log::WarningF(Log::kLoadSave, "Could not create file '%s' (%s)", fileName,
                      std::strerror(errno));
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        Log::WarningF(Log::kLoadSave, "Could not write file '%s'", fileName);
        return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
