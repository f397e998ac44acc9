#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIResourceFixture.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

// Little builders for hand-made model files.
void Word(Bytes& b, uint32_t w) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
}
void Str(Bytes& b, const std::string& s) {
    Word(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
void Section(Bytes& b, const Bytes& body) {
    Word(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
}
Bytes Header(uint8_t version) {
    Bytes b;
    Str(b, "RqX");
    b.push_back(version);
    return b;
}
Bytes Named(const std::string& name, std::initializer_list<uint8_t> tail = {}) {
    Bytes b;
    Str(b, name);
    b.insert(b.end(), tail);
    return b;
}

class AIModelFileTest : public AIResourceFixture {
protected:
    void SetUp() override {
        AIResourceFixture::SetUp();
        for (const char* folder : {"Resources/Scripts", "Resources/AIModels"})
            ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + folder).c_str())));
    }
    std::string ModelFile(const char* name) { return std::string("Resources/AIModels/") + name + ".aim"; }
};

}  // namespace

TEST_F(AIModelFileTest, EmptyModelLayout) {
    AIModel* model = NewModel("Empty");
    ASSERT_TRUE(model->Save());
    Bytes expected = Header(9);
    Word(expected, 0);  // flags
    Word(expected, 0);  // variables
    Word(expected, 0);  // functions
    Word(expected, 0);  // states
    Str(expected, "");  // initial state
    Word(expected, 0);  // handlers
    EXPECT_EQ(ReadFile(ModelFile("Empty")), std::string(expected.begin(), expected.end()));
    EXPECT_FALSE(model->HasFlags(Resource::kFlagModified));
    model->Release();
}

TEST_F(AIModelFileTest, SaveAndLoadBack) {
    AIModel* model = NewModel("Round");
    ASSERT_TRUE(model->AddVariable(String("h")));
    model->SetVariableType(0, AIVariable::kTypeHashTable);
    model->GetVariables().GetValueAt(0).oInitialValue.GetHashTableValue()->Add(String("k"), AIVariable());
    ASSERT_TRUE(model->AddVariable(String("t")));
    AIVariable::Table elements;
    elements.AddEmpty(1, true);
    elements[0].SetStringValue("e");
    model->SetVariableTableInitValue(1, elements);
    model->SetVariableDescription(1, String("a table"));
    model->SetVariableExposedToDesigners(1, false);
    ASSERT_TRUE(model->AddState(String("Walk"), String(), String(), String("\tmove ( )\n"), String()));
    model->SetStateAsInitial(0);
    ASSERT_TRUE(model->AddHandler(String("onInit"), String(), false, String(), String()));
    model->SetAutoDisableWhenObjectInvisible(true);
    ASSERT_TRUE(model->Save());
    const std::string saved = ReadFile(ModelFile("Round"));
    model->Release();

    AIModel* back = GetModel("Round");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetModelFlags(), AIModel::kFlagAutoDisableWhenObjectInvisible);
    // Hash tables store no entries; tables store their elements.
    const AIVariable& h = back->GetVariables().GetValue("h")->oInitialValue;
    ASSERT_NE(h.GetHashTableValue(), nullptr);
    EXPECT_EQ(h.GetHashTableValue()->GetCount(), 0u);
    const AIVariableTemplate& t = *back->GetVariables().GetValue("t");
    ASSERT_EQ(t.oInitialValue.GetTableValue()->GetCount(), 1u);
    EXPECT_STREQ((*t.oInitialValue.GetTableValue())[0].GetStringValue().GetBuffer(), "e");
    EXPECT_STREQ(t.sDescription.GetBuffer(), "a table");
    EXPECT_EQ(t.iFlags, AIVariableTemplate::kFlagNotExposedToDesigners);
    EXPECT_STREQ(back->GetInitialStateName().GetBuffer(), "Walk");
    // Save ran Optimize: enter and leave are empty, loop holds a statement.
    EXPECT_EQ(back->GetStates().GetValue("Walk")->GetFlags(),
              AIState::kFlagOnEnterEmpty | AIState::kFlagOnLeaveEmpty);
    EXPECT_EQ(back->GetHandlers().GetValue("onInit")->GetFlags(), AIHandler::kFlagEmpty);
    EXPECT_STREQ(back->GetStates().GetValue("Walk")->GetOnLoopScript()->GetName().GetBuffer(),
                 "Round_State_Walk_onLoop");
    EXPECT_FALSE(back->HasFlags(Resource::kFlagModified));
    back->Release();
    // The hash table's stored count is 0: saving again in the editor gives the same bytes.
    SetEditorMode();
    AIModel* again = GetModel("Round");
    ASSERT_TRUE(again->Save());
    EXPECT_EQ(ReadFile(ModelFile("Round")), saved);
    again->Release();
}

TEST_F(AIModelFileTest, SaveReportsWriteFailures) {
    AIModel* model = NewModel("Blocked");
    ASSERT_TRUE(model->AddFunction(String("f"), String(), String()));
    // A folder where the model file should go: the write fails.
    ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + ModelFile("Blocked")).c_str())));
    LogRecorder::Clear();
    EXPECT_FALSE(model->Save());
    EXPECT_TRUE(model->HasFlags(Resource::kFlagModified));
    EXPECT_GE(LogRecorder::Count("Could not save AI model 'Blocked'"), 1);
    model->Release();

    // A body script that cannot be written: the model file is written, the result
    // is false and the script stays modified.
    AIModel* other = NewModel("Other");
    ASSERT_TRUE(other->AddFunction(String("g"), String(), String()));
    Script* body = other->GetFunctions().GetValue("g")->GetScript();
    body->SetSourceText(String("changed"));
    Remove("Resources/Scripts/Other_Function_g.lua");
    ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + "Resources/Scripts/Other_Function_g.lua").c_str())));
    EXPECT_FALSE(other->Save());
    EXPECT_TRUE(Exists(ModelFile("Other")));
    EXPECT_FALSE(other->HasFlags(Resource::kFlagModified));
    EXPECT_TRUE(other->HasBeenModified());
    other->Release();
}

TEST_F(AIModelFileTest, ReloadFollowsTheFile) {
    AIModel* model = NewModel("R");
    ASSERT_TRUE(model->AddFunction(String("f"), String(), String()));
    ASSERT_TRUE(model->AddVariable(String("v")));
    ASSERT_TRUE(model->Save());
    // Scripts deleted: entries stay, the reload succeeds.
    Remove("Resources/Scripts/R_Function_f.lua");
    EXPECT_TRUE(model->Reload());
    EXPECT_EQ(model->GetFunctions().GetCount(), 1u);
    EXPECT_EQ(model->GetVariables().GetCount(), 1u);
    EXPECT_FALSE(model->HasFlags(Resource::kFlagModified));
    // The file gone: an empty model, marked modified, and false.
    Remove(ModelFile("R").c_str());
    EXPECT_FALSE(model->Reload());
    EXPECT_EQ(model->GetFunctions().GetCount(), 0u);
    EXPECT_EQ(model->GetVariables().GetCount(), 0u);
    EXPECT_TRUE(model->HasFlags(Resource::kFlagModified));
    model->Release();
}

TEST_F(AIModelFileTest, OldLayoutsInTheEditor) {
    // Version 4: flags, base variables, base functions, base states, initial state,
    // meta variables, meta functions, meta handlers.
    Bytes file = Header(4);
    Word(file, 1);
    Word(file, 0);
    Word(file, 1);
    Section(file, Named("f", {0}));
    Word(file, 0);
    Str(file, "");
    Word(file, 0);
    Word(file, 0);
    Word(file, 0);
    WriteFile(ModelFile("M"), file);
    WriteFile("Resources/Scripts/M_BaseFunction_f.lua", "function M.f ( )\nend\n");

    // The player takes the old script and leaves the file alone.
    AIModel* player = GetModel("M");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetModelFlags(), 1u);
    EXPECT_STREQ(player->GetFunctions().GetValue("f")->GetScript()->GetName().GetBuffer(), "M_BaseFunction_f");
    player->Release();
    EXPECT_EQ(ReadFile(ModelFile("M")), std::string(file.begin(), file.end()));

    // The editor copies it to the current name and rewrites the file in version 9.
    SetEditorMode();
    AIModel* editor = GetModel("M");
    ASSERT_NE(editor, nullptr);
    EXPECT_STREQ(editor->GetFunctions().GetValue("f")->GetScript()->GetName().GetBuffer(), "M_Function_f");
    EXPECT_EQ(ReadFile("Resources/Scripts/M_Function_f.lua"), "function M.f ( )\nend\n");
    EXPECT_TRUE(Exists("Resources/Scripts/M_BaseFunction_f.lua"));
    EXPECT_EQ(uint8_t(ReadFile(ModelFile("M"))[7]), 9);
    EXPECT_FALSE(editor->HasFlags(Resource::kFlagModified));
    editor->Release();
}

TEST_F(AIModelFileTest, CorruptFilesFailCleanly) {
    auto body9 = [](std::initializer_list<Bytes> parts) {
        Bytes b = Header(9);
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    Bytes countAll;
    Word(countAll, 0xFFFFFFFFu);
    Bytes zero;
    Word(zero, 0);
    Bytes tableVariable;  // a table value claiming more elements than there are bytes
    Word(tableVariable, 1);
    Bytes item = Named("t");
    Word(item, 4);
    Str(item, "");
    Word(item, 1000);
    Section(tableVariable, item);
    Bytes truncated = body9({zero, zero, zero});
    truncated.push_back(7);

    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"variable count 2^32-1", body9({zero, countAll})},
        {"function count 2^32-1", body9({zero, zero, countAll})},
        {"old state count 2^32-1", [&] {
             Bytes b = Header(2);
             b.insert(b.end(), zero.begin(), zero.end());
             b.insert(b.end(), zero.begin(), zero.end());
             b.insert(b.end(), countAll.begin(), countAll.end());
             return b;
         }()},
        {"table elements beyond the file", body9({zero, tableVariable})},
        {"truncated", truncated},
        {"no body", Header(9)},
        {"bad tag", Bytes{3, 0, 0, 0, 'R', 'q', 'Z', 9}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "Bad" + std::to_string(n++);
        WriteFile(ModelFile(name.c_str()), c.file);
        const int64_t before = Memory::GetAllocSize();
        EXPECT_EQ(GetModel(name.c_str()), nullptr) << c.name;
        EXPECT_LT(Memory::GetAllocSize() - before, 4096) << c.name;
    }
}

TEST_F(AIModelFileTest, InvalidNamesAreSkipped) {
    Bytes file = Header(9);
    Word(file, 0);
    Word(file, 0);  // variables
    Word(file, 2);  // functions
    Section(file, Named("ok"));
    Section(file, Named("bad name"));
    Word(file, 1);  // states
    Section(file, Named("x)end os.exit(", {0}));
    Str(file, "");
    Word(file, 1);  // handlers
    Section(file, Named("onInit", {0}));
    WriteFile(ModelFile("Names"), file);
    AIModel* model = GetModel("Names");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetFunctions().GetCount(), 1u);
    EXPECT_NE(model->GetFunctions().GetValue("ok"), nullptr);
    EXPECT_EQ(model->GetStates().GetCount(), 0u);
    EXPECT_EQ(model->GetHandlers().GetCount(), 1u);
    EXPECT_EQ(LogRecorder::Count("not a Lua identifier"), 2);
    model->Release();
}

// Large lists load in one pass while the rules of the one-by-one reading hold:
// the first of a repeated name wins, the tables come out sorted, each body
// script is the factory's one resource of its name.
TEST_F(AIModelFileTest, LargeListsKeepFirstWinsAndOrder) {
    constexpr uint32_t kItems = 5000;
    Bytes file = Header(9);
    Word(file, 0);
    Word(file, kItems + 1);  // variables: numbers whose value tells which record won
    for (uint32_t i = 0; i <= kItems; ++i) {
        Bytes v;
        Str(v, "v" + std::to_string(i == kItems ? 7 : (kItems - 1 - i)));
        Word(v, AIVariable::kTypeNumber);
        Str(v, "");
        const float value = float(i);
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Word(v, bits);
        v.push_back(0);  // designer view type
        v.push_back(0);  // flags
        Str(v, "");
        Section(file, v);
    }
    Word(file, 0);  // functions
    Word(file, kItems + 1);  // states, the last repeating the first
    for (uint32_t i = 0; i <= kItems; ++i)
        Section(file, Named("s" + std::to_string(i == kItems ? 0 : i), {uint8_t(i == kItems ? 9 : 1)}));
    Str(file, "s42");
    Word(file, 2);  // handlers
    Section(file, Named("onA", {0}));
    Section(file, Named("onA", {1}));
    WriteFile(ModelFile("Big"), file);
    AIModel* model = GetModel("Big");
    ASSERT_NE(model, nullptr);
    const auto& variables = model->GetVariables();
    ASSERT_EQ(variables.GetCount(), kItems);
    EXPECT_EQ(variables.GetValue("v7")->oInitialValue.GetNumberValue(), float(kItems - 1 - 7));
    const auto& states = model->GetStates();
    ASSERT_EQ(states.GetCount(), kItems);
    EXPECT_EQ(states.GetValue("s0")->GetFlags(), 1);
    EXPECT_STREQ(model->GetInitialStateName().GetBuffer(), "s42");
    for (uint32_t i = 1; i < states.GetCount(); ++i)
        ASSERT_LT(states.GetKeyAt(i - 1).CompareFast(states.GetKeyAt(i)), 0) << i;
    for (uint32_t i = 1; i < variables.GetCount(); ++i)
        ASSERT_LT(variables.GetKeyAt(i - 1).CompareFast(variables.GetKeyAt(i)), 0) << i;
    EXPECT_EQ(model->GetHandlers().GetCount(), 1u);
    EXPECT_EQ(model->GetHandlers().GetValue("onA")->GetFlags(), 0);
    ResourceFactory* factory = model->GetFactory();
    ASSERT_NE(factory, nullptr);
    Resource* enter = factory->SearchResource(Resource::kTypeScript, String("Big_State_s9_onEnter"));
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(states.GetValue("s9")->GetScript(AIState::kOnEnter), enter);
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeScript), 3 * kItems + 1);
    model->Release();
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeScript), 0u);
}

// Loaded names are read into memory of the model's own that each reload
// reuses: the names read back whole after every reload, and the reloads
// hold no more memory than the first load did.
TEST_F(AIModelFileTest, ReloadsReadTheNamesAgainInTheSameMemory) {
    constexpr uint32_t kItems = 3000;  // names enough for several blocks of memory
    Bytes file = Header(9);
    Word(file, 0);
    Word(file, kItems);
    for (uint32_t i = 0; i < kItems; ++i) {
        Bytes v;
        Str(v, "variable" + std::to_string((i * 7919u) % kItems));
        Word(v, AIVariable::kTypeString);
        Str(v, "");
        Str(v, "text" + std::to_string(i));
        v.push_back(0);
        v.push_back(0);
        Str(v, "");
        Section(file, v);
    }
    for (int list = 0; list < 2; ++list) Word(file, 0);  // functions, states
    Str(file, "");
    Word(file, 0);  // handlers
    WriteFile(ModelFile("Names"), file);
    AIModel* model = GetModel("Names");
    ASSERT_NE(model, nullptr);
    const int64_t count = Memory::GetAllocCount(), size = Memory::GetAllocSize();
    for (int reload = 0; reload <= 3; ++reload) {
        if (reload) ASSERT_TRUE(model->Reload());
        const auto& variables = model->GetVariables();
        ASSERT_EQ(variables.GetCount(), kItems);
        for (uint32_t i : {0u, 1u, 7919u % kItems, kItems - 1}) {
            const std::string name = "variable" + std::to_string((i * 7919u) % kItems);
            const AIVariableTemplate* value = variables.GetValue(name.c_str());
            ASSERT_NE(value, nullptr) << name;
            EXPECT_STREQ(value->oInitialValue.GetStringValue().GetBuffer(), ("text" + std::to_string(i)).c_str());
        }
        for (uint32_t i = 1; i < variables.GetCount(); ++i)
            ASSERT_LT(variables.GetKeyAt(i - 1).CompareFast(variables.GetKeyAt(i)), 0) << i;
        EXPECT_EQ(Memory::GetAllocCount(), count) << reload;
        EXPECT_EQ(Memory::GetAllocSize(), size) << reload;
    }
    model->Release();
}

// Each body script lands on its own item whatever the file's order, and the
// bodies are asked of the factory in the order of the model's tables (the
// order in which the model lets them go), not in the file's.
TEST_F(AIModelFileTest, BodyScriptsComeInTheTablesOrder) {
    struct Loads {
        std::vector<std::string> names;
        static void Record(Resource::Type type, const String& name, void* data) {
            if (type == Resource::kTypeScript) static_cast<Loads*>(data)->names.push_back(name.GetBuffer());
        }
    } loads;
    const std::vector<std::string> fileOrder = {"zeta", "a", "mid", "bb", "a", "c"};  // "a" twice
    Bytes file = Header(9);
    Word(file, 0);  // flags
    Word(file, 0);  // variables
    for (const char* kind : {"functions", "states"}) {
        Word(file, uint32_t(fileOrder.size()));
        for (const std::string& name : fileOrder)
            Section(file, std::strcmp(kind, "states") == 0 ? Named(name, {0}) : Named(name));
    }
    Str(file, "mid");
    Word(file, uint32_t(fileOrder.size()));  // handlers
    for (const std::string& name : fileOrder) Section(file, Named("on" + name, {0}));
    WriteFile(ModelFile("M"), file);

    factory->SetResourceLoadedCallback(&Loads::Record, &loads);
    AIModel* model = GetModel("M");
    factory->SetResourceLoadedCallback(nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    const std::vector<std::string> keyOrder = {"a", "c", "bb", "mid", "zeta"};
    std::vector<std::string> expected;
    for (const std::string& name : keyOrder) expected.push_back("M_Function_" + name);
    for (const std::string& name : keyOrder)
        for (const char* suffix : {"_onEnter", "_onLoop", "_onLeave"}) expected.push_back("M_State_" + name + suffix);
    for (const std::string& name : keyOrder) expected.push_back("M_Handler_on" + name);
    EXPECT_EQ(loads.names, expected);

    const char* const suffixes[] = {"_onEnter", "_onLoop", "_onLeave"};
    for (const std::string& name : keyOrder) {
        const AIFunction* function = model->GetFunctions().GetValue(name.c_str());
        ASSERT_NE(function, nullptr) << name;
        ASSERT_NE(function->GetScript(), nullptr) << name;
        EXPECT_EQ(function->GetScript()->GetName().GetBuffer(), "M_Function_" + name);
        const AIState* state = model->GetStates().GetValue(name.c_str());
        ASSERT_NE(state, nullptr) << name;
        for (uint32_t c = 0; c < AIState::kCallbackCount; ++c) {
            ASSERT_NE(state->GetScript(AIState::Callback(c)), nullptr) << name << c;
            EXPECT_EQ(state->GetScript(AIState::Callback(c))->GetName().GetBuffer(), "M_State_" + name + suffixes[c]);
        }
        const AIHandler* handler = model->GetHandlers().GetValue(("on" + name).c_str());
        ASSERT_NE(handler, nullptr) << name;
        ASSERT_NE(handler->GetScript(), nullptr) << name;
        EXPECT_EQ(handler->GetScript()->GetName().GetBuffer(), "M_Handler_on" + name);
    }
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeScript), 5u * 5u);
    model->Release();
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeScript), 0u);
}

// Each allocation of a small model's load is made to fail in turn, until the load
// succeeds whole. A failed load gives null with its log line, leaves no resource in the
// factory's tables (a body script filed under a name it does not hold would stay
// there after its release) and no block behind. A load may succeed without a body
// script the factory could not make (logged), but a script that is there carries
// its own name, never none or another's.
TEST_F(AIModelFileTest, FailedAllocationsFailTheLoadCleanly) {
    AIModel* saved = NewModel("Small");
    ASSERT_TRUE(saved->AddVariable(String("v")));
    ASSERT_TRUE(saved->AddFunction(String("f"), String(), String("\treturn 1\n")));
    ASSERT_TRUE(saved->AddState(String("Walk"), String(), String(), String("\tmove ( )\n"), String()));
    ASSERT_TRUE(saved->AddHandler(String("onInit"), String(), false, String(), String("\tgo ( )\n")));
    ASSERT_TRUE(saved->Save());
    saved->Release();

    // Loads in a factory of its own, so that what the load leaves in the tables is
    // counted and the blocks are back once it goes. True when the load succeeded
    // with all its body scripts.
    const String name("Small");
    auto load = [&](int64_t failAfter) {
        bool whole = true;
        const int64_t blocks = Memory::GetAllocCount(), bytes = Memory::GetAllocSize();
        ResourceFactory* own = TVX_NEW(ResourceFactory, kMemTagDefault);
        ResourceContext::SetFactory(own);
        LogRecorder::Clear();
        Memory::SetFailAfter(failAfter);
        AIModel* model = static_cast<AIModel*>(own->GetResource(Resource::kTypeAIModel, name));
        Memory::SetFailAfter(-1);
        std::string where = "failing allocation " + std::to_string(failAfter);
        for (const std::string& line : LogRecorder::Lines()) where += "\n  " + line;
        if (model) {
            EXPECT_EQ(model->GetVariables().GetCount(), 1u);
            const AIFunction* function = model->GetFunctions().GetValue("f");
            const AIState* state = model->GetStates().GetValue("Walk");
            const AIHandler* handler = model->GetHandlers().GetValue("onInit");
            EXPECT_TRUE(function && state && handler) << where;
            const std::pair<const Script*, const char*> bodies[] = {
                {function ? function->GetScript() : nullptr, "Small_Function_f"},
                {state ? state->GetOnLoopScript() : nullptr, "Small_State_Walk_onLoop"},
                {handler ? handler->GetScript() : nullptr, "Small_Handler_onInit"}};
            for (const auto& body : bodies) {
                if (body.first)
                    EXPECT_STREQ(body.first->GetName().GetBuffer(), body.second) << where;
                else
                    whole = false;
            }
            model->Release();
        } else {
            whole = false;
            EXPECT_EQ(LogRecorder::Count("Cannot load Resource 'Small'"), 1) << where;
        }
        for (Resource::Type type : {Resource::kTypeAIModel, Resource::kTypeScript}) {
            EXPECT_EQ(own->GetPersistantResourceCount(type), 0u) << where;
            EXPECT_EQ(own->GetTemporaryResourceCount(type), 0u) << where;
        }
        ResourceContext::SetFactory(factory);
        TVX_DELETE(own);
        EXPECT_EQ(Memory::GetAllocCount(), blocks) << where;
        EXPECT_EQ(Memory::GetAllocSize(), bytes) << where;
        return whole;
    };
    ASSERT_TRUE(load(-1));  // and whatever a first load sets up once is set up
    int64_t failAfter = 0;
    while (!load(failAfter)) ASSERT_LT(++failAfter, 20000);
    EXPECT_GT(failAfter, 100);  // the sweep went through the load, not around it
}
