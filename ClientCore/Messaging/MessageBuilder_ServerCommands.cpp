// The system messages' builder: one "S" frame per command, its payload read
// from the game manager, the network infos and the connection manager.
#include <cstring>

#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/NetworkGameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;

namespace {

// Builds outgoing system frames at the end of the caller's buffer. BuildServerMessage_BIN chooses
// the payload by command, and AddFrame writes it behind a header carrying the user and the code.
// Joins and leaves sent by a client are followed by a registration frame. AddRegister's payload
// depends on the side: a client sends its game ID, which ServerRegister compares, and a server
// sends the session list and user that ClientRegister reads.
constexpr char kDefaultSession[] = "Default";  // 7 letters and the zero: 8 bytes
// ClientRegister looks for this byte behind the sessions, so it has to equal the mark tested
// there.
constexpr uint8_t kCommandUserMark = 'U';

void AddU32(Buffer& out, uint32_t value) {
    uint8_t bytes[4];
    BINFrame::WriteU32(bytes, value);
    out.AddData(4, bytes);
}

// Room for header and payload is reserved together first, so a header is not written when its
// payload has no room. The code travels in the header's target field, where ProcessSystem reads
// it.
bool AddFrame(Buffer& out, uint32_t user, uint32_t code, const Buffer& payload) {
    if (!out.Reserve(out.GetSize() + BINFrame::kHeaderSize + payload.GetSize())) return false;
    BINFrame::WriteHeader(out, BINFrame::kKindSystem, payload.GetSize(), user, code);
    return out.AddData(payload.GetSize(), payload.GetData());
}

// The name of the kernel's current session on its current server; null when
// either is missing or the name is empty.
const EngineCore::String* CurrentSessionName(const NetworkManager& networkManager) {
    EngineCore::Kernel::NetworkInfos* infos = networkManager.GetKernelNetworkInfos();
    if (!infos || infos->iCurrentServer == 0 || infos->iCurrentSession == 0) return nullptr;
    EngineCore::Kernel::ServerInfos* server = infos->oServers.GetValue(infos->iCurrentServer);
    EngineCore::Kernel::SessionInfos* session = server ? server->oSessions.GetValue(infos->iCurrentSession) : nullptr;
    return session && !session->sName.IsEmpty() ? &session->sName : nullptr;
}

bool AddRegister(Buffer& out, NetworkGameManager& gameManager, const BINConnections& connections, uint32_t user) {
    Buffer payload;
    if (connections.IsServer()) {
        // One session, then the mark and the user: 4 + 4 + 8 + 4 + 1 + 4 = 25 bytes. The order has
        // to match ClientRegister's reads.
        AddU32(payload, 1);
        AddU32(payload, sizeof(kDefaultSession));
        payload.AddData(sizeof(kDefaultSession), kDefaultSession);
        AddU32(payload, gameManager.GetGameUserCount());
        payload.AddData(1, &kCommandUserMark);
        AddU32(payload, user);
    } else {
        AddU32(payload, gameManager.GetGameID());
    }
    return AddFrame(out, user, MessageBuilder::kRegister, payload);
}

}  // namespace

// False means a missing manager or buffer. True does not promise a frame: a join without a session
// name, an unknown code or a failed append also return it.
bool MessageBuilder::BuildServerMessage_BIN(NetworkGameManager* gameManager, uint32_t user, uint32_t code,
                                            Buffer* out) {
    NetworkManager* networkManager = gameManager ? gameManager->GetNetworkManager() : nullptr;
    BINConnections* connections = networkManager ? networkManager->GetBINConnections() : nullptr;
    if (!connections || !out) return false;
    // A server relays joins and leaves without a registration behind them: its
    // registration answer would otherwise reach every client.
    const bool trailingRegister = !connections->IsServer();
    Buffer payload;
    switch (code) {
        case kJoinSession: {
            const EngineCore::String* name = CurrentSessionName(*networkManager);
            if (!name) return true;
            // The closing zero is sent and counted: a name of 7 letters has length 8.
            const uint32_t length = name->GetCharCount() + 1;
            AddU32(payload, gameManager->GetGameID());
            AddU32(payload, length);
            payload.AddData(length, name->GetBuffer());
            // Without its join frame, the registration is not sent either.
            if (!AddFrame(*out, user, code, payload)) return true;
            if (trailingRegister) AddRegister(*out, *gameManager, *connections, user);
            return true;
        }
        case kLeaveSession:
            if (AddFrame(*out, user, code, payload) && trailingRegister)
                AddRegister(*out, *gameManager, *connections, user);
            return true;
        case kRegister:
            AddRegister(*out, *gameManager, *connections, user);
            return true;
        case kSceneChanged: {
            uint32_t scene = 0;
            // The local player's scene comes from the game manager directly, other users' from
            // their stored entry. An unknown user is sent with scene 0.
            if (user == gameManager->GetLocalUserID()) {
                scene = gameManager->GetCurrentPlayerSceneID();
            } else if (const NetworkGameUser* gameUser = gameManager->GetGameUser(user)) {
                scene = gameUser->GetSceneID();
            }
            AddU32(payload, scene);
            AddFrame(*out, user, code, payload);
            return true;
        }
        case kSoundDiffusionList: {
            EngineCore::Array<uint32_t> users;
            if (!gameManager->GetLocalSoundDiffusionList(users)) return true;
            // The server reads the count at offset 4, so this word has to stay in front. Three
            // users make 4 + 4 + 12 = 20 bytes.
            AddU32(payload, 0);
            AddU32(payload, users.GetCount());
            for (uint32_t id : users) AddU32(payload, id);
            AddFrame(*out, user, code, payload);
            return true;
        }
        case kKeepAlive:
            // Restarted only for the local user's own keep-alive: ClientHandle takes the ping from
            // this timer when the answer comes.
            if (user == gameManager->GetLocalUserID()) connections->RestartKeepAliveTimer();
            AddFrame(*out, user, code, payload);
            return true;
        case kSceneLeft:
        case kKeepAliveAnswer:
            // The payload is empty; the receiver of a scene left sets scene 0 by itself.
            AddFrame(*out, user, code, payload);
            return true;
        default:
            return true;  // nothing to build (ServerReset is only received)
    }
}

}  // namespace ClientCore
}  // namespace Tarvex
