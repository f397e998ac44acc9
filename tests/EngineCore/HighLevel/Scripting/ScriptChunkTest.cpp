/*
 * Checks the "--@source name:line" record that can open a script's text, and its effect on Lua's
 * messages. The first test reads a table of texts through Read, then has FormatSource write
 * records and reads one back, so that writer and reader agree on the form. The second loads and
 * runs whole chunks through Outcome and compares the message Lua gives: it names the recorded
 * source and line, or the script name when the text has no valid record.
 */
#include "EngineCore/HighLevel/Scripting/ScriptChunk.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

using namespace Tarvex::EngineCore;

namespace {

// The size goes along with the pointer, so a zero byte inside the code reaches the reader instead
// of ending the text.
bool Read(const std::string& code, ScriptChunk::Source& source) {
    return ScriptChunk::ReadSource(reinterpret_cast<const uint8_t*>(code.data()), code.size(), source);
}

TEST(ScriptChunk, ReadsTheSourceRecordOfTheFirstLineOnly) {
    const std::string longest(ScriptChunk::kMaxNameLength, 'n'), tooLong = longest + "n";
    const struct {
        const char* what;
        std::string code;
        bool read;
        const char* name;
        uint32_t line;
        // Where the code after the record starts. In the first case "--@source " is 10 bytes,
        // "DemoMain.lua" 12, ":42" 3 and the line end 1, which gives 26; a "\r\n" counts as two.
        uint32_t offset;
    } cases[] = {
        {"a record", "--@source DemoMain.lua:42\nfunction M.f ( )\nend\n", true, "DemoMain.lua", 42, 26},
        {"a carriage return ends it too", "--@source a.lua:7\r\nx = 1\n", true, "a.lua", 7, 19},
        {"the number after the last colon", "--@source C:/game/a.lua:3\n", true, "C:/game/a.lua", 3, 26},
        {"spaces in the name", "--@source My Game.lua:1\n", true, "My Game.lua", 1, 24},
        {"the largest line", "--@source a:9999999\n", true, "a", 9999999, 20},
        {"the longest name", "--@source " + longest + ":1\n", true, longest.c_str(), 1,
         uint32_t(10 + longest.size() + 3)},
        {"an ordinary comment", "-- Handler onInit\n", false, "", 0, 0},
        {"text", "x = 1\n", false, "", 0, 0},
        {"no line end", "--@source a.lua:3", false, "", 0, 0},
        {"no colon", "--@source a.lua\n", false, "", 0, 0},
        {"no name", "--@source :3\n", false, "", 0, 0},
        {"no number", "--@source a.lua:\n", false, "", 0, 0},
        {"line 0", "--@source a.lua:0\n", false, "", 0, 0},
        {"a leading zero", "--@source a.lua:07\n", false, "", 0, 0},
        {"eight digits", "--@source a.lua:10000000\n", false, "", 0, 0},
        {"a sign", "--@source a.lua:-3\n", false, "", 0, 0},
        {"a space after the number", "--@source a.lua:3 \n", false, "", 0, 0},
        {"a control character", "--@source a\tb.lua:3\n", false, "", 0, 0},
        {"a name too long", "--@source " + tooLong + ":1\n", false, "", 0, 0},
        {"the record on the second line", "\n--@source a.lua:3\n", false, "", 0, 0},
        {"a zero byte in the name", std::string("--@source a\0b:3\n", 16), false, "", 0, 0},
    };
    for (const auto& c : cases) {
        ScriptChunk::Source source;
        EXPECT_EQ(Read(c.code, source), c.read) << c.what;
        // The fields of a source are compared only after a successful read; a refused text is
        // judged by the return value alone.
        if (!c.read) continue;
        EXPECT_STREQ(source.name, c.name) << c.what;
        EXPECT_EQ(source.firstLine, c.line) << c.what;
        EXPECT_EQ(source.codeOffset, c.offset) << c.what;
    }
    // What FormatSource writes reads back; what it cannot write, it refuses.
    ScriptChunk::Source source;
    ASSERT_TRUE(Read(ScriptChunk::FormatSource("DemoMain.lua", 42).GetBuffer(), source));
    EXPECT_STREQ(source.name, "DemoMain.lua");
    EXPECT_EQ(source.firstLine, 42u);
    EXPECT_STREQ(ScriptChunk::FormatSource("DemoMain.lua", 42).GetBuffer(), "--@source DemoMain.lua:42\n");
    for (const auto& refused : {std::make_pair("", 1u), std::make_pair("a.lua", 0u),
                                std::make_pair("a.lua", ScriptChunk::kMaxFirstLine + 1), std::make_pair("a\nb", 1u),
                                std::make_pair(tooLong.c_str(), 1u)})
        EXPECT_TRUE(ScriptChunk::FormatSource(refused.first, refused.second).IsEmpty()) << refused.first;
}

// Lua's message for the chunk loaded and run by ScriptChunk::Load, or "ok".
std::string Outcome(const std::string& code, const char* scriptName, const char* mode = "t") {
    // A new state for each call keeps the globals of one chunk away from the next.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::string outcome = "ok";
    // When loading fails, the || skips the run. Either failure leaves its message on top of the
    // stack.
    if (ScriptChunk::Load(L, reinterpret_cast<const uint8_t*>(code.data()), code.size(), scriptName, mode) != 0 ||
        lua_pcall(L, 0, 0, 0) != 0)
        outcome = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    // Closing the state frees Lua's own strings, so the message has to be copied into outcome
    // before this.
    lua_close(L);
    return outcome;
}

TEST(ScriptChunk, MessagesNameTheRecordedSourceAndLine) {
    const std::string deep = "--@source Deep.lua:700\n" + std::string(3, '\n') + "error ( 'deep' )\n";
    const struct {
        const char* what;
        std::string code;
        const char* outcome;
    } cases[] = {
        {"a syntax error", "--@source DemoMain.lua:42\nfunction f ( )\n  x = = 1\nend\n",
         "DemoMain.lua:43: unexpected symbol near '='"},
        {"a run-time error", "--@source DemoMain.lua:42\nlocal t\n\nt.x = 1\n",
         "DemoMain.lua:44: attempt to index local 't' (a nil value)"},
        {"lines past the feeds' first round", deep, "Deep.lua:703: deep"},
        {"the record's own line", "--@source One.lua:1\nerror ( 'first' )\n", "One.lua:1: first"},
        {"a chunk without a record", "-- a comment\nerror ( 'plain' )\n", "Old_Handler_onInit:2: plain"},
        {"a malformed record", "--@source a.lua:0\nerror ( 'plain' )\n", "Old_Handler_onInit:2: plain"},
        {"a record and nothing after it", "--@source Empty.lua:5\n", "ok"},
        {"a record in front of binary code", "--@source a.lua:3\n\x1bLuaJ",
         "Old_Handler_onInit:2: unexpected symbol near 'char(27)'"},
    };
    for (const auto& c : cases) EXPECT_EQ(Outcome(c.code, "Old_Handler_onInit"), c.outcome) << c.what;
    // Without a record and without a script name, Lua names the chunk itself.
    EXPECT_EQ(Outcome("error ( 'x' )", ""), "[string \"?\"]:1: x");
}

}  // namespace
