// KeyCharacterTable: which key, with which modifier level, types each
// character of the Windows-1252 set on the user's keyboard layout.
//
// Built with libxkbcommon from layout names: for every key that types text,
// lowest evdev code first, and for each level in the order none, Shift, AltGr,
// Super, the character it types goes to its Windows-1252 code (the euro sign is
// 0x80); each character keeps the first key and level that type it. Keys are
// SDL scancodes (XKB key codes are evdev codes + 8; a fixed table maps them).
//
// A layout that cannot be compiled leaves the table empty (logged): every
// character then reads as typed by no key. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace Tarvex {
namespace Platform {

class KeyCharacterTable {
public:
    // Modifier levels, as bits of the modifier state a key is typed with.
    enum Level : uint8_t { kLevelNone = 0, kLevelShift = 1, kLevelAltGr = 2, kLevelSuper = 4 };

    struct Entry {
        uint16_t scancode = 0;  // 0 (SDL_SCANCODE_UNKNOWN): no key types it
        uint8_t level = kLevelNone;
    };

    // Compiles the layout ("us", "fr"...) with an optional variant; false
    // (logged) leaves the table empty.
    bool Build(const char* layout, const char* variant = nullptr);
    // The desktop's layout: on X11 the root window's _XKB_RULES_NAMES, else
    // XKB_DEFAULT_LAYOUT / XKB_DEFAULT_VARIANT, else "us".
    bool BuildForDesktop();
    // The names BuildForDesktop would use (layout, variant).
    static void DesktopLayoutNames(std::string* layout, std::string* variant);

    const Entry& Get(uint8_t character) const { return aEntries[character]; }
    void Clear();

    // The SDL scancode of an evdev key code, 0 when the table has none.
    static uint16_t ScancodeOfEvdev(uint32_t evdev);
    // The Windows-1252 code of a Unicode character, -1 when it has none.
    static int32_t Windows1252Of(uint32_t unicode);

private:
    Entry aEntries[256];
};

}  // namespace Platform
}  // namespace Tarvex
