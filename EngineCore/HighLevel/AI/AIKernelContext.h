// AIKernelContext: what the AI runtime needs of the kernel, process-wide.
//
// The kernel implements it and installs it once (Install); until then, and in
// tests that install nothing, the runtime sees no current game, an empty pack
// name, and records no error script. Identifiers of users and
// scenes are asked here because message targets are built from them, also when
// no game is current (the host queues events between frames).
// Main thread only.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class AIGameContext;
class GamePlayer;
class Scene;
class Script;
class String;

class AIKernelContext {
public:
    virtual ~AIKernelContext() = default;

    // The game being run now, or null.
    virtual AIGameContext* GetCurrentGame() = 0;
    // The top of the kernel's pack-name stack ("" when empty).
    virtual const String& GetPackName() = 0;
    // Records the script that last failed to load or run (null clears it).
    virtual void SetLastAIErrorScript(Script* script) = 0;
    virtual uint32_t GetUserID(const GamePlayer* user) = 0;
    virtual uint32_t GetSceneID(const Scene* scene) = 0;

    // Installs the kernel's implementation (null removes it).
    static void Install(AIKernelContext* context) { pInstalled = context; }
    static AIKernelContext* Get() { return pInstalled; }
    // The current game, or null when none is installed or current.
    static AIGameContext* CurrentGame() { return pInstalled ? pInstalled->GetCurrentGame() : nullptr; }

private:
    static AIKernelContext* pInstalled;
};

}  // namespace EngineCore
}  // namespace Tarvex
