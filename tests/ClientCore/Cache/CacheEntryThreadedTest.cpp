// Cache entries writing through the file manager's worker thread: blocks in
// order, a full write queue, and an entry destroyed while its record is queued.
// Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>

#include "ClientCore/Cache/CacheEntry.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {
namespace {

using EngineCore::FileManager;
using EngineCore::Memory;
using EngineCore::String;

class CacheEntryThreaded : public CacheFixture {
protected:
    static std::string Block(int i) { return std::string(1000 + 37 * i, char('a' + i)); }

    // Fills the write queue with records that are not ready, so it stays full
    // until Release.
    void BlockQueue() {
        for (uint32_t i = 0; i < FileManager::kQueueSize; ++i) {
            const String name = Path("queued" + std::to_string(i)).c_str();
            ASSERT_TRUE(manager.PrewriteFile(name));
            aBlockers.push_back(name);
        }
        ASSERT_FALSE(manager.PrewriteFile(Path("one more").c_str()));
    }
    void Release() {
        for (const String& name : aBlockers) manager.GetPrewroteFile(name)->bReady.store(true);
        ASSERT_TRUE(Pump([&] {
            for (const String& name : aBlockers)
                if (manager.IsFilePrewriting(name)) return false;
            return true;
        }));
        aBlockers.clear();
    }

    std::vector<String> aBlockers;
};

TEST_F(CacheEntryThreaded, TenBlocksMakeTheirConcatenation) {
    const std::string path = Path("ten");
    CacheEntry entry;
    entry.SetKey("http://h.test/ten.bin");
    entry.SetLocalPath(path.c_str());
    std::string all;
    uint32_t received = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string block = Block(i);
        ASSERT_TRUE(entry.AddDataBuffer(uint32_t(block.size()), block.data()));
        if (i == 0) {
            ASSERT_TRUE(entry.UpdateCacheHeader(9, true));
        } else if (i < 5) {
            // Blocks offered while the previous one may still be out wait for it.
            EXPECT_TRUE(entry.WriteFile());
        }
        received += uint32_t(block.size());
        entry.SetProgress(received, 0, i == 9);
        all += block;
        if (i < 5) ASSERT_TRUE(PumpWrites(entry)) << i;
    }
    // The last five were buffered together and go one by one.
    ASSERT_TRUE(PumpWrites(entry));
    const std::string header = HTTPHeader(9, "http://h.test/ten.bin", "", "", "");
    EXPECT_EQ(ReadFile(path), header + all);
    // Nothing is left to write; the last buffer may stay, emptied, for the next bytes.
    EXPECT_LE(entry.GetDataBuffers().GetCount(), 1u);
    for (const EngineCore::Buffer* buffer : entry.GetDataBuffers()) EXPECT_EQ(buffer->GetSize(), 0u);
    EXPECT_FALSE(entry.HasFlag(CacheEntry::kFlagBeingWritten));
}

TEST_F(CacheEntryThreaded, FullQueueKeepsTheDataBuffered) {
    const std::string path = Path("full");
    CacheEntry entry;
    entry.SetKey("k");
    entry.SetLocalPath(path.c_str());
    WriteFile(path, "head:");
    ASSERT_TRUE(entry.AddDataBuffer(5, "data1"));
    entry.SetProgress(5, 10, false);
    BlockQueue();
    for (int i = 0; i < 3; ++i) {
        // Refused by the file manager: still a write in progress, the data kept.
        EXPECT_TRUE(entry.WriteFile());
        EXPECT_EQ(entry.GetDataBuffers().GetCount(), 1u);
        EXPECT_EQ(entry.GetDataBuffers()[0]->GetSize(), 5u);
        EXPECT_FALSE(entry.HasFlag(CacheEntry::kFlagBeingWritten));
    }
    Release();
    EXPECT_TRUE(entry.WriteFile());
    EXPECT_TRUE(entry.HasFlag(CacheEntry::kFlagBeingWritten));
    ASSERT_TRUE(PumpWrites(entry));
    EXPECT_EQ(ReadFile(path), "head:data1");
}

TEST_F(CacheEntryThreaded, EntryDestroyedWhileQueuedLeaksNothing) {
    const int64_t count = Memory::GetAllocCount();
    const int64_t bytes = Memory::GetAllocSize();
    const std::string path = Path("late");
    {
        // The queue's head waits, so the entry's record is still queued when it goes.
        ASSERT_TRUE(manager.PrewriteFile(Path("first").c_str()));
        aBlockers.push_back(Path("first").c_str());
        CacheEntry entry;
        entry.SetKey("k");
        entry.SetLocalPath(path.c_str());
        ASSERT_TRUE(entry.AddDataBuffer(4, "late"));
        ASSERT_TRUE(entry.UpdateCacheHeader(1, true));
        EXPECT_TRUE(manager.IsFilePrewriting(path.c_str()));
    }
    Release();
    ASSERT_TRUE(Pump([&] { return !manager.IsFilePrewriting(path.c_str()); }));
    EXPECT_EQ(ReadFile(path), HTTPHeader(1, "k", "", "", "") + "late");
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);

    // Destroyed after its write came back: the entry frees the record itself.
    {
        CacheEntry entry;
        entry.SetKey("k");
        entry.SetLocalPath(path.c_str());
        ASSERT_TRUE(entry.AddDataBuffer(4, "done"));
        ASSERT_TRUE(entry.UpdateCacheHeader(1, true));
        ASSERT_TRUE(Pump([&] { return !manager.IsFilePrewriting(path.c_str()); }));
    }
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}

}  // namespace
}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
