/*
 * Exercises the message queue that carries calls to Lua handlers of AI instances, from argument to
 * delivered call. Arguments are pushed one at a time, a send packs them into a byte record in the
 * immediate queue and a post puts it in the delayed queue. UpdateAIPendingMessages moves records
 * whose delay has run out to the immediate queue, and FlushAIMessages delivers from there, so a
 * posted message needs both calls in that order. Handlers append to the shared Trace(), which the
 * tests compare with the expected calls. Records can also arrive in bulk through
 * SendAIMessageBuffer, where the source decides what is accepted.
 */
#include "EngineCore/HighLevel/AI/MessageManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "tests/EngineCore/HighLevel/AI/AIRuntimeTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace AIRuntimeTesting {
namespace {

// A world with one object (scene 3, id 7) and one user (9), both running an
// instance of "Enemy" whose onHit handler logs its arguments.
class MessageManagerTest : public ::testing::Test {
protected:
    // Handlers, states and the variable are added to the model before the two instances are made
    // from it, and both instances are initialized before a test sends anything.
    void SetUp() override {
        model = NewModel("Enemy");
        // select('#', ...) counts nil arguments too, so a cleared object still shows up as "nil".
        // The parentheses around select(i, ...) cut its result to the single i-th value; without
        // them it yields every argument from i on.
        AddHandler(model.get(), "onHit",
                   "function Enemy.onHit(...) local t = {} for i = 1, select('#', ...) do "
                   "local v = (select(i, ...)) "
                   "t[i] = type(v) == 'userdata' and ('h' .. test.num(v)) or tostring(v) end "
                   "test.log('onHit(' .. table_concat(t) .. ')') end");
        AddHandler(model.get(), "onPing", "function Enemy.onPing() test.log('ping') end");
        // One traced handler per name lets a test read the delivery order straight from Trace().
        for (const char* n : {"onA", "onB", "onC"})
            AddHandler(model.get(), n, TraceBody("Enemy", n).c_str(), AIHandler::kFlagCustom);
        AddHandler(model.get(), "onLoopback", "function Enemy.onLoopback() test.log('x') resend() end",
                   AIHandler::kFlagCustom);
        AddState(model.get(), "Idle", nullptr, nullptr, nullptr);
        AddState(model.get(), "Run", "function Enemy.Run_onEnter() test.log('Run') end", nullptr, nullptr);
        SetInitialState(model.get(), "Idle");
        AddNumberVariable(model.get(), "nLife", 10.0f);
        // The base library has no table.concat: give the handler a tiny one.
        world.stack.RunCommand(
            "function table_concat(t) local s = '' for i, v in ipairs(t) do if i > 1 then s = s .. ',' end "
            "s = s .. v end return s end");
        // Lua looks up globals when the handler runs, so resend and table_concat may be defined
        // after the handlers that use them, as long as no handler has run yet.
        lua_register(world.stack.GetLuaState(), "resend", Resend);
        object = world.AddObject(3, 7);
        user = world.AddUser(9);
        target = object;
        objectInstance = object->controller.AddAIInstance(model.get());
        userInstance = user->controller.AddAIInstance(model.get());
        objectInstance->Initialize();
        userInstance->Initialize();
        // Drops whatever setup logged, so each test counts from an empty trace.
        Trace().clear();
    }
    // Sends onLoopback to the fixture's object again.
    static int Resend(lua_State*) {
        // Lua calls this as a plain C function with no fixture pointer, so the manager is fetched
        // through the current game and the receiver through the static target.
        MessageManager* m = AIKernelContext::CurrentGame()->GetMessageManager();
        m->PushMessageArgument("onLoopback");
        m->SendAIMessage(AsObject(target), "Enemy", MessageManager::kAIMessageTypeObjectEvent);
        // Tells Lua that the call returns no values.
        return 0;
    }
    // Static so that Resend and the callback struct can reach it without a fixture object. SetUp
    // points it at the new object for each test, which keeps it from dangling into an earlier
    // world.
    static inline FakeObject* target = nullptr;
    MessageManager& queue() { return world.messages; }
    // The handler name travels as the first argument of an event message. The parameter hides the
    // static target, so the message goes to the object passed in.
    void SendTo(FakeObject* target, const char* handler) {
        queue().PushMessageArgument(handler);
        queue().SendAIMessage(AsObject(target), "Enemy", MessageManager::kAIMessageTypeObjectEvent);
    }
    // Same as SendTo, but the record waits in the delayed queue until updates have used up delay,
    // in seconds of frame time.
    void PostTo(FakeObject* target, const char* handler, float delay) {
        queue().PushMessageArgument(handler);
        queue().PostAIMessage(AsObject(target), "Enemy", MessageManager::kAIMessageTypeObjectEvent, delay);
    }

    FakeWorld world;
    ModelPtr model;
    FakeObject* object = nullptr;
    FakeUser* user = nullptr;
    AIInstance* objectInstance = nullptr;
    AIInstance* userInstance = nullptr;
};

// Pins the byte layout of a record, then checks that the same bytes turn back into the handler
// call.
TEST_F(MessageManagerTest, BuildsTheRecordFixture) {
    queue().PushMessageArgument("onHit");
    queue().PushMessageArgument(2.5f);
    queue().PushMessageArgument(true);
    EXPECT_EQ(queue().GetArgumentCount(), 3u);
    ASSERT_TRUE(queue().SendAIMessage(AsObject(object), "Enemy", MessageManager::kAIMessageTypeObjectEvent));
    // Sending consumes the pending arguments, so the next message starts with none.
    EXPECT_EQ(queue().GetArgumentCount(), 0u);
    const Buffer& q = queue().GetImmediateQueue().GetBuffer();
    // The first two bytes hold the length without themselves: 38 of 40 bytes. Then come the type,
    // scene 3, object 7, the model name with its size counted including the terminator (6 for
    // "Enemy"), and the argument count 3. Each argument is a tag byte followed by its value;
    // 0x40200000, low byte first, is 2.5f.
    const uint8_t expected[] = {38, 0, 1, 3, 0, 0, 0, 7, 0, 0, 0, 6, 0, 0, 0, 'E', 'n', 'e', 'm', 'y', 0, 3,
                                9, 6, 0, 0, 0, 'o', 'n', 'H', 'i', 't', 0, 8, 0x00, 0x00, 0x20, 0x40, 1, 1};
    // Must stop the test on a mismatch, since the memcmp below reads sizeof expected bytes from
    // the queue.
    ASSERT_EQ(q.GetSize(), sizeof expected);
    EXPECT_EQ(std::memcmp(q.GetData(), expected, sizeof expected), 0);

    queue().PushMessageArgument("onHit");
    queue().PushMessageArgument(2.5f);
    queue().PushMessageArgument(true);
    queue().SendAIMessage(AsUser(user), "Enemy", MessageManager::kAIMessageTypeUserEvent);
    // A user record has a single four-byte id where an object record has scene and object, so it
    // takes 36 bytes instead of 40. Its length field, at offset 40 right after the first record,
    // is therefore 34.
    EXPECT_EQ(q.GetSize(), 40u + 36u);
    EXPECT_EQ(q.GetData()[40], 34);

    queue().FlushAIMessages();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"onHit(2.5,true)", "onHit(2.5,true)"}));
    EXPECT_EQ(queue().GetImmediateQueue().GetSize(), 0u);

    // The most arguments a message carries all reach the handler.
    queue().PushMessageArgument("onHit");
    // 254 numbers plus the handler name make 255 arguments. The handler gets only the numbers, the
    // last being 253.
    for (int i = 0; i < 254; ++i) queue().PushMessageArgument(float(i));
    queue().SendAIMessage(AsObject(object), "Enemy", MessageManager::kAIMessageTypeObjectEvent);
    queue().FlushAIMessages();
    ASSERT_EQ(Trace().size(), 3u);
    EXPECT_EQ(Trace().back().substr(Trace().back().size() - 9), ",252,253)");
}

// The two 0.5 s messages are posted around a 0.2 s one to show that delay decides first and
// posting order breaks ties.
TEST_F(MessageManagerTest, DelayedMessagesArriveInDelayOrder) {
    PostTo(object, "onA", 0.5f);
    PostTo(object, "onB", 0.2f);
    PostTo(object, "onC", 0.5f);
    // After 0.3 s, onB stands at -0.1 and moves, while onA and onC have 0.2 left. The second 0.3 s
    // takes both to -0.1, and they keep their posting order.
    queue().UpdateAIPendingMessages(0.3f);
    queue().FlushAIMessages();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"onB"}));
    queue().UpdateAIPendingMessages(0.3f);
    queue().FlushAIMessages();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"onB", "onA", "onC"}));
    EXPECT_EQ(queue().GetDelayedQueue().GetSize(), 0u);
}

// A message moves only when its remaining delay is strictly negative; a remainder of exactly zero
// keeps waiting, even through updates of zero length.
TEST_F(MessageManagerTest, DelayRunsOutOnlyBelowZero) {
    PostTo(object, "onPing", 0.1f);
    queue().UpdateAIPendingMessages(0.1f);  // exactly 0 left: not yet
    queue().FlushAIMessages();
    EXPECT_TRUE(Trace().empty());
    queue().UpdateAIPendingMessages(0.0f);
    queue().FlushAIMessages();
    EXPECT_TRUE(Trace().empty());
    // The smallest real step is enough: 0 - 0.016 is below zero.
    queue().UpdateAIPendingMessages(0.016f);
    queue().FlushAIMessages();
    EXPECT_EQ(Trace().size(), 1u);
    // A negative delay moves at the next update, whatever the frame time.
    PostTo(object, "onPing", -1.0f);
    queue().UpdateAIPendingMessages(0.0f);
    queue().FlushAIMessages();
    EXPECT_EQ(Trace().size(), 2u);
}

// Each onLoopback call logs once and sends itself again, so without a limit this flush would never
// end.
TEST_F(MessageManagerTest, SelfSendingHandlerRunsSixtyFiveTimesPerFlush) {
    LogRecorder log;
    SendTo(object, "onLoopback");
    queue().FlushAIMessages();
    // The first message plus 64 sent during the flush run, and the next one is left for the
    // following flush. That flush runs 65 again, giving 130 in total.
    EXPECT_EQ(Trace().size(), 65u);
    EXPECT_EQ(log.CountWarnings("New messages limit per frame reached"), 1u);
    // The 66th waits at the front of the queue.
    AIMessageRecord::View view;
    const Buffer& q = queue().GetImmediateQueue().GetBuffer();
    ASSERT_TRUE(AIMessageRecord::ReadHeader(q.GetData(), q.GetSize(), view));
    // The first record's size equals the whole queue, so exactly one message is left and it starts
    // at offset 0, with the delivered bytes gone.
    EXPECT_EQ(view.totalSize, q.GetSize());
    queue().FlushAIMessages();
    EXPECT_EQ(Trace().size(), 130u);
}

// Messages to an inactive object or a disabled instance are dropped at delivery, not kept for
// later: turning either back on brings no old ping.
TEST_F(MessageManagerTest, DeliveryGoesToTheFirstEnabledInstanceOfAnActiveObject) {
    // A second instance of the same model cannot be added to one owner...
    EXPECT_EQ(object->controller.AddAIInstance(model.get()), nullptr);
    // ...so check "first match only" with two instances of models sharing a Lua name.
    ModelPtr twin = NewModel("Other/Enemy");
    FakeObject* both = world.AddObject(3, 8);
    AIInstance* first = both->controller.AddAIInstance(twin.get());
    both->controller.AddAIInstance(model.get());
    // Order of adding matters here. The disabled twin is found first, and the search does not go
    // on to the enabled instance behind it.
    first->Enable(false);
    SendTo(both, "onPing");
    queue().FlushAIMessages();
    EXPECT_TRUE(Trace().empty());  // the first (disabled) one hides the second

    object->active = false;
    SendTo(object, "onPing");
    queue().FlushAIMessages();
    EXPECT_TRUE(Trace().empty());
    object->active = true;
    objectInstance->Enable(false);
    SendTo(object, "onPing");
    queue().FlushAIMessages();
    EXPECT_TRUE(Trace().empty());
    objectInstance->Enable(true);
    SendTo(object, "onPing");
    queue().FlushAIMessages();
    // Exactly one ping: of the three sent to this object, only the last found both the object
    // active and the instance enabled.
    EXPECT_EQ(Trace().size(), 1u);
    // No current game: nothing is found.
    world.hasGame = false;
    EXPECT_EQ(queue().GetObjectAIInstance(3, 7, String("Enemy")), nullptr);
    world.hasGame = true;
    EXPECT_EQ(queue().GetObjectAIInstance(3, 7, String("Enemy")), objectInstance);
    // Object id 0 finds nothing, just like an unknown user id below.
    EXPECT_EQ(queue().GetObjectAIInstance(3, 0, String("Enemy")), nullptr);
    EXPECT_EQ(queue().GetPlayerAIInstance(9, String("Enemy")), userInstance);
    EXPECT_EQ(queue().GetPlayerAIInstance(10, String("Enemy")), nullptr);
}

TEST_F(MessageManagerTest, StateChangesVariablesAndSceneEvents) {
    // For a state change the first argument is the state name, not a handler name.
    queue().PushMessageArgument("Run");
    queue().SendAIMessage(AsUser(user), "Enemy", MessageManager::kAIMessageTypeUserStateChange);
    queue().FlushAIMessages();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"Run"}));
    // The current state is an index into the model's state table, so the name is looked up through
    // the model.
    EXPECT_EQ(model->GetStates().GetKeyAt(uint32_t(userInstance->GetCurrentState())), "Run");

    // Variable messages come only as records from the host.
    uint8_t record[64];
    // Two arguments: the variable name and its new value. 0x3F800000, low byte first, is 1.0f,
    // which differs from the 10.0f set in SetUp.
    const uint8_t args[] = {9, 6, 0, 0, 0, 'n', 'L', 'i', 'f', 'e', 0, 8, 0, 0, 0x80, 0x3F};
    // The length leaves out its own two bytes, which is why 2 + length bytes are added to the
    // buffer. Here that is 2 + 36 = 38, within the 64 of record.
    const uint32_t length = uint32_t(AIMessageRecord::ComputeLength(4, 5, sizeof args));
    AIMessageRecord::Write(record, length, 4, 3, 7, "Enemy", 5, 2, args, sizeof args);
    CommandBuffer in;
    in.GetBuffer().AddData(2 + length, record);
    // Unknown variable: read and dropped.
    const uint8_t unknown[] = {9, 6, 0, 0, 0, 'n', 'N', 'o', 'n', 'e', 0, 8, 0, 0, 0x80, 0x3F};
    // The length can be reused because "nNone" has as many letters as "nLife".
    AIMessageRecord::Write(record, length, 4, 3, 7, "Enemy", 5, 2, unknown, sizeof unknown);
    in.GetBuffer().AddData(2 + length, record);
    EXPECT_TRUE(queue().SendAIMessageBuffer(0, in, MessageManager::kSourceHost));
    queue().FlushAIMessages();
    EXPECT_EQ(objectInstance->GetVariable("nLife")->GetNumberValue(), 1.0f);
    // The unknown name must not create a variable: nLife stays the only one.
    EXPECT_EQ(objectInstance->GetValues().GetCount(), 1u);

    // Type 34 reaches the local user only while that user is in the scene.
    FakeScene scene;
    scene.id = 5;
    world.localUser = 9;
    world.scenes.push_back(scene);
    queue().PushMessageArgument("onPing");
    queue().SendAIMessage(AsScene(&scene), "Enemy", MessageManager::kAIMessageTypeSceneUsersEvent);
    queue().FlushAIMessages();
    // Still only the "Run" entry from above; the ping found no local user in the scene.
    EXPECT_EQ(Trace().size(), 1u);
    // The user joins through world.scenes, where the delivery looks; the local scene only
    // addresses the message.
    world.scenes[0].users.push_back(9);
    queue().PushMessageArgument("onPing");
    queue().SendAIMessage(AsScene(&scene), "Enemy", MessageManager::kAIMessageTypeSceneUsersEvent);
    queue().FlushAIMessages();
    EXPECT_EQ(Trace().size(), 2u);
}

TEST_F(MessageManagerTest, FlushCallbackResetAndArgumentLimits) {
    LogRecorder log;
    // Plays a callback that takes records over. Returning true means the record was handled, and
    // the callback must itself move the read position past it.
    struct Taker {
        static bool TakeAll(CommandBuffer* queue, void* data) {
            Buffer copy;
            EXPECT_TRUE(MessageManager::ExportRecord(*queue, copy));
            ++*static_cast<int*>(data);
            // The exported copy is as long as the queued record, so this lands exactly on the next
            // one.
            queue->SetReadPosition(queue->GetReadPosition() + copy.GetSize());
            return true;
        }
    };
    int taken = 0;
    queue().SetAIMessageFlushCallback(Taker::TakeAll, &taken);
    SendTo(object, "onPing");
    SendTo(object, "onPing");
    queue().FlushAIMessages();
    EXPECT_EQ(taken, 2);
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(queue().GetImmediateQueue().GetSize(), 0u);
    queue().SetAIMessageFlushCallback(nullptr, nullptr);

    // Reset drops queued, delayed and pending arguments.
    SendTo(object, "onPing");
    PostTo(object, "onPing", 1.0f);
    queue().PushMessageArgument("pending");
    queue().Reset();
    EXPECT_EQ(queue().GetImmediateQueue().GetSize(), 0u);
    EXPECT_EQ(queue().GetDelayedQueue().GetSize(), 0u);
    queue().SendAIMessage(AsObject(object), "Enemy", MessageManager::kAIMessageTypeObjectEvent);
    // Offset 21 follows from the layout: 2 length, 1 type, 8 ids, 4 name size and 6 name bytes. A
    // zero there shows that "pending" did not leak into this message.
    EXPECT_EQ(queue().GetImmediateQueue().GetBuffer().GetData()[21], 0);  // argument count

    // A 256th argument is dropped with one warning.
    queue().Reset();
    for (int i = 0; i < 256; ++i) queue().PushMessageArgument(float(i));
    EXPECT_EQ(queue().GetArgumentCount(), 255u);
    EXPECT_EQ(log.CountWarnings("Too many message arguments (max 255)"), 1u);
    // A record past the 16-bit length is refused; the arguments go anyway.
    queue().Reset();
    // Each string fits a 16-bit length alone, but two of them need over 80000 bytes, more than
    // 65535.
    const std::string big(40000, 'x');
    queue().PushMessageArgument(big.c_str());
    queue().PushMessageArgument(big.c_str());
    EXPECT_FALSE(queue().SendAIMessage(AsObject(object), "Enemy", MessageManager::kAIMessageTypeObjectEvent));
    // Failed sends clear the arguments as well; otherwise they would be prepended to the next
    // message.
    EXPECT_EQ(queue().GetArgumentCount(), 0u);
    EXPECT_EQ(queue().GetImmediateQueue().GetSize(), 0u);
    EXPECT_EQ(log.CountWarnings("too long"), 1u);
}

// A flush callback that resets the queue or leaves its cursor inside the record
// it took must not make the flush deliver dropped bytes or read a record from
// its middle; a NaN delay must not hold back the delayed queue.
TEST_F(MessageManagerTest, CarelessCallbacksAndNaNDelays) {
    struct Careless {
        MessageManager* queue;
        int calls = 0;
        // Empties the queue under the running flush, puts a new message there and then declines.
        // Only the first call does so, or the replacement would be dropped and sent again each
        // time.
        static bool ResetAndDecline(CommandBuffer*, void* data) {
            Careless* self = static_cast<Careless*>(data);
            if (self->calls++ == 0) {
                self->queue->Reset();
                self->queue->PushMessageArgument("onA");
                self->queue->SendAIMessage(AsObject(target), "Enemy", MessageManager::kAIMessageTypeObjectEvent);
            }
            return false;
        }
        // Claims the record but moves only one byte into it, so the flush must find the record's
        // end by itself. Later records are declined and delivered normally.
        static bool TakeIntoTheMiddle(CommandBuffer* q, void* data) {
            Careless* self = static_cast<Careless*>(data);
            if (self->calls++ != 0) return false;
            q->SetReadPosition(q->GetReadPosition() + 1);
            return true;
        }
    };
    Careless careless{&queue()};
    queue().SetAIMessageFlushCallback(Careless::ResetAndDecline, &careless);
    SendTo(object, "onPing");
    SendTo(object, "onPing");
    queue().FlushAIMessages();
    // Both pings were dropped by the reset, so just the replacement runs.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"onA"}));

    Trace().clear();
    careless.calls = 0;
    queue().SetAIMessageFlushCallback(Careless::TakeIntoTheMiddle, &careless);
    SendTo(object, "onPing");
    SendTo(object, "onPing");
    queue().FlushAIMessages();
    // The first ping counts as taken although the cursor stopped inside it; the second is read
    // from its proper start.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"ping"}));
    queue().SetAIMessageFlushCallback(nullptr, nullptr);

    Trace().clear();
    // Every comparison with NaN is false, so a bare "below zero" test would never release this
    // message. The NaN frame time below must not spoil onB's delay either.
    PostTo(object, "onA", std::nanf(""));
    PostTo(object, "onB", 0.1f);
    queue().UpdateAIPendingMessages(std::nanf(""));
    queue().UpdateAIPendingMessages(0.2f);
    queue().FlushAIMessages();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"onA", "onB"}));
    EXPECT_EQ(queue().GetDelayedQueue().GetSize(), 0u);
}

TEST_F(MessageManagerTest, RecordsFromTheNetworkAreCheckedAndCarryNoObjects) {
    LogRecorder log;
    // An object argument built here carries this process's token...
    queue().PushMessageArgument("onHit");
    queue().PushMessageArgument(AsObject(object));
    queue().SendAIMessage(AsUser(user), "Enemy", MessageManager::kAIMessageTypeUserEvent);
    CommandBuffer sent;
    // Copied before the flush empties the queue; this record is replayed several times below.
    sent.GetBuffer() = queue().GetImmediateQueue().GetBuffer();
    const uint32_t token = AIObjectTokens::GetToken(AsObject(object));
    uint32_t inRecord;
    // The object is the last argument, so its four-byte token is the tail of the record.
    std::memcpy(&inRecord, sent.GetBuffer().GetData() + sent.GetSize() - 4, 4);
    EXPECT_EQ(inRecord, token);
    queue().FlushAIMessages();
    EXPECT_EQ(Trace().back(), "onHit(h1)");  // the first handle of the call

    // ...which is cleared when the record leaves, and when one arrives.
    Buffer exported;
    ASSERT_TRUE(MessageManager::ExportRecord(sent, exported));
    std::memcpy(&inRecord, exported.GetData() + exported.GetSize() - 4, 4);
    EXPECT_EQ(inRecord, 0u);
    // With the source left at its default, the record is treated as coming from the network. It is
    // still accepted, since a user event is allowed; only its token is zeroed.
    EXPECT_TRUE(queue().SendAIMessageBuffer(0, sent));
    std::memcpy(&inRecord, queue().GetImmediateQueue().GetBuffer().GetData() + sent.GetSize() - 4, 4);
    EXPECT_EQ(inRecord, 0u);
    queue().FlushAIMessages();
    EXPECT_EQ(Trace().back(), "onHit(nil)");

    // The network may not change states or variables, nor reach objects.
    CommandBuffer state;
    queue().PushMessageArgument("Run");
    queue().SendAIMessage(AsUser(user), "Enemy", MessageManager::kAIMessageTypeUserStateChange);
    SendTo(object, "onPing");
    // One buffer with two records the network may not send, a state change and an object event.
    // The queue is then reset so that neither is delivered locally.
    state.GetBuffer() = queue().GetImmediateQueue().GetBuffer();
    queue().Reset();
    // Two refused records within a second make one line (a clock of the
    // test's own, past whatever an earlier test logged).
    static uint64_t now;
    now = Timer::GetTickCount() + 10 * LogLimiter::kSecond;
    LogLimiter::SetTickSource([] { return now; });
    EXPECT_FALSE(queue().SendAIMessageBuffer(0, state));
    EXPECT_EQ(queue().GetImmediateQueue().GetSize(), 0u);
    // Two records were refused but only one line appeared; the second is counted silently.
    EXPECT_EQ(log.CountWarnings("not accepted"), 1u);
    now += 2 * LogLimiter::kSecond;
    EXPECT_FALSE(queue().SendAIMessageBuffer(0, state));
    // Two seconds later the limiter lets a line through again, and it reports the one held back
    // before.
    EXPECT_EQ(log.CountWarnings("not accepted from this source (1 more like this not shown)"), 1u);
    // The tick source is global, so it must be put back before other tests run.
    LogLimiter::SetTickSource(nullptr);
    // The same bytes are accepted from the host, so the refusal depends on the source and not on
    // the records.
    EXPECT_TRUE(queue().SendAIMessageBuffer(0, state, MessageManager::kSourceHost));
    queue().FlushAIMessages();
    EXPECT_EQ(Trace().back(), "ping");

    // A record whose length runs past the data drops the rest.
    CommandBuffer broken;
    broken.GetBuffer() = sent.GetBuffer();
    // The first record now claims at least 255 bytes, more than both copies hold. The intact
    // second copy is lost too, because its start can only be found from the first one's length.
    broken.GetBuffer().GetData()[0] = 0xFF;
    broken.GetBuffer().AddData(sent.GetSize(), sent.GetBuffer().GetData());
    EXPECT_FALSE(queue().SendAIMessageBuffer(0, broken));
    EXPECT_EQ(queue().GetImmediateQueue().GetSize(), 0u);
}

// Records arrive one by one from scripts and in large batches from peers: the
// queue grows geometrically, so intake stays linear in the bytes queued.
TEST_F(MessageManagerTest, QueueGrowthIsGeometricForSingleRecordsAndBatches) {
    const struct {
        const char* how;
        bool delayed;
        uint32_t records;
    } cases[] = {{"sent", false, 20000}, {"posted", true, 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        queue().Reset();
        // Bound once per case, so size and capacity are read from the same queue throughout the
        // loop.
        const Buffer& q = c.delayed ? queue().GetDelayedQueue().GetBuffer()
                                    : queue().GetImmediateQueue().GetBuffer();
        uint32_t growths = 0;
        // Sampled after Reset, so capacity kept from the previous case is not counted as growth.
        uint32_t capacity = q.GetCapacity();
        for (uint32_t i = 0; i < c.records; ++i) {
            if (c.delayed)
                PostTo(object, "onPing", 1.0f);
            else
                SendTo(object, "onPing");
            if (q.GetCapacity() != capacity) ++growths;
            capacity = q.GetCapacity();
        }
        EXPECT_GT(q.GetSize(), c.records * 20);
        // Doubling 16 times covers a 65536-fold increase, while growing by a fixed small step
        // would need far more reallocations for 20000 records.
        EXPECT_LE(growths, 16u);
    }

    // A batch of records from outside: every record taken, at most one growth.
    queue().Reset();
    SendTo(object, "onPing");
    CommandBuffer one;
    one.GetBuffer() = queue().GetImmediateQueue().GetBuffer();
    queue().Reset();
    CommandBuffer batch;
    batch.GetBuffer().Reserve(30000 * one.GetSize());
    for (uint32_t i = 0; i < 30000; ++i) batch.GetBuffer().AddData(one.GetSize(), one.GetBuffer().GetData());
    const uint32_t before = queue().GetImmediateQueue().GetBuffer().GetCapacity();
    ASSERT_TRUE(queue().SendAIMessageBuffer(0, batch, MessageManager::kSourceHost));
    EXPECT_EQ(queue().GetImmediateQueue().GetSize(), batch.GetSize());
    // Either the old capacity was enough, or the one growth is bounded by twice the batch.
    EXPECT_LE(queue().GetImmediateQueue().GetBuffer().GetCapacity(), std::max(before, 2 * batch.GetSize()));
    Trace().clear();
    queue().FlushAIMessages();
    // One flush delivers all 30000: the limit on new messages applies to those sent while
    // flushing, not to those already queued.
    EXPECT_EQ(Trace().size(), 30000u);
}

}  // namespace
}  // namespace AIRuntimeTesting
}  // namespace EngineCore
}  // namespace Tarvex
