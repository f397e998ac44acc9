/*
 * Checks where a load finds its bytes and what a save leaves behind. A load is tried against the
 * memory cache, the packs, a download cache and the disk, in that order, and the resulting name
 * and flags show which one answered. The fixture connects a file manager, file services and a fake
 * download cache over a temporary folder, and must unregister the cache's callbacks before the
 * cache goes. Saves collect in a stream and reach the disk when it is closed, explicitly or by its
 * destructor, so the tests read results after that point.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "PackTestSupport.h"

using namespace Tarvex::EngineCore;
using namespace PackTest;

namespace {

// File sizes in the tests are chosen around this limit: a streamed opening loads one piece at
// first, and a file that fits within it is not streamed at all.
constexpr uint32_t kPiece = File::kStreamPieceSize;

// A download cache as the host would register it: names it knows, served
// in memory or as a local copy (a new name and a data offset).
struct FakeCache {
    struct Item {
        Bytes bytes;            // served in memory when `localCopy` is empty
        std::string localCopy;  // the name rewritten to this local file
        uint32_t offset = 0;
        float progress = 1.0f;
    };
    std::mutex mutex;
    std::map<std::string, Item> items;
    std::vector<std::string> closed;
    int opens = 0;

    // The offset works both ways. On entry the value 1 marks a refill; on return it says where the
    // data starts in a local copy. Returning false means the name is unknown here, and the lookup
    // then goes on to the disk.
    static bool Open(String& name, Buffer* destination, float* progress, uint32_t& offset, uint32_t& total,
                     void* owner) {
        FakeCache& self = *static_cast<FakeCache*>(owner);
        std::lock_guard<std::mutex> lock(self.mutex);
        ++self.opens;
        auto it = self.items.find(name.GetBuffer());
        if (it == self.items.end()) return false;
        const Item& item = it->second;
        *progress = item.progress;
        // Progress is already stored at this point, so a refill gets its answer without the
        // destination, the name or the total being touched.
        if (offset == 1) return true;  // a refill: progress only
        if (item.localCopy.empty()) {
            destination->SetDataSize(0);
            destination->AddData(uint32_t(item.bytes.size()), item.bytes.data());
            total = uint32_t(item.bytes.size());
        } else {
            // Rewriting the name sends the loader to the local file. The total counts only the
            // bytes after the offset: a copy of kPiece + 5000 bytes with offset 16 reports kPiece
            // + 4984.
            name = item.localCopy.c_str();
            offset = item.offset;
            total = uint32_t(ReadBytes(item.localCopy).size() - item.offset);
        }
        return true;
    }
    static bool Close(const String& name, void* owner) {
        FakeCache& self = *static_cast<FakeCache*>(owner);
        std::lock_guard<std::mutex> lock(self.mutex);
        self.closed.push_back(name.GetBuffer());
        return true;
    }
};

// Members are destroyed in reverse order of declaration, so the temporary folder, declared first,
// outlives the manager and the packs' files in it. The editor mode set here is the default; tests
// that need files kept in memory switch to player mode themselves.
class FileLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing slash lets the tests build paths by plain concatenation, as in work +
        // "plain.txt".
        work = tmp / "work/";
        services.SetWorkPath(String(work.c_str()));
        services.SetFileManager(&manager);
        services.SetMode(FileServices::kModeEditor);
        File::SetOpenCacheFileCallback(&FakeCache::Open, &cache);
        File::SetCloseCacheFileCallback(&FakeCache::Close, &cache);
    }
    void TearDown() override {
        // The callbacks hold a pointer to this fixture's cache, so they are cleared before it is
        // destroyed and before another test opens a file.
        File::SetOpenCacheFileCallback(nullptr, nullptr);
        File::SetCloseCacheFileCallback(nullptr, nullptr);
        manager.RemoveAllPakFile(true);
        services.SetFileManager(nullptr);
    }
    void AddPack(const std::vector<std::pair<std::string, Bytes>>& files, uint16_t flags = 0) {
        RawPack raw;
        for (const auto& f : files) raw.Add(f.first, f.second, flags);
        const std::string path = tmp / ("p" + std::to_string(packs++) + ".qvk");
        WriteBytes(path, raw.Build());
        PakFile* pack = TVX_NEW(PakFile, kMemTagDefault);
        // A failed ASSERT in a helper returns from the helper only. The calling test is marked as
        // failed but runs on without this pack.
        ASSERT_TRUE(pack->LoadPakFile(String(path.c_str()), false));
        pack->SetUsePakSystem(true);
        manager.AddPakFile(pack);
    }

    TempFolder tmp;
    std::string work;
    FileManager manager;
    StandaloneFileServices services;
    FakeCache cache;
    int packs = 0;
};

}  // namespace

// Each row sets up its own files under fresh names and asks for one of them.
TEST_F(FileLookup, LookupOrder) {
    const std::string big = tmp / "cache/big.local";
    // Larger than one piece on purpose: the row that uses it shows that an ordinary opening brings
    // in the whole file, not just a first piece.
    const Bytes bigBytes = Noise(kPiece + 5000, 7);
    WriteBytes(big, bigBytes);
    const Bytes bigTail(bigBytes.begin() + 16, bigBytes.end());
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, Bytes>> disk;  // paths under tmp
        std::vector<std::pair<std::string, Bytes>> pack;
        std::vector<std::pair<std::string, FakeCache::Item>> cached;
        std::vector<std::pair<std::string, Bytes>> memory;  // pushed into the cache of files
        std::string asked;                                  // "@" stands for the work path
        bool found;
        Bytes content;
        std::string finalName;  // "@" for the work path
        bool throughCache;
    };
    // Where two places compete, each holds different text under the same name, so the content
    // alone tells which one won. The final name confirms it: a pack answers with the bare name,
    // the disk with the path that matched.
    const std::vector<Row> rows = {
        {"memory first", {{"work/m.txt", TextBytes("disk")}}, {{"m.txt", TextBytes("pack")}}, {},
         {{"m.txt", TextBytes("memory")}}, "m.txt", true, TextBytes("memory"), "m.txt", false},
        {"pack before disk", {{"work/a.txt", TextBytes("disk")}}, {{"a.txt", TextBytes("pack")}}, {}, {},
         "@a.txt", true, TextBytes("pack"), "a.txt", false},
        {"download cache before disk", {{"work/c.txt", TextBytes("disk")}}, {},
         {{"c.txt", FakeCache::Item{TextBytes("cache"), "", 0, 1.0f}}}, {}, "c.txt", true, TextBytes("cache"),
         "c.txt", true},
        {"local copy from its data offset, whole", {}, {},
         {{"big.bin", FakeCache::Item{{}, big, 16, 1.0f}}}, {}, "big.bin", true, bigTail, big, true},
        {"disk under the name as given", {{"other/d.txt", TextBytes("d")}}, {}, {}, {},
         tmp / "other/d.txt", true, TextBytes("d"), tmp / "other/d.txt", false},
        {"work path in front", {{"work/e.txt", TextBytes("e")}}, {}, {}, {}, "e.txt", true, TextBytes("e"),
         "@e.txt", false},
        {"leading folders stripped", {{"work/f.txt", TextBytes("f")}}, {}, {}, {}, "@A/B/f.txt", true,
         TextBytes("f"), "@f.txt", false},
        {"unknown to the cache, found on disk", {{"work/g.txt", TextBytes("g")}}, {}, {}, {}, "g.txt", true,
         TextBytes("g"), "@g.txt", false},
        {"nowhere", {}, {}, {}, {}, "missing.txt", false, {}, "", false},
    };
    // Only a leading "@" is replaced, so "@A/B/f.txt" becomes the work path followed by
    // "A/B/f.txt". An absolute path passes through unchanged.
    auto expand = [&](const std::string& s) { return s[0] == '@' ? work + s.substr(1) : s; };
    for (const Row& r : rows) {
        for (const auto& d : r.disk) WriteBytes(tmp / d.first, d.second);
        if (!r.pack.empty()) AddPack(r.pack);  // empties the memory cache
        for (const auto& c : r.cached) cache.items[c.first] = c.second;
        for (const auto& m : r.memory)
            ASSERT_TRUE(manager.PushEntry(String(m.first.c_str()), uint32_t(m.second.size()), m.second.data()));
        File f;
        const bool found = f.OpenForLoad(expand(r.asked).c_str(), true);
        EXPECT_EQ(found, r.found) << r.what;
        EXPECT_EQ(f.IsOpen(), r.found) << r.what;
        if (!found) {
            EXPECT_EQ(f.GetSize(), 0u) << r.what;
            continue;
        }
        EXPECT_TRUE(Content(f.GetStream()) == r.content) << r.what;
        EXPECT_STREQ(f.GetName().GetBuffer(), expand(r.finalName).c_str()) << r.what;
        // The requested name stays as the caller gave it even when the lookup changed the final
        // one, as with the stripped folders or the local copy.
        EXPECT_STREQ(f.GetRequestedName().GetBuffer(), expand(r.asked).c_str()) << r.what;
        EXPECT_EQ(f.IsThroughCache(), r.throughCache) << r.what;
        EXPECT_EQ(f.GetStreamFlags() & File::kStreamed, 0) << r.what;
    }
}

TEST_F(FileLookup, PlayerModeKeepsDiskFilesAndSavesInMemory) {
    for (uint32_t mode : {FileServices::kModeEditor, FileServices::kModePlayer}) {
        services.SetMode(mode);
        const std::string path = tmp / ("mode" + std::to_string(mode) + ".txt");
        WriteBytes(path, TextBytes("on disk"));
        {
            // The inner scope closes the first file before its source is removed. The second
            // opening can then succeed only from memory, which player mode keeps and editor mode
            // does not.
            File f;
            ASSERT_TRUE(f.OpenForLoad(path.c_str(), true));
        }
        std::remove(path.c_str());
        File again;
        EXPECT_EQ(again.OpenForLoad(path.c_str(), true), mode == FileServices::kModePlayer) << mode;

        const std::string saved = tmp / ("saved" + std::to_string(mode) + ".txt");
        {
            File s;
            ASSERT_TRUE(s.OpenForSave(saved.c_str(), true));
            s << String("kept");
        }
        // The four characters of the text take eight bytes on disk, because a String is written
        // with four bytes besides its characters.
        EXPECT_EQ(ReadBytes(saved).size(), 8u);
        EXPECT_EQ(manager.GetPreloadedFile(String(saved.c_str())) != nullptr, mode == FileServices::kModePlayer);
    }
}

TEST_F(FileLookup, FailedSavesAreLoggedAndLeaveNothingBehind) {
    // Only player mode keeps saved files in memory, so the check below that a failed save is
    // absent there would prove nothing in editor mode.
    services.SetMode(FileServices::kModePlayer);
    LogCatcher log;
    const std::string missing = tmp / "no/such/folder/x.bin";
    {
        File s;
        ASSERT_TRUE(s.OpenForSave(missing.c_str(), true));
        s << uint32_t(7);
        s.Close();
        EXPECT_FALSE(s.IsOpen());
    }
    EXPECT_TRUE(log.Saw("Could not write file '" + missing + "'"));
    EXPECT_FALSE(manager.GetPreloadedFile(String(missing.c_str()))) << "a failed save stays out of memory";

    // A target that cannot be replaced keeps what it was; no temporary file stays.
    const std::string folder = tmp / "target";
    // The file inside makes the target a folder that is not empty, which a rename cannot replace.
    // The save therefore fails at its last step, when a temporary file could be left over.
    WriteBytes(folder + "/inside.txt", TextBytes("inside"));
    {
        File s;
        ASSERT_TRUE(s.OpenForSave(folder.c_str(), true));
        s << uint32_t(7);
    }
    EXPECT_EQ(ReadBytes(folder + "/inside.txt"), TextBytes("inside"));
    const std::string listing = tmp / "listing";
    // Counts the names in the temporary folder that contain "tmp". The shell creates the listing
    // file before ls runs, but its own name does not match. The exit status is ignored because
    // grep reports failure when it counts zero lines.
    std::system(("ls -A '" + tmp.Path() + "' | grep -c tmp > '" + listing + "'").c_str());
    EXPECT_EQ(ReadBytes(listing), TextBytes("0\n"));

    // A successful save replaces the whole file.
    const std::string good = tmp / "good.bin";
    // The old content is much longer than the single byte saved next, so any part of it that
    // survived would show.
    WriteBytes(good, Noise(1000, 1));
    {
        File s;
        Memory::SetFailAfter(1);  // the name is copied, the room is refused
        const bool opened = s.OpenForSave(good.c_str(), true, 100000);
        Memory::SetFailAfter(-1);
        ASSERT_TRUE(opened) << "a reserve that cannot be had is not an error";
        s << uint8_t(1);
    }
    EXPECT_EQ(ReadBytes(good), Bytes{1});
}

TEST_F(FileLookup, CloseCallbackOnlyForCacheStreams) {
    cache.items["served.txt"] = FakeCache::Item{TextBytes("x"), "", 0, 1.0f};
    WriteBytes(work + "plain.txt", TextBytes("y"));
    {
        File a, b;
        ASSERT_TRUE(a.OpenForLoad("served.txt", true));
        ASSERT_TRUE(b.OpenForLoad("plain.txt", true));
        a.Close();
        // The second Close must not report the name again: the list checked below holds it once,
        // and lacks the file that came from the disk.
        a.Close();
        b.Close();
    }
    EXPECT_EQ(cache.closed, std::vector<std::string>{"served.txt"});
    File never;
    never.Close();
    EXPECT_FALSE(never.IsOpen());
}

TEST_F(FileLookup, StreamedOpeningFromDisk) {
    WriteBytes(work + "large.ogv", Noise(kPiece + 100, 2));
    WriteBytes(work + "small.ogv", Noise(1000, 3));
    File small;
    // The last argument asks for streaming, but 1000 bytes fit in one piece, so the file is loaded
    // whole and is not registered with the manager as a stream.
    ASSERT_TRUE(small.OpenForLoad("small.ogv", true, " ", true, nullptr, true));
    EXPECT_EQ(small.GetSize(), 1000u);
    EXPECT_EQ(small.GetStreamFlags() & File::kStreamed, 0);
    EXPECT_EQ(manager.GetStreamFileCount(), 0u);

    File large;
    // The piece fills the reserved room: the worker has nothing to add yet.
    const bool opened = large.OpenForLoad("large.ogv", true, " ", true, nullptr, true);
    EXPECT_TRUE(opened);
    EXPECT_EQ(large.GetSize(), kPiece);
    EXPECT_TRUE(large.GetStreamFlags() & File::kStreamed);
    EXPECT_TRUE(large.GetStreamFlags() & File::kDisk);
    // The full size is known from the start, although only the first piece is loaded and 100 bytes
    // are still to come.
    EXPECT_EQ(large.GetTotalSize(), kPiece + 100);
    EXPECT_EQ(manager.GetStreamFileCount(), 1u);
    // The call reports success without loading the other name; the size stays at one piece instead
    // of becoming 1000.
    EXPECT_TRUE(large.OpenForLoad("small.ogv", true)) << "an open streamed file stays as it is";
    EXPECT_EQ(large.GetSize(), kPiece);
    large.Close();
    EXPECT_EQ(manager.GetStreamFileCount(), 0u);
    EXPECT_EQ(File::GetCRC(String("large.ogv")), 0u);
}

// A save replaces the file a link names and keeps the link; a target that is
// neither a file nor a folder (here a pipe) takes the bytes in place and is
// never replaced by a file, since renaming over it would replace the node.
TEST_F(FileLookup, SavesFollowLinksAndNeverReplaceSpecialFiles) {
    const std::string real = tmp / "real.txt", link = tmp / "link.txt";
    WriteBytes(real, TextBytes("old"));
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    {
        File s;
        ASSERT_TRUE(s.OpenForSave(link.c_str(), true));
        s << uint8_t('n') << uint8_t('e') << uint8_t('w');
        EXPECT_TRUE(s.Close());
    }
    struct stat st;
    // lstat examines the link itself, where stat would follow it and report the regular file
    // behind it.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(real), TextBytes("new"));

    const std::string pipe = tmp / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    {
        LogCatcher log;
        File s;
        ASSERT_TRUE(s.OpenForSave(pipe.c_str(), true));
        s << uint32_t(1);
        EXPECT_FALSE(s.Close()) << "nobody reads the pipe: refused, not waited for";
        EXPECT_TRUE(log.Saw("Could not write file"));
    }
    // Without O_NONBLOCK this open would wait for a writer that never comes, as the same thread
    // writes next. Once a reader exists, the write that was refused above can succeed.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(File::WriteFileAtomically(pipe.c_str(), "bytes", 5));
    // The zeroed array is longer than the five bytes read, so the text is already terminated for
    // the string comparison.
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 5);
    EXPECT_STREQ(got, "bytes");
    close(reader);
    // The node must still be a pipe, which shows that the bytes went through it and no file was
    // renamed over it.
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
