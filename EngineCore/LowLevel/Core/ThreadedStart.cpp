#include "EngineCore/LowLevel/Core/ThreadedStart.h"

namespace Tarvex {
namespace EngineCore {

bool ThreadedStart::Begin() {
    if (bPending) return false;
    bPending = true;
    bWorkerRan.store(false, std::memory_order_relaxed);
    // Without a worker the start runs here. A false answer may also mean the
    // worker has already finished (its flag is then visible: Start read the
    // running flag the worker cleared after it).
    if (!Thread::Start() && !bWorkerRan.load(std::memory_order_relaxed)) StartOnce(false);
    return true;
}

bool ThreadedStart::IsDone() {
    if (!bPending) return false;
    if (IsRunning()) return false;
    WaitUntilStopped(0);  // joins the finished worker
    bPending = false;
    return true;
}

void ThreadedStart::Wait() {
    if (!bPending) return;
    // A start takes a few milliseconds: a short poll, not the stop poll's 10 ms.
    while (IsRunning()) SleepMicroseconds(100);
    WaitUntilStopped(0);
    bPending = false;
}

int32_t ThreadedStart::Run() {
    bWorkerRan.store(true, std::memory_order_relaxed);
    StartOnce(true);
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
