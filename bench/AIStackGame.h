// AIStackGame: the AI runtime's view of a kernel running one game, for the
// benchmarks and fuzz targets that run scripts without the game layer. It owns
// the game's AI stack and message queue, is installed as the kernel context
// while it lives, and knows no object, user or scene (every look-up of one
// fails). Main thread only; one at a time.
#pragma once

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class AIStackGame : public AIKernelContext, public AIGameContext {
public:
    AIStackGame() { AIKernelContext::Install(this); }
    ~AIStackGame() override { AIKernelContext::Install(nullptr); }
    AIStackGame(const AIStackGame&) = delete;
    AIStackGame& operator=(const AIStackGame&) = delete;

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
