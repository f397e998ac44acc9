#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/KeySpread.h"

#if defined(__SANITIZE_ADDRESS__)
#define TVX_TEST_OBJECT_SLOTS_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVX_TEST_OBJECT_SLOTS_POISONED 1
#endif
#endif
#if defined(TVX_TEST_OBJECT_SLOTS_POISONED)
#include <sanitizer/asan_interface.h>
#endif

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
    // Objects made one after another lie on whole lines, nothing between
    // them: a walk over them reads objects alone.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(a), (sizeof(Object) + 63) / 64 * 64);
    // Each object's first line (its words and bounds) and its AI controller
    // are one cache line each.
    for (Object* o : {a, b}) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 64, 0u);
        ASSERT_TRUE(o->CreateAIController());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(o->GetAIController()) % 64, 0u);
        o->DestroyAIController();
    }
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

// Past the first block another is taken; released slots are reused before
// any more, so a second round of as many objects takes no more memory, and
// the capacity stays within the most objects ever in use, rounded to blocks.
TEST_F(ObjectFactoryTest, BlocksAreTakenAsNeededAndKeptForReuse) {
    const uint32_t n = ObjectFactory::kPoolSize + 1;
    for (int round = 0; round < 2; ++round) {
        std::vector<Object*> made;
        for (uint32_t i = 0; i < n; ++i) made.push_back(New(Object::kTypeCamera, 3));
        EXPECT_EQ(factory->GetUsedCount(), n) << round;
        EXPECT_EQ(factory->GetCapacity(), 2 * ObjectFactory::kPoolSize) << round;
        for (Object* o : made) {
            ASSERT_NE(o, nullptr);
            EXPECT_TRUE(factory->IsPooled(o));
            EXPECT_EQ(o->GetID(), 3u);
            EXPECT_EQ(o->GetRefCount(), 1u);
        }
        for (Object* o : made) o->Release();
        EXPECT_EQ(factory->GetUsedCount(), 0u);
    }
    // Fewer objects take nothing more either.
    std::vector<Object*> few;
    for (uint32_t i = 0; i < 10; ++i) few.push_back(New());
    EXPECT_EQ(factory->GetCapacity(), 2 * ObjectFactory::kPoolSize);
    for (Object* o : few) o->Release();
    EXPECT_TRUE(factory->RemoveObject(nullptr));
    // Addresses that are no slot's object are not pooled.
    EXPECT_FALSE(factory->IsPooled(nullptr));
    EXPECT_FALSE(factory->IsPooled(reinterpret_cast<const Object*>(reinterpret_cast<const char*>(few[0]) + 8)));
}

// A new object takes the free slot at the lowest address, whatever order the
// slots were freed in, across blocks too: objects made after a release of
// many come at rising addresses (a last-freed-first list gave them back in
// the reverse of the release order).
TEST_F(ObjectFactoryTest, FreedSlotsComeBackLowestFirst) {
    const uint32_t n = ObjectFactory::kPoolSize + 64;
    std::vector<Object*> made;
    for (uint32_t i = 0; i < n; ++i) made.push_back(New());
    ASSERT_EQ(std::count(made.begin(), made.end(), nullptr), 0);
    const std::vector<Object*> sorted = [&] {
        std::vector<Object*> copy(made);
        std::sort(copy.begin(), copy.end());
        return copy;
    }();
    // Every 7th object first, then the rest from the last one down.
    std::vector<bool> released(n, false);
    for (uint32_t i = 0; i < n; i += 7) {
        made[i]->Release();
        released[i] = true;
    }
    for (uint32_t i = n; i-- > 0;)
        if (!released[i]) made[i]->Release();
    ASSERT_EQ(factory->GetUsedCount(), 0u);
    std::vector<Object*> again;
    for (uint32_t i = 0; i < n; ++i) again.push_back(New());
    // From the lowest slot up; which block the first fill took first is the
    // system's choice, so the same slots are not all taken again.
    EXPECT_EQ(again.front(), sorted.front());
    EXPECT_EQ(std::adjacent_find(again.begin(), again.end(), std::greater_equal<Object*>()), again.end());
    // One freed among those in use comes back first, before the higher free ones.
    Object* middle = again[n / 2];
    middle->Release();
    again[n / 3]->Release();
    Object* first = New();
    EXPECT_EQ(first, again[n / 3]);
    EXPECT_EQ(New(), middle);
    for (Object* o : again) o->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
    EXPECT_EQ(factory->GetCapacity(), 2 * ObjectFactory::kPoolSize);
}

// The tables keyed by object address (tokens by object, the kind tables'
// tails, the occlusion queries) hash the factory's objects as well as random
// addresses: a look-up takes about as many probes. The objects lie a slot
// apart in blocks wherever the system put them, runs that one multiply left
// bunched.
TEST_F(ObjectFactoryTest, ObjectAddressesSpreadInHashedTablesAsRandomOnesDo) {
    std::vector<Object*> made;
    for (const uint32_t count : {1000u, 10000u, 100000u}) {
        while (made.size() < count) made.push_back(New());
        ASSERT_EQ(std::count(made.begin(), made.end(), nullptr), 0);
        std::vector<uint64_t> addresses;
        for (const Object* o : made) addresses.push_back(uint64_t(reinterpret_cast<uintptr_t>(o)));
        // The objects' addresses change from run to run, and so do their
        // counts: at 1,000 keys one set of random keys may take a tenth more
        // probes than another. So the objects are held against the mean of
        // several random sets, with a margin a bunching hash (half as many
        // probes again at 1,000, three times as many compares at 10,000)
        // still far exceeds.
        constexpr int kRandomSets = 8;
        double randomProbes = 0.0, randomCompares = 0.0;
        for (int seed = 0; seed < kRandomSets; ++seed) {
            const std::vector<uint64_t> random = KeySpread::Make(KeySpread::Layout::kRandom, count, seed);
            randomProbes += KeySpread::SlotMapProbesPerKey(random) / kRandomSets;
            randomCompares += KeySpread::TailComparesPerLookUp(random) / kRandomSets;
        }
        const double probes = KeySpread::SlotMapProbesPerKey(addresses);
        EXPECT_LE(probes, randomProbes * 1.25) << count << " objects: " << probes << " probes a look-up, random "
                                               << randomProbes;
        const double compares = KeySpread::TailComparesPerLookUp(addresses);
        ASSERT_GT(compares, 0.0);
        EXPECT_LE(compares, randomCompares * 1.25)
            << count << " objects in a tail: " << compares << " compares a look-up, random " << randomCompares;
    }
    for (Object* o : made) o->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

// Every slot in use and no memory for another block: no object, nothing
// changed; once memory is back the next block comes.
TEST_F(ObjectFactoryTest, WithoutMemoryForABlockNoObjectIsMade) {
    std::vector<Object*> made;
    for (uint32_t i = 0; i < ObjectFactory::kPoolSize; ++i) made.push_back(New());
    Memory::SetFailAfter(0);
    EXPECT_EQ(New(), nullptr);
    Memory::SetFailAfter(-1);
    EXPECT_EQ(factory->GetCapacity(), ObjectFactory::kPoolSize);
    EXPECT_EQ(factory->GetUsedCount(), ObjectFactory::kPoolSize);
    Object* next = New();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(factory->IsPooled(next));
    EXPECT_EQ(factory->GetCapacity(), 2 * ObjectFactory::kPoolSize);
    next->Release();
    for (Object* o : made) o->Release();
}

// A released object's slot is poisoned until it is handed out again: the
// sanitizer reports a use of the released object as it would for a freed
// heap block.
TEST_F(ObjectFactoryTest, AReleasedObjectIsCaughtOnUse) {
#if defined(TVX_TEST_OBJECT_SLOTS_POISONED)
    Object* kept = New();
    Object* a = New();
    EXPECT_FALSE(__asan_address_is_poisoned(a));
    a->Release();
    EXPECT_TRUE(__asan_address_is_poisoned(a));
    EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<const char*>(a) + sizeof(Object) - 1));
    EXPECT_FALSE(__asan_address_is_poisoned(kept));  // its neighbour is untouched
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::printf("%u\n", unsigned(a->GetRefCount())),
                 "use-after-poison");
    Object* again = New();
    EXPECT_EQ(again, a);
    EXPECT_FALSE(__asan_address_is_poisoned(again));
    EXPECT_EQ(again->GetRefCount(), 1u);
    again->Release();
    kept->Release();
#else
    GTEST_SKIP() << "slots are poisoned only under AddressSanitizer";
#endif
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

    // Objects of a later block too.
    std::vector<Object*> pooled;
    for (uint32_t i = 0; i < ObjectFactory::kPoolSize; ++i) pooled.push_back(New());
    Object* later = New();
    const uint32_t laterToken = AIObjectTokens::GetToken(later);
    later->Release();
    EXPECT_EQ(AIObjectTokens::Resolve(laterToken), nullptr);
    for (Object* o : pooled) o->Release();
}

// A factory made without memory for its first block takes it with its first
// object; with no memory then either, it makes none.
TEST_F(ObjectFactoryTest, WithoutItsFirstBlockTheFirstObjectTakesIt) {
    Memory::SetFailAfter(1);  // the part itself, then not its block
    ObjectFactory* late = new ObjectFactory();
    Memory::SetFailAfter(-1);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->GetCapacity(), 0u);
    Memory::SetFailAfter(0);
    EXPECT_EQ(late->CreateObject(uint32_t(0), 0), nullptr);
    Memory::SetFailAfter(-1);
    EXPECT_EQ(late->GetCapacity(), 0u);
    Object* o = late->CreateObject(uint32_t(Object::kTypeCamera), 2);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(late->IsPooled(o));
    EXPECT_FALSE(factory->IsPooled(o));
    EXPECT_EQ(late->GetCapacity(), ObjectFactory::kPoolSize);
    EXPECT_EQ(late->GetUsedCount(), 1u);
    EXPECT_TRUE(late->RemoveObject(o));
    EXPECT_EQ(late->GetUsedCount(), 0u);
    delete late;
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
