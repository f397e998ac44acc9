/*
 * Implements a resource whose file holds the header alone: Load checks it and closes the file, and
 * Save writes it and finishes. No faces or pixels are read or written here.
 */
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

GFXTextureCube::GFXTextureCube() : Resource(kTypeTextureCube) { AddFlags(kFlagSaveable); }

bool GFXTextureCube::Create(GFXTextureCube** cube) {
    GFXTextureCube* made = new GFXTextureCube();
    if (cube) *cube = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate texture cube.");
        return false;
    }
    if (!cube) made->Release();
    return true;
}

bool GFXTextureCube::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXTextureCube::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    if (!FinishSave(file)) return false;
    // Reached after FinishSave succeeds, so a failed save leaves the modified flag as it was.
    RemoveFlags(kFlagModified);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
