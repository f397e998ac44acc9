// RecordingPlayerClient: a player client double that records each call as a
// line of text and answers what the test sets.
#pragma once

#include <string>
#include <vector>

#include "Player/Linux/PlayerClient.h"

namespace Tarvex {
namespace Player {
namespace Testing {

// Keeps the calls that act on the player in `calls`, in the order they arrive, so a test can
// compare a whole sequence. The state queries answer from the public fields and leave no entry,
// and frames are only counted. A test can change those fields between calls to steer the code that
// drives the client.
class RecordingPlayerClient : public PlayerClient {
public:
    bool initResult = true;
    bool fullScreen = false;
    bool stopped = false;
    // Handed out by GetFailure as is, so the text must outlive its readers.
    const char* failure = nullptr;
    int frames = 0;
    std::vector<std::string> calls;

    bool Init(const char* workPath) override {
        calls.push_back(std::string("Init ") + workPath);
        return initResult;
    }
    void Shutdown() override { calls.push_back("Shutdown"); }
    void SetInputContainer(Platform::HostWindow* window, int32_t l, int32_t t, int32_t r, int32_t b) override {
        calls.push_back(Rect("SetInputContainer", window, l, t, r, b));
    }
    void SetGraphicContainer(Platform::HostWindow* window, int32_t l, int32_t t, int32_t r, int32_t b) override {
        calls.push_back(Rect("SetGraphicContainer", window, l, t, r, b));
    }
    // Leaves `fullScreen` alone: IsFullScreen changes its answer only when the test sets the
    // field.
    void SetFullscreen(bool on) override { calls.push_back(std::string("SetFullscreen ") + (on ? "1" : "0")); }
    bool IsFullScreen() override { return fullScreen; }
    void SetClientType(int32_t type) override { calls.push_back("SetClientType " + std::to_string(type)); }
    void SetOption(int32_t code, int32_t value) override {
        calls.push_back("SetOption " + std::to_string(code) + " " + std::to_string(value));
    }
    void LoadPack(const char* loading, const char* data, const char* config) override {
        // Null `data` or `config` is written as "(null)", but `loading` must not be null.
        calls.push_back(std::string("LoadPack ") + loading + " " + (data ? data : "(null)") + " " +
                        (config ? config : "(null)"));
    }
    void DisplayOption(const char* pack) override { calls.push_back(std::string("DisplayOption ") + pack); }
    void DisplayAbout(const char* pack) override { calls.push_back(std::string("DisplayAbout ") + pack); }
    bool RunOneFrame() override {
        ++frames;
        return true;
    }
    bool Stopped() override { return stopped; }
    const char* GetFailure() override { return failure; }

private:
    static std::string Rect(const char* name, Platform::HostWindow* window, int32_t l, int32_t t, int32_t r,
                            int32_t b) {
        // The window is noted only as present or null, since its address would vary between runs:
        // a null window with 0, 0, 640, 480 gives "SetInputContainer null 0 0 640 480".
        return std::string(name) + (window ? " window " : " null ") + std::to_string(l) + " " + std::to_string(t) +
               " " + std::to_string(r) + " " + std::to_string(b);
    }
};

}  // namespace Testing
}  // namespace Player
}  // namespace Tarvex
