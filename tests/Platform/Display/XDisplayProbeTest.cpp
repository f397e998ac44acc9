#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Platform/Display/XAuthority.h"
#include "Platform/Display/XDisplayProbe.h"
#include "Platform/Signals/StopSignal.h"

namespace Tarvex {
namespace Platform {
namespace {

using Clock = std::chrono::steady_clock;

// A server of one connection on a free display of the loopback (TCP) or of
// the local abstract socket: it reads the set-up, writes `reply`, then keeps
// the connection until the test ends (or closes it at once with `hangUp`).
class Listener {
public:
    Listener(bool local, std::string reply, bool hangUp = false) : sReply(std::move(reply)), bHangUp(hangUp) {
        for (iNumber = 5700; iNumber < 5900; ++iNumber) {
            iSocket = socket(local ? AF_UNIX : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_storage address{};
            socklen_t size = 0;
            if (local) {
                auto& unixAddress = reinterpret_cast<sockaddr_un&>(address);
                unixAddress.sun_family = AF_UNIX;
                size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 +
                                 std::snprintf(unixAddress.sun_path + 1, sizeof unixAddress.sun_path - 1,
                                               "/tmp/.X11-unix/X%d", iNumber));
            } else {
                auto& inet = reinterpret_cast<sockaddr_in&>(address);
                inet.sin_family = AF_INET;
                inet.sin_port = htons(uint16_t(6000 + iNumber));
                inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                size = sizeof inet;
            }
            if (bind(iSocket, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(iSocket, 4) == 0) break;
            close(iSocket);
            iSocket = -1;
        }
        sName = (local ? ":" : "127.0.0.1:") + std::to_string(iNumber);
        mThread = std::thread([this] { Serve(); });
    }
    ~Listener() {
        Finish();
        if (iSocket >= 0) close(iSocket);
    }
    bool Listening() const { return iSocket >= 0; }
    const std::string& Name() const { return sName; }
    int Number() const { return iNumber; }
    bool Accepted() const { return bAccepted; }
    // Ends the listener's wait; what the client sent.
    const std::string& Finish() {
        bEnd = true;
        if (mThread.joinable()) mThread.join();
        return sRequest;
    }

private:
    bool Readable(int fd) {
        pollfd entry{fd, POLLIN, 0};
        while (!bEnd)
            if (poll(&entry, 1, 10) > 0) return true;
        return false;
    }
    void Serve() {
        if (iSocket < 0 || !Readable(iSocket)) return;
        const int client = accept(iSocket, nullptr, nullptr);
        bAccepted = true;
        if (client < 0) return;
        if (!bHangUp) {
            // The head (12 bytes) tells the lengths of the name and the secret, each padded to 4.
            char buffer[512];
            size_t wanted = 12;
            while (sRequest.size() < wanted && Readable(client)) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                sRequest.append(buffer, size_t(got));
                if (sRequest.size() >= 12) {
                    auto at = [&](size_t i) {
                        return size_t(uint8_t(sRequest[i])) | size_t(uint8_t(sRequest[i + 1])) << 8;
                    };
                    wanted = 12 + ((at(6) + 3) & ~size_t(3)) + ((at(8) + 3) & ~size_t(3));
                }
            }
            if (!sReply.empty()) send(client, sReply.data(), sReply.size(), MSG_NOSIGNAL);
            while (!bEnd) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(client);
    }

    std::string sReply;
    bool bHangUp;
    int iNumber = 0;
    int iSocket = -1;
    std::string sName, sRequest;
    std::atomic<bool> bAccepted{false}, bEnd{false};
    std::thread mThread;
};

// A reply's head: the status, then the count of 4-byte words that follow.
std::string Head(uint8_t status, uint16_t words) {
    return std::string{char(status), 0, 11, 0, 0, 0, char(words & 0xff), char(words >> 8)};
}

// What the server says, and what the probe makes of it within its deadline.
TEST(XDisplayProbe, TellsAServerThatAnswersFromOneThatDoesNot) {
    struct Row {
        const char* what;
        bool local;
        std::string reply;
        bool hangUp;
        XDisplayProbe::Outcome outcome;
    };
    const Row rows[] = {
        {"accepted", false, Head(1, 2) + std::string(8, 'x'), false, XDisplayProbe::kAnswered},
        {"refused for its cookie", false, Head(0, 1) + "no!!", false, XDisplayProbe::kAnswered},
        {"accepted, local", true, Head(1, 0), false, XDisplayProbe::kAnswered},
        {"silent", false, "", false, XDisplayProbe::kSilent},
        {"silent, local", true, "", false, XDisplayProbe::kSilent},
        {"half a head", false, Head(1, 2).substr(0, 4), false, XDisplayProbe::kSilent},
        {"a head and part of the rest", false, Head(1, 200) + std::string(100, 'x'), false, XDisplayProbe::kSilent},
        {"hung up", false, "", true, XDisplayProbe::kLeftToLibrary},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Listener server(row.local, row.reply, row.hangUp);
        ASSERT_TRUE(server.Listening());
        XDisplayProbe probe;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(probe.Probe(server.Name().c_str(), 300), row.outcome);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        if (row.outcome == XDisplayProbe::kSilent) EXPECT_GE(took, 0.29);
        EXPECT_LT(took, 5.0);
        EXPECT_TRUE(server.Accepted());
    }
}

// Names it leaves to the X library: one it does not read, a server not there.
TEST(XDisplayProbe, LeavesWhatItCannotTellToTheLibrary) {
    XDisplayProbe probe;
    EXPECT_EQ(probe.Probe(nullptr, 300), XDisplayProbe::kLeftToLibrary);
    EXPECT_EQ(probe.Probe("host::0", 300), XDisplayProbe::kLeftToLibrary);
    int number = 0;
    {
        Listener closed(false, "");  // a free port of the loopback, closed again
        ASSERT_TRUE(closed.Listening());
        number = closed.Number();
    }
    EXPECT_EQ(probe.Probe(("127.0.0.1:" + std::to_string(number)).c_str(), 300), XDisplayProbe::kLeftToLibrary);
}

// The set-up the server gets: protocol 11, little-endian, with the cookie the
// user's file holds for this machine and display (a TCP connection to
// 127.0.0.1 is named by the host's name, as a local socket's is).
TEST(XDisplayProbe, ShowsTheUsersCookie) {
    Listener server(false, Head(1, 0));
    ASSERT_TRUE(server.Listening());
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string number = std::to_string(server.Number()), hostName = host, secret = "0123456789abcdef";
    auto field = [](const std::string& s) { return std::string{char(s.size() >> 8), char(s.size() & 0xff)} + s; };
    const std::string entry = std::string{char(1), 0} + field(hostName) + field(number) +
                              field("MIT-MAGIC-COOKIE-1") + field(secret);
    char path[] = "/tmp/tvx-probe-xauthority-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, entry.data(), entry.size()), ssize_t(entry.size()));
    close(fd);
    const char* old = std::getenv("XAUTHORITY");
    const std::string saved = old ? old : "";
    setenv("XAUTHORITY", path, 1);
    XDisplayProbe probe;
    EXPECT_EQ(probe.Probe(server.Name().c_str(), 2000), XDisplayProbe::kAnswered);
    if (old) setenv("XAUTHORITY", saved.c_str(), 1);
    else unsetenv("XAUTHORITY");
    std::remove(path);
    const std::string expected = std::string("l\0\x0b\0\0\0\x12\0\x10\0\0\0", 12) + "MIT-MAGIC-COOKIE-1" +
                                 std::string(2, '\0') + secret;
    EXPECT_EQ(server.Finish(), expected);
}

// A stop asked for while the server is silent ends the wait at once.
TEST(XDisplayProbe, AStopEndsTheWait) {
    Listener server(false, "");
    ASSERT_TRUE(server.Listening());
    std::thread stopper([&] {
        while (!server.Accepted()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        StopSignal::Request(15);
    });
    XDisplayProbe probe;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(probe.Probe(server.Name().c_str(), 20000), XDisplayProbe::kStopped);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
    stopper.join();
    EXPECT_EQ(probe.Probe(server.Name().c_str(), 20000), XDisplayProbe::kStopped);  // asked before it starts
    StopSignal::Clear();
}

}  // namespace
}  // namespace Platform
}  // namespace Tarvex
