// DemoHUD: the demo's HUD template, "DemoHUD": one label in the top-left
// corner, in the player's font, that the demo's main AI fills with the frame
// rate and the keys.
//
// Promises: Write saves the template into the work folder `outDir` (making its
// HUD folder) and nothing else; the same call gives a byte-identical file; a
// failure is one line on the engine's log and a false result. The work path
// must be `outDir` and the font saved in it already (ContentBuilder does
// both). Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace TvqContent {

class DemoHUD {
public:
    // Saves "Resources/HUD/DemoHUD.hud", its label using the font `fontName`.
    static bool Write(const std::string& outDir, const char* fontName);

    static constexpr const char* kTemplateName = "DemoHUD";
    static constexpr const char* kLabelName = "Label";
    // The label's text colour (RGBA): white, which shows against the sky.
    static constexpr uint32_t kLabelColor = 0xFFFFFFFFu;
};

}  // namespace TvqContent
