// NetworkHost: what the network code asks of the machine: its host name, its own
// IPv4 addresses and the lookup of peer names.
//
// Both questions go through replaceable functions (atomic pointers, so workers
// may resolve while a test swaps them), so tests answer them without touching the
// machine's networks. The defaults are thread-safe: gethostname, getifaddrs and
// getaddrinfo (IPv4 only). Addresses are IPv4 in host byte order
// (127.0.0.1 is 0x7F000001).
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class NetworkHost {
public:
    // Fills the machine's host name and its IPv4 addresses, in the system's order;
    // false when the host name is unknown.
    using AddressSource = bool (*)(EngineCore::String* hostName,
                                   EngineCore::Array<uint32_t>* addresses);
    // Looks a name up; true and its first IPv4 address when it resolves.
    using Resolver = bool (*)(const char* name, uint32_t* address);

    // Null restores the system's answers.
    static void SetAddressSource(AddressSource source);
    static void SetResolver(Resolver resolver);

    // The machine's host name and addresses from the current address source.
    static bool GetHostAddresses(EngineCore::String* hostName, EngineCore::Array<uint32_t>* addresses);

    // A dotted IPv4 text ("a.b.c.d", four decimal parts) as an address, without
    // any lookup; false for anything else.
    static bool ParseDottedAddress(const char* text, uint32_t* address);
    // A dotted address is taken as it is; any other name goes to the resolver.
    static bool Resolve(const char* name, uint32_t* address);
    // "a.b.c.d" of an address.
    static EngineCore::String FormatAddress(uint32_t address);

    // The address this machine announces to peers: the last private address
    // (10/8, 172.16/12, 192.168.0/24 or 192.168.1/24) of the machine's list,
    // else the host name, else empty when the host name is unknown.
    static EngineCore::String GetCurrentIP();

private:
    NetworkHost() = delete;
    static bool SystemAddressSource(EngineCore::String* hostName, EngineCore::Array<uint32_t>* addresses);
    static bool SystemResolver(const char* name, uint32_t* address);

    static std::atomic<AddressSource> pAddressSource;
    static std::atomic<Resolver> pResolver;
};

}  // namespace ClientCore
}  // namespace Tarvex
