// The "light" package: a light object's type, its dynamic and active flags and
// its colour. An object without the light bit fails like a failed handle.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Light.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

ObjectLightAttributes* Light(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    // The type is a set of bits, so the light bit is tested with a mask and an object that carries
    // other bits too still passes. The attributes come back writable although the object is const
    // here, which lets setActive and setColor change them through this same helper.
    return object && (object->GetType() & Object::kTypeLight) ? object->GetLightAttributes() : nullptr;
}

int light_getType(lua_State* L) {
    const ObjectLightAttributes* light = Light(L);
    if (!light) return H::PushNils(L, 1);
    // The raw type number goes out, for scripts to compare with kTypePoint and kTypeDirectional;
    // nil marks a failure.
    return H::PushNumber(L, double(uint32_t(light->GetType())));
}

int light_isDynamic(lua_State* L) {
    const ObjectLightAttributes* light = Light(L);
    // The && reduces the masked bits to true or false, so the flag's place in the word does not
    // matter. A failed handle also gives false.
    return H::PushBoolean(L, light && (light->iFlags & ObjectLightAttributes::kFlagDynamic));
}

int light_isActive(lua_State* L) {
    const ObjectLightAttributes* light = Light(L);
    return H::PushBoolean(L, light && (light->iFlags & ObjectLightAttributes::kFlagActive));
}

int light_setActive(lua_State* L) {
    if (ObjectLightAttributes* light = Light(L)) {
        if (H::ReadBoolean(L, 2))
            light->iFlags |= ObjectLightAttributes::kFlagActive;
        else
            light->iFlags &= ~uint32_t(ObjectLightAttributes::kFlagActive);
    }
    return 0;
}

int light_setColor(lua_State* L) {
    // The last argument is the same false that getColor passes; change the two together, so that a
    // colour is read back in the form it was written.
    if (ObjectLightAttributes* light = Light(L)) light->oColor = H::ReadColor(L, 2, false);
    return 0;
}

int light_getColor(lua_State* L) {
    const ObjectLightAttributes* light = Light(L);
    // Three values are pushed even on failure, so a script that unpacks r, g, b gets numbers, but
    // it cannot tell a failure from a black light.
    if (!light) return H::PushZeros(L, 3);
    return H::PushColor(L, light->oColor, false);
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Light::aTheFunctions[] = {
    {"getType", &light_getType, "kType", "hObject", "", 0},
    {"isDynamic", &light_isDynamic, "bYes", "hObject", "", 0},
    {"isActive", &light_isActive, "bYes", "hObject", "", 0},
    {"setActive", &light_setActive, "", "hObject, bActive", "", 0},
    {"setColor", &light_setColor, "", "hObject, nRed, nGreen, nBlue", "", 0},
    {"getColor", &light_getColor, "r, g, b", "hObject", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// getType returns the engine's number unchanged, so these values must stay equal to the light
// types it can return.
const ScriptAPIConstant AIScriptAPI_Light::aTheConstants[] = {
    {"kTypePoint", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kTypeDirectional", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Light::GetFunctionsCount() const {
    // Six functions and the end row give 7 - 1 = 6.
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Light::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Light oAIScriptAPI_Light;

}  // namespace EngineCore
}  // namespace Tarvex
