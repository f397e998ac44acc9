/*
 * Checks SystemUtils against the real Linux machine and against fixed tables. Folder and language
 * queries are steered through environment variables held by a ScopedEnv, while version, host name
 * and identifier are compared with what the system itself reports. The serial tests cover two
 * steps separately: SerialText turns raw bytes into text, and HashSerialText turns text into 32
 * hex digits. The last test then rebuilds the device identifier from the machine's own file with
 * that same hash.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "tests/Support/ScopedEnv.h"

using namespace Tarvex::EngineCore;

namespace {

using Tarvex::Testing::ScopedEnv;

bool IsLowerHex32(const char* text) {
    if (std::strlen(text) != 32) return false;
    for (const char* p = text; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

}  // namespace

TEST(SystemUtils, UserFolders) {
    ScopedEnv env;
    String path;
    env.Set("HOME", "/home/player");
    EXPECT_TRUE(SystemUtils::GetCurrentUserHomeDirectory(path));
    EXPECT_STREQ(path.GetBuffer(), "/home/player");
    EXPECT_TRUE(SystemUtils::GetCurrentUserDocumentsDirectory(path));
    EXPECT_STREQ(path.GetBuffer(), "/home/player/Documents");
    EXPECT_TRUE(SystemUtils::GetCurrentUserPicturesDirectory(path));
    EXPECT_STREQ(path.GetBuffer(), "/home/player/Pictures");
    // Without HOME (unset or empty) the password entry names the folder: never
    // the root, where "/Documents" would be another user's business.
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::string home = entry->pw_dir;
    // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
    // the loop's list without a single type to deduce.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        env.Set("HOME", unset);
        EXPECT_TRUE(SystemUtils::GetCurrentUserHomeDirectory(path));
        EXPECT_EQ(path.GetBuffer(), home);
        EXPECT_TRUE(SystemUtils::GetCurrentUserDocumentsDirectory(path));
        EXPECT_EQ(path.GetBuffer(), home + "/Documents");
    }
}

TEST(SystemUtils, LanguageCodes) {
    // Case does not matter, and territory, encoding and modifier are ignored: "FR" and
    // "fr_FR.UTF-8" both give 12. The language part must match whole, so "fra_FR" gives 0 instead
    // of being cut to "fr". Unlisted, empty or missing languages also give 0.
    struct Case {
        const char* locale;
        uint32_t number;
    } cases[] = {
        {"fr_FR.UTF-8", 12}, {"FR", 12},          {"fr", 12},        {"de_DE@euro", 13},
        {"en_US", 10},       {"pt_BR.UTF-8", 23}, {"nl", 9},         {"zh_CN.GB2312", 6},
        {"sq", 1},           {"ur_PK", 33},       {"sh", 27},        {"no_NO", 21},
        {"eu_ES", 0},        {"C", 0},            {"POSIX", 0},      {"C.UTF-8", 0},
        {"fra_FR", 0},       {"", 0},             {"_FR", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemUtils::GetLanguageFromLocale(c.locale), c.number) << c.locale;
    EXPECT_EQ(SystemUtils::GetLanguageFromLocale(nullptr), 0u);
}

TEST(SystemUtils, LanguageFromEnvironment) {
    ScopedEnv env;
    // Both outrank LANG, so a value inherited from the shell running the tests would otherwise
    // decide the first result.
    env.Set("LC_ALL", nullptr);
    env.Set("LC_MESSAGES", nullptr);
    env.Set("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(SystemUtils::GetLanguage(), 12u);
    env.Set("LC_MESSAGES", "de_DE.UTF-8");
    EXPECT_EQ(SystemUtils::GetLanguage(), 13u);
    env.Set("LC_ALL", "ja_JP");
    EXPECT_EQ(SystemUtils::GetLanguage(), 19u);
    env.Set("LC_ALL", "");  // set but empty: the next one decides
    EXPECT_EQ(SystemUtils::GetLanguage(), 13u);
    env.Set("LC_MESSAGES", nullptr);
    env.Set("LANG", nullptr);
    EXPECT_EQ(SystemUtils::GetLanguage(), 0u);
}

TEST(SystemUtils, MachineQueries) {
    uint32_t major = 0, minor = 0, revision = 0;
    EXPECT_TRUE(SystemUtils::GetVersion(major, minor, revision));
    EXPECT_GE(major, 2u);
    EXPECT_STREQ(SystemUtils::GetVersionString(), "Linux");
    EXPECT_STREQ(SystemUtils::GetDeviceModel(), "");
    EXPECT_STREQ(SystemUtils::GetDeviceModel(), "");
    char host[256] = {};
    // One byte is held back because gethostname may leave a truncated name unterminated; the
    // zeroed last byte then ends it.
    gethostname(host, sizeof host - 1);
    EXPECT_STREQ(SystemUtils::GetDeviceName(), host);
    EXPECT_EQ(SystemUtils::GetDeviceName(), SystemUtils::GetDeviceName());
    EXPECT_GE(SystemUtils::GetDeviceProcessorCount(), 1u);
    // Starting from 7 shows that a failed lookup writes zeros rather than leaving the caller's
    // values alone.
    major = minor = revision = 7;
    EXPECT_FALSE(SystemUtils::MacOS_GetBundleVersion("com.example.none", major, minor, revision));
    EXPECT_EQ(major + minor + revision, 0u);
}

// Zero bytes separate fields, and the second field is put before the first: "AB", zero, "CD"
// becomes "CDAB". Runs of zeros count as one separator, leading ones are skipped, and a third
// field such as "EF" is dropped. Each field is cut to 63 characters, so two fields of 70 give 126.
// Data with embedded zeros needs an explicit length, or std::string would stop at the first one.
TEST(SystemUtils, SerialText) {
    struct Case {
        const char* name;
        std::string data;
        std::string serial;
    } cases[] = {
        {"no zero byte", "ABC123", "ABC123"},
        {"two fields", std::string("AB\0CD", 5), "CDAB"},
        {"zeros between", std::string("AB\0\0\0CD\0EF", 10), "CDAB"},
        {"leading zeros", std::string("\0\0CD", 4), "CD"},
        {"empty", "", ""},
        {"long fields are cut", std::string(70, 'a') + '\0' + std::string(70, 'b'),
         std::string(63, 'b') + std::string(63, 'a')},
    };
    for (const Case& c : cases) {
        char out[200];
        const size_t n = SystemUtils::SerialText(reinterpret_cast<const uint8_t*>(c.data.data()),
                                                 c.data.size(), out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.serial) << c.name;
        // The returned length excludes the terminator, which must still be written.
        EXPECT_EQ(std::strlen(out), n) << c.name;
    }
    // Four bytes hold three characters and the terminator, so "ABCDEF" is cut to "ABC" and 3 is
    // returned.
    char small[4];
    EXPECT_EQ(SystemUtils::SerialText(reinterpret_cast<const uint8_t*>("ABCDEF"), 6, small, 4), 3u);
    EXPECT_STREQ(small, "ABC");
}

TEST(SystemUtils, UniqueIdentifier) {
    char hash[33];
    SystemUtils::HashSerialText("abc", 3, hash);
    EXPECT_STREQ(hash, "ba73e6385d4b987f83e075e5c768e1a6");  // MD5 of the salt and "abc"
    SystemUtils::HashSerialText("", 0, hash);
    EXPECT_STREQ(hash, "3bf54d2233dfad1bedf959c05641be0d");

    const std::string id = SystemUtils::GetDeviceUniqueIdentifier();
    EXPECT_TRUE(IsLowerHex32(id.c_str())) << id;
    EXPECT_EQ(id, SystemUtils::GetDeviceUniqueIdentifier());

    // Derived from the machine's own identifier file only, so every process on
    // this machine finds the same value.
    std::string machine;
    // The first file that yields text wins; a missing or blank one falls through to the next.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (FILE* f = std::fopen(path, "rb")) {
            char line[128] = {};
            if (std::fgets(line, sizeof line, f)) machine = line;
            std::fclose(f);
        }
        // fgets keeps the newline, which would change the hash if it stayed.
        while (!machine.empty() && (machine.back() == '\n' || machine.back() == ' '))
            machine.pop_back();
        if (!machine.empty()) break;
    }
    // Without either file, only the format and the repeatability of the identifier are checked.
    if (!machine.empty()) {
        SystemUtils::HashSerialText(machine.data(), machine.size(), hash);
        EXPECT_EQ(id, hash);
    }
}
