// Kernel: the AI runtime's view of the kernel (AIKernelContext), installed by
// Init and removed by Shutdown.
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/KernelGame.h"

namespace Tarvex {
namespace EngineCore {

// A game makes itself current for its own frame, so the scripts it runs find
// it here; between frames there is none.
AIGameContext* Kernel::AIContextLink::GetCurrentGame() {
    KernelGame* game = oKernel.pCurrentGame;
    return game ? game->GetAIGameContext() : nullptr;
}

void Kernel::AIContextLink::SetLastAIErrorScript(Script* script) { oKernel.SetLastAIErrorScript(script); }

// A user's and a scene's identifiers are their own fields; no user or scene
// class exists in the engine yet that could be asked, so every one reads 0
// (the identifier of no scene) until those classes take this over.
uint32_t Kernel::AIContextLink::GetUserID(const GamePlayer*) { return 0; }

uint32_t Kernel::AIContextLink::GetSceneID(const Scene*) { return 0; }

}  // namespace EngineCore
}  // namespace Tarvex
