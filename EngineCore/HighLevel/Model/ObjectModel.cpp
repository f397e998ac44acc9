/*
 * Handles the life of a model and of the default object it owns. The object is made on demand by
 * the object factory and linked back to the model, and it is unlinked and released when the model
 * goes. Updates and copies write onto an existing default object and fail without one. The
 * searches are passed on to that object.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Tarvex {
namespace EngineCore {

ObjectModel::ObjectModel() : iHeaderKind(uint8_t(Kernel::GetInstance()->GetResourceHeaderKind())) {}

ObjectModel::~ObjectModel() { DestroyDefaultObject(); }

ObjectModelFactory* ObjectModel::GetFactory() { return ObjectModelFactory::GetKernelFactory(); }

void ObjectModel::Release() {
    // A call at count 0 does nothing, so the count cannot wrap around; otherwise only the step
    // from 1 to 0 goes further.
    if (iRefCount == 0 || --iRefCount != 0) return;
    // Unlisted before it is freed, or the factory's list would keep a pointer to a dead model.
    if (ObjectModelFactory* factory = GetFactory()) factory->RemoveObjectModel(this);
    ObjectModel* self = this;
    TVX_DELETE(self);
}

bool ObjectModel::CreateDefaultObject(uint32_t type) {
    // An existing default object is kept even if its type differs from the one asked for.
    if (pDefaultObject) return true;
    ObjectFactory* factory = Object::GetFactory();
    Object* object = factory ? factory->CreateObject(type, 0) : nullptr;
    if (!object) return false;
    pDefaultObject = object;
    object->SetModel(this);  // the default object holds no reference on its model
    object->SetID(0);
    return true;
}

void ObjectModel::DestroyDefaultObject() {
    Object* object = pDefaultObject;
    if (!object) return;
    // Unlinked first: an object that outlives the model must not name it.
    object->SetModel(nullptr);
    // Cleared before the Release, so the model no longer points at an object that may be freed by
    // it.
    pDefaultObject = nullptr;
    object->Release();
}

bool ObjectModel::UpdateDefaultObject(const Object* object) {
    if (!pDefaultObject || !object || !pDefaultObject->Copy(object, false)) return false;
    // These resets follow the Copy so that nothing it brings over from a placed object can replace
    // them.
    pDefaultObject->GetTransform().SetTranslation(Vector3(), kParentSpace);
    pDefaultObject->SetFlags(pDefaultObject->GetFlags() & ~uint32_t(Object::kFlagTemporary));
    pDefaultObject->SetID(0);
    return true;
}

bool ObjectModel::Copy(const ObjectModel& other) {
    iModelWord1 = other.iModelWord1;
    iModelWord2 = other.iModelWord2;
    sName = other.sName;
    // By now the words and the name have been taken over, so a false result can still leave this
    // model changed.
    if (!pDefaultObject || !other.pDefaultObject) return false;
    return pDefaultObject->Copy(other.pDefaultObject, false);
}

bool ObjectModel::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                            bool onlyModified, bool skipModel) const {
    return pDefaultObject && pDefaultObject->SearchReferencedResources(type, list, onlyModified, skipModel);
}

bool ObjectModel::SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list) const {
    return pDefaultObject && pDefaultObject->SearchReferencedObjectModels(type, list);
}

}  // namespace EngineCore
}  // namespace Tarvex
