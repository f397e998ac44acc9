// Particle drawing on llvmpipe (offscreen SDL video driver): 100 untextured
// opaque particles facing the camera, and 100 lying flat seen from above,
// through an orthographic projection of one unit a pixel, read back and
// compared (within 3 per channel) with the squares the quads must cover.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/GL/GLContext.h"

using namespace Tarvex::EngineCore;
using Tarvex::Platform::GLContext;

namespace {

// Renders a grid of particles through a real GL context and compares the pixels with an image
// computed on the CPU. SetUp builds the window, context, device and target in that order, and
// TearDown takes them down while the context is still alive. Render draws the grid either upright
// or lying flat, with the view turned to match, so a single result of Expected serves both. The
// projection puts quad edges on pixel boundaries, which lets Mismatches demand full agreement
// within a small tolerance.
constexpr int kParticlesSize = 64;

class GFXDeviceParticlesLlvmpipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = GLContext::CreateWindow("GFXDeviceParticlesLlvmpipeTest", kParticlesSize, kParticlesSize, GLContext::Attributes(), true);
        // A skip leaves SetUp here, but TearDown still runs, which is why it tests each pointer.
        if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
        glContext = GLContext::Create(window);
        ASSERT_NE(glContext, nullptr);
        ASSERT_TRUE(GFXDeviceDriverGL_InitCore(false));
        ASSERT_TRUE(GFXDeviceDriverGL_InitExtensions(false));
        // The driver choice and the current hardware objects are global to the process, so both
        // are saved before being changed and put back in TearDown.
        previousDriver = GFXDeviceContext::eDeviceDriver;
        device = new GFXDevice();
        device->SetDriver(GFXDevice::kDriverOpenGL);
        ASSERT_TRUE(device->DetectCaps(false));
        device->SetInitialized(true);
        previousObjects = GFXHardwareObjects::GetCurrent();
        GFXHardwareObjects::SetCurrent(device);
        ASSERT_TRUE(GFXRenderTarget::CreateForContext(device, window, glContext, kParticlesSize, kParticlesSize, &target));
        ASSERT_TRUE(device->SetRenderTarget(target));
        ASSERT_TRUE(device->CreateBuiltInResources());
    }
    // Bindings are cleared before the device is deleted. The GL context and then the window go
    // last, since GL objects can only be deleted while their context exists.
    void TearDown() override {
        if (device) {
            device->SetVertexSource(nullptr);
            device->SetColorSource(nullptr);
            device->SetRenderTarget(nullptr);
            delete device;
        }
        if (target) target->Release();
        GFXHardwareObjects::SetCurrent(previousObjects);
        GFXDeviceContext::eDeviceDriver = previousDriver;
        if (glContext) GLContext::Destroy(glContext);
        if (window) GLContext::DestroyWindow(window);
    }

    // Draws a 10 x 10 grid of particles of half side 2, 6 units apart, the
    // colour's red following the column; reads the frame back.
    std::vector<uint8_t> Render(bool facingUp) {
        std::vector<GFXParticle> ps;
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                GFXParticle p{};
                // Centres run from -27 to 27. With a half side of 2 the grid spans -29 to 29,
                // inside the view of 32 each way, with gaps of 2 units between squares.
                const float a = -27.0f + 6.0f * float(i), b = -27.0f + 6.0f * float(j);
                p.vPosition = facingUp ? Vector3(a, 0.0f, b) : Vector3(a, b, 0.0f);
                p.fSize = 2.0f;
                // Red runs from 30 to 210 over the ten columns, so it fits a byte and a swapped or
                // shifted column is noticed.
                p.oColor = GFXColor(uint8_t(20 * i + 30), 200, 90, 255);
                ps.push_back(p);
            }
        Matrix44 proj, view, identity;
        // 64 units across 64 pixels: a square's edges at whole units fall between pixels, so no
        // pixel is partly covered.
        proj.CreateOrtho(Vector2(-32, -32), Vector2(32, 32), -100.0f, 100.0f);
        // From above: a quarter turn about X brings the horizontal plane
        // into view (either way round, the grid looks the same).
        if (facingUp) view.CreateTransfo(Vector3(0, 0, 0), Quaternion(0.70710678f, 0, 0, 0.70710678f));
        device->SetProjMatrix(&proj);
        device->SetViewMatrix(&view);
        device->SetModelMatrix(&identity, &identity);
        // Set before BeginScene so that pixels outside the squares match the black that Expected
        // starts from.
        device->GetInputs().clearColor = GFXColor(0, 0, 0, 255);
        EXPECT_TRUE(device->BeginScene(true));
        EXPECT_TRUE(device->DrawParticlesBegin());
        // No texture, full opacity and opaque colours, so each square must show its particle's
        // colour unchanged.
        EXPECT_TRUE(device->DrawParticles(ps.data(), uint32_t(ps.size()), nullptr, false, false, 1.0f, facingUp,
                                          false));
        EXPECT_TRUE(device->DrawParticlesEnd());
        GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
        // The read below goes straight to GL, so the context is flushed first.
        if (context) context->Flush(true);
        std::vector<uint8_t> pixels(kParticlesSize * kParticlesSize * 4);
        // Rows come bottom first, so a rising row means a rising y, as in Expected. The read
        // happens before EndScene closes the frame.
        glDriver.glReadPixels(0, 0, kParticlesSize, kParticlesSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
        device->EndScene();
        return pixels;
    }
    // What the grid must cover: pixel column px spans x in [px - 32, px - 31].
    static std::vector<uint8_t> Expected() {
        std::vector<uint8_t> image(kParticlesSize * kParticlesSize * 4, 0);
        for (int py = 0; py < kParticlesSize; ++py)
            for (int px = 0; px < kParticlesSize; ++px) {
                uint8_t* out = &image[size_t(py * kParticlesSize + px) * 4];
                out[3] = 255;
                for (int i = 0; i < 10; ++i)
                    for (int j = 0; j < 10; ++j) {
                        // Adding 32 turns units into pixels. For i = 0 the centre is 5, and the
                        // test below takes pixels 3 to 6, which is x from -29 to -25.
                        const int cx = -27 + 6 * i + 32, cy = -27 + 6 * j + 32;
                        if (px >= cx - 2 && px < cx + 2 && py >= cy - 2 && py < cy + 2) {
                            out[0] = uint8_t(20 * i + 30);
                            out[1] = 200;
                            out[2] = 90;
                        }
                    }
            }
        return image;
    }
    // Counts channels rather than pixels, so one wrong pixel can add up to 3. Alpha is not
    // compared.
    static int Mismatches(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
        int bad = 0;
        for (size_t k = 0; k < got.size(); k += 4)
            for (int c = 0; c < 3; ++c) bad += std::abs(int(got[k + c]) - int(want[k + c])) > 3;
        return bad;
    }

    SDL_Window* window = nullptr;
    GLContext* glContext = nullptr;
    GFXDevice* device = nullptr;
    GFXRenderTarget* target = nullptr;
    GFXHardwareObjects* previousObjects = nullptr;
    uint32_t previousDriver = 0;
};

TEST_F(GFXDeviceParticlesLlvmpipeTest, HundredParticlesFacingTheCameraAndFacingUp) {
    const std::vector<uint8_t> want = Expected();
    EXPECT_EQ(Mismatches(Render(false), want), 0);
    // The quarter turn is about X, so the columns and their reds stay in place and the same image
    // applies.
    EXPECT_EQ(Mismatches(Render(true), want), 0);
}

}  // namespace
