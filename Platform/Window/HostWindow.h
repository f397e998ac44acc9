// HostWindow: the player's window, a stable object that owns its SDL window.
//
// The host hands this object (never the raw SDL_Window) to the client and so to
// the graphics device. On X11 a window's multisample visual is fixed when the
// window is made, so the device's pixel-format choice may need a new SDL window:
// Recreate swaps it inside this object, keeping its place, size, title and flags,
// and everyone holding the HostWindow keeps a valid handle.
//
// Promises:
// - Create places the content rectangle centred in the main display's usable
//   bounds (CentredRect), as an OpenGL window, resizable when asked and hidden
//   unless shown; it answers null (logged) when SDL refuses, never half an object.
// - The content size is the GL drawable size, in pixels.
// - Recreate either replaces the window or leaves the old one untouched.
// Threads: main thread only, like every SDL video call.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/GL/GLContext.h"

struct SDL_Window;

namespace Tarvex {
namespace Platform {

class HostWindow {
public:
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Rect& o) const {
            return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
        }
    };

    // The content rectangle of a width x height window in a usable area of
    // availableWidth x availableHeight, measured from 0: centred when both sizes
    // are above 0, else the middle half of the area (divisions truncate).
    static Rect CentredRect(int availableWidth, int availableHeight, int width, int height);

    // A window centred in the main display's usable bounds; null (logged) on failure.
    static HostWindow* Create(const char* title, int width, int height, bool resizable, bool shown,
                              const GLContext::Attributes& attributes = GLContext::Attributes());
    // Destroys the window and the object; null is ignored. GL contexts on it go first.
    static void Destroy(HostWindow* window);

    SDL_Window* GetSDLWindow() const { return window; }
    // SDL's identifier of the current window (it changes with Recreate); events
    // carry it.
    uint32_t GetWindowID() const;
    // The drawable size in pixels (0 x 0 when SDL has none).
    void GetContentSize(int* width, int* height) const;
    // SDL_WINDOW_* flags of the current window.
    uint32_t GetFlags() const;
    bool IsShown() const;
    bool IsMinimized() const;
    bool HasInputFocus() const;
    bool IsFullScreen() const;
    const GLContext::Attributes& GetAttributes() const { return attributes; }
    const std::string& GetTitle() const { return title; }

    void Show();
    // Re-creates the SDL window with another pixel format at the same place and
    // size, with the same title and flags. Contexts on the old window must be
    // destroyed first. False (logged) keeps the old window.
    bool Recreate(const GLContext::Attributes& newAttributes);

    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

private:
    HostWindow(SDL_Window* w, const GLContext::Attributes& a, const char* t)
        : window(w), attributes(a), title(t ? t : "") {}
    ~HostWindow() = default;

    SDL_Window* window;
    GLContext::Attributes attributes;
    std::string title;
};

}  // namespace Platform
}  // namespace Tarvex
