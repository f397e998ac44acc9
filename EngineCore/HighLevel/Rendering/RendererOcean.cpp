/*
 * Connects the renderer to its ocean pass. The static step copies the renderer's scene, ocean
 * material, pass flags and display mode into a fresh Frame, then hands it to the renderer's own
 * pass object, whose Draw runs the template body on the real device.
 */
#include "EngineCore/HighLevel/Rendering/RendererOcean.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

bool RendererOcean::Draw(GFXDevice& device, const Frame& frame, Object*, bool) { return DrawWith(device, frame); }

bool RendererOcean::DrawSlot(Renderer& renderer, Object* camera, bool mainPass) {
    GFXDevice* device = renderer.GetDevice();
    if (!device) return true;
    Frame frame;
    frame.scene = renderer.GetCurrentScene();
    frame.material = renderer.GetOceanMaterial();
    frame.reflectionPass = renderer.bReflectionPass;
    frame.refractionPass = renderer.bRefractionPass;
    frame.displayMode = uint8_t(renderer.GetDisplayMode());
    return renderer.GetOceanPass().Draw(*device, frame, camera, mainPass);
}

}  // namespace EngineCore
}  // namespace Tarvex
