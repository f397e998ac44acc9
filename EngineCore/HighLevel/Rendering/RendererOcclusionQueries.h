// RendererOcclusionQueries: the renderer's occlusion culling with hardware
// occlusion queries that it never waits for.
//
// In the main camera's pass the display lists hand it the shape objects to
// test and tell it when an occluder took part; after the shapes are drawn it
// has the device draw every candidate's world bounding box inside a query,
// all boxes of the frame in one batch (depth test on, no writes). In a later
// frame CollectResults reads the answers that are ready, in issue order: a
// box that drew no samples adds one to its object's occluded count, a
// visible one drops the count. The renderer skips an object whose count is
// above 3. While any answer is still outstanding no new query is issued and
// the counts hold.
//
// Promises:
//  - Counts and pending queries belong to the object's AIObjectTokens token,
//    never its address: a destroyed object's count is never inherited by a
//    new object at the same address, and its pending answer is skipped. The
//    frame's table is found by address for speed and trusted only while no
//    token has been dropped since it was checked; otherwise each entry's
//    token is resolved again, once.
//  - Without the device's query capability, or when the boxes cannot be
//    drawn, nothing is queried and nothing is culled.
//  - Query names are pooled: a frame creates names only when it issues more
//    queries than any frame before; they are destroyed with the manager.
//  - After the first frames of a scene nothing allocates per frame.
// Main thread only; no locks.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Rendering/RendererManagers.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Tarvex {
namespace EngineCore {

class GFXDevice;

class RendererOcclusionQueries : public RendererOcclusionManager {
public:
    RendererOcclusionQueries();
    ~RendererOcclusionQueries() override;
    RendererOcclusionQueries(const RendererOcclusionQueries&) = delete;
    RendererOcclusionQueries& operator=(const RendererOcclusionQueries&) = delete;

    // The renderer's creator (RendererManagerCreators).
    static RendererOcclusionManager* Create();

    void SetRenderer(Renderer* renderer) override { pRenderer = renderer; }
    void SetEnabled(bool enabled) override { bEnabled = enabled; }
    bool IsEnabled() const override { return bEnabled; }
    void CollectResults() override;
    // Ignored while answers are outstanding; an object may come twice.
    void AddQuery(Object* object) override;
    // Marks that an occluder takes part in this frame.
    void AddOccluder(Object* object) override;
    void SubmitQueries() override;
    uint32_t GetOccludedCount(const Object* object) const override;

    // The query name waiting for the object's answer; false when none.
    bool GetPendingQuery(const Object* object, uint32_t& query) const;
    bool IsWaitingForResults() const { return bResultsPending; }
    uint32_t GetPendingCount() const { return bQueriesOut ? Current().entries.GetCount() : 0; }
    uint32_t GetQueryPoolSize() const { return aQueryPool.GetCount(); }
    // Objects whose occluded count is above 0.
    uint32_t GetOccludedObjectCount() const;
    bool HasBoxMesh() const { return bBoxesDrawable; }
    // Test seam: the boxes cannot be drawn, as when the device's box buffer
    // cannot be made.
    void DropBoxMesh() { bBoxesDrawable = false; }

    // The swap partner of entry i in the shuffle for a uniform r in [0, 1]
    // over n entries; always below n.
    static uint32_t ShuffleIndex(float r, uint32_t n);

private:
    struct Entry {
        const Object* object;  // compared, never followed; null once found dead
        uint32_t token;
        uint32_t count;  // occluded answers in a row
    };
    // One submission's objects in issue order (entry i waits on query name
    // i of the pool), found by address through an open-addressed index.
    struct Table {
        Array<Entry, kMemTagDefault> entries;
        Array<uint32_t, kMemTagDefault> slots;  // entry index + 1, 0 = free; power-of-two size
        uint64_t generation = 0;  // the token generation the addresses were last checked at
        // The entry of a live object at this address, or -1.
        int32_t Find(const Object* object) const;
        bool Add(const Object* object, uint32_t token, uint32_t count);
        void Clear();
        // Keeps the first `count` entries.
        void Truncate(uint32_t count);
    };

    GFXDevice* Device() const;
    bool HasQueries(const GFXDevice* device) const;
    const Table& Current() const { return aTables[iCurrent]; }
    // The object's entry in the current table when it still holds for it.
    const Entry* Lookup(const Object* object, uint32_t* index) const;
    // Marks the entries of objects destroyed since the table was checked.
    void CheckTokens(Table& table);
    void DropCounts();
    void Shuffle();

    Renderer* pRenderer = nullptr;
    bool bEnabled = true;
    bool bHasOccluders = false;
    bool bResultsPending = false;
    bool bQueriesOut = false;  // the current table's queries have not all been read
    bool bBoxesDrawable = true;
    uint32_t iResumeIndex = 0;
    uint32_t iCurrent = 0;
    Table aTables[2];  // the current submission and the one before, swapped per submission
    Array<Box, kMemTagDefault> aBoxes;
    Array<uint32_t, kMemTagDefault> aQueryPool;
    Array<Object*, kMemTagDefault> aQueryList;
};

}  // namespace EngineCore
}  // namespace Tarvex
