// The "pixelmap" package: scripts lock a pixel map, set and read pixels, draw
// with a pen and a fill (a colour or a brush) and unlock it so the changes
// reach its texture. Every row but getResourceHandle reads the map's handle
// (kind 15) as argument 1; a handle that does not resolve changes nothing and
// gives the row's failure result. The map itself clips, checks the lock and
// checks names; this package only converts script values.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_PixelMap.h"

#include <cstdint>

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

GFXPixelMap* ReadMap(lua_State* L) {
    return static_cast<GFXPixelMap*>(H::LookUpHandle(L, 1, AIStack::kHandlePixelMap));
}

// Not above 0 (NaN included) gives 0; otherwise truncated, low 16 bits kept.
inline uint16_t ReadCoordinate(lua_State* L, int index) {
    const double value = H::ReadNumber(L, index);
    if (!(value > 0.0)) return 0;
    // Below 2^32 the unsigned 32-bit truncation has the same low bits, for one test.
    if (value < 4294967296.0) return uint16_t(uint32_t(value));
    return uint16_t(uint64_t(H::ToSaturatedInt64(value)));
}

// Components by the hud package's byte rule (a signed 32-bit truncation's low byte).
inline GFXColor ReadColor(lua_State* L, int first) {
    return GFXColor(H::ReadInt32LowByte(L, first), H::ReadInt32LowByte(L, first + 1),
                    H::ReadInt32LowByte(L, first + 2), H::ReadInt32LowByte(L, first + 3));
}

String ReadName(lua_State* L, int index) { return String(H::ReadText(L, index)); }

// The brush named by argument 2; null when the map or the brush is none.
const GFXPixelMap::Brush* ReadBrush(lua_State* L) {
    GFXPixelMap* map = ReadMap(L);
    return map ? map->GetBrush(ReadName(L, 2)) : nullptr;
}

}  // namespace

int AIScriptAPI_PixelMap_getWidth(lua_State* L) {
    GFXPixelMap* map = ReadMap(L);
    return map ? H::PushNumber(L, map->GetWidth()) : H::PushNils(L, 1);
}

int AIScriptAPI_PixelMap_getHeight(lua_State* L) {
    GFXPixelMap* map = ReadMap(L);
    return map ? H::PushNumber(L, map->GetHeight()) : H::PushNils(L, 1);
}

int AIScriptAPI_PixelMap_lock(lua_State* L) {
    GFXPixelMap* map = ReadMap(L);
    return H::PushBoolean(L, map && map->Lock());
}

int AIScriptAPI_PixelMap_unlock(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) map->Unlock();
    return 0;
}

int AIScriptAPI_PixelMap_setPixel(lua_State* L) {
    // The map writes nothing outside itself or while unlocked.
    if (GFXPixelMap* map = ReadMap(L)) map->SetPixel(ReadCoordinate(L, 2), ReadCoordinate(L, 3), ReadColor(L, 4));
    return 0;
}

int AIScriptAPI_PixelMap_getPixel(lua_State* L) {
    GFXPixelMap* map = ReadMap(L);
    if (!map) return H::PushNils(L, 4);
    // 0, 0, 0, 0 outside the map or without pixels, as the map answers.
    const GFXColor color = map->GetPixel(ReadCoordinate(L, 2), ReadCoordinate(L, 3));
    H::PushNumber(L, color.GetRed());
    H::PushNumber(L, color.GetGreen());
    H::PushNumber(L, color.GetBlue());
    return 3 + H::PushNumber(L, color.GetAlpha());
}

int AIScriptAPI_PixelMap_createBrushFromTexture(lua_State* L) {
    GFXPixelMap* map = ReadMap(L);
    const char* texture = H::ReadText(L, 3);
    return H::PushBoolean(L, map && *texture && map->CreateBrushFromTexture(ReadName(L, 2), String(texture)));
}

int AIScriptAPI_PixelMap_createBrushFromRectangle(lua_State* L) {
    GFXPixelMap* map = ReadMap(L);
    return H::PushBoolean(L, map && map->CreateBrushFromRectangle(ReadName(L, 2), ReadCoordinate(L, 3),
                                                                  ReadCoordinate(L, 4), ReadCoordinate(L, 5),
                                                                  ReadCoordinate(L, 6)));
}

int AIScriptAPI_PixelMap_destroyBrush(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) map->DestroyBrush(ReadName(L, 2));
    return 0;
}

int AIScriptAPI_PixelMap_getBrushCount(lua_State* L) {
    GFXPixelMap* map = ReadMap(L);
    return H::PushNumber(L, map ? map->GetBrushCount() : 0);
}

int AIScriptAPI_PixelMap_getBrushOrigin(lua_State* L) {
    const GFXPixelMap::Brush* brush = ReadBrush(L);
    if (!brush) return H::PushNils(L, 2);
    H::PushNumber(L, brush->iOriginX);
    return 1 + H::PushNumber(L, brush->iOriginY);
}

int AIScriptAPI_PixelMap_setBrushOrigin(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) map->SetBrushOrigin(ReadName(L, 2), ReadCoordinate(L, 3), ReadCoordinate(L, 4));
    return 0;
}

int AIScriptAPI_PixelMap_getBrushWidth(lua_State* L) {
    const GFXPixelMap::Brush* brush = ReadBrush(L);
    return brush ? H::PushNumber(L, brush->iWidth) : H::PushNils(L, 1);
}

int AIScriptAPI_PixelMap_getBrushHeight(lua_State* L) {
    const GFXPixelMap::Brush* brush = ReadBrush(L);
    return brush ? H::PushNumber(L, brush->iHeight) : H::PushNils(L, 1);
}

int AIScriptAPI_PixelMap_setPenColor(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) map->oPenColor = ReadColor(L, 2);
    return 0;
}

int AIScriptAPI_PixelMap_setPenBrush(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) H::ReadTextInto(L, 2, map->sPenBrushName);
    return 0;
}

int AIScriptAPI_PixelMap_setPenMode(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) map->iPenMode = H::ReadByte(L, 2);
    return 0;
}

int AIScriptAPI_PixelMap_setFillColor(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) map->oFillColor = ReadColor(L, 2);
    return 0;
}

int AIScriptAPI_PixelMap_setFillBrush(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) H::ReadTextInto(L, 2, map->sFillBrushName);
    return 0;
}

int AIScriptAPI_PixelMap_setFillMode(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) map->iFillMode = H::ReadByte(L, 2);
    return 0;
}

int AIScriptAPI_PixelMap_setBlendMode(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) map->iBlendMode = H::ReadByte(L, 2);
    return 0;
}

int AIScriptAPI_PixelMap_drawPoint(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L)) map->DrawPoint(ReadCoordinate(L, 2), ReadCoordinate(L, 3));
    return 0;
}

int AIScriptAPI_PixelMap_drawLine(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L))
        map->DrawLine(ReadCoordinate(L, 2), ReadCoordinate(L, 3), ReadCoordinate(L, 4), ReadCoordinate(L, 5));
    return 0;
}

int AIScriptAPI_PixelMap_drawRectangle(lua_State* L) {
    if (GFXPixelMap* map = ReadMap(L))
        map->DrawRectangle(ReadCoordinate(L, 2), ReadCoordinate(L, 3), ReadCoordinate(L, 4), ReadCoordinate(L, 5));
    return 0;
}

int AIScriptAPI_PixelMap_saveToTexture(lua_State* L) {
    GFXPixelMap* map = ReadMap(L);
    return H::PushBoolean(L, map && map->SaveToTexture(ReadName(L, 2), 0, 0));
}

int AIScriptAPI_PixelMap_getResourceHandle(lua_State* L) {
    // Only a map the factory already holds: this row never loads one.
    ResourceFactory* factory = Resource::GetFactory();
    const String name(H::ReadText(L, 1));
    if (!factory || !factory->SearchResource(Resource::kTypePixelMap, name)) return H::PushNils(L, 1);
    Resource* resource = factory->GetResource(Resource::kTypePixelMap, name);
    GFXPixelMap* map = dynamic_cast<GFXPixelMap*>(resource);
    // The handle keeps its own reference to the end of the handler.
    const int pushed = map ? H::PushOwningHandle(L, AIStack::kHandlePixelMap, map, map) : H::PushNils(L, 1);
    if (resource) resource->Release();
    return pushed;
}

const ScriptAPIFunction AIScriptAPI_PixelMap::aTheFunctions[] = {
    {"getWidth", &AIScriptAPI_PixelMap_getWidth, "nWidth", "hPixelMap", "", 0},
    {"getHeight", &AIScriptAPI_PixelMap_getHeight, "nHeight", "hPixelMap", "", 0},
    {"lock", &AIScriptAPI_PixelMap_lock, "bOK", "hPixelMap", "", 0},
    {"unlock", &AIScriptAPI_PixelMap_unlock, "", "hPixelMap", "", 0},
    {"setPixel", &AIScriptAPI_PixelMap_setPixel, "", "hPixelMap, x, y, r, g, b, a", "", 0},
    {"getPixel", &AIScriptAPI_PixelMap_getPixel, "r, g, b, a", "hPixelMap, x, y", "", 0},
    {"createBrushFromTexture", &AIScriptAPI_PixelMap_createBrushFromTexture, "bOK", "hPixelMap, sBrush, sTexture", "", 0},
    {"createBrushFromRectangle", &AIScriptAPI_PixelMap_createBrushFromRectangle, "bOK", "hPixelMap, sBrush, x1, y1, x2, y2", "", 0},
    {"destroyBrush", &AIScriptAPI_PixelMap_destroyBrush, "", "hPixelMap, sBrush", "", 0},
    {"getBrushCount", &AIScriptAPI_PixelMap_getBrushCount, "nCount", "hPixelMap", "", 0},
    {"getBrushOrigin", &AIScriptAPI_PixelMap_getBrushOrigin, "x, y", "hPixelMap, sBrush", "", 0},
    {"setBrushOrigin", &AIScriptAPI_PixelMap_setBrushOrigin, "", "hPixelMap, sBrush, x, y", "", 0},
    {"getBrushWidth", &AIScriptAPI_PixelMap_getBrushWidth, "nWidth", "hPixelMap, sBrush", "", 0},
    {"getBrushHeight", &AIScriptAPI_PixelMap_getBrushHeight, "nHeight", "hPixelMap, sBrush", "", 0},
    {"setPenColor", &AIScriptAPI_PixelMap_setPenColor, "", "hPixelMap, r, g, b, a", "", 0},
    {"setPenBrush", &AIScriptAPI_PixelMap_setPenBrush, "", "hPixelMap, sBrush", "", 0},
    {"setPenMode", &AIScriptAPI_PixelMap_setPenMode, "", "hPixelMap, kPenMode", "", 0},
    {"setFillColor", &AIScriptAPI_PixelMap_setFillColor, "", "hPixelMap, r, g, b, a", "", 0},
    {"setFillBrush", &AIScriptAPI_PixelMap_setFillBrush, "", "hPixelMap, r, g, b, a", "", 0},
    {"setFillMode", &AIScriptAPI_PixelMap_setFillMode, "", "hPixelMap, kFillMode", "", 0},
    {"setBlendMode", &AIScriptAPI_PixelMap_setBlendMode, "", "hPixelMap, kBlendMode", "", 0},
    {"drawPoint", &AIScriptAPI_PixelMap_drawPoint, "", "hPixelMap, x, y", "", 0},
    {"drawLine", &AIScriptAPI_PixelMap_drawLine, "", "hPixelMap, x1, y1, x2, y2", "", 0},
    {"drawRectangle", &AIScriptAPI_PixelMap_drawRectangle, "", "hPixelMap, x1, y1, x2, y2", "", 0},
    {"saveToTexture", &AIScriptAPI_PixelMap_saveToTexture, "bOK", "hPixelMap, sName", "", 0},
    {"getResourceHandle", &AIScriptAPI_PixelMap_getResourceHandle, "hPixelMap", "sName", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_PixelMap::aTheConstants[] = {
    {"kPenModeNone", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kPenModeSolid", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kPenModeBrush", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kFillModeNone", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kFillModeSolid", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kFillModeBrush", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kBlendModeDecal", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kBlendModeReplace", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_PixelMap::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_PixelMap::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_PixelMap oAIScriptAPI_PixelMap;

}  // namespace EngineCore
}  // namespace Tarvex
