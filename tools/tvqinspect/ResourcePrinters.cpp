/*
 * Turns a loaded resource into one JSON object on stdout and holds the table that picks the
 * printer for it. A caller finds a kind by name or index, loads a resource of that kind's type and
 * hands it to the entry's print function, which casts it down and streams its fields with printf.
 * Nothing checks the JSON as a whole: commas and brackets come out right only because each call
 * writes the next piece of text in order. A resource that refers to another prints that one's
 * name, not its content.
 */
#include "ResourcePrinters.h"

#include <cstring>

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "HUDTemplatePrinter.h"
#include "Json.h"
#include "TextureProbeDevice.h"

using namespace Tarvex::EngineCore;

namespace TvqInspect {
namespace {

// Floats takes a pointer and a count, so the components are copied to an array first; x, y, z is
// the order they have in the JSON.
void Vector(const Vector3& v) {
    const float f[3] = {v.x, v.y, v.z};
    Floats(f, 3);
}
// The scalar part w goes last, so a rotation that turns nothing shows its 1 in the fourth place:
// 0, 0, 0, 1.
void Rotation(const Quaternion& q) {
    const float f[4] = {q.x, q.y, q.z, q.w};
    Floats(f, 4);
}
// Opens the object and stops right after the name, with neither comma nor line end. Each printer
// therefore starts its next text with a comma and closes the brace itself; one that forgot either
// would give broken JSON.
void Head(const Resource& r) {
    std::printf("{\n  \"name\": ");
    Quote(r.GetName());
}
// Returns a reference in both cases, so null needs a String that outlives the call, which the
// static one does; a reference to a local would dangle by the time Quote reads it. A missing
// texture, skeleton or clip thus prints as an empty name, not as null.
const String& NameOf(const Resource* r) {
    static const String none;
    return r ? r->GetName() : none;
}

// The cast is not checked at run time. It holds because main loads the resource with the type of
// the same kKinds entry whose printer it then calls; the other printers here rest on the same
// rule.
void PrintMaterial(const Resource& resource) {
    const GFXMaterial& m = static_cast<const GFXMaterial&>(resource);
    Head(m);
    std::printf(",\n  \"flags\": %u,\n  \"flags2\": %u,\n  \"alphaMode\": %u,\n", m.GetFlags(), m.GetFlags2(),
                m.GetBaseMapAlphaMode());
    // Colors go out as their packed number in decimal, not split into channels: 0xFF0000FF prints
    // as 4278190335.
    std::printf("  \"colors\": {\"emissive\": %u, \"ambient\": %u, \"diffuse\": %u, \"specular\": %u, "
                "\"fresnel\": %u},\n",
                m.oEmissive.GetValue(), m.oAmbient.GetValue(), m.oDiffuse.GetValue(), m.oSpecular.GetValue(),
                m.oFresnel.GetValue());
    std::printf("  \"opacity\": %u,\n  \"opacityThreshold\": %u,\n  \"specularPower\": %u,\n  \"depthOffset\": %u,\n"
                "  \"extraSetting\": %u,\n",
                m.iOpacity, m.iOpacityThreshold, m.iSpecularPower, m.iDepthOffset, m.iExtraSetting);
    std::printf("  \"addressing\": %u,\n  \"filtering\": %u,\n  \"effectType\": %u,\n  \"effectParameters\": [",
                m.GetTextureAddressingMode(), m.GetTextureFilteringMode(), m.GetTextureEffectType());
    // The separator is written before each element but the first, so five parameters get four
    // commas. Where a loop picks between two format strings with "i ?" instead, both strings must
    // take the same arguments.
    for (uint8_t i = 0; i < 5; ++i) {
        if (i) std::printf(", ");
        Number(m.GetTextureEffectParameter(i));
    }
    // Indexed by slot number, so the names must stay in the order of GFXMaterial's slots. A slot
    // added there without a name here would leave a null pointer for the %s below.
    static const char* const kSlotNames[GFXMaterial::kSlotCount] = {"base", "effect", "normal", "specular"};
    std::printf("],\n  \"maps\": {");
    for (uint8_t s = 0; s < GFXMaterial::kSlotCount; ++s) {
        const GFXMaterial::Slot slot = GFXMaterial::Slot(s);
        // A slot with no object still gets its entry, with an empty name, so a reader can count on
        // all the keys being there.
        std::printf(s ? ", \"%s\": {\"kind\": %u, \"name\": " : "\"%s\": {\"kind\": %u, \"name\": ", kSlotNames[s],
                    unsigned(m.GetSlotKind(slot)));
        Quote(NameOf(m.GetSlotObject(slot)));
        std::printf("}");
    }
    // Tells just whether each modifier is there, not what it is set to.
    std::printf("},\n  \"modifiers\": [%s, %s]\n}\n", m.GetBaseMapModifier() ? "true" : "false",
                m.GetEffectMapModifier() ? "true" : "false");
}

void PrintFont(const Resource& resource) {
    const GFXFont& f = static_cast<const GFXFont&>(resource);
    Head(f);
    std::printf(",\n  \"type\": %u,\n  \"reserved\": %u,\n  \"gridSize\": %u,\n  \"texture\": ", unsigned(f.GetType()),
                f.GetReserved(), f.GetGridSize());
    Quote(NameOf(f.GetTexture()));
    std::printf(",\n  \"glyphWidths\": [");
    // The counter is wider than the uint8_t the getter takes: a uint8_t would wrap from 255 to 0
    // and the loop would never end.
    for (uint32_t g = 0; g < 256; ++g) std::printf(g ? ", %u" : "%u", f.GetGlyphWidth(uint8_t(g)));
    std::printf("]\n}\n");
}

void PrintSkeleton(const Resource& resource) {
    const GFXSkeleton& s = static_cast<const GFXSkeleton&>(resource);
    Head(s);
    std::printf(",\n  \"flags\": %u,\n  \"joints\": [", s.GetSkeletonFlags());
    // The ID is asked for by position and printed, so a reader need not take a joint's place in
    // the list for its ID.
    for (uint32_t i = 0; i < s.GetJointCount(); ++i) {
        const GFXSkeleton::Joint& j = s.GetJointAt(i);
        std::printf(i ? ",\n    {\"id\": %u, \"name\": " : "\n    {\"id\": %u, \"name\": ", s.GetJointIDAt(i));
        Quote(j.sName);
        // kNoParent is a reserved number, so it becomes JSON null; printed as a number, a root
        // would seem to have a parent with that ID.
        if (j.iParentID == GFXSkeleton::kNoParent)
            std::printf(", \"parent\": null, \"translation\": ");
        else
            std::printf(", \"parent\": %u, \"translation\": ", j.iParentID);
        Vector(j.vTranslation);
        std::printf(", \"rotation\": ");
        Rotation(j.qRotation);
        std::printf(", \"orientation\": ");
        Rotation(j.qOrientation);
        std::printf(", \"scale\": ");
        Vector(j.vScale);
        std::printf("}");
    }
    std::printf("]\n}\n");
}

void PrintMesh(const Resource& resource) {
    const GFXMesh& m = static_cast<const GFXMesh&>(resource);
    Head(m);
    std::printf(",\n  \"flags\": %u,\n  \"skeleton\": ", m.GetMeshFlags());
    Quote(NameOf(m.GetGFXSkeleton()));
    std::printf(",\n  \"box\": {\"min\": ");
    Vector(m.GetBoundingBox().vMin);
    std::printf(", \"max\": ");
    Vector(m.GetBoundingBox().vMax);
    std::printf("},\n  \"sphere\": {\"center\": ");
    Vector(m.GetBoundingSphere().vCenter);
    std::printf(", \"radius\": ");
    Number(m.GetBoundingSphere().fRadius);
    std::printf("},\n  \"subsets\": [");
    for (uint32_t i = 0; i < m.GetSubsetCount(); ++i) {
        const GFXMeshSubset* s = m.GetSubsetAt(i);
        std::printf(i ? ",\n    " : "\n    ");
        // A missing subset keeps its place as null, so the position in the array stays the
        // subset's index in the mesh.
        if (!s) {
            std::printf("null");
            continue;
        }
        // Either buffer may be missing, and its figures then print as 0. An "indices" of 0 can
        // therefore mean an empty buffer or none at all.
        const GFXVertexBuffer* vb = s->GetVB();
        const GFXIndexBuffer* ib = s->GetIB();
        // "lods" and "joints" are the lengths of the two arrays printed below, and "tangents"
        // tells only whether a tangent space buffer exists. The arguments must keep the order of
        // the format, since printf matches them by position alone.
        std::printf("{\"vertices\": %u, \"indices\": %u, \"lods\": %u, \"joints\": %u, \"tangents\": %s,\n"
                    "     \"flags\": %u, \"primitive\": %u, \"vertexFormat\": %u, \"stride\": %u, "
                    "\"maxWeights\": %u, \"indexSize\": %u, \"box\": {\"min\": ",
                    vb ? vb->GetVertexCount() : 0u, ib ? ib->GetIndexCount() : 0u, s->GetLODCount(),
                    s->GetInfluencingJointCount(), s->GetTangentSpaceVB() ? "true" : "false", s->GetFlags(),
                    s->GetPrimitiveType(), vb ? vb->GetVertexFormat() : 0u, vb ? vb->GetStride() : 0u,
                    vb ? vb->GetSkinningMaxWeights() : 0u, ib ? ib->GetIndexSize() : 0u);
        Vector(s->GetBoundingBox().vMin);
        std::printf(", \"max\": ");
        Vector(s->GetBoundingBox().vMax);
        std::printf("},\n     \"lodLevels\": [");
        // A level without an index buffer still gets an entry, with 0 indices, so the position in
        // "lodLevels" stays the level's number.
        for (uint32_t l = 0; l < s->GetLODCount(); ++l) {
            const GFXMeshSubset::LODInfo& lod = s->GetLODAt(l);
            std::printf(l ? ", {\"indices\": %u, \"threshold\": " : "{\"indices\": %u, \"threshold\": ",
                        lod.pIB ? lod.pIB->GetIndexCount() : 0u);
            Number(lod.fThreshold);
            std::printf("}");
        }
        std::printf("], \"influencingJoints\": [");
        for (uint32_t j = 0; j < s->GetInfluencingJointCount(); ++j) {
            const GFXMeshSubset::InfluencingJoint& joint = s->GetInfluencingJointAt(j);
            // In each pair the joint's ID comes first and its index second.
            std::printf(j ? ", [%u, %u]" : "[%u, %u]", joint.iJointID, unsigned(joint.iJointIndex));
        }
        std::printf("]}");
    }
    std::printf("]\n}\n");
}

void PrintClip(const Resource& resource) {
    const AnimClip& c = static_cast<const AnimClip&>(resource);
    Head(c);
    std::printf(",\n  \"firstKeyFrame\": %u,\n  \"lastKeyFrame\": %u,\n  \"channels\": [", c.iFirstKeyFrame,
                c.iLastKeyFrame);
    const AnimClip::ChannelTable& channels = c.GetChannels();
    // Key and value at the same position belong together. Of the tracks themselves only the mask
    // and the count go out, not their keys.
    for (uint32_t i = 0; i < channels.GetCount(); ++i) {
        const AnimChannel& ch = channels.GetValueAt(i);
        std::printf(i ? ",\n    {\"key\": %u, \"name\": " : "\n    {\"key\": %u, \"name\": ", channels.GetKeyAt(i));
        Quote(ch.GetName());
        std::printf(", \"trackMask\": %u, \"tracks\": %u}", ch.GetTrackMask(), ch.GetTracks().GetCount());
    }
    std::printf("]\n}\n");
}

void PrintBank(const Resource& resource) {
    const AnimBank& b = static_cast<const AnimBank&>(resource);
    Head(b);
    std::printf(",\n  \"clips\": [");
    const auto& clips = b.GetClips();
    // The slots are the table's keys and may have gaps: clips in slots 0 and 3 give two entries,
    // with "slot" 0 and 3. A slot whose clip is null is still listed, with an empty name.
    for (uint32_t i = 0; i < clips.GetCount(); ++i) {
        std::printf(i ? ", {\"slot\": %u, \"clip\": " : "{\"slot\": %u, \"clip\": ", clips.GetKeyAt(i));
        Quote(NameOf(clips.GetValueAt(i)));
        std::printf("}");
    }
    std::printf("]\n}\n");
}

void PrintParticleSystem(const Resource& resource) {
    const GFXParticleSystem& p = static_cast<const GFXParticleSystem&>(resource);
    Head(p);
    // Gravity and friction print with %d because they can be negative; with %u a gravity of -1
    // would show as 4294967295.
    std::printf(",\n  \"flags\": %u,\n  \"emitterType\": %u,\n  \"emitterParams\": [", p.GetSystemFlags(),
                p.GetEmitterType());
    for (uint32_t i = 0; i < 3; ++i) {
        if (i) std::printf(", ");
        Number(p.GetEmitterParam(i));
    }
    std::printf("],\n  \"maxCount\": %u,\n  \"initiallyAlive\": %u,\n  \"generationRate\": %u,\n"
                "  \"initialSpeed\": %u,\n  \"initialSpeedRandom\": %u,\n  \"lifeTime\": %u,\n"
                "  \"lifeTimeRandom\": %u,\n  \"gravity\": %d,\n  \"gravityRandom\": %u,\n  \"friction\": %d,\n"
                "  \"time1\": %u,\n  \"time2\": %u,\n  \"colors\": [%u, %u, %u, %u],\n  \"sizes\": [",
                p.GetMaxCount(), p.GetInitiallyAlive(), p.GetGenerationRate(), p.GetInitialSpeed(),
                p.GetInitialSpeedRandom(), p.GetLifeTime(), p.GetLifeTimeRandom(), p.GetGravity(), p.GetGravityRandom(),
                p.GetFriction(), p.GetTime1(), p.GetTime2(), p.GetColor(0).GetValue(), p.GetColor(1).GetValue(),
                p.GetColor(2).GetValue(), p.GetColor(3).GetValue());
    for (uint32_t i = 0; i < 4; ++i) {
        if (i) std::printf(", ");
        Number(p.GetSize(i));
    }
    std::printf("],\n  \"scale\": ");
    Number(p.GetScale());
    std::printf(",\n  \"extra\": %u,\n  \"rotationSpeed\": %u,\n  \"rotationSpeedRandom\": %u,\n"
                "  \"priority\": %u,\n  \"texture\": ",
                p.GetExtraByte(), p.GetRotationSpeed(), p.GetRotationSpeedRandom(), p.GetPriority());
    Quote(NameOf(p.GetTexture()));
    std::printf("\n}\n");
}

void PrintSoundBank(const Resource& resource) {
    const SoundBank& b = static_cast<const SoundBank&>(resource);
    Head(b);
    // The limit comes from the bank and is not the number of entries that follow: the IDs are
    // table keys and may leave gaps.
    std::printf(",\n  \"idLimit\": %u,\n  \"sounds\": [", b.GetSoundIDLimit());
    const auto& sounds = b.GetSounds();
    for (uint32_t i = 0; i < sounds.GetCount(); ++i) {
        std::printf(i ? ", {\"id\": %u, \"name\": " : "{\"id\": %u, \"name\": ", sounds.GetKeyAt(i));
        Quote(NameOf(sounds.GetValueAt(i)));
        std::printf("}");
    }
    std::printf("]\n}\n");
}

void PrintTexture(const Resource& resource) {
    const GFXTexture& t = static_cast<const GFXTexture&>(resource);
    Head(t);
    // The answer comes from the living probe device, which knows the texture by its address, so
    // this must run before the probe is destroyed. A texture that no reader filled gives null and
    // prints as "".
    const char* file = TextureProbeDevice::FileKindOf(t);
    std::printf(",\n  \"file\": ");
    Quote(file ? file : "");
    // The format goes out as number and as name, because an unknown number is named "none" just as
    // 0 is; the number tells the two apart.
    std::printf(",\n  \"format\": %u,\n  \"pixels\": ", t.GetFormat());
    Quote(TextureProbeDevice::FormatName(t.GetFormat()));
    std::printf(",\n  \"usage\": %u,\n  \"width\": %u,\n  \"height\": %u,\n"
                "  \"mipLevels\": %u,\n  \"powerOfTwo\": %s\n}\n",
                t.GetUsage(), t.GetWidth(), t.GetHeight(), t.GetMipLevelCount(), t.IsPowerOfTwo() ? "true" : "false");
}

void PrintTextureClip(const Resource& resource) {
    const GFXTextureClip& c = static_cast<const GFXTextureClip&>(resource);
    Head(c);
    std::printf(",\n  \"textures\": [");
    for (uint32_t i = 0; i < c.GetTextureCount(); ++i) {
        if (i) std::printf(", ");
        // A missing texture prints as "", which keeps the places of those after it.
        Quote(NameOf(c.GetTextureAt(i)));
    }
    std::printf("]\n}\n");
}

void PrintTrail(const Resource& resource) {
    const GFXPolygonTrail& t = static_cast<const GFXPolygonTrail&>(resource);
    Head(t);
    std::printf(",\n  \"flags\": %u,\n  \"colors\": [%u, %u, %u],\n  \"endSpacing\": ", t.GetTrailFlags(),
                t.GetSegmentStartColor().GetValue(), t.GetSegmentMiddleColor().GetValue(),
                t.GetSegmentEndColor().GetValue());
    Number(t.GetSegmentEndSpacing());
    std::printf(",\n  \"generationStep\": ");
    Number(t.GetSegmentGenerationStep());
    std::printf(",\n  \"maxCount\": %u,\n  \"middleTime\": %u,\n  \"lifeTime\": ", t.GetSegmentMaxCount(),
                t.GetSegmentMiddleTime());
    Number(t.GetSegmentLifeTime());
    std::printf(",\n  \"texture\": ");
    Quote(NameOf(t.GetTexture()));
    std::printf("\n}\n");
}

void PrintHeightMap(const Resource& resource) {
    const TerrainHeightMap& h = static_cast<const TerrainHeightMap&>(resource);
    Head(h);
    std::printf(",\n  \"width\": %u,\n  \"height\": %u,\n  \"unitSize\": %u,\n  \"bytes\": [%u, %u],\n"
                "  \"values\": ",
                h.GetWidth(), h.GetHeight(), h.GetUnitSize(), h.iByte0, h.iByte1);
    // The values are one flat list, as many as the map stores; the width and height above let a
    // reader cut it into rows.
    Floats(h.GetValues().GetItems(), h.GetValues().GetCount());
    std::printf("\n}\n");
}

// Ties each command line name to the type that main loads and the printer it calls; the type also
// gives the folder to look in. A new kind needs a row whose printer casts to the class of that
// very type, and a line in main's usage text, which lists the kinds by hand.
const ResourceKind kKinds[] = {
    {"particles", Resource::kTypeParticleSystem, &PrintParticleSystem},
    {"material", Resource::kTypeMaterial, &PrintMaterial}, {"font", Resource::kTypeFont, &PrintFont},
    {"skeleton", Resource::kTypeSkeleton, &PrintSkeleton}, {"mesh", Resource::kTypeMesh, &PrintMesh},
    {"clip", Resource::kTypeAnimClip, &PrintClip},         {"bank", Resource::kTypeAnimBank, &PrintBank},
    {"soundbank", Resource::kTypeSoundBank, &PrintSoundBank}, {"texture", Resource::kTypeTexture, &PrintTexture},
    {"textureclip", Resource::kTypeTextureClip, &PrintTextureClip}, {"trail", Resource::kTypeTrail, &PrintTrail},
    {"heightmap", Resource::kTypeHeightMap, &PrintHeightMap}, {"hud", Resource::kTypeHUDTemplate, &PrintHUDTemplate},
};

}  // namespace

// Lets a caller walk the table until it gets null: with 13 rows, 12 gives "hud" and 13 gives null.
// The pointer leads into a static table and is not to be freed.
const ResourceKind* ResourceKindAt(uint32_t index) {
    return index < sizeof kKinds / sizeof kKinds[0] ? &kKinds[index] : nullptr;
}

// The match is exact and minds case, so "Mesh" is not found. Null is no error yet: main then tries
// the name as a world kind.
const ResourceKind* FindResourceKind(const char* name) {
    for (const ResourceKind& k : kKinds)
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

}  // namespace TvqInspect
