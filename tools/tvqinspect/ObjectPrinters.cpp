/*
 * Prints the attribute blocks and controllers of an engine object as two JSON objects on stdout.
 * PrintBlocksAndControllers picks what the object has, calls Next for the comma between siblings
 * and then the printer for that block or controller. Each of those printers creates a Members,
 * whose constructor opens a keyed object and whose destructor closes it, so the output is well
 * formed only if the printing happens within that scope. Enumerations, flags and colors are
 * printed as raw numbers, and missing resources as empty names.
 */
#include "ObjectPrinters.h"

#include <cstdio>

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/NAVController.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/ObjectParticleEmitter.h"
#include "EngineCore/LowLevel/Graphics/ObjectPolygonTrail.h"
#include "Json.h"

namespace TvqInspect {
namespace {

using namespace Tarvex::EngineCore;

// Members of one JSON object on one line: each call adds `"key": value`.
class Members {
public:
    // Writes the key and the opening brace with no comma before them; separating this object from
    // the one before it is the job of Next.
    explicit Members(const char* key) {
        std::printf("\"%s\": {", key);
    }
    // Closes the object when the printer returns, after its last member.
    ~Members() { std::printf("}"); }
    // Not copyable, because a copy's destructor would print a second closing brace.
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;

    // Writes a key and leaves the value to the caller, who must print exactly one. The count
    // decides on the comma: the first key gives `"type": `, the second `, "flags": `. Arrays and
    // nested objects printed by hand after a Key do not touch the count.
    void Key(const char* key) {
        std::printf(iCount++ ? ", \"%s\": " : "\"%s\": ", key);
    }
    void Float(const char* key, float v) {
        Key(key);
        Number(v);
    }
    void Unsigned(const char* key, uint32_t v) {
        Key(key);
        std::printf("%u", v);
    }
    void Vector(const char* key, const Vector3& v) {
        const float f[3] = {v.x, v.y, v.z};
        Key(key);
        Floats(f, 3);
    }
    // Adds a resource's name, or "" for a null pointer, so the key is there either way.
    void Name(const char* key, const Resource* r) {
        Key(key);
        Quote(r ? r->GetName() : String());
    }

private:
    // Keys written so far; only zero against non-zero matters.
    uint32_t iCount = 0;
};

// Opens the next member of the enclosing "blocks" or "controllers" object.
void Next(bool& first) {
    std::printf(first ? "" : ", ");
    first = false;
}

// Related values are grouped into arrays to be read by position: depth blur is factor, focus range
// minimum, focus range maximum; distortion is factor, amplitude, frequency, tiling.
void PrintCamera(const ObjectCameraAttributes& c) {
    Members m("camera");
    m.Float("fieldOfView", c.fFieldOfView);
    m.Float("aspectRatioScale", c.fAspectRatioScale);
    m.Float("minViewDistance", c.fMinViewDistance);
    m.Float("maxViewDistance", c.fMaxViewDistance);
    m.Float("motionBlur", c.fMotionBlurFactor);
    const float depthBlur[3] = {c.fDepthBlurFactor, c.fDepthBlurFocusRangeMin, c.fDepthBlurFocusRangeMax};
    m.Key("depthBlur");
    Floats(depthBlur, 3);
    const float distortion[4] = {c.fDistortionFactor, c.fDistortionAmplitude, c.fDistortionFrequency,
                                 c.fDistortionTiling};
    m.Key("distortion");
    Floats(distortion, 4);
    m.Name("renderMap", c.GetRenderMap());
}

void PrintLight(const ObjectLightAttributes& l) {
    Members m("light");
    m.Unsigned("type", l.GetType());
    m.Unsigned("flags", l.iFlags);
    m.Unsigned("color", l.oColor.GetValue());
    m.Float("range", l.fRange);
    // Printed for each light whatever its type, as a plain pair.
    const float values[2] = {l.fStaticValue1, l.fStaticValue2};
    m.Key("staticValues");
    Floats(values, 2);
}

// A shape may have no mesh instance; it then prints an empty mesh name and an empty material list,
// and still its flags and curve count.
void PrintShape(const ObjectShapeAttributes& s) {
    Members m("shape");
    m.Unsigned("flags", s.GetFlags());
    const ObjectMeshInstance* instance = s.GetMeshInstance();
    m.Name("mesh", instance ? instance->GetMesh() : nullptr);
    m.Key("materials");
    std::printf("[");
    // The instance test is part of the loop condition, so a null instance ends the loop before its
    // count is read. A material slot without a material prints "", which keeps the array index
    // equal to the slot index.
    for (uint32_t i = 0; instance && i < instance->GetMaterialCount(); ++i) {
        if (i) std::printf(", ");
        const Resource* material = instance->GetMaterialAt(i);
        Quote(material ? material->GetName() : String());
    }
    std::printf("]");
    m.Unsigned("curves", s.GetCurveCount());
}

// Emitters are objects, because each has a translation beside its particle system; trails are just
// names. One whose resource is missing stays in its list with an empty name.
void PrintSfx(const ObjectSfxAttributes& s) {
    Members m("sfx");
    m.Key("emitters");
    std::printf("[");
    for (uint32_t i = 0; i < s.GetParticleEmitterCount(); ++i) {
        const ObjectParticleEmitter* e = s.GetParticleEmitterAt(i);
        const float t[3] = {e->vTranslation.x, e->vTranslation.y, e->vTranslation.z};
        std::printf(i ? ", {\"particles\": " : "{\"particles\": ");
        Quote(e->GetParticleSystem() ? e->GetParticleSystem()->GetName() : String());
        std::printf(", \"translation\": ");
        Floats(t, 3);
        std::printf("}");
    }
    std::printf("]");
    m.Key("trails");
    std::printf("[");
    for (uint32_t i = 0; i < s.GetPolygonTrailCount(); ++i) {
        const ObjectPolygonTrail* t = s.GetPolygonTrailAt(i);
        if (i) std::printf(", ");
        Quote(t->GetPolygonTrail() ? t->GetPolygonTrail()->GetName() : String());
    }
    std::printf("]");
}

// Prints each sensor with both vectors and the radius, whatever its shape type, so a reader has to
// look at "shape" to know how to take them.
void PrintSensor(const ObjectSensorAttributes& s) {
    Members m("sensor");
    m.Key("sensors");
    std::printf("[");
    for (uint32_t i = 0; i < s.GetSensorCount(); ++i) {
        const ObjectSensor* sensor = s.GetSensorAt(i);
        const float first[3] = {sensor->vFirst.x, sensor->vFirst.y, sensor->vFirst.z};
        const float second[3] = {sensor->vSecond.x, sensor->vSecond.y, sensor->vSecond.z};
        // The comma is printed apart from the long format string that follows, which saves writing
        // that format twice.
        std::printf(i ? ", " : "");
        std::printf("{\"id\": %u, \"type\": %u, \"shape\": %u, \"active\": %s, \"first\": ", sensor->iID,
                    sensor->iType, sensor->iShapeType, sensor->IsActive() ? "true" : "false");
        Floats(first, 3);
        std::printf(", \"second\": ");
        Floats(second, 3);
        std::printf(", \"radius\": ");
        Number(sensor->fRadius);
        std::printf("}");
    }
    std::printf("]");
}

// Gives the triangle count and the corners of the local bounding box as a summary; the geometry
// itself is not printed.
void PrintOccluder(const ObjectOccluderAttributes& o) {
    Members m("occluder");
    m.Unsigned("triangles", o.GetTriangleCount());
    m.Vector("min", o.GetLocalBoundingBox().vMin);
    m.Vector("max", o.GetLocalBoundingBox().vMax);
}

// The output is `"collider": {}`, written entirely by the constructor and destructor of Members;
// the key alone shows that the object has the block.
void PrintCollider(const ObjectColliderAttributes&) {
    // The record stores no values: the collider takes its geometry from the
    // shape at run time.
    Members m("collider");
}

// Reflection and refraction values come in pairs with reflection first. The colors are both
// backgrounds and then both fog colors; the fog array is both densities and then both heights.
void PrintReflector(const ObjectReflectorAttributes& r) {
    Members m("reflector");
    m.Unsigned("flags", r.iFlags);
    const float distances[2] = {r.fReflectionViewDistance, r.fRefractionViewDistance};
    m.Key("viewDistances");
    Floats(distances, 2);
    const uint32_t colors[4] = {r.oReflectionBackgroundColor.GetValue(), r.oRefractionBackgroundColor.GetValue(),
                                r.oReflectionFogColor.GetValue(), r.oRefractionFogColor.GetValue()};
    m.Key("colors");
    std::printf("[%u, %u, %u, %u]", colors[0], colors[1], colors[2], colors[3]);
    const float fog[4] = {r.fReflectionFogDensity, r.fRefractionFogDensity, r.fReflectionFogHeight,
                          r.fRefractionFogHeight};
    m.Key("fog");
    Floats(fog, 4);
    m.Name("reflectionMap", r.GetReflectionRenderMap());
    m.Name("refractionMap", r.GetRefractionRenderMap());
}

// Both the field of view and the orthographic size are printed, without regard to which one the
// flags put to use. "map" is just a name, and "mapKind" goes with it to tell what sort of map is
// meant.
void PrintProjector(const ObjectProjectorAttributes& p) {
    Members m("projector");
    m.Unsigned("flags", p.GetFlags());
    m.Float("clipMin", p.GetClipMin());
    m.Float("clipMax", p.GetClipMax());
    m.Float("aspect", p.GetAspect());
    m.Float("fieldOfView", p.GetPerspFov());
    m.Float("orthoSize", p.GetOrthoSize());
    m.Unsigned("color", p.GetColor().GetValue());
    m.Unsigned("blendMode", p.GetBlendMode());
    m.Unsigned("mapKind", p.GetMapKind());
    m.Name("map", p.GetMap());
}

// Prints the bank, the channel and the update settings, then the layers. The intervals array holds
// the minimum and maximum interval followed by the upper and lower size thresholds, in that order.
void PrintAnimation(const AnimController& a) {
    Members m("animation");
    m.Name("bank", a.GetAnimBank());
    m.Key("channel");
    Quote(a.GetObjectChannelName());
    m.Unsigned("options", a.iOptions);
    const float intervals[4] = {a.fMinUpdateInterval, a.fMaxUpdateInterval, a.fUpperSizeThreshold,
                                a.fLowerSizeThreshold};
    m.Key("updateIntervals");
    Floats(intervals, 4);
    m.Key("layers");
    std::printf("[");
    // Runs over the fixed number of layers and does not skip idle ones, so the array index is the
    // layer number.
    for (uint8_t i = 0; i < AnimController::kLayerCount; ++i) {
        const AnimController::Layer* l = a.GetLayer(i);
        // The order here must match the key "cursorSpeedLevelScale" below, which is the reader's
        // guide to the four numbers.
        const float values[4] = {l->fCursor, l->fSpeed, l->fLevel, l->fSkeletonScale};
        std::printf(i ? ", " : "");
        std::printf("{\"flags\": %u, \"mode\": %u, \"clip\": %u, \"keyFrames\": [%u, %u], "
                    "\"cursorSpeedLevelScale\": ",
                    l->iFlags, l->iMode, l->iClip, l->iKeyFrameBegin, l->iKeyFrameEnd);
        Floats(values, 4);
        std::printf("}");
    }
    std::printf("]");
}

void PrintSound(const SoundController& s) {
    Members m("sound");
    m.Name("bank", s.GetSoundBank());
    m.Key("distanceAttenuation");
    // Members has no method for booleans, so the bare word is printed after Key.
    std::printf(s.IsDistanceAttenuationEnabled() ? "true" : "false");
    m.Float("referenceDistance", s.GetAttenuationReferenceDistance());
    m.Float("rolloffFactor", s.GetAttenuationRolloffFactor());
}

// Prints the controller's settings and just the number of joints, not the joints themselves.
void PrintDynamics(const DYNController& d) {
    Members m("dynamics");
    m.Unsigned("flags", d.GetDynamicsFlags());
    m.Unsigned("bodyKind", d.iBodyKind);
    m.Float("mass", d.fMass);
    m.Vector("bodySize", d.vBodySize);
    m.Vector("bodyOffset", d.vBodyOffset);
    m.Vector("centerOfGravity", d.vCenterOfGravityOffset);
    // The order is the one spelled out by the key: friction, softness, bounce, bounce threshold.
    const float material[4] = {d.fFriction, d.fSoftness, d.fBounce, d.fBounceThreshold};
    m.Key("frictionSoftnessBounceThreshold");
    Floats(material, 4);
    m.Vector("linearDamping", d.vLinearDamping);
    m.Vector("angularDamping", d.vAngularDamping);
    m.Float("linearSpeedLimit", d.fLinearSpeedLimit);
    // Linear threshold, angular threshold, then time.
    const float idle[3] = {d.fAutoIdleLinearThreshold, d.fAutoIdleAngularThreshold, d.fAutoIdleTime};
    m.Key("autoIdle");
    Floats(idle, 3);
    m.Vector("guardBoxMin", d.vGuardBoxMin);
    m.Vector("guardBoxMax", d.vGuardBoxMax);
    m.Unsigned("joints", d.GetJointCount());
}

void PrintNavigation(const NAVController& n) {
    Members m("navigation");
    m.Float("speedLimit", n.GetSpeedLimit());
    m.Float("acceleration", n.GetAcceleration());
    m.Float("yOffset", n.GetYOffset());
    m.Float("pathMaxLength", n.GetPathMaxLength());
}

}  // namespace

// Continues an object that the caller has opened and already given a member, hence the leading
// comma, and leaves it open for the caller to close. An object with a camera, a light and no
// controllers gives `, "blocks": {"camera": {...}, "light": {...}}, "controllers": {}`.
void PrintBlocksAndControllers(const Object& o) {
    std::printf(", \"blocks\": {");
    bool first = true;
    // A block is printed when the object has the type and its attributes pointer is not null; the
    // blocks below follow the same pattern. The comma operator runs Next before the printer, so
    // the separator comes out ahead of the block's key.
    if (const ObjectCameraAttributes* a = o.HasType(Object::kTypeCamera) ? o.GetCameraAttributes() : nullptr)
        Next(first), PrintCamera(*a);
    if (const ObjectLightAttributes* a = o.HasType(Object::kTypeLight) ? o.GetLightAttributes() : nullptr)
        Next(first), PrintLight(*a);
    if (const ObjectShapeAttributes* a = o.HasType(Object::kTypeShape) ? o.GetShapeAttributes() : nullptr)
        Next(first), PrintShape(*a);
    if (const ObjectSfxAttributes* a = o.HasType(Object::kTypeSfx) ? o.GetSfxAttributes() : nullptr)
        Next(first), PrintSfx(*a);
    if (const ObjectSensorAttributes* a = o.HasType(Object::kTypeSensor) ? o.GetSensorAttributes() : nullptr)
        Next(first), PrintSensor(*a);
    if (const ObjectOccluderAttributes* a = o.HasType(Object::kTypeOccluder) ? o.GetOccluderAttributes() : nullptr)
        Next(first), PrintOccluder(*a);
    if (const ObjectColliderAttributes* a = o.HasType(Object::kTypeCollider) ? o.GetColliderAttributes() : nullptr)
        Next(first), PrintCollider(*a);
    if (const ObjectReflectorAttributes* a =
            o.HasType(Object::kTypeReflector) ? o.GetReflectorAttributes() : nullptr)
        Next(first), PrintReflector(*a);
    if (const ObjectProjectorAttributes* a =
            o.HasType(Object::kTypeProjector) ? o.GetProjectorAttributes() : nullptr)
        Next(first), PrintProjector(*a);
    std::printf("}, \"controllers\": {");
    // Starts the count afresh for the second object; otherwise its first controller would follow a
    // stray comma whenever a block had been printed.
    first = true;
    // Controllers have no type test: a non-null pointer is what decides.
    if (const AnimController* c = o.GetAnimController()) Next(first), PrintAnimation(*c);
    if (const SoundController* c = o.GetSoundController()) Next(first), PrintSound(*c);
    if (const DYNController* c = o.GetDYNController()) Next(first), PrintDynamics(*c);
    if (const NAVController* c = o.GetNAVController()) Next(first), PrintNavigation(*c);
    std::printf("}");
}

}  // namespace TvqInspect
