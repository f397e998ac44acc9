#include "EngineCore/HighLevel/AI/AIKernelContext.h"

namespace Tarvex {
namespace EngineCore {

AIKernelContext* AIKernelContext::pInstalled = nullptr;

}  // namespace EngineCore
}  // namespace Tarvex
