// GLContext: an OpenGL compatibility-profile context on an SDL window.
//
// The graphics device makes every OpenGL call through its entry table; this layer
// gives it what lies under that table: a window that can carry OpenGL, a context
// on it, making a context current, presenting the back buffer and looking entry
// points up by name (SDL_GL_GetProcAddress).
//
// Promises:
// - The context is always a compatibility profile, never a core one: the device
//   reads GL_EXTENSIONS as one string and uses fixed-function state.
// - Creation failures log one warning naming SDL's reason and answer null; no
//   half-made object is ever returned.
// - A window from CreateWindow holds one use of SDL's video subsystem
//   (SDLSubsystems), which DestroyWindow gives back.
// - The allocations Mesa and SDL keep for the life of the process while they
//   create a GL window or context are hidden from LeakSanitizer; nothing else is.
// Threads: main thread only, like every SDL video call.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace Tarvex {
namespace Platform {

class GLContext {
public:
    // Pixel format of a GL window; SDL needs it before the window exists.
    struct Attributes {
        uint8_t colorBits = 24;
        uint8_t alphaBits = 8;
        uint8_t depthBits = 24;
        uint8_t stencilBits = 8;
        uint8_t samples = 0;  // 0 or 1: no multisampling
        bool doubleBuffer = true;
    };

    // An SDL window that can carry GL contexts; null (logged) when SDL refuses.
    // `hidden` keeps it off screen (tests, tools).
    static SDL_Window* CreateWindow(const char* title, int width, int height,
                                    const Attributes& attributes, bool hidden);
    // The same at a position (SDL_WINDOWPOS_* or pixels) with extra SDL_WINDOW_*
    // flags (hidden, resizable, full screen...) added to SDL_WINDOW_OPENGL.
    static SDL_Window* CreateWindowAt(const char* title, int x, int y, int width, int height,
                                      uint32_t flags, const Attributes& attributes);
    // Destroys a window from CreateWindow (null is ignored).
    static void DestroyWindow(SDL_Window* window);

    // A context on `window` (from CreateWindow); current on return. `shareWith`
    // shares its objects (textures, buffers, programs) when not null.
    static GLContext* Create(SDL_Window* window, GLContext* shareWith = nullptr);
    // Destroys the context (clearing it first when it is current); null is ignored.
    static void Destroy(GLContext* context);

    // Makes this context current on its window; false (logged) when SDL refuses.
    bool MakeCurrent();
    // Leaves the thread with no current context.
    static void ClearCurrent();
    // The context current on this thread, when it is one of ours.
    static GLContext* GetCurrent();
    // Presents the window's back buffer.
    void Swap();

    // The entry point named `name` of the current driver, or null.
    static void* GetProcAddress(const char* name);

    SDL_Window* GetWindow() const { return window; }
    // The drawable size in pixels.
    void GetDrawableSize(int* width, int* height) const;

private:
    GLContext(SDL_Window* w, void* c) : window(w), context(c) {}
    ~GLContext() = default;

    SDL_Window* window;
    void* context;  // SDL_GLContext
};

}  // namespace Platform
}  // namespace Tarvex
