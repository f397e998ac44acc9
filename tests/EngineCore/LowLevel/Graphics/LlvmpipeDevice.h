// A graphics device on llvmpipe under SDL's offscreen video driver: a hidden
// window of the chosen size, its render target current, the built-in
// resources created; the full path (fragment and vertex programs) or the
// software path as the caller asks. Helpers make textures from functions,
// depth textures from depth values, and read the frame back. A plain object,
// so a test whose fixture is another world can hold one beside it; Close
// takes down what Start made and puts the previous hardware objects back.
// Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Platform/GL/GLContext.h"

namespace TarvexTest {

using Tarvex::EngineCore::GFXColor;
using Tarvex::EngineCore::GFXDevice;
using Tarvex::EngineCore::GFXDeviceContext;
using Tarvex::EngineCore::GFXHardwareObjects;
using Tarvex::EngineCore::GFXRenderTarget;
using Tarvex::EngineCore::GFXTexture;
using Tarvex::EngineCore::glDriver;

struct Texel {
    uint8_t r, g, b, a;
};

class LlvmpipeDevice {
public:
    LlvmpipeDevice() = default;
    LlvmpipeDevice(const LlvmpipeDevice&) = delete;
    LlvmpipeDevice& operator=(const LlvmpipeDevice&) = delete;
    ~LlvmpipeDevice() { Close(); }

    // Opens the window and the device; false (the test skips) without a GL
    // driver. `fullPath` forces the program path.
    bool Start(int width, int height, bool fullPath) {
        frameWidth = width, frameHeight = height;
        window = Tarvex::Platform::GLContext::CreateWindow("LlvmpipeDeviceFixture", width, height,
                                                           Tarvex::Platform::GLContext::Attributes(), true);
        if (!window) return false;
        glContext = Tarvex::Platform::GLContext::Create(window);
        if (!glContext) return false;
        if (!Tarvex::EngineCore::GFXDeviceDriverGL_InitCore(false)) return false;
        if (!Tarvex::EngineCore::GFXDeviceDriverGL_InitExtensions(false)) return false;
        if (fullPath)
            setenv("TVQ_GL_FULL_PATH", "1", 1);
        else
            unsetenv("TVQ_GL_FULL_PATH");
        previousDriver = GFXDeviceContext::eDeviceDriver;
        device = new GFXDevice();
        device->SetDriver(GFXDevice::kDriverOpenGL);
        EXPECT_TRUE(device->DetectCaps(false));
        device->SetInitialized(true);
        previousObjects = GFXHardwareObjects::GetCurrent();
        GFXHardwareObjects::SetCurrent(device);
        EXPECT_TRUE(GFXRenderTarget::CreateForContext(device, window, glContext, uint16_t(width), uint16_t(height),
                                                      &target));
        EXPECT_TRUE(device->SetRenderTarget(target));
        EXPECT_TRUE(device->CreateBuiltInResources());
        device->SetUseVertexPrograms(true);
        device->SetUseFragmentPrograms(true);
        return true;
    }
    void Close() {
        for (GFXTexture* t : textures) t->Release();
        textures.clear();
        if (device) {
            device->SetVertexSource(nullptr);
            device->SetColorSource(nullptr);
            device->SetIndexSource(nullptr);
            device->SetRenderTarget(nullptr);
            delete device;
            device = nullptr;
            GFXHardwareObjects::SetCurrent(previousObjects);
            GFXDeviceContext::eDeviceDriver = previousDriver;
        }
        if (target) target->Release();
        target = nullptr;
        unsetenv("TVQ_GL_FULL_PATH");
        Tarvex::Platform::GLContext::Destroy(glContext);
        Tarvex::Platform::GLContext::DestroyWindow(window);
        glContext = nullptr;
        window = nullptr;
    }

    GFXDeviceContext& Context() { return *GFXDeviceContext::GetCurrent(); }

    // An RGBA texture of one level (or the whole chain with `mipCount` 0),
    // texel (x, y) from `texel`, row 0 at the bottom.
    GFXTexture* MakeTexture(int width, int height, const std::function<Texel(int, int)>& texel,
                            uint8_t mipCount = 1) {
        std::vector<uint8_t> bytes(size_t(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Texel t = texel(x, y);
                uint8_t* at = &bytes[(size_t(y) * width + x) * 4];
                at[0] = t.r, at[1] = t.g, at[2] = t.b, at[3] = t.a;
            }
        GFXTexture* texture = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&texture));
        EXPECT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, 0, uint16_t(width), uint16_t(height),
                                              bytes.data(), mipCount, false, 0));
        textures.push_back(texture);
        return texture;
    }
    GFXTexture* MakeUniform(int width, int height, Texel t) {
        return MakeTexture(width, height, [t](int, int) { return t; });
    }
    // A 32-bit depth texture holding depth(x, y) in 0..1.
    GFXTexture* MakeDepth(int width, int height, const std::function<float(int, int)>& depth) {
        GFXTexture* texture = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&texture));
        EXPECT_TRUE(texture->CreateDepth32(uint16_t(width), uint16_t(height), GFXTexture::kUsageRenderTarget, 0));
        textures.push_back(texture);
        std::vector<float> values(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) values[size_t(y) * width + x] = depth(x, y);
        const GLenum targetKind = device->GetTexture2DTarget(texture->GetDeviceHandle());
        glDriver.glBindTexture(targetKind, texture->GetDeviceHandle());
        glDriver.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glDriver.glTexSubImage2D(targetKind, 0, 0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
        glDriver.glBindTexture(targetKind, 0);
        EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
        return texture;
    }

    // The whole frame, bottom row first, RGBA.
    std::vector<uint8_t> ReadFrame() {
        GFXDeviceContext::GetCurrent()->Flush(true);
        std::vector<uint8_t> pixels(size_t(frameWidth) * frameHeight * 4);
        glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glDriver.glReadPixels(0, 0, frameWidth, frameHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    Texel ReadPixel(int x, int y) {
        GFXDeviceContext::GetCurrent()->Flush(true);
        uint8_t p[4] = {};
        glDriver.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
    // Clears the frame to `color` (depth to 1).
    void ClearFrame(GFXColor color) {
        device->SetupViewport();
        device->Clear(true, true, false, color);
    }

    SDL_Window* window = nullptr;
    Tarvex::Platform::GLContext* glContext = nullptr;
    GFXDevice* device = nullptr;
    GFXRenderTarget* target = nullptr;
    GFXHardwareObjects* previousObjects = nullptr;
    uint32_t previousDriver = 0;
    int frameWidth = 0, frameHeight = 0;
    std::vector<GFXTexture*> textures;
};

}  // namespace TarvexTest
