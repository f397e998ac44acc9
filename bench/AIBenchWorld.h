// AIBenchWorld: the kernel and its current game as the AI runtime sees them
// (AIKernelContext and AIGameContext), with a Lua state and a message queue,
// for benchmarks that run AI instances without a real game. Installed while
// it lives; log messages are dropped meanwhile. Main thread only.
#pragma once

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class AIBenchWorld : public AIKernelContext, public AIGameContext {
public:
    AIBenchWorld() {
        Log::SetMessageCallback([](int32_t, const char*) {});
        AIKernelContext::Install(this);
    }
    ~AIBenchWorld() override {
        AIKernelContext::Install(nullptr);
        Log::SetMessageCallback(nullptr);
    }

    // A new model `name` (one reference, for the caller) with one handler
    // whose body script is `source`.
    static AIModel* NewModel(const char* name, const char* handler, const char* source) {
        AIModel* model = nullptr;
        AIModel::Create(&model);
        model->SetName(String(name));
        model->GetHandlers().AddEmpty(String(handler));
        Script* script = nullptr;
        Script::Create(&script);
        script->SetSourceText(String(source));
        model->GetHandlers().GetValue(handler)->SetScript(script);
        script->Release();
        return model;
    }

    AIGameContext* GetCurrentGame() override { return this; }
    const String& GetPackName() override { return packName; }
    void SetLastAIErrorScript(Script*) override {}
    uint32_t GetUserID(const GamePlayer*) override { return 0; }
    uint32_t GetSceneID(const Scene*) override { return 0; }
    AIStack* GetAIStack() override { return &stack; }
    MessageManager* GetMessageManager() override { return &messages; }
    AIController* GetActiveObjectAIController(uint32_t, uint32_t) override { return nullptr; }
    AIController* GetUserAIController(uint32_t) override { return nullptr; }
    bool GetLocalUserInScene(uint32_t, uint32_t&) override { return false; }

    AIStack stack;
    MessageManager messages;
    String packName;
};

}  // namespace EngineCore
}  // namespace Tarvex
