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

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

constexpr float kCameraDegreesToRadians = 0.017453292f;
constexpr float kCameraRadiansToDegrees = 57.29578f;

ObjectCameraAttributes* CameraRead(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return object && (object->GetType() & Object::kTypeCamera) ? object->GetCameraAttributes() : nullptr;
}

// 0, negative values and NaN give 0; above 1 gives 1.
float CameraClampUnit(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

float CameraClampNotNegative(float v) { return v > 0.0f ? v : 0.0f; }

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
    if (camera->GetRenderMap()) {
        camera->UpdateMatrices(1.0f, rotationByte);
        return;
    }
    const KernelGraphicsDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
    const KernelRenderTarget* target = device ? device->GetRenderTarget() : nullptr;
    if (!target) return;
    const float width = float(target->GetWidth()), height = float(target->GetHeight());
    const float viewportWidth = target->GetViewportWidth();
    if (width == 0.0f || height == 0.0f || !(viewportWidth >= 0.001f)) return;
    camera->UpdateMatrices((height * target->GetViewportHeight()) / (viewportWidth * width), rotationByte);
}

// Scripts give the point as arguments 2 to 4.
Vector3 CameraReadPoint(lua_State* L) { return Vector3(H::ReadFloat(L, 2), H::ReadFloat(L, 3), H::ReadFloat(L, 4)); }

int CameraSetFieldOfView(lua_State* L) {
    if (ObjectCameraAttributes* camera = CameraRead(L))
        camera->fFieldOfView = H::ReadFloat(L, 2) * kCameraDegreesToRadians;
    return 0;
}

int CameraGetFieldOfView(lua_State* L) {
    const ObjectCameraAttributes* camera = CameraRead(L);
    return H::PushNumber(L, camera ? double(camera->fFieldOfView * kCameraRadiansToDegrees) : 0.0);
}

// The plain stored values: a setter and a getter per member, with the clamp
// the member takes and the getter's neutral value.
template <float ObjectCameraAttributes::*Member, float (*Clamp)(float)>
int CameraSetValue(lua_State* L) {
    if (ObjectCameraAttributes* camera = CameraRead(L)) camera->*Member = Clamp(H::ReadFloat(L, 2));
    return 0;
}

template <float ObjectCameraAttributes::*Member, int Neutral = 0>
int CameraGetValue(lua_State* L) {
    const ObjectCameraAttributes* camera = CameraRead(L);
    return H::PushNumber(L, camera ? double(camera->*Member) : double(Neutral));
}

float CameraAsGiven(float v) { return v; }

int CameraProjectPoint(lua_State* L) {
    ObjectCameraAttributes* camera = CameraRead(L);
    if (!camera) return H::PushZeros(L, 3);
    const Vector3 point = CameraReadPoint(L);
    const int16_t rotation = CameraViewportRotation();
    EnsureCameraIsUpToDate(camera, rotation);
    const Vector3 p = camera->mViewProjection.TransformVector44(point);
    switch (rotation) {
        case 90: return H::PushVector(L, -p.y, p.x, p.z);
        case 180: return H::PushVector(L, -p.x, -p.y, p.z);
        case -90: return H::PushVector(L, p.y, -p.x, p.z);
        default: return H::PushVector(L, p.x, p.y, p.z);
    }
}

int CameraUnprojectPoint(lua_State* L) {
    ObjectCameraAttributes* camera = CameraRead(L);
    if (!camera) return H::PushZeros(L, 3);
    Vector3 point = CameraReadPoint(L);
    const int16_t rotation = CameraViewportRotation();
    EnsureCameraIsUpToDate(camera, rotation);
    const float x = point.x, y = point.y;
    switch (rotation) {
        case 90: point.x = y, point.y = -x; break;
        case 180: point.x = -x, point.y = -y; break;
        case -90: point.x = -y, point.y = x; break;
        default: break;
    }
    const Vector3 p = camera->mInverseViewProjection.TransformVector44(point);
    return H::PushVector(L, p.x, p.y, p.z);
}

// A point on a plane is inside; NaN is outside.
int CameraIsPointInFrustum(lua_State* L) {
    ObjectCameraAttributes* camera = CameraRead(L);
    if (!camera) return H::PushFalse(L);
    const Vector3 point = CameraReadPoint(L);
    EnsureCameraIsUpToDate(camera, CameraViewportRotation());
    for (const Plane& plane : camera->oFrustum.aPlanes)
        if (!(plane.Evaluate(point) >= 0.0f)) return H::PushFalse(L);
    return H::PushBoolean(L, true);
}

int CameraIsSphereInFrustum(lua_State* L) {
    ObjectCameraAttributes* camera = CameraRead(L);
    if (!camera) return H::PushFalse(L);
    const Vector3 centre = CameraReadPoint(L);
    EnsureCameraIsUpToDate(camera, CameraViewportRotation());
    return H::PushBoolean(L, camera->oFrustum.Intersect(Sphere(centre, H::ReadFloat(L, 5))) != 0);
}

using CameraBlock = ObjectCameraAttributes;

}  // namespace

const ScriptAPIFunction AIScriptAPI_Camera::aTheFunctions[] = {
    {"setFieldOfView", &CameraSetFieldOfView, "", "hObject, nAngle", "", 0},
    {"getFieldOfView", &CameraGetFieldOfView, "nAngle", "hObject", "", 0},
    {"setMinViewDistance", &CameraSetValue<&CameraBlock::fMinViewDistance, CameraAsGiven>, "",
     "hObject, nDistance", "", 0},
    {"getMinViewDistance", &CameraGetValue<&CameraBlock::fMinViewDistance>, "nDistance", "hObject", "", 0},
    {"setMaxViewDistance", &CameraSetValue<&CameraBlock::fMaxViewDistance, CameraAsGiven>, "",
     "hObject, nDistance", "", 0},
    {"getMaxViewDistance", &CameraGetValue<&CameraBlock::fMaxViewDistance>, "nDistance", "hObject", "", 0},
    {"projectPoint", &CameraProjectPoint, "x, y, z", "hObject, x, y, z", "", 0},
    {"unprojectPoint", &CameraUnprojectPoint, "x, y, z", "hObject, x, y, z", "", 0},
    {"isPointInFrustum", &CameraIsPointInFrustum, "bInFrustum", "hObject, x, y, z", "", 0},
    {"isSphereInFrustum", &CameraIsSphereInFrustum, "bInFrustum", "hObject, x, y, z, nRadius", "", 0},
    {"setAspectRatioScale", &CameraSetValue<&CameraBlock::fAspectRatioScale, CameraAsGiven>, "",
     "hObject, nValue", "", 0},
    {"getAspectRatioScale", &CameraGetValue<&CameraBlock::fAspectRatioScale, 1>, "nValue", "hObject", "", 0},
    {"setMotionBlurFactor", &CameraSetValue<&CameraBlock::fMotionBlurFactor, CameraClampUnit>, "",
     "hObject, nValue", "", 0},
    {"getMotionBlurFactor", &CameraGetValue<&CameraBlock::fMotionBlurFactor>, "nValue", "hObject", "", 0},
    {"setDepthBlurFactor", &CameraSetValue<&CameraBlock::fDepthBlurFactor, CameraClampUnit>, "",
     "hObject, nValue", "", 0},
    {"getDepthBlurFactor", &CameraGetValue<&CameraBlock::fDepthBlurFactor>, "nValue", "hObject", "", 0},
    {"setDepthBlurFocusRangeMin", &CameraSetValue<&CameraBlock::fDepthBlurFocusRangeMin, CameraClampNotNegative>, "",
     "hObject, nValue", "", 0},
    {"getDepthBlurFocusRangeMin", &CameraGetValue<&CameraBlock::fDepthBlurFocusRangeMin>, "nValue", "hObject", "", 0},
    {"setDepthBlurFocusRangeMax", &CameraSetValue<&CameraBlock::fDepthBlurFocusRangeMax, CameraClampNotNegative>, "",
     "hObject, nValue", "", 0},
    {"getDepthBlurFocusRangeMax", &CameraGetValue<&CameraBlock::fDepthBlurFocusRangeMax>, "nValue", "hObject", "", 0},
    {"setDistortionFactor", &CameraSetValue<&CameraBlock::fDistortionFactor, CameraClampUnit>, "",
     "hObject, nValue", "", 0},
    {"getDistortionFactor", &CameraGetValue<&CameraBlock::fDistortionFactor>, "nValue", "hObject", "", 0},
    {"setDistortionAmplitude", &CameraSetValue<&CameraBlock::fDistortionAmplitude, CameraClampUnit>, "",
     "hObject, nValue", "", 0},
    {"getDistortionAmplitude", &CameraGetValue<&CameraBlock::fDistortionAmplitude>, "nValue", "hObject", "", 0},
    {"setDistortionFrequency", &CameraSetValue<&CameraBlock::fDistortionFrequency, CameraAsGiven>, "",
     "hObject, nValue", "", 0},
    {"getDistortionFrequency", &CameraGetValue<&CameraBlock::fDistortionFrequency>, "nValue", "hObject", "", 0},
    {"setDistortionTiling", &CameraSetValue<&CameraBlock::fDistortionTiling, CameraAsGiven>, "",
     "hObject, nValue", "", 0},
    {"getDistortionTiling", &CameraGetValue<&CameraBlock::fDistortionTiling>, "nValue", "hObject", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Camera::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Camera::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Camera::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Camera oAIScriptAPI_Camera;

}  // namespace EngineCore
}  // namespace Tarvex
