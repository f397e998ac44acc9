// AIScriptAPI_PixelMap: the script package "pixelmap".
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. A pixel map handle (kind 15)
// holds a reference on its map until the handler ends, so a map let go by
// everything else during the handler stays readable through it. One static
// instance, oAIScriptAPI_PixelMap, lives for the whole run of the program;
// its functions run on the main thread, inside a game's AI call.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

struct lua_State;

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_PixelMap : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "pixelmap"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_PixelMap oAIScriptAPI_PixelMap;

int AIScriptAPI_PixelMap_getWidth(lua_State* L);
int AIScriptAPI_PixelMap_getHeight(lua_State* L);
int AIScriptAPI_PixelMap_lock(lua_State* L);
int AIScriptAPI_PixelMap_unlock(lua_State* L);
int AIScriptAPI_PixelMap_setPixel(lua_State* L);
int AIScriptAPI_PixelMap_getPixel(lua_State* L);
int AIScriptAPI_PixelMap_createBrushFromTexture(lua_State* L);
int AIScriptAPI_PixelMap_createBrushFromRectangle(lua_State* L);
int AIScriptAPI_PixelMap_destroyBrush(lua_State* L);
int AIScriptAPI_PixelMap_getBrushCount(lua_State* L);
int AIScriptAPI_PixelMap_getBrushOrigin(lua_State* L);
int AIScriptAPI_PixelMap_setBrushOrigin(lua_State* L);
int AIScriptAPI_PixelMap_getBrushWidth(lua_State* L);
int AIScriptAPI_PixelMap_getBrushHeight(lua_State* L);
int AIScriptAPI_PixelMap_setPenColor(lua_State* L);
int AIScriptAPI_PixelMap_setPenBrush(lua_State* L);
int AIScriptAPI_PixelMap_setPenMode(lua_State* L);
int AIScriptAPI_PixelMap_setFillColor(lua_State* L);
int AIScriptAPI_PixelMap_setFillBrush(lua_State* L);
int AIScriptAPI_PixelMap_setFillMode(lua_State* L);
int AIScriptAPI_PixelMap_setBlendMode(lua_State* L);
int AIScriptAPI_PixelMap_drawPoint(lua_State* L);
int AIScriptAPI_PixelMap_drawLine(lua_State* L);
int AIScriptAPI_PixelMap_drawRectangle(lua_State* L);
int AIScriptAPI_PixelMap_saveToTexture(lua_State* L);
int AIScriptAPI_PixelMap_getResourceHandle(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
