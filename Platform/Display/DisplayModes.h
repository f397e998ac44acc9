// DisplayModes: the main display's current size and the full-screen sizes usable
// for OpenGL, asked of SDL's video subsystem (started and stopped through
// SDLSubsystems for each query), plus the pure rules that turn the system's list
// into the player's list, shared with the graphics device's start-up.
//
// The rules: only modes of the desktop's colour depth whose sides are both
// non-zero and fit 16 bits are kept (SDL's offscreen driver lists a 0x0 mode);
// of two modes of one size the higher refresh rate wins, equal rates keep both;
// the survivors are ordered by area, then depth, then rate, each ascending, the
// system's order kept between equals. The valid list then holds each size once.
//
// Threads: the queries touch SDL's video subsystem and belong to the main thread;
// the pure functions may run anywhere. Without a video driver both queries answer
// false (SDLSubsystems logs why).
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "Platform/Display/DisplayMode.h"

namespace Tarvex {
namespace Platform {

class DisplayModes {
public:
    using ModeList = EngineCore::Array<DisplayMode>;
    using ModeInfoList = EngineCore::Array<DisplayModeInfo>;

    // Empties `modes`, then appends each usable size of the main display once, in
    // the order above; true when at least one size was found.
    static bool DetectValidDisplayModes(ModeList& modes);
    // The main display's current bounds; false, `mode` untouched, when video
    // cannot start or the bounds are empty.
    static bool DetectCurrentDisplayMode(DisplayMode& mode);

    // -1 when `a` comes first, 1 when `b` does, 0 when area, depth and rate agree.
    static int CompareModes(const DisplayModeInfo& a, const DisplayModeInfo& b);
    // Replaces `out` with the modes of `listed` usable at `currentDepth`, after the
    // refresh-rate walk, sorted with CompareModes.
    static void SelectModesForOpenGL(const DisplayModeInfo* listed, uint32_t count, uint32_t currentDepth,
                                     ModeInfoList& out);
    // Appends each size of `modes` that `out` does not hold yet, in order.
    static void AppendDistinctSizes(const ModeInfoList& modes, ModeList& out);

private:
    DisplayModes() = delete;
};

}  // namespace Platform
}  // namespace Tarvex
