// Support for the editor's object overlay and gizmo tests: the overlay
// fixture with the renderer's frustum set from the camera (at the origin,
// looking down -Z), objects of any kind placed in front of it, selection, and
// readers of the queued records.
#pragma once

#include <string>
#include <vector>

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "tests/EngineCore/EditionLevel/Renderer/EditionOverlayTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace OverlayTesting {

class ObjectOverlayFixture : public OverlayFixture {
protected:
    using Query = RendererDrawQueue::DrawQuery;

    void SetUp() override {
        OverlayFixture::SetUp();
        camera->Update(true);
        renderer->SetFrustum(camera->GetCameraAttributes()->oFrustum);
    }
    // A visible object of `type` at `at`, bounds and matrices up to date.
    Object* Make(uint32_t type, const Vector3& at = Vector3(0, 0, -10)) {
        Object* o = scene->CreateObject(type);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        o->Update(true);
        return o;
    }
    static void Select(Object* o, bool on = true) {
        if (!o->GetEditionData()) ASSERT_TRUE(o->CreateEditionData());
        o->GetEditionData()->SetEditionFlags(on ? uint32_t(ObjectEditionData::kFlagSelected) : 0u);
    }
    // The 3D records of one kind (every colour when `color` is 0).
    std::vector<Query> Queued3D(uint32_t kind, uint32_t color = 0) const {
        std::vector<Query> out;
        const RendererDrawQueue& q = overlay->GetQueue();
        for (uint32_t i = 0; i < q.Get3DCount(); ++i)
            if (q.Get3DAt(i).iKind == kind && (!color || q.Get3DAt(i).oColor.GetValue() == color))
                out.push_back(q.Get3DAt(i));
        return out;
    }
    std::vector<Query> Lines(uint32_t color = 0) const { return Queued3D(RendererDrawQueue::kLine, color); }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        const RendererDrawQueue& q = overlay->GetQueue();
        char buffer[RendererDrawQueue::kTextBufferSize];
        for (uint32_t i = 0; i < q.Get2DCount(); ++i)
            if (q.Get2DAt(i).iKind == RendererDrawQueue::kText) out.push_back(q.MakeText(q.Get2DAt(i), buffer));
        return out;
    }
};

inline bool Near(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

}  // namespace OverlayTesting
}  // namespace EngineCore
}  // namespace Tarvex
