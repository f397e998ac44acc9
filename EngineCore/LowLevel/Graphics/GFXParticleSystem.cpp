/*
 * Keeps a particle emitter's settings in compact form and moves them between the float arguments
 * of the setters, the bytes in memory and a versioned file body. Load and Save deal with the file
 * header around LoadBody and SaveBody, which must agree on the order and width of the fields.
 * LoadBody gathers the body in locals and assigns the members once the reads have succeeded. Load
 * and Save clear the modified flag as their last step, because setting the texture during a load
 * raises it.
 */
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

namespace {
constexpr uint32_t kSystemMaxNameLength = 1024;
constexpr float kHalfPi = 1.5707964f;
}  // namespace

GFXParticleSystem::GFXParticleSystem() : Resource(kTypeParticleSystem) { AddFlags(kFlagSaveable); }

GFXParticleSystem::~GFXParticleSystem() {
    if (pTexture) pTexture->Release();
}

bool GFXParticleSystem::Create(GFXParticleSystem** system) {
    GFXParticleSystem* made = new GFXParticleSystem();
    // Written before the check, so the caller's pointer holds null after a failure. With no
    // pointer given, the new object is released again below and the result is still true.
    if (system) *system = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate particle system");
        return false;
    }
    if (!system) made->Release();
    return true;
}

uint8_t GFXParticleSystem::Share(float x) {
    // The negated test also catches NaN, whose conversion to an integer would be undefined.
    if (!(x > 0.0f)) return 0;
    if (x >= 1.0f) return 255;
    // Truncation makes 0.5 (127.5) into 127, one below the default byte of 128.
    return uint8_t(x * 255.0f);
}

int8_t GFXParticleSystem::Signed(float x) {
    if (!(x > -1.0f)) return -127;
    if (x >= 1.0f) return 127;
    // Truncates toward zero, so -0.5 gives -63. The setters cannot produce -128, but a byte read
    // from a file can.
    return int8_t(x * 127.0f);
}

void GFXParticleSystem::SetParticleScale(float x) {
    if (!(x > 1.0f)) x = 1.0f;
    if (x > 32.0f) x = 32.0f;
    Set(fScale, x);
}

void GFXParticleSystem::SetEmitterParam(uint8_t index, float value) {
    if (index > 2) {
        Log::WarningF(Log::kRendering, "Particle emitter parameter %u does not exist", unsigned(index));
        return;
    }
    Set(afEmitterParams[index], value);
}

void GFXParticleSystem::SetParticleTexture(GFXTexture* texture) {
    if (texture == pTexture) return;
    // The new reference is taken before the old one is dropped. Setting the texture already held
    // returns above, without touching the counts or the modified flag.
    if (texture) texture->AddRef();
    if (pTexture) pTexture->Release();
    pTexture = texture;
    AddFlags(kFlagModified);
}

bool GFXParticleSystem::LoadBody(File& file, uint8_t version) {
    uint32_t flags = 0;
    uint8_t type = 0;
    // Starts from the current members, so a field that an older version lacks keeps its value. A
    // version 2 cone, for instance, gets a new parameter 0 below but keeps 1 and 2.
    float params[3] = {afEmitterParams[0], afEmitterParams[1], afEmitterParams[2]};
    uint16_t maxCount = 0;
    uint8_t alive = 0, rate = 0, speed = 0, speedRandom = 0, life = 0, lifeRandom = 0, gravityRandom = 0;
    uint8_t time1 = 0, time2 = 0;
    int8_t gravity = 0, friction = 0;
    GFXColor colors[4];
    float sizes[4] = {0, 0, 0, 0};
    String name;
    float scale = fScale;
    uint8_t extra = iExtra, rotation = iRotationSpeed, rotationRandom = iRotationSpeedRandom, priority = iPriority;

    file >> flags >> type;
    if (version >= 3) file >> params[0] >> params[1] >> params[2];
    file >> maxCount >> alive >> rate >> speed >> speedRandom >> life >> lifeRandom;
    // Gravity and friction are stored as plain bytes and reinterpreted as signed: 200 becomes -56.
    uint8_t gravityByte = 0, frictionByte = 0;
    file >> gravityByte >> gravityRandom >> frictionByte;
    gravity = int8_t(gravityByte);
    friction = int8_t(frictionByte);
    file >> time1 >> time2 >> colors[0] >> colors[1] >> colors[2] >> colors[3] >> sizes[0] >> sizes[1] >> sizes[2] >>
        sizes[3];
    // The name lies between the fixed fields and the fields added by later versions, so the reads
    // after it make sense only when the name itself was read.
    bool ok = !file.HasError() && file.GetSecureString(name, kSystemMaxNameLength);
    if (ok && version >= 4) file >> scale;
    if (ok && version >= 5) file >> extra >> rotation >> rotationRandom;
    if (ok && version >= 6) file >> priority;
    if (!ok || file.HasError()) {
        Log::Warning(Log::kLoadSave, "Particle system file is cut short");
        return false;
    }

    if (version < 3) {
        // Older files carry no emitter parameters: each shape gets its own.
        switch (type) {
            case kEmitterCone: params[0] = 0.3926991f; break;
            case kEmitterDisc: params[0] = -kHalfPi; params[1] = 50.0f; break;
            case kEmitterRing: params[0] = -kHalfPi; params[1] = 7.0f; break;
            case kEmitterSphere: params[0] = -1.0f; params[1] = 10.0f; break;
            default: break;
        }
    }
    if (type > kEmitterSphere)
        Log::WarningF(Log::kLoadSave, "Particle system '%s' has an unknown emitter type %u: it emits as a point",
                      GetName().GetBuffer(), unsigned(type));
    // Version 1 systems start by themselves whatever their flags say: 0x1 becomes 0x5.
    iSystemFlags = version == 1 ? (flags | kFlagAutoStart) : flags;
    iEmitterType = type;
    for (int i = 0; i < 3; ++i) afEmitterParams[i] = params[i];
    iMaxCount = maxCount;
    iInitiallyAlive = alive;
    iGenerationRate = rate;
    iInitialSpeed = speed;
    iInitialSpeedRandom = speedRandom;
    iLifeTime = life;
    iLifeTimeRandom = lifeRandom;
    iGravity = gravity;
    iGravityRandom = gravityRandom;
    iFriction = friction;
    iTime1 = time1;
    iTime2 = time2;
    for (int i = 0; i < 4; ++i) {
        aColors[i] = colors[i];
        afSizes[i] = sizes[i];
    }
    fScale = scale;  // as read: the 1..32 clamp is the setter's
    iExtra = extra;
    iRotationSpeed = rotation;
    iRotationSpeedRandom = rotationRandom;
    iPriority = priority;

    // A body with an empty name leaves the current texture in place, which is why Reload drops the
    // texture before it loads.
    if (!name.IsEmpty()) {
        ResourceFactory* factory = Resource::GetFactory();
        Resource* texture = factory ? factory->GetPackResource(kTypeTexture, name) : nullptr;
        if (texture) {
            SetParticleTexture(static_cast<GFXTexture*>(texture));
            texture->Release();  // the system's own reference stays
        } else {
            SetParticleTexture(nullptr);
            Log::Warning(Log::kLoadSave, "Could not load texture");
        }
    }
    return true;
}

void GFXParticleSystem::SaveBody(File& file) const {
    // Same field order as LoadBody. The signed bytes go out as their bit pattern, so -56 is
    // written as 200. A missing texture is written further down as an empty name.
    file << iSystemFlags << iEmitterType << afEmitterParams[0] << afEmitterParams[1] << afEmitterParams[2] << iMaxCount
         << iInitiallyAlive << iGenerationRate << iInitialSpeed << iInitialSpeedRandom << iLifeTime << iLifeTimeRandom
         << uint8_t(iGravity) << iGravityRandom << uint8_t(iFriction) << iTime1 << iTime2;
    for (const GFXColor& color : aColors) file << color;
    for (float size : afSizes) file << size;
    file << (pTexture ? pTexture->GetName() : String()) << fScale << iExtra << iRotationSpeed << iRotationSpeedRandom
         << iPriority;
}

bool GFXParticleSystem::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    const bool read = LoadBody(file, version);
    // Closed before the result is looked at, so a failed body does not leave the file open.
    file.Close();
    if (!read) return false;
    // Must follow LoadBody, whose call to SetParticleTexture may have set the flag again.
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXParticleSystem::Reload() {
    SetParticleTexture(nullptr);
    return Load();
}

bool GFXParticleSystem::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    SaveBody(file);
    // A save that cannot be finished keeps the modified flag, so the system still counts as
    // unsaved.
    if (!FinishSave(file)) return false;
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXParticleSystem::SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                  bool onlyModified, bool) const {
    if (type != kTypeTexture && type != kTypeAll) return false;
    if (!pTexture || (onlyModified && !pTexture->HasBeenModified())) return false;
    return ResourceRef::AddIfNotPresent(list, ResourceRef(kTypeTexture, pTexture->GetName()));
}

}  // namespace EngineCore
}  // namespace Tarvex
