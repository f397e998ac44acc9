/*
 * Exercises the file helpers of FileUtils, together with File's atomic save and the FileSync calls
 * behind it. Tests of names, paths and time arithmetic run on tables of input and expected result
 * and need no disk. The rest use a fixture that gives each test a fresh folder under /tmp, fill it
 * through small helpers, call the function and then read the disk back to see the effect. Steps
 * inside a disk test build on each other, since files made early are copied, listed or deleted
 * later. The warning callback and the sync counter outlive a single test, so tests restore the one
 * and measure the other by difference.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileSync.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

using namespace Tarvex::EngineCore;
using FileTime = FileUtils::FileTime;

namespace {

// Each test gets its own object and so its own folder, which keeps exact directory listings free
// of leftovers from other tests.
class FileUtilsDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tvx-fileutils-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Runs even when an assertion ended the test early. rm removes symbolic links without
    // following them, and the quotes hold because the fixed pattern puts no quote into the path.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // Joins only and normalises nothing, so tests can pass nested names, trailing slashes,
    // wildcards or ".." and have them reach FileUtils unchanged.
    String Path(const std::string& name) const { return String((dir + "/" + name).c_str()); }
    // Replaces an existing file of that name. The parent folder must already exist, because fopen
    // creates none; nested files therefore come after CreateDirectory.
    String Write(const std::string& name, const std::string& content) {
        const String path = Path(name);
        FILE* f = std::fopen(path.GetBuffer(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return path;
    }
    // Converts to standard strings so that one EXPECT_EQ compares the whole list, order included,
    // and prints it on failure.
    static std::vector<std::string> Names(const Array<String>& names) {
        std::vector<std::string> out;
        for (const String& s : names) out.push_back(s.GetBuffer());
        return out;
    }
    static std::string Read(const String& path) {
        std::string out;
        FILE* f = std::fopen(path.GetBuffer(), "rb");
        // The marker keeps an absent file apart from an empty one, which reads as "".
        if (!f) return "<missing>";
        char c;
        while (std::fread(&c, 1, 1, f) == 1) out += c;
        std::fclose(f);
        return out;
    }
    std::string dir;
};

// Months count from 0, so Time(2009, 0, 5, ...) is 5 January. The day of the week and the
// milliseconds keep FileTime's defaults.
FileTime Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
    FileTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

}  // namespace

// The accepted samples hold just letters, digits and underscores, and the empty name passes too.
// The last entry covers bytes above 0x7F, which are negative where char is signed.
TEST(FileUtils, NameChecks) {
    struct Case {
        const char* name;
        bool valid;
    } names[] = {{"", true},          {"Level_2", true},  {"level-2", false},
                 {"level 2", false},  {"level.2", false}, {"a/b", false},
                 {"\xe9t\xe9", false}};
    for (const Case& c : names) EXPECT_EQ(FileUtils::IsValidFileName(String(c.name)), c.valid) << c.name;
}

// A ".." component is refused wherever it stands, even in "a/.." which would not leave the
// starting folder. Backslashes, drive prefixes and control characters are refused on this platform
// as well, so the answer does not depend on where the path is later used.
TEST(FileUtils, SafeRelativePaths) {
    struct Case {
        const char* path;
        bool safe;
    } cases[] = {
        {"Resources/Textures/wall.jpg", true},
        {"save.dat", true},
        {"./a/b", true},
        {"a/..b/c..", true},  // dots inside names are fine
        {"a/b/", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"a\\b", false},
        {"..\\x", false},
        {"C:/Windows", false},
        {"c:x", false},
        {"a\nb", false},
        {"a\tb", false},
        {"a\x7f", false},
        {"a\x1b[2J", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtils::IsSafeRelativePath(c.path), c.safe) << c.path;
        EXPECT_EQ(FileUtils::IsSafeRelativePath(String(c.path)), c.safe) << c.path;
    }
    // The cast selects the const char* overload; null counts as unsafe.
    EXPECT_FALSE(FileUtils::IsSafeRelativePath(static_cast<const char*>(nullptr)));
}

TEST(FileUtils, ConvertToValidFileName) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"file:///Users/me/Game/", "/Users/me/Game"},
        {"/", "/"},
        {"a//", "a/"},
        {"file:///", "/"},  // "file://" dropped; a lone "/" stays
        {"dir/", "dir"},
        {"file://", ""},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        String s(c.in);
        FileUtils::ConvertToValidFileName(s);
        EXPECT_STREQ(s.GetBuffer(), c.out) << c.in;
        String d(c.in);
        FileUtils::ConvertToValidDirectoryName(d);
        EXPECT_STREQ(d.GetBuffer(), c.out) << c.in;
    }
}

TEST(FileUtils, CompareFileTime) {
    // The result is -1 when the first time is earlier and 1 when it is later. The base sits at
    // second 59 so that the next second changes the minute, which the tolerance cases below depend
    // on.
    const FileTime base = Time(2009, 0, 5, 10, 0, 59);
    struct Case {
        FileTime other;
        int32_t expected;
    } cases[] = {
        {Time(2009, 0, 5, 10, 0, 59), 0},   {Time(2010, 0, 1, 0, 0, 0), -1},
        {Time(2009, 1, 1, 0, 0, 0), -1},    {Time(2009, 0, 4, 23, 59, 59), 1},
        {Time(2009, 0, 5, 10, 1, 0), -1},   {Time(2009, 0, 5, 10, 0, 58), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtils::CompareFileTime(base, c.other), c.expected);
        // Swapping the arguments must flip the sign, which checks both directions of each case.
        EXPECT_EQ(FileUtils::CompareFileTime(c.other, base), -c.expected);
    }
    FileTime dow = base;
    dow.dayOfWeek = 3;  // takes no part
    EXPECT_EQ(FileUtils::CompareFileTime(base, dow), 0);
    FileTime ms = base;
    ms.milliseconds = 1;
    EXPECT_EQ(FileUtils::CompareFileTime(base, ms), -1);

    // With tolerance each field stands alone: no carry between minutes and seconds.
    FileTime tolerance;
    tolerance.second = 2;
    // The times are one second apart, yet the minutes differ by 1 and their tolerance is 0, so the
    // minute decides before the seconds are looked at.
    EXPECT_EQ(FileUtils::CompareFileTime(base, Time(2009, 0, 5, 10, 1, 0), tolerance), -1);
    // The limit is inclusive: 59 against 57 differs by 2 and counts as equal, while 56 differs by
    // 3 and does not.
    EXPECT_EQ(FileUtils::CompareFileTime(base, Time(2009, 0, 5, 10, 0, 57), tolerance), 0);
    EXPECT_EQ(FileUtils::CompareFileTime(base, Time(2009, 0, 5, 10, 0, 56), tolerance), 1);
    tolerance.minute = 1;
    // The minutes now count as equal, so the seconds decide: 59 against 0 exceeds 2, and the base
    // is reported as later although it is one second earlier.
    EXPECT_EQ(FileUtils::CompareFileTime(base, Time(2009, 0, 5, 10, 1, 0), tolerance), 1);
}

// The result is the first time minus the second, in seconds: one minute and thirty seconds gives
// 90, and swapped arguments give the negative.
TEST(FileUtils, DeltaFileTime) {
    const FileTime a = Time(2009, 0, 5, 12, 0, 0);
    const FileTime b = Time(2009, 0, 6, 12, 0, 0);
    EXPECT_EQ(FileUtils::DeltaFileTime(b, a), 86400);
    EXPECT_EQ(FileUtils::DeltaFileTime(a, b), -86400);
    EXPECT_EQ(FileUtils::DeltaFileTime(a, a), 0);
    EXPECT_EQ(FileUtils::DeltaFileTime(Time(2009, 0, 5, 12, 1, 30), a), 90);
    // These two hold as long as the system clock stands between the two dates.
    EXPECT_LT(FileUtils::DeltaFileTimeFromNow(a), 0);
    EXPECT_GT(FileUtils::DeltaFileTimeFromNow(Time(2100, 0, 1, 0, 0, 0)), 0);
}

TEST_F(FileUtilsDisk, TimeStamps) {
    const String path = Write("stamped.txt", "x");
    std::tm local{};
    // tm_year counts from 1900, so 109 is 2009.
    local.tm_year = 109;
    local.tm_mon = 0;
    local.tm_mday = 5;
    local.tm_hour = 13;
    local.tm_min = 14;
    local.tm_sec = 15;
    // Lets mktime work out whether daylight saving applies. The fields are local time, and the
    // checks below expect the same hour back, so FileUtils must report local time too.
    local.tm_isdst = -1;
    // utimbuf stores access time, then write time, in whole seconds; that is why the milliseconds
    // read back as 0.
    utimbuf times{mktime(&local), mktime(&local)};
    ASSERT_EQ(utime(path.GetBuffer(), &times), 0);
    FileTime t;
    ASSERT_TRUE(FileUtils::GetFileLastWriteTime(path, t));
    EXPECT_EQ(t.year, 2009);
    EXPECT_EQ(t.month, 0);  // January is 0
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.dayOfWeek, 1);  // a Monday
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 14);
    EXPECT_EQ(t.second, 15);
    EXPECT_EQ(t.milliseconds, 0);
    ASSERT_TRUE(FileUtils::GetFileLastAccessTime(path, t));
    EXPECT_EQ(t.year, 2009);
    // utime can set the access and write times but not the status-change time, which the system
    // moves to the present on that very call.
    ASSERT_TRUE(FileUtils::GetFileCreationTime(path, t));
    EXPECT_GE(t.year, 2020);  // the status change is now
    EXPECT_FALSE(FileUtils::GetFileLastWriteTime(Path("missing"), t));
    EXPECT_FALSE(FileUtils::GetFileLastWriteTime(String(), t));
}

TEST_F(FileUtilsDisk, ExistenceAndSize) {
    const String file = Write("ten.bin", "0123456789");
    EXPECT_TRUE(FileUtils::FileExists(file));
    EXPECT_FALSE(FileUtils::FileExists(String(dir.c_str())));  // a folder is no file
    EXPECT_FALSE(FileUtils::FileExists(Path("missing")));
    EXPECT_FALSE(FileUtils::FileExists(String()));
    EXPECT_TRUE(FileUtils::DirectoryExists(String(dir.c_str())));
    EXPECT_FALSE(FileUtils::DirectoryExists(file));
    uint32_t size = 0;
    EXPECT_TRUE(FileUtils::GetFileSize(file, size));
    EXPECT_EQ(size, 10u);
    EXPECT_FALSE(FileUtils::GetFileSize(String(dir.c_str()), size));
    EXPECT_FALSE(FileUtils::GetFileSize(Path("missing"), size));

    EXPECT_TRUE(FileUtils::DeleteFile(file));
    EXPECT_FALSE(FileUtils::FileExists(file));
    EXPECT_FALSE(FileUtils::DeleteFile(file));
}

TEST_F(FileUtilsDisk, CreateDirectory) {
    // Static storage lets the lambda reach the list without a capture. It also survives repeated
    // runs of the test, so it is cleared first.
    static std::vector<std::string> warnings;
    warnings.clear();
    Log::SetWarningCallback([](int32_t, const char* text) { warnings.push_back(text); });
    // Existing ancestors are no failure: nothing is logged for them.
    EXPECT_TRUE(FileUtils::CreateDirectory(Path("a/b/c")));
    EXPECT_TRUE(FileUtils::DirectoryExists(Path("a/b/c")));
    EXPECT_TRUE(FileUtils::CreateDirectory(Path("a/b/c")));  // already there
    EXPECT_TRUE(FileUtils::CreateDirectory(Path("a/d/")));
    EXPECT_TRUE(FileUtils::DirectoryExists(Path("a/d")));
    EXPECT_TRUE(warnings.empty());

    // A file in the way is a real failure, logged once and reported; nothing
    // below the failing level is tried.
    Write("file", "x");
    EXPECT_FALSE(FileUtils::CreateDirectory(Path("file/sub/deeper/still")));
    ASSERT_EQ(warnings.size(), 1u);
    // The message names the level that failed, not the full path asked for. Going on after it
    // would have logged four warnings here, one for each level.
    EXPECT_EQ(warnings[0], "Could not create directory : '" + dir + "/file'");
    // A path far past the system's limit: one warning, not one per level.
    warnings.clear();
    std::string tooDeep = "deep";
    // Builds a name of 40,004 characters, while Linux limits a path to 4096 bytes.
    for (int i = 0; i < 20000; ++i) tooDeep += "/a";
    EXPECT_FALSE(FileUtils::CreateDirectory(Path(tooDeep)));
    EXPECT_EQ(warnings.size(), 1u);
    // The callback is global; left in place, it would keep collecting warnings from later tests.
    Log::SetWarningCallback(nullptr);
    EXPECT_FALSE(FileUtils::CreateDirectory(String()));

    // Long paths are built in strings, not in a fixed buffer.
    std::string deep = "d";
    while (deep.size() < 1500) deep += "/folder_name";
    // The name grows by 12 characters a round and ends at 1501, in 125 nested levels. Each
    // component stays short, so only the total length is put to the test.
    EXPECT_TRUE(FileUtils::CreateDirectory(Path(deep)));
    EXPECT_TRUE(FileUtils::DirectoryExists(Path(deep)));
}

TEST_F(FileUtilsDisk, FindFiles) {
    Write("b.txt", "");
    Write("a.txt", "");
    Write(".hidden", "");
    Write(".x.txt", "");
    Write("c.jpeg", "");
    Write("d.TXT", "");
    // A folder with a matching extension, to show that FindFiles lists folders as well.
    mkdir(Path("sub.txt").GetBuffer(), 0777);
    Array<String> names;
    EXPECT_TRUE(FileUtils::FindFiles(Path("*"), names));
    // Names come in descending byte order. A leading dot alone does not hide an entry: ".x.txt" is
    // listed, ".hidden" is not.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"sub.txt", "d.TXT", "c.jpeg", "b.txt", "a.txt", ".x.txt"}));
    names.RemoveAll();
    EXPECT_TRUE(FileUtils::FindFiles(Path("*.txt"), names));
    // The extension is compared with case, so "d.TXT" drops out.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"sub.txt", "b.txt", "a.txt", ".x.txt"}));
    names.RemoveAll();
    EXPECT_TRUE(FileUtils::FindFiles(Path("x.txt"), names));  // only the extension counts
    EXPECT_EQ(names.GetCount(), 4u);
    names.RemoveAll();
    EXPECT_FALSE(FileUtils::FindFiles(Path("*.jpeg"), names));  // three characters only
    EXPECT_FALSE(FileUtils::FindFiles(Path("missing/*"), names));
    EXPECT_FALSE(FileUtils::FindFiles(String("*.txt"), names));  // no folder
    EXPECT_FALSE(FileUtils::FindFiles(String(), names));
    EXPECT_EQ(names.GetCount(), 0u);
}

TEST_F(FileUtilsDisk, FindDirectories) {
    mkdir(Path("one").GetBuffer(), 0777);
    mkdir(Path("two").GetBuffer(), 0777);
    Write("file", "");
    Array<String> names;
    names.Add(String("kept"));
    EXPECT_TRUE(FileUtils::FindDirectories(String(dir.c_str()), names));
    // Results are appended: the earlier entry stays in front, and only the new names are sorted,
    // in descending order.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"kept", "two", "one"}));
    // An empty folder yields false, so the "." and ".." entries are not counted as sub-folders.
    EXPECT_FALSE(FileUtils::FindDirectories(Path("one"), names));  // no sub-folders
    EXPECT_EQ(names.GetCount(), 3u);
    EXPECT_FALSE(FileUtils::FindDirectories(Path("file"), names));
    EXPECT_FALSE(FileUtils::FindDirectories(String(), names));
}

TEST_F(FileUtilsDisk, ComputeFileCrc32) {
    std::string big(700 * 1024, '\0');
    // The shift adds 1 every 512 bytes, so neighbouring blocks differ and a mix-up between them
    // shows in the checksum.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + (i >> 9));
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {{"empty", ""}, {"small", "123456789"}, {"big", big}};
    for (const Case& c : cases) {
        const String path = Write(c.name, c.content);
        // Starts at a wrong value on purpose: the CRC of empty content is 0, so the function must
        // write its result even when there is nothing to read.
        uint32_t crc = 1;
        ASSERT_TRUE(FileUtils::ComputeFileCrc32(path, crc)) << c.name;
        EXPECT_EQ(crc, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(c.content.data()),
                                      uInt(c.content.size()))))
            << c.name;
    }
    uint32_t crc;
    EXPECT_FALSE(FileUtils::ComputeFileCrc32(Path("missing"), crc));
    EXPECT_FALSE(FileUtils::ComputeFileCrc32(String(dir.c_str()), crc));
    // The check value of the standard CRC-32.
    ASSERT_TRUE(FileUtils::ComputeFileCrc32(Path("small"), crc));
    EXPECT_EQ(crc, 0xCBF43926u);
}

TEST_F(FileUtilsDisk, CopyAndDelete) {
    const String source = Write("src.txt", "content");
    EXPECT_TRUE(FileUtils::CopyFile(source, Path("copy.txt"), false));
    EXPECT_EQ(Read(Path("copy.txt")), "content");
    Write("other.txt", "other");
    // The third argument set to true means an existing destination makes the copy fail.
    EXPECT_FALSE(FileUtils::CopyFile(source, Path("other.txt"), true));  // kept
    EXPECT_EQ(Read(Path("other.txt")), "other");
    EXPECT_TRUE(FileUtils::CopyFile(source, Path("other.txt"), false));  // replaced
    EXPECT_EQ(Read(Path("other.txt")), "content");
    EXPECT_FALSE(FileUtils::CopyFile(Path("missing"), Path("x"), false));
    // CopyFile does not create missing destination folders, unlike CopyDirectoryContent, which
    // makes "flat" below.
    EXPECT_FALSE(FileUtils::CopyFile(source, Path("no/folder/x"), false));
    EXPECT_FALSE(FileUtils::CopyFile(String(dir.c_str()), Path("x"), false));

    // A tree with a link to a folder outside it: the link goes, its target stays.
    ASSERT_TRUE(FileUtils::CreateDirectory(Path("tree/a/b")));
    ASSERT_TRUE(FileUtils::CreateDirectory(Path("outside")));
    Write("tree/top.txt", "1");
    Write("tree/a/b/deep.txt", "2");
    Write("outside/keep.txt", "3");
    ASSERT_EQ(symlink(Path("outside").GetBuffer(), Path("tree/a/link").GetBuffer()), 0);

    EXPECT_TRUE(FileUtils::CopyDirectoryContent(Path("tree"), Path("flat"), false));
    EXPECT_EQ(Read(Path("flat/top.txt")), "1");
    // Without recursion only the files at the top level are copied; sub-folders are not even
    // created empty.
    EXPECT_FALSE(FileUtils::DirectoryExists(Path("flat/a")));
    // The destination lies inside the source. The copy has to leave its own output out, or it
    // would keep descending into what it has just written.
    EXPECT_TRUE(FileUtils::CopyDirectoryContent(Path("tree"), Path("tree/a/copy"), true));
    EXPECT_EQ(Read(Path("tree/a/copy/a/b/deep.txt")), "2");
    EXPECT_FALSE(FileUtils::DirectoryExists(Path("tree/a/copy/a/copy")));  // not into itself

    EXPECT_FALSE(FileUtils::DeleteDirectory(Path("tree"), false));  // not empty
    EXPECT_TRUE(FileUtils::DeleteDirectory(Path("tree"), true));
    EXPECT_FALSE(FileUtils::DirectoryExists(Path("tree")));
    EXPECT_EQ(Read(Path("outside/keep.txt")), "3");
    // The path passes through the folder being deleted, so it resolves only while "flat" still
    // exists.
    EXPECT_TRUE(FileUtils::DeleteDirectory(Path("flat/../flat"), true));
    EXPECT_FALSE(FileUtils::DeleteDirectory(Path("src.txt"), true));  // a file
    EXPECT_FALSE(FileUtils::DeleteDirectory(String(), true));
}

TEST_F(FileUtilsDisk, AtomicSaveToALongPath) {
    // Same shape for the stream's atomic save: its temporary name must not be cut.
    std::string folder = dir + "/s";
    while (folder.size() + 101 < 2047) folder += "/" + std::string(100, 'f');
    // The last component fills the path to exactly 2047 bytes. With the 27-byte start, the loop
    // adds 19 components and stops at 1946, leaving a slash and 100 letters. The target is then
    // 2057 bytes long, still below the Linux path limit.
    folder += "/" + std::string(2047 - folder.size() - 1, 'g');
    ASSERT_TRUE(FileUtils::CreateDirectory(String(folder.c_str())));
    const std::string target = folder + "/saved.bin";
    ASSERT_TRUE(File::WriteFileAtomically(target.c_str(), "bytes", 5));
    EXPECT_EQ(Read(String(target.c_str())), "bytes");
    Array<String> names;
    EXPECT_TRUE(FileUtils::FindFiles(String((folder + "/*").c_str()), names));
    // The exact list also proves that no temporary file stayed behind.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"saved.bin"}));
}

// User data saved atomically reaches the disk before its rename, and the
// folder entry after it: two flushes per save or copy. Temporary names are
// recognised (the cache cleaner relies on it), others are not.
TEST_F(FileUtilsDisk, AtomicSavesFlushFileAndFolder) {
    const std::string target = dir + "/settings.cfg";
    // The counter keeps running across calls, so only the difference belongs to one save.
    uint32_t before = FileSync::GetSyncCount();
    ASSERT_TRUE(File::WriteFileAtomically(target.c_str(), "bytes", 5));
    EXPECT_EQ(FileSync::GetSyncCount() - before, 2u);
    before = FileSync::GetSyncCount();
    ASSERT_TRUE(FileUtils::CopyFile(String(target.c_str()), String((dir + "/copy.cfg").c_str()), false));
    EXPECT_EQ(FileSync::GetSyncCount() - before, 2u);
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {"abc.123.4.tmp", true}, {"/x/y.z.9.0.tmp", true}, {"a.1.18446744073709551615.tmp", true},
        {"abc.tmp", false},      {"abc.12.tmp", false},    {".1.2.tmp", false},
        {"a.1x.2.tmp", false},   {"a.1.2.tmpx", false},    {"a.1234567890.2.tmp", false},
    };
    // A temporary name needs a non-empty stem, two all-digit numbers and ".tmp" at the very end.
    // The stem may hold slashes and dots, as in "/x/y.z.9.0.tmp". The second number may be as
    // large as the 64-bit maximum, while ten digits are too many for the first.
    for (const Case& c : cases) EXPECT_EQ(FileSync::IsTemporaryFileName(c.name), c.temporary) << c.name;
}

TEST_F(FileUtilsDisk, CopyFileToALongPath) {
    // A destination folder whose path is exactly 2047 bytes long: a temporary name
    // cut to that length would be the folder itself.
    std::string folder = dir + "/d";
    while (folder.size() + 101 < 2047) folder += "/" + std::string(100, 'f');
    folder += "/" + std::string(2047 - folder.size() - 1, 'g');
    // The case depends on this exact length: 2047 characters are what a 2048-byte buffer holds
    // beside its terminator, so a cut name would lose everything after the folder.
    ASSERT_EQ(folder.size(), 2047u);
    ASSERT_TRUE(FileUtils::CreateDirectory(String(folder.c_str())));
    const String source = Write("src.txt", "content");
    const String destination((folder + "/copy.txt").c_str());
    EXPECT_TRUE(FileUtils::CopyFile(source, destination, false));
    EXPECT_EQ(Read(destination), "content");
    Array<String> names;
    EXPECT_TRUE(FileUtils::FindFiles(String((folder + "/*").c_str()), names));
    EXPECT_EQ(Names(names), (std::vector<std::string>{"copy.txt"}));  // no temporary left
}
