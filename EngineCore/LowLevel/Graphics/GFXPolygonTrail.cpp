/*
 * Stores the look and timing of a polygon trail and moves them to and from its file. Load checks
 * the header and hands the rest to LoadBody, while Save writes the header and lets SaveBody
 * follow, so the two bodies must keep the same field order. Setters and SetTexture raise the
 * modified flag, and a successful Load or Save clears it as its last step. The texture is the one
 * shared object here, held by a counted reference that SetTexture alone exchanges.
 */
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include <cmath>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

namespace {
constexpr uint32_t kTrailMaxNameLength = 1024;
}  // namespace

GFXPolygonTrail::GFXPolygonTrail() : Resource(kTypeTrail) { AddFlags(kFlagSaveable); }

GFXPolygonTrail::~GFXPolygonTrail() { SetTexture(nullptr); }

bool GFXPolygonTrail::Create(GFXPolygonTrail** trail) {
    GFXPolygonTrail* made = new GFXPolygonTrail();
    if (trail) *trail = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate polygon trail");
        return false;
    }
    // With no out pointer nobody could release the new trail, so its first reference is dropped
    // here.
    if (!trail) made->Release();
    return true;
}

void GFXPolygonTrail::SetSegmentMiddleTime(float fraction) {
    // A float outside the byte's range has no defined conversion.
    if (!(fraction > 0.0f)) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    // The cast truncates: 0.5 gives 127.5 and is stored as 127, the field's default.
    iMiddleTime = uint8_t(fraction * 255.0f);
    Touch();
}

void GFXPolygonTrail::SetTexture(GFXTexture* texture) {
    // Setting the same texture again changes no count and does not mark the trail modified.
    if (texture == pTexture) return;
    if (texture) texture->AddRef();
    if (pTexture) pTexture->Release();
    pTexture = texture;
    Touch();
}

bool GFXPolygonTrail::LoadBody(File& file) {
    uint32_t flags = 0;
    uint16_t maxCount = 0;
    float lifeTime = 0.0f, step = 0.0f, spacing = 0.0f;
    uint8_t middleTime = 0;
    GFXColor start, middle, end;
    // Values go to locals first, so a short file returns before a member has changed.
    file >> flags >> maxCount >> lifeTime >> middleTime >> step >> start >> middle >> end >> spacing;
    String name;
    if (file.HasError() || !file.GetSecureString(name, kTrailMaxNameLength) || file.HasError()) {
        Log::Warning(Log::kLoadSave, "Polygon trail file is cut short");
        return false;
    }
    iTrailFlags = flags;
    iMaxCount = maxCount;
    fLifeTime = lifeTime;
    iMiddleTime = middleTime;
    fGenerationStep = step;
    oStartColor = start;
    oMiddleColor = middle;
    oEndColor = end;
    fEndSpacing = spacing;
    // An empty name leaves the current texture in place.
    if (!name.IsEmpty()) {
        ResourceFactory* factory = Resource::GetFactory();
        Resource* texture = factory ? factory->GetPackResource(kTypeTexture, name) : nullptr;
        if (texture) {
            SetTexture(static_cast<GFXTexture*>(texture));
            texture->Release();  // the trail's own reference stays
        } else {
            SetTexture(nullptr);
            Log::Warning(Log::kLoadSave, "Could not load texture");
        }
    }
    return true;
}

void GFXPolygonTrail::SaveBody(File& file) const {
    // A trail without texture writes an empty name, which LoadBody reads as nothing to look up.
    file << iTrailFlags << iMaxCount << fLifeTime << iMiddleTime << fGenerationStep << oStartColor << oMiddleColor
         << oEndColor << fEndSpacing << (pTexture ? pTexture->GetName() : String());
}

bool GFXPolygonTrail::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    const bool read = LoadBody(file);
    file.Close();
    if (!read) return false;
    // Must follow LoadBody, whose SetTexture call may have raised the flag again.
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXPolygonTrail::Reload() {
    // LoadBody keeps the old texture when the stored name is empty, so it has to go before the
    // load.
    SetTexture(nullptr);
    // Stays set if the load fails, since the texture is already gone by then.
    AddFlags(kFlagModified);
    return Load();
}

bool GFXPolygonTrail::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    SaveBody(file);
    if (!FinishSave(file)) return false;
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXPolygonTrail::SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                bool onlyModified, bool) const {
    if (type != kTypeTexture && type != kTypeAll) return false;
    if (!pTexture || (onlyModified && !pTexture->HasBeenModified())) return false;
    return ResourceRef::AddIfNotPresent(list, ResourceRef(kTypeTexture, pTexture->GetName()));
}

}  // namespace EngineCore
}  // namespace Tarvex
