// XDisplayName: where an X display name (DISPLAY's ":0", "unix:1",
// "host:10.0", "tcp/host:0", "[::1]:0") says its server listens, read as the
// X library reads it. The text after the last '/' is the name and what stands
// before it the protocol; the digits after the name's last ':' are the
// display's number (a '.' and a screen number may follow), the text before it
// the host. No host, or "unix", means the server's local socket; any other
// host means TCP to port 6000 plus the number.
//
// Parse takes those forms only. A name it does not understand (none, no
// number, DECnet's "host::0", a socket's path, another protocol) answers
// false, and its caller leaves that name to the X library. Pure; any thread.
#pragma once

#include <string>

namespace Tarvex {
namespace Platform {

class XDisplayName {
public:
    static constexpr int kTcpBasePort = 6000;
    // The highest number whose TCP port fits 16 bits.
    static constexpr int kMaxNumber = 65535 - kTcpBasePort;

    // Reads `name`; false, the reader emptied, when it is none of the forms above.
    bool Parse(const char* name);
    // The server listens on this machine's local socket; otherwise on GetHost's TCP port.
    bool IsLocal() const { return bLocal; }
    // The host, an IPv6 address without its brackets; empty for a local server.
    const std::string& GetHost() const { return sHost; }
    // The display's number, -1 before a successful Parse.
    int GetNumber() const { return iNumber; }
    int GetTcpPort() const { return kTcpBasePort + iNumber; }

private:
    std::string sHost;
    int iNumber = -1;
    bool bLocal = false;
};

}  // namespace Platform
}  // namespace Tarvex
