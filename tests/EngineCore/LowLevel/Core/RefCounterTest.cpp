/*
 * Follows counted objects from creation to their last release, checking the reference count, the
 * number of destructor calls and the engine's allocation counters. Each object reports its
 * destruction through a pointer to an int in the test, so that int has to outlive it. Creation
 * hands over one reference, so a test releases once for the creation and once more for each
 * AddRef.
 */
#include <gtest/gtest.h>

#include "Support/MemoryCounters.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"

using namespace Tarvex::EngineCore;

namespace {

using CounterSnapshot = Tarvex::Testing::MemoryCounters;

// Counts its destructions in a variable that outlives it.
class TrackedCounter : public RefCounter {
public:
    explicit TrackedCounter(int* destroyed) : pDestroyed(destroyed) {}
    ~TrackedCounter() override { ++*pDestroyed; }

private:
    int* pDestroyed;
};

// A bigger subclass, released through the base: its whole size must go back.
class TrackedLarge : public TrackedCounter {
public:
    explicit TrackedLarge(int* destroyed) : TrackedCounter(destroyed) { aPayload[0] = 1; }

private:
    char aPayload[200];
};

}  // namespace

TEST(RefCounter, LastReleaseDestroysOnceAndReturnsTheMemory) {
    struct Case {
        const char* name;
        // Returns the base type, so the Release below has to find the right destructor and block
        // size without knowing the subclass.
        RefCounter* (*make)(int* destroyed);
        size_t size;
    } cases[] = {
        {"new", [](int* d) -> RefCounter* { return new TrackedCounter(d); }, sizeof(TrackedCounter)},
        {"new large", [](int* d) -> RefCounter* { return new TrackedLarge(d); }, sizeof(TrackedLarge)},
        {"TVX_NEW", [](int* d) -> RefCounter* { return TVX_NEW(TrackedCounter, kMemTagAI, d); }, sizeof(TrackedCounter)},
        {"TVX_NEW large",
         [](int* d) -> RefCounter* { return TVX_NEW(TrackedLarge, kMemTagAI, d); }, sizeof(TrackedLarge)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CounterSnapshot before;
        int destroyed = 0;
        RefCounter* object = c.make(&destroyed);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRefCount(), 1u);
        EXPECT_EQ(Memory::GetAllocCount(), before.count + 1);
        EXPECT_EQ(Memory::GetAllocSize(), before.size + int64_t(c.size));
        object->Release();
        EXPECT_EQ(destroyed, 1);
        before.ExpectUnchanged();
    }
}

TEST(RefCounter, AddRefKeepsTheObjectUntilTheLastRelease) {
    CounterSnapshot before;
    int destroyed = 0;
    TrackedCounter* object = new TrackedCounter(&destroyed);
    object->AddRef();
    object->AddRef();
    EXPECT_EQ(object->GetRefCount(), 3u);
    object->Release();
    EXPECT_EQ(object->GetRefCount(), 2u);
    object->Release();
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(destroyed, 0);
    object->Release();
    EXPECT_EQ(destroyed, 1);
    before.ExpectUnchanged();
}

TEST(RefCounter, FailedAllocationYieldsNullWithoutConstructing) {
    CounterSnapshot before;
    int destroyed = 0;
    Memory::SetFailAfter(0);
    // The constructor is skipped on a null block only because the allocation reports failure by
    // returning null instead of throwing; the language then makes the whole expression null.
    TrackedCounter* object = new TrackedCounter(&destroyed);
    Memory::SetFailAfter(-1);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(destroyed, 0);
    before.ExpectUnchanged();
}

TEST(RefCounter, CopyStartsWithItsOwnReference) {
    int destroyed = 0;
    TrackedCounter* original = new TrackedCounter(&destroyed);
    original->AddRef();
    // Copied while the original's count is 2: taking that count over would leave the copy alive
    // after its single Release. Both objects point to the same destroyed variable, so the three
    // releases below bring it to 2.
    TrackedCounter* copy = new TrackedCounter(*original);
    EXPECT_EQ(copy->GetRefCount(), 1u);
    *copy = *original;
    EXPECT_EQ(copy->GetRefCount(), 1u);
    EXPECT_EQ(original->GetRefCount(), 2u);
    copy->Release();
    original->Release();
    original->Release();
    EXPECT_EQ(destroyed, 2);
}
