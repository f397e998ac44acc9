/*
 * Makes, queries and replaces the SDL window behind a HostWindow. Create works out a rectangle,
 * has GLContext make the window and wraps it; Recreate later swaps that window while the object's
 * address stays the same. Window state is asked of SDL at each call rather than cached, so the
 * answers follow the current window.
 */
#include "Platform/Window/HostWindow.h"

#include <SDL.h>

#include <new>

#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/SDL/SDLSubsystems.h"

namespace Tarvex {
namespace Platform {

using EngineCore::Log;

HostWindow::Rect HostWindow::CentredRect(int availableWidth, int availableHeight, int width, int height) {
    Rect r;
    if (width > 0 && height > 0) {
        // An oversized window gets negative offsets: a width of 1000 in an area of 800 gives left
        // -100 and right 900, so the size is kept and the overhang shared.
        r.left = (availableWidth - width) / 2;
        r.top = (availableHeight - height) / 2;
        r.right = r.left + width;
        r.bottom = r.top + height;
    } else {
        r.left = availableWidth / 4;
        r.top = availableHeight / 4;
        // The quarter and the half are truncated separately: for a width of 1366, left is 341 and
        // right is 341 + 683 = 1024.
        r.right = availableWidth / 4 + availableWidth / 2;
        r.bottom = availableHeight / 4 + availableHeight / 2;
    }
    return r;
}

HostWindow* HostWindow::Create(const char* title, int width, int height, bool resizable, bool shown,
                               const GLContext::Attributes& attributes) {
    // Hold video while the bounds are read; the window then holds its own use.
    if (!SDLSubsystems::AcquireVideo()) return nullptr;
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        Log::WarningF(0, "No usable display bounds (%s): the window goes to its default place",
                      SDL_GetError());
    }
    const Rect rect = CentredRect(usable.w, usable.h, width, height);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Without bounds and without a requested size the rectangle is 0 x 0, and no creation is
    // tried.
    const bool placed = w > 0 && h > 0;
    uint32_t flags = shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (resizable) flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* sdlWindow =
        placed ? GLContext::CreateWindowAt(title, rect.left, rect.top, w, h, flags, attributes) : nullptr;
    if (!placed) Log::WarningF(0, "Could not create the window: no display to place it on");
    SDLSubsystems::ReleaseVideo();
    if (!sdlWindow) return nullptr;
    HostWindow* result = new (std::nothrow) HostWindow(sdlWindow, attributes, title);
    // The window has no owner yet when the allocation fails, so it must be destroyed here.
    if (!result) GLContext::DestroyWindow(sdlWindow);
    return result;
}

void HostWindow::Destroy(HostWindow* window) {
    if (!window) return;
    GLContext::DestroyWindow(window->window);
    delete window;
}

uint32_t HostWindow::GetWindowID() const { return SDL_GetWindowID(window); }

void HostWindow::GetContentSize(int* width, int* height) const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

uint32_t HostWindow::GetFlags() const { return SDL_GetWindowFlags(window); }

bool HostWindow::IsShown() const { return (GetFlags() & SDL_WINDOW_SHOWN) != 0; }

bool HostWindow::IsMinimized() const { return (GetFlags() & SDL_WINDOW_MINIMIZED) != 0; }

bool HostWindow::HasInputFocus() const { return (GetFlags() & SDL_WINDOW_INPUT_FOCUS) != 0; }

bool HostWindow::IsFullScreen() const { return (GetFlags() & SDL_WINDOW_FULLSCREEN) != 0; }

void HostWindow::Show() { SDL_ShowWindow(window); }

bool HostWindow::Recreate(const GLContext::Attributes& newAttributes) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    // This size is in SDL's window units, as creation needs; GetContentSize gives pixels, which
    // can differ on a high-density display.
    SDL_GetWindowSize(window, &w, &h);
    const uint32_t old = GetFlags();
    uint32_t flags = (old & SDL_WINDOW_SHOWN) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    // The minimised and focus states are not carried over.
    flags |= old & (SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP |
                    SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_ALLOW_HIGHDPI);
    // The new window exists before the old one goes, so a refusal changes nothing
    // and SDL never sees its last window closed in between.
    SDL_Window* replacement = GLContext::CreateWindowAt(title.c_str(), x, y, w, h, flags, newAttributes);
    if (!replacement) return false;
    GLContext::DestroyWindow(window);
    window = replacement;
    // Updated only after the swap, so that GetAttributes still describes the window in use when
    // creation fails.
    attributes = newAttributes;
    return true;
}

}  // namespace Platform
}  // namespace Tarvex
