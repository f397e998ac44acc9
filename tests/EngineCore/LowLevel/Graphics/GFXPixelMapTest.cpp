// The pixel map resource: lock and upload, the record, saving to a texture
// through the host's cache, and the TGA and JPEG encoders checked by outside
// readers (a Python TGA reader, djpeg).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "tests/EngineCore/LowLevel/Graphics/PixelMapTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using PixelMapResource = PixelMapFixture;

// Builds the 16 bytes of a .pmp file: eight fixed bytes, then the reserved value, width and
// height, each low byte first. Record(0, 7, 9) ends in 0 0 0 0 7 0 9 0. The tests use it both as a
// file to load and as the expected result of a save.
std::vector<uint8_t> Record(uint32_t reserved, uint16_t width, uint16_t height) {
    std::vector<uint8_t> b = {3, 0, 0, 0, 'R', 'q', 'X', 1};
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(reserved >> (8 * i)));
    b.push_back(uint8_t(width));
    b.push_back(uint8_t(width >> 8));
    b.push_back(uint8_t(height));
    b.push_back(uint8_t(height >> 8));
    return b;
}

// A material holding a pixel map binds the map's own texture, in either slot
// that takes one; an emptied slot binds nothing.
TEST_F(PixelMapResource, MaterialBindsThePixelMapTexture) {
    MapRef map(NewMap());
    ASSERT_NE(map->GetTexture(), nullptr);
    GFXMaterial* material = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&material));
    material->SetBasePixelMap(map.p);
    material->SetEffectPixelMap(map.p);
    EXPECT_EQ(material->GetSlotKind(GFXMaterial::kSlotBase), GFXMaterial::kMapPixelMap);
    EXPECT_EQ(material->GetBaseMap(), map->GetTexture());
    EXPECT_EQ(material->GetEffectMap(), map->GetTexture());
    // Only the base slot is emptied; the material still holds the map in its effect slot until it
    // is released.
    material->SetBasePixelMap(nullptr);
    EXPECT_EQ(material->GetBaseMap(), nullptr);
    material->Release();
}

TEST_F(PixelMapResource, LockAndUpload) {
    // A new map refuses Lock; nothing draws on it.
    {
        MapRef map(NewMap());
        EXPECT_EQ(map->GetType(), Resource::kTypePixelMap);
        EXPECT_FALSE(map->Lock());
        // The lock was refused, so every call from here to Unlock has to do nothing: no pixel
        // memory appears and no call reaches the device.
        map->SetPixel(0, 0, GFXColor(0xFFFFFFFFu));
        map->DrawPoint(0, 0);
        map->DrawRectangle(0, 0, 5, 5);
        map->Unlock();
        EXPECT_EQ(map->GetPixels(), nullptr);
        EXPECT_TRUE(gpu.calls.empty());
    }
    // Load of 64 × 32: the first pair uploads the whole map once.
    WriteFile("Resources/PixelMaps/m.pmp", Record(0xDEADBEEF, 64, 32));
    MapRef map(static_cast<GFXPixelMap*>(factory->GetResource(Resource::kTypePixelMap, String("m"))));
    ASSERT_NE(map.p, nullptr);
    EXPECT_EQ(map->GetWidth(), 64);
    EXPECT_EQ(map->GetHeight(), 32);
    EXPECT_EQ(map->GetReserved(), 0xDEADBEEFu);
    EXPECT_EQ(map->GetTexture()->GetWidth(), 64);
    EXPECT_EQ(map->GetTexture()->GetHeight(), 32);
    // Nothing is drawn between this Lock and Unlock; the upload happens because a load leaves the
    // whole map marked as changed.
    ASSERT_TRUE(map->Lock());
    map->Unlock();
    auto updates = gpu.Named("UpdateTexture2D");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->width, 64u);
    EXPECT_EQ(updates[0]->height, 32u);
    // A second pair with no drawing uploads nothing.
    ASSERT_TRUE(map->Lock());
    map->Unlock();
    EXPECT_EQ(gpu.Named("UpdateTexture2D").size(), 1u);
    // One pixel, its bytes, its upload.
    ASSERT_TRUE(map->Lock());
    map->SetPixel(1, 2, GFXColor(17, 34, 51, 68));
    EXPECT_EQ(Pixel(*map, 1, 2), Bytes(17, 34, 51, 68));
    EXPECT_EQ(map->GetPixel(1, 2), GFXColor(17, 34, 51, 68));
    map->Unlock();
    // The list taken earlier predates this upload, so the calls are fetched again.
    updates = gpu.Named("UpdateTexture2D");
    ASSERT_EQ(updates.size(), 2u);
    // The offset counts from the map's first pixel in full rows of 64: (1 + 2 * 64) * 4 = 516. It
    // holds only if the recorded bytes start at pixel (0, 0) and keep the full row width, even
    // though a single pixel changed.
    EXPECT_EQ(std::vector<uint8_t>(updates[1]->bytes.begin() + (1 + 2 * 64) * 4,
                                   updates[1]->bytes.begin() + (1 + 2 * 64) * 4 + 4),
              (std::vector<uint8_t>{17, 34, 51, 68}));
    // Writes outside the map are ignored; reads there answer 0.
    ASSERT_TRUE(map->Lock());
    // x = 64 and y = 32 are the first values outside. Without a check on x itself, (64, 0) would
    // have index 64 and land on pixel (0, 1). These writes must not mark the map as changed
    // either, so the upload count stays at 2.
    map->SetPixel(64, 0, GFXColor(0xFFFFFFFFu));
    map->SetPixel(0, 32, GFXColor(0xFFFFFFFFu));
    map->SetPixel(65535, 65535, GFXColor(0xFFFFFFFFu));
    map->Unlock();
    EXPECT_EQ(gpu.Named("UpdateTexture2D").size(), 2u);
    EXPECT_EQ(map->GetPixel(64, 0), GFXColor());
    // A resized map reads all zeros, smaller or larger.
    for (uint16_t side : {16, 128}) {
        ASSERT_TRUE(map->Resize(side, side));
        bool zero = true;
        for (uint32_t i = 0; i < uint32_t(side) * side; ++i) zero = zero && map->GetPixels()[i] == 0;
        EXPECT_TRUE(zero) << side;
        ASSERT_TRUE(map->Lock());
        // The rectangle is larger than both sizes and has to be clipped. It also means the second
        // resize starts from a map that has been drawn on.
        map->DrawRectangle(0, 0, 200, 200);
        map->Unlock();
    }
    // After one load and two resizes a single device object is left, so each resize has to give up
    // the texture it replaces.
    EXPECT_EQ(gpu.live.size(), 1u);
}

TEST_F(PixelMapResource, SwapFlagFollowsTheDeviceFormat) {
    struct Case {
        uint8_t preferredRGBA;
        bool swap;
    };
    for (const Case& c : {Case{3, false}, Case{5, true}}) {
        SCOPED_TRACE(int(c.preferredRGBA));
        // Set before the map is made, so that the map and its texture are created under this
        // format.
        gpu.caps.preferredRGBAFormat = c.preferredRGBA;
        gpu.calls.clear();
        MapRef map(NewMap(4, 4, true));
        EXPECT_EQ(map->GetSwapFlag(), c.swap);
        map->SetPixel(1, 2, GFXColor(17, 34, 51, 68));
        map->Unlock();
        const auto updates = gpu.Named("UpdateTexture2D");
        ASSERT_EQ(updates.size(), 1u);
        const uint8_t* uploaded = updates[0]->bytes.data() + (1 + 2 * 4) * 4;
        // The exchange swaps the first and third byte of a pixel and leaves green and alpha in
        // place: 17, 34, 51, 68 becomes 51, 34, 17, 68.
        const std::vector<uint8_t> want = c.swap ? std::vector<uint8_t>{51, 34, 17, 68}
                                                 : std::vector<uint8_t>{17, 34, 51, 68};
        EXPECT_EQ(std::vector<uint8_t>(uploaded, uploaded + 4), want);
        // The map's own bytes stay red first.
        EXPECT_EQ(Pixel(*map, 1, 2), Bytes(17, 34, 51, 68));
    }
}

// A blue-first texture gets the whole map, exchanged, in bands of rows of at
// most 64 KB that cover it top to bottom; the conversion scratch is one band,
// not the whole map (4 MB for a 1024 x 1024 map).
TEST_F(PixelMapResource, SwappedUploadGoesInBandsOfRows) {
    struct Case {
        uint16_t width, height;
        std::vector<uint16_t> bandRows;
    };
    // Rows per band are 65536 / (width * 4), rounded down. Width 1000 has 4000 bytes a row, so 16
    // rows fit and 40 rows split into 16, 16 and 8. Width 4096 has 16384 bytes a row, so 4 fit and
    // 9 rows split into 4, 4 and 1.
    const Case cases[] = {{4, 4, {4}},
                          {333, 5, {5}},  // pixels not a multiple of four
                          {1000, 40, {16, 16, 8}},
                          {256, 128, {64, 64}},
                          {4096, 9, {4, 4, 1}}};
    gpu.caps.preferredRGBAFormat = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        gpu.calls.clear();
        MapRef map(NewMap(c.width, c.height, true));
        // The fixed seed gives the same pixels on each run; varied bytes make a missing or doubled
        // exchange show up.
        std::mt19937 random(7);
        for (uint16_t y = 0; y < c.height; ++y)
            for (uint16_t x = 0; x < c.width; ++x) map->SetPixel(x, y, GFXColor(uint32_t(random())));
        // Taken once the map exists, so its own pixels are not counted. The difference shows what
        // is still held after the unlock, which includes scratch kept for the next upload.
        const int64_t before = Memory::GetAllocSize();
        map->Unlock();
        EXPECT_LE(Memory::GetAllocSize() - before, 64 * 1024 + 4096);  // a band, and the array's bookkeeping
        const auto updates = gpu.Named("UpdateTexture2D");
        ASSERT_EQ(updates.size(), c.bandRows.size());
        // First row of the next expected band. Each band must start where the one before ended, so
        // together with the final check against the height this rules out gaps and overlaps.
        uint32_t top = 0;
        for (size_t b = 0; b < updates.size(); ++b) {
            EXPECT_EQ(updates[b]->x, 0u);
            EXPECT_EQ(updates[b]->y, top);
            EXPECT_EQ(updates[b]->width, c.width);
            EXPECT_EQ(updates[b]->height, c.bandRows[b]);
            const uint8_t* sent = updates[b]->bytes.data();
            bool swapped = true;
            for (uint32_t i = 0; i < uint32_t(c.width) * updates[b]->height; ++i) {
                const uint32_t p = map->GetPixels()[top * c.width + i];
                // The map keeps red in the low byte, the device wants blue first. A pixel
                // 0x01020304 has to be sent as 02 03 04 01.
                swapped = swapped && sent[4 * i] == uint8_t(p >> 16) && sent[4 * i + 1] == uint8_t(p >> 8) &&
                          sent[4 * i + 2] == uint8_t(p) && sent[4 * i + 3] == uint8_t(p >> 24);
            }
            EXPECT_TRUE(swapped) << "band " << b;
            top += updates[b]->height;
        }
        EXPECT_EQ(top, c.height);
        // A second unlock of the same map allocates nothing.
        ASSERT_TRUE(map->Lock());
        // Without a change the unlock would upload nothing, and the allocation check below would
        // pass without any conversion having run.
        map->SetPixel(0, 0, GFXColor(0x01020304u));
        const int64_t count = Memory::GetAllocCount();
        map->Unlock();
        EXPECT_EQ(Memory::GetAllocCount(), count);
    }
}

TEST_F(PixelMapResource, SaveWritesTheSizeOnly) {
    MapRef map(static_cast<GFXPixelMap*>(factory->CreatePersistantResource(Resource::kTypePixelMap, String("s"))));
    ASSERT_NE(map.p, nullptr);
    ASSERT_TRUE(map->Resize(7, 9));
    (void)std::system(("mkdir -p '" + workDir + "Resources/PixelMaps'").c_str());
    ASSERT_TRUE(map->Save()) << (log.Lines().empty() ? "" : log.Lines().back());
    const std::vector<uint8_t> bytes = ReadFile(workDir + "Resources/PixelMaps/s.pmp");
    // The file holds no pixels, and the reserved value is 0 because this map was never loaded from
    // a record.
    EXPECT_EQ(bytes, Record(0, 7, 9));

    MapRef again(static_cast<GFXPixelMap*>(factory->CreatePersistantResource(Resource::kTypePixelMap, String("s"), false)));
    ASSERT_TRUE(again->Load());
    EXPECT_EQ(again->GetWidth(), 7);
    EXPECT_EQ(again->GetHeight(), 9);
    uint16_t l, t, r, b;
    // Right and bottom are exclusive: a fully changed 7 x 9 map gives 0, 0, 7, 9. After a load the
    // whole map waits for upload.
    again->GetChangedArea(l, t, r, b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(b, 9);
    // Reload makes a new texture first and loads again.
    GFXTexture* before = again->GetTexture();
    (void)before;
    ASSERT_TRUE(again->Reload());
    EXPECT_EQ(again->GetTexture()->GetWidth(), 7);
    // A cut record is refused, keeping the size.
    std::vector<uint8_t> cut = Record(0, 3, 3);
    // Drops the last of the 16 bytes, the high byte of the height. The width 3 can still be read,
    // yet the map must keep 7, so a load may apply the size only after the whole record has been
    // read.
    cut.resize(cut.size() - 1);
    WriteFile("Resources/PixelMaps/s.pmp", cut);
    EXPECT_FALSE(again->Load());
    EXPECT_EQ(again->GetWidth(), 7);
    EXPECT_TRUE((log.Count("cut short") > 0));
}

// What the host's cache received.
struct CacheRecord {
    // Both lists grow by one entry per call, so equal indexes belong to the same file.
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> contents;
    // Matches the kernel's callback form. The data pointer is the one given at registration, which
    // lets a static function fill the current case's record. The bytes are copied so that the test
    // can examine them after the save has finished.
    static bool Create(const String& name, const Buffer& contents, void* data) {
        CacheRecord* self = static_cast<CacheRecord*>(data);
        self->names.push_back(name.GetBuffer());
        self->contents.emplace_back(contents.GetData(), contents.GetData() + contents.GetSize());
        return true;
    }
};

TEST_F(PixelMapResource, SaveToTexture) {
    // A loaded texture "Shots/a", whose reload the device sees as a new texture.
    std::vector<uint8_t> tga(ImageUtils::CompressTGABound(2, 2, 4, false));
    const uint8_t texels[16] = {};
    // Goes in as the room available in the array and comes back as the bytes written, to which the
    // array is then cut.
    uint32_t size = uint32_t(tga.size());
    ASSERT_TRUE(ImageUtils::CompressTGA(2, 2, 4, texels, tga.data(), size, false, false));
    tga.resize(size);
    WriteFile("Shots/Resources/Textures/a.tga", tga);
    // Texture files are read by the installed readers; this one makes a 2 × 2 texture.
    struct Reader {
        static bool Read(GFXTexture& t, const String&) { return t.CreateColor32(2, 2, 0, 0, nullptr, 0, false); }
    };
    // The reader table is shared by all textures, so the installed reader is kept here and put
    // back at the end of the test.
    const GFXTexture::FileReader previousReader = GFXTexture::GetFileReader(GFXTexture::kFileTGA);
    GFXTexture::SetFileReader(GFXTexture::kFileTGA, &Reader::Read);
    // This reference keeps "Shots/a" loaded through all cases; it is the texture that a save under
    // that name has to reload.
    Resource* texture = factory->GetResource(Resource::kTypeTexture, String("Shots/a"));
    ASSERT_NE(texture, nullptr);

    struct Case {
        const char* name;
        bool callback;
        bool ok;
        const char* handed;  // ends the cache name; null: no cache call
        bool jpeg;
        bool reload;
        bool warning;
    };
    // The extension picks the encoder in either letter case, and a name without one becomes a
    // .tga. "Shots/b" is not loaded, so nothing is reloaded. A .png is refused silently, while a
    // leading "/" or ".." also logs a warning. With no callback the map is still encoded, but the
    // save fails.
    const Case cases[] = {
        {"Shots/a.JPG", true, true, "Shots/a.JPG", true, true, false},
        {"Shots/a", true, true, "Shots/a.tga", false, true, false},
        {"Shots/b", true, true, "Shots/b.tga", false, false, false},
        {"a.png", true, false, nullptr, false, false, false},
        {"../a", true, false, nullptr, false, false, true},
        {"/a", true, false, nullptr, false, false, true},
        {"Shots/a", false, false, nullptr, false, false, false},
    };
    Kernel& kernel = *Kernel::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheRecord cache;
        // The record lives for one pass of the loop, so the kernel's pointer to it is replaced on
        // each pass and cleared after the last.
        kernel.SetCacheCreateFileCallback(c.callback ? &CacheRecord::Create : nullptr, &cache);
        MapRef map(NewMap(8, 4));  // the whole map is pending: an encode uploads it
        // Cleared after the map is made, so that a texture creation counted below can only come
        // from a reload.
        gpu.calls.clear();
        log.Lines().clear();
        EXPECT_EQ(map->SaveToTexture(String(c.name), 0, 0), c.ok);
        // Encoding flushes the pending pixels first, so an upload shows that the encoder was
        // reached. Refused names must be turned down before that.
        const bool encoded = !gpu.Named("UpdateTexture2D").empty();
        EXPECT_EQ(encoded, c.handed != nullptr || !c.callback);
        if (c.handed) {
            ASSERT_EQ(cache.names.size(), 1u);
            const std::string& got = cache.names[0];
            const std::string want = c.handed;
            // Only the end is compared, as the cache name may carry a path in front. The min keeps
            // the start position from wrapping below zero when the name received is shorter than
            // expected.
            EXPECT_EQ(got.substr(got.size() - std::min(got.size(), want.size())), want);
            const std::vector<uint8_t>& bytes = cache.contents[0];
            // 18 bytes is the size of a TGA header, so there has to be data after it.
            ASSERT_GT(bytes.size(), 18u);
            if (c.jpeg) {
                // FF D8 is the marker that opens every JPEG stream.
                EXPECT_EQ(bytes[0], 0xFF);
                EXPECT_EQ(bytes[1], 0xD8);
            } else {
                // Byte 2 of a TGA header is the image type; 10 means run-length encoded true
                // colour.
                EXPECT_EQ(bytes[2], 10);
            }
        } else {
            EXPECT_TRUE(cache.names.empty());
        }
        EXPECT_EQ(gpu.Named("CreateTexture2D").size(), c.reload ? 1u : 0u);
        EXPECT_EQ(!log.Lines().empty(), c.warning);
    }
    kernel.SetCacheCreateFileCallback(nullptr, nullptr);
    texture->Release();
    GFXTexture::SetFileReader(GFXTexture::kFileTGA, previousReader);
}

// A gradient map: red x, green y, blue x + y, alpha 255 - x.
void FillGradient(GFXPixelMap& map) {
    // Values wrap at 256, so red starts over at x = 64. On the 64 x 48 map the largest are red
    // 252, green 188 and blue 220: nothing wraps, and the picture stays smooth enough for the JPEG
    // quality check.
    for (uint16_t y = 0; y < map.GetHeight(); ++y)
        for (uint16_t x = 0; x < map.GetWidth(); ++x)
            map.SetPixel(x, y, GFXColor(uint8_t(x * 4), uint8_t(y * 4), uint8_t(x * 2 + y * 2), uint8_t(255 - x)));
}

TEST_F(PixelMapResource, TGAReadsBackThroughAPythonReader) {
    struct Case {
        uint16_t width, height;
        bool noise;
    };
    // Covers a single pixel, a smooth picture, and noise, where equal neighbours are rare and
    // run-length coding gains almost nothing.
    for (const Case& c : {Case{1, 1, false}, Case{40, 24, false}, Case{256, 256, true}}) {
        SCOPED_TRACE(std::to_string(c.width));
        MapRef map(NewMap(c.width, c.height, true));
        std::mt19937 random(5);
        if (c.noise) {
            for (uint16_t y = 0; y < c.height; ++y)
                for (uint16_t x = 0; x < c.width; ++x) map->SetPixel(x, y, GFXColor(uint32_t(random())));
        } else {
            FillGradient(*map);
        }
        map->Unlock();
        Buffer buffer;
        ASSERT_TRUE(buffer.AddData(3, "abc"));  // the encoder appends
        ASSERT_TRUE(map->EncodeToTGA(buffer));
        EXPECT_EQ(std::memcmp(buffer.GetData(), "abc", 3), 0);
        const std::string tgaPath = workDir + "map.tga", rawPath = workDir + "map.raw";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the reader starts. The three bytes of "abc" are skipped.
        std::ofstream(tgaPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(buffer.GetData()) + 3, buffer.GetSize() - 3);
        const std::string command = "python3 '" TVX_SOURCE_DIR "/tests/EngineCore/LowLevel/Graphics/read_tga.py' '" +
                                    tgaPath + "' '" + rawPath + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::vector<uint8_t> raw = ReadFile(rawPath);
        ASSERT_EQ(raw.size(), size_t(c.width) * c.height * 4);
        // TGA is lossless, so all four channels, alpha included, must match the map's memory in
        // the same row order.
        EXPECT_EQ(std::memcmp(raw.data(), map->GetPixels(), raw.size()), 0);
    }
}

TEST_F(PixelMapResource, JPEGDecodesThroughDjpeg) {
    struct Case {
        uint16_t width, height;
        bool checkQuality;
    };
    for (const Case& c : {Case{1, 1, false}, Case{64, 48, true}, Case{256, 256, false}}) {
        SCOPED_TRACE(std::to_string(c.width));
        MapRef map(NewMap(c.width, c.height, true));
        FillGradient(*map);
        map->Unlock();
        Buffer buffer;
        ASSERT_TRUE(map->EncodeToJPG(buffer));
        const std::string jpgPath = workDir + "map.jpg", ppmPath = workDir + "map.ppm";
        std::ofstream(jpgPath, std::ios::binary).write(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
        ASSERT_EQ(std::system(("djpeg -pnm -outfile '" + ppmPath + "' '" + jpgPath + "'").c_str()), 0);
        const std::vector<uint8_t> ppm = ReadFile(ppmPath);
        // "P6\n<w> <h>\n255\n" then rows, top first.
        unsigned w = 0, h = 0, maxValue = 0;
        int header = 0;
        // %n stores how many characters were read but does not count as a result, hence 3. One
        // whitespace byte follows the maximum value, so the pixels start at header + 1.
        ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %u %u %u%n", &w, &h, &maxValue, &header), 3);
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        const uint8_t* rgb = ppm.data() + header + 1;
        ASSERT_GE(ppm.size(), size_t(header + 1) + size_t(w) * h * 3);
        if (!c.checkQuality) continue;
        double squared = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The map's row 0 is the bottom of the picture.
                const uint32_t p = Pixel(*map, x, h - 1 - y);
                // Red, green and blue only; a JPEG carries no alpha.
                for (int k = 0; k < 3; ++k) {
                    const double d = double(rgb[(y * w + x) * 3 + k]) - double((p >> (8 * k)) & 0xFF);
                    squared += d * d;
                }
            }
        const double mse = squared / (double(w) * h * 3);
        // 99 stands in for a perfect match, where the division would be by zero. The limit of 30
        // dB corresponds to a mean squared error of about 65, or roughly 8 steps per channel.
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GT(psnr, 30.0);
    }
}

TEST_F(PixelMapResource, EncodingUnlocksAndUploadsALockedMap) {
    for (bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "jpeg" : "tga");
        MapRef map(NewMap(8, 8, true));
        // Flushes the upload a new map has pending, so that the single upload counted below
        // belongs to the encoder.
        map->Unlock();
        gpu.calls.clear();
        ASSERT_TRUE(map->Lock());
        map->SetPixel(3, 3, GFXColor(0xFF0000FFu));
        Buffer buffer;
        // The map is still locked with one changed pixel. The encoder has to unlock it itself,
        // which sends that pixel to the device.
        ASSERT_TRUE(jpeg ? map->EncodeToJPG(buffer) : map->EncodeToTGA(buffer));
        EXPECT_FALSE(map->IsLocked());
        EXPECT_EQ(gpu.Named("UpdateTexture2D").size(), 1u);
    }
    // A map without a size encodes nothing and leaves the buffer alone.
    MapRef empty(NewMap());
    Buffer buffer;
    EXPECT_FALSE(empty->EncodeToTGA(buffer));
    EXPECT_FALSE(empty->EncodeToJPG(buffer));
    EXPECT_EQ(buffer.GetSize(), 0u);
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
