// TVQEngine: the desktop player. Binds the player shell to the client C API.
#include <cstdint>

#include "ClientCore/Engine/TVQClient.h"
#include "EngineCore/LowLevel/Core/ProcessEnd.h"
#include "Platform/Signals/StopSignal.h"
#include "Player/Linux/PlayerClient.h"
#include "Player/Linux/PlayerMain.h"
#include "Player/Linux/TerminalLog.h"

namespace {

using Tarvex::Platform::HostWindow;

// The C API's own types, read from its declarations.
template <typename W, typename... Rest>
W FirstArgumentOf(void (*)(W, Rest...));
using ApiWindow = decltype(FirstArgumentOf(&TVQClient_SetGraphicContainer));
using ApiLogCallback = decltype(FirstArgumentOf(&TVQClient_SetLogCallbacks));

template <typename Category, typename Text>
void WarningToStderr(Category category, Text text) {
    Tarvex::Player::TerminalLog::Warning(int32_t(category), static_cast<const char*>(text));
}
template <typename Category, typename Text>
void ErrorToStderr(Category category, Text text) {
    Tarvex::Player::TerminalLog::Error(int32_t(category), static_cast<const char*>(text));
}

class ClientApi : public Tarvex::Player::PlayerClient {
public:
    bool Init(const char* workPath) override {
        // Warnings and errors reach a user on a terminal; messages stay in the log.
        TVQClient_SetLogCallbacks(nullptr, ApiLogCallback(&WarningToStderr), ApiLogCallback(&ErrorToStderr));
        return TVQClient_Init(workPath);
    }
    // The program ends once the client is shut down, whatever the reason: its
    // shut-down may leave large memory to the process's end (ProcessEnd).
    void Shutdown() override {
        Tarvex::EngineCore::ProcessEnd::Announce();
        TVQClient_Shutdown();
    }
    void SetInputContainer(HostWindow* w, int32_t l, int32_t t, int32_t r, int32_t b) override {
        TVQClient_SetInputContainer(reinterpret_cast<ApiWindow>(w), l, t, r, b);
    }
    void SetGraphicContainer(HostWindow* w, int32_t l, int32_t t, int32_t r, int32_t b) override {
        TVQClient_SetGraphicContainer(reinterpret_cast<ApiWindow>(w), l, t, r, b);
    }
    void SetFullscreen(bool on) override { TVQClient_SetFullscreen(on); }
    bool IsFullScreen() override { return TVQClient_IsFullScreen(); }
    void SetClientType(int32_t type) override { TVQClient_SetClientType(type); }
    void SetOption(int32_t code, int32_t value) override { TVQClient_SetOption(code, value); }
    void LoadPack(const char* loading, const char* data, const char* config) override {
        TVQClient_LoadPack(loading, data, config);
    }
    void DisplayOption(const char* pack) override { TVQClient_DisplayOption(pack); }
    void DisplayAbout(const char* pack) override { TVQClient_DisplayAbout(pack); }
    bool RunOneFrame() override { return TVQClient_RunOneFrame(); }
    bool Stopped() override { return TVQClient_Stopped(); }
    const char* GetFailure() override { return TVQClient_GetFailure(); }
};

}  // namespace

int main(int argc, char** argv) {
    // First: a Ctrl+C or SIGTERM at any moment of the start-up ends the run cleanly.
    Tarvex::Platform::StopSignal::Install();
    ClientApi client;
    const int status = Tarvex::Player::RunPlayer(argc, argv, client);
    Tarvex::Player::TerminalLog::Flush();
    return status;
}
