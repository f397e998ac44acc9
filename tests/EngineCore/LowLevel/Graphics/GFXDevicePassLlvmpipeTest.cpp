// One lit, textured pass through the whole set-up on llvmpipe (offscreen SDL
// video driver): render states, vertex and fragment units with generated
// programs on the full path and the combiners on the software path, then the
// context's draw, read back.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Platform/GL/GLContext.h"

using namespace Tarvex::EngineCore;
using Tarvex::Platform::GLContext;

namespace {

// Draws one quad through a real GL driver, once on the software path and once on the full path,
// and judges it by the context's fields and one pixel read back. The fixture builds window, GL
// context, device and render target in that order, since the later ones are given the earlier
// ones. The test fills the device's inputs, the set-up calls turn them into state in the current
// device context, and the context then sends that state and draws. The constant is the side of
// both window and target in pixels, so half of it addresses the middle.
constexpr int kPassSize = 32;

class GFXDevicePassLlvmpipeTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        window = GLContext::CreateWindow("GFXDevicePassLlvmpipeTest", kPassSize, kPassSize, GLContext::Attributes(), true);
        if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
        glContext = GLContext::Create(window);
        ASSERT_NE(glContext, nullptr);
        ASSERT_TRUE(GFXDeviceDriverGL_InitCore(false));
        ASSERT_TRUE(GFXDeviceDriverGL_InitExtensions(false));
        // Comes before DetectCaps, because the test expects the detected fragmentPrograms
        // capability to equal the parameter. TearDown unsets the variable, so the full path does
        // not carry over into a later test.
        if (GetParam()) setenv("TVQ_GL_FULL_PATH", "1", 1);
        // A static that outlives the test, so it is saved before SetDriver and put back in
        // TearDown.
        previousDriver = GFXDeviceContext::eDeviceDriver;
        device = new GFXDevice();
        device->SetDriver(GFXDevice::kDriverOpenGL);
        ASSERT_TRUE(device->DetectCaps(false));
        device->SetInitialized(true);
        previousObjects = GFXHardwareObjects::GetCurrent();
        // Textures and vertex buffers are created without naming a device, so this device has to
        // be the current hardware object before the test makes them.
        GFXHardwareObjects::SetCurrent(device);
        ASSERT_TRUE(GFXRenderTarget::CreateForContext(device, window, glContext, kPassSize, kPassSize, &target));
        ASSERT_TRUE(device->SetRenderTarget(target));
        ASSERT_TRUE(device->CreateBuiltInResources());
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a skip or a failed assertion in SetUp, when there
        // may be no device yet.
        if (device) {
            // The device holds counted references to its base map override and vertex source.
            // Dropping them first makes the two releases below the last ones, while the device
            // still exists.
            device->ResetMaterialOverrides();
            device->SetVertexSource(nullptr);
            device->SetRenderTarget(nullptr);
            if (quad) quad->Release();
            if (texture) texture->Release();
            delete device;
        }
        if (target) target->Release();
        GFXHardwareObjects::SetCurrent(previousObjects);
        GFXDeviceContext::eDeviceDriver = previousDriver;
        unsetenv("TVQ_GL_FULL_PATH");
        // Goes after the device, its resources and the target, which were made with this context,
        // and before the window it was created for.
        GLContext::Destroy(glContext);
        GLContext::DestroyWindow(window);
    }

    SDL_Window* window = nullptr;
    GLContext* glContext = nullptr;
    GFXDevice* device = nullptr;
    GFXRenderTarget* target = nullptr;
    GFXVertexBuffer* quad = nullptr;
    GFXTexture* texture = nullptr;
    GFXHardwareObjects* previousObjects = nullptr;
    uint32_t previousDriver = 0;
};

TEST_P(GFXDevicePassLlvmpipeTest, LitTexturedQuad) {
    const bool fullPath = GetParam();
    const GFXDevice::Caps& caps = device->GetCaps();
    EXPECT_EQ(caps.fragmentPrograms, fullPath);
    GFXDevice::InputDatas& in = device->GetInputs();
    // These follow the detected capabilities, not the parameter, so a pass without programs stays
    // consistent with what the device reported.
    in.useVertexPrograms = caps.vertexPrograms;
    in.useFragmentPrograms = caps.fragmentPrograms;
    in.perPixelLightingAllowed = true;
    in.depthWrite = true;
    in.depthTest = true;
    device->ResetMaterialOverrides();

    // A green 4x4 texture on a quad covering the viewport, facing the light.
    ASSERT_TRUE(GFXTexture::CreateEmpty(&texture));
    std::vector<uint8_t> texels(4 * 4 * 4);
    // Sets green and alpha; red and blue keep the vector's zeros, giving (0, 255, 0, 255).
    for (size_t i = 0; i < texels.size(); i += 4) texels[i + 1] = 255, texels[i + 3] = 255;
    ASSERT_TRUE(texture->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 4, 4, texels.data(), 1, false, 0));
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic, 6, &quad));
    ASSERT_TRUE(quad->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
    // Two counter-clockwise triangles that share the diagonal from (-1, -1) to (1, 1).
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (int v = 0; v < 6; ++v) {
        // Position, normal, then coordinates mapped from -1..1 to 0..1: corner (1, -1) gets (1,
        // 0).
        const float vertex[8] = {corners[v][0], corners[v][1], 0.0f, 0.0f, 0.0f, 1.0f,
                                 (corners[v][0] + 1) / 2, (corners[v][1] + 1) / 2};
        std::memcpy(quad->GetLockedData() + v * quad->GetStride(), vertex, sizeof(vertex));
    }
    quad->Unlock();
    device->SetVertexSource(quad);
    device->SetMaterialOverriddenBaseMap(texture, 1);

    GFXDeviceMaterialState material;
    material.present = true;
    // The per-pixel flag moves the light to the fragment unit, which is why the full path expects
    // one directional light there.
    material.flags = GFXDeviceMaterialState::kDepthWrite | GFXDeviceMaterialState::kPerPixelDynLighting;
    material.diffuse = GFXColor(0xFFFFFFFFu);
    // Colours are packed with alpha in the low byte, so this is opaque black. With ambient black
    // too, the green read back has to come from the light.
    material.emissive = GFXColor(0x000000FFu);
    material.ambient = GFXColor(0x000000FFu);
    device->SetMaterialState(material);
    GFXLight sun;
    sun.type = GFXLight::kDirectional;
    sun.vector = Vector3(0.0f, 0.0f, -1.0f);  // shining along -z onto the +z normals
    sun.color = GFXColor(0xFFFFFFFFu);
    // The list receives the address of a local, so it is emptied before the test returns.
    in.passDirLights.Add(&sun);
    Matrix44 identity;
    device->SetModelMatrix(&identity, nullptr);

    in.clearColor = GFXColor(0, 0, 255, 255);
    ASSERT_TRUE(device->BeginScene(true));
    device->SetupViewport();
    ASSERT_TRUE(device->SetupRS());
    ASSERT_TRUE(device->SetupVPU());
    ASSERT_TRUE(device->SetupFPU());
    ASSERT_TRUE(device->SetupVPU2());
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->vertexProgram != 0, fullPath);
    EXPECT_EQ(context->fragmentProgram != 0, fullPath);
    if (fullPath) {
        EXPECT_EQ(device->GetFPUConfig().dirLights, 1);
        // The light toward the viewer in eye space, and its half vector.
        EXPECT_FLOAT_EQ(context->fragmentParams[4].z, 1.0f);
        // The reversed light vector is (0, 0, 1), the same as the direction to the viewer. Their
        // sum (0, 0, 2) normalises to (0, 0, 1), so the half vector has z = 1 too.
        EXPECT_FLOAT_EQ(context->fragmentParams[5].z, 1.0f);
        EXPECT_FLOAT_EQ(context->fragmentParams[1].x, 1.0f);
        EXPECT_FLOAT_EQ(context->fragmentParams[1].y, -1.0f);
    }
    // The set-up calls leave their results in the context; this passes them on to GL and so must
    // precede the draw.
    context->ApplyChanges();
    context->DrawPrimitive(GL_TRIANGLES, 0, 6);
    device->PostDrawCleanup();
    context->Flush(true);
    uint8_t rgba[4] = {};
    glDriver.glReadPixels(kPassSize / 2, kPassSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Lit green texture: green dominates, the clear colour's blue is gone.
    EXPECT_GT(rgba[1], 100) << int(rgba[0]) << " " << int(rgba[1]) << " " << int(rgba[2]);
    EXPECT_LT(rgba[2], 60) << int(rgba[0]) << " " << int(rgba[1]) << " " << int(rgba[2]);
    // GL keeps an error flag until it is read, so this also catches an error raised by an earlier
    // call.
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
    device->EndScene();
    in.passDirLights.RemoveAll(false);
}

// The lambda names the two runs; without it GoogleTest would number them 0 and 1.
INSTANTIATE_TEST_SUITE_P(Paths, GFXDevicePassLlvmpipeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "FullPath" : "SoftwarePath";
                         });

}  // namespace
