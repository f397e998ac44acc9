// Test-only map resources for the reflector and projector blocks: textures,
// texture clips, render maps, movies and pixel maps, made by the resource
// factory under any name (they load without a file). A texture clip lists the
// textures a test gives it from its own reference search.
#pragma once

#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace Doubles {

template <uint32_t T>
Resource* CreateMapResource() {
    return new TestGraphicsResource(Resource::Type(T), "");
}

// Registers the map classes with `factory` (texture, movie, texture clip,
// render map, pixel map).
inline void RegisterMapResources(ResourceFactory& factory) {
    factory.SetCreateFunction(Resource::kTypeTexture, &CreateMapResource<Resource::kTypeTexture>);
    factory.SetCreateFunction(Resource::kTypeMovie, &CreateMapResource<Resource::kTypeMovie>);
    factory.SetCreateFunction(Resource::kTypeTextureClip, &CreateMapResource<Resource::kTypeTextureClip>);
    factory.SetCreateFunction(Resource::kTypeRenderMap, &CreateMapResource<Resource::kTypeRenderMap>);
    factory.SetCreateFunction(Resource::kTypePixelMap, &CreateMapResource<Resource::kTypePixelMap>);
}

// A map found (or made) by the factory, with the lookup's reference.
inline TestGraphicsResource* GetMap(ResourceFactory& factory, Resource::Type type, const char* name) {
    return static_cast<TestGraphicsResource*>(factory.GetResource(type, String(name)));
}

}  // namespace Doubles
}  // namespace EngineCore
}  // namespace Tarvex
