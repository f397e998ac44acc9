// The occlusion manager over the device on the recording GL table, whose
// query answers the tests script per query name: counts per answer, the
// waiting state, the option, missing occluders, capability or box mesh,
// failed creation and begin, destroyed objects, and the shuffle's bound.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionQueries.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using RendererTesting::RendererFixture;
using TarvexTest::GLRecorder;

class RendererOcclusionQueriesTest : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        device->GetCapsForUpdate().occlusionQueries = true;
        occlusion = dynamic_cast<RendererOcclusionQueries*>(renderer->GetOcclusionManager());
        ASSERT_NE(occlusion, nullptr) << "the engine's occlusion manager is installed";
    }
    Object* Add() {
        Object* o = scene->CreateObject(Object::kTypeShape);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        return o;
    }
    // One main pass: collect, an occluder (or none), the queries, submit.
    void Frame(std::initializer_list<Object*> objects, bool occluder = true) {
        occlusion->CollectResults();
        if (occluder) occlusion->AddOccluder(nullptr);
        for (Object* o : objects) occlusion->AddQuery(o);
        occlusion->SubmitQueries();
    }
    // Scripts the answer of the object's pending query.
    void Answer(Object* o, uint32_t samples) {
        uint32_t query = 0;
        ASSERT_TRUE(occlusion->GetPendingQuery(o, query));
        GLRecorder::Script().queryResults[query] = samples;
    }
    void NotReady(Object* o) {
        uint32_t query = 0;
        ASSERT_TRUE(occlusion->GetPendingQuery(o, query));
        GLRecorder::Script().queriesNotReady.insert(query);
    }
    size_t Begins() const { return GLRecorder::CallsNamed({"glBeginQueryARB"}).size(); }

    RendererOcclusionQueries* occlusion = nullptr;
};

TEST_F(RendererOcclusionQueriesTest, CountsFollowTheAnswers) {
    Object* o = Add();
    struct Step {
        uint32_t samples;
        uint32_t count;  // after the answer is collected
    };
    // Three occluded answers keep it drawn, the fourth hides it, one visible
    // answer clears it at once.
    const Step steps[] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {12, 0}, {0, 1}};
    Frame({o});
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "samples " << s.samples << " count " << s.count);
        Answer(o, s.samples);
        Frame({o});
        EXPECT_EQ(occlusion->GetOccludedCount(o), s.count);
    }
}

// Stands in for the terrain, which joins the occluders as it draws.
bool TerrainOccludes(Renderer& renderer, Object*, bool mainPass) {
    if (mainPass && renderer.GetOcclusionManager()) renderer.GetOcclusionManager()->AddOccluder(nullptr);
    return true;
}

TEST_F(RendererOcclusionQueriesTest, TheRendererSkipsFromTheFourthOccludedAnswer) {
    Object* o = Add();
    o->GetTransform().SetTranslation(Vector3(0, 0, -10), kGlobalSpace);
    o->Update(true);
    AddCamera(true);
    renderer->SetPassSlot(Renderer::kSlotTerrainBase, &TerrainOccludes);
    auto shown = [&] {
        renderer->DrawFrame(scene, true);
        const auto& list = renderer->GetVisibleShapes();
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            if (list[i] == o) return true;
        return false;
    };
    for (int frame = 0; frame < 7; ++frame) {
        SCOPED_TRACE(frame);
        uint32_t query = 0;
        if (occlusion->GetPendingQuery(o, query)) GLRecorder::Script().queryResults[query] = 0;
        // The answers of frames 0..3 are read in frames 1..4: the fifth frame hides it.
        EXPECT_EQ(shown(), frame < 4);
    }
    renderer->SetHardwareOcclusionEnabled(false);  // option 21 off: drawn at once
    EXPECT_TRUE(shown());
}

TEST_F(RendererOcclusionQueriesTest, OneQueryPerObjectAndFrame) {
    Object* a = Add();
    Object* b = Add();
    Frame({a, b, a, a});
    EXPECT_EQ(Begins(), 2u);
    EXPECT_EQ(occlusion->GetPendingCount(), 2u);
    EXPECT_EQ(occlusion->GetQueryPoolSize(), 2u);
    // The next frame reuses the pooled names.
    Answer(a, 1), Answer(b, 1);
    Frame({b, a});
    EXPECT_EQ(occlusion->GetQueryPoolSize(), 2u);
}

TEST_F(RendererOcclusionQueriesTest, UnansweredQueriesHoldEverything) {
    Object* a = Add();
    Object* b = Add();
    Frame({a, b});
    Answer(a, 0), Answer(b, 0);
    Frame({a, b});
    ASSERT_EQ(occlusion->GetOccludedCount(a), 1u);
    NotReady(a), NotReady(b);
    GLRecorder::ClearCalls();
    Frame({a, b});
    EXPECT_TRUE(occlusion->IsWaitingForResults());
    EXPECT_EQ(Begins(), 0u) << "no new queries while waiting";
    EXPECT_EQ(occlusion->GetOccludedCount(a), 1u);
    EXPECT_EQ(occlusion->GetOccludedCount(b), 1u);
    // Once the answers come, counting goes on.
    GLRecorder::Script().queriesNotReady.clear();
    Frame({a, b});
    EXPECT_FALSE(occlusion->IsWaitingForResults());
    EXPECT_EQ(occlusion->GetOccludedCount(a), 2u);
    EXPECT_EQ(Begins(), 2u);
}

TEST_F(RendererOcclusionQueriesTest, ResumesAtTheFirstUnansweredQuery) {
    Object* a = Add();
    Object* b = Add();
    Frame({a, b});
    Answer(a, 0), Answer(b, 0);
    uint32_t qa = 0, qb = 0;
    ASSERT_TRUE(occlusion->GetPendingQuery(a, qa));
    ASSERT_TRUE(occlusion->GetPendingQuery(b, qb));
    // Whichever was issued second stays unanswered.
    const bool aFirst = qa < qb;  // names are pooled in issue order
    Object* late = aFirst ? b : a;
    Object* early = aFirst ? a : b;
    NotReady(late);
    occlusion->CollectResults();
    EXPECT_TRUE(occlusion->IsWaitingForResults());
    EXPECT_EQ(occlusion->GetOccludedCount(early), 1u);
    EXPECT_EQ(occlusion->GetOccludedCount(late), 0u);
    GLRecorder::Script().queriesNotReady.clear();
    occlusion->CollectResults();
    EXPECT_EQ(occlusion->GetOccludedCount(early), 1u) << "an answer already read is not counted twice";
    EXPECT_EQ(occlusion->GetOccludedCount(late), 1u);
}

TEST_F(RendererOcclusionQueriesTest, CountsAreDroppedWhenNothingCanCull) {
    struct Case {
        const char* what;
        bool occluder, enabled, capability, boxMesh, queried;
    };
    const Case cases[] = {
        {"no occluder this frame", false, true, true, true, true},
        {"option off", true, false, true, true, true},
        {"object not queried (camera inside its box)", true, true, true, true, false},
        {"no query capability", true, true, false, true, true},
        {"no box mesh", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object* o = Add();
        Object* other = Add();
        Frame({o, other});
        Answer(o, 0), Answer(other, 0);
        Frame({o, other});
        ASSERT_EQ(occlusion->GetOccludedCount(o), 1u);
        Answer(o, 0), Answer(other, 0);
        occlusion->SetEnabled(c.enabled);
        device->GetCapsForUpdate().occlusionQueries = c.capability;
        if (!c.boxMesh) occlusion->DropBoxMesh();
        GLRecorder::ClearCalls();
        if (c.queried)
            Frame({o, other}, c.occluder);
        else
            Frame({other}, c.occluder);
        EXPECT_EQ(occlusion->GetOccludedCount(o), 0u);
        if (!c.occluder || !c.enabled || !c.capability || !c.boxMesh) EXPECT_EQ(Begins(), 0u);
        // Leave the manager as the next case expects it (the box mesh case is last).
        occlusion->SetEnabled(true);
        device->GetCapsForUpdate().occlusionQueries = true;
        Frame({});
        Frame({});
    }
}

TEST_F(RendererOcclusionQueriesTest, SwitchingOffStillCollectsPendingAnswers) {
    Object* o = Add();
    Frame({o});
    Answer(o, 0);
    occlusion->SetEnabled(false);
    occlusion->CollectResults();
    EXPECT_EQ(occlusion->GetOccludedCount(o), 1u) << "the answer is read";
    EXPECT_EQ(occlusion->GetPendingCount(), 0u);
    occlusion->AddOccluder(nullptr);
    occlusion->AddQuery(o);
    occlusion->SubmitQueries();
    EXPECT_EQ(occlusion->GetOccludedCount(o), 0u) << "emptied at the submission";
}

TEST_F(RendererOcclusionQueriesTest, FailedCreationAndBegin) {
    Object* a = Add();
    Object* b = Add();
    Object* c = Add();
    // Two names can be made: the object shuffled last goes without a query.
    GLRecorder::Script().queryNamesLeft = 2;
    Frame({a, b, c});
    EXPECT_EQ(occlusion->GetQueryPoolSize(), 2u);
    EXPECT_EQ(occlusion->GetPendingCount(), 2u);
    uint32_t unused = 0;
    const int queried = occlusion->GetPendingQuery(a, unused) + occlusion->GetPendingQuery(b, unused) +
                        occlusion->GetPendingQuery(c, unused);
    EXPECT_EQ(queried, 2);

    // A query that cannot begin: nothing drawn, nothing pending.
    for (Object* o : {a, b, c})
        if (occlusion->GetPendingQuery(o, unused)) Answer(o, 0);
    occlusion->CollectResults();
    auto begin = glDriver.glBeginQueryARB;
    glDriver.glBeginQueryARB = nullptr;
    GLRecorder::ClearCalls();
    occlusion->AddOccluder(nullptr);
    occlusion->AddQuery(a);
    occlusion->SubmitQueries();
    glDriver.glBeginQueryARB = begin;
    EXPECT_EQ(occlusion->GetPendingCount(), 0u);
    EXPECT_TRUE(GLRecorder::CallsNamed({"glDrawElements", "glDrawRangeElements", "glDrawArrays"}).empty());
    EXPECT_EQ(occlusion->GetOccludedCount(a), 0u);
}

TEST_F(RendererOcclusionQueriesTest, DestroyedObjectsLeaveNoCountBehind) {
    Object* doomed = Add();
    Frame({doomed});
    Answer(doomed, 0);
    Frame({doomed});
    ASSERT_EQ(occlusion->GetOccludedCount(doomed), 1u);
    Answer(doomed, 0);
    const uint32_t oldToken = AIObjectTokens::GetToken(doomed);
    scene->RemoveObject(doomed);  // destroyed with its query pending
    occlusion->CollectResults();
    EXPECT_EQ(AIObjectTokens::Resolve(oldToken), nullptr);
    // Whatever object comes next, at that address or not, starts clean.
    Object* next = Add();
    EXPECT_EQ(occlusion->GetOccludedCount(next), 0u);
    Frame({next});
    EXPECT_EQ(occlusion->GetOccludedCount(next), 0u);
    EXPECT_EQ(occlusion->GetOccludedObjectCount(), 0u) << "the dead token's count was dropped";
}

// The frame's table is found by address; a destruction anywhere makes the
// manager check its entries' tokens again. The survivors keep counting, the
// dead and whatever comes after them start clean, at any moment of the
// cycle.
TEST_F(RendererOcclusionQueriesTest, AnotherObjectsDestructionKeepsTheSurvivorsCounts) {
    enum When { kBeforeCollect, kBeforeSubmit, kBeforeAsking };
    for (When when : {kBeforeCollect, kBeforeSubmit, kBeforeAsking}) {
        SCOPED_TRACE(when);
        Object* a = Add();
        Object* b = Add();
        Object* doomed = Add();
        Frame({a, b, doomed});
        for (Object* o : {a, b, doomed}) Answer(o, 0);
        Frame({a, b, doomed});
        for (Object* o : {a, b, doomed}) Answer(o, 0);
        Object* born = nullptr;
        if (when == kBeforeCollect) scene->RemoveObject(doomed), born = Add();
        occlusion->CollectResults();
        if (when == kBeforeSubmit) scene->RemoveObject(doomed), born = Add();
        occlusion->AddOccluder(nullptr);
        for (Object* o : {a, b}) occlusion->AddQuery(o);
        if (born) occlusion->AddQuery(born);
        occlusion->SubmitQueries();
        if (when == kBeforeAsking) scene->RemoveObject(doomed), born = Add();
        EXPECT_EQ(occlusion->GetOccludedCount(a), 2u);
        EXPECT_EQ(occlusion->GetOccludedCount(b), 2u);
        EXPECT_EQ(occlusion->GetOccludedCount(born), 0u);
        uint32_t query = 0;
        EXPECT_TRUE(occlusion->GetPendingQuery(a, query));
        EXPECT_EQ(occlusion->GetPendingQuery(born, query), when != kBeforeAsking);
        // The next answers go on from there.
        Answer(a, 0), Answer(b, 5);
        if (when != kBeforeAsking) Answer(born, 0);
        occlusion->CollectResults();
        EXPECT_EQ(occlusion->GetOccludedCount(a), 3u);
        EXPECT_EQ(occlusion->GetOccludedCount(b), 0u);
        EXPECT_EQ(occlusion->GetOccludedCount(born), when != kBeforeAsking ? 1u : 0u);
        for (Object* o : {a, b, born}) scene->RemoveObject(o);
        Frame({});
    }
}

TEST_F(RendererOcclusionQueriesTest, TheBoxDrawIsPlainAndRestoresThePrograms) {
    Object* o = Add();
    device->GetCapsForUpdate().vertexPrograms = true;
    device->GetCapsForUpdate().fragmentPrograms = true;
    device->SetUseVertexPrograms(true);
    device->SetUseFragmentPrograms(true);
    device->GetInputs().fogEnabled = true;
    GLRecorder::ClearCalls();
    Frame({o});
    EXPECT_EQ(Begins(), 1u);
    EXPECT_EQ(GLRecorder::CallsNamed({"glEndQueryARB"}).size(), 1u);
    EXPECT_FALSE(device->GetInputs().fogEnabled);
    EXPECT_TRUE(device->UsesVertexPrograms());
    EXPECT_TRUE(device->UsesFragmentPrograms());
}

TEST(RendererOcclusionShuffle, IndexStaysInsideTheList) {
    struct Case {
        float r;
        uint32_t n, expected;
    };
    const Case cases[] = {{1.0f, 1000, 999}, {0.0f, 1000, 0}, {0.5f, 10, 4}, {1.0f, 1, 0}, {0.99999f, 33, 32}};
    for (const Case& c : cases)
        EXPECT_EQ(RendererOcclusionQueries::ShuffleIndex(c.r, c.n), c.expected) << c.r << " over " << c.n;
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
