// Doubles of the multiplayer tests: a game manager and game users that record
// what the protocol does to them, and a connection manager holding real
// connections (local ones, whose sends land in their own queues and can be
// read back) that records its broadcasts, relays and host changes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Network/BINConnections.h"
#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/NetworkGameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/KernelGame.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {

using Bytes = std::vector<uint8_t>;

// Appends v least significant byte first whatever the host's byte order, so 0x01020304 goes in as
// 04 03 02 01.
inline void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Lays out magic, kind, payload length, user and target, then the payload: 4 + 1 + 4 + 4 + 4 = 17
// bytes come before the payload. The length field counts the payload alone, so MakeFrame('S', 6,
// 1, U32s({9})) carries length 4 and is 21 bytes long.
inline Bytes MakeFrame(uint8_t kind, uint32_t user, uint32_t target, const Bytes& payload = {}) {
    // The magic is read at each call, so a frame built before a BINFrame::SetMagic call keeps the
    // earlier one.
    Bytes f(BINFrame::GetMagic(), BINFrame::GetMagic() + 4);
    f.push_back(kind);
    PutU32(f, uint32_t(payload.size()));
    PutU32(f, user);
    PutU32(f, target);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

inline Bytes U32s(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) PutU32(b, v);
    return b;
}

inline Bytes VoiceFrame(uint32_t user, uint32_t dataSize, uint8_t fill = 0x11) {
    // The payload opens with two words, the byte count and then 8000 in the low half with 1 in the
    // high half (0x00011F40), and dataSize fill bytes follow. A dataSize of 4 therefore makes a
    // 12-byte payload.
    Bytes p = U32s({dataSize, (8000u) | (1u << 16)});
    p.insert(p.end(), dataSize, fill);
    return MakeFrame('N', user, 0, p);
}

// Owns a copy of its payload, so a decoded frame stays valid after the queue it came from changes
// or goes away.
struct DecodedFrame {
    char kind;
    uint32_t user, target;
    Bytes payload;
    bool operator==(const DecodedFrame& o) const {
        return kind == o.kind && user == o.user && target == o.target && payload == o.payload;
    }
};

// The frames of a byte run, in order (whole frames only).
inline std::vector<DecodedFrame> Decode(const uint8_t* data, uint32_t size) {
    std::vector<DecodedFrame> frames;
    uint32_t p = 0;
    // The unsigned size - p cannot wrap: p grows only by a frame already found to fit, so it never
    // passes size.
    while (size - p >= BINFrame::kHeaderSize) {
        const BINFrame::Header h = BINFrame::ReadHeader(data + p);
        // The length is compared with what is left instead of being added to p, since a huge
        // length could wrap the sum. With 3 bytes behind a header that announces 10, 3 < 10 ends
        // the run and the cut frame is left out.
        if (size - p - BINFrame::kHeaderSize < h.length) break;
        const uint8_t* payload = data + p + BINFrame::kHeaderSize;
        frames.push_back({char(h.kind), h.user, h.target, Bytes(payload, payload + h.length)});
        p += BINFrame::kHeaderSize + h.length;
    }
    return frames;
}
inline std::vector<DecodedFrame> Decode(const EngineCore::Buffer& b) { return Decode(b.GetData(), b.GetSize()); }

// (code, user) of each system frame.
inline std::vector<std::pair<uint32_t, uint32_t>> Codes(const EngineCore::Buffer& b) {
    // A system frame carries its code in the target field, so the pair is target first:
    // MakeFrame('S', 6, 1) is listed as {1, 6}. Frames of other kinds are skipped and the order is
    // kept.
    std::vector<std::pair<uint32_t, uint32_t>> codes;
    for (const DecodedFrame& f : Decode(b))
        if (f.kind == 'S') codes.push_back({f.target, f.user});
    return codes;
}

// A game with a message queue and nothing else (reference counted: Release it).
class QueueGame : public EngineCore::KernelGame, public EngineCore::AIGameContext {
public:
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }
    // Reports success without doing any work, so running a frame leaves `messages` as it was.
    bool RunOneFrame() override { return true; }
    void UpdateFrameTimer() override {}
    EngineCore::KernelGamePlayer* GetDefaultPlayer() const override { return nullptr; }
    EngineCore::Scene* GetCurrentPlayerScene() const override { return nullptr; }
    bool HasOverlayMovieName() const override { return false; }
    EngineCore::KernelMovie* GetOverlayMovie() const override { return nullptr; }
    // The game is its own AI context, so code that goes from the game to its context and on to the
    // message manager ends at the `messages` member a test can inspect.
    EngineCore::AIGameContext* GetAIGameContext() override { return this; }
    EngineCore::AIStack* GetAIStack() override { return nullptr; }
    EngineCore::MessageManager* GetMessageManager() override { return &messages; }
    EngineCore::AIController* GetActiveObjectAIController(uint32_t, uint32_t) override { return nullptr; }
    EngineCore::AIController* GetUserAIController(uint32_t) override { return nullptr; }
    bool GetLocalUserInScene(uint32_t, uint32_t&) override { return false; }
    EngineCore::MessageManager messages;
};

class RecordingGameUser : public NetworkGameUser {
public:
    RecordingGameUser(uint32_t id, uint32_t scene, bool player) : iID(id), iScene(scene), bPlayer(player) {}
    uint32_t GetUserID() const override { return iID; }
    uint32_t GetSceneID() const override { return iScene; }
    void SetSceneID(uint32_t scene) override { iScene = scene; }
    bool HasGamePlayer() const override { return bPlayer; }
    uint32_t GetSoundDiffusionCount() const override { return uint32_t(diffusion.size()); }
    // The index is not checked: i must be below GetSoundDiffusionCount().
    uint32_t GetSoundDiffusionUserAt(uint32_t i) const override { return diffusion[i]; }
    void EmptySoundDiffusionList() override { diffusion.clear(); }
    void AddUserToSoundDiffusionList(uint32_t id) override {
        // Adding an id twice keeps one entry, and the list stays in the order of first addition.
        if (std::find(diffusion.begin(), diffusion.end(), id) == diffusion.end()) diffusion.push_back(id);
    }
    // Copies the bytes, because data belongs to the caller and may not outlive the call. An empty
    // packet leaves no record, so audio.size() counts only packets that had sound.
    void AddAudioStream(const uint8_t* data, uint32_t size, uint16_t frequency, uint8_t channels) override {
        if (size) audio.push_back({Bytes(data, data + size), frequency, channels});
    }

    struct Packet {
        Bytes data;
        uint16_t frequency;
        uint8_t channels;
    };
    uint32_t iID, iScene;
    bool bPlayer;
    std::vector<uint32_t> diffusion;
    std::vector<Packet> audio;
};

class RecordingGameManager : public NetworkGameManager {
public:
    // The network manager is borrowed and must outlive this double; MultiplayerSide passes the
    // address of its own member.
    explicit RecordingGameManager(NetworkManager* network) : pNetwork(network) {}
    NetworkManager* GetNetworkManager() const override { return pNetwork; }
    uint32_t GetLocalUserID() const override { return iLocal; }
    void SetLocalUserID(uint32_t id) override { iLocal = id; }
    uint32_t GetGameID() const override { return iGameID; }
    uint32_t GetGameUserCount() const override { return uint32_t(users.size()); }
    NetworkGameUser* GetGameUserAt(uint32_t i) const override { return users[i].get(); }
    NetworkGameUser* GetGameUser(uint32_t id) const override { return Find(id); }
    bool AddNewGameUser(uint32_t id, uint32_t scene) override {
        // Logged before the lookup, so `added` shows repeated additions too, while `users` keeps
        // one entry per id and a known user only changes scene. A new user gets a game player
        // unless it is the local one, so iLocal has to be set first: with iLocal 6, adding 6 gives
        // bPlayer false and adding 7 gives true.
        added.push_back({id, scene});
        if (RecordingGameUser* user = Find(id))
            user->SetSceneID(scene);
        else
            users.push_back(std::make_unique<RecordingGameUser>(id, scene, id != iLocal));
        return true;
    }
    void RemoveGameUser(uint32_t id) override {
        // Logged even if nobody has this id. Erasing destroys the user, so pointers obtained
        // earlier from Find or GetGameUser for it are no longer valid.
        removed.push_back(id);
        users.erase(std::remove_if(users.begin(), users.end(), [id](const auto& u) { return u->iID == id; }),
                    users.end());
    }
    EngineCore::KernelGame* GetGame() const override { return pGame; }
    uint32_t GetCurrentPlayerSceneID() const override { return iCurrentScene; }
    void SetDefaultPlayerID(uint32_t id) override { defaultPlayerIDs.push_back(id); }
    // Without a local player it returns false and leaves out untouched; otherwise it appends to
    // out without emptying it first.
    bool GetLocalSoundDiffusionList(EngineCore::Array<uint32_t>& out) const override {
        if (!bLocalPlayer) return false;
        for (uint32_t id : localDiffusion) out.Add(id);
        return true;
    }
    void ResetCurrentSaveFolder() override { ++iSaveFolderResets; }
    const EngineCore::String& GetCurrentSaveFolder() const override { return sSaveFolder; }
    int32_t GetEnvironmentTransferMode() const override { return iTransferMode; }
    void SetEnvironmentTransferMode(int32_t mode) override { iTransferMode = mode; }
    EngineCore::XMLObject* GetXMLObject() override { return &xml; }

    // Linear search by id; an unknown id gives null, which AddNewGameUser relies on to tell a new
    // user from a known one.
    RecordingGameUser* Find(uint32_t id) const {
        for (const auto& u : users)
            if (u->iID == id) return u.get();
        return nullptr;
    }

    NetworkManager* pNetwork;
    // Borrowed and null by default; a test that sets a QueueGame here still has to release it.
    EngineCore::KernelGame* pGame = nullptr;
    uint32_t iLocal = 0, iGameID = 77, iCurrentScene = 0;
    bool bLocalPlayer = false;
    std::vector<uint32_t> localDiffusion;
    // Held by pointer so that a user keeps its address while the vector grows.
    std::vector<std::unique_ptr<RecordingGameUser>> users;
    std::vector<std::pair<uint32_t, uint32_t>> added;
    std::vector<uint32_t> removed, defaultPlayerIDs;
    int iSaveFolderResets = 0;
    int32_t iTransferMode = 0;
    EngineCore::String sSaveFolder;
    EngineCore::XMLObject xml;
};

// Connections held by the double: the two client connections first, then
// peers. The client connections and the peers made with AddPeer are local
// connections (unless asked otherwise), so what is sent on them can be read
// back from their system and stream queues.
class RecordingConnections : public BINConnections {
public:
    RecordingConnections(NetworkManager* network, bool server) : bServer(server) {
        buffer = std::make_unique<QVBINRequest>(false);
        stream = std::make_unique<QVBINRequest>(false);
        stream->SetStream(true);
        for (QVBINRequest* r : {buffer.get(), stream.get()}) {
            r->SetOwner(network);
            r->SetServerRole(server);
        }
    }
    ~RecordingConnections() override {
        // No goodbye from connections that have no socket anyway.
        for (auto& p : peers) p->SetOwner(nullptr);
        buffer->SetOwner(nullptr);
        stream->SetOwner(nullptr);
    }
    // The double keeps ownership and returns a plain pointer, which stays valid as more peers are
    // added. Peers take the server role even when the double itself plays a client, and sender
    // checking is switched on only for those backed by a socket.
    QVBINRequest* AddPeer(uint32_t user, bool isStream = false, bool socketBacked = false) {
        peers.push_back(std::make_unique<QVBINRequest>(socketBacked));
        QVBINRequest* r = peers.back().get();
        // Takes the owner from the client connection, so each peer reports to the same network
        // manager.
        r->SetOwner(buffer->GetOwner());
        r->SetUser(user);
        r->SetStream(isStream);
        r->SetServerRole(true);
        r->SetCheckSender(socketBacked);
        return r;
    }

    bool IsServer() const override { return bServer; }
    QVBINRequest* GetClientBufferRequest() const override { return buffer.get(); }
    QVBINRequest* GetClientStreamRequest() const override { return stream.get(); }
    QVBINRequest* GetBufferRequestForUser(uint32_t id) override {
        // A client has one connection for everything, so the id is ignored. A server searches by
        // id and may return null.
        if (!bServer) return buffer.get();
        for (QVBINRequest* r : All())
            if (!r->IsStream() && r->GetUser() == id) return r;
        return nullptr;
    }
    QVBINRequest* GetStreamRequestForUser(uint32_t id) override {
        if (!bServer) return stream.get();
        for (QVBINRequest* r : All())
            if (r->IsStream() && r->GetUser() == id) return r;
        // Second pass: a user without a stream connection is served by the first connection of any
        // kind it has, so null means that the user has none at all.
        for (QVBINRequest* r : All())
            if (r->GetUser() == id) return r;
        return nullptr;
    }
    // Passing a connection as except asks whether the user is still present through another one;
    // null leaves none out.
    bool IsUserConnected(uint32_t id, const QVBINRequest* except) const override {
        for (QVBINRequest* r : All())
            if (r != except && r->GetUser() == id) return true;
        return false;
    }
    // A stream may join a user only if that user already has a buffered connection from the same
    // peer address and no other stream. The connection being bound is skipped so that it cannot
    // count for or against itself.
    bool CanBindStream(const QVBINRequest* connection, uint32_t id) const override {
        bool buffered = false;
        for (QVBINRequest* r : All()) {
            if (r == connection || r->GetUser() != id) continue;
            // Returns at once, so an existing stream refuses the binding even when a matching
            // buffered connection was found before it.
            if (r->IsStream()) return false;
            buffered = buffered || r->GetPeerAddress() == connection->GetPeerAddress();
        }
        return buffered;
    }
    // Only records the call: nothing is put on the peers' queues, so tests look for broadcasts in
    // `broadcasts`.
    void BroadcastSystemMessage(uint32_t code, uint32_t about, uint32_t except) override {
        broadcasts.push_back({code, about, except});
    }
    // Records the request without connecting, so hosts.size() tells how many times a connection
    // was asked for.
    void SetHost(const EngineCore::String& host, uint16_t port) override {
        hosts.push_back({host.GetBuffer(), port});
    }
    void RestartKeepAliveTimer() override { iKeepAliveStart = NetworkClock::GetTickCount(); }
    float GetKeepAliveSeconds() const override { return NetworkClock::GetSecondsSince(iKeepAliveStart); }
    void RelayToUser(uint32_t user, const uint8_t* frame, uint32_t size) override {
        relays.push_back({user, Bytes(frame, frame + size)});
    }
    // Shares `relays` with RelayToUser, but the id stored here is the sender, whereas there it is
    // the recipient.
    void BroadcastAIMessages(uint32_t sender, const uint8_t* frame, uint32_t size) override {
        relays.push_back({sender, Bytes(frame, frame + size)});
    }

    // The order matters because the lookups above return their first match: buffer, stream, then
    // peers as they were added.
    std::vector<QVBINRequest*> All() const {
        std::vector<QVBINRequest*> all{buffer.get(), stream.get()};
        for (const auto& p : peers) all.push_back(p.get());
        return all;
    }

    struct Broadcast {
        uint32_t code, about, except;
        bool operator==(const Broadcast& o) const { return code == o.code && about == o.about && except == o.except; }
    };
    bool bServer;
    std::unique_ptr<QVBINRequest> buffer, stream;
    std::vector<std::unique_ptr<QVBINRequest>> peers;
    std::vector<Broadcast> broadcasts;
    std::vector<std::pair<std::string, uint16_t>> hosts;
    std::vector<std::pair<uint32_t, Bytes>> relays;
    // Until the first RestartKeepAliveTimer the elapsed time is measured from tick 0.
    uint64_t iKeepAliveStart = 0;
};

// One side of a game: its network manager, game manager double and connections.
struct MultiplayerSide {
    // Declaration order matters: game and connections are built with the address of network, and
    // being destroyed in reverse order they go before it.
    NetworkManager network;
    RecordingGameManager game{&network};
    RecordingConnections connections;
    // The own id goes to the game manager and to both client connections, so that lookups by user
    // agree on who the local side is.
    MultiplayerSide(bool server, uint32_t own) : connections(&network, server) {
        game.iLocal = own;
        network.SetGameManager(&game);
        network.SetBINConnections(&connections);
        connections.buffer->SetUser(own);
        connections.stream->SetUser(own);
        connections.buffer->SetOwnUser(own);
    }
    ~MultiplayerSide() {
        // Both doubles are destroyed before network, so it has to let go of them here or it would
        // be left with pointers to dead objects.
        network.SetBINConnections(nullptr);
        network.SetGameManager(nullptr);
    }
    // Runs the system frames through ProcessSystem as if received on `from`.
    int32_t Receive(const Bytes& frames, QVBINRequest* from = nullptr);
};

}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex

#include "ClientCore/Messaging/MessageBuilder.h"

// Defined down here because it needs MessageBuilder. The queue lives for this one call, so bytes
// that ProcessSystem leaves unread are dropped and a frame split over two calls is not joined. The
// result is ProcessSystem's own.
inline int32_t Tarvex::ClientCore::Testing::MultiplayerSide::Receive(const Bytes& frames, QVBINRequest* from) {
    EngineCore::CommandBuffer queue;
    queue.GetBuffer().AddData(uint32_t(frames.size()), frames.data());
    return MessageBuilder::ProcessSystem(&queue, &network, from);
}
