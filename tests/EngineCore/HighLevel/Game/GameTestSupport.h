// Support for the game's tests: a game factory whose list the test fills (the
// test holds the references), a clock and sleeper that the test drives, and a
// fixture that initialises the kernel with the recording doubles around them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

// Records each removal with what the game still owns at that moment.
class GameListFactory : public RecordingPart<kGames, KernelGameFactory> {
public:
    static GameListFactory* pLast;
    GameListFactory() { pLast = this; }
    ~GameListFactory() override { pLast = nullptr; }
    static KernelSubsystem* Create() { return new GameListFactory(); }
    uint32_t GetGameCount() const override { return uint32_t(aGames.size()); }
    KernelGame* GetGameAt(uint32_t i) const override { return aGames[i]; }
    void RemoveGame(KernelGame* game) override {
        Game* g = dynamic_cast<Game*>(game);
        Record(std::string("remove-game:messages=") + (g && g->GetMessageManager() ? "yes" : "no") +
               ",lua=" + (g && g->GetAIStack() ? "yes" : "no"));
        for (KernelGame*& listed : aGames)
            if (listed == game) listed = nullptr;
    }
    std::vector<KernelGame*> aGames;  // not owned
};
inline GameListFactory* GameListFactory::pLast = nullptr;

// Time stands still unless the test moves it; a sleep moves it and is logged.
struct FakeClock {
    static uint64_t& Now() {
        static uint64_t now = 1000000000ull;
        return now;
    }
    static std::vector<uint32_t>& Sleeps() {
        static std::vector<uint32_t> sleeps;
        return sleeps;
    }
    static uint64_t Ticks() { return Now(); }
    static void Sleep(uint32_t milliseconds) {
        Sleeps().push_back(milliseconds);
        Now() += uint64_t(milliseconds) * 1000000ull;
    }
    static void Advance(double seconds) { Now() += uint64_t(seconds * 1e9 + 0.5); }
    static void Reset() {
        Now() = 1000000000ull;
        Sleeps().clear();
    }
};

class GameFixture : public KernelFixture {
protected:
    GameFixture() { bInitInSetUp = false; }
    void SetUp() override {
        KernelFixture::SetUp();
        kernel.SetSubsystemCreator(Kernel::kSlotGameFactory, &GameListFactory::Create);
        ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
        FakeClock::Reset();
        Events().clear();
        LogRecorder::Clear();
    }
    // A new game on the fake clock (the caller releases it).
    static Game* NewGame() {
        Game* game = new Game();
        game->SetFrameClock(&FakeClock::Ticks, &FakeClock::Sleep);
        return game;
    }
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
