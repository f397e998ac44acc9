// Kernel: the AI runtime's view of the kernel (AIKernelContext), installed by
// Init and removed by Shutdown.
#include "EngineCore/Kernel/Kernel.h"

#include <new>

#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/KernelGame.h"

namespace Tarvex {
namespace EngineCore {

class Kernel::AIContextLink : public AIKernelContext {
public:
    explicit AIContextLink(Kernel& kernel) : oKernel(kernel) { PublishCurrentGame(nullptr); }
    AIGameContext* GetCurrentGame() override;
    // Kernel::SetCurrentGame's hand-over: the game's AI side, read once.
    void OnCurrentGameChanged(KernelGame* game);
    const String& GetPackName() override { return oKernel.GetPackName(); }
    void SetLastAIErrorScript(Script* script) override;
    uint32_t GetUserID(const GamePlayer* user) override;
    uint32_t GetSceneID(const Scene* scene) override;

private:
    Kernel& oKernel;
};

// A game makes itself current for its own frame, so the scripts it runs find
// it here; between frames there is none.
AIGameContext* Kernel::AIContextLink::GetCurrentGame() {
    KernelGame* game = oKernel.pCurrentGame;
    return game ? game->GetAIGameContext() : nullptr;
}

void Kernel::AIContextLink::OnCurrentGameChanged(KernelGame* game) {
    PublishCurrentGame(game ? game->GetAIGameContext() : nullptr);
}

void Kernel::AIContextLink::SetLastAIErrorScript(Script* script) { oKernel.SetLastAIErrorScript(script); }

// The player's identifier, under which its game keeps it; 0 for none.
uint32_t Kernel::AIContextLink::GetUserID(const GamePlayer* user) { return user ? user->GetID() : 0; }

// The CRC-32 of the scene's name; 0 for no scene or an unnamed one.
uint32_t Kernel::AIContextLink::GetSceneID(const Scene* scene) { return scene ? scene->GetSceneID() : 0; }

void Kernel::BuildAIContextLink() {
    static_assert(sizeof(AIContextLink) <= kAIContextLinkSize && alignof(AIContextLink) <= alignof(void*),
                  "the kernel's block for its AI context link is too small");
    new (aAIContextLink) AIContextLink(*this);
}

void Kernel::DestroyAIContextLink() { GetAIContextLink().~AIContextLink(); }

Kernel::AIContextLink& Kernel::GetAIContextLink() {
    return *std::launder(reinterpret_cast<AIContextLink*>(aAIContextLink));
}

AIKernelContext* Kernel::GetAIKernelContext() { return &GetAIContextLink(); }

void Kernel::PublishCurrentGameToAI(KernelGame* game) { GetAIContextLink().OnCurrentGameChanged(game); }

}  // namespace EngineCore
}  // namespace Tarvex
