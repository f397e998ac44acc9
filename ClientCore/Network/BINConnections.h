// BINConnections: what the multiplayer messages need of the connection manager
// that owns the protocol's connections: its role, its client connections, the
// connections of a server's users, its broadcasts and relays (BINFrameRouter),
// its keep-alive timer, and the identifiers a server hands out.
//
// Threads: the lookups hand out connections the manager may drop on its worker;
// callers use them only while they hold the manager's list lock, as the
// per-frame processing (which runs under it) does. The relays and broadcasts
// may be called from either thread. The identifier counter is main-thread state.
#pragma once

#include <cstdint>

#include "ClientCore/Messaging/BINFrame.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class NetworkGameManager;
class QVBINRequest;

class BINConnections : public BINFrameRouter {
public:
    static constexpr uint32_t kFirstUserID = 5;

    virtual bool IsServer() const = 0;
    // The client's buffer (AI and system) and stream (voice) connections; on a
    // server, the local connections of its own user.
    virtual QVBINRequest* GetClientBufferRequest() const = 0;
    virtual QVBINRequest* GetClientStreamRequest() const = 0;
    // Client: the client connection whatever the user. Server: the user's buffer
    // connection, or for voice its stream connection failing that any of its
    // connections; null when it has none.
    virtual QVBINRequest* GetBufferRequestForUser(uint32_t userID) = 0;
    virtual QVBINRequest* GetStreamRequestForUser(uint32_t userID) = 0;
    // Whether a live connection other than `except` speaks for the user.
    virtual bool IsUserConnected(uint32_t userID, const QVBINRequest* except) const = 0;
    // Whether a new connection may carry the user's voice: the user has a
    // buffer connection from the connection's address and no stream connection.
    virtual bool CanBindStream(const QVBINRequest* connection, uint32_t userID) const = 0;

    // Sends the system message `code` about `aboutUser` to every buffer
    // connection except those of `exceptUser`.
    virtual void BroadcastSystemMessage(uint32_t code, uint32_t aboutUser, uint32_t exceptUser) = 0;
    // Points the client at a server; the empty host closes everything.
    virtual void SetHost(const EngineCore::String& host, uint16_t port) = 0;

    // Time since the last KeepAlive about the local user: the ping's start.
    virtual void RestartKeepAliveTimer() = 0;
    virtual float GetKeepAliveSeconds() const = 0;

    // A server's new user identifier: counts up from 5, skipping the local
    // user, known game users and users held by a connection; wraps before 0.
    uint32_t AllocateUserID(const NetworkGameManager* gameManager);
    // A new server session starts counting at 5 again.
    void ResetUserIDs() { iNextUserID = kFirstUserID; }

private:
    uint32_t iNextUserID = kFirstUserID;
};

}  // namespace ClientCore
}  // namespace Tarvex
