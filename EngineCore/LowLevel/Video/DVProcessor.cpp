/*
 * Ties the life of the vision worker thread to a kernel subsystem. The constructor starts the
 * worker, pause and reset calls are passed on to it, and the destructor stops it, waits and
 * deletes it. bInitialized decides whether shutdown and reset act at all.
 */
#include "EngineCore/LowLevel/Video/DVProcessor.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Video/DVProcessorThread.h"

namespace Tarvex {
namespace EngineCore {

KernelSubsystem* DVProcessor::Create() {
    DVProcessor* processor = new DVProcessor();
    // A processor that got no worker is of no use, so the kernel receives null instead.
    if (processor && !processor->GetThread()) {
        delete processor;
        return nullptr;
    }
    return processor;
}

DVProcessor* DVProcessor::GetKernelProcessor() {
    // The cast gives null when the slot holds another kind of vision processor.
    return dynamic_cast<DVProcessor*>(Kernel::GetInstance()->GetSubsystem(Kernel::kSlotVisionProcessor));
}

DVProcessor::DVProcessor(DVProcessorThread* worker) : pThread(worker ? worker : new DVProcessorThread()) {
    if (pThread) pThread->StartWorker();
    bInitialized = true;
}

DVProcessor::~DVProcessor() {
    ShutdownProcessor();
    if (!pThread) return;
    // A worker subclass's analysis must not run while its part is destroyed.
    pThread->Stop();
    pThread->WaitUntilStopped(Thread::kDestroyWaitMilliseconds);
    delete pThread;
}

bool DVProcessor::Init() {
    if (pThread) pThread->StartWorker();
    bInitialized = true;
    return true;
}

bool DVProcessor::ShutdownProcessor() {
    if (bInitialized) {
        if (pThread) pThread->Stop();
        bInitialized = false;
    }
    return true;
}

bool DVProcessor::Reset() {
    if (bInitialized && pThread) pThread->RemoveAllZones();
    return true;
}

void DVProcessor::Pause(bool paused) {
    if (pThread) pThread->Pause(paused);
}

}  // namespace EngineCore
}  // namespace Tarvex
