// WEBBrowser: the kernel's web-view service, which renders pages into textures
// for the HUD's web-view elements. Views are addressed by a 16-bit identifier
// and each has a texture.
//
// This platform has no web view: every operation answers false, none or
// nothing, never writes the caller's identifier, and changes nothing, so
// web-view elements show nothing. A platform with web views supplies these
// operations with the same signatures. Main thread.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class GFXTexture;

class WEBBrowser : public KernelSubsystem {
public:
    static KernelSubsystem* Create();
    static WEBBrowser* GetKernelBrowser();

    WEBBrowser() = default;
    ~WEBBrowser() override = default;

    // False: there is no web view to start.
    bool Init() { return false; }
    bool IsInitialized() const { return bInitialized; }
    void Shutdown() override {}

    // A new view of width × height; false here, `identifier` untouched.
    bool CreateInstance(uint16_t& identifier, uint16_t width, uint16_t height) { return false; }
    void DestroyInstance(uint16_t identifier) {}
    bool OpenURL(uint16_t identifier, const String& address) { return false; }
    bool GoBack(uint16_t identifier) { return false; }
    bool GoForward(uint16_t identifier) { return false; }
    bool GoHome(uint16_t identifier) { return false; }
    bool Refresh(uint16_t identifier) { return false; }
    // The view's texture; none here.
    GFXTexture* GetTexture(uint16_t identifier) { return nullptr; }

private:
    bool bInitialized = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
