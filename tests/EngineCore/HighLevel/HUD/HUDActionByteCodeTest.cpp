// HUD action byte code: what the builders write, how each tag reads, the
// run-time values, and reads that run past the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/EngineCore/HighLevel/HUD/HUDActionTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {
namespace {

using Bytes8 = std::vector<uint8_t>;

// Spells out the eight bytes that must follow tag 10. The handle depends on the element made at
// run time, so it can't be a constant in the table. The copy keeps the machine's own byte order.
Bytes8 Packed(const HUDReference& r) {
    const uint64_t p = r.Pack();
    Bytes8 out(8);
    std::memcpy(out.data(), &p, 8);
    return out;
}

// The action is created on the tree straight away, so the base fixture must have built the tree
// before SetUp runs.
class HUDActionByteCodeTest : public HUDTreeTest {
protected:
    HUDAction* action = nullptr;
    void SetUp() override { action = tree->CreateAction("a"); }
    // Replaces the byte code with raw bytes and rewinds.
    void Raw(const Bytes8& bytes) {
        // The bytes go straight into the buffer, past the builders, so a test can hold cut-off or
        // unknown arguments that the push methods would not write.
        action->oByteCode.Clear();
        action->oByteCode.GetBuffer().AddData(uint32_t(bytes.size()), bytes.data());
    }
};

TEST_F(HUDActionByteCodeTest, BuildersWriteTheseBytes) {
    // The element is real because its packed handle is part of the expected bytes.
    HUDElement* e = Make(HUDElement::kTypeLabel);
    // 0x04 is the opcode given to Emit and 0x0A is the tag of a reference; the handle's eight
    // bytes come next.
    Bytes8 visible = {0x04, 0x0A};
    const Bytes8 ref = Packed(HUDReference::To(e));
    visible.insert(visible.end(), ref.begin(), ref.end());
    // Tag 1 with value 1 is the boolean true, and 0xFF is the end marker. Only this case has the
    // marker, because Emit calls EndCommand while the other cases leave their command open.
    visible.insert(visible.end(), {0x01, 0x01, 0xFF});
    // A text's length counts its closing zero: "abc" is length 4, low byte first, then 61 62 63
    // 00. A boolean is stored as 0 or 1, so pushing 2 writes 1.
    struct Case {
        const char* what;
        // The builders are plain function pointers, which works because the lambdas capture
        // nothing; the action and the element therefore come in as parameters.
        void (*build)(HUDAction*, HUDElement*);
        Bytes8 bytes;
    } cases[] = {
        {"SetVisible(e, true)", [](HUDAction* a, HUDElement* el) { Emit(a, 4, {R(el), B(true)}); }, visible},
        {"boolean 2", [](HUDAction* a, HUDElement*) { a->BeginCommand(0); a->PushBooleanArgument(2); }, {0x00, 0x01, 0x01}},
        {"\"abc\"", [](HUDAction* a, HUDElement*) { a->BeginCommand(0); a->PushStringArgument("abc"); },
         {0x00, 0x09, 0x04, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00}},
        {"nil handle", [](HUDAction* a, HUDElement*) { a->BeginCommand(0); a->PushReferenceArgument(HUDReference()); },
         {0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"run-time 14", [](HUDAction* a, HUDElement*) { a->BeginCommand(0); a->PushCommandRuntimeArgument(14); }, {0x00, 0x0B, 0x0E}},
        {"number 1.0", [](HUDAction* a, HUDElement*) { a->BeginCommand(0); a->PushNumberArgument(1.0f); },
         {0x00, 0x08, 0x00, 0x00, 0x80, 0x3F}},
    };
    for (const Case& c : cases) {
        // Bytes() returns the whole buffer, so what the previous case wrote has to go first.
        action->oByteCode.Clear();
        c.build(action, e);
        EXPECT_EQ(Bytes(action), c.bytes) << c.what;
    }
}

// Emit ends its command, which locks the action. A push after that must return false, write
// nothing and log one line, whatever the argument's type.
TEST_F(HUDActionByteCodeTest, APushIntoALockedActionIsRefused) {
    Messages log;
    Emit(action, 4, {B(true)});
    const uint32_t size = action->oByteCode.GetSize();
    EXPECT_FALSE(action->PushBooleanArgument(true));
    EXPECT_FALSE(action->PushNumberArgument(1.0f));
    EXPECT_FALSE(action->PushStringArgument("x"));
    EXPECT_FALSE(action->PushReferenceArgument(HUDReference()));
    EXPECT_FALSE(action->PushCommandRuntimeArgument(3));
    EXPECT_EQ(action->oByteCode.GetSize(), size);
    // Five refused pushes make five lines, which also shows that Emit's own push logged nothing.
    // The assert stops the test before Lines()[0] could index an empty list.
    ASSERT_EQ(log.Lines().size(), 5u);
    EXPECT_EQ(log.Lines()[0], "5:HUD : Trying to push an argument into a locked action...");
}

// Each tag read as a number, a boolean, a text and a reference; after each
// read the position must sit on the marker byte that follows the argument.
TEST_F(HUDActionByteCodeTest, EachTagReadsByTheTableAndIsSteppedOverByItsWidth) {
    // The same bytes mean different values under neighbouring tags: 0xFE is -2 under tag 2 and 254
    // under tag 3. A number reads as true only above zero, so -2 is false and 254 true. Texts read
    // as 0 and false, and numbers give no text.
    struct Case {
        Bytes8 argument;
        float number;
        bool boolean;
        const char* text;
    } cases[] = {
        {{0}, 0.0f, false, nullptr},
        {{1, 1}, 1.0f, true, nullptr},
        {{2, 0xFE}, -2.0f, false, nullptr},
        {{3, 0xFE}, 254.0f, true, nullptr},
        {{4, 0x00, 0x80}, -32768.0f, false, nullptr},
        {{5, 0x00, 0x80}, 32768.0f, true, nullptr},
        {{6, 0xFF, 0xFF, 0xFF, 0xFF}, -1.0f, false, nullptr},
        {{7, 0x10, 0x00, 0x00, 0x00}, 16.0f, true, nullptr},
        {{8, 0x00, 0x00, 0x80, 0xBF}, -1.0f, false, nullptr},
        {{9, 3, 0, 0, 0, 'h', 'i', 0}, 0.0f, false, "hi"},
        {{9, 3, 0, 0, 0, 'h', 'i', 'x'}, 0.0f, false, nullptr},  // no zero: none
        {{9, 0, 0, 0, 0}, 0.0f, false, ""},                        // no bytes: the empty text
        {{20}, 0.0f, false, nullptr},
    };
    for (const Case& c : cases) {
        Bytes8 code = c.argument;
        // The marker gives the position something to overrun. Without a byte behind the argument,
        // a read that is too wide could be held at the end of the buffer and still seem right.
        code.push_back(0xFF);
        const uint32_t end = uint32_t(c.argument.size());
        SCOPED_TRACE(int(c.argument[0]));
        Raw(code);
        EXPECT_EQ(action->CommandRead_Number(), c.number);
        EXPECT_EQ(action->oByteCode.GetReadPosition(), end);
        // A read moves the position, so the code is loaded again before the next reader; otherwise
        // that reader would start on the marker.
        Raw(code);
        EXPECT_EQ(action->CommandRead_Boolean(), c.boolean);
        EXPECT_EQ(action->oByteCode.GetReadPosition(), end);
        Raw(code);
        const char* text = action->CommandRead_String();
        // EXPECT_STREQ tells null from "", so a text of length 0 must give a real empty string.
        if (c.text) EXPECT_STREQ(text, c.text);
        else EXPECT_EQ(text, nullptr);
        EXPECT_EQ(action->oByteCode.GetReadPosition(), end);
        Raw(code);
        // None of the tags here carries a handle. The reader must still step over the argument, or
        // the next read would begin inside it.
        EXPECT_TRUE(action->CommandRead_Reference().IsNone());
        EXPECT_EQ(action->oByteCode.GetReadPosition(), end);
    }
}

TEST_F(HUDActionByteCodeTest, ReadsPastTheEndStayInsideAndYieldNothing) {
    // In order: two of a number's four bytes, a text that claims 0x7FFFFFFF bytes but has two, two
    // of a handle's eight bytes, and a tag with nothing behind it. The huge length matters because
    // adding it to the position must not get past the bounds check.
    const Bytes8 truncated[] = {{8, 0x00, 0x00}, {9, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, {10, 1, 2}, {6}};
    for (const Bytes8& code : truncated) {
        Raw(code);
        EXPECT_EQ(action->CommandRead_Number(), 0.0f);
        // A cut-off argument moves the position to the end, not just past the tag, so its leftover
        // bytes can't be taken for the tag of another argument.
        EXPECT_EQ(action->oByteCode.GetReadPosition(), action->oByteCode.GetSize());
        EXPECT_EQ(action->CommandRead_Number(), 0.0f);  // at the end: nothing more is read
        EXPECT_EQ(action->oByteCode.GetReadPosition(), action->oByteCode.GetSize());
    }
    // A reader leaves the end marker for the command to step over.
    Raw({0xFF});
    EXPECT_EQ(action->CommandRead_Number(), 0.0f);
    // As the position stays on the marker, reading on gives zero again. A command with too few
    // arguments thus sees zeros for the rest and does not run into the next command.
    EXPECT_EQ(action->oByteCode.GetReadPosition(), 0u);
}

TEST_F(HUDActionByteCodeTest, ReferencesResolveWhileTheirObjectLives) {
    HUDElement* e = Make(HUDElement::kTypeLabel);
    Emit(action, 4, {R(e)});
    // Position 1 skips the opcode and puts the reader on the reference's tag.
    action->oByteCode.SetReadPosition(1);
    EXPECT_EQ(tree->ResolveElement(action->CommandRead_Reference()), e);
    tree->DestroyElement(e);
    // The byte code still holds the same handle. Only the lookup in the tree changes, giving null
    // instead of a pointer to the destroyed element.
    action->oByteCode.SetReadPosition(1);
    EXPECT_EQ(tree->ResolveElement(action->CommandRead_Reference()), nullptr);
}

TEST_F(HUDActionByteCodeTest, RunTimeValues) {
    // The press position is read back times 1000, so 0.25 becomes 250 and -0.5 becomes -500, while
    // the cursor position comes back unscaled.
    tree->SetButtonPressPosition(0, Vector2(0.25f, -0.5f));
    tree->SetCursorSnapshotPosition(Vector2(0.25f, 0.75f));
    HUDAction::Value two[2];
    two[0].kind = HUDAction::kArgumentNumber;
    two[0].number = 7.0f;
    two[1].kind = HUDAction::kArgumentString;
    two[1].text = "t";
    action->ClearCallArguments();
    // The two appended values are read below through ids 7 and 8, the first as a number and the
    // second as a text.
    for (const HUDAction::Value& v : two) action->AppendCallArgument(v);

    EXPECT_EQ(action->EvalRuntime_Number(HUDAction::kRuntimeValueLastClickedScreenPointX), 250.0f);
    EXPECT_EQ(action->EvalRuntime_Number(HUDAction::kRuntimeValueLastClickedScreenPointY), -500.0f);
    EXPECT_EQ(action->EvalRuntime_Number(HUDAction::kRuntimeValueCurrentCursorScreenPointX), 0.25f);
    EXPECT_EQ(action->EvalRuntime_Number(HUDAction::kRuntimeValueCurrentCursorScreenPointY), 0.75f);
    // For an id without a value the five readers must agree: 0, false, null, no handle and kind
    // none.
    for (uint8_t none : {uint8_t(1), uint8_t(2), uint8_t(9), uint8_t(0), uint8_t(18), uint8_t(255)}) {
        SCOPED_TRACE(int(none));
        EXPECT_EQ(action->EvalRuntime_Number(none), 0.0f);
        EXPECT_FALSE(action->EvalRuntime_Boolean(none));
        EXPECT_EQ(action->EvalRuntime_String(none), nullptr);
        EXPECT_TRUE(action->EvalRuntime_Pointer(none).IsNone());
        EXPECT_EQ(action->EvalRuntime_Kind(none), HUDAction::kArgumentNone);
    }
    EXPECT_EQ(action->EvalRuntime_Number(7), 7.0f);
    EXPECT_STREQ(action->EvalRuntime_String(8), "t");
    // The slot holds a text, and reading it as a number gives 0 because there is no conversion.
    EXPECT_EQ(action->EvalRuntime_Number(8), 0.0f);
    // No kernel game: no current user.
    EXPECT_TRUE(action->EvalRuntime_Pointer(HUDAction::kRuntimeValueCurrentUser).IsNone());
    EXPECT_TRUE(action->EvalRuntime_Pointer(HUDAction::kRuntimeValueCurrentUserMainObject).IsNone());
    // Through the byte code: tag 11 reads the value.
    Raw({11, 7, 0xFF});
    EXPECT_EQ(action->CommandRead_Number(), 7.0f);
    // The tag and the id take one byte each, so the position ends on the marker at index 2.
    EXPECT_EQ(action->oByteCode.GetReadPosition(), 2u);
}

TEST_F(HUDActionByteCodeTest, SlotsKeepCopiesAndAcceptEightArguments) {
    char text[] = "copied";
    HUDAction::Value v;
    v.kind = HUDAction::kArgumentString;
    v.text = text;
    // The slots are one row: the first four appended values are the call arguments and the next
    // four land in the registers, slot 4 being register 0.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(action->AppendCallArgument(v));
    EXPECT_FALSE(action->AppendCallArgument(v));  // the ninth is dropped
    // The caller's buffer changes after the append, so a slot that kept only the pointer would now
    // read "Xopied".
    text[0] = 'X';
    EXPECT_STREQ(action->GetSlot(7).text, "copied");  // register 3
    action->ClearCallArguments();
    EXPECT_EQ(action->GetCallArgumentCount(), 0u);
    // Clearing resets the slot's kind as well as the count, so a later run can't read an argument
    // left from the previous call.
    EXPECT_EQ(action->GetSlot(0).kind, HUDAction::kArgumentNone);
}

TEST(HUDActionTest, IsRunningNeedsAnOwner) {
    // This action is built directly and not through a tree, so there is no list of running actions
    // to look it up in.
    HUDAction action(HUDTree::NewObjectID());
    EXPECT_FALSE(action.IsRunning());
}

// The factor is the share of the remaining distance to cover between t0 and t1. With kind 1, going
// from 0 to 0.5 takes half, and going from 0.5 to 1 takes the whole rest, so the factor is 1.
// Kinds 0 and 14 and a duration of 0 give 0.
TEST(HUDActionTest, DeltaFactor) {
    const float spring02 = float(1.0 - 0.1 * (std::sin(2.0) + std::cos(2.0)));
    struct Case {
        uint32_t kind;
        float t0, t1, d, factor;
        float tolerance;
    } cases[] = {
        {1, 0.0f, 0.5f, 1.0f, 0.5f, 0.0f},
        {1, 0.5f, 1.0f, 1.0f, 1.0f, 0.0f},
        {2, 0.0f, 0.5f, 1.0f, 0.25f, 0.0f},
        {2, 0.5f, 1.0f, 1.0f, 1.0f, 0.0f},
        {5, 0.0f, 0.25f, 1.0f, 0.5f, 0.0f},
        {8, 0.0f, 0.2f, 1.0f, spring02, 2e-7f},
        {8, 0.0f, 0.5f, 1.0f, 1.0021f, 1e-4f},
        {0, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f},
        {14, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f},
        {1, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},
        {8, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " t0 " << c.t0 << " t1 " << c.t1 << " d " << c.d);
        // Most cases have tolerance 0 and so need the exact value; only the spring, kind 8, may
        // differ by rounding. Its 1.0021 at half time is above 1 because it overshoots.
        EXPECT_NEAR(HUDAction::ComputeDeltaFactor(c.kind, c.t0, c.t1, c.d), c.factor, c.tolerance);
    }
    // Checks the formula itself: sin 2 + cos 2 is about 0.493, and a tenth of that taken from 1
    // leaves 0.9507.
    EXPECT_NEAR(spring02, 0.9507f, 1e-4f);
}

}  // namespace
}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
