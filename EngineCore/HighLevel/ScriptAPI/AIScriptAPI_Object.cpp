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

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// Each function here is one script call: it turns its first argument into an object, does its work
// on that object or its AI controller, and pushes the result. A handle that names no object raises
// no error in this code; the call does nothing or answers a neutral value such as false, 0, nil or
// empty text. Bounds calls share a helper that updates the object first, and the AI model calls
// share one search by name through the controller's instances. Changing the parent is the delicate
// part, because links hold references and group blocks come and go with their members. The tables
// at the end publish these functions, together with the transform functions, under their script
// names.
int object_getHashCode(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return H::PushNumber(L, object ? double(object->GetID()) : 0.0);
}

// A failed look-up is "no object": two of them are equal.
int object_isEqualTo(lua_State* L) { return H::PushBoolean(L, H::ReadObject(L, 1) == H::ReadObject(L, 2)); }

// The type is a set of bits, so one object can be of several kinds and a script may ask for
// several at once. An object of type 18 (group 2 + shape 16) is a kTypeShape, since 18 & 16 is 16,
// and it also answers true to 6 (group or light), since 18 & 6 is 2.
int object_isKindOf(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    const uint32_t kind = H::ReadUnsigned(L, 2);
    if (!object) return H::PushFalse(L);
    // Tested before the mask, because an object of type 0 would fail any AND, yet it has to count
    // as "all".
    if (kind == Object::kTypeAll) return H::PushBoolean(L, true);
    // A dummy is the absence of every type bit. An AND with 0 could never be true, so this case
    // needs its own comparison.
    if (kind == 0) return H::PushBoolean(L, object->GetType() == 0);
    return H::PushBoolean(L, (object->GetType() & kind) != 0);
}

int object_hasController(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    // Indexed by the kControllerType constants: 0 is any controller, 1 AI, 2 animation, 3
    // dynamics, 4 navigation, 5 sound. The order here and the constants must change together.
    static const uint32_t kFlags[] = {Object::kFlagHasAIController | Object::kFlagHasAnimController |
                                          Object::kFlagHasDynController | Object::kFlagHasNavController |
                                          Object::kFlagHasSoundController,
                                      Object::kFlagHasAIController,
                                      Object::kFlagHasAnimController,
                                      Object::kFlagHasDynController,
                                      Object::kFlagHasNavController,
                                      Object::kFlagHasSoundController};
    const uint32_t kind = H::ReadUnsigned(L, 2);
    // The limit of 6 is the length of kFlags and must grow with it. It is tested before the table
    // is read, so a larger number answers false instead of reading past the end.
    return H::PushBoolean(L, object && kind < 6 && (object->GetFlags() & kFlags[kind]) != 0);
}

// An object in no scene still gets a scene handle, one that names nothing.
int object_getScene(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    if (!object) return H::PushNils(L, 1);
    // Only an object without a scene goes on to the code below, which makes the empty handle by
    // hand.
    if (object->GetScene()) return H::PushScene(L, object->GetScene());
    AIStack* stack = H::GetAIStack();
    // A missing stack and a handle that could not be made both end up as kInvalidHandle, so the
    // single test below covers the two and answers nil.
    const uint32_t key = stack ? stack->CreateTemporaryHandle(AIStack::kHandleScene, nullptr) : AIStack::kInvalidHandle;
    if (key == AIStack::kInvalidHandle) return H::PushNils(L, 1);
    // Scripts hold the handle key itself as light userdata; the step through uintptr_t widens the
    // 32-bit key to pointer size.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(key)));
    return 1;
}

int object_getParent(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return H::PushObject(L, object ? object->GetParent() : nullptr);
}

// Detaches the object from its parent (which loses its group block with its
// last member), then hangs it under the new parent, which gains one. The
// object itself as new parent changes nothing: it would hang under itself.
int object_setParent(lua_State* L) {
    Object* object = H::ReadObject(L, 1);
    // A nil parent, or a handle that names nothing, gives null. The object is then only detached
    // and ends up without a parent.
    Object* parent = H::ReadObject(L, 2);
    // The same choice is passed to both the removal and the adding, so the two halves of the move
    // treat the object's transform alike.
    const bool keep = H::ReadBoolean(L, 3);
    if (!object || parent == object) return 0;
    object->AddRef();  // the parent link may hold its only reference
    if (Object* old = object->GetParent()) {
        // The old parent is still used after the object has left it, for the count and for
        // destroying its group block, so it is held until both are done.
        old->AddRef();
        if (ObjectGroupAttributes* group = old->GetGroupAttributes()) {
            group->RemoveSubObject(object, keep);
            // The count is read after the removal, so it is 0 exactly when the object was the last
            // member. The group pointer must not be used after this line.
            if (group->GetSubObjectCount() == 0) old->DestroyAttributes(Object::kTypeGroup);
        }
        old->Release();
    }
    if (parent) {
        // The type is read only now, after the detach. If the old and new parent are the same
        // object and this was its only child, the block was destroyed just above and has to be
        // made again. A parent that is already a group keeps its block and its other members.
        if (!(parent->GetType() & Object::kTypeGroup)) parent->CreateAttributes(Object::kTypeGroup);
        if (ObjectGroupAttributes* group = parent->GetGroupAttributes()) group->AddSubObject(object, keep);
    }
    // Gives back the reference taken at the start. From here on the object lives by its other
    // references, so it must not be touched after this.
    object->Release();
    return 0;
}

int object_getModelName(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    const ObjectModel* model = object ? object->GetModel() : nullptr;
    // Empty text stands both for a failed look-up and for an object that was made from no model.
    return model ? H::PushString(L, model->GetName()) : H::PushEmptyText(L);
}

int object_enableDistanceClipping(lua_State* L) {
    if (Object* object = H::ReadObject(L, 1)) {
        const uint32_t flags = object->GetFlags();
        // SetFlags replaces the whole word, so the new value is built from the current one and
        // only this bit differs. With flags 5 and a bit of 4, for example, enabling keeps 5 and
        // disabling leaves 1.
        object->SetFlags(H::ReadBoolean(L, 2) ? flags | Object::kFlagDistanceClipping
                                              : flags & ~uint32_t(Object::kFlagDistanceClipping));
    }
    return 0;
}

// Writes both distances straight into the object's fields. It does not switch clipping on; that is
// the separate flag set by enableDistanceClipping.
int object_setDistanceClippingThresholds(lua_State* L) {
    if (Object* object = H::ReadObject(L, 1)) {
        object->fClippingInDistance = H::ReadFloat(L, 2);
        object->fClippingOutDistance = H::ReadFloat(L, 3);
    }
    return 0;
}

int object_setDistanceClippingFadeTime(lua_State* L) {
    if (Object* object = H::ReadObject(L, 1)) object->fClippingFadeTime = H::ReadFloat(L, 2);
    return 0;
}

int object_sendEvent(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    // The 3 is the argument that holds the event name; the event's own arguments follow it. The
    // object is passed on even when it is null, so a failed look-up is left to SendEvent.
    H::SendEvent(L, 3, H::kEventStyleObjectSend, object, H::ReadText(L, 2), MessageManager::kAIMessageTypeObjectEvent);
    return 0;
}

int object_postEvent(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    // The delay takes argument 2, which moves the model name to 3 and the event name to 4, one
    // further than in sendEvent.
    H::PostEvent(L, 4, H::kEventStyleObjectPost, object, H::ReadText(L, 3), MessageManager::kAIMessageTypeObjectEvent,
                 H::ReadFloat(L, 2));
    return 0;
}

int object_isActive(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    // Activity is kept in the runtime state, a different word from the flags that the visibility
    // and clipping calls change.
    return H::PushBoolean(L, object && (object->GetRuntimeState() & Object::kStateActive));
}

// Changes the object's own visibility bit and leaves its other flags alone. isVisible does not
// test this bit itself but asks the object through IsVisible().
int object_setVisible(lua_State* L) {
    if (Object* object = H::ReadObject(L, 1)) {
        const uint32_t flags = object->GetFlags();
        object->SetFlags(H::ReadBoolean(L, 2) ? flags | Object::kFlagVisible : flags & ~uint32_t(Object::kFlagVisible));
    }
    return 0;
}

int object_isVisible(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return H::PushBoolean(L, object && object->IsVisible());
}

// Without a parent, the parent space is the global space, so the stored translation is already the
// answer and the computation through the parents is skipped.
Vector3 ObjectGlobalTranslation(const Object& object) {
    const Transform& t = object.GetTransform();
    return object.GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kParentSpace);
}

int object_getDistanceToObject(lua_State* L) {
    const Object* a = H::ReadObject(L, 1);
    const Object* b = H::ReadObject(L, 2);
    // Nil rather than 0, because 0 is a real distance: that of two objects at the same place.
    if (!a || !b) return H::PushNils(L, 1);
    // Both positions are global, so the objects may hang under different parents. Positions (1, 2,
    // 3) and (4, 6, 3) differ by (-3, -4, 0), and the distance is the root of 9 + 16, which is 5.
    const Vector3 d = ObjectGlobalTranslation(*a) - ObjectGlobalTranslation(*b);
    return H::PushNumber(L, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
}

// The object with its bounds current, or null.
Object* ObjectWithCurrentBounds(lua_State* L) {
    Object* object = H::ReadObject(L, 1);
    // A script may move an object and ask for its bounds right after, before the engine's own
    // update. Without this step it would read the bounds from before the move. An object that is
    // already current skips the cost.
    if (object && !object->IsUpToDate(true)) object->Update(false);
    return object;
}

// A sphere of radius 3 answers 1.5. A script that wants the real extent around
// getBoundingSphereCenter has to double the number. A failed look-up answers 0.
int object_getBoundingSphereRadius(lua_State* L) {
    const Object* object = ObjectWithCurrentBounds(L);
    // Half the radius: what scripts have always been given.
    return H::PushNumber(L, object ? object->GetBoundingSphere().fRadius * 0.5f : 0.0f);
}

int object_getBoundingSphereCenter(lua_State* L) {
    const Object* object = ObjectWithCurrentBounds(L);
    // FLT_MAX in all three components marks a failed look-up, since (0, 0, 0) would be a perfectly
    // good centre. getBoundingBoxMin answers the same way.
    if (!object) return H::PushVector(L, FLT_MAX, FLT_MAX, FLT_MAX);
    const Vector3& c = object->GetBoundingSphere().vCenter;
    return H::PushVector(L, c.x, c.y, c.z);
}

int object_getBoundingBoxMin(lua_State* L) {
    const Object* object = ObjectWithCurrentBounds(L);
    if (!object) return H::PushVector(L, FLT_MAX, FLT_MAX, FLT_MAX);
    const Vector3& v = object->GetBoundingBox().vMin;
    return H::PushVector(L, v.x, v.y, v.z);
}

int object_getBoundingBoxMax(lua_State* L) {
    const Object* object = ObjectWithCurrentBounds(L);
    if (!object) return H::PushVector(L, FLT_MIN, FLT_MIN, FLT_MIN);
    const Vector3& v = object->GetBoundingBox().vMax;
    return H::PushVector(L, v.x, v.y, v.z);
}

// The model is looked up in the folder of the model whose script asks.
int object_addAIModel(lua_State* L) {
    Object* object = H::ReadObject(L, 1);
    // A controller is created only when the object has none, and a failure to create one ends the
    // call with false. A new controller stays on the object even if the model is not found below.
    if (!object || (!object->GetAIController() && !object->CreateAIController())) return H::PushFalse(L);
    Resource* resource = H::GetModelResource(L, 2, Resource::kTypeAIModel);
    // The cast gives null both for no resource and for a resource of another class, so the
    // following lines need only one test.
    AIModel* model = dynamic_cast<AIModel*>(resource);
    if (model) object->GetAIController()->AddAIInstance(model);
    // The look-up hands over a reference, which is given back here whether or not the cast worked.
    // It comes after AddAIInstance, so the model is sure to be alive while the instance is made.
    if (resource) resource->Release();
    // Only compares the pointer, which is allowed after the release. True means that the model was
    // found; what AddAIInstance answered is not looked at.
    return H::PushBoolean(L, model != nullptr);
}

// The controller's first instance whose model's full (or short) name is `name`.
int ObjectFindInstance(const AIController* controller, const char* name, bool fullName) {
    // With -1 for a missing controller, callers need to test only the index: 0 or more also proves
    // that the controller exists.
    if (!controller) return -1;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
        const AIModel* model = controller->GetAIInstanceAt(i)->GetModel();
        // An instance without a model is passed over. The search stops at the first match, so of
        // several instances with the same name the one with the lowest index wins.
        if (model && (fullName ? model->GetName() : model->GetLuaName()) == name) return int(i);
    }
    return -1;
}

// Lets null through, so a failed look-up and an object without AI look the same to the callers.
AIController* ObjectAIController(const Object* object) { return object ? object->GetAIController() : nullptr; }

int object_removeAIModel(lua_State* L) {
    AIController* controller = ObjectAIController(H::ReadObject(L, 1));
    // Removal compares the full model name, the one getAIModelNameAt answers, whereas hasAIModel
    // and getAIVariable compare the short Lua name. A name that one of them accepts may therefore
    // not be found by the other.
    const int index = ObjectFindInstance(controller, H::ReadText(L, 2), true);
    // Takes away one instance per call; a second instance with the same name would stay.
    if (index >= 0) controller->RemoveAIInstanceAt(uint32_t(index));
    return 0;
}

int object_getAIModelCount(lua_State* L) {
    const AIController* controller = ObjectAIController(H::ReadObject(L, 1));
    return H::PushNumber(L, controller ? double(controller->GetAIInstanceCount()) : 0.0);
}

int object_getAIModelNameAt(lua_State* L) {
    const AIController* controller = ObjectAIController(H::ReadObject(L, 1));
    // The index counts from 0, like the loop in ObjectFindInstance. A null instance, or one
    // without a model, leads to empty text.
    const AIInstance* instance = controller ? controller->GetAIInstanceAt(H::ReadUnsigned(L, 2)) : nullptr;
    const AIModel* model = instance ? instance->GetModel() : nullptr;
    return model ? H::PushString(L, model->GetName()) : H::PushEmptyText(L);
}

int object_hasAIModel(lua_State* L) {
    // Any index from 0 up means found, so the comparison must be >= 0: the first instance has
    // index 0.
    return H::PushBoolean(L,
                          ObjectFindInstance(ObjectAIController(H::ReadObject(L, 1)), H::ReadText(L, 2), false) >= 0);
}

int object_getAIVariable(lua_State* L) {
    AIController* controller = ObjectAIController(H::ReadObject(L, 1));
    // The model is found by its short name first, and the variable is then looked up in that one
    // instance only. Another instance with the same name is not tried if the variable is missing.
    const int index = ObjectFindInstance(controller, H::ReadText(L, 2), false);
    AIInstance* instance = index >= 0 ? controller->GetAIInstanceAt(uint32_t(index)) : nullptr;
    AIVariable* value = instance ? instance->GetVariable(H::ReadText(L, 3)) : nullptr;
    // Nil covers a missing object, controller, model and variable alike, so a script cannot tell
    // from it which one failed.
    return value ? H::PushVariable(L, *value) : H::PushNils(L, 1);
}

}  // namespace

// The transform rows (translation, rotation, scale, axes, looking at a point,
// spaces) are defined in AIScriptAPI_Object_Transform.cpp.
const ScriptAPIFunction AIScriptAPI_Object::aTheFunctions[] = {
    {"getHashCode", &object_getHashCode, "nHashCode", "hObject", "", 0},
    {"isEqualTo", &object_isEqualTo, "bYes", "hObject, hOtherObject", "", 0},
    {"isKindOf", &object_isKindOf, "bYes", "hObject, kType", "", 0},
    {"hasController", &object_hasController, "bYes", "hObject, kControllerType", "", 0},
    {"getScene", &object_getScene, "hScene", "hObject", "", 0},
    {"getParent", &object_getParent, "hObject", "hObject", "", 0},
    {"setParent", &object_setParent, "", "hObject, hParent, bKeepGlobalTransform", "", 0},
    {"getModelName", &object_getModelName, "sName", "hObject", "", 0},
    {"enableDistanceClipping", &object_enableDistanceClipping, "", "hObject, bEnable", "", 0},
    {"setDistanceClippingThresholds", &object_setDistanceClippingThresholds, "", "hObject, nInDistance, nOutDistance", "",
     0},
    {"setDistanceClippingFadeTime", &object_setDistanceClippingFadeTime, "", "hObject, nTime", "", 0},
    {"sendEvent", &object_sendEvent, "", "hObject, sAIModelName, sEventName, ...", "", 0},
    {"postEvent", &object_postEvent, "", "hObject, nDelay, sAIModelName, sEventName, ...", "", 0},
    {"getTranslation", &object_getTranslation, "x, y, z", "hObject, kSpace", "", 0},
    {"getRotation", &object_getRotation, "x, y, z", "hObject, kSpace", "", 0},
    {"getScale", &object_getScale, "x, y, z", "hObject", "", 0},
    {"getDirection", &object_getDirection, "x, y, z", "hObject, kSpace", "", 0},
    {"getXAxis", &object_getXAxis, "x, y, z", "hObject, kSpace", "", 0},
    {"getYAxis", &object_getYAxis, "x, y, z", "hObject, kSpace", "", 0},
    {"getZAxis", &object_getZAxis, "x, y, z", "hObject, kSpace", "", 0},
    {"resetTranslation", &object_resetTranslation, "", "hObject, kSpace", "", 0},
    {"matchTranslation", &object_matchTranslation, "", "hObject, hOtherObject, kSpace", "", 0},
    {"setTranslation", &object_setTranslation, "", "hObject, nTx, nTy, nTz, kSpace", "", 0},
    {"translate", &object_translate, "", "hObject, nTx, nTy, nTz, kSpace", "", 0},
    {"translateTo", &object_translateTo, "", "hObject, nTx, nTy, nTz, kSpace, nFactor", "", 0},
    {"resetRotation", &object_resetRotation, "", "hObject, kSpace", "", 0},
    {"matchRotation", &object_matchRotation, "", "hObject, hOtherObject, kSpace", "", 0},
    {"setRotation", &object_setRotation, "", "hObject, nRx, nRy, nRz, kSpace", "", 0},
    {"setRotationYPR", &object_setRotationYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace", "", 0},
    {"rotate", &object_rotate, "", "hObject, nRx, nRy, nRz, kSpace", "", 0},
    {"rotateYPR", &object_rotateYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace", "", 0},
    {"rotateTo", &object_rotateTo, "", "hObject, nRx, nRy, nRz, kSpace, nFactor", "", 0},
    {"rotateToYPR", &object_rotateToYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace, nFactor", "", 0},
    {"rotateAround", &object_rotateAround, "", "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace", "", 0},
    {"rotateAroundTo", &object_rotateAround, "", "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace, nFactor", "", 1},
    {"lookAt", &object_lookAt, "", "hObject, nPx, nPy, nPz, kSpace, nFactor", "", 0},
    {"lookAtWithUp", &object_lookAtWithUp, "", "hObject, nPx, nPy, nPz, nUx, nUy, nUz, kSpace, nFactor", "", 0},
    {"setUniformScale", &object_setUniformScale, "", "hObject, nScale", "", 0},
    {"setScale", &object_setScale, "", "hObject, nSx, nSy, nSz", "", 0},
    {"isActive", &object_isActive, "bActive", "hObject", "", 0},
    {"setVisible", &object_setVisible, "", "hObject, bVisible", "", 0},
    {"isVisible", &object_isVisible, "bVisible", "hObject", "", 0},
    {"getDistanceToObject", &object_getDistanceToObject, "nDistance", "hObject, hOtherObject", "", 0},
    {"getBoundingSphereRadius", &object_getBoundingSphereRadius, "nRadius", "hObject", "", 0},
    {"getBoundingSphereCenter", &object_getBoundingSphereCenter, "x, y, z", "hObject", "", 0},
    {"getBoundingBoxMin", &object_getBoundingBoxMin, "x, y, z", "hObject", "", 0},
    {"getBoundingBoxMax", &object_getBoundingBoxMax, "x, y, z", "hObject", "", 0},
    {"addAIModel", &object_addAIModel, "bOK", "hObject, sAIModel", "", 0},
    {"removeAIModel", &object_removeAIModel, "", "hObject, sAIModel", "", 0},
    {"getAIModelCount", &object_getAIModelCount, "nCount", "hObject", "", 0},
    {"getAIModelNameAt", &object_getAIModelNameAt, "sName", "hObject, nIndex", "", 0},
    {"hasAIModel", &object_hasAIModel, "bYes", "hObject, sAIModel", "", 0},
    {"getAIVariable", &object_getAIVariable, "vValue", "hObject, sAIModel, sVariable", "", 0},
    {"transformVector", &object_transformVector, "x, y, z", "hObject, nVx, nVy, nVz, kSrcSpace, kDstSpace", "", 0},
    {"transformPoint", &object_transformPoint, "x, y, z", "hObject, nPx, nPy, nPz, kSrcSpace, kDstSpace", "", 0},
    {"interpolateTranslation", &object_interpolateTranslation, "", "", "", 1},
    {"interpolateRotation", &object_interpolateRotation, "", "", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The three groups of numbers are used differently. Spaces are converted directly to the engine's
// Space values, so they must match them. Types are bits tested against the object's type and may
// be added together, as in camera 1 + light 4 = 5. Controller types are positions in the kFlags
// table of object_hasController and must not be added: 1 + 2 would ask for dynamics, not for AI
// and animation.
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

// Counted from the array itself, so a new row needs no change here as long as it stands before the
// closing row. GetFunctionAt does not check its index, so callers must stay below this count.
uint32_t AIScriptAPI_Object::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

// The closing row is left out here too; it has a null name and is no constant.
uint32_t AIScriptAPI_Object::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Object oAIScriptAPI_Object;

}  // namespace EngineCore
}  // namespace Tarvex
