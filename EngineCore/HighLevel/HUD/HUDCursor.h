// HUDCursor: the cursor resource (type 15, "Cursors/", "cur"). It carries no
// data: loading reads nothing and fails, saving writes an empty file. The
// cursor shown over a game is chosen by the HUD tree's shape constants.
// Main thread only.
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class HUDCursor : public Resource {
public:
    // The resource factory's maker (error logged on failure).
    static bool Create(HUDCursor** cursor);

    // Cursor files hold nothing to load: false.
    bool Load() override { return false; }
    bool Reload() override { return Load(); }
    // Writes an empty file at the cursor's path; false, with a warning, when it
    // cannot be opened or written.
    bool Save() override;
    // Animated cursor files are not read: false.
    bool CreateFromFileANI(const String& fileName) { return false; }

protected:
    HUDCursor();
    ~HUDCursor() override = default;
};

}  // namespace EngineCore
}  // namespace Tarvex
