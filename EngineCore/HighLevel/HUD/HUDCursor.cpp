/*
 * Creates the cursor resource and writes its save file, logging when either step fails.
 */
#include "EngineCore/HighLevel/HUD/HUDCursor.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

HUDCursor::HUDCursor() : Resource(kTypeCursor) { AddFlags(kFlagSaveable); }

bool HUDCursor::Create(HUDCursor** cursor) {
    HUDCursor* made = new HUDCursor();
    if (cursor) *cursor = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate HUDCursor");
        return false;
    }
    // Without an out pointer nobody could release the new object later, so its reference is given
    // up here.
    if (!cursor) made->Release();
    return true;
}

bool HUDCursor::Save() {
    File file;
    // FinishSave runs only on a file that opened.
    if (OpenForSave(file, true) && FinishSave(file)) return true;
    String path;
    GetSavePath(path);
    Log::WarningF(Log::kLoadSave, "Counld not save HUDCursor '%s'", path.GetBuffer());
    return false;
}

}  // namespace EngineCore
}  // namespace Tarvex
