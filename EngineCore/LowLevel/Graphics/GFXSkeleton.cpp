/*
 * Loads, repairs, completes and saves a joint hierarchy. Both load paths end in ReadBody, which
 * checks the announced count, fills the table, breaks parent cycles and then derives the absolute
 * rest pose; that order matters, because parents may follow their children in the file and the
 * pose walks need links that end. Joints refer to parents by identifier, so links survive changes
 * of index. The absolute values are not saved but computed again at each successful load.
 */
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// The smallest joint section: its size word alone (a cut body reads as zeros).
constexpr uint32_t kMinJointBytes = 4;

Quaternion Normalized(const Quaternion& q) {
    Quaternion r = q;
    r.Normalize();
    return r;
}
}  // namespace

GFXSkeleton::GFXSkeleton() : Resource(kTypeSkeleton) { AddFlags(kFlagSaveable); }

// Without an out pointer nobody would hold the new object, so it is released at once.
bool GFXSkeleton::Create(GFXSkeleton** skeleton) {
    GFXSkeleton* made = new GFXSkeleton();
    if (skeleton) *skeleton = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate skeleton");
        return false;
    }
    if (!skeleton) made->Release();
    return true;
}

uint32_t GFXSkeleton::ComputeJointID(const String& name) {
    return Crc32::Compute(name.GetCharCount(), name.GetBuffer());
}

bool GFXSkeleton::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    // A version above kVersion is read with the newest layout known here. The modified flag goes
    // only after a full read.
    const bool ok = ReadBody(file, version > kVersion ? kVersion : version);
    file.Close();
    if (ok) RemoveFlags(kFlagModified);
    return ok;
}

bool GFXSkeleton::LoadFromMemory(const void* data, uint32_t size) {
    // The old joints go even if the data turns out to be null or its header bad, whereas Load
    // keeps them until ReadBody starts.
    oJoints.RemoveAll();
    File file;
    uint8_t version = 0;
    if (!data || !size || !file.OpenForLoadFromMemory(data, size, true) || !ReadHeader(file, version, kVersion))
        return false;
    const bool ok = ReadBody(file, version > kVersion ? kVersion : version);
    if (ok) RemoveFlags(kFlagModified);
    return ok;
}

bool GFXSkeleton::ReadBody(File& file, uint8_t version) {
    oJoints.RemoveAll();
    uint32_t flags = 0, count = 0;
    file >> flags >> count;
    if (file.HasError()) {
        Log::WarningF(Log::kLoadSave, "Skeleton '%s' is cut short", GetName().GetBuffer());
        return false;
    }
    // The product is made in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass.
    if (uint64_t(count) * kMinJointBytes > file.GetSectionBytesLeft()) {
        Log::WarningF(Log::kLoadSave, "Skeleton '%s' announces %u joints, its file holds %u bytes",
                      GetName().GetBuffer(), count, file.GetSectionBytesLeft());
        return false;
    }
    if (count > kMaxJoints) {
        Log::WarningF(Log::kLoadSave, "Skeleton '%s' has %u joints (at most %u)", GetName().GetBuffer(), count,
                      kMaxJoints);
        return false;
    }
    iFlags = flags;

    for (uint32_t i = 0; i < count; ++i) {
        if (!file.BeginReadSection()) continue;
        Joint joint;
        uint32_t id = 0;
        // Files before version 2 name the joint and its parent; hashing both gives the identifiers
        // that later files store directly. The joint's own name is kept in sName only from version
        // 3 on.
        if (version < 2) {
            String name, parentName;
            file >> name >> joint.vTranslation >> joint.qRotation >> joint.qOrientation >> joint.vScale >>
                parentName;
            id = ComputeJointID(name);
            joint.iParentID = ComputeJointID(parentName);
        } else {
            file >> id >> joint.vTranslation >> joint.qRotation >> joint.qOrientation >> joint.vScale >>
                joint.iParentID;
            if (version >= 3) file >> joint.sName;
        }
        file.EndReadSection();
        if (file.HasError()) {
            Log::WarningF(Log::kLoadSave, "Skeleton '%s' is cut short in joint %u", GetName().GetBuffer(), i);
            oJoints.RemoveAll();
            return false;
        }
        // The first joint read under an identifier stays.
        oJoints.Add(id, joint);
    }

    if (BreakParentCycles())
        Log::WarningF(Log::kLoadSave, "Skeleton '%s' has parent links that form a cycle: broken",
                      GetName().GetBuffer());
    ComputeAbsoluteValues();
    return true;
}

// Walks from each unvisited joint towards its root and stops at joints already known to end, so no
// joint is walked twice. With links 0 to 1, 1 to 2 and 2 to 0, the walk from 0 reaches 2, finds 0
// on the current path and cuts the link of 2. A joint that is its own parent is cut the same way.
// A link to an absent joint ends the walk but is kept.
bool GFXSkeleton::BreakParentCycles() {
    const uint32_t n = oJoints.GetCount();
    // 0 not visited, 1 on the current walk, 2 known to end at a root.
    uint8_t state[kMaxJoints + 1] = {};
    uint32_t path[kMaxJoints + 1];
    bool broken = false;
    for (uint32_t start = 0; start < n && start <= kMaxJoints; ++start) {
        if (state[start]) continue;
        uint32_t length = 0;
        uint32_t j = start;
        for (;;) {
            state[j] = 1;
            path[length++] = j;
            Joint& joint = oJoints.GetValueAt(j);
            uint32_t parent;
            if (joint.iParentID == kNoParent || !oJoints.SearchIndex(joint.iParentID, parent) ||
                parent > kMaxJoints)
                break;
            if (state[parent] == 2) break;
            if (state[parent] == 1) {
                // j's link closes the cycle: j becomes a root.
                joint.iParentID = kNoParent;
                broken = true;
                break;
            }
            j = parent;
        }
        // The whole path now ends at a root or at a joint known to, so later walks may stop at any
        // of it.
        for (uint32_t k = 0; k < length; ++k) state[path[k]] = 2;
    }
    return broken;
}

void GFXSkeleton::ComputeAbsoluteValues() {
    const uint32_t n = oJoints.GetCount();
    for (uint32_t i = 0; i < n; ++i) {
        Joint& j = oJoints.GetValueAt(i);
        j.vAbsoluteTranslation = j.vTranslation;
        // Each joint starts from its own local values. Scale is not inherited: the absolute scale
        // stays the joint's own.
        j.qAbsoluteRotation = Normalized(j.qRotation * j.qOrientation);
        j.vAbsoluteScale = j.vScale;
    }
    for (uint32_t i = 0; i < n; ++i) {
        Joint& j = oJoints.GetValueAt(i);
        if (j.iParentID == kNoParent) continue;
        uint32_t parentID = j.iParentID;
        uint32_t a;
        // A forest is at most n deep; the bound keeps a table edited into a
        // cycle after loading from walking forever.
        for (uint32_t steps = 0; steps < n && oJoints.SearchIndex(parentID, a); ++steps) {
            // Uses the ancestor's relative values, not its absolute ones, so the table's order,
            // which is by identifier, does not matter. Without rotations, a joint at height 1
            // under parents at 2 and 3 goes from 1 to 3, then to 6.
            const Joint& ancestor = oJoints.GetValueAt(a);
            const Quaternion q = Normalized(ancestor.qRotation * ancestor.qOrientation);
            j.qAbsoluteRotation = Normalized(j.qAbsoluteRotation * q);
            j.vAbsoluteTranslation = q.GetConjugate().TransformVector(j.vAbsoluteTranslation) + ancestor.vTranslation;
            if (ancestor.iParentID == kNoParent) break;
            parentID = ancestor.iParentID;
        }
    }
}

bool GFXSkeleton::AddEmptyJoint(const String& name) {
    // A new joint can shift the indices of those with higher identifiers, so indices taken earlier
    // must be looked up again. Its default absolute values already suit a joint without parent.
    if (oJoints.GetCount() >= kMaxJoints) return false;
    Joint joint;
    joint.sName = name;
    return oJoints.Add(ComputeJointID(name), joint);
}

void GFXSkeleton::WriteBody(File& file) const {
    file << iFlags << oJoints.GetCount();
    for (uint32_t i = 0; i < oJoints.GetCount(); ++i) {
        const Joint& j = oJoints.GetValueAt(i);
        file.BeginWriteSection();
        // The order of fields must match the branch of ReadBody for version 3.
        file << oJoints.GetKeyAt(i) << j.vTranslation << j.qRotation << j.qOrientation << j.vScale << j.iParentID
             << j.sName;
        file.EndWriteSection();
    }
}

bool GFXSkeleton::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    WriteBody(file);
    if (!FinishSave(file)) return false;
    RemoveFlags(kFlagModified);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
