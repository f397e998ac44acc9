// Pixel buffers (sizes, locks, refused formats and ranges), the renderable's
// last-draw time against the kernel timer, and drawable curves in arrays.
#include <gtest/gtest.h>

#include <cstdint>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using ::Tarvex::Testing::LogLines;

// Each row creates a buffer, tries one lock and counts the warning over both steps. A refused lock
// must leave no locked pointer behind.
TEST(GFXPixelBuffer, CreateAndLock) {
    struct Case {
        uint32_t pixels;
        uint32_t format;
        bool created;
        size_t bytes;
        uint32_t lockFirst, lockCount;
        bool locked;
        size_t lockOffset;
        const char* warning;
    };
    // Formats 1 and 3 take 3 bytes a pixel, 2 and 4 take 4, so locking from pixel 99 in format 1
    // starts at byte 297. A lock count of 0 is accepted on a buffer with pixels. In the last row
    // first + count wraps to 1 in 32 bits, which a plain check of the end against 100 would let
    // through.
    const Case cases[] = {
        {100, 4, true, 400, 10, 0, true, 40, nullptr},
        {100, 1, true, 300, 99, 1, true, 297, nullptr},
        {0, 2, true, 0, 0, 0, false, 0, "Locking an empty pixel buffer"},
        {100, 7, false, 0, 0, 0, false, 0, "Unknown pixel buffer pixel format"},
        {100, 0, false, 0, 0, 0, false, 0, "Unknown pixel buffer pixel format"},
        {100, 3, true, 300, 90, 20, false, 0, "Locking pixels 90 to 109 of a 100-pixel buffer"},
        {100, 2, true, 400, 0xFFFFFFFFu, 2, false, 0, "of a 100-pixel buffer"},
    };
    for (const Case& c : cases) {
        // A new log for each row: two rows expect the same warning exactly once.
        LogLines log;
        GFXPixelBuffer* b = nullptr;
        EXPECT_EQ(GFXPixelBuffer::Create(c.pixels, c.format, &b), c.created) << c.pixels << " " << c.format;
        // Create hands back an object even when it returns false, so the caller has to release it
        // in either case.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetDataSize(), c.bytes);
        EXPECT_EQ(b->GetData() != nullptr, c.bytes != 0);
        EXPECT_EQ(b->Lock(GFXPixelBuffer::kLockRead, c.lockFirst, c.lockCount), c.locked) << c.format;
        if (c.locked) {
            EXPECT_EQ(b->GetLockedData(), b->GetData() + c.lockOffset);
            EXPECT_EQ(b->GetLockMode(), uint32_t(GFXPixelBuffer::kLockRead));
            b->Unlock();
            EXPECT_EQ(b->GetLockedData(), nullptr);
            EXPECT_EQ(b->GetLockMode(), 0u);
        } else {
            EXPECT_EQ(b->GetLockedData(), nullptr);
        }
        if (c.warning) EXPECT_EQ(LogLines::Count(c.warning), 1) << c.warning;
        b->Release();
    }
}

TEST(GFXPixelBuffer, AnAllocationFailureLeavesNoData) {
    LogLines log;
    GFXPixelBuffer* b = nullptr;
    // One allocation succeeds and the next fails, which hits the pixel data. The -1 below ends the
    // failures before anything else is allocated.
    Memory::SetFailAfter(1);  // the object, not its data
    EXPECT_FALSE(GFXPixelBuffer::Create(16, 2, &b));
    Memory::SetFailAfter(-1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetData(), nullptr);
    EXPECT_EQ(LogLines::Count("Not enougth memory to allocate pixel buffer data"), 1);
    b->Release();
}

// The delta is the timer's elapsed time minus the stored time of the last draw. The kernel is one
// shared instance, so the test shuts it down before it ends.
TEST(GFXRenderable, TimeSinceTheLastDraw) {
    // Without a kernel the clock reads 0.
    GFXCurve alone;
    EXPECT_EQ(alone.GetLastRenderingTimeDelta(), 0.0f);

    Kernel& kernel = *Kernel::GetInstance();
    kernel.InstallEngineSubsystems();
    ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
    Timer* timer = kernel.GetTimer();
    ASSERT_NE(timer, nullptr);
    timer->Update();
    // The elapsed time holds still until the next Update, which is why the checks below can
    // compare with it exactly.
    const float now = timer->GetElapsed();
    GFXCurve never;
    // A curve never drawn has a last time of 0, so its delta is the whole elapsed time.
    EXPECT_EQ(never.GetLastRenderingTimeDelta(), now);
    GFXCurve drawn;
    drawn.SetLastRenderingTime(now - 0.5f);  // drawn half a second ago
    // Subtracting 0.5 and taking the difference again can round, hence a tolerance here only.
    EXPECT_NEAR(drawn.GetLastRenderingTimeDelta(), 0.5f, 1e-6f);
    drawn.UpdateRenderingTime();
    EXPECT_EQ(drawn.GetLastRenderingTime(), now);
    EXPECT_EQ(drawn.GetLastRenderingTimeDelta(), 0.0f);
    kernel.Shutdown();
    Log::Init();
}

TEST(GFXCurve, NewCurvesAndCurvesInArrays) {
    GFXCurve c;
    EXPECT_EQ(c.GetStartColor().GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(c.GetEndColor().GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(c.GetSpareFlag0(), 0u);
    EXPECT_EQ(c.GetSpareFlag1(), 0u);
    EXPECT_EQ(c.GetLastRenderingTime(), 0.0f);

    // Taken before the block so that the same figures after it prove that both arrays freed their
    // curves' points, those of removed curves and of outgrown storage included.
    const int64_t count = Memory::GetAllocCount(), size = Memory::GetAllocSize();
    {
        Array<GFXCurve, kMemTagDefault> curves;
        for (int i = 0; i < 40; ++i) {  // grows past several capacities
            const uint32_t at = curves.AddEmpty(1, true);
            ASSERT_NE(at, curves.kInvalidIndex);
            // Curve i gets i % 5 + 1 points, so curve 39 has 5. The end colour holds i and
            // identifies a curve after it has moved.
            for (int k = 0; k <= i % 5; ++k) curves[at].AddPoint(Vector3(float(i), float(k), 0.0f));
            curves[at].SetEndColor(GFXColor(uint32_t(i)));
        }
        Array<GFXCurve, kMemTagDefault> copy(curves);
        ASSERT_EQ(copy.GetCount(), 40u);
        EXPECT_EQ(copy[39].GetEndColor().GetValue(), 39u);
        EXPECT_EQ(copy[39].GetPointCount(), curves[39].GetPointCount());
        // Removes curves 3 to 12, so the one coloured 13 moves down to index 3.
        curves.RemoveAt(3, 10);
        EXPECT_EQ(curves[3].GetEndColor().GetValue(), 13u);
    }
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
