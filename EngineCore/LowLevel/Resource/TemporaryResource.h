// MakeTemporaryResource: a new temporary resource of one type for the
// engine's own drawing aids (overlay meshes, shadow maps, helper materials):
// listed by the kernel's resource factory when there is one, else made by the
// class's own creator (a process without a factory, as in tests). Answers
// null when neither can make it or the factory made another type; the caller
// owns the one reference. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

template <typename T>
T* MakeTemporaryResource(Resource::Type type, bool (*create)(T**)) {
    Resource* resource = nullptr;
    if (ResourceFactory* factory = Resource::GetFactory()) {
        resource = factory->CreateTemporaryResource(type);
    } else {
        T* made = nullptr;
        if (create(&made)) resource = made;
    }
    if (resource && resource->GetType() != type) {
        resource->Release();
        resource = nullptr;
    }
    return static_cast<T*>(resource);
}

}  // namespace EngineCore
}  // namespace Tarvex
