/*
 * Exercises an AI model's editing calls against a fresh resource factory and a scratch folder:
 * adding and removing states, handlers, functions and variables, and the script files, flags,
 * serials and Lua names that follow from them. The fixture makes the model "Hero" before a test
 * and gives it back before the factory goes, so each test starts from empty tables. Expected
 * script text comes from golden files in the source tree, while the scripts being compared are
 * written below the work folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIResourceFixture.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

// The stream is not checked: a file that cannot be opened gives an empty string, which then fails
// the comparison with a script that has text. Binary mode keeps the line ends as they are on disk.
std::string Golden(const char* name) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/EngineCore/HighLevel/AI/golden/" + name,
                     std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Joins the keys in the table's own order with a space after each, so a result ends in a space ("A
// B ") and an empty table gives "".
std::string Keys(const AIModel::States& states) {
    std::string keys;
    for (const String& key : states.GetKeys()) keys += std::string(key.GetBuffer()) + " ";
    return keys;
}

class AIModelTest : public AIResourceFixture {
protected:
    // The base set-up has to run first, since workDir and the factory come from it. The script
    // folder must be there before a test adds anything, because the adds save their scripts at
    // once.
    void SetUp() override {
        AIResourceFixture::SetUp();
        ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + "Resources/Scripts").c_str())));
        ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + "Resources/AIModels").c_str())));
        hero = NewModel("Hero");
        ASSERT_NE(hero, nullptr);
    }
    void TearDown() override {
        // A failed ASSERT in SetUp skips the test body but not TearDown, so hero can still be null
        // here. It is released while the factory that made it is alive.
        if (hero) hero->Release();
        AIResourceFixture::TearDown();
    }
    AIModel* hero = nullptr;
};

}  // namespace

TEST_F(AIModelTest, BodyScriptsMatchTheTemplates) {
    // The last three arguments are the bodies of onEnter, onLoop and onLeave. The loop body is
    // left empty, so its golden file covers the template without a body.
    ASSERT_TRUE(hero->AddState(String("Idle"), String("Jane Doe"), String("\tx = 1\n"), String(),
                               String("\ty = 2\n")));
    ASSERT_TRUE(hero->AddHandler(String("onHit"), String("nDamage"), true, String("Jane Doe"),
                                 String("\tlog.message ( nDamage )\n")));
    ASSERT_TRUE(hero->AddFunction(String("attack"), String(), String("\treturn true\n")));
    for (const char* name : {"Hero_State_Idle_onEnter", "Hero_State_Idle_onLoop", "Hero_State_Idle_onLeave",
                             "Hero_Handler_onHit", "Hero_Function_attack"}) {
        const std::string file = std::string(name) + ".lua";
        // The golden file has the saved script's own file name, and the whole text is compared: a
        // change of one space in a template needs the golden file changed too.
        EXPECT_EQ(ReadFile("Resources/Scripts/" + file), Golden(file.c_str())) << name;
    }
    // The scripts were saved at once, and the model holds them.
    const AIState& idle = *hero->GetStates().GetValue("Idle");
    ASSERT_NE(idle.GetOnEnterScript(), nullptr);
    EXPECT_STREQ(idle.GetOnEnterScript()->GetName().GetBuffer(), "Hero_State_Idle_onEnter");
    EXPECT_FALSE(idle.GetOnEnterScript()->HasBeenModified());
    EXPECT_EQ(idle.GetOnEnterScript()->GetRefCount(), 1u);  // the model's own reference
    const AIHandler& hit = *hero->GetHandlers().GetValue("onHit");
    EXPECT_TRUE(hit.IsCustom());
    EXPECT_FALSE(hit.IsEmpty());
    // Saving the scripts does not save the model, which now refers to new ones and so stays
    // marked.
    EXPECT_TRUE(hero->HasFlags(Resource::kFlagModified));
}

TEST_F(AIModelTest, BodiesOfAModelInAFolderNameItsLuaTable) {
    // The table a body script's function goes into is the model's Lua table,
    // "Enemies.Boss", not its resource name with the "/".
    ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + "Enemies/Resources/Scripts").c_str())));
    // The folder part of the name goes in front of "Resources", and the file name keeps just the
    // last part: "Enemies/Boss" saves under Enemies/Resources/Scripts as Boss_Function_f.lua.
    AIModel* boss = NewModel("Enemies/Boss");
    ASSERT_NE(boss, nullptr);
    ASSERT_TRUE(boss->AddFunction(String("f"), String(), String()));
    const Script* script = boss->GetFunctions().GetValue("f")->GetScript();
    EXPECT_STREQ(script->GetName().GetBuffer(), "Enemies/Boss_Function_f");
    // The newlines at both ends pin the complete line, so a longer table path or an added
    // parameter would not match.
    EXPECT_NE(std::string(script->GetSourceText().GetBuffer()).find("\nfunction Enemies.Boss.f ( )\n"),
              std::string::npos);
    EXPECT_TRUE(Exists("Enemies/Resources/Scripts/Boss_Function_f.lua"));
    boss->Release();
}

TEST_F(AIModelTest, AddsRefuseBadAndTakenNames) {
    ASSERT_TRUE(hero->AddFunction(String("f"), String(), String("\treturn 1\n")));
    // Kept to compare the pointer after the refused add: the old script object must stay in place,
    // not be swapped for one with the new body.
    Script* first = hero->GetFunctions().GetValue("f")->GetScript();
    // Both counts are taken, so a script left behind is noticed whether it is persistent or
    // temporary.
    const uint32_t scripts = factory->GetPersistantResourceCount(Resource::kTypeScript);
    const uint32_t temporaries = factory->GetTemporaryResourceCount(Resource::kTypeScript);

    ASSERT_TRUE(hero->Save());  // clears the modified flag
    EXPECT_FALSE(hero->AddFunction(String("f"), String(), String("\treturn 2\n")));
    EXPECT_EQ(hero->GetFunctions().GetValue("f")->GetScript(), first);
    // Each name fails to be a Lua identifier in its own way: empty, a space, a leading digit, a
    // reserved word, a dot, and a statement after the name.
    const struct {
        const char* name;
    } bad[] = {{""}, {"two words"}, {"1st"}, {"end"}, {"a.b"}, {"x;os.exit()"}};
    for (const auto& c : bad) {
        EXPECT_FALSE(hero->AddState(String(c.name), String(), String(), String(), String())) << c.name;
        EXPECT_FALSE(hero->AddHandler(String(c.name), String(), false, String(), String())) << c.name;
        EXPECT_FALSE(hero->AddFunction(String(c.name), String(), String())) << c.name;
        EXPECT_FALSE(hero->AddVariable(String(c.name))) << c.name;
    }
    // Failed adds leave no script behind and do not mark the model.
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeScript), scripts);
    EXPECT_EQ(factory->GetTemporaryResourceCount(Resource::kTypeScript), temporaries);
    EXPECT_FALSE(hero->HasFlags(Resource::kFlagModified));

    // A second state of the same name: the scripts made for it are released.
    ASSERT_TRUE(hero->AddState(String("S"), String(), String(), String(), String()));
    const uint32_t withState = factory->GetPersistantResourceCount(Resource::kTypeScript);
    EXPECT_FALSE(hero->AddState(String("S"), String(), String(), String(), String()));
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeScript), withState);
}

TEST_F(AIModelTest, TablesKeepTheKeyOrder) {
    // Added out of order on purpose. The shorter keys come first, so "AA" lands after "B", where
    // plain alphabetical order would give A, AA, B.
    for (const char* name : {"B", "AA", "A"})
        ASSERT_TRUE(hero->AddState(String(name), String(), String(), String(), String()));
    EXPECT_EQ(Keys(hero->GetStates()), "A B AA ");
    ASSERT_TRUE(hero->Save());  // clears the modified flag
    // Position 2 is "AA" in the order checked above. Choosing the initial state does not mark the
    // model.
    hero->SetStateAsInitial(2);
    EXPECT_STREQ(hero->GetInitialStateName().GetBuffer(), "AA");
    EXPECT_FALSE(hero->HasFlags(Resource::kFlagModified));

    // Removing the initial state keeps its name; removing what is absent still marks.
    hero->RemoveState(String("AA"));
    EXPECT_STREQ(hero->GetInitialStateName().GetBuffer(), "AA");
    ASSERT_TRUE(hero->Save());  // clears the modified flag
    hero->RemoveState(String("Nope"));
    // Two states are left, so position 7 is past the end and nothing is removed.
    hero->RemoveStateAt(7);
    EXPECT_TRUE(hero->HasFlags(Resource::kFlagModified));
    EXPECT_EQ(Keys(hero->GetStates()), "A B ");
    hero->RemoveStateAt(0);
    EXPECT_EQ(Keys(hero->GetStates()), "B ");
}

TEST_F(AIModelTest, CustomHandlerNames) {
    // The whole name is compared, with its case: "oninit" is free although "onInit" is taken, and
    // so is "onInitialise", which merely starts with it. The empty name passes here, yet
    // AddHandler refuses it.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"onInit", false},          {"onApplicationWillQuit", false}, {"onEnterFrame", false},
        {"onTouchSequenceEnd", false}, {"oninit", true},             {"ONINIT", true},
        {"onInitialise", true},     {"onHit", true},                  {"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AIModel::IsValidCustomHandlerName(String(c.name)), c.valid) << c.name;
}

TEST_F(AIModelTest, OptimizeMarksEmptyBodies) {
    ASSERT_TRUE(hero->AddState(String("S"), String(), String(), String("\tx = 1\n"), String()));
    ASSERT_TRUE(hero->AddHandler(String("onEmpty"), String(), false, String(), String()));
    ASSERT_TRUE(hero->AddHandler(String("onFull"), String(), false, String(), String("\tf ( )\n")));
    AIState& state = *hero->GetStates().GetValue("S");
    hero->Optimize();
    // Empty means an empty body, not a missing script: the adds make a script for an empty body as
    // well. Comparing for equality also shows that the onLoop bit stays clear, as that body has
    // text.
    EXPECT_EQ(state.GetFlags(), AIState::kFlagOnEnterEmpty | AIState::kFlagOnLeaveEmpty);
    EXPECT_TRUE(hero->GetHandlers().GetValue("onEmpty")->IsEmpty());
    EXPECT_FALSE(hero->GetHandlers().GetValue("onFull")->IsEmpty());

    // A callback without a script counts as empty.
    state.SetOnLoopScript(nullptr);
    hero->Optimize();
    EXPECT_EQ(state.GetFlags(), AIState::kFlagOnEnterEmpty | AIState::kFlagOnLoopEmpty |
                                    AIState::kFlagOnLeaveEmpty);
}

// The variables serial, by which a kept position is trusted without its name
// compared: every change of the names (and every writable access to the
// table, which may make one) gives a new serial, a read keeps it, and a
// model made where a freed one lay never takes that one's serial.
TEST_F(AIModelTest, VariablesSerialFollowsEveryChangeOfTheNames) {
    ASSERT_TRUE(hero->AddVariable(String("nLife")));
    // Writes the file that the "reload" step reads back, with nLife as its one variable.
    ASSERT_TRUE(hero->Save());
    // The order matters: "remove" takes out what "add" put in, and "reload" comes after "remove
    // all", so that nLife being there afterwards proves it was read from the file.
    const struct {
        const char* what;
        std::function<void(AIModel&)> change;
    } kChanges[] = {
        {"add", [](AIModel& m) { EXPECT_TRUE(m.AddVariable(String("nA"))); }},
        {"remove", [](AIModel& m) { m.RemoveVariable(String("nA")); }},
        {"writable table", [](AIModel& m) { (void)m.GetVariables(); }},
        {"remove all", [](AIModel& m) { m.RemoveAllVariables(); }},
        {"reload", [](AIModel& m) { EXPECT_TRUE(m.Reload()); }},
    };
    // Holds every serial met so far. An insert that adds nothing means a number came back, so a
    // serial must differ from all earlier ones and not just from the last.
    std::set<uint32_t> seen{hero->GetVariablesSerial()};
    for (const auto& c : kChanges) {
        c.change(*hero);
        EXPECT_NE(hero->GetVariablesSerial(), 0u) << c.what;
        EXPECT_TRUE(seen.insert(hero->GetVariablesSerial()).second) << c.what;
    }
    // The cast picks the const GetVariables, which keeps the serial. A plain call on hero would
    // count as writable access and change it.
    EXPECT_TRUE(static_cast<const AIModel*>(hero)->GetVariables().GetValue("nLife"));  // reloaded
    const uint32_t kept = hero->GetVariablesSerial();
    uint32_t index;
    EXPECT_TRUE(static_cast<const AIModel*>(hero)->GetVariables().SearchIndex("nLife", index));
    hero->SetVariableType(index, AIVariable::kTypeString);  // a value, not a name
    EXPECT_EQ(hero->GetVariablesSerial(), kept);
    for (int i = 0; i < 4; ++i) {
        AIModel* other = NewModel(("Other" + std::to_string(i)).c_str());
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(seen.insert(other->GetVariablesSerial()).second) << "model " << i;
        // Released before the next one is made, so that a later model may get the same memory.
        other->Release();
    }
}

TEST_F(AIModelTest, VariableSetters) {
    ASSERT_TRUE(hero->AddVariable(String("v")));
    // Refers to the model's own entry, so what the setters below do at position 0 can be read
    // through it without another lookup.
    const AIVariableTemplate& v = *hero->GetVariables().GetValue("v");
    EXPECT_EQ(v.oInitialValue.GetType(), AIVariable::kTypeNumber);
    EXPECT_EQ(v.oInitialValue.GetNumberValue(), 0.0f);

    // The stored flag is the reverse of the argument: false sets the bit and true clears it, which
    // leaves iFlags at 0.
    hero->SetVariableExposedToDesigners(0, false);
    EXPECT_EQ(v.iFlags, AIVariableTemplate::kFlagNotExposedToDesigners);
    hero->SetVariableExposedToDesigners(0, true);
    EXPECT_EQ(v.iFlags, 0);

    AIVariable::Table none;
    hero->SetVariableTableInitValue(0, none);
    ASSERT_NE(v.oInitialValue.GetTableValue(), nullptr);  // an empty table, not nil
    EXPECT_EQ(v.oInitialValue.GetTableValue()->GetCount(), 0u);
    AIVariable::Table two;
    two.AddEmpty(2, true);
    two[0].SetStringValue("a");
    two[1].SetNumberValue(2);
    hero->SetVariableTableInitValue(0, two);
    two[0].SetStringValue("changed");  // the caller keeps its own array
    EXPECT_STREQ((*v.oInitialValue.GetTableValue())[0].GetStringValue().GetBuffer(), "a");

    AIVariable::HashTable entries;
    entries.Add(String("k"), two[1]);
    hero->SetVariableHashTableInitValue(0, entries);
    EXPECT_EQ(v.oInitialValue.GetHashTableValue()->GetCount(), 1u);

    XMLObject xml;
    ASSERT_TRUE(xml.CreateFromString("<doc/>"));
    hero->SetVariableXMLObjectInitValue(0, xml);
    String text;
    ASSERT_TRUE(v.oInitialValue.GetXMLValue()->DumpToString(text));
    // Looks for the start of the tag alone, so the check does not depend on how the dump closes an
    // empty element.
    EXPECT_NE(std::string(text.GetBuffer()).find("<doc"), std::string::npos);

    hero->SetVariableStringInitValue(0, String("s"));
    hero->SetVariableDescription(0, String("what"));
    hero->SetVariableDesignerViewType(0, 3);
    hero->SetVariableDesignerViewParams(0, String("p"));
    EXPECT_STREQ(v.oInitialValue.GetStringValue().GetBuffer(), "s");
    EXPECT_STREQ(v.sDescription.GetBuffer(), "what");
    EXPECT_EQ(v.iDesignerViewType, 3);
    hero->SetVariableBooleanInitValue(0, true);
    EXPECT_TRUE(v.oInitialValue.GetBooleanValue());
    hero->SetVariableType(0, AIVariable::kTypeObject);
    EXPECT_EQ(v.oInitialValue.GetType(), AIVariable::kTypeObject);

    // A position past the end changes nothing.
    hero->SetVariableNumberInitValue(5, 1.0f);
    EXPECT_EQ(hero->GetVariables().GetCount(), 1u);
}

TEST_F(AIModelTest, LuaNameAndNamespaces) {
    const struct {
        const char* name;
        const char* luaName;
        const char* space;  // null: none
        const char* full;
    } cases[] = {
        {"Player", "Player", nullptr, "Player"},
        {"Enemies/Boss", "Boss", "Enemies", "Enemies.Boss"},
        {"Game/Enemies/Boss", "Boss", "Game/Enemies", "Game/Enemies.Boss"},
    };
    for (const auto& c : cases) {
        // Setting the name is enough to change the Lua names. The split is at the last "/", so
        // "Game/Enemies/Boss" has one namespace, "Game/Enemies", and the full name keeps the slash
        // inside it.
        hero->SetName(String(c.name));
        EXPECT_STREQ(hero->GetLuaName().GetBuffer(), c.luaName);
        // Must stop the test on a wrong count, because entry 0 is read just below.
        ASSERT_EQ(hero->GetLuaNamespaces().GetCount(), c.space ? 1u : 0u) << c.name;
        if (c.space) {
            EXPECT_STREQ(hero->GetLuaNamespaces()[0].GetBuffer(), c.space);
        }
        EXPECT_STREQ(hero->GetLuaFullName().GetBuffer(), c.full);
    }
    // Puts back the name the factory made the model under before TearDown releases it.
    hero->SetName(String("Hero"));
}
