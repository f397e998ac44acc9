#include "EngineCore/LowLevel/Core/Timer.h"

namespace Tarvex {
namespace EngineCore {

std::atomic<bool> Timer::bProcessorCalibrated{false};

}  // namespace EngineCore
}  // namespace Tarvex
