// Loopback helpers shared by the download benchmarks: a server thread that
// serves one large HTTP response, and a plain client socket connected to it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace TarvexBench {

// Serves one response of the given size to the first connection, then stops.
class OneShotServer {
public:
    explicit OneShotServer(size_t bytes) : iBytes(bytes) {
        iListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(iListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(iListener, 4) == 0 &&
            getsockname(iListener, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            iPort = ntohs(address.sin_port);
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

}  // namespace TarvexBench
