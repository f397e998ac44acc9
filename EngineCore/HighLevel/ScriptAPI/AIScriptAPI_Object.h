// AIScriptAPI_Object: the script package "object".
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. One static instance,
// oAIScriptAPI_Object, lives for the whole run of the program.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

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

private:
    // The transform rows, in AIScriptAPI_ObjectTransform.cpp.
    static int GetTranslation(lua_State* L);
    static int GetRotation(lua_State* L);
    static int GetScale(lua_State* L);
    static int GetDirection(lua_State* L);
    static int GetXAxis(lua_State* L);
    static int GetYAxis(lua_State* L);
    static int GetZAxis(lua_State* L);
    static int ResetTranslation(lua_State* L);
    static int MatchTranslation(lua_State* L);
    static int SetTranslation(lua_State* L);
    static int Translate(lua_State* L);
    static int TranslateTo(lua_State* L);
    static int ResetRotation(lua_State* L);
    static int MatchRotation(lua_State* L);
    static int SetRotation(lua_State* L);
    static int SetRotationYPR(lua_State* L);
    static int Rotate(lua_State* L);
    static int RotateYPR(lua_State* L);
    static int RotateTo(lua_State* L);
    static int RotateToYPR(lua_State* L);
    static int RotateAround(lua_State* L);
    static int LookAt(lua_State* L);
    static int LookAtWithUp(lua_State* L);
    static int SetUniformScale(lua_State* L);
    static int SetScale(lua_State* L);
    static int TransformVector(lua_State* L);
    static int TransformPoint(lua_State* L);
    static int InterpolateTranslation(lua_State* L);
    static int InterpolateRotation(lua_State* L);
};

extern AIScriptAPI_Object oAIScriptAPI_Object;

}  // namespace EngineCore
}  // namespace Tarvex
