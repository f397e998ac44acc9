// FuzzKernel: the kernel a fuzz target runs in, with the object factory (and,
// when asked, the model and scene factories) in its slots, every other slot
// empty, the log silenced and a work path that leads nowhere.
//
// Declare it with TVX_FUZZ_KERNEL at the top of the target: in the replay
// build, among other targets, the kernel lives for one input and leaves its
// slots empty; under libFuzzer it starts once and is shut down at exit, before
// the tables it still uses go away.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace Fuzz {

inline void Quiet(int32_t, const char*) {}

inline void QuietLog() {
    EngineCore::Log::SetMessageCallback(&Quiet);
    EngineCore::Log::SetWarningCallback(&Quiet);
    EngineCore::Log::SetErrorCallback(&Quiet);
}

class FuzzKernel {
public:
    // `world`: the model and scene factories too.
    FuzzKernel(EngineCore::Kernel::Mode mode, bool world) {
        using EngineCore::Kernel;
        EngineCore::AIObjectTokens::Resolve(1);  // its tables are built first, so destroyed after the shut-down
        Kernel* kernel = Kernel::GetInstance();
        ClearSlots(*kernel);
        kernel->SetSubsystemCreator(Kernel::kSlotObjectFactory, &EngineCore::ObjectFactory::Create);
        if (world) {
            kernel->SetSubsystemCreator(Kernel::kSlotObjectModelFactory, &EngineCore::ObjectModelFactory::Create);
            kernel->SetSubsystemCreator(Kernel::kSlotSceneFactory, &EngineCore::SceneFactory::Create);
        }
        QuietLog();
        kernel->Init(mode);
        kernel->SetWorkPath(EngineCore::String("/nonexistent-tvx-fuzz/"));
        QuietLog();
    }
    ~FuzzKernel() {
        EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
        kernel->Shutdown();
        ClearSlots(*kernel);  // other targets start the kernel too
    }
    FuzzKernel(const FuzzKernel&) = delete;
    FuzzKernel& operator=(const FuzzKernel&) = delete;

private:
    static void ClearSlots(EngineCore::Kernel& kernel) {
        for (uint32_t s = 0; s < EngineCore::Kernel::kSlotCount; ++s)
            kernel.SetSubsystemCreator(EngineCore::Kernel::Slot(s), nullptr);
    }
};

}  // namespace Fuzz
}  // namespace Tarvex

#if defined(TVX_FUZZ_REPLAY)
#define TVX_FUZZ_KERNEL(mode, world) ::Tarvex::Fuzz::FuzzKernel fuzzKernel(mode, world)
#else
#define TVX_FUZZ_KERNEL(mode, world) static ::Tarvex::Fuzz::FuzzKernel fuzzKernel(mode, world)
#endif
