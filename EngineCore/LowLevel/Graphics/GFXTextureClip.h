// GFXTextureClip: the texture clip resource (type 17), the ordered frames of an
// animated map. Its users (materials, mesh instances, projectors) choose the
// frame to draw; the clip only owns the list.
//
// Promises: each entry holds one reference on its texture (the same texture may
// be listed several times, never a null one); an index past the count changes
// nothing. The file ("TextureClips/", "txc") is the resource header (version 1),
// a u32 count and that many texture names; a count larger than the bytes left
// could describe is cut to what they can. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXTexture;

class GFXTextureClip : public Resource {
public:
    static constexpr uint8_t kVersion = 1;

    // The resource factory's maker (error logged on failure).
    static bool Create(GFXTextureClip** clip);

    // Textures only (type 1 or every type); true when something was appended.
    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool option) const override;
    // Appends the listed textures (names under the current pack prefix).
    bool Load() override;
    // Drops the list, then loads.
    bool Reload() override;
    bool Save() override;
    // Reads the body that follows the header: the count and the names.
    bool LoadBody(File& file);
    // Writes the count and the names as the textures carry them.
    void SaveBody(File& file) const;

    // Appends with one more reference; false for null.
    bool AddTexture(GFXTexture* texture);
    // Removes every entry of the texture, releasing one reference each.
    void RemoveTexture(GFXTexture* texture);
    // Nothing for an index at or past the count.
    void RemoveTextureAt(uint32_t index);
    void RemoveAllTextures();
    uint32_t GetTextureCount() const { return aTextures.GetCount(); }
    // Null past the count.
    GFXTexture* GetTextureAt(uint32_t index) const {
        return index < aTextures.GetCount() ? aTextures[index] : nullptr;
    }

protected:
    GFXTextureClip();
    ~GFXTextureClip() override;

private:
    Array<GFXTexture*, kMemTagDefault> aTextures;
};

}  // namespace EngineCore
}  // namespace Tarvex
