#include "ClientCore/Engine/MenuContext.h"

#include <cstdint>

#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Log;

namespace {

constexpr const char* kDefaultTexts[MenuContext::kItemCount] = {"FullScreen", "Mute", "Options..."};

// Linux has no pop-up menu service the player may use over a GL window.
class InertPopup : public MenuContext::Popup {
public:
    uint32_t Choose(void*, const EngineCore::String*, uint32_t, bool) override { return MenuContext::kNoItem; }
};

InertPopup gInertPopup;

// A level from a settings file may be any 32-bit number: the lowest one has no
// negation and stays as it is.
int32_t Negated(int32_t level) { return level == INT32_MIN ? level : -level; }

}  // namespace

MenuContext::MenuContext() : pPopup(&gInertPopup) {}

MenuContext::~MenuContext() = default;

void MenuContext::SetPopup(Popup* popup) { pPopup = popup ? popup : &gInertPopup; }

void MenuContext::ApplyLocalization(const String& localization, String texts[kItemCount]) {
    String decoded(localization);
    decoded.HTMLDecode();
    const char* text = decoded.GetBuffer();
    const uint32_t length = decoded.GetCharCount();
    uint32_t start = 0;
    for (uint32_t i = 0; i < kItemCount && start < length; ++i) {
        // A field holds at least one byte: its "|" is looked for from its second.
        uint32_t bar = start + 1;
        while (bar < length && text[bar] != '|') ++bar;
        if (bar >= length) break;
        texts[i] = decoded.Mid(start, bar - start);
        start = bar + 1;
    }
}

void MenuContext::Build() {
    for (uint32_t i = 0; i < kItemCount; ++i) aTexts[i] = String(kDefaultTexts[i]);
    ApplyLocalization(pClient->GetContextMenuLocalization(), aTexts);
    bBuilt = true;
}

void MenuContext::Display() {
    if (!pClient) return;
    if (!pClient->HasGameAndGameManager() || !pClient->IsContextMenuEnabled()) return;
    if (!pClient->IsLocalCursorVisibleInWindow()) return;
    void* window = pClient->GetInputContainerWindow();
    if (!window) return;
    if (pClient->GetClientType() != 0) return;
    if (!pClient->IsRightMouseButtonDown()) return;
    OptionsManager* options = pClient->GetOptionsManager();
    if (options && options->GetFullScreenState()) {
        // A right click in full screen returns to the window.
        pClient->SetFullScreenState(false);
        return;
    }
    ShowMenuContext(window);
}

void MenuContext::ShowMenuContext(void* window) {
    if (!pClient) return;
    if (!bBuilt) Build();
    OptionsManager* options = pClient->GetOptionsManager();
    bMuteChecked = options && options->GetSoundLevel() <= 0;
    OnMenuContextItem(pPopup->Choose(window, aTexts, kItemCount, bMuteChecked));
}

void MenuContext::OnMenuContextItem(uint32_t item) {
    switch (item) {
        case kFullScreenItem:
            if (pClient) pClient->ChangeFullScreenState();
            break;
        case kMuteItem: {
            OptionsManager* options = pClient ? pClient->GetOptionsManager() : nullptr;
            if (!options) break;
            // Negated levels silence the player; a second use restores them.
            options->SetSoundLevel(Negated(options->GetSoundLevel()));
            options->SetMusicLevel(Negated(options->GetMusicLevel()));
            pClient->ApplyAudioOptions();
            break;
        }
        case kOptionsItem:
            Log::Message(0, "The player's settings pane is not available on this system");
            break;
        default:
            break;
    }
}

}  // namespace ClientCore
}  // namespace Tarvex
