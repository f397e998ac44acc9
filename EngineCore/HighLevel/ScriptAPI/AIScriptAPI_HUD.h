// AIScriptAPI_HUD: the script package "hud": users' HUD trees and the
// components, actions and timers in them.
//
// Its functions and constants are rows of the static tables in its source file,
// each table ending with a row of zeros; the counts are the rows before it. Rows
// join the tables with the engine parts they drive. The functions are defined
// by subject: trees, the cursor, focus and modal mode in AIScriptAPI_HUDTrees.cpp,
// the properties every component shares in AIScriptAPI_HUDComponents.cpp, and
// actions, timers and action commands in AIScriptAPI_HUDActions.cpp, labels,
// edit boxes, check boxes and buttons in AIScriptAPI_HUDText.cpp, lists
// in AIScriptAPI_HUDList.cpp, and movies, render and pixel maps, progress bars
// and sliders in AIScriptAPI_HUDMedia.cpp.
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

#include <cmath>
#include <initializer_list>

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

    // False, with one warning naming the function, unless every value is finite.
    static bool CheckFinite(const char* function, std::initializer_list<float> values) {
        for (float value : values)
            if (!std::isfinite(value)) return RefuseNotFinite(function);
        return true;
    }
    // The warning of CheckFinite; always false.
    static bool RefuseNotFinite(const char* function);

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_HUD oAIScriptAPI_HUD;

// Trees, cursor, focus and modal mode (AIScriptAPI_HUDTrees.cpp).
int AIScriptAPI_HUD_checkValidity(lua_State* L);
int AIScriptAPI_HUD_newTemplateInstance(lua_State* L);
int AIScriptAPI_HUD_destroyTemplateInstance(lua_State* L);
int AIScriptAPI_HUD_newComponent(lua_State* L);
int AIScriptAPI_HUD_destroyComponent(lua_State* L);
int AIScriptAPI_HUD_getComponentCount(lua_State* L);
int AIScriptAPI_HUD_getComponentAt(lua_State* L);
int AIScriptAPI_HUD_setDefaultFont(lua_State* L);
int AIScriptAPI_HUD_setDefaultTextShadowColor(lua_State* L);
int AIScriptAPI_HUD_getComponent(lua_State* L);
int AIScriptAPI_HUD_setSoundBank(lua_State* L);
int AIScriptAPI_HUD_setFocus(lua_State* L);
int AIScriptAPI_HUD_setCursorVisible(lua_State* L);
int AIScriptAPI_HUD_setCursorPosition(lua_State* L);
int AIScriptAPI_HUD_getCursorPosition(lua_State* L);
int AIScriptAPI_HUD_forceCursorShape(lua_State* L);
int AIScriptAPI_HUD_getUnderCursorComponent(lua_State* L);
int AIScriptAPI_HUD_getFocusedComponent(lua_State* L);
int AIScriptAPI_HUD_enterModalMode(lua_State* L);
int AIScriptAPI_HUD_leaveModalMode(lua_State* L);
int AIScriptAPI_HUD_getComponentAtPoint(lua_State* L);
int AIScriptAPI_HUD_setDefaultOnClickAction(lua_State* L);
int AIScriptAPI_HUD_setDefaultOnClickedAction(lua_State* L);
int AIScriptAPI_HUD_deprecatedFunction(lua_State* L);
int AIScriptAPI_HUD_setComponentPositionUnits(lua_State* L);
int AIScriptAPI_HUD_setComponentSizeUnits(lua_State* L);

// Properties every component shares (AIScriptAPI_HUDComponents.cpp).
int AIScriptAPI_HUD_getComponentType(lua_State* L);
int AIScriptAPI_HUD_getComponentZOrder(lua_State* L);
int AIScriptAPI_HUD_setComponentContainer(lua_State* L);
int AIScriptAPI_HUD_getComponentContainer(lua_State* L);
int AIScriptAPI_HUD_setComponentOrigin(lua_State* L);
int AIScriptAPI_HUD_setComponentOffscreenOutput(lua_State* L);
int AIScriptAPI_HUD_setComponentPosition(lua_State* L);
int AIScriptAPI_HUD_setComponentSize(lua_State* L);
int AIScriptAPI_HUD_setComponentRotation(lua_State* L);
int AIScriptAPI_HUD_setComponentOpacity(lua_State* L);
int AIScriptAPI_HUD_setComponentVisible(lua_State* L);
int AIScriptAPI_HUD_setComponentActive(lua_State* L);
int AIScriptAPI_HUD_setComponentBackgroundImage(lua_State* L);
int AIScriptAPI_HUD_setComponentBackgroundColor(lua_State* L);
int AIScriptAPI_HUD_setComponentForegroundColor(lua_State* L);
int AIScriptAPI_HUD_setComponentBorderColor(lua_State* L);
int AIScriptAPI_HUD_setComponentFillMode(lua_State* L);
int AIScriptAPI_HUD_setComponentBlendMode(lua_State* L);
int AIScriptAPI_HUD_setComponentShapeType(lua_State* L);
int AIScriptAPI_HUD_setComponentShapeRoundRectangleCornerRadius(lua_State* L);
int AIScriptAPI_HUD_setComponentOpacityWaveModifier(lua_State* L);
int AIScriptAPI_HUD_setComponentZOrder(lua_State* L);
int AIScriptAPI_HUD_setComponentAspectInvariant(lua_State* L);
int AIScriptAPI_HUD_setComponentIgnoredByMouse(lua_State* L);
int AIScriptAPI_HUD_addComponentEventHandler(lua_State* L);
int AIScriptAPI_HUD_getComponentScreenSpaceCenter(lua_State* L);
int AIScriptAPI_HUD_getComponentScreenSpaceBottomLeftCorner(lua_State* L);
int AIScriptAPI_HUD_getComponentScreenSpaceTopLeftCorner(lua_State* L);
int AIScriptAPI_HUD_getComponentScreenSpaceBottomRightCorner(lua_State* L);
int AIScriptAPI_HUD_getComponentScreenSpaceTopRightCorner(lua_State* L);
int AIScriptAPI_HUD_matchComponentScreenSpaceCenter(lua_State* L);
int AIScriptAPI_HUD_matchComponentScreenSpaceBottomLeftCorner(lua_State* L);
int AIScriptAPI_HUD_matchComponentScreenSpaceTopLeftCorner(lua_State* L);
int AIScriptAPI_HUD_matchComponentScreenSpaceBottomRightCorner(lua_State* L);
int AIScriptAPI_HUD_matchComponentScreenSpaceTopRightCorner(lua_State* L);
int AIScriptAPI_HUD_setComponentBackgroundImageUVOffset(lua_State* L);
int AIScriptAPI_HUD_setComponentBackgroundImageUVScale(lua_State* L);
int AIScriptAPI_HUD_setComponentBackgroundImageAddressingMode(lua_State* L);
int AIScriptAPI_HUD_isComponentVisible(lua_State* L);
int AIScriptAPI_HUD_isComponentActive(lua_State* L);
int AIScriptAPI_HUD_getComponentTag(lua_State* L);
// Text components (AIScriptAPI_HUDText.cpp).
int AIScriptAPI_HUD_setLabelText(lua_State* L);
int AIScriptAPI_HUD_setLabelTextHeight(lua_State* L);
int AIScriptAPI_HUD_setLabelTextLetterSpacing(lua_State* L);
int AIScriptAPI_HUD_setLabelTextLineSpacing(lua_State* L);
int AIScriptAPI_HUD_setLabelTextAlignment(lua_State* L);
int AIScriptAPI_HUD_setLabelTextCase(lua_State* L);
int AIScriptAPI_HUD_setLabelIcon(lua_State* L);
int AIScriptAPI_HUD_setLabelFont(lua_State* L);
int AIScriptAPI_HUD_enableTextAntialiasing(lua_State* L);
int AIScriptAPI_HUD_setEditText(lua_State* L);
int AIScriptAPI_HUD_getEditText(lua_State* L);
int AIScriptAPI_HUD_setEditTextHeight(lua_State* L);
int AIScriptAPI_HUD_setEditTextLetterSpacing(lua_State* L);
int AIScriptAPI_HUD_setEditTextLineSpacing(lua_State* L);
int AIScriptAPI_HUD_setEditTextAlignment(lua_State* L);
int AIScriptAPI_HUD_setEditTextCase(lua_State* L);
int AIScriptAPI_HUD_setEditTextMaxLength(lua_State* L);
int AIScriptAPI_HUD_setEditFont(lua_State* L);
int AIScriptAPI_HUD_setEditOnChangedAction(lua_State* L);
int AIScriptAPI_HUD_setEditSecure(lua_State* L);
int AIScriptAPI_HUD_setCheckText(lua_State* L);
int AIScriptAPI_HUD_setCheckTextHeight(lua_State* L);
int AIScriptAPI_HUD_setCheckTextLetterSpacing(lua_State* L);
int AIScriptAPI_HUD_setCheckTextLineSpacing(lua_State* L);
int AIScriptAPI_HUD_setCheckTextAlignment(lua_State* L);
int AIScriptAPI_HUD_setCheckTextCase(lua_State* L);
int AIScriptAPI_HUD_setCheckIcons(lua_State* L);
int AIScriptAPI_HUD_setCheckFont(lua_State* L);
int AIScriptAPI_HUD_setCheckOnCheckedAction(lua_State* L);
int AIScriptAPI_HUD_setCheckOnUncheckedAction(lua_State* L);
int AIScriptAPI_HUD_getCheckState(lua_State* L);
int AIScriptAPI_HUD_setCheckState(lua_State* L);
int AIScriptAPI_HUD_setButtonText(lua_State* L);
int AIScriptAPI_HUD_setButtonTextHeight(lua_State* L);
int AIScriptAPI_HUD_setButtonTextLetterSpacing(lua_State* L);
int AIScriptAPI_HUD_setButtonTextLineSpacing(lua_State* L);
int AIScriptAPI_HUD_setButtonTextAlignment(lua_State* L);
int AIScriptAPI_HUD_setButtonTextCase(lua_State* L);
int AIScriptAPI_HUD_setButtonFont(lua_State* L);
int AIScriptAPI_HUD_setButtonOnClickAction(lua_State* L);
int AIScriptAPI_HUD_setButtonOnClickedAction(lua_State* L);

// List components (AIScriptAPI_HUDList.cpp).
int AIScriptAPI_HUD_getListItemCount(lua_State* L);
int AIScriptAPI_HUD_addListItem(lua_State* L);
int AIScriptAPI_HUD_removeListItemAt(lua_State* L);
int AIScriptAPI_HUD_selectListItemAt(lua_State* L);
int AIScriptAPI_HUD_removeListAllItems(lua_State* L);
int AIScriptAPI_HUD_selectListAllItems(lua_State* L);
int AIScriptAPI_HUD_getListItemTextAt(lua_State* L);
int AIScriptAPI_HUD_getListItemIconAt(lua_State* L);
int AIScriptAPI_HUD_setListItemTextAt(lua_State* L);
int AIScriptAPI_HUD_setListItemIconAt(lua_State* L);
int AIScriptAPI_HUD_setListItemsHeight(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundImage(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundColor(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundColorOdd(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundColorEven(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundImageSelected(lua_State* L);
int AIScriptAPI_HUD_setListItemsBackgroundColorSelected(lua_State* L);
int AIScriptAPI_HUD_setListItemsForegroundColorSelected(lua_State* L);
int AIScriptAPI_HUD_setListTextLeftMargin(lua_State* L);
int AIScriptAPI_HUD_setListTextRightMargin(lua_State* L);
int AIScriptAPI_HUD_setListTextHeight(lua_State* L);
int AIScriptAPI_HUD_setListTextLetterSpacing(lua_State* L);
int AIScriptAPI_HUD_setListTextLineSpacing(lua_State* L);
int AIScriptAPI_HUD_setListTextFont(lua_State* L);
int AIScriptAPI_HUD_setListTextCase(lua_State* L);
int AIScriptAPI_HUD_setListIconsHeight(lua_State* L);
int AIScriptAPI_HUD_getListColumnCount(lua_State* L);
int AIScriptAPI_HUD_addListColumn(lua_State* L);
int AIScriptAPI_HUD_removeListColumnAt(lua_State* L);
int AIScriptAPI_HUD_setListColumnTextAlignmentAt(lua_State* L);
int AIScriptAPI_HUD_setListColumnWidthAt(lua_State* L);
int AIScriptAPI_HUD_enableListSelection(lua_State* L);
int AIScriptAPI_HUD_enableListSingleSelection(lua_State* L);
int AIScriptAPI_HUD_enableListSingleSelectionToggling(lua_State* L);
int AIScriptAPI_HUD_enableListSmoothScrolling(lua_State* L);
int AIScriptAPI_HUD_enableListMouseWheelHandling(lua_State* L);
int AIScriptAPI_HUD_getListSelectedItemCount(lua_State* L);
int AIScriptAPI_HUD_getListSelectedItemAt(lua_State* L);
int AIScriptAPI_HUD_getListVerticalScrollPos(lua_State* L);
int AIScriptAPI_HUD_setListVerticalScrollPos(lua_State* L);
int AIScriptAPI_HUD_setListVerticalScrollBarWidth(lua_State* L);
int AIScriptAPI_HUD_setListVerticalScrollBarArrowHeight(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarBackgroundColor(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarForegroundColor(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarArrowColor(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarBackgroundImages(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarForegroundImages(lua_State* L);
int AIScriptAPI_HUD_setListScrollBarArrowImages(lua_State* L);
int AIScriptAPI_HUD_setListOnSelectionChangedAction(lua_State* L);

// Movies, render and pixel maps, progress bars and sliders (AIScriptAPI_HUDMedia.cpp).
int AIScriptAPI_HUD_setMovieClip(lua_State* L);
int AIScriptAPI_HUD_setMovieExternalClip(lua_State* L);
int AIScriptAPI_HUD_setMovieOnStopAction(lua_State* L);
int AIScriptAPI_HUD_getMovieBufferingProgress(lua_State* L);
int AIScriptAPI_HUD_getMoviePlaybackProgress(lua_State* L);
int AIScriptAPI_HUD_getMoviePlaybackCursor(lua_State* L);
int AIScriptAPI_HUD_setMovieTransparentColor(lua_State* L);
int AIScriptAPI_HUD_playMovie(lua_State* L);
int AIScriptAPI_HUD_pauseMovie(lua_State* L);
int AIScriptAPI_HUD_stopMovie(lua_State* L);
int AIScriptAPI_HUD_setRenderMap(lua_State* L);
int AIScriptAPI_HUD_setPixelMap(lua_State* L);
int AIScriptAPI_HUD_getPixelMap(lua_State* L);
int AIScriptAPI_HUD_setProgressValue(lua_State* L);
int AIScriptAPI_HUD_setProgressType(lua_State* L);
int AIScriptAPI_HUD_setSliderType(lua_State* L);
int AIScriptAPI_HUD_setSliderRange(lua_State* L);
int AIScriptAPI_HUD_getSliderRange(lua_State* L);
int AIScriptAPI_HUD_setSliderValue(lua_State* L);
int AIScriptAPI_HUD_getSliderValue(lua_State* L);

// Actions, timers and action commands (AIScriptAPI_HUDActions.cpp).
int AIScriptAPI_HUD_newAction(lua_State* L);
int AIScriptAPI_HUD_newTimer(lua_State* L);
int AIScriptAPI_HUD_destroyAction(lua_State* L);
int AIScriptAPI_HUD_destroyTimer(lua_State* L);
int AIScriptAPI_HUD_getActionCount(lua_State* L);
int AIScriptAPI_HUD_getTimerCount(lua_State* L);
int AIScriptAPI_HUD_getActionAt(lua_State* L);
int AIScriptAPI_HUD_getTimerAt(lua_State* L);
int AIScriptAPI_HUD_setInitialAction(lua_State* L);
int AIScriptAPI_HUD_getAction(lua_State* L);
int AIScriptAPI_HUD_beginActionCommand(lua_State* L);
int AIScriptAPI_HUD_pushActionCommandArgument(lua_State* L);
int AIScriptAPI_HUD_pushActionCommandRuntimeArgument(lua_State* L);
int AIScriptAPI_HUD_endActionCommand(lua_State* L);
int AIScriptAPI_HUD_setTimerOnTickAction(lua_State* L);
int AIScriptAPI_HUD_setTimerTickTime(lua_State* L);
int AIScriptAPI_HUD_callAction(lua_State* L);
int AIScriptAPI_HUD_stopAction(lua_State* L);
int AIScriptAPI_HUD_isActionRunning(lua_State* L);

}  // namespace EngineCore
}  // namespace Tarvex
