// ProcessEnd: the host's word that the process ends once the client it runs is
// shut down (the player's quit: Escape, a closed window, SIGINT or SIGTERM).
//
// The shut-down still does all it does for a host that goes on: it stops and
// joins every worker, and writes every log line, setting and save. What it may
// leave to the system is giving back memory that only the process's end reads
// again, where freeing it walks it block by block: the tables of a network
// configuration of 60,000 servers took 50-70 ms to free (release), a third of
// a quit, while the system takes the whole heap back at once.
//
// What is left stays reachable from here (a leak check has nothing to report)
// and is never freed. Announced once, never withdrawn (tests clear it). Any
// thread may ask, and leave.
#pragma once

#include <atomic>
#include <new>
#include <utility>

namespace Tarvex {
namespace EngineCore {

class ProcessEnd {
public:
    // The host calls it right before it shuts the client down to exit.
    static void Announce() { bAnnounced.store(true, std::memory_order_release); }
    static bool IsAnnounced() { return bAnnounced.load(std::memory_order_acquire); }
    static void ClearForTesting() { bAnnounced.store(false, std::memory_order_release); }

    // Once announced: moves `value` (a movable container) into a block kept
    // until the end, and says so; `value` is left empty. Else false, untouched.
    template <typename T>
    static bool LeaveToExit(T& value) {
        if (!IsAnnounced()) return false;
        Kept<T>* kept = new (std::nothrow) Kept<T>(std::move(value));
        if (!kept) return false;
        Remember(kept);
        return true;
    }

private:
    struct Left {
        Left* next = nullptr;
    };
    template <typename T>
    struct Kept : Left {
        explicit Kept(T&& from) : value(std::move(from)) {}
        T value;
    };
    // Pushes `left` on the list of what is kept (lock-free).
    static void Remember(Left* left);

    static std::atomic<bool> bAnnounced;
    static std::atomic<Left*> pLeft;
};

}  // namespace EngineCore
}  // namespace Tarvex
