/*
 * Finds games by name, loads those not yet listed, and passes run, pause, resume, stop and restart
 * calls to each listed game. The list stores bare pointers: GetGame hands a reference to its
 * caller, and RemoveGame takes an entry out without releasing anything. The factory's lifetime
 * also brackets that of the object resolver, installed in the constructor and uninstalled last in
 * the destructor.
 */
#include "EngineCore/HighLevel/Game/GameFactory.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameObjectResolver.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

GameFactory* GameFactory::GetKernelFactory() {
    // The cast gives null both for an empty slot and for a factory of another type.
    return dynamic_cast<GameFactory*>(Kernel::GetInstance()->GetGameFactory());
}

KernelSubsystem* GameFactory::Create() { return new GameFactory(); }

// Object values of AI variables resolve through the current game while a
// factory of games exists.
GameFactory::GameFactory() : sFolder("Games/") { GameObjectResolver::Install(); }

GameFactory::~GameFactory() {
    // Dumped before the teardown, so the log still shows which games were alive and how many
    // references each had.
    DumpContent();
    RemoveAllGames();
    aGames.RemoveAll(true);
    GameObjectResolver::Uninstall();
}

Game* GameFactory::GetGame(const String& name) {
    for (Game* game : aGames) {
        if (game->GetName() == name) {
            // The caller owes one Release for this reference, just as for a newly loaded game.
            game->AddRef();
            return game;
        }
    }
    Game* game = new Game();
    if (!game) return nullptr;
    game->SetName(name);
    if (!game->Load()) {
        // The game is not listed yet, so dropping its first reference leaves the list as it was.
        game->Release();
        return nullptr;
    }
    if (aGames.Add(game) == aGames.kInvalidIndex) {
        Log::WarningF(Log::kNone, "Cannot list game '%s': out of memory", name.GetBuffer());
        game->Release();
        return nullptr;
    }
    return game;
}

void GameFactory::RemoveAllGames() {
    // A game held elsewhere is released until its last reference goes; the
    // last one is unlisted first, since during the kernel's shut-down the
    // game cannot reach the factory from its destructor.
    while (aGames.GetCount()) {
        // A game with three references stays at index 0 for two passes, each releasing one; the
        // third pass sees a count of 1, unlists it and releases it for good.
        Game* game = aGames[0];
        if (game->GetRefCount() == 1) aGames.RemoveAt(0);
        game->Release();
    }
}

KernelGame* GameFactory::GetGameAt(uint32_t index) const { return GetGameObjectAt(index); }

void GameFactory::RemoveGame(KernelGame* game) {
    for (uint32_t i = 0; i < aGames.GetCount(); ++i) {
        // Only addresses are compared, so this works for a game that is already being destroyed;
        // one that is not listed changes nothing.
        if (aGames[i] == game) {
            aGames.RemoveAt(i);
            return;
        }
    }
}

bool GameFactory::RunAllGames() {
    bool ok = true;
    // The &= does not short-circuit: a game that fails to run does not keep the later ones from
    // running.
    for (uint32_t i = 0; i < aGames.GetCount(); ++i) ok &= aGames[i]->Run();
    return ok;
}

void GameFactory::PauseAllGames() {
    for (uint32_t i = 0; i < aGames.GetCount(); ++i) aGames[i]->Pause();
}

void GameFactory::ResumeAllGames() {
    for (uint32_t i = 0; i < aGames.GetCount(); ++i) aGames[i]->Resume();
}

void GameFactory::StopAllGames() {
    for (uint32_t i = 0; i < aGames.GetCount(); ++i) aGames[i]->Stop();
}

void GameFactory::RestartAllGames() {
    for (uint32_t i = 0; i < aGames.GetCount(); ++i) {
        aGames[i]->Stop();
        aGames[i]->Run();
    }
}

void GameFactory::DumpContent() const {
    Log::Message(Log::kNone, "========================");
    Log::Message(Log::kNone, "Dumping Game Factory :");
    Log::Message(Log::kNone, "========================");
    Log::MessageF(Log::kNone, "Games (%d) :", int(aGames.GetCount()));
    for (const Game* game : aGames)
        Log::MessageF(Log::kNone, "    -> '%s' (%d)", game->GetName().IsEmpty() ? "Unknown" : game->GetName().GetBuffer(),
                      int(game->GetRefCount()));
    Log::Message(Log::kNone, "========================");
}

}  // namespace EngineCore
}  // namespace Tarvex
