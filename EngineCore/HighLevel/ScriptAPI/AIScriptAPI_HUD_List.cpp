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

// The cell column of argument 3, or false with a warning naming the row
// `function` (its __func__) when it lies at or past max(column count, 256).
bool HUDListCellColumn(lua_State* L, const HUDElement* e, const char* function, uint32_t& column) {
    column = H::ReadUnsigned(L, 3);
    const uint32_t columns = e->aListColumns.GetCount();
    const uint32_t limit = columns > kHUDListGrowableColumns ? columns : kHUDListGrowableColumns;
    if (column < limit) return true;
    H::WarnF(function, "column %u is too far past the list's %u columns", column, columns);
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
    if (e && H::CheckFinite(function, {value}, H::kWasRefused)) (e->*Set)(value * 0.01f);
    return 0;
}

// Four channels 0..255 from argument 2 on, each the low byte of its int32.
template <void (HUDElement::*Set)(GFXColor)>
int HUDListSetColor(lua_State* L) {
    HUDElement* e = HUDList(L);
    if (e) (e->*Set)(H::ReadByteColor(L, 2));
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

int hud_getListItemCount(lua_State* L) {
    const HUDElement* e = HUDList(L);
    return H::PushNumber(L, e ? e->aListItems.GetCount() : 0);
}

int hud_addListItem(lua_State* L) {
    HUDElement* e = HUDList(L);
    const uint32_t row = e ? e->ListAddItem(String(H::ReadText(L, 2)), nullptr) : HUDElement::kInvalidRow;
    return row == HUDElement::kInvalidRow ? H::PushNils(L, 1) : H::PushNumber(L, row);
}

int hud_removeListItemAt(lua_State* L) {
    if (HUDElement* e = HUDList(L)) e->ListRemoveItemAt(H::ReadUnsigned(L, 2));
    return 0;
}

int hud_selectListItemAt(lua_State* L) {
    if (HUDElement* e = HUDList(L)) e->ListSelectItemAt(H::ReadUnsigned(L, 2), H::ReadBoolean(L, 3));
    return 0;
}

int hud_removeListAllItems(lua_State* L) {
    if (HUDElement* e = HUDList(L)) e->ListRemoveAllItems();
    return 0;
}

int hud_selectListAllItems(lua_State* L) {
    if (HUDElement* e = HUDList(L)) e->ListSelectAllItems(H::ReadBoolean(L, 2));
    return 0;
}

int hud_getListItemTextAt(lua_State* L) {
    const HUDElement* e = HUDList(L);
    const HUDElement::ListItem* item = e ? HUDListItem(L, e) : nullptr;
    const uint32_t column = item ? H::ReadUnsigned(L, 3) : 0;
    return item && column < item->aTexts.GetCount() ? H::PushString(L, item->aTexts[column]) : H::PushEmptyText(L);
}

int hud_getListItemIconAt(lua_State* L) {
    const HUDElement* e = HUDList(L);
    const HUDElement::ListItem* item = e ? HUDListItem(L, e) : nullptr;
    const uint32_t column = item ? H::ReadUnsigned(L, 3) : 0;
    const GFXTexture* icon = item && column < item->aIcons.GetCount() ? item->aIcons[column] : nullptr;
    return icon ? H::PushString(L, icon->GetName()) : H::PushEmptyText(L);
}

int hud_setListItemTextAt(lua_State* L) {
    HUDElement* e = HUDList(L);
    uint32_t column = 0;
    if (e && HUDListCellColumn(L, e, __func__, column))
        e->ListSetItemTextAt(H::ReadUnsigned(L, 2), column, String(H::ReadText(L, 4)));
    return 0;
}

int hud_setListItemIconAt(lua_State* L) {
    HUDElement* e = HUDList(L);
    uint32_t column = 0;
    if (e && HUDListCellColumn(L, e, __func__, column)) {
        const uint32_t row = H::ReadUnsigned(L, 2);
        // Unlike the list's images, an empty name is looked up (and refused).
        H::SetResourceOf<GFXTexture>(L, 4, Resource::kTypeTexture,
                                     [&](GFXTexture* icon) { e->ListSetItemIconAt(row, column, icon); });
    }
    return 0;
}

// ---- Layout, colours and images ----

int hud_setListItemsHeight(lua_State* L) { return HUDListSetPercent<&HUDElement::ListSetItemsHeight>(L, __func__); }
int hud_setListTextLeftMargin(lua_State* L) {
    return HUDListSetPercent<&HUDElement::ListSetTextLeftMargin>(L, __func__);
}
int hud_setListTextRightMargin(lua_State* L) {
    return HUDListSetPercent<&HUDElement::ListSetTextRightMargin>(L, __func__);
}
int hud_setListTextHeight(lua_State* L) { return HUDListSetPercent<&HUDElement::ListSetTextHeight>(L, __func__); }
int hud_setListTextLetterSpacing(lua_State* L) {
    return HUDListSetPercent<&HUDElement::ListSetTextLetterSpacing>(L, __func__);
}
int hud_setListTextLineSpacing(lua_State* L) {
    return HUDListSetPercent<&HUDElement::ListSetTextLineSpacing>(L, __func__);
}
int hud_setListIconsHeight(lua_State* L) { return HUDListSetPercent<&HUDElement::ListSetIconsHeight>(L, __func__); }
int hud_setListVerticalScrollBarWidth(lua_State* L) {
    return HUDListSetPercent<&HUDElement::ListSetVScrollBarWidth>(L, __func__);
}
int hud_setListVerticalScrollBarArrowHeight(lua_State* L) {
    return HUDListSetPercent<&HUDElement::ListSetVScrollBarArrowsHeight>(L, __func__);
}

int hud_setListItemsBackgroundColor(lua_State* L) {
    HUDElement* e = HUDList(L);
    if (e) {
        const GFXColor color = H::ReadByteColor(L, 2);
        e->ListSetItemsBackgroundColorOdd(color);
        e->ListSetItemsBackgroundColorEven(color);
    }
    return H::PushBoolean(L, e != nullptr);
}

int hud_setListItemsBackgroundColorOdd(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetItemsBackgroundColorOdd>(L);
}
int hud_setListItemsBackgroundColorEven(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetItemsBackgroundColorEven>(L);
}
int hud_setListItemsBackgroundColorSelected(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetItemsBackgroundColorSelected>(L);
}
int hud_setListItemsForegroundColorSelected(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetItemsForegroundColorSelected>(L);
}
int hud_setListScrollBarBackgroundColor(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetScrollBarBackgroundColor>(L);
}
int hud_setListScrollBarForegroundColor(lua_State* L) {
    return HUDListSetColor<&HUDElement::ListSetScrollBarForegroundColor>(L);
}
int hud_setListScrollBarArrowColor(lua_State* L) { return HUDListSetColor<&HUDElement::ListSetScrollBarArrowColor>(L); }

int hud_setListItemsBackgroundImage(lua_State* L) {
    if (HUDElement* e = HUDList(L)) HUDListSetImage(L, 2, e, &HUDElement::ListSetItemsBackgroundImage);
    return 0;
}

int hud_setListItemsBackgroundImageSelected(lua_State* L) {
    if (HUDElement* e = HUDList(L)) HUDListSetImage(L, 2, e, &HUDElement::ListSetItemsBackgroundImageSelected);
    return 0;
}

int hud_setListScrollBarBackgroundImages(lua_State* L) {
    return HUDListSetImages(
        L, {&HUDElement::ListSetScrollBarBackgroundTopImage, &HUDElement::ListSetScrollBarBackgroundMiddleImage,
            &HUDElement::ListSetScrollBarBackgroundBottomImage});
}

int hud_setListScrollBarForegroundImages(lua_State* L) {
    return HUDListSetImages(
        L, {&HUDElement::ListSetScrollBarForegroundTopImage, &HUDElement::ListSetScrollBarForegroundMiddleImage,
            &HUDElement::ListSetScrollBarForegroundBottomImage});
}

int hud_setListScrollBarArrowImages(lua_State* L) {
    return HUDListSetImages(
        L, {&HUDElement::ListSetScrollBarArrowTopImage, &HUDElement::ListSetScrollBarArrowBottomImage});
}

int hud_setListTextFont(lua_State* L) {
    HUDElement* e = HUDList(L);
    return H::PushBoolean(
        L, e && H::SetResourceOf<GFXFont>(L, 2, Resource::kTypeFont, [&](GFXFont* font) { e->ListSetTextFont(font); }));
}

int hud_setListTextCase(lua_State* L) {
    if (HUDElement* e = HUDList(L)) e->ListSetTextCase(uint8_t(H::ReadUnsigned(L, 2)));
    return 0;
}

// ---- Columns ----

int hud_getListColumnCount(lua_State* L) {
    const HUDElement* e = HUDList(L);
    return H::PushNumber(L, e ? e->aListColumns.GetCount() : 0);
}

int hud_addListColumn(lua_State* L) {
    HUDElement* e = HUDList(L);
    // -1 (out of memory) pushes as 4294967295, like a component not found.
    return H::PushNumber(L, e ? uint32_t(e->ListAddColumn()) : kHUDListNone);
}

int hud_removeListColumnAt(lua_State* L) {
    // The list keeps its columns: there is no column removal.
    if (HUDList(L)) Log::Error(Log::kScripting, "TODO");
    return 0;
}

int hud_setListColumnTextAlignmentAt(lua_State* L) {
    if (HUDElement* e = HUDList(L)) {
        const uint32_t column = H::ReadUnsigned(L, 2);
        e->ListSetColumnTextHorizontalAlignmentAt(column, uint8_t(H::ReadUnsigned(L, 3)));
        e->ListSetColumnTextVerticalAlignmentAt(column, uint8_t(H::ReadUnsigned(L, 4)));
    }
    return 0;
}

int hud_setListColumnWidthAt(lua_State* L) {
    HUDElement* e = HUDList(L);
    if (!e) return 0;
    const uint32_t column = H::ReadUnsigned(L, 2);
    const float width = H::ReadFloat(L, 3);
    // A NaN width would reach every cell's layout and hit test.
    if (H::CheckFinite(__func__, {width}, H::kWasRefused)) e->ListSetColumnWidth(column, width * 0.01f);
    return 0;
}

// ---- Selection and scrolling ----

int hud_enableListSelection(lua_State* L) { return HUDListEnable<&HUDElement::ListEnableSelection>(L); }
int hud_enableListSingleSelection(lua_State* L) { return HUDListEnable<&HUDElement::ListEnableSingleSelection>(L); }
int hud_enableListSingleSelectionToggling(lua_State* L) {
    return HUDListEnable<&HUDElement::ListEnableSingleSelectionToggling>(L);
}
int hud_enableListSmoothScrolling(lua_State* L) { return HUDListEnable<&HUDElement::ListEnableSmoothScrolling>(L); }
int hud_enableListMouseWheelHandling(lua_State* L) { return HUDListEnable<&HUDElement::ListEnableMouseScrollWheel>(L); }

int hud_getListSelectedItemCount(lua_State* L) {
    const HUDElement* e = HUDList(L);
    return H::PushNumber(L, e ? e->ListGetSelectedItemCount() : 0);
}

int hud_getListSelectedItemAt(lua_State* L) {
    const HUDElement* e = HUDList(L);
    // Fewer selected items: -1, pushed as 4294967295.
    return H::PushNumber(L, e ? uint32_t(e->ListGetSelectedItemAt(H::ReadUnsigned(L, 2))) : 0);
}

int hud_getListVerticalScrollPos(lua_State* L) {
    const HUDElement* e = HUDList(L);
    const float range = e ? e->ListGetVScrollRange() : 0.0f;
    return H::PushNumber(L, std::fabs(range) < 0.000001f ? 0.0f : e->ListGetVScrollPos() / range * 100.0f);
}

int hud_setListVerticalScrollPos(lua_State* L) {
    // The list clamps the position to 0..range (a NaN gives 0).
    if (HUDElement* e = HUDList(L)) e->ListSetVScrollPos(H::ReadFloat(L, 2) * e->ListGetVScrollRange() * 0.01f);
    return 0;
}

int hud_setListOnSelectionChangedAction(lua_State* L) {
    // An action that does not resolve (nil included) clears it.
    if (HUDElement* e = HUDList(L)) e->ListSetOnSelectionChangedAction(HUDHandles::ReadAction(L, 2));
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
