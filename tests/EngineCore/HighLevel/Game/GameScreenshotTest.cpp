// Screenshots from a 640 x 480 recording render target: names and formats,
// resizing, rotation, the encoders' outputs decoded back, and bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

// Drives Game::TakeScreenshot from the captured pixels to the stored file. The render target
// paints each pixel as a function of its position, so a test can decode the stored bytes and
// compare them with that same function. The fixture installs the target in the kernel and points
// the player-file callback at `file` and the cache callback at `cache`; the flag after the name
// decides which of the two receives the picture. Copies and texture loads go into the shared
// Events() list, which is cleared at the end of set-up so that it starts with the test's own
// calls.
constexpr uint32_t kW = 640, kH = 480;

struct RGB {
    uint8_t r, g, b;
};

// A smooth picture (x, y from the bottom left) unless `noisy`.
class ShotTarget : public KernelRenderTarget {
public:
    uint16_t GetWidth() const override { return uint16_t(kW); }
    uint16_t GetHeight() const override { return uint16_t(kH); }
    // The offset is recorded but not added to the pattern, which starts at Pixel(0, 0) whatever x
    // and y are. Comparisons with Pixel() therefore hold for captures from the origin, which the
    // tests confirm through the recorded "copy:0,0,640x480".
    bool CopyToPixelBuffer(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t w, uint16_t h) override {
        Record("copy:" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "x" +
               std::to_string(h) + " format " + std::to_string(buffer->GetPixelFormat()));
        // The lock is counted in pixels, not bytes: 640 x 480 gives 307200.
        if (!buffer->Lock(GFXPixelBuffer::kLockWrite, 0, uint32_t(w) * h)) return false;
        uint8_t* d = buffer->GetLockedData();
        const uint32_t bpp = buffer->GetBytesPerPixel();
        for (uint32_t row = 0; row < h; ++row)
            for (uint32_t col = 0; col < w; ++col, d += bpp) {
                const RGB p = Pixel(col, row);
                d[0] = p.r, d[1] = p.g, d[2] = p.b;
                // Three-byte formats have no room for alpha, and a fourth write would spill into
                // the next pixel.
                if (bpp == 4) d[3] = 255;
            }
        buffer->Unlock();
        return true;
    }
    RGB Pixel(uint32_t x, uint32_t y) const {
        if (noisy) {
            // Unsigned products wrap, which is well defined. The multiplier of x is odd, so the
            // low 24 bits differ between neighbours in a row, and the XOR with a value fixed for
            // the row keeps them different: a run-length encoder finds no runs here.
            const uint32_t v = (x * 2654435761u) ^ (y * 40503u + 977u) * 2246822519u;
            return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
        }
        // Red and green span the full byte range: x = 639 gives 639 * 255 / 639 = 255. Blue goes
        // from 64 to 64 + 1118 / 20 = 119. Integer division repeats colours along a row (x = 0, 1
        // and 2 all give red 0), so this picture has short runs.
        return {uint8_t(x * 255 / (kW - 1)), uint8_t(y * 255 / (kH - 1)), uint8_t(64 + (x + y) / 20)};
    }
    bool noisy = false;
};

// The host's player-file store and the download cache.
struct Stored {
    std::string name;
    std::vector<uint8_t> bytes;
    // The answer given back to the game. The name and bytes are kept even when it is false.
    bool accept = true;
    static bool SavePlayerFile(GamePlayer*, const String& name, const Buffer& bytes, void* data) {
        // `data` is the Stored object that was registered together with the callback.
        return static_cast<Stored*>(data)->Keep(name, bytes);
    }
    static bool CreateCacheFile(const String& name, const Buffer& bytes, void* data) {
        return static_cast<Stored*>(data)->Keep(name, bytes);
    }
    // Copies the name and the bytes, because the tests read them after the callback has returned.
    // Each call replaces what the previous one left.
    bool Keep(const String& n, const Buffer& b) {
        name = n.GetBuffer();
        bytes.assign(b.GetData(), b.GetData() + b.GetSize());
        return accept;
    }
};

// A texture whose loads are recorded.
class ReloadedTexture : public Resource {
public:
    static Resource* Create() { return new ReloadedTexture(); }
    ReloadedTexture() : Resource(kTypeTexture) {}
    bool Load() override {
        // Loading does nothing but leave this trace, so a test can see that a texture was loaded
        // again after its cache file was written.
        Record(std::string("load:") + GetName().GetBuffer());
        return true;
    }
    bool Reload() override { return true; }
    bool Save() override { return false; }
};

struct Image {
    // `bpp` counts bytes per pixel, not bits: 3 for R,G,B and 4 with alpha.
    uint32_t width = 0, height = 0, bpp = 0;
    std::vector<uint8_t> pixels;  // R,G,B(,A), bottom row first
    RGB At(uint32_t x, uint32_t y) const {
        // With a width of 640 and 3 bytes per pixel, (2, 1) starts at byte (640 + 2) * 3 = 1926.
        // The coordinates are not checked, so callers compare the image size first.
        const uint8_t* p = &pixels[(size_t(y) * width + x) * bpp];
        return {p[0], p[1], p[2]};
    }
};

// The header is read first because its sizes determine the pixel buffer. The checks are EXPECT,
// since gtest's ASSERT macros cannot be used in a function that returns a value.
Image DecodeTGA(const std::vector<uint8_t>& file) {
    Image image;
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosTGA(file.data(), uint32_t(file.size()), image.width, image.height,
                                               image.bpp));
    image.pixels.resize(size_t(image.width) * image.height * image.bpp);
    EXPECT_TRUE(ImageUtils::DecompressTGA(file.data(), uint32_t(file.size()), image.width, image.height,
                                          image.pixels.data()));
    return image;
}

// Reads a little-endian 32-bit value: 86 08 00 00 (hex) gives 134 + 8 * 256 = 2182. The top byte
// is widened to unsigned before the shift, as a byte of 128 or more would otherwise reach the sign
// bit of an int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

class GameScreenshot : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        game = NewGame();
        ASSERT_TRUE(game->Run());
        ASSERT_NE(game->GetDefaultPlayer(), nullptr);
        target = new ShotTarget();
        kernel.SetMainRenderTarget(target);
        kernel.SetCacheCreateFileCallback(&Stored::CreateCacheFile, &cache);
        game->SetPlayerFileSaveCallback(&Stored::SavePlayerFile, &file);
        // Starting the game may leave events of its own; tests that look at the first event or
        // expect none need an empty list.
        Events().clear();
    }
    // The kernel lets go of the target and of the pointer to `cache` first, since both go away
    // with the fixture.
    void TearDown() override {
        kernel.SetMainRenderTarget(nullptr);
        kernel.SetCacheCreateFileCallback(nullptr, nullptr);
        target->Release();
        game->Release();
        GameFixture::TearDown();
    }
    // `name` must end in a TGA extension, as the stored bytes are decoded as TGA. Zero for both
    // sides keeps the size of the target.
    Image Shot(const char* name, uint16_t w = 0, uint16_t h = 0) {
        EXPECT_TRUE(game->TakeScreenshot(name, false, w, h)) << name;
        return DecodeTGA(file.bytes);
    }
    Game* game = nullptr;
    ShotTarget* target = nullptr;
    Stored file, cache;
};

// The cache callback stays installed, yet the texture variant fails as well. The empty event list
// shows that the target was not even copied.
TEST_F(GameScreenshot, WithoutAPlayerFileCallbackNothingIsCaptured) {
    game->SetPlayerFileSaveCallback(nullptr, nullptr);
    EXPECT_FALSE(game->TakeScreenshot("shot.tga", false, 0, 0));
    EXPECT_FALSE(game->TakeScreenshot("Tex", true, 0, 0));
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(cache.name.empty());
}

TEST_F(GameScreenshot, TheNameChoosesTheFormatAndTheStore) {
    ResourceFactory* factory = kernel.GetResourceFactory();
    // Registered before "Tex" is requested, so that the factory builds the recording texture.
    factory->SetCreateFunction(Resource::kTypeTexture, &ReloadedTexture::Create);
    Resource* tex = factory->GetResource(Resource::kTypeTexture, "Tex");
    ASSERT_NE(tex, nullptr);
    struct Case {
        const char* name;
        bool toTexture;
        bool result;
        const char* stored;  // the file's name, or the end of the cache file's name
        uint8_t magic;       // first byte: 'B' BMP, 0xFF JPEG, 0 TGA
        const char* reloaded;
    } cases[] = {
        {"shot.bmp", false, true, "shot.bmp", 'B', nullptr},
        {"shot.JPG", false, true, "shot.JPG", 0xFF, nullptr},
        {"shot.Tga", false, true, "shot.Tga", 0, nullptr},
        {"shot.png", false, false, nullptr, 0, nullptr},
        {"shot.jpeg", false, false, nullptr, 0, nullptr},
        {"shot", false, false, nullptr, 0, nullptr},
        {"Tex.png", true, false, nullptr, 0, nullptr},
        {"Tex.jpeg", true, true, "/Tex.jpeg.tga", 0, nullptr},  // not a loadable texture name
        {"Tex.tga", true, true, "/Tex.tga", 0, "load:Tex"},
        {"Tex", true, true, "/Tex.tga", 0, "load:Tex"},
        {"Other", true, true, "/Other.tga", 0, nullptr},  // no loaded texture: none reloaded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both stores start empty for each case, so a name left by an earlier case cannot pass for
        // a new one.
        file = Stored(), cache = Stored();
        Events().clear();
        EXPECT_EQ(game->TakeScreenshot(c.name, c.toTexture, 0, 0), c.result);
        Stored& store = c.toTexture ? cache : file;
        if (!c.stored) {
            EXPECT_TRUE(file.name.empty() && cache.name.empty());
            continue;
        }
        const std::string stored = c.stored;
        // Only the end of the name is compared, because cache names carry a leading part. Without
        // this check a shorter name would wrap the unsigned subtraction below and make substr
        // throw.
        ASSERT_GE(store.name.size(), stored.size());
        EXPECT_EQ(store.name.substr(store.name.size() - stored.size()), stored);
        ASSERT_FALSE(store.bytes.empty());
        // TGA has no signature at its start, so a magic of 0 selects the test of the image type in
        // byte 2 instead.
        if (c.magic) EXPECT_EQ(store.bytes[0], c.magic);
        else EXPECT_EQ(store.bytes[2], 10);  // run-length true-colour TGA
        // rfind with position 0 is a starts-with test. Looking at the last event also requires the
        // load to come after the capture.
        const bool reloaded = !Events().empty() && Events().back().rfind("load:", 0) == 0;
        EXPECT_EQ(reloaded ? Events().back() : std::string(), c.reloaded ? c.reloaded : "");
    }
    tex->Release();
}

// The names cover an absolute path, a parent folder at the start and further in, a backslash, a
// control character, a drive prefix and the empty name.
TEST_F(GameScreenshot, UnsafeNamesAreRefusedWithALogLine) {
    for (const char* name : {"/tmp/shot.bmp", "../shot.bmp", "saves/../../shot.bmp", "a\\shot.bmp",
                             "shot\x01.bmp", "C:shot.bmp", ""}) {
        SCOPED_TRACE(name);
        LogRecorder::Clear();
        EXPECT_FALSE(game->TakeScreenshot(name, false, 0, 0));
        EXPECT_FALSE(game->TakeScreenshot(name, true, 0, 0));
        EXPECT_TRUE(file.name.empty() && cache.name.empty());
        // At least one line for each of the two attempts above.
        EXPECT_GE(LogRecorder::Count("refused"), 2);
    }
    // A forward slash alone is no reason to refuse: a plain subfolder passes.
    EXPECT_TRUE(game->TakeScreenshot("saves/shot.bmp", false, 0, 0));
}

// 640 x 240 changes the height only and is stored at 640 x 480; a zero on either side also keeps
// the full size. 1280 x 960 shows that enlarging works too.
TEST_F(GameScreenshot, ResizingOnlyWhenBothSidesDiffer) {
    struct Case {
        uint16_t w, h;
        uint32_t storedW, storedH;
    } cases[] = {{320, 240, 320, 240}, {640, 240, 640, 480}, {0, 240, 640, 480}, {320, 0, 640, 480},
                 {0, 0, 640, 480},     {1280, 960, 1280, 960}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Image image = Shot("shot.tga", c.w, c.h);
        EXPECT_EQ(image.width, c.storedW);
        EXPECT_EQ(image.height, c.storedH);
    }
    // The capture is always the whole target.
    EXPECT_EQ(Events().front(), "copy:0,0,640x480 format 1");
}

TEST_F(GameScreenshot, RotationTurnsTheImage) {
    struct Case {
        int16_t degrees;
        uint32_t w, h;
        // The source pixel that lands at (x, y) of the stored image.
        std::function<std::pair<uint32_t, uint32_t>(uint32_t, uint32_t)> from;
    } cases[] = {
        {0, kW, kH, [](uint32_t x, uint32_t y) { return std::make_pair(x, y); }},
        {180, kW, kH, [](uint32_t x, uint32_t y) { return std::make_pair(kW - 1 - x, kH - 1 - y); }},
        // Row i, column j of the result is row (h - 1 - j), column i of the image
        // (rows counted as stored).
        {90, kH, kW, [](uint32_t x, uint32_t y) { return std::make_pair(y, kH - 1 - x); }},
        {-90, kH, kW, [](uint32_t x, uint32_t y) { return std::make_pair(kW - 1 - y, x); }},
    };
    // Each `from` is the inverse mapping, from a stored pixel back to its source. At 90 degrees
    // stored (0, 0) comes from source (0, 479), at -90 from (639, 0), and the two sides swap to
    // 480 x 640.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        TestGraphicsDevice::pLast->iRotation = c.degrees;
        const Image image = Shot("shot.tga");
        // The sizes must match before any pixel is read, because At() indexes with the decoded
        // width.
        ASSERT_EQ(image.width, c.w);
        ASSERT_EQ(image.height, c.h);
        // Steps of 37 and 41 sample the picture sparsely in both directions.
        for (uint32_t y = 0; y < c.h; y += 37)
            for (uint32_t x = 0; x < c.w; x += 41) {
                const auto [sx, sy] = c.from(x, y);
                const RGB want = target->Pixel(sx, sy), got = image.At(x, y);
                ASSERT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b) << x << "," << y;
            }
    }
}

TEST_F(GameScreenshot, BMPRowsArePaddedAndDecodeToTheSource) {
    // 101 pixels take 303 bytes, which BMP rounds up to a multiple of four, 304. Seven such rows
    // after 54 bytes of headers make 2182 bytes.
    ASSERT_TRUE(game->TakeScreenshot("odd.bmp", false, 101, 7));
    const std::vector<uint8_t>& bmp = file.bytes;
    ASSERT_EQ(bmp.size(), 54u + 304u * 7u);
    EXPECT_EQ(U32(bmp, 2), 54u + 304u * 7u);
    EXPECT_EQ(U32(bmp, 10), 54u);
    EXPECT_EQ(U32(bmp, 18), 101u);
    EXPECT_EQ(U32(bmp, 22), 7u);
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(U32(bmp, 34), 304u * 7u);
    // Byte 303 of each row is its single padding byte.
    for (uint32_t row = 0; row < 7; ++row) EXPECT_EQ(bmp[54 + row * 304 + 303], 0) << row;

    // Full size: blue, green, red from the bottom row up, as the source.
    ASSERT_TRUE(game->TakeScreenshot("full.bmp", false, 0, 0));
    // At full width a row is 640 * 3 = 1920 bytes, already a multiple of four, so no padding comes
    // into play here.
    std::vector<uint8_t> bgr(size_t(kW) * kH * 3);
    ASSERT_TRUE(ImageUtils::DecompressBMP(file.bytes.data(), uint32_t(file.bytes.size()), kW, kH, bgr.data()));
    for (uint32_t y = 0; y < kH; y += 13)
        for (uint32_t x = 0; x < kW; x += 11) {
            const uint8_t* p = &bgr[(size_t(kH - 1 - y) * kW + x) * 3];  // decoder: top row first
            const RGB want = target->Pixel(x, y);
            ASSERT_TRUE(p[0] == want.b && p[1] == want.g && p[2] == want.r) << x << "," << y;
        }
}

// TGA is lossless and is compared pixel by pixel, on a picture with runs and on one without. JPEG
// is lossy, so only its mean error on the smooth picture is bounded.
TEST_F(GameScreenshot, TGAAndJPEGDecodeToTheSource) {
    for (bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "noisy" : "smooth");
        target->noisy = noisy;
        const Image tga = Shot("shot.tga");
        ASSERT_EQ(tga.bpp, 3u);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const RGB want = target->Pixel(x, y), got = tga.At(x, y);
                ASSERT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b) << x << "," << y;
            }
    }
    target->noisy = false;
    ASSERT_TRUE(game->TakeScreenshot("shot.jpg", false, 0, 0));
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(file.bytes.data(), uint32_t(file.bytes.size()), kW, kH, rgb.data()));
    double squares = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const RGB want = target->Pixel(x, y);
            // The decoded JPEG rows line up with the source from the bottom row up, without the
            // flip that the BMP decoder needs.
            const uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
            for (int i = 0; i < 3; ++i) {
                const double d = double(p[i]) - (&want.r)[i];
                squares += d * d;
            }
        }
    const double mse = squares / (double(kW) * kH * 3);
    // This is the peak signal-to-noise ratio. More than 30 dB means a mean squared error below
    // 65025 / 1000, about 65, or roughly 8 levels per sample. The lower bound of 1e-9 avoids a
    // division by zero on a perfect match.
    EXPECT_GT(10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9)), 30.0);
}

TEST_F(GameScreenshot, AnOpenGLESCaptureKeepsItsAlpha) {
    // With this driver value the capture is requested in format 2, with four bytes per pixel
    // instead of three.
    TestGraphicsDevice::pLast->iDriver = 2;
    const Image tga = Shot("shot.tga");
    EXPECT_EQ(tga.bpp, 4u);
    EXPECT_EQ(Events().front(), "copy:0,0,640x480 format 2");
    ASSERT_TRUE(game->TakeScreenshot("shot.bmp", false, 0, 0));
    EXPECT_EQ(file.bytes[28], 32);
    // JPEG takes three components: the alpha is dropped first.
    ASSERT_TRUE(game->TakeScreenshot("shot.jpg", false, 0, 0));
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosJPG(file.bytes.data(), uint32_t(file.bytes.size()), w, h));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
}

TEST_F(GameScreenshot, SizeBounds) {
    LogRecorder::Clear();
    EXPECT_FALSE(game->TakeScreenshot("huge.tga", false, 65535, 65535));
    // One side over the limit is enough, even though the picture would have only 32770 pixels.
    EXPECT_FALSE(game->TakeScreenshot("huge.tga", false, 16385, 2));
    EXPECT_EQ(LogRecorder::Count("limited to 16384"), 2);
    EXPECT_TRUE(file.name.empty());
    // A tiny JPEG whose headers outweigh its pixels.
    ASSERT_TRUE(game->TakeScreenshot("tiny.jpg", false, 1, 1));
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(ImageUtils::ReadHeaderInfosJPG(file.bytes.data(), uint32_t(file.bytes.size()), w, h));
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    // A host that refuses the file: false.
    file.accept = false;
    EXPECT_FALSE(game->TakeScreenshot("shot.tga", false, 0, 0));
    // No render target: false.
    kernel.SetMainRenderTarget(nullptr);
    EXPECT_FALSE(game->TakeScreenshot("shot.tga", false, 0, 0));
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
