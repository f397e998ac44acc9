#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <ucl/ucl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "PackTestSupport.h"

using namespace Tarvex::EngineCore;
using namespace PackTest;

namespace {

constexpr uint32_t kPakPiece = 0x480000;

Bytes UCL(const Bytes& input) {
    static const bool initialised = ucl_init() == UCL_E_OK;
    EXPECT_TRUE(initialised);
    Bytes out(input.size() + input.size() / 8 + 256);
    ucl_uint size = ucl_uint(out.size());
    EXPECT_EQ(ucl_nrv2b_99_compress(input.data(), ucl_uint(input.size()), out.data(), &size, nullptr,
                                    10, nullptr, nullptr),
              UCL_E_OK);
    out.resize(size);
    return out;
}

// A work folder with source files, the builder and the reader.
class PakFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.Path().empty());
        work = tmp / "src/";
        services.SetWorkPath(String(work.c_str()));
    }
    void Source(const std::string& name, const Bytes& bytes) { WriteBytes(work + name, bytes); }
    // Builds the listed names (stored when in `stored`) into `out`.
    bool Build(const std::vector<std::string>& names, const std::string& out,
               const std::vector<std::string>& stored = {}, const char* label = "") {
        PakFile builder;
        for (const std::string& n : names) {
            bool s = false;
            for (const std::string& x : stored) s = s || x == n;
            if (!builder.AddFile(String((work + n).c_str()), s)) return false;
        }
        return builder.BuildPakFileTo(String(out.c_str()), String(label), false);
    }
    bool Load(PakFile& pack, const std::string& path, bool secondKind = false, uint32_t offset = 0) {
        if (!pack.LoadPakFile(String(path.c_str()), secondKind, nullptr, String(), offset)) return false;
        pack.SetUsePakSystem(true);
        return true;
    }
    std::string WriteRaw(RawPack& raw, const std::string& name = "raw.qvk") {
        const std::string path = tmp / name;
        WriteBytes(path, raw.Build());
        return path;
    }
    static Bytes Whole(PakFile& pack, const std::string& name, bool* ok = nullptr) {
        Buffer out;
        String n(name.c_str());
        uint32_t size = 0;
        const bool found = pack.OpenFile(n, &out, &size, 0, 0);
        if (ok) *ok = found;
        return Content(out);
    }

    TempFolder tmp;
    std::string work;
    StandaloneFileServices services;
};

}  // namespace

// ---------------------------------------------------------------- builder to reader

TEST_F(PakFileTest, BuilderToReaderKeepsEveryKindOfFile) {
    const Bytes text = TextBytes("The quick brown fox\njumps over the lazy dog.\n");
    const Bytes noise = Noise(70000);
    Source("empty.txt", {});
    Source("text.txt", text);
    Source("Resources/Textures/deep/nested.bin", noise);
    Source("one.dat", noise);
    Source("two.dat", noise);
    Source("movie.ogv", noise);
    const std::vector<std::string> names = {"empty.txt", "text.txt", "Resources/Textures/deep/nested.bin",
                                            "one.dat", "two.dat", "movie.ogv"};
    ASSERT_TRUE(Build(names, tmp / "out.qvk", {"movie.ogv"}));

    PakFile pack;
    ASSERT_TRUE(Load(pack, tmp / "out.qvk"));
    EXPECT_EQ(pack.GetVersion(), 5);
    EXPECT_EQ(pack.GetEntryCount(), names.size());
    for (const std::string& n : names) {
        bool ok = false;
        EXPECT_EQ(Whole(pack, n, &ok), ReadBytes(work + n)) << n;
        EXPECT_TRUE(ok) << n;
    }
    // Identical files share one copy of the data.
    const PakFile::PakFileEntry* one = nullptr;
    const PakFile::PakFileEntry* two = nullptr;
    const PakFile::PakFileEntry* nested = nullptr;
    for (uint32_t i = 0; i < pack.GetEntryCount(); ++i) {
        const PakFile::PakFileEntry& e = pack.GetEntryAt(i);
        if (e.sName == "one.dat") one = &e;
        if (e.sName == "two.dat") two = &e;
        if (e.sName == "Resources/Textures/deep/nested.bin") nested = &e;
        if (e.sName == "movie.ogv") {
            EXPECT_TRUE(e.iFlags & PakFile::kFlagStored);
        }
    }
    ASSERT_TRUE(one && two && nested);
    const int merged = (one->iFlags & PakFile::kFlagMerged ? 1 : 0) + (two->iFlags & PakFile::kFlagMerged ? 1 : 0) +
                       (nested->iFlags & PakFile::kFlagMerged ? 1 : 0);
    EXPECT_EQ(merged, 2);
    EXPECT_EQ(one->iDataOffset, two->iDataOffset);
    EXPECT_EQ(one->iDataOffset, nested->iDataOffset);
    // The stored movie was not merged with the compressed copies of the same bytes.
    uint64_t dataBytes = 0;
    for (uint32_t i = 0; i < pack.GetEntryCount(); ++i)
        if (!(pack.GetEntryAt(i).iFlags & PakFile::kFlagMerged)) dataBytes += pack.GetEntryAt(i).iStoredSize;
    EXPECT_EQ(pack.GetDataBase() + dataBytes, pack.GetFileSize());
}

// Empty files are one another's twins: the later ones share the first one's
// (empty) data, and each reads back empty.
TEST_F(PakFileTest, EmptyFilesShareOneCopyOfNoBytes) {
    const std::vector<std::string> names = {"a.txt", "b.txt", "sub/c.txt"};
    for (const std::string& n : names) Source(n, {});
    ASSERT_TRUE(Build(names, tmp / "out.qvk"));
    PakFile pack;
    ASSERT_TRUE(Load(pack, tmp / "out.qvk"));
    ASSERT_EQ(pack.GetEntryCount(), names.size());
    int merged = 0;
    for (uint32_t i = 0; i < pack.GetEntryCount(); ++i)
        merged += pack.GetEntryAt(i).iFlags & PakFile::kFlagMerged ? 1 : 0;
    EXPECT_EQ(merged, 2);
    for (const std::string& n : names) {
        bool ok = false;
        EXPECT_TRUE(Whole(pack, n, &ok).empty()) << n;
        EXPECT_TRUE(ok) << n;
    }
}

TEST_F(PakFileTest, SameCrcAndSizeWithDifferentBytesIsNotMerged) {
    // Two 10-digit texts with the same CRC-32 (found by search).
    const Bytes a = TextBytes("3807458072");
    const Bytes b = TextBytes("9086789562");
    ASSERT_EQ(Crc32::Compute(10, a.data()), Crc32::Compute(10, b.data()));
    ASSERT_NE(a, b);
    Source("a.txt", a);
    Source("b.txt", b);
    ASSERT_TRUE(Build({"a.txt", "b.txt"}, tmp / "out.qvk"));
    PakFile pack;
    ASSERT_TRUE(Load(pack, tmp / "out.qvk"));
    EXPECT_EQ(Whole(pack, "a.txt"), a);
    EXPECT_EQ(Whole(pack, "b.txt"), b);
}

TEST_F(PakFileTest, LargeIncompressibleFileReadsBackInStreamingPieces) {
    const Bytes big = Noise(12 * 1024 * 1024 + 12345, 99);
    Source("big.bin", big);
    Source("big.ogv", big);
    ASSERT_TRUE(Build({"big.bin", "big.ogv"}, tmp / "big.qvk", {"big.ogv"}));
    PakFile pack;
    ASSERT_TRUE(Load(pack, tmp / "big.qvk"));
    for (const char* name : {"big.ogv", "big.bin"}) {
        Buffer out;
        String n(name);
        uint32_t total = 0;
        ASSERT_TRUE(pack.OpenFile(n, &out, &total, 0, kPakPiece)) << name;
        EXPECT_EQ(total, big.size());
        EXPECT_EQ(out.GetSize(), kPakPiece);
        while (out.GetSize() < total) {
            const uint32_t before = out.GetSize();
            ASSERT_TRUE(pack.OpenFile(n, &out, &total, before, kPakPiece)) << name;
            ASSERT_GT(out.GetSize(), before);
        }
        EXPECT_FALSE(pack.OpenFile(n, &out, &total, out.GetSize(), kPakPiece)) << "past the end";
        EXPECT_TRUE(Content(out) == big) << name;
    }
}

TEST_F(PakFileTest, PackInsideALargerFileReadsBack) {
    Source("a.txt", TextBytes("alpha"));
    Source("dir/b.txt", TextBytes("beta beta"));
    ASSERT_TRUE(Build({"a.txt", "dir/b.txt"}, tmp / "plain.qvk"));
    Bytes host = Noise(100, 5);
    const Bytes pack = ReadBytes(tmp / "plain.qvk");
    host.insert(host.end(), pack.begin(), pack.end());
    const Bytes tail = Noise(333, 6);
    host.insert(host.end(), tail.begin(), tail.end());
    WriteBytes(tmp / "host.bin", host);
    PakFile p;
    ASSERT_TRUE(Load(p, tmp / "host.bin", false, 100));
    EXPECT_EQ(p.GetStartOffset(), 100u);
    EXPECT_EQ(Whole(p, "a.txt"), TextBytes("alpha"));
    EXPECT_EQ(Whole(p, "dir/b.txt"), TextBytes("beta beta"));
    PakFile wrong;
    EXPECT_FALSE(wrong.LoadPakFile(String((tmp / "host.bin").c_str()), false, nullptr, String(), 0));
}

// ---------------------------------------------------------------- builder details

TEST_F(PakFileTest, BuilderHeaderLabelAndNames) {
    Source("x.txt", TextBytes("x"));
    struct Case {
        const char* label;
        const char* header;  // the 8 label bytes
        const char* file;    // output name
    } cases[] = {{"abc", "     abc", "game-abc.qvk"}, {"averylonglabel", "averylon", "game-averylonglabel.qvk"},
                 {"", "        ", "game.qvk"}, {"  ab", "      ab", "game-ab.qvk"}, {"   ", "        ", "game.qvk"}};
    for (const Case& c : cases) {
        PakFile builder;
        builder.SetFileName(String("game"));
        ASSERT_TRUE(builder.AddFile(String((work + "x.txt").c_str()), false));
        ASSERT_TRUE(builder.BuildPakFile(String(c.label), String(tmp.Path().c_str()), false)) << c.label;
        const Bytes bytes = ReadBytes(tmp / c.file);
        ASSERT_GE(bytes.size(), 25u) << c.file;
        EXPECT_EQ(std::string(bytes.begin() + 5, bytes.begin() + 13), c.header);
        EXPECT_EQ(bytes[0], 5);
    }
    // The second kind: ".qve", and a key the first kind refuses.
    PakFile builder;
    builder.SetFileName(String("game"));
    ASSERT_TRUE(builder.AddFile(String((work + "x.txt").c_str()), false));
    ASSERT_TRUE(builder.BuildPakFile(String(), String(tmp.Path().c_str()), true));
    PakFile p;
    EXPECT_FALSE(p.LoadPakFile(String((tmp / "game.qve").c_str()), false));
    EXPECT_TRUE(p.LoadPakFile(String((tmp / "game.qve").c_str()), true));
}

TEST_F(PakFileTest, BuilderListsAndRefusesFiles) {
    Source("a.txt", TextBytes("a"));
    PakFile builder;
    EXPECT_TRUE(builder.AddFile(String((work + "a.txt").c_str()), false));
    EXPECT_TRUE(builder.AddFile(String((work + "a.txt").c_str()), true));
    EXPECT_EQ(builder.GetEntryCount(), 1u);
    EXPECT_FALSE(builder.GetEntryAt(0).iFlags & PakFile::kFlagStored) << "the first listing stays";
    LogCatcher log;
    EXPECT_FALSE(builder.AddFile(String("/etc/passwd"), false));
    EXPECT_FALSE(builder.AddFile(String((work + "../escape.txt").c_str()), false));
    EXPECT_FALSE(builder.AddFile(String((work + "back\\slash.txt").c_str()), false));
    EXPECT_EQ(builder.GetEntryCount(), 1u);

    // An empty list: a bare header.
    PakFile none;
    ASSERT_TRUE(none.BuildPakFileTo(String((tmp / "none.qvk").c_str()), String(), false));
    const Bytes bytes = ReadBytes(tmp / "none.qvk");
    ASSERT_EQ(bytes.size(), 25u);
    EXPECT_EQ(bytes[17], 0);
    EXPECT_EQ(bytes[21], 25);
    PakFile p;
    ASSERT_TRUE(Load(p, tmp / "none.qvk"));
    EXPECT_EQ(p.GetEntryCount(), 0u);
    bool ok = true;
    Whole(p, "anything", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(PakFileTest, UnreadableSourceFailsTheBuildWithItsName) {
    Source("here.txt", TextBytes("here"));
    PakFile builder;
    ASSERT_TRUE(builder.AddFile(String((work + "here.txt").c_str()), false));
    ASSERT_TRUE(builder.AddFile(String((work + "gone.txt").c_str()), false));
    LogCatcher log;
    EXPECT_FALSE(builder.BuildPakFileTo(String((tmp / "out.qvk").c_str()), String(), false));
    EXPECT_TRUE(log.Saw("gone.txt"));
    EXPECT_TRUE(ReadBytes(tmp / "out.qvk").empty()) << "no pack is left behind";
}

TEST_F(PakFileTest, BuilderRemovesOnlyItsOwnTemporaryFolder) {
    TempFolder scratch;
    setenv("TMPDIR", scratch.Path().c_str(), 1);
    WriteBytes(scratch / ".ZelvoBuildPack/keep.txt", TextBytes("keep"));
    WriteBytes(scratch / "other.txt", TextBytes("other"));
    Source("a.txt", TextBytes("a"));
    const bool built = Build({"a.txt"}, tmp / "out.qvk");
    unsetenv("TMPDIR");
    ASSERT_TRUE(built);
    EXPECT_EQ(ReadBytes(scratch / ".ZelvoBuildPack/keep.txt"), TextBytes("keep"));
    EXPECT_EQ(ReadBytes(scratch / "other.txt"), TextBytes("other"));
    const std::string listing = scratch / "listing";
    std::system(("ls -A '" + scratch.Path() + "' > '" + listing + "'").c_str());
    EXPECT_EQ(ReadBytes(listing), TextBytes(".ZelvoBuildPack\nlisting\nother.txt\n"));
}

// The names in a folder, sorted.
static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* d = readdir(dir))
            if (std::strcmp(d->d_name, ".") && std::strcmp(d->d_name, "..")) names.push_back(d->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A build killed half-way (here by itself, once the first file is parked)
// leaves nothing in the temporary folder: what it parks has no name there.
// The part files of the pack that killed writers left beside the target go at
// the next build of that target, whatever process id they are named for (pid
// 1, alive here, is a build killed as pid 1 in a container); a live writer's
// (its lock held), another target's and other files stay.
TEST_F(PakFileTest, AKilledBuildLeavesNothingThatOutlivesTheNextBuild) {
    TempFolder scratch;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) Source(name, Noise(100000, uint8_t(name[0])));
    const std::string out = tmp / "out.qvk";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", scratch.Path().c_str(), 1);
        static PakFile* building = nullptr;
        PakFile builder;
        building = &builder;
        for (const char* name : {"a.bin", "b.bin", "c.bin"}) builder.AddFile(String((work + name).c_str()), false);
        builder.SetProgressCallback([] {
            if (building->GetProgressCurrent() == 2) raise(SIGKILL);
        });
        builder.BuildPakFileTo(String(out.c_str()), String(), false);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(Names(scratch.Path()), std::vector<std::string>{}) << "left in the temporary folder";

    const std::vector<std::string> dead = {out + "." + std::to_string(child) + ".part", out + ".1.part",
                                           out + ".1.8364519.part", out + "." + std::to_string(getpid()) + ".7.part"};
    const std::string live = out + "." + std::to_string(child) + ".3.part";
    const std::string other = tmp / ("other.qvk." + std::to_string(child) + ".part");
    const std::string notes = out + ".notes";
    const std::string odd = out + ".1.2.3.part";
    for (const std::string& path : dead) WriteBytes(path, TextBytes("left"));
    for (const std::string& path : {live, other, notes, odd}) WriteBytes(path, TextBytes("left"));
    const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(Build({"a.bin", "b.bin", "c.bin"}, out));
    close(held);
    for (const std::string& path : dead)
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "a killed writer's part stays: " << path;
    for (const std::string& path : {live, other, notes, odd}) EXPECT_EQ(ReadBytes(path), TextBytes("left")) << path;
    EXPECT_EQ(Names(tmp.Path()).size(), 6u) << "the build's own part stays";
    PakFile pack;
    ASSERT_TRUE(Load(pack, out));
    EXPECT_EQ(Whole(pack, "b.bin"), Noise(100000, uint8_t('b')));
}

TEST_F(PakFileTest, StopRequestEndsTheBuild) {
    Source("a.txt", TextBytes("a"));
    PakFile builder;
    ASSERT_TRUE(builder.AddFile(String((work + "a.txt").c_str()), false));
    builder.StopProgress();
    EXPECT_FALSE(builder.BuildPakFileTo(String((tmp / "out.qvk").c_str()), String(), false));
}

// ---------------------------------------------------------------- reader details

TEST_F(PakFileTest, VersionsChecksumsAndKinds) {
    struct Case {
        uint8_t version;
        bool secondKind;
        bool wrongKey;
        bool loadFirstKind;
        bool loadSecondKind;
    } cases[] = {
        {1, false, true, true, true},    // version 1 does not check its key
        {2, false, true, false, false},  // version 2 does
        {2, false, false, true, false}, {3, true, false, false, true}, {5, false, false, true, false},
        {5, true, false, false, true},
    };
    for (const Case& c : cases) {
        RawPack raw;
        raw.version = c.version;
        raw.secondKind = c.secondKind;
        if (c.version < 3) raw.compress = UCL;
        raw.Add("a.txt", TextBytes("content of a, content of a, content of a"));
        if (c.wrongKey) raw.keyOverride = 0x11223344;
        const std::string path = WriteRaw(raw);
        PakFile first, second;
        EXPECT_EQ(Load(first, path, false), c.loadFirstKind) << int(c.version);
        EXPECT_EQ(Load(second, path, true), c.loadSecondKind) << int(c.version);
        EXPECT_EQ(PakFile::IsValid(String(path.c_str()), false, 0), c.loadFirstKind);
        PakFile& loaded = c.loadFirstKind ? first : second;
        if ((c.loadFirstKind || c.loadSecondKind) && !c.wrongKey) {
            EXPECT_EQ(Whole(loaded, "a.txt"), TextBytes("content of a, content of a, content of a"))
                << int(c.version);
        }
    }
}

TEST_F(PakFileTest, EarlyVersionsUseTheContinuousPhase) {
    for (uint8_t version : {1, 2, 3, 4}) {
        RawPack raw;
        raw.version = version;
        if (version < 3) raw.compress = UCL;
        raw.Add("one", Noise(1001, 1));
        raw.Add("two", TextBytes("second entry, placed at an odd offset"));
        const std::string path = WriteRaw(raw);
        PakFile p;
        ASSERT_TRUE(Load(p, path)) << int(version);
        EXPECT_EQ(Whole(p, "one"), Noise(1001, 1)) << int(version);
        EXPECT_EQ(Whole(p, "two"), TextBytes("second entry, placed at an odd offset")) << int(version);
    }
}

TEST_F(PakFileTest, PartialReadsByVersion) {
    const Bytes movie = Noise(10000, 3);
    for (uint8_t version : {4, 5}) {
        RawPack raw;
        raw.version = version;
        raw.Add("movie.ogv", movie, PakFile::kFlagStored);
        const std::string path = WriteRaw(raw);
        PakFile p;
        ASSERT_TRUE(Load(p, path));
        Buffer out;
        String name("movie.ogv");
        uint32_t total = 0;
        ASSERT_TRUE(p.OpenFile(name, &out, &total, 0, 5000));
        EXPECT_EQ(total, movie.size());
        if (version == 4) {
            EXPECT_EQ(Content(out), movie) << "below version 5 a part is the whole file";
            EXPECT_FALSE(p.OpenFile(name, &out, &total, 5000, 5000));
            continue;
        }
        EXPECT_EQ(Content(out), Bytes(movie.begin(), movie.begin() + 5000));
        EXPECT_FALSE(p.OpenFile(name, &out, &total, 4096, 100)) << "inside the scrambled bytes";
        EXPECT_FALSE(p.OpenFile(name, &out, &total, 1, 100));
        EXPECT_FALSE(p.OpenFile(name, &out, &total, 5000, 0));
        out.SetDataSize(0);
        ASSERT_TRUE(p.OpenFile(name, &out, &total, 4097, 100));
        EXPECT_EQ(Content(out), Bytes(movie.begin() + 4097, movie.begin() + 4197));
        ASSERT_TRUE(p.OpenFile(name, &out, &total, 9990, 1000)) << "cut at the entry's end";
        EXPECT_EQ(out.GetSize(), 110u);
        EXPECT_FALSE(p.OpenFile(name, &out, &total, 10000, 10));
    }
}

TEST_F(PakFileTest, LookupNamesAndTheWorkPath) {
    RawPack raw;
    raw.Add("Resources/Textures/Rocks.tga", TextBytes("rocks"));
    raw.Add("Resources/Textures", TextBytes("folder-named file"));
    raw.Add("", TextBytes("the empty name"));
    const std::string path = WriteRaw(raw);
    PakFile p;
    ASSERT_TRUE(Load(p, path));
    struct Case {
        std::string asked;
        const char* expected;  // null: not found
        bool staticFinds;
    } cases[] = {
        {"Resources/Textures/Rocks.tga", "rocks", true},
        {work + "Resources/Textures/Rocks.tga", "rocks", true},
        {"Resources\\Textures\\Rocks.tga", "rocks", false},
        {"Resources/Textures/", "folder-named file", false},
        {work, "the empty name", true},
        {"resources/textures/rocks.tga", nullptr, false},
        {"x" + work + "Resources/Textures/Rocks.tga", nullptr, false},
    };
    Buffer scratch;
    ASSERT_TRUE(scratch.Reserve(PakFile::kStaticReadSize));
    for (const Case& c : cases) {
        bool ok = false;
        const Bytes got = Whole(p, c.asked, &ok);
        EXPECT_EQ(ok, c.expected != nullptr) << c.asked;
        if (c.expected) {
            EXPECT_EQ(got, TextBytes(c.expected)) << c.asked;
        }
        Buffer out;
        ASSERT_TRUE(out.Reserve(PakFile::kStaticReadSize));
        EXPECT_EQ(p.StaticOpenFile(String(c.asked.c_str()), &out, scratch), c.staticFinds) << c.asked;
    }
    // Names are rewritten to the entry's name.
    String asked("Resources\\Textures\\Rocks.tga");
    Buffer out;
    ASSERT_TRUE(p.OpenFile(asked, &out, nullptr, 0, 0));
    EXPECT_TRUE(asked == "Resources/Textures/Rocks.tga");
    // Off, the pack serves nothing.
    p.SetUsePakSystem(false);
    bool ok = true;
    Whole(p, "Resources/Textures/Rocks.tga", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(p.GetCRCFile(String("Resources/Textures/Rocks.tga")), 0u);
}

TEST_F(PakFileTest, ChecksumsThatIdentifyContent) {
    RawPack raw;
    raw.Add("a", TextBytes("same"));
    raw.Add("b", TextBytes("same"));  // its own copy: same checksum, other offset
    raw.Add("c", TextBytes("other"));
    RawPack::Entry& shared = raw.Add("d", TextBytes("other"));
    shared.shareWith = 2;  // merged: same offset
    shared.flags = PakFile::kFlagMerged;
    const std::string path = WriteRaw(raw);
    PakFile p;
    ASSERT_TRUE(Load(p, path));
    const uint32_t same = Crc32::Compute(Deflate(TextBytes("same")).size(), Deflate(TextBytes("same")).data());
    EXPECT_EQ(p.GetCRCFile(String("a")), same);
    EXPECT_EQ(p.GetCRCFile(String("b")), 0u);
    EXPECT_NE(p.GetCRCFile(String("c")), 0u);
    EXPECT_EQ(p.GetCRCFile(String("d")), p.GetCRCFile(String("c")));
    EXPECT_EQ(Whole(p, "d"), TextBytes("other"));
    EXPECT_TRUE(p.CompareCRC(p.GetKey()));
}

TEST_F(PakFileTest, EntriesAtTheOffsetOfTheEntryBeforeThemStandAsItDoes) {
    // Entries side by side with one checksum at one offset (merged or empty
    // files) are judged as a run: each stands as long as the entry before it,
    // and loses its standing with it, however long the run and wherever a
    // copy elsewhere takes the standing away.
    struct Record {
        const char* name;
        const char* content;
        int32_t shareWith;  // -1: its own copy
        bool stands;        // its checksum identifies its content
    };
    const struct Case {
        const char* what;
        std::vector<Record> records;
    } cases[] = {
        {"runs after an entry that stands and after one that does not",
         {{"a", "same", -1, true},
          {"b", "same", 0, true},
          {"c", "same", -1, false},  // its own copy elsewhere
          {"d", "same", 2, false},
          {"e", "same", 2, false},
          {"f", "same", 0, false},  // back at the first offset, after the copy
          {"g", "other", -1, true},
          {"h", "other", 6, true}}},
        {"a run whose repeated name is dropped",
         {{"p", "same", -1, true},
          {"q", "same", -1, false},
          {"p", "same", 1, false},  // served from the first "p"
          {"s", "same", 1, false},
          {"t", "same", 0, false}}},
        {"every entry at one offset", {{"x", "one", -1, true}, {"y", "one", 0, true}, {"z", "one", 0, true}}},
    };
    for (const Case& c : cases) {
        RawPack raw;
        for (const Record& r : c.records) raw.Add(r.name, TextBytes(r.content), 2).shareWith = r.shareWith;
        const std::string path = WriteRaw(raw);
        PakFile p;
        ASSERT_TRUE(Load(p, path)) << c.what;
        for (size_t i = 0; i < c.records.size(); ++i) {
            const Record& r = c.records[i];
            if (i > 0 && std::string(r.name) == "p") continue;  // the repeat is not served
            const Bytes content = TextBytes(r.content);
            const uint32_t crc = Crc32::Compute(uint32_t(content.size()), content.data());
            EXPECT_EQ(p.GetCRCFile(String(r.name)), r.stands ? crc : 0u) << c.what << ": " << r.name;
        }
    }
}

TEST_F(PakFileTest, FoundNameSearch) {
    RawPack raw;
    raw.Add("Resources/x.tga", TextBytes("x"));
    raw.Add("Games/Demo.gam", TextBytes("game"));
    raw.Add("Games/Other.gam", TextBytes("other"));
    const std::string path = WriteRaw(raw);
    PakFile p;
    String found("Games/");
    ASSERT_TRUE(p.LoadPakFile(String(path.c_str()), false, &found, String("gam"), 0));
    EXPECT_TRUE(found == "Demo");

    RawPack tiny;
    tiny.Add("gam", TextBytes("short"));
    const std::string tinyPath = WriteRaw(tiny, "tiny.qvk");
    PakFile q;
    String none("Games/");
    ASSERT_TRUE(q.LoadPakFile(String(tinyPath.c_str()), false, &none, String("gam"), 0));
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(PakFileTest, DamagedEntryFailsOnlyItsRead) {
    RawPack raw;
    raw.Add("good", TextBytes("good bytes"));
    RawPack::Entry& bad = raw.Add("bad", TextBytes("bad bytes"));
    bad.crcOverride = 0xDEADBEEF;
    RawPack::Entry& junk = raw.Add("junk", {});
    junk.stored = Noise(64, 8);
    junk.storedGiven = true;
    junk.sizeOverride = 100;
    // Sound checksums, sizes the bytes never reach.
    raw.Add("inflates short", TextBytes("nine byte")).sizeOverride = 12;
    raw.Add("inflates long", TextBytes("nine byte")).sizeOverride = 5;
    raw.Add("stored short", Noise(5000, 9), PakFile::kFlagStored).sizeOverride = 6000;
    const std::string path = WriteRaw(raw);
    PakFile p;
    ASSERT_TRUE(Load(p, path));
    LogCatcher log;
    bool ok = false;
    EXPECT_EQ(Whole(p, "good", &ok), TextBytes("good bytes"));
    EXPECT_TRUE(ok);
    Whole(p, "bad", &ok);
    EXPECT_FALSE(ok);
    Whole(p, "junk", &ok);
    EXPECT_FALSE(ok);
    for (const char* name : {"inflates short", "inflates long", "stored short"}) {
        Whole(p, name, &ok);
        EXPECT_FALSE(ok) << name;
    }
    Buffer part;
    String stored("stored short");
    uint32_t total = 0;
    EXPECT_FALSE(p.OpenFile(stored, &part, &total, 0, 4096)) << "nor read in parts";
    EXPECT_FALSE(log.Lines().empty());
}

// A pack cut short on disk after it was opened (another program rewriting it):
// entries whose bytes are gone fail their read with a log line, entries still
// whole read as before, and nothing crashes, whether the cut falls inside a
// page, on a page boundary or leaves most pages of an entry behind it.
TEST_F(PakFileTest, PackCutShortAfterLoadFailsOnlyTheLostEntries) {
    struct Case {
        const char* what;
        uint32_t cutInsideBig;  // bytes of "big" kept
    };
    const Case cases[] = {{"cut inside a page", 10}, {"cut on a page boundary", 8192},
                          {"cut near the end", 200000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::pair<std::string, Bytes>> files = {
            {"first", TextBytes("the first entry stays whole")},
            {"big", Noise(256 * 1024, 3)},
            {"last", TextBytes("the last entry goes")}};
        for (const auto& f : files) Source(f.first, f.second);
        const std::string path = tmp / "cut.qvk";
        ASSERT_TRUE(Build({"first", "big", "last"}, path, {"big"}));
        PakFile p;
        ASSERT_TRUE(Load(p, path));
        uint64_t cut = 0;
        for (uint32_t i = 0; i < p.GetEntryCount(); ++i)
            if (p.GetEntryAt(i).sName == "big") cut = p.GetDataBase() + p.GetEntryAt(i).iDataOffset + c.cutInsideBig;
        ASSERT_NE(cut, 0u);
        ASSERT_EQ(::truncate(path.c_str(), off_t(cut)), 0);
        LogCatcher log;
        for (uint32_t i = 0; i < p.GetEntryCount(); ++i) {
            const PakFile::PakFileEntry& e = p.GetEntryAt(i);
            const std::string name = e.sName.GetBuffer();
            const bool whole = p.GetDataBase() + e.iDataOffset + e.iStoredSize <= cut;
            bool ok = false;
            const Bytes got = Whole(p, name, &ok);
            EXPECT_EQ(ok, whole) << name;
            for (const auto& f : files)
                if (whole && f.first == name) EXPECT_EQ(got, f.second) << name;
        }
        Buffer part;
        String big("big");
        uint32_t total = 0;
        EXPECT_FALSE(p.OpenFile(big, &part, &total, 250000, 4096)) << "nor a range past the cut";
        EXPECT_FALSE(log.Lines().empty());
        p.Close();
    }
}

// Entries are read a piece at a time and small neighbours share one read: every
// size around the piece and window limits reads back whole, in any order, from
// two packs in turn; damage anywhere in a many-piece entry still fails it.
TEST_F(PakFileTest, PieceWiseAndNeighbourReadsGiveTheSameBytes) {
    const uint32_t sizes[] = {0, 1, 2048, 4095, 4096, 4097, 16383, 16384, 16385, 65535, 65536, 65537,
                              131072, 262144, 524287, 524288, 524289, 1100000};
    RawPack a, b;
    for (uint32_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        for (const uint16_t flags : {uint16_t(0), uint16_t(PakFile::kFlagStored)}) {
            const std::string name = "f" + std::to_string(sizes[i]) + (flags ? ".raw" : ".z");
            a.Add(name, Noise(sizes[i], i + 1), flags);
            b.Add(name, Noise(sizes[i], i + 100), flags);
        }
    }
    for (uint32_t i = 0; i < 300; ++i) {
        a.Add("small/" + std::to_string(i), TextBytes("text " + std::to_string(i * 7919)));
        b.Add("small/" + std::to_string(i), TextBytes("other " + std::to_string(i)));
    }
    PakFile packA, packB;
    ASSERT_TRUE(Load(packA, WriteRaw(a, "a.qvk")));
    ASSERT_TRUE(Load(packB, WriteRaw(b, "b.qvk")));
    std::vector<uint32_t> order(a.entries.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<uint32_t> forward = order;
    std::vector<uint32_t> backward(order.rbegin(), order.rend());
    std::vector<uint32_t> strided;
    for (uint32_t start = 0; start < 7; ++start)
        for (uint32_t i = start; i < order.size(); i += 7) strided.push_back(i);
    for (const auto* sequence : {&forward, &backward, &strided}) {
        for (uint32_t i : *sequence) {
            bool ok = false;
            EXPECT_EQ(Whole(packA, a.entries[i].name, &ok), a.entries[i].content) << a.entries[i].name;
            EXPECT_TRUE(ok);
            EXPECT_EQ(Whole(packB, b.entries[i].name, &ok), b.entries[i].content) << b.entries[i].name;
        }
    }
    // A pack loaded again in the same object never serves the old bytes.
    packA.Close();
    ASSERT_TRUE(Load(packA, WriteRaw(b, "a.qvk")));
    EXPECT_EQ(Whole(packA, "small/5"), b.entries[b.entries.size() - 295].content);

    // Damage at the start, in the middle or at the end of many-piece entries,
    // and stored bytes after a sound stream.
    struct Case {
        const char* what;
        std::function<void(RawPack::Entry&)> damage;
    };
    const Case cases[] = {
        {"checksum", [](RawPack::Entry& e) { e.crcOverride = 0x1234; }},
        {"first byte", [](RawPack::Entry& e) { e.stored[0] ^= 0x40; }},
        {"middle byte", [](RawPack::Entry& e) { e.stored[e.stored.size() / 2] ^= 0x01; }},
        {"last byte", [](RawPack::Entry& e) { e.stored.back() ^= 0x80; }},
        {"bytes after the stream", [](RawPack::Entry& e) { e.stored.insert(e.stored.end(), 70000, 0); }},
        {"a few bytes after the stream", [](RawPack::Entry& e) { e.stored.insert(e.stored.end(), 3, 0); }},
        {"stream cut short", [](RawPack::Entry& e) { e.stored.resize(65536); }},
    };
    for (const Case& c : cases) {
        RawPack raw;
        raw.Add("before", TextBytes("before"));
        RawPack::Entry& e = raw.Add("big", Noise(1200000, 5));
        e.stored = Deflate(e.content);
        e.storedGiven = true;
        c.damage(e);
        raw.Add("after", TextBytes("after"));
        PakFile p;
        ASSERT_TRUE(Load(p, WriteRaw(raw, "damaged.qvk"))) << c.what;
        bool ok = true;
        Whole(p, "big", &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(Whole(p, "after", &ok), TextBytes("after")) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}

// A compressed entry is a zlib stream: its header, the deflate data and the
// output's Adler-32 are checked even when the table's checksum of the stored
// bytes is sound (the table was written from the damaged bytes), and a stream
// whose trailer falls on or across the boundary of two read pieces reads whole.
TEST_F(PakFileTest, ZlibStreamFramingIsChecked) {
    // Header bytes with a sound check value (a multiple of 31) for the rest.
    auto header = [](uint8_t cmf, uint8_t flags) {
        uint8_t flg = flags;
        while ((cmf * 256u + flg) % 31u) ++flg;
        return std::pair<uint8_t, uint8_t>(cmf, flg);
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        bool reads;
    };
    const Case cases[] = {
        {"as built", [](Bytes&) {}, true},
        {"check value wrong", [](Bytes& b) { b[1] ^= 1; }, false},
        {"preset dictionary", [&](Bytes& b) { std::tie(b[0], b[1]) = header(0x78, 0x20); }, false},
        {"window of 64 KB", [&](Bytes& b) { std::tie(b[0], b[1]) = header(0x88, 0); }, false},
        {"not deflate", [&](Bytes& b) { std::tie(b[0], b[1]) = header(0x77, 0); }, false},
        {"smallest window", [&](Bytes& b) { std::tie(b[0], b[1]) = header(0x08, 0); }, true},
        {"trailer wrong", [](Bytes& b) { b[b.size() - 2] ^= 0x10; }, false},
        {"trailer cut", [](Bytes& b) { b.pop_back(); }, false},
        {"only a header", [](Bytes& b) { b.resize(2); }, false},
    };
    const Bytes small = TextBytes("a small file, a small file, a small file");
    for (const Case& c : cases) {
        RawPack raw;
        RawPack::Entry& e = raw.Add("entry", small);
        e.stored = Deflate(small);
        e.storedGiven = true;
        c.change(e.stored);
        raw.Add("after", TextBytes("after"));
        PakFile p;
        ASSERT_TRUE(Load(p, WriteRaw(raw, "framing.qvk"))) << c.what;
        bool ok = !c.reads;
        const Bytes got = Whole(p, "entry", &ok);
        EXPECT_EQ(ok, c.reads) << c.what;
        if (c.reads) EXPECT_EQ(got, small) << c.what;
        EXPECT_EQ(Whole(p, "after", &ok), TextBytes("after")) << c.what;
    }

    // Incompressible bytes deflate to their size plus a fixed overhead, so a
    // stream of any stored size near the read piece (512 KB) can be made.
    constexpr int64_t kReadPiece = 512 * 1024;
    RawPack raw;
    std::vector<std::string> names;
    for (int64_t past = 0; past <= 6; ++past) {
        const int64_t target = kReadPiece + past;
        int64_t length = target - 200;
        Bytes content;
        for (int tries = 0; tries < 8; ++tries) {
            content = Noise(size_t(length), 7);
            const int64_t size = int64_t(Deflate(content).size());
            if (size == target) break;
            length += target - size;
        }
        ASSERT_EQ(int64_t(Deflate(content).size()), target);
        names.push_back("piece+" + std::to_string(past));
        raw.Add(names.back(), content);
    }
    PakFile p;
    ASSERT_TRUE(Load(p, WriteRaw(raw, "boundary.qvk")));
    for (size_t i = 0; i < names.size(); ++i) {
        bool ok = false;
        EXPECT_EQ(Whole(p, names[i], &ok), raw.entries[i].content) << names[i];
        EXPECT_TRUE(ok) << names[i];
    }
}

// Each hostile pack is refused (or, for shared keys, served without confusion)
// with a log line, and never read outside its bytes.
TEST_F(PakFileTest, HostilePacksFailCleanly) {
    struct Case {
        const char* what;
        std::function<void(RawPack&)> damage;
        std::function<void(Bytes&)> cut;
        const char* logged;
    };
    const Case cases[] = {
        {"data start below the header", [](RawPack& r) { r.dataStartOverride = 24; }, nullptr, "inside its header"},
        {"data start of 0", [](RawPack& r) { r.dataStartOverride = 0; }, nullptr, "inside its header"},
        {"data start past the end", [](RawPack& r) { r.dataStartOverride = 0xFFFFFFF0u; }, nullptr, "past the end"},
        {"huge entry count", [](RawPack& r) { r.countOverride = 0x7FFFFFFF; }, nullptr, "entries"},
        {"huge stored size", [](RawPack& r) { r.entries[0].storedSizeOverride = 0xFFFFFFFFu; }, nullptr,
         "past the end of the file"},
        {"wrapped offset", [](RawPack& r) { r.entries[1].offsetOverride = 0xFFFFFFFEu; }, nullptr,
         "past the end of the file"},
        {"huge uncompressed size", [](RawPack& r) { r.entries[0].sizeOverride = 0xFFFFFFFFu; }, nullptr, "declares"},
        {"impossible ratio", [](RawPack& r) { r.entries[0].sizeOverride = 50000000; }, nullptr, "declares"},
        {"truncated table", [](RawPack& r) { r.truncateTableBy = 7; }, nullptr, "table"},
        {"table cut to nothing", [](RawPack& r) { r.truncateTableBy = 1000; }, nullptr, "entries"},
        {"label length", [](RawPack& r) { r.labelLength = 9; }, nullptr, "label length"},
        {"version 0", [](RawPack& r) { r.version = 0; }, nullptr, "version"},
        {"file cut short", nullptr, [](Bytes& b) { b.resize(b.size() - 3); }, "past the end of the file"},
        {"header cut short", nullptr, [](Bytes& b) { b.resize(20); }, "too short"},
    };
    for (const Case& c : cases) {
        RawPack raw;
        raw.Add("first.txt", TextBytes("first file"));
        raw.Add("second.txt", Noise(3000, 4));
        if (c.damage) c.damage(raw);
        Bytes bytes = raw.Build();
        if (c.cut) c.cut(bytes);
        const std::string path = tmp / "hostile.qvk";
        WriteBytes(path, bytes);
        LogCatcher log;
        PakFile p;
        EXPECT_FALSE(p.LoadPakFile(String(path.c_str()), false)) << c.what;
        EXPECT_TRUE(log.Saw(c.logged)) << c.what << ": " << (log.Lines().empty() ? "" : log.Lines()[0]);
        EXPECT_FALSE(PakFile::IsValid(String(path.c_str()), false, 0)) << c.what;
    }
}

TEST_F(PakFileTest, AnyChangedTableByteFailsTheChecksumAlone) {
    // The table's checksum covers every byte of it, wherever the records fall
    // in the pieces it is read in and past the last declared record: one
    // changed byte anywhere refuses the pack with the checksum's line alone
    // (not the line of a record it damaged), and the name searched for is left
    // as it was. Unchanged, each pack loads and finds its game.
    constexpr uint32_t kPiece = 256 * 1024;
    struct Case {
        const char* what;
        uint32_t extraEntries;  // small names after the game's, to spread the table over pieces
        int64_t count;          // declared count, or -1 for all
        std::function<size_t(size_t tableSize)> at;
    };
    const Case cases[] = {
        {"a byte of a name", 1, -1, [](size_t) { return size_t(6); }},
        {"the top byte of a name length", 1, -1, [](size_t) { return size_t(3); }},
        {"a byte past the declared records, pieces after them", 30000, 1, [](size_t size) { return size - 3; }},
        {"the last byte of a table of many pieces", 30000, -1, [](size_t size) { return size - 1; }},
        {"the first byte of the second piece", 30000, -1, [](size_t) { return size_t(kPiece); }},
        {"the last byte of the first piece", 30000, -1, [](size_t) { return size_t(kPiece - 1); }},
    };
    for (const Case& c : cases) {
        RawPack raw;
        raw.entries.reserve(c.extraEntries + 1);
        raw.Add("Games/Demo.gam", TextBytes("game"), 2);
        for (uint32_t i = 0; i < c.extraEntries; ++i) raw.Add("Data/e" + std::to_string(i) + ".txt", {}, 2);
        raw.countOverride = c.count;
        Bytes bytes = raw.Build();
        const size_t tableSize = bytes.size() - 25 - 4;  // the game's 4 bytes follow the table
        ASSERT_LT(c.at(tableSize), tableSize) << c.what;
        if (c.extraEntries > 1) ASSERT_GT(tableSize, size_t(kPiece) + 1) << c.what;
        const std::string path = tmp / "changed.qvk";
        WriteBytes(path, bytes);
        {
            PakFile pack;
            String found("Games/");
            ASSERT_TRUE(pack.LoadPakFile(String(path.c_str()), false, &found, String("gam"), 0)) << c.what;
            EXPECT_TRUE(found == "Demo") << c.what;
        }
        bytes[25 + c.at(tableSize)] ^= 0x40;
        WriteBytes(path, bytes);
        LogCatcher log;
        PakFile pack;
        String found("Games/");
        EXPECT_FALSE(pack.LoadPakFile(String(path.c_str()), false, &found, String("gam"), 0)) << c.what;
        EXPECT_TRUE(found == "Games/") << c.what;
        EXPECT_EQ(pack.GetEntryCount(), 0u) << c.what;
        ASSERT_EQ(log.Lines().size(), 1u) << c.what;
        EXPECT_NE(log.Lines()[0].find("fails its table checksum"), std::string::npos) << c.what << ": " << log.Lines()[0];
        EXPECT_FALSE(PakFile::IsValid(String(path.c_str()), false, 0)) << c.what;
    }
}

TEST_F(PakFileTest, TableOfManyEntriesLoadsWhole) {
    // Tables of any size load in one pass; repeated names still keep their first
    // record and every other entry stays reachable.
    RawPack raw;
    constexpr uint32_t kEntries = 60000;
    raw.entries.reserve(kEntries + 2);
    for (uint32_t i = 0; i < kEntries; ++i)
        raw.Add("Data/e" + std::to_string(i) + ".txt", TextBytes(std::to_string(i)), 2);
    raw.Add("Data/e7.txt", TextBytes("repeat"), 2);
    raw.Add("Data/last.txt", TextBytes("last"), 2);
    const std::string path = WriteRaw(raw);
    PakFile pack;
    ASSERT_TRUE(Load(pack, path));
    EXPECT_EQ(pack.GetEntryCount(), kEntries + 1);
    for (uint32_t i : {0u, 7u, 1023u, 1024u, 1025u, 40000u, kEntries - 1})
        EXPECT_EQ(Whole(pack, "Data/e" + std::to_string(i) + ".txt"), TextBytes(std::to_string(i))) << i;
    EXPECT_EQ(Whole(pack, "Data/last.txt"), TextBytes("last"));
    EXPECT_EQ(pack.GetEntryAt(kEntries).sName, String("Data/last.txt"));
}

TEST_F(PakFileTest, EveryNameOfATableIsFoundWhateverItsKeys) {
    // The index is a radix sort of the names' keys (a pass skipped for a byte
    // all keys share), the keys taken a few thousand at a time as the table is
    // walked, and the checksums the same way: for tables small and large, keys
    // spread or crowding one top byte, each name must stay reachable, a
    // repeated name served from its first record, and a checksum shared at
    // other offsets must still lose its standing.
    auto sharingTopByte = [](uint32_t count) {
        std::vector<std::string> names;
        for (uint32_t i = 0; names.size() < count; ++i) {
            const std::string name = "k" + std::to_string(i);
            if (Crc32::Compute(uint32_t(name.size()), name.data()) >> 24 == 0x5A) names.push_back(name);
        }
        return names;
    };
    auto spread = [](uint32_t count) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i)
            names.push_back("Data/Folder" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".txt");
        return names;
    };
    // Every 32nd name shares its top byte with the others among them: far
    // more than a run's share of a large table.
    auto crowded = [&](uint32_t count) {
        std::vector<std::string> names = spread(count);
        const std::vector<std::string> sharing = sharingTopByte(count / 32);
        for (size_t i = 0; i < sharing.size(); ++i) names[i * 32 + 7] = sharing[i];
        return names;
    };
    auto repeating = [&](uint32_t count) {
        std::vector<std::string> names = spread(count);
        names.push_back(names[5]);
        names.push_back(names[count - 1]);
        return names;
    };
    const struct Case {
        const char* what;
        std::vector<std::string> names;
    } cases[] = {
        {"runs of a few keys", spread(2000)},
        {"runs sorted by radix", spread(30000)},
        {"one top byte for all", sharingTopByte(300)},
        {"a large table crowding one top byte", crowded(30000)},
        {"a large table repeating names", repeating(30000)},
    };
    constexpr uint32_t kContents = 97;  // entries i and i + 97 hold the same bytes, each its own copy
    for (const Case& c : cases) {
        RawPack raw;
        raw.entries.reserve(c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
            raw.Add(c.names[i], TextBytes("v" + std::to_string(i % kContents)), 2);
        const std::string path = WriteRaw(raw);
        PakFile pack;
        ASSERT_TRUE(Load(pack, path)) << c.what;
        std::map<std::string, size_t> first;  // each name's first record
        for (size_t i = 0; i < c.names.size(); ++i) first.emplace(c.names[i], i);
        ASSERT_EQ(pack.GetEntryCount(), first.size()) << c.what;
        uint32_t missed = 0, misread = 0, misjudged = 0;
        for (size_t i = 0; i < c.names.size(); ++i) {
            const size_t served = first[c.names[i]];
            const Bytes content = TextBytes("v" + std::to_string(served % kContents));
            bool ok = false;
            const Bytes got = Whole(pack, c.names[i], &ok);
            missed += !ok;
            misread += ok && got != content;
            const uint32_t crc =
                served < kContents ? Crc32::Compute(uint32_t(content.size()), content.data()) : 0u;
            misjudged += pack.GetCRCFile(String(c.names[i].c_str())) != crc;
        }
        EXPECT_EQ(missed, 0u) << c.what;
        EXPECT_EQ(misread, 0u) << c.what;
        EXPECT_EQ(misjudged, 0u) << c.what;
        bool found = true;
        Whole(pack, "absent.txt", &found);
        EXPECT_FALSE(found) << c.what;
    }
}

TEST_F(PakFileTest, ALoadShortOfMemoryAnywhereFailsWholeOrLoadsWhole) {
    // Memory running out at each allocation of a load in turn: the load fails
    // with nothing kept, or serves every name; the heap's books balance once
    // the pack is gone. A table that repeats a name takes the index's second
    // round (its later record dropped, the keys taken again).
    constexpr uint32_t kEntries = 3000;
    auto name = [](uint32_t i) { return "Data/f" + std::to_string(i) + ".txt"; };
    for (const bool repeating : {false, true}) {
        RawPack raw;
        raw.entries.reserve(kEntries + 1);
        for (uint32_t i = 0; i < kEntries; ++i) raw.Add(name(i), TextBytes(std::to_string(i)), 2);
        if (repeating) raw.Add(name(17), TextBytes("repeat"), 2);
        const std::string path = WriteRaw(raw);
        bool loadedWhole = false;
        for (int64_t allowed = 0; !loadedWhole && allowed < 64; ++allowed) {
            const int64_t blocks = Memory::GetAllocCount(), bytes = Memory::GetAllocSize();
            {
                PakFile pack;
                Memory::SetFailAfter(allowed);
                const bool ok = pack.LoadPakFile(String(path.c_str()), false);
                Memory::SetFailAfter(-1);
                if (ok) {
                    pack.SetUsePakSystem(true);
                    ASSERT_EQ(pack.GetEntryCount(), kEntries) << repeating << " " << allowed;
                    for (uint32_t i = 0; i < kEntries; i += 7)
                        ASSERT_EQ(Whole(pack, name(i)), TextBytes(std::to_string(i))) << allowed << " " << i;
                    loadedWhole = true;
                } else {
                    EXPECT_EQ(pack.GetEntryCount(), 0u) << repeating << " " << allowed;
                }
            }
            EXPECT_EQ(Memory::GetAllocCount(), blocks) << repeating << " " << allowed;
            EXPECT_EQ(Memory::GetAllocSize(), bytes) << repeating << " " << allowed;
        }
        EXPECT_TRUE(loadedWhole) << repeating;
    }
}

TEST_F(PakFileTest, TableNamesCostNoBlockEach) {
    // A table's names stay in the one block the table was read into: loading
    // 20,000 entries takes a handful of heap blocks (table, entry list, index),
    // not one per name, which scattered a large table over the heap and made
    // it cost several times more per entry than a small one.
    RawPack raw;
    constexpr uint32_t kEntries = 20000;
    raw.entries.reserve(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i)
        raw.Add("Data/Folder" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".txt", {}, 2);
    const std::string path = WriteRaw(raw);
    const int64_t before = Memory::GetAllocCount();
    PakFile pack;
    ASSERT_TRUE(Load(pack, path));
    EXPECT_LT(Memory::GetAllocCount() - before, 16);
    EXPECT_EQ(pack.GetEntryCount(), kEntries);
    EXPECT_EQ(pack.GetEntryAt(12345).sName, String("Data/Folder26/file12345.txt"));
    EXPECT_EQ(std::strlen(pack.GetEntryAt(12345).sName.GetBuffer()), pack.GetEntryAt(12345).sName.GetCharCount());
}

TEST_F(PakFileTest, HostileNameLengthIsRefused) {
    // A table whose first record claims a name longer than the table.
    RawPack raw;
    RawPack::Entry& e = raw.Add(std::string(18, 'x'), {});
    e.storedGiven = true;
    e.nameLengthOverride = 0xFFFFFFF0u;
    WriteBytes(tmp / "name.qvk", raw.Build());
    LogCatcher log;
    PakFile p;
    EXPECT_FALSE(p.LoadPakFile(String((tmp / "name.qvk").c_str()), false));
    EXPECT_TRUE(log.Saw("runs past the end of the table"));
}

// Tables whose records do not add up to their declared count, each with a
// valid checksum, so that only the walk of the records can tell: the names
// block is sized from the count, and every copy into it must stay inside it
// (ASan reports the write that a damaged table once made). A refused table
// is one line that names the pack; IsValid answers as the load does.
TEST_F(PakFileTest, TablesWhoseNamesDoNotFitAreRefused) {
    struct Case {
        std::string what;
        std::function<void(RawPack&)> shape;
        bool loads;
    };
    std::vector<Case> cases = {
        {"one long name where 1000 entries are declared",
         [](RawPack& r) {
             r.entries.clear();
             r.Add(std::string(21978, 'n'), TextBytes("x"), 2);
             r.countOverride = 1000;
         },
         false},
        {"declared count below the real one", [](RawPack& r) { r.countOverride = 1; }, true},
        {"a name longer than the rest of the table",
         [](RawPack& r) { r.entries[0].nameLengthOverride = 40; }, false},
        {"a name length that wraps", [](RawPack& r) { r.entries[1].nameLengthOverride = 0xFFFFFFF0u; }, false},
        {"a name that starts with a zero byte", [](RawPack& r) { r.entries[1].name[0] = '\0'; }, false},
    };
    for (uint32_t cut = 1; cut <= 8; ++cut)
        cases.push_back({"the table cut by " + std::to_string(cut), [cut](RawPack& r) { r.truncateTableBy = cut; },
                         false});
    for (const Case& c : cases) {
        RawPack raw;
        raw.Add("Data/a-long-first-name.txt", TextBytes("first file"), 2);
        raw.Add("b", TextBytes("second"), 2);
        c.shape(raw);
        const std::string path = WriteRaw(raw, "shape.qvk");
        LogCatcher log;
        PakFile pack;
        EXPECT_EQ(pack.LoadPakFile(String(path.c_str()), false), c.loads) << c.what;
        EXPECT_EQ(PakFile::IsValid(String(path.c_str()), false, 0), c.loads) << c.what;
        if (c.loads) {
            pack.SetUsePakSystem(true);
            EXPECT_EQ(pack.GetEntryCount(), 1u) << c.what;
            EXPECT_EQ(Whole(pack, "Data/a-long-first-name.txt"), TextBytes("first file")) << c.what;
            EXPECT_TRUE(log.Lines().empty()) << c.what;
            continue;
        }
        EXPECT_EQ(pack.GetEntryCount(), 0u) << c.what;
        ASSERT_EQ(log.Lines().size(), 2u) << c.what;  // the load's line, then IsValid's
        EXPECT_EQ(log.Lines()[0], log.Lines()[1]) << c.what;
        EXPECT_NE(log.Lines()[0].find("damaged entry table"), std::string::npos) << c.what << ": " << log.Lines()[0];
        EXPECT_NE(log.Lines()[0].find(path), std::string::npos) << c.what << ": " << log.Lines()[0];
    }
}

TEST_F(PakFileTest, NamesSharingAKeyNeverServeEachOther) {
    const char* a = "Data/95146785/f.dat";
    const char* b = "Data/173972511/f.dat";
    ASSERT_EQ(Crc32::Compute(a), Crc32::Compute(b));
    RawPack raw;
    raw.Add(a, TextBytes("file a"));
    raw.Add(b, TextBytes("file b"));
    raw.Add(a, TextBytes("a repeated name"));
    const std::string path = WriteRaw(raw);
    LogCatcher log;
    PakFile p;
    ASSERT_TRUE(Load(p, path));
    EXPECT_TRUE(log.Saw("share their key"));
    EXPECT_TRUE(log.Saw("repeat an earlier name"));
    EXPECT_EQ(p.GetEntryCount(), 2u);
    EXPECT_EQ(Whole(p, a), TextBytes("file a"));
    EXPECT_EQ(Whole(p, b), TextBytes("file b"));
    bool ok = true;
    Whole(p, "Data/1/f.dat", &ok);
    EXPECT_FALSE(ok);

    // The builder keeps both as well.
    Source(a, TextBytes("built a"));
    Source(b, TextBytes("built b"));
    ASSERT_TRUE(Build({a, b}, tmp / "built.qvk"));
    PakFile q;
    ASSERT_TRUE(Load(q, tmp / "built.qvk"));
    EXPECT_EQ(Whole(q, a), TextBytes("built a"));
    EXPECT_EQ(Whole(q, b), TextBytes("built b"));
}

TEST_F(PakFileTest, StaticOpenFileLimits) {
    RawPack raw;
    raw.Add("small", TextBytes("small file"));
    raw.Add("large", Noise(PakFile::kStaticReadSize, 2), PakFile::kFlagStored);
    const std::string path = WriteRaw(raw);
    PakFile p;
    ASSERT_TRUE(Load(p, path));
    Buffer out, scratch;
    ASSERT_TRUE(out.Reserve(PakFile::kStaticReadSize));
    EXPECT_FALSE(p.StaticOpenFile(String("small"), &out, scratch)) << "scratch too small";
    ASSERT_TRUE(scratch.Reserve(PakFile::kStaticReadSize));
    ASSERT_TRUE(p.StaticOpenFile(String("small"), &out, scratch));
    EXPECT_EQ(Content(out), TextBytes("small file"));
    EXPECT_FALSE(p.StaticOpenFile(String("large"), &out, scratch));
    EXPECT_FALSE(p.StaticOpenFile(String("small"), nullptr, scratch));
}

TEST_F(PakFileTest, CloseUnregistersAndLogs) {
    RawPack raw;
    raw.Add("a", TextBytes("a"));
    const std::string path = WriteRaw(raw);
    FileManager manager;
    ASSERT_TRUE(manager.IsValid());
    PakFile* pack = TVX_NEW(PakFile, kMemTagDefault);
    ASSERT_TRUE(Load(*pack, path));
    manager.AddPakFile(pack);
    EXPECT_EQ(manager.GetPakFileCount(), 1u);
    pack->Close();
    EXPECT_EQ(manager.GetPakFileCount(), 0u);
    TVX_DELETE(pack);
}

TEST(PakFileNames, ConvertToValidFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\\b\\c", "a/b/c"}, {"a/b/", "a/b"}, {"a\\", "a"}, {"", ""}, {"/", ""}, {"a//", "a/"}};
    for (const auto& c : cases) {
        String s(c.first);
        PakFile::ConvertToValidFileName(s);
        EXPECT_TRUE(s == c.second) << c.first;
    }
}
