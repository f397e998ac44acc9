// RendererOcclusionQueries: the renderer's occlusion culling with hardware
// occlusion queries that it never waits for.
//
// In the main camera's pass the display lists hand it the shape objects to
// test and tell it when an occluder took part; after the shapes are drawn it
// draws each candidate's world bounding box (unit box mesh, depth test on,
// no writes) inside a query. In a later frame CollectResults reads the
// answers that are ready, in issue order: a box that drew no samples adds
// one to its object's occluded count, a visible one drops the count. The
// renderer skips an object whose count is above 3. While any answer is
// still outstanding no new query is issued and the counts hold.
//
// Promises:
//  - Counts and pending queries are keyed by the object's AIObjectTokens
//    token, never its address: a destroyed object's count is never inherited
//    by a new object at the same address, and its pending answer is skipped.
//  - Without the device's query capability, or without the box mesh,
//    nothing is queried and nothing is culled.
//  - Query names are pooled: a frame creates names only when it issues more
//    queries than any frame before; they are destroyed with the manager.
//  - After the first frames of a scene nothing allocates per frame.
// Main thread only; no locks.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Rendering/RendererManagers.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

class GFXDevice;
class GFXMaterial;
class GFXMesh;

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

    // Draws the object's world bounding box with the unit box mesh.
    void DrawObjectAABox(const Object* object);

    // The query name waiting for the object's answer; false when none.
    bool GetPendingQuery(const Object* object, uint32_t& query) const;
    bool IsWaitingForResults() const { return bResultsPending; }
    uint32_t GetPendingCount() const { return aPending.GetCount(); }
    uint32_t GetQueryPoolSize() const { return aQueryPool.GetCount(); }
    uint32_t GetOccludedObjectCount() const { return aCounts.GetCount(); }
    bool HasBoxMesh() const { return pBoxMesh != nullptr; }
    // Test seam: drops the box mesh as a failed creation would.
    void DropBoxMesh();

    // The swap partner of entry i in the shuffle for a uniform r in [0, 1]
    // over n entries; always below n.
    static uint32_t ShuffleIndex(float r, uint32_t n);

private:
    struct Pending {
        uint32_t token;
        uint32_t query;
    };
    struct Count {
        uint32_t token;
        uint32_t count;
    };

    GFXDevice* Device() const;
    bool HasQueries(const GFXDevice* device) const;
    void ClearPending();
    // The open-addressed set of pending tokens.
    bool PendingContains(uint32_t token) const;
    bool PendingInsert(uint32_t token);
    // Sorted counts by token.
    uint32_t FindCount(uint32_t token, bool& found) const;
    void Shuffle();

    Renderer* pRenderer = nullptr;
    bool bEnabled = true;
    bool bHasOccluders = false;
    bool bResultsPending = false;
    uint32_t iResumeIndex = 0;
    Array<Count, kMemTagDefault> aCounts;
    Array<Pending, kMemTagDefault> aPending;
    Array<uint32_t, kMemTagDefault> aPendingSet;  // 0 = free slot; power-of-two size
    Array<uint32_t, kMemTagDefault> aQueryPool;
    Array<Object*, kMemTagDefault> aQueryList;
    GFXMesh* pBoxMesh = nullptr;
    GFXMaterial* pQueryMaterial = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
