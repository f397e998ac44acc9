// SceneNavigationManager: the mesh, its file section, its rebuild and its
// point queries. The path search is in SceneNavigationManager_Path.cpp.
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Samples shape objects with vertical rays into nodes on a grid of spacing fPrecision, links
// neighbouring nodes and answers point queries on the result. The links, the lookup columns and
// the clusters hold indices into one sorted node array, so an edit changes the nodes first and
// then calls Remesh, which derives the rest again. Load keeps the tables of a recent section when
// they pass CheckLoadedTables and otherwise falls back on the same Remesh. The queries go through
// the lookup columns or the cluster lists, and are meaningful only once these match the nodes.
constexpr uint32_t kLookupEntryBytes = 12;

// Normalised, or the zero vector for a vector of squared length 1e-10 or less.
Vector3 NavSafeNormalized(const Vector3& v) {
    const float n = v.GetSquaredLength();
    return n > 1e-10f ? v / std::sqrt(n) : Vector3();
}

// Load drops nodes that fail this: a NaN coordinate compares false with everything and would upset
// both the sort and the column searches.
bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The node order of Remesh: x, then z, then descending y, each with the
// tolerance e. Not a strict order, so only MergeSort below uses it.
struct NodeOrder {
    float e;
    bool operator()(const SceneNavigationManager::Node& a, const SceneNavigationManager::Node& b) const {
        const Vector3& p = a.vPosition;
        const Vector3& q = b.vPosition;
        if (p.x < q.x - e) return true;
        if (p.x > q.x + e) return false;
        if (p.z < q.z - e) return true;
        if (p.z > q.z + e) return false;
        // Two nodes at one grid point whose heights differ by less than e precede each other: with
        // e = 0.25, heights 5.0 and 5.1 answer true both ways. MergeSort therefore asks in both
        // directions.
        return p.y > q.y - e;
    }
};

// A bottom-up merge sort: every index it touches is computed from the range
// bounds alone, so it stays inside the array whatever `before` answers.
// Stable: of two nodes `before` does not separate, the earlier stays first.
template <typename T, typename Less>
bool MergeSort(T* items, uint32_t n, Less before) {
    if (n < 2) return true;
    Array<T, kMemTagNavigation> buffer;
    // A failed allocation returns before any item has moved, so the caller's array is still whole.
    if (buffer.AddEmpty(n, false) == buffer.kInvalidIndex) return false;
    T* src = items;
    T* dst = buffer.GetItems();
    // The runs double until one covers the array. Testing against n / 2 first keeps the doubling
    // from overflowing; n = 5 gives widths 1, 2 and 4.
    for (uint32_t width = 1; width < n; width = width > n / 2 ? n : width * 2) {
        for (uint32_t lo = 0; lo < n; lo += 2 * width) {
            // Both bounds are clamped to n, so a last run without a partner is just copied: with n
            // = 5 and width 2, lo = 4 gives mid = hi = 5.
            const uint32_t mid = lo + width < n ? lo + width : n;
            const uint32_t hi = mid + width < n ? mid + width : n;
            // The right item goes first only if it precedes the left one and not the other way
            // round; a mutual yes counts as a tie and takes the left.
            uint32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) dst[k++] = before(src[j], src[i]) && !before(src[i], src[j]) ? src[j++] : src[i++];
            while (i < mid) dst[k++] = src[i++];
            while (j < hi) dst[k++] = src[j++];
        }
        T* t = src;
        src = dst;
        dst = t;
    }
    // After an odd number of passes the sorted items are in the buffer, as with the three passes
    // for n = 5, and must be copied back.
    if (src != items)
        for (uint32_t i = 0; i < n; ++i) items[i] = src[i];
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

void SceneNavigationManager::SetPrecision(float precision) {
    if (std::fabs(precision - fPrecision) < 1e-6f) return;
    fPrecision = precision;
    // Remesh links nodes one fPrecision apart, within a quarter of it, so nodes laid out at the
    // old spacing would no longer find their neighbours.
    Clear();
}

// The precision survives, and Load depends on that: it reads the new precision before it calls
// this.
void SceneNavigationManager::Clear() {
    aNodes.RemoveAll(true);
    aLookup.RemoveAll(true);
    aClusters.RemoveAll(true);
    aOpen.RemoveAll(true);
    aHeapIndex.RemoveAll(true);
    iOpenTag = 2;
    iClosedTag = 3;
}

// The tables can be taken over without a Remesh because they index the same nodes in the same
// order. The open list, the heap index and the two tags are not copied.
void SceneNavigationManager::Copy(const SceneNavigationManager& other) {
    // Copying onto itself would empty aClusters before the loop reads it.
    if (&other == this) return;
    aNodes.Copy(other.aNodes);
    aLookup.Copy(other.aLookup);
    aClusters.RemoveAll(true);
    for (const IndexArray& list : other.aClusters) aClusters.Add(list);
    fPrecision = other.fPrecision;
}

// The node is in no lookup column and no cluster until the next Remesh, so add a whole batch and
// rebuild once, as Add does.
void SceneNavigationManager::AddNode(const Vector3& position) {
    Node node;
    node.vPosition = position;
    aNodes.Add(node);
}

uint32_t SceneNavigationManager::ComputeSystemMemoryUsed() const {
    return aNodes.GetCount() * uint32_t(sizeof(Node)) + aLookup.GetCount() * kLookupEntryBytes;
}

// The box bounds are inclusive. Only the flag changes, not links or clusters, and it does not
// last: Remesh zeroes the flags of the nodes it keeps and Load masks this one out.
void SceneNavigationManager::EnableNodesInBox(const Box& box, bool enable) {
    for (Node& node : aNodes) {
        const Vector3& p = node.vPosition;
        if (p.x < box.vMin.x || p.y < box.vMin.y || p.z < box.vMin.z || p.x > box.vMax.x || p.y > box.vMax.y ||
            p.z > box.vMax.z)
            continue;
        if (enable)
            node.iFlags &= uint16_t(~kNodeDisabled);
        else
            node.iFlags |= kNodeDisabled;
    }
}

// ---------------------------------------------------------------------------
// File section

bool SceneNavigationManager::Save(File& file) const {
    // The order and widths of the fields are the contract with Load, whose size check counts on
    // them: 2 bytes of flags, 12 of position, 32 of neighbours and 4 of cluster make 50 per node.
    file << kFileVersion << fPrecision << aNodes.GetCount();
    for (const Node& node : aNodes) {
        file << node.iFlags << node.vPosition;
        for (uint32_t s = 0; s < 8; ++s) file << node.aNeighbours[s];
        file << node.iCluster;
    }
    file << aLookup.GetCount();
    for (const LookupEntry& entry : aLookup) file << entry.fX << entry.iFirst << entry.iCount;
    file << aClusters.GetCount();
    for (const IndexArray& list : aClusters) {
        file << list.GetCount();
        for (uint32_t index : list) file << index;
    }
    return !file.HasError();
}

bool SceneNavigationManager::Load(File& file) {
    uint8_t version = 0;
    file >> version;
    // Sections up to version 2 carry no precision, so the manager's current one stays in force for
    // them.
    if (version > 2) {
        float precision = fPrecision;
        file >> precision;
        if (std::isfinite(precision) && precision > 0.0f)
            fPrecision = precision;
        else
            Log::WarningF(Log::kLoadSave, "Navigation mesh : ignoring a precision of %g", double(precision));
    }
    uint32_t count = 0;
    file >> count;
    // Diagonal neighbours came with version 4 and the cluster index with version 6, so a record
    // takes 30, 46 or 50 bytes.
    const uint32_t recordBytes = 2 + 12 + 16 + (version > 3 ? 16 : 0) + (version > 5 ? 4 : 0);
    // Dividing the bytes left avoids the overflow that count times record size could produce. With
    // 1000 bytes left and 50-byte records, a count of 21 is refused before anything is allocated.
    if (file.HasError() || count > file.GetSectionBytesLeft() / recordBytes) {
        Log::WarningF(Log::kLoadSave, "Navigation mesh : corrupted section (%u nodes in %u bytes), mesh dropped",
                      count, file.GetSectionBytesLeft());
        Clear();
        return false;
    }
    Clear();
    if (count && !aNodes.Grow(count)) {
        Log::Warning(Log::kLoadSave, "Navigation mesh : out of memory, mesh dropped");
        return false;
    }
    // Stays true while the indices in the section can still be believed; once false, the mesh is
    // rebuilt from the node positions alone.
    bool sound = true;
    for (uint32_t i = 0; i < count; ++i) {
        Node node;
        file >> node.iFlags >> node.vPosition;
        for (uint32_t s = 0; s < 4; ++s) file >> node.aNeighbours[s];
        if (version > 3)
            for (uint32_t s = 4; s < 8; ++s) file >> node.aNeighbours[s];
        if (version > 5) file >> node.iCluster;
        // Occupation and disabling are run-time state: Save writes them with the other flags, but
        // a loaded mesh starts without them.
        node.iFlags &= uint16_t(~(kNodeOccupied | kNodeDisabled));
        if (!IsFinite(node.vPosition)) {
            sound = false;  // dropped: the indices of the file no longer hold
            // The record has been read in full by now, so the next one starts at the right byte;
            // only the later nodes move down by one index.
            continue;
        }
        aNodes.Add(node);
    }
    if (!sound) Log::Warning(Log::kLoadSave, "Navigation mesh : dropped nodes at non-finite positions");
    if (version > 1) {
        uint32_t entries = 0;
        file >> entries;
        if (file.HasError() || entries > file.GetSectionBytesLeft() / kLookupEntryBytes) {
            // The entries are left unread, so the position of the cluster table is unknown and it
            // is not read either.
            sound = false;
        } else {
            aLookup.Grow(entries);
            for (uint32_t i = 0; i < entries; ++i) {
                LookupEntry entry;
                file >> entry.fX >> entry.iFirst >> entry.iCount;
                aLookup.Add(entry);
            }
        }
    }
    // These versions hold no cluster table, so the derived data is built afresh whatever the
    // lookup entries said.
    if (version <= 5) return Remesh();
    uint32_t clusters = 0;
    if (sound) file >> clusters;
    // Each list takes at least the 4 bytes of its own length, which bounds the count before the
    // loop starts.
    if (file.HasError() || clusters > file.GetSectionBytesLeft() / 4) sound = false;
    for (uint32_t k = 0; sound && k < clusters; ++k) {
        uint32_t length = 0;
        file >> length;
        if (file.HasError() || length > file.GetSectionBytesLeft() / 4) {
            sound = false;
            break;
        }
        IndexArray list;
        list.Grow(length);
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t index = kNone;
            file >> index;
            list.Add(index);
        }
        aClusters.Add(static_cast<IndexArray&&>(list));
    }
    // The only way to finish without a rebuild; nodes then keep the border flags and links of the
    // section.
    if (sound && !file.HasError() && CheckLoadedTables()) return true;
    Log::Warning(Log::kLoadSave, "Navigation mesh : inconsistent section, rebuilding the mesh from its nodes");
    return Remesh();
}

bool SceneNavigationManager::CheckLoadedTables() const {
    const uint32_t n = aNodes.GetCount();
    for (const Node& node : aNodes)
        for (uint32_t s = 0; s < 8; ++s)
            if (node.aNeighbours[s] != kNone && node.aNeighbours[s] >= n) return false;
    // The lookup entries split the nodes in order.
    uint32_t next = 0;
    for (const LookupEntry& entry : aLookup) {
        // Each entry must begin where the last one ended. For 10 nodes, (first 0, count 4) then
        // (4, 6) passes, while (0, 4) then (5, 5) leaves a gap and fails. Since next never passes
        // n, n - next cannot wrap.
        if (entry.iFirst != next || entry.iCount == 0 || entry.iCount > n - next) return false;
        next += entry.iCount;
    }
    if (next != n) return false;
    // Clusters and nodes name each other, each node in exactly one list.
    uint32_t listed = 0;
    for (uint32_t k = 0; k < aClusters.GetCount(); ++k)
        for (uint32_t index : aClusters[k]) {
            // A listed node must name this very list as its own, so no node can appear under two
            // different clusters.
            if (index >= n || aNodes[index].iCluster != k) return false;
            ++listed;
        }
    return listed == n;
}

// ---------------------------------------------------------------------------
// Rebuild

void SceneNavigationManager::LogStep(const char* text) const {
    Log::Message(Log::kDebug, text);
    Kernel::GetInstance()->RefreshEditorUI();
}

// Only the four axis slots decide: a node that lacks just a diagonal neighbour is not a border.
// Run it again whenever one of those slots changes, as CheckIntegrity does after cutting a link.
void SceneNavigationManager::RefreshBorder(Node& node) const {
    node.iFlags &= uint16_t(~kNodeBorder);
    for (uint32_t s = 0; s < 4; ++s)
        if (node.aNeighbours[s] == kNone) node.iFlags |= kNodeBorder;
}

// The order of the steps is fixed. Cleaning and linking scan neighbouring entries of the sorted
// array, linking needs the final indices left by the cleaning, the lookup table needs nodes
// grouped by x, and the clusters follow the links. Fails only when the sort runs out of memory,
// and the mesh is then empty.
bool SceneNavigationManager::Remesh() {
    const float p = fPrecision;
    // Positions closer than a quarter of the spacing count as the same grid line, which absorbs
    // rounding yet keeps adjacent lines apart.
    const float e = 0.25f * p;
    // The least height between two nodes kept at one grid point, so that a storey too close
    // beneath another is dropped.
    const float clearance = 1.6f * p;
    Timer timer;
    // The text given is a format with one %d for the elapsed time.
    auto step = [&](const char* done) {
        timer.Update();
        Log::MessageF(Log::kDebug, done, int(timer.GetElapsed()));
        Kernel::GetInstance()->RefreshEditorUI();
        timer.Reset();
    };

    LogStep("Navigation mesh : sorting nodes...");
    if (!MergeSort(aNodes.GetItems(), aNodes.GetCount(), NodeOrder{e})) {
        Log::Warning(Log::kDebug, "Navigation mesh : out of memory while sorting, mesh dropped");
        Clear();
        return false;
    }
    step("Navigation mesh : sorted nodes in %ds");

    LogStep("Navigation mesh : cleaning nodes...");
    {
        const uint32_t n = aNodes.GetCount();
        Node* nodes = aNodes.GetItems();
        // Removed nodes are marked (selection bit 7) and skipped, then squeezed out.
        constexpr uint8_t kGone = 0x80;
        for (uint32_t i = 0; i < n; ++i) {
            Node& a = nodes[i];
            if (a.iSelection & kGone) continue;
            a.iFlags = 0;
            a.iCluster = kNone;
            // Old links index the order before the sort and mean nothing now.
            for (uint32_t& nb : a.aNeighbours) nb = kNone;
            for (uint32_t j = i + 1; j < n; ++j) {
                Node& b = nodes[j];
                if (b.iSelection & kGone) continue;
                // The sort puts nodes of one grid point side by side, so the first one elsewhere
                // ends the stack.
                if (!(std::fabs(b.vPosition.x - a.vPosition.x) < e && std::fabs(b.vPosition.z - a.vPosition.z) < e))
                    break;
                // Node a is the upper one. With p = 1 and heights 5, 4 and 3, the node at 4 goes
                // because 5.6 > 5, and the one at 3 stays because 4.6 is not. Duplicates of a go
                // the same way, so adding an object twice does not double its nodes.
                if (b.vPosition.y + clearance > a.vPosition.y) b.iSelection |= kGone;
            }
        }
        uint32_t kept = 0;
        // Moving the survivors down in order keeps the array sorted, which the steps below rely
        // on.
        for (uint32_t i = 0; i < n; ++i)
            if (!(nodes[i].iSelection & kGone)) nodes[kept++] = nodes[i];
        if (kept < n) aNodes.RemoveAt(kept, n - kept);
    }
    step("Navigation mesh : cleaned nodes in %ds");

    LogStep("Navigation mesh : connecting nodes...");
    {
        const uint32_t n = aNodes.GetCount();
        Node* nodes = aNodes.GetItems();
        auto eq = [e](float a, float b) { return std::fabs(a - b) < e; };
        for (uint32_t i = 0; i < n; ++i) {
            Node& a = nodes[i];
            a.iFlags &= uint16_t(~kNodeBorder);
            const Vector3 pa = a.vPosition;
            uint32_t matches = 0;
            // Answers false when the scan in this direction stops.
            auto consider = [&](uint32_t f) {
                const Vector3& pf = nodes[f].vPosition;
                // A link needs a height difference under one spacing. A node too far above or
                // below is passed over without ending the scan, since others at that grid point
                // may fit.
                if (!(std::fabs(pa.y - pf.y) < p)) return true;
                int slot = -1;
                // Slots 0 to 3 are -z, +z, +x and -x; slots 4 to 7 are the diagonals (+x, -z),
                // (+x, +z), (-x, -z) and (-x, +z). GetNodeNormalVector and RefreshBorder depend on
                // this numbering.
                if (eq(pf.z, pa.z)) {
                    if (eq(pf.x, pa.x + p)) slot = 2;
                    else if (eq(pf.x, pa.x - p)) slot = 3;
                } else if (eq(pf.x, pa.x)) {
                    if (eq(pf.z, pa.z + p)) slot = 1;
                    else if (eq(pf.z, pa.z - p)) slot = 0;
                } else if (eq(pf.x, pa.x + p)) {
                    if (eq(pf.z, pa.z + p)) slot = 5;
                    else if (eq(pf.z, pa.z - p)) slot = 4;
                } else if (eq(pf.x, pa.x - p)) {
                    if (eq(pf.z, pa.z + p)) slot = 7;
                    else if (eq(pf.z, pa.z - p)) slot = 6;
                } else {
                    // The nodes are sorted by x, so on the grid one that is in neither this column
                    // nor an adjacent one means the neighbours are behind. With p = 1, a forward
                    // scan from x = 3 passes x = 4 and stops in the column at x = 5.
                    return false;
                }
                if (slot >= 0) {
                    a.aNeighbours[slot] = f;
                    ++matches;
                }
                return true;
            };
            for (uint32_t f = i + 1; f < n && matches < 8; ++f)
                if (!consider(f)) break;
            // The columns at smaller x, and the smaller z of this one, lie before i, so a second
            // scan runs downwards.
            for (uint32_t f = i; f-- > 0 && matches < 8;)
                if (!consider(f)) break;
        }
    }
    step("Navigation mesh : connected nodes in %ds");

    LogStep("Navigation mesh : finding border nodes...");
    for (Node& node : aNodes) RefreshBorder(node);
    step("Navigation mesh : found border nodes in %ds");

    LogStep("Navigation mesh : building lookup table...");
    BuildLookupTable();
    step("Navigation mesh : built lookup table in %ds");

    LogStep("Navigation mesh : building clusters table...");
    BuildClusterTable();
    step("Navigation mesh : built clusters table in %ds");

    LogStep("Navigation mesh : checking integrity...");
    CheckIntegrity(true);
    step("Navigation mesh : checked integrity in %ds");

    Log::MessageF(Log::kDebug, "Navigation mesh updated : %d nodes (%dKo+%dKo)", int(aNodes.GetCount()),
                  int((aNodes.GetCount() * uint32_t(sizeof(Node))) >> 10),
                  int((aLookup.GetCount() * kLookupEntryBytes) >> 10));
    Kernel::GetInstance()->RefreshEditorUI();
    return true;
}

// Cuts the sorted nodes into runs of nearly equal x. With p = 1, the x values 0, 0, 0.1, 1, 1 give
// the entries (x 0, first 0, count 3) and (x 1, first 3, count 2). Each column is named by the x
// of its first node.
void SceneNavigationManager::BuildLookupTable() {
    aLookup.RemoveAll(false);
    const uint32_t n = aNodes.GetCount();
    if (n == 0) return;
    const float e = 0.25f * fPrecision;
    aLookup.Add(LookupEntry{aNodes[0].vPosition.x, 0, 1});
    for (uint32_t k = 1; k < n; ++k) {
        LookupEntry& current = aLookup[aLookup.GetCount() - 1];
        if (aNodes[k].vPosition.x - current.fX > e)
            aLookup.Add(LookupEntry{aNodes[k].vPosition.x, k, 1});
        else
            ++current.iCount;
    }
}

// Gives each node the number of the first flood that reaches it. Starts are tried in index order,
// so cluster 0 contains node 0, and a node without links forms a cluster of its own.
void SceneNavigationManager::BuildClusterTable() {
    aClusters.RemoveAll(true);
    const uint32_t n = aNodes.GetCount();
    for (Node& node : aNodes) node.iCluster = kNone;
    // The flood: depth first, pre-order, slots 0 to 7 at each node. The stack
    // holds (node, next slot) pairs, so the visiting order is the recursive one.
    struct Frame {
        uint32_t node;
        uint32_t slot;
    };
    Array<Frame, kMemTagNavigation> stack;
    for (uint32_t start = 0; start < n; ++start) {
        if (aNodes[start].iCluster != kNone) continue;
        const uint32_t cluster = aClusters.GetCount();
        IndexArray list;
        aNodes[start].iCluster = cluster;
        list.Add(start);
        stack.RemoveAll(false);
        stack.Add(Frame{start, 0});
        while (!stack.IsEmpty()) {
            Frame& top = stack[stack.GetCount() - 1];
            if (top.slot >= 8) {
                stack.RemoveAt(stack.GetCount() - 1);
                continue;
            }
            // The slot advances before anything is pushed, because the push may move the stack's
            // storage and leave `top` dangling.
            const uint32_t m = aNodes[top.node].aNeighbours[top.slot++];
            if (m >= n || aNodes[m].iCluster != kNone) continue;
            // Marking on discovery, not on the way back, keeps a node reachable by several links
            // from being listed twice.
            aNodes[m].iCluster = cluster;
            list.Add(m);
            stack.Add(Frame{m, 0});
        }
        aClusters.Add(static_cast<IndexArray&&>(list));
    }
}

bool SceneNavigationManager::CheckIntegrity(bool repair) {
    const uint32_t n = aNodes.GetCount();
    bool ok = true;
    for (Node& node : aNodes) {
        bool repaired = false;
        for (uint32_t& nb : node.aNeighbours) {
            if (nb == kNone || nb < n) continue;
            // The answer reports what was found, so it is false even when the repair has mended
            // it.
            ok = false;
            if (repair) {
                nb = kNone;
                repaired = true;
            }
        }
        if (repaired) RefreshBorder(node);
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Editing

bool SceneNavigationManager::HitShape(Object* object, float x, float z, float top, float length, float& y) const {
    ObjectShapeAttributes* shape = object->GetShapeAttributes();
    if (!shape) return false;
    // The ray points straight down, so the nearest hit is the object's highest surface at (x, z)
    // within the given length.
    const Ray3 ray(Vector3(x, top, z), Vector3(x, top - length, z));
    uint32_t subset = 0;
    float squared = 0.0f;
    if (!shape->SearchNearestIntersectingMeshSubset(ray, subset, &squared, nullptr)) return false;
    // The search gives the squared distance from the ray's origin: top = 10 and squared = 16 put
    // the surface at y = 6.
    y = top - std::sqrt(squared);
    return true;
}

namespace {

// The grid multiples that Add walks on one axis, from the box's bounds.
float GridStart(float m, float p) {
    // Starts are whole multiples of p, not offsets from the box, so objects added separately share
    // one grid and can link up. With p = 1, a bound of 2.5 starts at 1 and one of -2.5 at -2; a
    // point beside the object merely costs a ray that misses.
    if (m > 0.0f) return (std::ceil(m / p) - 1.0f - 1.0f) * p;
    return std::fmin(0.0f, std::floor(m / p + 1.0f)) * p;
}

float GridEnd(float m, float p) {
    // With p = 1, an upper bound of 2.5 ends at 2 and one of -2.5 at -1.
    if (m > 0.0f) return (std::ceil(m / p) - 1.0f) * p;
    return std::fmin(0.0f, std::floor(m / p + 1.0f)) * p + p;
}

}  // namespace

// Casts one ray per grid point, so an object yields at most one node there, on its top surface.
// The closing Remesh merges the new nodes with those already present; an object that no ray hits
// still gets a rebuild.
bool SceneNavigationManager::Add(Object* object) {
    if (!object || !object->HasType(Object::kTypeShape)) return false;
    const float p = fPrecision;
    // Written as a negation so that a NaN precision is refused too.
    if (!(p > 0.0f) || !std::isfinite(p)) return false;
    const Box& box = object->GetBoundingBox();
    // The box diagonal d is at least the box height, so a ray from c + d down to c - d spans the
    // object. A 4 x 4 x 2 box has d = 6: with heights 0 to 4 the ray runs from 8 to -4.
    const float d = (box.vMax - box.vMin).GetLength();
    const float c = 0.5f * (box.vMin.y + box.vMax.y);
    if (!std::isfinite(d) || !std::isfinite(c)) return false;
    Log::Message(Log::kDebug, "Navigation mesh : adding object...");
    Kernel::GetInstance()->RefreshEditorUI();
    const float x0 = GridStart(box.vMin.x, p), x1 = GridEnd(box.vMax.x, p);
    const float z0 = GridStart(box.vMin.z, p), z1 = GridEnd(box.vMax.z, p);
    // Rounding to the nearest whole count, then computing each position from its index, avoids the
    // drift of adding p repeatedly, which could lose or add a last column.
    const int64_t columns = int64_t(std::floor((x1 - x0) / p + 0.5f)) + 1;
    const int64_t rows = int64_t(std::floor((z1 - z0) / p + 0.5f)) + 1;
    for (int64_t i = 0; i < columns; ++i)
        for (int64_t k = 0; k < rows; ++k) {
            const float x = x0 + float(i) * p, z = z0 + float(k) * p;
            float y = 0.0f;
            if (HitShape(object, x, z, c + d, 2.0f * d, y)) AddNode(Vector3(x, y, z));
        }
    Log::Message(Log::kDebug, "Navigation mesh : object added");
    Kernel::GetInstance()->RefreshEditorUI();
    return Remesh();
}

// Tests each node's vertical line against the object. The height of the hit is not compared with
// the node's, so nodes above or below the object go as well.
bool SceneNavigationManager::Remove(Object* object) {
    if (!object || !object->HasType(Object::kTypeShape)) return false;
    const Box& box = object->GetBoundingBox();
    const float d = (box.vMax - box.vMin).GetLength();
    const float c = 0.5f * (box.vMin.y + box.vMax.y);
    for (uint32_t i = 0; i < aNodes.GetCount();) {
        float y = 0.0f;
        if (HitShape(object, aNodes[i].vPosition.x, aNodes[i].vPosition.z, c + d, 2.0f * d, y))
            aNodes.RemoveAt(i);
        else
            ++i;
    }
    return Remesh();
}

bool SceneNavigationManager::RemoveSelection() {
    // Going downwards, a removal shifts only nodes that have already been looked at.
    for (uint32_t i = aNodes.GetCount(); i-- > 0;)
        if (aNodes[i].iSelection & kNodeSelected) aNodes.RemoveAt(i);
    return Remesh();
}

// ---------------------------------------------------------------------------
// Queries

uint32_t SceneNavigationManager::FindNearestNode(const Vector3& point) const {
    // Narrows by x, then z, then y, which is quick but not a true 3D nearest: the column closest
    // in x wins even if its nodes are far away in z. Flags are not consulted, so a disabled node
    // can be the answer.
    const uint32_t columns = aLookup.GetCount();
    if (columns == 0 || aNodes.IsEmpty()) return kNone;
    uint32_t chosen = 0;
    if (point.x > aLookup[0].fX) {
        chosen = columns - 1;
        for (uint32_t i = 0; i + 1 < columns; ++i) {
            const float a = aLookup[i].fX, b = aLookup[i + 1].fX;
            if (a <= point.x && point.x <= b) {
                // A point halfway between two columns goes to the right one: between 0 and 1, x =
                // 0.4 picks 0 and x = 0.5 picks 1.
                chosen = point.x - a < b - point.x ? i : i + 1;
                break;
            }
        }
    }
    const LookupEntry& column = aLookup[chosen];
    const uint32_t n = aNodes.GetCount();
    if (column.iFirst >= n || column.iCount == 0) return kNone;
    const uint32_t first = column.iFirst;
    // Clamps the column to the node array; comparing counts instead of adding first keeps the sum
    // from overflowing.
    const uint32_t last = column.iCount - 1 < n - first ? first + column.iCount - 1 : n - 1;
    uint32_t node;
    if (point.z <= aNodes[first].vPosition.z) {
        node = first;
    } else if (point.z >= aNodes[last].vPosition.z) {
        node = last;
    } else {
        uint32_t lo = first, hi = last;
        // Holds z[lo] < point.z <= z[hi] throughout, so the loop ends on the two nodes around the
        // point.
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (aNodes[mid].vPosition.z < point.z)
                lo = mid;
            else
                hi = mid;
        }
        node = point.z - aNodes[lo].vPosition.z <= aNodes[hi].vPosition.z - point.z ? lo : hi;
    }
    // The storey nearest in y among the nodes of that grid point.
    const Vector3 at = aNodes[node].vPosition;
    auto samePoint = [&](uint32_t k) {
        return std::fabs(aNodes[k].vPosition.x - at.x) < 1e-6f && std::fabs(aNodes[k].vPosition.z - at.z) < 1e-6f;
    };
    uint32_t from = node;
    while (from > first && samePoint(from - 1)) --from;
    uint32_t best = kNone;
    float bestDistance = 0.0f;
    // Storeys of one grid point are adjacent, highest first, so the walk starts at the top one and
    // a tie in height keeps the upper.
    for (uint32_t k = from; k <= last && samePoint(k); ++k) {
        const float dy = std::fabs(aNodes[k].vPosition.y - point.y);
        if (best == kNone || dy < bestDistance) {
            best = k;
            bestDistance = dy;
        }
    }
    return best == kNone ? node : best;
}

uint32_t SceneNavigationManager::FindNearestNodeInCluster(const Vector3& point, uint32_t cluster) const {
    // Here kNone means no restriction, whereas a cluster number out of range finds nothing. The
    // scan below measures real 3D distance over the whole list, so its answer can differ from
    // FindNearestNode's.
    if (cluster == kNone) return FindNearestNode(point);
    if (cluster >= aClusters.GetCount()) return kNone;
    uint32_t best = kNone;
    float bestDistance = 0.0f;
    for (uint32_t index : aClusters[cluster]) {
        if (index >= aNodes.GetCount()) continue;
        const float d = (aNodes[index].vPosition - point).GetSquaredLength();
        if (best == kNone || d < bestDistance) {
            best = index;
            bestDistance = d;
        }
    }
    return best;
}

uint32_t SceneNavigationManager::FindRandomNode() const {
    if (aNodes.IsEmpty()) return kNone;
    const float r = float(aNodes.GetCount() - 1) * Math::Rand();
    const uint32_t index = r > 0.0f ? uint32_t(r) : 0u;
    // Above 2^24 nodes float(count - 1) can round up to the count itself, hence the clamp.
    return index < aNodes.GetCount() ? index : aNodes.GetCount() - 1;
}

uint32_t SceneNavigationManager::FindRandomNodeInCluster(uint32_t cluster) const {
    if (cluster == kNone) return FindRandomNode();
    if (aNodes.IsEmpty() || cluster >= aClusters.GetCount() || aClusters[cluster].IsEmpty()) return kNone;
    const IndexArray& list = aClusters[cluster];
    const float r = float(list.GetCount() - 1) * Math::Rand();
    uint32_t index = r > 0.0f ? uint32_t(r) : 0u;
    if (index >= list.GetCount()) index = list.GetCount() - 1;
    return list[index];
}

// Starts from the nearest node and tries the links leaving it, so the result lies on a node or a
// link, not inside a grid cell. `out` is untouched on failure.
bool SceneNavigationManager::FindNearestPoint(const Vector3& point, Vector3& out) const {
    const uint32_t nearest = FindNearestNode(point);
    if (nearest == kNone) return false;
    const Node& node = aNodes[nearest];
    Vector3 best = node.vPosition;
    float bestDistance = (best - point).GetSquaredLength();
    for (uint32_t nb : node.aNeighbours) {
        if (nb >= aNodes.GetCount()) continue;
        const Vector3& q = aNodes[nb].vPosition;
        const Vector3 d = NavSafeNormalized(q - node.vPosition);
        const float length = (q - node.vPosition).GetLength();
        const float t = d.Dot(point - node.vPosition);
        // Clamps the projection to the link. For a node at x = 0, a neighbour at x = 1 and a point
        // at x = 0.3, t = 0.3 lands on the link; t = -0.2 falls back to the node and t = 1.4 to
        // the neighbour.
        const Vector3 candidate = t < 0.0f ? node.vPosition : t <= length ? node.vPosition + d * t : q;
        const float distance = (candidate - point).GetSquaredLength();
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    out = best;
    return true;
}

Vector3 SceneNavigationManager::GetNodeNormalVector(uint32_t index) const {
    if (index >= aNodes.GetCount()) return Vector3(0.0f, 1.0f, 0.0f);
    const Node& node = aNodes[index];
    // The pairs go round the node so that each cross product points up on flat ground: for {0, 2},
    // a runs along +z and b along +x, and z cross x is +y. Swapping a pair would make it cancel
    // the others.
    static const uint32_t kPairs[4][2] = {{0, 2}, {2, 1}, {1, 3}, {3, 0}};
    Vector3 sum;
    for (const auto& pair : kPairs) {
        const uint32_t s = node.aNeighbours[pair[0]], t = node.aNeighbours[pair[1]];
        // A quarter missing either neighbour adds nothing, so a border node is judged by its
        // complete quarters and one without any gets the straight up vector.
        if (s >= aNodes.GetCount() || t >= aNodes.GetCount()) continue;
        const Vector3 a = NavSafeNormalized(node.vPosition - aNodes[s].vPosition);
        const Vector3 b = NavSafeNormalized(aNodes[t].vPosition - node.vPosition);
        sum = sum + a.Cross(b);
    }
    if (sum.x == 0.0f && sum.y == 0.0f && sum.z == 0.0f) return Vector3(0.0f, 1.0f, 0.0f);
    return NavSafeNormalized(sum);
}

}  // namespace EngineCore
}  // namespace Tarvex
