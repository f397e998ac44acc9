// HUD templates made live: components and their links under a prefix, the
// command strings (well-formed and malformed) against the byte code the
// builders write, timers, the kind members, event actions, instancing twice,
// and removal by prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/EngineCore/HighLevel/HUD/HUDActionTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTemplateTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {
namespace {

using Desc = HUDTemplate::ElementDesc;

// Turns templates into live components, actions and timers in a tree and checks the result through
// tag lookups and raw byte code. A test fills `t` through Element and Action, instances it under a
// prefix, then finds each part as prefix, dot, name. Names inside a description (parents, event
// actions, timer actions) are plain text that is resolved at instancing, so a test may name
// something described later or not at all. Command texts are judged against Expected, which writes
// the same commands with Emit on the same tree. `tree` exists before SetUp runs, while `t` needs
// the base fixture set up first.
class HUDTemplateInstanceTest : public HUDTemplateFixture {
protected:
    void SetUp() override {
        HUDTemplateFixture::SetUp();
        t = NewTemplate("menu");
    }
    // The template and the tree are released before the base fixture is torn down, in the reverse
    // of the order in which SetUp prepares things.
    void TearDown() override {
        t->Release();
        tree->Release();
        HUDTemplateFixture::TearDown();
    }
    // The parent is stored as a name and is not looked up here, which is what lets the cycle test
    // name B before B exists. The flags are assigned whole, so a test that wants a further flag
    // has to OR it in afterwards.
    Desc* Element(const char* name, uint8_t kind, const char* parent = "") {
        Desc* d = t->CreateElement(String(name), kind);
        d->sParent = parent;
        d->iFlags = HUDElement::kFlagVisible | HUDElement::kFlagActive;
        d->iOpacity = 255;
        d->vSize = Vector2(1.0f, 1.0f);
        return d;
    }
    // Stores the commands as text in the given order; nothing is compiled or checked until the
    // template is instanced.
    void Action(const char* name, std::initializer_list<const char*> commands) {
        HUDTemplate::ActionDesc* a = t->CreateAction(String(name));
        for (const char* c : commands) a->aCommands.Add(String(c));
    }
    // Each pair is an op number and its arguments, so {9, {N(0.5f)}} stands for op 9 with the
    // number 0.5. The commands go to a scratch action of the same tree, whose bytes are copied
    // before the action is destroyed, so the tree's counts and tags are as before.
    std::vector<uint8_t> Expected(std::initializer_list<std::pair<uint8_t, std::initializer_list<Arg>>> commands) {
        HUDAction* reference = tree->CreateAction(nullptr);
        for (const auto& c : commands) Emit(reference, c.first, c.second);
        std::vector<uint8_t> bytes = Bytes(reference);
        tree->DestroyAction(reference);
        return bytes;
    }

    HUDTemplate* t = nullptr;
    // Made with the fixture object, of which gtest builds a new one for each test, so no test sees
    // another's components.
    HUDTree* tree = new HUDTree();
};

TEST_F(HUDTemplateInstanceTest, ComponentsAreTaggedUnderThePrefixAndLinkedToTheirParents) {
    Element("A", HUDElement::kTypeContainer);
    Desc* b = Element("B", HUDElement::kTypeLabel, "A");
    b->oLabel.sText = "Hi";
    b->oLabel.fHeight = 0.25f;
    b->vPosition = Vector2(0.5f, -0.5f);
    b->kOrigin = HUDElement::kOriginTopLeft;
    b->iZOrder = 40;
    b->iFlags |= HUDElement::kFlagAspectInvariant;
    // A missing template or prefix is refused before anything is made; the element count of 0
    // below shows that no half-built instance is left.
    EXPECT_FALSE(tree->InstanciateTemplate(nullptr, "menu"));
    EXPECT_FALSE(tree->InstanciateTemplate(t, nullptr));
    EXPECT_EQ(tree->GetElements().GetCount(), 0u);

    ASSERT_TRUE(tree->InstanciateTemplate(t, "menu"));
    // The same template may be instanced again under another prefix, and the two sets of
    // components must not mix.
    ASSERT_TRUE(tree->InstanciateTemplate(t, "menu2"));
    for (const char* prefix : {"menu", "menu2"}) {
        SCOPED_TRACE(prefix);
        HUDElement* a = tree->GetElementFromTag((std::string(prefix) + ".A").c_str());
        HUDElement* label = tree->GetElementFromTag((std::string(prefix) + ".B").c_str());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(label, nullptr);
        // The description says just "A"; the link must go to the A of the same instance, not to
        // the one made under the other prefix.
        EXPECT_EQ(label->GetParent(), a);
        EXPECT_EQ(label->kType, HUDElement::kTypeLabel);
        EXPECT_EQ(std::string(label->sText.GetBuffer()), "Hi");
        // 0.25 and 0.5 are exact in binary, so comparing floats for equality is sound here.
        EXPECT_EQ(label->fTextHeight, 0.25f);
        EXPECT_EQ(label->vPosition.x, 0.5f);
        EXPECT_EQ(label->kOrigin, HUDElement::kOriginTopLeft);
        EXPECT_EQ(label->GetZOrder(), 40);
        EXPECT_TRUE(label->HasFlags(HUDElement::kFlagVisible | HUDElement::kFlagAspectInvariant));
    }
    EXPECT_NE(tree->GetElementFromTag("menu.A"), tree->GetElementFromTag("menu2.A"));
    // Two descriptions under two prefixes give four components.
    EXPECT_EQ(tree->GetElements().GetCount(), 4u);
}

TEST_F(HUDTemplateInstanceTest, CommandStringsCompileToTheBuildersBytes) {
    Element("B", HUDElement::kTypeLabel);
    t->CreateTimer(String("T"));
    // Instancing comes before compiling because references in a command are looked up in the tree
    // under the prefix: "B" with prefix "menu" has to find "menu.B".
    ASSERT_TRUE(tree->InstanciateTemplate(t, "menu"));
    HUDElement* b = tree->GetElementFromTag("menu.B");
    HUDTimer* timer = tree->GetTimerFromTag("menu.T");
    // A text of 300 bytes passes the 255-byte limit on purpose: a string argument is cut to its
    // first 255, while a tag that long finds nothing and becomes an empty reference.
    const std::string long300(300, 'x');
    const std::string first255(255, 'x');
    struct Case {
        const char* what;
        // A std::string rather than a C string, because one case holds a zero byte: eight bytes of
        // headers and three of text make the 11 given to its constructor.
        std::string command;
        bool compiled;
        std::vector<uint8_t> bytes;
    };
    // A command is an op in angle brackets, then for each argument a kind and a length in brackets
    // followed by that many bytes. A bad op header fails the command and writes nothing. A bad
    // argument ends the reading but keeps what came before: "<9><3,1>1<2,9>ab" asks for 9 bytes
    // where 2 are left, so op 9 keeps its boolean alone. Unknown kinds are stepped over by their
    // length.
    const Case cases[] = {
        {"number", "<9><1,3>0.5", true, Expected({{9, {N(0.5f)}}})},
        {"number of kind 7, text after it", "<9><7,5>2.25x", true, Expected({{9, {N(2.25f)}}})},
        {"boolean", "<9><3,1>1", true, Expected({{9, {B(true)}}})},
        {"boolean 0", "<9><3,1>0", true, Expected({{9, {B(false)}}})},
        {"run-time value", "<9><8,2>14", true, Expected({{9, {RT(14)}}})},
        {"component of the instance", "<9><4,1>B", true, Expected({{9, {R(b)}}})},
        {"timer of the instance", "<15><5,1>T", true, Expected({{15, {R(timer)}}})},
        {"missing component", "<9><4,1>Z", true, Expected({{9, {R(HUDReference())}}})},
        {"text cut to 255 bytes", "<29><2,300>" + long300, true, Expected({{29, {S(first255.c_str())}}})},
        {"reference tag past 255 bytes", "<9><4,300>" + long300, true, Expected({{9, {R(HUDReference())}}})},
        {"kinds 0 and 99 push nothing", "<9><0,2>xx<99,1>y<1,1>2", true, Expected({{9, {N(2.0f)}}})},
        {"a number that does not parse", "<9><1,3>abc", true, Expected({{9, {N(0.0f)}}})},
        {"an integer out of range", "<9><3,12>999999999999", true, Expected({{9, {B(false)}}})},
        {"a number out of range", "<9><1,5>1e999", true, Expected({{9, {N(0.0f)}}})},
        {"infinity", "<9><1,3>inf", true, Expected({{9, {N(0.0f)}}})},
        {"a name with a zero byte", std::string("<9><4,3>B\0x", 11), true, Expected({{9, {R(HUDReference())}}})},
        {"no arguments", "<13>", true, Expected({{13, {}}})},
        {"unclosed op header", "<9", false, {}},
        {"op out of range", "<99999999999>", false, {}},
        {"op 0", "<0>", false, {}},
        {"op 256", "<256>", false, {}},
        {"no header", "9><1,1>1", false, {}},
        {"length past the end", "<9><1,99>0.5", true, Expected({{9, {}}})},
        {"malformed argument header", "<9><1,x>1", true, Expected({{9, {}}})},
        {"string shorter than its length", "<9><2,3>ab", true, Expected({{9, {}}})},
        {"argument header without its end", "<9><3,1", true, Expected({{9, {}}})},
        {"negative length", "<9><1,-1>5", true, Expected({{9, {}}})},
        {"one good argument, then a bad one", "<9><3,1>1<2,9>ab", true, Expected({{9, {B(true)}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh action for each case, so the bytes compared are those of one command.
        HUDAction* action = tree->CreateAction(nullptr);
        // The text is handed over without a terminator beyond its length.
        std::vector<char> exact(c.command.begin(), c.command.end());
        EXPECT_EQ(HUDTemplateInstancer::CompileCommand(*tree, *action, "menu", exact.data(), uint32_t(exact.size())),
                  c.compiled);
        EXPECT_EQ(Bytes(action), c.bytes);
        // Holds for failed commands too: one left open would take in the arguments of whatever is
        // written next.
        EXPECT_FALSE(action->IsCommandOpen());
        tree->DestroyAction(action);
    }
}

// Numbers and integers are read as the C library's "%f" and "%d" read them:
// leading blanks and a sign are taken; a text that holds no number stays 0.
TEST_F(HUDTemplateInstanceTest, CommandNumbersReadAsTheCConversionsDo) {
    struct Case {
        std::string command;
        std::vector<uint8_t> bytes;
    };
    // The length counts blanks and signs, so " 0.5" is 4 bytes. Hexadecimal floats follow C: 0x1p3
    // is 1 times 2 to the 3rd, 8, and -0X.8P1 is -0.5 times 2, -1. A blank after the sign, as in
    // "- 1", ends the number before any digit. As a boolean " 2.9x" reads the integer 2, which is
    // not zero and so true.
    const Case cases[] = {
        {"<9><1,4> 0.5", Expected({{9, {N(0.5f)}}})},
        {"<9><1,4>+0.5", Expected({{9, {N(0.5f)}}})},
        {"<9><7,7>\t\n\v\f\r-2", Expected({{9, {N(-2.0f)}}})},
        {"<9><1,6> +.25x", Expected({{9, {N(0.25f)}}})},
        {"<9><1,5>0x1p3", Expected({{9, {N(8.0f)}}})},
        {"<9><1,7>-0X.8P1", Expected({{9, {N(-1.0f)}}})},
        {"<9><1,3>0xg", Expected({{9, {N(0.0f)}}})},
        {"<9><1,3>+-1", Expected({{9, {N(0.0f)}}})},
        {"<9><1,3>- 1", Expected({{9, {N(0.0f)}}})},
        {"<9><1,3>   ", Expected({{9, {N(0.0f)}}})},
        {"<9><1,4> inf", Expected({{9, {N(0.0f)}}})},
        {"<9><3,2>+1", Expected({{9, {B(true)}}})},
        {"<9><3,3> -1", Expected({{9, {B(true)}}})},
        {"<9><3,3>  0", Expected({{9, {B(false)}}})},
        {"<9><3,3>+-1", Expected({{9, {B(false)}}})},
        {"<9><3,2> +", Expected({{9, {B(false)}}})},
        {"<9><3,5> 2.9x", Expected({{9, {B(true)}}})},
        {"<9><8,3>+14", Expected({{9, {RT(14)}}})},
        {"<9><8,3> 14", Expected({{9, {RT(14)}}})},
        {"<9><8,4> 256", Expected({{9, {RT(0)}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        HUDAction* action = tree->CreateAction(nullptr);
        std::vector<char> exact(c.command.begin(), c.command.end());
        // A text that holds no number is still a well-formed argument, so even these cases
        // compile, with 0 as the value.
        ASSERT_TRUE(HUDTemplateInstancer::CompileCommand(*tree, *action, "menu", exact.data(), uint32_t(exact.size())));
        EXPECT_EQ(Bytes(action), c.bytes);
        tree->DestroyAction(action);
    }
}

TEST_F(HUDTemplateInstanceTest, TimersKindMembersAndEventActions) {
    Desc* slider = Element("slider", HUDElement::kTypeSlider);
    // The limits are crossed on purpose: with minimum 10, maximum 5 and value 7 the live slider
    // must hold 10, so the minimum wins.
    slider->iSliderMinimum = 10;
    slider->iSliderMaximum = 5;
    slider->iSliderValue = 7;
    slider->sSliderOnChanged = "go";
    Element("list4", HUDElement::kTypeList)->iListFlags = 4;
    Element("list0", HUDElement::kTypeList)->iListFlags = 0;
    Desc* ok = Element("ok", HUDElement::kTypeButton);
    ok->sButtonOnClicked = "go";
    ok->aEventActions[0] = "go";       // gain focus
    ok->aEventActions[3] = "nowhere";  // mouse leave: no such action
    Element("empty", HUDElement::kTypeButton);
    Desc* check = Element("check", HUDElement::kTypeCheck);
    check->sCheckOnChecked = "go";
    check->sCheckOnUnchecked = "ghost";
    // Described after the components that name it, which works because names are resolved at
    // instancing.
    Action("go", {"<13><1,4>1000"});
    HUDTemplate::TimerDesc* slow = t->CreateTimer(String("slow"));
    slow->iPeriod = 2000;
    slow->sAction = "go";
    t->CreateTimer(String("fast"))->iPeriod = 1500;
    ASSERT_TRUE(tree->InstanciateTemplate(t, "m"));

    const HUDReference go = HUDReference::To(tree->GetActionFromTag("m.go"));
    // Stops here if the action is missing; an empty reference would let the comparisons below pass
    // on slots that were not filled.
    ASSERT_FALSE(go.IsNone());
    HUDTimer* twoSeconds = tree->GetTimerFromTag("m.slow");
    HUDTimer* fast = tree->GetTimerFromTag("m.fast");
    EXPECT_EQ(twoSeconds->fTickTime, 2.0f);
    // Periods are milliseconds and tick times seconds. The expected value is the float just above
    // 1.5, which is what 1500 times 0.001f rounds to; dividing by 1000 would give exactly 1.5 and
    // fail here. For 2000 the same product rounds to 2.
    EXPECT_EQ(fast->fTickTime, 1.5000001f);
    EXPECT_EQ(twoSeconds->oOnTickAction, go);
    EXPECT_TRUE(fast->oOnTickAction.IsNone());
    EXPECT_EQ(twoSeconds->iState, 0u);  // timers are made stopped

    HUDElement* s = tree->GetElementFromTag("m.slider");
    EXPECT_EQ(s->iSliderValue, 10);
    EXPECT_EQ(s->oSecondKindAction, go);
    HUDElement* l4 = tree->GetElementFromTag("m.list4");
    HUDElement* l0 = tree->GetElementFromTag("m.list0");
    EXPECT_TRUE(l4->iKindFlags & HUDElement::kKindFlagSelectionDisabled);
    EXPECT_FALSE(l0->iKindFlags & HUDElement::kKindFlagSelectionDisabled);
    EXPECT_FALSE(l0->iKindFlags & HUDElement::kKindFlagSelectionTogglingDisabled);

    HUDElement* button = tree->GetElementFromTag("m.ok");
    EXPECT_TRUE(button->oFirstKindAction.IsNone());  // empty on-click name
    EXPECT_EQ(button->oSecondKindAction, go);
    EXPECT_EQ(button->aEventActions[HUDElement::kEventGainFocus], go);
    // A name without an action leaves the slot empty and does not fail the instancing.
    EXPECT_TRUE(button->aEventActions[HUDElement::kEventMouseLeave].IsNone());
    EXPECT_TRUE(tree->GetElementFromTag("m.empty")->oFirstKindAction.IsNone());
    HUDElement* c = tree->GetElementFromTag("m.check");
    EXPECT_EQ(c->oFirstKindAction, go);
    EXPECT_TRUE(c->oSecondKindAction.IsNone());  // no template action named ghost
}

TEST_F(HUDTemplateInstanceTest, InstancingTwiceAppendsTheCommandsAndTheRunningInitialActionIsNotCalledAgain) {
    Element("box", HUDElement::kTypeContainer);
    Action("intro", {"<13><1,4>5000"});
    t->SetInitialAction(String("intro"));
    ASSERT_TRUE(tree->InstanciateTemplate(t, "p"));
    HUDAction* intro = tree->GetActionFromTag("p.intro");
    ASSERT_NE(intro, nullptr);
    // Instancing itself calls the initial action; the test makes no call of its own.
    EXPECT_TRUE(tree->IsActionRunning(intro));
    const std::vector<uint8_t> once = Bytes(intro);
    // Lets the action get under way, so that a restart by the second instancing could show in its
    // read position.
    tree->RunOneFrame(0.5f);
    const uint32_t position = intro->oByteCode.GetReadPosition();

    // Made after the first instancing, so the lines counted below come from the second.
    Warnings warnings;
    EXPECT_TRUE(tree->InstanciateTemplate(t, "p"));
    std::vector<uint8_t> twice = once;
    // The action found under the taken tag is reused and its commands are written again behind the
    // old ones; the bytes already being run stay where they were.
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Bytes(intro), twice);
    EXPECT_EQ(intro->oByteCode.GetReadPosition(), position);  // not restarted
    EXPECT_EQ(tree->GetElements().GetCount(), 1u);
    // One for "p.box" and one for "p.intro" at the least; the bound leaves room for further lines.
    EXPECT_GE(warnings.Lines().size(), 2u);  // the taken tags
}

TEST_F(HUDTemplateInstanceTest, ParentCyclesInstanceWithoutHanging) {
    Element("A", HUDElement::kTypeContainer, "B");
    Element("B", HUDElement::kTypeContainer, "A");
    Element("S", HUDElement::kTypeContainer, "S");
    Warnings warnings;
    ASSERT_TRUE(tree->InstanciateTemplate(t, "c"));
    HUDElement* a = tree->GetElementFromTag("c.A");
    HUDElement* b = tree->GetElementFromTag("c.B");
    // One link of the cycle is refused, so one of the two stays at the top.
    EXPECT_TRUE(a->GetParent() == b || b->GetParent() == a);
    EXPECT_FALSE(a->GetParent() == b && b->GetParent() == a);
    // A component that names itself as its parent stays at the top.
    EXPECT_EQ(tree->GetElementFromTag("c.S")->GetParent(), nullptr);
    // Removal has to end as well, and must take all three whichever link was refused.
    tree->DestroyTemplateInstance("c");
    EXPECT_EQ(tree->GetElements().GetCount(), 0u);
}

TEST_F(HUDTemplateInstanceTest, DestroyingAnInstanceTakesEveryTagUnderItsPrefixAndNothingElse) {
    Element("A", HUDElement::kTypeContainer);
    Element("B", HUDElement::kTypeLabel, "A");
    Element("X", HUDElement::kTypeLabel);
    Action("act", {"<4>"});
    t->CreateTimer(String("tick"));
    ASSERT_TRUE(tree->InstanciateTemplate(t, "menu"));
    // "menu.sub" lies under "menu." and must go with it, while "menuA" merely begins with the same
    // letters and must stay.
    ASSERT_TRUE(tree->InstanciateTemplate(t, "menu.sub"));
    ASSERT_TRUE(tree->InstanciateTemplate(t, "menuA"));
    // The bare tag "menu" has no dot after the prefix, so it is not part of the instance.
    ASSERT_NE(tree->CreateElement(HUDElement::kTypeLabel, "menu"), nullptr);
    ASSERT_NE(tree->CreateAction("menu"), nullptr);

    tree->DestroyTemplateInstance("nothing");
    // Three instances of three components and the bare "menu" make 10; an unknown prefix removes
    // none of them.
    EXPECT_EQ(tree->GetElements().GetCount(), 10u);
    tree->DestroyTemplateInstance("menu");
    std::vector<std::string> left;
    for (uint32_t i = 0; i < tree->GetElementsByTag().GetCount(); ++i)
        left.push_back(tree->GetElementsByTag().GetKeyAt(i).GetBuffer());
    // Keys come out by length and then by bytes, so the expected list has to be written in that
    // order.
    EXPECT_EQ(left, (std::vector<std::string>{"menu", "menuA.A", "menuA.B", "menuA.X"}));
    // The component list is counted apart from the tag table, since a removal has to clear both:
    // 10 less the three of "menu" and the three of "menu.sub" is 4.
    EXPECT_EQ(tree->GetElements().GetCount(), 4u);
    EXPECT_EQ(tree->GetActions().GetCount(), 2u);  // "menu" and "menuA.act"
    EXPECT_EQ(tree->GetTimers().GetCount(), 1u);
    EXPECT_NE(tree->GetTimerFromTag("menuA.tick"), nullptr);
    EXPECT_TRUE(tree->CheckValidity());
}

}  // namespace
}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
