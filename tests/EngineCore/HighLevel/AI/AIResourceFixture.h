// Fixture for the script and AI model tests: a fresh resource factory (with the
// engine's own script and AI model classes) installed as the kernel's, a scratch
// work folder, a chosen run mode and a log recorder, plus file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

using Bytes = std::vector<uint8_t>;

class AIResourceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tvx-ai-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        services.SetWorkPath(String(workDir.c_str()));
        services.SetMode(FileServices::kModePlayer);
        factory = TVX_NEW(ResourceFactory, kMemTagDefault);
        ASSERT_NE(factory, nullptr);
        ResourceContext::SetFactory(factory);
    }
    void TearDown() override {
        TVX_DELETE(factory);
        ResourceContext::SetFactory(nullptr);
        ResourceContext::SetHeaderKind(3);
        Script::SetLinkedByteCodeSource(nullptr);
        const std::string command = "rm -rf '" + workDir + "'";
        (void)std::system(command.c_str());
    }

    void SetEditorMode() { services.SetMode(FileServices::kModeEditor); }

    // Writes a file under the work folder, making its folders.
    void WriteFile(const std::string& relative, const std::string& content) {
        const std::string path = workDir + relative;
        String folder(path.substr(0, path.rfind('/')).c_str());
        ASSERT_TRUE(FileUtils::CreateDirectory(folder));
        std::ofstream out(path, std::ios::binary);
        out << content;
        ASSERT_TRUE(out.good()) << path;
    }
    void WriteFile(const std::string& relative, const Bytes& content) {
        WriteFile(relative, std::string(content.begin(), content.end()));
    }
    std::string ReadFile(const std::string& relative) const {
        std::ifstream in(workDir + relative, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& relative) const {
        return FileUtils::FileExists(String((workDir + relative).c_str()));
    }
    void Remove(const std::string& relative) { std::remove((workDir + relative).c_str()); }

    Script* GetScript(const char* name) {
        return static_cast<Script*>(factory->GetResource(Resource::kTypeScript, String(name)));
    }
    AIModel* GetModel(const char* name) {
        return static_cast<AIModel*>(factory->GetResource(Resource::kTypeAIModel, String(name)));
    }
    // A named model that is not loaded from a file.
    AIModel* NewModel(const char* name) {
        return static_cast<AIModel*>(factory->CreatePersistantResource(Resource::kTypeAIModel, String(name)));
    }

    StandaloneFileServices services;
    std::string workDir;
    ResourceFactory* factory = nullptr;
    LogRecorder log;
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
