// DVProcessor: the kernel's vision processor, the owner of the vision worker
// (DVProcessorThread) and its zones.
//
// The kernel creates it in the vision slot, which starts the worker; a game
// pauses it while paused and clears its zones when reset (KernelVisionProcessor).
// Shutdown stops the worker; destruction waits for it.
// Main thread; the zone operations go to the worker object directly.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelVisionProcessor.h"

namespace Tarvex {
namespace EngineCore {

class DVProcessorThread;

class DVProcessor : public KernelVisionProcessor {
public:
    // The kernel's creator: a processor whose worker has no analysis.
    static KernelSubsystem* Create();
    // The processor in the kernel's vision slot, or null.
    static DVProcessor* GetKernelProcessor();

    // Takes ownership of `worker` (null makes this engine's) and starts it.
    explicit DVProcessor(DVProcessorThread* worker = nullptr);
    ~DVProcessor() override;

    // Starts the worker unless it runs; true.
    bool Init();
    bool IsInitialized() const { return bInitialized; }
    // When initialised, stops the worker and clears initialised; true.
    bool ShutdownProcessor();
    void Shutdown() override { ShutdownProcessor(); }
    // When initialised, removes every zone; true.
    bool Reset() override;
    void Pause(bool paused) override;

    DVProcessorThread* GetThread() const { return pThread; }

private:
    DVProcessor(const DVProcessor&) = delete;
    DVProcessor& operator=(const DVProcessor&) = delete;

    bool bInitialized = false;
    DVProcessorThread* pThread = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
