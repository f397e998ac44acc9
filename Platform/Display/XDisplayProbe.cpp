#include "Platform/Display/XDisplayProbe.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/Display/XAuthority.h"
#include "Platform/Display/XDisplayName.h"
#include "Platform/Signals/StopSignal.h"

namespace Tarvex {
namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

// How a step of the probe ended.
enum class Step { kDone, kFailed, kLate, kStopped };

XDisplayProbe::Outcome OutcomeOf(Step step) {
    switch (step) {
        case Step::kDone:
            return XDisplayProbe::kAnswered;
        case Step::kFailed:
            return XDisplayProbe::kLeftToLibrary;
        case Step::kLate:
            return XDisplayProbe::kSilent;
        case Step::kStopped:
            break;
    }
    return XDisplayProbe::kStopped;
}

// Waits until `events` come on `fd` (or `fd` has an error), `deadline`
// passes or a stop is asked for; `fd` -1 only waits.
Step WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        if (StopSignal::Requested()) return Step::kStopped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Step::kLate;
        pollfd entry{fd, events, 0};
        const int timeout = int(std::min<long long>(left, XDisplayProbe::kSliceMilliseconds));
        // A signal ends the poll (EINTR): the stop request is looked at again.
        if (poll(&entry, 1, timeout) > 0) return Step::kDone;
    }
}

Step Connect(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
    while (connect(fd, address, length) != 0) {
        if (errno == EINPROGRESS || errno == EINTR) {
            const Step waited = WaitFor(fd, POLLOUT, deadline);
            if (waited != Step::kDone) return waited;
            int error = 0;
            socklen_t size = sizeof error;
            return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? Step::kDone
                                                                                          : Step::kFailed;
        }
        // A local server that accepts nothing has its queue full: ask again.
        if (errno != EAGAIN) return Step::kFailed;
        const auto slice = std::chrono::milliseconds(XDisplayProbe::kSliceMilliseconds);
        const Step paused = WaitFor(-1, 0, std::min(deadline, Clock::now() + slice));
        if (paused == Step::kStopped) return paused;
        if (Clock::now() >= deadline) return Step::kLate;
    }
    return Step::kDone;
}

int NewSocket(int domain) { return socket(domain, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// A local server's socket: its abstract name first, then its file, as the X library tries them.
Step ConnectLocal(int number, Clock::time_point deadline, int* fd) {
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const int length = std::snprintf(address.sun_path + (abstract ? 1 : 0), sizeof address.sun_path - 1,
                                         "/tmp/.X11-unix/X%d", number);
        const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + length + (abstract ? 1 : 0));
        *fd = NewSocket(AF_UNIX);
        if (*fd < 0) return Step::kFailed;
        const Step step = Connect(*fd, reinterpret_cast<const sockaddr*>(&address), size, deadline);
        if (step == Step::kDone) return step;
        close(*fd);
        *fd = -1;
        if (step != Step::kFailed) return step;
    }
    return Step::kFailed;
}

// Each address of the host in turn, as the X library tries them.
Step ConnectTcp(const XDisplayName& name, Clock::time_point deadline, int* fd) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(name.GetTcpPort());
    if (getaddrinfo(name.GetHost().c_str(), port.c_str(), &hints, &found) != 0) return Step::kFailed;
    Step step = Step::kFailed;
    for (const addrinfo* at = found; at && step == Step::kFailed; at = at->ai_next) {
        *fd = NewSocket(at->ai_family);
        if (*fd < 0) continue;
        step = Connect(*fd, at->ai_addr, at->ai_addrlen, deadline);
        if (step != Step::kDone) {
            close(*fd);
            *fd = -1;
        }
    }
    freeaddrinfo(found);
    return step;
}

// The family and address the authority file names this connection by: the
// host's name for a local socket or the IPv4 loopback, else the peer's address.
void AuthorityAddress(int fd, bool local, uint16_t* family, std::string* address) {
    *family = XAuthority::kLocal;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (!local && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
        const uint8_t* bytes = nullptr;
        if (peer.ss_family == AF_INET6) {
            const in6_addr& six = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
            if (IN6_IS_ADDR_V4MAPPED(&six)) {
                bytes = six.s6_addr + 12;
            } else if (!IN6_IS_ADDR_LOOPBACK(&six)) {
                *family = XAuthority::kInternet6;
                address->assign(reinterpret_cast<const char*>(six.s6_addr), 16);
                return;
            }
        } else if (peer.ss_family == AF_INET) {
            bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
        }
        const uint8_t loopback[4] = {127, 0, 0, 1};
        if (bytes && std::memcmp(bytes, loopback, 4) != 0) {
            *family = XAuthority::kInternet;
            address->assign(reinterpret_cast<const char*>(bytes), 4);
            return;
        }
    }
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    *address = host;
}

// The connection set-up, little-endian ('l'; the server answers in kind):
// protocol 11.0 and the cookie, if the user has one for this server.
std::string SetupRequest(const std::string& cookie) {
    const std::string scheme = cookie.empty() ? "" : "MIT-MAGIC-COOKIE-1";
    auto put16 = [](std::string& out, size_t value) {
        out += char(value & 0xff);
        out += char(value >> 8 & 0xff);
    };
    auto padded = [](std::string& out, const std::string& field) {
        out += field + std::string(-field.size() & 3, '\0');  // to a multiple of 4
    };
    std::string request("l\0", 2);
    put16(request, 11);
    put16(request, 0);
    put16(request, scheme.size());
    put16(request, cookie.size());
    put16(request, 0);
    padded(request, scheme);
    padded(request, cookie);
    return request;
}

Step Send(int fd, const std::string& bytes, Clock::time_point deadline) {
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t wrote = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += size_t(wrote);
        } else if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) {
            const Step waited = WaitFor(fd, POLLOUT, deadline);
            if (waited != Step::kDone) return waited;
        } else {
            return Step::kFailed;
        }
    }
    return Step::kDone;
}

// Reads the server's whole reply: an 8-byte head whose last 16 bits count
// the 4-byte words that follow.
Step ReceiveReply(int fd, Clock::time_point deadline) {
    uint8_t head[8];
    uint8_t rest[4096];
    size_t got = 0, wanted = sizeof head;
    while (got < wanted) {
        uint8_t* into = got < sizeof head ? head + got : rest;
        const size_t room = got < sizeof head ? sizeof head - got : std::min(sizeof rest, wanted - got);
        const ssize_t read = recv(fd, into, room, 0);
        if (read == 0) return Step::kFailed;  // closed before the whole reply
        if (read < 0) {
            if (errno != EAGAIN && errno != EINTR) return Step::kFailed;
            const Step waited = WaitFor(fd, POLLIN, deadline);
            if (waited != Step::kDone) return waited;
            continue;
        }
        got += size_t(read);
        if (got == sizeof head) wanted += 4 * size_t(head[6] | head[7] << 8);
    }
    return Step::kDone;
}

}  // namespace

XDisplayProbe::Outcome XDisplayProbe::Probe(const char* name, int milliseconds) {
    Close();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    if (StopSignal::Requested()) return kStopped;
    XDisplayName server;
    if (!server.Parse(name)) return kLeftToLibrary;
    Step step = server.IsLocal() ? ConnectLocal(server.GetNumber(), deadline, &iSocket)
                                 : ConnectTcp(server, deadline, &iSocket);
    if (step == Step::kDone) {
        uint16_t family = 0;
        std::string address, cookie;
        AuthorityAddress(iSocket, server.IsLocal(), &family, &address);
        XAuthority::FindUserCookie(family, address, std::to_string(server.GetNumber()), &cookie);
        step = Send(iSocket, SetupRequest(cookie), deadline);
        if (step == Step::kDone) step = ReceiveReply(iSocket, deadline);
    }
    // Kept only while it holds the server back from a reset.
    if (step != Step::kDone) Close();
    return OutcomeOf(step);
}

void XDisplayProbe::Close() {
    if (iSocket < 0) return;
    close(iSocket);
    iSocket = -1;
}

}  // namespace Platform
}  // namespace Tarvex
