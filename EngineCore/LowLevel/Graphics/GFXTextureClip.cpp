/*
 * Keeps a counted list of textures and moves it to and from a file. Load and Save handle the
 * resource header and the modified flag, while LoadBody and SaveBody handle the count and the
 * names, so those two must agree on order and types. Loading turns each name into a texture
 * through the resource factory. Entries enter through AddTexture, which takes the reference that
 * the removal methods and the destructor give back.
 */
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// A stored name is at least its 32-bit length.
constexpr uint32_t kMinNameBytes = 4;
constexpr uint32_t kClipMaxNameLength = 1024;
}  // namespace

GFXTextureClip::GFXTextureClip() : Resource(kTypeTextureClip) { AddFlags(kFlagSaveable); }

GFXTextureClip::~GFXTextureClip() { RemoveAllTextures(); }

bool GFXTextureClip::Create(GFXTextureClip** clip) {
    GFXTextureClip* made = new GFXTextureClip();
    if (clip) *clip = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate texture clip.");
        return false;
    }
    // Without a receiver nobody could release the new clip, so its reference is dropped here.
    if (!clip) made->Release();
    return true;
}

bool GFXTextureClip::AddTexture(GFXTexture* texture) {
    if (!texture) return false;
    // The reference is taken after the append succeeds, so a failed append leaves the texture's
    // count unchanged.
    if (aTextures.Add(texture) == Array<GFXTexture*, kMemTagDefault>::kInvalidIndex) return false;
    texture->AddRef();
    return true;
}

void GFXTextureClip::RemoveTexture(GFXTexture* texture) {
    if (!texture) return;
    // Walking from the end keeps the indices still to be visited valid after a removal. With
    // entries A, B, A, index 2 goes first, then index 0.
    for (uint32_t i = aTextures.GetCount(); i-- > 0;)
        if (aTextures[i] == texture) RemoveTextureAt(i);
}

void GFXTextureClip::RemoveTextureAt(uint32_t index) {
    if (index >= aTextures.GetCount()) return;
    GFXTexture* texture = aTextures[index];
    aTextures.RemoveAt(index);
    // Released last, through the saved pointer, because this may be the texture's final reference.
    texture->Release();
}

void GFXTextureClip::RemoveAllTextures() {
    for (GFXTexture* texture : aTextures) texture->Release();
    aTextures.RemoveAll();
}

bool GFXTextureClip::LoadBody(File& file) {
    uint32_t count = 0;
    file >> count;
    if (file.HasError()) return false;
    // Bounds the loop for a damaged count: with 10 bytes left, 10 / 4 = 2, so a count of 1000
    // becomes 2.
    const uint32_t fits = file.GetSectionBytesLeft() / kMinNameBytes;
    if (count > fits) count = fits;
    ResourceFactory* factory = Resource::GetFactory();
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        if (!file.GetSecureString(name, kClipMaxNameLength) || file.HasError()) return false;
        Resource* texture = factory ? factory->GetPackResource(kTypeTexture, name) : nullptr;
        // A name that yields no texture is skipped, so later frames move down one index and the
        // clip ends up shorter than the stored count.
        if (!texture) {
            Log::Warning(Log::kLoadSave, "Could not load texture");
            continue;
        }
        AddTexture(static_cast<GFXTexture*>(texture));
        texture->Release();  // the clip's own reference stays
    }
    return true;
}

void GFXTextureClip::SaveBody(File& file) const {
    file << aTextures.GetCount();
    for (const GFXTexture* texture : aTextures) file << texture->GetName();
}

bool GFXTextureClip::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    LoadBody(file);
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXTextureClip::Reload() {
    RemoveAllTextures();
    return Load();
}

bool GFXTextureClip::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    SaveBody(file);
    if (!FinishSave(file)) return false;
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXTextureClip::SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                               bool onlyModified, bool) const {
    if (type != kTypeTexture && type != kTypeAll) return false;
    bool added = false;
    for (const GFXTexture* texture : aTextures) {
        if (onlyModified && !texture->HasBeenModified()) continue;
        // A texture listed twice gives one reference in the list, and the result stays false if
        // all were already present.
        added |= ResourceRef::AddIfNotPresent(list, ResourceRef(kTypeTexture, texture->GetName()));
    }
    return added;
}

}  // namespace EngineCore
}  // namespace Tarvex
