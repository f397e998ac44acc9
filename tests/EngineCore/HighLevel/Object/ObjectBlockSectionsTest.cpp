// The shape, effects and sensor sections built by test_block_sections.py from
// their layouts: each loads as its layout says, and saving, loading and saving
// again gives the same bytes.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace Doubles;

// Byte 0 of a fixture is the version its section was written in; the section follows. A file that
// cannot be opened gives an empty vector, so callers must not index the result before they know it
// has data.
Bytes ReadFixture(const char* name) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/objectblocks/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the fixture's section (after its version byte) into the block.
bool LoadFixture(ObjectAttributes& block, const Bytes& fixture, uint32_t* consumed = nullptr) {
    File in;
    EXPECT_TRUE(in.OpenForLoadFromMemory(fixture.data() + 1, uint32_t(fixture.size() - 1), true));
    const bool ok = block.Load(in, fixture[0]);
    // The position is reported even when the load fails, so a test can check that the stream
    // stands at the section's end.
    if (consumed) *consumed = in.GetPosition();
    return ok;
}

// Returns the section as Save writes it, without a version byte. The bytes are copied because the
// file object ends with this function.
Bytes Saved(const ObjectAttributes& block) {
    File out;
    out.OpenForSaveInMemory(true);
    EXPECT_TRUE(block.Save(out));
    return Bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
}

// Drops the version byte, which makes a fixture comparable with the result of Saved.
Bytes Tail(const Bytes& fixture) { return Bytes(fixture.begin() + 1, fixture.end()); }

// Registers one mesh, two particle systems and one trail under the names the fixtures use, so that
// loading can turn a stored name into a resource the test can compare by pointer.
class ObjectBlockSectionsTest : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        crate = new TestMesh("Crate");
        smoke = new TestGraphicsResource(Resource::kTypeParticleSystem, "Smoke");
        sparks = new TestGraphicsResource(Resource::kTypeParticleSystem, "Sparks");
        ribbon = new TestGraphicsResource(Resource::kTypeTrail, "Ribbon");
        Registry()["Crate"] = crate;
        Registry()["Smoke"] = smoke;
        Registry()["Sparks"] = sparks;
        Registry()["Ribbon"] = ribbon;
    }
    void TearDown() override {
        // Gives back the fixture's own references; objects made by a test are released in that
        // test, before this runs.
        crate->Release();
        for (Resource* r : std::vector<Resource*>{smoke, sparks, ribbon}) r->Release();
        ObjectFixture::TearDown();
    }

    // Save, load at the current version, save: the same bytes.
    template <typename Block>
    void ExpectStableRoundTrip(const Block& block) {
        const Bytes first = Saved(block);
        // A bare object serves as owner, because loaded effects are tied to their owner's
        // transform.
        Object* o = New(0);
        Block again;
        again.SetOwner(o);
        File in;
        in.OpenForLoadFromMemory(first.data(), uint32_t(first.size()), true);
        // 38 is the version at which the current layout is read. A failed ASSERT leaves only this
        // helper, so the calling test carries on.
        ASSERT_TRUE(again.Load(in, 38));
        // Ending exactly at the last byte shows that the loader reads everything Save wrote.
        EXPECT_EQ(in.GetPosition(), first.size());
        EXPECT_EQ(Saved(again), first);
        o->Release();
    }

    UseDoubles doubles;
    TestMesh* crate = nullptr;
    TestGraphicsResource* smoke = nullptr;
    TestGraphicsResource* sparks = nullptr;
    TestGraphicsResource* ribbon = nullptr;
};

// Loads the same kind of section from three versions. Bit 0x02 goes with the mesh instance: it is
// set exactly in the cases that expect one.
TEST_F(ObjectBlockSectionsTest, ShapeSections) {
    struct Case {
        const char* file;
        uint8_t flags;
        bool instance;
        bool resavedAsIs;  // the fixture is what Save writes
    };
    const Case cases[] = {
        {"shape_v28.bin", 0x02, true, false},  // no flags byte: the instance record is read
        {"shape_v29_flags0.bin", 0x00, false, true},
        {"shape_v38_mesh.bin", 0x82, true, true},  // every bit is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes fixture = ReadFixture(c.file);
        // Version byte and section length take 5 bytes, so more than 5 means the section has a
        // body.
        ASSERT_GT(fixture.size(), 5u);
        Object* o = New(Object::kTypeShape);
        ObjectShapeAttributes* shape = o->GetShapeAttributes();
        ASSERT_NE(shape, nullptr);
        uint32_t consumed = 0;
        ASSERT_TRUE(LoadFixture(*shape, fixture, &consumed));
        EXPECT_EQ(consumed, fixture.size() - 1);
        EXPECT_EQ(shape->GetFlags(), c.flags);
        ASSERT_EQ(shape->GetMeshInstance() != nullptr, c.instance);
        if (c.instance) {
            EXPECT_EQ(shape->GetMeshInstance()->GetMesh(), crate);
            // The fixture's version must be passed on to the instance, whose own record depends on
            // it.
            EXPECT_EQ(static_cast<TestMeshInstance*>(shape->GetMeshInstance())->loadedVersion, fixture[0]);
        }
        // Version 28 cannot give its own bytes back, since Save writes the flags byte that this
        // layout lacks.
        if (c.resavedAsIs) EXPECT_EQ(Saved(*shape), Tail(fixture));
        ExpectStableRoundTrip(*shape);
        o->Release();
    }
}

// A section of length 0 is valid and changes nothing. Flags 0x06 are 0x02 for the mesh instance
// plus 0x04 for the curve, both set up before the load.
TEST_F(ObjectBlockSectionsTest, AnEmptyShapeSectionLeavesTheBlockAsItWas) {
    Object* o = New(Object::kTypeShape);
    ObjectShapeAttributes* shape = o->GetShapeAttributes();
    ASSERT_TRUE(shape->CreateMeshInstance(crate));
    shape->AddCurve();
    ObjectMeshInstance* before = shape->GetMeshInstance();
    EXPECT_TRUE(LoadFixture(*shape, ReadFixture("shape_v38_empty.bin")));
    EXPECT_EQ(shape->GetMeshInstance(), before);
    EXPECT_EQ(shape->GetFlags(), 0x06);
    EXPECT_EQ(shape->GetCurveCount(), 1u);
    o->Release();
}

// The saved body is the flags byte alone, length 1 and value 0x04, with no trace of the three
// curves.
TEST_F(ObjectBlockSectionsTest, ShapeCurvesAreNotSavedAndTheirBitFollowsTheList) {
    Object* o = New(Object::kTypeShape);
    ObjectShapeAttributes* shape = o->GetShapeAttributes();
    for (int i = 0; i < 3; ++i) shape->AddCurve()->AddPoint(Vector3(1, 2, 3));
    EXPECT_EQ(Saved(*shape), (Bytes{1, 0, 0, 0, 0x04}));
    ObjectShapeAttributes loaded;
    File in;
    const Bytes bytes = Saved(*shape);
    in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
    ASSERT_TRUE(loaded.Load(in, 38));
    EXPECT_EQ(loaded.GetFlags(), 0x04);
    // The loaded block therefore has the curve bit without any curve, so code must go by the
    // count, not the bit.
    EXPECT_EQ(loaded.GetCurveCount(), 0u);
    while (shape->GetCurveCount()) shape->RemoveCurveAt(0);
    EXPECT_EQ(shape->GetFlags(), 0x04);  // removing never clears it
    // Save works the bit out from the list, so it writes 0x00 although GetFlags still answers
    // 0x04.
    EXPECT_EQ(Saved(*shape), (Bytes{1, 0, 0, 0, 0x00}));
    o->Release();
}

// Covers three failures in turn on one block. The log is not cleared in between; each expects a
// message of its own, so every count is 1.
TEST_F(ObjectBlockSectionsTest, ShapeInstanceRecordFailures) {
    Object* o = New(Object::kTypeShape);
    ObjectShapeAttributes* shape = o->GetShapeAttributes();
    // A record the instance cannot read: the instance goes, the section is
    // left whole, the load fails with a warning.
    const Bytes bad = {38, 6, 0, 0, 0, 0x02, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x77};
    uint32_t consumed = 0;
    EXPECT_FALSE(LoadFixture(*shape, bad, &consumed));
    // Four length bytes plus a body of 6 make 10. The byte 0x77 lies behind the section and must
    // stay unread, so that whatever follows a broken section can still be loaded.
    EXPECT_EQ(consumed, 10u);
    EXPECT_EQ(shape->GetMeshInstance(), nullptr);
    // The bit has to go together with the instance, or the flags would announce a mesh that is not
    // there.
    EXPECT_EQ(shape->GetFlags() & 0x02, 0);
    EXPECT_EQ(LogRecorder::Count("Could not load mesh instance data"), 1);
    // No creator registered: the record is skipped with a warning and the
    // section still loads.
    ObjectMeshInstance::SetCreator(nullptr);
    const Bytes fixture = ReadFixture("shape_v38_mesh.bin");
    EXPECT_TRUE(LoadFixture(*shape, fixture, &consumed));
    // Without an instance to read the record, the section's length still brings the stream to its
    // end.
    EXPECT_EQ(consumed, fixture.size() - 1);
    EXPECT_EQ(shape->GetMeshInstance(), nullptr);
    EXPECT_EQ(LogRecorder::Count("Could not create mesh instance"), 1);
    // The creator has to be back before CreateMeshInstance below can succeed.
    ObjectMeshInstance::SetCreator(&TestMeshInstance::Construct);
    // An instance whose record cannot be written fails the save, logged.
    ASSERT_TRUE(shape->CreateMeshInstance(crate));
    static_cast<TestMeshInstance*>(shape->GetMeshInstance())->failSave = true;
    File out;
    out.OpenForSaveInMemory(true);
    EXPECT_FALSE(shape->Save(out));
    EXPECT_EQ(LogRecorder::Count("Could not save mesh instance data"), 1);
    o->Release();
}

// Each case lists the resources expected in order, by registered name. A stored emitter whose
// system is not found is dropped without failing the load, and the ones that remain move up.
TEST_F(ObjectBlockSectionsTest, EffectsSections) {
    struct Case {
        const char* file;
        std::vector<const char*> emitters;
        std::vector<const char*> trails;
        bool resavedAsIs;
    };
    const Case cases[] = {
        {"sfx_v24.bin", {"Smoke", "Sparks"}, {}, false},  // emitters only, no trail count
        {"sfx_v25.bin", {"Smoke"}, {"Ribbon", "Ribbon"}, true},
        {"sfx_v38_missing.bin", {"Smoke"}, {}, false},  // the missing system's emitter is dropped
        {"sfx_v38_empty.bin", {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes fixture = ReadFixture(c.file);
        Object* o = New(Object::kTypeSfx);
        ObjectSfxAttributes* sfx = o->GetSfxAttributes();
        ASSERT_NE(sfx, nullptr);
        uint32_t consumed = 0;
        ASSERT_TRUE(LoadFixture(*sfx, fixture, &consumed));
        EXPECT_EQ(consumed, fixture.size() - 1);
        ASSERT_EQ(sfx->GetParticleEmitterCount(), c.emitters.size());
        for (uint32_t i = 0; i < c.emitters.size(); ++i) {
            EXPECT_EQ(sfx->GetParticleEmitterAt(i)->GetParticleSystem(), Registry()[c.emitters[i]]);
            // Loading has to connect each emitter to its owner's transform, since the emitter's
            // place depends on it.
            EXPECT_EQ(sfx->GetParticleEmitterAt(i)->pObjectTransform, &o->GetTransform());
        }
        ASSERT_EQ(sfx->GetPolygonTrailCount(), c.trails.size());
        for (uint32_t i = 0; i < c.trails.size(); ++i)
            EXPECT_EQ(sfx->GetPolygonTrailAt(i)->GetPolygonTrail(), Registry()[c.trails[i]]);
        // Version 24 gains a trail count when saved, and the section with the missing system loses
        // an emitter, so neither gives its own bytes back.
        if (c.resavedAsIs) EXPECT_EQ(Saved(*sfx), Tail(fixture));
        ExpectStableRoundTrip(*sfx);
        o->Release();
    }
    // Placements come through.
    Object* o = New(Object::kTypeSfx);
    // Loaded once more, because the loop above compares resources and counts but not positions.
    LoadFixture(*o->GetSfxAttributes(), ReadFixture("sfx_v25.bin"));
    EXPECT_EQ(o->GetSfxAttributes()->GetParticleEmitterAt(0)->vTranslation, Vector3(0, 1, 0));
    EXPECT_EQ(o->GetSfxAttributes()->GetPolygonTrailAt(1)->avAnchors[1], Vector3(1, 1, 0));
    o->Release();
}

// The length is 2, followed by an emitter count and a trail count of one byte each. No owner is
// needed to save.
TEST_F(ObjectBlockSectionsTest, AnEmptyEffectsBodyIsTwoZeroBytes) {
    ObjectSfxAttributes sfx;
    EXPECT_EQ(Saved(sfx), (Bytes{2, 0, 0, 0, 0, 0}));
}

// All four layouts describe the same two sensors, so one set of expected values serves every
// version; only the bytes around these values differ.
TEST_F(ObjectBlockSectionsTest, SensorSections) {
    for (const char* file : {"sensors_v11.bin", "sensors_v12.bin", "sensors_v15.bin", "sensors_v16.bin"}) {
        SCOPED_TRACE(file);
        const Bytes fixture = ReadFixture(file);
        Object* o = New(Object::kTypeSensor);
        ObjectSensorAttributes* sensors = o->GetSensorAttributes();
        ASSERT_NE(sensors, nullptr);
        uint32_t consumed = 0;
        ASSERT_TRUE(LoadFixture(*sensors, fixture, &consumed));
        EXPECT_EQ(consumed, fixture.size() - 1);
        ASSERT_EQ(sensors->GetSensorCount(), 2u);
        const ObjectSensor& a = *sensors->GetSensorAt(0);
        const ObjectSensor& b = *sensors->GetSensorAt(1);
        EXPECT_EQ(a.iFlags, 0x02);
        EXPECT_EQ(b.iFlags, 0x02);  // the reserved byte is not the flags
        EXPECT_EQ(a.iID, 7);
        EXPECT_EQ(a.iType, 2);
        EXPECT_EQ(a.iShapeType, 1);
        EXPECT_EQ(a.vFirst, Vector3(1, 2, 3));
        EXPECT_EQ(a.fRadius, 1.5f);
        EXPECT_EQ(b.iID, 200);
        EXPECT_EQ(b.iType, 3);
        EXPECT_EQ(b.iShapeType, 2);
        // The second sensor has two points as well as a radius, so all of these must survive
        // whatever its shape type uses.
        EXPECT_EQ(b.vFirst, Vector3(-1, -2, -3));
        EXPECT_EQ(b.vSecond, Vector3(4, 5, 6));
        EXPECT_EQ(b.fRadius, 0.25f);
        ExpectStableRoundTrip(*sensors);
        o->Release();
    }
    // The current layout saves without strings and with the reserved byte 0.
    const Bytes v16 = ReadFixture("sensors_v16.bin");
    ObjectSensorAttributes sensors;
    ASSERT_TRUE(LoadFixture(sensors, v16));
    Bytes expected = Tail(v16);
    // The index 40 counts from the section's length, because Tail has removed the version byte; in
    // the fixture itself the byte is at 41. Every other byte must come back as it was.
    expected[4 + 4 + 32] = 0;  // the second sensor's reserved byte was 0x55
    EXPECT_EQ(Saved(sensors), expected);
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
