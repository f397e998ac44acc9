// The texture resource against the recording device: what CreateFromMemory sends
// (levels, formats, conversions, generated mips), the creators, updates,
// device-memory figures, re-creation and the file search order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordedLog;
using Testing::RecordingHardwareObjects;

// Holds one texture reference for a scope and gives it back in the destructor. Tests that use a
// device declare it before the holder, so the texture is released first, while the device is still
// there to record the destruction.
struct HeldTexture {
    GFXTexture* t = nullptr;
    HeldTexture() { EXPECT_TRUE(GFXTexture::CreateEmpty(&t)); }
    ~HeldTexture() { t->Release(); }
    GFXTexture* operator->() { return t; }
};

// Repeatable pseudo-random bytes from a linear congruential generator. The unsigned product wraps
// at 2^32 by design, and bits 16 to 23 are taken because the low bits of such a generator repeat
// quickly. With seed 7 the state becomes 3429651764, so the first byte is 108. The same seed gives
// the same bytes, and a shorter request is a prefix of a longer one.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 7) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = uint8_t(seed >> 16);
    }
    return v;
}

// Table test in which a row holds the arguments, the device capabilities and the expected outcome.
// A row gets its own device and texture, so nothing carries over to the next one.
TEST(GFXTextureCreate, LevelsFormatsAndLimits) {
    struct Case {
        const char* what;
        uint8_t format;
        uint16_t width, height;
        bool withData;
        bool compress;
        // capabilities
        bool mipmaps, npot, s3tc, compressOnUpload;
        uint8_t preferredRGB;
        // expected
        bool ok;
        // textureFormat is what the device is asked to store, and dataFormat is the layout of the
        // bytes handed to it. They differ when the device does the compression: format 1 data can
        // end up in a texture of format 11.
        uint8_t levels, textureFormat, dataFormat;
        // Null means the log must stay empty, which also holds for the 32768x4 row: it is refused
        // without a message.
        const char* warning;
    };
    // The level count follows the longer side: 256 halves eight times to reach 1, giving 9 levels,
    // and 64 gives 7. Without data, without mipmap support or with a 100x100 size, a single level
    // is expected.
    const Case cases[] = {
        {"256 RGB full chain", 1, 256, 256, true, false, true, true, false, false, 1, true, 9, 1, 1, nullptr},
        {"no mipmap support", 1, 256, 256, true, false, false, true, false, false, 1, true, 1, 1, 1, nullptr},
        {"no data", 1, 256, 256, false, false, true, true, false, false, 1, true, 1, 1, 1, nullptr},
        {"256x64 longest side", 1, 256, 64, true, false, true, true, false, false, 1, true, 9, 1, 1, nullptr},
        {"100x100 without NPOT", 1, 100, 100, true, false, true, false, false, false, 1, false, 0, 0, 0,
         "Graphic device does not support non power of two textures"},
        {"100x100 with NPOT", 1, 100, 100, true, false, true, true, false, false, 1, true, 1, 1, 1, nullptr},
        {"RGB compressed on upload", 1, 256, 256, true, true, true, true, true, true, 1, true, 9, 11, 1, nullptr},
        {"RGBA compressed on upload", 3, 256, 256, true, true, true, true, true, true, 1, true, 9, 13, 3, nullptr},
        {"compress without upload compression", 1, 256, 256, true, true, true, true, true, false, 1, true, 9, 1, 1, nullptr},
        {"RGB to preferred BGR", 1, 64, 64, true, false, true, true, false, false, 2, true, 7, 1, 2, nullptr},
        {"32768x4 beyond the limit", 1, 32768, 4, true, false, true, true, false, false, 1, false, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHardwareObjects device;
        device.caps.mipmaps = c.mipmaps;
        device.caps.nonPowerOfTwoTextures = c.npot;
        device.caps.s3tc = c.s3tc;
        device.caps.compressOnUpload = c.compressOnUpload;
        device.caps.preferredRGBFormat = c.preferredRGB;
        // Four bytes a pixel is enough for both the RGB and the RGBA rows; the RGB rows simply
        // leave the tail unread.
        const std::vector<uint8_t> data = Pattern(size_t(c.width) * c.height * 4);
        HeldTexture tex;
        RecordedLog log;
        EXPECT_EQ(tex->CreateFromMemory(c.format, 0, c.width, c.height,
                                        c.withData ? data.data() : nullptr, 0, c.compress, 0),
                  c.ok);
        if (c.warning) EXPECT_TRUE(log.Contains(c.warning));
        if (!c.warning) EXPECT_TRUE(RecordedLog::Lines().empty());
        if (!c.ok) {
            // A refusal has to come before the first device call and leave the texture reading as
            // empty, not half described by the rejected arguments.
            EXPECT_TRUE(device.calls.empty());
            EXPECT_EQ(tex->GetFormat(), 0);
            EXPECT_EQ(tex->GetWidth(), 0);
            EXPECT_EQ(tex->GetMipLevelCount(), 0);
            continue;
        }
        ASSERT_EQ(device.calls.size(), 1u);
        const auto& call = device.calls[0];
        EXPECT_EQ(call.mipCount, c.levels);
        EXPECT_EQ(tex->GetMipLevelCount(), c.levels);
        EXPECT_EQ(call.format, c.textureFormat);
        EXPECT_EQ(tex->GetFormat(), c.textureFormat);
        // When no data is passed there is nothing to convert, so the data format must equal the
        // requested one and the row's own dataFormat is not consulted.
        EXPECT_EQ(call.dataFormat, c.withData ? c.dataFormat : c.format);
        // Each level is half the last, never below 1.
        for (size_t i = 1; i < call.levels.size(); ++i) {
            // The clamp matters for 256x64: its seventh level is 4x1, and the last two must be 2x1
            // and 1x1 instead of having a zero height.
            EXPECT_EQ(call.levels[i].first, std::max(call.levels[i - 1].first / 2, 1u));
            EXPECT_EQ(call.levels[i].second, std::max(call.levels[i - 1].second / 2, 1u));
        }
    }
}

// Builds the expected upload by hand and compares it whole. The levels must follow each other from
// largest to smallest without padding: 768 + 192 + 48 + 12 + 3 = 1023 bytes for 16x16 RGB.
TEST(GFXTextureCreate, GeneratedLevelsAreResamplesOfTheFirst) {
    RecordingHardwareObjects device;
    const std::vector<uint8_t> data = Pattern(16 * 16 * 3);
    HeldTexture tex;
    ASSERT_TRUE(tex->CreateFromMemory(1, 0, 16, 16, data.data(), 0, false, 0));
    const auto& call = device.calls.at(0);
    ASSERT_EQ(call.mipCount, 5);
    std::vector<uint8_t> expected(data);
    std::vector<uint8_t> level(data);
    for (uint32_t s = 16; s > 1; s /= 2) {
        std::vector<uint8_t> next((s / 2) * (s / 2) * 3);
        ImageUtils::Resample(s, s, 3, level.data(), s / 2, s / 2, next.data(), s);
        expected.insert(expected.end(), next.begin(), next.end());
        // The next pass reads the level just made and not the full-size image. Resampling from the
        // first level each time could round differently and break the byte comparison.
        level = next;
    }
    EXPECT_EQ(call.bytes, expected);
}

// A device without S3TC must receive plain format 3 pixels in place of format 13 blocks. The
// number of levels stays at the 4 supplied, although a full chain for 16x16 would have 5.
TEST(GFXTextureCreate, DXT5WithoutS3TCIsDecodedAndItsLevelsResampled) {
    RecordingHardwareObjects device;
    device.caps.s3tc = false;
    // Four levels of blocks; only the first is used.
    const std::vector<uint8_t> blocks = Pattern(16 * 16 + 64 + 16 + 16, 3);
    HeldTexture tex;
    ASSERT_TRUE(tex->CreateFromMemory(13, 0, 16, 16, blocks.data(), 4, false, 0));
    const auto& call = device.calls.at(0);
    EXPECT_EQ(call.format, 3);
    EXPECT_EQ(call.dataFormat, 3);
    EXPECT_EQ(call.mipCount, 4);
    std::vector<uint8_t> level0(16 * 16 * 4), level1(8 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecompressDXT5(16, 16, blocks.data(), 256, level0.data()));
    ImageUtils::Resample(16, 16, 4, level0.data(), 8, 8, level1.data(), 16);
    // Has to be a fatal check, because std::equal is given no end for the recorded bytes and would
    // read past them if the upload were short. Only the first two levels, 1024 and 256 bytes, are
    // compared.
    ASSERT_GE(call.bytes.size(), level0.size() + level1.size());
    EXPECT_TRUE(std::equal(level0.begin(), level0.end(), call.bytes.begin()));
    EXPECT_TRUE(std::equal(level1.begin(), level1.end(), call.bytes.begin() + level0.size()));
}

TEST(GFXTextureCreate, DXTWithS3TCGoesUnchanged) {
    RecordingHardwareObjects device;
    device.caps.s3tc = true;
    // DXT1 packs a 4x4 block into 8 bytes, or half a byte a pixel: 2048 bytes for 64x64.
    const std::vector<uint8_t> blocks = Pattern(64 * 64 / 2);
    HeldTexture tex;
    // Seeing format 11 on both sides shows that the blocks were neither decoded nor converted. The
    // bytes themselves are not compared.
    ASSERT_TRUE(tex->CreateFromMemory(11, 0, 64, 64, blocks.data(), 1, false, 0));
    EXPECT_EQ(device.calls.at(0).format, 11);
    EXPECT_EQ(device.calls.at(0).dataFormat, 11);
}

TEST(GFXTextureCreate, RefusedWithoutAnInitialisedDevice) {
    const std::vector<uint8_t> data = Pattern(16 * 16 * 3);
    {
        // The inner scope ends this device before the second half runs, which is what makes the
        // later creation happen with none present. Both situations must give the same message.
        RecordingHardwareObjects device;
        device.caps.initialized = false;
        HeldTexture tex;
        RecordedLog log;
        EXPECT_FALSE(tex->CreateFromMemory(1, 0, 16, 16, data.data(), 0, false, 0));
        EXPECT_TRUE(log.Contains("Graphic device not initialized"));
        EXPECT_TRUE(device.calls.empty());
    }
    HeldTexture tex;  // no device at all
    RecordedLog log;
    EXPECT_FALSE(tex->CreateFromMemory(1, 0, 16, 16, data.data(), 0, false, 0));
    EXPECT_TRUE(log.Contains("Graphic device not initialized"));
}

TEST(GFXTextureMemory, DeviceMemoryFigures) {
    RecordingHardwareObjects device;
    device.caps.s3tc = true;
    const std::vector<uint8_t> data = Pattern(256 * 256 * 4);
    HeldTexture rgba, dxt1;
    ASSERT_TRUE(rgba->CreateFromMemory(3, 0, 256, 256, data.data(), 0, false, 0));
    ASSERT_TRUE(dxt1->CreateFromMemory(11, 0, 256, 256, data.data(), 1, false, 0));
    // A full RGBA chain has 65536 + 16384 + ... + 1 = 87381 pixels, and at 4 bytes each that makes
    // 349524.
    EXPECT_EQ(rgba->ComputeDeviceMemoryUsed(), 349524u);
    EXPECT_EQ(dxt1->ComputeDeviceMemoryUsed(), 24576u);
    // The figures must survive the release of the device objects, so they have to come from the
    // texture's description and not from a live handle.
    rgba->FreeDeviceData();
    dxt1->FreeDeviceData();
    EXPECT_EQ(rgba->ComputeDeviceMemoryUsed(), 349524u);
    EXPECT_EQ(dxt1->ComputeDeviceMemoryUsed(), 24576u);
    EXPECT_TRUE(device.live.empty());
}

TEST(GFXTextureCreators, ColourAndDepthUsages) {
    RecordingHardwareObjects device;
    {
        HeldTexture tex;
        ASSERT_TRUE(tex->CreateColor32(8, 4, 0, 0, nullptr, 0, false));
        const auto& call = device.calls.back();
        EXPECT_EQ(call.format, 3);
        EXPECT_EQ(call.mipCount, 1);
        // With a null data pointer the creator still uploads pixels: 128 bytes of 255, which is
        // opaque white. The 24-bit creator below does the same with 96 bytes.
        EXPECT_EQ(call.bytes, std::vector<uint8_t>(8 * 4 * 4, 255));
    }
    {
        HeldTexture tex;
        ASSERT_TRUE(tex->CreateColor24(8, 4, 0, 0, nullptr, 0, false));
        EXPECT_EQ(device.calls.back().format, 1);
        EXPECT_EQ(device.calls.back().bytes, std::vector<uint8_t>(8 * 4 * 3, 255));
    }
    struct Case {
        int creator;  // 0 Color32, 1 Color24, 2 Depth32, 3 Depth24, 4 Depth16
        uint8_t usage;
        bool ok;
        uint8_t format;
        // Stays null in the rows that expect a refusal, where the loop moves on before comparing
        // it.
        const char* call;
    };
    // In these rows the colour creators take usages 1 and 2 and refuse 3 and 4. The depth creators
    // turn usage 3 into a render buffer instead of a texture, and Depth16 refuses 4.
    const Case cases[] = {
        {0, 1, true, 3, "CreateTexture2D"},     {0, 2, true, 3, "CreateTexture2D"},
        {0, 3, false, 0, nullptr},              {0, 4, false, 0, nullptr},
        {1, 1, true, 1, "CreateTexture2D"},     {1, 3, false, 0, nullptr},
        {1, 4, false, 0, nullptr},              {2, 0, true, 14, "CreateTexture2D"},
        {2, 3, true, 14, "CreateRenderBuffer"}, {3, 3, true, 15, "CreateRenderBuffer"},
        {4, 2, true, 16, "CreateTexture2D"},    {4, 4, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "creator " << c.creator << " usage " << int(c.usage));
        // The device is shared by all the rows, and the texture of the previous row was destroyed
        // after its checks. Clearing here drops that recorded destruction, so the count of one
        // below covers this row's creation alone.
        device.calls.clear();
        HeldTexture tex;
        bool ok = false;
        switch (c.creator) {
            case 0: ok = tex->CreateColor32(32, 32, c.usage, 0, nullptr, 0, false); break;
            case 1: ok = tex->CreateColor24(32, 32, c.usage, 0, nullptr, 0, false); break;
            case 2: ok = tex->CreateDepth32(32, 32, c.usage, 0); break;
            case 3: ok = tex->CreateDepth24(32, 32, c.usage, 0); break;
            case 4: ok = tex->CreateDepth16(32, 32, c.usage, 0); break;
        }
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) {
            EXPECT_TRUE(device.calls.empty());
            continue;
        }
        ASSERT_EQ(device.calls.size(), 1u);
        EXPECT_EQ(device.calls[0].name, c.call);
        EXPECT_EQ(device.calls[0].format, c.format);
        EXPECT_EQ(tex->GetUsage(), c.usage);
    }
    // Checked after the loop, when the holders are gone: textures and render buffers alike must
    // have been destroyed.
    EXPECT_TRUE(device.live.empty());
}

TEST(GFXTextureUpdate, FormatsAndRectangles) {
    RecordingHardwareObjects device;
    // Lets the format 11 texture be stored as blocks, so that the refusal in its row comes from
    // UpdateData and not from the creation.
    device.caps.s3tc = true;
    const std::vector<uint8_t> data = Pattern(64 * 32 * 4);
    struct Case {
        uint8_t format;
        uint16_t x, y, w, h;
        bool ok;
        uint32_t expectW, expectH;
    };
    // A size of 0x0 stands for the full 64x32, so it is accepted only at the origin. A rectangle
    // may touch the edge (60 + 4 = 64) but not cross it (61 + 4 = 65, or 31 + 2 = 33 in height).
    // Formats 11 and 14 are refused even for a full update.
    const Case cases[] = {
        {1, 0, 0, 0, 0, true, 64, 32},   {3, 0, 0, 0, 0, true, 64, 32},
        {5, 0, 0, 0, 0, true, 64, 32},   {10, 0, 0, 0, 0, true, 64, 32},
        {1, 60, 30, 4, 2, true, 4, 2},   {1, 61, 0, 4, 2, false, 0, 0},
        {1, 0, 31, 4, 2, false, 0, 0},   {1, 1, 0, 0, 0, false, 0, 0},
        {11, 0, 0, 0, 0, false, 0, 0},   {14, 0, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " at " << c.x << "," << c.y
                                        << " size " << c.w << "x" << c.h);
        HeldTexture tex;
        ASSERT_TRUE(tex->CreateFromMemory(c.format, 1, 64, 32, nullptr, 1, false, 0));
        // Creation itself reached the device, so its call is removed before counting what the
        // update sends.
        device.calls.clear();
        EXPECT_EQ(tex->UpdateData(data.data(), c.x, c.y, c.w, c.h), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(device.calls.empty());
            continue;
        }
        ASSERT_EQ(device.calls.size(), 1u);
        const auto& call = device.calls[0];
        EXPECT_EQ(call.name, "UpdateTexture2D");
        EXPECT_EQ(call.width, c.expectW);
        EXPECT_EQ(call.height, c.expectH);
        EXPECT_EQ(call.x, c.x);
        EXPECT_EQ(call.dataFormat, c.format);
    }
    // A texture that was never created has no size or device object, and must refuse the update
    // instead of sending it.
    HeldTexture empty;
    EXPECT_FALSE(empty->UpdateData(data.data(), 0, 0, 0, 0));
}

TEST(GFXTextureLifecycle, CreatingAgainFreesTheOldObject) {
    RecordingHardwareObjects device;
    HeldTexture tex;
    ASSERT_TRUE(tex->CreateColor32(16, 16, 1, 0, nullptr, 0, false));
    // Kept so that the recorded destruction can be matched to the old object and not to its
    // replacement.
    const uint32_t first = tex->GetDeviceHandle();
    ASSERT_TRUE(tex->CreateColor32(32, 32, 1, 0, nullptr, 0, false));
    EXPECT_EQ(device.Named("DestroyTexture2D").size(), 1u);
    EXPECT_EQ(device.Named("DestroyTexture2D")[0]->handle, first);
    // Widths cycle from 16 to 22, so most passes change the size. If a re-creation failed to free
    // its predecessor, the live set would grow beyond the single object expected below.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(tex->CreateColor32(uint16_t(16 + i % 7), 16, 1, 0, nullptr, 0, false));
    EXPECT_EQ(device.live.size(), 1u);
    EXPECT_EQ(*device.live.begin(), tex->GetDeviceHandle());
    tex->Destroy();
    EXPECT_TRUE(device.live.empty());
    EXPECT_EQ(tex->GetFormat(), 0);
    // The last pass, i = 999, gave a width of 16 + 5 = 21, which is not a power of two. The true
    // result therefore shows that Destroy reset the size.
    EXPECT_TRUE(tex->IsPowerOfTwo());
}

// ---------------------------------------------------------------- files

std::vector<std::string> gTried;
std::string gSucceeds;  // the extension whose reader answers true

// Registered for all file kinds. It notes the extension in the case it was given and reports
// success only for gSucceeds, without opening the file or touching the texture, so gTried shows
// the search order.
bool Reader(GFXTexture&, const String& path) {
    const std::string p = path.GetBuffer();
    gTried.push_back(p.substr(p.rfind('.') + 1));
    return gTried.back() == gSucceeds;
}

// Gives each test its own temporary work directory and the recording reader. The readers are
// registered through static calls and outlive a texture, so TearDown has to clear them again.
class GFXTextureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array; afterwards
        // it holds the real path. The slash added below lets Touch append relative names directly.
        char pattern[] = "/tmp/tvx-tex-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        services.SetWorkPath(String(workDir.c_str()));
        for (int k = 0; k < GFXTexture::kFileKindCount; ++k)
            GFXTexture::SetFileReader(GFXTexture::FileKind(k), &Reader);
        gTried.clear();
        gSucceeds.clear();
    }
    void TearDown() override {
        for (int k = 0; k < GFXTexture::kFileKindCount; ++k)
            GFXTexture::SetFileReader(GFXTexture::FileKind(k), nullptr);
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }
    // Creates a file with a chosen modification time, so that the newer-file tests don't depend on
    // the clock. The temporary stream closes at the end of its statement, before utime runs; a
    // later write would replace the time just set.
    void Touch(const std::string& relative, time_t when) {
        const std::string path = workDir + relative;
        ASSERT_TRUE(FileUtils::CreateDirectory(String(path.substr(0, path.rfind('/')).c_str())));
        std::ofstream(path) << "x";
        utimbuf times{when, when};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }
    StandaloneFileServices services;
    std::string workDir;
};

// No files are created here, so timestamps play no part and the plain order of each mode shows.
// The list of tried readers must stop at the first success, and the editor order has no pvr.
TEST_F(GFXTextureFiles, SearchOrderByMode) {
    struct Case {
        uint32_t mode;
        const char* succeeds;
        std::vector<std::string> tried;
    };
    const Case cases[] = {
        {FileServices::kModePlayer, "ddz", {"ddz"}},
        {FileServices::kModePlayer, "tga", {"ddz", "dds", "pvr", "jpg", "tga"}},
        {FileServices::kModePlayer, "none", {"ddz", "dds", "pvr", "jpg", "tga"}},
        {FileServices::kModeEditor, "dds", {"tga", "jpg", "dds"}},
        {FileServices::kModeEditor, "none", {"tga", "jpg", "dds", "ddz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.succeeds);
        services.SetMode(c.mode);
        gTried.clear();
        gSucceeds = c.succeeds;
        HeldTexture tex;
        // The folder is part of the name, but the failure message is expected to show just the
        // last part, Brick.
        tex->SetName(String("Folder/Brick"));
        RecordedLog log;
        EXPECT_EQ(tex->Load(), std::string(c.succeeds) != "none");
        EXPECT_EQ(gTried, c.tried);
        if (std::string(c.succeeds) == "none") EXPECT_TRUE(log.Contains("Could not load texture 'Brick'"));
    }
}

// Without files the editor begins with tga. Here the DDS is the newer of the two (2000000 against
// 1000000), so it must be tried first, and its success ends the search.
TEST_F(GFXTextureFiles, EditorPrefersANewerDDS) {
    services.SetMode(FileServices::kModeEditor);
    Touch("Resources/Textures/Brick.tga", 1000000);
    Touch("Resources/Textures/Brick.dds", 2000000);
    gSucceeds = "dds";
    HeldTexture tex;
    tex->SetName(String("Brick"));
    ASSERT_TRUE(tex->Load());
    EXPECT_EQ(gTried, std::vector<std::string>({"dds"}));
    // A TGA newer than its DDS wins.
    Touch("Resources/Textures/Brick.tga", 3000000);
    // The same texture is loaded again, so the earlier attempt has to be forgotten before the
    // second list is compared.
    gTried.clear();
    gSucceeds = "tga";
    ASSERT_TRUE(tex->Load());
    EXPECT_EQ(gTried, std::vector<std::string>({"tga"}));
}

// Extensions are matched regardless of case, while the path reaches the reader unchanged, which is
// why DDS and Tga are expected as written.
TEST_F(GFXTextureFiles, ExtensionDispatch) {
    const struct {
        const char* path;
        const char* reader;
    } cases[] = {{"a/b.ddz", "ddz"}, {"a/b.DDS", "DDS"}, {"x.Tga", "Tga"}, {"x.jpg", "jpg"},
                 {"x.pvr", "pvr"},   {"x.bmp", nullptr}, {"x.png", nullptr}, {"ab", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        gTried.clear();
        gSucceeds = c.reader ? c.reader : "";
        HeldTexture tex;
        RecordedLog log;
        EXPECT_EQ(tex->CreateFromFile(String(c.path)), c.reader != nullptr);
        if (c.reader) EXPECT_EQ(gTried, std::vector<std::string>({c.reader}));
        else EXPECT_TRUE(gTried.empty());
        // The bmp path fails too, but without this message; it is kept for png and for a path with
        // no extension at all.
        const bool unknown = std::string(c.path) == "x.png" || std::string(c.path) == "ab";
        EXPECT_EQ(log.Contains("Unknown texture file format"), unknown);
    }
}

TEST(GFXTextureFactory, TypesOneAndTwentyOneAreMadeByTheFactory) {
    ResourceFactory factory;
    // The factory hands over a reference that the caller must release, as is done for both
    // resources here.
    Resource* texture = factory.CreateGenericResource(Resource::kTypeTexture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetType(), Resource::kTypeTexture);
    EXPECT_FALSE(texture->Save());
    texture->Release();
    Resource* cube = factory.CreateGenericResource(Resource::kTypeTextureCube);
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(cube->HasFlags(Resource::kFlagSaveable));
    cube->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
