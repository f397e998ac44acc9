// Full-screen effect passes: one quad over the viewport per pass, drawn from
// the shared 2D buffer through a fixed effect program, blended over the frame.
// The parameter values come from GFXSfxParameters; this file owns the device
// side: the pass frame's states, stage bindings, the quad and the draw.
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXSfxParameters.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

// The variant of a 2D/RECT pair (the RECT slot follows the 2D one).
inline uint32_t Variant(uint32_t slot2D, const GFXTexture& texture) {
    // BindStageTexture receives the same IsPowerOfTwo value, so the program variant and the way
    // the texture is bound agree.
    return texture.IsPowerOfTwo() ? slot2D : slot2D + 1;
}

inline float Width(const GFXTexture& t) { return float(t.GetWidth()); }
inline float Height(const GFXTexture& t) { return float(t.GetHeight()); }

// A handle of 0 leaves the stage without a texture.
void ClearStage(C& context, uint32_t stage) { context.SetStageTexture(stage, 0, true, false); }

}  // namespace

// Opens the bracket that the passes need: it sets the shared state once and then bSfxMode, without
// which they refuse to draw. DrawSfxEnd closes it. When no context is current it returns false
// before it has changed anything.
bool GFXDevice::DrawSfxBegin() {
    ReportCall(GFXDrawCall::kDrawSfxBegin);
    C* context = C::GetCurrent();
    if (!context) {
        Log::Warning(Log::kRendering, "Full-screen effect passes need a current device context");
        return false;
    }
    // 1-3. A clean cache, no lights, and matrices under which the quad
    // (+-1, +-1, 0) covers the viewport.
    context->Reset();
    EmptyLightLists();
    inputs.viewMatrix = Matrix44();
    TouchMatrices();
    // With view and model at identity, this box makes the quad's corners at +-1 land exactly on
    // the viewport's edges, and z = 0 lies in the middle of the depth range.
    inputs.projMatrix.CreateOrtho(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), -1.0f, 1.0f);
    inputs.modelMatrix = Matrix44();
    TouchMatrices();

    // 4. Sources and the per-draw set-up.
    GFXVertexBuffer* buffer = aDynamicBuffers[kBuffer2D].buffer;
    SetIndexSource(nullptr);
    // The same buffer serves as vertex and colour source, because DrawSfxQuad writes either
    // coordinates or colours into its vertices.
    SetVertexSource(buffer);
    SetColorSource(buffer);
    SetTangentSource(nullptr);
    // Set up once here for all passes of the bracket. A later quad changes its place in the buffer
    // through the batch range, not through the streams.
    SetupViewport();
    SetupRS();
    SetupVPU_Streams();

    // 5. The pass states.
    context->SetFillMode(C::kFillSolid);
    context->SetShadeMode(C::kShadeSmooth);
    context->SetAlphaTestEnable(false);
    context->SetColorWriteEnable(true);
    // With the depth test and depth writes off, the quad covers each pixel of the viewport and
    // leaves the depth buffer unchanged.
    context->SetDepthTestEnable(false);
    context->SetDepthWriteEnable(false);
    context->SetLightingEnable(false);
    // Blending is off only to begin with; each pass sets its own through
    // GFXSfx::SetupAlphaBlending.
    context->SetBlendEnable(false);
    context->SetBlendSrcFactor(C::kBlendSrcAlpha);
    context->SetBlendDstFactor(C::kBlendInvSrcAlpha);
    // Without culling the winding of the quad does not matter.
    context->SetCullEnable(false);
    context->SetFogEnable(false);
    // Lets the colours written into the vertices by DrawSfxColor take effect.
    context->SetColorMaterialEnable(true);
    context->SetNormalizeEnable(false);
    context->SetPolygonOffsetEnable(false);

    // 6. Every stage plain, clamped, linearly filtered, untransformed.
    if (caps.textureEnvCombine) {
        const uint32_t stages = GetStageCount();
        for (uint32_t s = 0; s < stages; ++s) {
            ClearStage(*context, s);
            // Clamping matters for passes that sample beside the current pixel: at the border they
            // would otherwise read the opposite side of the image.
            context->SetStageWrapS(s, C::kWrapClampToEdge);
            context->SetStageWrapT(s, C::kWrapClampToEdge);
            context->SetStageMinFilter(s, C::kMinLinear);
            context->SetStageMagFilter(s, C::kMagLinear);
            context->SetStageTextureMatrix(s, nullptr);
            context->SetStageTexGenMode(s, C::kTexGenNone);
        }
    }
    // 7.
    bSfxMode = true;
    return true;
}

// Detaches the 2D buffer and the material, so that the next ordinary draw has to name its own
// sources. It does not check for a matching DrawSfxBegin and returns true in any case.
bool GFXDevice::DrawSfxEnd() {
    ReportCall(GFXDrawCall::kDrawSfxEnd);
    SetIndexSource(nullptr);
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetMaterial(nullptr);
    PostDrawCleanup();
    bSfxMode = false;
    return true;
}

// The common gate of the textured passes. After it returns true, a pass may use the context and
// the texture unchecked, and its fragment program has been created. A null texture fails without a
// warning.
bool GFXDevice::SfxCanDraw(const GFXTexture* texture, bool (GFXDevice::*create)()) {
    if (!bSfxMode || !C::GetCurrent()) {
        Log::Warning(Log::kRendering, "Full-screen effect pass outside DrawSfxBegin/DrawSfxEnd: skipped");
        return false;
    }
    // The test of the texture comes first, so no program is created for a pass that cannot draw.
    return texture && (this->*create)();
}

// Writes four vertices into the shared 2D buffer and draws them as a fan. With a colour the
// vertices get position and colour; without one they get position and coordinates running from 0
// to (u, v). An unavailable or unlockable buffer drops the quad, yet the result is still true.
bool GFXDevice::DrawSfxQuad(float u, float v, const GFXColor* color) {
    if (!CanUseDynamicBuffer(kBuffer2D)) return true;
    DynamicBufferRange& ring = aDynamicBuffers[kBuffer2D];
    VB* buffer = ring.buffer;
    const uint32_t start = GFXSfx::QuadStart(ring.end, buffer->GetVertexCount());
    // This lock mode promises not to touch vertices that earlier draws may still be reading, so
    // the driver need not wait. The promise holds as long as QuadStart hands out a range that is
    // not in use.
    if (!buffer->Lock(VB::kLockWrite, start, 4, VB::kLockOptionNoOverwrite)) return true;
    uint8_t* data = buffer->GetLockedData();
    const uint32_t stride = buffer->GetStride();
    const int8_t position = buffer->GetOffset(VB::kPosition);
    const int8_t texCoord = buffer->GetOffset(VB::kTexCoord0);
    const int8_t colorAt = buffer->GetOffset(VB::kColor);
    // Each row holds x, y, u and v. The corners run round the quad, as a triangle fan needs; in a
    // different order the two triangles would overlap and leave a gap.
    const float corners[4][4] = {{-1.0f, -1.0f, 0.0f, 0.0f}, {1.0f, -1.0f, u, 0.0f}, {1.0f, 1.0f, u, v},
                                 {-1.0f, 1.0f, 0.0f, v}};
    for (uint32_t k = 0; k < 4; ++k) {
        uint8_t* vertex = data + k * stride;
        const float xyz[3] = {corners[k][0], corners[k][1], 0.0f};
        if (position >= 0) std::memcpy(vertex + position, xyz, sizeof(xyz));
        // The component left out keeps whatever bytes the buffer held. That is harmless here,
        // because the colour pass draws without a texture.
        if (color) {
            const uint8_t rgba[4] = {color->GetRed(), color->GetGreen(), color->GetBlue(), color->GetAlpha()};
            if (colorAt >= 0) std::memcpy(vertex + colorAt, rgba, sizeof(rgba));
        } else if (texCoord >= 0) {
            std::memcpy(vertex + texCoord, &corners[k][2], 2 * sizeof(float));
        }
    }
    buffer->Unlock();
    inputs.primitiveType = InputDatas::kTriangleFan;
    TouchStates();
    // The end recorded here is where QuadStart begins its search for the next quad. A quad
    // starting at 8 fills vertices 8 to 11 and leaves the end at 12.
    ring.first = start;
    ring.end = start + 4;
    // The batch carries the start vertex, since the streams were bound at the beginning of the
    // buffer.
    SetBatch(kBatch2D, false, start, start + 4);
    DrawPrimitives();
    return true;
}

// The shared tail of the textured passes: parameters, fragment program, input on stage 0,
// blending, then the quad. The caller must have chosen the vertex program and bound any further
// stages beforehand, and the program in the slot must already exist.
bool GFXDevice::DrawSfxTextured(const GFXTexture& texture, uint32_t slot, const Vector4* params, uint32_t count,
                                SfxBlendType blend, float factor, bool unitQuad) {
    C* context = C::GetCurrent();
    for (uint32_t k = 0; k < count; ++k) context->SetFragmentParam(k, params[k]);
    context->fragmentProgram = fixedFragmentPrograms[slot].handle;
    BindStageTexture(0, &texture, texture.IsPowerOfTwo());
    GFXSfx::SetupAlphaBlending(*context, blend, factor);
    float u = 1.0f, v = 1.0f;
    // The far corner depends on how the texture is addressed, so QuadCorner gets the RECT flag and
    // the size. With unitQuad the coordinates stay 0..1 for either kind; the two passes that ask
    // for this hand the texture size to the program's parameters.
    if (!unitQuad) GFXSfx::QuadCorner(!texture.IsPowerOfTwo(), Width(texture), Height(texture), u, v);
    return DrawSfxQuad(u, v, nullptr);
}

// ---- The passes ----

bool GFXDevice::DrawSfxMonochrome(GFXTexture* texture, SfxBlendType blend, float opacity, float red, float green,
                                  float blue) {
    // Reported before the checks, so a pass that is then skipped still appears among the calls.
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    if (!SfxCanDraw(texture, &GFXDevice::CreateFragmentProgramMonochrome)) return false;
    // Handle 0 selects fixed-function vertex processing, which places the quad with the matrices
    // from DrawSfxBegin. Since a blur pass leaves its own program bound, each pass sets this anew.
    C::GetCurrent()->vertexProgram = 0;
    const GFXSfx::Params p = GFXSfx::Monochrome(opacity, red, green, blue);
    return DrawSfxTextured(*texture, Variant(kFixedMonochrome2D, *texture), p.c, 1, blend, opacity, false);
}

bool GFXDevice::DrawSfxContrast(GFXTexture* texture, SfxBlendType blend, float amount) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, amount);
    if (!SfxCanDraw(texture, &GFXDevice::CreateFragmentProgramContrast)) return false;
    C::GetCurrent()->vertexProgram = 0;
    // The amount is used twice, for the program's parameters here and as the blend factor below.
    const GFXSfx::Params p = GFXSfx::Contrast(amount);
    return DrawSfxTextured(*texture, Variant(kFixedContrast2D, *texture), p.c, 2, blend, amount, false);
}

bool GFXDevice::DrawSfxLuminance(GFXTexture* texture, SfxBlendType blend, float opacity) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    if (!SfxCanDraw(texture, &GFXDevice::CreateFragmentProgramLuminance)) return false;
    C::GetCurrent()->vertexProgram = 0;
    const GFXSfx::Params p = GFXSfx::Luminance(opacity);
    return DrawSfxTextured(*texture, Variant(kFixedLuminance2D, *texture), p.c, 1, blend, opacity, false);
}

bool GFXDevice::DrawSfxByPass(GFXTexture* texture, SfxBlendType blend, float opacity) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    if (!SfxCanDraw(texture, &GFXDevice::CreateFragmentProgramByPass)) return false;
    C::GetCurrent()->vertexProgram = 0;
    const GFXSfx::Params p = GFXSfx::ByPass(opacity);
    return DrawSfxTextured(*texture, Variant(kFixedByPass2D, *texture), p.c, 1, blend, opacity, false);
}

bool GFXDevice::DrawSfxDistortion(GFXTexture* texture, SfxBlendType blend, float opacity, float strength,
                                  float speed, float frequency) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    if (!SfxCanDraw(texture, &GFXDevice::CreateFragmentProgramDistortion)) return false;
    C* context = C::GetCurrent();
    context->vertexProgram = 0;
    // The scene time moves the pattern from frame to frame. Opacity is not among these parameters
    // and acts through the blend factor alone.
    const GFXSfx::Params p =
        GFXSfx::Distortion(strength, speed, frequency, fSceneTime, Width(*texture), Height(*texture));
    const bool drawn =
        DrawSfxTextured(*texture, Variant(kFixedDistortion2D, *texture), p.c, 3, blend, opacity, true);
    ClearStage(*context, 1);
    return drawn;
}

bool GFXDevice::DrawSfxDepthOutline(GFXColor color, SfxBlendType blend, float opacity, float depthThreshold,
                                    GFXTexture* depth, float nearDistance, float farDistance) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    // The depth texture is itself the input on stage 0, so the general check covers it.
    if (!SfxCanDraw(depth, &GFXDevice::CreateFragmentProgramDepthOutline)) return false;
    C::GetCurrent()->vertexProgram = 0;
    const GFXSfx::Params p = GFXSfx::DepthOutline(color, opacity, depthThreshold, nearDistance, farDistance);
    return DrawSfxTextured(*depth, Variant(kFixedDepthOutline2D, *depth), p.c, 2, blend, opacity, false);
}

bool GFXDevice::DrawSfxHiPass(GFXTexture* texture, SfxBlendType blend, float opacity, float threshold,
                              float saturation) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    if (!SfxCanDraw(texture, &GFXDevice::CreateFragmentProgramHiPass)) return false;
    C::GetCurrent()->vertexProgram = 0;
    const GFXSfx::Params p = GFXSfx::HiPass(opacity, threshold, saturation);
    return DrawSfxTextured(*texture, Variant(kFixedHiPass2D, *texture), p.c, 2, blend, opacity, false);
}

bool GFXDevice::DrawSfxBlur3U(GFXTexture* texture, SfxBlendType blend, float opacity) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    // This pass needs two programs; the vertex program is not attempted when the first check
    // fails.
    if (!SfxCanDraw(texture, &GFXDevice::CreateFragmentProgramBlur3U) || !CreateVertexProgramBlur3U()) return false;
    C* context = C::GetCurrent();
    context->vertexProgram = fixedVertexPrograms[kFixedVertexBlur3U].handle;
    // The offsets between the taps depend on the axis, on whether the texture is a RECT one and on
    // its size. They go to the vertex program, so this must happen before the shared tail draws.
    context->SetVertexParam(
        0, GFXSfx::BlurOffsets(true, !texture->IsPowerOfTwo(), Width(*texture), Height(*texture)));
    const GFXSfx::Params p = GFXSfx::Blur(opacity);
    return DrawSfxTextured(*texture, Variant(kFixedBlur3U2D, *texture), p.c, 2, blend, opacity, false);
}

bool GFXDevice::DrawSfxBlur3V(GFXTexture* texture, SfxBlendType blend, float opacity) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    if (!SfxCanDraw(texture, &GFXDevice::CreateFragmentProgramBlur3V) || !CreateVertexProgramBlur3V()) return false;
    C* context = C::GetCurrent();
    context->vertexProgram = fixedVertexPrograms[kFixedVertexBlur3V].handle;
    // The first argument is the axis: false here, true in DrawSfxBlur3U. The rest of the pass
    // differs only in its programs.
    context->SetVertexParam(
        0, GFXSfx::BlurOffsets(false, !texture->IsPowerOfTwo(), Width(*texture), Height(*texture)));
    const GFXSfx::Params p = GFXSfx::Blur(opacity);
    return DrawSfxTextured(*texture, Variant(kFixedBlur3V2D, *texture), p.c, 2, blend, opacity, false);
}

bool GFXDevice::DrawSfxSobelU(GFXTexture* texture, SfxBlendType blend, float opacity) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    if (!SfxCanDraw(texture, &GFXDevice::CreateFragmentProgramSobelU)) return false;
    C* context = C::GetCurrent();
    context->vertexProgram = 0;
    // The three taps read stages 0, 1 and 2, all the input.
    BindStageTexture(1, texture, texture->IsPowerOfTwo());
    BindStageTexture(2, texture, texture->IsPowerOfTwo());
    const GFXSfx::Params p =
        GFXSfx::Sobel(opacity, true, !texture->IsPowerOfTwo(), Width(*texture), Height(*texture));
    // The shared tail binds stage 0, which together with the two bindings above completes the
    // three inputs.
    const bool drawn = DrawSfxTextured(*texture, Variant(kFixedSobelU2D, *texture), p.c, 3, blend, opacity, false);
    // Emptied after the draw, so that later passes in the same bracket do not find this image
    // still bound on the extra stages.
    ClearStage(*context, 1);
    ClearStage(*context, 2);
    return drawn;
}

bool GFXDevice::DrawSfxSobelV(GFXTexture* texture, SfxBlendType blend, float opacity) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    if (!SfxCanDraw(texture, &GFXDevice::CreateFragmentProgramSobelV)) return false;
    C* context = C::GetCurrent();
    context->vertexProgram = 0;
    BindStageTexture(1, texture, texture->IsPowerOfTwo());
    BindStageTexture(2, texture, texture->IsPowerOfTwo());
    // The second argument selects the axis, true for U and false for V.
    const GFXSfx::Params p =
        GFXSfx::Sobel(opacity, false, !texture->IsPowerOfTwo(), Width(*texture), Height(*texture));
    const bool drawn = DrawSfxTextured(*texture, Variant(kFixedSobelV2D, *texture), p.c, 3, blend, opacity, false);
    ClearStage(*context, 1);
    ClearStage(*context, 2);
    return drawn;
}

bool GFXDevice::DrawSfxDepthBlend(GFXTexture* color, SfxBlendType blend, float opacity, GFXTexture* depth,
                                  float nearDistance, float farDistance, float range, float focus) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    // Both images are needed: a missing depth texture would leave stage 1
    // with whatever an earlier pass bound.
    if (!depth || !SfxCanDraw(color, &GFXDevice::CreateFragmentProgramDepthBlend)) return false;
    C* context = C::GetCurrent();
    context->vertexProgram = 0;
    BindStageTexture(1, depth, depth->IsPowerOfTwo());
    // Slots: 2D 2D, RECT 2D, 2D RECT, RECT RECT (colour first).
    const uint32_t slot = kFixedDepthBlend2D2D + (color->IsPowerOfTwo() ? 0u : 1u) + (depth->IsPowerOfTwo() ? 0u : 2u);
    const GFXSfx::Params p = GFXSfx::DepthBlend(opacity, nearDistance, farDistance, range, focus, Width(*color),
                                                Height(*color), Width(*depth), Height(*depth));
    // One set of coordinates serves two textures that may differ in size and kind. The quad
    // therefore runs 0..1, and both sizes are among the parameters.
    const bool drawn = DrawSfxTextured(*color, slot, p.c, 4, blend, opacity, true);
    ClearStage(*context, 1);
    return drawn;
}

bool GFXDevice::DrawSfxSSAO(GFXColor color, SfxBlendType blend, float opacity, float radius, GFXTexture* depth,
                            float nearDistance, float farDistance) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, 0, opacity);
    if (!SfxCanDraw(depth, &GFXDevice::CreateFragmentProgramSSAO)) return false;
    C::GetCurrent()->vertexProgram = 0;
    const GFXSfx::Params p = GFXSfx::SSAO(color, opacity, radius, nearDistance, farDistance);
    return DrawSfxTextured(*depth, Variant(kFixedSSAO2D, *depth), p.c, 2, blend, opacity, false);
}

// Repeats the mode and context test instead of calling SfxCanDraw, because there is neither a
// texture nor a program to check.
bool GFXDevice::DrawSfxColor(GFXColor color, SfxBlendType blend, float opacity) {
    ReportCall(GFXDrawCall::kDrawSfxPass, blend, color.GetValue(), opacity);
    if (!bSfxMode || !C::GetCurrent()) {
        Log::Warning(Log::kRendering, "Full-screen effect pass outside DrawSfxBegin/DrawSfxEnd: skipped");
        return false;
    }
    C* context = C::GetCurrent();
    // DrawSfxQuad stores the bytes in the order red, green, blue, alpha, while a packed Direct3D
    // colour has blue first in memory. Swapping beforehand makes pure red go out as 0, 0, 255,
    // which Direct3D reads as red.
    if (driver == kDriverDirect3D)
        color = GFXColor(color.GetBlue(), color.GetGreen(), color.GetRed(), color.GetAlpha());
    // The colour reaches the frame through the fixed-function vertex stage:
    // a blur pass's vertex program left bound would not pass it on.
    context->vertexProgram = 0;
    context->fragmentProgram = 0;
    // A texture left on stage 0 by an earlier pass would otherwise be combined with the colour.
    ClearStage(*context, 0);
    GFXSfx::SetupAlphaBlending(*context, blend, opacity);
    const GFXColor scaled = GFXSfx::ScaledColor(color, opacity);
    // Passing the address of a local is fine, as DrawSfxQuad copies the colour into the vertices
    // before it returns. The zero coordinates are not written when a colour is given.
    return DrawSfxQuad(0.0f, 0.0f, &scaled);
}

}  // namespace EngineCore
}  // namespace Tarvex
