// The "navigation" package: objects steered over their scene's navigation
// mesh by their navigation controller, and the mesh's nodes queried and
// switched on and off. Nodes are plain numbers, their position in the mesh.
//
// The object rows need the navigation-controller flag (setNearestNode makes
// the controller); the node rows need a scene handle. A failed look-up, a
// missing controller or a node not below the mesh's node count gives the
// neutral results (false, nil, 0) and changes nothing. A height offset or a
// box corner that is not finite is refused: the one would move the object to
// NaN, the other (a NaN corner fails every comparison) would switch every
// node. The package keeps no state and logs nothing.
#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/NAVController.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Navigation.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Transform.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// The navigation controller of the object of argument 1, or null.
NAVController* NavController(lua_State* L, Object** owner = nullptr) {
    Object* object = H::ReadObject(L, 1);
    if (!object || !(object->GetFlags() & Object::kFlagHasNavController)) return nullptr;
    if (owner) *owner = object;
    return object->GetNAVController();
}

SceneNavigationManager* NavMeshOf(const Object& object) {
    return object.GetScene() ? object.GetScene()->GetNavigationManager() : nullptr;
}

// The navigation mesh of the scene of argument 1, or null.
SceneNavigationManager* NavSceneMesh(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    return scene ? scene->GetNavigationManager() : nullptr;
}

// The mesh of the scene of argument 1 and the node of argument 2, or no mesh
// when either fails.
struct NavNode {
    SceneNavigationManager* pMesh = nullptr;
    SceneNavigationManager::Node* pNode = nullptr;
    uint32_t iIndex = 0;
};

NavNode NavNodeAt(lua_State* L) {
    NavNode n;
    SceneNavigationManager* mesh = NavSceneMesh(L);
    n.iIndex = H::ReadUnsigned(L, 2);
    n.pNode = mesh ? mesh->GetNode(n.iIndex) : nullptr;
    if (n.pNode) n.pMesh = mesh;
    return n;
}

// The controller's answer for a node found by a search, none giving false.
int NavTarget(lua_State* L, NAVController& controller, uint32_t node) {
    return H::PushBoolean(L, node != SceneNavigationManager::kNone && controller.SetTargetNode(node));
}

int NavPushNode(lua_State* L, uint32_t node) {
    return node == NAVController::kNone ? H::PushNils(L, 1) : H::PushNumber(L, double(node));
}

// The global position of the object of argument 2; false without one.
bool NavReadOtherPosition(lua_State* L, Vector3& out) {
    const Object* other = H::ReadObject(L, 2);
    if (!other) return false;
    const Transform& t = other->GetTransform();
    out = other->GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kParentSpace);
    return true;
}

// A node not below the count is refused here: the controller would take it
// as a node of no cluster and drop its target.
int navigation_setTargetNode(lua_State* L) {
    Object* object = nullptr;
    NAVController* controller = NavController(L, &object);
    const uint32_t node = H::ReadUnsigned(L, 2);
    if (!controller) return H::PushFalse(L);
    const SceneNavigationManager* mesh = NavMeshOf(*object);
    if (mesh && node >= mesh->GetNodeCount()) return H::PushFalse(L);
    return H::PushBoolean(L, controller->SetTargetNode(node));
}

int navigation_setAcceleration(lua_State* L) {
    if (NAVController* controller = NavController(L)) controller->SetAcceleration(H::ReadFloat(L, 2));
    return 0;
}

// max(limit, 0), NaN giving 0.
int navigation_setSpeedLimit(lua_State* L) {
    const float limit = H::ReadFloat(L, 2);
    if (NAVController* controller = NavController(L)) controller->SetSpeedLimit(limit > 0.0f ? limit : 0.0f);
    return 0;
}

int navigation_setHeightOffset(lua_State* L) {
    const float height = H::ReadFloat(L, 2);
    NAVController* controller = NavController(L);
    if (controller && std::isfinite(height)) controller->SetYOffset(height);
    return 0;
}

int navigation_getNode(lua_State* L) {
    const NAVController* controller = NavController(L);
    return controller ? NavPushNode(L, controller->GetCurrentNode()) : H::PushNils(L, 1);
}

int navigation_getTargetNode(lua_State* L) {
    const NAVController* controller = NavController(L);
    return controller ? NavPushNode(L, controller->GetTargetNode()) : H::PushNils(L, 1);
}

int navigation_getTargetNodeDistance(lua_State* L) {
    const NAVController* controller = NavController(L);
    return H::PushNumber(L, controller ? controller->GetTargetDistance() : 0.0f);
}

int navigation_getSpeed(lua_State* L) {
    const NAVController* controller = NavController(L);
    return H::PushNumber(L, controller ? controller->GetSpeed() : 0.0f);
}

int navigation_getVelocity(lua_State* L) {
    const NAVController* controller = NavController(L);
    if (!controller) return H::PushZeros(L, 3);
    const Vector3& v = controller->GetVelocity();
    return H::PushVector(L, v.x, v.y, v.z);
}

// A node of the controller's cluster (of the whole mesh without one).
int navigation_setRandomTargetNode(lua_State* L) {
    Object* object = nullptr;
    NAVController* controller = NavController(L, &object);
    const SceneNavigationManager* mesh = controller ? NavMeshOf(*object) : nullptr;
    if (!mesh) return H::PushFalse(L);
    return NavTarget(L, *controller, mesh->FindRandomNodeInCluster(controller->GetCluster()));
}

int navigation_setNearestTargetNode(lua_State* L) {
    Object* object = nullptr;
    NAVController* controller = NavController(L, &object);
    const SceneNavigationManager* mesh = controller ? NavMeshOf(*object) : nullptr;
    Vector3 point;
    if (!mesh || !NavReadOtherPosition(L, point)) return H::PushFalse(L);
    return NavTarget(L, *controller, mesh->FindNearestNodeInCluster(point, controller->GetCluster()));
}

// Gives the object a controller first when it has none, then stands it on
// the node of the whole mesh nearest to the other object.
int navigation_setNearestNode(lua_State* L) {
    Object* object = H::ReadObject(L, 1);
    const SceneNavigationManager* mesh = object ? NavMeshOf(*object) : nullptr;
    Vector3 point;
    if (!mesh || !NavReadOtherPosition(L, point) || !object->CreateNAVController()) return H::PushFalse(L);
    const uint32_t node = mesh->FindNearestNode(point);
    if (node == SceneNavigationManager::kNone) return H::PushFalse(L);
    object->GetNAVController()->SetCurrentNode(node);
    return H::PushBoolean(L, true);
}

int navigation_setPathMaxLength(lua_State* L) {
    if (NAVController* controller = NavController(L)) controller->SetPathMaxLength(H::ReadFloat(L, 2));
    return 0;
}

// The corners may come in either order on each axis.
int navigation_enableNodesInBox(lua_State* L) {
    SceneNavigationManager* mesh = NavSceneMesh(L);
    Vector3 a, b;
    if (!mesh || !H::ReadFiniteVector(L, 2, a) || !H::ReadFiniteVector(L, 5, b)) return 0;
    const Box box(Vector3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)),
                  Vector3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)));
    mesh->EnableNodesInBox(box, H::ReadBoolean(L, 8));
    return 0;
}

int navigation_enableNode(lua_State* L) {
    const NavNode n = NavNodeAt(L);
    if (!n.pMesh) return 0;
    if (H::ReadBoolean(L, 3))
        n.pNode->iFlags &= uint16_t(~SceneNavigationManager::kNodeDisabled);
    else
        n.pNode->iFlags |= SceneNavigationManager::kNodeDisabled;
    return 0;
}

int navigation_getNodeTranslation(lua_State* L) {
    const NavNode n = NavNodeAt(L);
    if (!n.pMesh) return H::PushNils(L, 3);
    const Vector3& p = n.pNode->vPosition;
    return H::PushVector(L, p.x, p.y, p.z);
}

int navigation_isNodeOnBorder(lua_State* L) {
    const NavNode n = NavNodeAt(L);
    return H::PushBoolean(L, n.pMesh && (n.pNode->iFlags & SceneNavigationManager::kNodeBorder));
}

int navigation_isNodeEnabled(lua_State* L) {
    const NavNode n = NavNodeAt(L);
    return H::PushBoolean(L, n.pMesh && !(n.pNode->iFlags & SceneNavigationManager::kNodeDisabled));
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Navigation::aTheFunctions[] = {
    {"setTargetNode", &navigation_setTargetNode, "bOK", "hObject, hNode", "", 0},
    {"setAcceleration", &navigation_setAcceleration, "", "hObject, nAccel", "", 0},
    {"setSpeedLimit", &navigation_setSpeedLimit, "", "hObject, nLimit", "", 0},
    {"setHeightOffset", &navigation_setHeightOffset, "", "hObject, nHeight", "", 0},
    {"getNode", &navigation_getNode, "hNode", "hObject", "", 0},
    {"getTargetNode", &navigation_getTargetNode, "hNode", "hObject", "", 0},
    {"getTargetNodeDistance", &navigation_getTargetNodeDistance, "nDistance", "hObject", "", 0},
    {"getSpeed", &navigation_getSpeed, "nSpeed", "hObject", "", 0},
    {"getVelocity", &navigation_getVelocity, "vx, vy, vz", "hObject", "", 0},
    {"setRandomTargetNode", &navigation_setRandomTargetNode, "bOK", "hObject", "", 0},
    {"setNearestTargetNode", &navigation_setNearestTargetNode, "bOK", "hObject, hOtherObject", "", 0},
    {"setNearestNode", &navigation_setNearestNode, "bOK", "hObject, hOtherObject", "", 0},
    {"setPathMaxLength", &navigation_setPathMaxLength, "", "hObject, nMaxLength", "", 0},
    {"enableNodesInBox", &navigation_enableNodesInBox, "",
     "hScene, nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ, bEnable", "", 0},
    {"enableNode", &navigation_enableNode, "", "hScene, hNode, bEnable", "", 0},
    {"getNodeTranslation", &navigation_getNodeTranslation, "x, y, z", "hScene, hNode", "", 0},
    {"isNodeOnBorder", &navigation_isNodeOnBorder, "bYes", "hScene, hNode", "", 0},
    {"isNodeEnabled", &navigation_isNodeEnabled, "bYes", "hScene, hNode", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Navigation::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Navigation::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Navigation::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Navigation oAIScriptAPI_Navigation;

}  // namespace EngineCore
}  // namespace Tarvex
