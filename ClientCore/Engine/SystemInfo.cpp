/*
 * Locates the folders and files the player uses and answers questions about the system, the proxy
 * and stored preferences. GetEngineDirectory is the root of most of it: CreateEngineDirectory
 * makes that folder, GetPreferencesFile names a file inside it, and the RegKey methods open that
 * file through a new Config at each call. An empty string means that no folder is known, and it is
 * tested before a name is joined to it. Nothing is cached, so the engine folder can change between
 * calls when the kernel's work path or its settings file does.
 */
#include "ClientCore/Engine/SystemInfo.h"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ClientCore/Engine/Config.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::FileUtils;
using EngineCore::Log;
using EngineCore::String;
using EngineCore::SystemUtils;

namespace {

String HomeFollowedBy(const char* tail) {
    String home;
    // Without this test the tail alone, which starts with "/", would name a folder at the root of
    // the disk. DataFollowedBy guards against the same.
    if (!SystemUtils::GetCurrentUserHomeDirectory(home) || home.IsEmpty()) return String();
    return home + tail;
}

String DataFollowedBy(const char* tail) {
    String data;
    if (!SystemUtils::GetCurrentUserDataDirectory(data) || data.IsEmpty()) return String();
    return data + tail;
}

// The proxy variable's scheme prefixes that name a SOCKS 4 proxy.
const char* const kSocksSchemes[] = {"socks4://", "socks4a://", "socks://"};

}  // namespace

String SystemInfo::GetWorkDirectory() { return DataFollowedBy("/Brenvik/"); }

String SystemInfo::GetEngineDirectory() {
    const String& workPath = EngineCore::Kernel::GetInstance()->GetWorkPath();
    if (!workPath.IsEmpty()) {
        // Callers join names to the folder: it always ends with "/".
        String folder = workPath;
        if (!folder.EndsBy(String("/"))) folder += "/";
        // The work path wins only while it holds a settings file: "/opt/game" with
        // "/opt/game/TVQClient.cfg" gives "/opt/game/". Otherwise the user's data folder is used.
        if (FileUtils::FileExists(folder + "TVQClient.cfg")) return folder;
    }
    return DataFollowedBy("/Brenvik/Player/");
}

String SystemInfo::GetLegacyConfigFile() {
    for (const char* folder : {"/Library/Brenvik/Player/", "/Documents/Brenvik/"}) {
        // The folders are tried in order and the first hit wins. With no home the path shrinks to
        // the bare file name, which the next test rejects so that a file in the current directory
        // is not picked up.
        const String path = HomeFollowedBy(folder) + "TVQClient.cfg";
        if (path != "TVQClient.cfg" && FileUtils::FileExists(path)) return path;
    }
    return String();
}

bool SystemInfo::CreateEngineDirectory() {
    const String folder = GetEngineDirectory();
    if (folder.IsEmpty()) {
        Log::Error(Log::kStartup, "No home folder (HOME is unset and the user has no password entry): "
                                  "the player has nowhere to keep its settings and log");
        return false;
    }
    if (FileUtils::DirectoryExists(folder)) return true;
    // The data folder itself may be missing on a fresh account: make each level.
    for (uint32_t i = 1; i < folder.GetCharCount(); ++i) {
        // Starting at 1 skips the leading "/". For "/a/b/" the levels tried are "/a" and then
        // "/a/b". A failed level is not reported here; the check after the loop decides.
        if (folder.GetBuffer()[i] != '/') continue;
        const String level = folder.Left(i);
        if (!FileUtils::DirectoryExists(level)) FileUtils::CreateDirectory(level);
    }
    if (FileUtils::DirectoryExists(folder) || FileUtils::CreateDirectory(folder)) return true;
    Log::ErrorF(Log::kStartup, "Could not create the player's folder '%s'", folder.GetBuffer());
    return false;
}

String SystemInfo::GetOSVersion() {
    uint32_t major = 0, minor = 0, revision = 0;
    // Without version numbers the system's text stands alone, rather than followed by "(0.0.0)".
    if (!SystemUtils::GetVersion(major, minor, revision)) return String(SystemUtils::GetVersionString());
    String text;
    text.Format("%s (%u.%u.%u)", SystemUtils::GetVersionString(), major, minor, revision);
    return text;
}

bool SystemInfo::GetProxySettings(String& host, int32_t& port) {
    const char* address = nullptr;
    for (const char* name : {"ALL_PROXY", "all_proxy"}) {
        address = std::getenv(name);
        // An empty variable counts as unset, so the lower-case name still gets its turn; when both
        // are filled, the upper-case one wins.
        if (address && address[0]) break;
        address = nullptr;
    }
    if (!address) return false;
    const char* rest = nullptr;
    for (const char* scheme : kSocksSchemes) {
        const size_t length = std::strlen(scheme);
        if (strncasecmp(address, scheme, length) == 0) {
            rest = address + length;
            break;
        }
    }
    if (!rest) return false;
    // host[:port], up to an optional "/" that ends the address.
    size_t end = std::strcspn(rest, "/");
    const char* colon = static_cast<const char*>(std::memchr(rest, ':', end));
    if (colon) {
        port = std::atoi(colon + 1);
        end = size_t(colon - rest);
    }
    host.Empty();
    if (end) host.AddData(uint32_t(end), rest);
    return true;
}

String SystemInfo::GetProcessorType(uint32_t) { return String("N/A"); }

String SystemInfo::GetProcessorSpeed(uint32_t) { return String("N/A"); }

String SystemInfo::GetTotalRAM() { return String("N/A"); }

String SystemInfo::GetDisplaySettings() { return String("N/A"); }

String SystemInfo::GetPreferencesFile() {
    // An empty folder must give an empty result: the bare file name would point into the current
    // directory.
    const String folder = GetEngineDirectory();
    return folder.IsEmpty() ? String() : folder + "TVQPreferences.cfg";
}

// True does not mean that the key was found: without a folder it is returned with `value`
// unchanged, so callers should set a default first. The first two parameters are ignored, so equal
// keys under different paths share one entry. GetStringRegKey follows the same rules.
bool SystemInfo::GetIntRegKey(int32_t, const String&, const String& key, int32_t& value) {
    const String file = GetPreferencesFile();
    if (file.IsEmpty()) return true;
    Config preferences(true, file);
    preferences.GetIntValue(key, value);
    return true;
}

bool SystemInfo::GetStringRegKey(int32_t, const String&, const String& key, String& value) {
    const String file = GetPreferencesFile();
    if (file.IsEmpty()) return true;
    Config preferences(true, file);
    preferences.GetStringValue(key, value);
    return true;
}

// The number is stored as its text, so it passes the same checks and shares its key with a string
// preference of that name.
bool SystemInfo::WriteIntRegKey(int32_t, const String&, const String& key, int32_t value) {
    return WriteStringRegKey(0, String(), key, String(value));
}

bool SystemInfo::WriteStringRegKey(int32_t, const String&, const String& key, const String& value) {
    // One pair per line: a key with "=" or a line break would write other keys.
    if (key.IsEmpty() || key.FindFirstOf("=\n") >= 0 || value.FindFirstOf("\n") >= 0) {
        Log::WarningF(Log::kLoadSave, "Preference '%s' refused: its key or value breaks the line format",
                      key.GetBuffer());
        return false;
    }
    const String file = GetPreferencesFile();
    // The folder is made before the save, since the file may be the first thing written into it.
    if (file.IsEmpty() || !CreateEngineDirectory()) return false;
    Config preferences(true, file);
    return preferences.SetStringValue(key, value) && preferences.Save() > 0;
}

// Checksums each half of the key into eight hex digits and adds "1", always 17 characters, which
// with the final zero fill the buffer exactly. Five characters split into 2 and 3. A single
// character leaves the second half at 00000000, and an empty key gives sixteen zeros and "1".
String SystemInfo::ComputeKeyFileName(const String& key) {
    const uint32_t n = key.GetCharCount();
    const char* bytes = key.GetBuffer();
    uint32_t first = 0;
    uint32_t second = 0;
    if (n == 1) {
        first = EngineCore::Crc32::Compute(1, bytes);
    } else if (n >= 2) {
        const uint32_t half = n / 2;
        first = EngineCore::Crc32::Compute(half, bytes);
        second = EngineCore::Crc32::Compute(n - half, bytes + half);
    }
    char name[18];
    std::snprintf(name, sizeof name, "%.8" PRIx32 "%.8" PRIx32 "1", first, second);
    return String(name);
}

}  // namespace ClientCore
}  // namespace Tarvex
