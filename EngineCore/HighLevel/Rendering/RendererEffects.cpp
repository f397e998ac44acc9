/*
 * Collects the live particle systems and trails of the visible effect objects into two sorted
 * lists, then draws them with blending state set up once for both. Install hooks the two steps
 * into the renderer, and the sort has to run before the draw, which reads only what the sort left
 * in the renderer's lists. Those lists hold plain pointers, so the objects and instances must
 * outlive the draw. Nothing is stored here between calls. Curve drawing stands apart: it reads its
 * own list, is not hooked in by Install, and works out each fade as it draws.
 */
#include "EngineCore/HighLevel/Rendering/RendererEffects.h"

#include <cstdlib>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Every trail comes in at the middle priority.
constexpr uint16_t kTrailPriority = 127;

// Adapts the sort, which returns nothing, to the slot's signature; it reports success whatever was
// found.
bool SortSlot(Renderer& renderer, Object* camera, bool) {
    RendererEffects::SortSfxObjects(renderer, camera);
    return true;
}
bool DrawSlot(Renderer& renderer, Object* camera, bool) { return RendererEffects::DrawSfxObjects(renderer, camera); }

// The instance loses its type here and DrawSfxObjects casts it back unchecked, so each list must
// be given pointers of exactly the type its draw loop expects.
RendererRenderInfo Info(Object* object, void* instance, uint16_t priority, float fade) {
    RendererRenderInfo info;
    info.flags = 0;
    info.priority = priority;
    info.object = object;
    info.renderable = instance;
    info.fade = fade;
    return info;
}

// qsort moves the entries as raw bytes, so RendererRenderInfo must stay trivially copyable. It
// also promises no order for equal entries, which leaves ties to the comparator.
void Sort(Renderer::List<RendererRenderInfo>& list, int (*compare)(const void*, const void*)) {
    if (list.GetCount() > 1) std::qsort(list.GetItems(), list.GetCount(), sizeof(RendererRenderInfo), compare);
}

}  // namespace

void RendererEffects::Install(Renderer& renderer) {
    renderer.SetSortSlot(Renderer::kSortSfx, &SortSlot);
    renderer.SetPassSlot(Renderer::kSlotSfx, &DrawSlot);
}

void RendererEffects::SortSfxObjects(Renderer& renderer, Object*) {
    Renderer::List<RendererRenderInfo>& particles = renderer.GetParticleList();
    Renderer::List<RendererRenderInfo>& trails = renderer.GetTrailList();
    particles.RemoveAll(false);
    trails.RemoveAll(false);
    const Renderer::List<Object*>& visible = renderer.GetVisibleSfx();
    for (uint32_t i = 0; i < visible.GetCount(); ++i) {
        Object* object = visible[i];
        const ObjectSfxAttributes* sfx = object ? object->GetSfxAttributes() : nullptr;
        if (!sfx) continue;
        // Worked out once per object and shared by all its emitters and trails.
        const float fade = Renderer::GetDistanceClippingFade(object);
        for (uint32_t e = 0; e < sfx->GetParticleEmitterCount(); ++e) {
            // The cast gives null for an empty place or another kind of emitter, and the entry is
            // then passed over.
            auto* instance = dynamic_cast<GFXParticleSystemInstance*>(sfx->GetParticleEmitterAt(e));
            const GFXParticleSystem* system = instance ? instance->GetSystem() : nullptr;
            if (!system || !instance->GetLiveCount()) continue;
            particles.Add(Info(object, instance, system->GetPriority(), fade));
        }
        for (uint32_t t = 0; t < sfx->GetPolygonTrailCount(); ++t) {
            auto* instance = dynamic_cast<GFXPolygonTrailInstance*>(sfx->GetPolygonTrailAt(t));
            if (!instance || !instance->GetSegmentCount()) continue;
            // With one priority for all trails, priority never separates two of them.
            trails.Add(Info(object, instance, kTrailPriority, fade));
        }
    }
    Sort(particles, &RendererRenderInfo::CompareParticles);
    Sort(trails, &RendererRenderInfo::CompareTrails);
}

bool RendererEffects::DrawSfxObjects(Renderer& renderer, Object*) {
    Renderer::List<RendererRenderInfo>& particles = renderer.GetParticleList();
    Renderer::List<RendererRenderInfo>& trails = renderer.GetTrailList();
    GFXDevice* device = renderer.GetDevice();
    if (!device || (!particles.GetCount() && !trails.GetCount())) return true;

    // This state serves both lists and is not put back afterwards, so a later pass must set what
    // it needs. Clearing the material, lights and projectors keeps those of earlier draws off the
    // effects.
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    GFXDeviceInputDatas& inputs = device->GetInputs();
    inputs.fogEnabled = false;
    device->SetMaterial(nullptr);
    device->EmptyLightLists();
    inputs.projectors.RemoveAll(false);

    // Begin is asked only when there is something to draw, and end is called only after an
    // accepted begin. A refusal here does not stop the particles below.
    if (trails.GetCount() && device->DrawTrailBegin()) {
        const Matrix44 identity;
        device->SetModelMatrix(&identity, &identity);
        for (uint32_t i = 0; i < trails.GetCount(); ++i) {
            auto* instance = static_cast<GFXPolygonTrailInstance*>(trails[i].renderable);
            instance->UpdateRenderingTime();
            device->DrawTrail(instance, trails[i].fade);
        }
        device->DrawTrailEnd();
    }
    if (particles.GetCount() && device->DrawParticlesBegin()) {
        const Matrix44 identity;
        for (uint32_t i = 0; i < particles.GetCount(); ++i) {
            const RendererRenderInfo& info = particles[i];
            auto* instance = static_cast<GFXParticleSystemInstance*>(info.renderable);
            const GFXParticleSystem* system = instance->GetSystem();
            if (!system) continue;
            instance->UpdateRenderingTime();
            const uint32_t flags = system->GetSystemFlags();
            const bool objectSpace = (flags & GFXParticleSystem::kFlagObjectSpace) != 0;
            if (objectSpace) {
                const Transform& transform = info.object->GetTransform();
                device->SetModelMatrix(&transform.GetGlobalMatrix(), &transform.GetInverseGlobalMatrix());
            } else {
                // Set for every system, because the one drawn before may have left its object's
                // matrix on the device.
                device->SetModelMatrix(&identity, &identity);
            }
            // The last argument turns rotation on for any speed above zero: a speed of 1 gives
            // about 0.0039, well over 1e-6.
            device->DrawParticles(instance->GetParticles(), instance->GetLiveCount(), system->GetTexture(),
                                  (flags & GFXParticleSystem::kFlagAdditiveBlending) != 0, objectSpace, info.fade,
                                  (flags & GFXParticleSystem::kFlagFacingUp) != 0,
                                  float(system->GetRotationSpeed()) / 255.0f > 1e-6f);
        }
        device->DrawParticlesEnd();
    }
    return true;
}

bool RendererEffects::DrawCurves(Renderer& renderer, Object*) {
    GFXDevice* device = renderer.GetDevice();
    Renderer::List<Renderer::CurveEntry>& curves = renderer.GetCurveList();
    // Begin is tested last, so none of these early returns leaves a begin without its end.
    if (!device || !curves.GetCount() || !device->DrawCurveBegin()) return true;
    for (uint32_t i = 0; i < curves.GetCount(); ++i) {
        const Renderer::CurveEntry& entry = curves[i];
        if (!entry.object || !entry.curve) continue;
        const float opacity = Renderer::GetDistanceClippingFade(entry.object);
        const Transform& transform = entry.object->GetTransform();
        device->SetModelMatrix(&transform.GetGlobalMatrix(), &transform.GetInverseGlobalMatrix());
        device->DrawCurve(*entry.curve, false, opacity);
    }
    device->DrawCurveEnd();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
