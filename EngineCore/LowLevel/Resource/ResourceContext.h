// ResourceContext: what the resource layer takes from the kernel beyond the file
// layer's services (work path, run mode and file manager come from FileServices):
// the resource factory that resources register with, the header kind new
// resources are saved with, and the name of the pack being loaded, which
// prefixes the names a resource file gives of the resources it uses.
//
// The kernel owns the factory. It installs it here after creating it and clears
// it before destroying it (a factory being destroyed clears itself too). Until
// then there is no factory, and the header kind is 3, the player's. The pack
// name comes from the kernel's pack-name stack through a source function the
// kernel installs for its lifetime; without one the pack name is "".
// Main thread only, like the resources themselves.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class ResourceFactory;

class ResourceContext {
public:
    static ResourceFactory* GetFactory() { return pFactory; }
    static void SetFactory(ResourceFactory* factory) { pFactory = factory; }
    static uint8_t GetHeaderKind() { return iHeaderKind; }
    static void SetHeaderKind(uint8_t kind) { iHeaderKind = kind; }
    // The current pack's name ("" or ending with its separator), which the
    // source gives; "" without a source.
    using PackNameSource = const String& (*)();
    static const String& GetPackName();
    // Makes `source` the pack-name source; null removes it.
    static void SetPackNameSource(PackNameSource source) { pPackNameSource = source; }
    static PackNameSource GetPackNameSource() { return pPackNameSource; }

private:
    ResourceContext() = delete;

    static ResourceFactory* pFactory;
    static uint8_t iHeaderKind;
    static PackNameSource pPackNameSource;
};

}  // namespace EngineCore
}  // namespace Tarvex
