/*
 * Drives the right-click menu through two test doubles: a client that answers its questions and
 * records its commands, and a pop-up that records the labels and returns a preset choice. Display
 * checks the client's state, builds the labels at the first show, asks the pop-up for an item and
 * runs that item's action. Mute works on the real OptionsManager, so its effect is read from the
 * sound levels, while full screen shows up as recorded calls. OnMenuContextItem is also called
 * directly to try items the pop-up would not offer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientCore/Engine/MenuContext.h"
#include "ClientCore/Engine/OptionsManager.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using EngineCore::String;
using Lines = std::vector<std::string>;

// The client engine as the menu sees it: its HUD and input answers are the
// test's, its actions are recorded.
class RecordingMenuClient : public MenuContext::Client {
public:
    bool hasGame = true, enabled = true, cursorInWindow = true, rightButton = true;
    // Mutable because the const getter must hand out its address as a plain void pointer.
    mutable int window = 0;  // its address is the input window
    bool hasWindow = true;
    int32_t clientType = 0;
    OptionsManager* options = nullptr;
    String localization;
    Lines calls;

    bool HasGameAndGameManager() const override { return hasGame; }
    bool IsContextMenuEnabled() const override { return enabled; }
    bool IsLocalCursorVisibleInWindow() const override { return cursorInWindow; }
    void* GetInputContainerWindow() const override { return hasWindow ? &window : nullptr; }
    int32_t GetClientType() const override { return clientType; }
    bool IsRightMouseButtonDown() const override { return rightButton; }
    OptionsManager* GetOptionsManager() const override { return options; }
    String GetContextMenuLocalization() const override { return localization; }
    void ChangeFullScreenState() override { calls.push_back("ChangeFullScreenState"); }
    void SetFullScreenState(bool on) override { calls.push_back(on ? "SetFullScreenState 1" : "SetFullScreenState 0"); }
    void ApplyAudioOptions() override { calls.push_back("ApplyAudioOptions"); }
};

// A pop-up that records what it shows and chooses the item the test sets.
class MenuRecordingPopup : public MenuContext::Popup {
public:
    uint32_t choice = 0;
    int shows = 0;
    Lines texts;
    bool muteChecked = false;
    // Copies the labels out of the caller's array, so a test can compare them after Display has
    // returned. Clearing first keeps the latest show alone.
    uint32_t Choose(void*, const String* items, uint32_t count, bool checked) override {
        ++shows;
        texts.clear();
        for (uint32_t i = 0; i < count; ++i) texts.push_back(items[i].GetBuffer());
        muteChecked = checked;
        return choice;
    }
};

class MenuContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        menu.InitControls(&client);
        menu.SetPopup(&popup);
        client.options = &options;
    }
    RecordingMenuClient client;
    MenuRecordingPopup popup;
    OptionsManager options;
    // Declared last and so destroyed first, while the client, pop-up and options it points to
    // still exist.
    MenuContext menu;
};

// Each row starts from a client for which the menu shows and breaks a single condition, so a
// failure names the check at fault. The local client, popup and menu hide the fixture's, giving
// each row fresh counts.
TEST_F(MenuContextTest, ShowsOnlyWhenEveryConditionHolds) {
    struct Case {
        const char* name;
        void (*change)(RecordingMenuClient&);
        bool shown;
    } cases[] = {
        {"all hold", [](RecordingMenuClient&) {}, true},
        {"no game", [](RecordingMenuClient& c) { c.hasGame = false; }, false},
        {"switched off", [](RecordingMenuClient& c) { c.enabled = false; }, false},
        {"HUD cursor hidden or mouse outside", [](RecordingMenuClient& c) { c.cursorInWindow = false; }, false},
        {"no input window", [](RecordingMenuClient& c) { c.hasWindow = false; }, false},
        {"player client type", [](RecordingMenuClient& c) { c.clientType = 1; }, false},
        {"options panel type", [](RecordingMenuClient& c) { c.clientType = 2; }, false},
        {"right button up", [](RecordingMenuClient& c) { c.rightButton = false; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMenuClient client;
        client.options = &options;
        c.change(client);
        MenuRecordingPopup popup;
        MenuContext menu;
        menu.InitControls(&client);
        menu.SetPopup(&popup);
        menu.Display();
        EXPECT_EQ(popup.shows, c.shown ? 1 : 0);
        EXPECT_TRUE(client.calls.empty());
    }
    // A menu that never got a client must ignore all three entry points and stay unbuilt.
    MenuContext orphan;
    orphan.Display();
    orphan.ShowMenuContext(nullptr);
    orphan.OnMenuContextItem(MenuContext::kMuteItem);
    EXPECT_FALSE(orphan.IsBuilt());
}

TEST_F(MenuContextTest, RightClickInFullScreenReturnsToTheWindow) {
    options.SetAllowFullScreen(true);
    // The state lives in the options that the client hands out, so Display sees full screen there;
    // it then asks the client for the window and offers no pop-up.
    options.SetFullScreenState(true);
    menu.Display();
    EXPECT_EQ(popup.shows, 0);
    EXPECT_EQ(client.calls, (Lines{"SetFullScreenState 0"}));
}

TEST_F(MenuContextTest, LocalisationRelabelsWholeFieldsOnlyAtTheFirstShow) {
    // A field counts only once a "|" ends it, so "Plein|Muet" relabels one item and "Muet" is
    // ignored. The search for the end starts after the field's first byte: in "||x|" the first
    // label is "|" and the second "x". Items without a field keep their default label, and a
    // fourth field is dropped.
    struct Case {
        const char* localization;
        Lines texts;
    } cases[] = {
        {"", {"FullScreen", "Mute", "Options..."}},
        {"Plein &eacute;cran|Muet|R&eacute;glages|", {"Plein \xE9" "cran", "Muet", "R\xE9glages"}},
        {"Plein|Muet", {"Plein", "Mute", "Options..."}},
        {"A|B|C|D|", {"A", "B", "C"}},
        {"||x|", {"|", "x", "Options..."}},
        {"A||", {"A", "Mute", "Options..."}},  // the second "|" is a field's first byte
        {"|", {"FullScreen", "Mute", "Options..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.localization);
        client.localization = String(c.localization);
        // A new menu for each row, because the labels are fixed at its first show.
        MenuContext menu;
        menu.InitControls(&client);
        menu.SetPopup(&popup);
        menu.Display();
        EXPECT_EQ(popup.texts, c.texts);
        // The changed text must have no effect on the second show of the same menu.
        client.localization = String("Later|Later|Later|");
        menu.Display();
        EXPECT_EQ(popup.texts, c.texts);
    }
}

TEST_F(MenuContextTest, MuteTwiceRestoresBothLevels) {
    options.SetSoundLevel(80);
    options.SetMusicLevel(60);
    popup.choice = MenuContext::kMuteItem;
    menu.Display();
    // The check mark is handed over before the choice is made, so the show that mutes still
    // reports unmuted.
    EXPECT_FALSE(popup.muteChecked);
    // Muting negates the levels, which keeps the old volume in the same field: 80 becomes -80, and
    // a second mute turns it back to 80.
    EXPECT_EQ(options.GetSoundLevel(), -80);
    EXPECT_EQ(options.GetMusicLevel(), -60);
    // Shows the menu again without choosing, to read the check mark without changing the levels.
    popup.choice = MenuContext::kNoItem;
    menu.Display();
    EXPECT_TRUE(popup.muteChecked);
    EXPECT_TRUE(menu.IsMuteChecked());
    popup.choice = MenuContext::kMuteItem;
    menu.Display();
    EXPECT_EQ(options.GetSoundLevel(), 80);
    EXPECT_EQ(options.GetMusicLevel(), 60);
    EXPECT_EQ(client.calls, (Lines{"ApplyAudioOptions", "ApplyAudioOptions"}));

    // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow; the level
    // must stay as it is.
    options.SetSoundLevel(INT32_MIN);
    menu.OnMenuContextItem(MenuContext::kMuteItem);
    EXPECT_EQ(options.GetSoundLevel(), INT32_MIN);
    client.options = nullptr;
    menu.OnMenuContextItem(MenuContext::kMuteItem);
    // Two calls from before and one from the INT32_MIN mute. Without options the last mute must
    // not reach ApplyAudioOptions.
    EXPECT_EQ(client.calls.size(), 3u);
}

TEST_F(MenuContextTest, ItemsRunTheirActionsAndNothingElse) {
    // The last two items lie outside the menu's own numbers and must be ignored like no choice.
    struct Case {
        uint32_t item;
        Lines calls;
    } cases[] = {
        {MenuContext::kNoItem, {}},
        {MenuContext::kFullScreenItem, {"ChangeFullScreenState"}},
        {MenuContext::kOptionsItem, {}},  // no settings pane here: a log line, no command
        {4, {}},
        {0xFFFFFFFFu, {}},
    };
    for (const Case& c : cases) {
        client.calls.clear();
        menu.OnMenuContextItem(c.item);
        EXPECT_EQ(client.calls, c.calls) << c.item;
    }
    // The default pop-up chooses nothing.
    menu.SetPopup(nullptr);
    client.calls.clear();
    menu.Display();
    EXPECT_TRUE(client.calls.empty());
    // The labels are built before the pop-up is asked, so the menu counts as built even when
    // nothing is chosen.
    EXPECT_TRUE(menu.IsBuilt());
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
