// KernelGameFactory: what the kernel's frame uses of the game factory: its
// list of games, in order, where a slot may be empty; and the removal that a
// game's destructor asks of it. The game factory class
// derives from it and registers its creator in the kernel's game factory slot.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class KernelGame;

class KernelGameFactory : public KernelSubsystem {
public:
    virtual uint32_t GetGameCount() const = 0;
    // The game at that place of the list, or null for an empty slot.
    virtual KernelGame* GetGameAt(uint32_t index) const = 0;
    // Takes the game out of the list (the list holds no reference); called by
    // the game's destructor. Nothing for a game that is not listed.
    virtual void RemoveGame(KernelGame* game) = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
