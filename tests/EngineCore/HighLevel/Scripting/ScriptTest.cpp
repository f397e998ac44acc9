/*
 * Checks where a script resource gets its byte code and source text, and how it saves and edits
 * the text. The tests write files into the fixture's work folder, ask for scripts by name and
 * compare what was loaded. Byte code comes from the table of linked code if that has it, otherwise
 * from the .lub file; the source text comes from the .lua file, and only in editor mode. Each
 * script a test obtains is a reference that the test releases.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "EngineCore/HighLevel/AI/AIResourceFixture.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/LinkedScriptByteCodeSource.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

// Takes the size from the buffer, so the comparison covers the whole byte code even if it holds a
// zero byte.
std::string ByteCode(const Script* script) {
    const Buffer& b = script->GetByteCode();
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

// A host's table of linked byte code; an entry may hold a null pointer.
class FakeLinkedByteCode : public LinkedScriptByteCodeSource {
public:
    std::map<std::string, const char*> entries;
    bool FindLinkedScriptByteCode(const String& name, const uint8_t*& bytes,
                                  uint32_t& size) const override {
        auto it = entries.find(name.GetBuffer());
        // An entry with a null pointer counts as not found, just like a missing one, and leaves
        // bytes and size untouched.
        if (it == entries.end() || !it->second) return false;
        bytes = reinterpret_cast<const uint8_t*>(it->second);
        // The size is that of a C string, so an entry's text must not contain a zero byte. The
        // bytes stay where they are; nothing is copied here.
        size = uint32_t(std::strlen(it->second));
        return true;
    }
};

class ScriptTest : public AIResourceFixture {};

}  // namespace

// A folder in the name goes in front of the Resources tree: "D/N" is read from
// D/Resources/Scripts/N.lub, while "Plain" is read from Resources/Scripts/Plain.lub.
TEST_F(ScriptTest, ByteCodePaths) {
    WriteFile("Resources/Scripts/Plain.lub", "plain chunk");
    WriteFile("D/Resources/Scripts/N.lub", "folder chunk");
    const struct {
        const char* name;
        const char* byteCode;
    } cases[] = {
        {"Plain", "plain chunk"},
        {"D/N", "folder chunk"},
        {"Missing", ""},  // still a loaded script, with nothing to run
    };
    for (const auto& c : cases) {
        Script* script = GetScript(c.name);
        ASSERT_NE(script, nullptr) << c.name;
        EXPECT_EQ(ByteCode(script), c.byteCode) << c.name;
        EXPECT_TRUE(script->GetSourceText().IsEmpty()) << c.name;
        script->Release();
    }
}

// "Linked" exists in both places and memory wins. "NullEntry" is in the table without code, so its
// file is used. "OnlyLinked" has no file and still loads.
TEST_F(ScriptTest, LinkedByteCodeComesFirst) {
    WriteFile("Resources/Scripts/Linked.lub", "from the file");
    WriteFile("Resources/Scripts/NullEntry.lub", "file for a null entry");
    FakeLinkedByteCode linked;
    linked.entries["Linked"] = "from memory";
    linked.entries["NullEntry"] = nullptr;
    linked.entries["OnlyLinked"] = "memory only";
    Script::SetLinkedByteCodeSource(&linked);
    const struct {
        const char* name;
        const char* byteCode;
    } cases[] = {
        {"Linked", "from memory"},
        {"NullEntry", "file for a null entry"},
        {"OnlyLinked", "memory only"},
    };
    for (const auto& c : cases) {
        Script* script = GetScript(c.name);
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(ByteCode(script), c.byteCode) << c.name;
        script->Release();
    }
}

TEST_F(ScriptTest, SourceTextOnlyInTheEditor) {
    WriteFile("Resources/Scripts/Both.lua", "function M.f ( )\nend\n");
    WriteFile("Resources/Scripts/Both.lub", "chunk");
    WriteFile("Resources/Scripts/SourceOnly.lua", "x = 1");

    Script* player = GetScript("Both");
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->GetSourceText().IsEmpty());
    EXPECT_EQ(ByteCode(player), "chunk");
    // Starts as true, but only the return value matters here: false means that no decision was
    // made.
    bool empty = true;
    EXPECT_FALSE(player->FindIfBodyIsEmpty(empty));  // nothing to decide on in the player
    player->Release();

    // The same name is asked for again after the switch. Now the .lua text is there as well, and
    // the byte code is still loaded beside it.
    SetEditorMode();
    Script* editor = GetScript("Both");
    ASSERT_NE(editor, nullptr);
    EXPECT_STREQ(editor->GetSourceText().GetBuffer(), "function M.f ( )\nend\n");
    EXPECT_EQ(ByteCode(editor), "chunk");
    EXPECT_TRUE(editor->FindIfBodyIsEmpty(empty));
    EXPECT_TRUE(empty);
    editor->Release();
    Script* source = GetScript("SourceOnly");
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->GetSourceText().GetBuffer(), "x = 1");
    // A script with source text alone is valid; its byte code is just empty.
    EXPECT_EQ(ByteCode(source), "");
    source->Release();
}

TEST_F(ScriptTest, ReloadFollowsTheFiles) {
    WriteFile("Resources/Scripts/R.lub", "first");
    Script* script = GetScript("R");
    ASSERT_NE(script, nullptr);
    WriteFile("Resources/Scripts/R.lub", "second");
    EXPECT_TRUE(script->Reload());
    EXPECT_EQ(ByteCode(script), "second");
    // With the file gone, Reload still succeeds, but the old byte code must not survive it.
    Remove("Resources/Scripts/R.lub");
    EXPECT_TRUE(script->Reload());
    EXPECT_EQ(ByteCode(script), "");
    script->Release();
}

TEST_F(ScriptTest, SaveWritesTheSourceText) {
    Script* script = static_cast<Script*>(
        factory->CreatePersistantResource(Resource::kTypeScript, String("Folder/Saved")));
    ASSERT_NE(script, nullptr);
    // The folder is made before Save, which is then expected to write into it.
    ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + "Resources/Scripts/Folder").c_str())));
    script->SetSourceText(String("print ( 'hi' )\n"));
    EXPECT_TRUE(script->HasBeenModified());
    EXPECT_TRUE(script->Save());
    EXPECT_FALSE(script->HasBeenModified());
    // Saved under the whole name, after the type folder.
    EXPECT_EQ(ReadFile("Resources/Scripts/Folder/Saved.lua"), "print ( 'hi' )\n");

    // A file that cannot be written: a warning, false, and still modified.
    Script* blocked = static_cast<Script*>(
        factory->CreatePersistantResource(Resource::kTypeScript, String("Blocked")));
    // A directory with the name of the target file takes its place, so the file cannot be opened
    // for writing.
    ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + "Resources/Scripts/Blocked.lua").c_str())));
    blocked->SetSourceText(String("x = 1"));
    // Clears earlier lines, so that the count below covers this one Save.
    LogRecorder::Clear();
    EXPECT_FALSE(blocked->Save());
    EXPECT_TRUE(blocked->HasBeenModified());
    EXPECT_EQ(LogRecorder::Count("Could not save script 'Blocked'"), 1);
    blocked->Release();
    script->Release();
}

TEST_F(ScriptTest, HeaderEditsWorkOnTheSourceText) {
    Script* script = static_cast<Script*>(
        factory->CreatePersistantResource(Resource::kTypeScript, String("Edit")));
    ASSERT_NE(script, nullptr);
    script->SetSourceText(String("function M.onInit ( a, b )\nend\n"));
    // Both replacements work on the same text, one after the other: "M.onInit" becomes "N.onInit",
    // then "N.onLoop". The parameters and the body stay as they were.
    EXPECT_TRUE(script->ReplaceFunctionMetatable(String("N")));
    EXPECT_TRUE(script->ReplaceFunctionName(String("onLoop")));
    EXPECT_STREQ(script->GetSourceText().GetBuffer(), "function N.onLoop ( a, b )\nend\n");
    String name;
    EXPECT_TRUE(script->FindFunctionName(name));
    EXPECT_STREQ(name.GetBuffer(), "onLoop");
    ScriptTextAnalysis::StringList parameters;
    EXPECT_TRUE(script->FindFunctionParameters(parameters));
    EXPECT_EQ(parameters.GetCount(), 2u);
    script->Release();
}
