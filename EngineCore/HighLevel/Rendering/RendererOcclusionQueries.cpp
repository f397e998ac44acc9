#include "EngineCore/HighLevel/Rendering/RendererOcclusionQueries.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/SlotHash.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Objects lie a fixed stride apart (their factory's slots): hashed once, such
// a run bunches (twice the probes of random keys at 2,000 objects, every
// lookup of a frame); SpreadSlotKey spreads it as random keys would be.
inline uint32_t HashSlot(const Object* object, uint32_t mask) {
    return uint32_t(SpreadSlotKey(uint64_t(reinterpret_cast<uintptr_t>(object))) >> 32) & mask;
}

}  // namespace

RendererOcclusionQueries::RendererOcclusionQueries() = default;

RendererOcclusionQueries::~RendererOcclusionQueries() {
    if (GFXDevice* device = Device())
        for (uint32_t query : aQueryPool) device->DestroyOcclusionQuery(query);
}

RendererOcclusionManager* RendererOcclusionQueries::Create() { return new RendererOcclusionQueries(); }

GFXDevice* RendererOcclusionQueries::Device() const { return pRenderer ? pRenderer->GetDevice() : nullptr; }

bool RendererOcclusionQueries::HasQueries(const GFXDevice* device) const {
    return device && device->GetCaps().occlusionQueries;
}

uint32_t RendererOcclusionQueries::ShuffleIndex(float r, uint32_t n) {
    if (n == 0) return 0;
    const float scaled = r * (float(n) - 0.000001f);
    // Rand may answer 1.0, and n - 0.000001 rounds to n in single precision
    // once n passes 32: the last entry is the furthest a swap may reach.
    const uint32_t j = scaled > 0.0f ? uint32_t(scaled) : 0u;
    return j < n ? j : n - 1;
}

// ---- Frame calls ----

void RendererOcclusionQueries::AddOccluder(Object*) {
    if (!bResultsPending) bHasOccluders = true;
}

void RendererOcclusionQueries::AddQuery(Object* object) {
    if (!bResultsPending && object) aQueryList.Add(object);
}

const RendererOcclusionQueries::Entry* RendererOcclusionQueries::Lookup(const Object* object,
                                                                         uint32_t* index) const {
    const Table& t = Current();
    const int32_t at = object ? t.Find(object) : -1;
    if (at < 0) return nullptr;
    const Entry& e = t.entries[uint32_t(at)];
    // A token dropped since the check may have been this address's object.
    if (t.generation != AIObjectTokens::GetGeneration() && AIObjectTokens::Resolve(e.token) != object) return nullptr;
    if (index) *index = uint32_t(at);
    return &e;
}

uint32_t RendererOcclusionQueries::GetOccludedCount(const Object* object) const {
    const Entry* e = Lookup(object, nullptr);
    return e ? e->count : 0;
}

uint32_t RendererOcclusionQueries::GetOccludedObjectCount() const {
    uint32_t n = 0;
    for (const Entry& e : Current().entries) n += e.count != 0;
    return n;
}

bool RendererOcclusionQueries::GetPendingQuery(const Object* object, uint32_t& query) const {
    uint32_t at = 0;
    if (!bQueriesOut || !Lookup(object, &at)) return false;
    query = aQueryPool[at];
    return true;
}

void RendererOcclusionQueries::CheckTokens(Table& table) {
    const uint64_t generation = AIObjectTokens::GetGeneration();
    if (table.generation == generation) return;
    // Tokens are never reused, so a token that still resolves to the same
    // address is the same object.
    for (Entry& e : table.entries)
        if (e.object && AIObjectTokens::Resolve(e.token) != e.object) e.object = nullptr, e.count = 0;
    table.generation = generation;
}

void RendererOcclusionQueries::DropCounts() {
    for (Entry& e : aTables[iCurrent].entries) e.count = 0;
}

void RendererOcclusionQueries::CollectResults() {
    // A pass's list ends with its submission; whatever is left here is from a
    // pass that never submitted, and its objects may be gone.
    aQueryList.RemoveAll(false);
    GFXDevice* device = Device();
    if (HasQueries(device) && bQueriesOut) {
        Table& t = aTables[iCurrent];
        CheckTokens(t);
        for (uint32_t i = iResumeIndex; i < t.entries.GetCount(); ++i) {
            uint32_t samples = 0;
            if (!device->CheckOcclusionQuery(aQueryPool[i], samples)) {
                // Not answered yet: the same entries are asked again next time.
                bResultsPending = true;
                iResumeIndex = i;
                return;
            }
            Entry& e = t.entries[i];
            if (e.object) e.count = samples != 0 ? 0 : e.count + 1;
        }
    }
    bQueriesOut = bHasOccluders = bResultsPending = false;
    iResumeIndex = 0;
}

void RendererOcclusionQueries::SubmitQueries() {
    GFXDevice* device = Device();
    if (!HasQueries(device) || !bBoxesDrawable) {
        // Nothing can be tested: nothing may stay hidden either.
        aQueryList.RemoveAll(false);
        DropCounts();
        return;
    }
    // Answers outstanding, or a submission never collected: no new queries.
    if (bResultsPending || bQueriesOut) return;
    if (!bEnabled || !bHasOccluders || aQueryList.IsEmpty()) {
        DropCounts();
        aQueryList.RemoveAll(false);
        return;
    }
    Shuffle();

    // Plain untextured, unlit drawing of the boxes: later draws of the pass
    // find the inputs as the box draws always left them.
    GFXDeviceInputDatas& inputs = device->GetInputs();
    inputs.fogEnabled = false;
    device->EmptyLightLists();
    inputs.skinningMatrices.RemoveAll(false);
    device->SetColorSource(nullptr);
    device->SetTangentSource(nullptr);
    device->SetLightMapSource(nullptr);
    device->SetLightMap(nullptr);

    // The objects of this submission, each once, with the counts they had in
    // the last one; an object not queried now loses its count.
    Table& previous = aTables[iCurrent];
    Table& next = aTables[iCurrent ^ 1];
    next.Clear();
    aBoxes.RemoveAll(false);
    const uint64_t generation = AIObjectTokens::GetGeneration();
    const bool previousHolds = previous.generation == generation;
    for (Object* object : aQueryList) {
        if (next.Find(object) >= 0) continue;
        const int32_t at = previous.Find(object);
        uint32_t token = 0, count = 0;
        if (at >= 0 && previousHolds) {
            token = previous.entries[uint32_t(at)].token;
            count = previous.entries[uint32_t(at)].count;
        } else {
            token = AIObjectTokens::GetToken(object);
            if (at >= 0 && previous.entries[uint32_t(at)].token == token) count = previous.entries[uint32_t(at)].count;
        }
        if (!token) continue;
        const uint32_t k = next.entries.GetCount();
        if (k >= aQueryPool.GetCount()) {
            uint32_t made = 0;
            if (!device->CreateOcclusionQuery(made)) break;  // the rest go without a query
            aQueryPool.Add(made);
        }
        if (!next.Add(object, token, count)) break;
        aBoxes.Add(object->GetBoundingBox());
    }
    next.generation = generation;
    iCurrent ^= 1;
    aQueryList.RemoveAll(false);

    // Boxes that could not be drawn in their queries wait for nothing.
    const uint32_t drawn = device->DrawOcclusionBoxes(aBoxes.GetItems(), aQueryPool.GetItems(), aBoxes.GetCount());
    if (drawn < next.entries.GetCount()) next.Truncate(drawn);
    bQueriesOut = drawn != 0;
}

// ---- Tables ----

void RendererOcclusionQueries::Shuffle() {
    const uint32_t n = aQueryList.GetCount();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = ShuffleIndex(Math::Rand(), n);
        if (j != i) std::swap(aQueryList[i], aQueryList[j]);
    }
}

int32_t RendererOcclusionQueries::Table::Find(const Object* object) const {
    const uint32_t size = slots.GetCount();
    if (size == 0) return -1;
    const uint32_t mask = size - 1;
    for (uint32_t slot = HashSlot(object, mask);; slot = (slot + 1) & mask) {
        const uint32_t index = slots[slot];
        if (index == 0) return -1;
        if (entries[index - 1].object == object) return int32_t(index - 1);
    }
}

bool RendererOcclusionQueries::Table::Add(const Object* object, uint32_t token, uint32_t count) {
    // Kept at most half full, so probes stay short and always end.
    const uint32_t n = entries.GetCount();
    if ((n + 1) * 2 > slots.GetCount()) {
        uint32_t size = slots.IsEmpty() ? 64 : slots.GetCount() * 2;
        while ((n + 1) * 2 > size) size *= 2;
        Array<uint32_t, kMemTagDefault> grown;
        if (grown.AddEmpty(size, true) != 0) return false;
        slots = std::move(grown);
        Truncate(n);  // re-indexes the entries into the new slots
    }
    // Field by field: an entry built whole on the stack would be read back
    // wider than it was written and stall.
    if (entries.AddEmpty(1, false) != n) return false;
    Entry& e = entries[n];
    e.object = object;
    e.token = token;
    e.count = count;
    const uint32_t mask = slots.GetCount() - 1;
    uint32_t slot = HashSlot(object, mask);
    while (slots[slot]) slot = (slot + 1) & mask;
    slots[slot] = n + 1;
    return true;
}

void RendererOcclusionQueries::Table::Clear() {
    entries.RemoveAll(false);
    if (!slots.IsEmpty()) std::memset(slots.GetItems(), 0, slots.GetCount() * sizeof(uint32_t));
}

void RendererOcclusionQueries::Table::Truncate(uint32_t count) {
    if (count < entries.GetCount()) entries.RemoveAt(count, entries.GetCount() - count);
    if (slots.IsEmpty()) return;
    std::memset(slots.GetItems(), 0, slots.GetCount() * sizeof(uint32_t));
    const uint32_t mask = slots.GetCount() - 1;
    for (uint32_t i = 0; i < entries.GetCount(); ++i) {
        if (!entries[i].object) continue;
        uint32_t slot = HashSlot(entries[i].object, mask);
        while (slots[slot]) slot = (slot + 1) & mask;
        slots[slot] = i + 1;
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
