#include <gtest/gtest.h>

#include <string>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIResourceFixture.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

using RefList = AIModel::RefList;

std::string Names(const RefList& list) {
    std::string names;
    for (const ResourceRef& ref : list) names += std::to_string(ref.iType) + ":" + ref.GetName().GetBuffer() + " ";
    return names;
}

class AIModelBodiesTest : public AIResourceFixture {
protected:
    void SetUp() override {
        AIResourceFixture::SetUp();
        for (const char* folder : {"Resources/Scripts", "Resources/AIModels"})
            ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + folder).c_str())));
    }
};

}  // namespace

TEST_F(AIModelBodiesTest, ReferencedScripts) {
    AIModel* model = NewModel("M");
    RefList list;
    EXPECT_FALSE(model->SearchReferencedResources(Resource::kTypeAll, list, false, false));
    EXPECT_TRUE(list.IsEmpty());
    ASSERT_TRUE(model->Save());
    EXPECT_FALSE(model->HasBeenModified());  // the model's own flag alone

    ASSERT_TRUE(model->AddState(String("S"), String(), String(), String(), String()));
    ASSERT_TRUE(model->AddFunction(String("f"), String(), String()));
    ASSERT_TRUE(model->AddHandler(String("onInit"), String(), false, String(), String()));
    // States first (enter, loop, leave), then functions, then handlers.
    EXPECT_TRUE(model->SearchReferencedResources(Resource::kTypeScript, list, false, false));
    EXPECT_EQ(Names(list), "5:M_State_S_onEnter 5:M_State_S_onLoop 5:M_State_S_onLeave 5:M_Function_f "
                           "5:M_Handler_onInit ");
    // Nothing new the second time; other type filters append nothing.
    EXPECT_FALSE(model->SearchReferencedResources(Resource::kTypeAll, list, false, false));
    RefList other;
    EXPECT_FALSE(model->SearchReferencedResources(Resource::kTypeAIModel, other, false, false));
    EXPECT_TRUE(other.IsEmpty());

    // A state whose three callbacks share one script lists it once.
    AIState& state = *model->GetStates().GetValue("S");
    state.SetOnLoopScript(state.GetOnEnterScript());
    state.SetOnLeaveScript(state.GetOnEnterScript());
    RefList shared;
    EXPECT_TRUE(model->SearchReferencedResources(Resource::kTypeScript, shared, false, false));
    EXPECT_EQ(Names(shared), "5:M_State_S_onEnter 5:M_Function_f 5:M_Handler_onInit ");

    // Only the modified scripts: none after a save, then the one edited.
    ASSERT_TRUE(model->Save());
    RefList modified;
    EXPECT_FALSE(model->SearchReferencedResources(Resource::kTypeAll, modified, true, false));
    EXPECT_FALSE(model->HasBeenModified());
    model->GetFunctions().GetValue("f")->GetScript()->SetSourceText(String("function M.f ( )\nend\n"));
    EXPECT_TRUE(model->HasBeenModified());
    EXPECT_TRUE(model->SearchReferencedResources(Resource::kTypeAll, modified, true, false));
    EXPECT_EQ(Names(modified), "5:M_Function_f ");
    model->Release();
}

TEST_F(AIModelBodiesTest, DuplicateCopiesModelAndScripts) {
    SetEditorMode();  // the copies are rewritten through their source text
    AIModel* hero = NewModel("Hero");
    ASSERT_TRUE(hero->AddState(String("Idle"), String(), String("\tx = 1\n"), String(), String()));
    ASSERT_TRUE(hero->AddFunction(String("attack"), String(), String()));
    ASSERT_TRUE(hero->AddHandler(String("onHit"), String("n"), true, String(), String()));
    ASSERT_TRUE(hero->Save());

    // The factory duplicates AI models through the model's own Duplicate.
    Resource* copy = factory->DuplicatePersistantResource(Resource::kTypeAIModel, String("Hero"),
                                                          String("Hero2"));
    ASSERT_NE(copy, nullptr);
    AIModel* hero2 = static_cast<AIModel*>(copy);
    EXPECT_TRUE(Exists("Resources/AIModels/Hero2.aim"));
    const AIState* idle = hero2->GetStates().GetValue("Idle");
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(idle->GetOnEnterScript(), nullptr);
    EXPECT_STREQ(idle->GetOnEnterScript()->GetName().GetBuffer(), "Hero2_State_Idle_onEnter");
    const std::string text = idle->GetOnEnterScript()->GetSourceText().GetBuffer();
    EXPECT_NE(text.find("\nfunction Hero2.Idle_onEnter ( )\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tx = 1\n"), std::string::npos);
    // The rewritten copies are on disk; the originals are untouched.
    EXPECT_NE(ReadFile("Resources/Scripts/Hero2_Handler_onHit.lua").find("function Hero2.onHit ( n )"),
              std::string::npos);
    EXPECT_NE(ReadFile("Resources/Scripts/Hero_Handler_onHit.lua").find("function Hero.onHit ( n )"),
              std::string::npos);
    EXPECT_STREQ(hero2->GetFunctions().GetValue("attack")->GetScript()->GetName().GetBuffer(),
                 "Hero2_Function_attack");
    EXPECT_STREQ(hero->GetFunctions().GetValue("attack")->GetScript()->GetName().GetBuffer(),
                 "Hero_Function_attack");
    hero2->Release();

    // Without the model's file nothing is copied.
    AIModel* unsaved = NewModel("Unsaved");
    EXPECT_FALSE(unsaved->Duplicate(String("Unsaved2")));
    EXPECT_FALSE(Exists("Resources/AIModels/Unsaved2.aim"));
    unsaved->Release();
    hero->Release();
}

TEST_F(AIModelBodiesTest, DuplicateOfAModelWithoutBodies) {
    struct Case {
        const char* name;
        const char* copy;
        const char* folder;  // where both files lie, under the work path
    };
    const Case cases[] = {
        {"Bare", "Bare2", "Resources/AIModels/"},
        {"Enemies/Bare", "Enemies/Bare2", "Enemies/Resources/AIModels/"},
    };
    // Both folders exist: a file written anywhere but where the name loads
    // from fails the checks, not the write.
    for (const char* folder : {"Enemies/Resources/AIModels", "Resources/AIModels/Enemies"})
        ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + folder).c_str())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIModel* bare = NewModel(c.name);
        ASSERT_TRUE(bare->Save());
        // The copy loads under its new name.
        EXPECT_TRUE(bare->Duplicate(String(c.copy)));
        const std::string folder(c.folder);
        const std::string original = ReadFile(folder + "Bare.aim");
        EXPECT_FALSE(original.empty());
        EXPECT_EQ(ReadFile(folder + "Bare2.aim"), original);
        bare->Release();
    }
}
