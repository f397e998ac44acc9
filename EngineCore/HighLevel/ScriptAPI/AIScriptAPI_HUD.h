// AIScriptAPI_HUD: the script package "hud": users' HUD trees and the
// components, actions and timers in them.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. The functions are defined
// by subject: trees, the cursor, focus and modal mode in AIScriptAPI_HUD_Trees.cpp,
// the properties every component shares in AIScriptAPI_HUD_Components.cpp, and
// actions, timers and action commands in AIScriptAPI_HUD_Actions.cpp, labels,
// edit boxes, check boxes and buttons in AIScriptAPI_HUD_Text.cpp, lists
// in AIScriptAPI_HUD_List.cpp, and movies, render and pixel maps, progress bars
// and sliders in AIScriptAPI_HUD_Media.cpp.
//
// Each function acts on one of three trees: the current user's (the game's
// default user), a given local user's (argument 1), or the tree of the
// component it is given. HUD handles name items by identifier
// (ScriptAPIHUDHandles), so an item destroyed during a handler reads as none.
// Positions, sizes, rotations, UV values, wave parameters and tick times that
// are not finite are refused with one warning and the old value is kept.
// One static instance, oAIScriptAPI_HUD, lives for the whole run of the
// program; its functions run on the main thread, inside a game's AI call.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

struct lua_State;

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_HUD : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "hud"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_HUD oAIScriptAPI_HUD;

// Trees, cursor, focus and modal mode (AIScriptAPI_HUD_Trees.cpp).
int hud_checkValidity(lua_State* L);
int hud_newTemplateInstance(lua_State* L);
int hud_destroyTemplateInstance(lua_State* L);
int hud_newComponent(lua_State* L);
int hud_destroyComponent(lua_State* L);
int hud_getComponentCount(lua_State* L);
int hud_getComponentAt(lua_State* L);
int hud_setDefaultFont(lua_State* L);
int hud_setDefaultTextShadowColor(lua_State* L);
int hud_getComponent(lua_State* L);
int hud_setSoundBank(lua_State* L);
int hud_setFocus(lua_State* L);
int hud_setCursorVisible(lua_State* L);
int hud_setCursorPosition(lua_State* L);
int hud_getCursorPosition(lua_State* L);
int hud_forceCursorShape(lua_State* L);
int hud_getUnderCursorComponent(lua_State* L);
int hud_getFocusedComponent(lua_State* L);
int hud_enterModalMode(lua_State* L);
int hud_leaveModalMode(lua_State* L);
int hud_getComponentAtPoint(lua_State* L);
int hud_setDefaultOnClickAction(lua_State* L);
int hud_setDefaultOnClickedAction(lua_State* L);
int hud_setDefaultOnKeyUpAction(lua_State* L);
int hud_setComponentPositionUnits(lua_State* L);
int hud_setComponentSizeUnits(lua_State* L);

// Properties every component shares (AIScriptAPI_HUD_Components.cpp).
int hud_getComponentType(lua_State* L);
int hud_getComponentZOrder(lua_State* L);
int hud_setComponentContainer(lua_State* L);
int hud_getComponentContainer(lua_State* L);
int hud_setComponentOrigin(lua_State* L);
int hud_setComponentOffscreenOutput(lua_State* L);
int hud_setComponentPosition(lua_State* L);
int hud_setComponentSize(lua_State* L);
int hud_setComponentRotation(lua_State* L);
int hud_setComponentOpacity(lua_State* L);
int hud_setComponentVisible(lua_State* L);
int hud_setComponentActive(lua_State* L);
int hud_setComponentBackgroundImage(lua_State* L);
int hud_setComponentBackgroundColor(lua_State* L);
int hud_setComponentForegroundColor(lua_State* L);
int hud_setComponentBorderColor(lua_State* L);
int hud_setComponentFillMode(lua_State* L);
int hud_setComponentBlendMode(lua_State* L);
int hud_setComponentShapeType(lua_State* L);
int hud_setComponentShapeRoundRectangleCornerRadius(lua_State* L);
int hud_setComponentOpacityWaveModifier(lua_State* L);
int hud_setComponentZOrder(lua_State* L);
int hud_setComponentAspectInvariant(lua_State* L);
int hud_setComponentIgnoredByMouse(lua_State* L);
int hud_addComponentEventHandler(lua_State* L);
int hud_getComponentScreenSpaceCenter(lua_State* L);
int hud_getComponentScreenSpaceBottomLeftCorner(lua_State* L);
int hud_getComponentScreenSpaceTopLeftCorner(lua_State* L);
int hud_getComponentScreenSpaceBottomRightCorner(lua_State* L);
int hud_getComponentScreenSpaceTopRightCorner(lua_State* L);
int hud_matchComponentScreenSpaceCenter(lua_State* L);
int hud_matchComponentScreenSpaceBottomLeftCorner(lua_State* L);
int hud_matchComponentScreenSpaceTopLeftCorner(lua_State* L);
int hud_matchComponentScreenSpaceBottomRightCorner(lua_State* L);
int hud_matchComponentScreenSpaceTopRightCorner(lua_State* L);
int hud_setComponentBackgroundImageUVOffset(lua_State* L);
int hud_setComponentBackgroundImageUVScale(lua_State* L);
int hud_setComponentBackgroundImageAddressingMode(lua_State* L);
int hud_isComponentVisible(lua_State* L);
int hud_isComponentActive(lua_State* L);
int hud_getComponentTag(lua_State* L);
// Text components (AIScriptAPI_HUD_Text.cpp).
int hud_setLabelText(lua_State* L);
int hud_setLabelTextHeight(lua_State* L);
int hud_setLabelTextLetterSpacing(lua_State* L);
int hud_setLabelTextLineSpacing(lua_State* L);
int hud_setLabelTextAlignment(lua_State* L);
int hud_setLabelTextCase(lua_State* L);
int hud_setLabelIcon(lua_State* L);
int hud_setLabelFont(lua_State* L);
int hud_enableLabelTextAntialiasing(lua_State* L);
int hud_setEditText(lua_State* L);
int hud_getEditText(lua_State* L);
int hud_setEditTextHeight(lua_State* L);
int hud_setEditTextLetterSpacing(lua_State* L);
int hud_setEditTextLineSpacing(lua_State* L);
int hud_setEditTextAlignment(lua_State* L);
int hud_setEditTextCase(lua_State* L);
int hud_setEditTextMaxLength(lua_State* L);
int hud_setEditFont(lua_State* L);
int hud_setEditOnChangedAction(lua_State* L);
int hud_setEditSecure(lua_State* L);
int hud_setCheckText(lua_State* L);
int hud_setCheckTextHeight(lua_State* L);
int hud_setCheckTextLetterSpacing(lua_State* L);
int hud_setCheckTextLineSpacing(lua_State* L);
int hud_setCheckTextAlignment(lua_State* L);
int hud_setCheckTextCase(lua_State* L);
int hud_setCheckIcons(lua_State* L);
int hud_setCheckFont(lua_State* L);
int hud_setCheckOnCheckedAction(lua_State* L);
int hud_setCheckOnUncheckedAction(lua_State* L);
int hud_getCheckState(lua_State* L);
int hud_setCheckState(lua_State* L);
int hud_setButtonText(lua_State* L);
int hud_setButtonTextHeight(lua_State* L);
int hud_setButtonTextLetterSpacing(lua_State* L);
int hud_setButtonTextLineSpacing(lua_State* L);
int hud_setButtonTextAlignment(lua_State* L);
int hud_setButtonTextCase(lua_State* L);
int hud_setButtonFont(lua_State* L);
int hud_setButtonOnClickAction(lua_State* L);
int hud_setButtonOnClickedAction(lua_State* L);

// List components (AIScriptAPI_HUD_List.cpp).
int hud_getListItemCount(lua_State* L);
int hud_addListItem(lua_State* L);
int hud_removeListItemAt(lua_State* L);
int hud_selectListItemAt(lua_State* L);
int hud_removeListAllItems(lua_State* L);
int hud_selectListAllItems(lua_State* L);
int hud_getListItemTextAt(lua_State* L);
int hud_getListItemIconAt(lua_State* L);
int hud_setListItemTextAt(lua_State* L);
int hud_setListItemIconAt(lua_State* L);
int hud_setListItemsHeight(lua_State* L);
int hud_setListItemsBackgroundImage(lua_State* L);
int hud_setListItemsBackgroundColor(lua_State* L);
int hud_setListItemsBackgroundColorOdd(lua_State* L);
int hud_setListItemsBackgroundColorEven(lua_State* L);
int hud_setListItemsBackgroundImageSelected(lua_State* L);
int hud_setListItemsBackgroundColorSelected(lua_State* L);
int hud_setListItemsForegroundColorSelected(lua_State* L);
int hud_setListTextLeftMargin(lua_State* L);
int hud_setListTextRightMargin(lua_State* L);
int hud_setListTextHeight(lua_State* L);
int hud_setListTextLetterSpacing(lua_State* L);
int hud_setListTextLineSpacing(lua_State* L);
int hud_setListTextFont(lua_State* L);
int hud_setListTextCase(lua_State* L);
int hud_setListIconsHeight(lua_State* L);
int hud_getListColumnCount(lua_State* L);
int hud_addListColumn(lua_State* L);
int hud_removeListColumnAt(lua_State* L);
int hud_setListColumnTextAlignmentAt(lua_State* L);
int hud_setListColumnWidthAt(lua_State* L);
int hud_enableListSelection(lua_State* L);
int hud_enableListSingleSelection(lua_State* L);
int hud_enableListSingleSelectionToggling(lua_State* L);
int hud_enableListSmoothScrolling(lua_State* L);
int hud_enableListMouseWheelHandling(lua_State* L);
int hud_getListSelectedItemCount(lua_State* L);
int hud_getListSelectedItemAt(lua_State* L);
int hud_getListVerticalScrollPos(lua_State* L);
int hud_setListVerticalScrollPos(lua_State* L);
int hud_setListVerticalScrollBarWidth(lua_State* L);
int hud_setListVerticalScrollBarArrowHeight(lua_State* L);
int hud_setListScrollBarBackgroundColor(lua_State* L);
int hud_setListScrollBarForegroundColor(lua_State* L);
int hud_setListScrollBarArrowColor(lua_State* L);
int hud_setListScrollBarBackgroundImages(lua_State* L);
int hud_setListScrollBarForegroundImages(lua_State* L);
int hud_setListScrollBarArrowImages(lua_State* L);
int hud_setListOnSelectionChangedAction(lua_State* L);

// Movies, render and pixel maps, progress bars and sliders (AIScriptAPI_HUD_Media.cpp).
int hud_setMovieClip(lua_State* L);
int hud_setMovieExternalClip(lua_State* L);
int hud_setMovieOnStopAction(lua_State* L);
int hud_getMovieBufferingProgress(lua_State* L);
int hud_getMoviePlaybackProgress(lua_State* L);
int hud_getMoviePlaybackCursor(lua_State* L);
int hud_setMovieTransparentColor(lua_State* L);
int hud_playMovie(lua_State* L);
int hud_pauseMovie(lua_State* L);
int hud_stopMovie(lua_State* L);
int hud_setRenderMap(lua_State* L);
int hud_setPixelMap(lua_State* L);
int hud_getPixelMap(lua_State* L);
int hud_setProgressValue(lua_State* L);
int hud_setProgressType(lua_State* L);
int hud_setSliderType(lua_State* L);
int hud_setSliderRange(lua_State* L);
int hud_getSliderRange(lua_State* L);
int hud_setSliderValue(lua_State* L);
int hud_getSliderValue(lua_State* L);

// Actions, timers and action commands (AIScriptAPI_HUD_Actions.cpp).
int hud_newAction(lua_State* L);
int hud_newTimer(lua_State* L);
int hud_destroyAction(lua_State* L);
int hud_destroyTimer(lua_State* L);
int hud_getActionCount(lua_State* L);
int hud_getTimerCount(lua_State* L);
int hud_getActionAt(lua_State* L);
int hud_getTimerAt(lua_State* L);
int hud_setInitialAction(lua_State* L);
int hud_getAction(lua_State* L);
int hud_beginActionCommand(lua_State* L);
int hud_pushActionCommandArgument(lua_State* L);
int hud_pushActionCommandRuntimeArgument(lua_State* L);
int hud_endActionCommand(lua_State* L);
int hud_setTimerOnTickAction(lua_State* L);
int hud_setTimerTickTime(lua_State* L);
int hud_callAction(lua_State* L);
int hud_stopAction(lua_State* L);
int hud_isActionRunning(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
