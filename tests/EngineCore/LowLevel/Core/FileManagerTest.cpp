/*
 * Runs a live FileManager, worker thread included, through its preload queue, registered packs,
 * byte-limited cache, background writes and worker pauses. Preload and write requests wait in
 * queues that the worker serves while the test thread calls Update to publish results, so the
 * tests that wait poll through UpdateUntil. A write entry is filled first and marked bReady last,
 * because that flag hands it to the worker; bDone or bWriteFailed tells how it ended. Caller-owned
 * entries are queued by pointer and must stay alive until one of those flags is set or the entry
 * is abandoned.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "PackTestSupport.h"

using namespace Tarvex::EngineCore;
using namespace PackTest;

namespace {

// The largest size a cache entry may have. The tests use it as a boundary: this many bytes are
// accepted, one more is refused or leaves a placeholder.
constexpr uint32_t kManagerPiece = FileManager::kMaxEntrySize;

// Every test here runs beside the manager's worker thread.
class FileManagerThreaded : public ::testing::Test {
protected:
    // After a fatal failure in SetUp gtest skips the test body, so no test goes on to wait for a
    // manager that reports itself invalid.
    void SetUp() override { ASSERT_TRUE(manager.IsValid()); }

    // Calls Update until `done` holds; false after five seconds.
    template <typename Done>
    bool UpdateUntil(Done done) {
        // 5000 rounds with a sleep of one millisecond each. Sleeps can overrun, so on a loaded
        // machine the limit stretches rather than shrinks.
        for (int i = 0; i < 5000; ++i) {
            // Update comes before the check so that a result it publishes is seen in the same
            // round, and so that it runs at least once even when the condition already holds.
            manager.Update();
            if (done()) return true;
            Thread::Sleep(1);
        }
        return false;
    }
    // Reads a name from the cache alone, from offset 0 with size 0, which means up to the end. On
    // a miss it returns false and leaves `bytes` as it was.
    bool Cached(const std::string& name, Bytes& bytes) {
        Buffer out;
        if (!manager.OpenFileInPrecache(String(name.c_str()), out, 0, 0)) return false;
        bytes = Content(out);
        return true;
    }
    // True means that the request was accepted and has left the queue, not that the file was
    // found: a missing or oversized file also ends this way, with a placeholder. Use Cached to
    // learn whether bytes arrived.
    bool Preloaded(const std::string& name) {
        return manager.PreloadFile(String(name.c_str())) &&
               UpdateUntil([&] { return !manager.IsFilePreloading(String(name.c_str())); });
    }
    // A pack made of (name, text) pairs, registered with the manager.
    PakFile* AddPack(const std::vector<std::pair<std::string, std::string>>& files, const char* packName = "") {
        RawPack raw;
        for (const auto& f : files) raw.Add(f.first, TextBytes(f.second));
        // The counter gives each pack of a test its own file, so adding a second pack does not
        // overwrite the one already loaded.
        const std::string path = tmp / ("pack" + std::to_string(packCount++) + ".qvk");
        WriteBytes(path, raw.Build());
        PakFile* pack = TVX_NEW(PakFile, kMemTagDefault);
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and this
        // function returns a pointer.
        EXPECT_TRUE(pack->LoadPakFile(String(path.c_str()), false));
        pack->SetUsePakSystem(true);
        pack->SetPackName(String(packName));
        // The name is set before registration, so the manager knows the pack under its final name
        // from the start. Registration also empties the cache: add packs before preloading or
        // pushing what a test wants to read back.
        manager.AddPakFile(pack);
        return pack;
    }

    // Declared before the manager and so destroyed after it: the folder is still there while the
    // manager shuts down and its worker may be touching files.
    TempFolder tmp;
    FileManager manager;
    int packCount = 0;
};

}  // namespace

// ---------------------------------------------------------------- preloading

TEST_F(FileManagerThreaded, PreloadQueueRefusesRepeatsAndOverflow) {
    // Names that exist nowhere: each request ends in a placeholder.
    EXPECT_TRUE(manager.PreloadFile(String("nowhere/0")));
    // A repeat is accepted but takes no second slot. The names queued are 0 and then 1 to 63, 64
    // in total, so the next new name is the first one refused. No Update runs before that, as the
    // count relies on names staying queued until it does.
    EXPECT_TRUE(manager.PreloadFile(String("nowhere/0")));
    for (int i = 1; i < 64; ++i) EXPECT_TRUE(manager.PreloadFile(String(("nowhere/" + std::to_string(i)).c_str())));
    EXPECT_FALSE(manager.PreloadFile(String("nowhere/64"))) << "64 names are queued";
    EXPECT_TRUE(manager.IsFilePreloading(String("nowhere/63")));
    // Waiting for the last name is enough because preloads are served in order; the entry count
    // after it confirms that the other 63 are finished too.
    ASSERT_TRUE(UpdateUntil([&] { return !manager.IsFilePreloading(String("nowhere/63")); }));
    EXPECT_EQ(manager.GetCacheEntryCount(), 64u);
    FileManager::FileEntry* placeholder = manager.GetPreloadedFile(String("nowhere/5"));
    ASSERT_TRUE(placeholder);
    // A placeholder can be found by name but stays not ready. That tells "asked for and not
    // available" from "never asked for", which gives null.
    EXPECT_FALSE(placeholder->bReady.load());
    Bytes b;
    EXPECT_FALSE(Cached("nowhere/5", b)) << "a placeholder serves no read";
    // The 64 placeholders take up entry slots but no bytes, so the whole budget is still free.
    EXPECT_EQ(manager.GetCacheBytesFree(), FileManager::kCacheBudget);
}

// A loose file goes before a pack entry of the same full name, and a pack is asked when there is
// no loose file. A loose file that is too large ends the search as well, with a placeholder.
TEST_F(FileManagerThreaded, PreloadSizesAndPacks) {
    AddPack({{tmp / "exact.bin", "from the pack"}, {tmp / "over.bin", "from the pack"}, {"packed.txt", "packed"}});
    // The noise differs from the pack's text, so the bytes read back tell which source served the
    // request.
    WriteBytes(tmp / "exact.bin", Noise(kManagerPiece, 1));
    WriteBytes(tmp / "over.bin", Noise(kManagerPiece + 1, 2));
    ASSERT_TRUE(Preloaded(tmp / "exact.bin"));
    ASSERT_TRUE(Preloaded(tmp / "over.bin"));
    ASSERT_TRUE(Preloaded("packed.txt"));
    Bytes b;
    ASSERT_TRUE(Cached(tmp / "exact.bin", b));
    EXPECT_EQ(b, Noise(kManagerPiece, 1));
    EXPECT_FALSE(Cached(tmp / "over.bin", b)) << "too large: a placeholder, and the pack is not asked";
    // The placeholder must be present: it shows that the failed read above comes from an entry
    // that is not ready and not from a missing one.
    ASSERT_TRUE(manager.GetPreloadedFile(String((tmp / "over.bin").c_str())));
    ASSERT_TRUE(Cached("packed.txt", b));
    EXPECT_EQ(b, TextBytes("packed"));
}

TEST_F(FileManagerThreaded, PreloadNameOfAnyLengthIsKeptWhole) {
    // Each step adds 201 characters, a slash and a folder name of 200, which keeps every name
    // under the usual limit of 255. From a short start the loop stops between 1500 and 1700
    // characters, and the file name adds 9 more.
    std::string path = tmp.Path();
    while (path.size() < 1500) path += "/" + std::string(200, 'd');
    path += "/file.txt";
    WriteBytes(path, TextBytes("deep"));
    ASSERT_TRUE(Preloaded(path));
    Bytes b;
    ASSERT_TRUE(Cached(path, b));
    EXPECT_EQ(b, TextBytes("deep"));
}

TEST_F(FileManagerThreaded, PreloadWaitsForAPendingWrite) {
    const std::string path = tmp / "written.txt";
    // Queues a write whose entry has no bytes yet. Until it is filled and marked ready, the write
    // stays pending and the preload of the same name has to wait.
    ASSERT_TRUE(manager.PrewriteFile(String(path.c_str())));
    ASSERT_TRUE(manager.PreloadFile(String(path.c_str())));
    // Gives the worker about 30 ms in which it could wrongly go ahead. The file does not exist
    // yet, so a preload that did not wait would end in a placeholder and leave the queue.
    for (int i = 0; i < 30; ++i) {
        manager.Update();
        Thread::Sleep(1);
    }
    EXPECT_TRUE(manager.IsFilePreloading(String(path.c_str()))) << "held back by the queued write";
    FileManager::FileEntry* e = manager.GetPrewroteFile(String(path.c_str()));
    ASSERT_TRUE(e);
    // The bytes go in before bReady is set. In the other order the worker could pick up the entry
    // while this thread is still filling it.
    e->oData.AddData(7, "written");
    e->bReady.store(true);
    ASSERT_TRUE(UpdateUntil([&] { return !manager.IsFilePreloading(String(path.c_str())); }));
    Bytes b;
    ASSERT_TRUE(Cached(path, b));
    EXPECT_EQ(b, TextBytes("written"));
}

// ---------------------------------------------------------------- packs

TEST_F(FileManagerThreaded, PackWalkOrderAndNames) {
    // The first pack holds the file under both the short and the full name, with different texts,
    // so the result shows which name was looked up.
    AddPack({{"x/y.ext", "unnamed"}, {"A/x/y.ext", "unnamed, full path"}});
    AddPack({{"other.txt", "in A"}}, "A");
    AddPack({{"x/y.ext", "in B"}}, "B");
    Buffer out;
    uint32_t total = 0;
    // The name goes in and comes out: the call rewrites it to the one that was found. Pack B has
    // "x/y.ext" but its name is not in the path. "A" is, so the rest of the path, "x/y.ext", is
    // what finds the file in the unnamed pack, ahead of the full-path entry.
    String name("A/x/y.ext");
    String packName;
    ASSERT_TRUE(manager.OpenFileInPackFile(name, out, total, &packName, 0, 0));
    EXPECT_EQ(Content(out), TextBytes("unnamed"));
    EXPECT_TRUE(name == "x/y.ext");
    EXPECT_TRUE(packName.IsEmpty()) << "the unnamed pack served it";
    // The pack's name may stand in the middle of the path. What comes before it is dropped too, so
    // "games/A/other.txt" is found as "other.txt" in pack A.
    String inA("games/A/other.txt");
    ASSERT_TRUE(manager.OpenFileInPackFile(inA, out, total, &packName, 0, 0));
    EXPECT_EQ(Content(out), TextBytes("in A"));
    EXPECT_TRUE(packName == "A");
    EXPECT_NE(manager.GetCRCInPackFile(String("A/x/y.ext")), 0u);
    // Zero is the answer for a file that no pack holds.
    EXPECT_EQ(manager.GetCRCInPackFile(String("missing")), 0u);
}

TEST_F(FileManagerThreaded, NewestPackWinsAndRegistrationEmptiesTheCache) {
    // Ten bytes are cached first so that the two checks after AddPack have something to see
    // vanish: both the entry and its share of the budget.
    EXPECT_TRUE(manager.PushEntry(String("cached"), 10, "0123456789"));
    AddPack({{"f.txt", "old"}});
    EXPECT_EQ(manager.GetCacheEntryCount(), 0u);
    EXPECT_EQ(manager.GetCacheBytesFree(), FileManager::kCacheBudget);
    PakFile* newer = AddPack({{"f.txt", "new"}});
    Buffer out;
    uint32_t total = 0;
    // A variable and not a literal, because the call may rewrite the name. For the same reason it
    // is set again before the second lookup.
    String name("f.txt");
    ASSERT_TRUE(manager.OpenFileInPackFile(name, out, total, nullptr, 0, 0));
    EXPECT_EQ(Content(out), TextBytes("new"));

    // This pack was never registered. Removing it must leave the list alone, so the count stays at
    // 2.
    PakFile stray;
    manager.RemovePakFile(&stray);
    EXPECT_EQ(manager.GetPakFileCount(), 2u);
    manager.RemovePakFile(newer);
    EXPECT_EQ(manager.GetPakFileCount(), 1u);
    name = "f.txt";
    ASSERT_TRUE(manager.OpenFileInPackFile(name, out, total, nullptr, 0, 0));
    EXPECT_EQ(Content(out), TextBytes("old"));
    // Removing a pack only unregisters it; its memory goes back to the caller, who deletes it
    // here. Deleting it while still registered would leave the manager with a dangling pointer.
    TVX_DELETE(newer);
    manager.RemoveAllPakFile(false);
    EXPECT_EQ(manager.GetPakFileCount(), 1u);
    manager.RemoveAllPakFile(true);
    EXPECT_EQ(manager.GetPakFileCount(), 0u);
}

// ---------------------------------------------------------------- the cache

TEST_F(FileManagerThreaded, CacheEvictsOldestFirst) {
    // 65 entries of 3 bytes make 195 bytes, far from filling the budget, so it is the limit of 64
    // entries that pushes out small/0.
    for (int i = 0; i < 65; ++i) {
        const std::string n = "small/" + std::to_string(i);
        ASSERT_TRUE(manager.PushEntry(String(n.c_str()), 3, "abc"));
    }
    EXPECT_EQ(manager.GetCacheEntryCount(), 64u);
    EXPECT_FALSE(manager.GetPreloadedFile(String("small/0")));
    EXPECT_TRUE(manager.GetPreloadedFile(String("small/1")));

    // Fill the budget with large entries, then one more evicts the oldest.
    while (manager.PopEntry()) {
    }
    // The loop before this has popped entries until none was left, so the budget sums below start
    // from a full budget.
    const Bytes big = Noise(kManagerPiece, 3);
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(manager.PushEntry(String(("big/" + std::to_string(i)).c_str()), kManagerPiece, big.data()));
    EXPECT_EQ(manager.GetCacheBytesFree(), FileManager::kCacheBudget - 14 * kManagerPiece);
    // Fourteen full-size entries fit and a fifteenth does not. One eviction frees exactly the size
    // needed, so the free byte count is the same before and after this push.
    ASSERT_TRUE(manager.PushEntry(String("big/14"), kManagerPiece, big.data()));
    EXPECT_FALSE(manager.GetPreloadedFile(String("big/0")));
    EXPECT_TRUE(manager.GetPreloadedFile(String("big/1")));
    EXPECT_EQ(manager.GetCacheBytesFree(), FileManager::kCacheBudget - 14 * kManagerPiece);
    // `big` holds one byte less than the size given here, so the manager must refuse on the size
    // alone, before it reads the data.
    EXPECT_FALSE(manager.PushEntry(String("too/big"), kManagerPiece + 1, big.data()));
}

TEST_F(FileManagerThreaded, ReplacingAnEntryKeepsTheBudget) {
    const Bytes big = Noise(kManagerPiece, 4);
    ASSERT_TRUE(manager.PushEntry(String("a"), 1000, big.data()));
    ASSERT_TRUE(manager.PushEntry(String("b"), 500, big.data()));
    // The old size is given back before the new one is charged: 3000 + 500 leaves 3500 in use, not
    // 4500. Shrinking to 10 then leaves 510.
    ASSERT_TRUE(manager.PushEntry(String("a"), 3000, big.data()));
    EXPECT_EQ(manager.GetCacheBytesFree(), FileManager::kCacheBudget - 3500);
    ASSERT_TRUE(manager.PushEntry(String("a"), 10, big.data()));
    EXPECT_EQ(manager.GetCacheBytesFree(), FileManager::kCacheBudget - 510);
    while (manager.PopEntry()) {
    }
    EXPECT_EQ(manager.GetCacheBytesFree(), FileManager::kCacheBudget);
    // A replacement that needs room makes it, never evicting itself.
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(manager.PushEntry(String(("big/" + std::to_string(i)).c_str()), kManagerPiece, big.data()));
    // Shrinks big/0, the first one pushed, so that the next push has to grow an entry in a nearly
    // full cache. An eviction that simply took the first entry would remove the one being
    // replaced.
    ASSERT_TRUE(manager.PushEntry(String("big/0"), 10, big.data()));
    ASSERT_TRUE(manager.PushEntry(String("big/0"), kManagerPiece, big.data()));
    Bytes b;
    ASSERT_TRUE(Cached("big/0", b));
    EXPECT_EQ(b, big);
    // Adds up what is really held instead of assuming which entries were evicted. The free count
    // must match that sum whichever ones went.
    uint32_t held = 0;
    for (int i = 0; i < 14; ++i) {
        FileManager::FileEntry* e = manager.GetPreloadedFile(String(("big/" + std::to_string(i)).c_str()));
        if (e) held += e->oData.GetSize();
    }
    EXPECT_EQ(manager.GetCacheBytesFree(), FileManager::kCacheBudget - held);
}

TEST_F(FileManagerThreaded, InvalidationAndRevalidation) {
    ASSERT_TRUE(manager.PushEntry(String("f"), 5, "hello"));
    Bytes b;
    ASSERT_TRUE(Cached("f", b));
    // An invalidated entry stays in the cache with its bytes but serves no read. That is what lets
    // the push of size 0 below bring "hello" back without supplying data.
    ASSERT_TRUE(manager.InvalidateEntry(String("f")));
    EXPECT_FALSE(Cached("f", b));
    ASSERT_TRUE(manager.PushEntry(String("f"), 0, nullptr));
    ASSERT_TRUE(Cached("f", b));
    EXPECT_EQ(b, TextBytes("hello")) << "size 0 revalidates the old bytes";
    manager.InvalidateEntry(String("f"));
    ASSERT_TRUE(manager.PushEntry(String("f"), 3, "new"));
    ASSERT_TRUE(Cached("f", b));
    EXPECT_EQ(b, TextBytes("new"));
    Buffer out;
    // The last two arguments are offset and size: one byte from offset 1 of "new" is "e". Offset 4
    // lies past the 3 bytes, so the next call fails.
    ASSERT_TRUE(manager.OpenFileInPrecache(String("f"), out, 1, 1));
    EXPECT_EQ(Content(out), TextBytes("e"));
    EXPECT_FALSE(manager.OpenFileInPrecache(String("f"), out, 4, 0));
    EXPECT_EQ(manager.InvalidateEntry(String("none")), nullptr);
}

// ---------------------------------------------------------------- background writes

TEST_F(FileManagerThreaded, WriteQueueOrderOwnershipAndFailures) {
    const std::string first = tmp / "first.txt";
    const std::string second = tmp / "second.txt";
    ASSERT_TRUE(manager.PrewriteFile(String(first.c_str())));
    // A second request for a queued name succeeds without adding an entry. A second one would
    // never be filled here and would hold back the write to `second` for good.
    ASSERT_TRUE(manager.PrewriteFile(String(first.c_str())));
    EXPECT_TRUE(manager.IsFilePrewriting(String(first.c_str())));

    // Lives on the stack while the queue holds its address, so the test must see it written or
    // failed before returning.
    FileManager::FileEntry owned;
    owned.sName = second.c_str();
    owned.oData.AddData(6, "second");
    owned.bReady.store(true);
    EXPECT_FALSE(manager.AddPrewriteFile(&owned)) << "not marked caller-owned";
    owned.bCallerOwned = true;
    ASSERT_TRUE(manager.AddPrewriteFile(&owned));

    // The first entry has no bytes yet: it holds up the queue.
    for (int i = 0; i < 30; ++i) {
        manager.Update();
        Thread::Sleep(1);
    }
    // `second` is ready and still unwritten: a ready entry does not overtake an unready one ahead
    // of it.
    EXPECT_TRUE(ReadBytes(second).empty());
    EXPECT_FALSE(owned.bDone.load());
    FileManager::FileEntry* e = manager.GetPrewroteFile(String(first.c_str()));
    ASSERT_TRUE(e);
    e->oData.AddData(5, "first");
    e->bReady.store(true);
    ASSERT_TRUE(UpdateUntil([&] { return owned.bDone.load(); }));
    EXPECT_EQ(ReadBytes(first), TextBytes("first"));
    EXPECT_EQ(ReadBytes(second), TextBytes("second"));
    EXPECT_FALSE(manager.IsFilePrewriting(String(first.c_str())));

    // Appending, then a write that cannot happen.
    owned.oData.SetDataSize(0);
    // AddData appends to the buffer, so its size was first set to 0. Otherwise "second" would be
    // written again in front of "-more".
    owned.oData.AddData(5, "-more");
    owned.iAppend = 1;
    // The entry is reused, and the wait below relies on queueing it to clear the bDone left by the
    // first write. With a stale flag the wait would end at once and the file might be read too
    // early.
    ASSERT_TRUE(manager.AddPrewriteFile(&owned));
    ASSERT_TRUE(UpdateUntil([&] { return owned.bDone.load(); }));
    EXPECT_EQ(ReadBytes(second), TextBytes("second-more"));
    LogCatcher log;
    // The parent folder does not exist, so the file cannot be created.
    owned.sName = (tmp / "missing/folder/x.txt").c_str();
    owned.iAppend = 0;
    ASSERT_TRUE(manager.AddPrewriteFile(&owned));
    ASSERT_TRUE(UpdateUntil([&] { return owned.bWriteFailed.load(); }));
    EXPECT_FALSE(owned.bDone.load()) << "a failed write is not done";
    EXPECT_TRUE(log.Saw("Could not write file"));
}

TEST_F(FileManagerThreaded, DeletionTakesItsTurnInTheWriteQueue) {
    const std::string path = tmp / "doomed.txt";
    const String name(path.c_str());
    EXPECT_FALSE(manager.RemoveFileAfterWrites(String()));
    // A write, a deletion and a write again, queued before any is done: the
    // write before the deletion is not the one refilled, and the last one wins.
    ASSERT_TRUE(manager.PrewriteFile(name));
    FileManager::FileEntry* before = manager.GetPrewroteFile(name);
    ASSERT_TRUE(before);
    ASSERT_TRUE(manager.RemoveFileAfterWrites(name));
    // A queued deletion counts as a pending write of the name, yet it has no entry to fill. So
    // GetPrewroteFile gives null while IsFilePrewriting is true.
    EXPECT_TRUE(manager.IsFilePrewriting(name));
    EXPECT_EQ(manager.GetPrewroteFile(name), nullptr);
    ASSERT_TRUE(manager.PrewriteFile(name));
    FileManager::FileEntry* after = manager.GetPrewroteFile(name);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    // The later write is made ready first, on purpose. `before` still blocks the queue, so the
    // order stays: write "old", delete, write "new". Were readiness to set the order, "new" would
    // not survive.
    after->oData.AddData(3, "new");
    after->bReady.store(true);
    before->oData.AddData(3, "old");
    before->bReady.store(true);
    ASSERT_TRUE(UpdateUntil([&] { return !manager.IsFilePrewriting(name); }));
    EXPECT_EQ(ReadBytes(path), TextBytes("new"));

    // Alone, it deletes the file; a file already gone is no failure.
    LogCatcher log;
    // The first round deletes the file left by the writes above; the second finds nothing to
    // delete.
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "present" : "already gone");
        ASSERT_TRUE(manager.RemoveFileAfterWrites(name));
        ASSERT_TRUE(UpdateUntil([&] { return !manager.IsFilePrewriting(name); }));
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
    EXPECT_FALSE(log.Saw("Could not delete file"));
}

TEST_F(FileManagerThreaded, AbandonedEntryIsFreedByTheManager) {
    // On the heap, because ownership is about to pass to the manager, which frees the entry
    // itself.
    FileManager::FileEntry* owned = TVX_NEW(FileManager::FileEntry, kMemTagDefault);
    owned->sName = (tmp / "abandoned.txt").c_str();
    owned->bCallerOwned = true;  // not ready: it stays queued
    ASSERT_TRUE(manager.AddPrewriteFile(owned));
    // The manager owns the entry from here. The two lines after this may still touch it, because
    // an entry that is not ready cannot be written and freed. Once bReady is set the pointer must
    // not be used, which is why the wait below builds the name again.
    EXPECT_TRUE(manager.AbandonPrewriteFile(owned));
    owned->oData.AddData(4, "gone");
    owned->bReady.store(true);
    ASSERT_TRUE(UpdateUntil([&] { return !manager.IsFilePrewriting(String((tmp / "abandoned.txt").c_str())); }));
    EXPECT_EQ(ReadBytes(tmp / "abandoned.txt"), TextBytes("gone"));
    // Leak checking tells that the manager freed it.
    FileManager::FileEntry mine;
    // This entry was never queued, so there is nothing to hand over. False means that it still
    // belongs to the caller.
    EXPECT_FALSE(manager.AbandonPrewriteFile(&mine));
}

// Destroys a manager with work left in each place it keeps entries: its own write, an abandoned
// one, a preload and the cache. Neither write is ever made ready, so the destructor cannot wait
// for the queue to empty and has to free what is in it.
TEST_F(FileManagerThreaded, QueuedEntriesAreFreedWithTheManager) {
    FileManager* m = TVX_NEW(FileManager, kMemTagDefault);
    ASSERT_TRUE(m->PrewriteFile(String("never/ready")));
    FileManager::FileEntry* handed = TVX_NEW(FileManager::FileEntry, kMemTagDefault);
    handed->bCallerOwned = true;
    handed->sName = "never/ready2";
    ASSERT_TRUE(m->AddPrewriteFile(handed));
    ASSERT_TRUE(m->AbandonPrewriteFile(handed));
    ASSERT_TRUE(m->PreloadFile(String("nowhere")));
    ASSERT_TRUE(m->PushEntry(String("x"), 1, "x"));
    TVX_DELETE(m);
}

// ---------------------------------------------------------------- the worker's pauses

TEST_F(FileManagerThreaded, IdleWorkerWaitsForWorkRatherThanPolling) {
    // With nothing queued and no stream listed, the worker pauses until woken
    // (or its idle look): a worker that polls every millisecond makes one pass
    // per millisecond. A loaded machine only makes fewer passes.
    const uint32_t passes = manager.GetPassCount();
    // Time is measured instead of taken as 300 ms, since the sleep may last longer and an idle
    // worker then rightly makes more passes.
    const auto start = std::chrono::steady_clock::now();
    Thread::Sleep(300);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const uint32_t made = manager.GetPassCount() - passes;
    // Allows twice the expected number of idle looks, plus five. A worker polling each millisecond
    // would make about 300 passes in 300 ms; with a pause of K ms the limit is 600 / K + 5, so the
    // test tells the two apart as long as K is above 2.
    EXPECT_LE(double(made), elapsedMs / FileManager::kIdleMilliseconds * 2.0 + 5.0)
        << made << " passes in " << elapsedMs << " ms";
}

TEST_F(FileManagerThreaded, QueuedWritesWakeTheWorkerAndKeepTheirOrder) {
    // Records queued one after another, as a download queues its blocks, each
    // as soon as the last was published: every one is taken by a pass that the
    // queueing (or Update's publishing) woke, not by one that waited out its
    // pause; the file holds each record once, in order.
    const std::string path = tmp / "blocks.bin";
    FileManager::FileEntry records[3];
    for (FileManager::FileEntry& r : records) {
        r.sName = path.c_str();
        r.bCallerOwned = true;
        // Set once for the whole test: a record is queued again in later rounds without raising
        // the flag anew.
        r.bReady.store(true);
    }
    std::string expected;
    const uint32_t wokenBefore = manager.GetWokenWaitCount();
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        // Three at once in even rounds, one in odd ones.
        const int count = round % 2 ? 1 : 3;
        for (int i = 0; i < count; ++i) {
            FileManager::FileEntry& r = records[i];
            // Round number, letter and semicolon, so the file reads 0a;0b;0c;1a;2a;2b;2c; and so
            // on. A lost, doubled or swapped record shows up in the comparison.
            const std::string piece = std::to_string(round) + char('a' + i) + ";";
            // Refilling is allowed because the wait at the end of the round saw this record done.
            // Before that the worker might still be reading its bytes.
            r.oData.SetDataSize(0);
            r.oData.AddData(uint32_t(piece.size()), piece.data());
            // The very first piece starts the file afresh and the later ones append to it.
            r.iAppend = expected.empty() ? 0 : 1;
            ASSERT_TRUE(manager.AddPrewriteFile(&r));
            expected += piece;
        }
        ASSERT_TRUE(UpdateUntil([&] {
            for (int i = 0; i < count; ++i)
                if (!records[i].bDone.load()) return false;
            return true;
        })) << "round " << round;
    }
    EXPECT_EQ(ReadBytes(path), TextBytes(expected));
    // At least one woken wait for each of the 20 rounds. Pauses that ran out do not count, so a
    // worker that found the records by its idle look would fall short.
    EXPECT_GE(manager.GetWokenWaitCount() - wokenBefore, uint32_t(kRounds));
}

TEST_F(FileManagerThreaded, CallerOwnedWritesComeBackWithoutAFrame) {
    // A download queues its next block as soon as its record comes back: the
    // worker hands a caller-owned record back itself, written or failed, and
    // goes on with the next one, with no Update in between (one per frame
    // would leave the writer idle a frame per block). Nothing here calls Update.
    const std::string path = tmp / "unpublished.bin";
    // The third write goes to a folder that does not exist. It stands before the last one to show
    // that a failure neither stops the queue nor disturbs the file the others share.
    struct Case {
        std::string name;
        uint32_t append;
        const char* bytes;
        bool fails;
    } cases[] = {
        {path, 0, "head;", false},
        {path, 1, "block;", false},
        {(tmp / "missing/folder/x.bin"), 1, "lost;", true},
        {path, 1, "last;", false},
    };
    FileManager::FileEntry records[4];
    LogCatcher log;
    for (int i = 0; i < 4; ++i) {
        FileManager::FileEntry& r = records[i];
        r.sName = cases[i].name.c_str();
        r.iAppend = cases[i].append;
        r.oData.AddData(uint32_t(std::strlen(cases[i].bytes)), cases[i].bytes);
        r.bCallerOwned = true;
        r.bReady.store(true);
        ASSERT_TRUE(manager.AddPrewriteFile(&r));
    }
    // A record is back once either flag is set. Waiting for bDone alone would never end for the
    // write that fails.
    auto back = [&] {
        for (int i = 0; i < 4; ++i)
            if (!records[i].bDone.load() && !records[i].bWriteFailed.load()) return false;
        return true;
    };
    for (int i = 0; i < 5000 && !back(); ++i) Thread::Sleep(1);
    // Kept before the fallback below, which does call Update and would hide that the records had
    // needed it.
    const bool withoutUpdate = back();
    // Drained either way: no record may stay queued past its scope.
    ASSERT_TRUE(UpdateUntil(back));
    EXPECT_TRUE(withoutUpdate) << "records wait for an Update that never comes";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].bytes);
        // Just one of the two flags must be set: a failed write is not done, and a finished one
        // has not failed.
        EXPECT_EQ(records[i].bWriteFailed.load(), cases[i].fails);
        EXPECT_EQ(records[i].bDone.load(), !cases[i].fails);
    }
    EXPECT_EQ(ReadBytes(path), TextBytes("head;block;last;"));
    EXPECT_TRUE(log.Saw("Could not write file"));
    EXPECT_FALSE(manager.IsFilePrewriting(String(path.c_str())));
}

TEST_F(FileManagerThreaded, StopEndsTheWorkersPauseAtOnce) {
    // Both ways of stopping: the destructor wakes the worker; a StopAndWait from
    // outside (no wake-up) ends within the idle look. Neither waits out more
    // than a pause: a generous bound for a loaded machine.
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destructor" : "StopAndWait");
        FileManager* m = TVX_NEW(FileManager, kMemTagDefault);
        ASSERT_TRUE(m->IsValid());
        // Long enough for the new worker to run out of work and begin its pause, so that the stop
        // meets it asleep.
        Thread::Sleep(20);  // in its idle pause
        const auto start = std::chrono::steady_clock::now();
        if (destroy) {
            TVX_DELETE(m);
            // Cleared so that the delete shared by both rounds gets null and not the freed
            // manager.
            m = nullptr;
        } else {
            // Only stops the worker; the manager itself still exists and is deleted at the end of
            // the round, outside the measured time.
            EXPECT_TRUE(m->StopAndWait(FileManager::kStopWaitMilliseconds));
        }
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
        TVX_DELETE(m);
    }
}
