/*
 * Opens image files for reading and replaces them on disk, turning a missing name, an empty file
 * or a failed write into false.
 */
#include "EngineCore/LowLevel/Core/ImageFileIO.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

bool ImageFileIO::OpenForRead(const char* fileName, File& file) {
    if (!fileName || !*fileName) return false;
    if (!file.OpenForLoad(fileName, true)) return false;
    if (file.GetSize() != 0) return true;
    Log::WarningF(Log::kLoadSave, "Null size image file : '%s'", fileName);
    // The open itself succeeded, so the stream is closed here before the caller sees false.
    file.Close();
    return false;
}

bool ImageFileIO::WriteToDisk(const char* fileName, const uint8_t* data, size_t size) {
    if (!fileName || !*fileName) return false;
    // Engine files hold 32-bit sizes; the check is made before the narrowing.
    if (uint64_t(size) > 0xFFFFFFFFull || !File::WriteFileAtomically(fileName, data, uint32_t(size))) {
        // An oversized buffer lands here too: the test above stops before the write call.
        Log::WarningF(Log::kLoadSave, "Could not write file '%s'", fileName);
        return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
