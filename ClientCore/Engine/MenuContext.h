// MenuContext: the player's right-click menu over the game: full screen, mute,
// and the player's settings.
//
// Each frame the client engine calls Display; the menu shows only when the
// engine has a game and a game manager with the menu switch on, the local
// user's HUD cursor is visible with the mouse inside the window, an input
// window is set, the client type is 0 (an embedded host: the player's own
// types 1 to 3 never show it) and the right button is down. In full screen the
// same click returns to the window instead.
//
// The menu is built once, at its first show, from three default texts that the
// engine's localisation text ("first|second|third|", character references
// decoded, Windows-1252 bytes) relabels field by field. The pop-up itself and
// the settings pane have no Linux counterpart: the default pop-up chooses
// nothing, and the settings item only logs. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class OptionsManager;

class MenuContext {
public:
    using String = EngineCore::String;

    enum Item : uint32_t { kNoItem = 0, kFullScreenItem = 1, kMuteItem = 2, kOptionsItem = 3 };
    static constexpr uint32_t kItemCount = 3;
    static constexpr uint32_t kMenuIdentifier = 1234;
    static constexpr uint32_t kFirstCommand = 101;

    // What the menu reads of its client engine and asks it to do.
    class Client {
    public:
        virtual ~Client() = default;
        // The engine has a game and a game manager, and its menu switch is on.
        virtual bool HasGameAndGameManager() const = 0;
        virtual bool IsContextMenuEnabled() const = 0;
        // The game's local player's HUD tree: its cursor is visible and the
        // mouse is inside the window (false without such a player).
        virtual bool IsLocalCursorVisibleInWindow() const = 0;
        virtual void* GetInputContainerWindow() const = 0;
        virtual int32_t GetClientType() const = 0;
        virtual bool IsRightMouseButtonDown() const = 0;
        virtual OptionsManager* GetOptionsManager() const = 0;
        virtual String GetContextMenuLocalization() const = 0;
        virtual void ChangeFullScreenState() = 0;
        virtual void SetFullScreenState(bool fullScreen) = 0;
        virtual void ApplyAudioOptions() = 0;
    };

    // Shows the items at the mouse; answers the chosen item's number (1 to 3) or
    // 0 when the user chose nothing.
    class Popup {
    public:
        virtual ~Popup() = default;
        virtual uint32_t Choose(void* window, const String* texts, uint32_t count, bool muteChecked) = 0;
    };

    MenuContext();
    ~MenuContext();
    MenuContext(const MenuContext&) = delete;
    MenuContext& operator=(const MenuContext&) = delete;

    void InitControls(Client* client) { pClient = client; }
    // Replaces the pop-up (null restores the default, which chooses nothing).
    void SetPopup(Popup* popup);

    // The per-frame check; shows the menu (or leaves full screen) when it holds.
    void Display();
    // Builds the menu on first use, pops it up and carries out the choice.
    void ShowMenuContext(void* window);
    // Carries out item 1 to 3; anything else does nothing.
    void OnMenuContextItem(uint32_t item);

    bool IsBuilt() const { return bBuilt; }
    // Item text (Windows-1252 bytes) by position 0 to 2, once built.
    const String& GetItemText(uint32_t index) const { return aTexts[index]; }
    bool IsMuteChecked() const { return bMuteChecked; }

    // The three texts of a localisation text, each kept from `texts` when its
    // field is missing; exposed for the menu's callers and tests.
    static void ApplyLocalization(const String& localization, String texts[kItemCount]);

private:
    void Build();

    Client* pClient = nullptr;
    Popup* pPopup;
    bool bBuilt = false;
    bool bMuteChecked = false;
    String aTexts[kItemCount];
};

}  // namespace ClientCore
}  // namespace Tarvex
