// The system messages' handling on the main thread, for a client and for a
// server. Every read stays inside its frame's payload; on a server a peer's
// connection only speaks for the user it is bound to. A peer can repeat a
// refused message as often as it likes: each kind of refusal logs at most a
// line a second, with the count of the others.
#include <cstring>

#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/NetworkGameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Log;
using EngineCore::String;

namespace {

// Handles the system frames received on a connection. ProcessSystem cuts complete frames from the
// queue, copies each payload, asks SenderAllowed whether the connection may speak for the named
// user, and passes the frame to ServerHandle or ClientHandle. A Context carries the managers, the
// connection and the local user through the handlers. A successful registration leaves its user in
// the Context's result, which ProcessSystem returns and which also tells ServerRegister that the
// batch already made a user.
constexpr uint32_t kNoResult = 0xFFFFFFFFu;
// Stands before the user number in a registration answer. An answer without it only lists
// sessions.
constexpr uint8_t kUserMark = 'U';

// The managers are references because ProcessSystem has ruled out null; the connection may still
// be null and is tested where it is used.
struct Context {
    NetworkManager& network;
    NetworkGameManager& game;
    BINConnections& connections;
    QVBINRequest* from;
    uint32_t own;
    uint32_t result = kNoResult;
};

// A view that owns nothing: it is valid for one frame, until ProcessSystem refills the copy behind
// it.
struct Payload {
    const uint8_t* data;
    uint32_t size;
    bool Read(uint32_t offset, uint32_t& value) const {
        // The offset is tested first, since size - offset would wrap for one past the end. With
        // size 6 and offset 3, three bytes are left and the read fails, leaving value as it was.
        if (offset > size || size - offset < 4) return false;
        value = BINFrame::ReadU32(data + offset);
        return true;
    }
};

// Why a message is refused; each reason has a log limiter of its own, so a
// flood of one kind still lets another kind show.
enum Refusal : uint8_t {
    kRefusedSessionCount,
    kRefusedSessionName,
    kRefusedSession,
    kRefusedUser,
    kRefusedNoRegistration,
    kRefusedSize,
    kRefusedAnotherGame,
    kRefusedCount,
    kRefusedUnregistered,
    kRefusedForged,
    kRefusedTwice,
    kRefusedNoUser,
    // Has to stay last: it is the number of reasons and sizes the texts and the limiters.
    kRefusalKinds
};

// In the order of Refusal, which indexes it. A new reason without its text here would leave a null
// pointer for the log's %s.
const char* const kRefusalText[kRefusalKinds] = {
    "session count", "session name", "session", "user", "no registration awaited", "size", "another game",
    "count", "unregistered connection", "forged sender", "registered already", "no user yet",
};

// Returns nothing so that a handler can log and leave in one statement. The limiters are static,
// so all connections share the one of each reason.
void Refuse(Refusal why, uint32_t code, uint32_t user, const QVBINRequest* from) {
    static EngineCore::LogLimiter limiters[kRefusalKinds];
    limiters[why].WarningF(Log::kNetwork, "System message %u about user %u refused (%s) on the connection of user %u.",
                           unsigned(code), unsigned(user), kRefusalText[why], unsigned(from ? from->GetUser() : 0));
}

// Null when no server is chosen (ID 0) or the chosen ID is not in the table.
NetworkManager::ServerInfos* CurrentServer(NetworkManager& network) {
    NetworkManager::NetworkInfos* infos = network.GetNetworkInfos();
    if (!infos || infos->iCurrentServer == 0) return nullptr;
    return infos->oServers.GetValue(infos->iCurrentServer);
}

// ---- Client ----

struct SessionEntry {
    String name;
    uint32_t users;
};

// Reads a session count, then per session a name length, a name and a user count, then optionally
// the mark and a user. A payload of 4 bytes or less gives no sessions and no user, yet still
// empties the current server's list and updates the statuses.
void ClientRegister(Context& c, uint32_t user, const Payload& payload) {
    // Read the whole answer first: a malformed one changes nothing.
    EngineCore::Array<SessionEntry> sessions;
    bool hasUser = false;
    uint32_t given = 0;
    if (payload.size > 4) {
        uint32_t count = 0, position = 4;
        payload.Read(0, count);
        // A session takes at least 9 bytes: 4 for the length, 1 for the name's zero, 4 for the
        // users. A 25-byte answer allows (25 - 4) / 9 = 2 sessions. Dividing avoids the overflow
        // that count * 9 could have.
        if (count > (payload.size - 4) / 9) return Refuse(kRefusedSessionCount, MessageBuilder::kRegister, user, c.from);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = 0, users = 0;
            // Once the length has been read, at least 4 bytes follow position, so the subtraction
            // cannot wrap.
            if (!payload.Read(position, length) || length > payload.size - position - 4)
                return Refuse(kRefusedSessionName, MessageBuilder::kRegister, user, c.from);
            const char* name = reinterpret_cast<const char*>(payload.data + position + 4);
            // The sent length counts the closing zero: "Default" arrives with 8 and is kept as 7
            // characters. Without a zero, the name ends at the sent length.
            const uint32_t nameLength = uint32_t(strnlen(name, length));
            position += 4 + length;
            if (!payload.Read(position, users)) return Refuse(kRefusedSession, MessageBuilder::kRegister, user, c.from);
            position += 4;
            SessionEntry entry;
            entry.name.AddData(nameLength, name);
            entry.users = users;
            sessions.Add(std::move(entry));
        }
        if (position < payload.size && payload.data[position] == kUserMark) {
            if (!payload.Read(position + 1, given)) return Refuse(kRefusedUser, MessageBuilder::kRegister, user, c.from);
            hasUser = true;
        }
    }
    QVBINRequest* buffer = c.connections.GetClientBufferRequest();
    // A user is taken only while a registration is awaited; otherwise a stray answer would replace
    // the local user in mid-session.
    if (hasUser && !(buffer && buffer->IsAwaitingRegistration()))
        return Refuse(kRefusedNoRegistration, MessageBuilder::kRegister, user, c.from);

    NetworkManager::NetworkInfos* infos = c.network.GetNetworkInfos();
    if (NetworkManager::ServerInfos* server = CurrentServer(c.network)) {
        server->oSessions.RemoveAll();
        for (const SessionEntry& entry : sessions) {
            const uint32_t id = EngineCore::Crc32::Compute(entry.name.GetCharCount(), entry.name.GetBuffer());
            // Sessions are keyed by the CRC of their name, so of two with the same name the first
            // one stays.
            if (server->oSessions.GetValue(id) || !server->oSessions.AddEmpty(id)) continue;
            NetworkManager::SessionInfos* session = server->oSessions.GetValue(id);
            session->sName = entry.name;
            session->iUserCount = entry.users;
        }
    }
    if (infos) {
        const uint32_t connected = NetworkManager::NetworkInfos::kConnectionConnected;
        // The statuses follow the chosen IDs: with a server chosen but no session, the server
        // shows as connected and the session as 0.
        infos->iCurrentServerStatus = infos->iCurrentServer ? connected : 0u;
        infos->iCurrentSessionStatus = infos->iCurrentSession ? connected : 0u;
    }
    if (!hasUser) return;
    // Cleared at once, so a second answer that carries a user is refused above.
    buffer->SetAwaitingRegistration(false);
    c.game.SetLocalUserID(user);
    buffer->SetUser(user);
    // The voice connection has to carry the new user as well as the message connection.
    if (QVBINRequest* stream = c.connections.GetClientStreamRequest()) stream->SetUser(user);
    c.game.ResetCurrentSaveFolder();
    // The header's user became the local user; the one behind the mark becomes the default player.
    // AddRegister writes the same number in both places.
    c.game.SetDefaultPlayerID(given);
    c.game.AddNewGameUser(given, 0);
    c.result = user;
}

// A scene message about an unknown user adds that user, so it need not come after the join.
void SetUserScene(NetworkGameManager& game, uint32_t user, uint32_t scene) {
    if (NetworkGameUser* gameUser = game.GetGameUser(user))
        gameUser->SetSceneID(scene);
    else
        game.AddNewGameUser(user, scene);
}

void ClientHandle(Context& c, uint32_t code, uint32_t user, const Payload& payload) {
    NetworkManager::NetworkInfos* infos = c.network.GetNetworkInfos();
    const bool self = user == c.own;
    switch (code) {
        case MessageBuilder::kJoinSession:
            if (!self) {
                c.game.AddNewGameUser(user, 0);
            } else {
                if (infos) infos->iCurrentSessionStatus = NetworkManager::NetworkInfos::kConnectionConnected;
                QVBINRequest* buffer = c.connections.GetClientBufferRequest();
                // The server adds a joining user with scene 0, so a player already in a scene
                // announces it now.
                if (buffer && c.game.GetCurrentPlayerSceneID() != 0)
                    buffer->SendSystemMessage(MessageBuilder::kSceneChanged);
            }
            return;
        case MessageBuilder::kLeaveSession:
            // User 0 is no one: a client without a user yet (not registered) is
            // in no session, and a leave about it would close every connection.
            if (user == 0) return Refuse(kRefusedNoUser, code, user, c.from);
            if (!self) {
                c.game.RemoveGameUser(user);
            } else {
                if (infos) infos->iCurrentSessionStatus = NetworkManager::NetworkInfos::kConnectionNone;
                c.connections.SetHost(String(), 0xFFFF);
            }
            return;
        case MessageBuilder::kRegister:
            ClientRegister(c, user, payload);
            return;
        case MessageBuilder::kSceneChanged:
        case MessageBuilder::kSceneLeft: {
            // The local player's scene is known here first hand; a message about it is ignored.
            if (self) return;
            uint32_t scene = 0;
            // Only a scene change has to carry a number. For a scene left, scene stays 0.
            if (code == MessageBuilder::kSceneChanged && !payload.Read(0, scene)) return Refuse(kRefusedSize, code, user, c.from);
            SetUserScene(c.game, user, scene);
            return;
        }
        case MessageBuilder::kKeepAlive:
            if (QVBINRequest* buffer = c.connections.GetClientBufferRequest())
                buffer->SendSystemMessage(MessageBuilder::kKeepAliveAnswer);
            return;
        case MessageBuilder::kKeepAliveAnswer:
            if (NetworkManager::ServerInfos* server = CurrentServer(c.network)) {
                server->fPingDelay = c.connections.GetKeepAliveSeconds();
                // Half the old average and half the new delay: 0.10 s followed by a delay of 0.30
                // s gives 0.20 s, so older delays fade quickly.
                server->fAveragePingDelay = (server->fAveragePingDelay + server->fPingDelay) * 0.5f;
            }
            return;
        case MessageBuilder::kServerReset:
            // Only the statuses fall back; the chosen server and session IDs are kept.
            if (infos) {
                infos->iCurrentServerStatus = NetworkManager::NetworkInfos::kConnectionNone;
                infos->iCurrentSessionStatus = NetworkManager::NetworkInfos::kConnectionNone;
            }
            return;
        default:
            return;  // SoundDiffusionList and unknown codes
    }
}

// ---- Server ----

void ServerRegister(Context& c, uint32_t user, const Payload& payload) {
    uint32_t gameID = 0;
    if (!payload.Read(0, gameID)) return Refuse(kRefusedSize, MessageBuilder::kRegister, user, c.from);
    if (gameID != c.game.GetGameID()) return Refuse(kRefusedAnotherGame, MessageBuilder::kRegister, user, c.from);
    // For a peer that is already bound, SenderAllowed has let through only its own number, so the
    // checks on claims below are for unbound connections.
    const bool bound = c.from && c.from->GetUser() != 0;
    // A connection stands for one user: a peer's registrations after the first
    // one of a batch (the connection is bound once the batch is done) make no other.
    if (!bound && c.result != kNoResult && c.from && c.from->IsSocketBacked())
        return Refuse(kRefusedTwice, MessageBuilder::kRegister, user, c.from);
    // A peer may ask for a number, for instance 7, and keeps it if it is free. It may not take the
    // server's own, one connected elsewhere, or 0xFFFFFFFF, which as a result would read as no
    // registration.
    if (!bound && user != 0 &&
        (user == kNoResult || user == c.own || c.connections.IsUserConnected(user, c.from))) {
        static EngineCore::LogLimiter claims;
        claims.WarningF(Log::kNetwork, "Registration claiming user %u, which another connection holds, refused.",
                        unsigned(user));
        // The claim is dropped, not the registration: the peer gets a newly allocated number like
        // one that asked with 0.
        user = 0;
    }
    if (user == 0) user = c.connections.AllocateUserID(&c.game);
    // Past the game manager's cap on users (which logs it) the peer stays unregistered.
    if (!c.game.GetGameUser(user) && !c.game.AddNewGameUser(user, 0)) return;
    // Set only once the game user exists, so a refused registration returns no user to the caller.
    c.result = user;
}

void ServerHandle(Context& c, uint32_t code, uint32_t user, const Payload& payload) {
    const bool self = user == c.own;
    switch (code) {
        case MessageBuilder::kJoinSession: {
            if (!self) c.game.AddNewGameUser(user, 0);
            c.connections.BroadcastSystemMessage(code, user, c.own);
            if (QVBINRequest* joined = c.connections.GetBufferRequestForUser(user)) {
                // The newcomer learns the scene of the server's own user first, then that of the
                // users in the game manager's list, from which it is not left out itself.
                joined->SendSystemMessage(MessageBuilder::kSceneChanged, c.own);
                for (uint32_t i = 0; i < c.game.GetGameUserCount(); ++i)
                    if (const NetworkGameUser* other = c.game.GetGameUserAt(i))
                        joined->SendSystemMessage(MessageBuilder::kSceneChanged, other->GetUserID());
            }
            return;
        }
        case MessageBuilder::kLeaveSession:
            // The server's own user stays in the game manager, but its leave is still announced.
            if (!self) c.game.RemoveGameUser(user);
            c.connections.BroadcastSystemMessage(code, user, c.own);
            return;
        case MessageBuilder::kRegister:
            ServerRegister(c, user, payload);
            return;
        case MessageBuilder::kSceneChanged:
        case MessageBuilder::kSceneLeft:
            if (!self) {
                uint32_t scene = 0;
                if (code == MessageBuilder::kSceneChanged && !payload.Read(0, scene))
                    return Refuse(kRefusedSize, code, user, c.from);
                SetUserScene(c.game, user, scene);
            }
            // The broadcast is given no scene, only the code and the user, so the new scene has to
            // be stored before it.
            c.connections.BroadcastSystemMessage(code, user, c.own);
            return;
        case MessageBuilder::kSoundDiffusionList: {
            NetworkGameUser* gameUser = self ? nullptr : c.game.GetGameUser(user);
            if (!gameUser || !gameUser->HasGamePlayer()) return;
            uint32_t count = 0;
            // The count stands at offset 4, with the users from offset 8. A successful read proves
            // at least 8 bytes, so size - 8 cannot wrap; a payload of 20 bytes allows (20 - 8) / 4
            // = 3 users.
            if (!payload.Read(4, count) || count > (payload.size - 8) / 4) return Refuse(kRefusedCount, code, user, c.from);
            // Emptied only after the count is accepted: a refused list leaves the old one in
            // place, while a count of 0 clears it.
            gameUser->EmptySoundDiffusionList();
            for (uint32_t i = 0; i < count; ++i)
                gameUser->AddUserToSoundDiffusionList(BINFrame::ReadU32(payload.data + 8 + 4 * i));
            return;
        }
        case MessageBuilder::kKeepAlive:
        case MessageBuilder::kKeepAliveAnswer:
            // A peer not registered yet (a LAN search) is answered where it asked.
            if (QVBINRequest* connection = c.from && c.from->IsSocketBacked() && c.from->GetUser() == 0
                                               ? c.from
                                               : c.connections.GetBufferRequestForUser(user)) {
                connection->ResetIdleTimeOut();
                // An answer is not answered in turn, or the two sides would go on forever.
                if (code == MessageBuilder::kKeepAlive) connection->SendSystemMessage(MessageBuilder::kKeepAliveAnswer);
            }
            return;
        default:
            return;  // ServerReset and unknown codes
    }
}

// Whether a server takes the frame from this connection: a peer's connection
// speaks only for its bound user, and only registers before it is bound.
bool SenderAllowed(const Context& c, uint32_t code, uint32_t user) {
    // Clients, and frames that did not come over a socket, are not checked.
    if (!c.connections.IsServer() || !c.from || !c.from->IsSocketBacked()) return true;
    const uint32_t bound = c.from->GetUser();
    if (bound == 0) {
        // Before it is bound, a connection can register or send a keep-alive; a join, for
        // instance, is refused.
        if (code == MessageBuilder::kRegister || code == MessageBuilder::kKeepAlive) return true;
        Refuse(kRefusedUnregistered, code, user, c.from);
        return false;
    }
    // On a connection bound to user 7, a message about user 9 counts as forged, whatever its code.
    if (user == bound) return true;
    Refuse(kRefusedForged, code, user, c.from);
    return false;
}

}  // namespace

// Returns the user of the last registration that succeeded in this call, or -1. An incomplete
// frame stays queued.
int32_t MessageBuilder::ProcessSystem(CommandBuffer* queue, NetworkManager* networkManager, QVBINRequest* from) {
    if (!queue || !networkManager) return -1;
    NetworkGameManager* gameManager = networkManager->GetGameManager();
    BINConnections* connections = networkManager->GetBINConnections();
    if (!gameManager || !connections) return -1;
    Context c{*networkManager, *gameManager, *connections, from, gameManager->GetLocalUserID()};
    Buffer& bytes = queue->GetBuffer();
    // Only what is queued now: messages that handlers queue on this same
    // connection wait for the next call.
    const uint32_t end = bytes.GetSize();
    // Limited to the end, since end - position would wrap if the read position lay beyond it.
    uint32_t position = queue->GetReadPosition() < end ? queue->GetReadPosition() : end;
    Buffer payloadCopy;
    while (end - position > BINFrame::kMagicSize) {
        // The data pointer is fetched anew on each pass: a handler that queues here may have moved
        // the bytes.
        const uint32_t magic = BINFrame::FindMagic(bytes.GetData(), end, position);
        if (magic == Buffer::kNotFound) {
            position = end - (BINFrame::kMagicSize - 1);
            break;
        }
        position = magic;
        if (end - magic < BINFrame::kHeaderSize) break;
        const BINFrame::Header header = BINFrame::ReadHeader(bytes.GetData() + magic);
        if (header.length > end - magic - BINFrame::kHeaderSize) break;
        // Moved on before the checks, so a skipped or refused frame is consumed too.
        position = magic + BINFrame::kHeaderSize + header.length;
        if (header.kind != BINFrame::kKindSystem) continue;
        // The handlers may queue on this connection: they read a copy.
        payloadCopy.SetDataSize(0);
        if (!payloadCopy.AddData(header.length, bytes.GetData() + magic + BINFrame::kHeaderSize)) continue;
        if (!SenderAllowed(c, header.target, header.user)) continue;
        const Payload payload{payloadCopy.GetData(), payloadCopy.GetSize()};
        if (connections->IsServer())
            ServerHandle(c, header.target, header.user, payload);
        else
            ClientHandle(c, header.target, header.user, payload);
        // A registration may just have changed the local user, and the next frame of the batch has
        // to be compared with the new one.
        c.own = gameManager->GetLocalUserID();
    }
    // The position does not pass the end taken at the start, so messages queued meanwhile survive.
    // What is left starts at the front, hence the read position of 0.
    bytes.RemoveLeft(position);
    queue->SetReadPosition(0);
    return c.result == kNoResult ? -1 : int32_t(c.result);
}

}  // namespace ClientCore
}  // namespace Tarvex
