// AIKernelContext: what the AI runtime needs of the kernel, process-wide.
//
// The kernel implements it and installs it once (Install); until then, and in
// tests that install nothing, the runtime sees no current game, an empty pack
// name, and records no error script. Identifiers of users and
// scenes are asked here because message targets are built from them, also when
// no game is current (the host queues events between frames).
// A context that knows each change of its current game may hand it over as it
// changes (PublishCurrentGame): CurrentGame and CurrentAIStack, asked before
// every script call, then read it without a virtual call. Such a game keeps
// its AI side and that side's AI stack for its whole life.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIGameContext.h"

namespace Tarvex {
namespace EngineCore {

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
    static void Install(AIKernelContext* context) {
        pInstalled = context;
        MirrorInstalled();
    }
    static AIKernelContext* Get() { return pInstalled; }
    // The current game, or null when none is installed or current.
    static AIGameContext* CurrentGame() {
        AIKernelContext* context = pInstalled;
        if (!context) return nullptr;
        return context->bPublishesGame ? context->pPublishedGame : context->GetCurrentGame();
    }
    // The current game's AI stack, or null as CurrentGame. Every handle a
    // script function reads asks for it: what the installed context published
    // is kept beside the installed pointer, so the usual answer is one load
    // rather than two in a row.
    static AIStack* CurrentAIStack() {
        if (bInstalledPublishes) return pInstalledStack;
        AIKernelContext* context = pInstalled;
        if (!context) return nullptr;
        AIGameContext* game = context->GetCurrentGame();
        return game ? game->GetAIStack() : nullptr;
    }

    // CurrentAIStack's answer when it is read without a call (the installed
    // context publishes its game); null otherwise.
    static AIStack* PublishedAIStack() { return pInstalledStack; }

protected:
    // From now on CurrentGame answers `game` (null: none) without asking
    // GetCurrentGame; to be called again at every change.
    void PublishCurrentGame(AIGameContext* game) {
        pPublishedGame = game;
        pPublishedStack = game ? game->GetAIStack() : nullptr;
        bPublishesGame = true;
        if (pInstalled == this) MirrorInstalled();
    }

private:
    // Copies what the installed context publishes into the statics
    // CurrentAIStack reads (nothing published: it asks the context).
    static void MirrorInstalled() {
        bInstalledPublishes = pInstalled && pInstalled->bPublishesGame;
        pInstalledStack = bInstalledPublishes ? pInstalled->pPublishedStack : nullptr;
    }

    static AIKernelContext* pInstalled;
    static AIStack* pInstalledStack;
    static bool bInstalledPublishes;
    AIGameContext* pPublishedGame = nullptr;
    AIStack* pPublishedStack = nullptr;
    bool bPublishesGame = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
