// The "pixelmap" package: scripts lock a pixel map, set and read pixels, draw
// with a pen and a fill (a colour or a brush) and unlock it so the changes
// reach its texture. Every row but getResourceHandle reads the map's handle
// (kind 15) as argument 1; a handle that does not resolve changes nothing and
// gives the row's failure result. The map itself clips, checks the lock and
// checks names; this package only converts script values.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_PixelMap.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

GFXPixelMap* PixelMapOf(lua_State* L) {
    return static_cast<GFXPixelMap*>(H::LookUpHandle(L, 1, AIStack::kHandlePixelMap));
}

// Not above 0 (NaN included) gives 0; otherwise truncated, low 16 bits kept.
inline uint16_t PixelMapCoordinate(double value) {
    if (!(value > 0.0)) return 0;
    // Below 2^32 the unsigned 32-bit truncation has the same low bits, for one test.
    if (value < 4294967296.0) return uint16_t(uint32_t(value));
    return uint16_t(uint64_t(H::ToSaturatedInt64(value)));
}
inline uint16_t PixelMapCoordinate(lua_State* L, int index) { return PixelMapCoordinate(H::ReadNumber(L, index)); }

String PixelMapName(lua_State* L, int index) { return String(H::ReadText(L, index)); }

// The brush named by argument 2; null when the map or the brush is none.
const GFXPixelMap::Brush* PixelMapBrush(lua_State* L) {
    GFXPixelMap* map = PixelMapOf(L);
    return map ? map->GetBrush(PixelMapName(L, 2)) : nullptr;
}

int pixelmap_getWidth(lua_State* L) {
    GFXPixelMap* map = PixelMapOf(L);
    return map ? H::PushNumber(L, map->GetWidth()) : H::PushNils(L, 1);
}

int pixelmap_getHeight(lua_State* L) {
    GFXPixelMap* map = PixelMapOf(L);
    return map ? H::PushNumber(L, map->GetHeight()) : H::PushNils(L, 1);
}

int pixelmap_lock(lua_State* L) {
    GFXPixelMap* map = PixelMapOf(L);
    return H::PushBoolean(L, map && map->Lock());
}

int pixelmap_unlock(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L)) map->Unlock();
    return 0;
}

// pixelmap.setPixel in full, for the calls the usual path leaves: every
// argument through the slots found once. The map writes nothing outside
// itself or while unlocked.
__attribute__((noinline)) int PixelMapSetPixelInFull(lua_State* L) {
    const ScriptStackSlots::Span slots(L);
    if (auto* map = static_cast<GFXPixelMap*>(H::LookUpHandle(slots, L, 1, AIStack::kHandlePixelMap))) {
        const uint16_t x = PixelMapCoordinate(H::ReadNumber(slots, L, 2));
        const uint16_t y = PixelMapCoordinate(H::ReadNumber(slots, L, 3));
        map->SetPixel(x, y, H::ReadByteColor(slots, L, 4));
    }
    return 0;
}

int pixelmap_setPixel(lua_State* L) {
#if defined(__SSE2__)
    // Scripts call this once per pixel, nearly always with a live handle,
    // coordinates above -1 and below 2^31 and components the processor's
    // 32-bit truncation takes: that path is read off the calling state's own slots
    // with one test of the top and makes no call, so it needs no frame. The
    // six numbers are truncated two by two, which gives -2^31 for anything
    // that is not a number in that range (every tagged slot is a NaN); a
    // negative coordinate or a -2^31 component sends the call to the full
    // row, which answers alike wherever this path answers.
    const uintptr_t first = ScriptStackSlots::Span(L).FindFirstSlots(7);
    if (first) {
        const auto* slots = reinterpret_cast<const double*>(first);
        const __m128i xy = _mm_cvttpd_epi32(_mm_loadu_pd(slots + 1));
        const __m128i rgba = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_loadu_pd(slots + 3)),
                                                _mm_cvttpd_epi32(_mm_loadu_pd(slots + 5)));
        // Sign bits: x, y (lanes 0 and 1) and a component at -2^31 (any lane).
        const __m128i refused = _mm_or_si128(xy, _mm_cmpeq_epi32(rgba, _mm_set1_epi32(INT32_MIN)));
        GFXPixelMap* map = _mm_movemask_ps(_mm_castsi128_ps(refused)) == 0
                               ? static_cast<GFXPixelMap*>(H::PeekHandleOfBits(
                                     L, ScriptStackSlots::Span::BitsAt(first), AIStack::kHandlePixelMap))
                               : nullptr;
        if (map) {
            // The low byte of each component, in memory order: red first.
            const __m128i bytes = _mm_and_si128(rgba, _mm_set1_epi32(0xFF));
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
            const uint32_t pixel = uint32_t(_mm_cvtsi128_si32(packed));
            map->SetPixel(uint16_t(_mm_cvtsi128_si32(xy)), uint16_t(_mm_extract_epi16(xy, 2)),
                          GFXPixelMap::FromMemory(pixel));
            return 0;
        }
    }
#endif
    return PixelMapSetPixelInFull(L);
}

int pixelmap_getPixel(lua_State* L) {
    GFXPixelMap* map = PixelMapOf(L);
    if (!map) return H::PushNils(L, 4);
    // 0, 0, 0, 0 outside the map or without pixels, as the map answers.
    const GFXColor color = map->GetPixel(PixelMapCoordinate(L, 2), PixelMapCoordinate(L, 3));
    H::PushNumber(L, color.GetRed());
    H::PushNumber(L, color.GetGreen());
    H::PushNumber(L, color.GetBlue());
    return 3 + H::PushNumber(L, color.GetAlpha());
}

int pixelmap_createBrushFromTexture(lua_State* L) {
    GFXPixelMap* map = PixelMapOf(L);
    const char* texture = H::ReadText(L, 3);
    return H::PushBoolean(L, map && *texture && map->CreateBrushFromTexture(PixelMapName(L, 2), String(texture)));
}

int pixelmap_createBrushFromRectangle(lua_State* L) {
    GFXPixelMap* map = PixelMapOf(L);
    return H::PushBoolean(
        L, map && map->CreateBrushFromRectangle(PixelMapName(L, 2), PixelMapCoordinate(L, 3), PixelMapCoordinate(L, 4),
                                                PixelMapCoordinate(L, 5), PixelMapCoordinate(L, 6)));
}

int pixelmap_destroyBrush(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L)) map->DestroyBrush(PixelMapName(L, 2));
    return 0;
}

int pixelmap_getBrushCount(lua_State* L) {
    GFXPixelMap* map = PixelMapOf(L);
    return H::PushNumber(L, map ? map->GetBrushCount() : 0);
}

int pixelmap_getBrushOrigin(lua_State* L) {
    const GFXPixelMap::Brush* brush = PixelMapBrush(L);
    if (!brush) return H::PushNils(L, 2);
    H::PushNumber(L, brush->iOriginX);
    return 1 + H::PushNumber(L, brush->iOriginY);
}

int pixelmap_setBrushOrigin(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L))
        map->SetBrushOrigin(PixelMapName(L, 2), PixelMapCoordinate(L, 3), PixelMapCoordinate(L, 4));
    return 0;
}

int pixelmap_getBrushWidth(lua_State* L) {
    const GFXPixelMap::Brush* brush = PixelMapBrush(L);
    return brush ? H::PushNumber(L, brush->iWidth) : H::PushNils(L, 1);
}

int pixelmap_getBrushHeight(lua_State* L) {
    const GFXPixelMap::Brush* brush = PixelMapBrush(L);
    return brush ? H::PushNumber(L, brush->iHeight) : H::PushNils(L, 1);
}

int pixelmap_setPenColor(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L)) map->oPenColor = H::ReadByteColor(L, 2);
    return 0;
}

int pixelmap_setPenBrush(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L)) H::ReadTextInto(L, 2, map->sPenBrushName);
    return 0;
}

int pixelmap_setPenMode(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L)) map->iPenMode = H::ReadByte(L, 2);
    return 0;
}

int pixelmap_setFillColor(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L)) map->oFillColor = H::ReadByteColor(L, 2);
    return 0;
}

int pixelmap_setFillBrush(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L)) H::ReadTextInto(L, 2, map->sFillBrushName);
    return 0;
}

int pixelmap_setFillMode(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L)) map->iFillMode = H::ReadByte(L, 2);
    return 0;
}

int pixelmap_setBlendMode(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L)) map->iBlendMode = H::ReadByte(L, 2);
    return 0;
}

int pixelmap_drawPoint(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L)) map->DrawPoint(PixelMapCoordinate(L, 2), PixelMapCoordinate(L, 3));
    return 0;
}

int pixelmap_drawLine(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L))
        map->DrawLine(PixelMapCoordinate(L, 2), PixelMapCoordinate(L, 3), PixelMapCoordinate(L, 4),
                      PixelMapCoordinate(L, 5));
    return 0;
}

int pixelmap_drawRectangle(lua_State* L) {
    if (GFXPixelMap* map = PixelMapOf(L))
        map->DrawRectangle(PixelMapCoordinate(L, 2), PixelMapCoordinate(L, 3), PixelMapCoordinate(L, 4),
                           PixelMapCoordinate(L, 5));
    return 0;
}

int pixelmap_saveToTexture(lua_State* L) {
    GFXPixelMap* map = PixelMapOf(L);
    return H::PushBoolean(L, map && map->SaveToTexture(PixelMapName(L, 2), 0, 0));
}

int pixelmap_getResourceHandle(lua_State* L) {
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

}  // namespace

const ScriptAPIFunction AIScriptAPI_PixelMap::aTheFunctions[] = {
    {"getWidth", &pixelmap_getWidth, "nWidth", "hPixelMap", "", 0},
    {"getHeight", &pixelmap_getHeight, "nHeight", "hPixelMap", "", 0},
    {"lock", &pixelmap_lock, "bOK", "hPixelMap", "", 0},
    {"unlock", &pixelmap_unlock, "", "hPixelMap", "", 0},
    {"setPixel", &pixelmap_setPixel, "", "hPixelMap, x, y, r, g, b, a", "", 0},
    {"getPixel", &pixelmap_getPixel, "r, g, b, a", "hPixelMap, x, y", "", 0},
    {"createBrushFromTexture", &pixelmap_createBrushFromTexture, "bOK", "hPixelMap, sBrush, sTexture", "", 0},
    {"createBrushFromRectangle", &pixelmap_createBrushFromRectangle, "bOK", "hPixelMap, sBrush, x1, y1, x2, y2", "", 0},
    {"destroyBrush", &pixelmap_destroyBrush, "", "hPixelMap, sBrush", "", 0},
    {"getBrushCount", &pixelmap_getBrushCount, "nCount", "hPixelMap", "", 0},
    {"getBrushOrigin", &pixelmap_getBrushOrigin, "x, y", "hPixelMap, sBrush", "", 0},
    {"setBrushOrigin", &pixelmap_setBrushOrigin, "", "hPixelMap, sBrush, x, y", "", 0},
    {"getBrushWidth", &pixelmap_getBrushWidth, "nWidth", "hPixelMap, sBrush", "", 0},
    {"getBrushHeight", &pixelmap_getBrushHeight, "nHeight", "hPixelMap, sBrush", "", 0},
    {"setPenColor", &pixelmap_setPenColor, "", "hPixelMap, r, g, b, a", "", 0},
    {"setPenBrush", &pixelmap_setPenBrush, "", "hPixelMap, sBrush", "", 0},
    {"setPenMode", &pixelmap_setPenMode, "", "hPixelMap, kPenMode", "", 0},
    {"setFillColor", &pixelmap_setFillColor, "", "hPixelMap, r, g, b, a", "", 0},
    {"setFillBrush", &pixelmap_setFillBrush, "", "hPixelMap, r, g, b, a", "", 0},
    {"setFillMode", &pixelmap_setFillMode, "", "hPixelMap, kFillMode", "", 0},
    {"setBlendMode", &pixelmap_setBlendMode, "", "hPixelMap, kBlendMode", "", 0},
    {"drawPoint", &pixelmap_drawPoint, "", "hPixelMap, x, y", "", 0},
    {"drawLine", &pixelmap_drawLine, "", "hPixelMap, x1, y1, x2, y2", "", 0},
    {"drawRectangle", &pixelmap_drawRectangle, "", "hPixelMap, x1, y1, x2, y2", "", 0},
    {"saveToTexture", &pixelmap_saveToTexture, "bOK", "hPixelMap, sName", "", 0},
    {"getResourceHandle", &pixelmap_getResourceHandle, "hPixelMap", "sName", "", 0},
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
