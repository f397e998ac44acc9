#include "ClientCore/Engine/Config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;

namespace {

bool IsStripped(uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }

// The C library's whitespace in the "C" locale, as "%s" words end.
bool IsWordSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// [begin, end) without the stripped bytes at its right, then at its left end.
void Strip(const uint8_t*& begin, const uint8_t*& end) {
    while (end > begin && IsStripped(end[-1])) --end;
    while (begin < end && IsStripped(*begin)) ++begin;
}

// A text ends at its first zero byte, as it would in the file's C strings.
uint32_t TextLength(const uint8_t* begin, const uint8_t* end) {
    const void* zero = std::memchr(begin, 0, size_t(end - begin));
    return uint32_t((zero ? static_cast<const uint8_t*>(zero) : end) - begin);
}

// The value read as atoi reads it, clamped to 32 bits instead of overflowing.
int32_t ParseInt(const char* text) {
    while (IsWordSpace(uint8_t(*text))) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

}  // namespace

Config::Config(bool load, const String& path) {
    sPath = path.IsEmpty() ? GetDefaultConfigFile() : path;
    if (!load) return;
    if (path.IsEmpty() && !sPath.IsEmpty() && !EngineCore::FileUtils::FileExists(sPath)) {
        // An older set-up's settings move to the new place, where they are
        // read and saved from now on; the old file stays for older players.
        const String legacy = SystemInfo::GetLegacyConfigFile();
        if (!legacy.IsEmpty()) {
            const String target = sPath;
            Load(legacy);
            sPath = target;
            Save();
            return;
        }
    }
    Load(sPath);
}

EngineCore::String Config::GetDefaultConfigFile() {
    const String folder = SystemInfo::GetEngineDirectory();
    return folder.IsEmpty() ? String() : folder + "TVQClient.cfg";
}

int32_t Config::Load(const String& path) {
    if (path.IsEmpty()) return 0;
    bool notRegular = false;
    const int fd = EngineCore::FileUtils::OpenRegularFile(path.GetBuffer(), O_RDONLY, &notRegular);
    if (notRegular) {
        // A pipe would block the start for ever; a device could read without end.
        Log::WarningF(Log::kLoadSave, "Settings file '%s' is not a regular file: ignored", path.GetBuffer());
        return 0;
    }
    std::FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        // A first start: the empty file is made now, and only when there is
        // none, so a file that only refused reading keeps its content.
        const int created = ::open(path.GetBuffer(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (created >= 0) ::close(created);
        return 0;
    }
    std::string bytes;
    char chunk[4096];
    size_t n;
    bool tooLarge = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + n > kMaxFileSize) {
            tooLarge = true;
            break;
        }
        bytes.append(chunk, n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLarge || failed) {
        Log::WarningF(Log::kLoadSave, "Settings file '%s' %s: ignored", path.GetBuffer(),
                      tooLarge ? "is too large" : "could not be read");
        return 0;
    }
    sPath = path;
    return LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
}

int32_t Config::LoadFromMemory(const uint8_t* data, uint32_t size) {
    for (uint32_t i = 0; i < iPairCount; ++i) {
        aPairs[i].key.Empty();
        aPairs[i].value.Empty();
    }
    iPairCount = 0;
    if (!data) size = 0;
    ReadLines(data, size);
    if (iPairCount == 0) ReadWords(data, size);
    return int32_t(iPairCount);
}

void Config::ReadLines(const uint8_t* data, uint32_t size) {
    uint32_t start = 0;
    for (uint32_t i = 0; i < size && iPairCount < kMaxPairs; ++i) {
        // A line feed on an empty line is the line's first byte, not its end.
        if (data[i] != '\n' || i == start) continue;
        const uint8_t* line = data + start;
        const uint8_t* end = data + i;
        start = i + 1;
        if (*line == '[') continue;
        const void* equals = std::memchr(line, '=', size_t(end - line));
        if (!equals) continue;
        const uint8_t* keyBegin = line;
        const uint8_t* keyEnd = static_cast<const uint8_t*>(equals);
        const uint8_t* valueBegin = keyEnd + 1;
        const uint8_t* valueEnd = end;
        Strip(keyBegin, keyEnd);
        Strip(valueBegin, valueEnd);
        AddPair(reinterpret_cast<const char*>(keyBegin), TextLength(keyBegin, keyEnd),
                reinterpret_cast<const char*>(valueBegin), TextLength(valueBegin, valueEnd));
    }
    // The unfinished last line is dropped.
}

void Config::ReadWords(const uint8_t* data, uint32_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const uint8_t* word[2];
    uint32_t length[2];
    while (iPairCount < kMaxPairs) {
        for (int w = 0; w < 2; ++w) {
            while (p < end && IsWordSpace(*p)) ++p;
            if (p == end) return;  // a word without a partner is dropped
            const uint8_t* begin = p;
            while (p < end && !IsWordSpace(*p)) ++p;
            word[w] = begin;
            length[w] = TextLength(begin, p);
        }
        AddPair(reinterpret_cast<const char*>(word[0]), length[0], reinterpret_cast<const char*>(word[1]),
                length[1]);
    }
}

bool Config::AddPair(const char* key, uint32_t keyLength, const char* value, uint32_t valueLength) {
    if (iPairCount >= kMaxPairs) return false;
    Pair& pair = aPairs[iPairCount++];
    pair.key.Empty();
    pair.value.Empty();
    if (keyLength) pair.key.AddData(keyLength, key);
    if (valueLength) pair.value.AddData(valueLength, value);
    return true;
}

int32_t Config::Save() {
    if (sPath.IsEmpty()) return 0;
    std::string text;
    for (uint32_t i = 0; i < iPairCount; ++i) {
        text += aPairs[i].key.GetBuffer();
        text += '=';
        text += aPairs[i].value.GetBuffer();
        text += '\n';
    }
    if (!EngineCore::File::WriteFileAtomically(sPath.GetBuffer(), text.data(), uint32_t(text.size()))) {
        const int error = errno;
        Log::WarningF(Log::kLoadSave, "Could not save the settings file '%s': %s", sPath.GetBuffer(),
                      std::strerror(error));
        return 0;
    }
    return int32_t(iPairCount);
}

int32_t Config::FindKey(const String& key) const {
    for (uint32_t i = 0; i < iPairCount; ++i)
        if (aPairs[i].key == key) return int32_t(i);
    return -1;
}

bool Config::GetIntValue(const String& key, int32_t& value) const {
    const int32_t index = FindKey(key);
    if (index < 0) return false;
    value = ParseInt(aPairs[index].value.GetBuffer());
    return true;
}

bool Config::GetStringValue(const String& key, String& value) const {
    const int32_t index = FindKey(key);
    if (index < 0) return false;
    value = aPairs[index].value;
    return true;
}

bool Config::SetIntValue(const String& key, int32_t value) { return SetStringValue(key, String(value)); }

bool Config::SetStringValue(const String& key, const String& value) {
    const int32_t index = FindKey(key);
    if (index >= 0) {
        aPairs[index].value = value;
        return true;
    }
    if (iPairCount >= kMaxPairs) return false;
    Pair& pair = aPairs[iPairCount++];
    pair.key = key;
    pair.value = value;
    return true;
}

}  // namespace ClientCore
}  // namespace Tarvex
