// ContentBuilder: writes the work folders of the packs the player ships (the
// bundled demo game and the loading pack) with the engine's own classes and
// savers, in the layout that tvqpack packs and the client reads. The demo's:
//
//   Games/Demo.gam                    the game: main AI model, referenced scene
//   Scenes/Demo.scn                   ground, three lit shapes, a sun, a camera
//   Resources/Materials/Demo*.mat     one colour per shape
//   Resources/Meshes/Demo*.msh        a ground slab, a box, a sphere, a cylinder
//   Resources/AIModels/DemoMain.aim   the default user's AI
//   Resources/Scripts/DemoMain_*.lua  its bodies (source), and .lub (the chunks:
//                                     each block's own lines, opened by a source
//                                     record, ScriptChunk, so that a script
//                                     error names DemoMain.lua and its line)
//   Resources/Fonts/TVQFont.fnt       the player's font (demo/TVQFont.txt, read
//   Resources/Textures/TVQFont.tga    by FontSource) and its glyph texture
//   Resources/HUD/DemoHUD.hud         the frame-rate label (DemoHUD)
//
// The AI model's bodies come from a readable Lua file (demo/DemoMain.lua): each
// top-level "function DemoMain.<name> ( <parameters> )" up to the next line
// that is exactly "end" becomes a handler (names of the form onXxx) or a
// function; lines outside such blocks are comments and blank lines only.
//
// The start-up pack (TVQStartup.qvk, which the player runs first and whose
// scripts launch the game pack) is written the same way from
// demo/TVQStartup.lua by WriteStartup, and the options pack (TVQOptions.qvk,
// the player's options panel and About box) from demo/TVQOptions.lua, the
// font and the HUD templates of OptionsTemplates by WriteOptions.
//
// Promises: nothing is written outside the output folder; every source is read
// and checked (each model's file compiles as a whole) before anything is
// written, so a bad source leaves the folder untouched; the same sources give
// byte-identical files (fixed order, no time stamps); each failure is one line
// on the engine's log, "file:line: reason" for a bad source, and a false
// result. The kernel must be initialised (editor mode, so that scripts keep
// their source) before a Write call; the work path is set to the output
// folder for the call and restored afterwards. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace TvqContent {

class ContentBuilder {
public:
    // One body of an AI model read from a Lua source.
    struct Body {
        std::string name;        // handler or function name
        std::string parameters;  // as written between the parentheses, trimmed
        std::string text;        // the lines between the header and "end"
        bool handler = false;    // onXxx
        int line = 0;            // of the header in the source, from 1
        std::string header;      // the header's line as written
    };

    // Splits `source` into the bodies of the model `model`; false with
    // "<line>: <reason>" for anything else at the top level, an
    // unterminated body, a bad name or a name given twice.
    static bool ParseModelSource(const std::string& source, const std::string& model, std::vector<Body>& bodies,
                                 std::string& error);

    // Each Write call below: false when a source is at fault, with its line
    // ("file:line: reason", or "file: cannot read the file") also in `fault`;
    // false with `fault` empty when the output could not be written.

    // Writes the demo's work folder into `outDir` from the Lua sources of
    // `sourceDir` (the repository's demo/ folder).
    static bool WriteDemo(const std::string& sourceDir, const std::string& outDir, std::string& fault);
    // Writes the start-up pack's work folder (game "TVQStartup", AI model
    // "Startup", no scene) into `outDir`.
    static bool WriteStartup(const std::string& sourceDir, const std::string& outDir, std::string& fault);
    // Writes the options pack's work folder (game "TVQOptions", AI model
    // "Options" from TVQOptions.lua, the font) into `outDir`.
    static bool WriteOptions(const std::string& sourceDir, const std::string& outDir, std::string& fault);

    static constexpr const char* kGameName = "Demo";
    static constexpr const char* kSceneName = "Demo";
    static constexpr const char* kMainAIModel = "DemoMain";
    static constexpr const char* kStartupGameName = "TVQStartup";
    static constexpr const char* kStartupAIModel = "Startup";
    static constexpr const char* kFontName = "TVQFont";
    static constexpr const char* kOptionsGameName = "TVQOptions";
    static constexpr const char* kOptionsAIModel = "Options";
};

}  // namespace TvqContent
