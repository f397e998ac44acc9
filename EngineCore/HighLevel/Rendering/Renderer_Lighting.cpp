// Renderer: light and projector selection for a shape subset or a world box.
// The lights go into the renderer's fixed pool, which the device borrows until
// its light lists are emptied; nothing here allocates.
#include <cmath>

#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A light's colour scaled by its intensity factor, channel by channel.
GFXColor ScaledLightColor(GFXColor c, float factor) {
    // A channel of 255 with factor 0.5 gives 0.5, then 127.5, and is floored to 127. A factor
    // above 1 brightens the channel until it saturates at 255.
    auto scale = [factor](uint8_t channel) -> uint8_t {
        float v = float(channel) / 255.0f * factor;
        if (v > 1.0f) v = 1.0f;
        // Written as a negation so that NaN lands here along with zero and negatives; none of them
        // may reach the cast below.
        if (!(v > 0.0f)) return 0;
        return uint8_t(std::floor(v * 255.0f));
    };
    return GFXColor(scale(c.GetRed()), scale(c.GetGreen()), scale(c.GetBlue()), scale(c.GetAlpha()));
}

// Alpha is left out: a light whose red, green and blue are all zero adds nothing, whatever its
// alpha.
bool IsBlack(GFXColor c) { return c.GetRed() == 0 && c.GetGreen() == 0 && c.GetBlue() == 0; }

Vector3 GlobalPosition(const Object* o) {
    const Matrix44& m = o->GetTransform().GetGlobalMatrix();
    return Vector3(m.m[3][0], m.m[3][1], m.m[3][2]);
}

// A zero-length vector comes back as zero instead of being divided into NaN.
Vector3 Normalized(const Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vector3(v.x / length, v.y / length, v.z / length) : Vector3(0, 0, 0);
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The direction a directional light travels: against its global Z axis.
Vector3 TravelDirection(const Object* light) {
    // The row is normalized because a scaled object also scales the rows of its global matrix.
    const Vector3 z = Normalized(light->GetTransform().GetGlobalMatrix().GetRow3(2));
    return Vector3(-z.x, -z.y, -z.z);
}

// A range near zero yields 0 instead of a huge or infinite quotient. Directional lights are pooled
// with the same 0.
float InverseRange(float range) { return std::fabs(range) < 1e-6f ? 0.0f : 1.0f / range; }

// Whether the light's parent restrictions let it light `lit`.
bool LightsObject(const Object* light, uint32_t flags, const Object* lit) {
    // This flag is tested first, so it wins when both are set: only the direct parent is lit, not
    // its other descendants.
    if (flags & ObjectLightAttributes::kFlagParentOnly) return light->GetParent() == lit;
    if (flags & ObjectLightAttributes::kFlagParentSubtreeOnly) {
        const Object* parent = light->GetParent();
        if (!parent) return false;
        // The climb starts at the parent of `lit`, so the light's own parent is not lit under this
        // flag; its descendants at any depth are.
        for (const Object* a = lit->GetParent(); a; a = a->GetParent())
            if (a == parent) return true;
        return false;
    }
    return true;
}

// The point light at `p` with range `r` reaches the subset's placed box: no
// face plane of the box along the object's axes has the light beyond it by
// more than `r`.
bool ReachesSubsetBox(const Vector3& p, float r, const Object* object, const GFXMeshSubset* subset) {
    // Two corners are enough while the object's axes are perpendicular: each face of the placed
    // box then passes through either `lo` or `hi`, so one dot product per face gives the light's
    // distance beyond it.
    const Transform& t = object->GetTransform();
    Vector3 lo = subset->GetBoundingBox().vMin, hi = subset->GetBoundingBox().vMax;
    t.LocalToGlobal(lo, true, true, true, true);
    t.LocalToGlobal(hi, true, true, true, true);
    const Matrix44& g = t.GetGlobalMatrix();
    for (int axis = 0; axis < 3; ++axis) {
        const Vector3 a = Normalized(g.GetRow3(axis));
        // If the box ends at 1 along the axis and the light sits at 4, it is 3 beyond the face: a
        // range of 2 is rejected, a range of 3 is kept. The test is generous near corners, as a
        // light 1.5 beyond two faces passes with range 2 although the corner is about 2.12 away.
        if (Dot(a, p - hi) > r) return false;
        if (-Dot(a, p - lo) > r) return false;
    }
    return true;
}

}  // namespace

// The device receives the address of the pool slot, so the slot must keep its contents while the
// device lists it. Once the pool is full, further lights are dropped; the callers go in `aLights`
// order, so earlier entries win.
bool Renderer::PoolLight(uint32_t type, GFXColor color, const Vector3& vector, float inverseRange) {
    if (iLightCount >= kLightPoolSize) return false;
    GFXLight& light = aLightPool[iLightCount++];
    light.type = type;
    light.color = color;
    light.vector = vector;
    light.inverseRange = inverseRange;
    pDevice->AddLight(&light);
    return true;
}

uint32_t Renderer::SetupLighting(Object* object, GFXMeshSubset* subset) {
    // Slots are reused from the first one, which overwrites the lights of the previous call. The
    // device must have let go of those before new ones are pooled.
    iLightCount = 0;
    if (!pDevice || !object) return 1;
    const Sphere& sphere = object->GetBoundingSphere();
    for (uint32_t i = 0; i < aLights.GetCount(); ++i) {
        const Object* lightObject = aLights[i];
        const ObjectLightAttributes* light = lightObject->GetLightAttributes();
        if (!light) continue;
        // `aLightFades` runs parallel to `aLights`, filled in the same step by SetupDisplayLists,
        // so both must be indexed and changed together.
        const GFXColor color = ScaledLightColor(light->oColor, aLightFades[i]);
        // Lights faded to black are skipped here so that they don't use up a pool slot.
        if (IsBlack(color) || (light->iFlags & kLightFlagNoObjects)) continue;
        if (!LightsObject(lightObject, light->iFlags, object)) continue;
        if (light->GetType() == ObjectLightAttributes::kTypePoint) {
            const Vector3 p = GlobalPosition(lightObject);
            const float r = light->GetRange();
            const Vector3 toCentre = p - sphere.vCenter;
            const float d = std::sqrt(Dot(toCentre, toCentre));
            // With a sphere radius of 5 and a range of 3, a light 9 from the centre is rejected
            // here, one at 2 is accepted at once because its range covers the centre, and one at 6
            // has to pass the box test. Without a subset that middle case is rejected.
            if (d > sphere.fRadius + r) continue;
            if (!(r >= d) && (!subset || !ReachesSubsetBox(p, r, object, subset))) continue;
            PoolLight(GFXLight::kPoint, color, p, InverseRange(r));
        } else if (light->GetType() == ObjectLightAttributes::kTypeDirectional) {
            PoolLight(GFXLight::kDirectional, color, TravelDirection(lightObject), 0.0f);
        }
    }
    return 1;
}

// There is no lit object here, so parent restrictions are not consulted, and a different flag
// excludes lights from boxes.
uint32_t Renderer::SetupLighting(const Box& box) {
    iLightCount = 0;
    if (!pDevice) return 1;
    for (uint32_t i = 0; i < aLights.GetCount(); ++i) {
        const Object* lightObject = aLights[i];
        const ObjectLightAttributes* light = lightObject->GetLightAttributes();
        if (!light) continue;
        const GFXColor color = ScaledLightColor(light->oColor, aLightFades[i]);
        if (IsBlack(color) || (light->iFlags & kLightFlagNoBoxes)) continue;
        if (light->GetType() == ObjectLightAttributes::kTypePoint) {
            const Vector3 p = GlobalPosition(lightObject);
            const float r = light->GetRange();
            // Sums the squared gap from the light to the box on each axis, which avoids a square
            // root. For a box from 0 to 10 and a light at (13, 14, 5) the gaps are 3, 4 and 0, so
            // the sum is 25: range 5 reaches it, range 4 does not. A light inside the box has sum
            // 0.
            float squared = 0.0f;
            const float pc[3] = {p.x, p.y, p.z};
            const float lo[3] = {box.vMin.x, box.vMin.y, box.vMin.z}, hi[3] = {box.vMax.x, box.vMax.y, box.vMax.z};
            for (int a = 0; a < 3; ++a) {
                const float gap = pc[a] < lo[a] ? lo[a] - pc[a] : (pc[a] > hi[a] ? pc[a] - hi[a] : 0.0f);
                squared += gap * gap;
            }
            if (squared > r * r) continue;
            PoolLight(GFXLight::kPoint, color, p, InverseRange(r));
        } else if (light->GetType() == ObjectLightAttributes::kTypeDirectional) {
            PoolLight(GFXLight::kDirectional, color, TravelDirection(lightObject), 0.0f);
        }
    }
    return 1;
}

uint32_t Renderer::SetupProjectors(const Box& box) {
    if (!pDevice) return 1;
    const Vector3 c2 = box.GetCenter();
    for (uint32_t i = 0; i < aProjectors.GetCount(); ++i) {
        Object* o = aProjectors[i];
        ObjectProjectorAttributes* projector = o->GetProjectorAttributes();
        if (!projector) continue;
        const Box& own = o->GetBoundingBox();
        const Vector3 c1 = own.GetCenter();
        const float c1a[3] = {c1.x, c1.y, c1.z}, c2a[3] = {c2.x, c2.y, c2.z};
        const float e1[3] = {own.vMax.x - own.vMin.x, own.vMax.y - own.vMin.y, own.vMax.z - own.vMin.z};
        const float e2[3] = {box.vMax.x - box.vMin.x, box.vMax.y - box.vMin.y, box.vMax.z - box.vMin.z};
        bool apart = false;
        // Boxes are apart on an axis when their centres lie further apart than half the sum of
        // their widths: widths 4 and 2 allow up to 3, and touching boxes still count as
        // overlapping. This cheap test spares most distant projectors the frustum test.
        for (int a = 0; a < 3 && !apart; ++a)
            apart = std::fabs(c1a[a] - c2a[a]) > (std::fabs(e1[a]) + std::fabs(e2[a])) * 0.5f;
        if (apart || projector->GetFrustum().Intersect(box) == 0) continue;
        const GFXColor c = projector->GetColor();
        // Only alpha carries the distance fade, so 200 at fade 0.5 becomes 100 while red, green
        // and blue stay as they are. The clamp below keeps the cast within a byte and turns NaN
        // into 0.
        const float alpha = std::floor(float(c.GetAlpha()) * aProjectorFades[i]);
        const uint8_t a8 = alpha >= 255.0f ? 255 : (alpha > 0.0f ? uint8_t(alpha) : 0);
        pDevice->AddProjector(&o->GetTransform().GetInverseGlobalMatrix(), &projector->GetProjection(),
                              projector->GetClipMin(), projector->GetClipMax(), projector->GetMapKind(),
                              projector->GetMap(), GFXColor(c.GetRed(), c.GetGreen(), c.GetBlue(), a8),
                              projector->GetBlendMode());
    }
    return 1;
}

}  // namespace EngineCore
}  // namespace Tarvex
