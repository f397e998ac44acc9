/*
 * Finds the kernel's movie player and opens movies through the resource factory, either from the
 * packs or from an external file. Both ways check that the resource really is a MOVMovie, return
 * null on failure, and release a resource they do not hand over.
 */
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

KernelSubsystem* MOVPlayer::Create() { return new MOVPlayer(); }

MOVPlayer* MOVPlayer::GetKernelPlayer() {
    return dynamic_cast<MOVPlayer*>(Kernel::GetInstance()->GetMoviePlayer());
}

KernelMovie* MOVPlayer::OpenMovie(const String& name) {
    ResourceFactory* factory = Resource::GetFactory();
    if (!factory) return nullptr;
    Resource* resource = factory->GetPackResource(Resource::kTypeMovie, name);
    MOVMovie* movie = dynamic_cast<MOVMovie*>(resource);
    if (!movie && resource) resource->Release();
    return movie;
}

KernelMovie* MOVPlayer::OpenExternalMovie(const String& path) {
    ResourceFactory* factory = Resource::GetFactory();
    if (!factory) return nullptr;
    Resource* resource = factory->CreateTemporaryResource(Resource::kTypeMovie);
    MOVMovie* movie = dynamic_cast<MOVMovie*>(resource);
    if (!movie) {
        if (resource) resource->Release();
        return nullptr;
    }
    // The temporary movie is not yet known to the caller, so a failed load must drop its reference
    // here.
    if (!movie->LoadExternal(path)) {
        movie->Release();
        return nullptr;
    }
    return movie;
}

}  // namespace EngineCore
}  // namespace Tarvex
