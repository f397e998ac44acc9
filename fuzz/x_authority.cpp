// Feeds arbitrary bytes to the X authority file's reader as ~/.Xauthority
// could hold them, asking for a local display's cookie and for a remote
// host's with any display number.
#include <cstdint>
#include <string>

#include "FuzzTarget.h"
#include "Platform/Display/XAuthority.h"

using Tarvex::Platform::XAuthority;

TVX_FUZZ_TARGET(x_authority) {
    std::string cookie;
    // A cookie is one entry's field: never longer than the file.
    if (XAuthority::FindCookie(data, size, XAuthority::kLocal, "box", "0", &cookie) && cookie.size() > size)
        __builtin_trap();
    if (XAuthority::FindCookie(data, size, XAuthority::kInternet, std::string("\x0a\0\0\x07", 4), "", &cookie) &&
        cookie.size() > size)
        __builtin_trap();
    return 0;
}
