// Loopback helpers shared by the network benchmarks: a server thread that
// serves one large HTTP response, a plain client socket connected to it, the
// floor of a download handed to the main thread once a frame, and a server
// thread that streams the same bytes to one client until stopped.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TarvexBench {

// A socket listening on 127.0.0.1 at a port the system chose (0 when it could
// not listen); the socket is the caller's to close.
inline int ListenOnLoopback(uint16_t& port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    port = 0;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(listener, 4) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    return listener;
}

// Serves one response of the given size to the first connection, then stops.
class OneShotServer {
public:
    explicit OneShotServer(size_t bytes) : iBytes(bytes) {
        iListener = ListenOnLoopback(iPort);
        oThread = std::thread([this] { Serve(); });
    }
    ~OneShotServer() {
        oThread.join();
        close(iListener);
    }
    OneShotServer(const OneShotServer&) = delete;
    OneShotServer& operator=(const OneShotServer&) = delete;
    uint16_t GetPort() const { return iPort; }

private:
    void Serve() {
        const int client = accept4(iListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::string request;
        char piece[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(client, piece, sizeof(piece), 0);
            if (n <= 0) break;
            request.append(piece, size_t(n));
        }
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(iBytes) + "\r\n\r\n";
        send(client, head.data(), head.size(), MSG_NOSIGNAL);
        static std::vector<char> block(256 * 1024, 'x');
        for (size_t sent = 0; sent < iBytes;) {
            const ssize_t n = send(client, block.data(), std::min(block.size(), iBytes - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        close(client);
    }
    size_t iBytes;
    int iListener = -1;
    uint16_t iPort = 0;
    std::thread oThread;
};

// A blocking socket connected to 127.0.0.1:port that has sent a GET for path,
// or -1 when the connection fails.
inline int ConnectAndRequest(uint16_t port, const char* path) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(s);
        return -1;
    }
    const std::string request = std::string("GET ") + path + " HTTP/1.0\r\n\r\n";
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    return s;
}

// The three blocks a framed receive moves bytes through, as large as the HTTP
// manager's hold limit; made once and reused, as the manager's pool keeps them.
struct FrameBlocks {
    static constexpr size_t kHold = 24u << 20;
    std::vector<char> receiving = std::vector<char>(kHold), shared = std::vector<char>(kHold),
                      taken = std::vector<char>(kHold);
};

// Receives what socket `s` sends until it closes, on a thread that fills a
// block (a blocking recv, no poll) and hands it over whenever the calling
// thread has taken the last one, as the HTTP manager's worker does; the calling
// thread takes what is there once a frame, passes it to `take(bytes, size)` and
// sleeps `frame` between frames. What arrives between two frames waits in
// memory. Answers the bytes taken.
template <typename Take>
uint64_t FramedReceive(int s, std::chrono::microseconds frame, FrameBlocks& blocks, Take take) {
    constexpr size_t kHold = FrameBlocks::kHold;
    std::mutex mutex;
    std::condition_variable roomMade;
    size_t receivingSize = 0, sharedSize = 0;
    bool ended = false;
    std::thread receiver([&] {
        std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
        for (;;) {
            ssize_t n = 1;  // a full block receives nothing until it is handed over
            if (receivingSize < kHold) {
                n = s < 0 ? 0 : recv(s, blocks.receiving.data() + receivingSize, kHold - receivingSize, 0);
                if (n > 0) receivingSize += size_t(n);
            }
            lock.lock();
            // A full block, and the last bytes, wait until the shared one is free.
            if (receivingSize == kHold || n <= 0) roomMade.wait(lock, [&] { return sharedSize == 0; });
            if (sharedSize == 0 && receivingSize) {
                std::swap(blocks.receiving, blocks.shared);
                sharedSize = receivingSize;
                receivingSize = 0;
            }
            if (n <= 0) ended = true;
            lock.unlock();
            if (n <= 0) return;
        }
    });
    uint64_t total = 0;
    for (bool done = false; !done;) {
        size_t size = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::swap(blocks.shared, blocks.taken);
            size = sharedSize;
            sharedSize = 0;
            done = ended;
        }
        roomMade.notify_one();
        if (size) take(blocks.taken.data(), size);
        total += size;
        if (!done && frame.count()) std::this_thread::sleep_for(frame);
    }
    receiver.join();
    return total;
}

// Writes `chunk` over and over to the first connection, as fast as it reads,
// until destroyed; what the client sends is read and dropped.
class StreamingServer {
public:
    explicit StreamingServer(std::vector<uint8_t> chunk) : aChunk(std::move(chunk)) {
        iListener = ListenOnLoopback(iPort);
        oThread = std::thread([this] { Serve(); });
    }
    ~StreamingServer() {
        bStop = true;
        oThread.join();
        close(iListener);
    }
    StreamingServer(const StreamingServer&) = delete;
    StreamingServer& operator=(const StreamingServer&) = delete;
    uint16_t GetPort() const { return iPort; }
    // The serving thread's processor time so far, in seconds (the sending
    // side's share of what a side of a row costs the machine).
    double GetCPUSeconds() {
        clockid_t clock;
        timespec now{};
        if (pthread_getcpuclockid(oThread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0) return 0;
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

private:
    void Serve() {
        pollfd listener{iListener, POLLIN, 0};
        while (!bStop && poll(&listener, 1, 10) == 0) {
        }
        if (bStop) return;
        const int client = accept4(iListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        size_t offset = 0;
        while (!bStop) {
            pollfd entry{client, POLLIN | POLLOUT, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
            if (entry.revents & POLLIN) {
                char sink[4096];
                if (recv(client, sink, sizeof(sink), MSG_DONTWAIT) == 0) break;
            }
            if (!(entry.revents & POLLOUT)) continue;
            const ssize_t n = send(client, aChunk.data() + offset, aChunk.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) offset = (offset + size_t(n)) % aChunk.size();
        }
        close(client);
    }
    std::vector<uint8_t> aChunk;
    int iListener = -1;
    uint16_t iPort = 0;
    std::atomic<bool> bStop{false};
    std::thread oThread;
};

}  // namespace TarvexBench
