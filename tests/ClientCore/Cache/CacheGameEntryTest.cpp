// A game's cache table: exact keys, positions, and ownership of its entries.
#include <gtest/gtest.h>

#include <string>

#include "ClientCore/Cache/CacheGameEntry.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {
namespace {

using EngineCore::Memory;
using EngineCore::String;

// Fills a game's cache table with near-identical keys, each entry backed by a real file on disk,
// then looks entries up by key and by position and removes one. The table lives in an inner block,
// so its destructor has run before the allocation count and the files are checked.
CacheFileEntry* NewEntry(const std::string& path) {
    CacheFileEntry* entry = TVX_NEW(CacheFileEntry, EngineCore::kMemTagDefault);
    entry->SetLocalPath(path.c_str());
    return entry;
}

TEST(CacheGameEntry, ExactKeysAndPositions) {
    TempFolder folder;
    // Baseline for the leak check: an entry still allocated after a refused add, a removal or the
    // table's destruction would make the later count differ.
    const int64_t count = Memory::GetAllocCount();
    // The keys differ by one letter's case or a trailing slash, and the empty string counts as a
    // key too.
    const char* keys[] = {"http://h.test/a/level.qvk", "http://h.test/a/Level.qvk", "http://h.test/a/level.qvk/",
                          "level", ""};
    {
        CacheGameEntry game;
        game.SetKey("http://h.test/a/game.qvk");
        for (const char* key : keys) {
            // The count before each add numbers the files, file0 to file4.
            const std::string path = folder / ("file" + std::to_string(game.GetCacheFileCount()));
            WriteFile(path, "cached");
            ASSERT_TRUE(game.AddCacheFile(key, NewEntry(path))) << key;
        }
        ASSERT_EQ(game.GetCacheFileCount(), 5u);
        // A key filed twice is refused; the caller keeps its entry.
        CacheFileEntry* spare = NewEntry("");
        EXPECT_FALSE(game.AddCacheFile(keys[0], spare));
        // The refused entry never joined the table, so without this delete it would upset the
        // allocation count.
        TVX_DELETE(spare);

        for (const char* key : keys) {
            const CacheFileEntry* entry = game.GetCacheFile(key);
            ASSERT_NE(entry, nullptr) << key;
            // Each key has its own entry.
            for (const char* other : keys)
                if (std::string(other) != key) EXPECT_NE(game.GetCacheFile(other), entry);
        }
        EXPECT_EQ(game.GetCacheFile("HTTP://h.test/a/level.qvk"), nullptr);
        EXPECT_EQ(game.GetCacheFile("http://h.test/a/level.qv"), nullptr);
        const CacheGameEntry& constGame = game;
        EXPECT_EQ(constGame.GetCacheFile(keys[1]), game.GetCacheFile(keys[1]));

        for (uint32_t i = 0; i < game.GetCacheFileCount(); ++i) EXPECT_NE(game.GetCacheFileAt(i), nullptr);
        EXPECT_EQ(game.GetCacheFileAt(game.GetCacheFileCount()), nullptr);
        EXPECT_EQ(game.GetCacheFileAt(0xFFFFFFFFu), nullptr);

        uint32_t index = 0;
        // The position is searched for, not assumed to follow the order of adding.
        ASSERT_TRUE(game.GetFileTable().SearchIndex(String("level"), index));
        EXPECT_TRUE(game.RemoveCacheFileAt(index));
        EXPECT_EQ(game.GetCacheFile("level"), nullptr);
        EXPECT_EQ(game.GetCacheFileCount(), 4u);
        // Four entries remain at positions 0 to 3, so 4 is just past the end.
        EXPECT_FALSE(game.RemoveCacheFileAt(4));
    }
    // Every entry freed, every file left.
    EXPECT_EQ(Memory::GetAllocCount(), count);
    // This includes file3, whose entry "level" was removed explicitly.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Exists(folder / ("file" + std::to_string(i)))) << i;
}

}  // namespace
}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
