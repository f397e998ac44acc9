// The device's start-up and shut-down: the display report, the driver choice,
// the window render target and the back end's own start-up, undone in order at
// shut-down. Every back-end step dispatches on the driver number; only OpenGL
// has bodies, any other number answers false or null.
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/Display/DisplayModes.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// Brings the graphics device up around one window target and takes it down again. Init picks a
// driver, has a target made for it and keeps that in inputs.renderTarget; Init_GL then reaches the
// GL context through that field, so the target must exist first. bInitialized ties the two halves
// together: Init_GL sets it, Init reports it, and ShutdownDevice does nothing without it.
// Shut-down gives up the resources before the current context is cleared, and drops the targets
// after that.
constexpr const char* kSeparator = "--------------------------------------------";

// Drops the counted reference a field holds.
void ReleaseTarget(GFXRenderTarget*& field) {
    // A null field is accepted, and the field is nulled through the reference, so a second call on
    // it does nothing.
    if (field) field->Release();
    field = nullptr;
}
}  // namespace

KernelSubsystem* GFXDevice::Create() {
    GFXDevice* device = new GFXDevice();
    // Only fills an empty slot: a device created while another object is current leaves that one
    // in place.
    if (device && !GFXHardwareObjects::GetCurrent()) GFXHardwareObjects::SetCurrent(device);
    return device;
}

String GFXDevice::DetectPrimaryDisplayAdapter() const { return String("Unknown"); }

bool GFXDevice::DetectCurrentDisplayMode(DisplayMode& mode) const {
    return Platform::DisplayModes::DetectCurrentDisplayMode(mode);
}

bool GFXDevice::DetectValidDisplayModes(Array<DisplayMode>& modes) const {
    return Platform::DisplayModes::DetectValidDisplayModes(modes);
}

// Without a default target, as before start-up, the answer is false.
bool GFXDevice::GetFullScreenState() const { return pDefaultRenderTarget && pDefaultRenderTarget->IsFullScreen(); }

bool GFXDevice::Init(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool fullScreen, bool targetFlag,
                     uint8_t samples, bool fullScreenEffects, void* window, bool failsafe, bool software) {
    const String adapter = DetectPrimaryDisplayAdapter();
    Log::MessageF(Log::kRendering, "Primary Display Adapter : %s", adapter.GetBuffer());
    DisplayMode current;
    if (DetectCurrentDisplayMode(current))
        Log::MessageF(Log::kRendering, "Current Display Mode : %d x %d", current.width, current.height);
    if (DetectValidDisplayModes(aDisplayModes)) {
        Log::Message(Log::kRendering, kSeparator);
        Log::Message(Log::kRendering, "Valid Display Modes :");
        // The index is padded to two digits: entry 3 at 800 by 600 prints as "03) 800 x 600".
        for (uint32_t i = 0; i < aDisplayModes.GetCount(); ++i)
            Log::MessageF(Log::kRendering, "%.2d) %d x %d", int(i), aDisplayModes[i].width, aDisplayModes[i].height);
    }

    // Must come before the target is made, because CreateWindowRenderTarget switches on this
    // field.
    driver = DetectBestDriver(failsafe, software);
    if (driver == kDriverNone) {
        Log::Warning(Log::kRendering, "Could not find a suitable 3D driver");
        return false;
    }

    // Failsafe overrides the caller's sample count: a request for 4 samples is passed on as 0.
    GFXRenderTarget* target = CreateWindowRenderTarget(x, y, width, height, fullScreen, targetFlag,
                                                       failsafe ? uint8_t(0) : samples, window, software);
    // The target comes with one reference: it becomes the current target's.
    DropPerDrawReferences();
    // The old target goes only after the new one has been attempted. If that attempt failed, the
    // field ends up null rather than keeping the old target.
    ReleaseTarget(inputs.renderTarget);
    inputs.renderTarget = target;
    TouchStates();
    if (!target) {
        Log::Warning(Log::kRendering, "Could not create 3D window");
        return false;
    }

    switch (driver) {
        case kDriverOpenGL:
            Init_GL(x, y, width, height, fullScreen, targetFlag, samples, fullScreenEffects, window, failsafe,
                    software);
            break;
        default:
            break;
    }
    if (bInitialized) {
        if (pDefaultRenderTarget) pDefaultRenderTarget->EnableFSFXSupport(fullScreenEffects);
        Log::Message(Log::kRendering, "Graphic device initialized !");
    }
    return bInitialized;
}

GFXRenderTarget* GFXDevice::CreateWindowRenderTarget(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                     bool fullScreen, bool targetFlag, uint8_t samples,
                                                     void* window, bool software) {
    switch (driver) {
        case kDriverOpenGL:
            return CreateWindowRenderTarget_GL(x, y, width, height, fullScreen, targetFlag, samples, window, software);
        default:
            return nullptr;
    }
}

bool GFXDevice::Init_GL(uint16_t, uint16_t, uint16_t, uint16_t, bool, bool, uint8_t, bool, void*, bool failsafe,
                        bool) {
    Log::Message(Log::kRendering, kSeparator);
    Log::Message(Log::kRendering, "Using OpenGL device driver");
    Log::Message(Log::kRendering, kSeparator);

    // A target without a GL context (no host window) has no driver to ask.
    GFXDeviceContext* context = inputs.renderTarget ? inputs.renderTarget->GetDeviceContext() : nullptr;
    // The tests run left to right, so the driver is asked for its caps only once a GL context is
    // known to exist. On failure the current context is cleared before the target it came from is
    // released.
    if (!context || !context->glContext || !DetectCaps_GL(failsafe)) {
        GFXDeviceContext::SetCurrent(nullptr);
        ReleaseTarget(inputs.renderTarget);
        return false;
    }
    inputs.useVertexPrograms = caps.vertexPrograms;
    inputs.useFragmentPrograms = caps.fragmentPrograms;
    TouchStates();
    // Shutdown_GL releases this field and the default target separately, so each has to hold a
    // reference of its own.
    SetDefaultRenderTargetReference(inputs.renderTarget);

    const GLenum hint = caps.hardwareRendering ? GL_NICEST : GL_FASTEST;
    // Relies on the GL hint names being consecutive, 0x0C50 to 0x0C54, so the loop sets five
    // hints: perspective, point, line and polygon smoothing, and fog.
    for (GLenum target = GL_PERSPECTIVE_CORRECTION_HINT; target <= GL_FOG_HINT; ++target)
        glDriver.glHint(target, hint);
    glDriver.glFlush();
    glDriver.glFinish();

    // Set before the built-in resources are made, so ShutdownDevice still does its full work if
    // making them fails.
    bInitialized = true;
    return CreateBuiltInResources();
}

bool GFXDevice::ShutdownDevice() {
    // Nothing to undo counts as success, so a repeated call after a completed shut-down returns
    // true.
    if (!bInitialized) return true;
    Log::Message(Log::kRendering, "Graphic device shutting down...");
    // Done first, while the default target still exists to be switched.
    if (pDefaultRenderTarget && pDefaultRenderTarget->IsFullScreen()) SwitchToWindowedMode();

    SetMaterialOverriddenBaseMap(nullptr, 0);
    SetMaterialOverriddenEffectMap(nullptr, 0);
    SetDefaultFont(nullptr);
    EmptyLightLists();
    inputs.skinningMatrices.RemoveAll(false);
    TouchStates();

    ReleaseBuiltInResources();
    DestroyVertexPrograms();
    DestroyFragmentPrograms();

    Reset();
    SetDefaultRenderTarget();

    switch (driver) {
        case kDriverOpenGL:
            return Shutdown_GL();
        default:
            return false;
    }
}

bool GFXDevice::Shutdown_GL() {
    // Deleting the framebuffer is a GL call and needs a current context, so it precedes
    // SetCurrent(nullptr).
    if (iFramebuffer) {
        glDriver.glDeleteFramebuffersEXT(1, &iFramebuffer);
        iFramebuffer = 0;
    }
    GFXDeviceContext::SetCurrent(nullptr);
    DropPerDrawReferences();
    ReleaseTarget(inputs.renderTarget);
    ReleaseTarget(pDefaultRenderTarget);
    bInitialized = false;
    Log::Message(Log::kRendering, "Graphic device shut down...");
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
