// The "scene" package's rows on how a scene looks: background, sky box,
// ambient and shadow-ambient colours, fog, the full-screen colour effects,
// bloom, and the screen-size and distance thresholds of per-pixel lighting,
// normal mapping, specular lighting and dynamic shadows.
//
// The package only stores and reads the scene's settings (SceneEnvironment);
// the renderer reads them when it draws. Effect values go through the
// environment's clamping setters; colours, fog density and thresholds are
// stored as given.
#include <cfloat>

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneEnvironment.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using H = ScriptAPIHelpers;

// Gives the environment held by the scene in argument 1, or null when the scene lookup fails. The
// pointer is borrowed from the scene, so a row uses it at once and neither keeps nor releases it.
// The templates below all start here, which is why each tests for null before touching a field.
inline SceneEnvironment* SceneEnvRead(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    return scene ? &scene->GetEnvironment() : nullptr;
}

// ---- Row templates over one setting ----

template <uint32_t SceneEnvironment::*Field>
int SceneEnvSetColor(lua_State* L) {
    // The colour is kept as one packed 32-bit value, so a single assignment replaces all its
    // channels. With a failed scene the colour arguments are not even read.
    if (SceneEnvironment* env = SceneEnvRead(L)) env->*Field = H::ReadColor(L, 2, false).GetValue();
    return 0;
}

// The member pointer is a template argument, so a wrong field type fails to compile. A failed
// scene still yields three numbers, which lets a script unpack r, g, b without testing for nil.
template <uint32_t SceneEnvironment::*Field>
int SceneEnvGetColor(lua_State* L) {
    SceneEnvironment* env = SceneEnvRead(L);
    if (!env) return H::PushZeros(L, 3);
    return H::PushColor(L, GFXColor(env->*Field), false);
}

// Stored unclamped.
template <float SceneEnvironment::*Field>
int SceneEnvSetFloat(lua_State* L) {
    if (SceneEnvironment* env = SceneEnvRead(L)) env->*Field = H::ReadFloat(L, 2);
    return 0;
}

// The shadow distances answer the largest float for a failed scene, so that
// a script comparing against them keeps every shadow.
template <float SceneEnvironment::*Field, bool kLargestWhenFailed = false>
int SceneEnvGetFloat(lua_State* L) {
    SceneEnvironment* env = SceneEnvRead(L);
    // With the default flag a failed scene answers 0, as for fog density; with the flag set it
    // answers FLT_MAX.
    return H::PushNumber(L, env ? env->*Field : (kLargestWhenFailed ? FLT_MAX : 0.0f));
}

// Takes a setter method where SceneEnvSetFloat takes a field. A setting with a limited range has
// to be bound here, because writing its field directly would skip the limit.
template <void (SceneEnvironment::*Setter)(float)>
int SceneEnvSetClamped(lua_State* L) {
    if (SceneEnvironment* env = SceneEnvRead(L)) (env->*Setter)(H::ReadFloat(L, 2));
    return 0;
}

// Levels, saturation and monochrome filter: r, g, b and a master factor, the
// master set first.
template <void (SceneEnvironment::*Setter)(SceneEnvironment::Component, float)>
int SceneEnvSetComponents(lua_State* L) {
    // The master is the last script argument (5) although it is applied first. After the scene,
    // the arguments 1, 0.5, 0, 2 reach the setter as master 2, red 1, green 0.5, blue 0.
    SceneEnvironment* env = SceneEnvRead(L);
    if (!env) return 0;
    (env->*Setter)(SceneEnvironment::kMaster, H::ReadFloat(L, 5));
    (env->*Setter)(SceneEnvironment::kRed, H::ReadFloat(L, 2));
    (env->*Setter)(SceneEnvironment::kGreen, H::ReadFloat(L, 3));
    (env->*Setter)(SceneEnvironment::kBlue, H::ReadFloat(L, 4));
    return 0;
}

// Reads an array of exactly four floats; a field of another length does not compile. Elements are
// picked by the Component constants, so the order of the results does not depend on the order in
// the array.
template <float (SceneEnvironment::*Values)[4]>
int SceneEnvGetComponents(lua_State* L) {
    SceneEnvironment* env = SceneEnvRead(L);
    if (!env) return H::PushZeros(L, 4);
    const float* values = env->*Values;
    H::PushVector(L, values[SceneEnvironment::kRed], values[SceneEnvironment::kGreen], values[SceneEnvironment::kBlue]);
    // Three colour values are already on the stack and the master makes four, the same count as
    // the zeros of a failed scene. The order r, g, b, master matches the setter's arguments.
    return 3 + H::PushNumber(L, values[SceneEnvironment::kMaster]);
}

}  // namespace

// ---- Background and sky box ----

// A missing texture keeps the current one; "" removes it.
int scene_setBackgroundTexture(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    if (!scene) return 0;
    // Empty text has to be caught before the lookup: SceneReadTexture answers null both for "" and
    // for a texture it cannot get, and here the first removes the background while the second
    // leaves it alone.
    if (!*H::ReadText(L, 2)) {
        scene->SetBackgroundTexture(nullptr);
        return 0;
    }
    if (Resource* texture = SceneReadTexture(L, 2)) {
        scene->SetBackgroundTexture(texture);
        // SceneReadTexture hands over a reference that this row must give back, and only after the
        // scene has received the texture.
        texture->Release();
    }
    return 0;
}

int scene_setBackgroundTextureUVOffset(lua_State* L) {
    if (Scene* scene = H::ReadScene(L, 1))
        scene->SetBackgroundTextureUVOffset(Vector2(H::ReadFloat(L, 2), H::ReadFloat(L, 3)));
    return 0;
}

int scene_setBackgroundTextureUVScale(lua_State* L) {
    if (Scene* scene = H::ReadScene(L, 1))
        scene->SetBackgroundTextureUVScale(Vector2(H::ReadFloat(L, 2), H::ReadFloat(L, 3)));
    return 0;
}

// Any byte is stored: the renderer treats unknown modes as repeat.
int scene_setBackgroundTextureAddressingMode(lua_State* L) {
    if (Scene* scene = H::ReadScene(L, 1)) {
        // The two axes are independent: argument 2 sets U and argument 3 sets V.
        scene->SetBackgroundTextureWrapU(H::ReadByte(L, 2));
        scene->SetBackgroundTextureWrapV(H::ReadByte(L, 3));
    }
    return 0;
}

// The sky box colour is reached through methods of Scene, not through a SceneEnvironment field, so
// this pair cannot use the colour templates.
int scene_setSkyBoxColor(lua_State* L) {
    if (Scene* scene = H::ReadScene(L, 1)) scene->SetSkyBoxColor(H::ReadColor(L, 2, false).GetValue());
    return 0;
}

int scene_getSkyBoxColor(lua_State* L) {
    Scene* scene = H::ReadScene(L, 1);
    if (!scene) return H::PushZeros(L, 3);
    return H::PushColor(L, GFXColor(scene->GetSkyBoxColor()), false);
}

// Script faces (front, right, back, left, top, bottom) on the scene's axes;
// the low byte of the face picks, anything past bottom changes nothing. A
// missing texture clears the face.
int scene_setSkyBoxFaceMap(lua_State* L) {
    // Indexed by the script's face number, so the order of the entries is part of the script
    // interface: 0 is front (negative Z), 5 is bottom (negative Y). Reordering them would put
    // textures on the wrong sides in existing scripts.
    static const uint32_t kSceneEnvFaces[] = {Scene::kFaceNegativeZ, Scene::kFacePositiveX, Scene::kFacePositiveZ,
                                              Scene::kFaceNegativeX, Scene::kFacePositiveY, Scene::kFaceNegativeY};
    Scene* scene = H::ReadScene(L, 1);
    if (!scene) return 0;
    // Narrowing comes before the range test, so 256 wraps to 0 and sets the front face, while 262
    // wraps to 6 and is ignored.
    const uint8_t face = uint8_t(H::ReadUnsigned(L, 2));
    if (face >= sizeof(kSceneEnvFaces) / sizeof(kSceneEnvFaces[0])) return 0;
    // Read only once the face is known to be valid, so the early returns above have no reference
    // to release.
    Resource* texture = SceneReadTexture(L, 3);
    // Null is passed on deliberately, since it clears the face; the background row skips its
    // setter in that case.
    scene->SetSkyBoxFaceMap(kSceneEnvFaces[face], texture);
    if (texture) texture->Release();
    return 0;
}

// Shared with the ocean's foam map row. Empty text answers null without asking for a resource. A
// non-null result carries a reference the caller must release after handing the texture on.
Resource* SceneReadTexture(lua_State* L, int index) {
    return *H::ReadText(L, index) ? H::GetModelResource(L, index, Resource::kTypeTexture) : nullptr;
}

// ---- Rows built from the templates ----

int scene_setBackgroundColor(lua_State* L) { return SceneEnvSetColor<&SceneEnvironment::iBackgroundColor>(L); }
// Each getter must name the same field as its setter; the compiler cannot notice a mismatch
// between two fields of the same type.
int scene_getBackgroundColor(lua_State* L) { return SceneEnvGetColor<&SceneEnvironment::iBackgroundColor>(L); }
int scene_setAmbientColor(lua_State* L) { return SceneEnvSetColor<&SceneEnvironment::iAmbientColor>(L); }
int scene_getAmbientColor(lua_State* L) { return SceneEnvGetColor<&SceneEnvironment::iAmbientColor>(L); }
int scene_setShadowAmbientColor(lua_State* L) { return SceneEnvSetColor<&SceneEnvironment::iShadowAmbientColor>(L); }
int scene_getShadowAmbientColor(lua_State* L) { return SceneEnvGetColor<&SceneEnvironment::iShadowAmbientColor>(L); }
int scene_setFogColor(lua_State* L) { return SceneEnvSetColor<&SceneEnvironment::iFogColor>(L); }
int scene_getFogColor(lua_State* L) { return SceneEnvGetColor<&SceneEnvironment::iFogColor>(L); }
// No clamping here: a negative density is stored and read back unchanged.
int scene_setFogDensity(lua_State* L) { return SceneEnvSetFloat<&SceneEnvironment::fFogDensity>(L); }
int scene_getFogDensity(lua_State* L) { return SceneEnvGetFloat<&SceneEnvironment::fFogDensity>(L); }
// The setter is a method and the getter reads the array behind it, so the two names must be kept
// matched by hand.
int scene_setColorLevels(lua_State* L) { return SceneEnvSetComponents<&SceneEnvironment::SetLevels>(L); }
int scene_getColorLevels(lua_State* L) { return SceneEnvGetComponents<&SceneEnvironment::afLevels>(L); }
int scene_setColorSaturation(lua_State* L) { return SceneEnvSetComponents<&SceneEnvironment::SetSaturation>(L); }
int scene_getColorSaturation(lua_State* L) { return SceneEnvGetComponents<&SceneEnvironment::afSaturation>(L); }
int scene_setMonochromeFilter(lua_State* L) { return SceneEnvSetComponents<&SceneEnvironment::SetMonochrome>(L); }
int scene_getMonochromeFilter(lua_State* L) { return SceneEnvGetComponents<&SceneEnvironment::afMonochrome>(L); }
// Contrast has a single value, so it uses the one-float template. The getter reads the stored
// field, so a script may read back the clamped value and not the one it passed.
int scene_setColorContrast(lua_State* L) { return SceneEnvSetClamped<&SceneEnvironment::SetContrastMaster>(L); }
int scene_getColorContrast(lua_State* L) { return SceneEnvGetFloat<&SceneEnvironment::fContrast>(L); }
// What scripts call bloom intensity is the bloom exposure in the environment.
int scene_setBloomIntensity(lua_State* L) { return SceneEnvSetClamped<&SceneEnvironment::SetBloomExposure>(L); }
int scene_getBloomIntensity(lua_State* L) { return SceneEnvGetFloat<&SceneEnvironment::fBloomExposure>(L); }
int scene_setBloomThreshold(lua_State* L) { return SceneEnvSetClamped<&SceneEnvironment::SetBloomThreshold>(L); }
int scene_getBloomThreshold(lua_State* L) { return SceneEnvGetFloat<&SceneEnvironment::fBloomThreshold>(L); }
int scene_setBloomColoring(lua_State* L) { return SceneEnvSetClamped<&SceneEnvironment::SetBloomColoring>(L); }
int scene_getBloomColoring(lua_State* L) { return SceneEnvGetFloat<&SceneEnvironment::fBloomColoring>(L); }
int scene_setBloomMotionBlurFactor(lua_State* L) {
    return SceneEnvSetClamped<&SceneEnvironment::SetBloomMotionBlur>(L);
}
int scene_getBloomMotionBlurFactor(lua_State* L) { return SceneEnvGetFloat<&SceneEnvironment::fBloomMotionBlur>(L); }
int scene_setPerPixelLightingMinScreenSize(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fPerPixelLightingMinScreenSize>(L);
}
int scene_getPerPixelLightingMinScreenSize(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fPerPixelLightingMinScreenSize>(L);
}
int scene_setNormalMappingMinScreenSize(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fNormalMappingMinScreenSize>(L);
}
int scene_getNormalMappingMinScreenSize(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fNormalMappingMinScreenSize>(L);
}
// The minimum and fade sizes are separate fields; setting one neither adjusts nor checks the
// other.
int scene_setNormalMappingFadeScreenSize(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fNormalMappingFadeScreenSize>(L);
}
int scene_getNormalMappingFadeScreenSize(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fNormalMappingFadeScreenSize>(L);
}
int scene_setSpecularLightingMinScreenSize(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fSpecularLightingMinScreenSize>(L);
}
int scene_getSpecularLightingMinScreenSize(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fSpecularLightingMinScreenSize>(L);
}
int scene_setSpecularLightingFadeScreenSize(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fSpecularLightingFadeScreenSize>(L);
}
int scene_getSpecularLightingFadeScreenSize(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fSpecularLightingFadeScreenSize>(L);
}
int scene_setDynamicShadowsFadeDistance(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fDynamicShadowsFadeDistance>(L);
}
int scene_getDynamicShadowsFadeDistance(lua_State* L) {
    // The true argument selects FLT_MAX for a failed scene; without it the answer would be 0,
    // which a script would take as shadows fading at no distance.
    return SceneEnvGetFloat<&SceneEnvironment::fDynamicShadowsFadeDistance, true>(L);
}
int scene_setDynamicShadowsMaxDistance(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fDynamicShadowsMaxDistance>(L);
}
int scene_getDynamicShadowsMaxDistance(lua_State* L) {
    // Needs the same flag as the fade distance, so that both limits agree when the scene lookup
    // fails.
    return SceneEnvGetFloat<&SceneEnvironment::fDynamicShadowsMaxDistance, true>(L);
}

}  // namespace EngineCore
}  // namespace Tarvex
