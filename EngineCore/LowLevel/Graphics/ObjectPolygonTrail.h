// ObjectPolygonTrail: a running polygon trail attached to an object, as the
// effects block drives it: a ribbon left between two anchors fixed to the
// object.
//
// The graphics resources' polygon trail instance class implements it (beside
// which it lives, below the block that drives it) and registers a creator with
// SetCreator; until one is registered no trail can be made and the effects
// block skips trail records (with a warning). The trail keeps the polygon
// trail resource's reference. A stopped trail is paused and starts again from
// empty after Play. Trails live in the counted heap and are destroyed through
// the virtual destructor.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class File;
class Transform;

class ObjectPolygonTrail : public GFXRenderable {
public:
    // Makes a new empty trail, or answers null when memory runs out.
    using Creator = ObjectPolygonTrail* (*)();

    // Null empties the slot.
    static void SetCreator(Creator creator);
    static Creator GetCreator();
    // A new empty trail; null without a creator or memory.
    static ObjectPolygonTrail* Create();

    // The polygon trail resource (type 20), or null.
    Resource* GetPolygonTrail() const { return pPolygonTrail; }
    // Gives the trail its resource, keeping one reference.
    virtual void SetPolygonTrail(Resource* trail) = 0;
    // Drops every segment.
    virtual void Reinit() = 0;
    virtual void RunOneFrame(float frameTime) = 0;
    // The trail record: one section with a version byte, the polygon trail's
    // name and the two anchors. Load always consumes the section and is true
    // only when the named resource was found.
    virtual bool Save(File& file) const = 0;
    virtual bool Load(File& file) = 0;
    // Adds the polygon trail resource and its own references.
    virtual bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                           bool onlyModified) const = 0;

    // Clears the paused state: new segments are laid again.
    virtual void Play() = 0;
    // Lays no new segment; the ribbon breaks after the newest one.
    virtual void Pause() = 0;
    // Pauses and drops every segment; the next frame empties the trail.
    virtual void Stop() = 0;
    virtual bool IsPaused() const = 0;
    bool IsPlaying() const { return !IsPaused(); }

    // The owning object's transform, through which the trail places itself.
    Transform* pObjectTransform = nullptr;
    // Anchors 0 and 1, in the object's local space.
    Vector3 avAnchors[2];

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDefault, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;

protected:
    Resource* pPolygonTrail = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
