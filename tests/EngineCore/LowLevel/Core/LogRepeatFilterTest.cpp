#include "EngineCore/LowLevel/Core/LogRepeatFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tarvex::EngineCore::LogLimiter;
using Tarvex::EngineCore::LogRepeatFilter;

namespace {

uint64_t gRepeatNow = 7 * LogLimiter::kSecond;

struct RepeatClock {
    RepeatClock() {
        LogLimiter::SetTickSource([]() -> uint64_t { return gRepeatNow; });
    }
    ~RepeatClock() { LogLimiter::SetTickSource(nullptr); }
};

// The lines a filter lets out, each with its count held back ("text +N").
struct RepeatOutput {
    LogRepeatFilter filter;
    std::vector<std::string> lines;

    void Line(int32_t level, const std::string& text) {
        uint32_t held = 0;
        if (filter.Allow(level, text.c_str(), held))
            lines.push_back(std::to_string(level) + " " + text + (held ? " +" + std::to_string(held) : ""));
    }
    std::vector<std::string> Flushed() {
        std::vector<std::string> reported;
        filter.Flush([](int32_t level, const char* text, uint32_t held, void* data) {
            static_cast<std::vector<std::string>*>(data)->push_back(std::to_string(level) + " " + text + " +" +
                                                                   std::to_string(held));
        }, &reported);
        return reported;
    }
};

// A flood of one text each frame (250 a second for 5 seconds) gives its first
// line, then one a second with the count held back; another text, or the same
// text at another level, is a kind of its own; the end reports the rest.
TEST(LogRepeatFilter, AFloodGivesALineASecondPerKind) {
    RepeatClock clock;
    RepeatOutput out;
    const std::string camera = "Renderer::Draw ( ) failed : no active camera found";
    for (int frame = 0; frame < 1250; ++frame) {
        out.Line(1, camera);
        if (frame == 10) {
            out.Line(2, camera);
            out.Line(1, "OpenAL could not be initialized.");
        }
        gRepeatNow += LogLimiter::kSecond / 250;
    }
    const std::vector<std::string> expected = {
        "1 " + camera, "2 " + camera, "1 OpenAL could not be initialized.",
        "1 " + camera + " +249", "1 " + camera + " +249", "1 " + camera + " +249", "1 " + camera + " +249",
    };
    EXPECT_EQ(out.lines, expected);
    EXPECT_EQ(out.Flushed(), std::vector<std::string>{"1 " + camera + " +249"});
    // Reported once: nothing is left, and the next line goes out at once.
    EXPECT_TRUE(out.Flushed().empty());
    out.Line(1, camera);
    EXPECT_EQ(out.lines.back(), "1 " + camera);
}

// More kinds than slots: the kind used longest ago makes room, and when it
// comes back it is new again (its first line goes out); a kind in use keeps
// its slot and its second.
TEST(LogRepeatFilter, ANewKindTakesTheSlotUsedLongestAgo) {
    RepeatClock clock;
    RepeatOutput out;
    out.Line(1, "kept");
    out.Line(1, "evicted");
    for (int i = 0; i < LogRepeatFilter::kSlots - 2; ++i) out.Line(1, "other " + std::to_string(i));
    out.Line(1, "kept");  // held, and now the newest use
    out.Line(1, "one more kind");  // takes "evicted"'s slot
    out.lines.clear();
    out.Line(1, "evicted");  // new again: out at once
    out.Line(1, "kept");     // still within its second: held
    EXPECT_EQ(out.lines, std::vector<std::string>{"1 evicted"});
}

// Texts that agree in their first kTextBytes - 1 bytes are one kind; a null
// text is the empty one.
TEST(LogRepeatFilter, LongTextsAreOneKindByTheirStart) {
    RepeatClock clock;
    RepeatOutput out;
    const std::string start(LogRepeatFilter::kTextBytes - 1, 'x');
    out.Line(1, start + "a");
    out.Line(1, start + "b");
    uint32_t held = 0;
    EXPECT_TRUE(out.filter.Allow(1, nullptr, held));
    EXPECT_FALSE(out.filter.Allow(1, "", held));
    EXPECT_EQ(out.lines, std::vector<std::string>{"1 " + start + "a"});
    EXPECT_EQ(out.Flushed(), (std::vector<std::string>{"1 " + start + " +1", "1  +1"}));
}

}  // namespace
