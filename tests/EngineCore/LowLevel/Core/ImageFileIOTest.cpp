// The image utilities' file forms: header readers find files through the file
// stream (here inside a pack built by the pack builder), the TGA and BMP writers
// save through a save stream, the JPEG and PPM writers straight to disk, and no
// writer ever leaves a cut file in place of a good one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "PackTestSupport.h"

using namespace Tarvex::EngineCore;
using namespace PackTest;

namespace {

// Writes four bytes with the lowest first, as DDS and PVR headers store numbers: 24 becomes 18 00
// 00 00 in hex. The vector must already reach at + 4.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

Bytes TGAFile(uint32_t w, uint32_t h, uint32_t bpp) {
    const Bytes pixels(size_t(w) * h * bpp, 0x5A);
    // The bound is asked for with the same settings as the compression below, so the buffer is
    // large enough before the real length is known.
    Bytes out(ImageUtils::CompressTGABound(w, h, bpp, true));
    uint32_t size = 0;
    EXPECT_TRUE(ImageUtils::CompressTGA(w, h, bpp, pixels.data(), out.data(), size, true, false));
    out.resize(size);
    return out;
}

Bytes JPEGFile(uint32_t w, uint32_t h) {
    const Bytes pixels(size_t(w) * h * 3, 0x80);
    Bytes out(8192);
    // Unlike the TGA helper, which starts from 0, this passes the buffer's capacity in and gets
    // the written length back.
    uint32_t size = uint32_t(out.size());
    EXPECT_TRUE(ImageUtils::CompressJPG(w, h, 3, pixels.data(), out.data(), size, 90, false));
    out.resize(size);
    return out;
}

// A DDS (or DDZ) header of an uncompressed 24-bit image, and a few pixel bytes.
Bytes DDSFile(const char* tag, uint32_t w, uint32_t h) {
    // A 128-byte header and only 12 pixel bytes, whatever size the header claims. That is enough
    // here because these files go only to header readers.
    Bytes b(128 + 12, 0);
    // Copies exactly four characters, so the tag needs its trailing space, as in "DDS ".
    std::copy(tag, tag + 4, b.begin());
    // The height comes before the width in this header, and likewise in the PVR one below.
    Put32(b, 12, h);
    Put32(b, 16, w);
    Put32(b, 80, 0x40);
    Put32(b, 88, 24);
    return b;
}

Bytes PVRFile(uint32_t w, uint32_t h, bool alpha) {
    Bytes b(52 + 32, 0);
    Put32(b, 4, h);
    Put32(b, 8, w);
    b[16] = 13;
    // A non-zero alpha mask is what makes the reader report 4 bytes per pixel; a zero mask gives
    // 3.
    Put32(b, 40, alpha ? 0xFF000000u : 0);
    return b;
}

using Reader = std::function<bool(const char*, uint32_t&, uint32_t&, uint32_t&)>;

// One row of the reader table. On failure only the return value and the log are compared, so the
// sizes in a failing row have no effect.
struct ReaderCase {
    const char* what;
    Reader read;
    std::string name;  // relative to the work path
    bool ok;
    uint32_t width, height, bpp;  // bpp 99: the reader leaves it alone
    const char* warning;          // a line that must be logged, or null for none
};

Reader TGA() { return [](const char* n, uint32_t& w, uint32_t& h, uint32_t& b) { return ImageUtils::ReadHeaderInfosTGA(n, w, h, b); }; }
// The JPEG reader has no depth output. The wrapper drops that argument, so the caller's 99 stays
// in place.
Reader JPG() { return [](const char* n, uint32_t& w, uint32_t& h, uint32_t&) { return ImageUtils::ReadHeaderInfosJPG(n, w, h); }; }
Reader DDS() { return [](const char* n, uint32_t& w, uint32_t& h, uint32_t& b) { return ImageUtils::ReadHeaderInfosDDS(n, w, h, b); }; }
Reader DDZ() { return [](const char* n, uint32_t& w, uint32_t& h, uint32_t& b) { return ImageUtils::ReadHeaderInfosDDZ(n, w, h, b); }; }
Reader PVR() { return [](const char* n, uint32_t& w, uint32_t& h, uint32_t& b) { return ImageUtils::ReadHeaderInfosPVR(n, w, h, b); }; }

}  // namespace

TEST(ImageFileIO, HeaderReadersFindFilesInsidePacks) {
    PackedFiles files(FileServices::kModeEditor);
    ASSERT_TRUE(files.AddPack({{"Textures/a.tga", TGAFile(5, 3, 4)},
                               {"Textures/b.jpg", JPEGFile(8, 6)},
                               {"Textures/c.dds", DDSFile("DDS ", 12, 4)},
                               {"Textures/d.ddz", DDSFile("DDZ ", 16, 2)},
                               {"Textures/e.pvr", PVRFile(32, 16, true)},
                               {"Textures/f.pvr", PVRFile(8, 8, false)},
                               {"Textures/empty.tga", {}}}));
    // Files are asked for by their names inside the pack and once with the work path in front.
    // Each of the two DDS-like files is also given to the other's reader, which must go by the
    // four-byte tag and not by the rest of the header, laid out the same in both.
    const std::vector<ReaderCase> cases = {
        {"tga", TGA(), "Textures/a.tga", true, 5, 3, 4, nullptr},
        {"jpeg", JPG(), "Textures/b.jpg", true, 8, 6, 99, nullptr},
        {"dds", DDS(), "Textures/c.dds", true, 12, 4, 99, nullptr},
        {"ddz", DDZ(), "Textures/d.ddz", true, 16, 2, 99, nullptr},
        {"pvr with alpha", PVR(), "Textures/e.pvr", true, 32, 16, 4, nullptr},
        {"pvr without alpha", PVR(), "Textures/f.pvr", true, 8, 8, 3, nullptr},
        {"work path in front of the name", TGA(), files.work + "Textures/a.tga", true, 5, 3, 4, nullptr},
        {"ddz read as dds", DDS(), "Textures/d.ddz", false, 0, 0, 99,
         "doesn't appear to be a valid .dds file"},
        {"dds read as ddz", DDZ(), "Textures/c.dds", false, 0, 0, 99,
         "doesn't appear to be a valid .ddz file"},
        {"empty", TGA(), "Textures/empty.tga", false, 0, 0, 99, "Null size image file : 'Textures/empty.tga'"},
        {"empty jpeg", JPG(), "Textures/empty.tga", false, 0, 0, 99, "Null size image file"},
        {"nowhere", TGA(), "Textures/missing.tga", false, 0, 0, 99, nullptr},
        {"nowhere, jpeg", JPG(), "Textures/missing.jpg", false, 0, 0, 99, nullptr},
    };
    for (const ReaderCase& c : cases) {
        // A fresh catcher for each row, so a line logged by one case is not counted for the next.
        LogCatcher log;
        uint32_t w = 0, h = 0, bpp = 99;
        EXPECT_EQ(c.read(c.name.c_str(), w, h, bpp), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(w, c.width) << c.what;
            EXPECT_EQ(h, c.height) << c.what;
            EXPECT_EQ(bpp, c.bpp) << c.what;
        }
        if (c.warning) {
            // A null warning demands complete silence: a file that is nowhere fails without a
            // message, while an empty one is reported.
            EXPECT_TRUE(log.Saw(c.warning)) << c.what;
        } else {
            // The first line is fetched only when the expectation fails, and then the list is
            // known not to be empty.
            EXPECT_TRUE(LogCatcher::Lines().empty()) << c.what << ": " << LogCatcher::Lines()[0];
        }
    }
    uint32_t w, h, bpp;
    // The cast gives the null pointer a definite type, so the call picks the form that takes a
    // file name.
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(static_cast<const char*>(nullptr), w, h, bpp));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(static_cast<const char*>(nullptr), w, h));
}

TEST(ImageFileIO, TruncatedHeadersAndHugeFilesAreRefused) {
    PackedFiles files(FileServices::kModeEditor);
    Bytes shortDDS = DDSFile("DDS ", 4, 4);
    shortDDS.resize(10);
    Bytes shortTGA = TGAFile(2, 2, 3);
    // One byte short of the 18-byte TGA header. The PVR file below is likewise one byte short of
    // its 52.
    shortTGA.resize(17);
    ASSERT_TRUE(files.AddPack({{"short.dds", shortDDS}, {"short.tga", shortTGA}, {"short.pvr", Bytes(51, 1)}}));
    uint32_t w = 0, h = 0, bpp = 0;
    {
        LogCatcher log;
        EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS("short.dds", w, h, bpp));
        EXPECT_TRUE(log.Saw("Truncated image header: 'short.dds'"));
    }
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA("short.tga", w, h, bpp));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosPVR("short.pvr", w, h, bpp));

    // Just past 4 GiB (sparse): refused before anything is read or allocated.
    const std::string huge = files.work + "huge.tga";
    WriteBytes(huge, TGAFile(2, 2, 3));
    // Extends the file to 4 GiB plus 18 bytes. Cut to 32 bits that length would read as 18,
    // exactly a TGA header, and the valid header at the front would then be accepted.
    if (truncate(huge.c_str(), off_t(0x100000012ull)) != 0) GTEST_SKIP() << "no sparse files here";
    LogCatcher log;
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA("huge.tga", w, h, bpp));
    EXPECT_TRUE(log.Saw("too large"));
    std::remove(huge.c_str());
}

namespace {

struct WriterCase {
    const char* what;
    std::string file;
    std::function<bool(const char*)> write;
    bool throughStream;  // saved through a file stream, so cached in player mode
};

// 16 by 8 pixels of three bytes, the picture every writer saves. The values vary, so shifted or
// dropped bytes change the output.
const Bytes kPixels = [] {
    Bytes px(16 * 8 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37 / 5);
    return px;
}();

std::vector<WriterCase> Writers() {
    return {
        {"tga", "out.tga", [](const char* n) { return ImageUtils::WriteTGA(n, 16, 8, 3, kPixels.data(), true, false); }, true},
        {"bmp", "out.bmp", [](const char* n) { return ImageUtils::WriteBMP(n, 16, 8, 3, kPixels.data()); }, true},
        {"jpeg", "out.jpg", [](const char* n) { return ImageUtils::WriteJPG(n, 16, 8, 3, kPixels.data(), 80, true); }, false},
        {"ppm", "out.ppm", [](const char* n) { return ImageUtils::WritePPM(n, 16, 8, 3, kPixels.data()); }, false},
    };
}

// Names in `folder` that look like a save's temporary file.
int TemporaryFiles(const TempFolder& tmp, const std::string& folder) {
    const std::string listing = tmp / "listing";
    // Lets the shell count the names ending in .tmp. The listing file may lie in the same folder,
    // since its own name does not match.
    std::system(("ls -A '" + folder + "' | grep -c '\\.tmp$' > '" + listing + "'").c_str());
    const Bytes count = ReadBytes(listing);
    std::remove(listing.c_str());
    return std::atoi(std::string(count.begin(), count.end()).c_str());
}

}  // namespace

TEST(ImageFileIO, TGAAndBMPSaveThroughTheFileStream) {
    // Player mode is what makes the file manager keep a copy of a saved stream, so the cache shows
    // which way a writer saved.
    PackedFiles files(FileServices::kModePlayer);
    for (const WriterCase& c : Writers()) {
        const std::string path = files.work + c.file;
        ASSERT_TRUE(c.write(path.c_str())) << c.what;
        const Bytes onDisk = ReadBytes(path);
        ASSERT_FALSE(onDisk.empty()) << c.what;
        const FileManager::FileEntry* cached = files.manager.GetPreloadedFile(String(path.c_str()));
        // JPEG and PPM bypass the stream, so no entry may exist for them.
        EXPECT_EQ(cached != nullptr, c.throughStream) << c.what;
        if (cached) {
            EXPECT_TRUE(Content(cached->oData) == onDisk) << c.what;
        }
    }
    // What a writer saved is read back by name, from memory once the disk copy is gone.
    const std::string tga = files.work + "out.tga";
    std::remove(tga.c_str());
    uint32_t w = 0, h = 0, bpp = 0;
    // The disk copy was just removed, so the header can come only from the cached bytes.
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(tga.c_str(), w, h, bpp));
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 8u);
    EXPECT_EQ(bpp, 3u);
}

// Whatever allocation fails, the target holds either its old bytes or the whole
// new file, and the writer says which; no temporary file stays behind.
TEST(ImageFileIO, WritersReplaceTheirFileWholeOrNotAtAll) {
    TempFolder tmp;
    StandaloneFileServices services;
    services.SetMode(FileServices::kModeEditor);  // no file manager: no worker allocates meanwhile
    const Bytes old = TextBytes("the previous picture");
    for (const WriterCase& c : Writers()) {
        const std::string path = tmp / c.file;
        ASSERT_TRUE(c.write(path.c_str())) << c.what;
        // A first save without a limit gives the reference bytes for a whole file.
        const Bytes expected = ReadBytes(path);
        bool succeeded = false;
        // Lets one more allocation through in each round until the save succeeds. The refusal thus
        // moves through the writer's allocations in turn, and 64 only keeps the loop finite.
        for (int64_t n = 0; n < 64 && !succeeded; ++n) {
            // Puts the old picture back before each round, so bytes from an earlier round cannot
            // pass for the result of this one.
            WriteBytes(path, old);
            Memory::SetFailAfter(n);
            succeeded = c.write(path.c_str());
            // The limit is lifted before reading back, so it applies to the writer alone.
            Memory::SetFailAfter(-1);
            const Bytes now = ReadBytes(path);
            // The returned value decides which content is expected: success with old bytes is as
            // wrong as failure with new ones.
            EXPECT_TRUE(now == (succeeded ? expected : old)) << c.what << " failing after " << n;
        }
        // Fails if 64 rounds were not enough, in which case the whole-file outcome was never seen
        // under a limit.
        EXPECT_TRUE(succeeded) << c.what;
        EXPECT_EQ(TemporaryFiles(tmp, tmp.Path()), 0) << c.what;
    }
}
