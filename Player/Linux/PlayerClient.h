// PlayerClient: the client calls the player shell makes, one to one with the
// client C API's functions of the same names. The shell drives the client only
// through this, so its start-up, window and loop are tested with a recording
// client; the program binds it to the C API.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace Platform {
class HostWindow;
}
namespace Player {

class PlayerClient {
public:
    virtual ~PlayerClient() = default;
    virtual bool Init(const char* workPath) = 0;
    virtual void Shutdown() = 0;
    // Containers: window, left, top, right, bottom of the content in pixels.
    virtual void SetInputContainer(Platform::HostWindow* window, int32_t left, int32_t top, int32_t right,
                                   int32_t bottom) = 0;
    virtual void SetGraphicContainer(Platform::HostWindow* window, int32_t left, int32_t top, int32_t right,
                                     int32_t bottom) = 0;
    virtual void SetFullscreen(bool on) = 0;
    virtual bool IsFullScreen() = 0;
    virtual void SetClientType(int32_t type) = 0;
    virtual void SetOption(int32_t code, int32_t value) = 0;
    // `data` and `config` may be null.
    virtual void LoadPack(const char* loading, const char* data, const char* config) = 0;
    virtual void DisplayOption(const char* optionsPack) = 0;
    virtual void DisplayAbout(const char* optionsPack) = 0;
    virtual bool RunOneFrame() = 0;
    virtual bool Stopped() = 0;
    // Why the loading stopped the client, or null when nothing failed.
    virtual const char* GetFailure() = 0;
};

}  // namespace Player
}  // namespace Tarvex
