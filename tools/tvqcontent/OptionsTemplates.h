// OptionsTemplates: the two HUD templates of the options pack, "Options" (the
// settings panel) and "About" (the player's About box), and the check box
// icons the panel uses, written into a work folder.
//
// The model "Options" instances a template under its own name, so every tag
// below is "Options.<name>" or "About.<name>":
//   components  Panel (the whole window), Title; per setting S, the label
//               SLabel, then either SLess, SValue and SMore ("<", the value,
//               ">") or the check box SCheck; Status (a line the AI writes,
//               empty at first); OKButton, CancelButton and ClearCacheButton
//               ("About": per line L, LLabel and LValue, and OKButton)
//   actions     Set (call arguments: the setting's name and value), OK,
//               Cancel, ClearCache ("About": OK), each sending the matching
//               event to the user's AI "Options"; SLess and SMore send
//               onStep (S, -1 or 1); SOn and SOff send onSet (S, the
//               checked or unchecked value)
// Hosts reach the named actions through the HUD's action calls, and the
// buttons through their clicks, so both go the same way.
//
// Promises: the templates are the same for every build (fixed order, no time
// stamps); the texts and the font are the only things the panel shows, so it
// stays legible at 480 x 368. The work path must be the pack's work folder,
// with the font already saved there. Main thread only.
#pragma once

#include <string>

namespace TvqContent {

class OptionsTemplates {
public:
    static constexpr const char* kOptionsTemplate = "Options";
    static constexpr const char* kAboutTemplate = "About";
    static constexpr const char* kCheckedIcon = "TVQCheckOn";
    static constexpr const char* kUncheckedIcon = "TVQCheckOff";

    // Writes the check icons' textures and both templates, whose labels use
    // the font `fontName`; false (logged) when one cannot be written.
    static bool Write(const std::string& outDir, const char* fontName);
};

}  // namespace TvqContent
