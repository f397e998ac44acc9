// The "hud" package's rows of the list component: items and their cells,
// columns, layout, colours and images, selection and scrolling. Each
// resolves its component (argument 1) first; when it does not resolve the
// row changes nothing and pushes its neutral value (0, "", nil, false,
// 4294967295 for addListColumn, or nothing). Kinds are not checked: on
// another kind the setters write list settings only a list draws.
//
// Item and column indices are clamped to 0..4294967295 and compared
// unsigned; an index out of range is never an error. A cell column far past
// the list's columns is refused (see HUDListCellColumn) so that one call
// cannot grow an item by millions of cells.
#include <cmath>
#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;
using HUDHandles = ScriptAPIHUDHandles;

// Cells may grow up to this column even on a list with fewer columns.
constexpr uint32_t kHUDListGrowableColumns = 256;
constexpr uint32_t kHUDListNone = 0xFFFFFFFFu;

inline HUDElement* HUDList(lua_State* L) { return HUDHandles::ReadComponent(L, 1); }

// The cell column of argument 3, or false with a warning when it lies at or
// past max(column count, 256).
bool HUDListCellColumn(lua_State* L, const HUDElement* e, const char* function, uint32_t& column) {
    column = H::ReadUnsigned(L, 3);
    const uint32_t columns = e->aListColumns.GetCount();
    const uint32_t limit = columns > kHUDListGrowableColumns ? columns : kHUDListGrowableColumns;
    if (column < limit) return true;
    Log::WarningF(Log::kScripting, "hud.%s : column %u is too far past the list's %u columns", function, column,
                  columns);
    return false;
}

// The item of argument 2, or null when out of range.
const HUDElement::ListItem* HUDListItem(lua_State* L, const HUDElement* e) {
    const uint32_t row = H::ReadUnsigned(L, 2);
    return row < e->aListItems.GetCount() ? &e->aListItems[row] : nullptr;
}

// A percent of the list's height or width, stored times 0.01 without a clamp;
// a value that is not finite is refused with a warning.
template <void (HUDElement::*Set)(float)>
int HUDListSetPercent(lua_State* L, const char* function) {
    HUDElement* e = HUDList(L);
    const float value = e ? H::ReadFloat(L, 2) : 0.0f;
    if (e && AIScriptAPI_HUD::CheckFinite(function, {value})) (e->*Set)(value * 0.01f);
    return 0;
}

// Four channels 0..255 from argument 2 on, each the low byte of its int32.
template <void (HUDElement::*Set)(GFXColor)>
int HUDListSetColor(lua_State* L) {
    HUDElement* e = HUDList(L);
    if (e)
        (e->*Set)(GFXColor(H::ReadInt32LowByte(L, 2), H::ReadInt32LowByte(L, 3), H::ReadInt32LowByte(L, 4),
                           H::ReadInt32LowByte(L, 5)));
    return H::PushBoolean(L, e != nullptr);
}

// An empty name (nil included) clears the image; another is looked up and
// set when found. Whether the image was cleared or set.
bool HUDListSetImage(lua_State* L, int index, HUDElement* e, void (HUDElement::*set)(GFXTexture*)) {
    if (!*H::ReadText(L, index)) {
        (e->*set)(nullptr);
        return true;
    }
    return H::SetResourceOf<GFXTexture>(L, index, Resource::kTypeTexture, [&](GFXTexture* t) { (e->*set)(t); });
}

// Images from argument 2 on, in order; true when at least one was cleared or set.
int HUDListSetImages(lua_State* L, std::initializer_list<void (HUDElement::*)(GFXTexture*)> setters) {
    HUDElement* e = HUDList(L);
    if (!e) return H::PushFalse(L);
    bool any = false;
    int index = 2;
    for (auto set : setters) any = HUDListSetImage(L, index++, e, set) || any;
    return H::PushBoolean(L, any);
}

template <void (HUDElement::*Set)(bool)>
int HUDListEnable(lua_State* L) {
    if (HUDElement* e = HUDList(L)) (e->*Set)(H::ReadBoolean(L, 2));
    return 0;
}

}  // namespace

// ---- Items ----

int AIScriptAPI_HUD_getListItemCount(lua_State* L) {
    const HUDElement* e = HUDList(L);
    return H::PushNumber(L, e ? e->aListItems.GetCount() : 0);
}

int AIScriptAPI_HUD_addListItem(lua_State* L) {
    HUDElement* e = HUDList(L);
    const uint32_t row = e ? e->ListAddItem(String(H::ReadText(L, 2)), nullptr) : HUDElement::kInvalidRow;
    return row == HUDElement::kInvalidRow ? H::PushNils(L, 1) : H::PushNumber(L, row);
}

int AIScriptAPI_HUD_removeListItemAt(lua_State* L) {
    if (HUDElement* e = HUDList(L)) e->ListRemoveItemAt(H::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_HUD_selectListItemAt(lua_State* L) {
    if (HUDElement* e = HUDList(L)) e->ListSelectItemAt(H::ReadUnsigned(L, 2), H::ReadBoolean(L, 3));
    return 0;
}

int AIScriptAPI_HUD_removeListAllItems(lua_State* L) {
    if (HUDElement* e = HUDList(L)) e->ListRemoveAllItems();
    return 0;
}

int AIScriptAPI_HUD_selectListAllItems(lua_State* L) {
    if (HUDElement* e = HUDList(L)) e->ListSelectAllItems(H::ReadBoolean(L, 2));
    return 0;
}

int AIScriptAPI_HUD_getListItemTextAt(lua_State* L) {
    const HUDElement* e = HUDList(L);
    const HUDElement::ListItem* item = e ? HUDListItem(L, e) : nullptr;
    const uint32_t column = item ? H::ReadUnsigned(L, 3) : 0;
    return item && column < item->aTexts.GetCount() ? H::PushString(L, item->aTexts[column]) : H::PushEmptyText(L);
}

int AIScriptAPI_HUD_getListItemIconAt(lua_State* L) {
    const HUDElement* e = HUDList(L);
    const HUDElement::ListItem* item = e ? HUDListItem(L, e) : nullptr;
    const uint32_t column = item ? H::ReadUnsigned(L, 3) : 0;
    const GFXTexture* icon = item && column < item->aIcons.GetCount() ? item->aIcons[column] : nullptr;
    return icon ? H::PushString(L, icon->GetName()) : H::PushEmptyText(L);
}

int AIScriptAPI_HUD_setListItemTextAt(lua_State* L) {
    HUDElement* e = HUDList(L);
    uint32_t column = 0;
    if (e && HUDListCellColumn(L, e, "setListItemTextAt", column))
        e->ListSetItemTextAt(H::ReadUnsigned(L, 2), column, String(H::ReadText(L, 4)));
    return 0;
}

int AIScriptAPI_HUD_setListItemIconAt(lua_State* L) {
    HUDElement* e = HUDList(L);
    uint32_t column = 0;
    if (e && HUDListCellColumn(L, e, "setListItemIconAt", column)) {
        const uint32_t row = H::ReadUnsigned(L, 2);
        // Unlike the list's images, an empty name is looked up (and refused).
        H::SetResourceOf<GFXTexture>(L, 4, Resource::kTypeTexture,
                                     [&](GFXTexture* icon) { e->ListSetItemIconAt(row, column, icon); });
    }
    return 0;
}

// ---- Layout, colours and images ----

#define TVX_HUD_LIST_PERCENT_ROW(Row, Set) \
    int AIScriptAPI_HUD_##Row(lua_State* L) { return HUDListSetPercent<&HUDElement::Set>(L, #Row); }
TVX_HUD_LIST_PERCENT_ROW(setListItemsHeight, ListSetItemsHeight)
TVX_HUD_LIST_PERCENT_ROW(setListTextLeftMargin, ListSetTextLeftMargin)
TVX_HUD_LIST_PERCENT_ROW(setListTextRightMargin, ListSetTextRightMargin)
TVX_HUD_LIST_PERCENT_ROW(setListTextHeight, ListSetTextHeight)
TVX_HUD_LIST_PERCENT_ROW(setListTextLetterSpacing, ListSetTextLetterSpacing)
TVX_HUD_LIST_PERCENT_ROW(setListTextLineSpacing, ListSetTextLineSpacing)
TVX_HUD_LIST_PERCENT_ROW(setListIconsHeight, ListSetIconsHeight)
TVX_HUD_LIST_PERCENT_ROW(setListVerticalScrollBarWidth, ListSetVScrollBarWidth)
TVX_HUD_LIST_PERCENT_ROW(setListVerticalScrollBarArrowHeight, ListSetVScrollBarArrowsHeight)
#undef TVX_HUD_LIST_PERCENT_ROW

int AIScriptAPI_HUD_setListItemsBackgroundColor(lua_State* L) {
    HUDElement* e = HUDList(L);
    if (e) {
        const GFXColor color(H::ReadInt32LowByte(L, 2), H::ReadInt32LowByte(L, 3), H::ReadInt32LowByte(L, 4),
                             H::ReadInt32LowByte(L, 5));
        e->ListSetItemsBackgroundColorOdd(color);
        e->ListSetItemsBackgroundColorEven(color);
    }
    return H::PushBoolean(L, e != nullptr);
}

int AIScriptAPI_HUD_setListItemsBackgroundColorOdd(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetItemsBackgroundColorOdd>(L);
}
int AIScriptAPI_HUD_setListItemsBackgroundColorEven(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetItemsBackgroundColorEven>(L);
}
int AIScriptAPI_HUD_setListItemsBackgroundColorSelected(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetItemsBackgroundColorSelected>(L);
}
int AIScriptAPI_HUD_setListItemsForegroundColorSelected(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetItemsForegroundColorSelected>(L);
}
int AIScriptAPI_HUD_setListScrollBarBackgroundColor(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetScrollBarBackgroundColor>(L);
}
int AIScriptAPI_HUD_setListScrollBarForegroundColor(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetScrollBarForegroundColor>(L);
}
int AIScriptAPI_HUD_setListScrollBarArrowColor(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetScrollBarArrowColor>(L);
}

int AIScriptAPI_HUD_setListItemsBackgroundImage(lua_State* L) {
    if (HUDElement* e = HUDList(L)) HUDListSetImage(L, 2, e, &HUDElement::ListSetItemsBackgroundImage);
    return 0;
}

int AIScriptAPI_HUD_setListItemsBackgroundImageSelected(lua_State* L) {
    if (HUDElement* e = HUDList(L)) HUDListSetImage(L, 2, e, &HUDElement::ListSetItemsBackgroundImageSelected);
    return 0;
}

int AIScriptAPI_HUD_setListScrollBarBackgroundImages(lua_State* L) {
    return HUDListSetImages(L, {&HUDElement::ListSetScrollBarBackgroundTopImage,
                                &HUDElement::ListSetScrollBarBackgroundMiddleImage,
                                &HUDElement::ListSetScrollBarBackgroundBottomImage});
}

int AIScriptAPI_HUD_setListScrollBarForegroundImages(lua_State* L) {
    return HUDListSetImages(L, {&HUDElement::ListSetScrollBarForegroundTopImage,
                                &HUDElement::ListSetScrollBarForegroundMiddleImage,
                                &HUDElement::ListSetScrollBarForegroundBottomImage});
}

int AIScriptAPI_HUD_setListScrollBarArrowImages(lua_State* L) {
    return HUDListSetImages(L, {&HUDElement::ListSetScrollBarArrowTopImage, &HUDElement::ListSetScrollBarArrowBottomImage});
}

int AIScriptAPI_HUD_setListTextFont(lua_State* L) {
    HUDElement* e = HUDList(L);
    return H::PushBoolean(L, e && H::SetResourceOf<GFXFont>(L, 2, Resource::kTypeFont,
                                                            [&](GFXFont* font) { e->ListSetTextFont(font); }));
}

int AIScriptAPI_HUD_setListTextCase(lua_State* L) {
    if (HUDElement* e = HUDList(L)) e->ListSetTextCase(uint8_t(H::ReadUnsigned(L, 2)));
    return 0;
}

// ---- Columns ----

int AIScriptAPI_HUD_getListColumnCount(lua_State* L) {
    const HUDElement* e = HUDList(L);
    return H::PushNumber(L, e ? e->aListColumns.GetCount() : 0);
}

int AIScriptAPI_HUD_addListColumn(lua_State* L) {
    HUDElement* e = HUDList(L);
    // -1 (out of memory) pushes as 4294967295, like a component not found.
    return H::PushNumber(L, e ? uint32_t(e->ListAddColumn()) : kHUDListNone);
}

int AIScriptAPI_HUD_removeListColumnAt(lua_State* L) {
    // The list keeps its columns: there is no column removal.
    if (HUDList(L)) Log::Error(Log::kScripting, "TODO");
    return 0;
}

int AIScriptAPI_HUD_setListColumnTextAlignmentAt(lua_State* L) {
    if (HUDElement* e = HUDList(L)) {
        const uint32_t column = H::ReadUnsigned(L, 2);
        e->ListSetColumnTextHorizontalAlignmentAt(column, uint8_t(H::ReadUnsigned(L, 3)));
        e->ListSetColumnTextVerticalAlignmentAt(column, uint8_t(H::ReadUnsigned(L, 4)));
    }
    return 0;
}

int AIScriptAPI_HUD_setListColumnWidthAt(lua_State* L) {
    HUDElement* e = HUDList(L);
    if (!e) return 0;
    const uint32_t column = H::ReadUnsigned(L, 2);
    const float width = H::ReadFloat(L, 3);
    // A NaN width would reach every cell's layout and hit test.
    if (AIScriptAPI_HUD::CheckFinite("setListColumnWidthAt", {width})) e->ListSetColumnWidth(column, width * 0.01f);
    return 0;
}

// ---- Selection and scrolling ----

int AIScriptAPI_HUD_enableListSelection(lua_State* L) { return HUDListEnable<&HUDElement::ListEnableSelection>(L); }
int AIScriptAPI_HUD_enableListSingleSelection(lua_State* L) {
    return HUDListEnable<&HUDElement::ListEnableSingleSelection>(L);
}
int AIScriptAPI_HUD_enableListSingleSelectionToggling(lua_State* L) {
    return HUDListEnable<&HUDElement::ListEnableSingleSelectionToggling>(L);
}
int AIScriptAPI_HUD_enableListSmoothScrolling(lua_State* L) {
    return HUDListEnable<&HUDElement::ListEnableSmoothScrolling>(L);
}
int AIScriptAPI_HUD_enableListMouseWheelHandling(lua_State* L) {
    return HUDListEnable<&HUDElement::ListEnableMouseScrollWheel>(L);
}

int AIScriptAPI_HUD_getListSelectedItemCount(lua_State* L) {
    const HUDElement* e = HUDList(L);
    return H::PushNumber(L, e ? e->ListGetSelectedItemCount() : 0);
}

int AIScriptAPI_HUD_getListSelectedItemAt(lua_State* L) {
    const HUDElement* e = HUDList(L);
    // Fewer selected items: -1, pushed as 4294967295.
    return H::PushNumber(L, e ? uint32_t(e->ListGetSelectedItemAt(H::ReadUnsigned(L, 2))) : 0);
}

int AIScriptAPI_HUD_getListVerticalScrollPos(lua_State* L) {
    const HUDElement* e = HUDList(L);
    const float range = e ? e->ListGetVScrollRange() : 0.0f;
    return H::PushNumber(L, std::fabs(range) < 0.000001f ? 0.0f : e->ListGetVScrollPos() / range * 100.0f);
}

int AIScriptAPI_HUD_setListVerticalScrollPos(lua_State* L) {
    // The list clamps the position to 0..range (a NaN gives 0).
    if (HUDElement* e = HUDList(L)) e->ListSetVScrollPos(H::ReadFloat(L, 2) * e->ListGetVScrollRange() * 0.01f);
    return 0;
}

int AIScriptAPI_HUD_setListOnSelectionChangedAction(lua_State* L) {
    // An action that does not resolve (nil included) clears it.
    if (HUDElement* e = HUDList(L)) e->ListSetOnSelectionChangedAction(HUDHandles::ReadAction(L, 2));
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
