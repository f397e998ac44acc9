/*
 * Exercises the tables and references the kernel keeps for other layers: a stack of pack names,
 * the work path, script byte code linked into the program, and the resources behind the last AI
 * error. The tests drive them through the kernel and then look from the other side, through the
 * file services, the byte code source interface, the resource factory or a reference count. Log
 * lines are compared as whole lists, so their order and the absence of extra lines count too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using KernelRegistries = KernelFixture;

// An empty name is a real level that hides the one below it, yet neither its push nor its pop is
// logged. Three pushes and three pops therefore leave four lines.
TEST_F(KernelRegistries, PackNameStack) {
    EXPECT_STREQ(kernel.GetPackName().GetBuffer(), "");
    kernel.PopPackName();  // empty: nothing, no log
    EXPECT_TRUE(LogRecorder::Lines().empty());

    kernel.PushPackName("Levels/Forest/");
    kernel.PushPackName("");
    EXPECT_STREQ(kernel.GetPackName().GetBuffer(), "");
    kernel.PushPackName("Models/");
    EXPECT_STREQ(kernel.GetPackName().GetBuffer(), "Models/");
    // A loader prepends the top to the names it reads.
    EXPECT_STREQ((kernel.GetPackName() + "Bark").GetBuffer(), "Models/Bark");
    kernel.PopPackName();
    kernel.PopPackName();
    EXPECT_STREQ(kernel.GetPackName().GetBuffer(), "Levels/Forest/");
    kernel.PopPackName();
    EXPECT_EQ(kernel.GetPackNameDepth(), 0u);
    EXPECT_EQ(LogRecorder::Lines(), (std::vector<std::string>{"Push pack : Levels/Forest/", "Push pack : Models/",
                                                              "Pop pack : Models/", "Pop pack : Levels/Forest/"}));
}

TEST_F(KernelRegistries, ALostPushIsBalancedWithoutTakingTheOuterName) {
    // Built before allocation is made to fail, so that only the push itself meets the failure.
    const String inner("Inner/Folder/");
    kernel.PushPackName("Outer/");
    // The next allocation fails from here on; -1 turns the failure off again.
    Memory::SetFailAfter(0);
    kernel.PushPackName(inner);
    Memory::SetFailAfter(-1);
    kernel.PushPackName("Nested/");  // above a lost push: counted with it
    EXPECT_STREQ(kernel.GetPackName().GetBuffer(), "Outer/");
    // These two pops are used up by the lost pushes, Nested/ and then Inner/Folder/, and log
    // nothing. If Nested/ had been stored above the lost push, or losses were not counted, a
    // caller's matching pop would take Outer/ too early.
    kernel.PopPackName();
    kernel.PopPackName();
    EXPECT_STREQ(kernel.GetPackName().GetBuffer(), "Outer/");
    kernel.PopPackName();
    EXPECT_EQ(kernel.GetPackNameDepth(), 0u);
    kernel.PushPackName("Again/");
    EXPECT_STREQ(kernel.GetPackName().GetBuffer(), "Again/");
    kernel.PopPackName();
    std::vector<std::string> packLines;  // without the allocator's own complaint
    for (const std::string& line : LogRecorder::Lines())
        if (line.find(" pack") != std::string::npos) packLines.push_back(line);
    EXPECT_EQ(packLines,
              (std::vector<std::string>{"Push pack : Outer/", "Push pack failed : Inner/Folder/",
                                        "Push pack failed : Nested/", "Pop pack : Outer/", "Push pack : Again/",
                                        "Pop pack : Again/"}));
}

TEST_F(KernelRegistries, WorkPathReachesTheFileAndResourceLayers) {
    kernel.SetWorkPath("/games/demo/");
    EXPECT_STREQ(kernel.GetWorkPath().GetBuffer(), "/games/demo/");
    EXPECT_STREQ(FileServices::WorkPath().GetBuffer(), "/games/demo/");
    // Shutdown forgets the path and a new Init does not bring it back, so a host has to set it
    // again.
    kernel.Shutdown();
    EXPECT_TRUE(kernel.GetWorkPath().IsEmpty());
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    EXPECT_TRUE(kernel.GetWorkPath().IsEmpty());
}

TEST_F(KernelRegistries, LinkedScriptByteCode) {
    // The lookups return these very addresses, so the table keeps the pointer rather than a copy
    // and the arrays must outlive the registration.
    static const uint8_t first[] = {1, 2, 3}, second[] = {9};
    EXPECT_TRUE(kernel.RegisterLinkedScriptByteCode("AI/Hero_Handler_onInit", 3, first));
    // The first registration wins: the duplicate is refused, and the lookup below still finds the
    // three bytes of `first`.
    EXPECT_FALSE(kernel.RegisterLinkedScriptByteCode("AI/Hero_Handler_onInit", 1, second));
    EXPECT_TRUE(kernel.RegisterLinkedScriptByteCode(nullptr, 1, second));  // the empty name
    EXPECT_TRUE(kernel.RegisterLinkedScriptByteCode("Null", 4, nullptr));
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(kernel.FindLinkedScriptByteCode("AI/Hero_Handler_onInit", bytes, size));
    EXPECT_EQ(bytes, first);
    EXPECT_EQ(size, 3u);
    EXPECT_TRUE(kernel.FindLinkedScriptByteCode("", bytes, size));
    EXPECT_FALSE(kernel.FindLinkedScriptByteCode("Null", bytes, size));  // a null pointer serves nothing
    EXPECT_FALSE(kernel.FindLinkedScriptByteCode("Other", bytes, size));

    // Script resources see the same table.
    const LinkedScriptByteCodeSource* source = kernel.GetLinkedScriptByteCodeSource();
    // Cleared so that the lookup through the interface has to write the pointer itself.
    bytes = nullptr;
    ASSERT_TRUE(source->FindLinkedScriptByteCode("AI/Hero_Handler_onInit", bytes, size));
    EXPECT_EQ(bytes, first);
    EXPECT_FALSE(source->FindLinkedScriptByteCode("Null", bytes, size));

    kernel.UnregisterLinkedScriptByteCode("Other");
    // Counts the hero script, the empty name and the null entry. The null entry takes a slot
    // although lookups refuse it, and removing the unknown name changed nothing.
    EXPECT_EQ(kernel.GetLinkedScriptByteCodeCount(), 3u);
    kernel.UnregisterLinkedScriptByteCode("AI/Hero_Handler_onInit");
    EXPECT_FALSE(kernel.FindLinkedScriptByteCode("AI/Hero_Handler_onInit", bytes, size));
    EXPECT_EQ(kernel.GetLinkedScriptByteCodeCount(), 2u);
}

TEST_F(KernelRegistries, ScriptResourcesTakeLinkedByteCode) {
    static const uint8_t code[] = {0x1B, 'L', 'J', 1, 2, 3};
    ASSERT_TRUE(kernel.RegisterLinkedScriptByteCode("Linked/Body", sizeof code, code));
    Resource* script = kernel.GetResourceFactory()->GetResource(Resource::kTypeScript, "Linked/Body");
    ASSERT_NE(script, nullptr);
    // A reference into the script, so it may be read only until the Release below.
    const Buffer& bytes = static_cast<Script*>(script)->GetByteCode();
    ASSERT_EQ(bytes.GetSize(), sizeof code);
    EXPECT_EQ(std::memcmp(bytes.GetData(), code, sizeof code), 0);
    script->Release();
}

TEST_F(KernelRegistries, LastAIErrorHoldsOneReference) {
    // Swaps in a test resource for the script type, so the references can be counted without
    // loading a script.
    kernel.GetResourceFactory()->SetCreateFunction(Resource::kTypeScript, &TestResource::Create<Resource::kTypeScript>);
    Resource* script = kernel.GetResourceFactory()->CreateGenericResource(Resource::kTypeScript);
    ASSERT_NE(script, nullptr);
    kernel.SetLastAIErrorScript(script);
    kernel.SetLastAIErrorScript(script);
    // One reference is the test's and one the kernel's. Setting the same script twice must neither
    // add a second kernel reference nor drop the only one.
    EXPECT_EQ(script->GetRefCount(), 2u);
    EXPECT_EQ(kernel.GetLastAIErrorScript(), script);
    kernel.SetLastAIErrorScript(nullptr);
    EXPECT_EQ(script->GetRefCount(), 1u);
    kernel.SetLastAIErrorModel(script);
    kernel.Shutdown();  // releases it
    // The test's own reference keeps the object alive, so the count can still be read after the
    // kernel has let go.
    EXPECT_EQ(script->GetRefCount(), 1u);
    EXPECT_EQ(kernel.GetLastAIErrorModel(), nullptr);
    script->Release();
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
