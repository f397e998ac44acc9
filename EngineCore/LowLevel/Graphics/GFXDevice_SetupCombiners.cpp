// The fixed-function texture combiners: which map goes to which stage and how
// each stage combines its texture with the lit colour, for the material's
// texture effect type, when fragment programs are not in use.
//
// A map's combiners are set only when the map binds, and the next map then
// takes the next stage. A combination the driver cannot express falls back to
// the base map alone (type 1).
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;

// One stage's setup: the colour operation with up to three operands, the alpha operation with up
// to two. Operands an operation does not take are left at 0 and not sent.
struct Combine {
    uint32_t colorOp, color0, color1, color2;
    uint32_t alphaOp, alpha0, alpha1;
};

// Writes the operations and only the operands they take (replace takes one;
// the bump operation's texture is its own).
void SetCombiners(C& context, uint32_t stage, const Combine& c) {
    context.SetStageColorOp(stage, c.colorOp);
    if (c.colorOp != C::kOpBumpEnv) {
        context.SetStageColorArg0(stage, c.color0);
        if (c.colorOp != C::kOpReplace) context.SetStageColorArg1(stage, c.color1);
        // Only interpolation has a third operand, the factor that weighs the first two against
        // each other.
        if (c.colorOp == C::kOpInterpolate) context.SetStageColorArg2(stage, c.color2);
    }
    context.SetStageAlphaOp(stage, c.alphaOp);
    context.SetStageAlphaArg0(stage, c.alpha0);
    if (c.alphaOp != C::kOpReplace) context.SetStageAlphaArg1(stage, c.alpha1);
}

// op(a, b) shorthands.
constexpr Combine Colors(uint32_t op, uint32_t a, uint32_t b, uint32_t alphaOp, uint32_t x, uint32_t y = 0) {
    return {op, a, b, 0, alphaOp, x, y};
}
constexpr Combine Interpolate(uint32_t a, uint32_t b, uint32_t factor, uint32_t alphaOp, uint32_t x, uint32_t y = 0) {
    return {C::kOpInterpolate, a, b, factor, alphaOp, x, y};
}

// The draw's opacity as the constant colour's alpha byte.
uint8_t OpacityByte(float opacity) {
    const float scaled = opacity * 255.0f;
    // Converting a float outside the int32 range is undefined, so such values give 0. The test is
    // written in the negative so that NaN, which fails both comparisons, is caught too. An opacity
    // of 0.5 scales to 127.5 and becomes 127.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
    return uint8_t(int32_t(scaled) & 0xFF);
}

}  // namespace

// Binds the maps of one effect type and returns the number of stages used; the caller clears the
// stages from there on. When fallBack comes back true, no stage has been touched yet and the
// return value is 0. The current context must exist, which SetupFPU_FFP checks first.
uint32_t GFXDevice::BuildCombinerStages(uint8_t effectType, bool lightMapping, float bumpScale, bool& fallBack) {
    C& context = *C::GetCurrent();
    const Caps& c = caps;
    const int32_t units = c.maxTextureUnits;
    const uint32_t P = C::kArgPrimaryColor, V = C::kArgPrevious, K = C::kArgConstant, T = C::kArgTexture;
    const uint32_t T0 = C::kArgTexture0, T1 = C::kArgTexture1;
    const uint32_t MOD = C::kOpModulate, MOD2 = C::kOpModulate2x, ADD = C::kOpAdd, REP = C::kOpReplace;
    fallBack = false;
    uint32_t s = 0;

    // The lightmap on stage 0, added to the lit colour.
    auto lightMapStage = [&]() {
        // This stage is fixed at 0 and sets s to 1, so it has to run before any other map. If the
        // lightmap does not bind, s stays 0 and the next map takes stage 0.
        if (!SetupLightMapTexture(0)) return;
        SetCombiners(context, 0, Colors(ADD, P, T, REP, P));
        s = 1;
    };
    // A map on the next stage; its combiners only when it binds.
    using Binder = bool (GFXDevice::*)(uint32_t);
    auto map = [&](Binder bind, const Combine* combine) {
        if (!(this->*bind)(s)) return;
        // A null combine binds the texture and leaves the stage's operations as they are.
        if (combine) SetCombiners(context, s, *combine);
        ++s;
    };
    const Binder base = &GFXDevice::SetupBaseTexture, effect = &GFXDevice::SetupEffectTexture;
    const Binder dummy = &GFXDevice::SetupDummyTexture;
    // Without additive combining the lightmap cannot be applied, so types 2 to 5 then draw as if
    // there were none.
    const bool lightMapAdd = lightMapping && c.textureEnvAdd;

    switch (effectType) {
        case 0:
        case 1: {
            if (lightMapping && c.textureEnvCombine && c.textureEnvAdd) lightMapStage();
            // The first stage reads the lit colour directly; after a lightmap stage it arrives as
            // the previous result. The product is doubled, so a lit 0.5 and a texel of 0.8 give
            // 0.8. Alpha is the draw's opacity times the texture's alpha.
            const Combine first = Colors(MOD2, P, T, MOD, K, T), later = Colors(MOD2, V, T, MOD, K, T);
            const Combine* combine = c.textureEnvCombine || effectType == 0 ? (s == 0 ? &first : &later) : nullptr;
            map(effectType == 0 ? dummy : base, combine);
            return s;
        }
        case 2: {
            // Only this stage doubles, so base and effect together brighten once: 0.5 lit * 0.8
            // base = 0.4, then * 0.5 effect * 2 = 0.4. Alpha passes through, so the effect map's
            // own alpha is not used.
            const Combine effectStage = Colors(MOD2, V, T, REP, V);
            if (!lightMapAdd) {
                const Combine baseStage = Colors(MOD, P, T, MOD, K, T);
                map(base, &baseStage);
                map(effect, &effectStage);
            } else if (units > 2) {
                lightMapStage();
                const Combine baseStage = Colors(MOD, V, T, MOD, K, T);
                map(base, &baseStage);
                map(effect, &effectStage);
            } else {
                fallBack = true;
            }
            return s;
        }
        case 3:
        case 4: {
            const bool three = effectType == 3;
            // The lighting comes last here, since the two maps must be mixed before the lit colour
            // multiplies them. The opacity also enters at this stage.
            const Combine finalStage = Colors(MOD2, V, P, MOD, V, K);
            if (lightMapAdd) {
                fallBack = true;
            } else if (c.textureEnvCrossbar) {
                // Crossbar lets stage 0 read the texture bound on stage 1, so the mix and the
                // lighting fit in two stages. T0 and T1 name fixed units, which holds because no
                // lightmap stage precedes them.
                const Combine baseStage = three ? Interpolate(T0, T1, P, REP, T0) : Interpolate(T1, T0, T1, REP, T0);
                map(base, &baseStage);
                map(effect, &finalStage);
            } else if (units > 2) {
                const Combine baseStage = Colors(REP, T, 0, REP, T);
                // The same mix as the crossbar case, with the base map arriving as the previous
                // result instead of T0 and the effect map as this stage's own texture instead of
                // T1.
                const Combine effectStage = three ? Interpolate(V, T, P, REP, V) : Interpolate(T, V, T, REP, V);
                map(base, &baseStage);
                map(effect, &effectStage);
                // The final combine reads no texture, but the stage needs one bound to take part,
                // which the dummy map provides.
                map(dummy, &finalStage);
            } else {
                fallBack = true;
            }
            return s;
        }
        case 5: {
            if (!c.threeUnitEffects || units <= 2) {
                fallBack = true;
                return s;
            }
            if (lightMapAdd) {
                lightMapStage();
            } else {
                const Combine first = Colors(REP, P, 0, REP, K);
                map(dummy, &first);
            }
            const Combine baseStage = Colors(MOD2, V, T, MOD, T, V);
            // SetCombiners skips the colour operands for the bump operation, so T and V here only
            // fill the struct; alpha passes through.
            const Combine bump = Colors(C::kOpBumpEnv, T, V, REP, V);
            const float p = bumpScale;
            auto bumpMap = [&](float m01, float m10) {
                const uint32_t at = s;
                map(effect, &bump);
                // An unchanged s means the effect map did not bind, so there is no stage whose
                // matrix should be written.
                if (s == at) return;
                float* m = context.stages[at].bumpMatrix;
                m[0] = p, m[1] = m01, m[2] = m10, m[3] = (driver == kDriverDirect3D) ? -p : p;
            };
            // In Direct3D a bump stage shifts the texture coordinates of the stage after it, so
            // the effect map must come before the base map there.
            if (driver == kDriverDirect3D) {
                bumpMap(p, -p);
                map(base, &baseStage);
            } else {
                map(base, &baseStage);
                bumpMap(-p, -p);
            }
            return s;
        }
        case 6:
        case 7: {
            // Base and effect are added first and then lit and doubled: (0.3 + 0.2) * 0.5 * 2 =
            // 0.5. Types 6 and 7 are treated alike, and any lightmapped draw falls back to type 1,
            // which can carry a lightmap.
            const Combine finalStage = Colors(MOD2, V, P, MOD, V, K);
            if (c.textureEnvAdd && !lightMapping && c.textureEnvCrossbar) {
                const Combine baseStage = Colors(ADD, T0, T1, REP, T0);
                map(base, &baseStage);
                map(effect, &finalStage);
            } else if (c.textureEnvAdd && !lightMapping && units > 2) {
                const Combine baseStage = Colors(REP, T, 0, REP, T);
                const Combine effectStage = Colors(ADD, T, V, REP, V);
                map(base, &baseStage);
                map(effect, &effectStage);
                map(dummy, &finalStage);
            } else {
                fallBack = true;
            }
            return s;
        }
        default:
            Log::Warning(Log::kRendering, "FFP : Material texture combinaison not currently supported");
            // An unknown type does not ask for the fallback, so the caller unbinds every stage and
            // the draw goes out untextured.
            return 0;
    }
}

// The effect type is passed by reference because a fallback rewrites it to 1, which tells the
// caller what was really set up.
bool GFXDevice::SetupFPU_FFP(uint8_t& effectType, bool lightMapping, float bumpScale) {
    C* context = C::GetCurrent();
    if (!context) return true;
    // The constant colour is read only as an alpha operand, so its red, green and blue can be 0.
    // SetupRS_AlphaBlending computes fFinalOpacity and must have run for this draw first.
    context->SetTextureFactor(GFXColor(0, 0, 0, OpacityByte(fFinalOpacity)));
    bool fallBack = false;
    uint32_t used = BuildCombinerStages(effectType, lightMapping, bumpScale, fallBack);
    if (fallBack) {
        effectType = 1;
        // One retry is enough, since type 1 never asks for a fallback.
        used = BuildCombinerStages(effectType, lightMapping, bumpScale, fallBack);
    }
    const uint32_t units = GetStageCount();
    // Textures left by an earlier draw on higher stages would still be combined into this one, so
    // they are unbound. Stages already empty are skipped.
    for (uint32_t s = used; s < units; ++s)
        if (context->stages[s].texture != 0) context->SetStageTexture(s, 0, true, false);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
