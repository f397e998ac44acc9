// PlatformCursor: the system mouse cursor of the player: its shape, taken from
// the classic theme-cursor numbers the client engine uses (0 arrow, 4 I-beam,
// 5 cross, 7 watch, 10 pointing hand), and whether it shows; plus the key
// modifier word the client reads for its shortcuts.
//
// It always keeps the shape and visibility it last set, so callers and tests can
// read them back; it reaches SDL only while SDL's video subsystem is started
// (the host window starts it), and never starts or stops SDL itself. A cursor
// destroyed while hidden shows the system cursor again.
//
// Threads: main thread only, as SDL's cursor calls.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace Platform {

class PlatformCursor {
public:
    enum ThemeCursor : int32_t { kArrow = 0, kIBeam = 4, kCross = 5, kWatch = 7, kPointingHand = 10 };
    // Bits of GetCurrentKeyModifiers, in the classic modifier layout.
    enum Modifier : uint32_t { kModCommand = 0x100, kModShift = 0x200, kModOption = 0x800, kModControl = 0x1000 };

    PlatformCursor() = default;
    ~PlatformCursor();
    PlatformCursor(const PlatformCursor&) = delete;
    PlatformCursor& operator=(const PlatformCursor&) = delete;

    // Any number other than the five above gives the arrow.
    void SetThemeCursor(int32_t theme);
    int32_t GetThemeCursor() const { return iTheme; }
    void Show();
    void Hide();
    bool IsShown() const { return bShown; }

    // Option is Alt, Command the GUI key; 0 while SDL's video is not started.
    static uint32_t GetCurrentKeyModifiers();

private:
    void ApplyShape();
    void FreeShape();

    int32_t iTheme = kArrow;
    bool bShown = true;
    void* pSDLCursor = nullptr;  // SDL_Cursor*, owned
};

}  // namespace Platform
}  // namespace Tarvex
