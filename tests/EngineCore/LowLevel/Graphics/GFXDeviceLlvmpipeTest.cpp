// The device core on the real driver: llvmpipe under SDL's offscreen video driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Platform/GL/GLContext.h"

using Tarvex::EngineCore::GFXColor;
using Tarvex::EngineCore::GFXDevice;
using Tarvex::EngineCore::GFXDeviceContext;
using Tarvex::EngineCore::glDriver;
using Tarvex::EngineCore::Log;
using Tarvex::Platform::GLContext;

namespace {

// Tries the device's capability check, drawing, occlusion queries, buffers, textures and render
// targets on a real GL driver and reads the results back from GL. SetUp gives each test a window,
// a GL context and a fresh device, and a test calls DetectCaps before it uses anything that
// depends on capabilities. Tests that draw through a GFXDeviceContext also call MakeCurrent, and
// take their local context off again before it goes out of scope. This pointer leads to the
// running test's log lines, because the message callback is a plain function and cannot hold the
// fixture.
std::vector<std::string>* gLog = nullptr;

class GFXDeviceLlvmpipeTest : public ::testing::Test {
protected:
    static constexpr int kSize = 64;

    void SetUp() override {
        window = GLContext::CreateWindow("GFXDeviceLlvmpipeTest", kSize, kSize, GLContext::Attributes(), true);
        // TearDown runs after a skip as well, with window and GL context still null.
        if (!window) GTEST_SKIP() << "no GL-capable SDL video driver here";
        glContext = GLContext::Create(window);
        ASSERT_NE(glContext, nullptr);
        // Set before the callback, which writes through it as soon as a line is logged.
        gLog = &log;
        Log::SetMessageCallback([](int32_t, const char* t) { gLog->push_back(t); });
        ASSERT_TRUE(Tarvex::EngineCore::GFXDeviceDriverGL_InitCore(false));
        ASSERT_TRUE(Tarvex::EngineCore::GFXDeviceDriverGL_InitExtensions(false));
        // Has to be in place before DetectCaps runs. It makes the device treat llvmpipe as
        // hardware and report its full capabilities.
        setenv("TVQ_GL_FULL_PATH", "1", 1);
        device.SetDriver(GFXDevice::kDriverOpenGL);
        // The driver is static and shared by the whole test process, so the old value is kept and
        // put back in TearDown.
        previousDriver = GFXDeviceContext::eDeviceDriver;
    }
    void TearDown() override {
        // The device context goes first, while the GL context it works on still exists.
        if (GFXDeviceContext::GetCurrent()) GFXDeviceContext::SetCurrent(nullptr);
        GFXDeviceContext::eDeviceDriver = previousDriver;
        // The callback is removed before gLog becomes null, or a late message would be written
        // through a null pointer.
        Log::SetMessageCallback(nullptr);
        unsetenv("TVQ_GL_FULL_PATH");
        gLog = nullptr;
        GLContext::Destroy(glContext);
        GLContext::DestroyWindow(window);
    }
    // The device's context on the window, current.
    bool MakeCurrent(GFXDeviceContext& context) {
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverOpenGL;
        context.device = &device;
        // The context borrows the fixture's GL context, which TearDown destroys.
        context.glContext = glContext;
        context.width = context.height = kSize;
        return GFXDeviceContext::SetCurrent(&context);
    }
    // Compares whole lines, so a line with anything before or after the text does not count.
    bool Logged(const std::string& line) const {
        for (const std::string& l : log)
            if (l == line) return true;
        return false;
    }

    SDL_Window* window = nullptr;
    GLContext* glContext = nullptr;
    GFXDevice device;
    std::vector<std::string> log;
    uint32_t previousDriver = 0;
};

}  // namespace

TEST_F(GFXDeviceLlvmpipeTest, FullPathCapabilities) {
    ASSERT_TRUE(device.DetectCaps(false));
    const GFXDevice::Caps& c = device.GetCaps();
    EXPECT_EQ(c.vendor, GFXDevice::kVendorSoftware);
    EXPECT_TRUE(c.hardwareRendering);
    EXPECT_TRUE(c.vertexPrograms);
    EXPECT_TRUE(c.fragmentPrograms);
    EXPECT_TRUE(c.framebufferObjects);
    EXPECT_TRUE(c.occlusionQueries);
    EXPECT_TRUE(c.vertexBufferObjects);
    EXPECT_TRUE(c.rangeElements);
    EXPECT_EQ(c.maxTextureUnits, 8);
    EXPECT_EQ(c.vpMaxLocalParameters, 2048);
    EXPECT_GT(c.fpMaxInstructions, 0);
    EXPECT_NE(glDriver.glBindProgramARB, nullptr);
    EXPECT_NE(glDriver.glProgramLocalParameters4fvEXT, nullptr);
    EXPECT_TRUE(Logged("GL Vendor : Mesa/X.org"));
    EXPECT_TRUE(Logged("GPU Max Texture Units : 8 ( 4 recommended )."));
    // The total and the env count depend on the driver, so they are built from the detected
    // values. Only the 2048 is fixed.
    EXPECT_TRUE(Logged("GPU Max Vertex Program Parameters : " + std::to_string(c.vpMaxParameters) +
                       " ( 2048 local, " + std::to_string(c.vpMaxEnvParameters) + " env )"));
    EXPECT_TRUE(Logged("Binding GL functions for extension : GL_ARB_vertex_program"));

    // The limits block, line by line (values checked above or driver-specific).
    const std::string dash = "--------------------------------------------";
    // Each entry is the start of a line. Where a value follows that depends on the driver, the
    // entry stops before it.
    const std::vector<std::string> block = {
        "GPU Max Capabilities :", dash, "GPU Max Texture Units : 8 ( 4 recommended ).",
        "GPU Max Hardware Lights : ", "GPU Max Draw Buffers : ", dash, "GPU Max Texture Size : ",
        "GPU Max Texture Anisotropy : ", "GPU Max Point Size : ", "GPU Min Line Width : ",
        "GPU Max Line Width : ", "GPU Max Elements Vertices : ", "GPU Max Elements Indices : ", dash,
        "GPU Max Vertex Program Instructions : ", "GPU Max Vertex Program Temporaries : ",
        "GPU Max Vertex Program Parameters : ", "GPU Max Vertex Program Attributes : ",
        "GPU Max Vertex Program Address Registers : ", dash, "GPU Max Fragment Program Instructions : ",
        "GPU Max Fragment Program TEX Instructions : ", "GPU Max Fragment Program TEX Indirections : ",
        "GPU Max Fragment Program ALU Instructions : ", "GPU Max Fragment Program Temporaries : ",
        "GPU Max Fragment Program Parameters : ", "GPU Max Fragment Program Attributes : ",
        "GPU Max Fragment Program Texture Coords : ", "GPU Max Fragment Program Image Units : ", dash};
    // Finds the header first, as other lines are logged ahead of the block.
    size_t start = 0;
    while (start < log.size() && log[start] != block[0]) ++start;
    // If the header was not found, start equals the size of the log and this fails, so the loop
    // below does not read past the end.
    ASSERT_LE(start + block.size(), log.size());
    // rfind with position 0 looks only at the start of the line and answers 0 if the entry is a
    // prefix of it.
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_EQ(log[start + i].rfind(block[i], 0), 0u) << log[start + i];
    // Entry 6 of the block, counting the header as 0 and including the dashes. This line is
    // compared in full.
    EXPECT_EQ(log[start + 6], "GPU Max Texture Size : " + std::to_string(c.maxTextureSize) + " ( " +
                                  std::to_string(c.maxRectangleTextureSize) + " npots, " +
                                  std::to_string(c.maxCubeMapSize) + " cubemaps )");
}

TEST_F(GFXDeviceLlvmpipeTest, WithoutTheFullPathSettingLlvmpipeIsASoftwareRenderer) {
    // SetUp has set the variable, so it is removed before the capabilities are detected.
    unsetenv("TVQ_GL_FULL_PATH");
    ASSERT_TRUE(device.DetectCaps(false));
    EXPECT_FALSE(device.GetCaps().hardwareRendering);
    // The device falls back to GL 1.1 and reports no programs, although the same driver offers
    // them in the test above.
    EXPECT_EQ(device.GetCaps().glVersion, 11);
    EXPECT_FALSE(device.GetCaps().vertexPrograms);
}

// A triangle through the streams, ApplyChanges and DrawPrimitive, read back.
TEST_F(GFXDeviceLlvmpipeTest, TriangleReadBack) {
    ASSERT_TRUE(device.DetectCaps(false));
    GFXDeviceContext context;
    ASSERT_TRUE(MakeCurrent(context));

    // The test sets no matrices, so positions from -1 to 1 span this viewport.
    context.viewportWidth = context.viewportHeight = kSize;
    context.Clear(true, true, false, GFXColor(0, 0, 255, 255));
    // Pixel = (v + 1) * 32, so the triangle covers x from 16 to 48 and y from 16 to about 51. The
    // centre pixel (32, 32) lies inside it and all four corners outside.
    static const float kTriangle[9] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.6f, 0.0f};
    // Three floats make a stride of 12 bytes. The array is static, so it is still there when the
    // draw reads it.
    context.SetStreamPointer(GFXDeviceContext::kStreamPosition, kTriangle, 12, 0);
    context.SetCurrentColor(GFXColor(255, 0, 0, 255));
    context.ApplyChanges();
    context.DrawPrimitive(GL_TRIANGLES, 0, 3);
    context.Flush(true);

    // Rows count from the bottom, as GL does.
    auto pixel = [&](int x, int y) {
        uint8_t rgba[4] = {};
        glDriver.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return GFXColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    };
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), GFXColor(255, 0, 0, 255));
    // x and y are each taken at 0 and 63, which gives the four corners that must still show the
    // clear colour.
    for (int corner : {0, kSize - 1}) {
        EXPECT_EQ(pixel(corner, 0), GFXColor(0, 0, 255, 255));
        EXPECT_EQ(pixel(corner, kSize - 1), GFXColor(0, 0, 255, 255));
    }
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
    // Comes after the pixels are read, since the content of the back buffer is undefined once it
    // has been swapped.
    context.Swap();
    // The context is a local, so it must not stay current after the test returns.
    EXPECT_TRUE(GFXDeviceContext::SetCurrent(nullptr));
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), nullptr);
}

namespace {

// A 10×10 pixel square at depth z, in window pixels (orthographic, near −1, far 1).
void DrawSquare(float x, float y, float z) {
    // Whole-number corners lie on pixel borders, so exactly 10 × 10 = 100 samples are covered.
    // PixelProjection has to be in force for this.
    glDriver.glBegin(GL_QUADS);
    glDriver.glVertex3f(x, y, z);
    glDriver.glVertex3f(x + 10, y, z);
    glDriver.glVertex3f(x + 10, y + 10, z);
    glDriver.glVertex3f(x, y + 10, z);
    glDriver.glEnd();
}

// One unit is one pixel, with the origin at the lower left. Depth comes out as (1 - z) / 2, so a
// larger z is nearer: 0.5 gives 0.25 and -0.5 gives 0.75. The depth clear at the end takes effect
// only while depth writes are on.
void PixelProjection(int size) {
    glDriver.glViewport(0, 0, size, size);
    glDriver.glMatrixMode(GL_PROJECTION);
    glDriver.glLoadIdentity();
    glDriver.glOrtho(0, size, 0, size, -1, 1);
    glDriver.glMatrixMode(GL_MODELVIEW);
    glDriver.glLoadIdentity();
    glDriver.glEnable(GL_DEPTH_TEST);
    glDriver.glDepthFunc(GL_LESS);
    glDriver.glClearDepth(1.0);
    glDriver.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Checks until the result is in (bounded); answers the count or -1.
int64_t WaitForCount(GFXDevice& device, uint32_t query) {
    uint32_t count = 0;
    // The limit keeps a result that never arrives from hanging the test run. The caller then sees
    // -1, which no 32-bit count can equal.
    for (int i = 0; i < 1000; ++i) {
        if (device.CheckOcclusionQuery(query, count)) return count;
        // Makes the driver finish its pending work, so that the next check has a chance to find
        // the result.
        glDriver.glFinish();
    }
    return -1;
}

}  // namespace

TEST_F(GFXDeviceLlvmpipeTest, OcclusionQueriesCountThePassedSamples) {
    ASSERT_TRUE(device.DetectCaps(false));
    ASSERT_TRUE(device.GetCaps().occlusionQueries);
    uint32_t query = 0;
    ASSERT_TRUE(device.CreateOcclusionQuery(query));
    PixelProjection(kSize);

    struct Case {
        const char* name;
        bool hidden;
        int64_t count;
    };
    for (Case c : {Case{"visible", false, 100}, Case{"behind a nearer square", true, 0}}) {
        SCOPED_TRACE(c.name);
        // Depth has to go too: the square left at 0.75 by the first turn would fail GL_LESS
        // against its own copy and hide the second one for the wrong reason.
        glDriver.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Drawn before the query begins, so its own samples are not counted.
        if (c.hidden) DrawSquare(10, 10, 0.5f);  // nearer: depth 0.25
        ASSERT_TRUE(device.BeginOcclusionQuery(query));
        DrawSquare(10, 10, -0.5f);  // depth 0.75
        device.EndOcclusionQuery(query);
        EXPECT_EQ(WaitForCount(device, query), c.count);
        // Once in, every later check answers the same count.
        uint32_t again = 12345;
        // The odd starting value shows that the repeated check really writes the count.
        EXPECT_TRUE(device.CheckOcclusionQuery(query, again));
        EXPECT_EQ(int64_t(again), c.count);
    }
    // Query 0 stands for none. Both calls refuse it, and the 7 shows that a refused check leaves
    // the count alone.
    uint32_t count = 7;
    EXPECT_FALSE(device.BeginOcclusionQuery(0));
    EXPECT_FALSE(device.CheckOcclusionQuery(0, count));
    EXPECT_EQ(count, 7u);
    device.DestroyOcclusionQuery(query);
}

// A frame's boxes drawn in one batch, each in its query: a box in the clear
// passes its front and back faces, one behind a nearer square nothing, one
// half behind it half.
TEST_F(GFXDeviceLlvmpipeTest, OcclusionBoxesCountTheirOwnSamples) {
    ASSERT_TRUE(device.DetectCaps(false));
    GFXDeviceContext context;
    ASSERT_TRUE(MakeCurrent(context));
    glDriver.glDepthMask(GL_TRUE);  // the context came up with depth writes off
    // Follows the depth mask because glClear obeys it as well. With writes off, neither the clear
    // nor the occluder would reach the depth buffer.
    PixelProjection(kSize);
    DrawSquare(10, 10, 0.5f);  // the occluder, depth 0.25
    // PixelProjection turned the test on straight in GL. The context keeps its own state, so it is
    // told as well.
    context.SetDepthTestEnable(true);
    // The same pixel projection through the device: row vectors, z negated.
    Tarvex::EngineCore::Matrix44 ortho, identity;
    // 2 / 64 maps x = 32 to 1 - 1 = 0, the middle of the window.
    ortho.m[0][0] = ortho.m[1][1] = 2.0f / kSize;
    ortho.m[2][2] = -1.0f;
    ortho.m[3][0] = ortho.m[3][1] = -1.0f;
    device.SetProjMatrix(&ortho);
    device.SetViewMatrix(&identity);

    using Tarvex::EngineCore::Box;
    using Tarvex::EngineCore::Vector3;
    const Box boxes[3] = {Box(Vector3(30, 30, -0.6f), Vector3(40, 40, -0.4f)),   // in the clear
                          Box(Vector3(10, 10, -0.6f), Vector3(20, 20, -0.4f)),   // behind the square
                          Box(Vector3(15, 10, -0.6f), Vector3(25, 20, -0.4f))};  // half behind it
    // A clear box passes 10 × 10 samples on its front and again on its back, 200 in all, so its
    // front must not hide its back. The side faces are seen edge-on and add nothing. The third box
    // has x from 15 to 25 and the square ends at 20, which leaves 5 × 10 on each face, or 100.
    const int64_t expected[3] = {200, 0, 100};
    uint32_t queries[3] = {};
    for (uint32_t& q : queries) ASSERT_TRUE(device.CreateOcclusionQuery(q));
    // Answers how many boxes were drawn. The queries have to exist beforehand, one for each box.
    ASSERT_EQ(device.DrawOcclusionBoxes(boxes, queries, 3), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForCount(device, queries[i]), expected[i]) << "box " << i;
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
    for (uint32_t q : queries) device.DestroyOcclusionQuery(q);
    EXPECT_TRUE(GFXDeviceContext::SetCurrent(nullptr));
}

TEST_F(GFXDeviceLlvmpipeTest, BufferObjectsHoldWhatWasWritten) {
    ASSERT_TRUE(device.DetectCaps(false));
    ASSERT_TRUE(device.GetCaps().vertexBufferObjects);
    uint32_t index = 0, vertex = 0;
    ASSERT_TRUE(device.CreateHardwareIndexBuffer(index, 2, 8, 0));
    ASSERT_TRUE(device.CreateHardwareVertexBuffer(vertex, 1, 16, 0));
    // Four 16-bit indices fill the 8 bytes. 65535 is the largest value and would show any
    // narrowing or sign change.
    const uint16_t indices[4] = {5, 3, 9, 65535};
    ASSERT_TRUE(device.UpdateHardwareIndexBuffer(index, 0, 8, indices, 0));
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Writes the second half of the 16 bytes and asks for a discard with the last argument. A
    // discard that sized the new store by the 8 bytes written would leave no room at offset 8.
    ASSERT_TRUE(device.UpdateHardwareVertexBuffer(vertex, 8, 8, bytes, 1));

    uint16_t readIndices[4] = {};
    glDriver.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, index);
    glDriver.glGetBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, 8, readIndices);
    // Unbound again so that later calls do not work on this buffer by accident.
    glDriver.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    EXPECT_EQ(std::vector<uint16_t>(readIndices, readIndices + 4),
              std::vector<uint16_t>(indices, indices + 4));

    // The discard keeps the size and usage.
    GLint size = 0, usage = 0;
    uint8_t readBytes[8] = {};
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertex);
    glDriver.glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
    glDriver.glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_USAGE_ARB, &usage);
    glDriver.glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 8, 8, readBytes);
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    EXPECT_EQ(size, 16);
    // Usage 0 at creation is GL's static draw, and it has to survive the discard.
    EXPECT_EQ(usage, GL_STATIC_DRAW_ARB);
    EXPECT_EQ(std::vector<uint8_t>(readBytes, readBytes + 8), std::vector<uint8_t>(bytes, bytes + 8));

    device.DestroyHardwareIndexBuffer(index);
    device.DestroyHardwareVertexBuffer(vertex);
    EXPECT_TRUE(device.GetIndexBufferNames().empty());
    EXPECT_TRUE(device.GetVertexBufferNames().empty());
    // The name is gone from GL itself and not just from the device's list.
    EXPECT_FALSE(glDriver.glIsBufferARB(index));
}

namespace {

using GetTexImageFn = void (*)(GLenum, GLint, GLenum, GLenum, void*);
using GetTexParameterfvFn = void (*)(GLenum, GLenum, GLfloat*);
using IsTextureFn = GLboolean (*)(GLuint);

// Steps of 7 wrap at 256 and repeat only after 256 bytes, because 7 is odd. With seed 3 the bytes
// start 3, 10, 17, and byte 37 is 262 - 256 = 6. Shifted or swapped data therefore does not match.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// Looks up the GL read-back functions through SDL when it is constructed, so the GL context must
// be current by then. A function that is not found leaves a null pointer.
struct TextureReader {
    GetTexImageFn getTexImage =
        reinterpret_cast<GetTexImageFn>(SDL_GL_GetProcAddress("glGetTexImage"));
    GetTexParameterfvFn getTexParameterfv =
        reinterpret_cast<GetTexParameterfvFn>(SDL_GL_GetProcAddress("glGetTexParameterfv"));
    IsTextureFn isTexture = reinterpret_cast<IsTextureFn>(SDL_GL_GetProcAddress("glIsTexture"));

    // n must cover the whole level in the given format, since GL writes it all without knowing the
    // size of the buffer. The texture stays bound afterwards.
    std::vector<uint8_t> Read(GLenum target, uint32_t name, GLint level, GLenum format, size_t n) {
        std::vector<uint8_t> out(n);
        glDriver.glBindTexture(target, name);
        // GL pads rows to 4 bytes by default. A row of 3 RGB texels has 9 bytes and would be
        // padded to 12, running past the 18 bytes of a 3 by 2 image.
        glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        getTexImage(target, level, format, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    GLint Level(GLenum target, uint32_t name, GLint level, GLenum what) {
        // Stays -1 if GL rejects the question, which none of the expected sizes can equal.
        GLint v = -1;
        glDriver.glBindTexture(target, name);
        glDriver.glGetTexLevelParameteriv(target, level, what, &v);
        return v;
    }
};

}  // namespace

TEST_F(GFXDeviceLlvmpipeTest, TexturesUploadAsTheirFormatSays) {
    ASSERT_TRUE(device.DetectCaps(false));
    GFXDevice::Caps& caps = device.GetCapsForUpdate();
    TextureReader reader;
    ASSERT_TRUE(reader.getTexImage && reader.getTexParameterfv && reader.isTexture);

    struct Case {
        const char* name;
        uint8_t format, dataFormat;
        uint16_t width, height;
        bool ok;
        size_t bytes;  // of level 0 as handed in
    };
    // Plain formats take only data of their own layout. The compressed one accepts RGB bytes,
    // which are then compressed, but not RGBA bytes.
    const Case cases[] = {
        {"RGB from RGB", 1, 1, 3, 2, true, 18},
        {"RGBA from RGBA", 3, 3, 4, 4, true, 64},
        {"RGB from RGBA", 1, 3, 4, 4, false, 64},
        {"RGBA from RGB", 3, 1, 4, 4, false, 48},
        {"format 2", 2, 3, 4, 4, false, 64},
        {"DXT1 from RGB bytes", 11, 1, 4, 4, true, 48},
        {"DXT1 from RGBA bytes", 11, 3, 4, 4, false, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = Pattern(c.bytes, c.format);
        uint32_t name = 0, pixelBuffer = 0;
        EXPECT_EQ(device.CreateHardwareTexture2D(name, c.format, c.width, c.height, 1, 0, data.data(),
                                                 c.dataFormat, pixelBuffer, 0),
                  c.ok);
        if (!c.ok) {
            EXPECT_EQ(name, 0u);
            // A refused texture must leave no name behind, neither in the caller's variable nor in
            // the device's list.
            EXPECT_TRUE(device.GetTexture2DNames().empty());
            continue;
        }
        EXPECT_EQ(device.GetTexture2DNames(), std::vector<uint32_t>{name});
        if (c.format == 11) {
            EXPECT_EQ(reader.Level(GL_TEXTURE_2D, name, 0, GL_TEXTURE_COMPRESSED), GL_TRUE);
            // DXT1 packs 4 by 4 texels into one block of 8 bytes, which shows that the 48 bytes of
            // RGB were compressed.
            EXPECT_EQ(reader.Level(GL_TEXTURE_2D, name, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 8);
        } else {
            const GLenum fmt = c.dataFormat == 1 ? GL_RGB : GL_RGBA;
            // The target is asked of the device, because the 3 by 2 texture is not a power of two
            // and is made as a rectangle.
            EXPECT_EQ(reader.Read(device.GetTexture2DTarget(name), name, 0, fmt, c.bytes), data);
        }
        device.DestroyHardwareTexture2D(name, pixelBuffer);
        EXPECT_FALSE(reader.isTexture(name));
        EXPECT_TRUE(device.GetTexture2DNames().empty());
    }

    // Compressed blocks as they are (a 5 × 5 level is checked on the recording table:
    // compressed textures cannot be rectangles).
    struct Block {
        uint8_t format;
        uint16_t side;
        GLint bytes;
    };
    // Sides are rounded up to blocks of 4 texels. Side 2 still takes one block of 8 bytes, side 4
    // in format 13 one of 16, and side 8 takes 2 × 2 × 16 = 64.
    for (Block b : {Block{11, 2, 8}, Block{13, 4, 16}, Block{13, 8, 64}}) {
        SCOPED_TRACE(int(b.format));
        const std::vector<uint8_t> blocks = Pattern(size_t(b.bytes), 3);
        uint32_t name = 0, pb = 0;
        ASSERT_TRUE(device.CreateHardwareTexture2D(name, b.format, b.side, b.side, 1, 0, blocks.data(),
                                                   b.format, pb, 0));
        const GLenum target = device.GetTexture2DTarget(name);
        EXPECT_EQ(reader.Level(target, name, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), b.bytes);
        device.DestroyHardwareTexture2D(name, pb);
    }

    // Depth formats upload no data and need the capability.
    {
        const std::vector<uint8_t> ignored = Pattern(64 * 64 * 3, 1);
        uint32_t name = 0, pb = 0;
        ASSERT_TRUE(device.CreateHardwareTexture2D(name, 15, 64, 64, 1, 2, ignored.data(), 1, pb, 0));
        // The driver chooses the real depth size, so only a lower limit is checked.
        EXPECT_GE(reader.Level(GL_TEXTURE_2D, name, 0, GL_TEXTURE_DEPTH_SIZE), 16);
        device.DestroyHardwareTexture2D(name, pb);
        // Changes the device's own capabilities, so the next create call sees a driver without
        // depth textures. Set back below.
        caps.depthTextures = false;
        name = 0;
        EXPECT_FALSE(device.CreateHardwareTexture2D(name, 16, 64, 64, 1, 2, nullptr, 1, pb, 0));
        EXPECT_EQ(name, 0u);
        caps.depthTextures = true;
    }
}

TEST_F(GFXDeviceLlvmpipeTest, TextureTargetsLevelsAndUpdates) {
    ASSERT_TRUE(device.DetectCaps(false));
    GFXDevice::Caps& caps = device.GetCapsForUpdate();
    TextureReader reader;

    // 256 × 64 with 9 levels: sides halve independently and stop at 1.
    uint32_t name = 0, pb = 0;
    ASSERT_TRUE(device.CreateHardwareTexture2D(name, 3, 256, 64, 9, 0, nullptr, 3, pb, 0));
    // 256 is 2 to the 8th, so the width reaches 1 at level 8, the ninth. The height is already 1
    // at level 6 and stays there.
    const GLint sizes[9][2] = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4},
                               {8, 2},    {4, 1},    {2, 1},   {1, 1}};
    for (GLint l = 0; l < 9; ++l) {
        EXPECT_EQ(reader.Level(GL_TEXTURE_2D, name, l, GL_TEXTURE_WIDTH), sizes[l][0]) << l;
        EXPECT_EQ(reader.Level(GL_TEXTURE_2D, name, l, GL_TEXTURE_HEIGHT), sizes[l][1]) << l;
    }
    device.DestroyHardwareTexture2D(name, pb);

    // 1 × 1 is a power of two; 640 × 480 is a rectangle, refused without that capability.
    ASSERT_TRUE(device.CreateHardwareTexture2D(name, 3, 1, 1, 1, 0, nullptr, 3, pb, 0));
    EXPECT_EQ(device.GetTexture2DTarget(name), uint32_t(GL_TEXTURE_2D));
    device.DestroyHardwareTexture2D(name, pb);
    caps.rectangleTextures = false;
    // Destroying a texture leaves the old name in the variable, so it is cleared for the check
    // that a refused call writes nothing.
    name = 0;
    EXPECT_FALSE(device.CreateHardwareTexture2D(name, 3, 640, 480, 1, 0, nullptr, 3, pb, 0));
    EXPECT_EQ(name, 0u);
    caps.rectangleTextures = true;

    // A dynamic rectangle updated through its pixel buffer reads back the new bytes,
    // while the 2D texture bound beside it keeps its own.
    uint32_t other = 0, otherPb = 0;
    const std::vector<uint8_t> otherBytes = Pattern(4 * 4 * 4, 9);
    ASSERT_TRUE(device.CreateHardwareTexture2D(other, 3, 4, 4, 1, 0, otherBytes.data(), 3, otherPb, 0));
    ASSERT_TRUE(caps.pixelBufferObjects);
    uint32_t rect = 0, rectPb = 0;
    ASSERT_TRUE(device.CreateHardwareTexture2D(rect, 3, 640, 480, 1, 1, nullptr, 3, rectPb, 0));
    // Usage 1, the dynamic one, comes with a pixel buffer that updates pass through. It has to be
    // handed back to the update and destroy calls.
    EXPECT_NE(rectPb, 0u);
    EXPECT_EQ(device.GetTexture2DTarget(rect), uint32_t(GL_TEXTURE_RECTANGLE_ARB));
    // Bound on purpose: an update sent to the 2D target instead of the rectangle target would go
    // to this texture.
    glDriver.glBindTexture(GL_TEXTURE_2D, other);
    const std::vector<uint8_t> frame = Pattern(640 * 480 * 4, 5);
    ASSERT_TRUE(device.UpdateHardwareTexture2D(rect, 0, 0, 0, 640, 480, frame.data(), 3, rectPb));
    EXPECT_EQ(reader.Read(GL_TEXTURE_RECTANGLE_ARB, rect, 0, GL_RGBA, frame.size()), frame);
    EXPECT_EQ(reader.Read(GL_TEXTURE_2D, other, 0, GL_RGBA, otherBytes.size()), otherBytes);
    // Texture 0 means there is nothing to update, and that counts as success.
    EXPECT_TRUE(device.UpdateHardwareTexture2D(0, 0, 0, 0, 1, 1, frame.data(), 3, 0));
    // Data in a compressed format cannot go into a plain RGBA texture.
    EXPECT_FALSE(device.UpdateHardwareTexture2D(rect, 0, 0, 0, 4, 4, frame.data(), 11, rectPb));
    device.DestroyHardwareTexture2D(rect, rectPb);
    device.DestroyHardwareTexture2D(other, otherPb);
    EXPECT_TRUE(device.GetTexture2DNames().empty());

    // The border colour: red in the most significant byte.
    ASSERT_TRUE(device.CreateHardwareTexture2D(name, 3, 4, 4, 1, 0, nullptr, 3, pb, 0xFF8000FFu));
    GLfloat border[4] = {};
    glDriver.glBindTexture(GL_TEXTURE_2D, name);
    reader.getTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_FLOAT_EQ(border[0], 1.0f);
    // 0xFF8000FF splits into FF, 80, 00 and FF. The green 0x80 is 128, and 128 / 255 is about
    // 0.502.
    EXPECT_NEAR(border[1], 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(border[2], 0.0f);
    EXPECT_FLOAT_EQ(border[3], 1.0f);
    device.DestroyHardwareTexture2D(name, pb);

    // Depth render buffers: formats 14–16 only, listed until destroyed.
    uint32_t rb = 0;
    // Format 3 is a colour format, so it is refused.
    EXPECT_FALSE(device.CreateHardwareRenderBuffer(rb, 3, 64, 64));
    ASSERT_TRUE(device.CreateHardwareRenderBuffer(rb, 15, 64, 64));
    EXPECT_EQ(device.GetRenderBufferNames(), std::vector<uint32_t>{rb});
    device.DestroyHardwareRenderBuffer(rb);
    EXPECT_TRUE(device.GetRenderBufferNames().empty());
}

namespace {

// Lets textures reach the real device's OpenGL bodies through the resource seam.
class DeviceObjects : public Tarvex::EngineCore::GFXHardwareObjects {
public:
    // The capabilities are copied once here, so DetectCaps has to run first and later changes to
    // the device's own do not show. The object installs itself as the current one and keeps the
    // one before it.
    explicit DeviceObjects(GFXDevice& d) : device(d) {
        const GFXDevice::Caps& c = d.GetCaps();
        caps.initialized = true;
        caps.driver = d.GetDriver();
        caps.maxTextureSize = uint32_t(c.maxTextureSize);
        caps.maxNonPowerOfTwoTextureSize = uint32_t(c.maxRectangleTextureSize);
        caps.nonPowerOfTwoTextures = c.rectangleTextures;
        caps.mipmaps = c.mipmapping;
        caps.framebufferObjects = c.framebufferObjects;
        previous = GetCurrent();
        SetCurrent(this);
    }
    // Puts the former object back, so nested ones have to go in the reverse order of their making.
    ~DeviceObjects() override { SetCurrent(previous); }
    const Caps& GetHardwareCaps() const override { return caps; }
    bool CreateHardwareTexture2D(uint32_t& h, uint8_t f, uint16_t w, uint16_t ht, uint8_t m, uint8_t u,
                                 const uint8_t* d, uint8_t df, uint32_t& aux, uint32_t b) override {
        return device.CreateHardwareTexture2D(h, f, w, ht, m, u, d, df, aux, b);
    }
    // The unnamed size argument is dropped, since the device's own update takes none.
    bool UpdateHardwareTexture2D(uint32_t h, uint8_t l, uint16_t x, uint16_t y, uint16_t w, uint16_t ht,
                                 uint16_t, const uint8_t* d, uint8_t df, uint32_t aux) override {
        return device.UpdateHardwareTexture2D(h, l, x, y, w, ht, d, df, aux);
    }
    void DestroyHardwareTexture2D(uint32_t h, uint32_t aux) override { device.DestroyHardwareTexture2D(h, aux); }
    bool CreateHardwareRenderBuffer(uint32_t& h, uint8_t f, uint16_t w, uint16_t ht) override {
        return device.CreateHardwareRenderBuffer(h, f, w, ht);
    }
    void DestroyHardwareRenderBuffer(uint32_t h) override { device.DestroyHardwareRenderBuffer(h); }
    bool CreateHardwareVertexBuffer(uint32_t& h, uint8_t f, uint32_t s, uint8_t u) override {
        return device.CreateHardwareVertexBuffer(h, f, s, u);
    }
    bool UpdateHardwareVertexBuffer(uint32_t h, uint32_t o, uint32_t s, const void* b, uint8_t l) override {
        return device.UpdateHardwareVertexBuffer(h, o, s, b, l);
    }
    void DestroyHardwareVertexBuffer(uint32_t h) override { device.DestroyHardwareVertexBuffer(h); }

private:
    GFXDevice& device;
    Caps caps;
    GFXHardwareObjects* previous = nullptr;
};

// Holds one reference and releases it at the end of the scope, also when an ASSERT leaves the test
// early. It must not be copied, as both copies would release the same texture.
struct TextureRef {
    Tarvex::EngineCore::GFXTexture* t = nullptr;
    TextureRef() { EXPECT_TRUE(Tarvex::EngineCore::GFXTexture::CreateEmpty(&t)); }
    ~TextureRef() {
        if (t) t->Release();
    }
};

// 0 is the window's own framebuffer. The -1 stays only if GL gives no answer.
GLint BoundFramebuffer() {
    GLint fb = -1;
    glDriver.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fb);
    return fb;
}

}  // namespace

TEST_F(GFXDeviceLlvmpipeTest, RenderToTexture) {
    ASSERT_TRUE(device.DetectCaps(false));
    ASSERT_TRUE(device.GetCaps().framebufferObjects);
    // Declared before the textures, so it is destroyed after them and their release still reaches
    // the device.
    DeviceObjects objects(device);
    TextureReader reader;

    TextureRef color, colorStatic, depthBuffer, depthTexture;
    ASSERT_TRUE(color.t->CreateColor32(32, 32, 2, 0, nullptr, 3, false));
    ASSERT_TRUE(colorStatic.t->CreateColor32(32, 32, 0, 0, nullptr, 3, false));
    // Usage 3 makes this a render buffer, while the usage 2 of the next one makes a depth texture.
    // The count of one render buffer below depends on that.
    ASSERT_TRUE(depthBuffer.t->CreateDepth24(32, 32, 3, 0));
    ASSERT_TRUE(depthTexture.t->CreateDepth24(32, 32, 2, 0));
    ASSERT_EQ(device.GetRenderBufferNames().size(), 1u);

    // Colour with a depth render buffer: a clear lands in the texture.
    ASSERT_TRUE(device.EnableRenderToTexture(color.t, depthBuffer.t));
    EXPECT_NE(BoundFramebuffer(), 0);
    // The target is 32 by 32, and the viewport does not follow it by itself.
    glDriver.glViewport(0, 0, 32, 32);
    glDriver.glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glDriver.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The texture is taken off the framebuffer before it is read.
    ASSERT_TRUE(device.DisableRenderToTexture());
    EXPECT_EQ(BoundFramebuffer(), 0);
    const std::vector<uint8_t> texels =
        reader.Read(GL_TEXTURE_2D, color.t->GetDeviceHandle(), 0, GL_RGBA, 32 * 32 * 4);
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[1], 0);
    EXPECT_EQ(texels[2], 255);
    // The last byte of the image, the alpha of texel (31, 31). Together with the first texel it
    // shows that the clear covered both ends.
    EXPECT_EQ(texels[32 * 32 * 4 - 1], 255);

    struct Case {
        const char* name;
        Tarvex::EngineCore::GFXTexture* color;
        Tarvex::EngineCore::GFXTexture* depth;
        bool ok;
    };
    // Colour has to be a usage-2 texture and needs a depth partner. A depth texture may stand
    // alone, but a depth render buffer may not.
    const Case cases[] = {
        {"colour without depth", color.t, nullptr, false},
        {"nothing", nullptr, nullptr, false},
        {"static colour beside a depth texture", colorStatic.t, depthTexture.t, false},
        {"colour beside a usage-2 depth texture", color.t, depthTexture.t, true},
        {"depth texture alone", nullptr, depthTexture.t, true},
        {"depth render buffer alone", nullptr, depthBuffer.t, false},
        {"incomplete: a depth image as the colour", depthTexture.t, depthBuffer.t, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device.EnableRenderToTexture(c.color, c.depth), c.ok);
        if (c.ok) {
            EXPECT_NE(BoundFramebuffer(), 0);
            EXPECT_EQ(device.GetRenderTargetDepth(), c.depth);
        } else {
            // A refused pair must leave the window's framebuffer bound and no target remembered,
            // or later drawing would go astray.
            EXPECT_EQ(BoundFramebuffer(), 0);
            EXPECT_EQ(device.GetRenderTargetColor(), nullptr);
        }
        // Answers true after a refused enable too, when there is nothing to switch off.
        EXPECT_TRUE(device.DisableRenderToTexture());
        EXPECT_EQ(BoundFramebuffer(), 0);
    }
    // The refused pairs must not leave a GL error behind for later code to find.
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
}
