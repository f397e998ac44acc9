// Kernel::NetworkInfos: the network state that the host's networking publishes
// for the scripts: the known servers and their sessions, the network status, the
// current server and session with their status, the ping delays and the player
// environment's address. Created empty by Kernel::Init and destroyed by
// Kernel::Shutdown; written on the main thread by the host's network update and
// read by the network, server and session script packages.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

struct Kernel::SessionInfos {
    String sName;
    uint32_t iUserCount = 0;
};
template <>
struct IsRelocatable<Kernel::SessionInfos> : std::true_type {};

struct Kernel::ServerInfos {
    String sName;
    // Sessions by session identifier.
    IntegerHashTable<Kernel::SessionInfos, kMemTagDefault> oSessions;
};
template <>
struct IsRelocatable<Kernel::ServerInfos> : std::true_type {};

struct Kernel::NetworkInfos {
    enum Status : uint32_t { kStatusNone = 0, kStatusPending = 1, kStatusAuthenticated = 2, kStatusSearchFinished = 3 };
    enum ConnectionStatus : uint32_t { kConnectionNone = 0, kConnectionPending = 1, kConnectionConnected = 2 };

    // Known servers by the CRC-32 of their names.
    IntegerHashTable<Kernel::ServerInfos, kMemTagDefault> oServers;
    uint32_t iNetworkStatus = kStatusNone;
    uint32_t iCurrentServer = 0;  // a key of oServers, 0 for none
    uint32_t iCurrentServerStatus = kConnectionNone;
    float fCurrentPingDelay = 0.0f;
    float fAveragePingDelay = 0.0f;
    uint32_t iCurrentSession = 0;  // 0 for none
    uint32_t iCurrentSessionStatus = kConnectionNone;
    String sPlayerEnvironmentURL;
    uint8_t iPlayerEnvironmentMethod = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
