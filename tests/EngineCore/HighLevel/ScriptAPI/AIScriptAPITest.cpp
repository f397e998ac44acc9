#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {
namespace {

TEST(AIScriptAPI, RegistersThe32PackagesInOrder) {
    const char* const expected[] = {"ai",     "animation", "application", "camera",     "cache",   "debug",
                                    "dynamics", "group",   "hashtable",   "hud",        "input",   "light",
                                    "log",    "math",      "microphone",  "music",      "navigation", "network",
                                    "object", "pixelmap",  "scene",       "sensor",     "server",  "session",
                                    "sfx",    "shape",     "sound",       "string",     "system",  "table",
                                    "user",   "xml"};
    AIScriptAPI api;
    ASSERT_EQ(api.GetPackageCount(), 32u);
    for (uint32_t i = 0; i < 32; ++i) {
        const ScriptAPIPackage* package = api.GetPackageAt(i);
        EXPECT_STREQ(package->GetName(), expected[i]) << i;
        EXPECT_STREQ(package->GetDescription(), "");
        // Each table ends with its row of zeros, right after the counted rows.
        const ScriptAPIFunction* endF = package->GetFunctionAt(package->GetFunctionsCount());
        EXPECT_EQ(endF->pName, nullptr);
        EXPECT_EQ(endF->pFunction, nullptr);
        const ScriptAPIConstant* endC = package->GetConstantAt(package->GetConstantsCount());
        EXPECT_EQ(endC->pName, nullptr);
        EXPECT_EQ(endC->iKind, 0u);
    }
    EXPECT_EQ(api.GetPackageAt(31), &oAIScriptAPI_XML);
}

TEST(AIScriptAPI, APackageRegistersOnce) {
    AIScriptAPI api;
    EXPECT_FALSE(api.RegisterPackage(&oAIScriptAPI_XML));
    EXPECT_EQ(api.GetPackageCount(), 32u);
}

TEST(AIScriptAPI, DestroyingTheRegistryLeavesThePackages) {
    const int64_t blocks = Memory::GetAllocCount();
    {
        AIScriptAPI* api = TVX_NEW(AIScriptAPI, kMemTagAI);
        ASSERT_NE(api, nullptr);
        TVX_DELETE(api);
    }
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_STREQ(oAIScriptAPI_XML.GetName(), "xml");
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
