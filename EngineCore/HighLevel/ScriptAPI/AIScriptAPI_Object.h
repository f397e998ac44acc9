// AIScriptAPI_Object: the script package "object".
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive; the transform rows are
// defined in AIScriptAPI_Object_Transform.cpp. One static instance,
// oAIScriptAPI_Object, lives for the whole run of the program.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

struct lua_State;

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_Object : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "object"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Object oAIScriptAPI_Object;

// The transform rows (AIScriptAPI_Object_Transform.cpp).
int object_getTranslation(lua_State* L);
int object_getRotation(lua_State* L);
int object_getScale(lua_State* L);
int object_getDirection(lua_State* L);
int object_getXAxis(lua_State* L);
int object_getYAxis(lua_State* L);
int object_getZAxis(lua_State* L);
int object_resetTranslation(lua_State* L);
int object_matchTranslation(lua_State* L);
int object_setTranslation(lua_State* L);
int object_translate(lua_State* L);
int object_translateTo(lua_State* L);
int object_resetRotation(lua_State* L);
int object_matchRotation(lua_State* L);
int object_setRotation(lua_State* L);
int object_setRotationYPR(lua_State* L);
int object_rotate(lua_State* L);
// Replaces object.rotate and object.translate of the state's "object" table
// by Lua functions that call the engine through LuaJIT's FFI (which compiled
// code calls directly) and fall back on the C functions; only for a state
// whose compiler is on. False when it could not.
bool object_InstallPlacementByFFI(lua_State* L);
int object_rotateYPR(lua_State* L);
int object_rotateTo(lua_State* L);
int object_rotateToYPR(lua_State* L);
int object_rotateAround(lua_State* L);
int object_lookAt(lua_State* L);
int object_lookAtWithUp(lua_State* L);
int object_setUniformScale(lua_State* L);
int object_setScale(lua_State* L);
int object_transformVector(lua_State* L);
int object_transformPoint(lua_State* L);
int object_interpolateTranslation(lua_State* L);
int object_interpolateRotation(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
