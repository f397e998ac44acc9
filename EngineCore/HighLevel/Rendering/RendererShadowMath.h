// The shadow methods' geometry as functions of their inputs: cascade split
// distances, slice corners, texel snapping, light-space fitting, and the
// trapezoid that concentrates a single map's texels near the camera with its
// warp onto the unit square. No device, no objects; allocation-free.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {
namespace ShadowMath {

// `v` normalised; the zero vector when its squared length is at most 1e-10.
Vector3 NormalisedOrZero(const Vector3& v);

// The far distance of each of `count` (1 to 4) cascades over [nearDistance,
// farDistance]: the mean of a logarithmic-like and a uniform split, never
// closer than i + 1 world units past the near distance.
void SplitDistances(uint8_t count, float nearDistance, float farDistance, float (&splits)[4]);

// The shadowed depth range of a camera: from the receivers' box (distances
// along the near plane, clamped to [0, min(maxDistance, cameraFar)]) or, with
// fixed resolution, [cameraNear, cameraNear + maxDistance].
void ShadowRange(const Box& receivers, const Plane& nearPlane, float cameraNear, float cameraFar, float maxDistance,
                 bool fixedResolution, float& shadowNear, float& shadowFar);

// `frustum` with its near plane at `nearDistance` and its far plane at
// `farDistance` along `forward` from `eye`.
Frustum CutFrustum(const Frustum& frustum, const Vector3& eye, const Vector3& forward, float nearDistance,
                   float farDistance);

// The meeting point of three planes; false (corner untouched) when they do not meet.
bool PlaneTriple(const Plane& a, const Plane& b, const Plane& c, Vector3& corner);

// The eight corners of a slice: near face 0-3, far face 4-7, in the order
// (left, bottom), (right, bottom), (right, top), (left, top). Corners whose
// planes do not meet keep their value.
void SliceCorners(const Frustum& slice, Vector3 (&corners)[8]);

// `x` moved to a whole number of texels (halves go down); unchanged for a
// texel size that is not positive.
float SnapToTexel(float x, float texel);

// Light-space depth range with margins: 10 % of the span on each side, or
// 0.1 when the span is below 1.
void DepthWithMargins(float& nearDepth, float& farDepth);

// A cascade's orthographic light matrices over the slice's corners and the
// casters' box; false for a degenerate input (nothing written).
struct CascadeFit {
    Matrix44 view;
    Matrix44 projection;
    Vector2 rectMin, rectMax;
    float nearDepth, farDepth;
};
bool FitCascade(const Vector3 (&slice)[8], const Box& sliceBox, const Box& casters, const Vector3& lightZ,
                const Quaternion& lightRotation, bool fixedResolution, uint16_t mapSize, CascadeFit& fit);

// The line through (x1, y1)-(x2, y2) met with the line through (x3, y3)-(x4, y4),
// by slopes (1e10 for a vertical line); parallel lines are not detected.
void Intersect_Lines(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float* x,
                     float* y);
// Line a-b met with line c-d (each an x, y pair) into `result`, which it
// returns; parallel lines give (0, 0) and a warning.
float* INTERSECT(float* result, const float* a, const float* b, const float* c, const float* d);

// The trapezoid around the view's projected corners (points 0-3 near, 4-7
// far, already in the light's post-perspective plane, z ignored) tightened
// to the casters' projected corners. Outputs baseA, baseB, topB, topA. False
// when the near and far centres coincide (no axis): nothing is written.
bool Trapezoid(const Vector3 (&view)[8], const Vector3 (&casters)[8], Vector3& baseA, Vector3& baseB, Vector3& topB,
               Vector3& topA);

// The warp that maps the trapezoid t0 (baseA), t1 (baseB), t2 (topB), t3
// (topA) onto the square [-1, 1]²: top edge to y = +1, t2 to x = +1. False
// when the legs are parallel or the result is not finite.
bool TrapezoidMatrix(const Vector3& t0, const Vector3& t1, const Vector3& t2, const Vector3& t3, Matrix44& warp);

// The angle in degrees between two directions (the cosine clamped to [-1, 1]).
float AngleDegrees(const Vector3& a, const Vector3& b);

// True when every element is finite.
bool IsFinite(const Matrix44& m);

}  // namespace ShadowMath
}  // namespace EngineCore
}  // namespace Tarvex
