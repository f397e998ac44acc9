// The argument sweep (ScriptAPIPackageChecks.h) over every row of the "hud"
// package, on real HUD trees with a live component, action and timer: no row
// raises an error, and each row whose handle fails gives its neutral results.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/EngineCore/HighLevel/ScriptAPI/HUDPackageFixture.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPIPackageChecks.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Calls the hud package's script functions with swept arguments, and compares the package's table
// with a written listing. The sweep lines below give a call, its arguments, the handle type it
// needs and the results expected when that handle fails; they are turned into one Lua script, run
// on a tree holding the objects the lines refer to, and the log is then held to a list of allowed
// patterns. The listing test needs no HUD: it parses a text file and checks names, order,
// signatures and constants. A new function therefore needs both a sweep line and a listing row.
constexpr uint32_t kU = AIStack::kHandleUser, kC = AIStack::kHandleHUDComponent, kA = AIStack::kHandleHUDAction,
                   kT = AIStack::kHandleHUDTimer;

// C("s") is the swept component, A("s") its action, T(0) the timer; the rows
// that destroy come last.
const SweepCall kHUDSweep[] = {
    {"hud.checkValidity", "host.user()", 1, kU, "false", false},
    {"hud.newTemplateInstance", "host.user(), 'menu', 'p'", 1, kU, "false", false},
    {"hud.newComponent", "host.user(), 4, 'n'", 0, 0, "", false},
    {"hud.newAction", "host.user(), 'n'", 0, 0, "", false},
    {"hud.newTimer", "host.user()", 0, 0, "", false},
    {"hud.getComponentCount", "host.user()", 1, kU, "0", false},
    {"hud.getActionCount", "host.user()", 1, kU, "0", false},
    {"hud.getTimerCount", "host.user()", 1, kU, "0", false},
    {"hud.getComponentAt", "host.user(), 0", 1, kU, "nil", false},
    {"hud.getActionAt", "host.user(), 0", 1, kU, "nil", false},
    {"hud.getTimerAt", "host.user(), 0", 1, kU, "nil", false},
    {"hud.setDefaultFont", "host.user(), 'f'", 0, 0, "", false},
    {"hud.setDefaultTextShadowColor", "host.user(), 1, 2, 3, 4", 0, 0, "", false},
    {"hud.getComponent", "host.user(), 's'", 0, 0, "", false},
    {"hud.getAction", "host.user(), 's'", 0, 0, "", false},
    {"hud.setSoundBank", "host.user(), 'b'", 0, 0, "", false},
    {"hud.setFocus", "C('s')", 1, kC, "false", false},
    {"hud.setCursorVisible", "host.user(), true", 1, kU, "", false},
    {"hud.setCursorPosition", "host.user(), 50, 50", 1, kU, "", false},
    {"hud.getCursorPosition", "host.user()", 1, kU, "50, 50", false},
    {"hud.forceCursorShape", "host.user(), 1", 1, kU, "", false},
    {"hud.getComponentType", "C('s')", 1, kC, "nil", false},
    {"hud.getComponentZOrder", "C('s')", 1, kC, "nil", false},
    {"hud.setComponentContainer", "C('s'), C('box')", 1, kC, "false", false},
    {"hud.getComponentContainer", "C('s')", 1, kC, "nil", false},
    {"hud.setComponentOrigin", "C('s'), 1", 1, kC, "", false},
    {"hud.setComponentOffscreenOutput", "C('s'), ''", 1, kC, "false", false},
    {"hud.setComponentPosition", "C('s'), 1, 2", 1, kC, "false", false},
    {"hud.setComponentSize", "C('s'), 1, 2", 1, kC, "false", false},
    {"hud.setComponentRotation", "C('s'), 1", 1, kC, "false", false},
    {"hud.setComponentOpacity", "C('s'), 200", 1, kC, "false", false},
    {"hud.setComponentVisible", "C('s'), true", 1, kC, "false", false},
    {"hud.setComponentActive", "C('s'), true", 1, kC, "false", false},
    {"hud.setComponentBackgroundImage", "C('s'), ''", 1, kC, "false", false},
    {"hud.setComponentBackgroundColor", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setComponentForegroundColor", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setComponentBorderColor", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setComponentFillMode", "C('s'), 0", 1, kC, "false", false},
    {"hud.setComponentBlendMode", "C('s'), 0", 1, kC, "false", false},
    {"hud.setComponentShapeType", "C('s'), 0", 1, kC, "false", false},
    {"hud.setComponentShapeRoundRectangleCornerRadius", "C('s'), 10", 1, kC, "false", false},
    {"hud.setComponentOpacityWaveModifier", "C('s'), 1, 0, 1, 0, 1", 1, kC, "false", false},
    {"hud.setComponentZOrder", "C('s'), 3", 1, kC, "false", false},
    {"hud.setComponentAspectInvariant", "C('s'), true", 1, kC, "false", false},
    {"hud.setComponentIgnoredByMouse", "C('s'), true", 1, kC, "false", false},
    {"hud.addComponentEventHandler", "C('s'), 5, A('s')", 1, kC, "false", false},
    {"hud.getComponentScreenSpaceCenter", "C('s')", 1, kC, "nil, nil", false},
    {"hud.getComponentScreenSpaceBottomLeftCorner", "C('s')", 1, kC, "nil, nil", false},
    {"hud.getComponentScreenSpaceTopLeftCorner", "C('s')", 1, kC, "nil, nil", false},
    {"hud.getComponentScreenSpaceBottomRightCorner", "C('s')", 1, kC, "nil, nil", false},
    {"hud.getComponentScreenSpaceTopRightCorner", "C('s')", 1, kC, "nil, nil", false},
    {"hud.matchComponentScreenSpaceCenter", "C('s'), C('box')", 1, kC, "", false},
    {"hud.matchComponentScreenSpaceBottomLeftCorner", "C('s'), C('box')", 1, kC, "", false},
    {"hud.matchComponentScreenSpaceTopLeftCorner", "C('s'), C('box')", 1, kC, "", false},
    {"hud.matchComponentScreenSpaceBottomRightCorner", "C('s'), C('box')", 1, kC, "", false},
    {"hud.matchComponentScreenSpaceTopRightCorner", "C('s'), C('box')", 1, kC, "", false},
    {"hud.setComponentBackgroundImageUVOffset", "C('s'), 0, 0", 1, kC, "false", false},
    {"hud.setComponentBackgroundImageUVScale", "C('s'), 1, 1", 1, kC, "false", false},
    {"hud.setComponentBackgroundImageAddressingMode", "C('s'), 0, 0", 1, kC, "false", false},
    {"hud.isComponentVisible", "C('s')", 1, kC, "false", false},
    {"hud.isComponentActive", "C('s')", 1, kC, "false", false},
    {"hud.getComponentTag", "C('s')", 1, kC, "nil", false},
    {"hud.setLabelText", "C('s'), 'text'", 1, kC, "false", false},
    {"hud.setLabelTextHeight", "C('s'), 50", 1, kC, "false", false},
    {"hud.setLabelTextLetterSpacing", "C('s'), 50", 1, kC, "false", false},
    {"hud.setLabelTextLineSpacing", "C('s'), 50", 1, kC, "false", false},
    {"hud.setLabelTextAlignment", "C('s'), 50, 50", 1, kC, "false", false},
    {"hud.setLabelTextCase", "C('s'), 50", 1, kC, "false", false},
    {"hud.setLabelIcon", "C('s'), 'Icon'", 1, kC, "false", false},
    {"hud.setLabelFont", "C('s'), 'f'", 1, kC, "false", false},
    {"hud.enableLabelTextAntialiasing", "C('s'), true", 1, kC, "", false},
    {"hud.setEditText", "C('s'), 'text'", 1, kC, "false", false},
    {"hud.getEditText", "C('s')", 1, kC, "''", false},
    {"hud.setEditTextHeight", "C('s'), 50", 1, kC, "false", false},
    {"hud.setEditTextLetterSpacing", "C('s'), 50", 1, kC, "false", false},
    {"hud.setEditTextLineSpacing", "C('s'), 50", 1, kC, "false", false},
    {"hud.setEditTextAlignment", "C('s'), 50, 50", 1, kC, "false", false},
    {"hud.setEditTextCase", "C('s'), 50", 1, kC, "false", false},
    {"hud.setEditTextMaxLength", "C('s'), 50", 1, kC, "false", false},
    {"hud.setEditFont", "C('s'), 'f'", 1, kC, "false", false},
    {"hud.setEditOnChangedAction", "C('s'), A('s')", 1, kC, "false", false},
    {"hud.setEditSecure", "C('s'), true", 1, kC, "false", false},
    {"hud.enableEditTextAntialiasing", "C('s'), true", 1, kC, "", false},
    {"hud.setCheckText", "C('s'), 'text'", 1, kC, "false", false},
    {"hud.setCheckTextHeight", "C('s'), 50", 1, kC, "false", false},
    {"hud.setCheckTextLetterSpacing", "C('s'), 50", 1, kC, "false", false},
    {"hud.setCheckTextLineSpacing", "C('s'), 50", 1, kC, "false", false},
    {"hud.setCheckTextAlignment", "C('s'), 50, 50", 1, kC, "false", false},
    {"hud.setCheckTextCase", "C('s'), 50", 1, kC, "false", false},
    {"hud.setCheckIcons", "C('s'), 'Icon', 'Icon'", 1, kC, "false", false},
    {"hud.setCheckFont", "C('s'), 'f'", 1, kC, "false", false},
    {"hud.setCheckOnCheckedAction", "C('s'), A('s')", 1, kC, "false", false},
    {"hud.setCheckOnUncheckedAction", "C('s'), A('s')", 1, kC, "false", false},
    {"hud.getCheckState", "C('s')", 1, kC, "false", false},
    {"hud.setCheckState", "C('s'), true", 1, kC, "", false},
    {"hud.setButtonText", "C('s'), 'text'", 1, kC, "false", false},
    {"hud.setButtonTextHeight", "C('s'), 50", 1, kC, "false", false},
    {"hud.setButtonTextLetterSpacing", "C('s'), 50", 1, kC, "false", false},
    {"hud.setButtonTextLineSpacing", "C('s'), 50", 1, kC, "false", false},
    {"hud.setButtonTextAlignment", "C('s'), 50, 50", 1, kC, "false", false},
    {"hud.setButtonTextCase", "C('s'), 50", 1, kC, "false", false},
    {"hud.setButtonFont", "C('s'), 'f'", 1, kC, "false", false},
    {"hud.setButtonOnClickAction", "C('s'), A('s')", 1, kC, "false", false},
    {"hud.setButtonOnClickedAction", "C('s'), A('s')", 1, kC, "false", false},
    {"hud.enableButtonTextAntialiasing", "C('s'), true", 1, kC, "", false},
    {"hud.setMovieClip", "C('s'), 'clip'", 1, kC, "false", false},
    {"hud.setMovieExternalClip", "C('s'), 'clip.ogg'", 1, kC, "false", false},
    {"hud.setMovieOnStopAction", "C('s'), 'a'", 1, kC, "false", false},
    {"hud.getMovieBufferingProgress", "C('s')", 1, kC, "0", false},
    {"hud.getMoviePlaybackProgress", "C('s')", 1, kC, "0", false},
    {"hud.getMoviePlaybackCursor", "C('s')", 1, kC, "0", false},
    {"hud.setMovieTransparentColor", "C('s'), 0, 255, 0, 30", 1, kC, "", false},
    {"hud.playMovie", "C('s')", 1, kC, "", false},
    {"hud.pauseMovie", "C('s')", 1, kC, "", false},
    {"hud.stopMovie", "C('s')", 1, kC, "", false},
    {"hud.setRenderMap", "C('s'), 'map'", 1, kC, "", false},
    {"hud.setPixelMap", "C('s'), 'map'", 1, kC, "", false},
    {"hud.getPixelMap", "C('s')", 1, kC, "nil", false},
    {"hud.setProgressValue", "C('s'), 128", 1, kC, "false", false},
    {"hud.setProgressType", "C('s'), 1", 1, kC, "false", false},
    {"hud.getListItemCount", "C('s')", 1, kC, "0", false},
    {"hud.addListItem", "C('s'), 'item'", 1, kC, "nil", false},
    {"hud.removeListItemAt", "C('s'), 0", 1, kC, "", false},
    {"hud.selectListItemAt", "C('s'), 0, true", 1, kC, "", false},
    {"hud.removeListAllItems", "C('s')", 1, kC, "", false},
    {"hud.selectListAllItems", "C('s'), true", 1, kC, "", false},
    {"hud.getListItemTextAt", "C('s'), 0, 0", 1, kC, "''", false},
    {"hud.getListItemIconAt", "C('s'), 0, 0", 1, kC, "''", false},
    {"hud.setListItemTextAt", "C('s'), 0, 2, 'text'", 1, kC, "", false},
    {"hud.setListItemIconAt", "C('s'), 0, 1, 'Icon'", 1, kC, "", false},
    {"hud.setListItemsHeight", "C('s'), 50", 1, kC, "", false},
    {"hud.setListItemsBackgroundImage", "C('s'), ''", 1, kC, "", false},
    {"hud.setListItemsBackgroundColor", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setListItemsBackgroundColorOdd", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setListItemsBackgroundColorEven", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setListItemsBackgroundImageSelected", "C('s'), ''", 1, kC, "", false},
    {"hud.setListItemsBackgroundColorSelected", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setListItemsForegroundColorSelected", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setListTextLeftMargin", "C('s'), 5", 1, kC, "", false},
    {"hud.setListTextRightMargin", "C('s'), 5", 1, kC, "", false},
    {"hud.setListTextHeight", "C('s'), 50", 1, kC, "", false},
    {"hud.setListTextLetterSpacing", "C('s'), 5", 1, kC, "", false},
    {"hud.setListTextLineSpacing", "C('s'), 5", 1, kC, "", false},
    {"hud.setListTextFont", "C('s'), 'f'", 1, kC, "false", false},
    {"hud.setListTextCase", "C('s'), 1", 1, kC, "", false},
    {"hud.enableListTextAntialiasing", "C('s'), true", 1, kC, "", false},
    {"hud.setListIconsHeight", "C('s'), 50", 1, kC, "", false},
    {"hud.getListColumnCount", "C('s')", 1, kC, "0", false},
    {"hud.addListColumn", "C('s')", 1, kC, "4294967295", false},
    {"hud.removeListColumnAt", "C('s'), 0", 1, kC, "", false},
    {"hud.setListColumnTextAlignmentAt", "C('s'), 0, 1, 2", 1, kC, "", false},
    {"hud.setListColumnWidthAt", "C('s'), 0, 50", 1, kC, "", false},
    {"hud.enableListSelection", "C('s'), true", 1, kC, "", false},
    {"hud.enableListSingleSelection", "C('s'), true", 1, kC, "", false},
    {"hud.enableListSingleSelectionToggling", "C('s'), true", 1, kC, "", false},
    {"hud.enableListSmoothScrolling", "C('s'), true", 1, kC, "", false},
    {"hud.enableListMouseWheelHandling", "C('s'), true", 1, kC, "", false},
    {"hud.getListSelectedItemCount", "C('s')", 1, kC, "0", false},
    {"hud.getListSelectedItemAt", "C('s'), 0", 1, kC, "0", false},
    {"hud.getListVerticalScrollPos", "C('s')", 1, kC, "0", false},
    {"hud.setListVerticalScrollPos", "C('s'), 50", 1, kC, "", false},
    {"hud.setListVerticalScrollBarWidth", "C('s'), 5", 1, kC, "", false},
    {"hud.setListVerticalScrollBarArrowHeight", "C('s'), 5", 1, kC, "", false},
    {"hud.setListScrollBarBackgroundColor", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setListScrollBarForegroundColor", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setListScrollBarArrowColor", "C('s'), 1, 2, 3, 4", 1, kC, "false", false},
    {"hud.setListScrollBarBackgroundImages", "C('s'), '', 'Icon', ''", 1, kC, "false", false},
    {"hud.setListScrollBarForegroundImages", "C('s'), '', 'Icon', ''", 1, kC, "false", false},
    {"hud.setListScrollBarArrowImages", "C('s'), '', ''", 1, kC, "false", false},
    {"hud.setListOnSelectionChangedAction", "C('s'), A('s')", 1, kC, "", false},
    {"hud.setSliderType", "C('s'), 1", 1, kC, "", false},
    {"hud.setSliderRange", "C('s'), 0, 100", 1, kC, "", false},
    {"hud.getSliderRange", "C('s')", 1, kC, "nil, nil", false},
    {"hud.setSliderValue", "C('s'), 50", 1, kC, "", false},
    {"hud.getSliderValue", "C('s')", 1, kC, "0", false},
    {"hud.beginActionCommand", "A('s'), 4", 1, kA, "false", false},
    {"hud.pushActionCommandArgument", "A('s'), 1", 1, kA, "false", false},
    {"hud.pushActionCommandRuntimeArgument", "A('s'), 7", 1, kA, "false", false},
    {"hud.endActionCommand", "A('s')", 1, kA, "", false},
    {"hud.setTimerOnTickAction", "T(0), A('s')", 1, kT, "false", false},
    {"hud.setTimerTickTime", "T(0), 1", 1, kT, "false", false},
    {"hud.callAction", "host.user(), 's', 1, 'x', true", 0, 0, "", false},
    {"hud.stopAction", "host.user(), 's'", 0, 0, "", false},
    {"hud.isActionRunning", "host.user(), 's'", 0, 0, "", false},
    {"hud.setInitialAction", "host.user(), A('s')", 0, 0, "", false},
    {"hud.getUnderCursorComponent", "host.user()", 1, kU, "nil", false},
    {"hud.getFocusedComponent", "host.user()", 1, kU, "nil", false},
    {"hud.enterModalMode", "C('s')", 1, kC, "false", false},
    {"hud.leaveModalMode", "C('s')", 1, kC, "", false},
    {"hud.getComponentAtPoint", "host.user(), 50, 50", 1, kU, "nil", false},
    {"hud.setDefaultOnClickAction", "host.user(), A('s')", 0, 0, "", false},
    {"hud.setDefaultOnClickedAction", "host.user(), A('s')", 0, 0, "", false},
    {"hud.setDefaultOnKeyUpAction", "host.user()", 0, 0, "", false},
    {"hud.setDefaultOnKeyDownAction", "host.user()", 0, 0, "", false},
    {"hud.setDefaultHilightedBackgroundColor", "host.user(), 1, 2, 3, 4", 0, 0, "", false},
    {"hud.setDefaultHilightedForegroundColor", "host.user(), 1, 2, 3, 4", 0, 0, "", false},
    {"hud.setDefaultHilightedBorderColor", "host.user(), 1, 2, 3, 4", 0, 0, "", false},
    {"hud.setDefaultFocusedBackgroundColor", "host.user(), 1, 2, 3, 4", 0, 0, "", false},
    {"hud.setDefaultFocusedForegroundColor", "host.user(), 1, 2, 3, 4", 0, 0, "", false},
    {"hud.setDefaultFocusedBorderColor", "host.user(), 1, 2, 3, 4", 0, 0, "", false},
    {"hud.setDefaultClickedBackgroundColor", "host.user(), 1, 2, 3, 4", 0, 0, "", false},
    {"hud.setDefaultClickedForegroundColor", "host.user(), 1, 2, 3, 4", 0, 0, "", false},
    {"hud.setDefaultClickedBorderColor", "host.user(), 1, 2, 3, 4", 0, 0, "", false},
    {"hud.setComponentPositionUnits", "host.user()", 0, 0, "", false},
    {"hud.setComponentSizeUnits", "host.user()", 0, 0, "", false},
    {"hud.destroyTemplateInstance", "host.user(), 'p'", 1, kU, "", false},
    {"hud.destroyTimer", "T(0)", 1, kT, "", false},
    {"hud.destroyAction", "A('s')", 1, kA, "", false},
    {"hud.destroyComponent", "C('s')", 1, kC, "", false},
};

// What the rows may log while swept.
const char* const kHUDAllowedLines[] = {
    R"(Could not create (component|action) : tag '[\s\S]*' already in use)",
    R"(HUD Action '[\s\S]*' (not found|already running|takes at most 4 arguments))",
    R"(Argument error : contact Brenvik)",
    R"(HUD : Trying to push an argument into a locked action\.\.\.)",
    R"(hud\.\w+ : a value that is not a finite number was refused)",
    R"(hud\.setListItem(Text|Icon)At : column \d+ is too far past the list's \d+ columns)",
    R"(TODO)",  // removeListColumnAt
    R"(Error while opening movie '[\s\S]*)",
    // the resource factory, for names it cannot load (long ones cut short)
    R"((Bad resource file name|Cannot load Resource|Cannot open resource file|Failed to load resource)[\s\S]*)",
};

// Adds nothing to the fixture; it gives the sweep a suite name of its own. The listing test
// further down is a plain TEST, as it reads just the package's table and a file.
class HUDPackageSweepTest : public HUDPackageFixture {};

// Coverage is checked before anything is swept: each name in the package's table must have a sweep
// line, and no sweep line may be left over. A function added to the package fails here until it
// gets its line, which belongs above the destroying rows if it uses the component, the action or
// the timer.
TEST_F(HUDPackageSweepTest, EveryRowIsSweptAndListed) {
    // Starts the HUD before the tree is used; the objects created next must all be in place before
    // the script runs, because the sweep lines look them up from Lua.
    StartHUD();
    // The swept component is a button, so the label, edit, list, slider and movie rows all meet a
    // live component of another kind. They must get through that without an error, just as with a
    // bad handle.
    Element(HUDElement::kTypeButton, "s");
    // A second live component: the container that "s" is put into, the partner in the rows that
    // match corners and centres, and the component named in the handle list given to SweepSource.
    Element(HUDElement::kTypeContainer, "box");
    // The action shares the tag "s" with the component. The two do not clash, since C('s') looks
    // among components and A('s') among actions.
    tree->CreateAction("s");
    // The timer is reached by index, as T(0), and not by a tag.
    tree->CreateTimer(nullptr);
    // Each row of the package's table has its sweep line.
    std::set<std::string> swept;
    // The sweep lines carry the package prefix and the table's names do not, so the four
    // characters of "hud." are cut: "hud.newTimer" becomes "newTimer". Being a set, it counts a
    // name swept twice once.
    for (const SweepCall& c : kHUDSweep) swept.insert(std::string(c.name).substr(4));
    // EXPECT and not ASSERT, so a single run names all the functions that lack a sweep line.
    for (uint32_t i = 0; i < oAIScriptAPI_HUD.GetFunctionsCount(); ++i)
        EXPECT_TRUE(swept.count(oAIScriptAPI_HUD.GetFunctionAt(i)->pName)) << oAIScriptAPI_HUD.GetFunctionAt(i)->pName;
    // The loop above finds missing lines, and this finds leftover ones. If a function is removed
    // from the package but its sweep line stays, the loop still passes and the set is one larger
    // than the table.
    EXPECT_EQ(swept.size(), size_t(oAIScriptAPI_HUD.GetFunctionsCount()));
    CheckPackageTable(game->GetAIStack()->GetLuaState(), oAIScriptAPI_HUD);

    // The second argument is Lua text too, a list pairing a number with an expression that yields
    // a handle. The expressions are evaluated when the script runs, so "box", the action "s" and
    // timer 0 have to exist by then.
    const std::string source =
        SweepSource(kHUDSweep, "{2, host.other()}, {3, host.user()}, {3, R()}, {5, C('box')}, {6, A('s')}, {7, T(0)}");
    // The whole sweep is one script, so lastError is what tells which call failed. With EXPECT the
    // test goes on after a failure, and the log lines are still checked.
    EXPECT_TRUE(Run(source)) << lastError;
    // Lines of all levels are checked, since the level is not looked at. A new message from a hud
    // function fails the test until a pattern for it is added to kHUDAllowedLines.
    for (const LoggedLine& line : LoggedLines()) {
        bool allowed = false;
        for (const char* pattern : kHUDAllowedLines)
            allowed = allowed || std::regex_match(line.text, std::regex(pattern));
        // Swept names can be very long and turn up in the log text, so the failure message prints
        // at most the first 200 characters.
        EXPECT_TRUE(allowed) << line.text.substr(0, 200);
    }
}

// The package's full table is written down in its listing: every row must
// equal its row there, in the same order, and the constants must equal it
// entirely.
TEST(HUDPackageListing, RowsPresentEqualTheWrittenListing) {
    // TVX_SOURCE_DIR anchors the path, so the test finds the listing whatever folder it is run
    // from.
    std::ifstream file(std::string(TVX_SOURCE_DIR) + "/tests/tools/tvqapi/listings/hud.txt");
    // Stops here if the listing cannot be opened; otherwise the count check below would fail and
    // hide the real cause.
    ASSERT_TRUE(file.good());
    // Keyed by name because the package's table is looked up in it row by row. The index is kept
    // beside the text so that the order can still be checked, as a map sorts by name.
    std::map<std::string, std::pair<int, std::string>> functions;  // name: index, "flag|returns|arguments"
    // Constants are kept as whole lines in file order, because they are compared by position and
    // not by name.
    std::vector<std::string> constants;
    std::string line;
    // Set once and not reset, so in the listing all functions must stand above the constants.
    bool inConstants = false;
    while (std::getline(file, line)) {
        // rfind with position 0 can match just at the start of the line, which makes this a prefix
        // test. It comes before the tab test so that the heading switches the section and is then
        // dropped for having no tab.
        if (line.rfind("constants ", 0) == 0) inConstants = true;
        // Only lines with a tab are data; headings and blank lines are passed over in both
        // sections.
        if (line.find('\t') == std::string::npos) continue;
        if (inConstants) {
            constants.push_back(line);
            continue;
        }
        // Cuts the line at its first two tabs only. A line holding 7, getTimerCount, 0, r and a,
        // parted by tabs, gives index "7", name "getTimerCount" and a rest of 0, r and a with the
        // tabs between them kept.
        std::istringstream fields(line);
        std::string index, name, rest;
        std::getline(fields, index, '\t');
        std::getline(fields, name, '\t');
        // Without a delimiter getline reads to the end of the line, so the remaining tabs stay in
        // the text. The comparison below relies on that.
        std::getline(fields, rest);
        // std::stoi throws if the first field is not a number, so a stray line with a tab in the
        // function part fails the test and is not skipped. A name listed twice overwrites its
        // first entry and shows up in the count that follows.
        functions[name] = {std::stoi(index), rest};
    }
    // Counts the listing, not the package's table, and so catches lines lost or merged in parsing.
    // The number has to change together with the listing file.
    ASSERT_EQ(functions.size(), 209u);
    // Starts below index 0, so that a first row listed at 0 passes the strict comparison.
    int previous = -1;
    // Walks the package's rows, not the listing's, so a function that is listed but absent from
    // the package is not reported by this loop.
    for (uint32_t i = 0; i < oAIScriptAPI_HUD.GetFunctionsCount(); ++i) {
        const ScriptAPIFunction* row = oAIScriptAPI_HUD.GetFunctionAt(i);
        SCOPED_TRACE(row->pName);
        // Has to come before the lookup: operator[] on the map would insert an empty entry for an
        // unknown name, and the checks after it would then report a wrong signature for what is
        // really a missing row.
        ASSERT_TRUE(functions.count(row->pName));
        const auto& listed = functions[row->pName];
        // Order is checked by strictly rising listing indexes, and gaps are allowed: rows listed
        // at 3, 5 and 9 pass, while 3, 9, 5 fails at the 5. As previous is updated even after a
        // failure, a following 6 passes again and one misplaced row does not flag all the later
        // ones.
        EXPECT_GT(listed.first, previous);
        previous = listed.first;
        // Rebuilds the rest of the line from the row's fields with the same tabs, so a changed
        // flag, return list or argument list shows as one text difference. pReturns and pArguments
        // must not be null, because they are appended as C strings.
        EXPECT_EQ(std::to_string(row->iFlag) + "\t" + row->pReturns + "\t" + row->pArguments, listed.second);
    }
    // Unlike the functions, the constants must match in number as well. The assert also keeps the
    // shared index of the next loop within both lists.
    ASSERT_EQ(constants.size(), size_t(oAIScriptAPI_HUD.GetConstantsCount()));
    for (uint32_t i = 0; i < constants.size(); ++i) {
        const ScriptAPIConstant* c = oAIScriptAPI_HUD.GetConstantAt(i);
        // snprintf cuts at the buffer's size and still ends the text, so an overlong name gives a
        // mismatch and not an overrun.
        char text[160];
        // Nine significant digits are enough to tell any two floats apart, so a slightly changed
        // constant cannot pass: 4 prints as 4, while the float nearest 0.1 prints as 0.100000001.
        // The middle field is written as 1 for each constant, and the value is read as a number
        // throughout.
        snprintf(text, sizeof text, "%s\t1\t%.9g", c->pName, double(c->oValue.fNumber));
        // Compares by position, so two constants that swap places fail even though both are
        // listed.
        EXPECT_EQ(constants[i], text);
    }
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
