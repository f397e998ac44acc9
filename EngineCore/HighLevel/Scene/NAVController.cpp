/*
 * Moves an object along a navigation mesh, frame by frame. SetCurrentNode places the object on a
 * node and records its cluster; SetTargetNode then accepts a node of that cluster and drops the
 * old path. The next RunOneFrame finds a path and walks it, taking nodes off its end as they are
 * reached. The node indices, the path and the progress along the current segment are the shared
 * state, and indices are checked against the mesh before the walk uses them, as they may come from
 * another one.
 */
#include "EngineCore/HighLevel/Scene/NAVController.h"

#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"

namespace Tarvex {
namespace EngineCore {

// Looked up on each call and not kept, so an object that changes scene uses its new scene's mesh.
SceneNavigationManager* NAVController::GetMesh() const {
    Scene* scene = pObject ? pObject->GetScene() : nullptr;
    return scene ? scene->GetNavigationManager() : nullptr;
}

// An index without a node is ignored, so callers may pass kNone. The cast brings the inverted
// mask, widened to int by the operator, back to the 16 bits of the flags.
void NAVController::SetOccupied(SceneNavigationManager& mesh, uint32_t node, bool on) {
    SceneNavigationManager::Node* n = mesh.GetNode(node);
    if (!n) return;
    if (on)
        n->iFlags |= SceneNavigationManager::kNodeOccupied;
    else
        n->iFlags &= uint16_t(~SceneNavigationManager::kNodeOccupied);
}

// Clears the walk but keeps acceleration, speed limit, height offset and maximum path length. It
// does not touch the occupied bits: a caller that wants them released must do so first, while the
// indices are still known.
void NAVController::Stand() {
    iPreviousNode = iCurrentNode = iNextNode = iTargetNode = kNone;
    iCluster = kNone;
    fSpeed = fProgress = fTargetDistance = 0.0f;
    vVelocity = Vector3();
    aPath.RemoveAll(false);
}

bool NAVController::CheckNodes(const SceneNavigationManager& mesh) {
    const uint32_t n = mesh.GetNodeCount();
    // kNone is allowed for the four held indices but not inside the path. With 100 nodes, 99
    // passes and 100 fails.
    auto bad = [n](uint32_t node) { return node != kNone && node >= n; };
    bool ok = !bad(iPreviousNode) && !bad(iCurrentNode) && !bad(iNextNode) && !bad(iTargetNode);
    for (uint32_t i = 0; ok && i < aPath.GetCount(); ++i) ok = aPath[i] < n;
    if (ok) return true;
    Log::WarningF(Log::kGame, "NAVController : a node of object '%s' is not in the navigation mesh (%u nodes)",
                  pObject ? pObject->GetName() : "", n);
    Stand();
    return false;
}

bool NAVController::RunOneFrame(float dt) {
    if (dt > 1e-6f) RunOneFramePathFinding(dt);
    return true;
}

void NAVController::RunOneFramePathFinding(float dt) {
    // Reached when the walk has arrived, and also when both are kNone. It comes before the mesh
    // lookup, so an idle controller does no more work.
    if (iTargetNode == iCurrentNode) {
        iTargetNode = kNone;
        fSpeed = 0.0f;
        fTargetDistance = 0.0f;
        return;
    }
    SceneNavigationManager* mesh = GetMesh();
    if (!mesh || iCurrentNode == kNone || iTargetNode == kNone) return;
    if (!CheckNodes(*mesh)) return;
    const SceneNavigationManager::NodeArray& nodes = mesh->GetNodes();

    if (aPath.IsEmpty() && iCurrentNode < nodes.GetCount()) {
        // The path runs from target to start: going from 4 to 9 through 7 gives [9, 7, 4]. The
        // length limit is applied while the start is still in it, so the first segment counts;
        // then the start is removed and the last entry is the next node. If no path is found, the
        // search is repeated next frame.
        if (mesh->FindPath(iCurrentNode, iTargetNode, aPath)) {
            LimitCurrentPathLength();
            fProgress = 0.0f;
            if (!aPath.IsEmpty()) aPath.RemoveAt(aPath.GetCount() - 1);
        }
    }
    if (aPath.IsEmpty()) return;
    if (aPath[aPath.GetCount() - 1] != iNextNode) {
        iNextNode = aPath[aPath.GetCount() - 1];
        SetOccupied(*mesh, iNextNode, true);
    }

    fSpeed = std::fmin(fSpeed + 0.5f * fAcceleration * dt, fSpeedLimit);
    if (fSpeed > 0.0f) {
        auto segment = [&]() { return (nodes[iNextNode].vPosition - nodes[iCurrentNode].vPosition).GetLength(); };
        float d = dt * fSpeed;
        float remaining = (1.0f - fProgress) * segment();
        // A long frame can pass several nodes. With segments of length 1, progress 0.5 and d =
        // 1.2, the first 0.5 reaches the next node, 0.7 is left, and progress on the new segment
        // becomes 0.7.
        while (d > remaining) {
            if (!aPath.IsEmpty()) aPath.RemoveAt(aPath.GetCount() - 1);
            iPreviousNode = iCurrentNode;
            iCurrentNode = iNextNode;
            fProgress = 0.0f;
            SetOccupied(*mesh, iPreviousNode, false);
            SetOccupied(*mesh, iCurrentNode, true);
            if (!aPath.IsEmpty()) {
                iNextNode = aPath[aPath.GetCount() - 1];
                SetOccupied(*mesh, iNextNode, true);
            }
            // With the path used up, the next node was not replaced and equals the one just
            // reached: the walk has arrived.
            if (iCurrentNode == iNextNode) {
                d = 0.0f;
                break;
            }
            d -= remaining;
            remaining = segment();
        }
        const float length = segment();
        // A segment of almost no length is not divided by.
        if (length >= 1e-6f) fProgress = std::fmin(fProgress + d / length, 1.0f);
        if (d > 0.0f) {
            Transform& t = pObject->GetTransform();
            // Reads the progress updated just above, so the order matters. The height offset is
            // added here because node positions do not include it.
            const Vector3 p = ComputeNextPosition(iNextNode) + Vector3(0.0f, fYOffset, 0.0f);
            const Vector3 move = p - t.ComputeGlobalTranslation();
            const float squared = move.GetSquaredLength();
            vVelocity = squared > 1e-10f ? move * (fSpeed / std::sqrt(squared)) : Vector3();
            t.SetTranslation(p, kGlobalSpace);
        }
    }
    fTargetDistance = (pObject->GetTransform().GetTranslation(kParentSpace) - nodes[iTargetNode].vPosition).GetLength();
}

void NAVController::SetCurrentNode(uint32_t node) {
    if (node == iCurrentNode) return;
    SceneNavigationManager* mesh = GetMesh();
    if (!mesh) return;
    // The bits are released before Stand forgets which nodes held them.
    SetOccupied(*mesh, iPreviousNode, false);
    SetOccupied(*mesh, iCurrentNode, false);
    SetOccupied(*mesh, iNextNode, false);
    Stand();
    const SceneNavigationManager::Node* n = mesh->GetNode(node);
    if (!n) return;  // none, or not in this mesh: the object stands nowhere
    iCurrentNode = node;
    SetOccupied(*mesh, node, true);
    Transform& t = pObject->GetTransform();
    t.SetTranslation(n->vPosition, kGlobalSpace);
    t.Translate(Vector3(0.0f, fYOffset, 0.0f), kGlobalSpace);
    iCluster = n->iCluster;
}

// True means there was a mesh to search, not that a node was found.
bool NAVController::SetNearestCurrentNode() {
    SceneNavigationManager* mesh = GetMesh();
    if (!mesh) return false;
    SetCurrentNode(mesh->FindNearestNode(pObject->GetTransform().ComputeGlobalTranslation()));
    return true;
}

// A node that is missing or in another cluster leaves no target and returns false; passing kNone
// cancels the walk and returns true. Asking for the present target again changes nothing, while a
// new one restarts from zero speed.
bool NAVController::SetTargetNode(uint32_t node) {
    if (node == iTargetNode) return true;
    SceneNavigationManager* mesh = GetMesh();
    if (!mesh) return false;
    const SceneNavigationManager::Node* n = mesh->GetNode(node);
    iTargetNode = n && n->iCluster == iCluster ? node : kNone;
    fSpeed = fProgress = fTargetDistance = 0.0f;
    vVelocity = Vector3();
    aPath.RemoveAll(false);
    return iTargetNode == node;
}

void NAVController::SetPathMaxLength(float length) {
    fPathMaxLength = length;
    LimitCurrentPathLength();
}

// Adds up distances from the near end of the path. For [D, C, B, A] with steps of 3 and a limit of
// 7, the sums are 3, 6 and 9; the last exceeds it, D is removed and C becomes the target. The
// nearest entry is never removed, so entry 0 exists afterwards.
void NAVController::LimitCurrentPathLength() {
    SceneNavigationManager* mesh = GetMesh();
    if (!mesh || aPath.IsEmpty()) return;
    if (!CheckNodes(*mesh)) return;
    const SceneNavigationManager::NodeArray& nodes = mesh->GetNodes();
    float sum = 0.0f;
    for (uint32_t i = aPath.GetCount() - 1; i-- > 0;) {
        sum += (nodes[aPath[i]].vPosition - nodes[aPath[i + 1]].vPosition).GetLength();
        if (sum > fPathMaxLength) {
            aPath.RemoveAt(0, i + 1);
            break;
        }
    }
    iTargetNode = aPath[0];
}

void NAVController::SetYOffset(float y) {
    if (y == fYOffset) return;
    const float old = fYOffset;
    fYOffset = y;
    // Moves by the difference only: from 0.5 to 0.8 raises the object by 0.3.
    if (pObject && pObject->GetScene()) pObject->GetTransform().Translate(Vector3(0.0f, y - old, 0.0f), kGlobalSpace);
}

// The curve runs from the current node to the next, shaped by the previous node and the one after
// next. At either end of the walk the missing neighbour is replaced by the nearer end point. It
// also clamps the stored progress to 0 to 1.
Vector3 NAVController::ComputeNextPosition(uint32_t next) {
    SceneNavigationManager* mesh = GetMesh();
    const SceneNavigationManager::Node* pn = mesh ? mesh->GetNode(next) : nullptr;
    const SceneNavigationManager::Node* pc = mesh ? mesh->GetNode(iCurrentNode) : nullptr;
    if (!pn) return pc ? pc->vPosition : Vector3();
    if (iCurrentNode == next || !pc) return pn->vPosition;
    fProgress = std::fmin(std::fmax(fProgress, 0.0f), 1.0f);
    const float t = fProgress;
    const SceneNavigationManager::Node* pp = mesh->GetNode(iPreviousNode);
    const Vector3 p0 = pp ? pp->vPosition : pc->vPosition;
    const Vector3 p1 = pc->vPosition;
    const Vector3 p2 = pn->vPosition;
    const SceneNavigationManager::Node* pa =
        aPath.GetCount() >= 2 ? mesh->GetNode(aPath[aPath.GetCount() - 2]) : nullptr;
    const Vector3 p3 = pa ? pa->vPosition : p2;
    return Vector3(Math::EvaluateCatmullRom(p0.x, p1.x, p2.x, p3.x, t), p1.y + (p2.y - p1.y) * t,
                   Math::EvaluateCatmullRom(p0.z, p1.z, p2.z, p3.z, t));
}

// Unlike Stand, it also restores the default acceleration, limits and path length, and releases
// the occupied bits first.
void NAVController::Reinit() {
    if (SceneNavigationManager* mesh = GetMesh()) {
        SetOccupied(*mesh, iPreviousNode, false);
        SetOccupied(*mesh, iCurrentNode, false);
        SetOccupied(*mesh, iNextNode, false);
    }
    iPreviousNode = iCurrentNode = iNextNode = iTargetNode = kNone;
    fSpeed = 0.0f;
    fAcceleration = kDefaultAcceleration;
    fSpeedLimit = kDefaultSpeedLimit;
    fPathMaxLength = kDefaultPathMaxLength;
    vVelocity = Vector3();
    aPath.RemoveAll(false);
}

// The path is not copied, so the copy searches for its own on its next frame; copied indices are
// checked there against its own mesh.
void NAVController::Copy(const NAVController& other) {
    fSpeed = other.fSpeed;
    iCurrentNode = other.iCurrentNode;
    iTargetNode = other.iTargetNode;
    fAcceleration = other.fAcceleration;
    fSpeedLimit = other.fSpeedLimit;
}

// If the section cannot be begun, the end is not attempted.
bool NAVController::Save(File& file) const { return file.BeginWriteSection() && file.EndWriteSection(); }

bool NAVController::Load(File& file) {
    if (!file.BeginReadSection()) return false;
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
