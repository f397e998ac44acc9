/*
 * Defines the shared statics; the empty pack name is a function-local static because GetPackName
 * returns a reference that must outlive the call.
 */
#include "EngineCore/LowLevel/Resource/ResourceContext.h"

namespace Tarvex {
namespace EngineCore {

ResourceFactory* ResourceContext::pFactory = nullptr;
uint8_t ResourceContext::iHeaderKind = 3;
ResourceContext::PackNameSource ResourceContext::pPackNameSource = nullptr;

const String& ResourceContext::GetPackName() {
    static const String kNoPack;
    return pPackNameSource ? pPackNameSource() : kNoPack;
}

}  // namespace EngineCore
}  // namespace Tarvex
