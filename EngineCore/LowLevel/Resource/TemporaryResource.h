// Temporary resources made for the engine's own use (overlay meshes, shadow
// maps, helper materials, the textures of pixel maps, render maps, movies and
// captured video), listed by the kernel's resource factory.
//
// A factory may hand out another class for a type: a stand-in that only
// records, or a class a host installed for its own use. Taking such a
// resource for the engine's class would be a wrong cast, so it is released
// and the caller gets null, never a cast pointer. The caller owns the one
// reference it gets. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

// The factory's new temporary resource of `type` when it is of class T and of
// that type; null when there is no factory, it makes none, or it made another
// class or type (released).
template <typename T>
T* CreateTemporaryResourceOf(ResourceFactory* factory, Resource::Type type) {
    Resource* resource = factory ? factory->CreateTemporaryResource(type) : nullptr;
    if (!resource) return nullptr;
    T* made = dynamic_cast<T*>(resource);
    if (!made || resource->GetType() != type) {
        resource->Release();
        return nullptr;
    }
    return made;
}

// A new temporary resource of `type` from the current factory when there is
// one (as above), else made by the class's own creator (a process without a
// factory, as in tests); null when neither can make it.
template <typename T>
T* MakeTemporaryResource(Resource::Type type, bool (*create)(T**)) {
    if (ResourceFactory* factory = Resource::GetFactory()) return CreateTemporaryResourceOf<T>(factory, type);
    T* made = nullptr;
    return create(&made) ? made : nullptr;
}

}  // namespace EngineCore
}  // namespace Tarvex
