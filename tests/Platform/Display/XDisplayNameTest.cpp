/*
 * Feeds display names to XDisplayName and checks which ones it takes and how it splits them into
 * host, number and locality. The first test walks a table with a fresh reader for each row. The
 * second reuses one reader to show that a refusal also wipes what an earlier name left.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Display/XDisplayName.h"

namespace Tarvex {
namespace Platform {
namespace {

// The forms the X library reads, and those left to it.
TEST(XDisplayName, ReadsTheLibrarysForms) {
    struct Row {
        const char* name;
        bool read;
        // The defaults fit a refused row, which then needs only its name and false.
        bool local = false;
        const char* host = "";
        int number = -1;
    };
    const Row rows[] = {
        {":0", true, true, "", 0},
        {":12.1", true, true, "", 12},
        {"unix:3", true, true, "", 3},
        {"unix/:4", true, true, "", 4},
        {"localhost:10.0", true, false, "localhost", 10},
        {"127.0.0.1:2", true, false, "127.0.0.1", 2},
        {"tcp/example:7", true, false, "example", 7},
        {"inet6/[::1]:5", true, false, "::1", 5},
        {"::1:6", true, false, "::1", 6},
        {":59535", true, true, "", 59535},
        {":59536", false},  // its port does not fit 16 bits
        {"", false},
        {"localhost", false},
        {":", false},
        {":x", false},
        {":0.", false},
        {":0.x", false},
        {":-1", false},
        {"host::0", false},     // DECnet
        {"/tmp/launch:0", false},  // a socket's path
        {"vsock/host:0", false},
        {"tcp/:0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XDisplayName name;
        EXPECT_EQ(name.Parse(row.name), row.read);
        if (!row.read) {
            EXPECT_EQ(name.GetNumber(), -1);
            continue;
        }
        EXPECT_EQ(name.IsLocal(), row.local);
        EXPECT_EQ(name.GetHost(), row.host);
        EXPECT_EQ(name.GetNumber(), row.number);
        // For ":59535" this is 6000 + 59535 = 65535, the last 16-bit port, so the next number up
        // is refused.
        EXPECT_EQ(name.GetTcpPort(), 6000 + row.number);
    }
    XDisplayName none;
    EXPECT_FALSE(none.Parse(nullptr));
}

// A reader reused after a name it took forgets it.
TEST(XDisplayName, AFailedParseForgetsTheLastName) {
    XDisplayName name;
    // This parse has to succeed, or the empty fields checked below would prove nothing.
    ASSERT_TRUE(name.Parse("remote:3"));
    EXPECT_FALSE(name.Parse("remote::3"));
    EXPECT_EQ(name.GetHost(), "");
    EXPECT_EQ(name.GetNumber(), -1);
    EXPECT_FALSE(name.IsLocal());
}

}  // namespace
}  // namespace Platform
}  // namespace Tarvex
