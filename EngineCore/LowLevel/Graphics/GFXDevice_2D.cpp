// 2D drawing: lines, rectangles, rounded rectangles and ellipses in the square
// from -1 to 1 over the current viewport, each written into the 2D buffer and
// drawn at once through the fixed-function pipeline; and BlendColor, the
// renderer's fade, built from them.
//
// Colours follow the 2D convention: the stage-0 combiner doubles the vertex
// colour (128 is full intensity); without combiners the doubling is done here.
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice2DMath.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

constexpr float kPi = 3.14159265358979f;

// Texture formats that carry alpha.
bool HasAlpha(uint8_t format) {
    // A format missing from this list counts as having no alpha, and Begin2DShape may then draw it
    // with blending off, so a new format with alpha has to be added here.
    switch (format) {
        case 3: case 5: case 7: case 9: case 12: case 13: case 20: case 21: return true;
        default: return false;
    }
}

// The fast sine of the round rectangle's corners, for an angle in (-pi, pi].
float FastSin(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a <= -kPi) a += 2.0f * kPi;
    // A parabola through the sine's exact values at 0, pi/2 and pi: 1.2732395 is 4/pi and
    // 0.4052847 is 4/pi squared. It only holds within one turn around zero, hence the wrapping
    // loops above.
    const float y = 1.2732395f * a - 0.4052847f * a * std::fabs(a);
    // Mixes in y * |y| to pull the parabola closer to the sine, leaving 0, 1 and -1 untouched. For
    // pi/6, y is 0.5556 and its square 0.3086, so the result is 0.5556 - 0.225 * 0.2469 = 0.5000.
    return y + 0.225f * (y * std::fabs(y) - y);
}
// Adding pi/2 can push the angle past pi; FastSin wraps it back.
float FastCos(float a) { return FastSin(a + kPi * 0.5f); }

// Both comparisons are false for a NaN, so it comes back unchanged.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Stands in for the combiner's doubling: 100 becomes 200, and from 128 up the result is held at
// 255, since 256 would wrap to 0 in a byte. Alpha is left alone, just as stage 0 modulates alpha
// without doubling it.
GFXColor GFXDevice::DoubleColor2D(GFXColor c) {
    auto twice = [](uint8_t v) { return uint8_t(v >= 128 ? 255 : v * 2); };
    return GFXColor(twice(c.GetRed()), twice(c.GetGreen()), twice(c.GetBlue()), c.GetAlpha());
}

// Sets the blend factors only; enabling blending is left to the caller. Mode 0 mixes by source
// alpha, mode 1 multiplies the frame by the source colour, and mode 2 adds the source weighted by
// its alpha.
void GFXDevice_Draw2D_SetupAlphaBlending(unsigned char mode) {
    C* context = C::GetCurrent();
    if (!context) return;
    switch (mode) {
        case 0:
            context->SetBlendSrcFactor(C::kBlendSrcAlpha);
            context->SetBlendDstFactor(C::kBlendInvSrcAlpha);
            break;
        // The source alpha plays no part in these factors, which is why Setup2DStages fades
        // transparent parts to white in stage 1 for this mode.
        case 1:
            context->SetBlendSrcFactor(C::kBlendZero);
            context->SetBlendDstFactor(C::kBlendSrcColor);
            break;
        case 2:
            context->SetBlendSrcFactor(C::kBlendSrcAlpha);
            context->SetBlendDstFactor(C::kBlendOne);
            break;
        // An unknown mode keeps the factors already in the context, either those of Draw2DBegin or
        // those of the previous shape.
        default:
            break;
    }
}

// Pass true when the shape has no texture of its own and so depends on the dummy one. The warning
// flag is shared by both causes, so whichever fails first is logged and later failures stay
// silent.
bool GFXDevice::Can2DDraw(bool needsDummy) {
    const bool buffer = aDynamicBuffers[kBuffer2D].buffer != nullptr;
    if (buffer && (!needsDummy || pDummyTexture)) return true;
    if (!b2DWarned) {
        b2DWarned = true;
        Log::Warning(Log::kRendering, buffer ? "2D drawing needs the dummy texture, which could not be created: "
                                               "untextured 2D shapes are skipped"
                                             : "The 2D buffer could not be created: 2D drawing is skipped");
    }
    return false;
}

// Returns false only without a context, before any input has been touched; the caller then skips
// both the shapes and Draw2DEnd, as BlendColor does. On success the view, model and projection
// inputs are overwritten and not saved, so a later 3D draw has to supply its own.
bool GFXDevice::Draw2DBegin() {
    ReportCall(GFXDrawCall::kDraw2DBegin);
    C* context = C::GetCurrent();
    if (!context) return false;
    // A clean cache, no lights.
    context->Reset();
    EmptyLightLists();
    // Ortho over the square, turned with the viewport.
    inputs.viewMatrix = Matrix44();
    inputs.modelMatrix = Matrix44();
    TouchMatrices();
    inputs.projMatrix.CreateOrtho(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), -1.0f, 1.0f);
    const int16_t rotation = inputs.viewportRotation;
    // Only these three values turn the projection; any other leaves it upright. The turn goes into
    // the projection because the model matrix is rewritten for each shape.
    if (rotation == 90 || rotation == 180 || rotation == -90) {
        Quaternion q;
        q.SetAngles(0.0f, 0.0f, rotation == 90 ? kPi * 0.5f : rotation == 180 ? kPi : -kPi * 0.5f);
        inputs.projMatrix.Rotate(q);
    }
    // Sources and the per-draw set-up.
    GFXVertexBuffer* buffer = aDynamicBuffers[kBuffer2D].buffer;
    // Shapes are drawn from consecutive vertices, so there is no index source, and the one 2D
    // buffer supplies both positions and colours.
    SetIndexSource(nullptr);
    SetVertexSource(buffer);
    SetColorSource(buffer);
    SetTangentSource(nullptr);
    SetupViewport();
    // The general set-up has to run before the 2D states below: it derives culling, fog, lighting
    // and polygon offset from the inputs, and would undo them if it came later.
    SetupRS();
    SetupVPU_Streams();
    // The 2D states.
    context->SetFillMode(C::kFillSolid);
    context->SetShadeMode(C::kShadeSmooth);
    context->SetAlphaTestEnable(true);
    context->SetAlphaFunc(C::kCompareGreater);
    // With the "greater" comparison, a reference of 0 discards exactly the fully transparent
    // fragments.
    context->SetAlphaRef(0.0f);
    context->SetColorWriteEnable(true);
    // Callers may give the corners in either order, which reverses the winding, so culling could
    // make a shape vanish.
    context->SetCullEnable(false);
    context->SetDepthTestEnable(false);
    context->SetDepthWriteEnable(false);
    context->SetLightingEnable(false);
    context->SetFogEnable(false);
    context->SetNormalizeEnable(false);
    context->SetPolygonOffsetEnable(false);
    context->SetBlendEnable(true);
    context->SetBlendSrcFactor(C::kBlendSrcAlpha);
    context->SetBlendDstFactor(C::kBlendInvSrcAlpha);
    context->SetColorMaterialEnable(true);
    context->SetLineSmoothEnable(true);
    // Stage 0: texture x vertex colour x 2; the others unbound.
    if (caps.textureEnvCombine) {
        // Doubling makes a colour byte of 128 full intensity: 128 / 255 * 2 is just over 1 and is
        // clamped. Alpha uses the plain modulate below, so there 255 is what means opaque.
        context->SetStageColorOp(0, C::kOpModulate2x);
        context->SetStageColorArg0(0, C::kArgTexture);
        context->SetStageColorArg1(0, C::kArgPrimaryColor);
        context->SetStageAlphaOp(0, C::kOpModulate);
        context->SetStageAlphaArg0(0, C::kArgTexture);
        context->SetStageAlphaArg1(0, C::kArgPrimaryColor);
        const uint32_t stages = GetStageCount();
        for (uint32_t s = 1; s < stages; ++s) context->SetStageTexture(s, 0, true, false);
    }
    // Stage 0 sampling.
    context->SetStageTexGenMode(0, C::kTexGenNone);
    context->SetStageWrapS(0, C::kWrapClampToEdge);
    context->SetStageWrapT(0, C::kWrapClampToEdge);
    context->SetStageMinFilter(0, C::kMinLinear);
    context->SetStageMagFilter(0, C::kMagLinear);
    context->SetStageDepthCompareEnable(0, false);
    // 2D mode: DrawPrimitives draws the 2D buffer's range.
    bIn2D = true;
    // This range is still the one of the last shape written; Draw2DReserved sets the new range
    // before each draw.
    SetBatch(kBatch2D, true, aDynamicBuffers[kBuffer2D].first, aDynamicBuffers[kBuffer2D].end);
    return true;
}

// Closes what Draw2DBegin opened. The sources and the material are cleared, not put back to what
// they were before the 2D drawing, so the next draw must set them again.
bool GFXDevice::Draw2DEnd() {
    ReportCall(GFXDrawCall::kDraw2DEnd);
    if (C* context = C::GetCurrent()) context->SetLineSmoothEnable(false);
    SetIndexSource(nullptr);
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetMaterial(nullptr);
    PostDrawCleanup();
    bIn2D = false;
    SetBatch(kBatch2D, false, 0, 0);
    return true;
}

// Turns a shape about the centre of its two corners without shearing it on a viewport that is not
// square. x is divided by aspectRatio before the turn and multiplied back after it. With a ratio
// of 2, an offset of 0.5 along x is squashed to 0.25 and a quarter turn lays that 0.25 along y; on
// a viewport twice as high as wide, both lengths cover the same number of pixels.
Matrix44 GFXDevice2DRotation(const Vector2& first, const Vector2& second, float angle, float aspectRatio) {
    Matrix44 model;
    // Matrix44 starts as the identity, so an unturned shape keeps its coordinates exactly.
    if (std::fabs(angle) < 1e-6f) return model;
    const float q = aspectRatio;
    const bool square = std::fabs(1.0f / q - 1.0f) < 1e-6f;
    const Vector2 c((first.x + second.x) * 0.5f, (first.y + second.y) * 0.5f);
    Matrix44 toCentre, squash, turn, stretch, back;
    // The translation sits in row 3, as in the skinning matrices.
    toCentre.m[3][0] = -c.x;
    toCentre.m[3][1] = -c.y;
    if (!square) squash.m[0][0] = 1.0f / q;
    Quaternion r;
    r.SetAngles(0.0f, 0.0f, angle);
    turn.CreateTransfo(Vector3(0.0f, 0.0f, 0.0f), r);
    if (!square) stretch.m[0][0] = q;
    back.m[3][0] = c.x;
    back.m[3][1] = c.y;
    // A * B applies B first: the steps read right to left.
    return back * stretch * turn * squash * toCentre;
}

// Replaces the whole model matrix, so one shape's turn never carries over to the next.
// SetupRS_Matrices must follow, because the context draws from its own copies of the inputs.
void GFXDevice::Setup2DModelMatrix(const Vector2& first, const Vector2& second, float angle) {
    inputs.modelMatrix = GFXDevice2DRotation(first, second, angle, inputs.aspectRatio);
    TouchMatrices();
    SetupRS_Matrices();
}

// Called once per shape, since each shape may change the texture, addressing and blending that the
// one before it left. It uses the context without a check: Begin2DShape has already made sure
// there is one.
void GFXDevice::Setup2DStages(const GFXTexture* texture, uint8_t addressU, uint8_t addressV, bool blend,
                              uint8_t mode) {
    C* context = C::GetCurrent();
    // An untextured shape still needs something bound, because stage 0 multiplies the vertex
    // colour by a texture.
    const GFXTexture* bound = texture ? texture : pDummyTexture;
    if (bound) BindStageTexture(0, bound, bound->IsPowerOfTwo());
    // Address mode 0 repeats; any other value clamps to the edge.
    context->SetStageWrapS(0, addressU == 0 ? C::kWrapRepeat : C::kWrapClampToEdge);
    context->SetStageWrapT(0, addressV == 0 ? C::kWrapRepeat : C::kWrapClampToEdge);
    // An opaque shape needs neither blending nor the alpha test. Returning here also leaves the
    // blend factors and stage 1 as the previous shape set them.
    if (!blend) {
        context->SetBlendEnable(false);
        context->SetAlphaTestEnable(false);
        return;
    }
    context->SetBlendEnable(true);
    context->SetAlphaTestEnable(true);
    GFXDevice_Draw2D_SetupAlphaBlending(mode);
    if (!caps.textureEnvCombine || GetStageCount() < 2) return;
    if (mode == 1 && pDummyTexture) {
        // Transparent parts turn white: a modulate leaves the frame as it is there.
        BindStageTexture(1, pDummyTexture, true);
        // Weighs the previous colour against the dummy texture's white by the previous alpha. A
        // colour of 0.4 at alpha 0.25 becomes 0.4 * 0.25 + 0.75 = 0.85, which darkens the frame
        // only slightly; at alpha 0 it is 1 and the frame stays unchanged.
        context->SetStageColorOp(1, C::kOpInterpolate);
        context->SetStageColorArg0(1, C::kArgPrevious);
        context->SetStageColorArg1(1, C::kArgTexture);
        context->SetStageColorArg2(1, C::kArgPrevious);
        context->SetStageAlphaOp(1, C::kOpReplace);
        context->SetStageAlphaArg0(1, C::kArgPrevious);
    } else {
        // Unbinds what an earlier mode 1 shape left in stage 1, which would otherwise still alter
        // this shape's colour.
        context->SetStageTexture(1, 0, true, false);
    }
}

// Takes the next `count` vertices of the ring and leaves the buffer locked. On success the caller
// must write all of them and then call Draw2DReserved, which unlocks. Null means nothing was
// locked: the request exceeds the whole buffer or the lock failed.
uint8_t* GFXDevice::Reserve2DVertices(uint32_t count) {
    DynamicBufferRange& ring = aDynamicBuffers[kBuffer2D];
    VB* buffer = ring.buffer;
    if (!buffer || count > buffer->GetVertexCount()) return nullptr;
    uint32_t start = ring.end;
    // No-overwrite promises the driver that vertices of earlier draws, which it may still be
    // reading, are not touched, so it need not wait for them.
    uint8_t option = VB::kLockOptionNoOverwrite;
    // A request that would end exactly at the buffer's end also restarts: with 100 vertices, 60
    // used and 40 wanted, 100 < 100 fails. Discard lets the driver hand out fresh storage, so
    // going back to 0 does not disturb draws still pending.
    if (!(start + count < buffer->GetVertexCount())) {
        start = 0;
        option = VB::kLockOptionDiscard;
    }
    if (!buffer->Lock(VB::kLockWrite, start, count, option)) return nullptr;
    // The range moves only after the lock has succeeded, so a failed lock leaves the ring as it
    // was.
    ring.first = start;
    ring.end = start + count;
    return buffer->GetLockedData();
}

// The second half of Reserve2DVertices. The buffer must be unlocked before drawing from it, and
// the batch is narrowed to the range just reserved so that earlier shapes are not drawn again.
void GFXDevice::Draw2DReserved(uint32_t primitiveType) {
    DynamicBufferRange& ring = aDynamicBuffers[kBuffer2D];
    ring.buffer->Unlock();
    inputs.primitiveType = primitiveType;
    TouchStates();
    SetBatch(kBatch2D, true, ring.first, ring.end);
    DrawPrimitives();
}

// Writes one vertex and moves `at` on by the stride, so calls in sequence fill consecutive
// vertices. Nothing checks the end: the number of calls must match the count given to
// Reserve2DVertices.
void GFXDevice::Write2DVertex(uint8_t*& at, float x, float y, float z, GFXColor color, float u, float v) const {
    const VB* buffer = aDynamicBuffers[kBuffer2D].buffer;
    const int8_t position = buffer->GetOffset(VB::kPosition);
    const int8_t colorAt = buffer->GetOffset(VB::kColor);
    const int8_t texCoord = buffer->GetOffset(VB::kTexCoord0);
    const float xyz[3] = {x, y, z};
    const float uv[2] = {u, v};
    const uint8_t rgba[4] = {color.GetRed(), color.GetGreen(), color.GetBlue(), color.GetAlpha()};
    // A negative offset means the buffer's format lacks that element, which is then skipped.
    if (position >= 0) std::memcpy(at + position, xyz, sizeof(xyz));
    if (colorAt >= 0) std::memcpy(at + colorAt, rgba, sizeof(rgba));
    if (texCoord >= 0) std::memcpy(at + texCoord, uv, sizeof(uv));
    at += buffer->GetStride();
}

// Returns true even when the line is skipped for want of a context, a buffer or the dummy texture;
// Can2DDraw logs the latter two.
bool GFXDevice::Draw2DLine(const Vector2& start, const Vector2& end, float depth, GFXColor startColor,
                           GFXColor endColor, uint8_t mode) {
    ReportCall(GFXDrawCall::kDraw2DShape, startColor.GetValue(), GFXDrawCall::kShapeLine, start.x, start.y, end.x,
               end.y);
    C* context = C::GetCurrent();
    if (!context || !Can2DDraw(true)) return true;
    // A line has no angle, so the turn of the shape before it must be cleared.
    inputs.modelMatrix = Matrix44();
    TouchMatrices();
    SetupRS_Matrices();
    // Can2DDraw(true) above guarantees that the dummy texture exists.
    BindStageTexture(0, pDummyTexture, true);
    // An opaque shape drawn earlier may have switched blending off.
    context->SetBlendEnable(true);
    GFXDevice_Draw2D_SetupAlphaBlending(mode);
    if (!caps.textureEnvCombine) {
        startColor = DoubleColor2D(startColor);
        endColor = DoubleColor2D(endColor);
    }
    uint8_t* at = Reserve2DVertices(2);
    if (!at) return true;
    Write2DVertex(at, start.x, start.y, depth, startColor, 0.0f, 0.0f);
    Write2DVertex(at, end.x, end.y, depth, endColor, 0.0f, 0.0f);
    Draw2DReserved(InputDatas::kLineList);
    return true;
}

// The shared opening of the closed shapes: checks, model matrix, stages, then colours. The colours
// are passed by reference because they may be doubled here, so the caller must write its vertices
// from them afterwards. False means the shape is to be skipped.
bool GFXDevice::Begin2DShape(const Vector2& first, const Vector2& second, float angle, bool filled, GFXColor& c0,
                             GFXColor& c1, uint8_t mode, const GFXTexture* texture, uint8_t addressU,
                             uint8_t addressV) {
    if (!C::GetCurrent() || !Can2DDraw(texture == nullptr)) return false;
    Setup2DModelMatrix(first, second, angle);
    // Blending is dropped only if the result cannot depend on the frame. Modes 1 and 2 always
    // combine with it, and an outline always blends because line smoothing expresses edge coverage
    // through alpha.
    const bool opaque = mode == 0 && filled && c0.GetAlpha() == 255 && c1.GetAlpha() == 255 &&
                        (!texture || !HasAlpha(texture->GetFormat()));
    Setup2DStages(texture, addressU, addressV, !opaque, mode);
    if (!caps.textureEnvCombine) {
        c0 = DoubleColor2D(c0);
        c1 = DoubleColor2D(c1);
    }
    return true;
}

bool GFXDevice::Draw2DRectangle(const Vector2& first, const Vector2& second, float angle, bool filled, float depth,
                                GFXColor color0, GFXColor color1, uint8_t mode, bool, const GFXTexture* texture,
                                float cropLeft, float cropRight, float cropTop, float cropBottom, float uOffset,
                                float vOffset, float uScale, float vScale, uint8_t addressU, uint8_t addressV) {
    ReportShape2D(GFXDrawCall::kShapeRectangle, first, second, angle, filled, color0, color1, mode, texture,
                  {cropLeft, cropRight, cropTop, cropBottom}, {uOffset, vOffset, uScale, vScale}, addressU, addressV,
                  0.0f);
    if (!Begin2DShape(first, second, angle, filled, color0, color1, mode, texture, addressU, addressV)) return true;
    const float w = second.x - first.x, h = second.y - first.y;
    // Each crop is a fraction of the full size cut from one side, and the texture range shrinks by
    // the same fraction, so the image is trimmed and not squeezed. From -1 to 1 with cropLeft
    // 0.25, xa is -0.5 and ua is a quarter of the way through uScale. The turn set above still
    // pivots on the centre of the uncropped corners.
    const float xa = first.x + cropLeft * w, xb = second.x - cropRight * w;
    // y and v both grow from `first` to `second`, so the bottom crop moves the `first` side and
    // the top crop the `second` side.
    const float ya = first.y + cropBottom * h, yb = second.y - cropTop * h;
    float ua = uOffset + uScale * cropLeft, ub = uOffset + uScale * (1.0f - cropRight);
    float va = vOffset + vScale * cropBottom, vb = vOffset + vScale * (1.0f - cropTop);
    if (texture && !texture->IsPowerOfTwo()) {
        // Rectangle textures are addressed in texels.
        ua *= texture->GetWidth(), ub *= texture->GetWidth();
        va *= texture->GetHeight(), vb *= texture->GetHeight();
    }
    // A filled rectangle is a fan of its four corners; an outline is a line strip, which needs the
    // first corner again to close.
    const uint32_t count = filled ? 4 : 5;
    uint8_t* at = Reserve2DVertices(count);
    if (!at) return true;
    Write2DVertex(at, xa, ya, depth, color0, ua, va);
    Write2DVertex(at, xb, ya, depth, color0, ub, va);
    Write2DVertex(at, xb, yb, depth, color0, ub, vb);
    Write2DVertex(at, xa, yb, depth, color0, ua, vb);
    if (!filled) Write2DVertex(at, xa, ya, depth, color0, ua, va);
    Draw2DReserved(filled ? InputDatas::kTriangleFan : InputDatas::kLineStrip);
    return true;
}

bool GFXDevice::Draw2DRoundRectangle(const Vector2& first, const Vector2& second, float angle, bool filled,
                                     float depth, GFXColor color0, GFXColor color1, uint8_t mode, bool,
                                     const GFXTexture* texture, float cropLeft, float cropRight, float cropTop,
                                     float cropBottom, float uOffset, float vOffset, float uScale, float vScale,
                                     uint8_t addressU, uint8_t addressV, float radius) {
    ReportShape2D(GFXDrawCall::kShapeRoundRectangle, first, second, angle, filled, color0, color1, mode, texture,
                  {cropLeft, cropRight, cropTop, cropBottom}, {uOffset, vOffset, uScale, vScale}, addressU, addressV,
                  radius);
    const float w = second.x - first.x, h = second.y - first.y;
    // Rejects empty shapes and reversed corners, and a NaN size too because the test is negated.
    // It also protects the divisions by w and h in `emit`. Being ahead of Begin2DShape, it leaves
    // the states untouched.
    if (!(w >= 1e-6f && h >= 1e-6f)) return true;
    if (!Begin2DShape(first, second, angle, filled, color0, color1, mode, texture, addressU, addressV)) return true;
    const float q = inputs.aspectRatio;
    const float s = 0.5f * std::fmin(w * q, h);
    float rx, ry;
    // Both branches end with rx equal to q times ry; they differ in which radius is limited first
    // and which one is derived from it.
    if (w > h) {
        ry = std::fmin(s, radius);
        rx = q * ry;
    } else {
        rx = std::fmin(s, radius * q);
        ry = rx / q;
    }
    const float xa = first.x + cropLeft * w, xb = second.x - cropRight * w;
    const float ya = first.y + cropBottom * h, yb = second.y - cropTop * h;
    const float ua = uOffset + uScale * cropLeft, ub = uOffset + uScale * (1.0f - cropRight);
    const float va = vOffset + vScale * cropBottom, vb = vOffset + vScale * (1.0f - cropTop);
    const bool texels = texture && !texture->IsPowerOfTwo();
    const float tw = texels ? float(texture->GetWidth()) : 1.0f, th = texels ? float(texture->GetHeight()) : 1.0f;
    // A negative uScale or vScale mirrors the texture and puts the larger coordinate first, so the
    // ends are sorted for Clamp. With offset 1 and scale -1, ua is 1 and ub is 0, giving the range
    // 0 to 1.
    const float uLo = std::fmin(ua, ub), uHi = std::fmax(ua, ub), vLo = std::fmin(va, vb), vHi = std::fmax(va, vb);

    // Four arcs of nine points make 36, plus one to close the ring: 37. A filled shape adds the
    // fan's centre: 38.
    uint8_t* at = Reserve2DVertices(filled ? 38 : 37);
    if (!at) return true;
    // Crops by clamping: an arc point beyond the crop slides onto its edge, and its texture
    // coordinate is clamped to the matching limit, so the image stays in place. The scale to
    // texels comes last because the limits are in unscaled coordinates.
    auto emit = [&](float x, float y, GFXColor color) {
        const float u = Clamp(uOffset + uScale * (x - first.x) / w, uLo, uHi);
        const float v = Clamp(vOffset + vScale * (y - first.y) / h, vLo, vHi);
        Write2DVertex(at, Clamp(x, xa, xb), Clamp(y, ya, yb), depth, color, u * tw, v * th);
    };
    if (filled) {
        // The centre is clamped as well: with more than half cropped from one side, it would
        // otherwise lie outside the visible part and the fan would spill over the crop.
        const float u = Clamp(uOffset + 0.5f * uScale, uLo, uHi), v = Clamp(vOffset + 0.5f * vScale, vLo, vHi);
        Write2DVertex(at, Clamp((first.x + second.x) * 0.5f, xa, xb), Clamp((first.y + second.y) * 0.5f, ya, yb),
                      depth, color0, u * tw, v * th);
    }
    // Four quarter arcs, counter-clockwise from the upper right corner's right end.
    const float centres[4][2] = {{second.x - rx, second.y - ry},
                                 {first.x + rx, second.y - ry},
                                 {first.x + rx, first.y + ry},
                                 {second.x - rx, first.y + ry}};
    // Keeps the first point before clamping, so that the closing vertex repeats it exactly instead
    // of relying on a recomputed angle.
    float firstX = 0.0f, firstY = 0.0f;
    for (int arc = 0; arc < 4; ++arc) {
        // Arcs 0 and 1 lie on the `second.y` side and take color0, arcs 2 and 3 on the `first.y`
        // side take color1, so the colour runs between the two along the vertical sides.
        const GFXColor color = arc < 2 ? color0 : color1;
        // Both ends of the quarter turn are included. The next arc starts at the same angle around
        // another centre, and the segment joining the two is the straight side.
        for (int k = 0; k <= 8; ++k) {
            const float a = float(arc) * kPi * 0.5f + float(k) * kPi / 16.0f;
            const float x = centres[arc][0] + rx * FastCos(a), y = centres[arc][1] + ry * FastSin(a);
            if (arc == 0 && k == 0) firstX = x, firstY = y;
            emit(x, y, color);
        }
    }
    emit(firstX, firstY, color0);
    Draw2DReserved(filled ? InputDatas::kTriangleFan : InputDatas::kLineStrip);
    return true;
}

bool GFXDevice::Draw2DEllipsoid(const Vector2& first, const Vector2& second, float angle, bool filled, float depth,
                                GFXColor color0, GFXColor color1, uint8_t mode, bool, const GFXTexture* texture,
                                float cropLeft, float cropRight, float cropTop, float cropBottom, float uOffset,
                                float vOffset, float uScale, float vScale, uint8_t addressU, uint8_t addressV) {
    ReportShape2D(GFXDrawCall::kShapeEllipse, first, second, angle, filled, color0, color1, mode, texture,
                  {cropLeft, cropRight, cropTop, cropBottom}, {uOffset, vOffset, uScale, vScale}, addressU, addressV,
                  0.0f);
    if (!Begin2DShape(first, second, angle, filled, color0, color1, mode, texture, addressU, addressV)) return true;
    const float cx = (first.x + second.x) * 0.5f, cy = (first.y + second.y) * 0.5f;
    const float rx = (second.x - first.x) * 0.5f, ry = (second.y - first.y) * 0.5f;
    // Either form uses 34 vertices: a centre and 33 ring points when filled, or 34 ring points as
    // an outline.
    uint8_t* at = Reserve2DVertices(34);
    if (!at) return true;
    if (filled) Write2DVertex(at, cx, cy, depth, color0, uOffset + 0.5f * uScale, vOffset + 0.5f * vScale);
    for (int j = 0; j <= (filled ? 32 : 33); ++j) {
        // Steps of pi/16 make j = 32 a full turn, which closes the filled ring. The outline's
        // extra j = 33 wraps to angle 0 and so lands exactly on the first point.
        const float a = float(j % 33) * kPi / 16.0f;
        const float c = std::cos(a), s = std::sin(a);
        // Maps the unit circle onto the texture's range: a cosine of -1 reads uOffset and 1 reads
        // uOffset + uScale, so the ellipse shows the part of the image it would cut out of the
        // full rectangle.
        Write2DVertex(at, cx + rx * c, cy + ry * s, depth, color0, uOffset + uScale * (0.5f * c + 0.5f),
                      vOffset + vScale * (0.5f * s + 0.5f));
    }
    Draw2DReserved(filled ? InputDatas::kTriangleFan : InputDatas::kLineStrip);
    return true;
}

// Runs a complete Begin and End pair of its own, so it must not be called between another
// Draw2DBegin and its Draw2DEnd: the inner end would close the outer one's 2D mode.
bool GFXDevice::BlendColor(GFXColor color, float opacity) {
    ReportCall(GFXDrawCall::kBlendColor, color.GetValue(), 0, opacity);
    if (!Draw2DBegin()) return true;
    // The negated test sends a NaN to 0 along with negative values, and the upper test keeps the
    // conversion within a byte. An opacity of 0.5 gives 127.
    const uint8_t alpha = !(opacity > 0.0f) ? 0 : opacity >= 1.0f ? 255 : uint8_t(opacity * 255.0f);
    // Halved in advance because the 2D path doubles colours: 200 is stored as 100 and shows as
    // 200, while 255 becomes 127 and shows as 254. Alpha is not doubled and so is not halved.
    const GFXColor half(uint8_t(float(color.GetRed()) * 0.5f), uint8_t(float(color.GetGreen()) * 0.5f),
                        uint8_t(float(color.GetBlue()) * 0.5f), alpha);
    // Covers the whole square in mode 0. At alpha 255 Begin2DShape treats it as opaque and it
    // simply replaces the frame.
    Draw2DRectangle(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, true, 0.0f, half, half, 0, false, nullptr, 0.0f,
                    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
    Draw2DEnd();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
