// ImageFileIO: whole-file reads and writes for the image utilities' file forms.
//
// Reads take the file from disk into one engine memory block; writes create the
// file, write every byte and close it, reporting any failure (open, short write,
// close) with a log line and false.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class ImageFileIO {
public:
    enum ReadResult { kRead, kCannotOpen, kEmpty, kTooLarge, kNoMemory, kReadError };

    // Reads the whole file into a block of `size` bytes (memory tag "Textures") that
    // the caller frees with TVX_FREE(data, size). `data` is null unless kRead.
    static ReadResult ReadWhole(const char* fileName, uint8_t*& data, uint32_t& size);
    // Reads up to `capacity` bytes from the start of the file; `size` gets the count.
    static ReadResult ReadPrefix(const char* fileName, uint8_t* data, uint32_t capacity,
                                 uint32_t& size);
    // Creates (or truncates) the file and writes `size` bytes to it.
    static bool WriteWhole(const char* fileName, const uint8_t* data, size_t size);

private:
    ImageFileIO() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
