/*
 * Drives the static Log through its category table, its stamped file lines, its per-level
 * callbacks, its text formatting and writes from several threads. Log's output file, callbacks,
 * clock and categories are shared by the whole process, so the fixture resets them around each
 * test, and a test switches on just the outputs it needs. File tests write to a temporary file and
 * read it back under a fixed clock, which makes whole lines comparable. Callback tests look at
 * what the three recording functions appended to one global list. The threaded test works without
 * the fixture and undoes its own settings.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"

using namespace Tarvex::EngineCore;

namespace {

struct Received {
    // Set by whichever callback ran, not by Log: 0 for message, 1 for warning, 2 for error.
    int level;
    int32_t category;
    // A copy of the text, so a record doesn't depend on the callback's pointer staying valid after
    // the call.
    std::string text;
};
std::vector<Received> gReceived;

void OnMessage(int32_t c, const char* t) { gReceived.push_back({0, c, t}); }
void OnWarning(int32_t c, const char* t) { gReceived.push_back({1, c, t}); }
void OnError(int32_t c, const char* t) { gReceived.push_back({2, c, t}); }

// 5 January, 09:04:03.
bool FixedClock(std::tm* out) {
    *out = std::tm{};
    // std::tm counts months from 0, so this is stamped as 01.
    out->tm_mon = 0;
    out->tm_mday = 5;
    out->tm_hour = 9;
    out->tm_min = 4;
    out->tm_sec = 3;
    return true;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        gReceived.clear();
        Log::Init();
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        // Detached before the fclose below, so Log never holds a closed stream.
        Log::SetOutputFile(nullptr);
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        Log::SetClock(nullptr);
        std::fclose(file_);
        // Brings category 0 back after a test that ended in Log::Shutdown.
        Log::Init();
    }
    // Flushes and rewinds before reading, as a stream needs when it turns from writing to reading,
    // then returns everything written since the file was opened.
    std::string FileText() {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) s.append(buf, n);
        return s;
    }
    // Opened for each test, but Log writes to it only once the test passes it to SetOutputFile.
    std::FILE* file_ = nullptr;
};

}  // namespace

TEST_F(LogTest, CategoryRegistration) {
    EXPECT_TRUE(Log::IsCategoryRegistered(0));
    EXPECT_STREQ(Log::GetCategoryName(0), "None");
    for (int c = 1; c < Log::kCategoryCount; ++c) ASSERT_FALSE(Log::IsCategoryRegistered(c)) << c;

    Log::RegisterCategory(5, "Scripting");
    Log::RegisterCategory(5, "Other");
    EXPECT_STREQ(Log::GetCategoryName(5), "Scripting");  // first name wins
    Log::UnregisterCategory(5);
    EXPECT_FALSE(Log::IsCategoryRegistered(5));
    Log::RegisterCategory(5, "Other");
    EXPECT_STREQ(Log::GetCategoryName(5), "Other");

    // Numbers outside the table are ignored rather than written past it.
    Log::RegisterCategory(256, "x");
    Log::RegisterCategory(-1, "x");
    EXPECT_EQ(Log::GetCategoryName(256), nullptr);
    EXPECT_EQ(Log::GetCategoryName(-1), nullptr);

    // Shutdown drops even category 0, which Init had registered.
    Log::Shutdown();
    EXPECT_FALSE(Log::IsCategoryRegistered(0));
}

TEST_F(LogTest, FileLinesHaveTheStampedFormat) {
    Log::SetClock(FixedClock);
    Log::SetOutputFile(file_);
    Log::Message(Log::kGame, "hello");
    Log::Warning(Log::kGame, "careful");
    Log::Error(Log::kGame, "broken");
    Log::WarningF(Log::kNone, "%d%s", 42, "!");
    EXPECT_EQ(FileText(),
              "[01/05 09:04:03] ... hello\n"
              "[01/05 09:04:03] !!! careful\n"
              "[01/05 09:04:03] XXX broken\n"
              "[01/05 09:04:03] !!! 42!\n");
}

TEST_F(LogTest, CallbacksReceiveTheirLevel) {
    Log::SetMessageCallback(OnMessage);
    Log::SetWarningCallback(OnWarning);
    Log::SetErrorCallback(OnError);
    // If DebugWarning did reach this callback, its case below would record level 2 or a second
    // entry, and fail.
    Log::SetDebugWarningCallback(OnError);  // stored, never called

    struct Case {
        void (*write)();
        int level;
        int32_t category;
        const char* text;
    } cases[] = {
        {[] { Log::Message(1, "m"); }, 0, 1, "m"},
        {[] { Log::Warning(2, "w"); }, 1, 2, "w"},
        {[] { Log::Error(3, "e"); }, 2, 3, "e"},
        {[] { Log::MessageF(4, "%s-%d", "mf", 1); }, 0, 4, "mf-1"},
        {[] { Log::WarningF(116, "%s", "wf"); }, 1, 116, "wf"},
        {[] { Log::ErrorF(6, "%x", 255); }, 2, 6, "ff"},
        {[] { Log::DebugMessage(7, "dm"); }, 0, 7, "dm"},
        {[] { Log::DebugWarning(8, "dw"); }, 1, 8, "dw"},
        {[] { Log::DebugErrorF(9, "%s", "def"); }, 2, 9, "def"},
        {[] { Log::Message(102, "unregistered"); }, 0, 102, "unregistered"},
    };
    // None of these categories is registered, since Init leaves only 0, yet each line must still
    // be delivered with its number unchanged.
    for (const Case& c : cases) {
        gReceived.clear();
        c.write();
        // Exactly one callback may run per call; stopping here also keeps the [0] reads below
        // within the list.
        ASSERT_EQ(gReceived.size(), 1u) << c.text;
        EXPECT_EQ(gReceived[0].level, c.level) << c.text;
        EXPECT_EQ(gReceived[0].category, c.category) << c.text;
        EXPECT_EQ(gReceived[0].text, c.text);
    }
}

// A file-only warning is a warning line in the file, and no callback hears it.
TEST_F(LogTest, FileOnlyWarningSkipsTheCallbacks) {
    Log::SetClock(FixedClock);
    Log::SetOutputFile(file_);
    Log::SetMessageCallback(OnMessage);
    Log::SetWarningCallback(OnWarning);
    Log::SetErrorCallback(OnError);
    Log::FileOnlyWarningF(Log::kDebug, "GL Extension Not Found : %s", "GL_APPLE_pixel_buffer");
    EXPECT_TRUE(gReceived.empty());
    EXPECT_EQ(FileText(), "[01/05 09:04:03] !!! GL Extension Not Found : GL_APPLE_pixel_buffer\n");
}

TEST_F(LogTest, CallbackWithoutFileStillReceives) {
    Log::SetErrorCallback(OnError);
    Log::Error(0, "no file");
    ASSERT_EQ(gReceived.size(), 1u);
    // The file was never given to Log, so it stays empty.
    EXPECT_EQ(FileText(), "");
}

TEST_F(LogTest, LongFormattedTextIsCutNotOverrun) {
    Log::SetMessageCallback(OnMessage);
    std::string big(5000, 'a');
    Log::MessageF(0, "%s%s", big.c_str(), "tail");
    ASSERT_EQ(gReceived.size(), 1u);
    // One byte of the buffer goes to the terminator. The full text would be 5004 characters, and
    // the cut falls before "tail".
    EXPECT_EQ(gReceived[0].text.size(), Log::kFormatBufferSize - 1);
    EXPECT_EQ(gReceived[0].text, std::string(Log::kFormatBufferSize - 1, 'a'));
}

TEST_F(LogTest, NullTextLogsEmpty) {
    Log::SetClock(FixedClock);
    Log::SetOutputFile(file_);
    Log::Message(0, nullptr);
    EXPECT_EQ(FileText(), "[01/05 09:04:03] ... \n");
}

// The stamp's month counts from 01: December is 12, and the system clock's
// stamp names the current month.
bool LastDayClock(std::tm* out) {
    *out = std::tm{};
    out->tm_mon = 11;
    out->tm_mday = 31;
    out->tm_hour = 23;
    out->tm_min = 59;
    out->tm_sec = 58;
    return true;
}

TEST_F(LogTest, StampMonthCountsFromOne) {
    Log::SetOutputFile(file_);
    Log::SetClock(LastDayClock);
    Log::Message(0, "last");
    // Back to the system clock for the second line.
    Log::SetClock(nullptr);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    Log::Message(0, "now");
    const std::string text = FileText();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "[12/31 23:59:58] ... last\n");
    char month[16];  // room for any int, so the compiler sees no truncation
    // Builds the stamp's first four characters: in March tm_mon is 2, giving "[03/".
    std::snprintf(month, sizeof month, "[%.2d/", local.tm_mon + 1);
    EXPECT_EQ(text.substr(text.find('\n') + 1, 4), month);
}

TEST(LogThreaded, ConcurrentWritersProduceWholeLines) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Log::SetClock(FixedClock);
    Log::SetOutputFile(f);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) Log::MessageF(0, "thread %d line %d", t, i);
        });
    for (auto& th : threads) th.join();
    // Every writer has been joined by now, so the file can be detached and read without a race.
    Log::SetOutputFile(nullptr);
    Log::SetClock(nullptr);
    std::rewind(f);
    // Longer than any line written here (about 40 characters), so each fgets returns one whole
    // line and the count is exact.
    char line[256];
    int lines = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lines;
        // Searching backwards from position 0 can match only at the start of the line, so text
        // from another thread ahead of the stamp fails.
        EXPECT_EQ(std::string(line).rfind("[01/05 09:04:03] ... thread ", 0), 0u) << line;
    }
    // 4 threads of 200 lines each; a lost or split line would change the total.
    EXPECT_EQ(lines, 800);
    std::fclose(f);
}
