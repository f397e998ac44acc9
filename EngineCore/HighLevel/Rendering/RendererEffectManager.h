// RendererEffectManager: the renderer's whole-screen effects, a fade and a
// mask. The fade covers the finished frame with a colour at an opacity (mode
// 1) or suppresses the frame altogether (any mode but 0 and 1); the mask draws
// black bars over the finished frame (1 letterbox, 2 pillarbox, anything else
// none). The setters check nothing: any value is stored and takes effect at
// the next frame. Owned by its renderer; main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/GFXColor.h"

namespace Tarvex {
namespace EngineCore {

class GFXTexture;
class Object;
class Renderer;
class Scene;

class RendererEffectManager {
public:
    enum FadeMode : uint32_t { kFadeNone = 0, kFadeColor = 1 };
    enum MaskMode : uint32_t { kMaskNone = 0, kMaskHorizontalBars = 1, kMaskVerticalBars = 2 };

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }

    bool SetFadeMode(uint32_t mode) { return iFadeMode = mode, true; }
    bool SetFadeFactor(float factor) { return fFadeFactor = factor, true; }
    bool SetFadeColor(GFXColor color) { return oFadeColor = color, true; }
    bool SetMaskMode(uint32_t mode) { return iMaskMode = mode, true; }
    // Accepted for scripts; they change nothing.
    bool SetFadeTexture(GFXTexture*) { return true; }
    bool SetFadeCamera(Object*) { return true; }
    bool SetFadeScene(Scene*) { return true; }
    bool SetMaskFactor(float) { return true; }

    uint32_t GetFadeMode() const { return iFadeMode; }
    uint32_t GetMaskMode() const { return iMaskMode; }
    GFXColor GetFadeColor() const { return oFadeColor; }
    float GetFadeFactor() const { return fFadeFactor; }

private:
    Renderer* pRenderer = nullptr;
    uint32_t iFadeMode = kFadeNone;
    uint32_t iMaskMode = kMaskNone;
    GFXColor oFadeColor{0u};
    float fFadeFactor = 0.0f;
};

}  // namespace EngineCore
}  // namespace Tarvex
