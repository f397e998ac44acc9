/*
 * Answers which addresses this machine has and which IPv4 address a peer name stands for. A lookup
 * loads its function pointer once, then calls the replacement if one is set, else the system
 * function at the end. Dotted names are parsed first and so skip the resolver. Addresses go from
 * network to host byte order as they leave the socket structures, so the shifts and masks in
 * FormatAddress and GetCurrentIP work on plain numbers.
 */
#include "ClientCore/Network/NetworkHost.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace Tarvex {
namespace ClientCore {

using EngineCore::Array;
using EngineCore::String;

std::atomic<NetworkHost::AddressSource> NetworkHost::pAddressSource{nullptr};
std::atomic<NetworkHost::Resolver> NetworkHost::pResolver{nullptr};

void NetworkHost::SetAddressSource(AddressSource source) {
    pAddressSource.store(source, std::memory_order_release);
}

void NetworkHost::SetResolver(Resolver resolver) { pResolver.store(resolver, std::memory_order_release); }

bool NetworkHost::ParseDottedAddress(const char* text, uint32_t* address) {
    if (!text || !*text) return false;
    in_addr parsed;
    // inet_pton takes exactly four decimal parts, unlike inet_addr's short forms,
    // and gives 255.255.255.255 like any other address.
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    if (address) *address = ntohl(parsed.s_addr);
    return true;
}

bool NetworkHost::Resolve(const char* name, uint32_t* address) {
    if (!name || !*name) return false;
    if (ParseDottedAddress(name, address)) return true;
    const Resolver resolver = pResolver.load(std::memory_order_acquire);
    // The resolver writes to a local, so it gets a valid pointer even when the caller passes null,
    // and a failed lookup leaves the caller's value alone.
    uint32_t found = 0;
    if (!(resolver ? resolver(name, &found) : SystemResolver(name, &found))) return false;
    if (address) *address = found;
    return true;
}

String NetworkHost::FormatAddress(uint32_t address) {
    String text;
    text.Format("%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                address & 0xFFu);
    return text;
}

bool NetworkHost::GetHostAddresses(String* hostName, Array<uint32_t>* addresses) {
    const AddressSource source = pAddressSource.load(std::memory_order_acquire);
    return source ? source(hostName, addresses) : SystemAddressSource(hostName, addresses);
}

String NetworkHost::GetCurrentIP() {
    String hostName;
    Array<uint32_t> addresses;
    const AddressSource source = pAddressSource.load(std::memory_order_acquire);
    if (!(source ? source(&hostName, &addresses) : SystemAddressSource(&hostName, &addresses)) ||
        hostName.IsEmpty())
        return String();

    String result = hostName;
    for (uint32_t address : addresses) {
        if (address == 0xFFFFFFFFu) continue;
        const bool isPrivate = (address >> 24) == 10 ||                 // 10.0.0.0/8
                               (address & 0xFFF00000u) == 0xAC100000u ||  // 172.16.0.0/12
                               (address & 0xFFFFFF00u) == 0xC0A80000u ||  // 192.168.0.0/24
                               (address & 0xFFFFFF00u) == 0xC0A80100u;    // 192.168.1.0/24
        if (isPrivate) result = FormatAddress(address);
    }
    return result;
}

bool NetworkHost::SystemAddressSource(String* hostName, Array<uint32_t>* addresses) {
    char name[256];
    if (gethostname(name, sizeof(name) - 1) != 0) return false;
    // gethostname may leave a truncated name without its ending zero, so the last byte is set
    // here.
    name[sizeof(name) - 1] = 0;
    *hostName = name;
    // The interfaces' own addresses: resolving the host name usually gives only a
    // loopback alias on Linux.
    ifaddrs* list = nullptr;
    // The name alone still counts as success; GetCurrentIP then falls back on it.
    if (getifaddrs(&list) != 0) return true;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in in;
        std::memcpy(&in, entry->ifa_addr, sizeof(in));
        addresses->Add(ntohl(in.sin_addr.s_addr));
    }
    freeifaddrs(list);
    return true;
}

bool NetworkHost::SystemResolver(const char* name, uint32_t* address) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    // With one socket type given, getaddrinfo doesn't repeat each address for stream, datagram and
    // raw sockets.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* answer = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &answer) != 0 || !answer) return false;
    bool found = false;
    for (const addrinfo* entry = answer; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
        sockaddr_in in;
        std::memcpy(&in, entry->ai_addr, sizeof(in));
        *address = ntohl(in.sin_addr.s_addr);
        found = true;
        // The first IPv4 entry wins; leaving by break lets the list be freed below.
        break;
    }
    freeaddrinfo(answer);
    return found;
}

}  // namespace ClientCore
}  // namespace Tarvex
