// KernelSubsystem: the base of every engine part that the kernel creates and
// destroys through one of its slots (factories, devices, worker owners) before
// that part's own class is in the engine.
//
// The kernel owns one object per slot, made by the creator that the part's
// subsystem (or a test) registers with Kernel::SetSubsystemCreator. A slot
// without a creator stays empty and the kernel skips it everywhere, as it skips
// any missing device. The hooks below are the only calls the kernel makes on a
// slot's object in its start-up, frame and shut-down orders.
//
// Objects live in the counted heap: a plain `new` takes its block from
// Memory::OptimizedMalloc (null when memory runs out, without throwing), and the
// kernel's `delete` returns the dynamic type's size to Memory::OptimizedFree.
#pragma once

#include <cstddef>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

class KernelSubsystem {
public:
    virtual ~KernelSubsystem() {}

    // Devices: called by Kernel::Shutdown, in its fixed order, before any
    // device is destroyed.
    virtual void Shutdown() {}
    // Factories: logs what is still alive (category 0) before the factories go.
    virtual void DumpContent() const {}
    // Called once per frame: by Kernel::RunOneFrame (the location manager) and
    // by each running game's frame (the input device, the movie player).
    virtual void Update() {}

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDefault, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
