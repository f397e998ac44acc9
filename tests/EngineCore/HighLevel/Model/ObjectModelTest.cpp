/*
 * Checks how an object model and the objects made from it share state and keep each other alive. A
 * model owns a default object; the factory copies that into new objects, UpdateFromModel copies it
 * again later, and CreateModel goes the other way, from an object to a new model. Made objects
 * hold a reference to their model, while the default object points to it without one, so a model
 * can go once its last outside reference is released. Several tests end by checking that the model
 * list and the object factory are empty.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using ObjectModelTest = ObjectFixture;

TEST_F(ObjectModelTest, ObjectsMadeFromAModelHoldIt) {
    ObjectModel* car = models->CreateObjectModel(Object::kTypeLight);
    ASSERT_NE(car, nullptr);
    car->SetName(String("Car"));
    Object* d = car->GetDefaultObject();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetModel(), car);
    EXPECT_EQ(d->GetID(), 0u);
    EXPECT_EQ(car->GetRefCount(), 1u);  // the default object holds none
    // These values differ from a fresh light's, so finding the colour in the made object proves a
    // copy from the default object.
    d->GetLightAttributes()->fRange = 4.0f;
    d->GetLightAttributes()->oColor = GFXColor(0x12345678u);

    Object* made = factory->CreateObject(car, 3);
    EXPECT_EQ(made->GetModel(), car);
    EXPECT_EQ(made->GetID(), 3u);
    EXPECT_EQ(car->GetRefCount(), 2u);
    EXPECT_EQ(made->GetLightAttributes()->oColor.GetValue(), 0x12345678u);

    Array<ObjectModel*, kMemTagDefault> list;
    Object* second = factory->CreateObject(car, 0);
    // The first call adds the model to the list and returns true. The second object has the same
    // model, which is already listed, so the call returns false and the count stays 1.
    EXPECT_TRUE(made->SearchReferencedObjectModels(Object::kTypeAll, list));
    EXPECT_FALSE(second->SearchReferencedObjectModels(Object::kTypeAll, list));
    EXPECT_EQ(list.GetCount(), 1u);

    // UpdateFromModel brings a changed default back.
    d->GetLightAttributes()->oColor = GFXColor(0xFFu);
    d->SetFlags(Object::kFlagVisible);
    d->fActivationDistance = 7.0f;
    // The light block, the flags and the activation distance were all changed on the default
    // object after the copy was made, and one call must carry all three over.
    EXPECT_TRUE(made->UpdateFromModel());
    EXPECT_EQ(made->GetLightAttributes()->oColor.GetValue(), 0xFFu);
    EXPECT_TRUE(made->GetFlags() & Object::kFlagVisible);
    EXPECT_EQ(made->fActivationDistance, 7.0f);
    Object* loose = New();
    // Without a model there is nothing to copy from, and the call says so by returning false.
    EXPECT_FALSE(loose->UpdateFromModel());

    // The two made objects each give back one reference, taking the model from 3 to 1; the loose
    // object held none.
    for (Object* o : {loose, second, made}) o->Release();
    EXPECT_EQ(car->GetRefCount(), 1u);
    car->Release();
    EXPECT_EQ(models->GetObjectModelCount(), 0u);
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

// Cloning does not make the name unique, so two models called 'Car' are listed and a search by
// name returns the original.
TEST_F(ObjectModelTest, ACloneIsASecondListedModelOfTheSameName) {
    ObjectModel* car = models->CreateObjectModel(Object::kTypeCamera);
    car->SetName(String("Car"));
    car->iModelWord1 = 11;
    ObjectModel* clone = models->CloneObjectModel(car);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), String("Car"));
    EXPECT_EQ(clone->iModelWord1, 11u);
    EXPECT_EQ(clone->GetDefaultObject()->GetType(), uint32_t(Object::kTypeCamera));
    // The copied default object must point to the clone; still pointing to the source, it would be
    // left with a stale model once that one is released.
    EXPECT_EQ(clone->GetDefaultObject()->GetModel(), clone);
    EXPECT_EQ(models->GetObjectModelCount(), 2u);
    EXPECT_EQ(models->SearchObjectModel(String("Car")), car);
    EXPECT_EQ(models->SearchObjectModel(String("Bus")), nullptr);

    LogRecorder::Clear();
    models->DumpContent();
    // Each listed model prints its own line, so two models of one name give the same text twice.
    EXPECT_EQ(LogRecorder::Count("    -> 'Car' (1)"), 2);
    clone->SetName(String());
    models->DumpContent();
    EXPECT_EQ(LogRecorder::Count("    -> 'Unknown' (1)"), 1);
    car->Release();
    clone->Release();
}

// Releasing the model drops only its own reference to the default object, from 2 to 1. The
// survivor's model pointer must be cleared, as it holds no reference that would keep the model
// alive.
TEST_F(ObjectModelTest, ADefaultObjectHeldElsewhereOutlivesItsModel) {
    ObjectModel* model = models->CreateObjectModel(0);
    Object* d = model->GetDefaultObject();
    d->AddRef();
    model->Release();
    EXPECT_EQ(models->GetObjectModelCount(), 0u);
    EXPECT_EQ(d->GetRefCount(), 1u);
    EXPECT_EQ(d->GetModel(), nullptr);
    d->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);

    // A model without default object makes bare objects.
    ObjectModel* empty = models->CreateObjectModel(Object::kTypeLight);
    empty->DestroyDefaultObject();
    // The light type given to the model lived in its default object. With that destroyed, the new
    // object has type 0 and does not refer to the model.
    Object* o = factory->CreateObject(empty, 0);
    EXPECT_EQ(o->GetType(), 0u);
    EXPECT_EQ(o->GetModel(), nullptr);
    o->Release();
    empty->Release();
}

// The new model's default object is a neutral copy: type and visible flag are kept, while the
// temporary flag, the ID 8 and the translation (1, 2, 3) are dropped.
TEST_F(ObjectModelTest, CreateModelFromAnObject) {
    Object* group = New(Object::kTypeGroup);
    group->GetTransform().SetTranslation(Vector3(10, 0, 0), kParentSpace);
    Object* o = New(Object::kTypeLight);
    o->GetTransform().SetTranslation(Vector3(1, 2, 3), kParentSpace);
    o->SetFlags(Object::kFlagTemporary | Object::kFlagVisible);
    group->GetGroupAttributes()->AddSubObject(o, false);
    o->SetID(8);

    ASSERT_TRUE(o->CreateModel());
    ObjectModel* model = o->GetModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetRefCount(), 1u);  // the object's
    Object* d = model->GetDefaultObject();
    EXPECT_EQ(d->GetType(), uint32_t(Object::kTypeLight));
    EXPECT_EQ(d->GetFlags(), uint32_t(Object::kFlagVisible));
    EXPECT_EQ(d->GetID(), 0u);
    EXPECT_EQ(d->GetTransform().GetTranslation(kParentSpace), Vector3());
    // Not linked to the member's parent: it must outlive that group.
    EXPECT_EQ(d->GetTransform().GetParent(), nullptr);

    LogRecorder::Clear();
    // A second call counts as success but only logs; the object keeps the model it has.
    EXPECT_TRUE(o->CreateModel());
    EXPECT_EQ(LogRecorder::Count("Trying to create a model for object '' that have already a model"), 1);
    EXPECT_EQ(o->GetModel(), model);

    // The object's reference is the only one, so the test takes its own before the object is
    // destroyed.
    model->AddRef();
    o->Release();
    group->Release();  // o goes with it
    // Read after the group is gone: a default object still linked to it would use a destroyed
    // parent, or include the group's offset of 10 on x.
    EXPECT_EQ(d->GetTransform().GetTranslation(kGlobalSpace), Vector3());
    Object* made = factory->CreateObject(model, 0);
    EXPECT_EQ(made->GetTransform().GetParent(), nullptr);
    made->Release();
    model->Release();
    EXPECT_EQ(models->GetObjectModelCount(), 0u);
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
