// What Close reports about a save stream, and what it leaves on the disk.
#include <gtest/gtest.h>

#include <string>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "PackTestSupport.h"

using namespace Tarvex::EngineCore;
using namespace PackTest;

namespace {

TEST(FileClose, ReportsWhetherASaveStreamReachedTheDisk) {
    TempFolder folder;
    LogCatcher log;
    File file;
    EXPECT_TRUE(file.Close());  // nothing open

    const std::string path = folder / "saved.bin";
    ASSERT_TRUE(file.OpenForSave(path.c_str(), true));
    file << uint32_t(7);
    EXPECT_TRUE(file.Close());
    // The stream writes the integer low byte first, so 7 becomes the four bytes 7, 0, 0, 0.
    EXPECT_EQ(ReadBytes(path), (Bytes{7, 0, 0, 0}));

    const std::string nowhere = folder / "missing/saved.bin";
    // Opening succeeds although the folder does not exist, because nothing is written to the path
    // until Close. That is why the failure shows up there, both as its result and in the log.
    ASSERT_TRUE(file.OpenForSave(nowhere.c_str(), true));
    file << uint32_t(7);
    EXPECT_FALSE(file.Close());
    EXPECT_TRUE(log.Saw("Could not write file '" + nowhere + "'"));

    // Load streams have nothing to write.
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true));
    EXPECT_TRUE(file.Close());
}

TEST(FileClose, AStreamWhoseWritesFailedLeavesTheFileAsItWas) {
    TempFolder folder;
    LogCatcher log;
    const std::string path = folder / "kept.bin";
    WriteBytes(path, TextBytes("old content"));
    File file;
    ASSERT_TRUE(file.OpenForSave(path.c_str(), true));
    file << uint32_t(1);
    // From here the first allocation is refused, so the stream cannot grow by the 1 MiB block. The
    // limit is lifted again before the assertions, since a failing ASSERT returns at once and
    // would leave allocations refused for later tests.
    Memory::SetFailAfter(0);
    const Bytes big(1 << 20, 0xAB);
    file.WriteBuffer(big.data(), 1, uint32_t(big.size()));
    Memory::SetFailAfter(-1);
    ASSERT_TRUE(file.HasError());
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(ReadBytes(path), TextBytes("old content"));
    EXPECT_TRUE(log.Saw("Could not write file"));
}

}  // namespace
