// XAuthority: the cookie an X client shows the server it connects to, found in
// the user's authority file ($XAUTHORITY, else ~/.Xauthority) as the X library
// finds it. The file is a list of entries: a 16-bit big-endian family, then
// four fields (the address, the display's number as text, the scheme's name,
// the secret), each a 16-bit big-endian length and its bytes. An entry serves
// a connection when its family and address are the connection's (or either
// family is the wildcard) and its number is the display's (or either is
// empty). Only the MIT-MAGIC-COOKIE-1 scheme is used; the first entry that
// serves wins. A file cut short is read up to its last whole entry.
//
// Pure but for the file's reading; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tarvex {
namespace Platform {

class XAuthority {
public:
    // The families of the addresses a connection is named by.
    static constexpr uint16_t kInternet = 0;
    static constexpr uint16_t kInternet6 = 6;
    static constexpr uint16_t kLocal = 256;  // the address is the machine's host name
    static constexpr uint16_t kWild = 65535;
    // The largest file read: an authority file holds a few entries.
    static constexpr size_t kMaxFileSize = 1 << 20;

    // The secret of the first entry of `data` (an authority file's bytes) that
    // serves (family, address, number); false, `cookie` emptied, when none does.
    static bool FindCookie(const uint8_t* data, size_t size, uint16_t family, const std::string& address,
                           const std::string& number, std::string* cookie);
    // FindCookie over the user's file; false without a file or an entry.
    static bool FindUserCookie(uint16_t family, const std::string& address, const std::string& number,
                               std::string* cookie);

private:
    XAuthority() = delete;
};

}  // namespace Platform
}  // namespace Tarvex
