/*
 * Runs the message builder over queued bytes on a simulated client or server, first for voice
 * frames and then for AI message records. Bytes are appended to a queue, the builder consumes what
 * it can, and the tests read what reached the game's users, what was put on the peers' outgoing
 * queues and what stayed behind. The queue outlives a call, so a later call carries on from the
 * bytes an earlier one left.
 */
#include <gtest/gtest.h>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "../Network/MultiplayerTestSupport.h"
#include "../Network/NetworkTestSupport.h"
#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/Kernel/KernelGame.h"

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::QVBINRequest;
using Tarvex::ClientCore::Testing::Bytes;
using Tarvex::ClientCore::Testing::Decode;
using Tarvex::ClientCore::Testing::LimiterClock;
using Tarvex::ClientCore::Testing::LogRecorder;
using Tarvex::ClientCore::Testing::MakeFrame;
using Tarvex::ClientCore::Testing::MultiplayerSide;
using Tarvex::ClientCore::Testing::PutU32;
using Tarvex::ClientCore::Testing::QueueGame;
using Tarvex::ClientCore::Testing::VoiceFrame;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::CommandBuffer;
namespace EC = Tarvex::EngineCore;

namespace {

// Puts the parts back to back with no separator, so a test can place stray bytes, whole frames and
// a cut frame in one arrival.
Bytes JoinStream(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Appends to whatever the queue still holds before processing, so the tail of a cut frame
// completes the part kept from an earlier call. With from left null no connection is tied to the
// bytes, and frames of several users may share one call.
int32_t Stream(MultiplayerSide& side, Buffer& queue, const Bytes& bytes, QVBINRequest* from = nullptr) {
    queue.AddData(uint32_t(bytes.size()), bytes.data());
    return MessageBuilder::ProcessStream(&queue, &side.network, from);
}

TEST(ProcessStreamClient, DeliversCompleteFramesAndKeepsTheRest) {
    MultiplayerSide client(false, 6);
    client.game.AddNewGameUser(7, 0);
    const Bytes first = VoiceFrame(7, 300, 0x21), second = VoiceFrame(7, 40, 0x22), third = VoiceFrame(7, 50);
    Bytes cut(third.begin(), third.begin() + 30);  // the third frame's data has not all arrived
    Buffer queue;
    // The stray 1, 2, 3 start no frame and are skipped. The result 7 is the sender of the frames
    // that were read.
    EXPECT_EQ(Stream(client, queue, JoinStream({{1, 2, 3}, first, second, cut})), 7);
    // A reference to the user's live list, so the later counts see new entries without another
    // lookup.
    const auto& audio = client.game.Find(7)->audio;
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].data, Bytes(300, 0x21));
    EXPECT_EQ(audio[0].frequency, 8000);
    EXPECT_EQ(audio[0].channels, 1);
    EXPECT_EQ(audio[1].data.size(), 40u);
    // Just the 30 bytes of the cut frame remain: the stray bytes and both whole frames have been
    // consumed.
    EXPECT_EQ(queue.GetSize(), cut.size());

    Stream(client, queue, Bytes(third.begin() + 30, third.end()));
    EXPECT_EQ(audio.size(), 3u);
    EXPECT_EQ(queue.GetSize(), 0u);

    // An unknown sender's voice is dropped; the result still names it.
    EXPECT_EQ(Stream(client, queue, VoiceFrame(9, 10)), 9);
    // A dropped frame still leaves the queue; otherwise it would be met again by the next call.
    EXPECT_EQ(queue.GetSize(), 0u);
    EXPECT_EQ(audio.size(), 3u);
    // Nothing read: -1; no game manager: -1.
    EXPECT_EQ(Stream(client, queue, {}), -1);
    client.network.SetGameManager(nullptr);
    EXPECT_EQ(Stream(client, queue, VoiceFrame(7, 10)), -1);
    client.network.SetGameManager(&client.game);
}

TEST(ProcessStreamServer, RelaysAlongTheDiffusionList) {
    struct Case {
        const char* name;
        std::vector<uint32_t> diffusion;
        bool heard;
        // Users whose connection received the frame, in the order the peers are checked below (6,
        // then 7), not in the order of the diffusion list.
        std::vector<uint32_t> relayedTo;
    } cases[] = {
        {"others only", {6, 7}, false, {6, 7}},
        {"the server's user too", {7, 5}, true, {7}},
        {"nobody", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiplayerSide server(true, 5);
        for (uint32_t id : {8u, 6u, 7u}) server.game.AddNewGameUser(id, 0);
        // User 8 is the speaker; its own list decides who gets its voice. The list {7, 5} means a
        // relay to 7 and playback at the server, whose user is 5.
        server.game.Find(8)->diffusion = c.diffusion;
        QVBINRequest* six = server.connections.AddPeer(6, true);
        QVBINRequest* seven = server.connections.AddPeer(7);  // no stream connection: its buffer one
        const Bytes voice = VoiceFrame(8, 20), next = VoiceFrame(6, 10);
        // User 6 addresses the server's user alone, so its frame adds nothing to the relay queues
        // and these hold user 8's voice or nothing.
        server.game.Find(6)->diffusion = {5};
        Buffer queue;
        // Two senders in one call: the result names the last one, 6, not 8.
        EXPECT_EQ(Stream(server, queue, JoinStream({voice, next})), 6);
        EXPECT_EQ(server.game.Find(8)->audio.size(), c.heard ? 1u : 0u);
        EXPECT_EQ(server.game.Find(6)->audio.size(), 1u);  // the next frame is still handled
        std::vector<uint32_t> relayed;
        for (QVBINRequest* peer : {six, seven})
            if (peer->GetStreamQueue().GetSize()) {
                // The relayed bytes equal the received frame from its first byte to its last, and
                // a second copy would fail the comparison.
                EXPECT_EQ(Bytes(peer->GetStreamQueue().GetData(),
                                peer->GetStreamQueue().GetData() + peer->GetStreamQueue().GetSize()),
                          voice);
                relayed.push_back(peer->GetUser());
            }
        EXPECT_EQ(relayed, c.relayedTo);
    }
}

TEST(ProcessStreamServer, StreamConnectionsBindOnlyToUsersTheyMayCarry) {
    struct Case {
        const char* name;
        // The user named in the voice frame that the unbound connection sends.
        uint32_t claimed;
        bool bound;
    } cases[] = {
        {"a user with a buffer connection", 6, true},
        {"a user with a stream connection already", 7, false},
        {"a user without a connection", 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiplayerSide server(true, 5);
        for (uint32_t id : {6u, 7u, 9u}) server.game.AddNewGameUser(id, 0);
        // The list includes 5, the server's user, so an accepted frame shows up in the sender's
        // audio and a refused one leaves it empty.
        server.game.Find(c.claimed)->diffusion = {5, 7};
        server.connections.AddPeer(6, false, true);
        server.connections.AddPeer(7, false, true);
        QVBINRequest* sevenStream = server.connections.AddPeer(7, true, true);
        // User 0 marks a connection that speaks for nobody yet; its first voice frame is its
        // attempt to bind.
        QVBINRequest* fresh = server.connections.AddPeer(0, false, true);
        LimiterClock limiter;
        LogRecorder log;
        Buffer queue;
        Stream(server, queue, VoiceFrame(c.claimed, 10), fresh);
        EXPECT_EQ(fresh->GetUser(), c.bound ? c.claimed : 0u);
        // Binding does two things at once: the connection takes the claimed user and becomes a
        // stream connection. A refusal leaves both as they were.
        EXPECT_EQ(fresh->IsStream(), c.bound);
        EXPECT_EQ(server.game.Find(c.claimed)->audio.size(), c.bound ? 1u : 0u);
        EXPECT_EQ(log.warnings.size(), c.bound ? 0u : 1u);
        (void)sevenStream;
        // Once bound, the connection carries only its user's voice; a peer
        // that sends another's without end makes a line a second, and the
        // next one counts those held back.
        if (c.bound) {
            const Bytes forged = VoiceFrame(7, 10);
            Bytes flood;
            // 1,000 frames in each of 10 calls make 10,000 refused frames while the limiter's
            // clock stands still.
            for (int i = 0; i < 1000; ++i) flood.insert(flood.end(), forged.begin(), forged.end());
            for (int frame = 0; frame < 10; ++frame) Stream(server, queue, flood, fresh);
            EXPECT_EQ(server.game.Find(7)->audio.size(), 0u);
            // A row that binds has logged nothing before, so this single line belongs to the
            // flood.
            EXPECT_EQ(log.warnings.size(), 1u);
            limiter.Advance(1.5f);
            Stream(server, queue, forged, fresh);
            ASSERT_EQ(log.warnings.size(), 2u);
            // 10,000 refusals less the one that was logged give 9,999 held back.
            EXPECT_NE(log.warnings.back().find("(9999 more like this not shown)"), std::string::npos)
                << log.warnings.back();
        }
    }
}

// Builds one record: two size bytes, the type, the target, a further number, the zero-ended name,
// the argument count and the argument. The size is filled in last and leaves out its own two
// bytes: a record of 26 bytes stores 24. It is written to the low byte alone, so a record must
// stay below 258 bytes.
Bytes UserEvent(uint32_t target, uint8_t type = 17) {
    Bytes r = {0, 0, type};
    PutU32(r, target);
    PutU32(r, 3);
    r.insert(r.end(), {'A', 'i', 0, 1, 9});  // one argument, a string
    // The string's length counts its closing zero: five letters and the zero make 6.
    PutU32(r, 6);
    r.insert(r.end(), {'o', 'n', 'H', 'i', 't', 0});
    r[0] = uint8_t(r.size() - 2);
    return r;
}

TEST(ProcessAIMessages, HandsTheQueueToTheGameOnlyWhenThereIsOne) {
    MultiplayerSide client(false, 6);
    CommandBuffer queue;
    const Bytes records = JoinStream({UserEvent(6), UserEvent(6, 1)});  // the object event is refused
    queue.GetBuffer().AddData(uint32_t(records.size()), records.data());
    MessageBuilder::ProcessAIMessages(&queue, &client.network);
    EXPECT_EQ(queue.GetSize(), records.size());  // no game yet: kept

    QueueGame* game = new QueueGame;
    client.game.pGame = game;
    LogRecorder log;
    MessageBuilder::ProcessAIMessages(&queue, &client.network);
    // The refused record is consumed along with the accepted one, so it cannot block the queue.
    EXPECT_EQ(queue.GetSize(), 0u);
    // One record of the two was handed over, unchanged in size.
    EXPECT_EQ(game->messages.GetImmediateQueue().GetSize(), UserEvent(6).size());
    EXPECT_EQ(log.warnings.size(), 1u);
    // The pointer is cleared before the reference is released, so the client's game never points
    // at an object the test has given up.
    client.game.pGame = nullptr;
    game->Release();
}

}  // namespace
