// The "object" package: who an object is, where it hangs in the hierarchy,
// its controllers and AI models, its events, visibility and bounds.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Object.h"

#include <cfloat>
#include <cmath>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

int GetHashCode(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return H::PushNumber(L, object ? double(object->GetID()) : 0.0);
}

// A failed look-up is "no object": two of them are equal.
int IsEqualTo(lua_State* L) { return H::PushBoolean(L, H::ReadObject(L, 1) == H::ReadObject(L, 2)); }

int IsKindOf(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    const uint32_t kind = H::ReadUnsigned(L, 2);
    if (!object) return H::PushFalse(L);
    if (kind == Object::kTypeAll) return H::PushBoolean(L, true);
    if (kind == 0) return H::PushBoolean(L, object->GetType() == 0);
    return H::PushBoolean(L, (object->GetType() & kind) != 0);
}

int HasController(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    static const uint32_t kFlags[] = {
        Object::kFlagHasAIController | Object::kFlagHasAnimController | Object::kFlagHasDynController |
            Object::kFlagHasNavController | Object::kFlagHasSoundController,
        Object::kFlagHasAIController, Object::kFlagHasAnimController, Object::kFlagHasDynController,
        Object::kFlagHasNavController, Object::kFlagHasSoundController};
    const uint32_t kind = H::ReadUnsigned(L, 2);
    return H::PushBoolean(L, object && kind < 6 && (object->GetFlags() & kFlags[kind]) != 0);
}

// An object in no scene still gets a scene handle, one that names nothing.
int GetScene(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    if (!object) return H::PushNils(L, 1);
    if (object->GetScene()) return H::PushScene(L, object->GetScene());
    AIStack* stack = H::GetAIStack();
    const uint32_t key = stack ? stack->CreateTemporaryHandle(AIStack::kHandleScene, nullptr) : AIStack::kInvalidHandle;
    if (key == AIStack::kInvalidHandle) return H::PushNils(L, 1);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(key)));
    return 1;
}

int GetParent(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return H::PushObject(L, object ? object->GetParent() : nullptr);
}

// Detaches the object from its parent (which loses its group block with its
// last member), then hangs it under the new parent, which gains one. The
// object itself as new parent changes nothing: it would hang under itself.
int SetParent(lua_State* L) {
    Object* object = H::ReadObject(L, 1);
    Object* parent = H::ReadObject(L, 2);
    const bool keep = H::ReadBoolean(L, 3);
    if (!object || parent == object) return 0;
    object->AddRef();  // the parent link may hold its only reference
    if (Object* old = object->GetParent()) {
        old->AddRef();
        if (ObjectGroupAttributes* group = old->GetGroupAttributes()) {
            group->RemoveSubObject(object, keep);
            if (group->GetSubObjectCount() == 0) old->DestroyAttributes(Object::kTypeGroup);
        }
        old->Release();
    }
    if (parent) {
        if (!(parent->GetType() & Object::kTypeGroup)) parent->CreateAttributes(Object::kTypeGroup);
        if (ObjectGroupAttributes* group = parent->GetGroupAttributes()) group->AddSubObject(object, keep);
    }
    object->Release();
    return 0;
}

int GetModelName(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    const ObjectModel* model = object ? object->GetModel() : nullptr;
    return model ? H::PushString(L, model->GetName()) : H::PushEmptyText(L);
}

int EnableDistanceClipping(lua_State* L) {
    if (Object* object = H::ReadObject(L, 1)) {
        const uint32_t flags = object->GetFlags();
        object->SetFlags(H::ReadBoolean(L, 2) ? flags | Object::kFlagDistanceClipping
                                              : flags & ~uint32_t(Object::kFlagDistanceClipping));
    }
    return 0;
}

int SetDistanceClippingThresholds(lua_State* L) {
    if (Object* object = H::ReadObject(L, 1)) {
        object->fClippingInDistance = H::ReadFloat(L, 2);
        object->fClippingOutDistance = H::ReadFloat(L, 3);
    }
    return 0;
}

int SetDistanceClippingFadeTime(lua_State* L) {
    if (Object* object = H::ReadObject(L, 1)) object->fClippingFadeTime = H::ReadFloat(L, 2);
    return 0;
}

int SendEvent(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    H::SendEvent(L, 3, H::kEventStyleObjectSend, object, H::ReadText(L, 2), MessageManager::kAIMessageTypeObjectEvent);
    return 0;
}

int PostEvent(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    H::PostEvent(L, 4, H::kEventStyleObjectPost, object, H::ReadText(L, 3), MessageManager::kAIMessageTypeObjectEvent,
                 H::ReadFloat(L, 2));
    return 0;
}

int IsActive(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return H::PushBoolean(L, object && (object->GetRuntimeState() & Object::kStateActive));
}

int SetVisible(lua_State* L) {
    if (Object* object = H::ReadObject(L, 1)) {
        const uint32_t flags = object->GetFlags();
        object->SetFlags(H::ReadBoolean(L, 2) ? flags | Object::kFlagVisible : flags & ~uint32_t(Object::kFlagVisible));
    }
    return 0;
}

int IsVisible(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return H::PushBoolean(L, object && object->IsVisible());
}

Vector3 GlobalTranslation(const Object& object) {
    const Transform& t = object.GetTransform();
    return object.GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kParentSpace);
}

int GetDistanceToObject(lua_State* L) {
    const Object* a = H::ReadObject(L, 1);
    const Object* b = H::ReadObject(L, 2);
    if (!a || !b) return H::PushNils(L, 1);
    const Vector3 d = GlobalTranslation(*a) - GlobalTranslation(*b);
    return H::PushNumber(L, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
}

// The object with its bounds current, or null.
Object* WithCurrentBounds(lua_State* L) {
    Object* object = H::ReadObject(L, 1);
    if (object && !object->IsUpToDate(true)) object->Update(false);
    return object;
}

int GetBoundingSphereRadius(lua_State* L) {
    const Object* object = WithCurrentBounds(L);
    // Half the radius: what scripts have always been given.
    return H::PushNumber(L, object ? object->GetBoundingSphere().fRadius * 0.5f : 0.0f);
}

int GetBoundingSphereCenter(lua_State* L) {
    const Object* object = WithCurrentBounds(L);
    if (!object) return H::PushVector(L, FLT_MAX, FLT_MAX, FLT_MAX);
    const Vector3& c = object->GetBoundingSphere().vCenter;
    return H::PushVector(L, c.x, c.y, c.z);
}

int GetBoundingBoxMin(lua_State* L) {
    const Object* object = WithCurrentBounds(L);
    if (!object) return H::PushVector(L, FLT_MAX, FLT_MAX, FLT_MAX);
    const Vector3& v = object->GetBoundingBox().vMin;
    return H::PushVector(L, v.x, v.y, v.z);
}

int GetBoundingBoxMax(lua_State* L) {
    const Object* object = WithCurrentBounds(L);
    if (!object) return H::PushVector(L, FLT_MIN, FLT_MIN, FLT_MIN);
    const Vector3& v = object->GetBoundingBox().vMax;
    return H::PushVector(L, v.x, v.y, v.z);
}

// The model is looked up in the folder of the model whose script asks.
int AddAIModel(lua_State* L) {
    Object* object = H::ReadObject(L, 1);
    if (!object || (!object->GetAIController() && !object->CreateAIController())) return H::PushFalse(L);
    String name;
    H::MakeModelRelativeName(H::ReadText(L, 2), name);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource* resource = factory ? factory->GetResource(Resource::kTypeAIModel, name) : nullptr;
    AIModel* model = dynamic_cast<AIModel*>(resource);
    if (model) object->GetAIController()->AddAIInstance(model);
    if (resource) resource->Release();
    return H::PushBoolean(L, model != nullptr);
}

// The controller's first instance whose model's full (or short) name is `name`.
int FindInstance(const AIController* controller, const char* name, bool fullName) {
    if (!controller) return -1;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
        const AIModel* model = controller->GetAIInstanceAt(i)->GetModel();
        if (model && (fullName ? model->GetName() : model->GetLuaName()) == name) return int(i);
    }
    return -1;
}

AIController* Controller(const Object* object) { return object ? object->GetAIController() : nullptr; }

int RemoveAIModel(lua_State* L) {
    AIController* controller = Controller(H::ReadObject(L, 1));
    const int index = FindInstance(controller, H::ReadText(L, 2), true);
    if (index >= 0) controller->RemoveAIInstanceAt(uint32_t(index));
    return 0;
}

int GetAIModelCount(lua_State* L) {
    const AIController* controller = Controller(H::ReadObject(L, 1));
    return H::PushNumber(L, controller ? double(controller->GetAIInstanceCount()) : 0.0);
}

int GetAIModelNameAt(lua_State* L) {
    const AIController* controller = Controller(H::ReadObject(L, 1));
    const AIInstance* instance = controller ? controller->GetAIInstanceAt(H::ReadUnsigned(L, 2)) : nullptr;
    const AIModel* model = instance ? instance->GetModel() : nullptr;
    return model ? H::PushString(L, model->GetName()) : H::PushEmptyText(L);
}

int HasAIModel(lua_State* L) {
    return H::PushBoolean(L, FindInstance(Controller(H::ReadObject(L, 1)), H::ReadText(L, 2), false) >= 0);
}

int GetAIVariable(lua_State* L) {
    AIController* controller = Controller(H::ReadObject(L, 1));
    const int index = FindInstance(controller, H::ReadText(L, 2), false);
    AIInstance* instance = index >= 0 ? controller->GetAIInstanceAt(uint32_t(index)) : nullptr;
    AIVariable* value = instance ? instance->GetVariable(H::ReadText(L, 3)) : nullptr;
    return value ? H::PushVariable(L, *value) : H::PushNils(L, 1);
}

}  // namespace

// The transform rows (translation, rotation, scale, axes, looking at a point,
// spaces) live in AIScriptAPI_ObjectTransform.cpp.
const ScriptAPIFunction AIScriptAPI_Object::aTheFunctions[] = {
    {"getHashCode", &GetHashCode, "nHashCode", "hObject", "", 0},
    {"isEqualTo", &IsEqualTo, "bYes", "hObject, hOtherObject", "", 0},
    {"isKindOf", &IsKindOf, "bYes", "hObject, kType", "", 0},
    {"hasController", &HasController, "bYes", "hObject, kControllerType", "", 0},
    {"getScene", &GetScene, "hScene", "hObject", "", 0},
    {"getParent", &GetParent, "hObject", "hObject", "", 0},
    {"setParent", &SetParent, "", "hObject, hParent, bKeepGlobalTransform", "", 0},
    {"getModelName", &GetModelName, "sName", "hObject", "", 0},
    {"enableDistanceClipping", &EnableDistanceClipping, "", "hObject, bEnable", "", 0},
    {"setDistanceClippingThresholds", &SetDistanceClippingThresholds, "", "hObject, nInDistance, nOutDistance", "",
     0},
    {"setDistanceClippingFadeTime", &SetDistanceClippingFadeTime, "", "hObject, nTime", "", 0},
    {"sendEvent", &SendEvent, "", "hObject, sAIModelName, sEventName, ...", "", 0},
    {"postEvent", &PostEvent, "", "hObject, nDelay, sAIModelName, sEventName, ...", "", 0},
    {"getTranslation", &GetTranslation, "x, y, z", "hObject, kSpace", "", 0},
    {"getRotation", &GetRotation, "x, y, z", "hObject, kSpace", "", 0},
    {"getScale", &GetScale, "x, y, z", "hObject", "", 0},
    {"getDirection", &GetDirection, "x, y, z", "hObject, kSpace", "", 0},
    {"getXAxis", &GetXAxis, "x, y, z", "hObject, kSpace", "", 0},
    {"getYAxis", &GetYAxis, "x, y, z", "hObject, kSpace", "", 0},
    {"getZAxis", &GetZAxis, "x, y, z", "hObject, kSpace", "", 0},
    {"resetTranslation", &ResetTranslation, "", "hObject, kSpace", "", 0},
    {"matchTranslation", &MatchTranslation, "", "hObject, hOtherObject, kSpace", "", 0},
    {"setTranslation", &SetTranslation, "", "hObject, nTx, nTy, nTz, kSpace", "", 0},
    {"translate", &Translate, "", "hObject, nTx, nTy, nTz, kSpace", "", 0},
    {"translateTo", &TranslateTo, "", "hObject, nTx, nTy, nTz, kSpace, nFactor", "", 0},
    {"resetRotation", &ResetRotation, "", "hObject, kSpace", "", 0},
    {"matchRotation", &MatchRotation, "", "hObject, hOtherObject, kSpace", "", 0},
    {"setRotation", &SetRotation, "", "hObject, nRx, nRy, nRz, kSpace", "", 0},
    {"setRotationYPR", &SetRotationYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace", "", 0},
    {"rotate", &Rotate, "", "hObject, nRx, nRy, nRz, kSpace", "", 0},
    {"rotateYPR", &RotateYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace", "", 0},
    {"rotateTo", &RotateTo, "", "hObject, nRx, nRy, nRz, kSpace, nFactor", "", 0},
    {"rotateToYPR", &RotateToYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace, nFactor", "", 0},
    {"rotateAround", &RotateAround, "", "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace", "", 0},
    {"rotateAroundTo", &RotateAround, "", "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace, nFactor", "", 1},
    {"lookAt", &LookAt, "", "hObject, nPx, nPy, nPz, kSpace, nFactor", "", 0},
    {"lookAtWithUp", &LookAtWithUp, "", "hObject, nPx, nPy, nPz, nUx, nUy, nUz, kSpace, nFactor", "", 0},
    {"setUniformScale", &SetUniformScale, "", "hObject, nScale", "", 0},
    {"setScale", &SetScale, "", "hObject, nSx, nSy, nSz", "", 0},
    {"isActive", &IsActive, "bActive", "hObject", "", 0},
    {"setVisible", &SetVisible, "", "hObject, bVisible", "", 0},
    {"isVisible", &IsVisible, "bVisible", "hObject", "", 0},
    {"getDistanceToObject", &GetDistanceToObject, "nDistance", "hObject, hOtherObject", "", 0},
    {"getBoundingSphereRadius", &GetBoundingSphereRadius, "nRadius", "hObject", "", 0},
    {"getBoundingSphereCenter", &GetBoundingSphereCenter, "x, y, z", "hObject", "", 0},
    {"getBoundingBoxMin", &GetBoundingBoxMin, "x, y, z", "hObject", "", 0},
    {"getBoundingBoxMax", &GetBoundingBoxMax, "x, y, z", "hObject", "", 0},
    {"addAIModel", &AddAIModel, "bOK", "hObject, sAIModel", "", 0},
    {"removeAIModel", &RemoveAIModel, "", "hObject, sAIModel", "", 0},
    {"getAIModelCount", &GetAIModelCount, "nCount", "hObject", "", 0},
    {"getAIModelNameAt", &GetAIModelNameAt, "sName", "hObject, nIndex", "", 0},
    {"hasAIModel", &HasAIModel, "bYes", "hObject, sAIModel", "", 0},
    {"getAIVariable", &GetAIVariable, "vValue", "hObject, sAIModel, sVariable", "", 0},
    {"transformVector", &TransformVector, "x, y, z", "hObject, nVx, nVy, nVz, kSrcSpace, kDstSpace", "", 0},
    {"transformPoint", &TransformPoint, "x, y, z", "hObject, nPx, nPy, nPz, kSrcSpace, kDstSpace", "", 0},
    {"interpolateTranslation", &InterpolateTranslation, "", "", "", 1},
    {"interpolateRotation", &InterpolateRotation, "", "", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Object::aTheConstants[] = {
    {"kGlobalSpace", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kParentSpace", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kLocalSpace", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kTypeDummy", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kTypeCamera", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kTypeGroup", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kTypeLight", ScriptAPIConstant::kKindNumber, {4.0f}, 0},
    {"kTypeSfx", ScriptAPIConstant::kKindNumber, {8.0f}, 0},
    {"kTypeShape", ScriptAPIConstant::kKindNumber, {16.0f}, 0},
    {"kTypeSensor", ScriptAPIConstant::kKindNumber, {32.0f}, 0},
    {"kTypeOccluder", ScriptAPIConstant::kKindNumber, {64.0f}, 0},
    {"kTypeCollider", ScriptAPIConstant::kKindNumber, {128.0f}, 0},
    {"kTypeReflector", ScriptAPIConstant::kKindNumber, {256.0f}, 0},
    {"kControllerTypeAny", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kControllerTypeAI", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kControllerTypeAnimation", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kControllerTypeDynamics", ScriptAPIConstant::kKindNumber, {3.0f}, 0},
    {"kControllerTypeNavigation", ScriptAPIConstant::kKindNumber, {4.0f}, 0},
    {"kControllerTypeSound", ScriptAPIConstant::kKindNumber, {5.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Object::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Object::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Object oAIScriptAPI_Object;

}  // namespace EngineCore
}  // namespace Tarvex
