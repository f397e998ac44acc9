// SystemInfo: static questions about the user and the machine that the client
// asks: the player's folders, the system version, the SOCKS proxy, the
// application's own preferences, and the processor, memory and display texts.
//
// Folders, by the Linux convention: the work directory is the user's data
// folder (XDG_DATA_HOME, by default ~/.local/share) followed by "/Brenvik/"
// (download cache ".cache", saved environments ".saves"); the engine directory
// is the kernel's work path when that folder holds "TVQClient.cfg", otherwise
// the work directory followed by "Player/" (settings and log). The home folder
// is HOME, else the password entry's; without either both folders are empty,
// never a folder under the file system's root. Settings of older set-ups, in
// "~/Library/Brenvik/Player/" or "~/Documents/Brenvik/", are still read.
//
// The proxy comes from ALL_PROXY, then all_proxy; only SOCKS 4 addresses
// ("socks4://", "socks4a://", "socks://") count, since the network speaks SOCKS 4.
// Preferences are key and value pairs of "TVQPreferences.cfg" in the engine
// directory. The processor, memory and display queries have no answer here.
//
// Keeps no state. GetEngineDirectory reads the kernel's work path, which only the
// main thread changes; the rest may run anywhere.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class SystemInfo {
public:
    using String = EngineCore::String;

    static String GetWorkDirectory();
    static String GetEngineDirectory();
    // The first "TVQClient.cfg" of the older folders that exists, or empty.
    static String GetLegacyConfigFile();
    // Creates the engine directory when missing (a fresh account has none);
    // false, with a log line, when there is no home or it cannot be made.
    static bool CreateEngineDirectory();

    // "Linux (a.b.c)" from the kernel's release, or "Linux" when it does not answer.
    static String GetOSVersion();
    // True when a SOCKS 4 proxy is set: `host` gets its host (possibly empty,
    // which callers read as no proxy); `port` is written only when the address
    // names one, so callers set a default first.
    static bool GetProxySettings(String& host, int32_t& port);

    static uint32_t GetNumberOfProcessors() { return 0; }
    static String GetProcessorType(uint32_t processor);
    static String GetProcessorSpeed(uint32_t processor);
    static String GetTotalRAM();
    static String GetDisplaySettings();

    // Application preferences by key; `root` and `path` are not used. A missing
    // key leaves the out value untouched and answers true. The writers answer
    // whether the preference reached the disk.
    static bool GetIntRegKey(int32_t root, const String& path, const String& key, int32_t& value);
    static bool GetStringRegKey(int32_t root, const String& path, const String& key, String& value);
    static bool WriteIntRegKey(int32_t root, const String& path, const String& key, int32_t value);
    static bool WriteStringRegKey(int32_t root, const String& path, const String& key, const String& value);

    // The preferences file: the engine directory joined with "TVQPreferences.cfg".
    static String GetPreferencesFile();

    // The download cache's file name for a key (an address, or a name a script
    // gave): the CRC-32 of the key's first half and that of the rest (the longer
    // half for an odd length; a one-byte key is all first half) as eight
    // lower-case hexadecimal digits each, then "1". 17 characters, no extension.
    static String ComputeKeyFileName(const String& key);

private:
    SystemInfo() = delete;
};

}  // namespace ClientCore
}  // namespace Tarvex
