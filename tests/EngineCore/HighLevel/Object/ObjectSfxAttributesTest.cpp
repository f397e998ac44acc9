// The effects block: per-frame runs and the bounds bit, copies, order of the
// lists, the 255-record limit of a section and instances that cannot be made.
#include <algorithm>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "tests/Support/MemoryCounters.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using namespace Doubles;
using Bytes = std::vector<uint8_t>;

// Three named resources stand ready for emitters and trails. `doubles` is a member and so exists
// before SetUp runs and outlasts TearDown, which keeps the test emitters and trails in place for
// the whole life of each test.
class ObjectSfxTest : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        smoke = new TestGraphicsResource(Resource::kTypeParticleSystem, "Smoke");
        fire = new TestGraphicsResource(Resource::kTypeParticleSystem, "Fire");
        ribbon = new TestGraphicsResource(Resource::kTypeTrail, "Ribbon");
        // Loading finds resources by name, so a saved section can be read back just because its
        // names are registered here.
        Registry()["Smoke"] = smoke;
        Registry()["Fire"] = fire;
        Registry()["Ribbon"] = ribbon;
    }
    void TearDown() override {
        // Returns the references that came with `new`. Each test must have released its own
        // objects by now.
        for (Resource* r : std::vector<Resource*>{smoke, fire, ribbon}) r->Release();
        ObjectFixture::TearDown();
    }
    // Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which a
    // function returning bytes cannot do.
    Bytes Saved(const ObjectSfxAttributes& sfx) {
        File out;
        out.OpenForSaveInMemory(true);
        EXPECT_TRUE(sfx.Save(out));
        return Bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
    }
    UseDoubles doubles;
    TestGraphicsResource* smoke = nullptr;
    TestGraphicsResource* fire = nullptr;
    TestGraphicsResource* ribbon = nullptr;
};

bool BoundsOutOfDate(const Object* o) { return (o->GetRuntimeState() & Object::kStateBoundsOutOfDate) != 0; }

TEST_F(ObjectSfxTest, ShowingParticlesKeepsTheBoundsOutOfDateEveryFrame) {
    Object* o = New(Object::kTypeSfx);
    ObjectParticleEmitter* e = o->GetSfxAttributes()->CreateParticleEmitter(smoke);
    // Brings the bounds up to date first, so that a bit seen later comes from the frame run alone.
    o->Update(true);
    o->RunOneFrame(0.016f, nullptr);
    EXPECT_FALSE(BoundsOutOfDate(o));  // nothing shows yet
    // The emitter is a double: its particle count and box are set by hand in place of a
    // simulation.
    e->iDisplayedParticleCount = 12;
    e->oParticlesBox = Box(Vector3(0, 0, 0), Vector3(0, 3, 0));
    // RunOneFrame sets the bit because particles are showing. Update(false) returns false as the
    // transform has not moved, but clears the bit and rebuilds the box. The heights are 3, 4 and
    // 5: each growth at the end of the loop is picked up in the next pass.
    for (int frame = 0; frame < 3; ++frame) {
        o->RunOneFrame(0.016f, nullptr);
        EXPECT_TRUE(BoundsOutOfDate(o));
        EXPECT_FALSE(o->Update(false));  // the object stands still...
        EXPECT_FALSE(BoundsOutOfDate(o));
        EXPECT_EQ(o->GetBoundingBox().vMax.y, 3.0f + float(frame));  // ...its box follows the particles
        e->oParticlesBox.vMax.y += 1.0f;
    }
    o->Release();
}

TEST_F(ObjectSfxTest, FramesAndReinitRunEmittersThenTrails) {
    Object* o = New(Object::kTypeSfx);
    ObjectSfxAttributes* sfx = o->GetSfxAttributes();
    // The trail is made first on purpose: the expected order puts emitters ahead of trails
    // whatever the order of creation.
    sfx->CreatePolygonTrail(ribbon);
    sfx->CreateParticleEmitter(smoke);
    sfx->CreateParticleEmitter(fire);
    // Drops the entries left by making the emitters and the trail, so the comparison covers just
    // the frame and the reinitialisation.
    Trace().clear();
    o->RunOneFrame(0.02f, nullptr);
    o->Reinit();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"emitter.RunOneFrame", "emitter.RunOneFrame", "trail.RunOneFrame",
                                                 "emitter.Reinit", "emitter.Reinit", "trail.Reinit"}));
    o->Release();
}

TEST_F(ObjectSfxTest, CopyReplacesBothLists) {
    Object* source = New(Object::kTypeSfx);
    Object* target = New(Object::kTypeSfx);
    ObjectSfxAttributes* from = source->GetSfxAttributes();
    ObjectSfxAttributes* to = target->GetSfxAttributes();
    ObjectParticleEmitter* a = from->CreateParticleEmitter(smoke);
    ObjectParticleEmitter* b = from->CreateParticleEmitter(fire);
    a->vTranslation = Vector3(1, 2, 3);
    b->qRotation = Quaternion(0, 1, 0, 0);
    from->CreatePolygonTrail(ribbon)->avAnchors[1] = Vector3(0, 2, 0);
    // Three emitters for the copy to remove. An appending copy would end with five, a replacing
    // one with two.
    for (int i = 0; i < 3; ++i) to->CreateParticleEmitter(fire);
    EXPECT_TRUE(to->Copy(source));
    ASSERT_EQ(to->GetParticleEmitterCount(), 2u);
    EXPECT_EQ(to->GetParticleEmitterAt(0)->GetParticleSystem(), smoke);
    EXPECT_EQ(to->GetParticleEmitterAt(1)->GetParticleSystem(), fire);
    EXPECT_EQ(to->GetParticleEmitterAt(0)->vTranslation, Vector3(1, 2, 3));
    EXPECT_EQ(to->GetParticleEmitterAt(1)->qRotation.y, 1.0f);
    // Copied emitters have to follow the object they now belong to. Still pointing at the source's
    // transform, they would move with the wrong object and dangle once the source is released.
    EXPECT_EQ(to->GetParticleEmitterAt(1)->pObjectTransform, &target->GetTransform());
    ASSERT_EQ(to->GetPolygonTrailCount(), 1u);
    EXPECT_EQ(to->GetPolygonTrailAt(0)->avAnchors[1], Vector3(0, 2, 0));
    source->Release();
    target->Release();
}

TEST_F(ObjectSfxTest, DestroyingByIndexKeepsTheOthersInOrder) {
    ObjectSfxAttributes sfx;
    ObjectParticleEmitter* e[3] = {sfx.CreateParticleEmitter(smoke), sfx.CreateParticleEmitter(fire),
                                   sfx.CreateParticleEmitter(smoke)};
    // Index 3 equals the count, and the trail list is empty, so neither call may remove anything.
    sfx.DestroyParticleEmitterAt(3);
    sfx.DestroyPolygonTrailAt(0);
    EXPECT_EQ(sfx.GetParticleEmitterCount(), 3u);
    sfx.DestroyParticleEmitterAt(1);
    ASSERT_EQ(sfx.GetParticleEmitterCount(), 2u);
    // The first and third emitter use the same resource, so they are told apart by pointer. This
    // also shows that the survivors are the same instances, not new ones.
    EXPECT_EQ(sfx.GetParticleEmitterAt(0), e[0]);
    EXPECT_EQ(sfx.GetParticleEmitterAt(1), e[2]);
    sfx.DestroyAllParticleEmitters();
    EXPECT_EQ(sfx.GetParticleEmitterCount(), 0u);
}

TEST_F(ObjectSfxTest, ASectionHoldsAtMost255RecordsPerList) {
    ObjectSfxAttributes sfx;
    for (int i = 0; i < 256; ++i) ASSERT_NE(sfx.CreateParticleEmitter(smoke), nullptr);
    sfx.CreatePolygonTrail(ribbon);
    const Bytes bytes = Saved(sfx);
    EXPECT_EQ(LogRecorder::Count("only 255 of 256 particle emitters"), 1);
    // The emitter count follows the 4-byte size word and takes a single byte, which would store
    // 256 as 0. Count and written records must agree, or the reader would look for the trails in
    // the wrong place.
    EXPECT_EQ(bytes[4], 255);
    ObjectSfxAttributes loaded;
    File in;
    in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
    ASSERT_TRUE(loaded.Load(in, 38));
    EXPECT_EQ(loaded.GetParticleEmitterCount(), 255u);
    EXPECT_EQ(loaded.GetPolygonTrailCount(), 1u);  // the trails still follow the 255 records
    EXPECT_EQ(in.GetPosition(), bytes.size());
}

TEST_F(ObjectSfxTest, LoadAppendsAndSkipsWhatCannotBeMade) {
    ObjectSfxAttributes source;
    source.CreateParticleEmitter(smoke);
    source.CreatePolygonTrail(ribbon);
    const Bytes bytes = Saved(source);
    ObjectSfxAttributes sfx;
    // An emitter that is already there: after the load it must still be at index 0, with the
    // loaded one behind it.
    sfx.CreateParticleEmitter(fire);
    File in;
    in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
    ASSERT_TRUE(sfx.Load(in, 38));
    ASSERT_EQ(sfx.GetParticleEmitterCount(), 2u);
    EXPECT_EQ(sfx.GetParticleEmitterAt(0)->GetParticleSystem(), fire);
    // Without creators: every record is skipped, the section still read whole.
    ObjectParticleEmitter::SetCreator(nullptr);
    ObjectPolygonTrail::SetCreator(nullptr);
    EXPECT_EQ(sfx.CreateParticleEmitter(smoke), nullptr);
    EXPECT_EQ(sfx.CreatePolygonTrail(ribbon), nullptr);
    ObjectSfxAttributes bare;
    // A new File, because the first one already stands at the end of its data.
    File again;
    again.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
    EXPECT_TRUE(bare.Load(again, 38));
    EXPECT_EQ(again.GetPosition(), bytes.size());
    EXPECT_EQ(bare.GetParticleEmitterCount() + bare.GetPolygonTrailCount(), 0u);
    // One emitter and one trail were skipped. They are reported together in a single warning, not
    // one each.
    EXPECT_EQ(LogRecorder::Count("Could not create 2 particle emitters or polygon trails"), 1);
}

TEST_F(ObjectSfxTest, CountsBeyondTheSectionMakeNothing) {
    // 255 emitters and 255 trails announced, no record present.
    const Bytes bytes = {2, 0, 0, 0, 255, 255};
    const ::Tarvex::Testing::MemoryCounters before;
    {
        ObjectSfxAttributes sfx;
        File in;
        in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
        // Announced records that are not there still count as a successful load, unlike in the
        // sensor block, where a count too large for its section makes Load fail.
        EXPECT_TRUE(sfx.Load(in, 38));
        EXPECT_EQ(sfx.GetParticleEmitterCount(), 0u);
        EXPECT_TRUE(Trace().empty());  // not one emitter was made
    }
    before.ExpectUnchanged();
}

TEST_F(ObjectSfxTest, ReferencedResourcesOfEmittersAndTrails) {
    ObjectSfxAttributes sfx;
    sfx.CreateParticleEmitter(smoke);
    sfx.CreateParticleEmitter(smoke);
    sfx.CreatePolygonTrail(ribbon);
    Array<ResourceRef, kMemTagDefault> list;
    EXPECT_TRUE(sfx.SearchReferencedResources(Resource::kTypeAll, list, false, false));
    // The two emitters share one particle system, which is listed once; the trail's resource is
    // the second entry.
    EXPECT_EQ(list.GetCount(), 2u);
    Array<ResourceRef, kMemTagDefault> trails;
    EXPECT_TRUE(sfx.SearchReferencedResources(Resource::kTypeTrail, trails, false, false));
    ASSERT_EQ(trails.GetCount(), 1u);
    EXPECT_TRUE(trails[0].GetName() == String("Ribbon"));
    Array<ResourceRef, kMemTagDefault> modified;
    // None of the resources is marked as modified, so the search finds nothing and says so with
    // false.
    EXPECT_FALSE(sfx.SearchReferencedResources(Resource::kTypeAll, modified, true, false));
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
