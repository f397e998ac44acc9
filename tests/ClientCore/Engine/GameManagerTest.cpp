// The game manager: host event records, the two host queues, the game
// identifier and saves folder, the routing of outgoing AI messages and the
// scene-changed message.
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"
#include "tests/ClientCore/Network/MultiplayerTestSupport.h"
#include "tests/ClientCore/Network/NetworkTestSupport.h"
#include "tests/Support/GrowthRatio.h"
#include "tests/Support/ThreadStopwatch.h"

#include <algorithm>
#include <cstring>

#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::AIMessageRecord;
using EngineCore::CommandBuffer;
using EngineCore::Kernel;
using EngineCore::MessageManager;

// The three helpers here build one host event argument each. `type` tells the manager which member
// of `value` to read, so the two must be set together.
GameManager::EventArgument Number(float v) {
    GameManager::EventArgument a;
    a.type = GameManager::kArgumentNumber;
    a.value.number = v;
    return a;
}
// The callers pass literals or a string that outlives the call, so the text stays valid for as
// long as the argument is used.
GameManager::EventArgument Text(const char* v) {
    GameManager::EventArgument a;
    a.type = GameManager::kArgumentString;
    a.value.string = v;
    return a;
}
// Stored as exactly 1 or 0, the form in which the flag appears in the record's bytes.
GameManager::EventArgument Boolean(bool v) {
    GameManager::EventArgument a;
    a.type = GameManager::kArgumentBoolean;
    a.value.boolean = v ? 1 : 0;
    return a;
}

// Copies the queue's bytes from the start of its buffer, so a comparison does not depend on how
// far the queue has been read.
Bytes QueueBytes(const CommandBuffer& q) { return Bytes(q.GetBuffer().GetData(), q.GetBuffer().GetData() + q.GetSize()); }

// A record of `type` for `target` with the handler name as its one argument.
void AppendRecord(CommandBuffer& queue, uint8_t type, uint32_t target, const char* model, const char* handler) {
    // A string argument is a tag, a 32-bit length that counts the closing zero, and the text with
    // that zero. "onX" takes 1 + 4 + 4 = 9 bytes.
    Bytes args{AIMessageRecord::kTagString};
    PutU32(args, uint32_t(std::strlen(handler) + 1));
    args.insert(args.end(), handler, handler + std::strlen(handler) + 1);
    // The model's length goes in without its closing zero, here and in the Write call below.
    const uint32_t length = uint32_t(AIMessageRecord::ComputeLength(type, uint32_t(std::strlen(model)), uint32_t(args.size())));
    EngineCore::Buffer& b = queue.GetBuffer();
    const uint32_t start = b.GetSize();
    // The record's length does not count its own two bytes, so the hole at the end of the queue is
    // two bytes larger.
    b.InsertHoleAt(2 + length, start);
    // The data pointer is fetched after the hole is made, since growing the buffer may move it.
    // `start` is an offset and stays good.
    AIMessageRecord::Write(b.GetData() + start, length, type, target, 0, model, uint32_t(std::strlen(model)), 1,
                           args.data(), uint32_t(args.size()));
}

// Starts a client but no game: some tests need the manager before or without one, and the others
// call Attach with the name they want.
class GameManagerTest : public ClientEngineFixture {
protected:
    void SetUp() override {
        ClientEngineFixture::SetUp();
        client = Start();
        manager = client->GetGameManager();
    }
    void TearDown() override {
        // The manager is detached before the last reference held here goes, and a test that
        // stopped early may have left either pointer null.
        if (manager) manager->InitGame(nullptr, EngineCore::String());
        if (game) game->Release();
        ClientEngineFixture::TearDown();
    }
    // Overwrites `game` without releasing it. A test that attaches a second game must detach and
    // release the first one itself.
    EngineCore::Game* Attach(const char* name = "", const char* pack = "") {
        game = new EngineCore::Game();
        game->SetName(name);
        manager->InitGame(game, pack);
        return game;
    }
    ClientEngine* client = nullptr;
    GameManager* manager = nullptr;
    EngineCore::Game* game = nullptr;
};

TEST_F(GameManagerTest, AHostEventBecomesOneTypeSeventeenRecord) {
    const GameManager::EventArgument args[] = {Number(3.0f), Text("x"), Boolean(true)};
    ASSERT_TRUE(manager->AddAIMetaMessage("Bridge", "onPing", 3, args));
    // Written from the record layout: length, type, target (the local user 0),
    // the model name with its zero, the count (3 + the event name), arguments.
    Bytes expected{43, 0, 17};
    // The leading 43 counts what follows its own two bytes: type 1, target 4, model length 4,
    // model 7, count 1, event name 12, number 5, string 7 and boolean 2.
    PutU32(expected, 0);
    PutU32(expected, 7);
    for (char c : std::string("Bridge")) expected.push_back(uint8_t(c));
    expected.push_back(0);
    // Three arguments plus the event name, which travels as the first argument.
    expected.push_back(4);
    // Tag 9 marks a string. Its length of 7 is the six letters of "onPing" and the closing zero.
    expected.push_back(9);
    PutU32(expected, 7);
    for (char c : std::string("onPing")) expected.push_back(uint8_t(c));
    expected.push_back(0);
    // Tag 8 marks a number, followed by the float's four bytes as they lie in memory.
    expected.push_back(8);
    const float three = 3.0f;
    const uint8_t* f = reinterpret_cast<const uint8_t*>(&three);
    expected.insert(expected.end(), f, f + 4);
    expected.push_back(9);
    PutU32(expected, 2);
    expected.push_back('x');
    expected.push_back(0);
    // A boolean is its tag, 1, and one byte for the value, here also 1.
    expected.push_back(1);
    expected.push_back(1);
    EXPECT_EQ(QueueBytes(manager->GetExternalQueue(false)), expected);
}

TEST_F(GameManagerTest, BadHostEventsAreRefused) {
    // The event name takes one place in the one-byte count. 254 arguments make 255, which still
    // fits, while 255 would make 256.
    std::vector<GameManager::EventArgument> many(255, Number(1.0f));
    EXPECT_FALSE(manager->AddAIMetaMessage("M", "e", 255, many.data()));
    EXPECT_TRUE(manager->AddAIMetaMessage("M", "e", 254, many.data()));
    // Measured after the accepted event, as the baseline for the refusals that follow.
    const uint32_t size = manager->GetExternalQueue(false).GetSize();

    GameManager::EventArgument wrong = Number(1.0f);
    wrong.type = 4;
    EXPECT_FALSE(manager->AddAIMetaMessage("M", "e", 1, &wrong));
    // The record's length field has two bytes and ends at 65535, so 70000 characters cannot be
    // described.
    const std::string huge(70000, 'a');
    const GameManager::EventArgument big = Text(huge.c_str());
    EXPECT_FALSE(manager->AddAIMetaMessage("M", "e", 1, &big));
    EXPECT_EQ(manager->GetExternalQueue(false).GetSize(), size);  // nothing half-written
    // One line for each refused event: too many arguments, a wrong type and a text too long.
    EXPECT_EQ(log.CountContaining("Host event refused"), 3u);
}

TEST_F(GameManagerTest, HostQueuesDeliverInOrderWithinTwoFrames) {
    Attach("Queues");
    const MessageManager& messages = *game->GetMessageManager();
    // Attaching a game may already have queued messages, so growth is measured from here.
    const uint32_t before = messages.GetImmediateQueue().GetSize();
    const GameManager::EventArgument one = Number(1.0f), two = Number(2.0f);
    // An event added before one call reaches the game's immediate queue by the next call. "first"
    // goes in before call one and must be there after call two; "second" goes in before call two
    // and must be there after call three. The game runs no frame in between, so delivered records
    // stay in the queue and can be searched.
    ASSERT_TRUE(manager->AddAIMetaMessage("M", "first", 1, &one));
    EXPECT_TRUE(manager->ProcessExternalAIMessage());
    ASSERT_TRUE(manager->AddAIMetaMessage("M", "second", 1, &two));
    EXPECT_TRUE(manager->ProcessExternalAIMessage());
    const std::string afterTwo(reinterpret_cast<const char*>(messages.GetImmediateQueue().GetBuffer().GetData()),
                               messages.GetImmediateQueue().GetSize());
    EXPECT_NE(afterTwo.find("first"), std::string::npos);  // within two frames
    // "second" is still waiting in the manager, because the queues change roles at each call and
    // it was added one call later.
    EXPECT_EQ(afterTwo.find("second"), std::string::npos);
    EXPECT_TRUE(manager->ProcessExternalAIMessage());
    const std::string afterThree(reinterpret_cast<const char*>(messages.GetImmediateQueue().GetBuffer().GetData()),
                                 messages.GetImmediateQueue().GetSize());
    ASSERT_NE(afterThree.find("second"), std::string::npos);
    // Both are present, and the position in the buffer is the order of delivery.
    EXPECT_LT(afterThree.find("first"), afterThree.find("second"));
    EXPECT_GT(messages.GetImmediateQueue().GetSize(), before);

    manager->InitGame(nullptr, "");
    EXPECT_FALSE(manager->ProcessExternalAIMessage());  // without a game
}

TEST_F(GameManagerTest, GameIdentifierAndSavesFolder) {
    Attach("");
    // An empty name leaves the bare constant, the same one that is XORed into the checksum for
    // "Demo" below.
    EXPECT_EQ(manager->GetGameID(), 0x203Cu);
    const std::string work = SystemInfo::GetWorkDirectory().GetBuffer();
    // Without a name the saves folder has no subfolder for the game.
    EXPECT_EQ(std::string(manager->GetSavesFolder().GetBuffer()), work + ".saves");
    manager->InitGame(nullptr, "");
    game->Release();
    // Cleared so that TearDown cannot release the same game twice if the test stops before the
    // next Attach.
    game = nullptr;

    Attach("Demo", "http://host/Demo.qvk");
    char id[16];
    // Eight lower-case hex digits, padded with zeros: an identifier of 0x203c would give
    // "0000203c".
    snprintf(id, sizeof id, "%.8x", manager->GetGameID());
    EXPECT_EQ(manager->GetGameID(), (EngineCore::Crc32::Compute(4, "Demo") ^ 0x203Cu));
    EXPECT_EQ(std::string(manager->GetSavesFolder().GetBuffer()), work + ".saves/" + id);
    EXPECT_EQ(std::string(manager->GetCurrentSaveFolder().GetBuffer()), work + ".saves/" + id);
    EXPECT_EQ(game->GetDefaultPlayerID(), 0u);  // outside a session
}

TEST_F(GameManagerTest, RoutesOutgoingMessagesBySessionAndTarget) {
    NetworkManager& network = *client->GetNetworkManager();
    // As the session's server, the local connection relays what it is given
    // for others: the relays show the frames that left.
    RecordingConnections connections(&network, true);
    connections.buffer->SetRouter(&connections);
    // User 5 is the local user, both for this connection and for the manager below. The case with
    // target 5 is therefore a message to oneself.
    connections.buffer->SetOwnUser(5);
    // `connections` lives on the stack, so the original must be put back before the test returns.
    BINConnections* saved = network.GetBINConnections();
    network.SetBINConnections(&connections);
    Attach("Routing");
    manager->SetLocalUserID(5);
    Kernel::NetworkInfos& infos = *Kernel::GetInstance()->GetNetworkInfos();

    // `consumed` means that the manager read the queue to its end; otherwise the read position
    // stays at 0 and the record is left for the caller. The last case does both halves: a 'B'
    // frame leaves and the record still remains. The type 17 record for another user leaves as 'M'
    // and is used up.
    const struct {
        bool connected;
        uint8_t type;
        uint32_t target;
        bool consumed;
        char frame;  // 0: nothing sent
    } cases[] = {
        {false, 17, 7, false, 0},  {false, 34, 3, false, 0}, {true, 17, 5, false, 0},
        {true, 17, 7, true, 'M'},  {true, 34, 3, false, 'B'},
    };
    for (const auto& c : cases) {
        infos.iCurrentSessionStatus = c.connected ? 2 : 0;
        CommandBuffer queue;
        AppendRecord(queue, c.type, c.target, "M", "onX");
        // Emptied before the call under test, so the relays counted below belong to this case
        // alone.
        connections.relays.clear();
        const bool consumed = manager->SendAIMetaMessage(&queue);
        EXPECT_EQ(consumed, c.consumed) << int(c.type) << " " << c.target;
        EXPECT_EQ(queue.GetReadPosition(), c.consumed ? queue.GetSize() : 0u);
        if (c.frame) {
            // Fatal, because the next lines take the first relay without looking again.
            ASSERT_EQ(connections.relays.size(), 1u) << int(c.type);
            const std::vector<DecodedFrame> frames = Decode(connections.relays[0].second.data(),
                                                            uint32_t(connections.relays[0].second.size()));
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].kind, c.frame);
            EXPECT_EQ(frames[0].target, c.target);
        } else {
            EXPECT_TRUE(connections.relays.empty()) << int(c.type) << " " << c.target;
        }
    }
    infos.iCurrentSessionStatus = 0;
    network.SetBINConnections(saved);
}

TEST_F(GameManagerTest, SceneChangesAreAnnouncedWhileConnected) {
    NetworkManager& network = *client->GetNetworkManager();
    RecordingConnections connections(&network, false);
    BINConnections* saved = network.GetBINConnections();
    network.SetBINConnections(&connections);
    Attach("Scenes");
    EngineCore::GamePlayer* player = game->GetDefaultPlayer();
    ASSERT_NE(player, nullptr);
    Kernel::NetworkInfos& infos = *Kernel::GetInstance()->GetNetworkInfos();

    // The callback is static and gets the manager as its second argument, so the test can call it
    // directly without changing scenes.
    GameManager::GamePlayerPlayerSceneChanged(player, manager);  // not connected
    EXPECT_EQ(connections.buffer->GetSystemQueue().GetSize(), 0u);
    infos.iCurrentSessionStatus = 2;
    GameManager::GamePlayerPlayerSceneChanged(player, manager);  // no scene: 32
    // The same player is made remote for one call and then local again. Its owner's client is the
    // one to announce its scene.
    player->SetLocal(false);
    GameManager::GamePlayerPlayerSceneChanged(player, manager);  // remote: nothing
    player->SetLocal(true);
    std::vector<uint32_t> codes;
    for (const auto& c : Codes(connections.buffer->GetSystemQueue().GetBuffer())) codes.push_back(c.first);
    // Three calls were made and one message is queued, which shows that the unconnected and the
    // remote call added nothing.
    EXPECT_EQ(codes, std::vector<uint32_t>{32});
    infos.iCurrentSessionStatus = 0;
    network.SetBINConnections(saved);
}

TEST_F(GameManagerTest, UsersGetPlayersAndTheLocalUserSaysGoodbye) {
    NetworkManager& network = *client->GetNetworkManager();
    RecordingConnections connections(&network, false);
    BINConnections* saved = network.GetBINConnections();
    network.SetBINConnections(&connections);

    // The user is remembered with its scene, 4, although there is no game to hold a player yet.
    manager->AddNewGameUser(9, 4);  // no game yet: no player
    ASSERT_NE(manager->GetGameUser(9), nullptr);
    EXPECT_FALSE(manager->GetGameUser(9)->HasGamePlayer());
    Attach("Users");
    ASSERT_TRUE(manager->GetGameUser(9)->HasGamePlayer());  // made by InitGame
    EXPECT_FALSE(game->GetPlayer(9)->IsLocal());
    // The scene given before the game existed has been passed on to the new player.
    EXPECT_EQ(game->GetPlayer(9)->GetCurrentSceneID(), 4u);

    manager->SetLocalUserID(3);
    manager->AddNewGameUser(3, 0);
    // The local user gets no player of its own here, so removing it must leave the player count as
    // it was.
    EXPECT_FALSE(manager->GetGameUser(3)->HasGamePlayer());
    const uint32_t players = game->GetPlayerCount();
    manager->RemoveGameUser(3);
    EXPECT_EQ(game->GetPlayerCount(), players);  // no player destroyed
    std::vector<uint32_t> codes;
    for (const auto& c : Codes(connections.buffer->GetSystemQueue().GetBuffer())) codes.push_back(c.first);
    ASSERT_FALSE(codes.empty());
    // Code 2 is the first message queued, sent when the local user was removed.
    EXPECT_EQ(codes[0], 2u);

    manager->AddNewGameUser(11, 0);
    // Reset drops the users and their players and sets the local user back to 0, while the game
    // itself stays attached.
    manager->Reset(true);
    EXPECT_EQ(manager->GetGameUserCount(), 0u);
    EXPECT_EQ(game->GetPlayer(9), nullptr);
    EXPECT_EQ(manager->GetLocalUserID(), 0u);
    network.SetBINConnections(saved);
}

// A server that announces new users without end (JoinSession about each, as
// received by a client): the game holds the cap's users and players, one line
// a second says so with the count of the others, and the rest of the flood
// leaves the memory where the cap left it and the frame's work as it was.
TEST_F(GameManagerTest, AUserFloodEndsAtTheCap) {
    NetworkManager& network = *client->GetNetworkManager();
    RecordingConnections connections(&network, false);
    BINConnections* saved = network.GetBINConnections();
    network.SetBINConnections(&connections);
    Attach("Flood");
    manager->SetLocalUserID(3);
    const uint32_t cap = GameManager::kDefaultMaxGameUsers;
    EXPECT_EQ(manager->GetMaxGameUsers(), cap);
    // Lets the test move the log limiter's time by hand, so the count of held-back lines does not
    // depend on how fast the machine is.
    LimiterClock limiter;
    // Players that exist before any user joins, so that the later count can be given as this
    // number plus the cap.
    const uint32_t players = game->GetPlayerCount();
    // One network frame of the flood: `count` announcements from user `first` on.
    const Bytes join = MakeFrame(BINFrame::kKindSystem, 0, MessageBuilder::kJoinSession);
    // Each announcement is a copy of one ready-made frame with the user number written over it,
    // nine bytes from its start. The frames are handed straight to the message handling, so no
    // socket is involved.
    auto frame = [&](uint32_t first, uint32_t count) {
        CommandBuffer queue;
        EngineCore::Buffer& bytes = queue.GetBuffer();
        bytes.Reserve(count * uint32_t(join.size()));
        for (uint32_t user = first; user < first + count; ++user) {
            bytes.AddData(uint32_t(join.size()), join.data());
            // The position is worked out from the end of the buffer after the copy is added, so it
            // points into the newest frame.
            BINFrame::WriteU32(bytes.GetData() + bytes.GetSize() - join.size() + 9, user);
        }
        MessageBuilder::ProcessSystem(&queue, &network, connections.buffer.get());
    };
    // 40 frames of 5000 users each, numbered from 100 to 200099. The numbers start above 3, the
    // local user.
    constexpr uint32_t kFlood = 200000, kPerFrame = 5000, kFirst = 100;
    int64_t memoryAtCap = -1, mostMemory = 0;
    for (uint32_t first = kFirst; first < kFirst + kFlood; first += kPerFrame) {
        frame(first, kPerFrame);
        // Checked after each frame and fatal, so a missing cap stops the test early and does not
        // fill the memory.
        ASSERT_LE(manager->GetGameUserCount(), cap) << "after user " << first + kPerFrame - 1;
        const int64_t memory = EngineCore::Memory::GetAllocSize();
        // The first frame brings 5000 users and so already passes the cap of 1024. Memory is read
        // after the frame's queue is gone, and later readings compare like with like.
        if (memoryAtCap < 0) memoryAtCap = memory;
        mostMemory = std::max(mostMemory, memory);
    }
    EXPECT_EQ(manager->GetGameUserCount(), cap);
    EXPECT_EQ(game->GetPlayerCount(), players + cap);
    // 64 << 10 is 65536 bytes. Nearly 199000 refused users would need far more if even one byte
    // were kept for each.
    EXPECT_LT(mostMemory - memoryAtCap, 64 << 10) << "the memory grew past the cap";
    EXPECT_EQ(log.CountContaining("refused: the game holds 1024 users already"), 1u);
    // 200000 users less the 1024 taken leave 198976 refusals. One was logged, so 198975 were held
    // back. Their count appears with the next refusal after the pause, which the single extra user
    // provides.
    limiter.Advance(1.5f);
    frame(kFirst + kFlood, 1);
    EXPECT_EQ(log.CountContaining("(198975 more like this not shown)"), 1u);
    // The local user is taken past the cap; a known user still changes scene.
    EXPECT_TRUE(manager->AddNewGameUser(3, 0));
    // User 100 was the first one taken, so this is an update of a known user and the cap does not
    // apply.
    EXPECT_TRUE(manager->AddNewGameUser(kFirst, 7));
    EXPECT_EQ(manager->GetGameUser(kFirst)->GetSceneID(), 7u);

    // A frame of the flood, and the game's frame, cost the same once the cap
    // is reached however long the flood has gone on: n users announced before
    // it, or 4n.
    const auto frameAfter = [&](size_t n) {
        // Each measurement starts with no users and builds its own flood, so the sizes do not
        // affect one another.
        manager->Reset(true);
        // Sent in frames of at most 5000, the last one holding the rest: 12000 users go as 5000,
        // 5000 and 2000.
        for (uint32_t first = kFirst; first < kFirst + n; first += kPerFrame)
            frame(first, uint32_t(std::min<size_t>(kPerFrame, kFirst + n - first)));
        // Started after the flood, so the time covers the last thousand announcements and one game
        // frame, not the n users before them.
        const Tarvex::Testing::ThreadStopwatch stopwatch;  // both frames run on this thread
        frame(uint32_t(kFirst + n), 1000);
        game->RunOneFrame();
        return stopwatch.Seconds();
    };
    // One frame is short: a busy machine only adds noise, so a worse figure
    // is measured again (a cost that grew with the flood stays far above).
    double growth = Tarvex::Testing::GrowthRatio(frameAfter, 5000);
    // At most two more tries, keeping the lowest figure. Work that did not depend on the flood
    // gives a ratio near 1 and work proportional to it gives one near 4, so 2.5 lies between them.
    for (int again = 0; again < 2 && growth >= 2.5; ++again)
        growth = std::min(growth, Tarvex::Testing::GrowthRatio(frameAfter, 5000));
    EXPECT_LT(growth, 2.5);
    network.SetBINConnections(saved);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
