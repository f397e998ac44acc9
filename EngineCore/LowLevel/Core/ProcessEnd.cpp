/*
 * Holds the announcement flag and the lock-free list that keeps left blocks reachable.
 */
#include "EngineCore/LowLevel/Core/ProcessEnd.h"

namespace Tarvex {
namespace EngineCore {

std::atomic<bool> ProcessEnd::bAnnounced{false};
std::atomic<ProcessEnd::Left*> ProcessEnd::pLeft{nullptr};

void ProcessEnd::Remember(Left* left) {
    Left* head = pLeft.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads head, so the link is set again on each try; release publishes
        // it with the block's contents.
        left->next = head;
    } while (!pLeft.compare_exchange_weak(head, left, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace EngineCore
}  // namespace Tarvex
