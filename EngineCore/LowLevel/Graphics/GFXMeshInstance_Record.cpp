// GFXMeshInstance: the record inside object records, the clean-up before it
// is written and the copy a duplicated shape gets.
//
// Record, gated by the object record's version v (little-endian):
//   flags u32 (v >= 2; v <= 32 keeps bits 0x12), opacity u8 (v >= 11), ignored
//   bytes (two for v 11..13, one for v 14), opacity f32 and an ignored f32
//   (v 9 and 10), mesh section { name } (v >= 5), materials section
//   { u32 n; n x (u8 marker; name when 255) } (v >= 4), colour buffers
//   { u32 n; n x (u8 marker; vertex buffer record when 255) } (in a section
//   from v 4, bare before), lightmap buffers section, same layout (v >= 23).
#include <cmath>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Marks a slot whose data follows. The readers treat every other marker value as an empty slot.
constexpr uint8_t kSlotFilled = 255;
constexpr uint8_t kSlotEmpty = 0;
constexpr uint32_t kRecordMaxNameLength = 4096;

inline uint8_t OpacityFromFloat(float x) {
    if (!(x > 0.0f)) return 0;  // also NaN
    // Without this limit a value such as 1.5 would give 382.5, which does not fit the byte. Below
    // it the product is truncated, so 0.5 becomes 127.
    if (x >= 1.0f) return 255;
    return uint8_t(x * 255.0f);
}

// The factory's resource of `type` named by the pack name and `name`, with one
// reference for the caller, or null.
Resource* FindResource(Resource::Type type, const String& name) {
    ResourceFactory* factory = Resource::GetFactory();
    // Without a factory every name counts as not found, and the callers take their unknown-name
    // path.
    return factory ? factory->GetPackResource(type, name) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Load

bool GFXMeshInstance::Load(File& file, uint8_t version) {
    if (version >= 2) {
        file >> iFlags;
        // Flags 0x13 from a version 32 record become 0x12: the occluder bit is lost and the two
        // billboard bits stay.
        if (version <= 32) iFlags &= kOldFlagsMask;
    }
    if (version >= 11) {
        file >> iOpacity;
        uint8_t ignored = 0;
        if (version <= 13) file >> ignored >> ignored;
        if (version == 14) file >> ignored;
    } else if (version == 9 || version == 10) {
        float opacity = 0.0f, ignored = 0.0f;
        file >> opacity >> ignored;
        iOpacity = OpacityFromFloat(opacity);
    }
    // The results of these readers are not used, so a failed section does not stop the ones after
    // it. DropMismatchedBuffers comes last because it compares both buffer lists with the mesh
    // loaded here.
    if (version >= 5) LoadMesh(file, version);
    LoadMaterials(file, version);
    LoadColorVBs(file, version);
    LoadLightMapVBs(file, version);
    DropMismatchedBuffers();

    if (version <= 23) {
        // Old records kept baked lighting in vertex colours without saying so
        // in the material.
        const uint32_t n = aColorVBs.GetCount() < aMaterials.GetCount() ? aColorVBs.GetCount() : aMaterials.GetCount();
        for (uint32_t i = 0; i < n; ++i) {
            GFXVertexBuffer* colors = aColorVBs[i];
            GFXMaterial* material = aMaterials[i];
            // Materials that receive dynamic lighting are left alone, even if the subset has
            // vertex colours.
            if (!colors || !material || (material->GetFlags() & GFXMaterial::kFlagDynLightingReceiver)) continue;
            bool hasColor = false, hasAlpha = false;
            colors->AnalyzeColorValues(hasColor, hasAlpha);
            // Colour alone decides; a buffer with nothing but alpha does not turn pre-lighting on.
            if (!hasColor) continue;
            // This changes the material itself, not an override of this instance, hence the
            // modified mark.
            material->SetPreLightingReceiver(true);
            material->SetPreLightingType(GFXMaterial::kPreLightingType1);
            material->MarkModified();
        }
        // Has to follow the loop: Optimize drops or blanks the colours of subsets whose material
        // is not pre-lit, so running it earlier would destroy the baked lighting just recognised.
        Optimize();
    }
    // Merged buffers are made while loading, so that the first draw does not have to. This comes
    // after the clean-up because a cached buffer would not notice streams dropped later.
    if (pMesh && GFXHardwareObjects::GetCurrentCaps().interleavedVertexBuffers) {
        for (uint32_t i = 0, n = pMesh->GetSubsetCount(); i < n; ++i) GetRuntimeInterleavedVB(i);
    }
    return true;
}

// An empty name is what SaveMesh writes for an instance without a mesh, so it only warns and still
// answers true; the current mesh is then left as it is. A stream error or an unknown name answers
// false.
bool GFXMeshInstance::LoadMesh(File& file, uint8_t version) {
    if (!file.BeginReadSection()) return false;
    String name;
    file.GetSecureString(name, kRecordMaxNameLength);
    bool ok = true;
    if (file.HasError()) {
        ok = false;
    } else if (name.GetLength() == 0) {
        Log::Warning(Log::kLoadSave, "Trying to load a mesh instance with empty mesh name");
    } else {
        Resource* found = FindResource(Resource::kTypeMesh, name);
        // The cast gives null both for a name that was not found and for a resource of another
        // class, so one test covers both.
        GFXMesh* mesh = dynamic_cast<GFXMesh*>(found);
        if (!mesh) {
            Log::Warning(Log::kLoadSave, "Trying to load a mesh instance with unknown mesh name");
            ok = false;
        } else {
            SetMesh(mesh);
        }
        // FindResource handed over a reference, and SetMesh takes the instance's own. This one is
        // therefore given back in both cases, also when the resource was no mesh.
        if (found) found->Release();
    }
    // Reached after every failure inside the section as well, so the stream is not left in the
    // middle of it.
    file.EndReadSection();
    return ok;
}

bool GFXMeshInstance::LoadMaterials(File& file, uint8_t version) {
    ClearMaterials();
    // Records this old have no materials section; the instance simply ends up without materials.
    if (version <= 3) return true;
    if (!file.BeginReadSection()) return false;
    uint32_t count = 0;
    file >> count;
    bool ok = !file.HasError();
    // Each entry takes at least its marker byte, so a count above the bytes left cannot be right:
    // 1000 entries with 200 bytes left are refused before the array grows.
    if (ok && count > file.GetSectionBytesLeft()) {
        Log::WarningF(Log::kLoadSave, "Mesh instance material count %u does not fit its record", count);
        ok = false;
    }
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint8_t marker = kSlotEmpty;
        file >> marker;
        GFXMaterial* material = nullptr;
        if (marker == kSlotFilled) {
            String name;
            file.GetSecureString(name, kRecordMaxNameLength);
            if (name.GetLength() == 0) {
                Log::Warning(Log::kLoadSave, "Null material name, discarding it.");
            } else {
                Resource* found = FindResource(Resource::kTypeMaterial, name);
                material = dynamic_cast<GFXMaterial*>(found);
                if (!material) {
                    // A resource of the wrong class still carries the caller's reference, which
                    // has to go back before the slot is stored as null.
                    if (found) found->Release();
                    Log::WarningF(Log::kLoadSave, "Invalid material '%s', discarding it.", name.GetBuffer());
                }
            }
        }
        // The slot keeps the factory's reference; empty slots keep their place.
        if (aMaterials.Add(material) == aMaterials.kInvalidIndex) {
            // The array did not take the pointer, so its reference would leak if it were not
            // released here.
            if (material) material->Release();
            ok = false;
            break;
        }
        // Counted only once the slot exists, which keeps the shadow counts in step with the array.
        // Empty slots pass null, so CountShadows has to accept it.
        CountShadows(material, 1);
    }
    file.EndReadSection();
    return ok;
}

// Appends the record's slots to `slots`, keeping a null for each empty or dropped buffer so that
// indices still match the subsets. Colour records before version 4 come without a section, hence
// `inSection`.
bool GFXMeshInstance::LoadBufferList(File& file, bool inSection, Array<GFXVertexBuffer*, kMemTagMeshes>& slots,
                                     uint8_t format, uint8_t stateFlag, const char* failure) {
    if (inSection && !file.BeginReadSection()) return false;
    uint32_t count = 0;
    file >> count;
    bool ok = !file.HasError();
    if (ok && count > file.GetSectionBytesLeft()) {
        Log::WarningF(Log::kLoadSave, "Mesh instance buffer count %u does not fit its record", count);
        ok = false;
    }
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint8_t marker = kSlotEmpty;
        file >> marker;
        GFXVertexBuffer* buffer = nullptr;
        if (marker == kSlotFilled) {
            if (!GFXVertexBuffer::CreateEmpty(&buffer)) {
                // Makes sure the format test below does not touch a buffer that was never made.
                buffer = nullptr;
                Log::Warning(Log::kLoadSave, failure);
            } else if (!buffer->Load(file)) {
                Log::Warning(Log::kLoadSave, failure);
            }
            if (buffer && buffer->GetVertexFormat() != format) {
                // Only one layout can be drawn (or edited) from this slot.
                if (buffer->GetVertexFormat() != GFXVertexBuffer::kFormatNone)
                    Log::WarningF(Log::kLoadSave, "Dropping a mesh instance buffer of vertex format %u (expected %u)",
                                  buffer->GetVertexFormat(), format);
                buffer->Release();
                buffer = nullptr;
            }
        }
        if (slots.Add(buffer) == slots.kInvalidIndex) {
            if (buffer) buffer->Release();
            ok = false;
            break;
        }
        // Set for each slot added, even a null one, and left alone when the count is 0. A set flag
        // therefore does not promise a buffer at a given index, and readers test the slot as well.
        iStateFlags |= stateFlag;
    }
    if (inSection) file.EndReadSection();
    return ok;
}

bool GFXMeshInstance::LoadColorVBs(File& file, uint8_t version) {
    // LoadBufferList appends, so old slots left here would push the new ones to wrong subset
    // indices.
    ClearColorVBs();
    return LoadBufferList(file, version >= 4, aColorVBs, GFXVertexBuffer::kFormatC, kStateHasColorVBs,
                          "Could not load mesh instance vertex colors.");
}

bool GFXMeshInstance::LoadLightMapVBs(File& file, uint8_t version) {
    if (version <= 22) return true;
    ClearLightMapVBs();
    return LoadBufferList(file, true, aLightMapVBs, GFXVertexBuffer::kFormatT0, kStateHasLightMapVBs,
                          "Could not load mesh instance lightmap UVs.");
}

// Compares vertex counts only, since LoadBufferList has already refused wrong formats. Slots past
// the subset count are not looked at; TrimToSubsets removes them on saving.
void GFXMeshInstance::DropMismatchedBuffers() {
    if (!pMesh) return;
    const uint32_t subsets = pMesh->GetSubsetCount();
    Array<GFXVertexBuffer*, kMemTagMeshes>* lists[2] = {&aColorVBs, &aLightMapVBs};
    const uint8_t flags[2] = {kStateHasColorVBs, kStateHasLightMapVBs};
    for (int l = 0; l < 2; ++l) {
        Array<GFXVertexBuffer*, kMemTagMeshes>& slots = *lists[l];
        for (uint32_t i = 0; i < slots.GetCount() && i < subsets; ++i) {
            const GFXVertexBuffer* own = pMesh->GetSubsetAt(i)->GetVB();
            if (!slots[i] || !own || slots[i]->GetVertexCount() == own->GetVertexCount()) continue;
            // Logged before the drop because the message reads the count from the buffer about to
            // be released.
            Log::WarningF(Log::kLoadSave,
                          "Dropping mesh instance %s of subset %u: %u vertices where the subset has %u",
                          l == 0 ? "vertex colors" : "lightmap UVs", i, slots[i]->GetVertexCount(),
                          own->GetVertexCount());
            // Emptying the last filled slot frees the whole array, which also ends this loop.
            SetBufferSlot(slots, i, nullptr, flags[l]);
            if (slots.GetCount() == 0) break;
        }
    }
}

// ---------------------------------------------------------------------------
// Optimize

void GFXMeshInstance::Optimize() {
    // Use cannot be judged without subsets to go by, so an instance without a mesh keeps
    // everything.
    if (!pMesh) return;
    const uint32_t subsets = pMesh->GetSubsetCount();
    for (uint32_t i = 0; i < subsets; ++i) {
        const GFXMaterial* m = GetGFXMaterialAt(i);
        // A missing material counts as flags 0 and thus uses no stream at all.
        const uint32_t flags = m ? m->GetFlags() : 0;
        const bool preLit = m && (flags & GFXMaterial::kFlagPreLightingReceiver);
        const bool type2 = (flags & GFXMaterial::kFlagPreLightingType2) != 0;
        // Colour bytes are used by pre-lit materials without the type 2 bit, alpha by texture
        // effect type 3, and lightmap coordinates by pre-lit materials with the type 2 bit. Colour
        // and alpha can both be in use, and the buffer then stays untouched.
        const bool usesColor = preLit && !type2;
        const bool usesAlpha = m && m->GetTextureEffectType() == 3;
        const bool usesLightMap = preLit && type2;
        const GFXVertexBuffer* own = pMesh->GetSubsetAt(i)->GetVB();
        const GFXVertexBuffer* colors = (iStateFlags & kStateHasColorVBs) ? GetColorVBAt(i) : nullptr;
        // Tested before use: a buffer whose count differs from the subset's goes even if the
        // material wants it.
        if (own && colors && own->GetVertexCount() != colors->GetVertexCount()) {
            SetBufferSlot(aColorVBs, i, nullptr, kStateHasColorVBs);
        } else if (!usesColor) {
            // If only alpha is used the buffer stays and its colours are blanked, so 10 20 30 40
            // becomes 0 0 0 40. In the opposite case below it becomes 10 20 30 255.
            if (!usesAlpha)
                SetBufferSlot(aColorVBs, i, nullptr, kStateHasColorVBs);
            else
                ClearColorVBColor(i);
        } else if (!usesAlpha) {
            ClearColorVBAlpha(i);
        }
        if (!usesLightMap) SetBufferSlot(aLightMapVBs, i, nullptr, kStateHasLightMapVBs);
    }
    bool lightMapNeeded = false;
    if (subsets > 0) {
        if (iStateFlags & kStateHasColorVBs) {
            bool any = false;
            // Only slots within the subset count matter: with 2 subsets and a single buffer in
            // slot 5, the whole list is cleared.
            for (uint32_t i = 0; i < subsets && !any; ++i) any = GetColorVBAt(i) != nullptr;
            if (!any) ClearColorVBs();
        } else {
            ClearColorVBs();
        }
        if (iStateFlags & kStateHasLightMapVBs)
            for (uint32_t i = 0; i < subsets && !lightMapNeeded; ++i) lightMapNeeded = GetLightMapVBAt(i) != nullptr;
    } else {
        ClearColorVBs();
    }
    // A lightmap texture is of no use without coordinates, so it goes together with the last
    // lightmap buffer.
    if (!lightMapNeeded) {
        ClearLightMapVBs();
        // The test matters: the setter marks a texture as assigned even for null, so calling it
        // regardless would mark instances that never had one.
        if (pLightMapTexture) SetLightMapTexture(static_cast<GFXTexture*>(nullptr));
    }
}

// ---------------------------------------------------------------------------
// Save

bool GFXMeshInstance::Save(File& file) const {
    // Saving cleans the instance first: instances live on the heap, never as
    // const objects, so the clean-up may change this one.
    GFXMeshInstance& self = const_cast<GFXMeshInstance&>(*this);
    self.Optimize();
    // Flags, then opacity without the ignored bytes of older layouts, then the four sections in
    // the order Load reads them.
    file << iFlags << iOpacity;
    self.SaveMesh(file);
    self.SaveMaterials(file);
    self.SaveColorVBs(file);
    self.SaveLightMapVBs(file);
    // The helpers' results are not looked at; the stream's error state speaks for all of them.
    return !file.HasError();
}

bool GFXMeshInstance::SaveMesh(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << (pMesh ? pMesh->GetName() : String());
    return file.EndWriteSection();
}

bool GFXMeshInstance::SaveMaterials(File& file) {
    if (pMesh) {
        const uint32_t subsets = pMesh->GetSubsetCount();
        // Slots past the subset count are removed from the end, so with 5 slots and 3 subsets,
        // slot 4 goes first, then slot 3. This comes before the count is written.
        while (aMaterials.GetCount() > subsets) {
            const uint32_t last = aMaterials.GetCount() - 1;
            // The counts are lowered first because CountShadows takes the material, which the
            // release may destroy.
            CountShadows(aMaterials[last], -1);
            if (aMaterials[last]) aMaterials[last]->Release();
            aMaterials.RemoveAt(last, 1);
        }
    }
    if (!file.BeginWriteSection()) return false;
    file << aMaterials.GetCount();
    for (const GFXMaterial* m : aMaterials) {
        // Materials are found again by name, so one without a name is written as an empty slot;
        // the later slots keep their index.
        if (m && m->GetName().GetLength() != 0)
            file << kSlotFilled << m->GetName();
        else
            file << kSlotEmpty;
    }
    return file.EndWriteSection();
}

void GFXMeshInstance::TrimToSubsets(Array<GFXVertexBuffer*, kMemTagMeshes>& slots) {
    // Without a mesh there is no limit to trim to, and the list is written at full length.
    if (!pMesh) return;
    const uint32_t subsets = pMesh->GetSubsetCount();
    while (slots.GetCount() > subsets) {
        const uint32_t last = slots.GetCount() - 1;
        if (slots[last]) slots[last]->Release();
        slots.RemoveAt(last, 1);
    }
}

bool GFXMeshInstance::SaveBufferList(File& file, Array<GFXVertexBuffer*, kMemTagMeshes>& slots,
                                     const char* failure) {
    TrimToSubsets(slots);
    if (!file.BeginWriteSection()) return false;
    file << slots.GetCount();
    for (GFXVertexBuffer* b : slots) {
        if (!b) {
            file << kSlotEmpty;
            continue;
        }
        file << kSlotFilled;
        if (!b->Save(file) || file.HasError()) {
            Log::Warning(Log::kLoadSave, failure);
            // Save goes on with the next section after a failure, so this one must be closed
            // first.
            file.EndWriteSection();
            return false;
        }
    }
    return file.EndWriteSection();
}

bool GFXMeshInstance::SaveColorVBs(File& file) {
    return SaveBufferList(file, aColorVBs, "Could not save mesh instance vertex colors.");
}

bool GFXMeshInstance::SaveLightMapVBs(File& file) {
    return SaveBufferList(file, aLightMapVBs, "Could not save mesh instance lightmap UVs.");
}

// ---------------------------------------------------------------------------
// Copy

bool GFXMeshInstance::Copy(const ObjectMeshInstance* source) {
    const GFXMeshInstance* other = dynamic_cast<const GFXMeshInstance*>(source);
    if (!other) return false;
    // Copying onto itself must stop here: ClearColorVBs below would empty the very list being
    // copied.
    if (other == this) return true;
    iFlags = other->iFlags;
    iOpacity = other->iOpacity;
    SetMesh(other->pMesh);

    // A list of another length is rebuilt from empty; one of the same length is replaced slot by
    // slot.
    if (aMaterials.GetCount() != other->aMaterials.GetCount()) {
        ClearMaterials();
        for (GFXMaterial* m : other->aMaterials) {
            if (aMaterials.Add(m) == aMaterials.kInvalidIndex) {
                // The list is now only partly filled, so the counts are worked out from the slots
                // that made it.
                RebuildDynShadowProperties();
                return false;
            }
            // The reference is added only after the slot exists, so a failed Add leaves nothing to
            // release.
            if (m) m->AddRef();
        }
        // Both lists now hold the same materials in the same order, so the source's counts fit
        // without counting again.
        iDynShadowCasters = other->iDynShadowCasters;
        iDynShadowReceivers = other->iDynShadowReceivers;
    } else {
        for (uint32_t i = 0; i < other->aMaterials.GetCount(); ++i) PutMaterial(i, other->aMaterials[i]);
    }

    ClearColorVBs();
    bool ok = true;
    for (const GFXVertexBuffer* from : other->aColorVBs) {
        GFXVertexBuffer* copy = nullptr;
        // A null source slot gives a null copy and keeps its place. A source without vertices gets
        // an empty buffer and skips the locking.
        if (from && GFXVertexBuffer::Create(from->GetVertexFormat(), from->GetUsage(), from->GetVertexCount(), &copy) &&
            from->GetVertexCount() != 0) {
            GFXVertexBuffer* in = const_cast<GFXVertexBuffer*>(from);
            if (in->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
                if (copy->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
                    const int8_t offset = from->GetOffset(GFXVertexBuffer::kColor);
                    for (uint32_t v = 0, n = from->GetVertexCount(); offset >= 0 && v < n; ++v) {
                        // The copy has the source's format, so one stride and one offset serve
                        // both: with stride 4 and offset 0, vertex 3 covers bytes 12 to 15. Only
                        // the four colour bytes are copied, and none if the format has no colour.
                        const size_t at = size_t(v) * from->GetStride() + size_t(offset);
                        for (int b = 0; b < 4; ++b) copy->GetLockedData()[at + b] = in->GetLockedData()[at + b];
                    }
                    copy->Unlock();
                }
                in->Unlock();
            }
        }
        if (aColorVBs.Add(copy) == aColorVBs.kInvalidIndex) {
            if (copy) copy->Release();
            ok = false;
            break;
        }
        iStateFlags |= kStateHasColorVBs;
    }
    return ok;
}

}  // namespace EngineCore
}  // namespace Tarvex
