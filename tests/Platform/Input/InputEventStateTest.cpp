// The mouse buttons and keys as the frames read them from SDL's events: a
// click or a tap whose press and release both arrive between two frames
// still shows as one frame down, then up, so that the HUD and the scripts
// see the press and the release.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "Platform/Input/InputEventState.h"

using Tarvex::Platform::InputEventState;

namespace {

SDL_Event Button(bool down, uint8_t button) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = 10;
    e.button.y = 20;
    return e;
}

TEST(InputEventState, EveryPressShowsForAtLeastOneFrame) {
    // Each row: the events between two frames ("L+" left down, "L-" left up,
    // "R+"/"R-" right, "|" a frame read), and the buttons each frame reads.
    const struct {
        const char* what;
        std::vector<std::string> events;
        std::vector<uint8_t> frames;
    } cases[] = {
        {"a quick click", {"L+", "L-", "|", "|"}, {1, 0}},
        {"a held button", {"L+", "|", "|", "L-", "|"}, {1, 1, 0}},
        {"a double click in one frame", {"L+", "L-", "L+", "L-", "|", "|"}, {1, 0}},
        {"released then pressed again", {"L+", "|", "L-", "L+", "|", "L-", "|"}, {1, 1, 0}},
        {"right quickly while left is held", {"L+", "|", "R+", "R-", "|", "|", "L-", "|"}, {1, 3, 1, 0}},
        {"middle is bit 2", {"M+", "|", "M-", "|"}, {4, 0}},
    };
    for (const auto& c : cases) {
        InputEventState state;
        std::vector<uint8_t> read;
        for (const std::string& e : c.events) {
            if (e == "|") {
                read.push_back(state.TakeButtons());
                continue;
            }
            const uint8_t button = e[0] == 'L' ? SDL_BUTTON_LEFT : e[0] == 'R' ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
            state.OnInputEvent(Button(e[1] == '+', button));
        }
        EXPECT_EQ(read, c.frames) << c.what;
    }
}

SDL_Event Key(bool down, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    return e;
}

TEST(InputEventState, EveryKeyPressShowsForAtLeastOneFrame) {
    // Each row: the events between two frames ("S+" space down, "S-" up,
    // "E+"/"E-" Escape, "|" a frame read), and what each frame reads (bit 0
    // space, bit 1 Escape).
    const struct {
        const char* what;
        std::vector<std::string> events;
        std::vector<int> frames;
    } cases[] = {
        {"a quick tap", {"S+", "S-", "|", "|"}, {1, 0}},
        {"a held key", {"S+", "|", "|", "S-", "|"}, {1, 1, 0}},
        {"two taps in one frame", {"S+", "S-", "S+", "S-", "|", "|"}, {1, 0}},
        {"released then pressed again", {"S+", "|", "S-", "S+", "|", "S-", "|"}, {1, 1, 0}},
        {"a tap while another key is held", {"S+", "|", "E+", "E-", "|", "|", "S-", "|"}, {1, 3, 1, 0}},
    };
    for (const auto& c : cases) {
        InputEventState state;
        std::vector<int> read;
        for (const std::string& e : c.events) {
            if (e == "|") {
                read.push_back((state.IsScancodeDown(SDL_SCANCODE_SPACE) ? 1 : 0) |
                               (state.IsScancodeDown(SDL_SCANCODE_ESCAPE) ? 2 : 0));
                state.ForgetKeyPresses();
                continue;
            }
            state.OnInputEvent(Key(e[1] == '+', e[0] == 'S' ? SDL_SCANCODE_SPACE : SDL_SCANCODE_ESCAPE));
        }
        EXPECT_EQ(read, c.frames) << c.what;
    }
}

TEST(InputEventState, ClearForgetsPressesNotYetRead) {
    InputEventState state;
    state.OnInputEvent(Button(true, SDL_BUTTON_LEFT));
    state.OnInputEvent(Button(false, SDL_BUTTON_LEFT));
    state.OnInputEvent(Key(true, SDL_SCANCODE_SPACE));
    state.OnInputEvent(Key(false, SDL_SCANCODE_SPACE));
    state.Clear();
    EXPECT_FALSE(state.IsScancodeDown(SDL_SCANCODE_SPACE));
    EXPECT_EQ(state.TakeButtons(), 0);
    EXPECT_EQ(state.GetButtons(), 0);
}

// The device compiles its keyboard layout at the first key press: the flag
// must not be set by anything else, nor lost while a key may still be down.
TEST(InputEventState, AKeyPressIsSeenUntilCleared) {
    InputEventState state;
    state.OnInputEvent(Button(true, SDL_BUTTON_LEFT));
    state.OnInputEvent(Key(false, SDL_SCANCODE_A));  // a release whose press came before the listener
    EXPECT_FALSE(state.HasSeenKeyPress());
    state.OnInputEvent(Key(true, SDL_SCANCODE_A));
    state.ForgetKeyPresses();  // the frame read it; the key is still held
    EXPECT_TRUE(state.HasSeenKeyPress());
    state.OnInputEvent(Key(false, SDL_SCANCODE_A));
    state.ForgetKeyPresses();
    EXPECT_TRUE(state.HasSeenKeyPress());
    state.Clear();
    EXPECT_FALSE(state.HasSeenKeyPress());
}

}  // namespace
