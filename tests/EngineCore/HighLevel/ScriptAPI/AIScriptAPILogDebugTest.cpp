// The "log" and "debug" packages: one string written as it is, every other
// call joined into one bounded line, handles written by identifier or key,
// and the two debug rows.
#include <gtest/gtest.h>

#include <cstdio>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Runs log and debug calls as Lua text and inspects the lines that reach the engine's log. For the
// log package each call must produce one line, whose level, category and text are all compared.
// The debug calls must leave the log empty, and the memory figure is checked only for its form,
// since its value varies.
class LogDebugPackageTest : public ScriptAPITestHost {};

TEST_F(LogDebugPackageTest, LinesAreTheTextOrTheBoundedJoin) {
    Start();
    char objectID[16];
    // Eight hex digits with the 0x prefix take 10 characters, so 16 bytes are enough. The C
    // library leaves the prefix off for zero, which is why userdata(0) is expected as 00000000.
    std::snprintf(objectID, sizeof objectID, "%#.8x", unsigned(hostObject->GetID()));
    // A lone string is written whole, but in a join each piece is cut to 512 characters and the
    // line to 2047. Five such pieces would make 2560, so the last one is cut short.
    const std::string k1000(1000, 'k');
    const std::string k512(512, 'k');
    struct Case {
        const char* call;
        LoggedLine expected;
    };
    // Numbers print with five decimals. Tables and functions add nothing to a join, while nil and
    // false are spelled out. The percent signs have to come through unchanged, which shows that
    // script text is not used as a format.
    const Case cases[] = {
        {"log.message()", {LoggedLine::kMessage, 5, ""}},
        {"log.message('x')", {LoggedLine::kMessage, 5, "x"}},
        {"log.message(5)", {LoggedLine::kMessage, 5, "5.00000"}},
        {"log.message(nil)", {LoggedLine::kMessage, 5, "nil"}},
        {"log.warning('a', nil, false)", {LoggedLine::kWarning, 5, "anilfalse"}},
        {"log.error('a', 1, true, {}, function() end)", {LoggedLine::kError, 5, "a1.00000true"}},
        {"log.message('%s%n')", {LoggedLine::kMessage, 5, "%s%n"}},
        {"log.message('%s%n', '%d')", {LoggedLine::kMessage, 5, "%s%n%d"}},
        {"log.message(k1000)", {LoggedLine::kMessage, 5, k1000}},
        {"log.message(k1000, true)", {LoggedLine::kMessage, 5, k512 + "true"}},
        {"log.message(k1000, k1000, k1000, k1000, k1000)", {LoggedLine::kMessage, 5, std::string(2047, 'k')}},
        {"log.message(ai.getLinkedObject())", {LoggedLine::kMessage, 5, objectID}},
        {"log.message(host.user())", {LoggedLine::kMessage, 5, "0x00000001"}},
        {"log.message(host.userdata(0))", {LoggedLine::kMessage, 5, "00000000"}},
        {"log.message(host.userdata(18))", {LoggedLine::kMessage, 5, "0x00000012"}},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the count of one below belongs to this call alone.
        LoggedLines().clear();
        ASSERT_TRUE(Run("local k1000 = '" + k1000 + "' " + c.call)) << c.call << ": " << lastError;
        ASSERT_EQ(LoggedLines().size(), 1u) << c.call;
        EXPECT_EQ(LoggedLines()[0].level, c.expected.level) << c.call;
        EXPECT_EQ(LoggedLines()[0].category, c.expected.category) << c.call;
        EXPECT_EQ(LoggedLines()[0].text, c.expected.text) << c.call;
    }
}

TEST_F(LogDebugPackageTest, DebugRows) {
    Start();
    ExpectCases(R"({
        {"debug.drawLine", {1, 2, 3, 4, 5, 6, 1, 0, 0, 1}, {}},
        {"debug.drawLine", {}, {}},
        {"debug.getTotalMemoryUsed", {}, {ANY}},
    })");
    // Also covers drawLine without arguments, which must pass without a warning.
    EXPECT_TRUE(LoggedLines().empty());
    // The whole count of the engine's allocations, in bytes.
    ASSERT_TRUE(Run("local n = debug.getTotalMemoryUsed() assert(n > 0 and n % 1 == 0)")) << lastError;
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
