// The GL device of the benchmarks that draw real frames on llvmpipe: SDL's
// offscreen video driver, a window and its context, the GL driver's entry
// points, a device with its caps, built-in resources and both program kinds
// on, drawing into the window's target. Start says whether all of it came
// up; the destructor takes down what did, in reverse order (a kernel started
// on the device is shut down by its owner first). TVQ_GL_FULL_PATH stays the
// caller's choice, set before Start.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/GL/GLContext.h"

namespace TarvexBench {

struct OffscreenGLDevice {
    using GFXDevice = Tarvex::EngineCore::GFXDevice;
    using GFXRenderTarget = Tarvex::EngineCore::GFXRenderTarget;
    using GLContext = Tarvex::Platform::GLContext;

    SDL_Window* window = nullptr;
    GLContext* context = nullptr;
    GFXDevice* device = nullptr;
    GFXRenderTarget* target = nullptr;

    OffscreenGLDevice() = default;
    OffscreenGLDevice(const OffscreenGLDevice&) = delete;
    OffscreenGLDevice& operator=(const OffscreenGLDevice&) = delete;
    ~OffscreenGLDevice() {
        if (device) {
            device->SetRenderTarget(nullptr);
            delete device;
        }
        if (target) target->Release();
        GLContext::Destroy(context);
        GLContext::DestroyWindow(window);
    }

    bool Start(const char* name, uint16_t width, uint16_t height) {
        using namespace Tarvex::EngineCore;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        window = GLContext::CreateWindow(name, width, height, GLContext::Attributes(), true);
        if (!window) return false;
        context = GLContext::Create(window);
        if (!context || !GFXDeviceDriverGL_InitCore(false) || !GFXDeviceDriverGL_InitExtensions(false)) return false;
        device = new GFXDevice();
        device->SetDriver(GFXDevice::kDriverOpenGL);
        if (!device->DetectCaps(false)) return false;
        device->SetInitialized(true);
        GFXHardwareObjects::SetCurrent(device);
        if (!GFXRenderTarget::CreateForContext(device, window, context, width, height, &target)) return false;
        device->SetRenderTarget(target);
        if (!device->CreateBuiltInResources()) return false;
        device->SetUseVertexPrograms(true);
        device->SetUseFragmentPrograms(true);
        return true;
    }
};

}  // namespace TarvexBench
