// ResourceContext: what the resource layer takes from the kernel beyond the file
// layer's services (work path, run mode and file manager come from FileServices):
// the resource factory that resources register with, and the header kind new
// resources are saved with.
//
// The kernel owns the factory. It installs it here after creating it and clears
// it before destroying it (a factory being destroyed clears itself too). Until
// then there is no factory, and the header kind is 3, the player's.
// Main thread only, like the resources themselves.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class ResourceFactory;

class ResourceContext {
public:
    static ResourceFactory* GetFactory() { return pFactory; }
    static void SetFactory(ResourceFactory* factory) { pFactory = factory; }
    static uint8_t GetHeaderKind() { return iHeaderKind; }
    static void SetHeaderKind(uint8_t kind) { iHeaderKind = kind; }

private:
    ResourceContext() = delete;

    static ResourceFactory* pFactory;
    static uint8_t iHeaderKind;
};

}  // namespace EngineCore
}  // namespace Tarvex
