// The texture file readers against the recording device: DDS and DDZ, TGA, JPEG
// (with its decoder thread and the pending list) and PVR, on the fixtures that
// test_texture_files.py builds from the file layouts, and the search order over
// real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureFiles.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordedLog;
using Testing::RecordingHardwareObjects;

// Feeds good and damaged texture files to GFXTexture and checks the resulting format, size, level
// count, log lines and the uploads that a recording device keeps in its calls list. A test sets
// the device's caps first, then creates a TextureHolder and loads, because the caps decide whether
// blocks are kept, expanded or refused. DDS, TGA and PVR files are finished when CreateFromFile
// returns; a JPEG is only started there and is completed by flushing the factory's pending list.
// The last fixture loads by name instead of by path, to see which of several candidate files is
// chosen.
const std::string kReadersData = std::string(TVX_SOURCE_DIR) + "/tests/data/textures/";

// A file that can't be opened gives an empty vector, so callers that index or slice the result
// depend on the fixture being there.
std::vector<uint8_t> ReadReadersFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Counts lines and not occurrences: the comparison adds 0 or 1 per line, so a line holding the
// text twice still counts once.
int CountReadersLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : RecordedLog::Lines()) n += line.find(text) != std::string::npos;
    return n;
}

// Owns one reference and releases it at the end of the scope. Locals are destroyed in reverse
// order, so a holder is declared after the recording device and its texture goes while that device
// still exists.
struct TextureHolder {
    GFXTexture* t = nullptr;
    TextureHolder() { EXPECT_TRUE(GFXTexture::CreateEmpty(&t)); }
    ~TextureHolder() {
        if (t) t->Release();
    }
    GFXTexture* operator->() { return t; }
};

// ---------------------------------------------------------------- DDS and DDZ

TEST(GFXTextureDDS, FixturesFromTheHeaderTable) {
    struct Case {
        const char* file;
        bool s3tc;
        bool ok;
        // Both stay 0 for a refused file, since a failed load must leave the texture without a
        // format or levels.
        uint8_t format, levels;
        const char* warning;  // expected, or null for none of the reader's own
    };
    // The same file can appear twice with a different s3tc value. With S3TC dxt1.dds keeps its
    // blocks as format 11; without it the blocks are expanded to format 1, while dxt3.dds goes
    // from 12 to 3. The five levels survive in both cases. The 4x4 file is the one row that both
    // warns and loads.
    const Case cases[] = {
        {"rgb24.dds", true, true, 1, 1, nullptr},
        {"rgba32.dds", true, true, 3, 1, nullptr},
        {"rgb24.ddz", true, true, 1, 1, nullptr},
        {"alpha24.dds", true, false, 0, 0, "doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !"},
        {"rgb32.dds", true, false, 0, 0, "doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !"},
        {"dxt1.dds", true, true, 11, 5, nullptr},
        {"dxt3.dds", true, true, 12, 5, nullptr},
        {"dxt5.dds", true, true, 13, 5, nullptr},
        {"dxt5.ddz", true, true, 13, 5, nullptr},
        {"dxt1.dds", false, true, 1, 5, nullptr},
        {"dxt3.dds", false, true, 3, 5, nullptr},
        {"dxt5.ddz", false, true, 3, 5, nullptr},
        {"dxt1_4x4.dds", true, true, 11, 1, "has a width and/or height smaller than 8, this may crash on some systems"},
        {"mips0.dds", true, true, 1, 1, nullptr},
        {"mips255.dds", true, true, 11, 5, nullptr},
        {"big_stream.ddz", true, false, 0, 0, nullptr},
        {"small_pitch.dds", true, false, 0, 0, "is truncated"},
        {"cut.dds", true, false, 0, 0, "is truncated"},
        {"cut_stream.ddz", true, false, 0, 0, "is truncated"},
        {"zero_width.dds", true, false, 0, 0, "is truncated"},
        {"bad_tag.dds", true, false, 0, 0, "doesn't appear to be a valid .dds file !"},
        {"short.dds", true, false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.s3tc ? " with S3TC" : " without S3TC"));
        RecordingHardwareObjects device;
        // Has to be set before CreateFromFile, which picks between keeping and expanding the
        // blocks from it.
        device.caps.s3tc = c.s3tc;
        TextureHolder tex;
        RecordedLog log;
        EXPECT_EQ(tex->CreateFromFile(String((kReadersData + c.file).c_str())), c.ok);
        // A null warning bans just the three phrases of the reader itself. Other log lines may
        // still appear, so a file such as big_stream.ddz can be refused with a message from
        // elsewhere.
        if (c.warning)
            EXPECT_EQ(CountReadersLines(c.warning), 1);
        else
            for (const char* text : {"is truncated", "doesn't appear", "smaller than 8"})
                EXPECT_EQ(CountReadersLines(text), 0) << text;
        EXPECT_EQ(tex->GetFormat(), c.format);
        EXPECT_EQ(tex->GetMipLevelCount(), c.levels);
        if (!c.ok) {
            // A refusal has to come before any upload, so that no half-made texture is left on the
            // device.
            EXPECT_TRUE(device.calls.empty());
            continue;
        }
        // The whole chain travels in one create call: dxt1.dds gives a single entry with mipCount
        // 5, not five entries.
        ASSERT_EQ(device.calls.size(), 1u);
        EXPECT_EQ(device.calls[0].mipCount, c.levels);
    }
}

TEST(GFXTextureDDS, BytesArriveRedFirstAndBlocksUnchanged) {
    RecordingHardwareObjects device;
    device.caps.s3tc = true;
    // Without mipmaps the recorded bytes are expected to hold the base level alone, which is what
    // the comparison below is sized for.
    device.caps.mipmaps = false;
    struct Case {
        const char* file;
        uint32_t texel;  // 0: blocks
    };
    for (Case c : {Case{"rgb24.dds", 3}, Case{"rgba32.dds", 4}, Case{"rgb24.ddz", 3}}) {
        SCOPED_TRACE(c.file);
        device.calls.clear();
        TextureHolder tex;
        ASSERT_TRUE(tex->CreateFromFile(String((kReadersData + c.file).c_str())));
        // The stored pixels (the same pattern in both RGB files) with B and R exchanged.
        const std::vector<uint8_t> stored = ReadReadersFile(kReadersData + (c.texel == 3 ? "rgb24.dds" : "rgba32.dds"));
        // Pixels start after 128 bytes: the 4-byte tag and the 124-byte DDS header. The image has
        // 64 pixels, so 192 bytes are taken for RGB and 256 for RGBA. The .ddz case borrows the
        // pixels of rgb24.dds, because its own bytes are packed.
        std::vector<uint8_t> expected(stored.begin() + 128, stored.begin() + 128 + 64 * c.texel);
        // Exchanges the first and third byte of each pixel; green, and alpha at offset 3 when
        // there is one, stay in place.
        for (size_t i = 0; i < expected.size(); i += c.texel) std::swap(expected[i], expected[i + 2]);
        EXPECT_EQ(device.calls.at(0).bytes, expected);
    }
    // DXT levels reach the device as stored.
    device.calls.clear();
    TextureHolder tex;
    ASSERT_TRUE(tex->CreateFromFile(String((kReadersData + "dxt1.dds").c_str())));
    // Data format 11 shows that the upload was announced as DXT1 blocks and not as expanded
    // pixels.
    EXPECT_EQ(device.calls.at(0).dataFormat, 11);
}

// ---------------------------------------------------------------- TGA

std::vector<uint8_t> LoadTGA(RecordingHardwareObjects& device, const char* file, bool* ok = nullptr) {
    // Without this, calls[0] could be the upload of a file loaded earlier with the same device.
    device.calls.clear();
    TextureHolder tex;
    const bool loaded = tex->CreateFromFile(String((kReadersData + file).c_str()));
    if (ok) *ok = loaded;
    // A refused file gives an empty vector, so a caller comparing two results has to check the
    // size of one of them first.
    return loaded && !device.calls.empty() ? device.calls[0].bytes : std::vector<uint8_t>();
}

TEST(GFXTextureTGA, SizesOrientationsAndRefusals) {
    struct Case {
        const char* file;
        bool ok;
        uint16_t width, height;
        uint8_t format;
        const char* warning;
    };
    // A side that isn't a power of two is reduced, not refused: 100x50 becomes 64x32, with a
    // warning. An internal offset also just warns, and the file still loads. The refused rows
    // expect zero size and format.
    const Case cases[] = {
        {"straight.tga", true, 256, 128, 1, nullptr},
        {"resized.tga", true, 64, 32, 1, "Bad texture size (100x50)"},
        {"rgba32.tga", true, 32, 16, 3, nullptr},
        {"rle32.tga", true, 4, 2, 3, nullptr},
        {"origin.tga", true, 4, 4, 1, "TGA internal offset not supported, image wil be incorrect"},
        {"color_map.tga", false, 0, 0, 0, "Unknown image format"},
        {"depth16.tga", false, 0, 0, 0, "Unknown image format"},
        {"cut_rle.tga", false, 0, 0, 0, "Unknown image format"},
        {"cut_raw.tga", false, 0, 0, 0, "Unknown image format"},
        {"empty.tga", false, 0, 0, 0, "Null size image file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingHardwareObjects device;
        TextureHolder tex;
        RecordedLog log;
        EXPECT_EQ(tex->CreateFromFile(String((kReadersData + c.file).c_str())), c.ok);
        if (c.warning) EXPECT_EQ(CountReadersLines(c.warning), 1);
        // Stricter than the DDS test: with no expected warning the log has to be completely empty.
        if (!c.warning) EXPECT_TRUE(RecordedLog::Lines().empty());
        EXPECT_EQ(tex->GetWidth(), c.width);
        EXPECT_EQ(tex->GetHeight(), c.height);
        EXPECT_EQ(tex->GetFormat(), c.format);
        if (c.ok) {
            // A full chain: log2 of the larger side, plus one.
            uint32_t levels = 1;
            // For 256x128 the side is halved eight times before it reaches 1, giving 9 levels; 4x2
            // gives 3.
            for (uint32_t s = std::max(c.width, c.height); s > 1; s >>= 1) ++levels;
            EXPECT_EQ(tex->GetMipLevelCount(), levels);
        }
        if (!c.ok) EXPECT_TRUE(device.calls.empty());
    }
}

TEST(GFXTextureTGA, DecodedPixels) {
    RecordingHardwareObjects device;
    // The comparisons below expect the base level alone, so the mip chain is switched off for the
    // whole test.
    device.caps.mipmaps = false;
    // The straight image arrives R,G,B in its stored (bottom-first) order.
    {
        const std::vector<uint8_t> file = ReadReadersFile(kReadersData + "straight.tga");
        // The pixels follow the 18-byte TGA header directly, which holds for a file with no image
        // ID and no colour map.
        std::vector<uint8_t> expected(file.begin() + 18, file.end());
        for (size_t i = 0; i < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
        EXPECT_EQ(LoadTGA(device, "straight.tga"), expected);
    }
    // Top-first and bottom-first files of one picture give the same texture.
    {
        const std::vector<uint8_t> top = LoadTGA(device, "top_first.tga");
        // Two failed loads would both give empty vectors and compare equal, so the size is pinned
        // to 8 * 4 pixels of 4 bytes first.
        ASSERT_EQ(top.size(), 8u * 4 * 4);
        EXPECT_EQ(top, LoadTGA(device, "bottom_first.tga"));
    }
    // A run of six on a 4-wide image fills row 0 and the start of row 1.
    {
        const std::vector<uint8_t> run = LoadTGA(device, "run_across_rows.tga");
        std::vector<uint8_t> expected;
        // The six equal pixels take up the four of row 0 and two of row 1; the two literal pixels
        // after them complete row 1, for 24 bytes in all. A decoder that ended runs at a row's
        // edge would fail here.
        for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {30, 20, 10});
        expected.insert(expected.end(), {3, 2, 1, 6, 5, 4});
        EXPECT_EQ(run, expected);
    }
    // The resized image is the box-filtered decode.
    {
        const std::vector<uint8_t> file = ReadReadersFile(kReadersData + "resized.tga");
        std::vector<uint8_t> full(100 * 50 * 3), small(64 * 32 * 3);
        // Rebuilds the expected result with the same two steps, a decode to 100x50 (15000 bytes)
        // and a resample to 64x32 (6144 bytes), so this checks how the reader joins them and not
        // the filter itself.
        ASSERT_TRUE(ImageUtils::DecompressTGA(file.data(), uint32_t(file.size()), 100, 50, full.data()));
        ImageUtils::Resample(100, 50, 3, full.data(), 64, 32, small.data(), 100);
        EXPECT_EQ(LoadTGA(device, "resized.tga"), small);
    }
}

// Uncompressed 32-bit files take the reader's own exchange of red and blue: its
// pixels, and its refusals with their log lines, are the general decoder's, for
// widths around the eight pixels of a step, both row orders, an image ID and
// pixel data that ends early.
TEST(GFXTextureTGA, RawThirtyTwoBitDecodeMatchesTheImageUtilities) {
    struct Case {
        uint16_t width, height;
        uint8_t descriptor, idLength;
        uint32_t cut;  // pixel bytes left out at the end
    };
    // Widths 1, 3, 5 and 7 are shorter than one step of eight, 8 and 64 are whole steps, and 9 and
    // 33 leave one pixel over. Descriptor 0x28 adds the top-first bit 0x20 to the 8 alpha bits of
    // 0x08. The last two rows cut 1 and 4 bytes from 60 bytes of pixels.
    const Case cases[] = {
        {1, 1, 0x08, 0, 0},  {3, 2, 0x08, 0, 0},  {7, 3, 0x28, 0, 0},  {8, 4, 0x08, 5, 0},
        {9, 5, 0x28, 3, 0},  {33, 7, 0x08, 0, 0}, {33, 7, 0x28, 1, 0}, {64, 2, 0x28, 0, 0},
        {5, 3, 0x08, 0, 1},  {5, 3, 0x28, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " descriptor " << int(c.descriptor)
                                        << " id " << int(c.idLength) << " cut " << c.cut);
        std::vector<uint8_t> file(18, 0);
        file[0] = c.idLength;
        // Type 2 is uncompressed true colour, which together with the depth of 32 below selects
        // the reader's own path.
        file[2] = 2;
        // TGA stores sizes low byte first, so each 16-bit value is split into two bytes by hand.
        file[12] = uint8_t(c.width), file[13] = uint8_t(c.width >> 8);
        file[14] = uint8_t(c.height), file[15] = uint8_t(c.height >> 8);
        file[16] = 32;
        file[17] = c.descriptor;
        const size_t pixelBytes = size_t(c.width) * c.height * 4;
        // The ID bytes come first and share the pattern with the pixels, so a decoder that forgot
        // to skip them would give shifted pixels. Neighbouring bytes differ (0, 7, 14, 21, 28,
        // 36), which makes a wrong channel order visible. For 5x3 with ID length 2 and cut 4 this
        // adds 2 + 60 - 4 = 58 bytes.
        for (size_t i = 0; i < c.idLength + pixelBytes - c.cut; ++i) file.push_back(uint8_t(i * 7 + i / 5));
        GFXTexture_TGAHeader header;
        // The header must read well even for the cut files, so that the refusal tested below comes
        // from the decoders.
        ASSERT_TRUE(header.Read(file.data(), uint32_t(file.size())));
        // Both buffers start with the same filler, so a pixel that just one of the decoders leaves
        // unwritten shows up as a difference.
        std::vector<uint8_t> general(pixelBytes, 0xAB), reader(pixelBytes, 0xAB);
        std::vector<std::string> generalLines, readerLines;
        {
            RecordedLog log;
            const bool ok = ImageUtils::DecompressTGA(file.data(), uint32_t(file.size()), c.width, c.height,
                                                      general.data());
            EXPECT_EQ(ok, c.cut == 0);
            generalLines = RecordedLog::Lines();
        }
        {
            RecordedLog log;
            EXPECT_EQ(GFXTexture_DecodeTGA(reader.data(), file.data(), uint32_t(file.size()), header), c.cut == 0);
            readerLines = RecordedLog::Lines();
        }
        EXPECT_EQ(readerLines, generalLines);
        // After a refusal the buffers aren't compared: how much was written before the failure is
        // left open.
        if (c.cut == 0) EXPECT_EQ(reader, general);
    }
}

TEST(GFXTextureTGA, CompressionOnUploadAndDeviceLimits) {
    RecordingHardwareObjects device;
    device.caps.s3tc = true;
    device.caps.compressOnUpload = true;
    // Upload compression follows the alpha channel: the RGB file ends as format 11, the RGBA file
    // as 13.
    for (auto c : {std::make_pair("straight.tga", 11), std::make_pair("rgba32.tga", 13)}) {
        TextureHolder tex;
        ASSERT_TRUE(tex->CreateFromFile(String((kReadersData + c.first).c_str())));
        EXPECT_EQ(tex->GetFormat(), c.second) << c.first;
    }
    // Beyond the device's side limit: refused silently, nothing created.
    device.caps.maxTextureSize = 128;
    // Drops the uploads of the loop above, so that the final check for an empty list speaks for
    // the refused file alone. That file is 256 wide against a limit of 128.
    device.calls.clear();
    TextureHolder tex;
    RecordedLog log;
    EXPECT_FALSE(tex->CreateFromFile(String((kReadersData + "straight.tga").c_str())));
    EXPECT_TRUE(RecordedLog::Lines().empty());
    EXPECT_TRUE(device.calls.empty());
}

// ---------------------------------------------------------------- JPEG

class GFXTextureJPG : public ::testing::Test {
protected:
    // The factory is made current because JPEG loads register on its pending list until their
    // decode is taken over by a flush.
    void SetUp() override {
        char pattern[] = "/tmp/tvx-jpg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
        ResourceContext::SetFactory(&factory);
    }
    // Pending loads are drained before the factory is detached, so no decode is still waiting on
    // it when the directory and the factory go. Unlike FlushAll, this wait has no limit.
    void TearDown() override {
        while (factory.FlushPendingResources() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ResourceContext::SetFactory(nullptr);
        (void)std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Makes an RGB JPEG of the asked size from a repeating byte pattern.
    std::string WriteJPEG(const char* name, uint32_t w, uint32_t h) {
        std::vector<uint8_t> pixels(size_t(w) * h * 3);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 / 3);
        std::vector<uint8_t> out(pixels.size() + 4096);
        // Goes in as the capacity of the buffer and comes back as the length written, to which the
        // vector is then cut. The extra 4096 bytes leave room for headers when the image is tiny.
        uint32_t size = uint32_t(out.size());
        EXPECT_TRUE(ImageUtils::CompressJPG(w, h, 3, pixels.data(), out.data(), size, 90, false));
        out.resize(size);
        return WriteFile(name, out);
    }
    std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
    // Flushes until nothing is pending (bounded).
    void FlushAll() {
        // Up to 2000 passes of 2 ms, roughly four seconds. Running out isn't reported here, so
        // callers check the pending count themselves.
        for (int i = 0; i < 2000 && factory.FlushPendingResources() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ResourceFactory factory;
    std::string dir;
};

TEST_F(GFXTextureJPG, DecodesOnAThreadAndFinishesAtAFlush) {
    RecordingHardwareObjects device;
    const std::string path = WriteJPEG("photo.jpg", 300, 200);
    TextureHolder tex;
    ASSERT_TRUE(tex->CreateFromFile(String(path.c_str())));
    // Between the load and the flush the texture has no format, no device handle and no upload.
    // These checks don't wait for the thread, so they need the texture to count as decoding until
    // a flush takes the result.
    EXPECT_EQ(tex->GetFormat(), 0);
    EXPECT_EQ(tex->GetDeviceHandle(), 0u);
    EXPECT_TRUE(tex->IsDecoding());
    EXPECT_EQ(factory.GetPendingResourceCount(), 1u);
    EXPECT_TRUE(device.calls.empty());
    FlushAll();
    EXPECT_EQ(factory.GetPendingResourceCount(), 0u);
    EXPECT_FALSE(tex->IsDecoding());
    // 300x200 is reduced to the powers of two below it, 256x128, and the larger side gives 8 + 1 =
    // 9 levels.
    EXPECT_EQ(tex->GetWidth(), 256);
    EXPECT_EQ(tex->GetHeight(), 128);
    EXPECT_EQ(tex->GetFormat(), 1);
    EXPECT_EQ(tex->GetMipLevelCount(), 9);
    ASSERT_EQ(device.calls.size(), 1u);
}

TEST_F(GFXTextureJPG, RefusalsAndFailedDecodes) {
    RecordingHardwareObjects device;
    // A first byte of 0x89 is refused without a message.
    {
        std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0};
        const std::string path = WriteFile("png.jpg", png);
        TextureHolder tex;
        RecordedLog log;
        EXPECT_FALSE(tex->CreateFromFile(String(path.c_str())));
        EXPECT_TRUE(RecordedLog::Lines().empty());
        // A refusal on the calling thread must not leave an entry behind, or later flushes would
        // wait on a load that never started.
        EXPECT_EQ(factory.GetPendingResourceCount(), 0u);
    }
    // Beyond the device's limit: refused before anything is decoded.
    {
        device.caps.maxTextureSize = 128;
        const std::string path = WriteJPEG("wide.jpg", 300, 100);
        TextureHolder tex;
        EXPECT_FALSE(tex->CreateFromFile(String(path.c_str())));
        EXPECT_FALSE(tex->IsDecoding());
        // The device is shared by the blocks of this test, so the limit is raised again for the
        // next one.
        device.caps.maxTextureSize = 4096;
    }
    // A stream whose headers read but whose data is corrupt ends empty, with the
    // warning, and leaves the pending list.
    {
        std::vector<uint8_t> bytes = ReadReadersFile(WriteJPEG("good.jpg", 64, 64));
        // Makes sure that halving the file still leaves enough of it for the headers to be read.
        ASSERT_GT(bytes.size(), 400u);
        bytes.resize(bytes.size() / 2);
        // The size is already halved here, so the overwritten part is the second half of what
        // remains: of 1000 bytes 500 are kept, and bytes 250 to 499 become 0xFF.
        for (size_t i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] = 0xFF;
        const std::string path = WriteFile("corrupt.jpg", bytes);
        TextureHolder tex;
        tex->SetName(String("Corrupt"));
        RecordedLog log;
        // Still succeeds, because the damage lies in the data that the thread decodes later. The
        // failure shows after the flush, in the log and in the empty format.
        ASSERT_TRUE(tex->CreateFromFile(String(path.c_str())));
        FlushAll();
        EXPECT_EQ(factory.GetPendingResourceCount(), 0u);
        EXPECT_EQ(tex->GetFormat(), 0);
        EXPECT_EQ(tex->GetDeviceHandle(), 0u);
        EXPECT_EQ(CountReadersLines("Could not decode texture 'Corrupt'"), 1);
    }
}

TEST_F(GFXTextureJPG, ThreadedReloadingMidDecodeIsClean) {
    RecordingHardwareObjects device;
    const std::string path = WriteJPEG("big.jpg", 1024, 1024);
    TextureHolder tex;
    // Each pass reloads the same texture with no flush between, so passes two to four have to
    // replace a decode that was started just before. The large image makes it likely that the
    // thread is still busy.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(tex->CreateFromFile(String(path.c_str())));
        EXPECT_TRUE(tex->IsDecoding());
    }
    tex->Destroy();
    EXPECT_FALSE(tex->IsDecoding());
    // The pending entry finishes at once and leaves; nothing was created.
    FlushAll();
    EXPECT_EQ(factory.GetPendingResourceCount(), 0u);
    EXPECT_TRUE(device.calls.empty());
    // A texture released while decoding (the list's reference gone too) ends cleanly.
    {
        GFXTexture* other = nullptr;
        ASSERT_TRUE(GFXTexture::CreateEmpty(&other));
        ASSERT_TRUE(other->CreateFromFile(String(path.c_str())));
        // Taking the entry off the list drops the list's reference, so the Release that follows is
        // the last one and the texture has to cope with its own unfinished decode.
        factory.RemovePendingResource(other);
        other->Release();
    }
}

// ---------------------------------------------------------------- PVR

std::vector<uint8_t> PVRFile(uint32_t width, uint32_t height, uint32_t mips, uint8_t type, uint32_t alpha,
                             uint32_t dataSize, uint32_t actualData, const char* tag = "PVR!") {
    // dataSize is what the header claims and actualData what the file really holds. Keeping them
    // apart lets a case build a header that promises more than there is.
    std::vector<uint8_t> f(52 + actualData, 0);
    auto put = [&](size_t at, uint32_t v) {
        // Writes 32 bits low byte first, whatever the host's byte order: 512 becomes 0, 2, 0, 0.
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 52);
    // Height comes before width in this header, the reverse of the parameter order.
    put(4, height);
    put(8, width);
    put(12, mips);
    put(16, type);
    put(20, dataSize);
    put(40, alpha);
    // Copies exactly four characters without the terminator; a tag shorter than that would be read
    // past its end.
    std::copy(tag, tag + 4, f.begin() + 44);
    return f;
}

TEST(GFXTexturePVR, HeaderAndSizeRulesOnADeviceWithPVRTC) {
    char pattern[] = "/tmp/tvx-pvr-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = std::string(pattern) + "/";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool pvrtc;
        bool ok;
        uint8_t format, levels;
        const char* warning;
    };
    // 32x32 pixels take 512 bytes at 4 bits and 256 at 2 bits. The header's level count leaves out
    // the base: 2 means three levels, 512 + 128 + 32 = 672 bytes. The short case claims 3 extra
    // levels with 520 bytes, where the first two alone need 640.
    const Case cases[] = {
        {"4 bits, no alpha", PVRFile(32, 32, 0, 13, 0, 512, 512), true, true, 19, 1, nullptr},
        {"4 bits with alpha and levels", PVRFile(32, 32, 2, 25, 0xFF, 512 + 128 + 32, 672), true, true, 21, 3, nullptr},
        {"2 bits", PVRFile(32, 32, 0, 12, 0, 256, 256), true, true, 18, 1, nullptr},
        {"2 bits with alpha", PVRFile(32, 32, 0, 24, 1, 256, 256), true, true, 20, 1, nullptr},
        {"no PVRTC on the device", PVRFile(32, 32, 0, 13, 0, 512, 512), false, false, 0, 0, nullptr},
        {"bad tag", PVRFile(32, 32, 0, 13, 0, 512, 512, "PVR?"), true, false, 0, 0,
         "doesn't appear to be a valid .pvr file !"},
        {"other pixel type", PVRFile(32, 32, 0, 54, 0, 512, 512), true, false, 0, 0,
         "doesn't appear to be compressed using PVRTC2 or PVRTC4 !"},
        {"data size past the file", PVRFile(32, 32, 0, 13, 0, 4096, 512), true, false, 0, 0, "is truncated"},
        {"data short of the levels", PVRFile(32, 32, 3, 13, 0, 520, 520), true, false, 0, 0, "is truncated"},
        {"header only", PVRFile(32, 32, 0, 13, 0, 0, 0), true, false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One path serves each case in turn; opening it for output empties it, so nothing of a
        // longer earlier file remains.
        const std::string path = dir + "t.pvr";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        RecordingHardwareObjects device;
        device.caps.pvrtc = c.pvrtc;
        TextureHolder tex;
        RecordedLog log;
        EXPECT_EQ(tex->CreateFromFile(String(path.c_str())), c.ok);
        EXPECT_EQ(tex->GetFormat(), c.format);
        EXPECT_EQ(tex->GetMipLevelCount(), c.levels);
        // Silence is part of the rule: a device without PVRTC and a file with nothing after its
        // header are both refused with no log line at all.
        if (c.warning) EXPECT_EQ(CountReadersLines(c.warning), 1);
        else EXPECT_TRUE(RecordedLog::Lines().empty());
    }
    (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// ---------------------------------------------------------------- search order over files

class GFXTextureSearchFiles : public ::testing::Test {
protected:
    // The search looks in Resources/Textures below the work path, so that directory has to exist
    // before Place writes into it.
    void SetUp() override {
        char pattern[] = "/tmp/tvx-texsearch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        services.SetWorkPath(String(workDir.c_str()));
        ASSERT_EQ(std::system(("mkdir -p '" + workDir + "Resources/Textures'").c_str()), 0);
    }
    void TearDown() override { (void)std::system(("rm -rf '" + workDir + "'").c_str()); }
    // Copies a fixture under a new name and gives it a fixed time, so that the order of two
    // candidates doesn't depend on when the test ran.
    void Place(const char* fixture, const char* as, time_t when) {
        const std::vector<uint8_t> bytes = ReadReadersFile(kReadersData + fixture);
        const std::string path = workDir + "Resources/Textures/" + as;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        utimbuf times{when, when};
        // Has to follow the write, which would set the modification time to the present again.
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }
    // Loads "x" and tells the format it got.
    int LoadX(bool* ok = nullptr) {
        TextureHolder tex;
        // The name is all that Load gets, so directory, extension and choice of file come from the
        // search.
        tex->SetName(String("x"));
        const bool loaded = tex->Load();
        if (ok) *ok = loaded;
        return tex->GetFormat();
    }
    StandaloneFileServices services;
    RecordingHardwareObjects device;
    std::string workDir;
};

TEST_F(GFXTextureSearchFiles, ModesAndFileTimes) {
    // Each candidate then gives a format of its own, 13 for the .ddz, 1 for the .dds and 3 for the
    // .tga, so the format alone tells which file was loaded.
    device.caps.s3tc = true;
    // Player mode: the .ddz (DXT5) wins over the .dds (RGB).
    services.SetMode(FileServices::kModePlayer);
    Place("dxt5.ddz", "x.ddz", 1000);
    // Both files carry the same time, so the preference for .ddz can't come from their age.
    Place("rgb24.dds", "x.dds", 1000);
    EXPECT_EQ(LoadX(), 13);
    // A lone .tga loads.
    ASSERT_EQ(std::system(("rm '" + workDir + "Resources/Textures/x.ddz' '" + workDir +
                           "Resources/Textures/x.dds'").c_str()), 0);
    Place("rgba32.tga", "x.tga", 1000000);
    EXPECT_EQ(LoadX(), 3);
    // Editor mode: an older .tga loses to its .dds, a newer one wins.
    services.SetMode(FileServices::kModeEditor);
    // The .dds is now at 2000000 and the .tga still at 1000000; the next Place moves the .tga to
    // 3000000 and turns the result round.
    Place("rgb24.dds", "x.dds", 2000000);
    EXPECT_EQ(LoadX(), 1);
    Place("rgba32.tga", "x.tga", 3000000);
    EXPECT_EQ(LoadX(), 3);
    // Nothing at all: one warning.
    (void)std::system(("rm -f '" + workDir + "Resources/Textures/'x.*").c_str());
    RecordedLog log;
    // Starts as true so that the check below proves LoadX stored a failure.
    bool ok = true;
    LoadX(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(CountReadersLines("Could not load texture 'x'"), 1);
}

TEST(GFXTextureFactory, TypesSeventeenAndTwentyTwoAreMadeByTheFactory) {
    ResourceFactory factory;
    // The objects are made with no factory set as current and no device recorder, so creating them
    // by type must not need either of the two from this test. Each caller owns the returned
    // reference and releases it.
    for (Resource::Type type : {Resource::kTypeTextureClip, Resource::kTypeRenderMap}) {
        Resource* made = factory.CreateGenericResource(type);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetType(), type);
        EXPECT_TRUE(made->HasFlags(Resource::kFlagSaveable));
        made->Release();
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
