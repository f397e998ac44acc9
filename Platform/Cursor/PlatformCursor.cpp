/*
 * Turns a theme number into an SDL system cursor in two steps: SetThemeCursor stores the number,
 * then ApplyShape creates the cursor, installs it and frees the one before. VideoStarted guards
 * the SDL calls in both shape and visibility changes. A setting made before video starts stays in
 * the members and reaches SDL when its setter is next called with video running.
 */
#include "Platform/Cursor/PlatformCursor.h"

#include <SDL.h>

namespace Tarvex {
namespace Platform {

namespace {

bool VideoStarted() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

SDL_SystemCursor SystemCursorFor(int32_t theme) {
    switch (theme) {
        case PlatformCursor::kIBeam: return SDL_SYSTEM_CURSOR_IBEAM;
        case PlatformCursor::kCross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case PlatformCursor::kWatch: return SDL_SYSTEM_CURSOR_WAIT;
        case PlatformCursor::kPointingHand: return SDL_SYSTEM_CURSOR_HAND;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

}  // namespace

PlatformCursor::~PlatformCursor() {
    if (!bShown) Show();
    FreeShape();
}

void PlatformCursor::SetThemeCursor(int32_t theme) {
    switch (theme) {
        case kIBeam:
        case kCross:
        case kWatch:
        case kPointingHand: iTheme = theme; break;
        // Stored as the arrow, so after SetThemeCursor(3) GetThemeCursor answers 0.
        default: iTheme = kArrow; break;
    }
    ApplyShape();
}

void PlatformCursor::Show() {
    bShown = true;
    if (VideoStarted()) SDL_ShowCursor(SDL_ENABLE);
}

void PlatformCursor::Hide() {
    bShown = false;
    if (VideoStarted()) SDL_ShowCursor(SDL_DISABLE);
}

uint32_t PlatformCursor::GetCurrentKeyModifiers() {
    if (!VideoStarted()) return 0;
    const SDL_Keymod mods = SDL_GetModState();
    uint32_t word = 0;
    // SDL's masks cover the left and right keys; Shift with Ctrl gives 0x200 | 0x1000 = 0x1200.
    if (mods & KMOD_ALT) word |= kModOption;
    if (mods & KMOD_SHIFT) word |= kModShift;
    if (mods & KMOD_CTRL) word |= kModControl;
    if (mods & KMOD_GUI) word |= kModCommand;
    return word;
}

void PlatformCursor::ApplyShape() {
    if (!VideoStarted()) return;
    // The new cursor is set before the old one is freed: SDL must never be left
    // pointing at a freed cursor.
    SDL_Cursor* cursor = SDL_CreateSystemCursor(SystemCursorFor(iTheme));
    // On failure the old cursor stays installed and owned, though iTheme already holds the new
    // number.
    if (!cursor) return;
    SDL_SetCursor(cursor);
    FreeShape();
    pSDLCursor = cursor;
}

void PlatformCursor::FreeShape() {
    if (!pSDLCursor) return;
    // After ApplyShape the new cursor is already current, so this is passed over; in the
    // destructor the owned one may still be current and must be replaced before it is freed.
    if (VideoStarted() && SDL_GetCursor() == static_cast<SDL_Cursor*>(pSDLCursor)) SDL_SetCursor(SDL_GetDefaultCursor());
    if (VideoStarted()) SDL_FreeCursor(static_cast<SDL_Cursor*>(pSDLCursor));
    pSDLCursor = nullptr;
}

}  // namespace Platform
}  // namespace Tarvex
