#include "ClientCore/Network/BINConnections.h"

#include "ClientCore/Network/NetworkGameManager.h"

namespace Tarvex {
namespace ClientCore {

uint32_t BINConnections::AllocateUserID(const NetworkGameManager* gameManager) {
    // Bounded: at most one pass over every identifier in use.
    for (;;) {
        const uint32_t id = iNextUserID;
        iNextUserID = iNextUserID >= 0xFFFFFFFEu ? kFirstUserID : iNextUserID + 1;
        if (gameManager && (id == gameManager->GetLocalUserID() || gameManager->GetGameUser(id))) continue;
        if (IsUserConnected(id, nullptr)) continue;
        return id;
    }
}

}  // namespace ClientCore
}  // namespace Tarvex
