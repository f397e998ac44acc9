#include "EngineCore/LowLevel/Resource/ResourceContext.h"

namespace Tarvex {
namespace EngineCore {

ResourceFactory* ResourceContext::pFactory = nullptr;
String ResourceContext::sWorkPath;
uint8_t ResourceContext::iMode = ResourceContext::kModePlayer;
uint8_t ResourceContext::iHeaderKind = 3;

}  // namespace EngineCore
}  // namespace Tarvex
