/*
 * Exercises the resource factory from the outside: requests by name, direct creation, temporaries,
 * the pending list, duplication, refusals and the factory's own end. The tests share one pattern:
 * set the switches of the fixture's behaviour object, make requests, then compare reference
 * counts, table counts, searches, log lines and the numbers of objects created and destroyed. Each
 * pointer a request returns carries a reference that the test must release, while searches add
 * none. The last tests also make allocations fail and delete the factory while a resource is still
 * held.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "ResourceTestSupport.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

// Collects callback calls in order. The factory passes back the pointer given at installation, so
// Record can be a plain static function and still reach the right log. That pointer must be a
// CallbackLog, as the cast checks nothing.
struct CallbackLog {
    std::vector<std::pair<uint32_t, std::string>> calls;
    static void Record(Resource::Type type, const String& name, void* data) {
        static_cast<CallbackLog*>(data)->calls.emplace_back(uint32_t(type), name.GetBuffer());
    }
};

// The behaviour object steers the test resources and counts what happens to them: whether loads
// succeed, how many flushes finishing takes, and how many were created, loaded and destroyed.
class ResourceFactoryTest : public ResourceFixture {
protected:
    TestBehaviour& behaviour = TestBehaviour::Get();
};

TEST_F(ResourceFactoryTest, GetResourceLoadsOnceAndSharesTheObject) {
    CallbackLog loaded;
    factory->SetResourceLoadedCallback(&CallbackLog::Record, &loaded);
    Resource* a = factory->GetResource(Resource::kTypeMesh, String("Level2/Hero"));
    ASSERT_NE(a, nullptr);
    Resource* b = factory->GetResource(Resource::kTypeMesh, String("Level2/Hero"));
    EXPECT_EQ(a, b);
    // Two requests give exactly two references, so the name table holds none of its own. This is
    // why the second Release below destroys the object.
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_EQ(behaviour.loads, 1);
    EXPECT_TRUE(a->HasFlags(Resource::kFlagLoaded | Resource::kFlagPersistent));
    EXPECT_STREQ(a->GetName().GetBuffer(), "Level2/Hero");
    // One call for two requests: the loaded callback reports a load, not a request answered from
    // the table. The 2 is the number of the mesh type.
    EXPECT_EQ(loaded.calls, (decltype(loaded.calls){{2u, "Level2/Hero"}}));
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Level2/Hero")), a);
    EXPECT_EQ(a->GetRefCount(), 2u);  // a search adds no reference

    a->Release();
    EXPECT_EQ(behaviour.destroyed, 0);
    b->Release();  // the last one destroys it and unregisters its name
    EXPECT_EQ(behaviour.destroyed, 1);
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Level2/Hero")), nullptr);
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), 0u);
}

// Only the pack pushed last counts, and packs are not joined: Level2/ followed by Models/ gives
// Models/Hero. An empty pack on top hides the one beneath it and leaves the bare name.
TEST_F(ResourceFactoryTest, PackResourcesAreNamedUnderTheKernelsCurrentPack) {
    Kernel* kernel = Kernel::GetInstance();
    struct Case {
        std::vector<const char*> packs;  // pushed in order; the last is current
        const char* expected;
    };
    const Case cases[] = {
        {{}, "Hero"},
        {{"Level2/"}, "Level2/Hero"},
        {{"Level2/", "Models/"}, "Models/Hero"},
        {{"Level2/", ""}, "Hero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        for (const char* pack : c.packs) kernel->PushPackName(String(pack));
        Resource* r = factory->GetPackResource(Resource::kTypeMesh, String("Hero"));
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->GetName().GetBuffer(), c.expected);
        // Asking for the full name must find the same object, which shows that the prefixed name
        // is the one in the table and not just a label on the resource.
        Resource* same = factory->GetResource(Resource::kTypeMesh, String(c.expected));
        EXPECT_EQ(same, r);
        same->Release();
        r->Release();
        // Pops as often as the case pushed, so the next case starts with no pack.
        for (size_t i = 0; i < c.packs.size(); ++i) kernel->PopPackName();
    }
    // Without the kernel's pack names the name is taken as it is.
    const ResourceContext::PackNameSource source = ResourceContext::GetPackNameSource();
    EXPECT_NE(source, nullptr);
    // A pack is pushed after the source is taken away, to show that the kernel's pack then has no
    // influence on the name.
    ResourceContext::SetPackNameSource(nullptr);
    kernel->PushPackName(String("Level2/"));
    Resource* bare = factory->GetPackResource(Resource::kTypeMesh, String("Hero"));
    ASSERT_NE(bare, nullptr);
    EXPECT_STREQ(bare->GetName().GetBuffer(), "Hero");
    bare->Release();
    kernel->PopPackName();
    // The source is static and outlives this test, so it must be put back or later pack requests
    // would lose their prefix.
    ResourceContext::SetPackNameSource(source);
}

// The type is part of the key: the same name under two types gives two independent objects.
TEST_F(ResourceFactoryTest, NamesAreKeptPerType) {
    Resource* mesh = factory->GetResource(Resource::kTypeMesh, String("Rock"));
    Resource* texture = factory->GetResource(Resource::kTypeTexture, String("Rock"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(mesh, texture);
    EXPECT_EQ(texture->GetType(), Resource::kTypeTexture);
    mesh->Release();
    texture->Release();
}

// A failed load destroys the object it had created and reports it as unloaded, although it was
// never reported as loaded. Code that pairs the two callbacks must allow for that.
TEST_F(ResourceFactoryTest, FailedLoadLeavesNoEntryAndCallsTheUnloadedCallbackOnce) {
    CallbackLog loaded, unloaded;
    factory->SetResourceLoadedCallback(&CallbackLog::Record, &loaded);
    factory->SetResourceUnloadedCallback(&CallbackLog::Record, &unloaded);
    behaviour.loadResult = false;
    EXPECT_EQ(factory->GetResource(Resource::kTypeMesh, String("Broken")), nullptr);
    EXPECT_EQ(LogRecorder::Count("Cannot load Resource 'Broken'"), 1);
    EXPECT_EQ(behaviour.destroyed, 1);
    EXPECT_TRUE(loaded.calls.empty());
    EXPECT_EQ(unloaded.calls, (decltype(unloaded.calls){{2u, "Broken"}}));
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), 0u);

    // The next request tries the file again.
    behaviour.loadResult = true;
    Resource* r = factory->GetResource(Resource::kTypeMesh, String("Broken"));
    ASSERT_NE(r, nullptr);
    // Both attempts are counted, so a failure is not remembered and the second request really
    // loads.
    EXPECT_EQ(behaviour.loads, 2);
    r->Release();
    // One call came from the failed load and one from the release just above.
    EXPECT_EQ(unloaded.calls.size(), 2u);
}

// A batch answers what one GetResource per name would: found ones shared, the
// others loaded in order and registered, repeats and failures as one by one.
TEST_F(ResourceFactoryTest, BatchOfNamesAnswersAsOneRequestEach) {
    CallbackLog loaded;
    factory->SetResourceLoadedCallback(&CallbackLog::Record, &loaded);
    Resource* early = factory->GetResource(Resource::kTypeMesh, String("B"));
    ASSERT_NE(early, nullptr);
    // Forgets the load of B, so that the log holds only what the batch itself loads.
    loaded.calls.clear();
    // Covers each kind of entry: C is new and repeated, B is already registered, A and D are new,
    // and ../bad is refused. D comes after the refused name to show that the batch carries on past
    // it.
    const String names[] = {String("C"), String("B"), String("A"), String("C"), String("../bad"), String("D")};
    Resource* out[6] = {};
    factory->GetResources(Resource::kTypeMesh, names, 6, out);
    EXPECT_EQ(out[1], early);
    EXPECT_EQ(out[0], out[3]);  // the same name twice: one resource
    EXPECT_EQ(out[4], nullptr);
    EXPECT_EQ(LogRecorder::Count("Bad resource file name"), 1);
    for (int i : {0, 2, 5}) {
        ASSERT_NE(out[i], nullptr) << i;
        EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, names[i]), out[i]) << i;
        EXPECT_TRUE(out[i]->HasFlags(Resource::kFlagLoaded | Resource::kFlagPersistent));
    }
    // C was asked for twice within the batch, and B once before and once in it, so each has two
    // references.
    EXPECT_EQ(out[0]->GetRefCount(), 2u);
    EXPECT_EQ(early->GetRefCount(), 2u);
    // B, C, A and D; the repeat and the refused name add nothing.
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), 4u);
    // B is missing because it was found, and C appears once despite its two slots. The order is
    // that of the names.
    EXPECT_EQ(loaded.calls, (decltype(loaded.calls){{2u, "C"}, {2u, "A"}, {2u, "D"}}));
    // Takes back one reference per filled slot, which releases C twice. B then lives on through
    // early alone.
    for (Resource* r : out)
        if (r) r->Release();
    early->Release();
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), 0u);

    // Failed loads leave no entry; a type without a class gives nulls.
    behaviour.loadResult = false;
    // A count of 1 limits the batch to the first name, so only out[0] is written.
    factory->GetResources(Resource::kTypeMesh, names, 1, out);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(LogRecorder::Count("Cannot load Resource 'C'"), 1);
    behaviour.loadResult = true;
    // out[1] still holds a pointer released above, so finding null there proves that the call
    // writes each slot even when it can create nothing.
    factory->GetResources(Resource::Type(3), names, 2, out);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), 0u);
}

// Releasing many resources leaves the table answering as if each had been taken
// out at once: counts, searches and new requests for the same names.
TEST_F(ResourceFactoryTest, ManyReleasesKeepTheNameTableRight) {
    constexpr uint32_t kCount = 300;
    std::vector<String> names;
    for (uint32_t i = 0; i < kCount; ++i) names.push_back(String(("Mesh" + std::to_string(i)).c_str()));
    std::vector<Resource*> out(kCount);
    factory->GetResources(Resource::kTypeMesh, names.data(), kCount, out.data());
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), kCount);
    // Every other one goes, then most of the rest (past the point of compacting).
    for (uint32_t i = 0; i < kCount; i += 2) out[i]->Release();
    // The 150 odd indices remain.
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), kCount / 2);
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, names[10]), nullptr);
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, names[11]), out[11]);
    // Index 10 was released, so this makes a new object under an old name. Index 20 gets the same
    // treatment below through the batch call, which must handle removed entries just as well.
    Resource* again = factory->GetResource(Resource::kTypeMesh, names[10]);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, names[10]), again);
    factory->GetResources(Resource::kTypeMesh, &names[20], 1, &out[20]);
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, names[20]), out[20]);
    // 150 survivors plus the new 10 and 20.
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), kCount / 2 + 2);
    // Releases the odd indices from 1 to 289, which are 145 objects. Of the 150, those at 291 to
    // 299 remain, and with 10 and 20 that makes the 7 expected next.
    for (uint32_t i = 1; i < kCount - 10; i += 2) out[i]->Release();
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), 7u);
    for (uint32_t i = kCount - 9; i < kCount; i += 2)
        EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, names[i]), out[i]) << i;
    // An entry added after the first wave must also survive the second.
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, names[20]), out[20]);
    for (uint32_t i = kCount - 9; i < kCount; i += 2) out[i]->Release();
    out[20]->Release();
    again->Release();
    EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), 0u);
}

// Each case must return null, log its message exactly once and leave nothing to be found. A
// request can be refused for its name, its type number, or the lack of a way to create the type.
TEST_F(ResourceFactoryTest, RequestsThatAreRefusedBeforeAnyCreation) {
    struct Case {
        uint32_t type;
        const char* name;
        const char* logged;
    };
    // Names with an extension, empty names and names that climb out of the directory fail in the
    // same way. Types 0 and 6 are not called invalid but have no object to offer, each with its
    // own message. The largest type value must be printed as unsigned.
    const Case cases[] = {
        {2, "Rock.msh", "Bad resource file name"},
        {2, "", "Bad resource file name"},
        {2, "../Rock", "Bad resource file name"},
        {25, "Rock", "Invalid resource type 25"},
        {0xFFFFFFFF, "Rock", "Invalid resource type 4294967295"},
        {0, "Rock", "Could not load resource : unknown file extension"},
        {6, "Rock", "Cannot allocate memory for a resource"},
        {3, "Rock", "Resources of type 3 are not available in this build"},  // class taken out below
    };
    // A type without a create function (materials have a class: take it out).
    factory->SetCreateFunction(Resource::kTypeMaterial, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case, since several expect the same message and the count
        // must be 1 every time.
        LogRecorder::Clear();
        EXPECT_EQ(factory->GetResource(Resource::Type(c.type), String(c.name)), nullptr);
        EXPECT_EQ(LogRecorder::Count(c.logged), 1);
        EXPECT_EQ(factory->SearchResource(Resource::Type(c.type), String(c.name)), nullptr);
    }
    // Checked once after all cases: none of them got as far as making an object.
    EXPECT_EQ(behaviour.created, 0);
}

// Installation is refused both for numbers out of range and for types that cannot be assigned,
// such as 0 and 6, and the result tells the caller so.
TEST_F(ResourceFactoryTest, CreateFunctionsAreInstalledPerAssignableType) {
    for (uint32_t type : {0u, 6u, 7u, 25u, 200u})
        EXPECT_FALSE(factory->SetCreateFunction(Resource::Type(type), &TestResource::Create<2>));
    EXPECT_TRUE(factory->SetCreateFunction(Resource::kTypeMaterial, &TestResource::Create<3>));
    Resource* r = factory->CreateGenericResource(Resource::kTypeMaterial);
    ASSERT_NE(r, nullptr);
    // A generic resource belongs to its caller alone: one reference, no name and no load.
    EXPECT_EQ(r->GetRefCount(), 1u);
    EXPECT_TRUE(r->GetName().IsEmpty());
    r->Release();
    // Null is accepted as a way to take a class out again, after which creation gives null.
    EXPECT_TRUE(factory->SetCreateFunction(Resource::kTypeMaterial, nullptr));
    EXPECT_EQ(factory->CreateGenericResource(Resource::kTypeMaterial), nullptr);
}

// The function installed for sounds builds meshes. The factory compares the type of the new object
// with the one requested and destroys it on a mismatch, hence one created and one destroyed.
TEST_F(ResourceFactoryTest, ACreateFunctionOfTheWrongTypeIsNeverServed) {
    factory->SetCreateFunction(Resource::kTypeSound, &TestResource::Create<Resource::kTypeMesh>);
    EXPECT_EQ(factory->GetResource(Resource::kTypeSound, String("Boom")), nullptr);
    EXPECT_EQ(behaviour.created, 1);
    EXPECT_EQ(behaviour.destroyed, 1);
}

// CreatePersistantResource does not look for an existing name, unlike GetResource, so two objects
// can carry the same one. The table keeps the first, and removing an entry must match the object
// and not just its name.
TEST_F(ResourceFactoryTest, ASecondCreateWithATakenNameIsNotRegistered) {
    Resource* first = factory->CreatePersistantResource(Resource::kTypeMesh, String("Hero"));
    Resource* second = factory->CreatePersistantResource(Resource::kTypeMesh, String("Hero"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Hero")), first);
    // The namesake's end does not take the registered one's entry with it.
    second->Release();
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Hero")), first);
    first->Release();
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Hero")), nullptr);

    // The last argument turns registration off. The resource is still flagged persistent but
    // cannot be found until AddPersistantResource enters it.
    Resource* loose = factory->CreatePersistantResource(Resource::kTypeMesh, String("Loose"), false);
    ASSERT_NE(loose, nullptr);
    EXPECT_TRUE(loose->HasFlags(Resource::kFlagPersistent));
    EXPECT_FALSE(loose->HasFlags(Resource::kFlagLoaded));
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Loose")), nullptr);
    factory->AddPersistantResource(loose);
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Loose")), loose);
    loose->Release();
}

// LoadResource makes a new object even if the name is registered. Neither a failed nor a
// successful second load may disturb the existing entry, though the failed object is destroyed
// under the same name.
TEST_F(ResourceFactoryTest, LoadResourceWithATakenNameKeepsTheRegisteredOne) {
    Resource* registered = factory->GetResource(Resource::kTypeMesh, String("Hero"));
    behaviour.loadResult = false;
    EXPECT_EQ(factory->LoadResource(Resource::kTypeMesh, String("Hero")), nullptr);
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Hero")), registered);
    behaviour.loadResult = true;
    Resource* again = factory->LoadResource(Resource::kTypeMesh, String("Hero"));
    ASSERT_NE(again, nullptr);
    // The caller gets a working but unregistered namesake, which only its own pointer reaches.
    EXPECT_NE(again, registered);
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Hero")), registered);
    again->Release();
    registered->Release();
}

// Temporaries live in a list per type that is searched by each resource's current name, so
// renaming one takes effect at once without registering anything.
TEST_F(ResourceFactoryTest, TemporaryResourcesAreListedUnderTheirOwnTypeOnly) {
    Resource* t = factory->CreateTemporaryResource(Resource::kTypeTexture);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->GetName().GetBuffer(), "Temporary resource");
    EXPECT_FALSE(t->HasFlags(Resource::kFlagPersistent));
    EXPECT_EQ(factory->GetTemporaryResourceCount(Resource::kTypeTexture), 1u);

    const String name("Temporary resource");
    EXPECT_EQ(factory->SearchResource(Resource::kTypeTexture, name), t);
    // Never handed out as another type, whatever its name.
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, name), nullptr);
    t->SetName(String("Rock"));
    // The texture now named Rock must not answer a request for a mesh; a separate mesh is loaded
    // instead.
    Resource* mesh = factory->GetResource(Resource::kTypeMesh, String("Rock"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(mesh, t);
    EXPECT_EQ(mesh->GetType(), Resource::kTypeMesh);
    mesh->Release();
    // A temporary renamed by its owner is found by a request of its own type.
    Resource* same = factory->GetResource(Resource::kTypeTexture, String("Rock"));
    EXPECT_EQ(same, t);
    // Being found by GetResource adds a reference to a temporary too, so it takes two releases to
    // end it.
    EXPECT_EQ(t->GetRefCount(), 2u);
    same->Release();

    t->Release();
    EXPECT_EQ(factory->GetTemporaryResourceCount(Resource::kTypeTexture), 0u);
}

// Two temporaries may share a name, so which one a search returns depends on list order. Removal
// therefore has to close the gap instead of moving the last entry into it.
TEST_F(ResourceFactoryTest, TemporaryListRemovalKeepsTheOthersInOrder) {
    Resource* r[3];
    for (Resource*& p : r) p = factory->CreateTemporaryResource(Resource::kTypeMesh);
    r[1]->SetName(String("B"));
    r[2]->SetName(String("C"));
    // Removing the first entry shifts the other two. Had the last been moved into its place, r[2]
    // would now come before r[1] and the search below would return it.
    r[0]->Release();
    EXPECT_EQ(factory->GetTemporaryResourceCount(Resource::kTypeMesh), 2u);
    // The scan returns the first in list order.
    r[2]->SetName(String("B"));
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("B")), r[1]);
    // With the first match gone, the search moves on to the second one of that name.
    r[1]->Release();
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("B")), r[2]);
    r[2]->Release();
}

// Type 25, which is out of range, gives the same message as type 0 here. The log is not cleared in
// between, so the count grows to 2.
TEST_F(ResourceFactoryTest, TemporaryOfTypeZeroIsRefused) {
    EXPECT_EQ(factory->CreateTemporaryResource(Resource::kTypeNone), nullptr);
    EXPECT_EQ(LogRecorder::Count("Cannot allocate memory for a resource"), 1);
    EXPECT_EQ(factory->CreateTemporaryResource(Resource::Type(25)), nullptr);
    EXPECT_EQ(LogRecorder::Count("Cannot allocate memory for a resource"), 2);
}

// The pending list holds one reference to each entry, and a flush returns how many entries are
// still unfinished.
TEST_F(ResourceFactoryTest, FlushKeepsTheUnfinishedAndReleasesTheFinished) {
    // A resource takes this value when it is created: slow keeps its 1 although the setting is
    // back to 0 before quick is made and before the flush runs.
    behaviour.finishAfter = 1;  // unfinished at the first flush
    Resource* slow = factory->CreateTemporaryResource(Resource::kTypeTexture);
    behaviour.finishAfter = 0;
    Resource* quick = factory->CreateTemporaryResource(Resource::kTypeTexture);
    factory->AddPendingResource(slow);
    factory->AddPendingResource(quick);
    factory->AddPendingResource(slow);  // already pending: nothing changes
    // One reference for the test and one for the list. The repeated add must not take a third, as
    // the list would later give back only one.
    EXPECT_EQ(slow->GetRefCount(), 2u);
    EXPECT_EQ(factory->GetPendingResourceCount(), 2u);

    quick->Release();  // the pending list's reference keeps it alive
    EXPECT_EQ(behaviour.destroyed, 0);
    EXPECT_EQ(factory->FlushPendingResources(), 1u);
    EXPECT_EQ(behaviour.destroyed, 1);  // quick finished; its last reference went
    EXPECT_EQ(slow->GetRefCount(), 2u);
    // The second flush finishes slow and returns the list's reference, leaving the test's own. The
    // third finds the list empty.
    EXPECT_EQ(factory->FlushPendingResources(), 0u);
    EXPECT_EQ(slow->GetRefCount(), 1u);
    EXPECT_EQ(factory->FlushPendingResources(), 0u);
    slow->Release();
    EXPECT_EQ(behaviour.destroyed, 2);
}

// Removing a resource that is not pending must not release it: r has a single reference at that
// point, so a stray release would destroy it.
TEST_F(ResourceFactoryTest, RemovePendingReleasesOnlyWhatTheListHeld) {
    Resource* r = factory->CreateTemporaryResource(Resource::kTypeTexture);
    factory->RemovePendingResource(r);  // not pending: left alone
    EXPECT_EQ(r->GetRefCount(), 1u);
    factory->AddPendingResource(r);
    EXPECT_EQ(r->GetRefCount(), 2u);
    factory->RemovePendingResource(r);
    EXPECT_EQ(r->GetRefCount(), 1u);
    EXPECT_EQ(factory->GetPendingResourceCount(), 0u);
    r->Release();
}

// A pending resource that takes itself and another out of the list while it
// finishes: the walk must neither skip nor release twice.
class SelfRemovingResource : public TestResource {
public:
    // The other resource is kept as a plain pointer without a reference. It has to stay alive by
    // other means, here the pending list, until this one finishes. Null means that only this
    // resource is removed.
    explicit SelfRemovingResource(Resource* other) : TestResource(kTypeMesh), pOther(other) {}
    // Both removals drop the list's references while the flush is still walking the list. If those
    // are the last ones, the flush must hold its own reference to this object for the call to
    // return safely.
    bool FinishLoading() override {
        if (pOther) GetFactory()->RemovePendingResource(pOther);
        GetFactory()->RemovePendingResource(this);
        return true;
    }
    Resource* pOther;
};

TEST_F(ResourceFactoryTest, FlushSurvivesResourcesThatChangeTheListWhileFinishing) {
    Resource* other = factory->CreateTemporaryResource(Resource::kTypeTexture);
    // Made with new and not through the factory, so it is in neither the name table nor a
    // temporary list; only the pending list knows it.
    Resource* self = new SelfRemovingResource(other);
    // Set after other was created, so that last alone needs another flush.
    behaviour.finishAfter = 1;
    Resource* last = factory->CreateTemporaryResource(Resource::kTypeTexture);
    factory->AddPendingResource(self);
    factory->AddPendingResource(other);
    factory->AddPendingResource(last);
    // From here the pending list owns the only references to self and other, so removing them
    // during the flush really ends them.
    self->Release();
    other->Release();
    EXPECT_EQ(factory->FlushPendingResources(), 1u);  // only `last` is left
    // Self and other, each destroyed exactly once; a double release or a skipped entry would show
    // in this count or in the one above.
    EXPECT_EQ(behaviour.destroyed, 2);
    EXPECT_EQ(last->GetRefCount(), 2u);
    EXPECT_EQ(factory->FlushPendingResources(), 0u);
    last->Release();
}

// An AI model is copied by the model itself, so the outcome follows duplicateResult. That is off
// at first, and the call gives null.
TEST_F(ResourceFactoryTest, DuplicateOfAnAIModelGoesThroughTheModel) {
    EXPECT_EQ(factory->DuplicatePersistantResource(Resource::kTypeAIModel, String("Bot"), String("Bot")),
              nullptr);
    behaviour.duplicateResult = true;
    Resource* copy = factory->DuplicatePersistantResource(Resource::kTypeAIModel, String("Bot"), String("Bot2"));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName().GetBuffer(), "Bot2");
    EXPECT_EQ(copy->GetRefCount(), 1u);
    // The source was loaded only to be copied. It must not stay in the table, and the caller
    // receives just the copy.
    EXPECT_EQ(factory->SearchResource(Resource::kTypeAIModel, String("Bot")), nullptr);  // released
    copy->Release();
}

// The new name is checked like any requested name, and the type as well. Every refusal comes
// before an object is created, as the final count shows.
TEST_F(ResourceFactoryTest, DuplicateRefusesBadNamesAndTypes) {
    EXPECT_EQ(factory->DuplicatePersistantResource(Resource::kTypeMesh, String("Rock"), String("../Rock")),
              nullptr);
    EXPECT_EQ(LogRecorder::Count("Bad resource file name"), 1);
    EXPECT_EQ(factory->DuplicatePersistantResource(Resource::Type(25), String("Rock"), String("Rock2")),
              nullptr);
    EXPECT_EQ(LogRecorder::Count("Invalid resource type 25"), 1);
    // No file to copy.
    EXPECT_EQ(factory->DuplicatePersistantResource(Resource::kTypeMesh, String("Rock"), String("Rock2")),
              nullptr);
    EXPECT_EQ(behaviour.created, 0);
}

// Every allocation of a request failing in turn: the request gives null or a
// working resource, and nothing leaks or stays registered once released.
TEST_F(ResourceFactoryTest, RequestsUnderAllocationFailures) {
    // The number of live blocks with the factory already in place, so it includes whatever the
    // factory holds itself.
    const int64_t blocks = Memory::GetAllocCount();
    // Each round lets n more allocations succeed than round 0 does, moving the failure step by
    // step through the three requests. Later rounds may get through without any failure.
    for (int64_t n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        Memory::SetFailAfter(n);
        Resource* named = factory->GetResource(Resource::kTypeMesh, String("Level2/Hero"));
        Resource* again = factory->GetResource(Resource::kTypeMesh, String("Level2/Hero"));
        Resource* temporary = factory->CreateTemporaryResource(Resource::kTypeTexture);
        // The temporary may be null when its creation was the step that failed.
        if (temporary) factory->AddPendingResource(temporary);
        // Failures are switched off before the checks and the cleanup, which must not fail
        // themselves.
        Memory::SetFailAfter(-1);
        // If both requests succeed but give different objects, the first was left out of the
        // table, so the name must lead to the second.
        if (named && again && again != named) {
            // The second came while the first could not be registered.
            EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Level2/Hero")), again);
        }
        // Gives back the pending list's reference, so that the releases below are the last ones.
        factory->FlushPendingResources();
        // named and again may be the same object; it then has two references and is rightly
        // released twice.
        for (Resource* r : {named, again, temporary})
            if (r) r->Release();
        EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), 0u);
        EXPECT_EQ(factory->GetTemporaryResourceCount(Resource::kTypeTexture), 0u);
        EXPECT_EQ(factory->GetPendingResourceCount(), 0u);
        // The totals run across all rounds, so an object leaked in one round also shows in those
        // after it.
        EXPECT_EQ(behaviour.created, behaviour.destroyed);
    }
    // The factory's tables return their storage with it: nothing of the requests is left.
    TVX_DELETE(factory);
    factory = nullptr;
    // The baseline counted the factory, which is now deleted, so the number may drop below it but
    // must not exceed it.
    EXPECT_LE(Memory::GetAllocCount(), blocks);
}

TEST_F(ResourceFactoryTest, DumpContentWritesItsFourLines) {
    // The whole log is compared, not just searched, so any additional line would fail the test.
    factory->DumpContent();
    EXPECT_EQ(LogRecorder::Lines(),
              (std::vector<std::string>{"==========================", "Dumping Resource Factory :",
                                        "==========================", "=========================="}));
}

// Deleting the factory with a resource still referenced logs a message but leaves the object to
// its holder.
TEST_F(ResourceFactoryTest, ResourcesOutlivingTheFactoryDoNotReachIt) {
    Resource* r = factory->GetResource(Resource::kTypeMesh, String("Survivor"));
    TVX_DELETE(factory);
    factory = nullptr;
    EXPECT_EQ(LogRecorder::Count("Resource 'Survivor' (type 2) is still referenced"), 1);
    // The static pointer is cleared when the factory goes. The Release that follows can therefore
    // tell there is no table to unregister from, and still destroys the object.
    EXPECT_EQ(Resource::GetFactory(), nullptr);
    r->Release();
    EXPECT_EQ(behaviour.destroyed, 1);
}

}  // namespace
