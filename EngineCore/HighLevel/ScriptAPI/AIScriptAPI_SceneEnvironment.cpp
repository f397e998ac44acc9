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
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using SceneEnvHelpers = ScriptAPIHelpers;

// Reads the scene handle from argument 1 and gives the settings held by that scene, or null when
// the handle yields no scene. Every template row below goes through here, so each one has to test
// the pointer before it touches a field.
inline SceneEnvironment* SceneEnvRead(lua_State* L) {
    Scene* scene = SceneEnvHelpers::ReadScene(L, 1);
    return scene ? &scene->GetEnvironment() : nullptr;
}

// ---- Row templates over one setting ----

template <uint32_t SceneEnvironment::*Field>
int SceneEnvSetColor(lua_State* L) {
    // Replaces the whole packed 32-bit colour, not single channels. The false flag matches the one
    // the getter passes to PushColor, so a colour is read and pushed in the same form; change both
    // together.
    if (SceneEnvironment* env = SceneEnvRead(L)) env->*Field = SceneEnvHelpers::ReadColor(L, 2, false).GetValue();
    return 0;
}

// The field is a template argument, so each row is bound to its setting at compile time, and a
// member that is not a uint32_t is refused by the compiler.
template <uint32_t SceneEnvironment::*Field>
int SceneEnvGetColor(lua_State* L) {
    SceneEnvironment* env = SceneEnvRead(L);
    // A failed scene still answers three numbers, so a script that assigns r, g and b in one
    // statement gets zeros instead of nil.
    if (!env) return SceneEnvHelpers::PushZeros(L, 3);
    return SceneEnvHelpers::PushColor(L, GFXColor(env->*Field), false);
}

// Stored unclamped.
template <float SceneEnvironment::*Field>
int SceneEnvSetFloat(lua_State* L) {
    // The value argument is read only once the scene is known; with a failed scene nothing is
    // stored and the script gets no result.
    if (SceneEnvironment* env = SceneEnvRead(L)) env->*Field = SceneEnvHelpers::ReadFloat(L, 2);
    return 0;
}

// The shadow distances answer the largest float for a failed scene, so that
// a script comparing against them keeps every shadow.
template <float SceneEnvironment::*Field, bool kLargestWhenFailed = false>
int SceneEnvGetFloat(lua_State* L) {
    SceneEnvironment* env = SceneEnvRead(L);
    // With FLT_MAX, a script test such as 50 < maxDistance holds for a failed scene; with the 0
    // that the other rows answer, it would fail.
    return SceneEnvHelpers::PushNumber(L, env ? env->*Field : (kLargestWhenFailed ? FLT_MAX : 0.0f));
}

// Takes a setter instead of a field, so the limits stay in SceneEnvironment. The matching getter
// reads the stored field, so a script that sets a value and reads it back can get a different
// number from the one it passed.
template <void (SceneEnvironment::*Setter)(float)>
int SceneEnvSetClamped(lua_State* L) {
    if (SceneEnvironment* env = SceneEnvRead(L)) (env->*Setter)(SceneEnvHelpers::ReadFloat(L, 2));
    return 0;
}

// Levels, saturation and monochrome filter: r, g, b and a master factor, the
// master set first.
template <void (SceneEnvironment::*Setter)(SceneEnvironment::Component, float)>
int SceneEnvSetComponents(lua_State* L) {
    SceneEnvironment* env = SceneEnvRead(L);
    // Arguments are read by absolute index, so writing the master first does not disturb their
    // order. A call with 1, 0.5, 0.25, 2 after the scene sets master 2, then red 1, green 0.5 and
    // blue 0.25.
    if (!env) return 0;
    (env->*Setter)(SceneEnvironment::kMaster, SceneEnvHelpers::ReadFloat(L, 5));
    (env->*Setter)(SceneEnvironment::kRed, SceneEnvHelpers::ReadFloat(L, 2));
    (env->*Setter)(SceneEnvironment::kGreen, SceneEnvHelpers::ReadFloat(L, 3));
    (env->*Setter)(SceneEnvironment::kBlue, SceneEnvHelpers::ReadFloat(L, 4));
    return 0;
}

// The Component enumerators index the array, so the array must be laid out by that enum, whatever
// order it uses. The script sees red, green, blue, master, the same order the setter takes.
template <float (SceneEnvironment::*Values)[4]>
int SceneEnvGetComponents(lua_State* L) {
    SceneEnvironment* env = SceneEnvRead(L);
    if (!env) return SceneEnvHelpers::PushZeros(L, 4);
    const float* values = env->*Values;
    SceneEnvHelpers::PushVector(L, values[SceneEnvironment::kRed], values[SceneEnvironment::kGreen],
                                values[SceneEnvironment::kBlue]);
    // The colour values are pushed in their own statement first, so the master lands last on the
    // stack. The sum is the result count Lua needs: 3 plus 1 is 4, as in the failed case above.
    return 3 + SceneEnvHelpers::PushNumber(L, values[SceneEnvironment::kMaster]);
}

}  // namespace

// ---- Background and sky box ----

// A missing texture keeps the current one; "" removes it.
int AIScriptAPI_Scene_setBackgroundTexture(lua_State* L) {
    Scene* scene = SceneEnvHelpers::ReadScene(L, 1);
    if (!scene) return 0;
    // Tested before the lookup because AIScriptAPI_Scene_GetTexture answers null both for "" and
    // for a texture it cannot get. Without this test the two cases could not be told apart, and a
    // script could not remove the background.
    if (!*SceneEnvHelpers::ReadText(L, 2)) {
        scene->SetBackgroundTexture(nullptr);
        return 0;
    }
    if (Resource* texture = AIScriptAPI_Scene_GetTexture(L, 2)) {
        // The scene is given the texture before this function drops the factory's reference;
        // releasing first could free the texture while it is still being handed over.
        scene->SetBackgroundTexture(texture);
        texture->Release();
    }
    return 0;
}

// U comes from argument 2 and V from argument 3. Both are read by index, so the order in which the
// compiler evaluates the constructor's arguments does not matter.
int AIScriptAPI_Scene_setBackgroundTextureUVOffset(lua_State* L) {
    if (Scene* scene = SceneEnvHelpers::ReadScene(L, 1))
        scene->SetBackgroundTextureUVOffset(
            Vector2(SceneEnvHelpers::ReadFloat(L, 2), SceneEnvHelpers::ReadFloat(L, 3)));
    return 0;
}

// The scale is handed to the scene as read, so zero and negative values are not filtered here.
int AIScriptAPI_Scene_setBackgroundTextureUVScale(lua_State* L) {
    if (Scene* scene = SceneEnvHelpers::ReadScene(L, 1))
        scene->SetBackgroundTextureUVScale(Vector2(SceneEnvHelpers::ReadFloat(L, 2), SceneEnvHelpers::ReadFloat(L, 3)));
    return 0;
}

// Any byte is stored: the renderer treats unknown modes as repeat.
int AIScriptAPI_Scene_setBackgroundTextureAddressingMode(lua_State* L) {
    if (Scene* scene = SceneEnvHelpers::ReadScene(L, 1)) {
        // The two directions are set separately, U from argument 2 and V from argument 3, so a
        // background can use a different mode along each axis.
        scene->SetBackgroundTextureWrapU(SceneEnvHelpers::ReadByte(L, 2));
        scene->SetBackgroundTextureWrapV(SceneEnvHelpers::ReadByte(L, 3));
    }
    return 0;
}

// The sky box colour belongs to the Scene itself, not to SceneEnvironment, so this row and its
// getter are written out instead of using the colour templates.
int AIScriptAPI_Scene_setSkyBoxColor(lua_State* L) {
    if (Scene* scene = SceneEnvHelpers::ReadScene(L, 1))
        scene->SetSkyBoxColor(SceneEnvHelpers::ReadColor(L, 2, false).GetValue());
    return 0;
}

int AIScriptAPI_Scene_getSkyBoxColor(lua_State* L) {
    Scene* scene = SceneEnvHelpers::ReadScene(L, 1);
    if (!scene) return SceneEnvHelpers::PushZeros(L, 3);
    return SceneEnvHelpers::PushColor(L, GFXColor(scene->GetSkyBoxColor()), false);
}

// Script faces (front, right, back, left, top, bottom) on the scene's axes;
// the low byte of the face picks, anything past bottom changes nothing. A
// missing texture clears the face.
int AIScriptAPI_Scene_setSkyBoxFaceMap(lua_State* L) {
    // The position in this table is the face number scripts pass: 0 (front) gives negative Z, 2
    // (back) positive Z, 4 (top) positive Y. Reordering the entries would change what existing
    // scripts draw on each side.
    static const uint32_t kSceneEnvFaces[] = {Scene::kFaceNegativeZ, Scene::kFacePositiveX, Scene::kFacePositiveZ,
                                              Scene::kFaceNegativeX, Scene::kFacePositiveY, Scene::kFaceNegativeY};
    Scene* scene = SceneEnvHelpers::ReadScene(L, 1);
    if (!scene) return 0;
    // The cut to a byte comes before the range check, so 6 is ignored but 258 becomes 2 and sets
    // the back face.
    const uint8_t face = uint8_t(SceneEnvHelpers::ReadUnsigned(L, 2));
    if (face >= sizeof(kSceneEnvFaces) / sizeof(kSceneEnvFaces[0])) return 0;
    // Looked up only after the face has passed the check, so the early returns hold no reference.
    // Unlike the background row, null is passed on, so both "" and a failed lookup clear the face.
    Resource* texture = AIScriptAPI_Scene_GetTexture(L, 3);
    scene->SetSkyBoxFaceMap(kSceneEnvFaces[face], texture);
    if (texture) texture->Release();
    return 0;
}

// Turns the script's name into a full name relative to the calling model, then asks the factory
// for a texture of that name. The result carries a reference, which both callers release after
// handing the texture to the scene.
Resource* AIScriptAPI_Scene_GetTexture(lua_State* L, int index) {
    const char* name = SceneEnvHelpers::ReadText(L, index);
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    // Covers an empty name, no kernel and no factory in one place, before any name is built, so
    // callers only have to handle null.
    if (!*name || !factory) return nullptr;
    String fullName;
    SceneEnvHelpers::MakeModelRelativeName(name, fullName);
    return factory->GetResource(Resource::kTypeTexture, fullName);
}

// ---- Rows built from the templates ----

int AIScriptAPI_Scene_setBackgroundColor(lua_State* L) {
    // These rows give each template instance a plain function name. A setter and its getter must
    // name the same member, or a script would read back a different setting.
    return SceneEnvSetColor<&SceneEnvironment::iBackgroundColor>(L);
}
int AIScriptAPI_Scene_getBackgroundColor(lua_State* L) {
    return SceneEnvGetColor<&SceneEnvironment::iBackgroundColor>(L);
}
int AIScriptAPI_Scene_setAmbientColor(lua_State* L) { return SceneEnvSetColor<&SceneEnvironment::iAmbientColor>(L); }
int AIScriptAPI_Scene_getAmbientColor(lua_State* L) { return SceneEnvGetColor<&SceneEnvironment::iAmbientColor>(L); }
int AIScriptAPI_Scene_setShadowAmbientColor(lua_State* L) {
    return SceneEnvSetColor<&SceneEnvironment::iShadowAmbientColor>(L);
}
int AIScriptAPI_Scene_getShadowAmbientColor(lua_State* L) {
    return SceneEnvGetColor<&SceneEnvironment::iShadowAmbientColor>(L);
}
int AIScriptAPI_Scene_setFogColor(lua_State* L) { return SceneEnvSetColor<&SceneEnvironment::iFogColor>(L); }
int AIScriptAPI_Scene_getFogColor(lua_State* L) { return SceneEnvGetColor<&SceneEnvironment::iFogColor>(L); }
// Density takes the unclamped path, so a negative or very large number reaches the field
// unchanged.
int AIScriptAPI_Scene_setFogDensity(lua_State* L) { return SceneEnvSetFloat<&SceneEnvironment::fFogDensity>(L); }
int AIScriptAPI_Scene_getFogDensity(lua_State* L) { return SceneEnvGetFloat<&SceneEnvironment::fFogDensity>(L); }
// The setter goes through SetLevels one component at a time, while the getter reads the afLevels
// array directly; saturation and the monochrome filter are paired the same way.
int AIScriptAPI_Scene_setColorLevels(lua_State* L) { return SceneEnvSetComponents<&SceneEnvironment::SetLevels>(L); }
int AIScriptAPI_Scene_getColorLevels(lua_State* L) { return SceneEnvGetComponents<&SceneEnvironment::afLevels>(L); }
int AIScriptAPI_Scene_setColorSaturation(lua_State* L) {
    return SceneEnvSetComponents<&SceneEnvironment::SetSaturation>(L);
}
int AIScriptAPI_Scene_getColorSaturation(lua_State* L) {
    return SceneEnvGetComponents<&SceneEnvironment::afSaturation>(L);
}
int AIScriptAPI_Scene_setMonochromeFilter(lua_State* L) {
    return SceneEnvSetComponents<&SceneEnvironment::SetMonochrome>(L);
}
int AIScriptAPI_Scene_getMonochromeFilter(lua_State* L) {
    return SceneEnvGetComponents<&SceneEnvironment::afMonochrome>(L);
}
// Contrast is a single number for scripts, unlike the four-part levels and saturation, so it uses
// the one-value templates.
int AIScriptAPI_Scene_setColorContrast(lua_State* L) {
    return SceneEnvSetClamped<&SceneEnvironment::SetContrastMaster>(L);
}
int AIScriptAPI_Scene_getColorContrast(lua_State* L) { return SceneEnvGetFloat<&SceneEnvironment::fContrast>(L); }
// What scripts call bloom intensity is the environment's bloom exposure; look for that name when
// following the value further.
int AIScriptAPI_Scene_setBloomIntensity(lua_State* L) {
    return SceneEnvSetClamped<&SceneEnvironment::SetBloomExposure>(L);
}
int AIScriptAPI_Scene_getBloomIntensity(lua_State* L) { return SceneEnvGetFloat<&SceneEnvironment::fBloomExposure>(L); }
int AIScriptAPI_Scene_setBloomThreshold(lua_State* L) {
    return SceneEnvSetClamped<&SceneEnvironment::SetBloomThreshold>(L);
}
int AIScriptAPI_Scene_getBloomThreshold(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fBloomThreshold>(L);
}
int AIScriptAPI_Scene_setBloomColoring(lua_State* L) {
    return SceneEnvSetClamped<&SceneEnvironment::SetBloomColoring>(L);
}
int AIScriptAPI_Scene_getBloomColoring(lua_State* L) { return SceneEnvGetFloat<&SceneEnvironment::fBloomColoring>(L); }
int AIScriptAPI_Scene_setBloomMotionBlurFactor(lua_State* L) {
    return SceneEnvSetClamped<&SceneEnvironment::SetBloomMotionBlur>(L);
}
int AIScriptAPI_Scene_getBloomMotionBlurFactor(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fBloomMotionBlur>(L);
}
// The screen-size thresholds are written straight to their fields, with no limits applied.
int AIScriptAPI_Scene_setPerPixelLightingMinScreenSize(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fPerPixelLightingMinScreenSize>(L);
}
int AIScriptAPI_Scene_getPerPixelLightingMinScreenSize(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fPerPixelLightingMinScreenSize>(L);
}
int AIScriptAPI_Scene_setNormalMappingMinScreenSize(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fNormalMappingMinScreenSize>(L);
}
int AIScriptAPI_Scene_getNormalMappingMinScreenSize(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fNormalMappingMinScreenSize>(L);
}
// The fade size and the minimum size are separate fields: setting one neither checks nor adjusts
// the other, so keeping them consistent is up to the script. The specular pair works the same way.
int AIScriptAPI_Scene_setNormalMappingFadeScreenSize(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fNormalMappingFadeScreenSize>(L);
}
int AIScriptAPI_Scene_getNormalMappingFadeScreenSize(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fNormalMappingFadeScreenSize>(L);
}
int AIScriptAPI_Scene_setSpecularLightingMinScreenSize(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fSpecularLightingMinScreenSize>(L);
}
int AIScriptAPI_Scene_getSpecularLightingMinScreenSize(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fSpecularLightingMinScreenSize>(L);
}
int AIScriptAPI_Scene_setSpecularLightingFadeScreenSize(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fSpecularLightingFadeScreenSize>(L);
}
int AIScriptAPI_Scene_getSpecularLightingFadeScreenSize(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fSpecularLightingFadeScreenSize>(L);
}
int AIScriptAPI_Scene_setDynamicShadowsFadeDistance(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fDynamicShadowsFadeDistance>(L);
}
// The true argument selects the FLT_MAX answer for a failed scene; only the two shadow distance
// getters pass it.
int AIScriptAPI_Scene_getDynamicShadowsFadeDistance(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fDynamicShadowsFadeDistance, true>(L);
}
// Stored without comparing it to the fade distance, so the two can be set in either order.
int AIScriptAPI_Scene_setDynamicShadowsMaxDistance(lua_State* L) {
    return SceneEnvSetFloat<&SceneEnvironment::fDynamicShadowsMaxDistance>(L);
}
int AIScriptAPI_Scene_getDynamicShadowsMaxDistance(lua_State* L) {
    return SceneEnvGetFloat<&SceneEnvironment::fDynamicShadowsMaxDistance, true>(L);
}

}  // namespace EngineCore
}  // namespace Tarvex
