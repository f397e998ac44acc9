#include "Platform/GL/GLContext.h"

#include <SDL.h>

#include <new>

#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/SDL/SDLSubsystems.h"

#if defined(__SANITIZE_ADDRESS__)
#define TVX_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVX_HAS_LSAN 1
#endif
#endif
#if defined(TVX_HAS_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace Tarvex {
namespace Platform {

using EngineCore::Log;

namespace {

// Mesa and SDL keep a few allocations from window and context creation and from
// entry-point lookups until the process ends (driver screens, dispatch stubs),
// and lose track of them when SDL unloads the driver. Only those calls run inside
// this scope, so LeakSanitizer still sees every allocation of our own code.
class DriverAllocationScope {
public:
#if defined(TVX_HAS_LSAN)
    DriverAllocationScope() { __lsan_disable(); }
    ~DriverAllocationScope() { __lsan_enable(); }
#else
    DriverAllocationScope() {}
    ~DriverAllocationScope() {}
#endif
};

GLContext* gCurrent = nullptr;

// The GL driver stays loaded for the life of the process once a GL window has
// existed: every window takes one more load of SDL's GL library that is never
// given back, so neither destroying the last window nor stopping SDL's video
// unloads the driver. Unloading would make the allocations the driver keeps in
// its own globals (its compiled shader variants among them) look lost to
// LeakSanitizer; a player keeps its one window until it exits anyway.
void KeepDriverLoaded() {
    DriverAllocationScope scope;
    SDL_GL_LoadLibrary(nullptr);
}

}  // namespace

SDL_Window* GLContext::CreateWindow(const char* title, int width, int height,
                                    const Attributes& attributes, bool hidden) {
    return CreateWindowAt(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                          hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN, attributes);
}

SDL_Window* GLContext::CreateWindowAt(const char* title, int x, int y, int width, int height,
                                      uint32_t extraFlags, const Attributes& attributes) {
    if (!SDLSubsystems::AcquireVideo()) return nullptr;
    SDL_GL_ResetAttributes();
    // A compatibility profile: a core profile has neither GL_EXTENSIONS as one
    // string nor the fixed-function pipeline the device relies on.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    const int channel = attributes.colorBits / 3;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, attributes.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, attributes.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, attributes.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, attributes.doubleBuffer ? 1 : 0);
    const bool multisample = attributes.samples > 1;
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisample ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisample ? attributes.samples : 0);

    const uint32_t flags = SDL_WINDOW_OPENGL | extraFlags;
    SDL_Window* window;
    {
        DriverAllocationScope scope;
        window = SDL_CreateWindow(title ? title : "", x, y, width, height, flags);
    }
    if (!window) {
        Log::WarningF(Log::kRendering, "Could not create a GL window (%d x %d): %s", width, height,
                      SDL_GetError());
        SDLSubsystems::ReleaseVideo();
        return nullptr;
    }
    KeepDriverLoaded();
    return window;
}

void GLContext::DestroyWindow(SDL_Window* window) {
    if (!window) return;
    SDL_DestroyWindow(window);
    SDLSubsystems::ReleaseVideo();
}

GLContext* GLContext::Create(SDL_Window* window, GLContext* shareWith) {
    if (!window) return nullptr;
    if (shareWith && !shareWith->MakeCurrent()) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shareWith ? 1 : 0);
    SDL_GLContext context;
    {
        DriverAllocationScope scope;
        context = SDL_GL_CreateContext(window);
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!context) {
        Log::WarningF(Log::kRendering, "Could not create a GL context: %s", SDL_GetError());
        return nullptr;
    }
    GLContext* result = new (std::nothrow) GLContext(window, context);
    if (!result) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    // SDL makes a new context current.
    gCurrent = result;
    return result;
}

void GLContext::Destroy(GLContext* context) {
    if (!context) return;
    if (gCurrent == context) ClearCurrent();
    SDL_GL_DeleteContext(context->context);
    delete context;
}

bool GLContext::MakeCurrent() {
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        Log::WarningF(Log::kRendering, "Could not make the GL context current: %s", SDL_GetError());
        return false;
    }
    gCurrent = this;
    return true;
}

void GLContext::ClearCurrent() {
    SDL_GL_MakeCurrent(nullptr, nullptr);
    gCurrent = nullptr;
}

GLContext* GLContext::GetCurrent() { return gCurrent; }

void GLContext::Swap() { SDL_GL_SwapWindow(window); }

void* GLContext::GetProcAddress(const char* name) {
    if (!name || !SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    // The GL dispatch library makes a stub for a name it meets the first time.
    DriverAllocationScope scope;
    return SDL_GL_GetProcAddress(name);
}

void GLContext::GetDrawableSize(int* width, int* height) const {
    SDL_GL_GetDrawableSize(window, width, height);
}

}  // namespace Platform
}  // namespace Tarvex

#undef TVX_HAS_LSAN
