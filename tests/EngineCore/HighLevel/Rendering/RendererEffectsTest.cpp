// The renderer's effect drawing, recorded through the device's draw observer:
// trails before particles, the order of priorities and objects, the fade of a
// distance-clipped parent, what is not listed, and lists skipped when the
// device refuses to begin them. Also the curve list drawn with its objects'
// matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererEffects.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using RendererTesting::RendererFixture;
using K = GFXDrawCall;

class RendererEffectsTest : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        ASSERT_TRUE(device->CreateBuiltInResources());
        camera = AddCamera(true, Vector3(0, 0, 0));
        ASSERT_TRUE(GFXPolygonTrail::Create(&trail));
        trail->SetUseAutoStart(true);
        trail->SetSegmentGenerationStep(0.05f);
        trail->SetSegmentLifeTime(10.0f);
    }
    void TearDown() override {
        for (GFXParticleSystem* s : systems) s->Release();
        if (trail) trail->Release();
        device->ReleaseBuiltInResources();
        RendererFixture::TearDown();
    }
    // A visible effect object in front of the camera.
    Object* AddSfx(const Vector3& at = Vector3(0, 0, -10)) {
        Object* o = scene->CreateObject(Object::kTypeSfx);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        o->Update(true);
        return o;
    }
    // An emitter of priority `priority` showing `count` particles.
    ObjectParticleEmitter* AddEmitter(Object* o, uint8_t priority, uint16_t count) {
        GFXParticleSystem* system = nullptr;
        EXPECT_TRUE(GFXParticleSystem::Create(&system));
        system->SetPriority(priority);
        systems.push_back(system);
        ObjectParticleEmitter* emitter = o->GetSfxAttributes()->CreateParticleEmitter(system);
        EXPECT_NE(emitter, nullptr);
        if (emitter) emitter->iDisplayedParticleCount = count;
        o->Update(true);
        return emitter;
    }
    // A running trail with a few segments.
    ObjectPolygonTrail* AddTrail(Object* o) {
        ObjectPolygonTrail* t = o->GetSfxAttributes()->CreatePolygonTrail(trail);
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        for (int i = 0; i < 5; ++i) t->RunOneFrame(0.1f);
        EXPECT_GT(static_cast<GFXPolygonTrailInstance*>(t)->GetSegmentCount(), 1);
        o->Update(true);
        return t;
    }
    // The display lists of the camera, then the effect pass, recorded.
    void Frame() {
        renderer->DrawFrame(scene, true);  // makes the scene current
        for (auto& fade : fades) fade.first->fClippingOpacity = fade.second;
        ASSERT_TRUE(renderer->SetupCamera(camera, nullptr));
        renderer->SetupDisplayLists(camera, true);
        recorder.calls.clear();
        EXPECT_TRUE(RendererEffects::DrawSfxObjects(*renderer, camera));
    }
    std::vector<K::Kind> Kinds() const {
        std::vector<K::Kind> kinds;
        for (const auto& r : recorder.calls)
            if (r.kind >= K::kDrawParticlesBegin && r.kind <= K::kDrawTrailEnd) kinds.push_back(r.kind);
        return kinds;
    }
    // The particle counts of the DrawParticles calls, in order.
    std::vector<uint32_t> ParticleCounts() const {
        std::vector<uint32_t> counts;
        for (const auto& r : recorder.calls)
            if (r.kind == K::kDrawParticles) counts.push_back(r.i0);
        return counts;
    }

    Object* camera = nullptr;
    GFXPolygonTrail* trail = nullptr;
    std::vector<GFXParticleSystem*> systems;
    std::vector<std::pair<Object*, float>> fades;
};

TEST_F(RendererEffectsTest, TrailsFirstThenParticlesByPriorityAndObject) {
    Object* a = AddSfx();
    AddEmitter(a, 10, 3);
    AddTrail(a);
    Object* b = AddSfx(Vector3(1, 0, -20));
    AddEmitter(b, 200, 5);
    Frame();
    EXPECT_EQ(Kinds(), (std::vector<K::Kind>{K::kDrawTrailBegin, K::kDrawTrail, K::kDrawTrailEnd,
                                             K::kDrawParticlesBegin, K::kDrawParticles, K::kDrawParticles,
                                             K::kDrawParticlesEnd}));
    EXPECT_EQ(ParticleCounts(), (std::vector<uint32_t>{5, 3}));

    // Equal priorities keep each object's emitters together; lower ones last.
    Object* x = AddSfx(Vector3(-1, 0, -10));
    AddEmitter(x, 127, 11);
    AddEmitter(x, 50, 12);
    AddEmitter(x, 127, 13);
    Object* y = AddSfx(Vector3(2, 0, -10));
    AddEmitter(y, 127, 14);
    Frame();
    const std::vector<uint32_t> counts = ParticleCounts();
    ASSERT_EQ(counts.size(), 6u);
    EXPECT_EQ(counts[0], 5u);
    const auto at = [&](uint32_t c) { return std::find(counts.begin(), counts.end(), c) - counts.begin(); };
    EXPECT_EQ(std::abs(at(11) - at(13)), 1);
    EXPECT_GT(at(12), at(14));
    EXPECT_EQ(counts[5], 3u);
}

TEST_F(RendererEffectsTest, AParentFadeIsTheOpacity) {
    Object* parent = scene->CreateObject(Object::kTypeGroup);
    parent->SetFlags(parent->GetFlags() | Object::kFlagVisible | Object::kFlagDistanceClipping);
    Object* child = AddSfx();
    parent->GetGroupAttributes()->AddSubObject(child, true);
    child->Update(true);
    AddEmitter(child, 127, 2);
    AddTrail(child);
    fades.push_back({parent, 0.3f});
    Frame();
    const int trailAt = recorder.Find(K::kDrawTrail), particlesAt = recorder.Find(K::kDrawParticles);
    ASSERT_GE(trailAt, 0);
    ASSERT_GE(particlesAt, 0);
    EXPECT_FLOAT_EQ(recorder.calls[trailAt].f0, 0.3f);
    EXPECT_FLOAT_EQ(recorder.calls[particlesAt].f0, 0.3f);
}

TEST_F(RendererEffectsTest, WhatIsNotListedOrNotBegun) {
    Object* o = AddSfx();
    ObjectPolygonTrail* t = AddTrail(o);
    ObjectParticleEmitter* e = AddEmitter(o, 127, 0);
    // Trails alone: no particle begin or end; an emitter with no particles is not listed.
    Frame();
    EXPECT_EQ(Kinds(), (std::vector<K::Kind>{K::kDrawTrailBegin, K::kDrawTrail, K::kDrawTrailEnd}));
    EXPECT_EQ(renderer->GetParticleList().GetCount(), 0u);
    // One particle makes it listed.
    e->iDisplayedParticleCount = 1;
    Frame();
    EXPECT_EQ(ParticleCounts(), (std::vector<uint32_t>{1}));
    // Nothing to show: the device is not touched at all.
    e->iDisplayedParticleCount = 0;
    static_cast<GFXPolygonTrailInstance*>(t)->Stop();
    t->RunOneFrame(0.1f);
    Frame();
    EXPECT_TRUE(recorder.calls.empty());
    // A device that cannot begin (no current context) skips both lists.
    e->iDisplayedParticleCount = 4;
    static_cast<GFXPolygonTrailInstance*>(t)->Play();
    for (int i = 0; i < 3; ++i) t->RunOneFrame(0.1f);
    renderer->DrawFrame(scene, true);
    ASSERT_TRUE(renderer->SetupCamera(camera, nullptr));
    renderer->SetupDisplayLists(camera, true);
    GFXDeviceContext* current = pCurrentGFXDeviceContext;
    pCurrentGFXDeviceContext = nullptr;
    recorder.calls.clear();
    EXPECT_TRUE(RendererEffects::DrawSfxObjects(*renderer, camera));
    pCurrentGFXDeviceContext = current;
    EXPECT_EQ(Kinds(), (std::vector<K::Kind>{K::kDrawTrailBegin, K::kDrawParticlesBegin}));
}

TEST_F(RendererEffectsTest, CurvesWithTheirObjectsMatrixAndFade) {
    Object* o = AddSfx();
    GFXCurve curve;
    curve.AddPoint(Vector3(0, 0, 0));
    curve.AddPoint(Vector3(1, 1, 0));
    renderer->GetCurveList().RemoveAll(false);
    renderer->GetCurveList().Add(Renderer::CurveEntry{o, &curve});
    recorder.calls.clear();
    EXPECT_TRUE(renderer->DrawCurves(camera, true));
    const int at = recorder.Find(K::kDrawCurve);
    ASSERT_GE(at, 0);
    EXPECT_EQ(recorder.calls[at].p0, &curve);
    EXPECT_FLOAT_EQ(recorder.calls[at].f0, 1.0f);
    EXPECT_LT(recorder.Find(K::kDrawCurveBegin), at);
    EXPECT_GT(recorder.Find(K::kDrawCurveEnd), at);
    Matrix44 model;
    device->GetModelMatrix(&model);
    EXPECT_EQ(model.m[3][2], -10.0f);
    renderer->GetCurveList().RemoveAll(false);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
