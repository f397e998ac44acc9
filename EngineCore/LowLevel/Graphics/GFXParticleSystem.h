// GFXParticleSystem: the particle system resource (type 14), the settings of
// one kind of particle emitter: its shape, how many particles it keeps and how
// fast it makes them, their speed, life, gravity, friction and spin with
// random spreads, their colour and size at four points of their life, their
// texture, and switches for blending, space, start-up, collisions, facing,
// isosurface and update mode. It holds no particles: running emitters
// (GFXParticleSystemInstance) read these members directly.
//
// Most settings are bytes: a share byte stands for value / 255, a signed byte
// for value / 127. Promises: the system holds one reference on its texture (or
// none); setters mark it modified until the next load or save. The file
// ("Particles/", "par") is the resource header and a body whose fields depend
// on its version (1 to 6 read, 6 written); a body cut short fails the load and
// leaves every member as it was. Main thread only (emitters on the updater
// thread read members, which the main thread changes only between updates).
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXTexture;

class GFXParticleSystem : public Resource {
public:
    static constexpr uint8_t kVersion = 6;
    enum Flag : uint32_t {
        kFlagAdditiveBlending = 0x1,
        kFlagObjectSpace = 0x2,
        kFlagAutoStart = 0x4,
        kFlagTerrainCollisions = 0x8,
        kFlagFacingUp = 0x10,
        kFlagColliderCollisions = 0x20,
        kFlagDestroyOnCollision = 0x40,
        kFlagIsosurface = 0x80,
        kFlagSynchronousUpdate = 0x100,
    };
    enum EmitterType : uint8_t { kEmitterPoint = 0, kEmitterCone = 1, kEmitterDisc = 2, kEmitterRing = 3, kEmitterSphere = 4 };

    // The resource factory's maker (error logged on failure).
    static bool Create(GFXParticleSystem** system);

    // The texture only (type 1 or every type); true when it was appended.
    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool option) const override;
    bool Load() override;
    // Drops the texture, then loads.
    bool Reload() override;
    bool Save() override;
    // Reads the body of a file of `version` that follows the header. False,
    // members untouched, when the bytes run out.
    bool LoadBody(File& file, uint8_t version);
    // Writes the body of the current version.
    void SaveBody(File& file) const;

    // ---- Setters (each marks the system modified) ----
    void SetParticleUseAdditiveBlending(bool on) { SetFlag(kFlagAdditiveBlending, on); }
    void SetSystemUseObjectTransform(bool on) { SetFlag(kFlagObjectSpace, on); }
    void SetSystemUseAutoStart(bool on) { SetFlag(kFlagAutoStart, on); }
    void SetSystemUseCollisionsWithTerrain(bool on) { SetFlag(kFlagTerrainCollisions, on); }
    void SetSystemUseFacingUpParticles(bool on) { SetFlag(kFlagFacingUp, on); }
    void SetSystemUseCollisionsWithColliders(bool on) { SetFlag(kFlagColliderCollisions, on); }
    void SetSystemDestroyParticleOnCollision(bool on) { SetFlag(kFlagDestroyOnCollision, on); }
    void SetSystemGenerateIsosurface(bool on) { SetFlag(kFlagIsosurface, on); }
    void SetSystemUseSynchronousUpdate(bool on) { SetFlag(kFlagSynchronousUpdate, on); }
    // Shares: 0 at or below 0 (and NaN), 255 at or above 1, else x x 255 truncated.
    void SetParticleInitialyAlive(float x) { Set(iInitiallyAlive, Share(x)); }
    void SetParticleGenerationRate(float x) { Set(iGenerationRate, Share(x)); }
    void SetParticleInitialSpeed(float x) { Set(iInitialSpeed, Share(x)); }
    void SetParticleInitialSpeedRandom(float x) { Set(iInitialSpeedRandom, Share(x)); }
    void SetParticleLifeTime(float x) { Set(iLifeTime, Share(x)); }
    void SetParticleLifeTimeRandom(float x) { Set(iLifeTimeRandom, Share(x)); }
    void SetParticleRotationSpeed(float x) { Set(iRotationSpeed, Share(x)); }
    void SetParticleRotationSpeedRandom(float x) { Set(iRotationSpeedRandom, Share(x)); }
    void SetParticleGravityRandom(float x) { Set(iGravityRandom, Share(x)); }
    void SetParticleTime1(float x) { Set(iTime1, Share(x)); }
    void SetParticleTime2(float x) { Set(iTime2, Share(x)); }
    // Signed: -127 at or below -1 (and NaN), 127 at or above 1, else x x 127 truncated.
    void SetParticleGravity(float x) { Set(iGravity, Signed(x)); }
    void SetParticleFriction(float x) { Set(iFriction, Signed(x)); }
    // Clamped to 1..32 (1 for NaN).
    void SetParticleScale(float x);
    void SetParticleSize0(float x) { Set(afSizes[0], x); }
    void SetParticleSize1(float x) { Set(afSizes[1], x); }
    void SetParticleSize2(float x) { Set(afSizes[2], x); }
    void SetParticleSize3(float x) { Set(afSizes[3], x); }
    void SetParticleColor0(GFXColor c) { Set(aColors[0], c); }
    void SetParticleColor1(GFXColor c) { Set(aColors[1], c); }
    void SetParticleColor2(GFXColor c) { Set(aColors[2], c); }
    void SetParticleColor3(GFXColor c) { Set(aColors[3], c); }
    void SetParticleMaxCount(uint16_t n) { Set(iMaxCount, n); }
    void SetEmitterType(uint8_t type) { Set(iEmitterType, type); }
    // An index above 2 logs a warning and changes nothing.
    void SetEmitterParam(uint8_t index, float value);
    void SetPriority(uint8_t priority) { Set(iPriority, priority); }
    // Keeps one reference on the new texture (or none).
    void SetParticleTexture(GFXTexture* texture);

    // ---- Members, read directly by the emitters and the renderer ----
    uint32_t GetSystemFlags() const { return iSystemFlags; }
    bool HasSystemFlag(uint32_t flag) const { return (iSystemFlags & flag) != 0; }
    GFXTexture* GetTexture() const { return pTexture; }
    uint8_t GetPriority() const { return iPriority; }
    uint8_t GetEmitterType() const { return iEmitterType; }
    float GetEmitterParam(uint32_t index) const { return index < 3 ? afEmitterParams[index] : 0.0f; }
    int8_t GetFriction() const { return iFriction; }
    uint8_t GetInitiallyAlive() const { return iInitiallyAlive; }
    uint8_t GetGenerationRate() const { return iGenerationRate; }
    uint16_t GetMaxCount() const { return iMaxCount; }
    uint8_t GetInitialSpeed() const { return iInitialSpeed; }
    uint8_t GetLifeTime() const { return iLifeTime; }
    int8_t GetGravity() const { return iGravity; }
    uint8_t GetRotationSpeed() const { return iRotationSpeed; }
    uint8_t GetExtraByte() const { return iExtra; }
    uint8_t GetInitialSpeedRandom() const { return iInitialSpeedRandom; }
    uint8_t GetLifeTimeRandom() const { return iLifeTimeRandom; }
    uint8_t GetGravityRandom() const { return iGravityRandom; }
    uint8_t GetRotationSpeedRandom() const { return iRotationSpeedRandom; }
    uint8_t GetTime1() const { return iTime1; }
    uint8_t GetTime2() const { return iTime2; }
    GFXColor GetColor(uint32_t index) const { return index < 4 ? aColors[index] : GFXColor(); }
    float GetSize(uint32_t index) const { return index < 4 ? afSizes[index] : 0.0f; }
    float GetScale() const { return fScale; }

protected:
    GFXParticleSystem();
    ~GFXParticleSystem() override;

private:
    static uint8_t Share(float x);
    static int8_t Signed(float x);
    template <typename T>
    void Set(T& member, T value) {
        member = value;
        AddFlags(kFlagModified);
    }
    void SetFlag(uint32_t mask, bool on) { Set(iSystemFlags, on ? (iSystemFlags | mask) : (iSystemFlags & ~mask)); }

    uint32_t iSystemFlags = 0;
    GFXTexture* pTexture = nullptr;
    uint8_t iPriority = 127;
    uint8_t iEmitterType = kEmitterPoint;
    float afEmitterParams[3] = {0.0f, 0.0f, 0.0f};
    int8_t iFriction = 0;
    uint8_t iInitiallyAlive = 128;
    uint8_t iGenerationRate = 128;
    uint16_t iMaxCount = 128;
    uint8_t iInitialSpeed = 128;
    uint8_t iLifeTime = 128;
    int8_t iGravity = 0;
    uint8_t iRotationSpeed = 0;
    uint8_t iExtra = 0;
    uint8_t iInitialSpeedRandom = 128;
    uint8_t iLifeTimeRandom = 128;
    uint8_t iGravityRandom = 128;
    uint8_t iRotationSpeedRandom = 128;
    uint8_t iTime1 = 85;
    uint8_t iTime2 = 170;
    GFXColor aColors[4] = {GFXColor(255, 255, 34, 255), GFXColor(255, 34, 34, 255), GFXColor(34, 34, 34, 255),
                           GFXColor(0, 0, 0, 0)};
    float afSizes[4] = {0.1f, 1.0f, 0.5f, 0.0f};
    float fScale = 1.0f;
};

}  // namespace EngineCore
}  // namespace Tarvex
