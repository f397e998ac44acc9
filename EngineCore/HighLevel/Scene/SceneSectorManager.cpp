/*
 * Cuts a scene's space into a binary tree of boxes, places points and boxes in it, and works out
 * which parts can see each other. Sectorize builds the tree from a root box around terrain and
 * shapes; RebuildPVS runs it first, then tests pairs of leaves against the terrain and merges the
 * results upwards. Save and Load share one fixed field order. Links are indices into one array,
 * and a value at or past the count, kNone included, ends a walk; the pair queries answer true for
 * such an index.
 */
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneTerrainSource.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kSmallestPositive = 1.1754944e-38f;
constexpr float kLargest = 3.4028235e38f;
// The smallest sector record of the file: links, axis, position, set size, box.
constexpr uint32_t kMinRecordBytes = 12 + 1 + 4 + 4 + 24;

// Both ends are inclusive, so a point on a split plane lies in both siblings and the order of the
// tests decides between them.
inline bool Contains(const Box& b, const Vector3& p) {
    return p.x >= b.vMin.x && p.y >= b.vMin.y && p.z >= b.vMin.z && p.x <= b.vMax.x && p.y <= b.vMax.y &&
           p.z <= b.vMax.z;
}

// The box lies within the sector, with 1e-6 of slack.
inline bool Holds(const Box& sector, const Box& box) {
    const float k = 1e-6f;
    return sector.vMin.x <= box.vMin.x + k && sector.vMin.y <= box.vMin.y + k && sector.vMin.z <= box.vMin.z + k &&
           box.vMax.x - k <= sector.vMax.x && box.vMax.y - k <= sector.vMax.y && box.vMax.z - k <= sector.vMax.z;
}

inline bool IsAllZero(const Box& b) {
    return b.vMin.x == 0.0f && b.vMin.y == 0.0f && b.vMin.z == 0.0f && b.vMax.x == 0.0f && b.vMax.y == 0.0f &&
           b.vMax.z == 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// File section

void SceneSectorManager::Clear() { aSectors.RemoveAll(true); }

// A set without array answers visible for every sector, so after this no sector is culled until
// the sets are rebuilt or loaded.
void SceneSectorManager::ClearPVS() {
    for (Sector& s : aSectors) s.oPVS.Destroy();
}

bool SceneSectorManager::Save(File& file) const {
    file << iFlags << iMaxDepth << vMinLeafSize;
    // Without terrain only the settings and a zero count are written, even when sectors exist;
    // Load takes a zero count as success.
    if (!pTerrain) {
        file << uint32_t(0);
        return !file.HasError();
    }
    const uint32_t n = aSectors.GetCount();
    file << n;
    const uint32_t bytes = SceneSectorPVS::GetByteCount(n);
    for (const Sector& s : aSectors) {
        file << s.iParent << s.iFirstChild << s.iSecondChild << s.iSplitAxis << s.fSplitPosition;
        // A set whose size does not fit the current count is written as size 0, which loads as no
        // array and so as everything visible. The size precedes the bytes and the box follows
        // them; Load depends on this order.
        if (s.oPVS.HasArray() && s.oPVS.GetSize() == bytes) {
            file << bytes;
            file.WriteBuffer(s.oPVS.GetBytes(), 1, bytes);
        } else {
            file << uint32_t(0);
        }
        file << s.oBox.vMin << s.oBox.vMax;
    }
    return !file.HasError();
}

bool SceneSectorManager::Load(File& file, uint8_t version) {
    // Files before version 30 carry no flags, so the current ones stay. The depth and leaf size
    // read below are kept even when the sectors are dropped.
    if (version >= 30) file >> iFlags;
    uint32_t depth = iMaxDepth, n = 0;
    file >> depth >> vMinLeafSize >> n;
    if (depth > kMaxDepthLimit) {
        Log::WarningF(Log::kLoadSave, "Sectors : maximum depth %u taken as %u", depth, kMaxDepthLimit);
        depth = kMaxDepthLimit;
    }
    iMaxDepth = depth;
    if (file.HasError()) {
        Log::Warning(Log::kLoadSave, "Sectors : cut section, sectors dropped");
        Clear();
        return false;
    }
    if (n == 0) return true;
    // Bounds the count by the bytes left before any memory is reserved for it. A record takes at
    // least 45 bytes, so 900 bytes left allow 20 sectors at most; dividing avoids the overflow
    // that n * 45 could run into.
    if (n > file.GetSectionBytesLeft() / kMinRecordBytes) {
        Log::WarningF(Log::kLoadSave, "Sectors : %u sectors in %u bytes, sectors dropped", n,
                      file.GetSectionBytesLeft());
        Clear();
        return false;
    }
    Clear();
    if (!aSectors.Grow(n)) {
        Log::Warning(Log::kLoadSave, "Sectors : out of memory, sectors dropped");
        return false;
    }
    const uint32_t setBytes = SceneSectorPVS::GetByteCount(n);
    bool sound = true;
    for (uint32_t i = 0; i < n && !file.HasError(); ++i) {
        Sector s;
        uint32_t b = 0;
        file >> s.iParent >> s.iFirstChild >> s.iSecondChild >> s.iSplitAxis >> s.fSplitPosition >> b;
        if (b != 0) {
            // The size must match the count exactly: 20 sectors need 3 bytes. Running out of
            // memory in Create takes the other branch too, and then the whole tree is dropped
            // after the loop.
            if (n >= 8 && b == setBytes && b <= file.GetSectionBytesLeft() && s.oPVS.Create(n)) {
                file.ReadBuffer(s.oPVS.GetBytes(), 1, b);
            } else {
                // Never written: passed over so the boxes are read in place.
                sound = false;
                uint8_t scratch[256];
                for (uint32_t left = b; left && !file.HasError();) {
                    const uint32_t k = left < sizeof(scratch) ? left : uint32_t(sizeof(scratch));
                    if (!file.ReadBuffer(scratch, 1, k)) break;
                    left -= k;
                }
            }
        }
        file >> s.oBox.vMin >> s.oBox.vMax;
        aSectors.Add(static_cast<Sector&&>(s));
    }
    // The error test comes first because the loop stops early on a failed read, and the tree is
    // only worth checking when all n records arrived.
    if (!file.HasError() && sound && CheckTree()) return true;
    Log::Warning(Log::kLoadSave, "Sectors : malformed sector tree, sectors dropped");
    Clear();
    return false;
}

// Parents must have lower indices than their children, so a walk down always rises and a walk up
// always falls, and neither can circle. The links must also agree both ways: if sector 0 names 1
// and 2 as children, both must name 0 as parent. The first child is compared with n before 1 is
// added, so the sum cannot wrap.
bool SceneSectorManager::CheckTree() const {
    const uint32_t n = aSectors.GetCount();
    for (uint32_t i = 0; i < n; ++i) {
        const Sector& s = aSectors[i];
        if (i == 0 ? s.iParent != kNone : s.iParent >= i) return false;
        if (s.iFirstChild == kNone) {
            if (s.iSecondChild != kNone) return false;
            continue;
        }
        if (s.iFirstChild <= i || s.iFirstChild >= n || s.iSecondChild != s.iFirstChild + 1 || s.iSecondChild >= n)
            return false;
        if (aSectors[s.iFirstChild].iParent != i || aSectors[s.iSecondChild].iParent != i) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Building

bool SceneSectorManager::Sectorize(bool placeObjects) {
    // The old tree goes first, and with it the sets, so every pair counts as visible until
    // RebuildPVS. Objects keep indices into the old tree until they are placed again, which is why
    // a caller passing false for placeObjects must place them itself.
    if (!pScene) return false;
    Clear();
    // A full tree of depth d has 2^(d+1) - 1 sectors: depth 10 needs at most 2047, and room for
    // 2048 is asked for here.
    aSectors.Grow(uint32_t(2) << iMaxDepth);
    Sector root;
    root.oBox = ComputeRootSectorBoundingBox();
    aSectors.Add(static_cast<Sector&&>(root));
    RecursivelySectorize(0, iMaxDepth);
    if (placeObjects) pScene->ForceUpdateAllObjectsSectors();
    if (pTerrain) pTerrain->UpdateNodesSectors();
    Log::MessageF(Log::kNone, "Scene '%s' successfully sectorized (%d sectors)", pScene->GetName().GetBuffer(),
                  int(aSectors.GetCount()));
    return true;
}

Box SceneSectorManager::ComputeRootSectorBoundingBox() const {
    Box box;
    const bool terrain = pTerrain && pTerrain->GetChunkCount() > 0;
    bool any = false;
    if (terrain) {
        box = pTerrain->GetTerrainBoundingBox();
        // Headroom of a tenth of the terrain's height at each end: heights 0 to 100 become -10 to
        // 110.
        const float h = std::fabs(box.vMax.y - box.vMin.y);
        box.vMin.y -= 0.1f * h;
        box.vMax.y += 0.1f * h;
        any = true;
    } else {
        box = Box(Vector3(kLargest, kLargest, kLargest), Vector3(kSmallestPositive, kSmallestPositive, kSmallestPositive));
    }
    // With the constraint on, shapes stretch the root only in height. One that reaches past the
    // terrain's sides then fits no sector and gets kNone, which the pair queries treat as visible
    // and overlapping.
    const bool verticalOnly = terrain && (iFlags & kFlagConstraintToTerrainHBounds);
    // The scene's packed kinds and boxes (each entry equal to its object's own)
    // stream where loading every object would miss the caches once per object.
    const SceneObjectArrays* packed = pScene ? &pScene->GetObjectArrays() : nullptr;
    const uint32_t count = packed ? packed->GetCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!(packed->GetType(i) & Object::kTypeShape)) continue;
        const Box& b = packed->GetBox(i);
        any = true;
        if (verticalOnly) {
            box.vMin.y = std::fmin(box.vMin.y, b.vMin.y);
            box.vMax.y = std::fmax(box.vMax.y, b.vMax.y);
        } else {
            box.vMin = Vector3(std::fmin(box.vMin.x, b.vMin.x), std::fmin(box.vMin.y, b.vMin.y),
                               std::fmin(box.vMin.z, b.vMin.z));
            box.vMax = Vector3(std::fmax(box.vMax.x, b.vMax.x), std::fmax(box.vMax.y, b.vMax.y),
                               std::fmax(box.vMax.z, b.vMax.z));
        }
    }
    if (!any) return Box();
    if (IsAllZero(box)) return box;
    for (int a = 0; a < 3; ++a) {
        float& mn = a == 0 ? box.vMin.x : a == 1 ? box.vMin.y : box.vMin.z;
        float& mx = a == 0 ? box.vMax.x : a == 1 ? box.vMax.y : box.vMax.z;
        const float leaf = vMinLeafSize[a];
        const float size = std::fabs(mx - mn);
        // A side thinner than the smallest leaf grows evenly about its centre: 4 units with a leaf
        // of 16 gain 6 at each end.
        if (size < leaf) {
            const float grow = (leaf - size) * 0.5f;
            mn -= grow;
            mx += grow;
        }
    }
    return box;
}

// Tries only the longest permitted side and accepts it when each half still reaches the minimum
// leaf size. With a minimum of 16, a 40 by 30 floor splits on x into halves of 20, while 20 by 24
// gives none because 12 is too small. Equal x and z go to z.
uint8_t SceneSectorManager::FindBestSplitAxis(uint32_t sector, bool horizontal, bool vertical) const {
    if (sector >= aSectors.GetCount() || (!horizontal && !vertical)) return kAxisNone;
    const Box& b = aSectors[sector].oBox;
    const float sx = std::fabs(b.vMax.x - b.vMin.x), sy = std::fabs(b.vMax.y - b.vMin.y),
                sz = std::fabs(b.vMax.z - b.vMin.z);
    if (!horizontal) return sy / 2.0f >= vMinLeafSize.y ? kAxisY : kAxisNone;
    if (vertical && sy >= sx && sy > sz) return sy / 2.0f >= vMinLeafSize.y ? kAxisY : kAxisNone;
    if (sx > sz) return sx / 2.0f >= vMinLeafSize.x ? kAxisX : kAxisNone;
    return sz / 2.0f >= vMinLeafSize.z ? kAxisZ : kAxisNone;
}

bool SceneSectorManager::FindTerrainHeightMaxInBox(const Box& box, float& height) const {
    float t = kSmallestPositive;
    const uint32_t chunks = pTerrain ? pTerrain->GetChunkCount() : 0;
    const float k = 1e-6f;
    for (uint32_t i = 0; i < chunks; ++i) {
        const Box c = pTerrain->GetChunkBoundingBox(i);
        // Only chunks lying wholly inside the box count; one that straddles a side is ignored.
        // When none qualifies the result is false and the caller cuts at the middle instead.
        if (c.vMin.x >= box.vMin.x - k && c.vMin.y >= box.vMin.y - k && c.vMin.z >= box.vMin.z - k &&
            c.vMax.x <= box.vMax.x + k && c.vMax.y <= box.vMax.y + k && c.vMax.z <= box.vMax.z + k &&
            c.vMax.y > t)
            t = c.vMax.y;
    }
    height = t;
    return t != kSmallestPositive;
}

void SceneSectorManager::RecursivelySectorize(uint32_t s, uint32_t depthLeft) {
    if (depthLeft == 0) return;
    const uint32_t c1 = aSectors.GetCount();
    for (int k = 0; k < 2; ++k) {
        Sector child;
        child.iParent = s;
        child.oBox = aSectors[s].oBox;
        if (aSectors.Add(static_cast<Sector&&>(child)) == aSectors.kInvalidIndex) {
            // Takes back a first child whose sibling could not be added. The links are written
            // only after both exist, so the sector stays a proper leaf.
            aSectors.RemoveAt(c1, aSectors.GetCount() - c1);
            return;
        }
    }
    const uint32_t c2 = c1 + 1;
    aSectors[s].iFirstChild = c1;
    aSectors[s].iSecondChild = c2;
    // Height is considered only once the floor can no longer be halved, so the tree is cut into
    // columns first and layers afterwards.
    uint8_t a = FindBestSplitAxis(s, true, false);
    if (a == kAxisNone) a = FindBestSplitAxis(s, false, true);
    // Both children are already linked here, so a sector that cannot be cut keeps two children
    // with its own full box and no axis. They are leaves, and lookups settle in the first.
    if (a == kAxisNone) return;
    const Box box = aSectors[s].oBox;
    float h = 0.0f;
    if (a == kAxisX) {
        h = (box.vMin.x + box.vMax.x) / 2.0f;
        aSectors[c1].oBox.vMin.x = h;
        aSectors[c2].oBox.vMax.x = h;
    } else if (a == kAxisZ) {
        h = (box.vMin.z + box.vMax.z) / 2.0f;
        aSectors[c1].oBox.vMin.z = h;
        aSectors[c2].oBox.vMax.z = h;
    } else {
        float t = 0.0f;
        if (pTerrain && FindTerrainHeightMaxInBox(box, t)) {
            // Ends the layering at the terrain's top. With a box from 0 to 100 and terrain up to
            // 40, the cut makes 40 to 100 and 0 to 40; in the lower part the top already equals
            // 40, and another cut would leave an upper part of no thickness.
            if (std::fabs(box.vMax.y - t) < 1e-6f) return;
            h = t;
        } else {
            h = (box.vMin.y + box.vMax.y) / 2.0f;
        }
        aSectors[c1].oBox.vMin.y = h;
        aSectors[c2].oBox.vMax.y = h;
    }
    aSectors[s].iSplitAxis = a;
    aSectors[s].fSplitPosition = h;
    RecursivelySectorize(c1, depthLeft - 1);
    RecursivelySectorize(c2, depthLeft - 1);
}

// ---------------------------------------------------------------------------
// Queries

uint32_t SceneSectorManager::FindSector(const Vector3& point) const {
    if (aSectors.IsEmpty() || !Contains(aSectors[0].oBox, point)) return kNone;
    const uint32_t n = aSectors.GetCount();
    uint32_t s = 0;
    // The step limit ends the walk even if the links were to form a loop. The first child is tried
    // first, so a point on the split plane goes to the upper part.
    for (uint32_t steps = 0; steps < n; ++steps) {
        const Sector& sector = aSectors[s];
        if (sector.iFirstChild >= n || sector.iSecondChild >= n) break;
        if (Contains(aSectors[sector.iFirstChild].oBox, point))
            s = sector.iFirstChild;
        else if (Contains(aSectors[sector.iSecondChild].oBox, point))
            s = sector.iSecondChild;
        else
            break;
    }
    return s;
}

uint32_t SceneSectorManager::FindBestSector(const Box& box) const {
    if (aSectors.IsEmpty() || !Holds(aSectors[0].oBox, box)) return kNone;
    const uint32_t n = aSectors.GetCount();
    uint32_t s = 0;
    for (uint32_t steps = 0; steps < n; ++steps) {
        const Sector& sector = aSectors[s];
        if (sector.iFirstChild >= n || sector.iSecondChild >= n) break;
        // A box that crosses the split fits neither child and stays in the parent: with a cut at x
        // = 50, a box from 45 to 55 remains there. Inner sectors therefore hold objects too and
        // need sets of their own.
        if (Holds(aSectors[sector.iFirstChild].oBox, box))
            s = sector.iFirstChild;
        else if (Holds(aSectors[sector.iSecondChild].oBox, box))
            s = sector.iSecondChild;
        else
            break;
    }
    return s;
}

bool SceneSectorManager::AreSectorsOverlapping(uint32_t a, uint32_t b) const {
    const uint32_t n = aSectors.GetCount();
    // Sectors count as overlapping only when they are the same or one is an ancestor of the other:
    // root and child do, two siblings do not, though they share a face.
    if (a == b || a >= n || b >= n) return true;
    // Parents come before their children (checked on load), so each walk ends.
    for (uint32_t s = aSectors[a].iParent; s < n; s = aSectors[s].iParent)
        if (s == b) return true;
    for (uint32_t s = aSectors[b].iParent; s < n; s = aSectors[s].iParent)
        if (s == a) return true;
    return false;
}

bool SceneSectorManager::IsSectorVisibleFrom(uint32_t object, uint32_t camera) const {
    const uint32_t n = aSectors.GetCount();
    if (object >= n || camera >= n) return true;
    // Reads the object's set at the camera's bit, and swapping the two can change the answer.
    // RebuildPVS clears bits only for leaves, so a camera in an inner sector sees everything,
    // while an inner object seen from a leaf depends on its children's sets.
    return aSectors[object].oPVS.IsSectorVisible(camera);
}

bool SceneSectorManager::ComputeIfSectorsAreMutuallyVisible(uint32_t a, uint32_t b) const {
    if (!pTerrain || pTerrain->GetChunkCount() == 0) return true;
    if (a >= aSectors.GetCount() || b >= aSectors.GetCount()) return true;
    const Box& ba = aSectors[a].oBox;
    const Box& bb = aSectors[b].oBox;
    static const float kF[3] = {0.01f, 0.5f, 0.99f};
    const Vector3 sa(std::fabs(ba.vMax.x - ba.vMin.x), std::fabs(ba.vMax.y - ba.vMin.y),
                     std::fabs(ba.vMax.z - ba.vMin.z));
    const Vector3 sb(std::fabs(bb.vMax.x - bb.vMin.x), std::fabs(bb.vMax.y - bb.vMin.y),
                     std::fabs(bb.vMax.z - bb.vMin.z));
    bool anyCompared = false;
    // Three positions along x and z in each box give 81 lines, each joining points at 99% of the
    // boxes' heights. One line that meets ground samples and stays above all of them is enough for
    // visible.
    for (float fax : kF)
        for (float faz : kF)
            for (float fbx : kF)
                for (float fbz : kF) {
                    const Vector3 A = ba.vMin + Vector3(sa.x * fax, sa.y * 0.99f, sa.z * faz);
                    const Vector3 B = bb.vMin + Vector3(sb.x * fbx, sb.y * 0.99f, sb.z * fbz);
                    const Vector3 d = B - A;
                    const float squared = d.GetSquaredLength();
                    const float length = std::sqrt(squared);
                    if (!(length > 0.0f) || !std::isfinite(length)) continue;
                    const Vector3 u = squared > 1e-10f ? d / length : Vector3();
                    bool blocked = false, clear = false;
                    for (float t = 0.0f; t < length; t += 1.0f) {
                        const Vector3 p = A + u * t;
                        // Samples inside either sector are skipped, so only terrain between the
                        // two can hide one from the other.
                        if (Contains(ba, p) || Contains(bb, p)) continue;
                        float g = 0.0f;
                        if (!pTerrain->GetHeight(p.x, p.z, g)) continue;
                        anyCompared = true;
                        if (p.y > g) {
                            clear = true;
                        } else {
                            blocked = true;
                            break;
                        }
                    }
                    if (!blocked && clear) return true;
                }
    // No line got through. If no sample met terrain outside the two boxes, as between neighbours
    // whose lines never leave them, nothing is known to block and the pair stays visible.
    return !anyCompared;
}

bool SceneSectorManager::RebuildPVS() {
    if (!Sectorize()) return false;
    const uint32_t n = aSectors.GetCount();
    // The new tree stays in place even when this returns false; its sectors simply have no sets.
    if (n <= 7) return false;
    for (Sector& s : aSectors) s.oPVS.Create(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (aSectors[i].iFirstChild != kNone) continue;
        // Each pair of leaves is tested once and stored in both sets, so 8 leaves cost 28 tests.
        // Bits for inner sectors and for the leaf itself keep the ones that Create wrote.
        for (uint32_t j = i + 1; j < n; ++j) {
            if (aSectors[j].iFirstChild != kNone) continue;
            const bool v = ComputeIfSectorsAreMutuallyVisible(i, j);
            aSectors[i].oPVS.SetSectorVisible(j, v);
            aSectors[j].oPVS.SetSectorVisible(i, v);
        }
    }
    // Must follow the loop, since inner sets are merged from finished leaf sets.
    RecursivelyUpdatePVS(0);
    return true;
}

void SceneSectorManager::RecursivelyUpdatePVS(uint32_t s) {
    const uint32_t n = aSectors.GetCount();
    const uint32_t c1 = aSectors[s].iFirstChild, c2 = aSectors[s].iSecondChild;
    if (c1 >= n || c2 >= n) return;
    RecursivelyUpdatePVS(c1);
    RecursivelyUpdatePVS(c2);
    const SceneSectorPVS& p1 = aSectors[c1].oPVS;
    const SceneSectorPVS& p2 = aSectors[c2].oPVS;
    // A sector is visible from the parent if either child sees it. A child whose set could not be
    // allocated counts as seeing everything, and so does the parent then.
    for (uint32_t k = 0; k < n; ++k)
        aSectors[s].oPVS.SetSectorVisible(k, !p1.HasArray() || p1.IsSectorVisible(k) || !p2.HasArray() ||
                                                 p2.IsSectorVisible(k));
}

}  // namespace EngineCore
}  // namespace Tarvex
