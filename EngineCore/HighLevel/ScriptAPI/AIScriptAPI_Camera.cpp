// The "camera" package: a camera object's projection settings, its
// screen-effect values (stored here, read by the renderer when it draws) and
// the projection queries, which first bring the camera's matrices up to date
// for the current render target the way the renderer builds them for a frame
// (rebuilt only when the camera or that target changed).
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Camera.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// The type bits are tested before the attributes are read, so a handle that names no object, or an
// object without the camera bit, gives null. Each caller turns that null into no write, zeros,
// false or a neutral value.
ObjectCameraAttributes* CameraRead(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return object && (object->GetType() & Object::kTypeCamera) ? object->GetCameraAttributes() : nullptr;
}

// CameraRead through the call's slots found once, inline for the projection
// rows that scripts call every frame (Object::GetCameraAttributes's cast of
// block 0 spelt out).
inline ObjectCameraAttributes* CameraReadInline(const ScriptStackSlots::Span& slots, lua_State* L) {
    const Object* object = H::ReadObject(slots, L, 1);
    return object && (object->GetType() & Object::kTypeCamera)
               ? ExactTypeCast<ObjectCameraAttributes>(object->GetAttributesAt(0))
               : nullptr;
}

// The rotation the projection rows work with. Without a graphics device it is 0, which the
// switches in projectPoint and unprojectPoint handle in their default case, leaving x and y as
// they are.
int16_t CameraViewportRotation() {
    const KernelGraphicsDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
    return device ? device->GetViewportRotation() : 0;
}

// Brings the matrices and frustum up to date for the aspect the renderer would
// use (rebuilt only when the camera, its placement or that aspect changed);
// without a usable render target the last ones stay.
void EnsureCameraIsUpToDate(ObjectCameraAttributes* camera, int16_t rotation) {
    // 180 does not fit a signed byte: it travels as its low byte, read as -76.
    const int8_t rotationByte = int8_t(uint8_t(rotation & 0xFF));
    // A camera with a render map takes an aspect of 1 and returns here, so neither the device nor
    // its current render target is consulted for it.
    if (camera->GetRenderMap()) {
        camera->UpdateMatrices(1.0f, rotationByte);
        return;
    }
    const KernelGraphicsDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
    const KernelRenderTarget* target = device ? device->GetRenderTarget() : nullptr;
    if (!target) return;
    const float width = float(target->GetWidth()), height = float(target->GetHeight());
    const float viewportWidth = target->GetViewportWidth();
    // These tests protect the division below. The viewport width is tested in negated form so that
    // NaN is refused as well as values under 0.001; the matrices then stay as they were.
    if (width == 0.0f || height == 0.0f || !(viewportWidth >= 0.001f)) return;
    // The aspect is height over width, each scaled by its viewport value. A 1280 x 720 target with
    // viewport values 1 and 1 gives 720 / 1280 = 0.5625; with a viewport width of 0.5 it gives 720
    // / 640 = 1.125.
    camera->UpdateMatrices((height * target->GetViewportHeight()) / (viewportWidth * width), rotationByte);
}

// Only the member is written; no matrix is rebuilt here. The projection queries call
// EnsureCameraIsUpToDate before they use the matrices, so several setters in a row cost no rebuild
// of their own.
int camera_setFieldOfView(lua_State* L) {
    if (ObjectCameraAttributes* camera = CameraRead(L)) camera->fFieldOfView = H::ReadDegrees(L, 2);
    return 0;
}

int camera_getFieldOfView(lua_State* L) {
    const ObjectCameraAttributes* camera = CameraRead(L);
    // The member is held in radians and scripts see degrees: a stored 1.0472 is pushed as about
    // 60. Without a camera the answer is 0.
    return H::PushNumber(L, camera ? double(camera->fFieldOfView * H::kRadiansToDegrees) : 0.0);
}

// The plain stored values: the setters store argument 2 as the member takes
// it (as given, a 0..1 factor, or not below 0), the getters push the member or
// their neutral value.
using CameraBlock = ObjectCameraAttributes;

// The pointer to member lets one body serve all the plain float setters. The value is already read
// and limited when it arrives, and it is dropped if argument 1 is not a camera. The returned 0 is
// the number of Lua results.
int CameraSet(lua_State* L, float CameraBlock::*member, float value) {
    if (CameraBlock* camera = CameraRead(L)) camera->*member = value;
    return 0;
}
int CameraSetFloat(lua_State* L, float CameraBlock::*member) { return CameraSet(L, member, H::ReadFloat(L, 2)); }
int CameraSetFactor(lua_State* L, float CameraBlock::*member) { return CameraSet(L, member, H::ReadFactor(L, 2)); }
int CameraSetNotNegative(lua_State* L, float CameraBlock::*member) {
    const float value = H::ReadFloat(L, 2);
    // Written as "greater than 0" so that NaN, which fails the comparison, is stored as 0 too. For
    // example -3 becomes 0 and 2.5 stays 2.5.
    return CameraSet(L, member, value > 0.0f ? value : 0.0f);
}

// The neutral value is pushed when argument 1 is not a camera, so a script gets a number in either
// case and cannot tell a missing camera from a stored value equal to it.
int CameraGet(lua_State* L, float CameraBlock::*member, double neutral = 0.0) {
    const CameraBlock* camera = CameraRead(L);
    return H::PushNumber(L, camera ? double(camera->*member) : neutral);
}

int camera_setMinViewDistance(lua_State* L) { return CameraSetFloat(L, &CameraBlock::fMinViewDistance); }
int camera_getMinViewDistance(lua_State* L) { return CameraGet(L, &CameraBlock::fMinViewDistance); }
int camera_setMaxViewDistance(lua_State* L) { return CameraSetFloat(L, &CameraBlock::fMaxViewDistance); }
int camera_getMaxViewDistance(lua_State* L) { return CameraGet(L, &CameraBlock::fMaxViewDistance); }
int camera_setAspectRatioScale(lua_State* L) { return CameraSetFloat(L, &CameraBlock::fAspectRatioScale); }
// The neutral value is 1 here, not the default 0, because a scale of 1 changes nothing when
// multiplied.
int camera_getAspectRatioScale(lua_State* L) { return CameraGet(L, &CameraBlock::fAspectRatioScale, 1.0); }
int camera_setMotionBlurFactor(lua_State* L) { return CameraSetFactor(L, &CameraBlock::fMotionBlurFactor); }
int camera_getMotionBlurFactor(lua_State* L) { return CameraGet(L, &CameraBlock::fMotionBlurFactor); }
int camera_setDepthBlurFactor(lua_State* L) { return CameraSetFactor(L, &CameraBlock::fDepthBlurFactor); }
int camera_getDepthBlurFactor(lua_State* L) { return CameraGet(L, &CameraBlock::fDepthBlurFactor); }
// Each end of the focus range is limited on its own and not compared with the other, so a script
// may set the two in either order.
int camera_setDepthBlurFocusRangeMin(lua_State* L) {
    return CameraSetNotNegative(L, &CameraBlock::fDepthBlurFocusRangeMin);
}
int camera_getDepthBlurFocusRangeMin(lua_State* L) { return CameraGet(L, &CameraBlock::fDepthBlurFocusRangeMin); }
int camera_setDepthBlurFocusRangeMax(lua_State* L) {
    return CameraSetNotNegative(L, &CameraBlock::fDepthBlurFocusRangeMax);
}
int camera_getDepthBlurFocusRangeMax(lua_State* L) { return CameraGet(L, &CameraBlock::fDepthBlurFocusRangeMax); }
int camera_setDistortionFactor(lua_State* L) { return CameraSetFactor(L, &CameraBlock::fDistortionFactor); }
int camera_getDistortionFactor(lua_State* L) { return CameraGet(L, &CameraBlock::fDistortionFactor); }
// The amplitude is read as a factor like the distortion factor above, while frequency and tiling
// below are stored as given.
int camera_setDistortionAmplitude(lua_State* L) { return CameraSetFactor(L, &CameraBlock::fDistortionAmplitude); }
int camera_getDistortionAmplitude(lua_State* L) { return CameraGet(L, &CameraBlock::fDistortionAmplitude); }
int camera_setDistortionFrequency(lua_State* L) { return CameraSetFloat(L, &CameraBlock::fDistortionFrequency); }
int camera_getDistortionFrequency(lua_State* L) { return CameraGet(L, &CameraBlock::fDistortionFrequency); }
int camera_setDistortionTiling(lua_State* L) { return CameraSetFloat(L, &CameraBlock::fDistortionTiling); }
int camera_getDistortionTiling(lua_State* L) { return CameraGet(L, &CameraBlock::fDistortionTiling); }

int camera_projectPoint(lua_State* L) {
    // The slots are found once and serve both argument reads of this call, the object at 1 and the
    // vector from 2.
    const ScriptStackSlots::Span slots(L);
    ObjectCameraAttributes* camera = CameraReadInline(slots, L);
    if (!camera) return H::PushZeros(L, 3);
    const Vector3 point = H::ReadVector(slots, L, 2);
    // The rotation is read once and used for both the matrices and the switch, so the two agree.
    // The switch needs this 16-bit value: in the signed byte passed to UpdateMatrices, 180 would
    // be -76 and miss its case.
    const int16_t rotation = CameraViewportRotation();
    // This must come before mViewProjection is read, or the point would be projected with the
    // matrices of an earlier camera state or target.
    EnsureCameraIsUpToDate(camera, rotation);
    const Vector3 p = camera->mViewProjection.TransformVector44(point);
    switch (rotation) {
        // A quarter turn swaps the axes and negates one: a projected (0.2, 0.5) is pushed as
        // (-0.5, 0.2). The z value is the same in all four cases.
        case 90: return H::PushVector(L, -p.y, p.x, p.z);
        case 180: return H::PushVector(L, -p.x, -p.y, p.z);
        case -90: return H::PushVector(L, p.y, -p.x, p.z);
        default: return H::PushVector(L, p.x, p.y, p.z);
    }
}

int camera_unprojectPoint(lua_State* L) {
    const ScriptStackSlots::Span slots(L);
    ObjectCameraAttributes* camera = CameraReadInline(slots, L);
    if (!camera) return H::PushZeros(L, 3);
    Vector3 point = H::ReadVector(slots, L, 2);
    const int16_t rotation = CameraViewportRotation();
    EnsureCameraIsUpToDate(camera, rotation);
    // Both coordinates are copied first because the cases overwrite point.x before they compute
    // point.y from the old x.
    const float x = point.x, y = point.y;
    switch (rotation) {
        // Each case undoes the one of the same angle in projectPoint: there (0.2, 0.5) became
        // (-0.5, 0.2), and here x = 0.2 and y = 0.5 come back. A change to one switch needs the
        // matching change in the other.
        case 90: point.x = y, point.y = -x; break;
        case 180: point.x = -x, point.y = -y; break;
        case -90: point.x = -y, point.y = x; break;
        default: break;
    }
    const Vector3 p = camera->mInverseViewProjection.TransformVector44(point);
    return H::PushVector(L, p.x, p.y, p.z);
}

// A point on a plane is inside; NaN is outside.
int camera_isPointInFrustum(lua_State* L) {
    ObjectCameraAttributes* camera = CameraRead(L);
    if (!camera) return H::PushFalse(L);
    const Vector3 point = H::ReadVector(L, 2);
    EnsureCameraIsUpToDate(camera, CameraViewportRotation());
    // The planes are tested in turn and the first negative result settles the answer, so plane
    // values of 2, 0 and 5 let the loop go on, while -0.1 ends it with false.
    for (const Plane& plane : camera->oFrustum.aPlanes)
        if (!(plane.Evaluate(point) >= 0.0f)) return H::PushFalse(L);
    return H::PushBoolean(L, true);
}

int camera_isSphereInFrustum(lua_State* L) {
    ObjectCameraAttributes* camera = CameraRead(L);
    if (!camera) return H::PushFalse(L);
    const Vector3 centre = H::ReadVector(L, 2);
    EnsureCameraIsUpToDate(camera, CameraViewportRotation());
    // The radius is argument 5 because the centre takes 2 to 4. Whatever non-zero value Intersect
    // returns is pushed as true, so scripts do not see any finer distinction it makes.
    return H::PushBoolean(L, camera->oFrustum.Intersect(Sphere(centre, H::ReadFloat(L, 5))) != 0);
}

}  // namespace

// Each row pairs a script name with its C function, then its results and its arguments as text.
// The closing row of nulls must stay last, as the count below leaves out exactly one row.
const ScriptAPIFunction AIScriptAPI_Camera::aTheFunctions[] = {
    {"setFieldOfView", &camera_setFieldOfView, "", "hObject, nAngle", "", 0},
    {"getFieldOfView", &camera_getFieldOfView, "nAngle", "hObject", "", 0},
    {"setMinViewDistance", &camera_setMinViewDistance, "", "hObject, nDistance", "", 0},
    {"getMinViewDistance", &camera_getMinViewDistance, "nDistance", "hObject", "", 0},
    {"setMaxViewDistance", &camera_setMaxViewDistance, "", "hObject, nDistance", "", 0},
    {"getMaxViewDistance", &camera_getMaxViewDistance, "nDistance", "hObject", "", 0},
    {"projectPoint", &camera_projectPoint, "x, y, z", "hObject, x, y, z", "", 0},
    {"unprojectPoint", &camera_unprojectPoint, "x, y, z", "hObject, x, y, z", "", 0},
    {"isPointInFrustum", &camera_isPointInFrustum, "bInFrustum", "hObject, x, y, z", "", 0},
    {"isSphereInFrustum", &camera_isSphereInFrustum, "bInFrustum", "hObject, x, y, z, nRadius", "", 0},
    {"setAspectRatioScale", &camera_setAspectRatioScale, "", "hObject, nValue", "", 0},
    {"getAspectRatioScale", &camera_getAspectRatioScale, "nValue", "hObject", "", 0},
    {"setMotionBlurFactor", &camera_setMotionBlurFactor, "", "hObject, nValue", "", 0},
    {"getMotionBlurFactor", &camera_getMotionBlurFactor, "nValue", "hObject", "", 0},
    {"setDepthBlurFactor", &camera_setDepthBlurFactor, "", "hObject, nValue", "", 0},
    {"getDepthBlurFactor", &camera_getDepthBlurFactor, "nValue", "hObject", "", 0},
    {"setDepthBlurFocusRangeMin", &camera_setDepthBlurFocusRangeMin, "", "hObject, nValue", "", 0},
    {"getDepthBlurFocusRangeMin", &camera_getDepthBlurFocusRangeMin, "nValue", "hObject", "", 0},
    {"setDepthBlurFocusRangeMax", &camera_setDepthBlurFocusRangeMax, "", "hObject, nValue", "", 0},
    {"getDepthBlurFocusRangeMax", &camera_getDepthBlurFocusRangeMax, "nValue", "hObject", "", 0},
    {"setDistortionFactor", &camera_setDistortionFactor, "", "hObject, nValue", "", 0},
    {"getDistortionFactor", &camera_getDistortionFactor, "nValue", "hObject", "", 0},
    {"setDistortionAmplitude", &camera_setDistortionAmplitude, "", "hObject, nValue", "", 0},
    {"getDistortionAmplitude", &camera_getDistortionAmplitude, "nValue", "hObject", "", 0},
    {"setDistortionFrequency", &camera_setDistortionFrequency, "", "hObject, nValue", "", 0},
    {"getDistortionFrequency", &camera_getDistortionFrequency, "nValue", "hObject", "", 0},
    {"setDistortionTiling", &camera_setDistortionTiling, "", "hObject, nValue", "", 0},
    {"getDistortionTiling", &camera_getDistortionTiling, "nValue", "hObject", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The package has no constants. The closing row alone keeps the array from being empty, which
// standard C++ does not allow, and makes the count 1 - 1 = 0.
const ScriptAPIConstant AIScriptAPI_Camera::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Camera::GetFunctionsCount() const {
    // The size is known at compile time, so a new row is counted without further change: 28
    // functions and the closing row make 29 - 1 = 28.
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Camera::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Camera oAIScriptAPI_Camera;

}  // namespace EngineCore
}  // namespace Tarvex
