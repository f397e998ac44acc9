// MemoryCounters: the engine heap's live block and byte counts at construction,
// so a test can check that what it allocated was all given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace Testing {

struct MemoryCounters {
    int64_t count = EngineCore::Memory::GetAllocCount();
    int64_t size = EngineCore::Memory::GetAllocSize();
    void ExpectUnchanged() const {
        EXPECT_EQ(EngineCore::Memory::GetAllocCount(), count);
        EXPECT_EQ(EngineCore::Memory::GetAllocSize(), size);
    }
};

}  // namespace Testing
}  // namespace Tarvex
