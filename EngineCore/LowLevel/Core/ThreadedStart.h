// ThreadedStart: a one-off start of a driver or a system service on a worker,
// so that the game's start-up goes on while it runs.
//
// Begin starts the subclass's StartOnce on a worker, or runs it on the calling
// thread when no worker can be made (slower, but the same result). The owner
// reads what StartOnce wrote once IsDone answered true or after Wait: both
// join the worker, so its writes are then visible. StartOnce must not log (log
// callbacks keep their thread) and cannot be interrupted; it is bounded by the
// driver's own start. A subclass destructor calls Wait before its members go.
// Begin, IsPending, IsDone and Wait belong to the owner's thread.
#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace EngineCore {

class ThreadedStart : public Thread {
public:
    // Whether a start began and has not been taken by IsDone or Wait yet.
    bool IsPending() const { return bPending; }
    // True once the pending start is over (its worker joined); never blocks.
    bool IsDone();
    // Blocks until the pending start is over; at once when none is pending.
    void Wait();

protected:
    // Begins the start; false while one is pending (nothing begins then).
    bool Begin();
    // The start itself, on the worker or, when none could be made, on the
    // owner's thread (`onWorker` false: that thread's state must stay).
    virtual void StartOnce(bool onWorker) = 0;

private:
    int32_t Run() override;

    bool bPending = false;  // owner's thread only
    // Set by the worker as it begins: Thread::Start also answers false for a
    // worker that is already over, whose start must not run a second time.
    std::atomic<bool> bWorkerRan{false};
};

}  // namespace EngineCore
}  // namespace Tarvex
