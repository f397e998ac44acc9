// GFXPolygonTrail: the polygon trail resource (type 20), the look and life of
// a ribbon left behind by a moving object. It holds parameters only; the
// running segments live in each object's GFXPolygonTrailInstance, and the
// device draws an instance with these values.
//
// Promises: the trail holds one reference on its texture (or none); setters
// mark it modified until the next load or save. The file ("Trails/", "tra") is
// the resource header (version 1) and a fixed body (LoadBody); a body cut short
// fails the load and leaves every field as it was. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXTexture;

class GFXPolygonTrail : public Resource {
public:
    static constexpr uint8_t kVersion = 1;
    enum Flag : uint32_t {
        kFlagAdditiveBlending = 1,
        kFlagTextureWrapping = 2,
        kFlagAutoStart = 4,
    };

    // The resource factory's maker (error logged on failure).
    static bool Create(GFXPolygonTrail** trail);

    // The texture only (type 1 or every type); true when it was appended.
    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool option) const override;
    bool Load() override;
    // Drops the texture, then loads.
    bool Reload() override;
    bool Save() override;
    // Reads the body that follows the header. False, fields untouched, when the
    // bytes run out; a texture that cannot be found is dropped with a warning
    // and the load goes on.
    bool LoadBody(File& file);
    void SaveBody(File& file) const;

    void SetUseAdditiveBlending(bool on) { SetFlag(kFlagAdditiveBlending, on); }
    void SetUseTextureWrapping(bool on) { SetFlag(kFlagTextureWrapping, on); }
    void SetUseAutoStart(bool on) { SetFlag(kFlagAutoStart, on); }
    void SetSegmentStartColor(GFXColor color) { oStartColor = color; Touch(); }
    void SetSegmentMiddleColor(GFXColor color) { oMiddleColor = color; Touch(); }
    void SetSegmentEndColor(GFXColor color) { oEndColor = color; Touch(); }
    void SetSegmentEndSpacing(float spacing) { fEndSpacing = spacing; Touch(); }
    void SetSegmentGenerationStep(float seconds) { fGenerationStep = seconds; Touch(); }
    void SetSegmentLifeTime(float seconds) { fLifeTime = seconds; Touch(); }
    void SetSegmentMaxCount(uint16_t count) { iMaxCount = count; Touch(); }
    // Stores fraction x 255 truncated; the fraction is clamped to [0, 1] first
    // and NaN counts as 0.
    void SetSegmentMiddleTime(float fraction);
    // Keeps one reference on the new texture (or none).
    void SetTexture(GFXTexture* texture);

    uint32_t GetTrailFlags() const { return iTrailFlags; }
    bool GetUseAdditiveBlending() const { return (iTrailFlags & kFlagAdditiveBlending) != 0; }
    bool GetUseTextureWrapping() const { return (iTrailFlags & kFlagTextureWrapping) != 0; }
    bool GetUseAutoStart() const { return (iTrailFlags & kFlagAutoStart) != 0; }
    GFXTexture* GetTexture() const { return pTexture; }
    GFXColor GetSegmentStartColor() const { return oStartColor; }
    GFXColor GetSegmentMiddleColor() const { return oMiddleColor; }
    GFXColor GetSegmentEndColor() const { return oEndColor; }
    float GetSegmentEndSpacing() const { return fEndSpacing; }
    float GetSegmentGenerationStep() const { return fGenerationStep; }
    uint16_t GetSegmentMaxCount() const { return iMaxCount; }
    uint8_t GetSegmentMiddleTime() const { return iMiddleTime; }
    float GetSegmentLifeTime() const { return fLifeTime; }

protected:
    GFXPolygonTrail();
    ~GFXPolygonTrail() override;

private:
    void SetFlag(uint32_t mask, bool on) {
        iTrailFlags = on ? (iTrailFlags | mask) : (iTrailFlags & ~mask);
        Touch();
    }
    void Touch() { AddFlags(kFlagModified); }

    uint32_t iTrailFlags = 0;
    GFXTexture* pTexture = nullptr;
    GFXColor oStartColor{0x80808080u};
    GFXColor oMiddleColor{0x80808040u};
    GFXColor oEndColor{0x80808000u};
    float fEndSpacing = 0.0f;
    float fGenerationStep = 0.1f;
    uint16_t iMaxCount = 32;
    uint8_t iMiddleTime = 127;
    float fLifeTime = 1.0f;
};

}  // namespace EngineCore
}  // namespace Tarvex
