/*
 * Checks the binary message frames in both directions: MessageBuilder packs records and voice into
 * frames, and BINFrame cuts a byte stream back into them and hands each on to a queue or a router.
 * The helpers put expected bytes together by hand, so builder and splitter are compared with a
 * written-out layout and not with each other. A Side stands for the receiving end of one
 * connection, with its queues, a recording router and a log limiter. Its queues keep their content
 * from one Split to the next.
 */
#include "ClientCore/Messaging/BINFrame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "../Network/NetworkTestSupport.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::ClientCore::BINFrameRouter;
using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::Testing::LimiterClock;
using Tarvex::ClientCore::Testing::LogRecorder;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::CommandBuffer;
using Tarvex::EngineCore::String;

namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first: 0x00011F40 becomes 40 1F 01 00.
void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A user event record: length, type, target, model name, argument count, the
// handler argument (tag, length, name), then `extra` padding bytes.
Bytes Record(uint8_t type, uint32_t target, const std::string& model = "Ai", const std::string& handler = "onHit",
             uint32_t extra = 0) {
    // The first two bytes hold the place of the length, which is filled in once the record is
    // complete.
    Bytes r = {0, 0, type};
    PutU32(r, target);
    // The length of a name counts its terminating zero, so "Ai" is stored as 3.
    PutU32(r, uint32_t(model.size() + 1));
    r.insert(r.end(), model.begin(), model.end());
    r.push_back(0);
    r.push_back(1);  // one argument: the handler's name, a string
    r.push_back(9);
    PutU32(r, uint32_t(handler.size() + 1));
    r.insert(r.end(), handler.begin(), handler.end());
    r.push_back(0);
    r.insert(r.end(), extra, 0xAB);
    // The length leaves out its own two bytes. With "Ai", "onHit" and no padding the record has 26
    // bytes and the field says 24.
    const uint32_t length = uint32_t(r.size() - 2);
    r[0] = uint8_t(length);
    r[1] = uint8_t(length >> 8);
    return r;
}

// The header takes 17 bytes: the magic at 0, the kind at 4, the payload size at 5, the user at 9
// and the target at 13. The tests below patch and read frames at these offsets.
Bytes Frame(uint8_t kind, uint32_t user, uint32_t target, const Bytes& payload) {
    Bytes f = {'Q', 'M', 'N', '3', kind};
    PutU32(f, uint32_t(payload.size()));
    PutU32(f, user);
    PutU32(f, target);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// The payload is the data size, the format and the data, so a voice frame is 17 + 8 + dataSize
// bytes long; 10 data bytes give 35.
Bytes Voice(uint32_t user, uint32_t dataSize) {
    Bytes p;
    PutU32(p, dataSize);
    PutU32(p, MessageBuilder::MakeAudioFormat(8000, 1));
    p.insert(p.end(), dataSize, 0x11);
    return Frame('N', user, 0, p);
}

// A system message carries its code in the header's target field. With a four-byte payload it is
// 21 bytes long.
Bytes System(uint32_t user, uint32_t code, const Bytes& payload = {}) { return Frame('S', user, code, payload); }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Of(const Buffer& b) { return Bytes(b.GetData(), b.GetData() + b.GetSize()); }

// For a relayed frame user is the receiver, for a broadcast the sender; both kinds go into one
// list in the order they arrive.
struct Relay {
    uint32_t user;
    char kind;
    Bytes frame;
};

class RecordingRouter : public BINFrameRouter {
public:
    void RelayToUser(uint32_t user, const uint8_t* frame, uint32_t size) override {
        // The bytes are copied, because the pointer leads into the buffer being split and the
        // checks run after the call.
        relays.push_back({user, char(frame[4]), Bytes(frame, frame + size)});
    }
    void BroadcastAIMessages(uint32_t sender, const uint8_t* frame, uint32_t size) override {
        relays.push_back({sender, char(frame[4]), Bytes(frame, frame + size)});
    }
    std::vector<Relay> relays;
};

// The connection keeps plain pointers to the router and the limiter held here, so a Side has to
// stay where it was constructed.
struct Side {
    CommandBuffer ai, system;
    Buffer stream;
    RecordingRouter router;
    std::unique_ptr<Tarvex::EngineCore::LogLimiter> dropLog;
    BINFrame::Connection connection;
    Side(uint32_t own, bool server, bool checkSender = false, uint32_t bound = 0) {
        connection.own = own;
        connection.server = server;
        connection.checkSender = checkSender;
        connection.boundUser = bound;
        connection.router = &router;
        NewDropLog();
    }
    // Assigning the new limiter destroys the old one, so the connection's pointer must be renewed
    // along with it.
    void NewDropLog() {
        dropLog = std::make_unique<Tarvex::EngineCore::LogLimiter>();
        connection.dropLog = dropLog.get();
    }
    BINFrame::SplitResult Split(const Bytes& input) {
        NewDropLog();  // every case may log
        return BINFrame::Split(input.data(), uint32_t(input.size()), connection, {&ai, &system, &stream});
    }
};

TEST(BINFrameBuild, GoldenSizes) {
    // A record whose length field is 40: 42 payload bytes, 59 in all.
    CommandBuffer records;
    // The 16 padding bytes bring the record from 26 to 42 bytes, which makes its length field 40.
    Bytes record = Record(17, 7, "Ai", "onHit", 16);
    ASSERT_EQ(record.size(), 42u);
    records.GetBuffer().AddData(uint32_t(record.size()), record.data());
    Buffer out;
    EXPECT_TRUE(MessageBuilder::BuildAIMessage_BIN(&records, 5, 7, &out));
    EXPECT_EQ(out.GetSize(), 59u);
    // The builder moves the read position past the record it has packed.
    EXPECT_EQ(records.GetReadPosition(), 42u);
    EXPECT_EQ(Of(out), Frame('M', 5, 7, record));

    // 300 voice bytes at 8000 Hz mono: 325 bytes, format 0x00011F40.
    Buffer voice;
    Bytes data(300, 0x22);
    voice.AddData(300, data.data());
    // The same buffer is source and target: the builder must put 25 bytes in front of the 300
    // without losing any of them.
    EXPECT_TRUE(MessageBuilder::BuildAudioStream_BIN(&voice, 6, 0, MessageBuilder::MakeAudioFormat(8000, 1), &voice));
    ASSERT_EQ(voice.GetSize(), 325u);
    // The payload size counts the data size and format fields too: 300 + 8.
    EXPECT_EQ(BINFrame::ReadU32(voice.GetData() + 5), 308u);
    // Offset 21 is the 17 header bytes plus the 4 of the data size. The low half of the format,
    // 0x1F40, is the rate of 8000, with the single channel above it.
    EXPECT_EQ(BINFrame::ReadU32(voice.GetData() + 21), 0x00011F40u);
    EXPECT_EQ(voice.GetData()[324], 0x22);
}

TEST(BINFrameBuild, SceneRecordLeavesTheCursorAndBadRecordsWriteNothing) {
    CommandBuffer records;
    Bytes scene = Record(34, 900);
    records.GetBuffer().AddData(uint32_t(scene.size()), scene.data());
    Buffer out;
    // A false result does not mean that nothing was written: for this scene record the output
    // holds a complete 'B' frame while the record stays unread. The bad records below also give
    // false, but leave the output empty.
    EXPECT_FALSE(MessageBuilder::BuildAIMessage_BIN(&records, 5, 900, &out));
    EXPECT_EQ(records.GetReadPosition(), 0u);
    EXPECT_EQ(out.GetData()[4], 'B');

    // The second case sets the low length byte to 0xFF, so the record claims 257 bytes and has 26.
    // The third claims 5 bytes after its length and has one.
    struct Case {
        const char* name;
        Bytes record;
    } cases[] = {
        {"object type", Record(1, 3)},
        {"length past the buffer", [] { Bytes r = Record(17, 3); r[0] = 0xFF; return r; }()},
        {"shorter than a header", {5, 0, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandBuffer bad;
        bad.GetBuffer().AddData(uint32_t(c.record.size()), c.record.data());
        Buffer written;
        EXPECT_FALSE(MessageBuilder::BuildAIMessage_BIN(&bad, 5, 3, &written));
        EXPECT_EQ(written.GetSize(), 0u);
        EXPECT_EQ(bad.GetReadPosition(), 0u);
    }
}

TEST(BINFrameBuild, DistanceAndEventName) {
    struct Case {
        Bytes record;
        uint32_t own;
        bool distant;
        uint32_t id;
    } cases[] = {
        {Record(17, 5), 5, false, 5},
        {Record(17, 7), 5, true, 7},
        {Record(34, 900), 5, true, 900},
        {Record(2, 7), 5, false, 5},
    };
    // id goes in as the player's own id and is replaced by the record's target only when the
    // message is distant. The record of type 2 aimed at 7 is not distant, so id stays 5.
    for (const Case& c : cases) {
        CommandBuffer records;
        records.GetBuffer().AddData(uint32_t(c.record.size()), c.record.data());
        uint32_t id = c.own;
        EXPECT_EQ(MessageBuilder::IsDistantAIMetaMessage(&records, id), c.distant);
        EXPECT_EQ(id, c.id);
    }

    CommandBuffer records;
    Bytes record = Record(17, 7, "Hero", "onJump");
    records.GetBuffer().AddData(uint32_t(record.size()), record.data());
    String key;
    uint8_t count = 0;
    // The result is the size of the whole record. The key joins model and handler with nothing
    // between them.
    EXPECT_EQ(MessageBuilder::GetEventName(&records, key, count), uint32_t(record.size()));
    EXPECT_STREQ(key.GetBuffer(), "HeroonJump");
    EXPECT_EQ(count, 1);

    // A model name length running past the record reads nothing.
    Bytes lying = record;
    // Byte 7 is the lowest byte of the model name's length, after two bytes of record length, one
    // of type and four of target. The record has only 29 bytes, so 200 cannot fit.
    lying[7] = 200;
    CommandBuffer bad;
    bad.GetBuffer().AddData(uint32_t(lying.size()), lying.data());
    EXPECT_EQ(MessageBuilder::GetEventName(&bad, key, count), 0u);
}

TEST(BINFrameSplit, FramesAcrossReadsWithGarbage) {
    const Bytes a = System(0, 4, {1, 0, 0, 0});
    const Bytes b = Frame('M', 6, 5, Record(17, 5));
    const Bytes c = Voice(6, 40);
    // The leading garbage ends in 'Q', 'M', the start of the magic, directly before a real frame.
    // A search that skipped too far after this false start would lose frame a.
    const Bytes all = Join({{'x', 'Q', 'M'}, a, {'g', 'a', 'r'}, b, c});
    // Frame b starts at 27, so the cut at 47 leaves its 17 header bytes and 3 payload bytes in the
    // first read.
    const size_t cut = 3 + a.size() + 3 + 20;  // inside b's payload

    Side side(5, false);
    Bytes working(all.begin(), all.begin() + cut);
    BINFrame::SplitResult r = side.Split(working);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.consumed, 3 + a.size() + 3);  // a and the garbage before b
    EXPECT_EQ(side.system.GetSize(), a.size());
    // This is what a caller has to do between reads: drop the consumed bytes, keep the rest and
    // append the new ones behind it.
    working.erase(working.begin(), working.begin() + r.consumed);
    working.insert(working.end(), all.begin() + cut, all.end());
    r = side.Split(working);
    EXPECT_EQ(r.consumed, working.size());
    // The AI queue receives the bare record, while the system and stream queues receive whole
    // frames with their headers.
    EXPECT_EQ(side.ai.GetSize(), Record(17, 5).size());
    EXPECT_EQ(Of(side.stream), c);
}

TEST(BINFrameSplit, BoundsOfTheWorkingBuffer) {
    Side side(5, false);
    // An incomplete payload waits, from its magic.
    Bytes partial = Join({{'z', 'z'}, Voice(6, 40)});
    partial.pop_back();
    BINFrame::SplitResult r = side.Split(partial);
    // Only the two garbage bytes are consumed; the frame, one byte short, stays in the buffer for
    // the next read.
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_FALSE(r.failed);

    // A declared length over the cap fails at once.
    Bytes huge = System(6, 4);
    // Offset 5 is the payload size. One byte over the cap ends the split with failed set instead
    // of waiting for a payload of that size.
    BINFrame::WriteU32(huge.data() + 5, BINFrame::kMaxPayload + 1);
    LimiterClock limiter;
    LogRecorder log;
    r = side.Split(huge);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(log.warnings.size(), 1u);

    // 10 MB without a magic leaves 3 bytes.
    Bytes noise(10 * 1000 * 1000, 'Q');
    r = side.Split(noise);
    // The last three bytes could be the start of a magic completed by the next read, so they are
    // kept. The noise consists of the magic's first letter, which makes each position a possible
    // start.
    EXPECT_EQ(noise.size() - r.consumed, 3u);
}

TEST(BINFrameSplit, RoutingForBothRoles) {
    const Bytes sceneRecord = Record(34, 900);
    Bytes rewritten = sceneRecord;
    // The rewrite turns the scene record into a user event for the receiver: type 17 at byte 2,
    // and the target in bytes 3 to 6 changed from 900 to the own id 5.
    rewritten[2] = 17;
    rewritten[3] = 5;
    rewritten[4] = rewritten[5] = rewritten[6] = 0;
    // system and stream are the expected queue sizes in bytes, ai the exact records. relayedTo
    // names the receiver for 'M' but the sender for 'B' and 'C', as the router records them.
    struct Case {
        const char* name;
        bool server;
        Bytes frame;
        size_t system, stream;
        Bytes ai;
        std::vector<uint32_t> relayedTo;
    } cases[] = {
        {"S to its queue", false, System(6, 16, {1, 0, 0, 0}), 21, 0, {}, {}},
        {"N to its queue", true, Voice(6, 10), 0, 35, {}, {}},
        {"M for own", false, Frame('M', 6, 5, Record(17, 5)), 0, 0, Record(17, 5), {}},
        {"M for another on a client", false, Frame('M', 6, 7, Record(17, 7)), 0, 0, {}, {}},
        {"M for another on a server", true, Frame('M', 6, 7, Record(17, 7)), 0, 0, {}, {7}},
        {"B for own is rewritten", false, Frame('B', 6, 5, sceneRecord), 0, 0, rewritten, {}},
        {"C for own is rewritten", false, Frame('C', 6, 5, sceneRecord), 0, 0, rewritten, {}},
        {"B on a client", false, Frame('B', 6, 900, sceneRecord), 0, 0, {}, {}},
        {"B on a server is broadcast", true, Frame('B', 6, 900, sceneRecord), 0, 0, {}, {6}},
        {"C on a server is broadcast", true, Frame('C', 6, 0, sceneRecord), 0, 0, {}, {6}},
        {"unknown kind", true, Frame('Z', 6, 5, {1, 2, 3}), 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side(5, c.server);
        const BINFrame::SplitResult r = side.Split(c.frame);
        // Frames that are ignored, such as an unknown kind, are consumed as well, so they cannot
        // hold up those behind them.
        EXPECT_EQ(r.consumed, c.frame.size());
        EXPECT_EQ(side.system.GetSize(), c.system);
        EXPECT_EQ(side.stream.GetSize(), c.stream);
        EXPECT_EQ(Of(side.ai.GetBuffer()), c.ai);
        ASSERT_EQ(side.router.relays.size(), c.relayedTo.size());
        for (size_t i = 0; i < c.relayedTo.size(); ++i) {
            EXPECT_EQ(side.router.relays[i].user, c.relayedTo[i]);
            // The router gets the frame as it came in, header included; the rewrite applies to
            // records for the own user.
            EXPECT_EQ(side.router.relays[i].frame, c.frame);
        }
        // Split in place: the same records, left (rewritten) where they lie.
        Side inPlace(5, c.server);
        // Splitting in place may change the input, so it works on a copy and leaves the case's
        // frame intact.
        Bytes bytes = c.frame;
        BINFrame::RecordSpans places;
        const BINFrame::Queues queues{&inPlace.ai, &inPlace.system, &inPlace.stream, &places};
        EXPECT_EQ(BINFrame::SplitInPlace(bytes.data(), uint32_t(bytes.size()), inPlace.connection, queues).consumed,
                  c.frame.size());
        // With a list of places given, AI records are reported as offsets and sizes within the
        // input instead of being queued. System and voice frames are still copied to their queues.
        EXPECT_EQ(inPlace.ai.GetSize(), 0u);
        Bytes placed;
        for (const BINFrame::RecordSpan& place : places)
            placed.insert(placed.end(), bytes.begin() + place.offset, bytes.begin() + place.offset + place.size);
        EXPECT_EQ(placed, c.ai);
        EXPECT_EQ(inPlace.system.GetSize(), c.system);
        EXPECT_EQ(inPlace.stream.GetSize(), c.stream);
        EXPECT_EQ(inPlace.router.relays.size(), c.relayedTo.size());
    }
}

TEST(BINFrameSplit, RefusedFramesChangeNothing) {
    Bytes shortVoice = Voice(6, 10);
    // Offset 17 is the voice data size: 11 + 8 no longer equals the 18 payload bytes.
    BINFrame::WriteU32(shortVoice.data() + 17, 11);  // D + 8 != L
    Bytes lyingRecord = Frame('M', 6, 5, Record(17, 5));
    // The first payload byte is the low byte of the record length. It goes from 24 to 25, and 25 +
    // 2 no longer equals the payload's 26.
    lyingRecord[17] += 1;  // record length + 2 != L
    // bound is the user the connection belongs to, 0 while it has none. The names with a zero
    // inside are built with an explicit size, since a plain literal would end at that zero.
    struct Case {
        const char* name;
        uint32_t bound;
        Bytes frame;
    } cases[] = {
        {"M with a forged sender", 6, Frame('M', 7, 5, Record(17, 5))},
        {"voice claiming another user", 6, Voice(7, 10)},
        {"system message about another user", 6, System(7, 2)},
        {"anything but Register before binding", 0, System(0, 16, {0, 0, 0, 0})},
        {"voice size disagreeing", 6, shortVoice},
        {"record length disagreeing", 6, lyingRecord},
        {"AI record too short", 6, Frame('M', 6, 5, {2, 0, 17, 5})},
        {"relay of a malformed record", 6, Frame('M', 6, 7, Record(17, 7, std::string("A\0i", 3)))},
        {"broadcast of a malformed record", 6, Frame('C', 6, 0, Record(17, 0, "Ai", std::string("on\0Hit", 6)))},
        {"relay of a record users do not send", 6, Frame('M', 6, 7, Record(18, 7))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side side(5, true, true, c.bound);
        LogRecorder log;
        const BINFrame::SplitResult r = side.Split(c.frame);
        EXPECT_EQ(r.consumed, c.frame.size());
        // A refused frame is skipped with one warning and is not a failure of the connection: it
        // counts as consumed and splitting can go on.
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(side.ai.GetSize() + side.system.GetSize() + side.stream.GetSize(), 0u);
        EXPECT_TRUE(side.router.relays.empty());
        EXPECT_EQ(log.warnings.size(), 1u);
    }
    // A Register passes before binding, and so does voice (its stream
    // connection is bound, or refused, on the main thread).
    Side side(5, true, true, 0);
    side.Split(System(0, 4, {1, 0, 0, 0}));
    EXPECT_EQ(side.system.GetSize(), 21u);
    side.Split(Voice(6, 10));
    EXPECT_EQ(side.stream.GetSize(), 35u);
}

TEST(BINFrameSplit, DropLinesAreLimitedToOneASecond) {
    Side side(5, true, true, 6);
    Bytes forged = Join({Frame('M', 7, 5, Record(17, 5)), Frame('M', 7, 5, Record(17, 5))});
    LogRecorder log;
    // Calls BINFrame directly, because Side's own Split would bring a new limiter each time. The
    // four forged frames of both calls share one limiter, so a single warning comes out.
    BINFrame::Split(forged.data(), uint32_t(forged.size()), side.connection, {&side.ai, &side.system, &side.stream});
    BINFrame::Split(forged.data(), uint32_t(forged.size()), side.connection, {&side.ai, &side.system, &side.stream});
    EXPECT_EQ(log.warnings.size(), 1u);
}

}  // namespace
