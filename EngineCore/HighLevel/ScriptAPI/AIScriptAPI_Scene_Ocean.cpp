// The "scene" package's rows on the scene's ocean: creating and removing it,
// its waves, colours, foam, reflections and underwater fog, and samples of its
// surface. The settings live in the scene's SceneOcean whether or not the
// ocean has been built; the surface colour, its factor and maximum distance,
// and the samples need a built ocean (SceneOcean::Exists).
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using H = ScriptAPIHelpers;

// The ocean's settings; null on a failed scene lookup.
inline SceneOcean* SceneOceanRead(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    return scene ? scene->GetOcean() : nullptr;
}

// The scene, when it has a built ocean.
inline Scene* SceneOceanReadSceneWithOcean(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    return scene && scene->GetOcean() && scene->GetOcean()->Exists() ? scene : nullptr;
}

// The settings of a built ocean only.
inline SceneOcean* SceneOceanReadBuilt(lua_State* L) {
    Scene* scene = SceneOceanReadSceneWithOcean(L);
    return scene ? scene->GetOcean() : nullptr;
}

template <float SceneOcean::*Field>
int SceneOceanSetFloat(lua_State* L) {
    if (SceneOcean* ocean = SceneOceanRead(L)) ocean->*Field = H::ReadFloat(L, 2);
    return 0;
}

template <float SceneOcean::*Field>
int SceneOceanGetFloat(lua_State* L) {
    SceneOcean* ocean = SceneOceanRead(L);
    return H::PushNumber(L, ocean ? ocean->*Field : 0.0f);
}

// The alpha byte of the surface colour holds the factor.
constexpr uint32_t kSceneOceanAlphaMask = 0xFFu;

}  // namespace

// ---- Creation ----

// Only the low 16 bits of the grid size count (65537 is 1); the scene refuses
// sizes that are not a power of two and then leaves no ocean.
int scene_createOcean(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    if (!scene) return H::PushFalse(L);
    const uint16_t gridSize = uint16_t(H::ReadUnsigned(L, 2));
    return H::PushBoolean(L, scene->CreateOcean(gridSize, H::ReadFloat(L, 3), H::ReadFloat(L, 4)));
}

int scene_destroyOcean(lua_State* L) {
    if (Scene* scene = H::ReadScene(L, 1)) scene->DestroyOcean();
    return 0;
}

// ---- Waves ----

int scene_setOceanWavesAmplitude(lua_State* L) { return SceneOceanSetFloat<&SceneOcean::fWavesAmplitude>(L); }
int scene_getOceanWavesAmplitude(lua_State* L) { return SceneOceanGetFloat<&SceneOcean::fWavesAmplitude>(L); }

// The mean height is the Y of the ocean's centre.
int scene_setOceanWavesMeanHeight(lua_State* L) {
    if (SceneOcean* ocean = SceneOceanRead(L)) ocean->vOrigin.y = H::ReadFloat(L, 2);
    return 0;
}
int scene_getOceanWavesMeanHeight(lua_State* L) {
    SceneOcean* ocean = SceneOceanRead(L);
    return H::PushNumber(L, ocean ? ocean->vOrigin.y : 0.0f);
}

int scene_setOceanWavesFrequency(lua_State* L) { return SceneOceanSetFloat<&SceneOcean::fWavesFrequency>(L); }
int scene_getOceanWavesFrequency(lua_State* L) { return SceneOceanGetFloat<&SceneOcean::fWavesFrequency>(L); }

// ---- Underwater fog: the scene passes it on to the reflector ----

int scene_setOceanUnderwaterFogDensity(lua_State* L) {
    if (Scene* scene = H::ReadScene(L, 1)) scene->SetOceanUnderwaterFogDensity(H::ReadFloat(L, 2));
    return 0;
}
int scene_getOceanUnderwaterFogDensity(lua_State* L) {
    return SceneOceanGetFloat<&SceneOcean::fUnderwaterFogDensity>(L);
}

int scene_setOceanUnderwaterFogColor(lua_State* L) {
    if (Scene* scene = H::ReadScene(L, 1)) scene->SetOceanUnderwaterFogColor(H::ReadColor(L, 2, false).GetValue());
    return 0;
}
int scene_getOceanUnderwaterFogColor(lua_State* L) {
    SceneOcean* ocean = SceneOceanRead(L);
    if (!ocean) return H::PushZeros(L, 3);
    return H::PushColor(L, GFXColor(ocean->iUnderwaterFogColor), false);
}

// ---- Surface colour (a built ocean only) ----

// Replaces red, green and blue; the alpha byte, the factor, stays.
int scene_setOceanSurfaceColor(lua_State* L) {
    if (SceneOcean* ocean = SceneOceanReadBuilt(L))
        ocean->iSurfaceColor = (H::ReadColor(L, 2, false).GetValue() & ~kSceneOceanAlphaMask) |
                               (ocean->iSurfaceColor & kSceneOceanAlphaMask);
    return 0;
}
int scene_getOceanSurfaceColor(lua_State* L) {
    SceneOcean* ocean = SceneOceanReadBuilt(L);
    if (!ocean) return H::PushZeros(L, 3);
    return H::PushColor(L, GFXColor(ocean->iSurfaceColor), false);
}

// Unlike the colour channels the factor is clamped to 0..1 (NaN: 0).
int scene_setOceanSurfaceColorFactor(lua_State* L) {
    SceneOcean* ocean = SceneOceanReadBuilt(L);
    if (!ocean) return 0;
    const uint32_t alpha = H::ToClampedColorChannel(H::ReadFloat(L, 2));
    ocean->iSurfaceColor = (ocean->iSurfaceColor & ~kSceneOceanAlphaMask) | alpha;
    return 0;
}
int scene_getOceanSurfaceColorFactor(lua_State* L) {
    SceneOcean* ocean = SceneOceanReadBuilt(L);
    return H::PushNumber(L, ocean ? H::FromColorChannel(uint8_t(ocean->iSurfaceColor & kSceneOceanAlphaMask)) : 0.0f);
}

int scene_setOceanSurfaceColorMaxDistance(lua_State* L) {
    if (SceneOcean* ocean = SceneOceanReadBuilt(L)) ocean->fSurfaceColorMaxDistance = H::ReadFloat(L, 2);
    return 0;
}
int scene_getOceanSurfaceColorMaxDistance(lua_State* L) {
    SceneOcean* ocean = SceneOceanReadBuilt(L);
    return H::PushNumber(L, ocean ? ocean->fSurfaceColorMaxDistance : 0.0f);
}

// ---- Surface samples (a built ocean only) ----

int scene_getOceanHeight(lua_State* L) {
    Scene* scene = SceneOceanReadSceneWithOcean(L);
    if (!scene) return H::PushNumber(L, 0.0);
    return H::PushNumber(L, scene->GetOceanHeightAtPoint(H::ReadFloat(L, 2), H::ReadFloat(L, 3)));
}

int scene_getOceanNormal(lua_State* L) {
    Scene* scene = SceneOceanReadSceneWithOcean(L);
    if (!scene) return H::PushVector(L, 0.0f, 1.0f, 0.0f);
    const Vector3 normal = scene->GetOceanNormalAtPoint(H::ReadFloat(L, 2), H::ReadFloat(L, 3));
    return H::PushVector(L, normal.x, normal.y, normal.z);
}

// ---- Foam, normal map and reflections ----

// "" or a texture the factory cannot give clears the foam map.
int scene_setOceanFoamMap(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    if (!scene) return 0;
    Resource* texture = SceneReadTexture(L, 2);
    scene->SetOceanFoamMap(texture);
    if (texture) texture->Release();
    return 0;
}

int scene_setOceanFoamMapTiling(lua_State* L) { return SceneOceanSetFloat<&SceneOcean::fFoamMapTiling>(L); }
int scene_getOceanFoamMapTiling(lua_State* L) { return SceneOceanGetFloat<&SceneOcean::fFoamMapTiling>(L); }
int scene_setOceanNormalMapTiling(lua_State* L) { return SceneOceanSetFloat<&SceneOcean::fNormalMapTiling>(L); }
int scene_getOceanNormalMapTiling(lua_State* L) { return SceneOceanGetFloat<&SceneOcean::fNormalMapTiling>(L); }
int scene_setOceanReflectionNoiseScale(lua_State* L) {
    return SceneOceanSetFloat<&SceneOcean::fReflectionNoiseScale>(L);
}
int scene_getOceanReflectionNoiseScale(lua_State* L) {
    return SceneOceanGetFloat<&SceneOcean::fReflectionNoiseScale>(L);
}
int scene_setOceanRefractionNoiseScale(lua_State* L) {
    return SceneOceanSetFloat<&SceneOcean::fRefractionNoiseScale>(L);
}
int scene_getOceanRefractionNoiseScale(lua_State* L) {
    return SceneOceanGetFloat<&SceneOcean::fRefractionNoiseScale>(L);
}
int scene_setOceanFresnelPower(lua_State* L) { return SceneOceanSetFloat<&SceneOcean::fFresnelPower>(L); }
int scene_getOceanFresnelPower(lua_State* L) { return SceneOceanGetFloat<&SceneOcean::fFresnelPower>(L); }
int scene_setOceanFresnelBias(lua_State* L) { return SceneOceanSetFloat<&SceneOcean::fFresnelBias>(L); }
int scene_getOceanFresnelBias(lua_State* L) { return SceneOceanGetFloat<&SceneOcean::fFresnelBias>(L); }

}  // namespace EngineCore
}  // namespace Tarvex
