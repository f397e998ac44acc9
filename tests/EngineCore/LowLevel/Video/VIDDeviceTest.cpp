// The video capture device: its answers on this platform, user counting and
// restarts over the test platform part, and the capture texture (sides,
// uploads and rebuilds) against the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "tests/EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "tests/EngineCore/LowLevel/Video/TestCapturePart.h"
#include "tests/Support/MemoryCounters.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordingHardwareObjects;
using Testing::TestCapturePart;

// A resource factory installed for textures, removed at the end.
struct FactoryScope {
    // The member initialiser builds the factory before the constructor body runs, so SetFactory
    // receives a finished object. Tests that hold a texture declare this scope ahead of the device
    // where they can: locals go in reverse order, so the device's destructor then still finds the
    // factory installed.
    ResourceFactory* factory = TVX_NEW(ResourceFactory, kMemTagDefault);
    FactoryScope() { ResourceContext::SetFactory(factory); }
    ~FactoryScope() {
        TVX_DELETE(factory);
        ResourceContext::SetFactory(nullptr);
    }
};

TEST(VIDDevice, ThisPlatformCapturesNothing) {
    // Taken before the inner scope opens and compared after it closes, so the factory and the
    // device must both have given everything back by then.
    const Tarvex::Testing::MemoryCounters memory;
    {
        FactoryScope factories;
        VIDDevice device;
        EXPECT_TRUE(device.IsInitialized());
        EXPECT_FALSE(device.CaptureAddRef());
        EXPECT_EQ(device.GetCaptureUserCount(), 0u);
        EXPECT_FALSE(device.IsCapturing());
        EXPECT_FALSE(device.CaptureStart());
        // Start values other than zero show that a failed size query writes 0 x 0 instead of
        // leaving the arguments alone.
        uint16_t width = 7, height = 9;
        EXPECT_FALSE(device.CaptureGetImageSize(width, height));
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
        // In contrast to the size query, a failed copy must leave the caller's buffer as it was.
        uint8_t byte = 0x5A;
        EXPECT_FALSE(device.CaptureGetImageData(&byte, 1, 1));
        EXPECT_EQ(byte, 0x5A);
        EXPECT_EQ(device.CaptureGetTexture(), nullptr);
        // The null texture must not leave a half-made one behind in the factory.
        EXPECT_EQ(factories.factory->GetTemporaryResourceCount(Resource::kTypeTexture), 0u);
        EXPECT_FALSE(device.Reset());
        EXPECT_TRUE(device.ShutdownDevice());
        EXPECT_TRUE(device.IsInitialized());
    }
    memory.ExpectUnchanged();
}

TEST(VIDDevice, UsersShareOneCapture) {
    FactoryScope factories;
    RecordingHardwareObjects gpu;
    // The test does not delete the part, and reads its counters only while the device is alive.
    TestCapturePart* part = new TestCapturePart();
    VIDDevice device(part);

    // Two users, one release: still capturing.
    ASSERT_TRUE(device.CaptureAddRef());
    ASSERT_TRUE(device.CaptureAddRef());
    // The second user joined the running capture: InternalCaptureStart ran once for two
    // references.
    EXPECT_EQ(part->starts, 1);
    ASSERT_NE(device.CaptureGetTexture(), nullptr);
    device.CaptureRelease();
    EXPECT_TRUE(device.IsCapturing());
    EXPECT_EQ(device.GetCaptureUserCount(), 1u);
    EXPECT_NE(device.CaptureGetTexture(), nullptr);
    // The second release stops and frees the texture.
    device.CaptureRelease();
    EXPECT_FALSE(device.IsCapturing());
    EXPECT_EQ(device.GetCaptureUserCount(), 0u);
    EXPECT_EQ(part->stops, 1);
    // Checked while the device still exists, so the hardware texture has to go with the last user
    // and not wait for the device's destructor.
    EXPECT_TRUE(gpu.live.empty());
    EXPECT_EQ(factories.factory->GetTemporaryResourceCount(Resource::kTypeTexture), 0u);

    // CaptureStop with three users keeps the count; the next user restarts.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(device.CaptureAddRef());
    device.CaptureStop();
    EXPECT_FALSE(device.IsCapturing());
    EXPECT_EQ(device.GetCaptureUserCount(), 3u);
    uint16_t width = 1, height = 1;
    EXPECT_FALSE(device.CaptureGetImageSize(width, height));
    ASSERT_TRUE(device.CaptureAddRef());
    EXPECT_TRUE(device.IsCapturing());
    EXPECT_EQ(device.GetCaptureUserCount(), 4u);
    // One start for the first pair of users, one for the group of three and one for the restart
    // after CaptureStop. The users who joined a running capture added none.
    EXPECT_EQ(part->starts, 3);
    EXPECT_TRUE(device.CaptureGetImageSize(width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);

    // A platform that refuses to start adds no user.
    device.CaptureStop();
    // The part reads this flag only when it is asked to start, so the capture is stopped first to
    // make the next CaptureAddRef try a start.
    part->refuseStart = true;
    EXPECT_FALSE(device.CaptureAddRef());
    EXPECT_EQ(device.GetCaptureUserCount(), 4u);
}

TEST(VIDDevice, TextureSidesArePowersOfTwoAboveTheImage) {
    struct Case {
        uint16_t width, height;
        uint16_t textureWidth, textureHeight;
    };
    // Each side is the next power of two strictly greater than the image's side, so an exact power
    // still doubles: 320 gives 512 and 511 gives 512, but 256 gives 512, 512 gives 1024 and 1
    // gives 2.
    const Case cases[] = {{320, 240, 512, 256}, {256, 1, 512, 2}, {1, 2, 2, 4}, {511, 512, 512, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        FactoryScope factories;
        RecordingHardwareObjects gpu;
        TestCapturePart* part = new TestCapturePart();
        VIDDevice device(part);
        ASSERT_TRUE(device.CaptureAddRef());
        // Replaces the 320 x 240 image from the start before any texture is asked for, so the one
        // texture created is sized for this case alone.
        ASSERT_TRUE(part->Supply(c.width, c.height));
        GFXTexture* texture = device.CaptureGetTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), c.textureWidth);
        EXPECT_EQ(texture->GetHeight(), c.textureHeight);
        const auto created = gpu.Named("CreateTexture2D");
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0]->usage, GFXTexture::kUsageDynamic);
    }
}

TEST(VIDDevice, TextureShowsTheImageAndGrowsWithIt) {
    struct Case {
        const char* what;
        uint8_t preferredRGB;
        bool swapped;
        // Bytes per texel in the upload. The captured image has 3 bytes per pixel whatever the
        // device prefers.
        uint32_t texel;
    };
    const Case cases[] = {{"RGB device", 1, false, 3}, {"BGR device", 2, true, 3}, {"RGBX device", 4, false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FactoryScope factories;
        RecordingHardwareObjects gpu;
        // Set before the first CaptureGetTexture, since the texture's layout follows from this
        // preference.
        gpu.caps.preferredRGBFormat = c.preferredRGB;
        TestCapturePart* part = new TestCapturePart();
        VIDDevice device(part);
        ASSERT_TRUE(device.CaptureAddRef());
        GFXTexture* texture = device.CaptureGetTexture();
        ASSERT_NE(texture, nullptr);
        auto updates = gpu.Named("UpdateTexture2D");
        // The first call both creates the texture and fills it. The upload covers the 320 x 240
        // image at the origin, not the whole 512 x 256 texture.
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0]->x, 0u);
        EXPECT_EQ(updates[0]->y, 0u);
        EXPECT_EQ(updates[0]->width, 320u);
        EXPECT_EQ(updates[0]->height, 240u);
        // The uploaded texels are the captured pixels in the texture's layout.
        const std::vector<uint8_t> image = TestCapturePart::Pattern(320, 240);
        // Rows are packed without padding: 76,800 pixels make 230,400 bytes at 3 per texel and
        // 307,200 at 4.
        ASSERT_EQ(updates[0]->bytes.size(), size_t(320) * 240 * c.texel);
        bool same = true;
        // Stops at the first wrong pixel, so a mismatch is reported once and not for thousands of
        // pixels. A fourth byte, where there is one, is not compared.
        for (size_t i = 0; i < size_t(320) * 240 && same; ++i) {
            const uint8_t* got = &updates[0]->bytes[i * c.texel];
            const uint8_t* want = &image[i * 3];
            same = c.swapped ? got[0] == want[2] && got[1] == want[1] && got[2] == want[0]
                             : std::memcmp(got, want, 3) == 0;
        }
        EXPECT_TRUE(same);

        // Each call uploads the latest image into the same texture.
        EXPECT_EQ(device.CaptureGetTexture(), texture);
        EXPECT_EQ(gpu.Named("UpdateTexture2D").size(), 2u);
        EXPECT_EQ(gpu.Named("CreateTexture2D").size(), 1u);

        // A larger image rebuilds the texture.
        ASSERT_TRUE(part->Supply(600, 300));
        // 600 x 300 no longer fits 512 x 256, so the sides become 1024 x 512. The pointer is
        // fetched again because the earlier one may not outlive the rebuild.
        texture = device.CaptureGetTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), 1024);
        EXPECT_EQ(texture->GetHeight(), 512);
        EXPECT_EQ(gpu.Named("CreateTexture2D").size(), 2u);
        // Two textures were created but one is live, so the rebuild released the old one.
        EXPECT_EQ(gpu.live.size(), 1u);
        updates = gpu.Named("UpdateTexture2D");
        EXPECT_EQ(updates.back()->width, 600u);
        EXPECT_EQ(updates.back()->height, 300u);
        // A smaller one keeps it.
        ASSERT_TRUE(part->Supply(16, 16));
        EXPECT_EQ(device.CaptureGetTexture(), texture);
        EXPECT_EQ(gpu.Named("CreateTexture2D").size(), 2u);
    }
}

TEST(VIDDevice, ImageDataOnlyForTheSizeAskedFor) {
    TestCapturePart* part = new TestCapturePart();
    VIDDevice device(part);
    ASSERT_TRUE(device.CaptureAddRef());
    std::vector<uint8_t> buffer(size_t(320) * 240 * 3, 0xEE);
    EXPECT_TRUE(device.CaptureGetImageData(buffer.data(), 320, 240));
    EXPECT_EQ(buffer, TestCapturePart::Pattern(320, 240));
    // The image grew after the caller sized its buffer: nothing is copied.
    ASSERT_TRUE(part->Supply(640, 480));
    // The successful copy above overwrote the marker, so it is written again. The pattern's first
    // byte is 0, which tells a stray copy from an untouched buffer.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_FALSE(device.CaptureGetImageData(buffer.data(), 320, 240));
    EXPECT_EQ(buffer[0], 0xEE);
    // The size matches the current image here, so the null buffer alone causes the refusal.
    EXPECT_FALSE(device.CaptureGetImageData(nullptr, 640, 480));
}

TEST(VIDDevice, NoTextureWithoutAFactoryAndRetriesLater) {
    RecordingHardwareObjects gpu;
    TestCapturePart* part = new TestCapturePart();
    VIDDevice device(part);
    ASSERT_TRUE(device.CaptureAddRef());
    // Capture is running, but without a factory there is nothing to make the texture with. The
    // failure is not remembered: the same call succeeds once a factory is installed.
    EXPECT_EQ(device.CaptureGetTexture(), nullptr);
    FactoryScope factories;
    EXPECT_NE(device.CaptureGetTexture(), nullptr);
    // The factory scope was declared after the device and so is destroyed before it. Releasing the
    // last user here frees the texture while its factory still exists.
    device.CaptureRelease();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
