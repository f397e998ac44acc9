// The render target's chain of full-screen effects: the effect textures sized
// from the target, and the ten effects, each a fixed sequence of passes drawn
// with the device's effect passes into the reduced textures or onto the frame.
#include <cmath>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A colour byte of a 0..1 parameter: the product truncated, its low 8 bits
// kept (a value outside the range wraps as the setters' callers expect; a
// non-finite one gives 0).
uint8_t ByteOf(float value) {
    // 0.5 gives 127.5 and so 127; 1.5 gives 382, whose low 8 bits are 126.
    const float scaled = value * 255.0f;
    // Converting a float outside the int32 range is undefined, so such values give 0 too. The
    // negated test also catches NaN, for which every comparison is false.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
    return uint8_t(int32_t(scaled) & 0xFF);
}

// The same with the Levels scaling of 127.5 around the master factor.
uint8_t LevelByte(float master, float level) {
    // The master factor blends between a neutral 1 and the level. Master 0 gives 127 whatever the
    // level; master 0.5 with level 2 gives 1.5 * 127.5 = 191.25, so 191.
    const float scaled = (master * level + (1.0f - master)) * 127.5f;
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
    return uint8_t(int32_t(scaled) & 0xFF);
}

}  // namespace

GFXDevice* GFXRenderTarget::EffectDevice() const {
    GFXDeviceContext* context = GetDeviceContext();
    return context ? context->device : nullptr;
}

// Slots are set to null after the release, so a repeated call does nothing and the copy helpers
// can test a slot to see whether its texture exists.
void GFXRenderTarget::ReleaseEffectTextures() {
    for (GFXTexture*& t : aEffectTextures) {
        if (t) t->Release();
        t = nullptr;
    }
}

// Falls back to the state without effects first, then builds up from it, so each early return
// leaves flags that promise only what needs no texture. The enabled switches are left as they are.
bool GFXRenderTarget::EnableFSFXSupport(bool on) {
    // The copies and the history of motion blur and bloom belong to the old textures, so they must
    // not be taken as valid for new ones.
    bColorCopyValid = bDepthCopyValid = false;
    bMotionBlurRestart = bBloomRestart = true;
    // Levels and Saturation only draw a colour over the frame and need no effect texture, so they
    // stay supported even when the checks below fail.
    for (uint8_t type = 0; type < kFSFXTypeCount; ++type)
        aFSFXSupported[type] = type == kFSFXLevels || type == kFSFXSaturation;
    // Stored before the checks, so it records the request and not the outcome; Resize asks again
    // from it.
    bFSFXSupportOn = on;
    GFXDevice* device = EffectDevice();
    if (!device) return false;
    const GFXDevice::Caps& caps = device->GetCaps();
    if (!caps.multitexture || !caps.rectangleTextures || !caps.framebufferObjects) return false;
    ReleaseEffectTextures();
    const uint16_t w = GetWidth(), h = GetHeight();
    if (!GetDeviceContext() || w == 0 || h == 0) return false;
    if (!on) return true;

    // Makes only the texture object. Its storage is created separately, and a slot whose storage
    // fails is released and set back to null.
    auto make = [](GFXTexture*& slot) {
        if (!GFXTexture::CreateEmpty(&slot)) slot = nullptr;
        return slot != nullptr;
    };
    if (make(aEffectTextures[kColorCopy]) &&
        !aEffectTextures[kColorCopy]->CreateColor24(w, h, GFXTexture::kUsageRenderTarget, 0, nullptr, 0, false)) {
        aEffectTextures[kColorCopy]->Release();
        aEffectTextures[kColorCopy] = nullptr;
    }
    // A multisampled window gets no depth copy, which leaves DepthBlur, SSAO and DepthOutline
    // unsupported below.
    if (!device->GetInputs().multisampledWindow && make(aEffectTextures[kDepthCopy]) &&
        !aEffectTextures[kDepthCopy]->CreateDepth24(w, h, GFXTexture::kUsageRenderTarget, 0)) {
        aEffectTextures[kDepthCopy]->Release();
        aEffectTextures[kDepthCopy] = nullptr;
    }
    // Integer division truncates: an 800x600 target gives 400x300, 200x150 and 50x37.
    const uint16_t sizes[3][2] = {{uint16_t(w / 2), uint16_t(h / 2)},
                                  {uint16_t(w / 4), uint16_t(h / 4)},
                                  {uint16_t(w / 16), uint16_t(h / 16)}};
    struct Reduced {
        EffectTexture slot;
        int size;
        bool depth;
    };
    // Every reduced colour size has a depth partner of the same size, because BeginInto attaches
    // one of each. The second field indexes the sizes table.
    static const Reduced kReduced[8] = {{kHalfColor, 0, false},     {kQuarterColorA, 1, false},
                                        {kQuarterColorB, 1, false}, {kSixteenthColorA, 2, false},
                                        {kSixteenthColorB, 2, false}, {kHalfDepth, 0, true},
                                        {kQuarterDepth, 1, true},   {kSixteenthDepth, 2, true}};
    for (const Reduced& r : kReduced) make(aEffectTextures[r.slot]);
    for (const Reduced& r : kReduced) {
        GFXTexture*& t = aEffectTextures[r.slot];
        if (!t) continue;
        const uint16_t tw = sizes[r.size][0], th = sizes[r.size][1];
        const bool made = r.depth ? t->CreateDepth24(tw, th, GFXTexture::kUsageDepthRenderBuffer, 0)
                                  : t->CreateColor32(tw, th, GFXTexture::kUsageRenderTarget, 0, nullptr, 0, false);
        if (!made) {
            t->Release();
            t = nullptr;
        }
    }
    Log::MessageF(Log::kRendering, "Created Bloom Textures : %dx%d, %dx%d, %dx%d", sizes[0][0], sizes[0][1],
                  sizes[1][0], sizes[1][1], sizes[2][0], sizes[2][1]);
    // Support follows from the two full-size copies: effects that sample the frame need the colour
    // copy, SSAO and DepthOutline need the depth copy, and DepthBlur needs both.
    const bool color = aEffectTextures[kColorCopy] != nullptr, depth = aEffectTextures[kDepthCopy] != nullptr;
    aFSFXSupported[kFSFXBloom] = aFSFXSupported[kFSFXMotionBlur] = aFSFXSupported[kFSFXMonochrome] = color;
    aFSFXSupported[kFSFXDistortion] = aFSFXSupported[kFSFXContrast] = color;
    aFSFXSupported[kFSFXDepthBlur] = color && depth;
    aFSFXSupported[kFSFXSSAO] = aFSFXSupported[kFSFXDepthOutline] = depth;
    return true;
}

// Asking for an unsupported effect switches it off and the wish is not remembered, so
// EnableFSFXSupport(true) has to come first. A type out of range is reported but changes nothing.
void GFXRenderTarget::EnableFSFX(uint8_t type, bool on) {
    if (GFXDevice* device = EffectDevice()) device->ReportCall(GFXDrawCall::kEnableFSFX, type, on);
    if (type < kFSFXTypeCount) aFSFXEnabled[type] = on && aFSFXSupported[type];
}

void GFXRenderTarget::SetFSFXParameter(uint8_t parameter, float value) {
    if (GFXDevice* device = EffectDevice()) device->ReportCall(GFXDrawCall::kSetFSFXParameter, parameter, 0, value);
    if (parameter < kFSFXParameterCount) aFSFXParameters[parameter] = value;
}

// Effects share one copy of the frame until something clears the flag. An effect that draws from
// the copy and changes the frame clears it, so that the next one copies again.
bool GFXRenderTarget::CopyColor() {
    if (bColorCopyValid) return true;
    if (!aEffectTextures[kColorCopy] || !CopyToTexture(aEffectTextures[kColorCopy])) return false;
    bColorCopyValid = true;
    return true;
}

// No effect clears the depth flag, so DepthBlur, SSAO and DepthOutline use a single copy per
// PerformFSFX run.
bool GFXRenderTarget::CopyDepth() {
    if (bDepthCopyValid) return true;
    if (!aEffectTextures[kDepthCopy] || !CopyToTexture(aEffectTextures[kDepthCopy])) return false;
    bDepthCopyValid = true;
    return true;
}

// Call EndInto only after true. When the passes cannot begin, the render-to-texture step is undone
// here, so a caller may simply skip the pass.
bool GFXRenderTarget::BeginInto(GFXDevice& device, EffectTexture color, EffectTexture depth) {
    if (!device.EnableRenderToTexture(aEffectTextures[color], aEffectTextures[depth])) return false;
    if (device.DrawSfxBegin()) return true;
    device.DisableRenderToTexture();
    return false;
}

void GFXRenderTarget::EndInto(GFXDevice& device) {
    device.DrawSfxEnd();
    device.DisableRenderToTexture();
}

// The order matters because each effect works on the frame its predecessors left. Results of
// single effects are ignored, so one that fails does not stop the rest.
bool GFXRenderTarget::PerformFSFX() {
    if (GFXDevice* device = EffectDevice()) device->ReportCall(GFXDrawCall::kPerformFSFX);
    GFXDevice* device = EffectDevice();
    if (!device) return true;
    // A new frame has been drawn since the last run, so both copies are out of date, although
    // their textures keep the old contents for motion blur.
    bColorCopyValid = bDepthCopyValid = false;
    // While motion blur is off its restart flag is held, so switching it on later does not blend
    // in an old image. Bloom is handled the same way below.
    if (aFSFXEnabled[kFSFXMotionBlur])
        PerformFSFX_MotionBlur();
    else
        bMotionBlurRestart = true;
    if (aFSFXEnabled[kFSFXDepthBlur]) PerformFSFX_DepthBlur();
    if (aFSFXEnabled[kFSFXDistortion]) PerformFSFX_Distortion();
    if (aFSFXEnabled[kFSFXBloom])
        PerformFSFX_Bloom();
    else
        bBloomRestart = true;
    if (aFSFXEnabled[kFSFXLevels]) PerformFSFX_Levels();
    if (aFSFXEnabled[kFSFXSaturation]) PerformFSFX_Saturation();
    if (aFSFXEnabled[kFSFXContrast]) PerformFSFX_Contrast();
    if (aFSFXEnabled[kFSFXMonochrome]) PerformFSFX_Monochrome();
    if (aFSFXEnabled[kFSFXSSAO]) PerformFSFX_SSAO();
    if (aFSFXEnabled[kFSFXDepthOutline]) PerformFSFX_DepthOutline();
    return true;
}

bool GFXRenderTarget::PerformFSFX_MotionBlur() {
    GFXDevice* device = EffectDevice();
    if (!device || !aEffectTextures[kColorCopy] || !device->GetInputs().useFragmentPrograms) return false;
    // The colour copy still holds an image from an earlier run. After a restart there is no usable
    // one, so the factor is 0 instead of parameter 13.
    const float factor = bMotionBlurRestart ? 0.0f : aFSFXParameters[13];
    if (device->DrawSfxBegin()) {
        device->DrawSfxByPass(aEffectTextures[kColorCopy], 1, factor);
        device->DrawSfxEnd();
    }
    // Copying has to follow the draw, since it overwrites the earlier image just blended. If the
    // copy fails, the restart flag stays set for the next frame.
    if (CopyColor()) bMotionBlurRestart = false;
    return true;
}

bool GFXRenderTarget::PerformFSFX_DepthBlur() {
    GFXDevice* device = EffectDevice();
    if (!device || !CopyColor() || !CopyDepth()) return false;
    GFXTexture* const* t = aEffectTextures;
    struct Step {
        EffectTexture into;
        bool alongU;
        EffectTexture from;
    };
    // The blur alternates between the two quarter textures because a pass must not read the
    // texture it renders into. The first step also shrinks the full-size copy, and the last leaves
    // the result in B, which the blend below reads.
    static const Step kSteps[4] = {{kQuarterColorA, false, kColorCopy},
                                   {kQuarterColorB, true, kQuarterColorA},
                                   {kQuarterColorA, false, kQuarterColorB},
                                   {kQuarterColorB, true, kQuarterColorA}};
    for (const Step& s : kSteps) {
        if (!BeginInto(*device, s.into, kQuarterDepth)) continue;
        if (s.alongU)
            device->DrawSfxBlur3U(t[s.from], 0, 1.0f);
        else
            device->DrawSfxBlur3V(t[s.from], 0, 1.0f);
        EndInto(*device);
    }
    if (device->DrawSfxBegin()) {
        const float* p = aFSFXParameters;
        // Scaling by 0.999 keeps a setting of 1 just below 1.
        device->DrawSfxDepthBlend(t[kQuarterColorB], 1, p[18] * 0.999f, t[kDepthCopy], p[21], p[22], p[19], p[20]);
        device->DrawSfxEnd();
    }
    // The blend changed the frame, so the next effect that samples it needs a new copy.
    bColorCopyValid = false;
    return true;
}

bool GFXRenderTarget::PerformFSFX_Distortion() {
    GFXDevice* device = EffectDevice();
    if (!device || !CopyColor()) return false;
    if (device->DrawSfxBegin()) {
        const float* p = aFSFXParameters;
        // Parameters 30 and 31 reach the device only as a product, so either one at 0 makes it 0.
        device->DrawSfxDistortion(aEffectTextures[kColorCopy], 0, 1.0f, p[30] * p[31], p[32], p[33]);
        device->DrawSfxEnd();
    }
    bColorCopyValid = false;
    return true;
}

// Without fragment programs bloom is refused and the frame stays as it was.
bool GFXRenderTarget::PerformFSFX_Bloom() {
    GFXDevice* device = EffectDevice();
    if (!device || !device->GetInputs().useFragmentPrograms) return false;
    return PerformFSFX_Bloom_PFP();
}

// The frame copy goes through a high pass into the half texture, then is blurred down to quarter
// and sixteenth size. Extra iterations blur both sizes further, the two are combined in the half
// texture, and that is drawn onto the frame. Each stage reads what the one before wrote.
bool GFXRenderTarget::PerformFSFX_Bloom_PFP() {
    GFXDevice* device = EffectDevice();
    if (!device || !CopyColor()) return false;
    GFXTexture* const* t = aEffectTextures;
    const float* p = aFSFXParameters;
    // The first run after a restart uses the full factor 1. Later runs use 1 - p[4], so 0.25 gives
    // 0.75. The flag may be cleared only after this read.
    const float highPassFactor = bBloomRestart ? 1.0f : 1.0f - p[4];
    bBloomRestart = false;
    iLastBloomIterations = BloomIterations(p[2]);

    if (BeginInto(*device, kHalfColor, kHalfDepth)) {
        device->DrawSfxHiPass(t[kColorCopy], 1, highPassFactor, p[1], p[3]);
        EndInto(*device);
    }
    if (BeginInto(*device, kQuarterColorA, kQuarterDepth)) {
        device->DrawSfxBlur3U(t[kHalfColor], 0, 1.0f);
        EndInto(*device);
    }
    if (BeginInto(*device, kSixteenthColorA, kSixteenthDepth)) {
        device->DrawSfxBlur3V(t[kQuarterColorA], 0, 1.0f);
        EndInto(*device);
    }
    // False means the newest blur is in the A textures, true that it is in B. Each iteration reads
    // one set, writes the other and flips: 3 iterations write B, A, B and end true, while 0 leaves
    // the first results in A.
    bool h = false;
    for (uint32_t i = 0; i < iLastBloomIterations; ++i) {
        // The quarter and sixteenth textures are blurred along opposite axes in each iteration.
        // Quarter A began with a U blur and sixteenth A with a V blur, so each size keeps
        // alternating its axis.
        if (BeginInto(*device, h ? kQuarterColorA : kQuarterColorB, kQuarterDepth)) {
            if (h)
                device->DrawSfxBlur3U(t[kQuarterColorB], 0, 1.0f);
            else
                device->DrawSfxBlur3V(t[kQuarterColorA], 0, 1.0f);
            EndInto(*device);
        }
        if (BeginInto(*device, h ? kSixteenthColorA : kSixteenthColorB, kSixteenthDepth)) {
            if (h)
                device->DrawSfxBlur3V(t[kSixteenthColorB], 0, 1.0f);
            else
                device->DrawSfxBlur3U(t[kSixteenthColorA], 0, 1.0f);
            EndInto(*device);
        }
        h = !h;
    }
    bLastBloomToggle = h;
    // The half texture can be reused as the destination because its high-pass image was already
    // consumed by the quarter pass.
    if (BeginInto(*device, kHalfColor, kHalfDepth)) {
        // Reads whichever set was written last and continues its axis alternation. The quarter
        // image is weighted by a third of p[0] and the sixteenth by half: p[0] = 1.2 gives 0.4 and
        // 0.6.
        if (!h) {
            device->DrawSfxBlur3V(t[kQuarterColorA], 0, p[0] * 0.33333334f);
            device->DrawSfxBlur3U(t[kSixteenthColorA], 4, p[0] * 0.5f);
        } else {
            device->DrawSfxBlur3U(t[kQuarterColorB], 0, p[0] * 0.33333334f);
            device->DrawSfxBlur3V(t[kSixteenthColorB], 4, p[0] * 0.5f);
        }
        EndInto(*device);
    }
    if (device->DrawSfxBegin()) {
        device->DrawSfxByPass(t[kHalfColor], 4, 1.0f);
        device->DrawSfxEnd();
    }
    bColorCopyValid = false;
    return true;
}

// 2.9 gives 2 and 100 gives 64. The negated test sends NaN to 0, and the cap is applied before the
// conversion because a huge or infinite float has no defined uint32_t value.
uint32_t GFXRenderTarget::BloomIterations(float kernelSize) {
    // Truncated; negative, NaN and absurd sizes run none or a bounded few.
    if (!(kernelSize >= 1.0f)) return 0;
    return kernelSize >= 64.0f ? 64u : uint32_t(kernelSize);
}

bool GFXRenderTarget::PerformFSFX_Levels() {
    GFXDevice* device = EffectDevice();
    if (!device || !device->DrawSfxBegin()) return false;
    const float* p = aFSFXParameters;
    // Parameter 5 is the master factor shared by the three channels, and parameters 6 to 8 are
    // their levels. With the master at 0 each channel becomes 127.
    const GFXColor color(LevelByte(p[5], p[6]), LevelByte(p[5], p[7]), LevelByte(p[5], p[8]), 255);
    device->DrawSfxColor(color, 3, 1.0f);
    device->DrawSfxEnd();
    return true;
}

bool GFXRenderTarget::PerformFSFX_Saturation() {
    GFXDevice* device = EffectDevice();
    if (!device || !device->DrawSfxBegin()) return false;
    const float* p = aFSFXParameters;
    // Parameter 9 scales all three channels: 0.5 with a channel value of 1 gives 127.
    const GFXColor color(ByteOf(p[9] * p[10]), ByteOf(p[9] * p[11]), ByteOf(p[9] * p[12]), 255);
    device->DrawSfxColor(color, 4, 1.0f);
    device->DrawSfxEnd();
    return true;
}

bool GFXRenderTarget::PerformFSFX_Contrast() {
    GFXDevice* device = EffectDevice();
    // The copy is taken before the passes begin, because CopyToTexture switches the render target
    // and rebinds texture unit 0.
    if (!device || !CopyColor()) return false;
    if (!device->DrawSfxBegin()) return false;
    device->DrawSfxContrast(aEffectTextures[kColorCopy], 0, aFSFXParameters[41]);
    device->DrawSfxEnd();
    bColorCopyValid = false;
    return true;
}

bool GFXRenderTarget::PerformFSFX_Monochrome() {
    GFXDevice* device = EffectDevice();
    if (!device || !CopyColor()) return false;
    if (!device->DrawSfxBegin()) return false;
    const float* p = aFSFXParameters;
    device->DrawSfxMonochrome(aEffectTextures[kColorCopy], 1, p[14], p[15], p[16], p[17]);
    device->DrawSfxEnd();
    bColorCopyValid = false;
    return true;
}

// Works from the depth copy alone. A missing copy answers false, while a pass that cannot begin
// answers true with nothing drawn.
bool GFXRenderTarget::PerformFSFX_SSAO() {
    GFXDevice* device = EffectDevice();
    if (!device || !CopyDepth()) return false;
    if (!device->DrawSfxBegin()) return true;
    const float* p = aFSFXParameters;
    const GFXColor color(ByteOf(p[25]), ByteOf(p[26]), ByteOf(p[27]), 255);
    // Parameter 23 is capped at 0.999, so 1 becomes 0.999 and 0.5 passes unchanged. fmin returns
    // the other operand for a NaN, which therefore also ends as 0.999.
    device->DrawSfxSSAO(color, 2, std::fmin(p[23], 0.999f), p[24], aEffectTextures[kDepthCopy], p[28], p[29]);
    device->DrawSfxEnd();
    return true;
}

// Follows the same path as SSAO and reuses its depth copy when both run in one chain. Parameters
// 36 to 38 form the line colour, and parameter 34 has the same 0.999 cap.
bool GFXRenderTarget::PerformFSFX_DepthOutline() {
    GFXDevice* device = EffectDevice();
    if (!device || !CopyDepth()) return false;
    if (!device->DrawSfxBegin()) return true;
    const float* p = aFSFXParameters;
    const GFXColor color(ByteOf(p[36]), ByteOf(p[37]), ByteOf(p[38]), 255);
    device->DrawSfxDepthOutline(color, 1, std::fmin(p[34], 0.999f), p[35], aEffectTextures[kDepthCopy], p[39],
                                p[40]);
    device->DrawSfxEnd();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
