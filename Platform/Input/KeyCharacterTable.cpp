/*
 * Works out which key press types a character by trying the keys out on a compiled layout.
 * BuildForDesktop gets layout names from the X11 root window, the environment or the "us"
 * fallback, and hands them to Build, which compiles a keymap, simulates the listed keys at four
 * modifier levels and files the results by Windows-1252 code. The table is emptied before anything
 * can fail, so a failed Build leaves no entries from an earlier layout. Since the first key to
 * claim a character keeps it, the order of the key list and of the levels decides the result.
 */
#include "Platform/Input/KeyCharacterTable.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace Platform {

using EngineCore::Log;

namespace {

// Linux evdev key codes of the keys that type text, with their SDL scancodes.
struct EvdevKey {
    uint16_t evdev;
    SDL_Scancode scancode;
};
// The order is part of the result, because Build gives a character to the first key that types it.
// On a "us" layout the minus sign is typed by codes 12 and 74, and the main key wins as it comes
// first.
constexpr EvdevKey kEvdevKeys[] = {
    {2, SDL_SCANCODE_1}, {3, SDL_SCANCODE_2}, {4, SDL_SCANCODE_3}, {5, SDL_SCANCODE_4},
    {6, SDL_SCANCODE_5}, {7, SDL_SCANCODE_6}, {8, SDL_SCANCODE_7}, {9, SDL_SCANCODE_8},
    {10, SDL_SCANCODE_9}, {11, SDL_SCANCODE_0}, {12, SDL_SCANCODE_MINUS}, {13, SDL_SCANCODE_EQUALS},
    {15, SDL_SCANCODE_TAB}, {16, SDL_SCANCODE_Q}, {17, SDL_SCANCODE_W}, {18, SDL_SCANCODE_E},
    {19, SDL_SCANCODE_R}, {20, SDL_SCANCODE_T}, {21, SDL_SCANCODE_Y}, {22, SDL_SCANCODE_U},
    {23, SDL_SCANCODE_I}, {24, SDL_SCANCODE_O}, {25, SDL_SCANCODE_P}, {26, SDL_SCANCODE_LEFTBRACKET},
    {27, SDL_SCANCODE_RIGHTBRACKET}, {30, SDL_SCANCODE_A}, {31, SDL_SCANCODE_S}, {32, SDL_SCANCODE_D},
    {33, SDL_SCANCODE_F}, {34, SDL_SCANCODE_G}, {35, SDL_SCANCODE_H}, {36, SDL_SCANCODE_J},
    {37, SDL_SCANCODE_K}, {38, SDL_SCANCODE_L}, {39, SDL_SCANCODE_SEMICOLON}, {40, SDL_SCANCODE_APOSTROPHE},
    {41, SDL_SCANCODE_GRAVE}, {43, SDL_SCANCODE_BACKSLASH}, {44, SDL_SCANCODE_Z}, {45, SDL_SCANCODE_X},
    {46, SDL_SCANCODE_C}, {47, SDL_SCANCODE_V}, {48, SDL_SCANCODE_B}, {49, SDL_SCANCODE_N},
    {50, SDL_SCANCODE_M}, {51, SDL_SCANCODE_COMMA}, {52, SDL_SCANCODE_PERIOD}, {53, SDL_SCANCODE_SLASH},
    {55, SDL_SCANCODE_KP_MULTIPLY}, {57, SDL_SCANCODE_SPACE}, {71, SDL_SCANCODE_KP_7}, {72, SDL_SCANCODE_KP_8},
    {73, SDL_SCANCODE_KP_9}, {74, SDL_SCANCODE_KP_MINUS}, {75, SDL_SCANCODE_KP_4}, {76, SDL_SCANCODE_KP_5},
    {77, SDL_SCANCODE_KP_6}, {78, SDL_SCANCODE_KP_PLUS}, {79, SDL_SCANCODE_KP_1}, {80, SDL_SCANCODE_KP_2},
    {81, SDL_SCANCODE_KP_3}, {82, SDL_SCANCODE_KP_0}, {83, SDL_SCANCODE_KP_PERIOD},
    {86, SDL_SCANCODE_NONUSBACKSLASH}, {98, SDL_SCANCODE_KP_DIVIDE},
};

// Windows-1252 codes 0x80 to 0x9F by Unicode character (0 where undefined).
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178};

// The root window's layout names on an X11 desktop, when there is one.
bool ReadX11LayoutNames(std::string* layout, std::string* variant) {
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL answers null while no video driver is running, so the X server is asked only after SDL's
    // video has started.
    if (!driver || std::strcmp(driver, "x11") != 0) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool found = false;
    const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (names != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024, False, XA_STRING, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 8) {
            // rules, model, layout, variant, options: zero-terminated, bounded by count.
            std::string fields[5];
            // For the fields evdev, pc105, "us,de" and ",nodeadkeys" the starts are 0, 6, 12 and
            // 18; the layout becomes "us" and the variant stays empty. Fields past count stay
            // empty too.
            unsigned long at = 0;
            for (int f = 0; f < 5 && at < count; ++f) {
                const char* start = reinterpret_cast<const char*>(data) + at;
                const size_t length = strnlen(start, count - at);
                fields[f].assign(start, length);
                at += length + 1;
            }
            if (!fields[2].empty()) {
                // Only the first of several layouts (group 1) is used.
                *layout = fields[2].substr(0, fields[2].find(','));
                *variant = fields[3].substr(0, fields[3].find(','));
                found = true;
            }
        }
        if (data) XFree(data);
    }
    XCloseDisplay(display);
    return found;
}

}  // namespace

void KeyCharacterTable::Clear() {
    for (Entry& e : aEntries) e = Entry();
}

uint16_t KeyCharacterTable::ScancodeOfEvdev(uint32_t evdev) {
    for (const EvdevKey& k : kEvdevKeys)
        if (k.evdev == evdev) return uint16_t(k.scancode);
    return 0;
}

int32_t KeyCharacterTable::Windows1252Of(uint32_t unicode) {
    // Codes below 0x80 and from 0xA0 to 0xFF are the same in both sets. Unicode 0x80 to 0x9F are
    // control characters, so they go on to the search and end as -1.
    if (unicode < 0x80 || (unicode >= 0xA0 && unicode <= 0xFF)) return int32_t(unicode);
    // The index gives the code: 0x0192 sits at 3 and becomes 0x83.
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] && kHighControls[i] == unicode) return 0x80 + i;
    return -1;
}

void KeyCharacterTable::DesktopLayoutNames(std::string* layout, std::string* variant) {
    layout->clear();
    variant->clear();
    if (ReadX11LayoutNames(layout, variant)) return;
    const char* envLayout = std::getenv("XKB_DEFAULT_LAYOUT");
    const char* envVariant = std::getenv("XKB_DEFAULT_VARIANT");
    // The variant counts only together with a layout from the environment; alone it is ignored and
    // the fallback has none.
    if (envLayout && *envLayout) {
        *layout = std::string(envLayout).substr(0, std::string(envLayout).find(','));
        if (envVariant) *variant = std::string(envVariant).substr(0, std::string(envVariant).find(','));
        return;
    }
    *layout = "us";
}

bool KeyCharacterTable::BuildForDesktop() {
    std::string layout, variant;
    DesktopLayoutNames(&layout, &variant);
    return Build(layout.c_str(), variant.empty() ? nullptr : variant.c_str());
}

bool KeyCharacterTable::Build(const char* layout, const char* variant) {
    Clear();
    // Names come from the caller alone: the flag stops libxkbcommon from filling in missing ones
    // from the XKB_DEFAULT variables.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context) {
        Log::Warning(0, "INPDevice : no XKB context: characters read as typed by no key");
        return false;
    }
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layout;
    names.variant = variant;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        Log::WarningF(0, "INPDevice : keyboard layout \"%s\" could not be compiled: characters read as typed by "
                         "no key", layout ? layout : "");
        xkb_context_unref(context);
        return false;
    }
    xkb_state* state = xkb_state_new(keymap);
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    const xkb_mod_index_t altGr = xkb_keymap_mod_get_index(keymap, "Mod5");
    const xkb_mod_index_t super = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_LOGO);
    const uint8_t levels[4] = {kLevelNone, kLevelShift, kLevelAltGr, kLevelSuper};
    for (const EvdevKey& key : kEvdevKeys) {
        for (uint8_t level : levels) {
            xkb_mod_mask_t mask = 0;
            // Without a Shift modifier the mask stays 0 and repeats the plain level, whose
            // characters are already taken, so nothing is added.
            if (level == kLevelShift && shift != XKB_MOD_INVALID) mask = 1u << shift;
            if (level == kLevelAltGr) {
                if (altGr == XKB_MOD_INVALID) continue;
                mask = 1u << altGr;
            }
            if (level == kLevelSuper) {
                if (super == XKB_MOD_INVALID) continue;
                mask = 1u << super;
            }
            // This replaces the whole state, so no modifier carries over from the previous level,
            // and the zero layouts select group 1.
            xkb_state_update_mask(state, mask, 0, 0, 0, 0, 0);
            const uint32_t unicode = xkb_state_key_get_utf32(state, key.evdev + 8);
            const int32_t code = Windows1252Of(unicode);
            // Drops keys that type nothing (0), characters outside the set (-1) and control codes
            // such as Tab's 9.
            if (code < 0x20 || code > 0xFF || code == 0x7F) continue;
            Entry& entry = aEntries[code];
            // Keys are the outer loop, so a shifted earlier key beats a plain later one: on "us"
            // the asterisk goes to Shift with the 8 key (code 9), not to the keypad's code 55.
            if (entry.scancode == 0) {
                entry.scancode = uint16_t(key.scancode);
                entry.level = level;
            }
        }
    }
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return true;
}

}  // namespace Platform
}  // namespace Tarvex
