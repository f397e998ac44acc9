/*
 * Checks the system messages between client and server in both directions: the bytes the builder
 * writes for a code, and what a received frame does to the game, the connections and the network
 * state. Most tests are tables that set up a fresh side for each row, feed it a frame through
 * Receive and compare what was recorded with the row. Receive returns an identifier when a
 * registration succeeds and -1 for the other messages here. The last two tests cover messages that
 * are refused, first that they change nothing and then that a flood of them does not flood the
 * log.
 */
#include <gtest/gtest.h>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "../Network/MultiplayerTestSupport.h"
#include "../Network/NetworkTestSupport.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::QVBINRequest;
using Tarvex::ClientCore::Testing::Bytes;
using Tarvex::ClientCore::Testing::Codes;
using Tarvex::ClientCore::Testing::Decode;
using Tarvex::ClientCore::Testing::DecodedFrame;
using Tarvex::ClientCore::Testing::FakeClock;
using Tarvex::ClientCore::Testing::LimiterClock;
using Tarvex::ClientCore::Testing::LogRecorder;
using Tarvex::ClientCore::Testing::MakeFrame;
using Tarvex::ClientCore::Testing::MultiplayerSide;
using Tarvex::ClientCore::Testing::RecordingConnections;
using Tarvex::ClientCore::Testing::U32s;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::String;

namespace {

using Broadcast = RecordingConnections::Broadcast;
using CodeList = std::vector<std::pair<uint32_t, uint32_t>>;

// System frames carry the kind 'S'. The payload defaults to empty for codes that need none, such
// as keep-alive and leave.
Bytes SystemFrame(uint32_t user, uint32_t code, const Bytes& payload = {}) { return MakeFrame('S', user, code, payload); }

// A server's registration answer with one session: the session count, the name's length, the name,
// its user count, then the mark 'U' and the identifier given to the client. That is 4 + 4 + 8 + 4
// + 1 + 4 = 25 bytes.
Bytes ServerRegisterPayload(uint32_t users, uint32_t id) {
    Bytes p = U32s({1, 8});
    const char name[] = "Default";
    // Copies 8 bytes, the seven letters and the closing zero, to match the length written above.
    p.insert(p.end(), name, name + 8);
    Tarvex::ClientCore::Testing::PutU32(p, users);
    p.push_back('U');
    Tarvex::ClientCore::Testing::PutU32(p, id);
    return p;
}

// Expects the builder to answer true even when it writes nothing, so an empty result means that
// this side has nothing to send for the code and not that the build failed.
Bytes Built(MultiplayerSide& side, uint32_t user, uint32_t code) {
    Buffer out;
    EXPECT_TRUE(MessageBuilder::BuildServerMessage_BIN(&side.game, user, code, &out));
    return Bytes(out.GetData(), out.GetData() + out.GetSize());
}

TEST(ServerCommandsBuild, PayloadsAsTheTablesGiveThem) {
    MultiplayerSide server(true, 5), client(false, 6);
    server.game.AddNewGameUser(6, 0);
    server.game.AddNewGameUser(7, 0);
    // The diffusion list is built for a side that has a local player; the server's row, where this
    // is not set, expects no frame.
    client.game.bLocalPlayer = true;
    client.game.localDiffusion = {5, 7, 9};
    // A scene message about the local user takes its scene from here, while one about another user
    // takes it from that user's entry, set to 42 for user 7 below.
    client.game.iCurrentScene = 900;
    server.game.Find(7)->iScene = 42;

    const Bytes registerAnswer = Built(server, 6, MessageBuilder::kRegister);
    // The 25-byte payload plus 17 bytes of framing.
    EXPECT_EQ(registerAnswer.size(), 42u);
    // The user count of 2 matches the two users, 6 and 7, added to the server's game.
    EXPECT_EQ(registerAnswer, SystemFrame(6, 4, ServerRegisterPayload(2, 6)));

    struct Case {
        const char* name;
        MultiplayerSide* side;
        uint32_t user, code;
        // The complete list of expected frames. Leaving a session as a client gives two, because
        // the client registers again at once; an empty list means nothing is written.
        std::vector<DecodedFrame> frames;
    } cases[] = {
        {"client Register", &client, 6, 4, {{'S', 6, 4, U32s({77})}}},
        {"client LeaveSession and its Register", &client, 6, 2, {{'S', 6, 2, {}}, {'S', 6, 4, U32s({77})}}},
        {"server LeaveSession stands alone", &server, 6, 2, {{'S', 6, 2, {}}}},
        {"JoinSession without a session writes nothing", &client, 6, 1, {}},
        {"SceneChanged about the local user", &client, 6, 16, {{'S', 6, 16, U32s({900})}}},
        {"SceneChanged about another user", &server, 7, 16, {{'S', 7, 16, U32s({42})}}},
        {"SceneChanged about an unknown user", &server, 9, 16, {{'S', 9, 16, U32s({0})}}},
        {"diffusion list of 3", &client, 6, 64, {{'S', 6, 64, U32s({0, 3, 5, 7, 9})}}},
        {"diffusion list without a player", &server, 5, 64, {}},
        {"KeepAlive", &client, 6, 256, {{'S', 6, 256, {}}}},
        {"KeepAliveAnswer", &client, 6, 512, {{'S', 6, 512, {}}}},
        {"SceneLeft", &server, 7, 32, {{'S', 7, 32, {}}}},
        {"ServerReset has no builder", &server, 7, 1024, {}},
        {"unknown code", &server, 7, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Built(*c.side, c.user, c.code);
        EXPECT_EQ(Decode(bytes.data(), uint32_t(bytes.size())), c.frames);
    }
    // Five numbers of four bytes: a zero, the count 3 and three users. With the 17 bytes of
    // framing the frame is 37 bytes long.
    EXPECT_EQ(Decode(Built(client, 6, 64).data(), 37)[0].payload.size(), 20u);

    // Without a connection manager nothing is built and the answer is false.
    Buffer out;
    // Taking the connection manager away separates a build that cannot run, which answers false,
    // from one that has nothing to write, which answers true.
    client.network.SetBINConnections(nullptr);
    EXPECT_FALSE(MessageBuilder::BuildServerMessage_BIN(&client.game, 6, 4, &out));
    EXPECT_FALSE(MessageBuilder::BuildServerMessage_BIN(nullptr, 6, 4, &out));
    EXPECT_EQ(out.GetSize(), 0u);
    client.network.SetBINConnections(&client.connections);
}

TEST(ServerCommandsServer, RegistrationHandsOutUnusedIdentifiers) {
    MultiplayerSide server(true, 1);
    QVBINRequest* a = server.connections.AddPeer(0, false, true);
    QVBINRequest* b = server.connections.AddPeer(0, false, true);
    QVBINRequest* c = server.connections.AddPeer(0, false, true);
    // One registration serves all the peers: user 0 claims no identifier, and 77 is the number
    // this server accepts as its own game.
    const Bytes hello = SystemFrame(0, 4, U32s({77}));
    ASSERT_EQ(server.Receive(hello, a), 5);
    // The test puts the returned identifier on the connection itself, so that a may later speak
    // for user 5.
    a->SetUser(5);
    ASSERT_EQ(server.Receive(hello, b), 6);
    b->SetUser(6);
    // Each registration also creates the user in the game, in scene 0.
    EXPECT_EQ(server.game.added, (CodeList{{5, 0}, {6, 0}}));

    // 5 leaves; a user the game knows on its own holds 7: the next is 8.
    server.Receive(SystemFrame(5, 2), a);
    a->SetUser(0);
    server.game.AddNewGameUser(7, 0);
    // The freed 5 is not given out again. The last identifier was 6 and 7 is taken, so the search
    // moves up to 8.
    EXPECT_EQ(server.Receive(hello, c), 8);

    // Another game's registration creates nobody and answers nothing.
    LimiterClock limiter;
    LogRecorder log;
    QVBINRequest* d = server.connections.AddPeer(0, false, true);
    const size_t users = server.game.users.size();
    // The number 78 differs from the accepted 77, so the peer stays unregistered and can be used
    // for the next step.
    EXPECT_EQ(server.Receive(SystemFrame(0, 4, U32s({78})), d), -1);
    EXPECT_EQ(server.game.users.size(), users);
    EXPECT_EQ(log.warnings.size(), 1u);

    // A reconnecting client keeps its identifier when nobody holds it.
    EXPECT_EQ(server.Receive(SystemFrame(5, 4, U32s({77})), d), 5);
}

TEST(ServerCommandsServer, EveryCode) {
    struct Case {
        const char* name;
        uint32_t user, code;
        Bytes payload;
        // What is passed on to the other clients, as code and user; the third number is 5, the
        // server's own user, in each row.
        std::vector<Broadcast> broadcasts;
        // Pairs of code and user. A client that joins is sent four scene messages, in which 5
        // appears twice, followed by 6 and 7.
        CodeList toUser6;  // frames sent on user 6's connection
        // Pairs of user and scene. The join row lists user 6 although the game knows it already:
        // joining adds it anew with scene 0.
        CodeList added;
        std::vector<uint32_t> removed;
    } cases[] = {
        {"join", 6, 1, U32s({77, 2}), {{1, 6, 5}}, {{16, 5}, {16, 5}, {16, 6}, {16, 7}}, {{6, 0}}, {}},
        {"leave", 6, 2, {}, {{2, 6, 5}}, {}, {}, {6}},
        {"scene of the server's own user", 5, 16, U32s({3}), {{16, 5, 5}}, {}, {}, {}},
        {"scene of a known user", 6, 16, U32s({3}), {{16, 6, 5}}, {}, {}, {}},
        {"scene left", 6, 32, {}, {{32, 6, 5}}, {}, {}, {}},
        {"keep-alive is answered", 6, 256, {}, {}, {{512, 6}}, {}, {}},
        {"keep-alive answer", 6, 512, {}, {}, {}, {}, {}},
        {"server reset is ignored", 6, 1024, {}, {}, {}, {}, {}},
        {"unknown code", 6, 8, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiplayerSide server(true, 5);
        server.game.AddNewGameUser(5, 0);
        // User 6 starts in scene 9, so both a change to 3 and a return to 0 can be told from no
        // change.
        server.game.AddNewGameUser(6, 9);
        server.game.AddNewGameUser(7, 0);
        // Forgets the additions made by the setup, so the comparison below sees those caused by
        // the message.
        server.game.added.clear();
        QVBINRequest* six = server.connections.AddPeer(6);
        // None of these messages is a registration, so none yields an identifier.
        EXPECT_EQ(server.Receive(SystemFrame(c.user, c.code, c.payload)), -1);
        EXPECT_EQ(server.connections.broadcasts, c.broadcasts);
        EXPECT_EQ(Codes(six->GetSystemQueue().GetBuffer()), c.toUser6);
        EXPECT_EQ(server.game.added, c.added);
        EXPECT_EQ(server.game.removed, c.removed);
        if (c.code == 16 && c.user == 6) EXPECT_EQ(server.game.Find(6)->iScene, 3u);
        // Leaving a scene is stored as scene 0.
        if (c.code == 32) EXPECT_EQ(server.game.Find(6)->iScene, 0u);
    }
}

TEST(ServerCommandsServer, UnknownUsersAndDiffusionLists) {
    MultiplayerSide server(true, 5);
    // No connection is passed here, so there is no bound user to compare the sender with. User 9
    // is unknown and is created by its scene message.
    server.Receive(SystemFrame(9, 16, U32s({4})));
    ASSERT_NE(server.game.Find(9), nullptr);
    EXPECT_EQ(server.game.Find(9)->iScene, 4u);
    EXPECT_EQ(server.connections.broadcasts, (std::vector<Broadcast>{{16, 9, 5}}));

    // A list that differs from the one sent, to show that the message replaces the list and does
    // not add to it.
    server.game.Find(9)->diffusion = {1, 2};
    // After a zero and the count 3 come 5, 6 and 6; the repeated 6 is stored once.
    server.Receive(SystemFrame(9, 64, U32s({0, 3, 5, 6, 6})));
    EXPECT_EQ(server.game.Find(9)->diffusion, (std::vector<uint32_t>{5, 6}));
    // A count past the payload changes nothing.
    LimiterClock limiter;
    LogRecorder log;
    // The count says 4 but two users follow. The message is refused whole, so the first two are
    // not taken either.
    server.Receive(SystemFrame(9, 64, U32s({0, 4, 1, 2})));
    EXPECT_EQ(server.game.Find(9)->diffusion, (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(log.warnings.size(), 1u);
}

TEST(ServerCommandsClient, EveryCode) {
    struct Case {
        const char* name;
        uint32_t user, code;
        Bytes payload;
        // The status starts at 1. The client's own join raises it to 2, its own leave sets it to
        // 0, and messages about others leave it alone.
        uint32_t sessionStatus;
        // Pairs of code and user. The keep-alive row shows that the answer carries the client's
        // own identifier, 6, although the message named 8.
        CodeList sent;  // on the client buffer connection
        CodeList added;
        std::vector<uint32_t> removed;
        // How many times a host was set on the connections; it happens when the client itself
        // leaves.
        size_t hosts;
    } cases[] = {
        {"own join", 6, 1, U32s({77, 1, 0}), 2, {{16, 6}}, {}, {}, 0},
        {"another user joins", 7, 1, U32s({77, 1, 0}), 1, {}, {{7, 0}}, {}, 0},
        {"own leave closes everything", 6, 2, {}, 0, {}, {}, {}, 1},
        {"another user leaves", 7, 2, {}, 1, {}, {}, {7}, 0},
        {"scene about itself is ignored", 6, 16, U32s({3}), 1, {}, {}, {}, 0},
        {"scene of an unknown user adds it", 8, 16, U32s({3}), 1, {}, {{8, 3}}, {}, 0},
        {"scene left", 8, 32, {}, 1, {}, {{8, 0}}, {}, 0},
        {"diffusion list is ignored", 8, 64, U32s({0, 0}), 1, {}, {}, {}, 0},
        {"keep-alive is answered", 8, 256, {}, 1, {{512, 6}}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiplayerSide client(false, 6);
        client.game.iCurrentScene = 900;
        // Set to 1 beforehand, since both outcomes that change it, 2 and 0, must differ from the
        // starting value.
        client.network.GetNetworkInfos()->iCurrentSessionStatus = 1;
        EXPECT_EQ(client.Receive(SystemFrame(c.user, c.code, c.payload)), -1);
        EXPECT_EQ(client.network.GetNetworkInfos()->iCurrentSessionStatus, c.sessionStatus);
        EXPECT_EQ(client.game.added, c.added);
        EXPECT_EQ(client.game.removed, c.removed);
        EXPECT_EQ(client.connections.hosts.size(), c.hosts);
        // The port 0xFFFF is what the connections are given when the client closes them after its
        // own leave.
        if (c.hosts) EXPECT_EQ(client.connections.hosts[0], (std::pair<std::string, uint16_t>{"", 0xFFFF}));
        EXPECT_EQ(Codes(client.connections.buffer->GetSystemQueue().GetBuffer()), c.sent);
    }
}

TEST(ServerCommandsClient, RegistrationAnswerAndSessions) {
    MultiplayerSide client(false, 0);
    NetworkManager::NetworkInfos& infos = *client.network.GetNetworkInfos();
    // Sessions are keyed by the CRC-32 of their name, so the test can work out the key under which
    // the answer's session will be stored.
    const uint32_t serverID = 1234, sessionID = Tarvex::EngineCore::Crc32::Compute("Default");
    ASSERT_TRUE(infos.oServers.AddEmpty(serverID));
    // A session left from an earlier answer. It must be gone afterwards, or the count of 1 below
    // would be 2.
    infos.oServers.GetValue(serverID)->oSessions.AddEmpty(99);
    infos.iCurrentServer = serverID;
    infos.iCurrentSession = sessionID;
    // A registration answer is accepted while one is awaited; without this flag it would be
    // refused and logged.
    client.connections.buffer->SetAwaitingRegistration(true);

    EXPECT_EQ(client.Receive(SystemFrame(6, 4, ServerRegisterPayload(2, 6))), 6);
    EXPECT_EQ(client.game.iLocal, 6u);
    EXPECT_EQ(client.connections.buffer->GetUser(), 6u);
    // One answer gives the identifier to both connections, so that voice and messages speak for
    // the same user.
    EXPECT_EQ(client.connections.stream->GetUser(), 6u);
    EXPECT_EQ(client.game.defaultPlayerIDs, std::vector<uint32_t>{6});
    EXPECT_EQ(client.game.added, (CodeList{{6, 0}}));
    EXPECT_EQ(client.game.iSaveFolderResets, 1);
    // The accepted answer uses up the flag, so another one needs a new registration first.
    EXPECT_FALSE(client.connections.buffer->IsAwaitingRegistration());
    // A reference into the server's entry, so the check after the short answer reads the live
    // table and not a copy.
    const auto& sessions = infos.oServers.GetValue(serverID)->oSessions;
    ASSERT_EQ(sessions.GetCount(), 1u);
    EXPECT_STREQ(sessions.GetValue(sessionID)->sName.GetBuffer(), "Default");
    EXPECT_EQ(sessions.GetValue(sessionID)->iUserCount, 2u);
    EXPECT_EQ(infos.iCurrentServerStatus, 2u);
    EXPECT_EQ(infos.iCurrentSessionStatus, 2u);

    // A short answer only empties the sessions.
    EXPECT_EQ(client.Receive(SystemFrame(6, 4, U32s({77}))), -1);
    EXPECT_EQ(sessions.GetCount(), 0u);
}

TEST(ServerCommandsClient, KeepAliveAnswerMeasuresThePing) {
    FakeClock clock;
    MultiplayerSide client(false, 6);
    NetworkManager::NetworkInfos& infos = *client.network.GetNetworkInfos();
    ASSERT_TRUE(infos.oServers.AddEmpty(1234));
    infos.iCurrentServer = 1234;
    client.connections.buffer->SendSystemMessage(MessageBuilder::kKeepAlive);  // restarts the timer
    // The ping is the time between the keep-alive sent above and its answer, read from the test
    // clock: 0.2 s.
    clock.Advance(0.2f);
    client.Receive(SystemFrame(6, 512));
    EXPECT_NEAR(infos.oServers.GetValue(1234)->fPingDelay, 0.2f, 1e-4f);
    // The new value is averaged with the previous one: (0 + 0.2) / 2 = 0.1.
    EXPECT_NEAR(infos.oServers.GetValue(1234)->fAveragePingDelay, 0.1f, 1e-4f);

    // On a client a server reset sets the server and session status back to 0; a server ignores
    // the same code.
    client.Receive(SystemFrame(6, 1024));
    EXPECT_EQ(infos.iCurrentServerStatus, 0u);
    EXPECT_EQ(infos.iCurrentSessionStatus, 0u);
}

// Every case comes from a peer that tries to speak for someone else; each is
// refused with one log line and leaves the game, the broadcasts and the
// identifiers as they were.
TEST(ServerCommandsSpoofing, RefusedAndNothingChanges) {
    struct Case {
        const char* name;
        bool server;
        uint32_t bound;  // the user the peer's connection speaks for
        Bytes frames;
        // The refused claim is the one row with an identifier: 6 and 7 are held, so the peer
        // becomes 8 instead of the 7 it asked for.
        int32_t result;
    } cases[] = {
        {"LeaveSession about another user", true, 6, SystemFrame(7, 2), -1},
        {"SoundDiffusionList for another user", true, 6, SystemFrame(7, 64, U32s({0, 1, 6})), -1},
        {"anything but Register before binding", true, 0, SystemFrame(7, 16, U32s({3})), -1},
        {"Register claiming a bound id", true, 0, SystemFrame(7, 4, U32s({77})), 8},
        {"relayed Register reaching a registered client", false, 0, SystemFrame(9, 4, ServerRegisterPayload(3, 9)), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiplayerSide side(c.server, c.server ? 5 : 6);
        for (uint32_t id : {6u, 7u}) side.game.AddNewGameUser(id, 0);
        side.game.Find(7)->diffusion = {6};
        // Drops the setup's additions, so the last check counts what the message added.
        side.game.added.clear();
        // On a server, user 7 has a live connection of its own; that is what makes a claim to 7 a
        // false one.
        QVBINRequest* seven = c.server ? side.connections.AddPeer(7, false, true) : nullptr;
        // A client has a single source for these messages, its own buffer connection, so the row's
        // bound user applies to a server.
        QVBINRequest* from = c.server ? side.connections.AddPeer(c.bound, false, true) : side.connections.buffer.get();
        LimiterClock limiter;
        LogRecorder log;
        EXPECT_EQ(side.Receive(c.frames, from), c.result);
        EXPECT_EQ(log.warnings.size(), 1u);
        EXPECT_TRUE(side.connections.broadcasts.empty());
        EXPECT_TRUE(side.game.removed.empty());
        EXPECT_EQ(side.game.Find(7)->diffusion, std::vector<uint32_t>{6});
        EXPECT_EQ(side.game.Find(7)->iScene, 0u);
        EXPECT_EQ(side.game.iLocal, c.server ? 5u : 6u);
        // The rightful holder keeps its identifier while another connection claims it.
        if (seven) EXPECT_EQ(seven->GetUser(), 7u);
        // Together with the unchanged local identifier this shows that a relayed answer does not
        // make the client take on a new user.
        EXPECT_TRUE(side.game.defaultPlayerIDs.empty());
        // A refused claim is given a fresh identifier; nothing else is added.
        EXPECT_EQ(side.game.added.size(), c.result > 0 ? 1u : 0u);
    }
}

// A peer may repeat a refused message as often as it likes (one client made a
// server log 417,000 lines in 10 s, a server a client 160,000 a second): for
// each kind of refusal, on a server and on a client, 10,000 of them make one
// line, and the next line, a second later, counts the ones held back.
TEST(ServerCommandsRefusals, AFloodOfEachKindLogsALineASecond) {
    const Bytes registration = SystemFrame(0, 4, U32s({77}));
    Bytes twoRegistrations = registration;
    // Two registrations in one arrival: the first can be served, and the second then comes from a
    // connection that is registered already.
    twoRegistrations.insert(twoRegistrations.end(), registration.begin(), registration.end());
    Bytes nameTooLong = U32s({1, 50});
    // The length says 50, but 13 - 8 = 5 bytes follow.
    nameTooLong.resize(13);
    Bytes noUserCount = U32s({1, 5});
    // Here the 5 name bytes are all present and the data ends where the user count should begin.
    noUserCount.resize(13);
    Bytes markWithoutUser = U32s({0});
    // No sessions, then the mark 'U' followed by two bytes where an identifier takes four.
    markWithoutUser.insert(markWithoutUser.end(), {'U', 1, 2});
    struct Case {
        const char* name;
        bool server;
        uint32_t bound;  // server: the user the peer's connection speaks for
        Bytes frames;    // repeated
        // Text that tells this kind of refusal from the others. The rows look for this part and
        // not for a whole line, because the rest of a line may differ.
        const char* line;
    } cases[] = {
        {"client: scene of one byte", false, 0, SystemFrame(7, 16, {1}), "(size)"},
        {"client: session count past the answer", false, 0, SystemFrame(6, 4, U32s({1000, 0})), "(session count)"},
        {"client: session name past the answer", false, 0, SystemFrame(6, 4, nameTooLong), "(session name)"},
        {"client: session without its user count", false, 0, SystemFrame(6, 4, noUserCount), "(session)"},
        {"client: user mark without the user", false, 0, SystemFrame(6, 4, markWithoutUser), "(user)"},
        {"client: answer not awaited", false, 0, SystemFrame(6, 4, ServerRegisterPayload(1, 6)),
         "(no registration awaited)"},
        {"server: registration of two bytes", true, 0, SystemFrame(0, 4, {1, 2}), "(size)"},
        {"server: registration for another game", true, 0, SystemFrame(0, 4, U32s({78})), "(another game)"},
        {"server: scene before registering", true, 0, SystemFrame(0, 16, U32s({3})), "(unregistered connection)"},
        {"server: another user's leave", true, 6, SystemFrame(7, 2), "(forged sender)"},
        {"server: scene of one byte", true, 6, SystemFrame(6, 16, {1}), "(size)"},
        {"server: diffusion count past the payload", true, 6, SystemFrame(6, 64, U32s({0, 9})), "(count)"},
        {"server: registrations after the first", true, 0, twoRegistrations, "(registered already)"},
        {"server: registration claiming a held user", true, 0, SystemFrame(7, 4, U32s({77})),
         "Registration claiming user 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiplayerSide side(c.server, c.server ? 5 : 6);
        for (uint32_t id : {6u, 7u}) side.game.AddNewGameUser(id, 0);
        QVBINRequest* from = side.connections.buffer.get();
        if (c.server) {
            // Gives user 7 a holder, which the row that claims a held user depends on.
            side.connections.AddPeer(7, false, true);
            from = side.connections.AddPeer(c.bound, false, true);
        }
        LimiterClock limiter;
        LogRecorder log;
        // 10,000 of them, over 100 network frames.
        Bytes batch;
        for (int i = 0; i < 100; ++i) batch.insert(batch.end(), c.frames.begin(), c.frames.end());
        // 100 copies in each of 100 calls make the 10,000. The limiter's clock does not move, so
        // they all fall within the same second.
        for (int frame = 0; frame < 100; ++frame) side.Receive(batch, from);
        EXPECT_EQ(log.CountWarnings(c.line), 1u);
        // Leaves room for at most one line of another kind, for rows whose frames cause more than
        // the refusal under test.
        EXPECT_LE(log.warnings.size(), 2u);
        // Moves past the one-second window, so the next refusal may be logged again.
        limiter.Advance(1.5f);
        side.Receive(c.frames, from);
        ASSERT_EQ(log.CountWarnings(c.line), 2u);
        EXPECT_EQ(log.CountWarnings("more like this not shown"), 1u);
        // The note about held-back messages belongs to the newest line; the first one had nothing
        // to count.
        EXPECT_NE(log.warnings.back().find("more like this not shown"), std::string::npos) << log.warnings.back();
    }
}

}  // namespace
