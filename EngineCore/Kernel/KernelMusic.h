// KernelMusic: what the world's music needs of a music resource (type 13): its
// length and its playback position, both in seconds.
//
// The music resource class derives from it; a type-13 resource without it is
// treated as no music.
#pragma once

namespace Tarvex {
namespace EngineCore {

class KernelMusic {
public:
    virtual float GetLength() const = 0;
    // The playback position; 0 while the music does not play.
    virtual float GetCursor() const = 0;

protected:
    virtual ~KernelMusic() {}
};

}  // namespace EngineCore
}  // namespace Tarvex
