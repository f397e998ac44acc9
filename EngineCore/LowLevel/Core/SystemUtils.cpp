#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

#include "EngineCore/LowLevel/Core/Md5.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Fixed for every build: changing it changes every machine's identifier.
const char kSalt[] = "Tq7#v";
constexpr size_t kFieldMax = 63;

struct LanguageCode {
    const char* code;
    uint32_t number;
};
const LanguageCode kLanguages[] = {
    {"sq", 1},  {"ar", 2},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"cs", 7},  {"da", 8},
    {"nl", 9},  {"en", 10}, {"fi", 11}, {"fr", 12}, {"de", 13}, {"el", 14}, {"he", 15},
    {"hu", 16}, {"is", 17}, {"it", 18}, {"ja", 19}, {"ko", 20}, {"no", 21}, {"pl", 22},
    {"pt", 23}, {"ro", 25}, {"ru", 26}, {"sh", 27}, {"sk", 28}, {"es", 29}, {"sv", 30},
    {"th", 31}, {"tr", 32}, {"ur", 33},
};

// Filled once (under the lock) and never changed afterwards.
char aDeviceName[SystemUtils::kTextSize];
const char aDeviceModel[SystemUtils::kTextSize] = {};
char aDeviceUniqueIdentifier[SystemUtils::kTextSize];
// Set, with release, once the text beside it is complete; readers that see it
// unset get the empty text, never a text being written.
std::atomic<bool> bDeviceNameFilled{false};
std::atomic<bool> bDeviceUniqueIdentifierFilled{false};
std::mutex oCacheMutex;

// Reads at most `room` bytes of a small file, trimmed of surrounding blanks.
size_t ReadSmallFile(const char* path, char* out, size_t room) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    size_t n = std::fread(out, 1, room, file);
    std::fclose(file);
    size_t start = 0;
    while (start < n && std::isspace(static_cast<unsigned char>(out[start]))) ++start;
    while (n > start && std::isspace(static_cast<unsigned char>(out[n - 1]))) --n;
    std::memmove(out, out + start, n - start);
    return n - start;
}

// "HOME", or the password entry's folder when HOME is unset or empty (a service
// or a cron job may run without it). False, and an empty path, when neither
// names a folder: a caller must never take the file system's root for a home.
bool HomeFollowedBy(String& path, const char* tail) {
    const char* home = std::getenv("HOME");
    if (home && home[0]) {
        path = home;
    } else {
        passwd entry;
        passwd* found = nullptr;
        char buffer[16384];  // room for any real entry's texts
        path.Empty();
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0])
            path = found->pw_dir;
        if (path.IsEmpty()) return false;
    }
    path += tail;
    return true;
}

}  // namespace

bool SystemUtils::GetCurrentUserHomeDirectory(String& path) { return HomeFollowedBy(path, ""); }

bool SystemUtils::GetCurrentUserDocumentsDirectory(String& path) { return HomeFollowedBy(path, "/Documents"); }

bool SystemUtils::GetCurrentUserPicturesDirectory(String& path) { return HomeFollowedBy(path, "/Pictures"); }

bool SystemUtils::GetCurrentUserDataDirectory(String& path) {
    // A relative value is invalid by the convention and is ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {
        path = data;
        while (path.GetCharCount() > 1 && path.EndsBy(String("/"))) path = path.Left(path.GetCharCount() - 1);
        return true;
    }
    return HomeFollowedBy(path, "/.local/share");
}

uint32_t SystemUtils::GetLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && value[0]) return GetLanguageFromLocale(value);
    }
    return 0;
}

uint32_t SystemUtils::GetLanguageFromLocale(const char* locale) {
    if (!locale) return 0;
    // The language code is the leading letters: "fr" of "fr_FR.UTF-8@euro".
    size_t n = 0;
    while (std::isalpha(static_cast<unsigned char>(locale[n]))) ++n;
    if (n == 0) return 0;
    for (const LanguageCode& language : kLanguages)
        if (std::strlen(language.code) == n && strncasecmp(language.code, locale, n) == 0)
            return language.number;
    return 0;
}

bool SystemUtils::GetVersion(uint32_t& major, uint32_t& minor, uint32_t& revision) {
    utsname name;
    if (uname(&name) != 0) return false;
    // "6.1.0-18-amd64": up to three dot-separated numbers, the rest ignored.
    uint32_t parts[3] = {0, 0, 0};
    const char* p = name.release;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    for (int i = 0; i < 3; ++i) {
        while (std::isdigit(static_cast<unsigned char>(*p)))
            parts[i] = parts[i] * 10u + uint32_t(*p++ - '0');
        if (*p != '.' || !std::isdigit(static_cast<unsigned char>(p[1]))) break;
        ++p;
    }
    major = parts[0];
    minor = parts[1];
    revision = parts[2];
    return true;
}

const char* SystemUtils::GetDeviceModel() { return aDeviceModel; }

const char* SystemUtils::GetDeviceName() {
    if (bDeviceNameFilled.load(std::memory_order_acquire)) return aDeviceName;
    std::lock_guard<std::mutex> lock(oCacheMutex);
    if (!bDeviceNameFilled.load(std::memory_order_relaxed)) {
        char name[kTextSize + 1] = {};
        if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "";
        name[kTextSize - 1] = '\0';  // at most 254 bytes
        std::memcpy(aDeviceName, name, kTextSize);
        bDeviceNameFilled.store(true, std::memory_order_release);
    }
    return aDeviceName;
}

uint32_t SystemUtils::GetDeviceProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? uint32_t(count) : 1u;
}

size_t SystemUtils::SerialText(const uint8_t* data, size_t size, char* out, size_t room) {
    if (!out || room == 0) return 0;
    size_t i = 0;
    const size_t firstStart = 0;
    while (i < size && data[i] != 0) ++i;
    const size_t firstLength = i - firstStart;
    while (i < size && data[i] == 0) ++i;
    const size_t secondStart = i;
    while (i < size && data[i] != 0) ++i;
    const size_t secondLength = i - secondStart;

    size_t n = 0;
    auto append = [&](size_t start, size_t length) {
        length = length < kFieldMax ? length : kFieldMax;
        for (size_t k = 0; k < length && n + 1 < room; ++k) out[n++] = char(data[start + k]);
    };
    append(secondStart, secondLength);
    append(firstStart, firstLength);
    out[n] = '\0';
    return n;
}

void SystemUtils::HashSerialText(const char* serial, size_t length, char out[33]) {
    char text[sizeof kSalt - 1 + 2 * kFieldMax + 1];
    length = length < 2 * kFieldMax ? length : 2 * kFieldMax;
    std::memcpy(text, kSalt, sizeof kSalt - 1);
    std::memcpy(text + sizeof kSalt - 1, serial, length);
    Md5::Compute(text, uint32_t(sizeof kSalt - 1 + length), out);
}

const char* SystemUtils::GetDeviceUniqueIdentifier() {
    if (bDeviceUniqueIdentifierFilled.load(std::memory_order_acquire))
        return aDeviceUniqueIdentifier;
    std::lock_guard<std::mutex> lock(oCacheMutex);
    if (bDeviceUniqueIdentifierFilled.load(std::memory_order_relaxed))
        return aDeviceUniqueIdentifier;
    char data[2 * kFieldMax + 2] = {};
    size_t size = 0;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        size = ReadSmallFile(path, data, sizeof data - 1);
        if (size) break;
    }
    if (size == 0 && gethostname(data, sizeof data - 1) == 0) size = std::strlen(data);
    if (size == 0) return "";  // nothing cached: asked again next time
    char serial[2 * kFieldMax + 1];
    const size_t length =
        SerialText(reinterpret_cast<const uint8_t*>(data), size, serial, sizeof serial);
    HashSerialText(serial, length, aDeviceUniqueIdentifier);
    bDeviceUniqueIdentifierFilled.store(true, std::memory_order_release);
    return aDeviceUniqueIdentifier;
}

bool SystemUtils::MacOS_GetBundleVersion(const char*, uint32_t& major, uint32_t& minor,
                                         uint32_t& revision) {
    major = minor = revision = 0;
    return false;
}

}  // namespace EngineCore
}  // namespace Tarvex
