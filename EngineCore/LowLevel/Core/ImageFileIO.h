// ImageFileIO: how the image utilities' file forms reach their files.
//
// Header readers open files by name through the engine's file stream, so an
// image is found wherever the engine finds files (preloaded files, packs, the
// download cache, the disk). The JPEG and PPM writers put their bytes straight
// on disk, outside the stream and its memory cache; the TGA and BMP writers use
// a save stream of their own (ImageUtilsEncode).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class File;

class ImageFileIO {
public:
    // Loads `fileName` whole into `file` (binary). False when it is nowhere (no
    // message) or empty (warning "Null size image file : '...'").
    static bool OpenForRead(const char* fileName, File& file);
    // Replaces the disk file with `size` bytes (a failed write leaves the old
    // file whole); false and a log line on failure.
    static bool WriteToDisk(const char* fileName, const uint8_t* data, size_t size);

private:
    ImageFileIO() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
