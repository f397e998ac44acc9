// GameFactory: the kernel's registry of loaded games (the game factory slot).
//
// The client engine asks it for a game by name; it returns the listed game
// with a new reference, or loads the game from its file ("Games/" under the
// work path) and lists it. The kernel's frame walks its games to run and
// render them.
//
// Promises:
//  - The list holds no references: the callers of GetGame hold them, and a
//    game leaves the list in its destructor (RemoveGame). So the list holds
//    exactly the games that are alive, in the order they were loaded.
//  - A game whose file does not load, or that cannot be listed, is released
//    at once and GetGame answers null; the listed games stay as they were.
//  - RemoveAllGames and the destructor force every listed game down, whoever
//    else still holds it.
//  - Walks read the list's length again after each game, so a game that
//    leaves the list during a walk is never visited twice nor skipped over.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelGameFactory.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class Game;

class GameFactory : public KernelGameFactory {
public:
    GameFactory();
    // Dumps the list, then forces every remaining game down.
    ~GameFactory() override;
    GameFactory(const GameFactory&) = delete;
    GameFactory& operator=(const GameFactory&) = delete;

    // The factory in the kernel's game factory slot, or null.
    static GameFactory* GetKernelFactory();
    // The creator Kernel::InstallEngineSubsystems registers.
    static KernelSubsystem* Create();

    // The listed game of that name with a new reference, else a new game
    // loaded from its file (its only reference the caller's); null when the
    // file does not load or memory runs out.
    Game* GetGame(const String& name);
    // Releases the first listed game until the list is empty.
    void RemoveAllGames();
    // Game::Run on every game; true when every run succeeded (or there is none).
    bool RunAllGames();
    void PauseAllGames();
    void ResumeAllGames();
    void StopAllGames();
    // Stop then Run on every game, results ignored.
    void RestartAllGames();
    // Logs the list (category 0).
    void DumpContent() const override;

    // ---- KernelGameFactory ----
    uint32_t GetGameCount() const override { return aGames.GetCount(); }
    KernelGame* GetGameAt(uint32_t index) const override;
    void RemoveGame(KernelGame* game) override;
    Game* GetGameObjectAt(uint32_t index) const { return index < aGames.GetCount() ? aGames[index] : nullptr; }
    const String& GetFolder() const { return sFolder; }

private:
    Array<Game*, kMemTagDefault> aGames;
    String sFolder;
};

}  // namespace EngineCore
}  // namespace Tarvex
