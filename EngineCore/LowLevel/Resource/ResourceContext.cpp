#include "EngineCore/LowLevel/Resource/ResourceContext.h"

namespace Tarvex {
namespace EngineCore {

ResourceFactory* ResourceContext::pFactory = nullptr;
uint8_t ResourceContext::iHeaderKind = 3;

}  // namespace EngineCore
}  // namespace Tarvex
