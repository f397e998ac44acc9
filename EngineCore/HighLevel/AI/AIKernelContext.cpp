/*
 * Defines the statics behind AIKernelContext, which start with no context installed and nothing
 * published.
 */
#include "EngineCore/HighLevel/AI/AIKernelContext.h"

namespace Tarvex {
namespace EngineCore {

AIKernelContext* AIKernelContext::pInstalled = nullptr;
AIStack* AIKernelContext::pInstalledStack = nullptr;
bool AIKernelContext::bInstalledPublishes = false;

}  // namespace EngineCore
}  // namespace Tarvex
