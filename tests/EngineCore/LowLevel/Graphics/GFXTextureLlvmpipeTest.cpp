// Texture files and render maps on the real driver (llvmpipe under SDL's
// offscreen video driver), read back with glGetTexImage and compared with
// Pillow's decoding of the same files (tests/data/textures, test_texture_files.py).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Platform/GL/GLContext.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Platform::GLContext;

// Loads textures and builds render maps through a live OpenGL context, then checks what the driver
// holds. The fixture makes the window, context and driver entry points; each test runs DetectCaps
// before it builds a DeviceTextures, which copies the caps and makes itself the current
// hardware-object interface. Texture and render map code reaches the device through that object,
// so textures are released while it is still alive. TVQ_GL_FULL_PATH has to be set before
// DetectCaps to take effect.
const std::string kTextureData = std::string(TVX_SOURCE_DIR) + "/tests/data/textures/";

// A path that can't be opened yields an empty vector and no error, so a missing fixture shows up
// as a failed comparison.
std::vector<uint8_t> ReadTextureFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The device's texture calls as the hardware-object interface, with its caps.
class DeviceTextures : public GFXHardwareObjects {
public:
    // The caps are a snapshot: a later DetectCaps on the same device doesn't reach them, which is
    // why a new object is built after each detection.
    explicit DeviceTextures(GFXDevice& d) : device(d) {
        const GFXDevice::Caps& c = d.GetCaps();
        caps.initialized = true;
        caps.driver = d.GetDriver();
        caps.maxTextureSize = uint32_t(c.maxTextureSize);
        caps.maxNonPowerOfTwoTextureSize = uint32_t(c.maxRectangleTextureSize);
        caps.nonPowerOfTwoTextures = c.rectangleTextures;
        caps.mipmaps = c.mipmapping;
        caps.s3tc = c.textureCompression;
        caps.framebufferObjects = c.framebufferObjects;
        // The former object has to be read before SetCurrent replaces it; the destructor puts it
        // back so that the current pointer doesn't outlive this object.
        previous = GetCurrent();
        SetCurrent(this);
    }
    ~DeviceTextures() override { SetCurrent(previous); }
    const Caps& GetHardwareCaps() const override { return caps; }
    bool CreateHardwareTexture2D(uint32_t& h, uint8_t f, uint16_t w, uint16_t ht, uint8_t m, uint8_t u,
                                 const uint8_t* d, uint8_t df, uint32_t& aux, uint32_t b) override {
        return device.CreateHardwareTexture2D(h, f, w, ht, m, u, d, df, aux, b);
    }
    bool UpdateHardwareTexture2D(uint32_t h, uint8_t l, uint16_t x, uint16_t y, uint16_t w, uint16_t ht,
                                 uint16_t, const uint8_t* d, uint8_t df, uint32_t aux) override {
        return device.UpdateHardwareTexture2D(h, l, x, y, w, ht, d, df, aux);
    }
    void DestroyHardwareTexture2D(uint32_t h, uint32_t aux) override { device.DestroyHardwareTexture2D(h, aux); }
    bool CreateHardwareRenderBuffer(uint32_t& h, uint8_t f, uint16_t w, uint16_t ht) override {
        return device.CreateHardwareRenderBuffer(h, f, w, ht);
    }
    void DestroyHardwareRenderBuffer(uint32_t h) override { device.DestroyHardwareRenderBuffer(h); }
    bool CreateHardwareVertexBuffer(uint32_t&, uint8_t, uint32_t, uint8_t) override { return false; }
    bool UpdateHardwareVertexBuffer(uint32_t, uint32_t, uint32_t, const void*, uint8_t) override { return false; }
    void DestroyHardwareVertexBuffer(uint32_t) override {}

    Caps caps;

private:
    GFXDevice& device;
    GFXHardwareObjects* previous = nullptr;
};

using GetTexImageFn = void (*)(GLenum, GLint, GLenum, GLenum, void*);

// The caller works out bytes as width * height * components, since glGetTexImage is told no buffer
// size and would write past a short one. A context must be current. The texture stays bound and
// the pack alignment stays at 1 afterwards.
std::vector<uint8_t> ReadLevel0(uint32_t name, GLenum format, size_t bytes) {
    static GetTexImageFn getTexImage = reinterpret_cast<GetTexImageFn>(SDL_GL_GetProcAddress("glGetTexImage"));
    std::vector<uint8_t> out(bytes);
    glDriver.glBindTexture(GL_TEXTURE_2D, name);
    // GL pads rows to four bytes by default; with 1 the rows lie end to end, as in the reference
    // files.
    glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    getTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    return out;
}

class GFXTextureLlvmpipe : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp still leads to TearDown, which therefore tests window before it touches
        // anything.
        window = GLContext::CreateWindow("GFXTextureLlvmpipe", 64, 64, GLContext::Attributes(), true);
        if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
        glContext = GLContext::Create(window);
        ASSERT_NE(glContext, nullptr);
        ASSERT_TRUE(GFXDeviceDriverGL_InitCore(false));
        ASSERT_TRUE(GFXDeviceDriverGL_InitExtensions(false));
        device.SetDriver(GFXDevice::kDriverOpenGL);
        previousDriver = GFXDeviceContext::eDeviceDriver;
    }
    // Unsetting the variable keeps one test's full path from leaking into the next, and the
    // context goes before the window it was made on.
    void TearDown() override {
        if (!window) return;
        GFXDeviceContext::eDeviceDriver = previousDriver;
        unsetenv("TVQ_GL_FULL_PATH");
        GLContext::Destroy(glContext);
        GLContext::DestroyWindow(window);
    }
    SDL_Window* window = nullptr;
    GLContext* glContext = nullptr;
    GFXDevice device;
    uint32_t previousDriver = 0;
};

TEST_F(GFXTextureLlvmpipe, FilesReadBackAsPillowDecodesThem) {
    // The full path, so the driver itself decodes the DXT1 blocks.
    setenv("TVQ_GL_FULL_PATH", "1", 1);
    ASSERT_TRUE(device.DetectCaps(false));
    DeviceTextures textures(device);
    ASSERT_TRUE(textures.caps.s3tc);

    // A TGA through the factory's search, byte for byte.
    char pattern[] = "/tmp/tvx-gltex-XXXXXX";
    // mkdtemp writes the final name over the X characters, so pattern is a writable array and not
    // a pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string work = std::string(pattern) + "/";
    ASSERT_EQ(std::system(("mkdir -p '" + work + "Resources/Textures' && cp '" + kTextureData + "gl.tga' '" + work +
                           "Resources/Textures/picture.tga'").c_str()),
              0);
    StandaloneFileServices services;
    services.SetWorkPath(String(work.c_str()));
    {
        ResourceFactory factory;
        ResourceContext::SetFactory(&factory);
        // The name carries no directory or extension: the search has to find
        // Resources/Textures/picture.tga below the work path.
        auto* tga = static_cast<GFXTexture*>(factory.GetResource(Resource::kTypeTexture, String("picture")));
        ASSERT_NE(tga, nullptr);
        EXPECT_EQ(tga->GetWidth(), 64);
        EXPECT_EQ(tga->GetHeight(), 32);
        EXPECT_EQ(ReadLevel0(tga->GetDeviceHandle(), GL_RGBA, 64 * 32 * 4), ReadTextureFile(kTextureData + "gl.tga.rgba"));
        tga->Release();
        // The factory dies at the end of this block, so the global pointer to it is cleared first.
        ResourceContext::SetFactory(nullptr);
    }
    (void)std::system(("rm -rf '" + work + "'").c_str());

    // A DXT1 DDS, decoded by the driver, within one step of Pillow's decoding.
    GFXTexture* dds = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&dds));
    ASSERT_TRUE(dds->CreateFromFile(String((kTextureData + "gl_dxt1.dds").c_str())));
    EXPECT_EQ(dds->GetFormat(), 11);
    const std::vector<uint8_t> got = ReadLevel0(dds->GetDeviceHandle(), GL_RGB, 64 * 64 * 3);
    const std::vector<uint8_t> want = ReadTextureFile(kTextureData + "gl_dxt1.dds.rgb");
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    // A DXT1 block stores two colours and derives others by interpolation, where decoders may
    // round differently, hence a tolerance of 1 per channel.
    EXPECT_LE(worst, 1);
    dds->Release();
}

TEST_F(GFXTextureLlvmpipe, RenderMapsCopyPathAndDepthTexturePath) {
    // The copy path has to come first: once set, the variable stays set until TearDown. DetectCaps
    // runs again in each pass to pick it up.
    for (bool fullPath : {false, true}) {
        SCOPED_TRACE(fullPath ? "frame buffer objects" : "copy path");
        if (fullPath) setenv("TVQ_GL_FULL_PATH", "1", 1);
        ASSERT_TRUE(device.DetectCaps(false));
        ASSERT_EQ(device.GetCaps().framebufferObjects, fullPath);
        DeviceTextures textures(device);
        GFXRenderMap* map = nullptr;
        ASSERT_TRUE(GFXRenderMap::Create(&map));
        ASSERT_TRUE(map->AdjustSizeToFrameBuffer(800, 600));
        ASSERT_NE(map->GetColorTexture(), nullptr);
        EXPECT_EQ(map->GetColorTexture()->GetWidth(), 256);
        EXPECT_NE(map->GetColorTexture()->GetDeviceHandle(), 0u);
        EXPECT_EQ(map->GetDepthTexture() != nullptr, fullPath);
        if (fullPath) EXPECT_NE(map->GetDepthTexture()->GetDeviceHandle(), 0u);
        map->Release();
        // Releasing the map must give back the device objects made for it; a name left in either
        // list means a leaked texture or render buffer.
        EXPECT_TRUE(device.GetTexture2DNames().empty());
        EXPECT_TRUE(device.GetRenderBufferNames().empty());
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
