// NAVController: walks its object over the navigation mesh of the object's
// scene: from the current node to a target node of the same cluster, along
// the path SceneNavigationManager::FindPath gives, accelerating up to a speed
// limit, with a Catmull-Rom track in x and z and a linear height.
//
// Promises:
//  - Every node index it holds is checked against the mesh before use: an
//    index at or past the node count (copied from an object of another scene,
//    or left over from a mesh that was reloaded) makes the controller stand,
//    as after Reinit, without touching any node.
//  - It keeps the occupied bit of the nodes it stands on and walks to.
//  - Nothing of its state is saved: its record section is empty.
// Owned by its object (memory tag 0). Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class File;
class Object;
class SceneNavigationManager;

class NAVController {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr float kDefaultAcceleration = 1.0f;
    static constexpr float kDefaultSpeedLimit = 10.0f;
    static constexpr float kDefaultPathMaxLength = 3.4028235e38f;

    explicit NAVController(Object* object = nullptr) : pObject(object) {}

    void SetObject(Object* object) { pObject = object; }
    Object* GetObject() const { return pObject; }

    // One frame (only when dt > 1e-6); always true.
    bool RunOneFrame(float dt);
    void RunOneFramePathFinding(float dt);
    void SetCurrentNode(uint32_t node);
    bool SetNearestCurrentNode();
    bool SetTargetNode(uint32_t node);
    void SetPathMaxLength(float length);
    void LimitCurrentPathLength();
    void SetYOffset(float y);
    Vector3 ComputeNextPosition(uint32_t next);
    void Reinit();
    // Copies speed, current and target nodes, acceleration and speed limit.
    void Copy(const NAVController& other);

    // The record section: written empty, read past whatever it holds.
    bool Load(File& file);
    bool Save(File& file) const;

    uint32_t GetCurrentNode() const { return iCurrentNode; }
    uint32_t GetNextNode() const { return iNextNode; }
    uint32_t GetPreviousNode() const { return iPreviousNode; }
    uint32_t GetTargetNode() const { return iTargetNode; }
    uint32_t GetCluster() const { return iCluster; }
    float GetSpeed() const { return fSpeed; }
    float GetProgress() const { return fProgress; }
    float GetAcceleration() const { return fAcceleration; }
    void SetAcceleration(float a) { fAcceleration = a; }
    float GetSpeedLimit() const { return fSpeedLimit; }
    void SetSpeedLimit(float limit) { fSpeedLimit = limit; }
    float GetYOffset() const { return fYOffset; }
    float GetPathMaxLength() const { return fPathMaxLength; }
    float GetTargetDistance() const { return fTargetDistance; }
    const Vector3& GetVelocity() const { return vVelocity; }
    const Array<uint32_t, kMemTagDefault>& GetPath() const { return aPath; }

private:
    // The object's scene's mesh, or null when the object is in no scene.
    SceneNavigationManager* GetMesh() const;
    // Whether every node index held is none or inside `mesh`; when not, the
    // controller is put back to standing (nothing on the mesh is touched).
    bool CheckNodes(const SceneNavigationManager& mesh);
    void SetOccupied(SceneNavigationManager& mesh, uint32_t node, bool on);
    void Stand();

    Object* pObject = nullptr;
    Array<uint32_t, kMemTagDefault> aPath;  // entry 0 the target, the last the next node
    float fSpeed = 0.0f;
    float fProgress = 0.0f;
    uint32_t iPreviousNode = kNone;
    uint32_t iCurrentNode = kNone;
    uint32_t iNextNode = kNone;
    uint32_t iTargetNode = kNone;
    float fAcceleration = kDefaultAcceleration;
    float fSpeedLimit = kDefaultSpeedLimit;
    Vector3 vVelocity;
    float fTargetDistance = 0.0f;
    float fYOffset = 0.0f;
    float fPathMaxLength = kDefaultPathMaxLength;
    uint32_t iCluster = kNone;
};

}  // namespace EngineCore
}  // namespace Tarvex
