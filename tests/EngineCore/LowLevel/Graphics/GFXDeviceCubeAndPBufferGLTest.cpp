// Cube textures, render to a pixel buffer and the stage 0 binding after
// texture uploads, on llvmpipe under SDL's offscreen video driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "Platform/GL/GLContext.h"
#include "Support/LogLines.h"

using namespace Tarvex::EngineCore;
using Tarvex::Platform::GLContext;

namespace {

// Runs the device on a real GL context in a hidden-state-free setup per test: window, GL context,
// entry points, capabilities and finally the current device context, in that order because each
// step builds on the one before.
class DeviceCubeAndPBufferGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = GLContext::CreateWindow("DeviceCubeAndPBufferGLTest", 64, 64, GLContext::Attributes(), true);
        // Without a usable video driver the tests are skipped, not failed. Googletest still calls
        // TearDown after a skip.
        if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
        glContext = GLContext::Create(window);
        ASSERT_NE(glContext, nullptr);
        ASSERT_TRUE(GFXDeviceDriverGL_InitCore(false));
        ASSERT_TRUE(GFXDeviceDriverGL_InitExtensions(false));
        // Set before DetectCaps runs and removed in TearDown, so that it does not reach later
        // tests in the same process.
        setenv("TVQ_GL_FULL_PATH", "1", 1);
        device.SetDriver(GFXDevice::kDriverOpenGL);
        ASSERT_TRUE(device.DetectCaps(false));
        previousDriver = GFXDeviceContext::eDeviceDriver;
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverOpenGL;
        // The tests read textures back with a function fetched from SDL directly, for use in Face.
        getTexImage = reinterpret_cast<decltype(getTexImage)>(SDL_GL_GetProcAddress("glGetTexImage"));
        ASSERT_NE(getTexImage, nullptr);
        // The context gets its device and GL context before it is made current.
        windowContext.device = &device;
        windowContext.glContext = glContext;
        ASSERT_TRUE(GFXDeviceContext::SetCurrent(&windowContext));
    }
    void TearDown() override {
        // The device context is released while its GL context still exists; the GL context and
        // then the window follow.
        if (GFXDeviceContext::GetCurrent()) GFXDeviceContext::SetCurrent(nullptr);
        GFXDeviceContext::eDeviceDriver = previousDriver;
        unsetenv("TVQ_GL_FULL_PATH");
        GLContext::Destroy(glContext);
        GLContext::DestroyWindow(window);
    }
    // Reads one level of one face as RGBA bytes. GL numbers the six face targets consecutively
    // from positive X, so face 0 to 5 can be added to the first. The byte count must cover the
    // level, edge × edge × 4, since GL writes that much into the buffer. The cube texture stays
    // bound afterwards.
    std::vector<uint8_t> Face(uint32_t name, uint32_t face, int level, size_t bytes) {
        std::vector<uint8_t> out(bytes, 0);
        glDriver.glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, name);
        // Alignment 1 keeps padding out of the rows, so the result compares byte for byte with the
        // source.
        glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        getTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    // Byte i is i * 7 + seed * 31 modulo 256, so seed 1 starts 31, 38, 45 and seed 2 starts 62.
    // Faces built from seeds 1 to 6 differ from their first byte, which exposes swapped faces.
    static std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
        std::vector<uint8_t> v(bytes);
        for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(i * 7 + seed * 31);
        return v;
    }

    SDL_Window* window = nullptr;
    GLContext* glContext = nullptr;
    GFXDevice device;
    GFXDeviceContext windowContext;
    uint32_t previousDriver = 0;
    void(GLAPIENTRY* getTexImage)(GLenum, GLint, GLenum, GLenum, void*) = nullptr;
    Tarvex::Testing::LogLines log;
};

// A pixel buffer made by the test: its context has no GL context of its own,
// so it draws into the one already current.
class TestPBuffer : public GFXPBuffer {
public:
    TestPBuffer() = default;
};

}  // namespace

TEST_F(DeviceCubeAndPBufferGLTest, CubeFacesAndLevelsReadBack) {
    // 4 × 4 RGBA, 3 levels per face: each face its own levels one after another.
    std::vector<std::vector<uint8_t>> faces;
    const uint8_t* pointers[6];
    for (uint32_t f = 0; f < 6; ++f) {
        // 64 + 16 + 4 = 84 bytes per face, so the levels start at bytes 0, 64 and 80, the offsets
        // used in the comparisons below.
        faces.push_back(Pattern(4 * 4 * 4 + 2 * 2 * 4 + 1 * 1 * 4, f + 1));
        pointers[f] = faces[f].data();
    }
    uint32_t name = 0;
    ASSERT_TRUE(device.CreateHardwareTextureCUBE(name, 3, 4, 3, pointers, 3));
    ASSERT_NE(name, 0u);
    EXPECT_EQ(device.GetTextureCubeNames(), std::vector<uint32_t>{name});
    for (uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(Face(name, f, 0, 64), std::vector<uint8_t>(faces[f].begin(), faces[f].begin() + 64)) << f;
        EXPECT_EQ(Face(name, f, 1, 16), std::vector<uint8_t>(faces[f].begin() + 64, faces[f].begin() + 80)) << f;
        EXPECT_EQ(Face(name, f, 2, 4), std::vector<uint8_t>(faces[f].begin() + 80, faces[f].end())) << f;
    }

    // A 2 × 2 rectangle of level 0 of every face.
    std::vector<std::vector<uint8_t>> patches;
    for (uint32_t f = 0; f < 6; ++f) {
        patches.push_back(Pattern(2 * 2 * 4, 40 + f));
        pointers[f] = patches[f].data();
    }
    // Level 0, corner (1, 1), size 2 × 2. The pointer array now refers to the patches, while the
    // original faces stay available for building the expected result.
    ASSERT_TRUE(device.UpdateHardwareTextureCUBE(name, 0, 1, 1, 2, 2, pointers, 3));
    for (uint32_t f = 0; f < 6; ++f) {
        std::vector<uint8_t> want(faces[f].begin(), faces[f].begin() + 64);
        // Patch texel (0, 0) lands on texel 5 of the 4-wide face, byte 20, and patch texel (1, 1)
        // on texel 10, byte 40. The other texels must keep their old bytes.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                for (int c = 0; c < 4; ++c) want[size_t(((1 + y) * 4 + 1 + x) * 4 + c)] = patches[f][size_t((y * 2 + x) * 4 + c)];
        EXPECT_EQ(Face(name, f, 0, 64), want) << f;
    }
    // An unsupported data format is refused, whereas texture name 0 counts as success.
    EXPECT_FALSE(device.UpdateHardwareTextureCUBE(name, 0, 0, 0, 2, 2, pointers, 11));
    EXPECT_TRUE(device.UpdateHardwareTextureCUBE(0, 0, 0, 0, 2, 2, pointers, 3));
    // An enabled cube map target takes precedence over 2D texturing in fixed-function GL, so an
    // upload must not leave it on.
    EXPECT_FALSE(glDriver.glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));

    device.DestroyHardwareTextureCUBE(name);
    EXPECT_TRUE(device.GetTextureCubeNames().empty());
    // GL keeps an error flag until it is read, so this one check also covers the earlier calls of
    // the test.
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
}

// A refused creation must leave the name at 0 and the device's list of cube names empty. Most
// cases alter one value of a creation that is known to work, the one at the end of the test.
TEST_F(DeviceCubeAndPBufferGLTest, CubeCreationRefusals) {
    // 8 × 8 texels of three bytes, shared by the six faces. This is enough for the largest edge
    // used in the table.
    const std::vector<uint8_t> rgb(8 * 8 * 3, 1);
    const uint8_t* faces[6] = {rgb.data(), rgb.data(), rgb.data(), rgb.data(), rgb.data(), rgb.data()};
    struct Case {
        const char* name;
        uint8_t format;
        uint16_t edge;
        uint8_t levels;
        uint8_t dataFormat;
        std::function<void(GFXDevice::Caps&)> caps;
    };
    const std::vector<Case> cases = {
        {"edge 0", 1, 0, 1, 1, [](GFXDevice::Caps&) {}},
        {"no levels", 1, 8, 0, 1, [](GFXDevice::Caps&) {}},
        {"edge not a power of two", 1, 6, 1, 1, [](GFXDevice::Caps&) {}},
        {"edge above the limit", 1, 8, 1, 1, [](GFXDevice::Caps& c) { c.maxCubeMapSize = 4; }},
        {"no cube maps", 1, 8, 1, 1, [](GFXDevice::Caps& c) { c.cubeMaps = false; }},
        {"levels without mip-mapping", 1, 8, 2, 1, [](GFXDevice::Caps& c) { c.mipmapping = false; }},
        {"RGB texture from RGBA bytes", 1, 8, 1, 3, [](GFXDevice::Caps&) {}},
        {"format 2", 2, 8, 1, 1, [](GFXDevice::Caps&) {}},
    };
    const GFXDevice::Caps saved = device.GetCaps();
    for (const Case& c : cases) {
        // Capabilities are restored before each case, so a limit lowered for one cannot cause the
        // refusal of the next.
        device.GetCapsForUpdate() = saved;
        c.caps(device.GetCapsForUpdate());
        uint32_t name = 0;
        EXPECT_FALSE(device.CreateHardwareTextureCUBE(name, c.format, c.edge, c.levels, faces, c.dataFormat))
            << c.name;
        EXPECT_EQ(name, 0u) << c.name;
        EXPECT_TRUE(device.GetTextureCubeNames().empty()) << c.name;
    }
    device.GetCapsForUpdate() = saved;
    uint32_t name = 0;
    // The control: with the original capabilities, format 1, edge 8 and one level succeed, so the
    // refusals above come from the altered values.
    ASSERT_TRUE(device.CreateHardwareTextureCUBE(name, 1, 8, 1, faces, 1));
    device.DestroyHardwareTextureCUBE(name);
}

// An upload binds its own texture behind the context's back. The context must then bind the
// stage's texture again on the next apply, even though the stage itself was not changed.
TEST_F(DeviceCubeAndPBufferGLTest, TextureUploadsLeaveStageZeroToBeBoundAgain) {
    uint32_t a = 0, b = 0, pa = 0, pb = 0;
    const std::vector<uint8_t> bytes = Pattern(4 * 4 * 4, 3);
    ASSERT_TRUE(device.CreateHardwareTexture2D(a, 3, 4, 4, 1, 0, bytes.data(), 3, pa, 0));
    windowContext.SetStageTexture(0, a, true, false);
    windowContext.ApplyChanges();
    GLint bound = 0;
    glDriver.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    ASSERT_EQ(uint32_t(bound), a);

    struct Case {
        const char* name;
        std::function<void()> upload;
    };
    // The order matters: creation stores the name in b, and the update, capturing b by reference,
    // uses it.
    const std::vector<Case> cases = {
        {"creation", [&] { ASSERT_TRUE(device.CreateHardwareTexture2D(b, 3, 4, 4, 1, 0, bytes.data(), 3, pb, 0)); }},
        {"update", [&] { ASSERT_TRUE(device.UpdateHardwareTexture2D(b, 0, 0, 0, 4, 4, bytes.data(), 3, pb)); }},
    };
    for (const Case& c : cases) {
        // A failed ASSERT inside the lambda leaves only the lambda, so the checks below still run.
        c.upload();
        glDriver.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(uint32_t(bound), b) << c.name;  // the upload bound its own texture
        windowContext.ApplyChanges();
        glDriver.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(uint32_t(bound), a) << c.name;  // the draw samples the stage's texture again
    }
    // The stage lets go of texture a before it is destroyed, so the context no longer refers to a
    // deleted name.
    windowContext.SetStageTexture(0, 0, true, false);
    windowContext.ApplyChanges();
    device.DestroyHardwareTexture2D(a, pa);
    device.DestroyHardwareTexture2D(b, pb);
}

TEST_F(DeviceCubeAndPBufferGLTest, RenderToAPixelBufferSwitchesContextsAndBack) {
    // Null: refused, nothing recorded, the window context stays current.
    EXPECT_FALSE(device.EnableRenderToPBuffer(nullptr));
    EXPECT_EQ(device.GetRenderTargetPBuffer(), nullptr);
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), &windowContext);
    EXPECT_TRUE(device.DisableRenderToPBuffer());  // nothing remembered: true
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), &windowContext);

    // The buffer is given up with Release at the end of the test, not with delete.
    TestPBuffer* pbuffer = new TestPBuffer();
    pbuffer->GetDeviceContext().device = &device;
    // Enabling remembers the window context and makes the buffer's own context current; disabling
    // goes back to the remembered one.
    ASSERT_TRUE(device.EnableRenderToPBuffer(pbuffer));
    EXPECT_EQ(device.GetRenderTargetPBuffer(), pbuffer);
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), &pbuffer->GetDeviceContext());
    EXPECT_TRUE(device.DisableRenderToPBuffer());
    EXPECT_EQ(device.GetRenderTargetPBuffer(), nullptr);
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), &windowContext);

    // A context the device cannot make current: refused, records cleared, and
    // the window context is still the current one.
    GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;
    EXPECT_FALSE(device.EnableRenderToPBuffer(pbuffer));
    EXPECT_EQ(device.GetRenderTargetPBuffer(), nullptr);
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), &windowContext);
    // The refused attempt left nothing to return to, so disabling succeeds without switching.
    EXPECT_TRUE(device.DisableRenderToPBuffer());
    GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverOpenGL;
    pbuffer->Release();
}
