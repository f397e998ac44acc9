// The LAN server search, on the connection manager's worker: every host of
// each private /24 network of the machine is tried at once on the port, sent a
// keep-alive, and recorded as a server when it answers anything. Waits last
// until every socket has settled (connected, failed or answered) or the wait
// is over, so a quick refusal never cuts short the wait for a slower server.
// A server goes on serving its connections between the search's steps, so its
// peers are not left waiting and it answers the search's own keep-alive: its
// own session is listed like any other host's. Results go to the main thread
// on the hand-over list.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/NetworkHost.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/QVBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::String;

namespace {

constexpr uint32_t kFirstHost = 1;
constexpr uint32_t kLastHost = 246;
constexpr uint32_t kSkippedHost = 127;
constexpr int32_t kStepMilliseconds = 50;
// The search's own wait per step while a server serves between steps (its
// pass waits on its sockets too).
constexpr int32_t kServingStepMilliseconds = 10;

bool PrivateNetworks(uint32_t address, uint32_t* network, uint32_t* first, uint32_t* last) {
    const uint32_t base = address & 0xFFFFFF00u;
    const bool isPrivate = (address >> 24) == 10 || (address & 0xFFF00000u) == 0xAC100000u ||
                           base == 0xC0A80000u || base == 0xC0A80100u;
    if (!isPrivate) return false;
    *network = base;
    *first = kFirstHost;
    *last = kLastHost;
    return true;
}

struct Host {
    int socket;
    uint32_t address;
    bool settled;
};

void CloseAll(std::vector<Host>& hosts) {
    for (Host& host : hosts)
        if (host.socket != -1) {
            close(host.socket);
            host.socket = -1;
        }
}

// The host's name by reverse lookup, else its address text.
String HostName(uint32_t address, const String& text) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof(peer), name, sizeof(name), nullptr, 0,
                    NI_NAMEREQD) == 0)
        return String(name);
    return text;
}

}  // namespace

std::atomic<QVBINConnectionManager::LANRangeRule> QVBINConnectionManager::pLANRangeRule{nullptr};
std::atomic<float> QVBINConnectionManager::fLANConnectWait{15.0f};
std::atomic<float> QVBINConnectionManager::fLANAnswerWait{30.0f};
std::atomic<float> QVBINConnectionManager::fLANPause{1.0f};

void QVBINConnectionManager::SetLANRangeRule(LANRangeRule rule) { pLANRangeRule.store(rule); }

void QVBINConnectionManager::SetLANSearchWaits(float connectSeconds, float answerSeconds, float pauseSeconds) {
    fLANConnectWait.store(connectSeconds);
    fLANAnswerWait.store(answerSeconds);
    fLANPause.store(pauseSeconds);
}

void QVBINConnectionManager::RunLANSearch(int32_t port) {
    const LANRangeRule rule = pLANRangeRule.load() ? pLANRangeRule.load() : &PrivateNetworks;
    // A server's pass between the steps; one that asks the worker to end is
    // not run again here (the loop after the search sees it too).
    bool serving = IsServer();
    const auto serve = [&] {
        if (serving && !ServiceConnections()) serving = false;
    };
    const auto step = [&] { return serving ? kServingStepMilliseconds : kStepMilliseconds; };
    String hostName;
    EngineCore::Array<uint32_t> addresses;
    if (port > 0 && port <= 0xFFFF && NetworkHost::GetHostAddresses(&hostName, &addresses)) {
        // The keep-alive about user 0 that every host is sent.
        Buffer keepAlive;
        BINFrame::WriteHeader(keepAlive, BINFrame::kKindSystem, 0, 0, MessageBuilder::kKeepAlive);
        for (uint32_t address : addresses) {
            uint32_t network = 0, first = 0, last = 0;
            if (address == 0xFFFFFFFFu || !rule(address, &network, &first, &last)) continue;
            if (IsStopRequested()) break;
            std::vector<Host> hosts;
            for (uint32_t number = first; number <= last && number <= 255; ++number) {
                if (number == kSkippedHost) continue;
                const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (s < 0) continue;
                sockaddr_in peer{};
                peer.sin_family = AF_INET;
                peer.sin_port = htons(uint16_t(port));
                peer.sin_addr.s_addr = htonl(network | number);
                if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0 && errno != EINPROGRESS) {
                    close(s);
                    continue;
                }
                hosts.push_back({s, network | number, false});
            }
            // Connections: until each has connected or failed, or the wait is over.
            const uint64_t start = NetworkClock::GetTickCount();
            std::vector<pollfd> entries;
            std::vector<Host*> waiting;
            for (;;) {
                entries.clear();
                waiting.clear();
                for (Host& host : hosts)
                    if (host.socket != -1 && !host.settled) {
                        entries.push_back({host.socket, POLLOUT, 0});
                        waiting.push_back(&host);
                    }
                if (entries.empty() || IsStopRequested() ||
                    NetworkClock::GetSecondsSince(start) > fLANConnectWait.load())
                    break;
                serve();
                if (poll(entries.data(), nfds_t(entries.size()), step()) <= 0) continue;
                for (size_t k = 0; k < entries.size(); ++k) {
                    if (!entries[k].revents) continue;
                    Host& host = *waiting[k];
                    int error = 0;
                    socklen_t size = sizeof(error);
                    host.settled = true;
                    if (getsockopt(host.socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0 ||
                        send(host.socket, keepAlive.GetData(), keepAlive.GetSize(), MSG_NOSIGNAL) !=
                            ssize_t(keepAlive.GetSize())) {
                        close(host.socket);
                        host.socket = -1;
                    }
                }
            }
            // Hosts still connecting when the wait ended are given up.
            uint32_t contacted = 0;
            for (Host& host : hosts) {
                if (host.socket != -1 && !host.settled) {
                    close(host.socket);
                    host.socket = -1;
                }
                if (host.socket != -1) {
                    host.settled = false;  // now: waiting for an answer
                    ++contacted;
                }
            }
            if (contacted) {
                const uint64_t pauseStart = NetworkClock::GetTickCount();
                while (!IsStopRequested() && NetworkClock::GetSecondsSince(pauseStart) < fLANPause.load()) {
                    serve();
                    EngineCore::Thread::Sleep(10);
                }
                const uint64_t answerStart = NetworkClock::GetTickCount();
                for (;;) {
                    entries.clear();
                    waiting.clear();
                    for (Host& host : hosts)
                        if (host.socket != -1 && !host.settled) {
                            entries.push_back({host.socket, POLLIN, 0});
                            waiting.push_back(&host);
                        }
                    if (entries.empty() || IsStopRequested() ||
                        NetworkClock::GetSecondsSince(answerStart) > fLANAnswerWait.load())
                        break;
                    serve();
                    if (poll(entries.data(), nfds_t(entries.size()), step()) <= 0) continue;
                    for (size_t k = 0; k < entries.size(); ++k) {
                        if (!entries[k].revents) continue;
                        Host& host = *waiting[k];
                        host.settled = true;
                        int bytes = 0;
                        if (ioctl(host.socket, FIONREAD, &bytes) != 0 || bytes <= 0) continue;  // closed
                        InfosUpdate found;
                        found.eKind = InfosUpdate::kServerFound;
                        found.sAddress = NetworkHost::FormatAddress(host.address);
                        found.sName = HostName(host.address, found.sAddress);
                        found.iID = EngineCore::Crc32::Compute(found.sAddress.GetBuffer());
                        found.iPort = port;
                        Hand(std::move(found));
                    }
                }
            }
            CloseAll(hosts);
            InfosUpdate finished;
            finished.eKind = InfosUpdate::kSearchStatus;
            finished.iStatus = NetworkManager::NetworkInfos::kStatusSearchFinished;
            Hand(std::move(finished));
        }
    }
    // Nothing scanned: the pending status falls back to none (a finished
    // search has already moved it on).
    InfosUpdate none;
    none.eKind = InfosUpdate::kSearchStatus;
    none.iStatus = NetworkManager::NetworkInfos::kStatusNone;
    Hand(std::move(none));
}

}  // namespace ClientCore
}  // namespace Tarvex
