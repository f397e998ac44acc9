// KernelMovie: what a game uses of a movie resource that it plays over its
// view (the overlay movie): start, stop and the playback progress.
//
// A movie is a counted resource of type 16; the movie player hands one out
// with a reference that its holder gives back with Release. The movie class
// derives from it, beside which it lives: being a resource, it sits above the
// kernel's headers, which only declare it.
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class KernelMovie : public Resource {
public:
    // Starts playback; false on failure.
    virtual bool Play() = 0;
    virtual void Stop() = 0;
    // From 0 to 1; 1 or more once the movie has ended.
    virtual float GetPlaybackProgress() const = 0;

protected:
    KernelMovie() : Resource(kTypeMovie) {}
    ~KernelMovie() override {}
};

}  // namespace EngineCore
}  // namespace Tarvex
