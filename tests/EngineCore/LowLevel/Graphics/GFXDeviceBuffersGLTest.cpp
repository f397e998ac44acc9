// The OpenGL bodies of buffer objects and occlusion queries on the recording
// entry table: the exact calls, the refusals and the lists of created names.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GLRecorder.h"

using namespace TarvexTest;
using Tarvex::EngineCore::GFXDevice;

namespace {

// Recorded calls keep their arguments as doubles, so a pointer argument can only be compared after
// the same conversion. A double holds integers exactly up to 2^53, so two different addresses
// below that never compare equal.
double Ptr(const void* p) { return double(reinterpret_cast<uintptr_t>(p)); }

class GFXDeviceBuffersGLTest : public ::testing::Test {
protected:
    // Capability detection is not run here, so the two flags the buffer and query calls depend on
    // are set by hand. Tests that need a refusal switch them off again.
    void SetUp() override {
        GLRecorder::Install("Recording vendor", "2.1", GLRecorder::FullExtensions());
        device.SetDriver(GFXDevice::kDriverOpenGL);
        device.GetCapsForUpdate().vertexBufferObjects = true;
        device.GetCapsForUpdate().occlusionQueries = true;
    }
    // GoogleTest builds a new fixture for each test, so the lists of created names start out empty
    // every time.
    GFXDevice device;
};

// Runs one create and destroy cycle per kind of buffer on the same device. The first buffer is
// gone before the second is made, so each list can be compared with exactly one name.
TEST_F(GFXDeviceBuffersGLTest, StaticBuffersGetAnObjectOnTheirOwnTarget) {
    struct Case {
        const char* name;
        bool index;
        GLenum target;
    };
    for (Case c : {Case{"vertex", false, GL_ARRAY_BUFFER_ARB},
                   Case{"index", true, GL_ELEMENT_ARRAY_BUFFER_ARB}}) {
        SCOPED_TRACE(c.name);
        GLRecorder::ClearCalls();
        uint32_t name = 0;
        // The 96 is the byte size that comes back in glBufferDataARB, and the final 0 is the usage
        // that yields GL_STATIC_DRAW_ARB.
        const bool made = c.index ? device.CreateHardwareIndexBuffer(name, 2, 96, 0)
                                  : device.CreateHardwareVertexBuffer(name, 1, 96, 0);
        ASSERT_TRUE(made);
        EXPECT_NE(name, 0u);
        // Creation only reserves storage: the data pointer is 0, so the contents stay undefined
        // until an update. The closing bind to 0 matters because, while a buffer is bound, OpenGL
        // reads vertex and index pointers as offsets into it.
        const std::vector<GLCall> expected = {
            {"glGenBuffersARB", {1}},
            {"glBindBufferARB", {double(c.target), double(name)}},
            {"glBufferDataARB", {double(c.target), 96, 0, double(GL_STATIC_DRAW_ARB)}},
            {"glBindBufferARB", {double(c.target), 0}},
        };
        EXPECT_EQ(GLRecorder::Calls(), expected);
        // This has to refer to the device's own list and not to a copy, since the last check of
        // the loop expects it to be empty after the destruction.
        const auto& names = c.index ? device.GetIndexBufferNames() : device.GetVertexBufferNames();
        EXPECT_EQ(names, std::vector<uint32_t>{name});

        // Destruction deletes the name and takes it off its list; 0 does nothing.
        GLRecorder::ClearCalls();
        // Name 0 goes first, so the single delete expected below also proves that destroying 0
        // reached no driver call.
        if (c.index) {
            device.DestroyHardwareIndexBuffer(0);
            device.DestroyHardwareIndexBuffer(name);
        } else {
            device.DestroyHardwareVertexBuffer(0);
            device.DestroyHardwareVertexBuffer(name);
        }
        EXPECT_EQ(GLRecorder::Calls(), (std::vector<GLCall>{{"glDeleteBuffersARB", {1, double(name)}}}));
        EXPECT_TRUE(names.empty());
    }
}

// Each row breaks one condition for creation and leaves the others in order, so a failure points
// at a single check.
TEST_F(GFXDeviceBuffersGLTest, RefusedCreationsCallNothingAndListNothing) {
    struct Case {
        const char* name;
        uint8_t usage;
        bool vbo;
        uint32_t driver;
        GLuint nextName;
        // True only where the refusal cannot come before glGenBuffersARB, because the name 0 is
        // known only once the driver has answered.
        bool expectCalls;
    };
    const Case cases[] = {
        {"dynamic usage", 1, true, GFXDevice::kDriverOpenGL, 1, false},
        {"no buffer objects", 0, false, GFXDevice::kDriverOpenGL, 1, false},
        {"another back end", 0, true, GFXDevice::kDriverOpenGLES, 1, false},
        {"driver hands out name 0", 0, true, GFXDevice::kDriverOpenGL, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Device and recorder are shared by all rows, so driver, capability and next name are set
        // anew each time and nothing carries over from the row before.
        device.SetDriver(c.driver);
        device.GetCapsForUpdate().vertexBufferObjects = c.vbo;
        GLRecorder::Script().nextName = c.nextName;
        GLRecorder::ClearCalls();
        uint32_t v = 0, i = 0;
        EXPECT_FALSE(device.CreateHardwareVertexBuffer(v, 1, 64, c.usage));
        EXPECT_FALSE(device.CreateHardwareIndexBuffer(i, 2, 64, c.usage));
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(i, 0u);
        // This holds for the name 0 row too. Binding 0 means no buffer, and giving storage to it
        // would be an OpenGL error, so creation has to stop straight after the name is generated.
        EXPECT_EQ(GLRecorder::CallsNamed({"glBindBufferARB", "glBufferDataARB"}).size(), 0u);
        EXPECT_EQ(GLRecorder::Calls().empty(), !c.expectCalls);
        EXPECT_TRUE(device.GetVertexBufferNames().empty());
        EXPECT_TRUE(device.GetIndexBufferNames().empty());
    }
}

TEST_F(GFXDeviceBuffersGLTest, UpdatesWriteTheRangeAndDiscardOnlyVertexBuffersWhenAsked) {
    uint32_t v = 0, i = 0;
    ASSERT_TRUE(device.CreateHardwareVertexBuffer(v, 1, 96, 0));
    ASSERT_TRUE(device.CreateHardwareIndexBuffer(i, 2, 12, 0));
    // A discarding update asks the driver for the buffer's size and usage. The recorder must
    // therefore answer with the values the vertex buffer was created with, or the reallocation
    // below would show other numbers.
    GLRecorder::Script().bufferParameters[GL_BUFFER_SIZE_ARB] = 96;
    GLRecorder::Script().bufferParameters[GL_BUFFER_USAGE_ARB] = GL_STATIC_DRAW_ARB;
    const uint8_t bytes[32] = {};
    const double A = GL_ARRAY_BUFFER_ARB, E = GL_ELEMENT_ARRAY_BUFFER_ARB;

    GLRecorder::ClearCalls();
    ASSERT_TRUE(device.UpdateHardwareVertexBuffer(v, 32, 32, bytes, 1));
    // With the last argument 1, the whole 96 bytes are specified again without data before bytes
    // 32 to 63 are written. This lets a driver hand out fresh storage without waiting for draws
    // that use the old one, but the other 64 bytes become undefined.
    std::vector<GLCall> expected = {
        {"glBindBufferARB", {A, double(v)}},
        {"glGetBufferParameterivARB", {A, double(GL_BUFFER_SIZE_ARB)}},
        {"glGetBufferParameterivARB", {A, double(GL_BUFFER_USAGE_ARB)}},
        {"glBufferDataARB", {A, 96, 0, double(GL_STATIC_DRAW_ARB)}},
        {"glBufferSubDataARB", {A, 32, 32, Ptr(bytes)}},
        {"glBindBufferARB", {A, 0}},
    };
    EXPECT_EQ(GLRecorder::Calls(), expected);

    GLRecorder::ClearCalls();
    // With 0 there is no query and no reallocation, so bytes outside the written range keep their
    // contents.
    ASSERT_TRUE(device.UpdateHardwareVertexBuffer(v, 0, 8, bytes, 0));
    expected = {{"glBindBufferARB", {A, double(v)}},
                {"glBufferSubDataARB", {A, 0, 8, Ptr(bytes)}},
                {"glBindBufferARB", {A, 0}}};
    EXPECT_EQ(GLRecorder::Calls(), expected);

    GLRecorder::ClearCalls();
    // The discard argument is 1 here as well, yet an index buffer gets a plain write of bytes 4 to
    // 9 out of its 12.
    ASSERT_TRUE(device.UpdateHardwareIndexBuffer(i, 4, 6, bytes, 1));
    expected = {{"glBindBufferARB", {E, double(i)}},
                {"glBufferSubDataARB", {E, 4, 6, Ptr(bytes)}},
                {"glBindBufferARB", {E, 0}}};
    EXPECT_EQ(GLRecorder::Calls(), expected);

    GLRecorder::ClearCalls();
    // A zero name or null data is turned down before the bind, so the binding is not disturbed.
    EXPECT_FALSE(device.UpdateHardwareVertexBuffer(0, 0, 8, bytes, 0));
    EXPECT_FALSE(device.UpdateHardwareIndexBuffer(0, 0, 8, bytes, 0));
    EXPECT_FALSE(device.UpdateHardwareVertexBuffer(v, 0, 8, nullptr, 0));
    EXPECT_TRUE(GLRecorder::Calls().empty());
}

TEST_F(GFXDeviceBuffersGLTest, TextureLevelsAndTheirByteSizes) {
    // This is a reference to the device's live capabilities. The refusal loop at the end changes
    // them through it between creations.
    GFXDevice::Caps& caps = device.GetCapsForUpdate();
    caps.textureCompression = true;
    caps.mipmapping = true;
    caps.rectangleTextures = true;
    caps.maxTextureSize = 2048;
    caps.maxRectangleTextureSize = 2048;
    // 5 × 5 is not a power of two, which is why the texture lands on the rectangle target.
    const double R = GL_TEXTURE_RECTANGLE_ARB;

    // DXT5 handed in as blocks: 5 × 5 is four 16-byte blocks, then 2 × 2 and 1 × 1 one each.
    std::vector<uint8_t> blocks(64 + 16 + 16);
    uint32_t name = 0, pb = 0;
    GLRecorder::ClearCalls();
    ASSERT_TRUE(device.CreateHardwareTexture2D(name, 13, 5, 5, 3, 0, blocks.data(), 13, pb, 0));
    const double F = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    // Sizes halve rounding down, 5 to 2 to 1, while blocks of 4 × 4 texels round up. Level 0 takes
    // 2 × 2 blocks, or 64 bytes, so the next levels start at offsets 64 and 80 and the data ends
    // at 96.
    const std::vector<GLCall> uploads = {
        {"glCompressedTexImage2DARB", {R, 0, F, 5, 5, 0, 64, Ptr(blocks.data())}},
        {"glCompressedTexImage2DARB", {R, 1, F, 2, 2, 0, 16, Ptr(blocks.data() + 64)}},
        {"glCompressedTexImage2DARB", {R, 2, F, 1, 1, 0, 16, Ptr(blocks.data() + 80)}},
    };
    EXPECT_EQ(GLRecorder::CallsNamed({"glCompressedTexImage2DARB"}), uploads);
    EXPECT_EQ(device.GetTexture2DTarget(name), uint32_t(GL_TEXTURE_RECTANGLE_ARB));

    // Updates bind the texture's own target.
    const uint8_t rgb[12] = {};
    GLRecorder::ClearCalls();
    // The update covers 2 × 2 texels at (1, 1), which at three bytes each is the 12 bytes of the
    // array. The target is enabled only around the upload, and the texture stays bound afterwards.
    ASSERT_TRUE(device.UpdateHardwareTexture2D(name, 0, 1, 1, 2, 2, rgb, 1, 0));
    EXPECT_EQ(GLRecorder::CallsNamed({"glBindTexture", "glTexSubImage2D", "glEnable", "glDisable"}),
              (std::vector<GLCall>{{"glBindTexture", {R, double(name)}},
                                   {"glEnable", {R}},
                                   {"glTexSubImage2D",
                                    {R, 0, 1, 1, 2, 2, double(GL_RGB), double(GL_UNSIGNED_BYTE), Ptr(rgb)}},
                                   {"glDisable", {R}}}));

    // A refused pair deletes the new name again and lists nothing.
    device.DestroyHardwareTexture2D(name, pb);
    GLRecorder::ClearCalls();
    uint32_t refused = 0;
    // This refusal comes after a texture name was generated, so the name has to be deleted again
    // or it would leak in the driver.
    EXPECT_FALSE(device.CreateHardwareTexture2D(refused, 1, 4, 4, 1, 0, blocks.data(), 3, pb, 0));
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(GLRecorder::CallsNamed({"glDeleteTextures"}).size(), 1u);
    EXPECT_TRUE(device.GetTexture2DNames().empty());

    // Refusals before a name is made leave the caller's name untouched and call nothing.
    struct Case {
        const char* name;
        uint16_t w, h;
        uint8_t levels;
        bool mip, rect;
    };
    // Each row fails for one reason. 640 × 480 needs the rectangle target because neither side is
    // a power of two, while 4096 is a power of two and fails only against the limit of 2048.
    for (Case c : {Case{"zero width", 0, 4, 1, true, true}, Case{"no levels", 4, 4, 0, true, true},
                   Case{"levels without mipmaps", 4, 4, 2, false, true},
                   Case{"rectangle without the capability", 640, 480, 1, true, false},
                   Case{"past the size limit", 4096, 4, 1, true, true}}) {
        SCOPED_TRACE(c.name);
        caps.mipmapping = c.mip;
        caps.rectangleTextures = c.rect;
        // A value that creation would not write by itself, so any store to the caller's name shows
        // up.
        uint32_t kept = 42;
        GLRecorder::ClearCalls();
        EXPECT_FALSE(device.CreateHardwareTexture2D(kept, 3, c.w, c.h, c.levels, 0, nullptr, 3, pb, 0));
        EXPECT_EQ(kept, 42u);
        EXPECT_TRUE(GLRecorder::Calls().empty());
    }
}

TEST_F(GFXDeviceBuffersGLTest, OcclusionQueries) {
    const double kSamples = GL_SAMPLES_PASSED_ARB;

    // Without the capability: false, the caller's name untouched, no call.
    device.GetCapsForUpdate().occlusionQueries = false;
    uint32_t query = 77;
    GLRecorder::ClearCalls();
    EXPECT_FALSE(device.CreateOcclusionQuery(query));
    EXPECT_EQ(query, 77u);
    EXPECT_TRUE(GLRecorder::Calls().empty());

    device.GetCapsForUpdate().occlusionQueries = true;
    // Fixes the name the driver hands out, so the expected calls below can use the literal 5.
    GLRecorder::Script().nextName = 5;
    ASSERT_TRUE(device.CreateOcclusionQuery(query));
    EXPECT_EQ(query, 5u);
    EXPECT_EQ(GLRecorder::Calls(), (std::vector<GLCall>{{"glGenQueriesARB", {1}}}));

    // A driver that hands out no name.
    GLRecorder::Script().nextName = 0;
    uint32_t none = 9;
    // Unlike the missing capability, this failure does overwrite the caller's name: 9 becomes 0.
    EXPECT_FALSE(device.CreateOcclusionQuery(none));
    EXPECT_EQ(none, 0u);

    GLRecorder::ClearCalls();
    // Beginning query 0 must leave no call, so the list below starts with query 5. glEndQueryARB
    // takes only the target, which is why the name is absent from it.
    EXPECT_FALSE(device.BeginOcclusionQuery(0));
    ASSERT_TRUE(device.BeginOcclusionQuery(query));
    device.EndOcclusionQuery(query);
    EXPECT_EQ(GLRecorder::Calls(), (std::vector<GLCall>{{"glBeginQueryARB", {kSamples, 5}},
                                                        {"glEndQueryARB", {kSamples}}}));

    // Not ready: false, count untouched, no wait for the result.
    GLRecorder::Script().queryAvailable = false;
    GLRecorder::Script().queryResult = 100;
    uint32_t count = 1234;
    GLRecorder::ClearCalls();
    // Fetching a result that is not ready makes OpenGL wait for it. Availability is therefore
    // asked first, and a negative answer ends the check after that one call.
    EXPECT_FALSE(device.CheckOcclusionQuery(query, count));
    EXPECT_EQ(count, 1234u);
    EXPECT_EQ(GLRecorder::Calls(),
              (std::vector<GLCall>{
                  {"glGetQueryObjectuivARB", {5, double(GL_QUERY_RESULT_AVAILABLE_ARB)}}}));
    GLRecorder::Script().queryAvailable = true;
    // Reading the result does not use it up, so a second check returns the same count.
    for (int again = 0; again < 2; ++again) {
        EXPECT_TRUE(device.CheckOcclusionQuery(query, count));
        EXPECT_EQ(count, 100u);
    }
    EXPECT_FALSE(device.CheckOcclusionQuery(0, count));

    GLRecorder::ClearCalls();
    device.DestroyOcclusionQuery(0);
    device.DestroyOcclusionQuery(query);
    EXPECT_EQ(GLRecorder::Calls(), (std::vector<GLCall>{{"glDeleteQueriesARB", {1, 5}}}));

    // Another back end: nothing is called.
    device.SetDriver(GFXDevice::kDriverDirect3D);
    GLRecorder::ClearCalls();
    uint32_t other = 0;
    EXPECT_FALSE(device.CreateOcclusionQuery(other));
    EXPECT_FALSE(device.BeginOcclusionQuery(5));
    device.EndOcclusionQuery(5);
    EXPECT_FALSE(device.CheckOcclusionQuery(5, count));
    EXPECT_TRUE(GLRecorder::Calls().empty());
}

}  // namespace
