// ResourceContext: what the resource layer takes from the kernel: the resource
// factory that resources register with, the work path their files lie under, the
// kernel's run mode and the header kind new resources are saved with.
//
// The kernel owns the factory and the work path. It installs them here when it
// starts (SetFactory after creating the factory, SetWorkPath whenever the host
// gives one, SetMode from its Init) and clears the factory before destroying it.
// Until then the defaults are: no factory, an empty work path, player mode (1)
// and header kind 3. The work path is joined directly in front of folder names,
// so it is empty or ends with "/".
// Main thread only, like the resources themselves.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class ResourceFactory;

class ResourceContext {
public:
    enum Mode : uint8_t { kModeEditor = 0, kModePlayer = 1 };

    static ResourceFactory* GetFactory() { return pFactory; }
    static void SetFactory(ResourceFactory* factory) { pFactory = factory; }
    static const String& GetWorkPath() { return sWorkPath; }
    static void SetWorkPath(const String& path) { sWorkPath = path; }
    static uint8_t GetMode() { return iMode; }
    static void SetMode(uint8_t mode) { iMode = mode; }
    static uint8_t GetHeaderKind() { return iHeaderKind; }
    static void SetHeaderKind(uint8_t kind) { iHeaderKind = kind; }

private:
    ResourceContext() = delete;

    static ResourceFactory* pFactory;
    static String sWorkPath;
    static uint8_t iMode;
    static uint8_t iHeaderKind;
};

}  // namespace EngineCore
}  // namespace Tarvex
