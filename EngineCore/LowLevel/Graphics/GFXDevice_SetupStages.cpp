// Per-draw set-up of the viewport and of the texture stages that do not come
// from a material: coordinate generation and texture matrices of a mapping
// modifier, the lightmap, dummy and noise stages, wrap and filter codes.
#include <cmath>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;

// Column `c` of a row-vector matrix: the plane giving that output coordinate.
inline Vector4 Column(const Matrix44& m, int c) { return Vector4(m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]); }

// Points are row vectors, so the translation sits in the bottom row and x becomes x * sx + w * tx.
// With 0.5 for all four arguments and w = 1, x = -1 gives 0 and x = 1 gives 1. The entries not
// written here keep what the Matrix44 constructor puts there.
inline Matrix44 ScaleTranslate(float sx, float sy, float tx, float ty) {
    Matrix44 r;
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[3][0] = tx;
    r.m[3][1] = ty;
    return r;
}

}  // namespace

// The pixel size comes from the first surface present, in the order colour, depth, pRenderPBuffer,
// render target, while the viewport rectangle comes from the render target alone, as fractions of
// that size. With no surface the size stays 0 x 0, which gives an empty viewport and an aspect
// ratio of 1. Without a current context even the aspect ratio is left as it was.
void GFXDevice::SetupViewport() {
    C* context = C::GetCurrent();
    if (!context) return;
    uint32_t w = 0, h = 0;
    if (pRenderColor) {
        w = pRenderColor->GetWidth(), h = pRenderColor->GetHeight();
    } else if (pRenderDepth) {
        w = pRenderDepth->GetWidth(), h = pRenderDepth->GetHeight();
    } else if (pRenderPBuffer) {
        w = pRenderPBuffer->GetDeviceContext().width, h = pRenderPBuffer->GetDeviceContext().height;
    } else if (inputs.renderTarget) {
        w = inputs.renderTarget->GetWidth(), h = inputs.renderTarget->GetHeight();
    }
    float vx = 0.0f, vy = 0.0f, vw = 1.0f, vh = 1.0f;
    if (inputs.renderTarget) {
        const GFXRenderTarget& t = *inputs.renderTarget;
        vx = t.GetViewportX(), vy = t.GetViewportY(), vw = t.GetViewportWidth(), vh = t.GetViewportHeight();
    }
    const float W = float(w), H = float(h);
    // Converting a negative or NaN float to unsigned is undefined, and this comparison sends both
    // to 0. The fraction is cut off: 641 * 0.5 = 320.5 becomes 320.
    auto clampToUnsigned = [](float v) { return v > 0.0f ? uint32_t(v) : 0u; };
    context->viewportX = clampToUnsigned(W * vx);
    context->viewportY = clampToUnsigned(H * vy);
    context->viewportWidth = clampToUnsigned(W * vw);
    context->viewportHeight = clampToUnsigned(H * vh);

    const float width = W * vw;
    // The ratio below divides by this width, so an empty viewport leaves here with a neutral
    // value.
    if (std::fabs(width) < 1e-6f) {
        inputs.aspectRatio = 1.0f;
        return;
    }
    // The ratio is height over width: 800 x 600 gives 0.75, and a viewport turned by 90 degrees
    // either way gets 1 / 0.75 = 1.333.
    const float r = (H * vh) / width;
    // This also catches a zero or negative height, and it keeps 1 / r in the rotated case at 100
    // or less.
    if (r < 0.01f)
        inputs.aspectRatio = 1.0f;
    else if (inputs.viewportRotation == 90 || inputs.viewportRotation == -90)
        inputs.aspectRatio = 1.0f / r;
    else
        inputs.aspectRatio = r;
}

// A true result means that a context is current, the texture is not null and the stage is in
// range. The set-up methods below return on false, and after that use the context and the texture
// without testing them again.
bool GFXDevice::BindStageTexture(uint32_t stage, const GFXTexture* texture, bool isPowerOfTwo) {
    C* context = C::GetCurrent();
    if (!context || !texture || stage >= C::kMaxStages) return false;
    context->SetStageTexture(stage, texture->GetDeviceHandle(), isPowerOfTwo, false);
    return true;
}

// Works in two independent parts: coordinate generation from the modifier's kind, then a texture
// matrix from offset, scale, rotation and the modifier's animated values. Either part may leave
// the stage untouched, so callers reset generation and matrix first. The codes put in
// aStageTexGenModes and aStageTexMatrixFlags are read later by SetupVPU2_PFP, which makes them
// part of the vertex program key. A null modifier counts as kind 0 with no flags.
void GFXDevice::SetupTextureMappingModifier(const GFXTextureMappingModifier* modifier, const Vector2& offset,
                                            const Vector2& scale, const Vector3& rotation, uint32_t stage) {
    C* context = C::GetCurrent();
    if (!context || stage >= C::kMaxStages) return;

    // 1. Coordinate generation.
    const uint8_t kind = modifier ? modifier->kind : 0;
    Vector4 planes[4];
    auto objectPlane = [](int axis) {
        Vector4 p(0.0f, 0.0f, 0.0f, 0.0f);
        (&p.x)[axis] = 1.0f;
        return p;
    };
    // An axis of -1 means that the kind is not one of the six planar projections, which lets the
    // sphere, screen and no-generation cases pass the switch.
    int axisS = -1, axisT = -1;
    switch (kind) {
        case GFXTextureMappingModifier::kWorldXY: case GFXTextureMappingModifier::kObjectXY: axisS = 0, axisT = 1; break;
        case GFXTextureMappingModifier::kWorldYZ: case GFXTextureMappingModifier::kObjectYZ: axisS = 1, axisT = 2; break;
        case GFXTextureMappingModifier::kWorldXZ: case GFXTextureMappingModifier::kObjectXZ: axisS = 0, axisT = 2; break;
        default: break;
    }
    if (kind == GFXTextureMappingModifier::kSphere) {
        context->SetStageTexGenMode(stage, C::kTexGenSphereMap);
        aStageTexGenModes[stage] = 1;
    } else if (axisS >= 0) {
        // This depends on the order of the enumerators: the world kinds must lie at or below
        // kWorldXZ and the object kinds above it.
        const bool world = kind <= GFXTextureMappingModifier::kWorldXZ;
        // Both cases use object-linear generation, because a column of the model matrix is itself
        // a plane over object positions. With a model matrix that only moves x by 5, column 0 is
        // (1, 0, 0, 5) and a vertex at x = 2 gets the world coordinate 7.
        planes[0] = world ? Column(inputs.modelMatrix, axisS) : objectPlane(axisS);
        planes[1] = world ? Column(inputs.modelMatrix, axisT) : objectPlane(axisT);
        planes[2] = planes[3] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        context->SetStageTexGenMode(stage, C::kTexGenObjectLinear);
        context->SetStageTexGenPlanes(stage, planes);
        aStageTexGenModes[stage] = 2;
    } else if (kind == GFXTextureMappingModifier::kScreenProjection) {
        // Model, view, projection, bias onto 0..1, tile: applied in that order.
        const Matrix44 bias = ScaleTranslate(0.5f, 0.5f, 0.5f, 0.5f);
        const Matrix44 tile =
            ScaleTranslate(inputs.tileScale.x, inputs.tileScale.y, inputs.tileOffset.x, inputs.tileOffset.y);
        // The bias acts before the division by w: it yields 0.5 * x + 0.5 * w, which becomes 0..1
        // after the division. The tile then scales and shifts that range, so with scale 2 and
        // offset 0.25 the screen centre 0.5 lands on 1.25.
        const Matrix44 r = tile * (bias * (inputs.projMatrix * (inputs.viewMatrix * inputs.modelMatrix)));
        for (int c = 0; c < 4; ++c) planes[c] = Column(r, c);
        context->SetStageTexGenMode(stage, C::kTexGenEyeLinear);
        context->SetStageTexGenPlanes(stage, planes);
        aStageTexGenModes[stage] = 3;
    }

    // 2. Texture matrix.
    const uint8_t flags = modifier ? modifier->flags : 0;
    const float t = fSceneTime;
    float su = scale.x, sv = scale.y, ou = offset.x, ov = offset.y;
    // Animated scales multiply the caller's scale, while animated offsets are added to the
    // caller's offset. A set flag implies a modifier, since flags is 0 without one, so the pointer
    // needs no further test.
    if (flags & GFXTextureMappingModifier::kScaleU) su *= modifier->scaleU.Evaluate(t);
    if (flags & GFXTextureMappingModifier::kScaleV) sv *= modifier->scaleV.Evaluate(t);
    if (flags & GFXTextureMappingModifier::kOffsetU) ou += modifier->offsetU.Evaluate(t);
    if (flags & GFXTextureMappingModifier::kOffsetV) ov += modifier->offsetV.Evaluate(t);
    // rotation.z is the angle in radians; x and y hold the centre of the rotation.
    const bool rotated = std::fabs(rotation.z) >= 1e-6f;
    // An identity transform sends no matrix and sets no flag. Any animation flag prevents this
    // exit, even at a moment when the animated values happen to be neutral.
    if (flags == 0 && offset.x == 0.0f && offset.y == 0.0f && scale.x == 1.0f && scale.y == 1.0f && !rotated)
        return;

    Matrix44 m;
    // Without a rotation the centre plays no part and scaling is about the origin: su = 2 with ou
    // = 0.25 takes u = 0.5 to 1.25.
    if (!rotated) {
        m = ScaleTranslate(su, sv, ou, ov);
    } else {
        // Move to the centre, rotate, scale, move back; the offset goes through
        // the same rotation and scale.
        const float c = std::cos(rotation.z), s = std::sin(rotation.z);
        // For a quarter turn about (0.5, 0.5) with scale 1 and offset 0, c = 0 and s = 1, so the
        // upper entries are 0, -1, 1, 0. The bottom row comes out as (0, 1), which maps (u, v) to
        // (v, 1 - u) and leaves the centre in place.
        m.m[0][0] = c * su, m.m[0][1] = -s * sv;
        m.m[1][0] = s * su, m.m[1][1] = c * sv;
        const float du = ou - rotation.x, dv = ov - rotation.y;
        m.m[3][0] = du * m.m[0][0] + dv * m.m[1][0] + rotation.x;
        m.m[3][1] = du * m.m[0][1] + dv * m.m[1][1] + rotation.y;
    }
    context->SetStageTextureMatrix(stage, &m);
    aStageTexMatrixFlags[stage] = 1;
}

// Values outside the known codes leave the matching stage state as it was: an addressing mode of 3
// or more keeps the wraps, and a filtering mode above 4 keeps both filters. The anisotropy is set
// in either case.
void GFXDevice::SetupTextureAddressingAndFiltering(uint8_t addressingMode, uint8_t filteringMode, uint32_t stage,
                                                   bool noMipmaps) {
    C* context = C::GetCurrent();
    if (!context || stage >= C::kMaxStages) return;
    static constexpr uint32_t kWraps[3] = {C::kWrapRepeat, C::kWrapClampToEdge, C::kWrapMirroredRepeat};
    if (addressingMode < 3) {
        context->SetStageWrapS(stage, kWraps[addressingMode]);
        context->SetStageWrapT(stage, kWraps[addressingMode]);
    }
    uint8_t mode = filteringMode;
    // Without hardware rendering the linear modes fall back to nearest ones: 1 and 2 become 0,
    // which may still use mip levels, and 4 becomes 3, which does not.
    if (!caps.hardwareRendering) mode = (mode == 1 || mode == 2) ? 0 : mode == 4 ? 3 : mode;
    const bool mips = !noMipmaps;
    uint32_t minFilter = 0, magFilter = 0;
    // Modes 0 to 2 use mip levels when the texture has them, modes 3 and 4 do without. The plain
    // variants matter because OpenGL treats a texture as incomplete when its minification filter
    // asks for levels it lacks.
    switch (mode) {
        case 0: minFilter = mips ? C::kMinNearestMipNearest : C::kMinNearest, magFilter = C::kMagNearest; break;
        case 1: minFilter = mips ? C::kMinLinearMipNearest : C::kMinLinear, magFilter = C::kMagLinear; break;
        case 2: minFilter = mips ? C::kMinLinearMipLinear : C::kMinLinear, magFilter = C::kMagLinear; break;
        case 3: minFilter = C::kMinNearest, magFilter = C::kMagNearest; break;
        case 4: minFilter = C::kMinLinear, magFilter = C::kMagLinear; break;
        default: break;
    }
    if (minFilter) {
        context->SetStageMinFilter(stage, minFilter);
        context->SetStageMagFilter(stage, magFilter);
    }
    context->SetStageMaxAnisotropy(stage, inputs.anisotropyLevel);
}

// True says that a map is assigned, not that it yields a texture: ResolveMapTexture can still
// return null, for instance when the kind and the resource's type disagree. Index 0 is the base
// map; any other index looks at the effect override.
bool GFXDevice::HasMap(uint32_t map) const {
    const Resource* override = map == 0 ? inputs.baseMapOverride : inputs.effectMapOverride;
    return override != nullptr || (oMaterial.present && oMaterial.mapKind[map] != MaterialState::kMapNone);
}

const GFXTexture* GFXDevice::ResolveMapTexture(uint32_t map, bool& noMipmaps, bool firstFrame) const {
    // This value stands on each path that ends without a texture, so the caller then picks filters
    // that need no mip levels.
    noMipmaps = true;
    // The override wins when one is set; a kind outside 1..5 is no map.
    const Resource* source = map == 0 ? inputs.baseMapOverride : inputs.effectMapOverride;
    uint8_t kind = map == 0 ? inputs.baseMapOverrideKind : inputs.effectMapOverrideKind;
    if (!source && oMaterial.present) {
        source = oMaterial.map[map];
        kind = oMaterial.mapKind[map];
    }
    if (!source) return nullptr;
    // Each kind is checked against the resource's own type before the cast.
    const GFXTexture* texture = nullptr;
    const Resource::Type type = source->GetType();
    switch (kind) {
        case MaterialState::kMapTexture:
            if (type == Resource::kTypeTexture) texture = static_cast<const GFXTexture*>(source);
            break;
        case MaterialState::kMapClip:
            if (type == Resource::kTypeTextureClip) {
                // A clip cycles through all its frames once a second.
                const GFXTextureClip* clip = static_cast<const GFXTextureClip*>(source);
                const uint32_t n = clip->GetTextureCount();
                uint32_t frame = 0;
                if (!firstFrame && n > 0) {
                    // The fraction of the scene time selects the frame: with 8 frames at time 3.3,
                    // 0.3 * 8 = 2.4 gives frame 2.
                    const float t = fSceneTime - std::floor(fSceneTime);
                    const float at = t * float(n);
                    // Float rounding can lift the product to n itself, and a NaN time fails both
                    // comparisons; either way frame 0 is used instead of an index out of range.
                    frame = at >= 0.0f && at < float(n) ? uint32_t(at) : 0;
                }
                texture = clip->GetTextureAt(frame);
            }
            break;
        case MaterialState::kMapRenderMap:
            if (type == Resource::kTypeRenderMap) texture = static_cast<const GFXRenderMap*>(source)->GetColorTexture();
            break;
        case MaterialState::kMapMovie:
            // The movie uploads its newest frame when asked for its texture.
            if (type == Resource::kTypeMovie) texture = static_cast<MOVMovie*>(const_cast<Resource*>(source))->GetTexture();
            break;
        case MaterialState::kMapPixelMap:
            if (type == Resource::kTypePixelMap) texture = static_cast<const GFXPixelMap*>(source)->GetTexture();
            break;
        default:
            break;
    }
    // Render maps and pixel maps count as having no mip levels, whatever their level count says.
    if (texture)
        noMipmaps = kind == MaterialState::kMapRenderMap || kind == MaterialState::kMapPixelMap ||
                    texture->GetMipLevelCount() <= 1;
    return texture;
}

// The result tells whether a texture was found. The other stage states are set in both cases.
bool GFXDevice::SetupMapTexture(uint32_t map, uint32_t stage) {
    C* context = C::GetCurrent();
    if (!context || stage >= C::kMaxStages) return false;
    bool noMipmaps = true;
    const GFXTexture* texture = ResolveMapTexture(map, noMipmaps);
    if (texture) BindStageTexture(stage, texture, texture->IsPowerOfTwo());
    // Generation and matrix start from none, so planes or a matrix the modifier
    // computes are sent even when their mode did not change.
    context->SetStageTexGenMode(stage, C::kTexGenNone);
    // This has to come before the modifier call, which returns without touching the matrix when
    // the transform is an identity; a matrix from an earlier draw would otherwise stay active.
    context->SetStageTextureMatrix(stage, nullptr);
    SetupTextureAddressingAndFiltering(oMaterial.addressingMode, oMaterial.filteringMode, stage, noMipmaps);
    SetupTextureMappingModifier(oMaterial.present ? oMaterial.modifier[map] : nullptr, inputs.uvOffset[map],
                                inputs.uvScale[map], inputs.uvRotation[map], stage);
    return texture != nullptr;
}

bool GFXDevice::SetupBaseTexture(uint32_t stage) { return SetupMapTexture(0, stage); }
bool GFXDevice::SetupEffectTexture(uint32_t stage) { return SetupMapTexture(1, stage); }

bool GFXDevice::SetupNormalTexture(uint32_t stage) {
    const GFXTexture* texture = oMaterial.present ? oMaterial.normalMap : nullptr;
    // A missing material or map arrives here as null and ends the method, so the mip level count
    // below is read from a real texture.
    if (!BindStageTexture(stage, texture, true)) return false;
    C* context = C::GetCurrent();
    context->SetStageTexGenMode(stage, C::kTexGenNone);
    context->SetStageTextureMatrix(stage, nullptr);
    const bool mipmapped = texture->GetMipLevelCount() >= 2;
    SetupTextureAddressingAndFiltering(oMaterial.addressingMode, oMaterial.filteringMode, stage, !mipmapped);
    // These filters replace the ones just derived from the material, so they must come after that
    // call.
    if (mipmapped) {
        // Normal maps are always trilinear: their mip levels hold averaged normals.
        context->SetStageMinFilter(stage, C::kMinLinearMipLinear);
        context->SetStageMagFilter(stage, C::kMagLinear);
    }
    return true;
}

bool GFXDevice::SetupSpecularTexture(uint32_t stage) {
    const GFXTexture* texture = oMaterial.present ? oMaterial.specularMap : nullptr;
    if (!BindStageTexture(stage, texture, true)) return false;
    C* context = C::GetCurrent();
    context->SetStageTexGenMode(stage, C::kTexGenNone);
    context->SetStageTextureMatrix(stage, nullptr);
    SetupTextureAddressingAndFiltering(oMaterial.addressingMode, oMaterial.filteringMode, stage,
                                       texture->GetMipLevelCount() < 2);
    return true;
}

bool GFXDevice::SetupLightMapTexture(uint32_t stage) {
    if (!BindStageTexture(stage, inputs.lightMap, true)) return false;
    C* context = C::GetCurrent();
    context->SetStageTexGenMode(stage, C::kTexGenNone);
    context->SetStageTextureMatrix(stage, nullptr);
    // Clamping keeps filtering at the border from mixing in texels of the opposite edge.
    context->SetStageWrapS(stage, C::kWrapClampToEdge);
    context->SetStageWrapT(stage, C::kWrapClampToEdge);
    context->SetStageMinFilter(stage, C::kMinLinear);
    context->SetStageMagFilter(stage, C::kMagLinear);
    // With neutral offset, scale and rotation, only the modifier's own kind and flags can change
    // the stage. The call follows the resets above so that its results survive.
    SetupTextureMappingModifier(&inputs.lightMapModifier, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f),
                                Vector3(0.0f, 0.0f, 0.0f), stage);
    return true;
}

bool GFXDevice::SetupDummyTexture(uint32_t stage) {
    if (!BindStageTexture(stage, pDummyTexture, true)) return false;
    C* context = C::GetCurrent();
    context->SetStageTexGenMode(stage, C::kTexGenNone);
    context->SetStageTextureMatrix(stage, nullptr);
    context->SetStageWrapS(stage, C::kWrapRepeat);
    context->SetStageWrapT(stage, C::kWrapRepeat);
    context->SetStageMinFilter(stage, C::kMinNearest);
    context->SetStageMagFilter(stage, C::kMagNearest);
    return true;
}

bool GFXDevice::SetupNoiseTexture(uint32_t stage) {
    if (!BindStageTexture(stage, pNoiseTexture, true)) return false;
    C* context = C::GetCurrent();
    context->SetStageTexGenMode(stage, C::kTexGenNone);
    context->SetStageTextureMatrix(stage, nullptr);
    // Repeating lets coordinates beyond 1 tile the noise, and the nearest filters below return its
    // texels unblended.
    context->SetStageWrapS(stage, C::kWrapRepeat);
    context->SetStageWrapT(stage, C::kWrapRepeat);
    context->SetStageMinFilter(stage, C::kMinNearest);
    context->SetStageMagFilter(stage, C::kMagNearest);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
