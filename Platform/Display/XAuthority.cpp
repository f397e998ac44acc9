/*
 * Looks up an X authority secret by walking the file's entries in order. FindUserCookie picks the
 * path, loads the bytes and passes them to FindCookie, which reads each entry through Reader and
 * compares it with the connection. Both empty the caller's cookie first, so a failed search leaves
 * no earlier secret in it.
 */
#include "Platform/Display/XAuthority.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Tarvex {
namespace Platform {

namespace {

const char kScheme[] = "MIT-MAGIC-COOKIE-1";

// A read position over the file's bytes that never passes its end.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    bool Read16(uint16_t* value) {
        // Compares the bytes left rather than advancing first, so `at` cannot pass `end`. The
        // bytes 01 00 read as 256, which is kLocal.
        if (end - at < 2) return false;
        *value = uint16_t(at[0] << 8 | at[1]);
        at += 2;
        return true;
    }
    bool ReadField(std::string* field) {
        uint16_t length = 0;
        // A length larger than what remains fails after its own two bytes are consumed; that does
        // no harm, as FindCookie stops at the first failed read.
        if (!Read16(&length) || end - at < length) return false;
        field->assign(reinterpret_cast<const char*>(at), length);
        at += length;
        return true;
    }
};

}  // namespace

bool XAuthority::FindCookie(const uint8_t* data, size_t size, uint16_t family, const std::string& address,
                            const std::string& number, std::string* cookie) {
    cookie->clear();
    if (!data) return false;
    Reader reader{data, data + size};
    uint16_t entryFamily = 0;
    std::string entryAddress, entryNumber, scheme, secret;
    while (reader.Read16(&entryFamily) && reader.ReadField(&entryAddress) && reader.ReadField(&entryNumber) &&
           reader.ReadField(&scheme) && reader.ReadField(&secret)) {
        const bool addressServes =
            family == kWild || entryFamily == kWild || (entryFamily == family && entryAddress == address);
        const bool numberServes = number.empty() || entryNumber.empty() || entryNumber == number;
        // An entry that matches but names another scheme is passed over, and the search goes on.
        if (addressServes && numberServes && scheme == kScheme) {
            *cookie = secret;
            return true;
        }
    }
    return false;
}

bool XAuthority::FindUserCookie(uint16_t family, const std::string& address, const std::string& number,
                                std::string* cookie) {
    cookie->clear();
    std::string path;
    // A variable that is set but empty counts as unset, so HOME is tried next.
    if (const char* named = std::getenv("XAUTHORITY"); named && named[0]) {
        path = named;
    } else if (const char* home = std::getenv("HOME"); home && home[0]) {
        path = std::string(home) + "/.Xauthority";
    } else {
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // Read by blocks: the file is a few hundred bytes.
    std::vector<uint8_t> bytes;
    size_t size = 0, got = 0;
    do {
        size += got;
        bytes.resize(size + 4096);
        got = std::fread(bytes.data() + size, 1, 4096, file);
    } while (got > 0 && size + got < kMaxFileSize);
    // The loop adds a block's count only at the start of the next pass, so the last one is added
    // here. Reading stops at kMaxFileSize, and any bytes beyond it are ignored.
    size += got;
    std::fclose(file);
    return FindCookie(bytes.data(), size, family, address, number, cookie);
}

}  // namespace Platform
}  // namespace Tarvex
