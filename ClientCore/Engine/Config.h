// Config: the player's settings file ("TVQClient.cfg" and its like) in memory, an
// ordered list of at most 64 key and value pairs.
//
// The file is lines of `key=value` ended by a line feed. Lines that begin with
// "[" (section headers) or hold no "=" are ignored, as is a last line without
// its line feed; key and value are stripped of spaces, tabs and line feeds (a
// carriage return stays in the value); the value keeps any further "=". A file
// that yields no pair this way is read again in the older form: whitespace-
// separated words taken two by two as key and value (a last word alone is
// dropped). Keys compare by bytes, case included; the first of repeated keys
// answers. Integers are written in decimal and read as atoi does.
//
// Promises: words and lines of any length are read whole into growable strings;
// reading is bounded by the bytes of the file; only a regular file is read (a
// pipe or a device is refused with a log line, never waited on). Save replaces the file atomically:
// a failed write logs the path and the system's reason, returns 0 and leaves
// the old file whole. A Config never saves by itself.
//
// Main thread only; each user makes one on the stack for one read-modify-write.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class Config {
public:
    using String = EngineCore::String;

    static constexpr uint32_t kMaxPairs = 64;
    // Files larger than this are not settings: Load refuses them with a log line.
    static constexpr uint32_t kMaxFileSize = 4u << 20;

    // Takes `path`, or the default file when it is empty; loads it when `load`.
    Config(bool load, const String& path);
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Reads the file into the pairs; returns the pair count. An empty path changes
    // nothing; a file that cannot be read is created empty and the pairs and path
    // stay as they were.
    int32_t Load(const String& path);
    // Replaces the pairs with those of the file's bytes (both forms). Keeps the path.
    int32_t LoadFromMemory(const uint8_t* data, uint32_t size);
    // Writes every pair as "key=value\n"; the pair count, or 0 on failure.
    int32_t Save();

    // The first pair with that key; false, `value` untouched, when absent.
    bool GetIntValue(const String& key, int32_t& value) const;
    bool GetStringValue(const String& key, String& value) const;
    // Sets the first pair with that key or appends one; false with 64 pairs in use.
    bool SetIntValue(const String& key, int32_t value);
    bool SetStringValue(const String& key, const String& value);

    // The engine directory joined with "TVQClient.cfg"; empty without a home.
    static String GetDefaultConfigFile();

    const String& GetPath() const { return sPath; }
    uint32_t GetPairCount() const { return iPairCount; }
    const String& GetKeyAt(uint32_t index) const { return aPairs[index].key; }
    const String& GetValueAt(uint32_t index) const { return aPairs[index].value; }

private:
    struct Pair {
        String key;
        String value;
    };

    int32_t FindKey(const String& key) const;
    bool AddPair(const char* key, uint32_t keyLength, const char* value, uint32_t valueLength);
    void ReadLines(const uint8_t* data, uint32_t size);
    void ReadWords(const uint8_t* data, uint32_t size);

    String sPath;
    uint32_t iPairCount = 0;
    Pair aPairs[kMaxPairs];
};

}  // namespace ClientCore
}  // namespace Tarvex
