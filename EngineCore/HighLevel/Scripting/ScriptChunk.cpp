/*
 * Reads and writes the comment line that ties a chunk to its source file, and feeds chunks to Lua
 * with their lines counted from that source. Load first tries ReadSource; when that finds a
 * record, ReadPadded hands Lua line feeds and then the code behind the record, otherwise the whole
 * buffer goes to Lua unchanged. FormatSource applies the same bounds as ReadSource, so a record it
 * makes is read back with the same name and line.
 */
#include "EngineCore/HighLevel/Scripting/ScriptChunk.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <lauxlib.h>
}

namespace Tarvex {
namespace EngineCore {

namespace {

const char kRecordPrefix[] = "--@source ";
constexpr size_t kPrefixLength = sizeof kRecordPrefix - 1;
// Lua's binary chunks start with this byte.
constexpr uint8_t kBinarySignature = 0x1B;

// Line feeds handed to Lua before the code, so that the code's first line
// gets the recorded number.
constexpr size_t kFeedSize = 256;
struct LineFeeds {
    char bytes[kFeedSize];
    LineFeeds() { std::memset(bytes, '\n', sizeof bytes); }
};
const LineFeeds kLineFeeds;

// Lives on Load's stack for the length of one lua_loadx call; the code is borrowed, not copied.
struct Reading {
    uint32_t feedsLeft;
    const char* code;
    size_t size;
};

// Lua calls this until it gets null or a size of 0. For a first line of 600 there are 599 feeds to
// give: two blocks of 256, one of 87, then the code, then the end.
const char* ReadPadded(lua_State*, void* data, size_t* size) {
    Reading& r = *static_cast<Reading*>(data);
    if (r.feedsLeft > 0) {
        const uint32_t n = r.feedsLeft < kFeedSize ? r.feedsLeft : uint32_t(kFeedSize);
        r.feedsLeft -= n;
        *size = n;
        return kLineFeeds.bytes;
    }
    *size = r.size;
    r.size = 0;
    return *size ? r.code : nullptr;
}

}  // namespace

bool ScriptChunk::ReadSource(const uint8_t* code, size_t size, Source& source) {
    if (!code || size < kPrefixLength || std::memcmp(code, kRecordPrefix, kPrefixLength) != 0) return false;
    const size_t limit = size < kMaxRecordSize ? size : kMaxRecordSize;
    size_t end = kPrefixLength;
    while (end < limit && code[end] != '\n') ++end;
    if (end == limit) return false;  // no line end within the record's bounds
    const size_t next = end + 1;
    if (end > kPrefixLength && code[end - 1] == '\r') --end;
    // The number after the last ":".
    size_t colon = end;
    while (colon > kPrefixLength && code[colon - 1] != ':') --colon;
    // The search runs back from the line's end, so a name may hold colons itself; it stops at the
    // prefix when there is none.
    if (colon == kPrefixLength) return false;
    const size_t digits = end - colon;
    if (digits == 0 || digits > 7 || code[colon] == '0') return false;
    uint32_t line = 0;
    for (size_t i = colon; i < end; ++i) {
        if (code[i] < '0' || code[i] > '9') return false;
        line = line * 10 + uint32_t(code[i] - '0');
    }
    const size_t nameLength = colon - 1 - kPrefixLength;
    if (nameLength == 0 || nameLength > kMaxNameLength) return false;
    for (size_t i = kPrefixLength; i < colon - 1; ++i)
        if (code[i] < 0x20 || code[i] == 0x7F) return false;
    std::memcpy(source.name, code + kPrefixLength, nameLength);
    source.name[nameLength] = '\0';
    source.firstLine = line;
    source.codeOffset = uint32_t(next);
    return true;
}

String ScriptChunk::FormatSource(const char* name, uint32_t firstLine) {
    const size_t length = name ? std::strlen(name) : 0;
    if (length == 0 || length > kMaxNameLength || firstLine == 0 || firstLine > kMaxFirstLine) return String();
    for (size_t i = 0; i < length; ++i)
        if (uint8_t(name[i]) < 0x20 || name[i] == 0x7F) return String();
    String record(kRecordPrefix);
    record += name;
    char number[16];
    std::snprintf(number, sizeof number, ":%u\n", unsigned(firstLine));
    record += number;
    return record;
}

int ScriptChunk::Load(lua_State* state, const uint8_t* code, size_t size, const char* scriptName,
                      const char* mode) {
    Source source;
    // A record in front of binary code is no record: the code loads as it is.
    if (ReadSource(code, size, source) &&
        (source.codeOffset == size || code[source.codeOffset] != kBinarySignature)) {
        // Room for "=", the longest name and the terminator. The "=" makes Lua show the name as it
        // is.
        char chunkName[kMaxNameLength + 2];
        std::snprintf(chunkName, sizeof chunkName, "=%s", source.name);
        Reading reading{source.firstLine - 1, reinterpret_cast<const char*>(code) + source.codeOffset,
                        size - source.codeOffset};
        return lua_loadx(state, &ReadPadded, &reading, chunkName, mode);
    }
    // An unnamed script keeps Lua's own chunk name.
    char chunkName[256];
    std::snprintf(chunkName, sizeof chunkName, "=%s", scriptName ? scriptName : "");
    return luaL_loadbufferx(state, reinterpret_cast<const char*>(code), size, chunkName[1] ? chunkName : nullptr,
                            mode);
}

}  // namespace EngineCore
}  // namespace Tarvex
