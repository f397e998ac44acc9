/*
 * Checks which cookie is picked from an X authority file, using files assembled byte by byte in
 * memory. Small helpers encode a field and a whole entry and run one lookup, so each test can
 * state its file as a list of entries. The tests cover the choice among several entries, files cut
 * off at every length, and the environment variables that decide which file on disk is read.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Display/XAuthority.h"

namespace Tarvex {
namespace Platform {
namespace {

// A two-byte length, high byte first, and then the bytes themselves: "box" becomes 00 03 followed
// by its three letters. std::string keeps the zero bytes that would end a C string.
std::string Field(const std::string& bytes) {
    return std::string(1, char(bytes.size() >> 8)) + char(bytes.size() & 0xff) + bytes;
}

// The scheme is the last parameter so that it can default, but in the entry it stands before the
// secret.
std::string Entry(uint16_t family, const std::string& address, const std::string& number, const std::string& secret,
                  const std::string& scheme = "MIT-MAGIC-COOKIE-1") {
    return std::string(1, char(family >> 8)) + char(family & 0xff) + Field(address) + Field(number) + Field(scheme) +
           Field(secret);
}

// The cookie starts out as "stale", so a lookup that fails without clearing it is caught: the
// result must be true exactly when the cookie is not empty.
std::string Find(const std::string& file, uint16_t family, const std::string& address, const std::string& number) {
    std::string cookie = "stale";
    const bool found = XAuthority::FindCookie(reinterpret_cast<const uint8_t*>(file.data()), file.size(), family,
                                              address, number, &cookie);
    EXPECT_EQ(found, !cookie.empty());
    return cookie;
}

// Which entry serves a connection, as the X library picks it.
TEST(XAuthority, TheFirstEntryThatServesGivesTheCookie) {
    // The explicit length is needed because the address contains zero bytes; without it the string
    // would end after its first byte.
    const std::string ip = std::string("\x0a\x00\x00\x07", 4);
    const std::string file = Entry(XAuthority::kLocal, "box", "1", "local-one") +
                             Entry(XAuthority::kLocal, "box", "", "local-any", "XDM-AUTHORIZATION-1") +
                             Entry(XAuthority::kInternet, ip, "0", "remote-zero") +
                             Entry(XAuthority::kLocal, "box", "", "local-any") +
                             Entry(XAuthority::kWild, "", "9", "wild-nine");
    struct Row {
        uint16_t family;
        std::string address;
        const char* number;
        const char* cookie;
    };
    // An empty number in an entry serves any display, so box 2 gets "local-any". The wild entry
    // ignores family and address but still needs number 9. A wild request accepts any address, so
    // display 0 takes "remote-zero", which stands before the usable "local-any". The same address
    // bytes under kInternet6 match nothing.
    const Row rows[] = {
        {XAuthority::kLocal, "box", "1", "local-one"},
        {XAuthority::kLocal, "box", "2", "local-any"},  // the other scheme's entry is passed over
        {XAuthority::kLocal, "other", "1", ""},
        {XAuthority::kInternet, ip, "0", "remote-zero"},
        {XAuthority::kInternet, ip, "1", ""},
        {XAuthority::kInternet6, ip, "0", ""},
        {XAuthority::kInternet, ip, "9", "wild-nine"},
        {XAuthority::kWild, "anything", "0", "remote-zero"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.number) + " " + row.cookie);
        EXPECT_EQ(Find(file, row.family, row.address, row.number), row.cookie);
    }
}

// Damaged files: a cut at every byte reads the whole entries before it, and never past the end.
TEST(XAuthority, AFileCutShortKeepsItsWholeEntries) {
    const std::string first = Entry(XAuthority::kLocal, "box", "0", "zero");
    const std::string file = first + Entry(XAuthority::kLocal, "box", "1", "one");
    // The first entry takes 36 bytes (2 for the family, then fields of 5, 3, 20 and 6) and the
    // second 35. Display 0 is therefore found from size 36 on, and display 1 only at the full 71.
    for (size_t size = 0; size <= file.size(); ++size) {
        SCOPED_TRACE(size);
        // A copy of exactly the cut size puts the end of the data at the end of the vector's
        // contents, so a memory checker can notice a read beyond it.
        const std::vector<uint8_t> cut(file.begin(), file.begin() + long(size));
        std::string cookie;
        EXPECT_EQ(XAuthority::FindCookie(cut.data(), cut.size(), XAuthority::kLocal, "box", "0", &cookie),
                  size >= first.size());
        EXPECT_EQ(XAuthority::FindCookie(cut.data(), cut.size(), XAuthority::kLocal, "box", "1", &cookie),
                  size == file.size());
    }
    std::string cookie;
    EXPECT_FALSE(XAuthority::FindCookie(nullptr, 0, XAuthority::kLocal, "box", "0", &cookie));
}

// The user's file: XAUTHORITY names it, else HOME's .Xauthority.
TEST(XAuthority, TheUsersFileIsXauthorityElseTheHomes) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/tvx-xauthority-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string home = folder, named = home + "/named", homes = home + "/.Xauthority";
    // The two files differ only in their secret, so the cookie returned tells which one was read.
    for (const auto& [path, secret] : {std::make_pair(named, "named"), std::make_pair(homes, "home")}) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string bytes = Entry(XAuthority::kLocal, "box", "0", secret);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    const char* oldHome = std::getenv("HOME");
    // Copied because the later setenv calls may invalidate the pointer from getenv. After that the
    // pointer serves only to tell whether the variable was set.
    const std::string savedHome = oldHome ? oldHome : "";
    const char* oldNamed = std::getenv("XAUTHORITY");
    const std::string savedNamed = oldNamed ? oldNamed : "";
    std::string cookie;
    setenv("HOME", home.c_str(), 1);
    setenv("XAUTHORITY", named.c_str(), 1);
    EXPECT_TRUE(XAuthority::FindUserCookie(XAuthority::kLocal, "box", "0", &cookie));
    EXPECT_EQ(cookie, "named");
    unsetenv("XAUTHORITY");
    EXPECT_TRUE(XAuthority::FindUserCookie(XAuthority::kLocal, "box", "0", &cookie));
    EXPECT_EQ(cookie, "home");
    // A named file that is missing does not fall back to the one in HOME, and the cookie from the
    // previous lookup is cleared.
    setenv("XAUTHORITY", (home + "/missing").c_str(), 1);
    EXPECT_FALSE(XAuthority::FindUserCookie(XAuthority::kLocal, "box", "0", &cookie));
    EXPECT_EQ(cookie, "");
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    if (oldNamed) setenv("XAUTHORITY", savedNamed.c_str(), 1);
    else unsetenv("XAUTHORITY");
    // The files go first, since rmdir removes only an empty folder.
    std::remove(named.c_str());
    std::remove(homes.c_str());
    rmdir(folder);
}

}  // namespace
}  // namespace Platform
}  // namespace Tarvex
