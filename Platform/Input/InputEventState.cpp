/*
 * Folds input events into state that the frame reads later. OnInputEvent keeps what is held now
 * apart from what was pressed: a release drops the held bit and leaves the press, which lasts
 * until ForgetKeyPresses, TakeButtons or Clear removes it.
 */
#include "Platform/Input/InputEventState.h"

#include <SDL.h>

#include <cstring>

namespace Tarvex {
namespace Platform {

namespace {
// SDL's button numbers to the device's bits: left 0, right 1, middle 2.
uint8_t ButtonBit(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 1u << 0;
        case SDL_BUTTON_RIGHT:
            return 1u << 1;
        case SDL_BUTTON_MIDDLE:
            return 1u << 2;
        default:
            // A button without a bit leaves both masks alone, though its event still moves the
            // pointer.
            return 0;
    }
}
}  // namespace

void InputEventState::Clear() {
    // The constructor relies on this too, since aKeys has no initializer of its own.
    std::memset(aKeys, 0, sizeof aKeys);
    bKeyPressesPending = false;
    bKeySeen = false;
    iModifiers = 0;
    iButtons = iPressedSinceTake = 0;
    bWheelUp = bWheelDown = false;
}

void InputEventState::OnInputEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint32_t scancode = uint32_t(event.key.keysym.scancode);
            if (scancode < kScancodeCount) {
                if (event.type == SDL_KEYDOWN) {
                    // A tap goes from 3 to 2 on release and still reads down; ForgetKeyPresses
                    // then masks it to 0, while a held key goes from 3 to 1.
                    aKeys[scancode] = kKeyDown | kKeyPressed;
                    bKeyPressesPending = bKeySeen = true;
                } else {
                    aKeys[scancode] &= uint8_t(~kKeyDown);
                }
            }
            iModifiers = event.key.keysym.mod;
            break;
        }
        case SDL_MOUSEMOTION:
            fPointerX = float(event.motion.x);
            fPointerY = float(event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
            iButtons |= ButtonBit(event.button.button);
            iPressedSinceTake |= ButtonBit(event.button.button);
            fPointerX = float(event.button.x);
            fPointerY = float(event.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            iButtons &= uint8_t(~ButtonBit(event.button.button));
            fPointerX = float(event.button.x);
            fPointerY = float(event.button.y);
            break;
        case SDL_MOUSEWHEEL: {
            int32_t y = event.wheel.y;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            // Leaving here keeps the stored direction; going on with 0 would clear both flags.
            if (y == 0) break;
            bWheelUp = y > 0;
            bWheelDown = y < 0;
            break;
        }
        default:
            break;
    }
}

}  // namespace Platform
}  // namespace Tarvex
