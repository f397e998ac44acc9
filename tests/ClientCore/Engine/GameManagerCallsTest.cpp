// Host calls and hooks: the typing rules of HUD calls and script commands, a
// running action holding its queue, missing actions and HUDs, hook keys, hook
// arguments, and malformed records that call no hook.
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"
#include "tests/ClientCore/Network/MultiplayerTestSupport.h"

#include <cstring>

#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::AIMessageRecord;
using EngineCore::CommandBuffer;
using Strings = std::vector<std::string>;

// Gives each test a started client with a bare game open, so hooks, calls and log lines can be
// checked without loading any game data.
class GameManagerCallsTest : public ClientEngineFixture {
protected:
    void SetUp() override {
        ClientEngineFixture::SetUp();
        client = Start();
        manager = client->GetGameManager();
        game = new EngineCore::Game();
        game->SetName("Calls");
        manager->InitGame(game, "");
        // Starting the client and opening the game may record events of their own; they are
        // dropped so that Actions() starts empty.
        Doubles::Events().clear();
    }
    // The manager lets go of the game before the fixture drops its own reference, and both happen
    // while the client still exists.
    void TearDown() override {
        manager->InitGame(nullptr, EngineCore::String());
        game->Release();
        ClientEngineFixture::TearDown();
    }
    // Looked up afresh at each use, since a test may destroy the tree. The cast holds because the
    // fixture's trees are the test doubles.
    Doubles::TestHUDTree* HUD() {
        EngineCore::GamePlayer* player = game->GetDefaultPlayer();
        return player ? static_cast<Doubles::TestHUDTree*>(player->GetHUDTree()) : nullptr;
    }
    // Returns the actions that ran, oldest first and without the "action:" prefix, in the form
    // name(type:value,...) with s, n or b as the type.
    Strings Actions() { return Doubles::EventsWith("action:"); }
    ClientEngine* client = nullptr;
    GameManager* manager = nullptr;
    EngineCore::Game* game = nullptr;
};

// HUD arguments arrive as separate texts, and the type is read from each text: quotes make a
// string and lose their quotes, 12 a number, true a boolean. A lone opening quote, an empty text
// and a null pointer all become an empty string. The log shows the raw texts instead, quotes
// included.
TEST_F(GameManagerCallsTest, HUDCallArgumentsAreTyped) {
    ASSERT_NE(HUD(), nullptr);
    // Of six arguments the first four are kept and the call still runs, unlike a script command
    // with too many, which is dropped whole.
    const struct {
        std::vector<const char*> arguments;
        uint16_t count;
        const char* call;
        const char* logText;
    } cases[] = {
        {{"\"12\"", "12", "true"}, 3, "A(s:12,n:12,b:true)", "A : \"12\", 12, true"},
        {{"\"x"}, 1, "A(s:)", "A : \"x"},
        {{"\"\""}, 1, "A(s:)", "A : \"\""},
        {{""}, 1, "A(s:)", "A : "},
        {{"1", "2", "3", "4", "5", "6"}, 6, "A(n:1,n:2,n:3,n:4)", "A : 1, 2, 3, 4"},
        {{nullptr}, 1, "A(s:)", "A : "},
        {{}, 0, "A()", "A"},
    };
    for (const auto& c : cases) {
        // Actions() gathers everything since the last clear, so a leftover from the previous case
        // would break the comparison with a single call.
        Doubles::Events().clear();
        ASSERT_TRUE(manager->CallHUDAction("A", c.count, c.arguments.data()));
        EXPECT_TRUE(manager->ProcessHUDCall());
        EXPECT_EQ(Actions(), Strings{c.call}) << c.call;
        ASSERT_FALSE(log.All().empty());
        // The log line ends in a space even without arguments: the last case gives "Lua call : A
        // ".
        EXPECT_EQ(log.All().back(), std::string("Lua call : ") + c.logText + " ");
    }
    EXPECT_FALSE(manager->CallHUDAction("", 0, nullptr));
    EXPECT_FALSE(manager->CallHUDAction(nullptr, 0, nullptr));
}

// A script command carries one text that is cut at its commas into as many arguments as the count
// says. Quotes stay in the string here, where a HUD call removes them.
TEST_F(GameManagerCallsTest, ScriptCommandsCutTheirText) {
    ASSERT_NE(HUD(), nullptr);
    // A count of 2 on "a,b,c" passes a and b, and the log keeps a separator for the text left
    // over: "N(a, b, )". A count of 1 on an empty text still passes one empty string and logs
    // "N()", while a count of 0 ignores the text and logs a plain "N".
    const struct {
        int16_t count;
        const char* text;
        const char* call;
        const char* logText;
    } cases[] = {
        {2, "a,b,c", "N(s:a,s:b)", "N(a, b, )"},
        {1, "", "N(s:)", "N()"},
        {0, "x,y", "N()", "N"},
        {3, "\"q\",4,false", "N(s:\"q\",n:4,b:false)", "N(\"q\", 4, false)"},
    };
    for (const auto& c : cases) {
        Doubles::Events().clear();
        ASSERT_TRUE(manager->AddLuaCommand("N", c.count, c.text));
        EXPECT_TRUE(manager->ProcessLuaCommand());
        EXPECT_EQ(Actions(), Strings{c.call}) << c.text;
        ASSERT_FALSE(log.All().empty());
        EXPECT_EQ(log.All().back(), std::string("Lua call : ") + c.logText + " ");
    }
}

// Five arguments are accepted when queued and refused when run. The refused command must not end
// the pass: the same ProcessLuaCommand call goes on to "Next".
TEST_F(GameManagerCallsTest, TooManyScriptArgumentsAreDroppedAndTheNextRuns) {
    ASSERT_TRUE(manager->AddLuaCommand("Five", 5, "1,2,3,4,5"));
    ASSERT_TRUE(manager->AddLuaCommand("Next", 1, "7"));
    EXPECT_TRUE(manager->ProcessLuaCommand());
    EXPECT_EQ(log.CountContaining("too much LUA arguments (max = 4)"), 1u);
    EXPECT_EQ(Actions(), Strings{"Next(n:7)"});
    EXPECT_FALSE(manager->AddLuaCommand("", 0, ""));
}

// Order is kept across a busy action: "Other" could run but waits behind "Busy", so both calls
// stay queued and the first pass runs nothing.
TEST_F(GameManagerCallsTest, ARunningActionHoldsItsQueueUntilTheNextFrame) {
    ASSERT_NE(HUD(), nullptr);
    // Names the action that the test tree reports as already running.
    HUD()->sBusy = "Busy";
    ASSERT_TRUE(manager->CallHUDAction("Busy", 0, nullptr));
    ASSERT_TRUE(manager->CallHUDAction("Other", 0, nullptr));
    EXPECT_TRUE(manager->ProcessHUDCall());
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(manager->GetHUDCallCount(), 2u);
    EXPECT_EQ(log.CountContaining("Action Busy already running"), 1u);
    HUD()->sBusy.clear();
    // Once the action is free, one pass empties the whole queue in the order of the calls.
    EXPECT_TRUE(manager->ProcessHUDCall());
    EXPECT_EQ(Actions(), (Strings{"Busy()", "Other()"}));
    EXPECT_EQ(manager->GetHUDCallCount(), 0u);
}

// A call that cannot be delivered is dropped rather than retried, otherwise it would block the
// calls behind it.
TEST_F(GameManagerCallsTest, MissingActionsAndHUDsDropTheCall) {
    ASSERT_TRUE(manager->CallHUDAction("missing", 0, nullptr));
    ASSERT_TRUE(manager->AddLuaCommand("missing", 0, ""));
    manager->ProcessHUDCall();
    manager->ProcessLuaCommand();
    // Two warnings, one from the HUD queue and one from the script queue.
    EXPECT_EQ(log.CountContaining("No Action found named missing"), 2u);
    EXPECT_EQ(manager->GetHUDCallCount(), 0u);

    game->GetDefaultPlayer()->DestroyHUDTree();
    ASSERT_TRUE(manager->CallHUDAction("A", 0, nullptr));
    // The log still holds the two earlier warnings, so the check compares with this count instead
    // of with zero.
    const size_t warnings = log.CountContaining("No Action");
    manager->ProcessHUDCall();
    EXPECT_EQ(manager->GetHUDCallCount(), 0u);
    EXPECT_EQ(log.CountContaining("No Action"), warnings);  // silently

    // Without a game the calls wait; a closed game empties the queues.
    manager->InitGame(nullptr, "");
    ASSERT_TRUE(manager->CallHUDAction("A", 0, nullptr));
    EXPECT_FALSE(manager->ProcessHUDCall());
    EXPECT_EQ(manager->GetHUDCallCount(), 1u);
    // Passing null again, with no game open, is enough to clear the waiting call.
    manager->InitGame(nullptr, "");
    EXPECT_EQ(manager->GetHUDCallCount(), 0u);
    // The fixture's own reference kept the game alive meanwhile, so the same object can be opened
    // again.
    manager->InitGame(game, "");
}

// ---- Hooks ----

struct HookCall {
    std::string who;
    // The arguments as text, "n:", "b:" or "s:" followed by the value, so that a whole list
    // compares in one check.
    std::vector<std::string> arguments;
    // The user data given at installation; the tests compare its address and do not read through
    // it.
    void* data;
};
// Hooks are plain functions with no state of their own, so their calls are gathered here. The list
// outlives a test, which is why each hook test clears it first.
std::vector<HookCall>& HookCalls() {
    static std::vector<HookCall> calls;
    return calls;
}
// Each Who makes a separate function, so a test can tell which of two installed hooks ran. The
// arguments are turned into text during the call, so the log of calls does not depend on how long
// the strings passed in live.
template <const char* Who>
void Hook(uint8_t count, const GameManager::EventArgument* arguments, void* data) {
    HookCall call{Who, {}, data};
    for (uint8_t i = 0; i < count; ++i) {
        const GameManager::EventArgument& a = arguments[i];
        char text[64];
        if (a.type == GameManager::kArgumentNumber)
            snprintf(text, sizeof text, "n:%g", double(a.value.number));
        else if (a.type == GameManager::kArgumentBoolean)
            snprintf(text, sizeof text, "b:%d", a.value.boolean);
        else
            snprintf(text, sizeof text, "s:%s", a.value.string);
        call.arguments.push_back(text);
    }
    HookCalls().push_back(call);
}
// Named arrays, because a string literal cannot be a template argument.
constexpr char kFirst[] = "first";
constexpr char kSecond[] = "second";

// A type-17 record for user 0 built from raw argument bytes; the model's bytes
// may hold a zero.
void AppendUserEvent(CommandBuffer& queue, const std::string& model, uint8_t count, const Bytes& arguments) {
    // The count given by the caller is written as it is and not checked against the argument
    // bytes, which lets tests build records whose count and bytes disagree.
    const uint32_t length = uint32_t(AIMessageRecord::ComputeLength(17, uint32_t(model.size()),
                                                                    uint32_t(arguments.size())));
    EngineCore::Buffer& b = queue.GetBuffer();
    const uint32_t start = b.GetSize();
    // The record goes at the end of the queue, in a hole two bytes larger than the computed
    // length; Write is given the length without those two.
    b.InsertHoleAt(2 + length, start);
    // The data pointer is fetched after the hole is made, since growing the buffer may move its
    // bytes.
    AIMessageRecord::Write(b.GetData() + start, length, 17, 0, 0, model.data(), uint32_t(model.size()), count,
                           arguments.data(), uint32_t(arguments.size()));
}
// A string argument is tag 9, a 32-bit size that counts the ending zero, the characters and the
// zero. "Ping" gives 9, then 5, then P i n g 0: ten bytes in all.
Bytes StringArgument(const std::string& s) {
    Bytes b{9};
    PutU32(b, uint32_t(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
}

// "Bridge" with "onPing" and "Bridgeon" with "Ping" join to the same letters, so a key made by
// plain joining would mix the two hooks. A second installation on a taken pair is refused and
// leaves the first hook and its data in place.
TEST_F(GameManagerCallsTest, HooksAreKeyedByModelAndEventApart) {
    HookCalls().clear();
    int data1 = 0, data2 = 0;
    EXPECT_TRUE(manager->InstallCurrentUserEventHook("Bridge", "onPing", &Hook<kFirst>, &data1));
    EXPECT_FALSE(manager->InstallCurrentUserEventHook("Bridge", "onPing", &Hook<kSecond>, &data2));
    EXPECT_TRUE(manager->InstallCurrentUserEventHook("Bridgeon", "Ping", &Hook<kSecond>, &data2));

    // The first argument is the event's name, which selects the hook and is not passed on: a count
    // of 3 reaches the hook as two arguments.
    Bytes args = StringArgument("onPing");
    // Tag 8 is a number, followed by the four bytes of a float.
    args.push_back(8);
    const float three = 3.0f;
    args.insert(args.end(), reinterpret_cast<const uint8_t*>(&three), reinterpret_cast<const uint8_t*>(&three) + 4);
    Bytes x = StringArgument("x");
    args.insert(args.end(), x.begin(), x.end());
    CommandBuffer queue;
    AppendUserEvent(queue, "Bridge", 3, args);
    EXPECT_FALSE(manager->SendAIMetaMessage(&queue));  // still delivered to the AI
    // Looking for a hook must not consume the record, or the AI would miss it.
    EXPECT_EQ(queue.GetReadPosition(), 0u);
    ASSERT_EQ(HookCalls().size(), 1u);
    EXPECT_EQ(HookCalls()[0].who, "first");
    EXPECT_EQ(HookCalls()[0].arguments, (Strings{"n:3", "s:x"}));
    EXPECT_EQ(HookCalls()[0].data, &data1);

    CommandBuffer other;
    AppendUserEvent(other, "Bridgeon", 1, StringArgument("Ping"));
    manager->SendAIMetaMessage(&other);
    ASSERT_EQ(HookCalls().size(), 2u);
    EXPECT_EQ(HookCalls()[1].who, "second");
    EXPECT_TRUE(HookCalls()[1].arguments.empty());

    // Reinstalled after removal, the new user data is passed.
    manager->RemoveCurrentUserEventHook("Bridge", "onPing");
    EXPECT_TRUE(manager->InstallCurrentUserEventHook("Bridge", "onPing", &Hook<kFirst>, &data2));
    queue.SetReadPosition(0);
    manager->SendAIMetaMessage(&queue);
    ASSERT_EQ(HookCalls().size(), 3u);
    EXPECT_EQ(HookCalls()[2].data, &data2);
}

// Many hooks, on names shorter and longer than four bytes and on names that
// share their length and both ends: each record reaches its own hook, and a
// record to a model no hook names (or to a hooked model's other event) none.
TEST_F(GameManagerCallsTest, EveryHookedModelIsReachedAmongManyHooks) {
    HookCalls().clear();
    std::vector<std::string> models = {"", "A", "Hud", "Menu", "Enemy01Ctrl", "Enemy02Ctrl", "Enemy0Ctrl"};
    for (int i = 0; i < 300; ++i) models.push_back("Model" + std::to_string(i));
    // Sized once before the installations, because the hooks keep addresses into it and a growing
    // vector would move them.
    std::vector<int> data(models.size());
    for (size_t i = 0; i < models.size(); ++i)
        ASSERT_TRUE(manager->InstallCurrentUserEventHook(models[i].c_str(), "onHook", &Hook<kFirst>, &data[i]))
            << models[i];
    for (size_t i = 0; i < models.size(); ++i) {
        CommandBuffer queue;
        AppendUserEvent(queue, models[i], 1, StringArgument("onHook"));
        EXPECT_FALSE(manager->SendAIMetaMessage(&queue));
        // Exactly one more call per record: none is missed and none reaches two hooks. The stop
        // here also protects back() below from an empty list.
        ASSERT_EQ(HookCalls().size(), i + 1) << models[i];
        // All the hooks share one function, so the data address is what tells them apart.
        EXPECT_EQ(HookCalls().back().data, &data[i]) << models[i];
    }
    // Near misses: one middle character changed, the number just past Model299, a hooked model
    // with another event, and an event name cut by one letter.
    const struct {
        const char* model;
        const char* event;
    } misses[] = {{"Mover", "onHook"}, {"Enemy03Ctrl", "onHook"}, {"Model300", "onHook"}, {"Hud", "onOther"},
                  {"Model1", "onHoo"}};
    for (const auto& m : misses) {
        CommandBuffer queue;
        AppendUserEvent(queue, m.model, 1, StringArgument(m.event));
        manager->SendAIMetaMessage(&queue);
        EXPECT_EQ(HookCalls().size(), models.size()) << m.model << " " << m.event;
    }
    // Removing one hook leaves the others that share nothing with it reachable.
    manager->RemoveCurrentUserEventHook("Enemy01Ctrl", "onHook");
    // The first record must now call nothing and the second its own hook, so the total grows by
    // one; data[5] belongs to Enemy02Ctrl.
    for (const char* model : {"Enemy01Ctrl", "Enemy02Ctrl"}) {
        CommandBuffer queue;
        AppendUserEvent(queue, model, 1, StringArgument("onHook"));
        manager->SendAIMetaMessage(&queue);
    }
    ASSERT_EQ(HookCalls().size(), models.size() + 1);
    EXPECT_EQ(HookCalls().back().data, &data[5]);
}

// A hook's model is the record's whole model name: a name holding a zero is not
// cut there (where the rest of a key could hide in it).
TEST_F(GameManagerCallsTest, HookModelIsTheWholeName) {
    HookCalls().clear();
    ASSERT_TRUE(manager->InstallCurrentUserEventHook("Bridge", "onPing", &Hook<kFirst>, nullptr));
    // The explicit sizes keep the zeros: 6 + 1 + 6 + 1 + 1 = 15 bytes for the first name and 6 + 1
    // = 7 for the second. Read as C strings they would end at the zero.
    const std::string cut[] = {std::string("Bridge\x1F" "onPing\0x", 15), std::string("Bridge\0", 7)};
    for (const std::string& model : cut) {
        CommandBuffer queue;
        // The long name already spells "onPing", so it is sent with another event; the short one
        // would match if cut to "Bridge", so it is sent with the hooked event.
        AppendUserEvent(queue, model, 1, StringArgument(model.size() == 15 ? "onOther" : "onPing"));
        EXPECT_FALSE(manager->SendAIMetaMessage(&queue));
    }
    EXPECT_TRUE(HookCalls().empty());
}

// A record cut anywhere, or whose name size lies, calls no hook and reads
// nothing past its bytes (the sanitizer flavours check the reads).
TEST_F(GameManagerCallsTest, DamagedRecordHeadersCallNoHook) {
    HookCalls().clear();
    ASSERT_TRUE(manager->InstallCurrentUserEventHook("Bridge", "onPing", &Hook<kFirst>, nullptr));
    CommandBuffer whole;
    AppendUserEvent(whole, "Bridge", 1, StringArgument("onPing"));
    const EngineCore::Buffer& bytes = whole.GetBuffer();
    // Takes each proper prefix of the record, from no bytes up to one byte short of the whole.
    for (uint32_t cut = 0; cut < bytes.GetSize(); ++cut) {
        CommandBuffer queue;
        queue.GetBuffer().AddData(cut, bytes.GetData());
        EXPECT_FALSE(manager->SendAIMetaMessage(&queue)) << cut;
    }
    // The size counts the ending zero, so "Bridge" has 7. The wrong values cover zero, one too
    // many, far past the record, and the largest 32-bit value, which wraps around if anything is
    // added to it.
    const uint32_t nameSizes[] = {0, 8, 200, 0xFFFFFFFFu};  // the true one is 7
    for (uint32_t nameSize : nameSizes) {
        CommandBuffer queue;
        queue.GetBuffer().AddData(bytes.GetSize(), bytes.GetData());
        // The name size lies seven bytes into the buffer; memcpy is used as that offset is not
        // aligned for a 32-bit write.
        std::memcpy(queue.GetBuffer().GetData() + 7, &nameSize, 4);
        manager->SendAIMetaMessage(&queue);
    }
    EXPECT_TRUE(HookCalls().empty());
    manager->SendAIMetaMessage(&whole);  // and the record whole reaches its hook
    EXPECT_EQ(HookCalls().size(), 1u);
}

// An object argument is tag 10 with a 32-bit handle. The hook receives the number 0 in its place,
// not 1234, and the argument after it is still read correctly, so the handle's bytes were skipped
// in full.
TEST_F(GameManagerCallsTest, ObjectArgumentsReachTheHookAsZero) {
    HookCalls().clear();
    ASSERT_TRUE(manager->InstallCurrentUserEventHook("M", "onObj", &Hook<kFirst>, nullptr));
    Bytes args = StringArgument("onObj");
    args.push_back(10);
    PutU32(args, 1234);
    // The first 1 is the boolean's tag, the second its value.
    args.push_back(1);
    args.push_back(1);
    CommandBuffer queue;
    AppendUserEvent(queue, "M", 3, args);
    manager->SendAIMetaMessage(&queue);
    ASSERT_EQ(HookCalls().size(), 1u);
    EXPECT_EQ(HookCalls()[0].arguments, (Strings{"n:0", "b:1"}));
}

// The event name is valid and hooked in each record, so the damaged second argument alone must
// stop the call. The hook is not run with the arguments read so far.
TEST_F(GameManagerCallsTest, MalformedRecordsCallNoHook) {
    HookCalls().clear();
    ASSERT_TRUE(manager->InstallCurrentUserEventHook("M", "onBad", &Hook<kFirst>, nullptr));
    const Bytes name = StringArgument("onBad");
    // Copies the name for each case, so one tail does not end up in the next record.
    auto with = [&](const Bytes& tail) {
        Bytes b = name;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Claims 100 bytes where one follows.
    Bytes lengthPastEnd{9};
    PutU32(lengthPastEnd, 100);
    lengthPastEnd.push_back('a');
    // The size of 2 fits the bytes, but the last one is not the zero a string must end with.
    Bytes noZero{9};
    PutU32(noZero, 2);
    noZero.push_back('a');
    noZero.push_back('b');
    const Bytes tag11{11, 0, 0, 0, 0};
    // Two of a float's four bytes.
    const Bytes cutFloat{8, 0, 0};
    const struct {
        const char* what;
        Bytes tail;
    } cases[] = {{"length past the end", lengthPastEnd}, {"no zero", noZero}, {"tag 11", tag11},
                 {"cut float", cutFloat}};
    for (const auto& c : cases) {
        CommandBuffer queue;
        AppendUserEvent(queue, "M", 2, with(c.tail));
        // Counts all log lines, so the check below allows a single new line of any kind.
        const size_t warnings = log.All().size();
        EXPECT_FALSE(manager->SendAIMetaMessage(&queue)) << c.what;
        EXPECT_EQ(queue.GetReadPosition(), 0u) << c.what;
        EXPECT_TRUE(HookCalls().empty()) << c.what;
        EXPECT_EQ(log.All().size(), warnings + 1) << c.what;  // one warning
    }
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
