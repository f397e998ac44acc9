#include "EngineCore/HighLevel/Rendering/RendererOcclusionQueries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

namespace Tarvex {
namespace EngineCore {

namespace {

uint32_t HashSlot(uint32_t token, uint32_t mask) { return (token * 2654435761u) >> 7 & mask; }

}  // namespace

RendererOcclusionQueries::RendererOcclusionQueries() {
    if (GFXMesh::Create(&pBoxMesh)) {
        GFXMeshSubset* subset = pBoxMesh->CreateSubset();
        if (!subset ||
            !GFXMeshGenerator::GetInstance().GenerateBox(subset, Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f))) {
            pBoxMesh->Release();
            pBoxMesh = nullptr;
        }
    }
    if (GFXMaterial::Create(&pQueryMaterial)) {
        pQueryMaterial->SetUseDepthWrite(false);
        pQueryMaterial->SetDoubleSided(true);
    }
    if (!pBoxMesh)
        Log::Warning(Log::kRendering, "Occlusion : no box mesh, occlusion culling is switched off");
}

RendererOcclusionQueries::~RendererOcclusionQueries() {
    if (pBoxMesh) pBoxMesh->Release();
    if (pQueryMaterial) pQueryMaterial->Release();
    if (GFXDevice* device = Device())
        for (uint32_t query : aQueryPool) device->DestroyOcclusionQuery(query);
}

RendererOcclusionManager* RendererOcclusionQueries::Create() { return new RendererOcclusionQueries(); }

void RendererOcclusionQueries::DropBoxMesh() {
    if (pBoxMesh) pBoxMesh->Release();
    pBoxMesh = nullptr;
}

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

uint32_t RendererOcclusionQueries::GetOccludedCount(const Object* object) const {
    if (aCounts.IsEmpty() || !object) return 0;
    bool found = false;
    const uint32_t at = FindCount(AIObjectTokens::GetToken(object), found);
    return found ? aCounts[at].count : 0;
}

bool RendererOcclusionQueries::GetPendingQuery(const Object* object, uint32_t& query) const {
    const uint32_t token = object ? AIObjectTokens::GetToken(object) : 0;
    if (!token || !PendingContains(token)) return false;
    for (const Pending& p : aPending)
        if (p.token == token) return query = p.query, true;
    return false;
}

void RendererOcclusionQueries::CollectResults() {
    // A pass's list ends with its submission; whatever is left here is from a
    // pass that never submitted, and its objects may be gone.
    aQueryList.RemoveAll(false);
    GFXDevice* device = Device();
    if (!HasQueries(device)) {
        ClearPending();
        bHasOccluders = bResultsPending = false;
        iResumeIndex = 0;
        return;
    }
    for (uint32_t i = iResumeIndex; i < aPending.GetCount(); ++i) {
        const Pending p = aPending[i];
        uint32_t samples = 0;
        if (!device->CheckOcclusionQuery(p.query, samples)) {
            // Not answered yet: the same entries are asked again next time.
            bResultsPending = true;
            iResumeIndex = i;
            return;
        }
        // An object destroyed since has forgotten its token.
        if (!AIObjectTokens::Resolve(p.token)) continue;
        bool found = false;
        const uint32_t at = FindCount(p.token, found);
        if (samples != 0) {
            if (found) aCounts.RemoveAt(at);
        } else if (found) {
            ++aCounts[at].count;
        } else {
            aCounts.InsertAt(at, Count{p.token, 1});
        }
    }
    ClearPending();
    bHasOccluders = bResultsPending = false;
    iResumeIndex = 0;
}

void RendererOcclusionQueries::SubmitQueries() {
    GFXDevice* device = Device();
    if (!HasQueries(device) || !pBoxMesh) {
        // Nothing can be tested: nothing may stay hidden either.
        aQueryList.RemoveAll(false);
        aCounts.RemoveAll(false);
        return;
    }
    if (bResultsPending) return;
    if (!bEnabled || !bHasOccluders || aQueryList.IsEmpty()) {
        aCounts.RemoveAll(false);
        aQueryList.RemoveAll(false);
        return;
    }
    Shuffle();

    // Plain untextured, unlit drawing of the boxes.
    GFXDeviceInputDatas& inputs = device->GetInputs();
    inputs.fogEnabled = false;
    device->EmptyLightLists();
    inputs.skinningMatrices.RemoveAll(false);
    device->SetColorSource(nullptr);
    device->SetTangentSource(nullptr);
    device->SetLightMapSource(nullptr);
    device->SetLightMap(nullptr);
    device->SetMaterial(pQueryMaterial);
    device->SetMaterialOverriddenBaseMap(nullptr, 0);
    device->SetMaterialOverriddenEffectMap(nullptr, 0);
    device->ResetMaterialOverrides();
    const bool vertexPrograms = inputs.useVertexPrograms, fragmentPrograms = inputs.useFragmentPrograms;
    device->SetUseVertexPrograms(false);
    device->SetUseFragmentPrograms(false);

    for (Object* object : aQueryList) {
        const uint32_t token = AIObjectTokens::GetToken(object);
        if (!token || PendingContains(token)) continue;
        const uint32_t k = aPending.GetCount();
        if (k >= aQueryPool.GetCount()) {
            uint32_t made = 0;
            if (!device->CreateOcclusionQuery(made)) break;  // the rest go without a query
            aQueryPool.Add(made);
        }
        const uint32_t query = aQueryPool[k];
        if (!device->BeginOcclusionQuery(query)) continue;
        DrawObjectAABox(object);
        if (PendingInsert(token)) aPending.Add(Pending{token, query});
        device->EndOcclusionQuery(query);
    }

    device->SetUseVertexPrograms(vertexPrograms);
    device->SetUseFragmentPrograms(fragmentPrograms);

    // Objects not queried this frame lose their counts; the order holds.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < aCounts.GetCount(); ++i)
        if (PendingContains(aCounts[i].token)) aCounts[kept++] = aCounts[i];
    if (kept < aCounts.GetCount()) aCounts.RemoveAt(kept, aCounts.GetCount() - kept);
    aQueryList.RemoveAll(false);
}

void RendererOcclusionQueries::DrawObjectAABox(const Object* object) {
    GFXDevice* device = Device();
    if (!pBoxMesh || !device || !object || pBoxMesh->GetSubsetCount() == 0) return;
    const Box& box = object->GetBoundingBox();
    const Vector3 size(std::fabs(box.vMax.x - box.vMin.x), std::fabs(box.vMax.y - box.vMin.y),
                       std::fabs(box.vMax.z - box.vMin.z));
    const Vector3 centre((box.vMin.x + box.vMax.x) * 0.5f, (box.vMin.y + box.vMax.y) * 0.5f,
                         (box.vMin.z + box.vMax.z) * 0.5f);
    Matrix44 model;
    model.CreateTransfo(centre, Quaternion(0.0f, 0.0f, 0.0f, 1.0f), size);
    device->SetModelMatrix(&model, nullptr);
    const GFXMeshSubset* subset = pBoxMesh->GetSubsetAt(0);
    device->SetPrimitiveType(subset->GetPrimitiveType());
    device->SetVertexSource(subset->GetVB());
    device->SetIndexSource(subset->GetIB());
    device->Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f);
}

// ---- Tables ----

void RendererOcclusionQueries::Shuffle() {
    const uint32_t n = aQueryList.GetCount();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = ShuffleIndex(Math::Rand(), n);
        if (j != i) std::swap(aQueryList[i], aQueryList[j]);
    }
}

void RendererOcclusionQueries::ClearPending() {
    aPending.RemoveAll(false);
    if (!aPendingSet.IsEmpty()) std::memset(aPendingSet.GetItems(), 0, aPendingSet.GetCount() * sizeof(uint32_t));
}

bool RendererOcclusionQueries::PendingContains(uint32_t token) const {
    const uint32_t size = aPendingSet.GetCount();
    if (size == 0 || token == 0) return false;
    const uint32_t mask = size - 1;
    for (uint32_t slot = HashSlot(token, mask);; slot = (slot + 1) & mask) {
        if (aPendingSet[slot] == token) return true;
        if (aPendingSet[slot] == 0) return false;
    }
}

bool RendererOcclusionQueries::PendingInsert(uint32_t token) {
    // Kept at most half full, so probes stay short and always end.
    if ((aPending.GetCount() + 1) * 2 > aPendingSet.GetCount()) {
        uint32_t size = aPendingSet.IsEmpty() ? 64 : aPendingSet.GetCount() * 2;
        while ((aPending.GetCount() + 1) * 2 > size) size *= 2;
        Array<uint32_t, kMemTagDefault> grown;
        if (grown.AddEmpty(size, true) != 0) return false;
        std::memset(grown.GetItems(), 0, size * sizeof(uint32_t));
        const uint32_t mask = size - 1;
        for (const Pending& p : aPending) {
            uint32_t slot = HashSlot(p.token, mask);
            while (grown[slot]) slot = (slot + 1) & mask;
            grown[slot] = p.token;
        }
        aPendingSet = std::move(grown);
    }
    const uint32_t mask = aPendingSet.GetCount() - 1;
    uint32_t slot = HashSlot(token, mask);
    while (aPendingSet[slot]) {
        if (aPendingSet[slot] == token) return false;
        slot = (slot + 1) & mask;
    }
    aPendingSet[slot] = token;
    return true;
}

uint32_t RendererOcclusionQueries::FindCount(uint32_t token, bool& found) const {
    const Count* begin = aCounts.GetItems();
    const Count* end = begin + aCounts.GetCount();
    const Count* at = std::lower_bound(begin, end, token, [](const Count& c, uint32_t t) { return c.token < t; });
    found = at != end && at->token == token;
    return uint32_t(at - begin);
}

}  // namespace EngineCore
}  // namespace Tarvex
