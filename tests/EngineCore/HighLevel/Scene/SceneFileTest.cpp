// The scene file: saving and reading back, every older layout, identifier
// clashes, the active camera, names that could leave the work path and saves
// that cannot reach the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"
#include "tests/Support/GrowthRatio.h"
#include "tests/Support/ThreadStopwatch.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace WorldTesting;
using Testing::LogRecorder;

// A scene file of any version with recognisable settings; `lists` are the
// object records of each list (seven lists below version 7).
Bytes SceneFile(uint8_t v, const std::vector<std::vector<Bytes>>& lists, uint32_t camera = 0xFFFFFFFFu,
                const std::string& tag = "RqX", const std::vector<std::pair<std::string, uint32_t>>& tags = {}) {
    // Each "v > N" below adds what version N + 1 brought in, so one function writes every layout
    // the tests ask for. The order of the sections is the file's own order: moving one shifts
    // everything a reader takes after it. Where a value has to be recognised after loading it
    // differs from the setting's default, so a reader that skips it or takes it from the wrong
    // place shows up in the older layouts test.
    Writer w;
    w.str(tag).u8(v);
    // The resource list, here with a count of zero. It takes 8 bytes, a 4-byte section size and
    // the 4-byte count, and the preloading tests cut exactly those bytes out to put their own list
    // there.
    if (v > 23) w.section(Writer().u32(0));
    // This section grew four times: 2 floats in version 10, 4 in version 14, 8 in version 26, 9 in
    // version 27 and 11 in version 28. The last float, 7, is what the tests expect back as the
    // dynamic shadow distance, so below version 28 that setting has to keep its 1000.
    if (v > 9) {
        Writer s;
        s.f32(0.1f).f32(0.2f);
        if (v > 13) s.f32(0.3f).f32(0.4f);
        if (v > 25) s.f32(1).f32(2).f32(3).f32(4);
        if (v > 26) s.f32(5);
        if (v > 27) s.f32(6).f32(7);
        w.section(s);
    }
    {
        Writer s;
        s.f32(0.5f).u32(0x11223344u);
        // From version 21 the fog flags and the fog parameter follow. The tests look for 2 and 7,
        // against 1 and 0 when the file is older and lacks them.
        if (v > 20) s.u8(2).f32(7);
        w.section(s);
    }
    if (v > 16) {
        w.section(Writer().f32(0.5f).f32(1.5f).f32(1.5f).f32(1.5f));
        w.section(Writer().f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f));
    }
    // The first value is the contrast. Version 32 is the first to carry it, so an older file must
    // leave the scene's contrast as it was before the load.
    if (v > 31) w.section(Writer().f32(3).f32(1).f32(1));
    if (v > 12) {
        Writer s;
        s.f32(1).f32(0.5f).f32(2);
        // Bloom colouring comes with version 15 and bloom motion blur with version 25. A version
        // 14 file ends this section after three floats and both settings keep 0.5 and 0.25.
        if (v > 14) s.f32(0.9f);
        if (v > 24) s.f32(0.8f);
        w.section(s);
    }
    if (v > 19) w.section(Writer().f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f));
    if (v > 28) {
        w.section(Writer().f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f).f32(0.5f));
        w.section(Writer().f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f).f32(0.5f));
    }
    if (v > 1) w.section(Writer().u32(0x01020304u));
    if (v > 2) {
        Writer s;
        s.u32(0x0A0B0C0Du);
        if (v > 10) s.str("");
        // Two pairs: the third float, 2, is read back as the x of the background's UV scale, so
        // the scale follows the first pair.
        if (v > 22) s.f32(0.25f).f32(0.5f).f32(2).f32(3);
        w.section(s);
    }
    if (v > 18) {
        Writer s;
        s.u32(0x55667788u);
        // One name for each of the six sky box faces, after the sky box colour.
        for (int i = 0; i < 6; ++i) s.str("");
        w.section(s);
    }
    if (v > 30) w.section(Writer());
    if (v > 3) w.section(Writer().u32(0x05060708u));
    // Up to version 6 the objects were spread over seven lists, each with its own count, and the
    // reader expects all seven counts even when a list is empty. From version 7 on there is a
    // single list.
    for (size_t l = 0; l < (v > 6 ? 1u : 7u); ++l) {
        const std::vector<Bytes> none;
        // Lists the caller left out are written as empty, so a test passes just those it cares
        // about. Below version 7, lists past the seventh would be dropped; from version 7 on,
        // those past the first.
        const std::vector<Bytes>& list = l < lists.size() ? lists[l] : none;
        w.u32(uint32_t(list.size()));
        for (const Bytes& r : list) w.section(r);
    }
    // The active camera is stored as an object identifier from version 6 on. It comes after the
    // objects, so it can be looked up among those already read.
    if (v > 5) w.u32(camera);
    if (v > 11) {
        Writer s;
        s.u32(uint32_t(tags.size()));
        // A tag is its name followed by the identifier of the object it stands for. Tags come
        // after the objects for the same reason as the camera does.
        for (const auto& t : tags) s.str(t.first).u32(t.second);
        w.section(s);
    }
    // The sections later versions appended, each left empty. The last one is written for every
    // version, so even a version 1 file ends with an empty section.
    if (v > 7) w.section(Writer());
    if (v > 8) w.section(Writer());
    if (v > 15) w.section(Writer());
    if (v > 17) w.section(Writer());
    if (v > 21) w.section(Writer());
    w.section(Writer());
    return w.b;
}

// Builds the record of one object with the given identifier, kinds and record version. `type` is a
// set of bits and every set bit below kBlockCount needs its own block in the record, in bit order:
// an object that is both a camera and a group gets two.
Bytes ObjectRecord(uint32_t id, uint32_t type = 0, uint8_t version = 38) {
    RecordFields r;
    r.id = id;
    r.type = type;
    r.version = version;
    for (uint32_t i = 0; i < Object::kBlockCount; ++i)
        if (type & (1u << i)) r.blocks.push_back(Writer().u32(0).b);  // empty sections: every block keeps its defaults
    return Record(r);
}

// The scenes these tests create are released by the test itself; several tests then check through
// the factory's used count that no object outlived them.
class SceneFileTest : public WorldFixture {
protected:
    // Asks for the scene by name without reading its file. Tests rely on that to change settings
    // between this call and Load, and to see which of them the file replaces.
    Scene* Named(const char* name) { return scenes->GetScene(String(name)); }
    // Loads the bytes as the file of scene `name` (a fresh scene).
    Scene* LoadAs(const char* name, const Bytes& bytes) {
        // The file has to be in place before Load, which finds it from the scene's name.
        WriteWholeFile(Path(std::string("Scenes/") + name + ".scn"), bytes);
        Scene* scene = Named(name);
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(scene->Load()) << name;
        return scene;
    }
};

TEST_F(SceneFileTest, SaveLoadSaveIsByteIdentical) {
    Scene* scene = Named("Level");
    Object* camera = Add(scene, Object::kTypeCamera);
    Object* group = Add(scene, Object::kTypeGroup);
    Object* member = factory->CreateObject(Object::kTypeLight, 0);
    group->GetGroupAttributes()->AddSubObject(member, false);
    // The group keeps the member alive from here on; this gives back the reference that creating
    // it left with the test. Without it the member would outlive the scene.
    member->Release();
    Object* plain = Add(scene, 0);
    plain->GetTransform().SetTranslation(Vector3(1, 2, 3), kParentSpace);
    Object* temporary = Add(scene, 0);
    // Temporary objects are left out of the file, which is why five objects before the save become
    // four after the reload.
    temporary->SetFlags(Object::kFlagTemporary);
    scene->AddObjectTag(String("door"), plain->GetID());
    scene->SetActiveCamera(camera);
    scene->SetContrastMaster(4);
    scene->GetEnvironment().fFogDensity = 0.25f;
    Resource* texture = kernel().GetResourceFactory()->GetResource(Resource::kTypeTexture, String("Sky"));
    ASSERT_NE(texture, nullptr);
    scene->SetBackgroundTexture(texture);
    // The same texture is used for the background and for one sky box face, so that after the
    // reload the two can be compared with each other. The pointer from before cannot serve for
    // that, as the test gives up its reference.
    scene->SetSkyBoxTexturePositiveY(texture);
    texture->Release();
    // The header kind chooses the last letter of the file's tag: kHeaderP gives "RqP". It is set
    // to something else before the reload, to show that the value is restored from the file.
    scene->SetHeaderKind(Resource::kHeaderP);
    scene->SetModified(true);
    ASSERT_TRUE(scene->Save());
    EXPECT_FALSE(scene->IsModified());
    const Bytes first = ReadWholeFile(Path("Scenes/Level.scn"));
    ASSERT_GT(first.size(), 100u);
    // The file starts with the tag as a string: 4 bytes of length, then the three letters in bytes
    // 4 to 6. The version byte follows directly at offset 7, with no terminator in between.
    EXPECT_EQ(std::string(first.begin() + 4, first.begin() + 7), "RqP");
    EXPECT_EQ(first[7], Scene::kFileVersion);

    // Taken now because the reload replaces the scene's objects, after which `camera` must not be
    // used any more. The identifier is what survives a save and a load.
    const uint32_t cameraID = camera->GetID();
    scene->SetHeaderKind(Resource::kHeaderX);
    ASSERT_TRUE(scene->Reload());
    EXPECT_EQ(scene->GetHeaderKind(), Resource::kHeaderP);
    EXPECT_EQ(scene->GetObjectCount(), 4u);  // the temporary one is gone, the member came back
    ASSERT_NE(scene->GetActiveCamera(), nullptr);
    EXPECT_EQ(scene->GetActiveCamera()->GetID(), cameraID);
    // Checks two things at once: the tag finds its object again, and that object has its
    // translation of (1, 2, 3), of which z is looked at.
    EXPECT_EQ(scene->GetTaggedObject("door")->GetTransform().GetTranslation(kParentSpace).z, 3);
    EXPECT_EQ(scene->GetEnvironment().fContrast, 4);
    EXPECT_EQ(scene->GetEnvironment().fFogDensity, 0.25f);
    ASSERT_NE(scene->GetBackgroundTexture(), nullptr);
    EXPECT_EQ(scene->GetSkyBoxFaceMap(Scene::kFacePositiveY), scene->GetBackgroundTexture());
    ASSERT_TRUE(scene->Save());
    // Comparing whole files catches whatever the single checks above miss: a setting that is
    // written but not read back would differ in the second save.
    EXPECT_EQ(ReadWholeFile(Path("Scenes/Level.scn")), first);
    scene->Release();
}

TEST_F(SceneFileTest, OlderLayoutsLoadAsTheirVersionSays) {
    // One version with what a load of it must give. The same bytes builder and camera identifier
    // serve every case, so the differences between rows come from the version alone.
    struct Case {
        uint8_t version;
        uint32_t objects;
        bool camera;
        float contrast;  // kept from before the load below version 32
        float bloomColoring, fogParameter;
        uint32_t ambient, shadow;
    };
    // The versions sit around the changes of layout: 5 has no camera yet and 6 does, 14 has one
    // object list and no bloom colouring, 20 has the colouring but no fog parameter, 31 has no
    // contrast and 32 does. Version 33 gets the bytes of version 32 under a higher number, which
    // must load with a warning and not be refused.
    const Case cases[] = {
        {5, 2, false, 9, 0.5f, 0, 0x01020304u, 0x05060708u},
        {6, 2, true, 9, 0.5f, 0, 0x01020304u, 0x05060708u},
        {14, 1, true, 9, 0.5f, 0, 0x01020304u, 0x05060708u},
        {20, 1, true, 9, 0.9f, 0, 0x01020304u, 0x05060708u},
        {23, 1, true, 9, 0.9f, 7, 0x01020304u, 0x05060708u},
        {31, 1, true, 9, 0.9f, 7, 0x01020304u, 0x05060708u},
        {32, 1, true, 3, 0.9f, 7, 0x01020304u, 0x05060708u},
        {33, 1, true, 3, 0.9f, 7, 0x01020304u, 0x05060708u},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<Bytes>> lists(1);
        lists[0].push_back(ObjectRecord(3, Object::kTypeCamera));
        // For the seven-list layouts the second object goes into the fourth list, behind two empty
        // ones. It is found only if the reader goes through the empty lists correctly, giving two
        // objects where the newer versions give one.
        if (c.version <= 6) lists.push_back({}), lists.push_back({}), lists.push_back({ObjectRecord(4)});
        const std::string name = "Old" + std::to_string(c.version);
        WriteWholeFile(Path("Scenes/" + name + ".scn"), SceneFile(c.version, lists, 3));
        Scene* scene = Named(name.c_str());
        // A value that neither the file (3) nor a default supplies: if 9 is still there after the
        // load, the load left the contrast alone.
        scene->SetContrastMaster(9);
        // The recorder keeps messages from case to case, and the count below is meant for this
        // load only.
        LogRecorder::Clear();
        ASSERT_TRUE(scene->Load()) << int(c.version);
        EXPECT_EQ(scene->GetObjectCount(), c.objects) << int(c.version);
        EXPECT_EQ(scene->GetActiveCamera() != nullptr, c.camera) << int(c.version);
        const SceneEnvironment& e = scene->GetEnvironment();
        EXPECT_EQ(e.fContrast, c.contrast) << int(c.version);
        EXPECT_EQ(e.fBloomColoring, c.version > 12 ? c.bloomColoring : 0.5f) << int(c.version);
        EXPECT_EQ(e.fBloomMotionBlur, c.version > 24 ? 0.8f : 0.25f) << int(c.version);
        EXPECT_EQ(e.fFogParameter, c.fogParameter) << int(c.version);
        EXPECT_EQ(e.iFogFlags, c.version > 20 ? 2 : 1) << int(c.version);
        EXPECT_EQ(e.iAmbientColor, c.ambient) << int(c.version);
        EXPECT_EQ(e.iShadowAmbientColor, c.shadow) << int(c.version);
        EXPECT_EQ(e.fDynamicShadowsMaxDistance, c.version > 27 ? 7.0f : 1000.0f) << int(c.version);
        EXPECT_EQ(e.vBackgroundUVScale.x, c.version > 22 ? 2.0f : 1.0f) << int(c.version);
        EXPECT_EQ(scene->GetSkyBoxColor(), c.version > 18 ? 0x55667788u : 0x7F7F7FFFu) << int(c.version);
        // The warning is due for version 33 alone; the file is loaded all the same, with the
        // values of version 32.
        EXPECT_EQ(LogRecorder::Count("saved in a more recent format"), c.version > 32 ? 1 : 0) << int(c.version);
        // A load leaves the scene unmodified, also for the old versions whose file is rewritten on
        // the way.
        EXPECT_FALSE(scene->IsModified()) << int(c.version);
        // Files of version 6 and below were rewritten in the current format.
        const Bytes disk = ReadWholeFile(Path("Scenes/" + name + ".scn"));
        EXPECT_EQ(disk[7], c.version <= 6 ? Scene::kFileVersion : c.version) << int(c.version);
        scene->Release();
    }
}

TEST_F(SceneFileTest, ClashingIdentifiersAreRenumberedAfterTheList) {
    // The first 5 and the 9 keep their identifiers. The second 5 and the 0 wait until the list is
    // done, when the highest one taken is 9, so they become 10 and 11. Numbering them at once
    // would give the second 5 a number that a later record might claim.
    Scene* scene = LoadAs("Clash", SceneFile(32, {{ObjectRecord(5), ObjectRecord(5), ObjectRecord(0), ObjectRecord(9)}}));
    EXPECT_EQ(scene->GetObjectCount(), 4u);
    EXPECT_EQ(LogRecorder::Count("Changed ID of object '' to 0x0000000a"), 1);
    EXPECT_EQ(LogRecorder::Count("Changed ID of object '' to 0x0000000b"), 1);
    // The message is about the record with identifier 0. Its object is not lost: it is the one
    // that turns up as 11 below.
    EXPECT_EQ(LogRecorder::Count("Skipping object with invalid ID"), 1);
    EXPECT_NE(scene->GetObject(11), nullptr);
    scene->Release();
}

// Objects read from a file join as one batch: the scene's packed copies of
// their bounds, kinds and flags are rebuilt with them, in identifier order.
TEST_F(SceneFileTest, LoadedObjectsHavePackedEntries) {
    std::vector<Bytes> records;
    // The identifiers are out of order on purpose and odd ones are lights. The entries must come
    // out as 1, 2, 4, 7, 9, so a batch that kept the file's order would pair entries with the
    // wrong objects.
    for (uint32_t id : {7u, 2u, 9u, 4u, 1u})
        records.push_back(ObjectRecord(id, id % 2 ? uint32_t(Object::kTypeLight) : 0u));
    const Bytes file = SceneFile(32, {records});
    Scene* scene = scenes->CreateTemporaryScene();
    ASSERT_TRUE(scene->LoadFromMemory(file.data(), uint32_t(file.size())));
    const SceneObjectArrays& packed = scene->GetObjectArrays();
    // These counts are asserted, not just expected, because the loop below indexes both tables up
    // to 5.
    ASSERT_EQ(scene->GetObjectCount(), 5u);
    ASSERT_EQ(packed.GetCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(packed.Matches(i, scene->GetObjectAt(i))) << "entry " << i;
        // The kind follows from the parity of the identifier, so the packed copy is checked
        // against what the records said and not only against the loaded object.
        EXPECT_EQ(packed.GetType(i), scene->GetObjectAt(i)->GetID() % 2 ? uint32_t(Object::kTypeLight) : 0u);
    }
    scene->Release();
}

// A loaded object's entry is written once, when it has joined: whatever the
// joining changed (its scene, a member's bounds moving its group, a parent's
// transform) must be in it. The file's objects get their entries as one batch;
// an object whose identifier clashes joins afterwards under a new one, in
// between them. Either way every entry ends equal to its object.
TEST_F(SceneFileTest, LoadedObjectsEndWithTheirJoinedState) {
    // The scene is built, saved and released inside the lambda, so nothing but the bytes reaches
    // the loads below.
    const Bytes saved = [&] {
        Scene* source = scenes->CreateTemporaryScene();
        std::vector<Object*> made;
        // The objects get identifiers 1 to 8 in turn, with made[0] as 1. Every third one, made[0],
        // made[3] and made[6], is a light.
        for (int i = 0; i < 8; ++i) made.push_back(Add(source, i % 3 ? 0u : uint32_t(Object::kTypeLight)));
        // Removes the even identifiers and leaves gaps, so that an entry's index and its object's
        // identifier no longer go together. The removed pointers are not used again: the lines
        // below touch made[2] and made[4] only.
        for (int i = 1; i < 8; i += 2) source->RemoveObject(made[i]);  // ids 1, 3, 5, 7 stay, then 9 and 10
        made[2]->GetTransform().SetTranslation(Vector3(10, 0, 0), kParentSpace);
        made[4]->SetFlags(Object::kFlagVisible);
        Object* group = Add(source, Object::kTypeGroup);
        Object* member = factory->CreateObject(Object::kTypeLight, 0);
        member->GetTransform().SetTranslation(Vector3(0, 5, 0), kParentSpace);
        group->GetGroupAttributes()->AddSubObject(member, false);
        member->Release();
        // Moved after the member was added, so the member's place in the world depends on its
        // parent's transform and the group's bounds on its member.
        group->GetTransform().SetTranslation(Vector3(-3, 0, 2), kParentSpace);
        File out;
        out.OpenForSaveInMemory(true);
        // Saving into a File writes the scene without its header, so the tag and the version have
        // to be written first, in this order, for LoadFromMemory to accept the bytes.
        out << String("RqX") << Scene::kFileVersion;
        EXPECT_TRUE(source->Save(out));
        // Copied out because the stream's memory belongs to `out`, which ends with the lambda.
        Bytes bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
        source->Release();
        return bytes;
    }();
    std::vector<Bytes> clashing;
    // The second 6 clashes and joins last under a new identifier, while 2, the first 6 and 9 come
    // in as the batch.
    for (uint32_t id : {6u, 2u, 6u, 9u})
        clashing.push_back(ObjectRecord(id, id == 9 ? uint32_t(Object::kTypeLight) : 0u));
    struct Case {
        const char* what;
        Bytes file;
        uint32_t objects;
        uint32_t members;
    } cases[] = {{"a saved scene with a group", saved, 6, 1},
                 {"records with a clashing id", SceneFile(32, {clashing}), 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene* scene = scenes->CreateTemporaryScene();
        ASSERT_TRUE(scene->LoadFromMemory(c.file.data(), uint32_t(c.file.size())));
        EXPECT_EQ(scene->GetObjectCount(), c.objects);
        const SceneObjectArrays& packed = scene->GetObjectArrays();
        // Checked first, because the loop takes its bound from the packed table and uses the same
        // index for the scene's objects.
        ASSERT_EQ(packed.GetCount(), scene->GetObjectCount());
        uint32_t members = 0;
        for (uint32_t i = 0; i < packed.GetCount(); ++i) {
            const Object* o = scene->GetObjectAt(i);
            EXPECT_TRUE(packed.Matches(i, o)) << "entry " << i << ", object " << o->GetID();
            // Counts objects that have a parent. It keeps the comparison honest: if the group had
            // lost its member in the load, each entry could still match its object.
            members += (o->GetFlags() & Object::kFlagHasParent) ? 1 : 0;
        }
        EXPECT_EQ(members, c.members);
        scene->Release();
    }
}

// What a load leaves behind, object by object in the scene's order: the
// identifiers, kinds and flags, who holds whom, both global matrices, the
// bounds and the sector. A load that reorders its own work must leave all of
// it as the scene the file was saved from has it (and a damaged file as the
// objects it still holds).
struct LoadedObject {
    // Plain copies, with identifiers in place of pointers, so that objects of two different scenes
    // can be compared. A parent of 0 means there is none, as no object in a scene has identifier
    // 0.
    uint32_t id, type, flags, parent, sector;
    std::vector<uint32_t> members;
    Matrix44 global, inverse;
    Box bounds;
};

// Takes the objects in the scene's order, so comparing two results index by index also compares
// that order.
std::vector<LoadedObject> Describe(const Scene& scene) {
    std::vector<LoadedObject> all;
    for (uint32_t i = 0; i < scene.GetObjectCount(); ++i) {
        const Object* o = scene.GetObjectAt(i);
        LoadedObject d{o->GetID(), o->GetType(), o->GetFlags(), o->GetParent() ? o->GetParent()->GetID() : 0u,
                       o->GetSectorIndex(), {}, o->GetTransform().GetGlobalMatrix(),
                       o->GetTransform().GetInverseGlobalMatrix(), o->GetBoundingBox()};
        // The group attributes are asked for only when the object is a group; members are listed
        // in the order the group holds them.
        if (ObjectGroupAttributes* group = o->HasType(Object::kTypeGroup) ? o->GetGroupAttributes() : nullptr)
            for (uint32_t m = 0; m < group->GetSubObjectCount(); ++m) d.members.push_back(group->GetSubObjectAt(m)->GetID());
        all.push_back(d);
    }
    return all;
}

// Compares the matrices and bounds byte by byte. A load that does the same sums in another order
// may differ in the last bit, and an equal-looking 0 and -0 differ too; both must fail here. The
// trace names the object, since this runs in loops.
void ExpectSameObject(const LoadedObject& got, const LoadedObject& want) {
    SCOPED_TRACE("object " + std::to_string(want.id));
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.parent, want.parent);
    EXPECT_EQ(got.members, want.members);
    EXPECT_EQ(got.sector, want.sector);
    EXPECT_EQ(std::memcmp(&got.global, &want.global, sizeof(Matrix44)), 0) << "global matrix";
    EXPECT_EQ(std::memcmp(&got.inverse, &want.inverse, sizeof(Matrix44)), 0) << "inverse global matrix";
    EXPECT_EQ(std::memcmp(&got.bounds, &want.bounds, sizeof(Box)), 0) << "bounds";
}

TEST_F(SceneFileTest, LoadsEndAsTheSavedSceneWas) {
    // A turn about the vertical; half turns about each axis keep their exact
    // quaternion through the save (others are renormalised on every update).
    auto turn = [](float angle) { return Quaternion(0, std::sin(angle / 2), 0, std::cos(angle / 2)); };
    // Components in the order x, y, z, w: no turn, then half turns about y, x and z. With only
    // zeros and ones the squares add up to exactly 1, so normalising changes nothing.
    const Quaternion halfTurns[] = {{0, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    // The scale is twice as large along z. With an even scale a turn and a scale could be applied
    // in the wrong order without any effect on the matrix.
    auto place = [](Object* o, float x, float y, float z, const Quaternion& q, float scale) {
        Transform& t = o->GetTransform();
        t.SetTranslation(Vector3(x, y, z), kParentSpace);
        t.SetRotation(q, kParentSpace);
        t.SetScale(Vector3(scale, scale, 2 * scale));
    };
    // Each case builds its scene object by object; `cut` sectorizes it before it is saved.
    struct Case {
        const char* what;
        std::function<void(Scene*)> build;
        // Tells whether the sectors are made before the save, and so are part of the file, or only
        // afterwards.
        bool cut;
    } cases[] = {
        {"flat: every object on one plane",
         [&](Scene* s) {
             // Every object has y = 1, so the scene has no height from its placement. This is the
             // case saved without sectors.
             for (int i = 0; i < 40; ++i)
                 place(Add(s, i % 3 ? uint32_t(Object::kTypeShape) : 0u), float(i), 1, float(i % 7), halfTurns[0], 1);
         },
         false},
        {"spread, turned and scaled, sectors saved",
         [&](Scene* s) {
             // In each run of five there is one light, two shapes and two plain objects. The four
             // half turns and a scale from 0.5 up to 2.45 are mixed across them, so kind, turn and
             // size do not go together.
             for (int i = 0; i < 40; ++i)
                 place(Add(s, i % 5 == 0 ? uint32_t(Object::kTypeLight) : i % 5 < 3 ? uint32_t(Object::kTypeShape) : 0u),
                       float(i * 3 % 17), float(i % 5), -float(i),
                       halfTurns[i % 4], 0.5f + 0.05f * float(i));
         },
         true},
        {"groups: a member made before its group, a nested group, a sheared member",
         [&](Scene* s) {
             Object* early = Add(s, Object::kTypeLight);  // a lower identifier than its group
             place(early, 4, 0, 0, turn(0.3f), 1);
             place(Add(s, Object::kTypeShape), -5, 2, 1, halfTurns[0], 1);
             Object* group = Add(s, Object::kTypeGroup);
             place(group, 10, 0, -3, turn(0.7f), 2);
             Object* inner = Add(s, Object::kTypeGroup);
             place(inner, 0, 3, 0, turn(-0.4f), 0.5f);
             Object* sheared = factory->CreateObject(uint32_t(0), 0);
             place(sheared, 1, 1, 1, turn(1.1f), 1);
             sheared->GetTransform().SetShear(Vector3(0.25f, 0, 0));
             // The sheared object goes into the inner group before that one goes into the outer,
             // which makes a chain of two parents whose turns and uneven scales all enter its
             // global matrix.
             EXPECT_TRUE(inner->GetGroupAttributes()->AddSubObject(sheared, false));
             sheared->Release();
             // `early` came from Add and is held by the scene, so no Release follows here, unlike
             // for the members made straight from the factory. Its lower identifier puts it ahead
             // of its own group in the scene's order.
             EXPECT_TRUE(group->GetGroupAttributes()->AddSubObject(early, true));
             EXPECT_TRUE(group->GetGroupAttributes()->AddSubObject(inner, false));
             for (int i = 0; i < 3; ++i) {
                 Object* member = factory->CreateObject(Object::kTypeLight, 0);
                 place(member, float(i), 0, 2, turn(0.2f * float(i)), 1);
                 EXPECT_TRUE(group->GetGroupAttributes()->AddSubObject(member, false));
                 member->Release();
             }
             place(Add(s, Object::kTypeShape), 7, 7, 7, halfTurns[1], 3);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene* source = scenes->CreateTemporaryScene();
        c.build(source);
        // Brings matrices and bounds up to date before anything is cut into sectors, saved or
        // compared. The comparison is exact, so one stale matrix in the source would look like a
        // fault of the load.
        source->UpdateAllObjects();
        if (c.cut) ASSERT_TRUE(source->GetSectorManager() && source->GetSectorManager()->Sectorize());
        File out;
        out.OpenForSaveInMemory(true);
        out << String("RqX") << Scene::kFileVersion;
        ASSERT_TRUE(source->Save(out));
        const Bytes saved(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
        Scene* loaded = scenes->CreateTemporaryScene();
        ASSERT_TRUE(loaded->LoadFromMemory(saved.data(), uint32_t(saved.size())));
        // The source's sectors as a load places them: on the tree the load ended with.
        if (!c.cut) {
            // This comes after the save, so the file holds no sectors and the loaded scene had to
            // place its objects by itself.
            ASSERT_TRUE(source->GetSectorManager() && source->GetSectorManager()->Sectorize());
        }
        const std::vector<LoadedObject> want = Describe(*source), got = Describe(*loaded);
        ASSERT_EQ(got.size(), want.size());
        std::set<uint32_t> sectors;
        for (const LoadedObject& o : want) sectors.insert(o.sector);
        // Guards the sector check: if everything lay in one sector, the comparison below would
        // pass whatever the load did.
        EXPECT_GT(sectors.size(), 1u) << "objects in several sectors";
        for (size_t i = 0; i < got.size(); ++i) ExpectSameObject(got[i], want[i]);
        // A file cut short loads a part of the same objects, each as it was saved.
        for (size_t n = saved.size() / 2; n < saved.size(); n += saved.size() / 7) {
            Scene* cut = scenes->CreateTemporaryScene();
            // The result is not looked at, as a cut file may be reported either way; what counts
            // is the objects it left. The lengths go from half the file in steps of a seventh: for
            // 1400 bytes they are 700, 900, 1100 and 1300.
            cut->LoadFromMemory(saved.data(), uint32_t(n));
            for (const LoadedObject& o : Describe(*cut)) {
                // Matched by identifier and not by index, since the cut scene may hold fewer
                // objects than the source.
                auto same = std::find_if(want.begin(), want.end(), [&](const LoadedObject& w) { return w.id == o.id; });
                ASSERT_NE(same, want.end()) << "object " << o.id << " from " << n << " bytes";
                LoadedObject expected = *same;
                expected.sector = o.sector;  // the cut file's own sectors
                ExpectSameObject(o, expected);
            }
            cut->Release();
        }
        loaded->Release();
        source->Release();
    }
    // Every scene of every case is released by now, so an object still in use means a reference
    // was lost, be it in a whole load or a cut one.
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

// What the scene's tables hold: its objects in order with their holders,
// each kind's table and the dynamics table by identifier, and the tags.
struct JoinedTables {
    std::vector<std::pair<uint32_t, uint32_t>> objects;  // identifier, holder's identifier
    std::vector<std::vector<uint32_t>> kinds;            // per kind, sorted
    std::vector<std::pair<uint32_t, uint32_t>> dynamics;  // key, its object's identifier
    std::vector<std::pair<std::string, uint32_t>> tags;
};

// Reads the tables through their own accessors, so that an object missing from one table, or left
// in a wrong one, shows even if the object list is right.
JoinedTables Tables(const Scene& scene) {
    JoinedTables t;
    for (uint32_t i = 0; i < scene.GetObjectCount(); ++i) {
        const Object* o = scene.GetObjectAt(i);
        t.objects.emplace_back(o->GetID(), o->GetParent() ? o->GetParent()->GetID() : 0u);
    }
    for (uint32_t k = 0; k < Object::kBlockCount; ++k) {
        const Scene::KindTable& table = scene.GetKindTable(k);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < table.GetCount(); ++i) ids.push_back(table.GetValueAt(i)->GetID());
        // Sorted so that only the contents of a kind's table are compared, not the order in which
        // objects were put in. The object, dynamics and tag tables are left unsorted, so there the
        // order counts as well.
        std::sort(ids.begin(), ids.end());
        t.kinds.push_back(ids);
    }
    const Scene::DynamicsTable& dynamics = scene.GetDynamicsTable();
    for (uint32_t i = 0; i < dynamics.GetCount(); ++i)
        t.dynamics.emplace_back(dynamics.GetKeyAt(i), dynamics.GetValueAt(i)->GetID());
    for (uint32_t i = 0; i < scene.GetTagCount(); ++i)
        t.tags.emplace_back(scene.GetTagAt(i).GetBuffer(), scene.GetTaggedObjectAt(i)->GetID());
    return t;
}

// A loaded list goes into the scene's tables as one batch before its objects
// join. What it leaves there must be what joining the same records one at a
// time leaves (clashing ones renumbered after the list, in the order they
// were met), whatever the list holds: kinds mixed, dynamics, groups within
// groups, identifiers out of order or taken twice.
TEST_F(SceneFileTest, LoadedListsFillTheTablesAsJoiningOneByOne) {
    // Makes an object outside any scene, with an identifier chosen by the test. Two objects may
    // therefore carry the same one, which becomes a clash only when they are loaded.
    auto make = [&](uint32_t id, uint32_t type, bool dynamic = false) {
        Object* o = factory->CreateObject(type, 0);
        o->SetID(id);
        if (dynamic) EXPECT_TRUE(o->CreateDYNController());
        return o;
    };
    // Puts the member into the group, gives up the test's reference to it and returns the group,
    // so that calls can be nested to build a whole tree in one expression.
    auto hold = [](Object* group, Object* member) {
        EXPECT_TRUE(group->GetGroupAttributes()->AddSubObject(member, false));
        member->Release();
        return group;
    };
    const uint32_t light = Object::kTypeLight, shape = Object::kTypeShape, group = Object::kTypeGroup;
    struct Case {
        const char* what;
        std::function<std::vector<Object*>()> make;  // the list's objects, out of any scene
        std::vector<std::pair<std::string, uint32_t>> tags;
    } cases[] = {
        {"kinds mixed, dynamics, identifiers out of order",
         [&] {
             // Object 12 has two kinds and must appear in both tables; 7 has none and must appear
             // in no kind's table.
             return std::vector<Object*>{make(9, light, true), make(3, shape), make(12, Object::kTypeCamera | shape),
                                         make(5, Object::kTypeSensor, true), make(7, 0)};
         },
         {{"lamp", 9}, {"box", 3}, {"eye", 12}}},
        {"groups within groups, a dynamic member",
         [&] {
             // Only 2, 20 and 30 are entries of the list. 21, 22 and 23 are reached through their
             // groups, and 23 sits two levels down, with a dynamics controller and a tag of its
             // own.
             Object* inner = hold(make(22, group), make(23, shape, true));
             Object* outer = hold(hold(make(20, group), make(21, light, true)), inner);
             return std::vector<Object*>{make(2, shape), outer, make(30, light)};
         },
         {{"outer", 20}, {"deep", 23}}},
        {"an identifier taken twice, and a member whose identifier an earlier object took",
         [&] {
             // The light takes 4 first, so the shape after it and the sensor inside the group both
             // clash. Both of those are dynamic, so the dynamics table has to use their new
             // identifiers as keys, and the tag for 4 has to stay with the light.
             Object* g = hold(hold(make(6, group), make(4, Object::kTypeSensor, true)), make(7, light));
             return std::vector<Object*>{make(4, light), make(4, shape, true), g, make(8, shape, true)};
         },
         {{"first", 4}, {"last", 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> records;
        for (Object* o : c.make()) {
            File out;
            out.OpenForSaveInMemory(true);
            EXPECT_TRUE(o->Save(out));
            records.emplace_back(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
            // Only the record is needed from here on. Releasing a group also lets go of its
            // members, whose own references were given up in `hold`.
            o->Release();
        }
        // The first way: the records go through a complete scene file and are joined as one batch.
        const Bytes file = SceneFile(Scene::kFileVersion, {records}, 0xFFFFFFFFu, "RqX", c.tags);
        Scene* loaded = scenes->CreateTemporaryScene();
        ASSERT_TRUE(loaded->LoadFromMemory(file.data(), uint32_t(file.size())));

        // The second way, used as the yardstick: the same records are read into single objects and
        // given to the scene one after the other.
        Scene* oneByOne = scenes->CreateTemporaryScene();
        std::vector<Object*> read, left;
        for (const Bytes& r : records) {
            read.push_back(factory->CreateObject(uint32_t(0), 0));
            ASSERT_TRUE(read.back()->LoadFromMemory(r.data(), uint32_t(r.size())));
        }
        // Collects what RestoreObject left out of the scene, which are the objects whose
        // identifier was already taken. It goes through a group before its members and down any
        // depth, which fixes the order of renumbering.
        std::function<void(Object*)> outside = [&](Object* o) {
            if (o->GetScene() != oneByOne) left.push_back(o);
            if (ObjectGroupAttributes* g = o->HasType(group) ? o->GetGroupAttributes() : nullptr)
                for (uint32_t m = 0; m < g->GetSubObjectCount(); ++m) outside(g->GetSubObjectAt(m));
        };
        for (Object* o : read) {
            // Restoring keeps the identifier from the record. `outside` runs right after each one,
            // so `left` grows in the order the clashes were met.
            oneByOne->RestoreObject(o);
            outside(o);
        }
        // Has to come between the two loops. The next free identifier can be found only once every
        // object that keeps its own is in, and the left-over ones then take theirs from it.
        oneByOne->ComputeNextValidObjectID();
        for (Object* o : left) EXPECT_TRUE(oneByOne->AddObject(o));
        // The scene holds the objects by now, so the references from creating them can go. Doing
        // this earlier would destroy clashing objects before they were added.
        for (Object* o : read) o->Release();
        // Tags name identifiers, so they are added when those are final, as the file has them
        // after its objects.
        for (const auto& t : c.tags) oneByOne->AddObjectTag(String(t.first.c_str()), t.second);

        const JoinedTables got = Tables(*loaded), want = Tables(*oneByOne);
        EXPECT_EQ(got.objects, want.objects);
        EXPECT_EQ(got.kinds, want.kinds);
        EXPECT_EQ(got.dynamics, want.dynamics);
        EXPECT_EQ(got.tags, want.tags);
        // All three cases contain dynamic objects; an empty table here would mean that the
        // comparison above had nothing to compare.
        EXPECT_FALSE(want.dynamics.empty());
        oneByOne->Release();
        loaded->Release();
    }
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

// Records whose identifiers clash or are missing: the clashing ones join after
// the list under new identifiers, each object placed as its record says.
TEST_F(SceneFileTest, ClashingRecordsLoadWhereTheirRecordsPutThem) {
    std::vector<Bytes> records;
    const uint32_t ids[] = {5, 3, 5, 0, 9, 3};
    // Each record gets a place and a scale made from its index: record 2 lies at (2, 0, -4) with a
    // y scale of 3. No two are alike, so an object that took another's place during renumbering is
    // recognised.
    for (uint32_t i = 0; i < 6; ++i) {
        RecordFields r;
        r.id = ids[i];
        r.type = i == 4 ? uint32_t(Object::kTypeLight) : 0u;
        if (r.type) r.blocks.push_back(Writer().u32(0).b);
        r.translation[0] = float(i);
        r.translation[2] = -2.0f * float(i);
        r.scale[1] = 1.0f + float(i);
        records.push_back(Record(r));
    }
    const Bytes file = SceneFile(32, {records});
    Scene* scene = scenes->CreateTemporaryScene();
    ASSERT_TRUE(scene->LoadFromMemory(file.data(), uint32_t(file.size())));
    // Record by record: 5 and 3 first, the second 5 becomes 10, the 0 becomes
    // 11, the second 3 becomes 12.
    const uint32_t want[][2] = {{3, 1}, {5, 0}, {9, 4}, {10, 2}, {11, 3}, {12, 5}};
    // Described in the scene's order, which is by identifier, so the renumbered objects come last.
    const std::vector<LoadedObject> got = Describe(*scene);
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < got.size(); ++i) {
        const uint32_t record = want[i][1];
        // An object built by hand with the record's values and never put in a scene gives the
        // expected matrices. Update is needed to compute them, and comparing bytes shows that
        // joining late changed nothing.
        Object* alone = factory->CreateObject(uint32_t(0), 0);
        alone->GetTransform().SetTranslation(Vector3(float(record), 0, -2.0f * float(record)), kParentSpace);
        alone->GetTransform().SetScale(Vector3(1, 1.0f + float(record), 1));
        alone->GetTransform().Update();
        EXPECT_EQ(got[i].id, want[i][0]) << "entry " << i;
        EXPECT_EQ(got[i].type, record == 4 ? uint32_t(Object::kTypeLight) : 0u) << "entry " << i;
        EXPECT_EQ(std::memcmp(&got[i].global, &alone->GetTransform().GetGlobalMatrix(), sizeof(Matrix44)), 0) << i;
        EXPECT_EQ(std::memcmp(&got[i].inverse, &alone->GetTransform().GetInverseGlobalMatrix(), sizeof(Matrix44)), 0) << i;
        EXPECT_EQ(got[i].sector, got[0].sector) << "one sector for a flat scene of points, entry " << i;
        alone->Release();
    }
    scene->Release();
}

// Objects and tags out of identifier order load in n log n: the shuffled
// scene costs about what the ordered one does, and four times the scene about
// four times as much. What is loaded is the same either way.
TEST_F(SceneFileTest, LargeScenesLoadInAnyOrder) {
    // Writes a scene of n objects with identifiers 1 to n and one tag for each. Every hundredth
    // object is a light, which gives 30 for n = 3000.
    auto build = [](uint32_t n, bool shuffled) {
        std::vector<uint32_t> ids(n);
        for (uint32_t i = 0; i < n; ++i) ids[i] = i + 1;
        // A shuffle that swaps each place with one at or before it. The multiplication wraps
        // around in unsigned arithmetic, which is well defined, so every run gets the same order
        // and timings can be compared.
        if (shuffled)
            for (uint32_t i = n - 1; i > 0; --i) std::swap(ids[i], ids[(i * 2654435761u) % (i + 1)]);
        std::vector<Bytes> records;
        std::vector<std::pair<std::string, uint32_t>> tags;
        for (uint32_t id : ids) {
            records.push_back(ObjectRecord(id, id % 100 ? 0u : uint32_t(Object::kTypeLight)));
            // The names do not follow the identifiers: 126 gives "tag997794" and 127 gives
            // "tag5710". Even the ordered scene therefore has tags out of order. As 7919 and
            // 1000003 have no common factor, identifiers below 1000003 give different names.
            tags.push_back({"tag" + std::to_string(id * 7919u % 1000003u), id});
        }
        return SceneFile(32, {records}, 0xFFFFFFFFu, "RqX", tags);
    };
    auto load = [&](const Bytes& file, uint32_t n) {
        Scene* scene = scenes->CreateTemporaryScene();
        const Tarvex::Testing::ThreadStopwatch stopwatch;  // the scene loads on this thread
        EXPECT_TRUE(scene->LoadFromMemory(file.data(), uint32_t(file.size())));
        // Read before the checks, so that only the load is measured and not the lookups that
        // follow.
        const double seconds = stopwatch.Seconds();
        EXPECT_EQ(scene->GetObjectCount(), n);
        EXPECT_EQ(scene->GetTagCount(), n);
        for (uint32_t id : {1u, n / 2, n}) {
            Object* o = scene->GetObject(id);
            // Reported by hand and skipped, as the lambda returns a value and cannot use ASSERT,
            // and the checks below would use the null pointer.
            if (!o) {
                ADD_FAILURE() << "no object " << id;
                continue;
            }
            EXPECT_EQ(scene->GetTaggedObject(("tag" + std::to_string(id * 7919u % 1000003u)).c_str()), o) << id;
            EXPECT_EQ(o->HasType(Object::kTypeLight), id % 100 == 0) << id;
        }
        EXPECT_EQ(scene->GetKindTable(2).GetCount(), n / 100);  // the lights
        scene->Release();
        return seconds;
    };
    const uint32_t n = 3000;
    const Bytes ordered = build(n, false), shuffled = build(n, true);
    // The smallest of three runs is kept for each order. Other work on the machine can only add
    // time, so the minimum is nearest to the real cost. The two orders take turns, so a slow spell
    // is likely to touch both.
    double inOrder = 1e30, outOfOrder = 1e30;
    for (int round = 0; round < 3; ++round) {
        inOrder = std::min(inOrder, load(ordered, n));
        outOfOrder = std::min(outOfOrder, load(shuffled, n));
    }
    EXPECT_LT(outOfOrder, 3.0 * inOrder) << "in order " << inOrder << " s, shuffled " << outOfOrder << " s";
    std::map<size_t, Bytes> files;
    const double growth = Tarvex::Testing::GrowthRatio(
        [&](size_t size) {
            // Each size is built once and kept for repeated measurements. Building takes no part
            // in the result anyway, since `load` returns the time of the load alone.
            if (!files.count(size)) files[size] = build(uint32_t(size), true);
            return load(files[size], uint32_t(size));
        },
        n / 2, 2);
    // Linear ≈ 4, sorted inserts ≈ 16: the bound leaves room for a machine busy with other tests.
    EXPECT_LT(growth, 8.0);
}

// A scene cleared and loaded again makes its objects in the slots the first
// load took: every object pooled, and no block more than the first load
// needed, whichever way the slots come back.
TEST_F(SceneFileTest, ReloadsReuseTheObjectSlots) {
    // More objects than one pool block holds, so the slots come from more than one block.
    const uint32_t n = ObjectFactory::kPoolSize + 100;
    std::vector<Bytes> records;
    for (uint32_t id = 1; id <= n; ++id) records.push_back(ObjectRecord(id, id % 2 ? 0u : uint32_t(Object::kTypeLight)));
    const Bytes file = SceneFile(32, {records});
    // Hides the fixture's member of the same name within this test.
    ObjectFactory* factory = Object::GetFactory();
    ASSERT_NE(factory, nullptr);
    Scene* scene = scenes->CreateTemporaryScene();
    uint32_t capacity = 0;
    for (int round = 0; round < 3; ++round) {
        // In the first round the scene is empty and this does nothing to the slots. In the next
        // two it gives back those of the round before, and the load has to find them again.
        scene->Clear();
        ASSERT_TRUE(scene->LoadFromMemory(file.data(), uint32_t(file.size())));
        ASSERT_EQ(scene->GetObjectCount(), n);
        for (uint32_t i = 0; i < n; ++i) ASSERT_TRUE(factory->IsPooled(scene->GetObjectAt(i))) << round << " " << i;
        // The first load sets the mark; a capacity that grew later would mean returned slots were
        // not used again.
        if (round == 0) capacity = factory->GetCapacity();
        EXPECT_EQ(factory->GetCapacity(), capacity) << round;
        // Allows at most one block's worth of unused slots, so a first load that took too many
        // blocks fails as well.
        EXPECT_LE(capacity, factory->GetUsedCount() + ObjectFactory::kPoolSize) << round;
    }
    scene->Release();
}

TEST_F(SceneFileTest, CameraIdentifierNamingAnotherKindLeavesNoActiveCamera) {
    // The camera identifier is 2, which does exist but is a light. The load succeeds and leaves
    // the scene without an active camera.
    Scene* scene = LoadAs("NoCam", SceneFile(32, {{ObjectRecord(2, Object::kTypeLight)}}, 2));
    EXPECT_EQ(scene->GetActiveCamera(), nullptr);
    scene->Release();
}

TEST_F(SceneFileTest, CutFilesLoadWhatTheyHold) {
    const Bytes whole = SceneFile(32, {{ObjectRecord(2, Object::kTypeCamera | Object::kTypeGroup), ObjectRecord(3)}}, 2);
    // Cuts the file at every third byte from nothing up to its length, so the end falls inside
    // sizes, strings and records. No result is expected of a single load; each must come to an
    // end, and the used count afterwards shows that half-read objects were let go.
    for (size_t n = 0; n <= whole.size(); n += 3) {
        Scene* scene = scenes->CreateTemporaryScene();
        scene->LoadFromMemory(whole.data(), uint32_t(n));
        scene->Release();
    }
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

// A section there was no memory to open is not entered: the readers end what
// they enter, and an end without its open closes the enclosing section (or
// none, which asserts).
TEST(SceneEnvironmentSections, OneThatCouldNotOpenIsNotEntered) {
    // One section in the file's form: a size of 4, low byte first, then its 4 bytes. The data
    // itself is in order, so only the lack of memory can keep the section from opening.
    const uint8_t bytes[] = {4, 0, 0, 0, 1, 2, 3, 4};
    File file;
    ASSERT_TRUE(file.OpenForLoadFromMemory(bytes, sizeof bytes, true));
    Memory::SetFailAfter(0);
    const bool entered = SceneEnvironment::EnterSection(file, "test");
    // Lifted before the checks, so that the failure covers the one call and nothing that comes
    // after it.
    Memory::SetFailAfter(-1);
    EXPECT_FALSE(entered);
    EXPECT_TRUE(file.HasError());
    EXPECT_EQ(file.GetCurrentSectionSize(), 0u);
}

TEST_F(SceneFileTest, BadTagsAreRefused) {
    // Wrong in different ways: another last letter, another case, and one letter too many. The
    // compare must be exact over the whole string.
    for (const char* tag : {"RqQ", "RQX", "RqXX", ""}) {
        WriteWholeFile(Path("Scenes/Tag.scn"), SceneFile(32, {}, 0xFFFFFFFFu, tag));
        Scene* scene = Named("Tag");
        LogRecorder::Clear();
        EXPECT_FALSE(scene->Load()) << tag;
        EXPECT_EQ(LogRecorder::Count("with a bad magic number"), 1) << tag;
        scene->Release();
    }
}

TEST_F(SceneFileTest, FolderNamesSaveAndLoadAtTheirOwnPaths) {
    Scene* scene = Named("Pack/Level1");
    Add(scene, 0);
    ASSERT_TRUE(scene->Save());
    EXPECT_TRUE(Exists(Path("Scenes/Pack/Level1.scn")));
    WriteWholeFile(Path("Pack/Scenes/Level1.scn"), ReadWholeFile(Path("Scenes/Pack/Level1.scn")));
    // With the file in the save location gone, the reload can succeed only from the copy under
    // Pack/Scenes. For a name with a folder, saving writes below Scenes while loading looks for
    // Scenes inside that folder.
    std::remove(Path("Scenes/Pack/Level1.scn").c_str());
    EXPECT_TRUE(scene->Reload());
    EXPECT_EQ(scene->GetObjectCount(), 1u);
    scene->Release();
}

TEST_F(SceneFileTest, UnsafeNamesAreRefused) {
    // One name climbs out of the work path, one is absolute and one contains a backslash.
    for (const char* name : {"../x", "/abs", "a\\b"}) {
        Scene* scene = Named(name);
        Add(scene, 0);
        LogRecorder::Clear();
        EXPECT_FALSE(scene->Save()) << name;
        EXPECT_FALSE(scene->Reload()) << name;
        // One message from the save and one from the reload; both go through the check on the
        // name.
        EXPECT_EQ(LogRecorder::Count("unsafe path"), 2) << name;
        scene->Release();
    }
    EXPECT_FALSE(Exists(Path("x.scn")));
    EXPECT_FALSE(Exists(Path("../x.scn")));
}

TEST_F(SceneFileTest, SaveThatCannotReachTheDiskKeepsTheModifiedFlag) {
    ASSERT_EQ(::mkdir(Path("Scenes").c_str(), 0755), 0);
    // A folder standing where the file should go makes the write fail, whatever rights the test
    // runs with.
    ASSERT_EQ(::mkdir(Path("Scenes/Blocked.scn").c_str(), 0755), 0);
    Scene* scene = Named("Blocked");
    Add(scene, 0);
    scene->SetModified(true);
    EXPECT_FALSE(scene->Save());
    // The flag must outlive a failed save, or the changes would look stored when they are not.
    EXPECT_TRUE(scene->IsModified());
    // A temporary scene has no file of its own, so saving it without a target fails too.
    Scene* unnamed = scenes->CreateTemporaryScene();
    EXPECT_FALSE(unnamed->Save());
    unnamed->Release();
    scene->Release();
}

// ---------------------------------------------------------------------------
// Environment settings

TEST_F(SceneFileTest, SettersClamp) {
    Scene* scene = Named("Clamp");
    // A reference to the scene's own settings, so the pointers in the table see each change as it
    // is made.
    const SceneEnvironment& e = scene->GetEnvironment();
    // Comparisons with a NaN are false, so a clamp written the wrong way round would let it
    // through. The contrast must end at its lower bound, -1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        // Setter and field are kept as pointers, so one loop can run them all. The ranges differ
        // between similar setters: 1.5 is kept for the red level, which ends at 2, but becomes 1
        // for the master level.
        void (Scene::*set)(float);
        const float* field;
        float value, expected;
    } cases[] = {
        {&Scene::SetContrastMaster, &e.fContrast, -5, -1},
        {&Scene::SetContrastMaster, &e.fContrast, 250, 100},
        {&Scene::SetContrastMaster, &e.fContrast, nan, -1},
        {&Scene::SetBloomKernelSize, &e.fBloomKernelSize, 0.5f, 1},
        {&Scene::SetLevelsRed, &e.afLevels[1], 1.5f, 1.5f},
        {&Scene::SetLevelsRed, &e.afLevels[1], 3, 2},
        {&Scene::SetLevelsMaster, &e.afLevels[0], 1.5f, 1},
        {&Scene::SetBloomExposure, &e.fBloomExposure, 4, 3},
        {&Scene::SetSSAODistance, &e.afSSAO[4], -1, 0},
    };
    for (const auto& c : cases) {
        (scene->*c.set)(c.value);
        EXPECT_EQ(*c.field, c.expected) << c.value;
    }
    scene->Release();
}

TEST_F(SceneFileTest, BuiltAndResetValuesDiffer) {
    Scene* scene = Named("Colours");
    const SceneEnvironment& e = scene->GetEnvironment();
    EXPECT_EQ(e.iFogColor, 0x7F7F7FFFu);
    EXPECT_EQ(e.iShadowAmbientColor, 0x7F7F7FFFu);
    EXPECT_EQ(e.iBackgroundColor, 0x8C80A0FFu);
    scene->SetContrastMaster(5);
    scene->SetBackgroundTextureWrapU(SceneEnvironment::kWrapRepeat);
    // Clearing gives the colours slightly different values than a new scene has: 0x80 where it had
    // 0x7F, and 0x8C in place of 0xA0 in the background's blue. The contrast is not reset and
    // keeps its 5.
    scene->Clear();
    EXPECT_EQ(e.iFogColor, 0x808080FFu);
    EXPECT_EQ(e.iShadowAmbientColor, 0x808080FFu);
    EXPECT_EQ(e.iBackgroundColor, 0x8C808CFFu);
    EXPECT_EQ(e.fContrast, 5);
    // Wrap modes are not in the file: a save and a load keep the ones in memory.
    ASSERT_TRUE(scene->Save());
    // Set after the save, so the file cannot know of it. U was set before the clear and V after
    // the save, and both must still repeat after the reload.
    scene->SetBackgroundTextureWrapV(SceneEnvironment::kWrapRepeat);
    ASSERT_TRUE(scene->Reload());
    EXPECT_EQ(e.iBackgroundWrapU, SceneEnvironment::kWrapRepeat);
    EXPECT_EQ(e.iBackgroundWrapV, SceneEnvironment::kWrapRepeat);
    scene->Release();
}

TEST_F(SceneFileTest, SettingsTexturesThatDoNotResolveAreWarned) {
    Scene* scene = Named("Tex");
    Resource* texture = kernel().GetResourceFactory()->GetResource(Resource::kTypeTexture, String("Sky"));
    ASSERT_NE(texture, nullptr);
    scene->SetBackgroundTexture(texture);
    scene->SetSkyBoxTextureNegativeZ(texture);
    scene->SetSkyBoxTexturePositiveX(texture);
    // Leaves the scene as the texture's only holder, which the failing reload below depends on.
    texture->Release();
    ASSERT_TRUE(scene->Save());
    ASSERT_TRUE(scene->Reload());
    EXPECT_NE(scene->GetSkyBoxFaceMap(Scene::kFaceNegativeZ), nullptr);
    // From here on, loading a resource fails. The reload before this line shows that the same file
    // resolves its textures when loading works.
    Testing::TestBehaviour::Get().loadResult = false;
    LogRecorder::Clear();
    ASSERT_TRUE(scene->Reload());  // the clear released the only holder: it must load again
    EXPECT_EQ(scene->GetBackgroundTexture(), nullptr);
    EXPECT_EQ(LogRecorder::Count("Could not load texture"), 1);
    // One message for each of the two faces that were set. It does not contain the background's
    // text, so the two counts stay apart.
    EXPECT_EQ(LogRecorder::Count("Could not load skybox texture"), 2);
    scene->Release();
}

// ---------------------------------------------------------------------------
// Preloading

class ScenePreloadingTest : public SceneFileTest {
protected:
    // Makes a version 32 file whose resource list holds the given pairs of type and name, by
    // replacing the empty list that SceneFile writes.
    Bytes WithResources(const std::vector<std::pair<uint8_t, std::string>>& refs) {
        Bytes file = SceneFile(32, {});
        Writer section;
        section.u32(uint32_t(refs.size()));
        for (const auto& r : refs) section.u8(r.first).str(r.second);
        Writer head;
        head.str("RqX").u8(32).section(section);
        Bytes out = head.b;
        // Skips 8 bytes of header, which are the 4-byte length, three letters and the version, and
        // 8 bytes of the empty list, its size and its count. A tag of another length or a list
        // that is not empty would put the cut in the wrong place.
        out.insert(out.end(), file.begin() + 8 + 8, file.end());  // after the tag, version and empty section
        return out;
    }
};

TEST_F(ScenePreloadingTest, ResourcesAreRequestedFromTheEndOneAStep) {
    WriteWholeFile(Path("Scenes/Pre.scn"), WithResources({{1, "A"}, {1, "B"}, {2, "C"}}));
    Scene* scene = Named("Pre");
    ASSERT_TRUE(scene->StartPreloading());
    EXPECT_EQ(scene->GetPreloadingStatus(), 0.0f);
    ResourceFactory* resources = kernel().GetResourceFactory();
    // One of three is done, and it is C, the last in the file. B is still unknown to the factory,
    // which shows that a step asks for one resource only.
    EXPECT_FLOAT_EQ(scene->StepPreloading(), 1.0f / 3.0f);
    EXPECT_NE(resources->SearchResource(Resource::kTypeMesh, String("C")), nullptr);
    EXPECT_EQ(resources->SearchResource(Resource::kTypeTexture, String("B")), nullptr);
    EXPECT_FLOAT_EQ(scene->StepPreloading(), 2.0f / 3.0f);
    EXPECT_EQ(scene->StepPreloading(), 1.0f);
    EXPECT_EQ(scene->GetPreloadingKeptCount(), 3u);
    // Nothing in the scene uses the three resources, so the references kept by preloading are the
    // last ones and releasing them destroys all three.
    const int destroyedBefore = Testing::TestBehaviour::Get().destroyed;
    ASSERT_TRUE(scene->Load());  // releases every kept reference
    EXPECT_EQ(scene->GetPreloadingKeptCount(), 0u);
    EXPECT_EQ(Testing::TestBehaviour::Get().destroyed - destroyedBefore, 3);
    // With the scene loaded there is nothing left to prepare: starting is refused and the status
    // reads as finished.
    EXPECT_FALSE(scene->StartPreloading());
    EXPECT_EQ(scene->GetPreloadingStatus(), 1.0f);
    scene->Release();
}

TEST_F(ScenePreloadingTest, FailuresDoNotCountAndTheStatusStaysBelowOne) {
    WriteWholeFile(Path("Scenes/Fail.scn"), WithResources({{1, "A"}, {1, "B"}}));
    Scene* scene = Named("Fail");
    ASSERT_TRUE(scene->StartPreloading());
    Testing::TestBehaviour::Get().loadResult = false;
    // B is tried first and fails, so the status stays at 0 although one of the two is dealt with.
    EXPECT_EQ(scene->StepPreloading(), 0.0f);
    Testing::TestBehaviour::Get().loadResult = true;
    // A loads and nothing is pending any more, so the status is 1 even with the failure. Only A is
    // kept.
    EXPECT_EQ(scene->StepPreloading(), 1.0f);
    EXPECT_EQ(scene->GetPreloadingKeptCount(), 1u);
    scene->StopPreloading();

    std::vector<std::pair<uint8_t, std::string>> many;
    for (int i = 0; i < 200; ++i) many.push_back({1, "R" + std::to_string(i)});
    WriteWholeFile(Path("Scenes/Many.scn"), WithResources(many));
    Scene* big = Named("Many");
    ASSERT_TRUE(big->StartPreloading());
    for (int i = 0; i < 199; ++i) big->StepPreloading();
    // 199 of 200 would be 0.995; the status is held at 0.99 until the last one is done, so a
    // caller can take 1 as the sign that preloading has finished.
    EXPECT_EQ(big->GetPreloadingStatus(), 0.99f);
    EXPECT_EQ(big->StepPreloading(), 1.0f);
    big->Release();
    scene->Release();
}

TEST_F(ScenePreloadingTest, OldFilesHaveNothingToPreloadAndMissingFilesFail) {
    // The resource list came with version 24, so version 23 is the last without one. Starting
    // succeeds with nothing pending, and the status is 1 at once, while a file that does not exist
    // makes the start itself fail.
    WriteWholeFile(Path("Scenes/V23.scn"), SceneFile(23, {}));
    Scene* scene = Named("V23");
    EXPECT_TRUE(scene->StartPreloading());
    EXPECT_EQ(scene->GetPreloadingPendingCount(), 0u);
    EXPECT_EQ(scene->GetPreloadingStatus(), 1.0f);
    Scene* missing = Named("Missing");
    EXPECT_FALSE(missing->StartPreloading());
    missing->Release();
    scene->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
