// Option application: the client engine carries the options manager's
// settings into the devices (graphics device creation from the window geometry
// and the graphics levels, the switch between window and full screen, the
// viewport rotation, the volumes) and into the download cache and the HTTP
// connection manager's channels.
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelInputDevice.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/Kernel/KernelRenderer.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::KernelGraphicsDevice;
using EngineCore::KernelInputDevice;

namespace {

// Degrees of a quarter-turn code; false for a code outside 0..3.
bool RotationDegrees(int32_t code, int16_t& degrees) {
    // Each code adds a turn of -90 degrees, brought into the range -90 to 180: code 2 gives 180,
    // and code 3 gives -270, which is the same as 90.
    static const int16_t kDegrees[4] = {0, -90, 180, 90};
    // A bad code leaves `degrees` untouched, so callers must test the result before using it.
    if (code < 0 || code > 3) return false;
    degrees = kDegrees[code];
    return true;
}

}  // namespace

// The methods that reach the graphics device without a null check, `SwitchDisplay` and
// `ApplyRotation`, rely on their callers having passed this test first.
bool ClientEngine::DeviceReady() const {
    return pCoreKernel && pCoreKernel->GetGraphicsDevice() && pCoreKernel->GetGraphicsDevice()->IsInitialized();
}

void ClientEngine::ApplyInputContainerRect() {
    KernelInputDevice* input = pCoreKernel ? pCoreKernel->GetInputDevice() : nullptr;
    if (!input) return;
    // Turns the stored top, left, bottom, right into position and size: {20, 10, 500, 650} gives x
    // 10, y 20, width 640 and height 480.
    input->SetWindowRect(uint16_t(aInputRect[1]), uint16_t(aInputRect[0]), uint16_t(aInputRect[3] - aInputRect[1]),
                         uint16_t(aInputRect[2] - aInputRect[0]));
}

// Needs a ready device and an options manager, and checks neither: each caller does so before. It
// changes the devices only; the full screen option must already hold the wanted state.
void ClientEngine::SwitchDisplay(bool fullScreen) {
    KernelGraphicsDevice* device = pCoreKernel->GetGraphicsDevice();
    KernelInputDevice* input = pCoreKernel->GetInputDevice();
    if (fullScreen) {
        device->SwitchToFullScreen(pOptionsManager->GetFullWidth(), pOptionsManager->GetFullHeight());
        if (input) {
            // Only the device's rectangle is emptied. `aInputRect` keeps the window's values, so
            // `ApplyInputContainerRect` can restore them later.
            input->SetWindowRect(0, 0, 0, 0);
            input->SetFocus(true);
        }
        return;
    }
    // The window mode is restored first, and the render target is fetched and placed after it. The
    // position and size come from the options manager, so a container that moved during full
    // screen is honoured here.
    device->SwitchToWindowed();
    ApplyInputContainerRect();
    if (EngineCore::KernelRenderTarget* target = device->GetRenderTarget()) {
        target->Reposition(uint16_t(pOptionsManager->GetPosX()), uint16_t(pOptionsManager->GetPosY()));
        target->Resize(pOptionsManager->GetWidth(), pOptionsManager->GetHeight());
    }
}

// Picture and input get the same angle, so that mouse positions keep matching what is drawn. A
// code outside 0 to 3 changes neither device.
void ClientEngine::ApplyRotation(int32_t quarterTurns) {
    int16_t degrees = 0;
    if (!RotationDegrees(quarterTurns, degrees)) return;
    pCoreKernel->GetGraphicsDevice()->SetViewportRotation(degrees);
    if (KernelInputDevice* input = pCoreKernel->GetInputDevice()) input->SetViewportRotation(degrees);
}

// Picks the geometry from the full screen option and sets the input rectangle to match, then
// leaves the creation to `_InitGraphics`. Both branches pass false for `fullScreen`, so even a
// full-size device is not created in full screen mode; `ApplyGraphicsOptions` compares the option
// with the device and makes the switch. Returns null when the device could not be had.
KernelGraphicsDevice* ClientEngine::InitGraphics(void* window) {
    if (!pOptionsManager) return nullptr;
    KernelInputDevice* input = pCoreKernel ? pCoreKernel->GetInputDevice() : nullptr;
    const int16_t aa = pOptionsManager->GetAppAALevel();
    const GraphicOptions::eShadow shadows = pOptionsManager->GetAppShadowLevel();
    const GraphicOptions::ePostRE effects = pOptionsManager->GetAppPostRELevel();
    if (pOptionsManager->GetFullScreenState()) {
        if (input) {
            input->SetWindowRect(0, 0, 0, 0);
            input->SetFocus(true);
        }
        return _InitGraphics(0, 0, pOptionsManager->GetFullWidth(), pOptionsManager->GetFullHeight(), false, aa,
                             shadows, effects, window);
    }
    ApplyInputContainerRect();
    return _InitGraphics(pOptionsManager->GetPosX(), pOptionsManager->GetPosY(), pOptionsManager->GetWidth(),
                         pOptionsManager->GetHeight(), false, aa, shadows, effects, window);
}

KernelGraphicsDevice* ClientEngine::_InitGraphics(int16_t x, int16_t y, uint16_t width, uint16_t height,
                                                  bool fullScreen, int16_t antialiasing,
                                                  GraphicOptions::eShadow shadows,
                                                  GraphicOptions::ePostRE postRenderEffects, void* window) {
    KernelGraphicsDevice* device = pCoreKernel ? pCoreKernel->GetGraphicsDevice() : nullptr;
    if (!device || !pOptionsManager) return nullptr;
    // A device that already runs is only reset: the geometry, antialiasing and effects passed in
    // are not applied to it.
    if (device->IsInitialized()) {
        device->Reset();
        return device;
    }
    // Set before `Init` and the first `Clear`, so the first picture already has the configured
    // colour.
    device->SetClearColor(pOptionsManager->GetClearColor().GetValue());
    // Levels other than 2x and 4x mean no multisampling and give 0 samples.
    const uint8_t samples = antialiasing == GraphicOptions::kAA2x ? 2 : antialiasing == GraphicOptions::kAA4x ? 4 : 0;
    const int32_t level = pOptionsManager->GetRenderLevel();
    if (!device->Init(uint16_t(x), uint16_t(y), width, height, fullScreen, true, samples,
                      postRenderEffects == GraphicOptions::kPostRENotSet, window, level == GraphicOptions::kRenderFailsafe,
                      level == GraphicOptions::kRenderSoftware))
        return nullptr;
    // True when the device came up without hardware rendering although software was not the chosen
    // level. A user who picked software rendering is therefore not marked as forced.
    const bool forceSoftware = !device->IsHardwareRendering() && level != GraphicOptions::kRenderSoftware;
    pOptionsManager->SetForceSoftRender(forceSoftware);
    const OptionsManager::DisplayModeList& modes = pOptionsManager->GetDisplayModes();
    // Rendering in software at a large size is costly, so a full screen width above 640 is
    // replaced by the second listed mode. The count test keeps `modes[1]` within the list; a width
    // of exactly 640 is kept.
    if (forceSoftware && pOptionsManager->GetFullWidth() > 640 && modes.GetCount() > 1) {
        pOptionsManager->SetFullWidth(modes[1].width);
        pOptionsManager->SetFullHeight(modes[1].height);
    }
    // Clearing and swapping at once shows the clear colour instead of whatever the new buffers
    // held.
    device->Clear(true, true, true);
    device->Swap();
    if (EngineCore::KernelRenderTarget* target = device->GetRenderTarget()) {
        if (pCoreKernel->GetMainRenderTarget() != target) pCoreKernel->SetMainRenderTarget(target);
    }
    if (EngineCore::KernelRenderer* renderer = pCoreKernel->GetMainRenderer())
        renderer->SetDynamicShadowsEnabled(shadows == GraphicOptions::kShadowNotSet);
    int16_t degrees = 0;
    // An invalid stored code leaves the device's rotation as it is.
    if (RotationDegrees(pOptionsManager->GetViewportRotation(), degrees)) device->SetViewportRotation(degrees);
    return device;
}

// Does nothing until the device is ready; until then the options stay stored for `InitGraphics` to
// read.
void ClientEngine::ApplyGraphicsOptions() {
    if (!DeviceReady() || !pOptionsManager) return;
    KernelGraphicsDevice* device = pCoreKernel->GetGraphicsDevice();
    const bool wanted = pOptionsManager->GetFullScreenState();
    // While the first pack is awaited the switch is made even if the device already agrees, so the
    // window geometry, input rectangle and rotation are applied at least once. Afterwards only a
    // difference between option and device triggers it.
    if (iLoadingState == kStateWaitingFirstPack || wanted != device->GetFullScreenState()) {
        SwitchDisplay(wanted);
        ApplyRotation(pOptionsManager->GetViewportRotation());
    }
    if (EngineCore::KernelRenderer* renderer = pCoreKernel->GetMainRenderer())
        renderer->SetDynamicShadowsEnabled(pOptionsManager->GetAppShadowLevel() == GraphicOptions::kShadowNotSet);
}

// Before the device is ready the wish is only stored. Afterwards the option is read back once set,
// and the display switches only if the stored value really changed, so asking twice for the same
// state is harmless.
void ClientEngine::SetFullScreenState(bool fullScreen) {
    if (!pOptionsManager) return;
    if (!DeviceReady()) {
        pOptionsManager->SetFullScreenState(fullScreen);
        return;
    }
    const bool previous = pOptionsManager->GetFullScreenState();
    pOptionsManager->SetFullScreenState(fullScreen);
    const bool current = pOptionsManager->GetFullScreenState();
    if (current != previous) SwitchDisplay(current);
}

void ClientEngine::ChangeFullScreenState() {
    if (!DeviceReady() || !pOptionsManager) return;
    // The toggle starts from the device's real state, not from the option. If the option says full
    // screen while the device is still windowed, the call goes to full screen rather than merely
    // clearing the option.
    const bool actual = pCoreKernel->GetGraphicsDevice()->GetFullScreenState();
    pOptionsManager->SetFullScreenState(!actual);
    const bool current = pOptionsManager->GetFullScreenState();
    if (current != actual) SwitchDisplay(current);
}

// Before the device is ready the code is only stored, and `_InitGraphics` applies it later.
// Afterwards the devices are touched only when the stored code changes.
void ClientEngine::SetViewportRotation(int32_t quarterTurns) {
    if (!pOptionsManager) return;
    if (!DeviceReady()) {
        pOptionsManager->SetViewportRotation(quarterTurns);
        return;
    }
    const int32_t previous = pOptionsManager->GetViewportRotation();
    pOptionsManager->SetViewportRotation(quarterTurns);
    if (pOptionsManager->GetViewportRotation() != previous) ApplyRotation(quarterTurns);
}

void ClientEngine::ApplyAudioOptions() {
    if (!pCoreKernel || !pOptionsManager) return;
    EngineCore::KernelSoundDevice* sound = pCoreKernel->GetSoundDevice();
    if (!sound) return;
    const int32_t soundLevel = pOptionsManager->GetSoundLevel();
    const int32_t musicLevel = pOptionsManager->GetMusicLevel();
    // With both levels at zero or below, the master volume alone silences everything, and the two
    // separate volumes keep their last values. If only one is zero, the master must stay at 1 so
    // the other is heard.
    if (soundLevel <= 0 && musicLevel <= 0) {
        sound->SetMasterVolume(0.0f);
        return;
    }
    sound->SetMasterVolume(1.0f);
    // Levels are percentages: sound 0 and music 50 give volumes 0.0 and 0.5. A negative level
    // beside a positive one is raised to 0 below.
    const float sounds = 0.01f * float(soundLevel);
    const float musics = 0.01f * float(musicLevel);
    sound->SetSoundsVolume(sounds >= 0.0f ? sounds : 0.0f);
    sound->SetMusicsVolume(musics >= 0.0f ? musics : 0.0f);
}

void ClientEngine::ApplyCacheOptions() {
    if (!pOptionsManager) return;
    if (pCacheManager) {
        pCacheManager->SetClearCacheOnQuit(pOptionsManager->GetEmptyCacheOnQuit());
        // The channel option serves twice: any value but 0 turns validation on, and the same
        // number becomes the channel limit below. Zero thus means no validation, while the limit
        // is still clamped up to 1.
        pCacheManager->UseW3CValidation(pOptionsManager->GetDownloadChannel() != 0);
    }
    // Called outside the cache test, so the channels are set even when there is no cache manager.
    ApplyDownloadChannels(int16_t(pOptionsManager->GetDownloadChannel()));
}

void ClientEngine::ApplyDownloadChannels(int16_t count) {
    // Without a network or connection manager the count is dropped, not remembered;
    // `ApplyCacheOptions` can supply it again from the stored option.
    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    // Clamps to 1..8 and grows the slots (never shrinking them) under the
    // manager's lock, which its worker holds while it walks them.
    if (http) http->SetChannelLimit(count);
}

}  // namespace ClientCore
}  // namespace Tarvex
