/*
 * Holds a material's colours, flags and effect settings, four map slots and up to two texture
 * mapping modifiers, and reads and writes them as a versioned file. A slot holds one referenced
 * object of one kind, and SetSlot keeps the object, its kind and its source bit in the flag words
 * in step. That agreement carries the file format: names are saved without their kind, and loading
 * learns from the flag bits which names and modifier records follow. Loading therefore restores
 * the flags first, then the slots, then the modifiers.
 */
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include <cmath>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

// Starts out all null, so SlotTexture answers null for pixel maps and movies until their functions
// are set.
GFXMaterial::KindTextureFunction GFXMaterial::aKindTextureFunctions[GFXMaterial::kMapKindCount] = {};

namespace {

constexpr uint32_t kMaterialMaxNameLength = 4096;

// Where a slot's source bit of each kind lives: flags (word 0) or flags2 (word 1);
// a mask of 0 means the slot cannot hold that kind.
struct SourceBit {
    uint8_t word;
    uint32_t mask;
};
// Rows follow Slot and columns follow MapKind. The masks are part of the file format, because both
// flag words are saved as they are: moving a bit changes what existing files mean.
constexpr SourceBit kSourceBits[GFXMaterial::kSlotCount][GFXMaterial::kMapKindCount] = {
    // none, texture, clip, render map, pixel map, movie
    {{0, 0}, {0, 1u << 0}, {0, 1u << 17}, {0, 1u << 25}, {1, 1u << 1}, {0, 1u << 27}},
    {{0, 0}, {0, 1u << 1}, {0, 1u << 18}, {0, 1u << 26}, {1, 1u << 3}, {1, 1u << 2}},
    {{0, 0}, {0, 1u << 2}, {0, 1u << 20}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 0}, {0, 1u << 3}, {0, 1u << 21}, {0, 0}, {0, 0}, {0, 0}},
};

// The resource type LoadSlot asks the factory for, indexed by MapKind.
constexpr Resource::Type kKindTypes[GFXMaterial::kMapKindCount] = {
    Resource::kTypeNone,      Resource::kTypeTexture,  Resource::kTypeTextureClip,
    Resource::kTypeRenderMap, Resource::kTypePixelMap, Resource::kTypeMovie,
};

// Indexed by MapKind like the table above; each text used takes exactly one string, the resource
// name.
const char* const kMissingTexts[GFXMaterial::kMapKindCount] = {
    "",
    "Could not load texture : '%s'",
    "Could not load texture clip : '%s'",
    "Could not load render map : '%s'",
    "Could not load pixel map : '%s'",
    "Could not load movie : '%s'",
};

// Files before version 12 store specular power and opacity as floats.
uint8_t UnitFloatToByte(float v) {
    // Written as a negated comparison so that NaN also gives 0 and never reaches the cast.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
    return uint8_t(v * 255.0f);
}

// Four single bytes in the order red, green, blue, alpha, matching WriteColor.
GFXColor ReadColor(File& file) {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    file >> r >> g >> b >> a;
    return GFXColor(r, g, b, a);
}

void WriteColor(File& file, const GFXColor& c) {
    file << c.GetRed() << c.GetGreen() << c.GetBlue() << c.GetAlpha();
}

// Fields that a version lacks keep the values `m` already has, which for a newly created modifier
// are its defaults.
void ReadModifier(File& file, uint8_t version, GFXMaterial::TextureMappingModifier& m) {
    if (version >= 9) file >> m.iAnimationFlags;
    if (version >= 10) file >> m.iGenerationMode;
    file >> m.oOffsetU >> m.oOffsetV >> m.oScaleU >> m.oScaleV >> m.oFifth;
}

// Writes the layout that ReadModifier expects from version 10 on; the two have to change together.
void WriteModifier(File& file, const GFXMaterial::TextureMappingModifier& m) {
    file << m.iAnimationFlags << m.iGenerationMode << m.oOffsetU << m.oOffsetV << m.oScaleU << m.oScaleV
         << m.oFifth;
}

}  // namespace

void GFXMaterial::SetKindTextureFunction(MapKind kind, KindTextureFunction function) {
    // A null function removes the entry again; a kind outside the table is ignored.
    if (kind < kMapKindCount) aKindTextureFunctions[kind] = function;
}

GFXMaterial::GFXMaterial() : Resource(kTypeMaterial) { AddFlags(kFlagSaveable); }

GFXMaterial::~GFXMaterial() {
    // Emptying the slots gives back the reference each one holds.
    for (uint8_t s = 0; s < kSlotCount; ++s) SetSlot(Slot(s), kMapNone, nullptr);
    DestroyModifier(0);
    DestroyModifier(1);
}

bool GFXMaterial::Create(GFXMaterial** material) {
    GFXMaterial* made = new GFXMaterial();
    if (material) *material = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate material");
        return false;
    }
    // Nobody takes the material, so its first reference is dropped here.
    if (!material) made->Release();
    return true;
}

// ------------------------------------------------------------------ setters

void GFXMaterial::SetBaseMapAlphaMode(uint8_t mode) {
    if (mode > kAlphaNone) {
        Log::WarningF(Log::kNone, "Invalid base map alpha mode %u", unsigned(mode));
        return;
    }
    // The mode sits from bit 28 up, just above the highest source bit in this word (27); the other
    // flags are kept.
    iFlags = (iFlags & ~uint32_t(kFlagAlphaModeMask)) | uint32_t(mode) << 28;
}

void GFXMaterial::SetTextureEffectParameter(uint8_t index, float value) {
    if (index > 4) {
        Log::WarningF(Log::kNone, "Invalid texture effect parameter index %u", unsigned(index));
        return;
    }
    aEffectParameters[index] = value;
}

// A slot holding another kind is emptied first (releasing its object); the
// same object again changes nothing; otherwise the old object is released, the
// new one referenced, and the slot's source bits say the new kind (none when
// the slot is emptied).
bool GFXMaterial::SlotHolds(Slot slot, MapKind kind, const Resource* object) const {
    if (slot >= kSlotCount) return false;
    // The kind has to match too, since the slot's source bit depends on it.
    if (object) return aSlots[slot] == object && aKinds[slot] == kind;
    // For a null object the question is whether the slot is truly empty: no object, no kind and no
    // source bit.
    if (aSlots[slot] || aKinds[slot] != kMapNone) return false;
    for (uint8_t k = 1; k < kMapKindCount; ++k) {
        // A bit can be set without an object: LoadBody stores the file's flags before it fills the
        // slots. A mask of 0 never matches.
        const SourceBit& bit = kSourceBits[slot][k];
        if ((bit.word == 0 ? iFlags : iFlags2) & bit.mask) return false;
    }
    return true;
}

void GFXMaterial::SetSlot(Slot slot, MapKind kind, Resource* object) {
    // The shortcut is for real objects only; a null one goes on, so that source bits left without
    // an object are cleared too.
    if (object && SlotHolds(slot, kind, object)) return;
    Resource* const held = aSlots[slot];
    // Referenced before the old object is released at the end: if the same object is set again
    // under another kind, releasing it first could destroy it.
    if (object) object->AddRef();
    // The bits of every kind are cleared, not just the old one's, because flags read from a file
    // can name several kinds for one slot.
    for (uint8_t k = 1; k < kMapKindCount; ++k) {
        const SourceBit& bit = kSourceBits[slot][k];
        if (bit.word == 0)
            iFlags &= ~bit.mask;
        else
            iFlags2 &= ~bit.mask;
    }
    aSlots[slot] = object;
    aKinds[slot] = object ? kind : kMapNone;
    if (object) {
        const SourceBit& bit = kSourceBits[slot][kind];
        if (bit.word == 0)
            iFlags |= bit.mask;
        else
            iFlags2 |= bit.mask;
    }
    // Released last, when the slot already describes its new content.
    if (held) held->Release();
}

namespace {
// Pixel maps and movies arrive as resources: one of another type is refused.
bool IsOfType(Resource* object, Resource::Type type) {
    // Null passes, so that the pixel map and movie setters can empty a slot as well.
    if (!object || object->GetType() == type) return true;
    Log::WarningF(Log::kNone, "Resource '%s' is not of the map kind asked for", object->GetName().GetBuffer());
    return false;
}
}  // namespace

// In this setter and those below, null empties the slot whatever kind it holds, not only the kind
// the setter is named for.
void GFXMaterial::SetBaseMap(GFXTexture* t) { SetSlot(kSlotBase, kMapTexture, t); }
void GFXMaterial::SetBaseMapClip(GFXTextureClip* c) { SetSlot(kSlotBase, kMapClip, c); }
void GFXMaterial::SetBaseRenderMap(GFXRenderMap* m) { SetSlot(kSlotBase, kMapRenderMap, m); }
void GFXMaterial::SetBasePixelMap(Resource* p) {
    if (IsOfType(p, kTypePixelMap)) SetSlot(kSlotBase, kMapPixelMap, p);
}
void GFXMaterial::SetBaseMapMovie(Resource* m) {
    if (IsOfType(m, kTypeMovie)) SetSlot(kSlotBase, kMapMovie, m);
}
void GFXMaterial::SetEffectMap(GFXTexture* t) { SetSlot(kSlotEffect, kMapTexture, t); }
void GFXMaterial::SetEffectMapClip(GFXTextureClip* c) { SetSlot(kSlotEffect, kMapClip, c); }
void GFXMaterial::SetEffectRenderMap(GFXRenderMap* m) { SetSlot(kSlotEffect, kMapRenderMap, m); }
void GFXMaterial::SetEffectPixelMap(Resource* p) {
    if (IsOfType(p, kTypePixelMap)) SetSlot(kSlotEffect, kMapPixelMap, p);
}
void GFXMaterial::SetEffectMapMovie(Resource* m) {
    if (IsOfType(m, kTypeMovie)) SetSlot(kSlotEffect, kMapMovie, m);
}
void GFXMaterial::SetNormalMap(GFXTexture* t) { SetSlot(kSlotNormal, kMapTexture, t); }
void GFXMaterial::SetNormalMapClip(GFXTextureClip* c) { SetSlot(kSlotNormal, kMapClip, c); }
void GFXMaterial::SetSpecularMap(GFXTexture* t) { SetSlot(kSlotSpecular, kMapTexture, t); }
void GFXMaterial::SetSpecularMapClip(GFXTextureClip* c) { SetSlot(kSlotSpecular, kMapClip, c); }

GFXTexture* GFXMaterial::SlotTexture(Slot slot) const {
    Resource* const object = aSlots[slot];
    if (!object) return nullptr;
    // The casts rely on aKinds naming the object's real class, which is why pixel maps and movies
    // have their type checked before they enter a slot.
    switch (aKinds[slot]) {
        case kMapTexture: return static_cast<GFXTexture*>(object);
        // A clip is represented by its first texture.
        case kMapClip: return static_cast<GFXTextureClip*>(object)->GetTextureAt(0);
        case kMapRenderMap: return static_cast<GFXRenderMap*>(object)->GetColorTexture();
        case kMapPixelMap:
        case kMapMovie: {
            // These kinds are known here only as plain resources, so a function set from outside
            // has to find their texture.
            KindTextureFunction function = aKindTextureFunctions[aKinds[slot]];
            return function ? function(object) : nullptr;
        }
        default: return nullptr;
    }
}

// ------------------------------------------------------------------ modifiers

bool GFXMaterial::CreateModifier(int which) {
    // An existing modifier is kept with its values.
    if (aModifiers[which]) return true;
    aModifiers[which] = new TextureMappingModifier();
    if (!aModifiers[which]) return false;
    // The bit must be set exactly when the modifier exists: SaveBody writes a record for each
    // modifier, and LoadBody reads one for each bit.
    iFlags |= which == 0 ? kFlagBaseModifier : kFlagEffectModifier;
    return true;
}

void GFXMaterial::DestroyModifier(int which) {
    // Deleting null does nothing, so this may be called whether or not the modifier exists; the
    // bit is cleared either way.
    delete aModifiers[which];
    aModifiers[which] = nullptr;
    iFlags &= ~uint32_t(which == 0 ? kFlagBaseModifier : kFlagEffectModifier);
}

// ------------------------------------------------------------------ files

bool GFXMaterial::LoadSlot(File& file, Slot slot, MapKind kind) {
    const SourceBit& bit = kSourceBits[slot][kind];
    // No bit means the file has no name for this kind, so nothing may be read. Once any kind has
    // been handled, SetSlot has cleared the slot's other bits, so at most one name is read per
    // slot.
    if (!((bit.word == 0 ? iFlags : iFlags2) & bit.mask)) return true;
    if (kind == kMapTexture) {
        // A slot's texture is read only when no other kind is named.
        for (uint8_t k = kMapClip; k < kMapKindCount; ++k) {
            // With bits 0 and 17 of the flags both set, for example, the texture is passed over
            // and the one name is read as the clip's.
            const SourceBit& other = kSourceBits[slot][k];
            if (other.mask && ((other.word == 0 ? iFlags : iFlags2) & other.mask)) return true;
        }
    }
    String name;
    // The name is read before any decision to skip the map, since the next name in the file starts
    // right after it.
    if (!file.GetSecureString(name, kMaterialMaxNameLength) || file.HasError()) return false;
    if (slot == kSlotNormal || slot == kSlotSpecular) {
        // A player without fragment programs never draws these maps.
        const Kernel* kernel = Kernel::GetInstance();
        const KernelGraphicsDevice* device = kernel->GetGraphicsDevice();
        if (kernel->GetMode() == Kernel::kModePlayer && device && !device->SupportsFragmentPrograms()) {
            // Clears the source bit too, so that the slot counts as empty.
            SetSlot(slot, kind, nullptr);
            return true;
        }
    }
    ResourceFactory* factory = Resource::GetFactory();
    Resource* object = factory ? factory->GetPackResource(kKindTypes[kind], name) : nullptr;
    // If nothing was found this empties the slot and clears its bit. A missing map is only a
    // warning; the load fails only when the name cannot be read.
    SetSlot(slot, kind, object);
    if (object) {
        object->Release();  // the slot's own reference stays
    } else {
        Log::WarningF(Log::kLoadSave, kMissingTexts[kind], name.GetBuffer());
    }
    return true;
}

// Runs in two stages. Values up to the filtering mode go into locals, so a failure there leaves
// the material untouched; a failure in the names, modifiers or last colour leaves it partly
// loaded. The version checks follow the order of the file, not of the version numbers, and must
// not be sorted. Most values that an old file lacks keep what the material has now.
bool GFXMaterial::LoadBody(File& file, uint8_t version) {
    // The values are read first and applied once they are all there.
    uint8_t effectType = kEffectBaseOnly;
    float parameters[5];
    for (int i = 0; i < 5; ++i) parameters[i] = aEffectParameters[i];
    if (version >= 6) {
        file >> effectType;
        // Versions 6 and 7 store the effect type one lower: a 4 in the file means 5.
        if (version <= 7) effectType = uint8_t(effectType + 1);
    } else {
        // Before version 6 a 32-bit value stands here; it is read only to move past it.
        uint32_t ignored;
        file >> ignored;
    }
    if (version >= 14) file >> parameters[0] >> parameters[1] >> parameters[2] >> parameters[3];
    // This overrides the value just read: a version 16 file with effect type 3 and a first
    // parameter of 0.25 loads it as 1.0. The type compared is the one already raised for versions
    // 6 and 7.
    if (version <= 18 && effectType != 5) parameters[0] = 1.0f;
    uint32_t flags = 0, flags2 = iFlags2;
    file >> flags;
    if (version >= 20) file >> flags2;
    // Declarators are initialised from left to right, so the order of names here is the order in
    // the file.
    const GFXColor emissive = ReadColor(file), ambient = ReadColor(file), diffuse = ReadColor(file),
                   specular = ReadColor(file);
    uint8_t specularPower, opacity;
    if (version >= 12) {
        file >> specularPower >> opacity;
    } else {
        float power = 0.0f, alpha = 0.0f;
        file >> power >> alpha;
        specularPower = UnitFloatToByte(power);
        opacity = UnitFloatToByte(alpha);
    }
    uint8_t renderPriority = iRenderPriority, depthOffset = iDepthOffset, threshold = iOpacityThreshold,
            extra = iExtraSetting, addressing = iAddressingMode, filtering = iFilteringMode;
    if (version >= 11) file >> renderPriority;
    if (version >= 12) file >> depthOffset;
    if (version >= 15) file >> threshold;
    if (version >= 17) file >> extra;
    if (version >= 16) file >> parameters[4];
    if (version >= 4) file >> addressing >> filtering;
    if (file.HasError()) return false;

    // Older files carry no modifier records: their bits 8 and 9 mean nothing.
    if (version < 7) flags &= ~uint32_t(kFlagBaseModifier | kFlagEffectModifier);
    if (version <= 11) flags |= kFlagDepthWrite;
    // Emptying the slots and modifiers clears their bits in iFlags and iFlags2, so it has to
    // precede storing the loaded flags. Done afterwards, it would wipe the bits that LoadSlot
    // needs to find the names.
    for (uint8_t s = 0; s < kSlotCount; ++s) SetSlot(Slot(s), kMapNone, nullptr);
    DestroyModifier(0);
    DestroyModifier(1);
    iEffectType = effectType;
    for (int i = 0; i < 5; ++i) aEffectParameters[i] = parameters[i];
    iFlags = flags;
    iFlags2 = flags2;
    oEmissive = emissive;
    oAmbient = ambient;
    oDiffuse = diffuse;
    oSpecular = specular;
    iSpecularPower = specularPower;
    iOpacity = opacity;
    iRenderPriority = renderPriority;
    iDepthOffset = depthOffset;
    iOpacityThreshold = threshold;
    iExtraSetting = extra;
    iAddressingMode = addressing;
    iFilteringMode = filtering;

    static const MapKind kOrder[] = {kMapTexture, kMapClip, kMapRenderMap, kMapPixelMap, kMapMovie};
    // Base and effect come before normal and specular, the order in which the names lie in the
    // file.
    for (Slot slot : {kSlotBase, kSlotEffect})
        for (MapKind kind : kOrder)
            if (!LoadSlot(file, slot, kind)) return false;
    // These two slots have no source bits for the other kinds.
    for (Slot slot : {kSlotNormal, kSlotSpecular})
        for (MapKind kind : {kMapTexture, kMapClip})
            if (!LoadSlot(file, slot, kind)) return false;

    for (int which = 0; which < 2; ++which) {
        const uint32_t bit = which == 0 ? kFlagBaseModifier : kFlagEffectModifier;
        if (!(flags & bit)) continue;
        // The pointer is still null here, so the bit is taken back until the modifier exists; if
        // the creation fails, bit and pointer still agree.
        iFlags &= ~bit;  // set again by the creation
        if (!CreateModifier(which)) return false;
        ReadModifier(file, version, *aModifiers[which]);
    }
    if (version >= 18) oFresnel = ReadColor(file);
    return !file.HasError();
}

// Writes what LoadBody reads for the newest version, field by field in the same order; a change to
// one needs the same change in the other, and a new version number.
void GFXMaterial::SaveBody(File& file) const {
    file << iEffectType;
    for (int i = 0; i < 4; ++i) file << aEffectParameters[i];
    file << iFlags << iFlags2;
    WriteColor(file, oEmissive);
    WriteColor(file, oAmbient);
    WriteColor(file, oDiffuse);
    WriteColor(file, oSpecular);
    // The fifth effect parameter stands apart from the first four, where LoadBody expects it.
    file << iSpecularPower << iOpacity << iRenderPriority << iDepthOffset << iOpacityThreshold << iExtraSetting
         << aEffectParameters[4] << iAddressingMode << iFilteringMode;
    // Only the names are written. Their kinds come from the flags above, so the source bits must
    // match the slots, and the array order must match the slot order in LoadBody.
    for (const Resource* object : aSlots)
        if (object) file << object->GetName();
    for (int which = 0; which < 2; ++which)
        if (aModifiers[which]) WriteModifier(file, *aModifiers[which]);
    WriteColor(file, oFresnel);
}

bool GFXMaterial::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    if (!LoadBody(file, version)) {
        Log::WarningF(Log::kLoadSave, "The file \"%s\" is truncated", file.GetName().GetBuffer());
        return false;
    }
    file.Close();
    // The material now matches its file.
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXMaterial::Reload() {
    // Emptied before the file is opened, so a reload that fails at the header leaves the material
    // without maps and modifiers, though its colours and settings stay.
    for (uint8_t s = 0; s < kSlotCount; ++s) SetSlot(Slot(s), kMapNone, nullptr);
    DestroyModifier(0);
    DestroyModifier(1);
    return Load();
}

bool GFXMaterial::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    SaveBody(file);
    if (!FinishSave(file)) return false;
    // Reached only when the save was finished, so a failed one leaves the material marked as
    // modified.
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXMaterial::SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                            bool onlyModified, bool option) const {
    bool result = false;
    for (uint8_t s = 0; s < kSlotCount; ++s) {
        const Resource* object = aSlots[s];
        if (!object) continue;
        const MapKind kind = MapKind(aKinds[s]);
        // What the reference is filed as, and whether the object is searched too.
        Type filed = kTypeTexture;
        bool nested = false;
        switch (kind) {
            case kMapClip: filed = kTypeTextureClip, nested = true; break;
            case kMapRenderMap: filed = kTypeRenderMap, nested = true; break;
            case kMapMovie:
                if (s == kSlotBase) filed = kTypeMovie, nested = true;
                break;
            default: break;
        }
        // `onlyModified` decides only whether the object itself is listed.
        if ((type == filed || type == kTypeAll) && (!onlyModified || object->HasBeenModified()))
            result |= ResourceRef::AddIfNotPresent(list, ResourceRef(filed, object->GetName()));
        // Searched even when the object was not listed: an unmodified clip may refer to modified
        // resources, and a search for textures alone still has to look inside clips.
        if (nested) result |= object->SearchReferencedResources(type, list, onlyModified, option);
    }
    return result;
}

}  // namespace EngineCore
}  // namespace Tarvex
