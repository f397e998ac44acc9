/*
 * Asks SDL for the modes of display 0 and narrows them in stages. DetectValidDisplayModes collects
 * SDL's list, hands it with the desktop's depth to SelectModesForOpenGL, and lets
 * AppendDistinctSizes reduce the survivors to sizes. Both queries hold a VideoUse for as long as
 * they talk to SDL, so an early return also gives video back. The selecting and comparing
 * functions work on their arguments alone.
 */
#include "Platform/Display/DisplayModes.h"

#include <SDL.h>

#include "Platform/SDL/SDLSubsystems.h"

namespace Tarvex {
namespace Platform {

namespace {

constexpr uint32_t kMaxSide = 0xFFFFu;

// Keeps SDL's video running for one query; answers whether it started.
class VideoUse {
public:
    VideoUse() : bStarted(SDLSubsystems::AcquireVideo()) {}
    // Releases only what was acquired, keeping the calls paired; a copy would release twice, hence
    // the deleted copying.
    ~VideoUse() {
        if (bStarted) SDLSubsystems::ReleaseVideo();
    }
    VideoUse(const VideoUse&) = delete;
    VideoUse& operator=(const VideoUse&) = delete;
    bool Started() const { return bStarted; }

private:
    bool bStarted;
};

template <typename T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The upper limit on the sides lets AppendDistinctSizes narrow them to 16 bits without loss: 65536
// would turn into 0.
bool Usable(const DisplayModeInfo& mode, uint32_t currentDepth) {
    return mode.bitsPerPixel == currentDepth && mode.width != 0 && mode.height != 0 && mode.width <= kMaxSide &&
           mode.height <= kMaxSide;
}

}  // namespace

int DisplayModes::CompareModes(const DisplayModeInfo& a, const DisplayModeInfo& b) {
    // Multiplied in 64 bits, as 65536 x 65536 would wrap to 0 in 32. 800x600 and 600x800 tie here
    // and go on to depth and rate.
    if (int o = Order(uint64_t(a.width) * a.height, uint64_t(b.width) * b.height)) return o;
    if (int o = Order(a.bitsPerPixel, b.bitsPerPixel)) return o;
    return Order(a.refreshRate, b.refreshRate);
}

void DisplayModes::SelectModesForOpenGL(const DisplayModeInfo* listed, uint32_t count, uint32_t currentDepth,
                                        ModeInfoList& out) {
    out.RemoveAll(false);
    for (uint32_t i = 0; i < count; ++i) {
        const DisplayModeInfo& mode = listed[i];
        if (!Usable(mode, currentDepth)) continue;
        // The same size at another rate: the higher rate replaces the lower in
        // place; equal rates are both kept.
        bool settled = false;
        // An equal rate settles nothing, so the walk goes on and the mode is added after it. One
        // size listed at 60, 75 and 60 Hz ends as a single 75: the first 60 is replaced, the last
        // is dropped.
        for (DisplayModeInfo& kept : out) {
            if (kept.width != mode.width || kept.height != mode.height) continue;
            if (kept.refreshRate < mode.refreshRate) {
                kept = mode;
                settled = true;
                break;
            }
            if (kept.refreshRate > mode.refreshRate) {
                settled = true;
                break;
            }
        }
        if (!settled) out.Add(mode);
    }
    // Insertion sort: stable, in place, and the lists are a few dozen modes long.
    DisplayModeInfo* items = out.GetItems();
    for (uint32_t i = 1; i < out.GetCount(); ++i) {
        const DisplayModeInfo mode = items[i];
        uint32_t j = i;
        // The mode was copied out first because the shifting overwrites its slot. Stopping at 0 as
        // well as -1 is what keeps equal modes in their listed order.
        for (; j > 0 && CompareModes(items[j - 1], mode) > 0; --j) items[j] = items[j - 1];
        items[j] = mode;
    }
}

void DisplayModes::AppendDistinctSizes(const ModeInfoList& modes, ModeList& out) {
    for (const DisplayModeInfo& mode : modes) {
        const DisplayMode size{uint16_t(mode.width), uint16_t(mode.height)};
        bool known = false;
        for (const DisplayMode& have : out) known = known || have == size;
        if (!known) out.Add(size);
    }
}

bool DisplayModes::DetectValidDisplayModes(ModeList& modes) {
    modes.RemoveAll(false);
    VideoUse video;
    if (!video.Started()) return false;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return false;
    // SDL reports an error as a negative count; the loop then never runs, the lists stay empty and
    // the answer is false.
    const int count = SDL_GetNumDisplayModes(0);
    ModeInfoList listed;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        // A mode that cannot be read is skipped without ending the query.
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w < 0 || mode.h < 0) continue;
        listed.Add(DisplayModeInfo{uint32_t(mode.w), uint32_t(mode.h), SDL_BITSPERPIXEL(mode.format),
                                   uint32_t(mode.refresh_rate > 0 ? mode.refresh_rate : 0)});
    }
    ModeInfoList usable;
    SelectModesForOpenGL(listed.GetItems(), listed.GetCount(), SDL_BITSPERPIXEL(desktop.format), usable);
    AppendDistinctSizes(usable, modes);
    return !modes.IsEmpty();
}

bool DisplayModes::DetectCurrentDisplayMode(DisplayMode& mode) {
    VideoUse video;
    if (!video.Started()) return false;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return false;
    // Clamped before narrowing: a width of 70000 gives 65535, where a bare cast would give 4464.
    mode.width = uint16_t(uint32_t(bounds.w) > kMaxSide ? kMaxSide : uint32_t(bounds.w));
    mode.height = uint16_t(uint32_t(bounds.h) > kMaxSide ? kMaxSide : uint32_t(bounds.h));
    return true;
}

}  // namespace Platform
}  // namespace Tarvex
