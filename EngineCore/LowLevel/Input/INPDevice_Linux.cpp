// The input device's platform part on Linux: SDL2 events from the host's pump,
// the window's flags, an SDL game controller, and the XKB character table.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Input/WiiRemoteBridge.h"
#include "Platform/Events/EventPump.h"
#include "Platform/SDL/SDLSubsystems.h"
#include "Platform/Window/HostWindow.h"

namespace Tarvex {
namespace EngineCore {

using Platform::KeyCharacterTable;

namespace {

// EnableJoypadHandling, ScanJoypad and DisableJoypadHandling all pass this one set of flags, so
// what is acquired is exactly what is released.
constexpr uint32_t kJoystickSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

// Keys read directly, by SDL scancode.
struct DirectKey {
    uint8_t key;
    SDL_Scancode scancode;
};
// These keys are found by position, so neither the keyboard layout nor a held modifier changes
// them. UpdateKeyStates writes the state of each listed key on every frame with focus.
constexpr DirectKey kDirectKeys[] = {
    {INPDevice::kKeyLControl, SDL_SCANCODE_LCTRL}, {INPDevice::kKeyRControl, SDL_SCANCODE_RCTRL},
    {INPDevice::kKeyLShift, SDL_SCANCODE_LSHIFT}, {INPDevice::kKeyRShift, SDL_SCANCODE_RSHIFT},
    {INPDevice::kKeyUp, SDL_SCANCODE_UP}, {INPDevice::kKeyDown, SDL_SCANCODE_DOWN},
    {INPDevice::kKeyRight, SDL_SCANCODE_RIGHT}, {INPDevice::kKeyLeft, SDL_SCANCODE_LEFT},
    {INPDevice::kKeyEscape, SDL_SCANCODE_ESCAPE}, {INPDevice::kKeyReturn, SDL_SCANCODE_RETURN},
    {INPDevice::kKeySpace, SDL_SCANCODE_SPACE}, {INPDevice::kKeyPageUp, SDL_SCANCODE_PAGEUP},
    {INPDevice::kKeyPageDown, SDL_SCANCODE_PAGEDOWN}, {INPDevice::kKeyHome, SDL_SCANCODE_HOME},
    {INPDevice::kKeyEnd, SDL_SCANCODE_END}, {INPDevice::kKeyInsert, SDL_SCANCODE_INSERT},
    {INPDevice::kKeyDelete, SDL_SCANCODE_DELETE}, {INPDevice::kKeyTab, SDL_SCANCODE_TAB},
    {44, SDL_SCANCODE_F1}, {45, SDL_SCANCODE_F2}, {46, SDL_SCANCODE_F3}, {47, SDL_SCANCODE_F4},
    {48, SDL_SCANCODE_F5}, {49, SDL_SCANCODE_F6}, {50, SDL_SCANCODE_F7}, {51, SDL_SCANCODE_F8},
    {52, SDL_SCANCODE_F9}, {53, SDL_SCANCODE_F10}, {54, SDL_SCANCODE_F11}, {55, SDL_SCANCODE_F12},
    {66, SDL_SCANCODE_KP_0}, {67, SDL_SCANCODE_KP_1}, {68, SDL_SCANCODE_KP_2}, {69, SDL_SCANCODE_KP_3},
    {70, SDL_SCANCODE_KP_4}, {71, SDL_SCANCODE_KP_5}, {72, SDL_SCANCODE_KP_6}, {73, SDL_SCANCODE_KP_7},
    {74, SDL_SCANCODE_KP_8}, {75, SDL_SCANCODE_KP_9}, {INPDevice::kKeyBackspace, SDL_SCANCODE_BACKSPACE},
    {INPDevice::kKeyLAlt, SDL_SCANCODE_LALT}, {INPDevice::kKeyRAlt, SDL_SCANCODE_RALT},
};

// Character keys 77 to 111 and 114, by the Windows-1252 code they type.
constexpr uint8_t kCharacterKeys[] = {0x2C, 0x21, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x5B, 0x5D, 0x7B,
                                      0x7D, 0x28, 0x29, 0x5F, 0x2E, 0x23, 0x2F, 0x5C, 0x24, 0x80, 0x26, 0x2D,
                                      0x2B, 0x2A, 0x27, 0x60, 0x22, 0x7C, 0xE8, 0xE9, 0xE0, 0xE7, 0xF9};

float Clamp(float v) { return std::max(-1.0f, std::min(1.0f, v)); }

// SDL's stick values to [-1, 1].
float StickValue(int16_t v) { return Clamp(float(v) / 32767.0f); }

// Used for the log alone, by axis index. The loop in ScanJoypad stops at 7, the number of names
// here, and must change with it.
const char* const kAxisNames[] = {"X", "Y", "Z", "Rx", "Ry", "Rz", "Slider"};

}  // namespace

// Brings the device to a state with nothing pressed and starts the Wii remote bridge. SDL's
// joystick support is not started here but by EnableJoypadHandling or ScanJoypad.
bool INPDevice::Init() {
    bInitialized = true;
    // The layout is compiled at the first key press (see UpdateKeyStates):
    // compiling it takes milliseconds a game's start-up need not wait for,
    // and a kernel without a window or a keyboard user never pays for it.
    oCharacters.Clear();
    // This also gives up a layout chosen earlier with SetKeyboardLayout, so a fixed layout has to
    // be set after Init.
    bCharactersBuilt = false;
    std::fill(std::begin(aKeyStates), std::end(aKeyStates), uint8_t(0));
    iJoypadButtons = 0;
    INPDevice_WiiRemote_Init();
    return bInitialized;
}

// Clears the key states and nothing else; mouse buttons, sticks and the pad's mask stay. A key
// still held reads down again after the next UpdateKeyStates, which asks oEvents afresh.
bool INPDevice::Reset() {
    std::fill(std::begin(aKeyStates), std::end(aKeyStates), uint8_t(0));
    return false;
}

void INPDevice::Shutdown() {
    INPDevice_WiiRemote_Shutdown();
    // Waits for a joystick start still on its worker, then closes the pad and gives the subsystems
    // back.
    DisableJoypadHandling();
    // The host's cursor is shown again when the game goes.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(SDL_ENABLE);
    // Takes oEvents off the event pump, which was given a pointer to this member and must not keep
    // it past the device's life.
    SetWindow(nullptr);
}

// The flag is raised before the build and whatever its result, so the first key press does not
// replace the chosen layout with the desktop's.
bool INPDevice::SetKeyboardLayout(const char* layout, const char* variant) {
    bCharactersBuilt = true;
    return oCharacters.Build(layout, variant);
}

// The pointer must really be a Platform::HostWindow, as the cast checks nothing. Changing from one
// window to another keeps the existing registration; bListening makes sure oEvents is added once
// and removed once.
void INPDevice::SetWindow(void* window) {
    pWindow = static_cast<Platform::HostWindow*>(window);
    if (pWindow && !bListening) {
        // If the pump refuses the listener, bListening stays false and the next call with a window
        // tries again.
        bListening = Platform::EventPump::AddInputListener(&oEvents);
    } else if (!pWindow && bListening) {
        Platform::EventPump::RemoveInputListener(&oEvents);
        bListening = false;
    }
}

// The rect is in window coordinates. With a zero width or height, the pointer code falls back to
// the whole window's size, and ComputeFocus reports no focus outside full screen.
void INPDevice::SetWindowRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    iRectX = x;
    iRectY = y;
    iRectWidth = width;
    iRectHeight = height;
}

// A character is down when its key is down and the held modifiers are exactly those it needs. If
// the table gives '!' as Shift with the key of '1', then holding both makes '!' down and '1' up,
// since level is kLevelShift and not 0.
bool INPDevice::TestForCharacterDown(uint8_t character) const {
    const KeyCharacterTable::Entry& entry = oCharacters.Get(character);
    // Scancode 0 is SDL's unknown key: the table has no key that types this character.
    if (entry.scancode == 0 || !oEvents.IsScancodeDown(entry.scancode)) return false;
    const uint16_t mods = oEvents.GetModifiers();
    uint8_t level = 0;
    if (mods & KMOD_SHIFT) level |= KeyCharacterTable::kLevelShift;
    // Right Alt counts as AltGr even when SDL does not report the mode modifier. Left Alt is not
    // part of the level, so it hides no character.
    if (mods & (KMOD_MODE | KMOD_RALT)) level |= KeyCharacterTable::kLevelAltGr;
    if (mods & KMOD_GUI) level |= KeyCharacterTable::kLevelSuper;
    // Caps Lock and Control are not compared.
    return level == entry.level;
}

void INPDevice::UpdateKeyStates() {
    // Before any key went down no character key can read down: the table is
    // first needed by the frame that reads the first press, and built there.
    if (!bCharactersBuilt && oEvents.HasSeenKeyPress()) {
        // The flag is set whatever the build yields, so a failed one is not repeated on every
        // frame.
        oCharacters.BuildForDesktop();
        bCharactersBuilt = true;
    }
    // Levels must match exactly, so each letter is tested in both cases. With Shift and W held,
    // 'w' fails at level 0 but 'W' matches, and the key stays down when Shift is pressed.
    for (uint8_t i = 0; i < 26; ++i)
        aKeyStates[kKeyA + i] = (TestForCharacterDown(uint8_t('a' + i)) || TestForCharacterDown(uint8_t('A' + i)));
    for (const DirectKey& k : kDirectKeys) aKeyStates[k.key] = oEvents.IsScancodeDown(k.scancode) ? 1 : 0;
    // Digits go by the character typed: where a layout needs Shift for them, they read down only
    // with Shift held. The numeric pad has its own keys in kDirectKeys.
    for (uint8_t i = 0; i < 10; ++i) aKeyStates[kKey0 + i] = TestForCharacterDown(uint8_t('0' + i));
    // The position in kCharacterKeys fixes the key number: 0x2C at index 0 is key 77 and 0xF9 at
    // index 34 is key 111. Inserting an entry would renumber those after it.
    for (uint8_t i = 0; i < sizeof kCharacterKeys; ++i)
        aKeyStates[kKeyFirstCharacter + i] = TestForCharacterDown(kCharacterKeys[i]);
    // The percent sign is key 114, outside the run above, so it needs its own line.
    aKeyStates[kKeyPercent] = TestForCharacterDown(0x25);
}

// Both sizes are 0 when there is no SDL window, and callers must be ready for that.
void INPDevice::WindowSize(int* width, int* height) const {
    *width = *height = 0;
    if (pWindow && pWindow->GetSDLWindow()) SDL_GetWindowSize(pWindow->GetSDLWindow(), width, height);
}

// Maps the pointer to -1..1 across the rect, with Y pointing up. In a rect of 800 by 600 at (0,
// 0), the pointer at (600, 150) gives rx 0.75 and ry 0.25, hence (0.5, 0.5). Outside the rect the
// values go beyond that range; they are not clamped.
void INPDevice::UpdatePointer(bool fullScreen) {
    if (!pWindow) {
        bMouseInsideWindow = false;
        return;
    }
    int windowWidth = 0, windowHeight = 0;
    WindowSize(&windowWidth, &windowHeight);
    float width = float(windowWidth), height = float(windowHeight);
    if (!fullScreen && iRectWidth && iRectHeight) {
        width = iRectWidth;
        height = iRectHeight;
    }
    const float dx = oEvents.GetPointerX() - float(iRectX);
    const float dy = oEvents.GetPointerY() - float(iRectY);
    const bool inside = dx >= 0.0f && dx <= width && dy >= 0.0f && dy <= height;
    // An area without size would divide by zero; the ratio 0 is used instead, which puts the
    // pointer at the left or top edge.
    const float rx = std::fabs(width) < 0.000001f ? 0.0f : dx / width;
    const float ry = std::fabs(height) < 0.000001f ? 0.0f : dy / height;
    vRealMousePos = Vector2(2.0f * rx - 1.0f, 1.0f - 2.0f * ry);
    // In full screen the pointer counts as inside wherever it is, so Update_SystemSpecific does
    // not drop its buttons.
    bMouseInsideWindow = inside || fullScreen;
}

// Full screen counts as focus without a look at the window's flags. Otherwise the rect must be
// larger than one pixel each way and the window shown, not minimised and holding the keyboard
// focus.
bool INPDevice::ComputeFocus(bool fullScreen) const {
    if (fullScreen) return true;
    if (!pWindow || iRectWidth <= 1 || iRectHeight <= 1) return false;
    const uint32_t flags = pWindow->GetFlags();
    return (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED) && (flags & SDL_WINDOW_INPUT_FOCUS);
}

// One frame of input. The pointer and the presence of devices are refreshed even without focus;
// keys, buttons, wheel, sticks and vMousePos are read only with it.
void INPDevice::Update_SystemSpecific() {
    // Comes first so that a pad opened by the scan is already seen below in this same frame.
    if (oJoystickStart.IsPending()) FinishJoystickStart();
    const bool fullScreen = pWindow && pWindow->IsFullScreen();
    UpdatePointer(fullScreen);
    const bool wiiRemote = INPDevice_WiiRemote_IsAvailable();
    const bool pad = pPad && SDL_GameControllerGetAttached(pPad);
    // An unplugged pad lowers this flag when no Wii remote is there, which lets a later ScanJoypad
    // close the old handle and look for another.
    bJoypadHandled = pad || wiiRemote;
    aForceFeedbackAvailable[0] = wiiRemote;
    bFocus = ComputeFocus(fullScreen);
    if (!bFocus) {
        bWheelUp = bWheelDown = false;
        // The low three bits are the mouse buttons; the higher bits are kept.
        iMouseButtons &= uint8_t(~7u);
        oEvents.TakeButtons();  // presses made without focus are dropped
        oEvents.ForgetKeyPresses();
        vLeftStick = vRightStick = Vector2();
        iJoypadButtons = 0;
        oEvents.ClearWheel();
        return;
    }
    const uint8_t buttons = oEvents.TakeButtons();
    // The buttons were already taken from oEvents, so a press outside the window is lost and does
    // not show up later. With iMouseButtons at 0x0A and buttons at 5, the result is 8 | 5 = 13
    // inside and 8 outside.
    iMouseButtons = uint8_t((iMouseButtons & ~7u) | (bMouseInsideWindow ? (buttons & 7u) : 0u));
    UpdateKeyStates();
    // Follows UpdateKeyStates, so the frame has read the presses before they are forgotten.
    oEvents.ForgetKeyPresses();
    oEvents.TakeWheel(&bWheelUp, &bWheelDown);
    vMousePos = vRealMousePos;
    // The Wii remote goes first: while one is available, a connected pad is not read.
    // GetJoypadType uses the same order.
    if (wiiRemote)
        UpdateWiiRemote();
    else if (pad)
        UpdatePad();
}

void INPDevice::UpdateWiiRemote() {
    // Must come before the getters below, which read the values this call stores.
    INPDevice_WiiRemote_Update();
    vLeftStick = Vector2(Clamp(INPDevice_WiiRemote_GetNunchukAxisX()), Clamp(INPDevice_WiiRemote_GetNunchukAxisY()));
    vPart0Axis = Vector3(INPDevice_WiiRemote_GetAccelerationX(), INPDevice_WiiRemote_GetAccelerationY(),
                         INPDevice_WiiRemote_GetAccelerationZ());
    vPart1Axis = Vector3(INPDevice_WiiRemote_GetNunchukAccelerationX(), INPDevice_WiiRemote_GetNunchukAccelerationY(),
                         INPDevice_WiiRemote_GetNunchukAccelerationZ());
    // Bits 13 to 15 are kept and the 13 button bits rebuilt: from 0xE001, with only button 2 now
    // pressed, the mask becomes 0xE004.
    uint16_t mask = uint16_t(iJoypadButtons & 0xE000u);
    for (int b = 0; b < 13; ++b)
        if (INPDevice_WiiRemote_IsButtonPressed(b)) mask |= uint16_t(1u << b);
    iJoypadButtons = mask;
    for (int p = 0; p < 4; ++p)
        aIRPoints[p] = Vector3(Clamp(INPDevice_WiiRemote_GetIRPointX(p)), Clamp(INPDevice_WiiRemote_GetIRPointY(p)),
                               INPDevice_WiiRemote_GetIRPointS(p));
    // Vibration is only on or off here: a magnitude of 0.5 is still off, anything above is on.
    // Lowering the flag sends each change once.
    if (aVibrationChanged[0]) {
        INPDevice_WiiRemote_EnableVibrations(std::fabs(aVibrationMagnitude[0]) > 0.5f);
        aVibrationChanged[0] = false;
    }
}

// ---- The pad ----

void INPDevice::EnableJoypadHandling() {
    // Starting SDL's joystick support reads the device nodes and parses the
    // controller database: the first scan leaves that to a worker while the
    // window and the graphics device come up, and the next frame's Update ends it.
    if (oJoystickStart.IsPending()) return;  // its end scans
    // After a failed start bJoystickStarted is still false, so another call tries the start again.
    if (!bJoystickStarted) {
        oJoystickStart.Start(kJoystickSubsystems);
        return;
    }
    ScanJoypad();
}

// Hands the worker's result to bJoystickStarted, which means one Release is owed. The wait must
// come first because the worker writes that result. The answer tells whether a start was pending,
// not whether it succeeded.
bool INPDevice::TakeJoystickStart() {
    if (!oJoystickStart.IsPending()) return false;
    oJoystickStart.Wait();
    if (oJoystickStart.HasStarted()) bJoystickStarted = true;
    return true;
}

// ScanJoypad calls this while a start is pending and is called from here in turn; the wait in
// TakeJoystickStart ends the pending state and so the recursion. The refusal is logged here
// because the worker stays silent.
void INPDevice::FinishJoystickStart() {
    if (!TakeJoystickStart()) return;
    if (bJoystickStarted)
        ScanJoypad();
    else
        Platform::SDLSubsystems::LogRefusal(kJoystickSubsystems, oJoystickStart.GetReason());
}

// Opens the first device SDL knows as a game controller. Answers true when a pad or Wii remote is
// already in use.
bool INPDevice::ScanJoypad() {
    if (oJoystickStart.IsPending()) {
        FinishJoystickStart();  // scans when the start succeeded
        return bJoypadHandled;
    }
    if (bJoypadHandled) return true;
    // A detached pad is closed before pPad is overwritten below, or its handle would be lost.
    if (pPad && !SDL_GameControllerGetAttached(pPad)) ClosePad();
    // With no earlier start to rely on, the subsystems start on the calling thread, which waits
    // for them.
    if (!bJoystickStarted) {
        if (!Platform::SDLSubsystems::Acquire(kJoystickSubsystems)) return false;
        bJoystickStarted = true;
    }
    // SDL answers a negative number on failure; it is logged as 0 and the loop below does not run.
    const int count = SDL_NumJoysticks();
    Log::MessageF(1, "INPDevice : %d devices found", count < 0 ? 0 : count);
    int pads = 0, first = -1;
    for (int i = 0; i < count; ++i) {
        // Joysticks without a controller mapping are passed over. For a plain joystick followed by
        // two pads, count is 3, pads is 2 and first is 1.
        if (SDL_IsGameController(i)) {
            if (first < 0) first = i;
            ++pads;
        }
    }
    Log::MessageF(1, "INPDevice : %d gamepad devices found", pads);
    if (first < 0) return false;
    pPad = SDL_GameControllerOpen(first);
    if (!pPad) {
        Log::WarningF(1, "INPDevice : the game pad could not be opened: %s", SDL_GetError());
        return false;
    }
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pPad);
    const int axes = SDL_JoystickNumAxes(joystick), buttons = SDL_JoystickNumButtons(joystick);
    const int hats = SDL_JoystickNumHats(joystick);
    Log::MessageF(0, "INPDevice : --> inputs count : %d", axes + buttons + hats);
    Log::MessageF(0, "INPDevice : --> axis count : %d", axes);
    Log::MessageF(0, "INPDevice : --> button count : %d", buttons);
    Log::Message(0, "INPDevice : --> found GamePad");
    for (int i = 0; i < axes && i < 7; ++i) Log::MessageF(0, "INPDevice : --> found %s", kAxisNames[i]);
    for (int i = 0; i < hats; ++i) Log::Message(0, "INPDevice : --> found Hatswitch");
    // Set at once, so the joypad queries answer before the next update.
    bJoypadHandled = true;
    return true;
}

// Clearing the pointer makes a second call harmless.
void INPDevice::ClosePad() {
    if (pPad) SDL_GameControllerClose(pPad);
    pPad = nullptr;
}

void INPDevice::DisableJoypadHandling() {
    // A start still on its worker is taken first, so that it is released below.
    TakeJoystickStart();
    // The pad must be closed while its subsystem still runs, so this precedes the Release below.
    ClosePad();
    bJoypadHandled = false;
    // Releases only what was acquired, so repeated calls keep the count balanced.
    if (bJoystickStarted) {
        Platform::SDLSubsystems::Release(kJoystickSubsystems);
        bJoystickStarted = false;
    }
}

void INPDevice::UpdatePad() {
    // SDL's stick Y grows downwards and is negated to point up: a stick pushed fully up reads
    // -32768 and gives 1.
    vLeftStick = Vector2(StickValue(SDL_GameControllerGetAxis(pPad, SDL_CONTROLLER_AXIS_LEFTX)),
                         -StickValue(SDL_GameControllerGetAxis(pPad, SDL_CONTROLLER_AXIS_LEFTY)));
    vRightStick = Vector2(StickValue(SDL_GameControllerGetAxis(pPad, SDL_CONTROLLER_AXIS_RIGHTX)),
                          -StickValue(SDL_GameControllerGetAxis(pPad, SDL_CONTROLLER_AXIS_RIGHTY)));
    // Bit b stands for SDL's button b, so A and B held give 0x0003. The mask has 16 bits, hence
    // the limit of 16 besides SDL's own.
    uint16_t mask = 0;
    for (int b = 0; b < 16 && b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (SDL_GameControllerGetButton(pPad, SDL_GameControllerButton(b))) mask |= uint16_t(1u << b);
    iJoypadButtons = mask;
}

bool INPDevice::IsJoypadButtonDown(uint8_t joypad, uint8_t button) const {
    // The range check matches the 16 bits of the mask.
    if (!bJoypadHandled || button >= 16) return false;
    return (iJoypadButtons & (1u << button)) != 0;
}

// Answers 0 for no joypad, 1 for an SDL pad and 2 for a Wii remote, which wins when both are
// there.
uint8_t INPDevice::GetJoypadType(uint8_t joypad) const {
    if (!bJoypadHandled || joypad != 0) return 0;
    return INPDevice_WiiRemote_IsAvailable() ? 2 : 1;
}

Vector2 INPDevice::GetJoypadStickAxis(uint8_t, uint8_t stick) const { return stick == 0 ? vLeftStick : vRightStick; }

// UpdateWiiRemote fills these two; UpdatePad leaves them as they are.
Vector3 INPDevice::GetJoypadAxis(uint8_t, uint8_t part) const { return part == 0 ? vPart0Axis : vPart1Axis; }

Vector3 INPDevice::GetJoypadIRPoint(uint8_t, uint8_t, uint8_t point) const {
    // A point out of range answers -1 in all parts, as the bridge's own getters do.
    return point < 4 ? aIRPoints[point] : Vector3(-1.0f, -1.0f, -1.0f);
}

void INPDevice::EnableJoypadMotionSensors(uint8_t joypad, bool on) {
    if (bJoypadHandled && joypad == 0 && INPDevice_WiiRemote_IsAvailable()) INPDevice_WiiRemote_EnableMotionSensors(on);
}

void INPDevice::EnableJoypadIRMotionSensors(uint8_t joypad, bool on) {
    if (bJoypadHandled && joypad == 0 && INPDevice_WiiRemote_IsAvailable())
        INPDevice_WiiRemote_EnableIRMotionSensors(on);
}

// ---- The system pointer ----

void INPDevice::SetMousePos(const Vector2& position) {
    if (!bFocus || !pWindow || !pWindow->GetSDLWindow()) return;
    // Rounding a NaN or an infinity to an integer has no defined result, so such positions are
    // ignored.
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) return;
    int windowWidth = 0, windowHeight = 0;
    WindowSize(&windowWidth, &windowHeight);
    float left = 0.0f, top = 0.0f, right = float(windowWidth), bottom = float(windowHeight);
    if (!pWindow->IsFullScreen() && iRectWidth && iRectHeight) {
        left = iRectX;
        top = iRectY;
        right = left + iRectWidth;
        bottom = top + iRectHeight;
    }
    // The reverse of UpdatePointer. For a rect of 800 by 600 at (100, 50), the position (0.5, 0.5)
    // gives x = 100 + 1.5 * 800 / 2 = 700 and y = 50 + 0.5 * 600 / 2 = 200.
    const float x = left + (position.x + 1.0f) * (right - left) / 2.0f;
    const float y = top + (1.0f - position.y) * (bottom - top) / 2.0f;
    SDL_WarpMouseInWindow(pWindow->GetSDLWindow(), int(std::lround(x)), int(std::lround(y)));
    // The warp's motion event arrives later; the next frame reads the target.
    oEvents.SetPointer(x, y);
    // Readers later in this frame see the new position already; the next update with focus
    // overwrites it from vRealMousePos.
    vMousePos = Rotated(position);
}

}  // namespace EngineCore
}  // namespace Tarvex
