// ObjectCameraAttributes: the camera block (type bit 0x1).
//
// Turns the owner's transform and the lens settings into the view matrix, the
// projection matrix, their product and its inverse, the view frustum and two
// screen-size values. The renderer and the camera script package read and
// write the fields directly; ComputeMatrices rebuilds the projection for a
// viewport's aspect (height / width) and display rotation, OnObjectUpdate the
// view-dependent values against the last projection. UpdateMatrices does what
// ComputeMatrices does only when one of its inputs (those fields included)
// changed since the last build, so repeated queries cost a comparison.
//
// Record section (object record versions): field of view, near, far (above
// 18), render map name (above 26), eight screen-effect values (above 35); Save
// always writes all twelve.
//
// The camera holds one counted reference on its render map (resource type 22).
// Main thread only.
#pragma once

#include <cfloat>
#include <cstdint>

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class ObjectCameraAttributes : public ObjectAttributes {
public:
    ObjectCameraAttributes();
    // Releases the render map.
    ~ObjectCameraAttributes() override;

    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) const override;
    // Lens, render map and effect values; not the aspect scale, tile or matrices.
    bool Copy(const Object* source) override;
    // The render map (type 22 or every type), once per list.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool skipModels) const override;
    // Rebuilds view, view-projection, its inverse, screen sizes and frustum.
    void OnObjectUpdate() override;
    // The zero box: a camera has no extent.
    bool ComputeBoundingBox(Box& box) const override;

    // Builds the projection for `aspect` (height / width); a rotation of 90,
    // -90 or 180 degrees (the byte 0xB4, read signed as -76) rolls the picture.
    // Then refreshes the view-dependent values.
    void ComputeMatrices(float aspect, int8_t displayRotation);
    // ComputeMatrices, skipped when nothing the matrices are built from changed
    // since the last build (lens values, view tile, aspect, rotation, the
    // owner's placement and scale): the script queries ask for them on every
    // call, with the camera usually still. True when it rebuilt.
    bool UpdateMatrices(float aspect, int8_t displayRotation);
    // Holds one reference on the map (null releases the held one).
    void SetRenderMap(Resource* renderMap);
    Resource* GetRenderMap() const { return pRenderMap; }

    float fFieldOfView = 0.3839724f;  // radians, axis to top plane
    float fAspectRatioScale = 1.0f;
    float fMinViewDistance = 0.1f;
    float fMaxViewDistance = 1000.0f;
    Matrix44 mView;
    Matrix44 mProjection;
    Matrix44 mViewProjection;
    Matrix44 mInverseViewProjection;
    float fUnitDistanceViewHeight = 2.0f;
    float fScreenSizeFactor = 2.0f;
    Frustum oFrustum;
    float fMotionBlurFactor = 0.0f;
    float fDepthBlurFactor = 0.0f;
    float fDepthBlurFocusRangeMin = 0.0f;
    float fDepthBlurFocusRangeMax = FLT_MAX;
    float fDistortionFactor = 0.0f;
    float fDistortionAmplitude = 0.01f;
    float fDistortionFrequency = 0.15f;
    float fDistortionTiling = 1.0f;
    // Part of the full view the projection covers: x0, y0, x1, y1 from the
    // left and bottom edges.
    float afViewTile[4] = {0.0f, 0.0f, 1.0f, 1.0f};

private:
    // What the last build read. Compared bit for bit: equal inputs give equal
    // matrices, and NaN or -0 at worst cost a rebuild.
    struct BuildInputs {
        float fAspect = 0.0f;
        int32_t iDisplayRotation = 0;
        float fFieldOfView = 0.0f;
        float fAspectRatioScale = 0.0f;
        float fMinViewDistance = 0.0f;
        float fMaxViewDistance = 0.0f;
        float afViewTile[4] = {};
        const Object* pOwner = nullptr;
        // The owner's placement as the view matrix takes it (zeros without owner).
        Quaternion qRotation;
        Vector3 vTranslation;
        Vector3 vScale;
    };
    // The owner's global rotation and translation, as the view matrix takes them.
    void ReadPlacement(Quaternion& r, Vector3& t) const;
    void KeepProjectionInputs(float aspect, int8_t displayRotation);
    void KeepViewInputs(const Quaternion& r, const Vector3& t);
    bool InputsUnchanged(float aspect, int8_t displayRotation) const;

    Resource* pRenderMap = nullptr;
    BuildInputs oLastBuild;
    bool bLastBuildValid = false;  // no ComputeMatrices yet
};

}  // namespace EngineCore
}  // namespace Tarvex
