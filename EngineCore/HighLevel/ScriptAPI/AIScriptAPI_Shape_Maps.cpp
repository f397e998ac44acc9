// The "shape" package's rows on a subset's two effect maps (0: the
// material's base map, 1: its effect map): another image source in place of
// the material's, an extra UV offset, scale and rotation, and the movie that
// effect map 0 shows. Everything lands in the subset's override entry of the
// mesh instance; the material itself is never changed. The movie rows act on
// the shared MOVMovie, which every user of that movie sees.
#include <cstdint>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;
using MI = GFXMeshInstance;

// The resource type each map kind looks its name up as; kTypeNone for 0 and
// 6..255, which change nothing.
Resource::Type ShapeMapResourceType(uint8_t kind) {
    switch (kind) {
        case MI::kMapTexture: return Resource::kTypeTexture;
        case MI::kMapTextureClip: return Resource::kTypeTextureClip;
        case MI::kMapRenderMap: return Resource::kTypeRenderMap;
        case MI::kMapMovie: return Resource::kTypeMovie;
        case MI::kMapPixelMap: return Resource::kTypePixelMap;
        default: return Resource::kTypeNone;
    }
}

// Stores `source` (of one of the setters' forms, null for none) in effect
// map 0 or 1 of `count` subsets from `first`.
template <typename Source>
void ShapeStoreMap(MI* instance, uint32_t first, uint32_t count, bool base, Source* source) {
    for (uint32_t n = 0; n < count; ++n) {
        if (base)
            instance->SetOverriddenBaseMap(first + n, source);
        else
            instance->SetOverriddenEffectMap(first + n, source);
    }
}

// The resource in the form of class T; false when it is not one.
template <typename T>
bool ShapeStoreAs(MI* instance, uint32_t first, uint32_t count, bool base, Resource* found) {
    T* source = dynamic_cast<T*>(found);
    if (source) ShapeStoreMap(instance, first, count, base, source);
    return source != nullptr;
}

// The resource in the form of its kind; false when it is not of that class.
bool ShapeStoreTypedMap(MI* instance, uint32_t first, uint32_t count, bool base, uint8_t kind, Resource* found) {
    switch (kind) {
        case MI::kMapTexture: return ShapeStoreAs<GFXTexture>(instance, first, count, base, found);
        case MI::kMapTextureClip: return ShapeStoreAs<GFXTextureClip>(instance, first, count, base, found);
        case MI::kMapRenderMap: return ShapeStoreAs<GFXRenderMap>(instance, first, count, base, found);
        case MI::kMapMovie: return ShapeStoreAs<MOVMovie>(instance, first, count, base, found);
        case MI::kMapPixelMap: return ShapeStoreAs<GFXPixelMap>(instance, first, count, base, found);
        default: return false;
    }
}

// The four map override rows. The kind is read only when the call has
// exactly the arguments up to it (else texture); an empty name removes the
// override whatever the kind; a whole-mesh call looks up once and releases
// once.
int ShapeOverrideMap(lua_State* L, bool base, bool wholeMesh) {
    MI* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    if (!instance) return 0;
    uint32_t first = 0, count = 1;
    if (wholeMesh) {
        count = instance->GetSubsetCount();
        if (count == 0) return 0;
    } else {
        first = H::ReadUnsigned(L, 2);
    }
    const int nameIndex = wholeMesh ? 2 : 3;
    const uint8_t kind = lua_gettop(L) == nameIndex + 1 ? H::ReadByte(L, nameIndex + 1) : uint8_t(MI::kMapTexture);
    uint32_t length = 0;
    H::ReadText(L, nameIndex, &length);
    if (length == 0) {
        ShapeStoreMap(instance, first, count, base, static_cast<GFXTexture*>(nullptr));
        return 0;
    }
    const Resource::Type type = ShapeMapResourceType(kind);
    if (type == Resource::kTypeNone) return 0;
    Resource* found = AIScriptAPI_Shape::LookUpResource(L, nameIndex, type);
    if (!found) return 0;
    ShapeStoreTypedMap(instance, first, count, base, kind, found);
    found->Release();
    return 0;
}

// One of the mesh instance's UV setters of a Vector2.
using UVSetter = bool (MI::*)(uint32_t, const Vector2&);

int ShapeSetUV(lua_State* L, UVSetter set, const char* row) {
    MI* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    if (!instance) return 0;
    const float uv[2] = {H::ReadFloat(L, 3), H::ReadFloat(L, 4)};
    if (H::CheckFinite(row, {uv[0], uv[1]})) (instance->*set)(H::ReadUnsigned(L, 2), Vector2(uv[0], uv[1]));
    return 0;
}

// Centre u, centre v and the angle, given in degrees and stored in radians.
int ShapeSetUVRotation(lua_State* L, bool base, const char* row) {
    MI* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    if (!instance) return 0;
    const float r[3] = {H::ReadFloat(L, 3), H::ReadFloat(L, 4), H::ReadDegrees(L, 5)};
    if (!H::CheckFinite(row, {r[0], r[1], r[2]})) return 0;
    const uint32_t subset = H::ReadUnsigned(L, 2);
    if (base)
        instance->SetAdditionalBaseMapUVRotation(subset, Vector3(r[0], r[1], r[2]));
    else
        instance->SetAdditionalEffectMapUVRotation(subset, Vector3(r[0], r[1], r[2]));
    return 0;
}

// The movie effect map 0 of the subset shows: none without a material at the
// index; the override's movie when the entry overrides map 0 with a movie;
// else the material's base map when that is a movie.
MOVMovie* ShapeMovie(lua_State* L) {
    const MI* instance = AIScriptAPI_Shape::ReadMeshInstance(L, 1);
    if (!instance) return nullptr;
    const uint32_t subset = H::ReadUnsigned(L, 2);
    const GFXMaterial* material = instance->GetGFXMaterialAt(subset);
    if (!material) return nullptr;
    if (instance->GetStateFlags() & MI::kStateHasOverrides) {
        const MI::MaterialOverride* o = instance->GetOverrideAt(subset);
        if (o && o->iBaseMapKind == MI::kMapMovie) return dynamic_cast<MOVMovie*>(o->pBaseMap);
    }
    if (material->GetFlags() & GFXMaterial::kFlagBaseMovie)
        return dynamic_cast<MOVMovie*>(material->GetSlotObject(GFXMaterial::kSlotBase));
    return nullptr;
}

}  // namespace

// ---- Map overrides ----

int shape_overrideMeshSubsetMaterialEffectMap0(lua_State* L) { return ShapeOverrideMap(L, true, false); }
int shape_overrideMeshMaterialEffectMap0(lua_State* L) { return ShapeOverrideMap(L, true, true); }
int shape_overrideMeshSubsetMaterialEffectMap1(lua_State* L) { return ShapeOverrideMap(L, false, false); }
int shape_overrideMeshMaterialEffectMap1(lua_State* L) { return ShapeOverrideMap(L, false, true); }

// ---- Additional UV transforms ----

int shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset(lua_State* L) {
    return ShapeSetUV(L, &MI::SetAdditionalBaseMapUVOffset, __func__);
}
int shape_setMeshSubsetMaterialEffectMap0AdditionalUVScale(lua_State* L) {
    return ShapeSetUV(L, &MI::SetAdditionalBaseMapUVScale, __func__);
}
int shape_setMeshSubsetMaterialEffectMap0AdditionalUVRotation(lua_State* L) {
    return ShapeSetUVRotation(L, true, __func__);
}
int shape_setMeshSubsetMaterialEffectMap1AdditionalUVOffset(lua_State* L) {
    return ShapeSetUV(L, &MI::SetAdditionalEffectMapUVOffset, __func__);
}
int shape_setMeshSubsetMaterialEffectMap1AdditionalUVScale(lua_State* L) {
    return ShapeSetUV(L, &MI::SetAdditionalEffectMapUVScale, __func__);
}
int shape_setMeshSubsetMaterialEffectMap1AdditionalUVRotation(lua_State* L) {
    return ShapeSetUVRotation(L, false, __func__);
}

// ---- The movie of effect map 0 ----

int shape_playMeshSubsetMaterialEffectMap0Movie(lua_State* L) {
    if (MOVMovie* movie = ShapeMovie(L)) movie->Play();
    return 0;
}

int shape_pauseMeshSubsetMaterialEffectMap0Movie(lua_State* L) {
    if (MOVMovie* movie = ShapeMovie(L)) movie->Pause();
    return 0;
}

int shape_stopMeshSubsetMaterialEffectMap0Movie(lua_State* L) {
    if (MOVMovie* movie = ShapeMovie(L)) movie->Stop();
    return 0;
}

int shape_getMeshSubsetMaterialEffectMap0MovieBufferingProgress(lua_State* L) {
    MOVMovie* movie = ShapeMovie(L);
    return H::PushNumber(L, movie ? movie->GetBufferringProgress() : -1.0f);
}

int shape_getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(lua_State* L) {
    const MOVMovie* movie = ShapeMovie(L);
    return H::PushNumber(L, movie ? movie->GetPlaybackProgress() : -1.0f);
}

int shape_getMeshSubsetMaterialEffectMap0MoviePlaybackCursor(lua_State* L) {
    const MOVMovie* movie = ShapeMovie(L);
    return H::PushNumber(L, movie ? movie->GetPlaybackCursorInSeconds() : -1.0f);
}

// A tolerance below 0 (or NaN) turns the key off; otherwise each component
// × 255 as a float, its low byte, unclamped (red 2.0 gives 254).
int shape_setMeshSubsetMaterialEffectMap0MovieTransparentColor(lua_State* L) {
    MOVMovie* movie = ShapeMovie(L);
    if (!movie) return 0;
    const double tolerance = H::ReadNumber(L, 6);
    if (!(tolerance >= 0.0)) {
        movie->DisableTransparentColorKey();
        return 0;
    }
    movie->EnableTransparentColorKey(GFXColor(H::ToColorChannel(H::ReadNumber(L, 3)),
                                              H::ToColorChannel(H::ReadNumber(L, 4)),
                                              H::ToColorChannel(H::ReadNumber(L, 5)), H::ToColorChannel(tolerance)));
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
