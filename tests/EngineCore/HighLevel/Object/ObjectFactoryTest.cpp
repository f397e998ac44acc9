#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include <vector>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using ObjectFactoryTest = ObjectFixture;

TEST_F(ObjectFactoryTest, PoolSlotsComeInOrderAndReturnFresh) {
    EXPECT_EQ(factory->GetCapacity(), ObjectFactory::kPoolSize);
    Object* a = New();
    Object* b = New();
    ASSERT_TRUE(factory->IsPooled(a));
    ASSERT_TRUE(factory->IsPooled(b));
    EXPECT_LT(a, b);
    EXPECT_EQ(factory->GetUsedCount(), 2u);
    a->SetID(5);
    a->CreateAttributes(Object::kTypeLight);
    a->SetFlags(0x1);
    a->Release();
    EXPECT_EQ(factory->GetUsedCount(), 1u);
    Object* c = New();
    EXPECT_EQ(c, a);  // last freed, first handed out
    EXPECT_EQ(c->GetID(), 0u);
    EXPECT_EQ(c->GetType(), 0u);
    EXPECT_EQ(c->GetFlags(), 0u);
    EXPECT_EQ(c->GetRefCount(), 1u);
    c->Release();
    b->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

TEST_F(ObjectFactoryTest, BeyondThePoolObjectsComeFromTheHeap) {
    std::vector<Object*> pooled;
    for (uint32_t i = 0; i < ObjectFactory::kPoolSize; ++i) pooled.push_back(New());
    EXPECT_EQ(factory->GetUsedCount(), ObjectFactory::kPoolSize);
    Object* heap = New(Object::kTypeCamera, 3);
    ASSERT_NE(heap, nullptr);
    EXPECT_FALSE(factory->IsPooled(heap));
    EXPECT_EQ(heap->GetID(), 3u);
    heap->Release();
    EXPECT_EQ(factory->GetUsedCount(), ObjectFactory::kPoolSize);
    for (Object* o : pooled) o->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
    EXPECT_TRUE(factory->RemoveObject(nullptr));
}

TEST_F(ObjectFactoryTest, NumbersGroupsDepthFirst) {
    Object* group = New(Object::kTypeGroup);
    Object* a = New(Object::kTypeGroup);
    Object* a1 = New();
    Object* b = New();
    a->GetGroupAttributes()->AddSubObject(a1, false);
    group->GetGroupAttributes()->AddSubObject(a, false);
    group->GetGroupAttributes()->AddSubObject(b, false);
    EXPECT_EQ(factory->RecursivelyAssignID(group, 10), 14u);
    EXPECT_EQ(group->GetID(), 10u);
    EXPECT_EQ(a->GetID(), 11u);
    EXPECT_EQ(a1->GetID(), 12u);
    EXPECT_EQ(b->GetID(), 13u);
    // A copy is numbered itself; its members keep 0 until a scene numbers them.
    Object* copy = factory->CreateObject(group, 20);
    EXPECT_EQ(copy->GetID(), 20u);
    ASSERT_EQ(copy->GetGroupAttributes()->GetSubObjectCount(), 2u);
    EXPECT_EQ(copy->GetGroupAttributes()->GetSubObjectAt(0)->GetID(), 0u);
    EXPECT_EQ(factory->CreateObject(static_cast<const Object*>(nullptr), 1), nullptr);
    for (Object* o : {copy, b, a1, a, group}) o->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

TEST_F(ObjectFactoryTest, ATokenNeverOutlivesItsObject) {
    Object* a = New();
    const uint32_t token = AIObjectTokens::GetToken(a);
    ASSERT_NE(token, 0u);
    EXPECT_EQ(AIObjectTokens::Resolve(token), a);
    a->Release();
    EXPECT_EQ(AIObjectTokens::Resolve(token), nullptr);
    Object* reused = New();  // the same slot, the same address
    EXPECT_EQ(reused, a);
    EXPECT_EQ(AIObjectTokens::Resolve(token), nullptr);
    reused->Release();

    // Heap objects too.
    std::vector<Object*> pooled;
    for (uint32_t i = 0; i < ObjectFactory::kPoolSize; ++i) pooled.push_back(New());
    Object* heap = New();
    const uint32_t heapToken = AIObjectTokens::GetToken(heap);
    heap->Release();
    EXPECT_EQ(AIObjectTokens::Resolve(heapToken), nullptr);
    for (Object* o : pooled) o->Release();
}

TEST_F(ObjectFactoryTest, WithoutItsPoolEveryObjectComesFromTheHeap) {
    Memory::SetFailAfter(1);  // the part itself, then not its pool
    ObjectFactory* poolless = new ObjectFactory();
    Memory::SetFailAfter(-1);
    ASSERT_NE(poolless, nullptr);
    EXPECT_EQ(poolless->GetCapacity(), 0u);
    Object* o = poolless->CreateObject(uint32_t(Object::kTypeCamera), 2);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(poolless->IsPooled(o));
    EXPECT_EQ(poolless->GetUsedCount(), 0u);
    EXPECT_TRUE(poolless->RemoveObject(o));
    Memory::SetFailAfter(0);
    EXPECT_EQ(poolless->CreateObject(uint32_t(0), 0), nullptr);  // and the heap fails too
    Memory::SetFailAfter(-1);
    delete poolless;
    EXPECT_EQ(Object::GetFactory(), factory);  // the kernel's is found again
}

class ObjectFactoryEditorTest : public ObjectFixture {
protected:
    ObjectFactoryEditorTest() { eMode = Kernel::kModeEditor; }
};

TEST_F(ObjectFactoryEditorTest, DumpListsObjectsInUseNewestFirst) {
    std::vector<Object*> objects;
    for (const char* name : {"a", "b", "c"}) {
        objects.push_back(New());
        objects.back()->GetEditionData()->SetName(String(name));
    }
    objects[1]->AddRef();
    LogRecorder::Clear();
    factory->DumpContent();
    EXPECT_EQ(LogRecorder::Lines(),
              (Strings{"========================", "Dumping Object Factory :", "========================",
                       "3 Objects :", "    -> 'c' (1)", "    -> 'b' (2)", "    -> 'a' (1)",
                       "========================"}));
    objects[1]->Release();
    for (Object* o : objects) o->Release();
}

// Objects still alive at shut-down (a group holding a member made before it,
// a member made after its group, an object of a model) are torn down once,
// whatever order their slots come in.
TEST_F(ObjectFactoryTest, ShutdownWithLiveObjectsIsClean) {
    Object* early = New();
    Object* group = New(Object::kTypeGroup);
    Object* late = New(Object::kTypeGroup);
    group->GetGroupAttributes()->AddSubObject(early, false);
    group->GetGroupAttributes()->AddSubObject(late, false);
    early->Release();
    late->Release();
    ObjectModel* model = models->CreateObjectModel(Object::kTypeLight);
    Object* made = factory->CreateObject(model, 0);
    model->Release();  // `made` keeps it alive
    ASSERT_NE(made, nullptr);
    kernel().Shutdown();
    EXPECT_EQ(LogRecorder::Count("5 Objects :"), 1);
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

// A host's own part in the object slots: InstallEngineSubsystems leaves it
// there, and the objects' factory reads as none.
class HostPart : public KernelSubsystem {
public:
    static KernelSubsystem* Create() { return new HostPart(); }
};

TEST(ObjectFactorySlot, AHostsPartWinsAndAnotherKindReadsAsNone) {
    Kernel& k = *Kernel::GetInstance();
    for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) k.SetSubsystemCreator(Kernel::Slot(s), nullptr);
    k.SetSubsystemCreator(Kernel::kSlotObjectFactory, &HostPart::Create);
    k.InstallEngineSubsystems();
    ASSERT_TRUE(k.Init(Kernel::kModePlayer));
    EXPECT_NE(k.GetSubsystem(Kernel::kSlotObjectFactory), nullptr);
    EXPECT_EQ(Object::GetFactory(), nullptr);
    EXPECT_NE(ObjectModel::GetFactory(), nullptr);  // the empty slot was filled
    k.Shutdown();
    EXPECT_EQ(ObjectModel::GetFactory(), nullptr);
    for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) k.SetSubsystemCreator(Kernel::Slot(s), nullptr);
    Log::Init();
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
