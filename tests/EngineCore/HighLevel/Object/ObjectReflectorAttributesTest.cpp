// The reflector block: plane, box, copies, map references and searches.
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"

#include <vector>

#include "tests/EngineCore/HighLevel/Object/ObjectMapDoubles.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace Doubles;

// Each test starts with one live reflector object. The object is held by reference and given back
// in TearDown. The `reflector` pointer is borrowed from it, so it must not be used once the object
// has been released.
class ObjectReflectorTest : public ObjectFixture {
protected:
    void SetUp() override {
        // The base fixture goes first because `kernel()` and `New` are used right after it. The
        // map resources are registered before the object exists, so a test can load a section that
        // names maps straight away.
        ObjectFixture::SetUp();
        resources = kernel().GetResourceFactory();
        ASSERT_NE(resources, nullptr);
        RegisterMapResources(*resources);
        object = New(Object::kTypeReflector);
        ASSERT_NE(object, nullptr);
        reflector = object->GetReflectorAttributes();
        ASSERT_NE(reflector, nullptr);
    }
    void TearDown() override {
        // A test that releases the object itself sets the pointer to null, and this guard then
        // prevents a second release. The base fixture is torn down last.
        if (object) object->Release();
        ObjectFixture::TearDown();
    }

    // A section with the reflection and refraction names, everything else default.
    static Bytes Section(const char* reflection, const char* refraction) {
        // Builds the bytes that `Load` takes: a 4-byte size word, then the body. With two empty
        // names the body is 52 bytes: 8 for two floats, 16 for four colours, 8 for two floats, 8
        // for the names, 4 for the flags and 8 for the last two floats.
        File out;
        out.OpenForSaveInMemory(true);
        out.BeginWriteSection();
        // The values differ from each other so that swapped fields would show. Later tests find 20
        // in `fRefractionViewDistance`, 3 in `iFlags` and 2 in `fRefractionFogHeight`.
        out << 10.0f << 20.0f << GFXColor(1u) << GFXColor(2u) << GFXColor(3u) << GFXColor(4u) << 0.5f << 0.25f;
        out << String(reflection) << String(refraction) << uint32_t(3) << 1.0f << 2.0f;
        out.EndWriteSection();
        return Bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
    }
    // Passes on the block's own result, so a test can expect a refusal as well as a success. A
    // fresh File is opened on each call, so reading starts at the size word every time.
    bool Load(ObjectReflectorAttributes& block, const Bytes& bytes, uint8_t version = 38) {
        File in;
        in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        return block.Load(in, version);
    }

    ResourceFactory* resources = nullptr;
    Object* object = nullptr;
    ObjectReflectorAttributes* reflector = nullptr;
};

TEST_F(ObjectReflectorTest, BothBlocksComeFromTheTable) {
    EXPECT_EQ(object->GetType(), uint32_t(Object::kTypeReflector));
    // Types are bits that can be joined: one creation with two bits must give two blocks, each
    // knowing the same owner.
    Object* other = New(Object::kTypeReflector | Object::kTypeProjector);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->GetReflectorAttributes(), nullptr);
    EXPECT_NE(other->GetProjectorAttributes(), nullptr);
    EXPECT_EQ(other->GetProjectorAttributes()->GetOwner(), other);
    other->Release();
}

TEST_F(ObjectReflectorTest, PlaneFacesAlongNegativeLocalZ) {
    object->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, 3.0f), kParentSpace);
    object->Update(true);
    // The normal is (0, 0, -1) and the plane passes through (0, 0, 3), so d = -(normal · point) =
    // 3. Evaluated at the origin this gives 3, which puts the origin on the positive side.
    const Plane p = reflector->GetPlane();
    EXPECT_FLOAT_EQ(p.a, 0.0f);
    EXPECT_FLOAT_EQ(p.b, 0.0f);
    EXPECT_FLOAT_EQ(p.c, -1.0f);
    EXPECT_FLOAT_EQ(p.d, 3.0f);
    EXPECT_GT(p.Evaluate(Vector3(0.0f, 0.0f, 0.0f)), 0.0f);

    // Through a parent: the global position and axis.
    Object* parent = New(Object::kTypeGroup);
    object->GetTransform().SetParent(&parent->GetTransform(), false);
    parent->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, 2.0f), kParentSpace);
    parent->Update(true);
    object->Update(true);
    // The local z of 3 plus the parent's 2 gives 5. A plane built from the local position alone
    // would still say 3.
    EXPECT_FLOAT_EQ(reflector->GetPlane().d, 5.0f);
    // Detached before the parent is released, because the object lives on until TearDown and must
    // not keep a parent transform that is gone.
    object->GetTransform().SetParent(nullptr, false);
    parent->Release();
}

TEST_F(ObjectReflectorTest, BoxIsTheScaledRectangle) {
    // The unscaled rectangle reaches 1 to each side in x and y and is flat in z. With x scaled by
    // 2 the half width is 1 * 2 * 2 = 4, so around x = 10 the box runs from 6 to 14. With y scaled
    // by 3 the half height is 9.
    const struct {
        Vector3 scale;
        Vector3 min, max;
    } cases[] = {
        {Vector3(1, 1, 1), Vector3(9, -1, 0), Vector3(11, 1, 0)},
        {Vector3(2, 1, 1), Vector3(6, -1, 0), Vector3(14, 1, 0)},  // the scale enters twice
        {Vector3(1, 3, 5), Vector3(9, -9, 0), Vector3(11, 9, 0)},  // z is not used
    };
    for (const auto& k : cases) {
        object->GetTransform().SetTranslation(Vector3(10.0f, 0.0f, 0.0f), kParentSpace);
        object->GetTransform().SetScale(k.scale);
        object->Update(true);
        Box box;
        ASSERT_TRUE(reflector->ComputeBoundingBox(box));
        for (int a = 0; a < 3; ++a) {
            // Indexing from the address of x reads the components in turn, which relies on x, y
            // and z lying next to each other. The index is printed on failure to tell which axis
            // is off.
            EXPECT_NEAR((&box.vMin.x)[a], (&k.min.x)[a], 1e-4f) << a;
            EXPECT_NEAR((&box.vMax.x)[a], (&k.max.x)[a], 1e-4f) << a;
        }
    }
}

TEST_F(ObjectReflectorTest, GoldenSizeWordAndCopyTakesEverySavedField) {
    File out;
    out.OpenForSaveInMemory(true);
    ASSERT_TRUE(reflector->Save(out));
    // The 4-byte size word plus a 52-byte body. The word counts the body without itself, hence the
    // 52 in the first byte below. A change to either number means that the stored format has
    // changed.
    ASSERT_EQ(out.GetSize(), 56u);
    EXPECT_EQ(Bytes(out.GetStream().GetData(), out.GetStream().GetData() + 4), (Bytes{52, 0, 0, 0}));

    Object* source = New(Object::kTypeReflector);
    ObjectReflectorAttributes& s = *source->GetReflectorAttributes();
    ASSERT_TRUE(Load(s, Section("Sea", "Sea")));
    Object* copy = New(Object::kTypeReflector);
    // Copy is handed the source object, not its block, and finds the reflector block through it.
    ASSERT_TRUE(copy->GetReflectorAttributes()->Copy(source));
    File a, b;
    a.OpenForSaveInMemory(true);
    b.OpenForSaveInMemory(true);
    ASSERT_TRUE(s.Save(a));
    ASSERT_TRUE(copy->GetReflectorAttributes()->Save(b));
    // Comparing the two saved sections covers the saved fields without naming them, so a field
    // that is later added to Save but forgotten in Copy makes this fail, provided `Section` gives
    // it a value other than the default.
    EXPECT_EQ(Bytes(a.GetStream().GetData(), a.GetStream().GetData() + a.GetSize()),
              Bytes(b.GetStream().GetData(), b.GetStream().GetData() + b.GetSize()));
    // Byte equality alone would also hold if both blocks had stayed at their defaults. These two
    // values prove that the section's data really arrived.
    EXPECT_EQ(copy->GetReflectorAttributes()->fRefractionFogHeight, 2.0f);  // height fog kept
    EXPECT_EQ(copy->GetReflectorAttributes()->iFlags, 3u);
    copy->Release();
    source->Release();
}

TEST_F(ObjectReflectorTest, MapReferencesStayBalanced) {
    TestGraphicsResource* sea = GetMap(*resources, Resource::kTypeRenderMap, "Sea");
    TestGraphicsResource* sky = GetMap(*resources, Resource::kTypeRenderMap, "Sky");
    TestGraphicsResource* texture = GetMap(*resources, Resource::kTypeTexture, "Sea");
    ASSERT_TRUE(sea && sky && texture);
    // The starting counts already include the references that GetMap handed to this test. They are
    // given back in the loop at the end, so the checks speak of differences and not of absolute
    // counts.
    const uint32_t seaStart = sea->GetRefCount(), skyStart = sky->GetRefCount();
    const uint32_t textureStart = texture->GetRefCount();

    // The same map twice: one reference.
    EXPECT_TRUE(reflector->SetReflectionRenderMap(sea));
    EXPECT_TRUE(reflector->SetReflectionRenderMap(sea));
    EXPECT_EQ(sea->GetRefCount(), seaStart + 1);
    // Another type is refused, the slot keeps its map.
    LogRecorder::Clear();
    // The texture is also called "Sea", so it is the type and not the name that gets it refused.
    // The refusal must leave its count alone too.
    EXPECT_FALSE(reflector->SetRefractionRenderMap(texture));
    EXPECT_EQ(LogRecorder::Count("is not a render map"), 1);
    EXPECT_EQ(reflector->GetRefractionRenderMap(), nullptr);
    EXPECT_EQ(texture->GetRefCount(), textureStart);

    // Loading the held map's name keeps one reference; an empty name keeps the slot.
    ASSERT_TRUE(Load(*reflector, Section("Sea", "")));
    EXPECT_EQ(reflector->GetReflectionRenderMap(), sea);
    EXPECT_EQ(sea->GetRefCount(), seaStart + 1);
    ASSERT_TRUE(Load(*reflector, Section("", "Sky")));
    EXPECT_EQ(reflector->GetReflectionRenderMap(), sea);
    EXPECT_EQ(reflector->GetRefractionRenderMap(), sky);
    EXPECT_EQ(sky->GetRefCount(), skyStart + 1);

    // A copy, then destruction: every count back where it started.
    Object* copy = New(Object::kTypeReflector);
    // The copy shares the maps but holds references of its own: one for the object and one for the
    // copy make start + 2. Releasing both owners must bring the counts down to the start.
    ASSERT_TRUE(copy->GetReflectorAttributes()->Copy(object));
    EXPECT_EQ(sea->GetRefCount(), seaStart + 2);
    copy->Release();
    object->Release();
    object = nullptr;
    EXPECT_EQ(sea->GetRefCount(), seaStart);
    EXPECT_EQ(sky->GetRefCount(), skyStart);
    // The casts give the braced list a single element type, which the loop needs. These releases
    // return the test's own references from GetMap.
    for (Resource* r : {static_cast<Resource*>(sea), static_cast<Resource*>(sky), static_cast<Resource*>(texture)})
        r->Release();
}

TEST_F(ObjectReflectorTest, StoredNamesAreLookedUpUnderThePackName) {
    TestGraphicsResource* packed = GetMap(*resources, Resource::kTypeRenderMap, "Pack/Sea");
    ASSERT_NE(packed, nullptr);
    // The pack name is put in front of the stored one, "Pack/" + "Sea" = "Pack/Sea". It has to be
    // in force while Load runs, since that is when names are resolved, and is popped at once so
    // that it does not affect later lookups.
    kernel().PushPackName(String("Pack/"));
    ASSERT_TRUE(Load(*reflector, Section("Sea", "")));
    kernel().PopPackName();
    EXPECT_EQ(reflector->GetReflectionRenderMap(), packed);

    // Not found: the warning quotes the stored name; loading goes on.
    resources->SetCreateFunction(Resource::kTypeRenderMap, nullptr);
    kernel().PushPackName(String("Pack/"));
    LogRecorder::Clear();
    EXPECT_TRUE(Load(*reflector, Section("", "Missing")));
    kernel().PopPackName();
    EXPECT_EQ(LogRecorder::Count("Could not load render map : 'Missing'"), 1);
    EXPECT_EQ(reflector->GetRefractionRenderMap(), nullptr);
    // The load carried on past the failed lookup: the section's other values are in place although
    // the refraction slot stayed empty.
    EXPECT_EQ(reflector->fRefractionViewDistance, 20.0f);
    packed->Release();
}

TEST_F(ObjectReflectorTest, ReferenceSearches) {
    TestGraphicsResource* sea = GetMap(*resources, Resource::kTypeRenderMap, "Sea");
    reflector->SetReflectionRenderMap(sea);
    reflector->SetRefractionRenderMap(sea);
    // `result` tells whether the search added anything, and `count` is the length of a list that
    // starts empty for each case. One map in both slots gives a count of 1, not 2.
    const struct {
        const char* what;
        Resource::Type type;
        bool onlyModified, modified;
        bool result;
        uint32_t count;
    } cases[] = {
        {"every type, one map in both slots", Resource::kTypeAll, false, false, true, 1},
        {"render maps", Resource::kTypeRenderMap, false, false, true, 1},
        {"textures", Resource::kTypeTexture, false, false, false, 0},
        {"modified only, nothing modified", Resource::kTypeAll, true, false, false, 0},
        {"modified only, modified", Resource::kTypeAll, true, true, true, 1},
    };
    for (const auto& k : cases) {
        sea->modified = k.modified;
        Array<ResourceRef, kMemTagDefault> list;
        EXPECT_EQ(reflector->SearchReferencedResources(k.type, list, k.onlyModified, false), k.result) << k.what;
        EXPECT_EQ(list.GetCount(), k.count) << k.what;
    }
    // Gives back the test's own reference. The two slots still hold theirs until the object goes
    // in TearDown.
    sea->Release();
}

TEST_F(ObjectReflectorTest, ShortOrBadSectionsChangeNothing) {
    const Bytes full = Section("", "");
    Bytes cut = full;
    // Byte 0 is the low byte of the size word, 52 in the full section. A body of 30 is skipped and
    // still counts as success, whereas a body of 200 in 56 bytes of data is a failure.
    cut[0] = 30;  // the body claims less than version 38 needs
    Bytes lying = full;
    lying[0] = 200;  // runs past the data
    // 7 appears nowhere in the section, so a read that stopped halfway would be visible as a
    // changed value.
    reflector->fReflectionViewDistance = 7.0f;
    EXPECT_TRUE(Load(*reflector, cut));
    EXPECT_EQ(reflector->fReflectionViewDistance, 7.0f);
    EXPECT_FALSE(Load(*reflector, lying));
    // Two bytes cannot even hold the 4-byte size word.
    EXPECT_FALSE(Load(*reflector, Bytes{1, 0}));
    EXPECT_EQ(reflector->fReflectionViewDistance, 7.0f);
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
