// Helpers of the network tests: a log recorder, loopback sockets and replaceable
// resolver, address source and clocks (the network's, the log limiters') that
// record what they are asked. Every socket here is on 127.0.0.1 with a port the
// system chooses.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/NetworkHost.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {

constexpr uint32_t kLoopback = 0x7F000001u;

// Collects the log's warnings and messages while alive.
class LogRecorder {
public:
    LogRecorder() {
        pCurrent = this;
        EngineCore::Log::SetMessageCallback([](int32_t, const char* t) { pCurrent->messages.push_back(t); });
        EngineCore::Log::SetWarningCallback([](int32_t, const char* t) { pCurrent->warnings.push_back(t); });
    }
    ~LogRecorder() {
        EngineCore::Log::SetMessageCallback(nullptr);
        EngineCore::Log::SetWarningCallback(nullptr);
        pCurrent = nullptr;
    }
    // The warnings that hold `part`.
    size_t CountWarnings(const std::string& part) const {
        size_t count = 0;
        for (const std::string& w : warnings) count += w.find(part) != std::string::npos;
        return count;
    }
    std::vector<std::string> messages, warnings;

private:
    static inline LogRecorder* pCurrent = nullptr;
};

// A listening socket on 127.0.0.1 at a port the system chose.
class LoopbackListener {
public:
    LoopbackListener() {
        iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        socklen_t size = sizeof(address);
        if (bind(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(iSocket, 64) == 0 &&
            getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            iPort = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        if (iSocket >= 0) close(iSocket);
    }
    uint16_t GetPort() const { return iPort; }
    // The next connection, or -1 when none arrives within the wait.
    int Accept(int waitMilliseconds = 2000) const {
        pollfd entry{iSocket, POLLIN, 0};
        if (poll(&entry, 1, waitMilliseconds) != 1) return -1;
        return accept4(iSocket, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int iSocket = -1;
    uint16_t iPort = 0;
};

// A loopback port that nothing listens on (bound once, then released).
inline uint16_t ClosedLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    socklen_t size = sizeof(address);
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

// Replaces the resolver for a test: names in the table resolve, the calls are counted.
class FakeResolver {
public:
    explicit FakeResolver(std::vector<std::pair<std::string, uint32_t>> table) {
        entries = std::move(table);
        calls = 0;
        NetworkHost::SetResolver([](const char* name, uint32_t* address) {
            ++calls;
            for (const auto& entry : entries)
                if (entry.first == name) {
                    *address = entry.second;
                    return true;
                }
            return false;
        });
    }
    ~FakeResolver() { NetworkHost::SetResolver(nullptr); }
    int GetCalls() const { return calls; }

private:
    static inline std::vector<std::pair<std::string, uint32_t>> entries;
    static inline std::atomic<int> calls{0};
};

// Replaces the network clock: time moves only when the test advances it.
class FakeClock {
public:
    FakeClock() {
        ticks = 1000000000ull;
        NetworkClock::SetTickFunction([]() -> uint64_t { return ticks.load(); });
    }
    ~FakeClock() { NetworkClock::SetTickFunction(nullptr); }
    void Advance(float seconds) { ticks += uint64_t(double(seconds) * 1e9); }

private:
    static inline std::atomic<uint64_t> ticks{0};
};

// Replaces the log limiters' clock: each one starts an hour past the real
// clock and past the previous one (so past any line an earlier test or case let
// out), and moves only when the test advances it.
class LimiterClock {
public:
    LimiterClock() {
        ticks = std::max<uint64_t>(ticks.load(), EngineCore::Timer::GetTickCount()) + 3600 * EngineCore::LogLimiter::kSecond;
        EngineCore::LogLimiter::SetTickSource([]() -> uint64_t { return ticks.load(); });
    }
    ~LimiterClock() { EngineCore::LogLimiter::SetTickSource(nullptr); }
    LimiterClock(const LimiterClock&) = delete;
    LimiterClock& operator=(const LimiterClock&) = delete;
    void Advance(float seconds) { ticks += uint64_t(double(seconds) * 1e9); }

private:
    static inline std::atomic<uint64_t> ticks{0};
};

}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
