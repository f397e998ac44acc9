/*
 * Splits a display name from the right: protocol before the last '/', host before the last ':',
 * then number and optional screen. Parse resets the members first and fills them only after the
 * last check, so a refused name leaves no partial result. For "tcp/host:10.0" it keeps "host" and
 * 10, which makes GetTcpPort 6010.
 */
#include "Platform/Display/XDisplayName.h"

#include <cstring>

namespace Tarvex {
namespace Platform {

namespace {

// The digits of [begin, end) as a number of at most `max`; -1 for none, another character, or more.
int ReadNumber(const char* begin, const char* end, int max) {
    if (begin == end) return -1;
    int value = 0;
    for (const char* c = begin; c != end; ++c) {
        if (*c < '0' || *c > '9') return -1;
        value = value * 10 + (*c - '0');
        // Checked at each digit, so a long run of digits is refused before `value` can overflow.
        if (value > max) return -1;
    }
    return value;
}

}  // namespace

bool XDisplayName::Parse(const char* name) {
    sHost.clear();
    iNumber = -1;
    bLocal = false;
    if (!name || !name[0] || name[0] == '/') return false;
    const char* slash = std::strrchr(name, '/');
    const std::string protocol = slash ? std::string(name, slash) : std::string();
    if (slash) name = slash + 1;
    const char* colon = std::strrchr(name, ':');
    if (!colon || (colon > name && colon[-1] == ':')) return false;
    const char* end = name + std::strlen(name);
    const char* dot = std::strchr(colon, '.');
    // The screen number must be valid but is not kept.
    if (dot && ReadNumber(dot + 1, end, kMaxNumber) < 0) return false;
    const int number = ReadNumber(colon + 1, dot ? dot : end, kMaxNumber);
    if (number < 0) return false;
    std::string host(name, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // With a protocol given, "unix" is an ordinary host name: "tcp/unix:0" goes over TCP.
    const bool local = host.empty() || (host == "unix" && protocol.empty());
    if (local ? !(protocol.empty() || protocol == "unix")
              : !(protocol.empty() || protocol == "tcp" || protocol == "inet" || protocol == "inet6"))
        return false;
    if (!local) sHost = host;
    iNumber = number;
    bLocal = local;
    return true;
}

}  // namespace Platform
}  // namespace Tarvex
