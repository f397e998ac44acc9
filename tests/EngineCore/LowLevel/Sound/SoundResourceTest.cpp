// Sound and music resources loaded through the resource factory, from the work
// path and from a pack, and the in-memory Ogg Vorbis reader under them: whole
// decoding, the big-file warning, freealut's file images, hostile lengths and
// seeks, and the allocation hooks.
#include <AL/al.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#if defined(__SANITIZE_ADDRESS__)
// The AddressSanitizer runtime's allocation hooks (its header is not installed
// with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                          void (*)(const volatile void*));
#endif
#include <cstring>

#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Sound/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Sound/OGGMemoryWrapper.h"
#include "SoundTestSupport.h"

using namespace SoundTest;

namespace {

// Drives the resource path from bytes to decoded sound. Tests build encoded bytes in memory, write
// them under the work path or into a pack, ask the factory for the resource by name, and then read
// back lengths, OpenAL buffer properties and log lines. A refusal shows up as a null resource,
// usually with one error line, so the log is cleared before a case that counts lines. The tests
// further down skip the kernel and drive the in-memory reader, its callbacks and its allocation
// functions directly.
class SoundResourceTest : public SoundFixture {};

class SoundResourceIdleTest : public SoundFixture {
protected:
    // The flag has to be set in the constructor: googletest builds the fixture before it calls
    // SetUp, and SetUp is where the flag is read.
    SoundResourceIdleTest() { bStartDevice = false; }
};

// The same file with its last page claiming `granule` samples.
Bytes WithLastGranule(const Bytes& ogg, uint64_t granule) {
    // libogg splits the file into pages, the last page is patched, and all the pages are joined
    // again in order. Nothing is decoded or re-encoded, so the audio packets stay as they were and
    // the claimed length is what differs.
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* in = ogg_sync_buffer(&sync, long(ogg.size()));
    std::memcpy(in, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, long(ogg.size()));
    std::vector<Bytes> pages;
    ogg_page page;
    // A result of 1 means one whole page. Anything else ends the loop, so the input is expected to
    // be an intact file, with no bytes to skip between pages.
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (ogg_page_eos(&page)) {
            // The granule position takes bytes 6 to 13 of an Ogg page header, lowest byte first. A
            // granule of 88200 (0x15888) is stored as 88 58 01 followed by five zeros.
            for (int b = 0; b < 8; ++b) page.header[6 + b] = uint8_t(granule >> (8 * b));
            // The page checksum covers the header too. Left stale, it would make the reader drop
            // the page as damaged, and the claimed length would never be seen.
            ogg_page_checksum_set(&page);
        }
        // The page points into the sync layer's own buffer, which later sync calls may move or
        // reuse, so its bytes are copied out before the next page is taken.
        Bytes bytes(page.header, page.header + page.header_len);
        bytes.insert(bytes.end(), page.body, page.body + page.body_len);
        pages.push_back(bytes);
    }
    ogg_sync_clear(&sync);
    Bytes out;
    for (const Bytes& p : pages) out.insert(out.end(), p.begin(), p.end());
    return out;
}

#if defined(__SANITIZE_ADDRESS__)
// The largest single block asked of the system allocator while it is set.
std::atomic<size_t> gLargestAllocation{0};
// Keeps a running maximum without a lock, since allocations may come from several threads. A
// failed exchange reloads `seen` with the current value, so the loop ends either when this size is
// stored or when another thread has stored one at least as large.
void NoteAllocation(const volatile void*, size_t size) {
    size_t seen = gLargestAllocation.load();
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void NoteFree(const volatile void*) {}
bool AllocationsNoted() {
    // The static makes the installation happen once per process, however many tests ask for it; a
    // result of 0 from the sanitizer means the hooks were not accepted.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&NoteAllocation, &NoteFree) != 0;
    return installed;
}
#endif

}  // namespace

TEST_F(SoundResourceTest, AnOggSoundDecodesWhole) {
    // 22050 frames at 44100 Hz last 0.5 s. With two channels of 16-bit samples a frame takes 4
    // bytes, hence the 88200 bytes expected in the OpenAL buffer.
    PutSound("Tone", Tone(22050, 2, 44100, 440.0));
    SNDSound* sound = GetSound("Tone");
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->GetSample(), 0u);
    EXPECT_NEAR(sound->GetLength(), 0.5f, 0.001f);
    EXPECT_NEAR(device->SampleGetLength(sound->GetSample()), 0.5f, 0.001f);
    ALint size = 0, channels = 0, rate = 0;
    alGetBufferi(sound->GetSample(), AL_SIZE, &size);
    alGetBufferi(sound->GetSample(), AL_CHANNELS, &channels);
    alGetBufferi(sound->GetSample(), AL_FREQUENCY, &rate);
    EXPECT_EQ(size, 22050 * 4);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(LogLines::Count("big sound file"), 0);
    // Reload frees the sample and decodes again.
    EXPECT_TRUE(sound->Reload());
    EXPECT_NE(sound->GetSample(), 0u);
    EXPECT_TRUE(sound->Save());
    sound->Release();
}

TEST_F(SoundResourceTest, ABigSoundFileWarnsAndLoads) {
    // Noise at high quality compresses poorly: well above 100 KiB.
    const Bytes big = Noise(132300, 2, 44100, 0.9f);
    // The warning can be tested only if the encoder really produced more than 100 KiB (102400
    // bytes), so the premise is checked before the load.
    ASSERT_GT(big.size(), 102400u);
    PutSound("Noise", big);
    SNDSound* sound = GetSound("Noise");
    ASSERT_NE(sound, nullptr);
    char line[128];
    // The size in the message is that of the encoded file, not of the decoded samples. The length
    // still comes out whole: 132300 frames / 44100 Hz = 3 s.
    std::snprintf(line, sizeof line, "Loading a big sound file : 'Noise' (%d bytes)", int(big.size()));
    EXPECT_EQ(LogLines::Count(line), 1);
    EXPECT_NEAR(sound->GetLength(), 3.0f, 0.001f);
    sound->Release();
}

TEST_F(SoundResourceTest, OtherFilesGoToFreealut) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool loads;
    };
    const std::vector<int16_t> samples(8000, 1000);
    // 8000 mono samples at 8000 Hz last one second, which is the length expected below from the
    // one case that loads. The cut and retagged files start from the same bytes, so each differs
    // from the good one by a single defect.
    Bytes cut = Wav(samples, 1, 8000);
    cut.resize(cut.size() - 100);  // its data chunk claims 100 bytes it does not have
    Bytes noData = Wav(samples, 1, 8000);
    // A 12-byte RIFF header and a 24-byte format chunk come first, so the tag of the data chunk
    // starts at offset 36.
    noData[36] = 'j';  // "jata": no data chunk
    // The AU header's fields are big-endian: samples start at byte 24 and are said to fill 256
    // bytes, but the array ends after 26, leaving two of them.
    const Bytes au = {'.', 's', 'n', 'd', 0, 0, 0, 24, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0x1F, 0x40, 0, 0, 0, 1, 0, 0};
    const Case cases[] = {
        {"Wave", Wav(samples, 1, 8000), true},
        {"CutWave", cut, false},
        {"NoData", noData, false},
        {"ShortAU", au, false},
        {"Tiny", Bytes{'a', 'b', 'c'}, false},
        {"FakeOgg", Bytes{'O', 'g', 'g', 'S', 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one error below belongs to this file alone.
        LogLines::Lines().clear();
        PutSound(c.name, c.bytes);
        SNDSound* sound = GetSound(c.name);
        EXPECT_EQ(sound != nullptr, c.loads) << c.name;
        if (sound) {
            EXPECT_NEAR(sound->GetLength(), 1.0f, 0.001f);
            sound->Release();
        } else {
            EXPECT_EQ(LogLines::Count("SND Driver Error : "), 1) << c.name;
        }
    }
}

// WAVE files whose chunks pad an odd length with a byte, as RIFF has it. A
// walk that forgets the pad reads the next header one byte early: in the
// hostile file (958 bytes) it lands on a small "data" chunk further on, while
// the pad-aware walk finds a "data" chunk claiming 2.6 GB right after the pad.
// One walk decides for both: the hostile file is refused, the honest padded
// file loads, and no block near the claim is ever asked for.
TEST_F(SoundResourceTest, OddChunksArePaddedAndOneWalkDecidesTheData) {
    // Appends the low `n` bytes of `v`, lowest first, as RIFF stores its numbers: 16000 (0x3E80)
    // in four bytes becomes 80 3E 00 00.
    const auto word = [](Bytes& b, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    const auto format = [&word](Bytes& b) {
        b.insert(b.end(), {'f', 'm', 't', ' '});
        word(b, 16, 4);
        word(b, 1, 2);        // PCM
        word(b, 1, 2);        // mono
        word(b, 8000, 4);     // samples a second
        word(b, 16000, 4);    // bytes a second
        word(b, 2, 2);        // block
        word(b, 16, 2);       // bits
    };
    // The RIFF size is left at zero here because the total is not known yet; `finish` fills it in
    // once every chunk has been appended.
    const auto header = [&format](Bytes& b) {
        b.insert(b.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
        format(b);
    };
    // Patches the caller's bytes in place through the reference. The size leaves out the tag and
    // the size field itself, so the 958-byte file stores 950.
    const auto finish = [&word](Bytes& b) {
        Bytes size;
        word(size, uint32_t(b.size() - 8), 4);
        std::copy(size.begin(), size.end(), b.begin() + 4);
        return b;
    };
    Bytes hostile;
    header(hostile);
    hostile.insert(hostile.end(), {'j', 'u', 'n', 'k', 1, 0, 0, 0, 'x', 0});  // one byte, then the pad
    hostile.insert(hostile.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0x9B});        // 0x9B000000 bytes
    // The 96 zeros set the trap. The junk chunk starts at 36 and its one byte ends at 45. A walk
    // without the pad reads a header at 45: its size field takes the final 'a' of "data" and three
    // zeros, which is 97. It then steps to 45 + 8 + 97 = 150, exactly where the small data chunk
    // begins. The pad-aware walk starts at 46 and meets the huge claim.
    hostile.insert(hostile.end(), 96, 0);
    hostile.insert(hostile.end(), {'d', 'a', 't', 'a'});
    word(hostile, 800, 4);
    hostile.insert(hostile.end(), 800, 0x11);
    finish(hostile);
    ASSERT_EQ(hostile.size(), 958u);

    Bytes padded;
    header(padded);
    // Three bytes are an odd length, so a zero follows that the chunk's size does not count. The
    // next header starts at 36 + 8 + 3 + 1 = 48.
    padded.insert(padded.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
    padded.insert(padded.end(), {'d', 'a', 't', 'a'});
    word(padded, 16000, 4);
    padded.insert(padded.end(), 16000, 0x22);
    finish(padded);

    Bytes unpadded = padded;  // the same odd chunk without its pad byte
    // Byte 47 is the pad. Without it the data tag moves to 47, while a walk that honours padding
    // still looks at 48 and finds "ata" instead of a chunk tag, so the file is refused.
    unpadded.erase(unpadded.begin() + 47);

    // A walk reaches these samples before it knows their format; the valid format chunk that
    // follows does not rescue the file.
    Bytes dataFirst = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 2, 0, 0, 0, 0, 0};
    format(dataFirst);  // the format after the samples
    finish(dataFirst);

    struct Case {
        const char* name;
        Bytes bytes;
        bool loads;
    };
    const Case cases[] = {
        {"Hostile", hostile, false},
        {"Padded", padded, true},
        {"Unpadded", unpadded, false},
        {"DataFirst", dataFirst, false},
    };
#if defined(__SANITIZE_ADDRESS__)
    ASSERT_TRUE(AllocationsNoted());
#endif
    for (const Case& c : cases) {
        PutSound(c.name, c.bytes);
        LogLines::Lines().clear();
#if defined(__SANITIZE_ADDRESS__)
        // Reset after the file has been written, so that the blocks used to build and store the
        // case are not counted as part of the load.
        gLargestAllocation = 0;
#endif
        SNDSound* sound = GetSound(c.name);
        EXPECT_EQ(sound != nullptr, c.loads) << c.name;
#if defined(__SANITIZE_ADDRESS__)
        // The honest file holds 16000 bytes of samples, far under this 1 MiB bound, while a
        // reservation made from the 0x9B000000 claim would be far over it.
        EXPECT_LT(gLargestAllocation.load(), size_t(1) << 20) << c.name << ": bytes of the largest block";
#endif
        if (sound) {
            EXPECT_NEAR(sound->GetLength(), 1.0f, 0.001f) << c.name;
            sound->Release();
        } else {
            EXPECT_EQ(LogLines::Count("SND Driver Error : "), 1) << c.name;
        }
    }
}

TEST_F(SoundResourceTest, ADecodedSizeBeyondTheLimitIsRefusedBeforeAnyReserve) {
    // With several pages, the earlier ones keep their true positions and only the last one makes
    // the claim. The first case writes the true count back, which shows that patching by itself
    // does not spoil a file.
    const Bytes ogg = Noise(88200, 1, 44100);  // several pages
    struct Case {
        uint64_t granule;
        bool loads;
    };
    // Mono 16-bit samples take 2 bytes each. INT_MAX of them need almost 4 GiB, more than a 32-bit
    // ALsizei can express, and (2^62 + 7) x 2 is past the largest signed 64-bit value, so an
    // unchecked product could wrap to something that looks acceptable.
    const Case cases[] = {
        {88200, true},
        {uint64_t(1) << 28, false},          // 512 MiB
        {uint64_t(INT_MAX), false},          // beyond ALsizei
        {(uint64_t(1) << 62) + 7, false},    // beyond 64-bit bytes
    };
    for (const Case& c : cases) {
        const Bytes claim = WithLastGranule(ogg, c.granule);
        // The granule in the name gives each case its own file and its own resource.
        const std::string name = "Claim" + std::to_string(c.granule);
        PutSound(name, claim);
        LogLines::Lines().clear();
        SNDSound* sound = GetSound(name);
        EXPECT_EQ(sound != nullptr, c.loads) << c.granule;
        if (sound) sound->Release();
        // A refusal may be worded in either of two ways, depending on where it is detected. The
        // sum must be one: the failure is reported, and not twice.
        if (!c.loads) EXPECT_EQ(LogLines::Count("Sound '" + name + "'") + LogLines::Count("SND Driver Error"), 1) << c.granule;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// A small file whose last page claims far more sound than it holds (within the
// limit): it loads with its real length, and nothing near the claim is ever
// reserved.
TEST_F(SoundResourceTest, AClaimedSizeReservesNothingByItself) {
    ASSERT_TRUE(AllocationsNoted());
    const Bytes claim = WithLastGranule(Noise(8820, 1, 44100), uint64_t(100) << 20);  // 200 MiB of samples
    PutSound("BigClaim", claim);
    gLargestAllocation = 0;
    SNDSound* sound = GetSound("BigClaim");
    // Read straight after the load, before the assertion and the release can allocate anything of
    // their own. The real sound is 8820 samples, 17640 bytes, against a bound of 16 MiB and a
    // claim of 200 MiB.
    const size_t largest = gLargestAllocation.load();
    ASSERT_NE(sound, nullptr);
    sound->Release();
    EXPECT_LT(largest, size_t(16) << 20) << "bytes of the largest block";
}
#endif

TEST_F(SoundResourceTest, MusicsStreamOnlyOggAndKeepTheirBytes) {
    const std::vector<int16_t> samples(8000, 1000);
    PutMusic("Wave", Wav(samples, 1, 8000));
    // The same kind of WAVE file loads as a sound; as a music it is refused, because musics are
    // streamed from Ogg data.
    EXPECT_EQ(GetMusic("Wave"), nullptr);
    const Bytes ogg = Tone(44100, 1, 44100, 220.0);
    PutMusic("Theme", ogg);
    SNDMusic* music = GetMusic("Theme");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->GetStream(), 1u);
    EXPECT_NEAR(music->GetLength(), 1.0f, 0.001f);
    // The compressed bytes stay in memory for as long as the music exists, so the reported size
    // grows with the file and not with the decoded length.
    EXPECT_EQ(music->ComputeSystemMemoryUsed(), 32u + ogg.size());
    EXPECT_EQ(music->GetCursor(), 0.0f);
    ASSERT_GE(device->PlayMusic(music, 1.0f, true, 1.0f), 0);
    EXPECT_GT(music->GetCursor(), 0.0f);  // 64 buffers decoded ahead, round the loop
    EXPECT_TRUE(music->Reload());
    // The id is 1 again although the music was playing: the reload gave up its old stream instead
    // of holding a second one.
    EXPECT_EQ(music->GetStream(), 1u);
    music->Release();
    uint32_t id = 0;
    ASSERT_TRUE(device->StreamOpen(id, reinterpret_cast<const char*>(ogg.data()), ogg.size()));
    EXPECT_EQ(id, 1u);  // the released music closed its stream
    device->StreamClose(id);
}

TEST_F(SoundResourceIdleTest, NothingLoadsWhileTheDeviceIsNotStarted) {
    // Both files are valid, so the null results come from the device's state and not from the
    // data.
    PutSound("Tone", Tone(4410, 1, 44100, 440.0));
    PutMusic("Tone", Tone(4410, 1, 44100, 440.0));
    EXPECT_EQ(GetSound("Tone"), nullptr);
    EXPECT_EQ(GetMusic("Tone"), nullptr);
}

TEST_F(SoundResourceTest, SoundsAndMusicsFromAPackBuiltWithTvqpack) {
    const std::string tool = std::string(TVX_BUILD_DIR) + "/bin/tvqpack";
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "build the tvqpack tool first: " << tool;
    const std::string source = workDir + "source/";
    WriteFile(source + "Resources/Sounds/Beep.snd", Tone(4410, 1, 22050, 880.0));
    WriteFile(source + "Resources/Musics/Theme.mus", Tone(22050, 2, 22050, 220.0));
    const std::string pack = workDir + "Game.qvk";
    ASSERT_EQ(std::system(("'" + tool + "' build '" + pack + "' '" + source + "' >/dev/null").c_str()), 0);
    // With the source tree gone, the sounds below can come only from the pack.
    ASSERT_EQ(std::system(("rm -rf '" + source + "'").c_str()), 0);
    PakFile* pak = TVX_NEW(PakFile, kMemTagDefault);
    ASSERT_NE(pak, nullptr);
    ASSERT_TRUE(pak->LoadPakFile(String(pack.c_str()), false));
    // The pack is opened and switched on before the file manager learns of it, and all of this
    // comes before the first request for a resource.
    pak->SetUsePakSystem(true);
    kernel().GetFileManager()->AddPakFile(pak);

    SNDSound* sound = GetSound("Beep");
    ASSERT_NE(sound, nullptr);
    EXPECT_NEAR(sound->GetLength(), 0.2f, 0.001f);
    SNDMusic* music = GetMusic("Theme");
    ASSERT_NE(music, nullptr);
    EXPECT_NEAR(music->GetLength(), 1.0f, 0.001f);
    sound->Release();
    music->Release();
}

TEST(OGGMemoryFileTest, SeeksStayInsideTheDataAndReadsStopAtItsEnd) {
    char bytes[100];
    // Each byte holds its own index, so a value that is read also tells the position it was read
    // from.
    for (int i = 0; i < 100; ++i) bytes[i] = char(i);
    OGGMemoryFile::DataSource source;
    source.pData = bytes;
    source.iSize = sizeof bytes;
    struct Case {
        int64_t offset;
        int origin;
        size_t cursor;
    };
    // The cases form a chain: each starts from the cursor the previous one left, so their order
    // matters. From 40, a step of -15 gives 25. Targets outside the data are held at 0 or 100,
    // extreme offsets must not overflow when added to the cursor or the size, and the unknown
    // origin 7 leaves 0, not 50.
    const Case cases[] = {
        {10, SEEK_SET, 10},   {1000, SEEK_SET, 100},         {-5, SEEK_SET, 0},
        {40, SEEK_SET, 40},   {-15, SEEK_CUR, 25},           {INT64_MIN, SEEK_CUR, 0},
        {INT64_MAX, SEEK_CUR, 100}, {-1, SEEK_END, 99},      {5, SEEK_END, 100},
        {INT64_MIN, SEEK_END, 0},   {50, 7, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OGGMemoryFile::VorbisSeek(&source, c.offset, c.origin), 0);
        EXPECT_EQ(source.iCursor, c.cursor) << c.offset << " " << c.origin;
        EXPECT_EQ(size_t(OGGMemoryFile::VorbisTell(&source)), c.cursor);
    }
    char out[200];
    OGGMemoryFile::VorbisSeek(&source, 1 << 20, SEEK_SET);
    EXPECT_EQ(OGGMemoryFile::VorbisRead(out, 1, 10, &source), 0u);
    OGGMemoryFile::VorbisSeek(&source, 95, SEEK_SET);
    // The result counts bytes, not items as fread would: 40 bytes are asked for, 5 remain after
    // position 95, and all 5 are delivered although they are not a multiple of the item size 4.
    EXPECT_EQ(OGGMemoryFile::VorbisRead(out, 4, 10, &source), 5u);
    EXPECT_EQ(out[0], 95);
    OGGMemoryFile::VorbisSeek(&source, 0, SEEK_SET);
    EXPECT_EQ(OGGMemoryFile::VorbisRead(out, SIZE_MAX, 2, &source), 100u);  // no wrap of the product
    EXPECT_EQ(OGGMemoryFile::VorbisClose(&source), 1);
}

TEST(OGGMemoryFileTest, DecodesRewindsAndBoundsTheDecompression) {
    const Bytes ogg = Tone(10000, 2, 44100, 330.0);
    const char* data = reinterpret_cast<const char*>(ogg.data());
    OGGMemoryFile file;
    EXPECT_EQ(file.GetChannelCount(), 0u);
    EXPECT_EQ(file.GetLengthInBytes(), -1);
    ASSERT_TRUE(file.Open(data, ogg.size()));
    EXPECT_EQ(file.GetChannelCount(), 2u);
    EXPECT_EQ(file.GetFrequency(), 44100u);
    EXPECT_TRUE(file.IsSeakable());
    // 10000 frames x 2 channels x 2 bytes. Before Open the same call gives -1, which keeps "no
    // file" apart from an empty one.
    EXPECT_EQ(file.GetLengthInBytes(), 40000);
    EXPECT_GT(file.GetNominalBitRate(), 0);
    std::vector<char> first(40000), again(40000);
    EXPECT_EQ(file.Read(first.data(), first.size()), 40000);
    EXPECT_EQ(file.Read(first.data(), 16), 0);
    ASSERT_TRUE(file.Rewind());
    EXPECT_EQ(file.GetReadCursorInSeconds(), 0.0f);
    EXPECT_EQ(file.Read(again.data(), again.size()), 40000);
    EXPECT_EQ(first, again);
    EXPECT_EQ(file.Close(), 0);
    // 30 bytes end inside the first Ogg page, so the headers cannot be read. The object had been
    // closed just before, which makes this an attempt to reuse it as well.
    EXPECT_FALSE(file.Open(data, 30));

    std::vector<char> out(40000 + 128);
    size_t written = 0;
    // Starts as true so that the check after the successful call proves the function wrote false.
    bool overflow = true;
    EXPECT_TRUE(SNDDevice::DecompressOGG(data, ogg.size(), out.size(), out.data(), written, overflow));
    EXPECT_EQ(written, 40000u);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(std::memcmp(out.data(), first.data(), 40000), 0);
    // One byte less than the sound needs. The call fails with the overflow flag set, and `written`
    // stays within the given capacity.
    EXPECT_FALSE(SNDDevice::DecompressOGG(data, ogg.size(), 39999, out.data(), written, overflow));
    EXPECT_TRUE(overflow);
    EXPECT_LE(written, 39999u);
    EXPECT_FALSE(SNDDevice::DecompressOGG(data, 3, out.size(), out.data(), written, overflow));
    uint32_t channels = 0, rate = 0;
    float seconds = 0;
    int64_t pcm = 0;
    EXPECT_TRUE(SNDDevice::ReadHeaderInfosOGG(data, ogg.size(), channels, rate, seconds, pcm));
    EXPECT_EQ(pcm, 40000);
    EXPECT_FALSE(SNDDevice::ReadHeaderInfosOGG("RIFF", 4, channels, rate, seconds, pcm));
}

// The reader's bytes are vorbisfile's own ov_read's, call for call: mono,
// stereo and more channels, samples that clip, reads of odd sizes (one too
// short for a frame is an error that takes nothing), and again after a rewind.
TEST(OGGMemoryFileTest, ReadsGiveOvReadsBytesAndResults) {
    // Full-scale square waves overshoot once they pass through the lossy coder, which forces
    // clipping. The half period depends on the channel (40, 53 and 66 samples), so swapped
    // channels would show up as different bytes.
    const auto square = [](uint32_t i, int c) { return ((i / (40 + 13 * c)) & 1) ? 1.0f : -1.0f; };
    const struct {
        const char* name;
        Bytes ogg;
        std::vector<size_t> reads;  // sizes, taken in turn until the end
    } cases[] = {
        {"stereo tone, stream blocks", Tone(20000, 2, 44100, 440.0), {16384}},
        {"mono tone, odd sizes", Tone(9000, 1, 22050, 300.0), {4096, 1000, 6, 3}},
        {"stereo square that clips", EncodeOgg(12000, 2, 44100, square), {16384, 12, 7000}},
        {"three channels that clip", EncodeOgg(7000, 3, 44100, square), {6000, 30, 4}},
        {"stereo noise, one frame short", Noise(5000, 2, 44100), {8192, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.ogg.empty());
        const char* data = reinterpret_cast<const char*>(c.ogg.data());
        OGGMemoryFile file;
        ASSERT_TRUE(file.Open(data, c.ogg.size()));
        OGGMemoryFile::DataSource source;
        source.pData = data;
        source.iSize = c.ogg.size();
        // The bare decoder reads through the same callbacks as the class under test, so a
        // difference can come only from how the samples are read and converted. `source` has to
        // outlive `bare`, which uses it until ov_clear.
        const ov_callbacks callbacks = {&OGGMemoryFile::VorbisRead, &OGGMemoryFile::VorbisSeek,
                                        &OGGMemoryFile::VorbisClose, &OGGMemoryFile::VorbisTell};
        OggVorbis_File bare;
        ASSERT_EQ(ov_open_callbacks(&source, &bare, nullptr, 0, callbacks), 0);
        // ov_read until the size is filled, the end or an error, as the reader promises.
        const auto bareRead = [&bare](char* out, size_t size) {
            size_t done = 0;
            int section = 0;
            while (done < size) {
                const long got = ov_read(&bare, out + done, int(size - done), 0, 2, 1, &section);
                // An error replaces the count even after some bytes were taken. A mono read of 3
                // bytes gets one 2-byte frame, then the single byte left is too short for another,
                // and the result is -1.
                if (got < 0) return int32_t(-1);
                if (got == 0) break;
                done += size_t(got);
            }
            return int32_t(done);
        };
        for (int pass = 0; pass < 2; ++pass) {
            bool ended = false;
            for (size_t i = 0; i < 400 && !ended; ++i) {
                const size_t size = c.reads[i % c.reads.size()];
                // Eight extra bytes hold the same filler in both buffers. Comparing the whole
                // vectors therefore also catches a write past `size`, or bytes touched by a read
                // that failed.
                std::vector<char> mine(size + 8, '\x5A'), theirs(size + 8, '\x5A');
                const int32_t got = file.Read(mine.data(), size), expected = bareRead(theirs.data(), size);
                ASSERT_EQ(got, expected) << "read " << i << " of pass " << pass;
                const size_t differs = size_t(std::mismatch(mine.begin(), mine.end(), theirs.begin()).first - mine.begin());
                ASSERT_EQ(differs, mine.size()) << "read " << i << " of pass " << pass;
                ended = got == 0;
            }
            EXPECT_TRUE(ended) << "pass " << pass;
            ASSERT_TRUE(file.Rewind());
            ASSERT_EQ(ov_pcm_seek(&bare, 0), 0);
        }
        ov_clear(&bare);
    }
}

TEST(OGGMemoryWrapperTest, BlocksKeepTheirSizeThroughReallocation) {
    // Reallocating a null pointer acts as an allocation. Every later result is stored back in `p`,
    // since a block may move when it changes size.
    void* p = OGGMemoryWrapper_realloc(nullptr, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OGGMemoryWrapper_size(p), 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 0xAB, 16);
    p = OGGMemoryWrapper_realloc(p, 64);
    ASSERT_NE(p, nullptr);
    // Byte 15 is the last of the old block, so it proves that the whole of it was carried over;
    // after shrinking to 8, byte 7 plays the same part.
    EXPECT_EQ(static_cast<uint8_t*>(p)[15], 0xAB);
    EXPECT_EQ(OGGMemoryWrapper_size(p), 64u);
    p = OGGMemoryWrapper_realloc(p, 8);
    EXPECT_EQ(static_cast<uint8_t*>(p)[7], 0xAB);
    EXPECT_EQ(OGGMemoryWrapper_realloc(p, 0), nullptr);  // freed
    EXPECT_EQ(OGGMemoryWrapper_malloc(0), nullptr);
    // The product does not fit in size_t, so the request must be refused and not served with a
    // wrapped size.
    EXPECT_EQ(OGGMemoryWrapper_calloc(SIZE_MAX / 2, 4), nullptr);
    uint8_t* z = static_cast<uint8_t*>(OGGMemoryWrapper_calloc(10, 3));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(z[i], 0);
    OGGMemoryWrapper_free(z);
    OGGMemoryWrapper_free(nullptr);
}
