// The object record: a current record read back gives the same object, and
// records of older versions are converted as their format says.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace WorldTesting;
using Testing::LogRecorder;

// Object records are read from and written to memory, and the resulting objects are compared with
// what the record's version and contents call for. Records come either from saving a live object
// or from RecordFields, which Record turns into bytes after a test has set the fields it cares
// about. Read loads such bytes into an empty object that the test must release, and Saved gives
// the bytes back, so a round trip can be checked as equal byte strings. The tests range from
// current and older versions through controllers, models and nested groups to records cut at every
// length.
class ObjectRecordTest : public WorldFixture {
protected:
    // A new object read from the record's bytes (the caller releases it).
    Object* Read(const Bytes& bytes) {
        // The cast picks the overload that takes a type; a plain 0 would fit the model pointer
        // overload equally well. The object starts without a type, so any type it has later came
        // from the record.
        Object* o = factory->CreateObject(uint32_t(0), 0);
        EXPECT_TRUE(o->LoadFromMemory(bytes.data(), uint32_t(bytes.size())));
        return o;
    }
    // Saves the object as it stands and returns the whole stream, which lets two objects be
    // compared without a getter for every field.
    static Bytes Saved(const Object& o) {
        File file;
        EXPECT_TRUE(file.OpenForSaveInMemory(true));
        EXPECT_TRUE(o.Save(file));
        return Bytes(file.GetStream().GetData(), file.GetStream().GetData() + file.GetSize());
    }
};

TEST_F(ObjectRecordTest, CurrentRecordReadsBackTheSameObject) {
    Object* o = factory->CreateObject(Object::kTypeCamera | Object::kTypeLight, 42);
    // The extra bit 0x8000 checks that a flag with no name here survives the round trip too.
    o->SetFlags(Object::kFlagVisible | Object::kFlagDistanceClipping | 0x8000);
    // All four distances and times differ, so two fields read in the wrong order would show up.
    o->fActivationDistance = 10;
    o->fClippingInDistance = 20;
    o->fClippingOutDistance = 30;
    o->fClippingFadeTime = 2;
    o->GetTransform().SetTranslation(Vector3(1, 2, 3), kParentSpace);
    o->GetTransform().SetScale(Vector3(2, 2, 2));
    o->GetTransform().SetShear(Vector3(0.5f, 0, 0));
    o->GetTransform().SetInheritanceFlags(Transform::kFlagInheritTranslation);
    const Bytes first = Saved(*o);
    Object* back = Read(first);
    EXPECT_EQ(back->GetType(), o->GetType());
    EXPECT_EQ(back->GetID(), 42u);
    EXPECT_EQ(back->GetFlags(), o->GetFlags());
    EXPECT_EQ(back->fActivationDistance, 10);
    EXPECT_EQ(back->fClippingInDistance, 20);
    EXPECT_EQ(back->fClippingOutDistance, 30);
    EXPECT_EQ(back->fClippingFadeTime, 2);
    EXPECT_EQ(back->GetTransform().GetTranslation(kParentSpace).y, 2);
    EXPECT_EQ(back->GetTransform().GetShear().x, 0.5f);
    // Only the inheritance bits are compared; other transform flags may differ between the two
    // objects.
    EXPECT_EQ(back->GetTransform().GetFileFlags() & Transform::kFlagInheritAll, Transform::kFlagInheritTranslation);
    EXPECT_EQ(back->GetModel(), nullptr);
    // Covers whatever the checks above leave out, such as the scale: a field lost on loading would
    // change the second save.
    EXPECT_EQ(Saved(*back), first);
    for (Object* x : {o, back}) x->Release();
}

// Conversions of older records, one case per row.
TEST_F(ObjectRecordTest, OlderRecordsAreConverted) {
    // A row holds the record's fields followed by what the loaded object should show.
    struct Case {
        const char* what;
        RecordFields fields;
        uint32_t type;
        float out, fade;
        uint32_t transformFlags;  // 0: not checked
        float shearX;
    };
    // Sets nothing but the version; all other fields keep the defaults of RecordFields until the
    // lines below the table change them.
    auto fields = [](uint8_t v) {
        RecordFields r;
        r.version = v;
        return r;
    };
    Case cases[] = {
        {"v7 code 2", fields(7), Object::kTypeShape, 125, 0.5f, 0, 0},
        {"v7 code 4", fields(7), 0, 125, 0.5f, 0, 0},
        {"v15 flags", fields(15), 0, 125, 0.5f, 0x20000 | 0x80000 | Transform::kFlagDirty, 0},
        {"v23", fields(23), 0, 205, 0.5f, 0, 0},
        {"v30 in > out", fields(30), 0, 205, 0.25f, 0, 0},
        {"v34", fields(34), 0, 125, 0.5f, 0, 0},
        {"v35", fields(35), 0, 125, 0.5f, 0, 3},
        {"v38 in > out", fields(38), 0, 205, 0.25f, 0, 3},  // the current version clamps too
    };
    // In version 7 the type is a code: 2 becomes the shape type, while 4 leaves an object with no
    // type at all.
    cases[0].fields.type = 2;
    cases[1].fields.type = 4;
    cases[2].fields.transformFlags = 0x20000 | 0x3;
    // An in distance beyond the out distance moves out to in + 5, so 200 gives the expected 205.
    // The stored fade time is not touched by this.
    cases[3].fields.in = 200;
    cases[4].fields.in = 200;
    cases[4].fields.out = 150;
    cases[4].fields.fade = 0.25f;
    cases[7].fields.in = 200;
    cases[7].fields.out = 150;
    cases[7].fields.fade = 0.25f;
    for (Case& c : cases) {
        // Every row has a shear of 3, but it is expected back only from version 35 on. The rows
        // for 34 and 35 sit on both sides of that boundary.
        c.fields.shear[0] = 3;
        // The shape has an attribute block, so its record needs a section, here one of size 0.
        // Code 4 yields no type and therefore gets no block.
        if (c.fields.type == 2) c.fields.blocks.push_back(Writer().u32(0).b);  // the shape's section
        Object* o = Read(Record(c.fields));
        EXPECT_EQ(o->GetType(), c.type) << c.what;
        EXPECT_EQ(o->fClippingOutDistance, c.out) << c.what;
        EXPECT_EQ(o->fClippingFadeTime, c.fade) << c.what;
        // Bits 0x3C are left out of the comparison. The version 15 row stores 0x20000 and must
        // come back with 0x80000 set as well.
        if (c.transformFlags)
            EXPECT_EQ(o->GetTransform().GetFlags() & ~uint32_t(0x3C), c.transformFlags) << c.what;
        EXPECT_EQ(o->GetTransform().GetShear().x, c.shearX) << c.what;
        // Loading has to mark the placement dirty whatever the version, so that matrices worked
        // out before the load are not used again.
        EXPECT_TRUE(o->GetTransform().GetFlags() & Transform::kFlagDirty) << c.what;
        o->Release();
    }
}

TEST_F(ObjectRecordTest, ControllersWithoutContentOrClassLeaveNoFlagAndKeepTheBlocksAligned) {
    RecordFields r;
    r.type = Object::kTypeLight;
    // Each controller flag announces one section in the record. The sections are pushed in the
    // order AI, animation, navigation, and the light's block comes after them.
    r.flags = Object::kFlagHasAIController | Object::kFlagHasAnimController | Object::kFlagHasNavController |
              Object::kFlagVisible;
    r.controllers.push_back(Writer().section(Writer().u8(1).u8(0)).b);       // AI: no instance
    r.controllers.push_back(Writer().section(Writer().u32(7).u32(9)).b);     // animation: no bank
    r.controllers.push_back(Writer().section(Writer().u32(7).u32(9)).b);     // navigation: state not stored
    Bytes light;
    {
        Object* l = factory->CreateObject(Object::kTypeLight, 0);
        File f;
        f.OpenForSaveInMemory(true);
        // The light's block is taken from a real light, so it is well formed. If reading went
        // wrong, the cause must lie in the controller sections before it.
        l->GetAttributesAt(2)->Save(f);
        light.assign(f.GetStream().GetData(), f.GetStream().GetData() + f.GetSize());
        l->Release();
    }
    r.blocks.push_back(light);
    LogRecorder::Clear();
    Object* o = Read(Record(r));
    EXPECT_EQ(o->GetAIController(), nullptr);
    // The AI and animation flags are dropped because nothing was created for them, so a flag never
    // promises a controller that is missing. Navigation keeps its flag because its controller does
    // exist.
    EXPECT_EQ(o->GetFlags(), uint32_t(Object::kFlagVisible | Object::kFlagHasNavController));
    EXPECT_EQ(o->GetType(), uint32_t(Object::kTypeLight));
    EXPECT_EQ(o->GetAnimController(), nullptr);
    EXPECT_NE(o->GetNAVController(), nullptr);
    EXPECT_EQ(LogRecorder::Count("Unable to create"), 0);
    // A reader that left a controller section at the wrong place would take the light's block from
    // there and report it as corrupted.
    EXPECT_EQ(LogRecorder::Count("Corrupted attributes section"), 0);
    o->Release();
}

TEST_F(ObjectRecordTest, RigidBodySettingsRoundTrip) {
    Object* o = factory->CreateObject(uint32_t(0), 7);
    ASSERT_TRUE(o->CreateDYNController());
    DYNController* c = o->GetDYNController();
    // The box sets the body kind and size; the lines below change settings that are independent of
    // the shape.
    c->CreateBoxBody(Vector3(1, 2, 3));
    c->fMass = 12.5f;
    c->fFriction = 0.25f;
    c->fBounce = 0.75f;
    c->iDynamicsFlags = 0x3E;
    c->vLinearDamping = Vector3(0.1f, 0.2f, 0.3f);
    c->vGuardBoxMin = Vector3(-4, -5, -6);
    c->vGuardBoxMax = Vector3(4, 5, 6);
    const Bytes first = Saved(*o);
    Object* back = Read(first);
    EXPECT_TRUE(back->GetFlags() & Object::kFlagHasDynController);
    const DYNController* d = back->GetDYNController();
    ASSERT_NE(d, nullptr);
    // The controller must point to the object that was loaded, not to the one it was saved from.
    EXPECT_EQ(d->GetOwner(), back);
    EXPECT_EQ(d->iBodyKind, c->iBodyKind);
    EXPECT_EQ(d->vBodySize.z, 3.0f);
    EXPECT_EQ(d->fMass, 12.5f);
    EXPECT_EQ(d->fFriction, 0.25f);
    EXPECT_EQ(d->fBounce, 0.75f);
    EXPECT_EQ(d->iDynamicsFlags, 0x3Eu);
    EXPECT_EQ(d->vLinearDamping.y, 0.2f);
    EXPECT_EQ(d->vGuardBoxMin.x, -4.0f);
    EXPECT_EQ(d->vGuardBoxMax.z, 6.0f);
    EXPECT_EQ(Saved(*back), first);

    // Loading a record without the controller over the object removes it.
    const Bytes plain = Record(RecordFields());
    // The loaded object is used again on purpose: a load replaces the earlier state, so a
    // controller the record does not mention has to go together with its flag.
    ASSERT_TRUE(back->LoadFromMemory(plain.data(), uint32_t(plain.size())));
    EXPECT_EQ(back->GetDynamicsController(), nullptr);
    EXPECT_FALSE(back->GetFlags() & Object::kFlagHasDynController);
    for (Object* x : {o, back}) x->Release();
}

// Damaged or older rigid-body sections: the blocks after them stay aligned.
TEST_F(ObjectRecordTest, RigidBodySectionsOfOtherVersionsOrDamaged) {
    Bytes light;
    {
        Object* l = factory->CreateObject(Object::kTypeLight, 0);
        File f;
        f.OpenForSaveInMemory(true);
        l->GetAttributesAt(2)->Save(f);
        light.assign(f.GetStream().GetData(), f.GetStream().GetData() + f.GetSize());
        l->Release();
    }
    // The written part is 43 bytes: 1 for the kind, 36 for nine floats, 2 for the flags and 4 for
    // the mass. Zeros fill the rest up to the section size.
    Writer full;
    full.u8(DYNController::kBodyBox);
    for (int i = 0; i < 9; ++i) full.f32(1);
    full.u16(0x3E).f32(12.5f);
    while (full.b.size() < DYNController::kSectionSize) full.u8(0);
    struct Case {
        const char* what;
        uint8_t version;
        Bytes section;       // whole section, or a cut one
        bool withLight;      // a light block follows
        bool controller;     // a rigid body is left
        float mass;
        const char* warning;
    };
    // The size word announces a full section, but only 5 bytes follow it.
    Bytes cut = Writer().u32(DYNController::kSectionSize).u8(1).u32(0).b;
    // A complete section of the current version gives the stored mass 12.5. An older version, or a
    // section that is too short but ends where its size says, keeps the controller with the
    // default mass 75. A section that runs past the data leaves no controller, and those rows have
    // no light block because its start could not be found.
    const Case cases[] = {
        {"v38 full", 38, Writer().section(full.b).b, true, true, 12.5f, nullptr},
        {"v30 defaults", 30, Writer().section(full.b).b, true, true, 75.0f, nullptr},
        {"v38 short", 38, Writer().section(Writer().u32(5).b).b, true, true, 75.0f, "Short dynamics section"},
        {"v38 empty", 38, Writer().section(Bytes()).b, true, true, 75.0f, "Short dynamics section"},
        {"v38 cut", 38, cut, false, false, 0, "Corrupted dynamics section"},
        {"v38 missing", 38, Bytes(), false, false, 0, "Corrupted dynamics section"},
        {"v38 garbage size", 38, Writer().u32(0xFFFFFFF0u).u32(1).b, false, false, 0, "Corrupted dynamics section"},
    };
    for (const Case& c : cases) {
        RecordFields r;
        r.version = c.version;
        r.flags = Object::kFlagHasDynController | Object::kFlagVisible;
        // The row without a section adds nothing here while the flag below still announces a rigid
        // body.
        if (!c.section.empty()) r.controllers.push_back(c.section);
        if (c.withLight) {
            r.type = Object::kTypeLight;
            r.blocks.push_back(light);
        }
        const Bytes bytes = Record(r);
        LogRecorder::Clear();
        Object* o = factory->CreateObject(uint32_t(0), 0);
        // The return value is not checked, since the rows differ in how far the record can be
        // read. What counts is the state the object is left in.
        o->LoadFromMemory(bytes.data(), uint32_t(bytes.size()));
        const DYNController* d = o->GetDYNController();
        EXPECT_EQ(d != nullptr, c.controller) << c.what;
        EXPECT_EQ((o->GetFlags() & Object::kFlagHasDynController) != 0, c.controller) << c.what;
        // Dropping the controller's flag must not disturb the other flags of the record.
        EXPECT_TRUE(o->GetFlags() & Object::kFlagVisible) << c.what;
        if (d) EXPECT_EQ(d->fMass, c.mass) << c.what;
        if (c.warning) EXPECT_GE(LogRecorder::Count(c.warning), 1) << c.what;
        if (c.withLight) {
            EXPECT_EQ(o->GetType(), uint32_t(Object::kTypeLight)) << c.what;
            // The light still reads correctly, so the damaged section was skipped by its own size
            // and not by the number of bytes used from it.
            EXPECT_EQ(LogRecorder::Count("Corrupted attributes section"), 0) << c.what;
        }
        o->Release();
    }
}

TEST_F(ObjectRecordTest, MissingModelIsSearchedOnceAndSharedInPlayerMode) {
    RecordFields r;
    r.model = "Car";
    const Bytes bytes = Record(r);
    LogRecorder::Clear();
    Object* a = Read(bytes);
    Object* b = Read(bytes);
    // Two reads but one message: the first failed search leaves a model under that name, and the
    // second read finds it instead of searching again.
    EXPECT_EQ(LogRecorder::Count("Cannot load object model 'Car'"), 1);
    ASSERT_NE(a->GetModel(), nullptr);
    EXPECT_EQ(a->GetModel(), b->GetModel());
    EXPECT_EQ(a->GetModel()->GetName(), "Car");
    // One reference for each of the two objects and none kept by the model list, which is why the
    // model disappears with the last object below.
    EXPECT_EQ(a->GetModel()->GetRefCount(), 2u);
    EXPECT_EQ(models->GetObjectModelCount(), 1u);
    for (Object* x : {a, b}) x->Release();
    EXPECT_EQ(models->GetObjectModelCount(), 0u);
}

TEST_F(ObjectRecordTest, ModelNamesJoinThePackName) {
    RecordFields r;
    r.model = "Car";
    kernel().PushPackName(String("Pack/"));
    Object* o = Read(Record(r));
    // Popped before the ASSERT, which would leave the test early and keep the pack name active.
    kernel().PopPackName();
    ASSERT_NE(o->GetModel(), nullptr);
    // The record stores only "Car", and the active pack name is put in front of it while loading.
    EXPECT_EQ(o->GetModel()->GetName(), "Pack/Car");
    o->Release();
}

// Group records nest whole records; past the depth limit they are skipped,
// and a chain far deeper than that is refused without harm.
TEST_F(ObjectRecordTest, NestedGroupRecordsStopAtTheDepthLimit) {
    // Built from the outside in without copying: each level is the group's
    // record up to its block section, then the section's size, count 1 and the
    // member's section size; the innermost record ends the bytes.
    auto nest = [](uint32_t depth) {
        const Bytes inner = Record(RecordFields());
        // One entry per level, kept apart so that no level's bytes are copied into the next.
        // Joining them at every step would cost quadratic time at 100000 levels.
        std::vector<Bytes> heads(depth);
        uint32_t length = uint32_t(inner.size());
        // Sizes can only be worked out from the innermost record outwards, because each level
        // states the length of everything inside it.
        for (uint32_t i = 0; i < depth; ++i) {
            RecordFields g;
            g.type = Object::kTypeGroup;
            g.id = i + 2;
            Bytes head = Record(g);
            Writer sizes;
            // The section covers its count word and the member's size word, 8 bytes, and the
            // member itself. A member of 96 bytes gives the words 104, 1 and 96.
            sizes.u32(8 + length).u32(1).u32(length);
            head.insert(head.end(), sizes.b.begin(), sizes.b.end());
            length += uint32_t(head.size());
            heads[i] = std::move(head);
        }
        Bytes out;
        out.reserve(length);
        // The highest index is the outermost group, so the heads are written in falling order and
        // the innermost record comes last.
        for (uint32_t i = depth; i-- > 0;) out.insert(out.end(), heads[i].begin(), heads[i].end());
        out.insert(out.end(), inner.begin(), inner.end());
        return out;
    };
    // The largest depth would exhaust the stack if the reader went down one call per level without
    // a limit.
    for (uint32_t depth : {3u, 63u, 64u, 100000u}) {
        LogRecorder::Clear();
        Object* o = Read(nest(depth));
        // Follows the first member down and counts the groups that really have one. A group whose
        // member was skipped is empty and ends the walk.
        uint32_t levels = 0;
        for (Object* at = o; at->GetGroupAttributes() && at->GetGroupAttributes()->GetSubObjectCount();
             at = at->GetGroupAttributes()->GetSubObjectAt(0))
            ++levels;
        // The outermost object takes one level of the limit itself, so at most the limit less one
        // are found below it. With a limit of 64, depths 64 and 100000 both give 63 and depth 63
        // is still complete.
        EXPECT_EQ(levels, depth < Object::kMaxRecordDepth ? depth : Object::kMaxRecordDepth - 1) << depth;
        EXPECT_EQ(LogRecorder::Count("nested deeper") > 0, depth >= Object::kMaxRecordDepth) << depth;
        o->Release();
    }
    // Releasing the outer object has to free the whole chain, including what was made before the
    // limit stopped the reading.
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

TEST_F(ObjectRecordTest, CutRecordsFailCleanly) {
    RecordFields r;
    r.type = Object::kTypeCamera | Object::kTypeGroup;
    r.model = "Some/Model";
    const Bytes whole = Record(r);
    // Tries every proper prefix, so the cut falls once inside each field, the model name and the
    // start of the blocks. Results are ignored; the load and the release only have to finish.
    for (size_t n = 0; n < whole.size(); ++n) {
        Object* o = factory->CreateObject(uint32_t(0), 0);
        o->LoadFromMemory(whole.data(), uint32_t(n));
        o->Release();
    }
    SUCCEED();
}

// A record cut inside its fixed fields (header, settings, placement): the
// fields wholly before the cut keep their values, the rest read as zeros, the
// stream stands where the whole record would have ended, and only a cut
// header fails the read. One row per field; every cut length is tried.
TEST_F(ObjectRecordTest, RecordsCutInTheirFixedFieldsKeepWhatCameBeforeTheCut) {
    RecordFields r;
    r.type = 0;
    r.id = 7;
    r.flags = Object::kFlagVisible | 0x8000;
    r.activation = 11;
    r.in = 22;
    r.out = 33;
    r.fade = 2;
    r.transformFlags = Transform::kFlagInheritTranslation;
    // The rotation has unit length, 0.36 + 0.64 = 1, so normalising it would not change the values
    // compared below. No two components of the other vectors are equal, which would reveal a
    // mix-up of axes.
    const float translation[3] = {1, 2, 3}, rotation[4] = {0, 0.6f, 0, 0.8f}, scale[3] = {2, 3, 4},
                shear[3] = {0.5f, 0.25f, 0.125f};
    std::copy(translation, translation + 3, r.translation);
    std::copy(rotation, rotation + 4, r.rotation);
    std::copy(scale, scale + 3, r.scale);
    std::copy(shear, shear + 3, r.shear);
    const Bytes whole = Record(r);
    ASSERT_EQ(whole.size(), 96u);  // 88 bytes of fixed fields, an empty name, an empty section

    struct Field {
        const char* what;
        uint32_t end;  // the record's bytes that hold the field, up to its end
        // A plain function pointer is enough because none of these lambdas captures anything.
        double (*get)(const Object&);
        double value;  // when wholly read; 0 otherwise
    };
    // The first field ends at byte 12 because an 8-byte header comes before it. The out distance
    // has no row, since its value also depends on in: cut at 24 to 27 bytes, in is 22 and out
    // reads as 0, which is then moved to 27. It is checked on its own in the loop.
    const Field fields[] = {
        {"id", 12, [](const Object& o) { return double(o.GetID()); }, 7},
        {"flags", 16, [](const Object& o) { return double(o.GetFlags()); }, double(r.flags)},
        {"activation", 20, [](const Object& o) { return double(o.fActivationDistance); }, 11},
        {"in", 24, [](const Object& o) { return double(o.fClippingInDistance); }, 22},
        {"fade", 32, [](const Object& o) { return double(o.fClippingFadeTime); }, 2},
        {"inheritance", 36,
         [](const Object& o) { return double(o.GetTransform().GetFlags() & Transform::kFlagInheritAll); },
         double(Transform::kFlagInheritTranslation)},
        {"translation z", 48, [](const Object& o) { return double(o.GetTransform().GetTranslation(kParentSpace).z); }, 3},
        {"rotation y", 56, [](const Object& o) { return double(o.GetTransform().GetRotation(kParentSpace).y); }, 0.6f},
        {"rotation w", 64, [](const Object& o) { return double(o.GetTransform().GetRotation(kParentSpace).w); }, 0.8f},
        {"scale x", 68, [](const Object& o) { return double(o.GetTransform().GetScale().x); }, 2},
        {"scale z", 76, [](const Object& o) { return double(o.GetTransform().GetScale().z); }, 4},
        {"shear x", 80, [](const Object& o) { return double(o.GetTransform().GetShear().x); }, 0.5f},
        {"shear z", 88, [](const Object& o) { return double(o.GetTransform().GetShear().z); }, 0.125f},
    };
    // Runs up to and including the full length, so the last pass is the uncut record and must
    // report no error.
    for (uint32_t n = 0; n <= whole.size(); ++n) {
        LogRecorder::Clear();
        File file;
        ASSERT_TRUE(file.OpenForLoadFromMemory(whole.data(), n, true));
        Object* o = factory->CreateObject(uint32_t(0), 0);
        // Eight bytes are enough for success: from there on the record is usable, with zeros for
        // whatever is missing.
        EXPECT_EQ(o->Load(file), n >= 8) << n;
        EXPECT_EQ(LogRecorder::Count("its header is cut"), n < 8 ? 1 : 0) << n;
        // The error stays set for every cut, even one that loses only the bytes after the fixed
        // fields, so a caller can notice damage although Load returned true.
        EXPECT_EQ(file.HasError(), n < whole.size()) << n;
        // The position moves to the record's full end even when the data stops earlier, so a
        // reader of several records does not start the next one in the middle of this one. With a
        // cut header the length is unknown, and the position stays at 8.
        EXPECT_EQ(file.GetPosition(), n < 8 ? 8u : uint32_t(whole.size())) << n;
        if (n >= 8) {
            // A field cut in the middle counts as missing: with 11 bytes three of the id's four
            // are there, and the id must still be 0.
            for (const Field& f : fields) EXPECT_EQ(f.get(*o), n >= f.end ? f.value : 0.0) << f.what << " cut at " << n;
            // Out below in moves to in + 5, a zero one too.
            EXPECT_EQ(o->fClippingOutDistance, n >= 28 ? 33.0f : n >= 24 ? 27.0f : 0.0f) << n;
            EXPECT_TRUE(o->GetTransform().GetFlags() & Transform::kFlagDirty) << n;
        }
        o->Release();
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
