// ObjectProjectorAttributes: the projector block (type bit 0x200): casts a map
// (texture, texture clip, render map, movie or pixel map), tinted by a colour
// and combined by a blend mode, onto what lies in its projection volume, with
// a perspective or an orthographic projection.
//
// The block keeps one counted reference on its map, the projection settings,
// the projection matrix they give and the volume's frustum in global space.
// The renderer reads the settings directly; the setters keep the matrix, the
// frustum and the owner's bounds in step (the owner's bounds bit 0x4).
//
// Map kinds (shared with materials and the shape script package): 0 none,
// 1 texture (resource type 1), 2 texture clip (17), 3 render map (22), 4 movie
// (16), 5 pixel map (24). A held map always has the kind of its type; a loaded
// kind whose map was not found, or a kind outside 1..5, stays as read (and is
// saved back with an empty name).
//
// Record section (object record versions above 37 only): flags, clip min,
// clip max, aspect, fov, ortho size, colour, blend mode, map kind, map name.
// The name is looked up as stored, without the pack name.
//
// Bounding box: the box of the frustum's eight corners. A corner whose planes
// meet in no single point (|det| below 1e-6, or not finite) is skipped; with
// no corner left (before the first projection update, or for degenerate
// settings) the block reports no box. The box never holds a NaN or an infinity.
//
// A copy takes every saved field and then rebuilds the projection, so that an
// object made from a model equals one saved and loaded.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

namespace Tarvex {
namespace EngineCore {

class ObjectProjectorAttributes : public ObjectAttributes {
public:
    enum MapKind : uint8_t {
        kMapUnknown = 0,
        kMapTexture = 1,
        kMapTextureClip = 2,
        kMapRenderMap = 3,
        kMapMovie = 4,
        kMapPixelMap = 5,
    };
    static constexpr uint32_t kFlagOrthographic = 0x1;
    static constexpr float kMinClip = 0.001f;
    static constexpr uint32_t kCornerCount = 8;
    static constexpr float kMinFov = 0.001f;
    static constexpr float kMaxFov = 6.2831855f;

    ObjectProjectorAttributes();
    // Releases the map.
    ~ObjectProjectorAttributes() override;

    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) const override;
    bool Copy(const Object* source) override;
    // The map (by its kind's type) and whatever the map itself references.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool skipModels) const override;
    // Rebuilds the frustum from the owner's transform and the projection.
    void OnObjectUpdate() override;
    bool ComputeBoundingBox(Box& box) const override;
    // Corner `index` of the frustum: corners 0-3 go round one end face and
    // 4-7 round the other, corner i facing corner i + 4. False (corner left
    // as it was) where its three planes do not meet at one finite point.
    bool ComputeCorner(uint32_t index, Vector3& corner) const;

    // The resource type of a map kind; kTypeNone outside 1..5.
    static Resource::Type GetMapResourceType(uint8_t kind);

    // Releases the held map; kind 0.
    void SetMapAsUnknown();
    // Holds the map as that kind (the same map again changes nothing; null
    // leaves no map and kind 0). A resource of another type is refused with a
    // warning and changes nothing; false then.
    bool SetMap(uint8_t kind, Resource* map);
    bool SetMapAsTexture(Resource* texture) { return SetMap(kMapTexture, texture); }
    bool SetMapAsTextureClip(Resource* clip) { return SetMap(kMapTextureClip, clip); }
    bool SetMapAsRenderMap(Resource* renderMap) { return SetMap(kMapRenderMap, renderMap); }
    bool SetMapAsMovie(Resource* movie) { return SetMap(kMapMovie, movie); }
    bool SetMapAsPixelMap(Resource* pixelMap) { return SetMap(kMapPixelMap, pixelMap); }
    Resource* GetMap() const { return pMap; }
    uint8_t GetMapKind() const { return iMapKind; }

    void SetColor(GFXColor color) { oColor = color; }
    void SetBlendMode(uint8_t mode) { iBlendMode = mode; }
    GFXColor GetColor() const { return oColor; }
    uint8_t GetBlendMode() const { return iBlendMode; }

    // The projection setters: each rebuilds the projection and marks the
    // owner's bounds out of date.
    void SetOrthographic(bool orthographic);
    void SetOrthoSize(float size);
    void SetAspect(float aspect);
    void SetClipMax(float clip);
    // At least 0.001 (a NaN gives 0.001).
    void SetClipMin(float clip);
    // 2 pi and above gives 2 pi; 0.001 and below, or a NaN, gives 0.001.
    void SetPerspFov(float fov);

    bool IsOrthographic() const { return (iFlags & kFlagOrthographic) != 0; }
    uint32_t GetFlags() const { return iFlags; }
    float GetClipMin() const { return fClipMin; }
    float GetClipMax() const { return fClipMax; }
    float GetAspect() const { return fAspect; }
    float GetPerspFov() const { return fPerspFov; }
    float GetOrthoSize() const { return fOrthoSize; }
    const Matrix44& GetProjection() const { return mProjection; }
    const Frustum& GetFrustum() const { return oFrustum; }

    // Rebuilds the projection from the settings, then the frustum.
    void UpdateProjectionMatrix();

private:
    void ProjectionChanged();
    Matrix44 ViewMatrix() const;

    uint32_t iFlags = 0;
    float fClipMin = 0.1f;
    float fClipMax = 50.0f;
    float fAspect = 1.0f;
    float fPerspFov = 0.5235988f;
    float fOrthoSize = 2.0f;
    GFXColor oColor = GFXColor(0x7F7F7FFFu);
    uint8_t iBlendMode = 0;
    uint8_t iMapKind = kMapUnknown;
    Resource* pMap = nullptr;
    Matrix44 mProjection;
    Frustum oFrustum;
};

}  // namespace EngineCore
}  // namespace Tarvex
