/*
 * Keeps the clock's replaceable tick source; the release store here pairs with the acquire load in
 * GetTickCount, and null selects Timer's count.
 */
#include "ClientCore/Network/NetworkClock.h"

#include "EngineCore/LowLevel/Core/Timer.h"

namespace Tarvex {
namespace ClientCore {

std::atomic<NetworkClock::TickFunction> NetworkClock::pTickFunction{nullptr};

void NetworkClock::SetTickFunction(TickFunction function) {
    pTickFunction.store(function, std::memory_order_release);
}

uint64_t NetworkClock::DefaultTickCount() { return EngineCore::Timer::GetTickCount(); }

}  // namespace ClientCore
}  // namespace Tarvex
