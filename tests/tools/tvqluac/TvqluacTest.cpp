// tvqluac checks Lua source and writes the chunks that script resources load
// (source text for packs, byte code with -b for linking): the tool runs here as
// a program, and its output is loaded through the resource factory and run in
// the interpreter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "EngineCore/HighLevel/AI/AIResourceFixture.h"
#include "EngineCore/LowLevel/Core/LinkedScriptByteCodeSource.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

// The build directory is compiled in through TVX_BUILD_DIR, so the tests run the tool from that
// build and not one found on the PATH.
const std::string kTool = std::string(TVX_BUILD_DIR) + "/bin/tvqluac";

// Runs the chunk with a global table `Hero`, then calls Hero.<function>; the
// number it returns, or -1 on any failure.
double RunChunk(const Buffer& chunk, const char* name, const char* function) {
    // No standard libraries are opened, so a chunk that calls something like `print` fails and
    // gives -1.
    lua_State* L = luaL_newstate();
    double result = -1;
    // `function Hero.onInit` indexes the global `Hero`, so the table has to exist before the chunk
    // runs; otherwise the first lua_pcall fails.
    lua_newtable(L);
    lua_setglobal(L, "Hero");
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(chunk.GetData()), chunk.GetSize(), name) == 0 &&
        lua_pcall(L, 0, 0, 0) == 0) {
        lua_getglobal(L, "Hero");
        // A missing function is pushed as nil, and calling nil fails inside lua_pcall, so that
        // case also ends as -1.
        lua_getfield(L, -1, function);
        if (lua_pcall(L, 0, 1, 0) == 0 && lua_isnumber(L, -1)) result = lua_tonumber(L, -1);
    }
    lua_close(L);
    return result;
}

// Hands out a pointer into its own `bytes`, so the object must outlive that pointer and `bytes`
// must not change meanwhile. On an unknown name both outputs stay untouched.
class Linked : public LinkedScriptByteCodeSource {
public:
    std::string name, bytes;
    bool FindLinkedScriptByteCode(const String& n, const uint8_t*& b, uint32_t& size) const override {
        if (name != n.GetBuffer()) return false;
        b = reinterpret_cast<const uint8_t*>(bytes.data());
        size = uint32_t(bytes.size());
        return true;
    }
};

class TvqluacTest : public AIResourceFixture {
protected:
    // Returns the raw result of std::system, which on POSIX is a wait status (exit code 1 arrives
    // as 256), so callers compare it only with 0. Arguments go to the shell as they are; paths
    // must come already quoted.
    int Tool(const std::string& arguments) {
        const std::string command = "'" + kTool + "' " + arguments + " 2>/dev/null";
        return std::system(command.c_str());
    }
    std::string Source(const char* file, const char* text) {
        const std::string path = workDir + file;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the tool is started.
        std::ofstream(path) << text;
        return "'" + path + "'";
    }
    void SetUp() override {
        AIResourceFixture::SetUp();
        std::ifstream tool(kTool);
        // A missing tool also makes the shell return nonzero, which would let
        // RefusesWhatItCannotCompile pass without testing anything.
        ASSERT_TRUE(tool.good()) << kTool << " is not built";
    }
};

}  // namespace

TEST_F(TvqluacTest, CompiledScriptsLoadFromTheScriptsFolder) {
    const std::string source = Source("onInit.lua", "function Hero.onInit ( )\n\treturn 42\nend\n");
    ASSERT_EQ(Tool("-w '" + workDir + "' -n Hero_Handler_onInit " + source), 0);
    ASSERT_EQ(Tool("-w '" + workDir + "' -n AI/Enemy_Function_f " + source), 0);
    // The folder part of the name goes in front of Resources/Scripts: `AI/Enemy_Function_f` lands
    // in AI/Resources/Scripts.
    EXPECT_TRUE(Exists("AI/Resources/Scripts/Enemy_Function_f.lub"));

    for (const char* name : {"Hero_Handler_onInit", "AI/Enemy_Function_f"}) {
        Script* script = GetScript(name);
        ASSERT_NE(script, nullptr);
        ASSERT_GT(script->GetByteCode().GetSize(), 0u) << name;
        // The 'f' is the first letter of `function` in the source above; precompiled Lua would
        // begin with 0x1B.
        EXPECT_EQ(script->GetByteCode().GetData()[0], 'f') << name;  // a text chunk
        EXPECT_FALSE(script->IsByteCodeLinked()) << name;
        EXPECT_EQ(RunChunk(script->GetByteCode(), name, "onInit"), 42.0) << name;
        script->Release();
    }
}

TEST_F(TvqluacTest, ByteCodeIsForLinkingOnly) {
    // Byte code written into the scripts folder is refused by the resource.
    ASSERT_EQ(Tool("-b -w '" + workDir + "' -n Hero_Handler_onInit " +
                   Source("a.lua", "function Hero.onInit ( ) return 1 end")),
              0);
    // Shows that the tool did write byte code, so the empty script below comes from loading and
    // not from a missing file.
    EXPECT_EQ(ReadFile("Resources/Scripts/Hero_Handler_onInit.lub")[0], '\x1b');
    Script* script = GetScript("Hero_Handler_onInit");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetByteCode().GetSize(), 0u);
    script->Release();
}

// The two versions return 1 from the scripts folder and 2 from the linked source, so the result
// tells which one was loaded.
TEST_F(TvqluacTest, LinkedByteCodeTakesPrecedence) {
    ASSERT_EQ(Tool("-w '" + workDir + "' -n Hero_Handler_onInit " +
                   Source("a.lua", "function Hero.onInit ( ) return 1 end")),
              0);
    ASSERT_EQ(Tool("-b -o '" + workDir + "linked.lub' " + Source("b.lua", "function Hero.onInit ( ) return 2 end")),
              0);
    Linked linked;
    linked.name = "Hero_Handler_onInit";
    linked.bytes = ReadFile("linked.lub");
    ASSERT_FALSE(linked.bytes.empty());
    // Has to come before GetScript, so that the source is in place when the script is loaded.
    Script::SetLinkedByteCodeSource(&linked);
    Script* script = GetScript("Hero_Handler_onInit");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetByteCode().GetData()[0], 0x1B);
    EXPECT_TRUE(script->IsByteCodeLinked());
    EXPECT_EQ(RunChunk(script->GetByteCode(), "linked", "onInit"), 2.0);
    script->Release();
    // The source is set for the whole class by address, and `linked` ends with this test.
    Script::SetLinkedByteCodeSource(nullptr);
}

TEST_F(TvqluacTest, RefusesWhatItCannotCompile) {
    const struct {
        const char* name;
        std::string arguments;
    } cases[] = {
        {"syntax error", "-w '" + workDir + "' " + Source("bad.lua", "function (")},
        {"missing source", "-w '" + workDir + "' '" + workDir + "none.lua'"},
        {"unsafe name", "-w '" + workDir + "' -n ../Out " + Source("ok.lua", "x = 1")},
        {"unknown option", "-x " + Source("ok2.lua", "x = 1")},
        {"no source", "-w '" + workDir + "'"},
    };
    // Any nonzero status counts, and EXPECT lets the remaining cases run after one fails.
    for (const auto& c : cases) EXPECT_NE(Tool(c.arguments), 0) << c.name;
    EXPECT_FALSE(Exists("Resources/Scripts/bad.lub"));
    EXPECT_FALSE(Exists("Out.lub"));
}
