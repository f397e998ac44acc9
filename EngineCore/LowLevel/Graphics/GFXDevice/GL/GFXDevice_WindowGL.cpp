// The OpenGL window render target: the host window made with the pixel format
// the antialiasing asks for (falling back to fewer samples), two contexts on it
// sharing their objects (window and full screen), the full-screen switches and
// the swap interval.
//
// Both contexts draw into the same SDL window: full screen is the window in an
// exclusive display mode with the full-screen context current. They share
// objects, not state, so after either switch the device context's cached state
// is sent again on the context that became current. The full-screen context is
// made by the first switch to full screen: a player that stays in its window
// never pays for it (a context costs milliseconds at start-up on a software
// renderer).
#include <SDL.h>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/GL/GLContext.h"
#include "Platform/Window/HostWindow.h"

namespace Tarvex {
namespace EngineCore {

using Platform::GLContext;

namespace {

constexpr const char* kSeparator = "--------------------------------------------";

int DefaultSwapIntervalSetter(int interval) { return SDL_GL_SetSwapInterval(interval); }
GFXDevice::SwapIntervalSetter gSwapIntervalSetter = &DefaultSwapIntervalSetter;

// The last full-screen size asked for that the display lacked: said once.
uint16_t gRefusedFullScreenMode[2] = {};

// The samples the current context's window got (0 without multisampling).
int CurrentSampleCount() {
    GLint buffers = 0, samples = 0;
    using GetIntegerv = void (*)(GLenum, GLint*);
    const auto get = reinterpret_cast<GetIntegerv>(GLContext::GetProcAddress("glGetIntegerv"));
    if (!get) return 0;
    get(GL_SAMPLE_BUFFERS, &buffers);
    get(GL_SAMPLES, &samples);
    return buffers > 0 ? samples : 0;
}

// Whether a window made with `a` already has the pixel format `b` asks for.
bool SameFormat(const GLContext::Attributes& a, const GLContext::Attributes& b) {
    return a.colorBits == b.colorBits && a.alphaBits == b.alphaBits && a.depthBits == b.depthBits &&
           a.stencilBits == b.stencilBits && a.doubleBuffer == b.doubleBuffer &&
           (a.samples > 1 ? a.samples : 0) == (b.samples > 1 ? b.samples : 0);
}

// Clears the current context's colour buffer to opaque black and presents it.
void ClearAndPresent(GLContext* context) {
    const GFXDeviceDriverGL& gl = glDriver;
    if (!context || !gl.glClearColor || !gl.glClear) return;
    gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    context->Swap();
}

// Puts the window at x, y with width x height (`rect`), as it was before full
// screen; a rectangle never saved (no size) leaves it.
void PlaceWindow(SDL_Window* window, const int32_t (&rect)[4]) {
    if (rect[2] <= 0 || rect[3] <= 0) return;
    SDL_SetWindowPosition(window, rect[0], rect[1]);
    SDL_SetWindowSize(window, rect[2], rect[3]);
}

// Makes `glContext` the device context's current one and sends the whole cached
// state on it: the other context never saw it.
void MoveToContext(GFXDeviceContext& context, GLContext* glContext) {
    context.glContext = glContext;
    if (glContext) glContext->MakeCurrent();
    if (GFXDeviceContext::GetCurrent() == &context) {
        context.MarkAllDirty();
        context.ApplyChanges();
    }
}

}  // namespace

uint32_t GFXDevice::PixelFormatSampleCounts(uint8_t samples, uint8_t (&counts)[3]) {
    uint32_t n = 0;
    if (samples == 4) counts[n++] = 4;
    if (samples == 4 || samples == 2) counts[n++] = 2;
    counts[n++] = 0;
    return n;
}

GLContext::Attributes GFXDevice::PixelFormatAttributes(uint8_t samples) {
    GLContext::Attributes attributes;
    attributes.colorBits = 24;
    attributes.alphaBits = 8;
    attributes.depthBits = 24;
    attributes.stencilBits = 8;
    attributes.doubleBuffer = true;
    attributes.samples = samples;
    return attributes;
}

void GFXDevice::SetSwapIntervalSetter(SwapIntervalSetter setter) {
    gSwapIntervalSetter = setter ? setter : &DefaultSwapIntervalSetter;
}

GFXRenderTarget* GFXDevice::CreateWindowRenderTarget_GL(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                        bool fullScreen, bool targetFlag, uint8_t samples,
                                                        void* window, bool) {
    GFXRenderTarget* target = nullptr;
    if (!GFXRenderTarget::CreateForContext(this, nullptr, nullptr, width, height, &target)) return nullptr;
    GFXDeviceContext::eDeviceDriver = kDriverOpenGL;
    Platform::HostWindow* host = static_cast<Platform::HostWindow*>(window);
    target->SetWindowTarget(window, host ? host->GetSDLWindow() : nullptr, x, y, fullScreen, targetFlag);

    if (host) {
        // The pixel format: the best sample count whose window and context both
        // come; X fixes a window's visual at creation, so a try whose format the
        // window lacks makes the window again.
        bMultisampledWindow = false;
        uint8_t counts[3];
        const uint32_t tries = PixelFormatSampleCounts(samples, counts);
        bool formatFound = false;
        GLContext* windowContext = nullptr;
        for (uint32_t i = 0; i < tries && !windowContext; ++i) {
            const GLContext::Attributes attributes = PixelFormatAttributes(counts[i]);
            if (!SameFormat(host->GetAttributes(), attributes) && !host->Recreate(attributes)) continue;
            formatFound = true;
            windowContext = GLContext::Create(host->GetSDLWindow());
            if (windowContext) bMultisampledWindow = counts[i] > 0 && CurrentSampleCount() > 0;
        }
        if (!formatFound) {
            Log::Error(Log::kRendering, "Could not find valid window pixel format");
            target->Release();
            return nullptr;
        }
        if (!windowContext) {
            Log::Error(Log::kRendering, "Could not create window rendering context");
            target->Release();
            return nullptr;
        }
        SDL_Window* sdlWindow = host->GetSDLWindow();
        target->AdoptWindowContexts(windowContext, nullptr);
        target->SetWindowTarget(window, sdlWindow, x, y, fullScreen, targetFlag);

        GFXDeviceContext& context = *target->GetDeviceContext();
        context.glContext = windowContext;
        context.windowGLContext = windowContext;
        context.fullScreenGLContext = nullptr;
        if (!windowContext->MakeCurrent() || !GFXDeviceDriverGL_InitCore(false) ||
            !GFXDeviceDriverGL_InitExtensions(false) || !GFXDeviceContext::SetCurrent(&context)) {
            GFXDeviceContext::SetCurrent(nullptr);
            target->Release();
            return nullptr;
        }

        // Synchronised to the display; a refusal is not an error.
        iSwapInterval = 1;
        gSwapIntervalSetter(1);
        // The system runs no separate GL engine thread here.
        Log::Message(Log::kRendering, "GL context multi-threading enabled : No");
        ClearAndPresent(windowContext);
    }

    Log::Message(Log::kRendering, kSeparator);
    Log::MessageF(Log::kRendering, "Created window render target : %dx%d", int(width), int(height));
    return target;
}

bool GFXDevice::SwitchToFullScreenMode(uint16_t width, uint16_t height) {
    GFXRenderTarget* target = pDefaultRenderTarget;
    if (!IsOpenGL() || !target || !target->GetWindow()) return false;
    if (target->IsFullScreen()) return true;
    GFXDeviceContext* context = target->GetDeviceContext();
    if (!context || !context->windowGLContext) return false;
    SDL_Window* window = target->GetWindow();
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode desktop{};
    const auto readDesktop = [&]() {
        if (display >= 0 && SDL_GetDesktopDisplayMode(display, &desktop) == 0) return true;
        Log::WarningF(Log::kRendering, "No display mode for full screen: %s", SDL_GetError());
        return false;
    };
    // A size the user asked for (0: the desktop's).
    const bool asked = width != 0 && height != 0;
    if (!asked) {
        if (!readDesktop()) return false;
        width = uint16_t(desktop.w);
        height = uint16_t(desktop.h);
    }
    iBeforeSwitchWidth = context->width;
    iBeforeSwitchHeight = context->height;
    int32_t* before = aBeforeSwitchWindow;
    SDL_GetWindowPosition(window, &before[0], &before[1]);
    SDL_GetWindowSize(window, &before[2], &before[3]);
    bBeforeSwitchSaved = true;

    // The best mode of that size at the display's own depth.
    SDL_DisplayMode wanted{};
    wanted.w = width;
    wanted.h = height;
    SDL_DisplayMode mode{};
    if (display < 0 || !SDL_GetClosestDisplayMode(display, &wanted, &mode)) {
        // Larger than every mode: the desktop's serves, as for no size asked.
        if (!asked || !readDesktop()) {
            Log::WarningF(Log::kRendering, "No display mode of %d x %d for full screen", int(width), int(height));
            return false;
        }
        mode = desktop;
    }
    // The user asked for a size this display lacks: said once, on the
    // terminal too, with the mode used instead.
    if (asked && (mode.w != width || mode.h != height) &&
        (gRefusedFullScreenMode[0] != width || gRefusedFullScreenMode[1] != height)) {
        gRefusedFullScreenMode[0] = width;
        gRefusedFullScreenMode[1] = height;
        Log::WarningF(Log::kRendering, "Full screen: the display has no mode of %d x %d; using %d x %d",
                      int(width), int(height), mode.w, mode.h);
    }
    if (!CreateFullScreenContext_GL(*target)) return false;
    glDriver.glFinish();
    // SDL asks the window manager for full screen; without one (a bare X
    // server) nothing would move the window: it covers the display first.
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) == 0) {
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, mode.w, mode.h);
    }
    if (SDL_SetWindowDisplayMode(window, &mode) != 0 || SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
        Log::WarningF(Log::kRendering, "Could not switch to full screen: %s", SDL_GetError());
        PlaceWindow(window, aBeforeSwitchWindow);
        return false;
    }
    // A host that starts in full screen makes its window hidden, so that no
    // window flashes up first: SDL only marks a hidden window full screen, and
    // the window takes the screen when it is shown.
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) SDL_ShowWindow(window);
    MoveToContext(*context, context->fullScreenGLContext);
    target->SetFullScreen(true);
    target->Resize(uint16_t(mode.w), uint16_t(mode.h));
    ClearAndPresent(context->fullScreenGLContext);
    return true;
}

bool GFXDevice::CreateFullScreenContext_GL(GFXRenderTarget& target) {
    GFXDeviceContext& context = *target.GetDeviceContext();
    if (context.fullScreenGLContext) return true;
    GLContext* previous = GLContext::GetCurrent();
    // Made current by its creation: it takes the window's swap interval there.
    GLContext* made = GLContext::Create(target.GetWindow(), context.windowGLContext);
    if (!made) {
        Log::Error(Log::kRendering, "Could not create fullscreen rendering context");
        if (previous) previous->MakeCurrent();
        return false;
    }
    // A refusal was logged when the window context was given the interval.
    gSwapIntervalSetter(iSwapInterval);
    target.AdoptWindowContexts(context.windowGLContext, made);
    context.fullScreenGLContext = made;
    if (previous) previous->MakeCurrent();
    return true;
}

bool GFXDevice::SwitchToWindowedMode() {
    GFXRenderTarget* target = pDefaultRenderTarget;
    if (!IsOpenGL() || !target || !target->GetWindow()) return false;
    if (!target->IsFullScreen() || !bBeforeSwitchSaved) return true;
    GFXDeviceContext* context = target->GetDeviceContext();
    if (!context) return false;
    glDriver.glFinish();
    // SDL puts the desktop's mode back as the window leaves full screen.
    if (SDL_SetWindowFullscreen(target->GetWindow(), 0) != 0)
        Log::WarningF(Log::kRendering, "Could not leave full screen: %s", SDL_GetError());
    PlaceWindow(target->GetWindow(), aBeforeSwitchWindow);
    MoveToContext(*context, context->windowGLContext);
    target->SetFullScreen(false);
    target->Resize(iBeforeSwitchWidth, iBeforeSwitchHeight);
    ClearAndPresent(context->windowGLContext);
    return true;
}

bool GFXDevice::ApplySwapInterval(int32_t interval) {
    switch (driver) {
        case kDriverOpenGL:
            return SetSwapInterval_GL(interval);
        default:
            return false;
    }
}

bool GFXDevice::SetSwapInterval_GL(int32_t interval) {
    const GFXDeviceContext* current = inputs.renderTarget ? inputs.renderTarget->GetDeviceContext() : nullptr;
    if (!caps.swapIntervalControl || !current || !current->windowGLContext) return true;
    const GFXDeviceContext* window = pDefaultRenderTarget ? pDefaultRenderTarget->GetDeviceContext() : nullptr;
    if (!window || !window->windowGLContext) return true;
    GLContext* previous = GLContext::GetCurrent();
    const int value = interval <= 0 ? 0 : int(interval);
    // A full-screen context made later takes it at its creation.
    iSwapInterval = value;
    for (GLContext* glContext : {window->windowGLContext, window->fullScreenGLContext}) {
        if (!glContext || !glContext->MakeCurrent()) continue;
        if (gSwapIntervalSetter(value) != 0 && !bSwapIntervalWarned) {
            bSwapIntervalWarned = true;
            Log::WarningF(Log::kRendering, "Swap interval %d refused: %s", value, SDL_GetError());
        }
    }
    if (previous) previous->MakeCurrent();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
