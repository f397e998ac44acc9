#include "EngineCore/HighLevel/Rendering/RendererOcean.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

bool RendererOcean::Draw(GFXDevice& device, const Frame& frame, Object*, bool) { return DrawWith(device, frame); }

}  // namespace EngineCore
}  // namespace Tarvex
