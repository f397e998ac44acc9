// The shadow receiver passes: up to four cascaded maps projected onto the
// receivers (through the stages or a cascaded-shadow program), and the
// screen-space soft shadow. Both multiply the lit frame by the shadow factor.
#include <cmath>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;

// One unit plane per coordinate, so each generated coordinate is the matching component of the
// position, and the stage's matrix alone does the projecting.
const Vector4 kIdentityPlanes[4] = {Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0),
                                    Vector4(0, 0, 0, 1)};

// Determinant of the upper-left 3x3 part. The callers use only its sign, which tells whether the
// model matrix mirrors: a scale of (-1, 1, 1) gives -1, one of (2, 2, 2) gives 8. Transposing the
// matrix would not change the result.
float ShadowDeterminant33(const Matrix44& m) {
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
           m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

// Texture coordinates of the stage generated from the object's position, the
// stage's matrix projecting them (identity eye planes under the model-view).
void EyeLinear(C& context, uint32_t stage) {
    context.SetStageTexGenMode(stage, C::kTexGenEyeLinear);
    context.SetStageTexGenPlanes(stage, kIdentityPlanes);
}

// Past its edge a map returns the border colour instead of stretching its outermost texels over
// the receivers. DrawSoftShadowBegin replaces this mode after the set-up.
void ClampToBorder(C& context, uint32_t stage) {
    context.SetStageWrapS(stage, C::kWrapClampToBorder);
    context.SetStageWrapT(stage, C::kWrapClampToBorder);
}

// Keeps the upper three bytes and fills the lowest, so 0x20304000 becomes 0x203040FF.
GFXColor OpaqueAmbient(GFXColor c) { return GFXColor((c.GetValue() & 0xFFFFFF00u) | 0xFFu); }

}  // namespace

// ---- Stage set-ups ----

bool GFXDevice::SetupShadowPBuffer(uint8_t slot, uint32_t stage) {
    C* context = C::GetCurrent();
    // The slot is checked before it indexes the arrays. A refusal here leaves the bound flag and
    // the stage untouched, while a failed bind below still records false in the flag.
    if (slot >= kShadowSlotCount || !inputs.shadowPBuffers[slot] || !context || stage >= C::kMaxStages) return false;
    GFXPBuffer* pbuffer = inputs.shadowPBuffers[slot];
    const bool bound = pbuffer->BindColorToTexture();
    inputs.shadowPBufferBound[slot] = bound;
    TouchStates();
    if (!bound) return false;
    context->SetStageTexture(stage, pbuffer->GetDeviceContext().pbufferTexture, true, false);
    ClampToBorder(*context, stage);
    context->SetStageMinFilter(stage, C::kMinLinear);
    context->SetStageMagFilter(stage, C::kMagLinear);
    EyeLinear(*context, stage);
    // The device keeps its own record of each stage's generation mode. It is written after every
    // EyeLinear call so that the record and the context agree.
    aStageTexGenModes[stage] = 3;
    // The stage adds this constant to the map. With an ambient of 0.3, a black texel gives 0.3 and
    // a white one 1.3, which the stage clamps to 1, so full shadow still lets the ambient share of
    // the frame through.
    context->SetTextureFactor(OpaqueAmbient(inputs.shadowAmbientColor));
    context->SetStageColorOp(stage, C::kOpAdd);
    context->SetStageColorArg0(stage, C::kArgTexture);
    context->SetStageColorArg1(stage, C::kArgConstant);
    context->SetStageAlphaOp(stage, C::kOpReplace);
    // Here the alpha comes from the map itself, so a texel with alpha 0 fails the alpha test of
    // SetupShadowStates and leaves the frame as it was. The two texture set-ups below take the
    // primary colour's alpha instead.
    context->SetStageAlphaArg0(stage, C::kArgTexture);
    // Unbinds every later stage, so leftovers of another draw add nothing. It also means that
    // slots must be set up in ascending order: setting up slot 0 after slot 1 would unbind slot
    // 1's map.
    for (uint32_t s = stage + 1; s < GetStageCount(); ++s) context->SetStageTexture(s, 0, true, false);
    return true;
}

bool GFXDevice::SetupShadowColorTexture(uint8_t slot, uint32_t stage) {
    C* context = C::GetCurrent();
    if (slot >= kShadowSlotCount || !context || stage >= C::kMaxStages) return false;
    const GFXTexture* texture = inputs.shadowColorTextures[slot];
    // The null test comes first so that IsPowerOfTwo is not called on an empty slot.
    if (!BindStageTexture(stage, texture, texture && texture->IsPowerOfTwo())) return false;
    ClampToBorder(*context, stage);
    context->SetStageMinFilter(stage, C::kMinLinear);
    context->SetStageMagFilter(stage, C::kMagLinear);
    EyeLinear(*context, stage);
    aStageTexGenModes[stage] = 3;
    context->SetStageColorOp(stage, C::kOpReplace);
    context->SetStageColorArg0(stage, C::kArgTexture);
    context->SetStageAlphaOp(stage, C::kOpReplace);
    context->SetStageAlphaArg0(stage, C::kArgPrimaryColor);
    for (uint32_t s = stage + 1; s < GetStageCount(); ++s) context->SetStageTexture(s, 0, true, false);
    return true;
}

bool GFXDevice::SetupShadowDepthTexture(uint8_t slot, uint32_t stage) {
    C* context = C::GetCurrent();
    if (slot >= kShadowSlotCount || !context || stage >= C::kMaxStages) return false;
    const GFXTexture* texture = inputs.shadowDepthTextures[slot];
    if (!BindStageTexture(stage, texture, texture && texture->IsPowerOfTwo())) return false;
    // With the comparison on, a read returns the result of the depth test instead of the stored
    // depth. DrawShadow sets this again for each draw, depending on whether a program or the
    // stages do the comparing.
    context->SetStageDepthCompareEnable(stage, true);
    context->SetStageMaxAnisotropy(stage, 1);
    ClampToBorder(*context, stage);
    // Nearest filtering, with anisotropy held at 1, takes a single texel per read, so depths of
    // neighbouring texels are not mixed.
    context->SetStageMinFilter(stage, C::kMinNearest);
    context->SetStageMagFilter(stage, C::kMagNearest);
    EyeLinear(*context, stage);
    aStageTexGenModes[stage] = 3;
    context->SetTextureFactor(OpaqueAmbient(inputs.shadowAmbientColor));
    context->SetStageColorOp(stage, C::kOpReplace);
    context->SetStageColorArg0(stage, C::kArgTexture);
    context->SetStageAlphaOp(stage, C::kOpReplace);
    context->SetStageAlphaArg0(stage, C::kArgPrimaryColor);
    // If this was the last stage, or the dummy texture does not bind, the lift is left out and
    // shadowed texels multiply the frame by 0. When another slot follows, its own set-up takes
    // this stage over.
    uint32_t next = stage + 1;
    // The next stage lifts the shadowed texels to the ambient light.
    if (next < GetStageCount() && BindStageTexture(next, pDummyTexture, true)) {
        context->SetStageColorOp(next, C::kOpAdd);
        context->SetStageColorArg0(next, C::kArgPrevious);
        context->SetStageColorArg1(next, C::kArgConstant);
        context->SetStageAlphaOp(next, C::kOpReplace);
        context->SetStageAlphaArg0(next, C::kArgPrevious);
        context->SetStageWrapS(next, C::kWrapClampToEdge);
        context->SetStageWrapT(next, C::kWrapClampToEdge);
        context->SetStageMinFilter(next, C::kMinLinear);
        context->SetStageMagFilter(next, C::kMagLinear);
        // The lift needs neither projected coordinates nor a comparison, so whatever an earlier
        // use as a shadow stage left here is cleared, in the context and in the device's two
        // records alike.
        context->SetStageTexGenMode(next, C::kTexGenNone);
        context->SetStageTextureMatrix(next, nullptr);
        context->SetStageDepthCompareEnable(next, false);
        aStageTexGenModes[next] = 0;
        aStageTexMatrixFlags[next] = 0;
        ++next;
    }
    for (uint32_t s = next; s < GetStageCount(); ++s) context->SetStageTexture(s, 0, true, false);
    return true;
}

// Picks by priority: a pbuffer wins over a depth texture, and the colour texture is the fallback.
// The slot indexes the arrays before anything checks it, so callers must keep it below
// kShadowSlotCount.
bool GFXDevice::SetupShadowSlot(uint8_t slot, uint32_t stage) {
    if (inputs.shadowPBuffers[slot]) return SetupShadowPBuffer(slot, stage);
    if (inputs.shadowDepthTextures[slot]) return SetupShadowDepthTexture(slot, stage);
    return SetupShadowColorTexture(slot, stage);
}

// The context is used without a null check; both Begin methods test for one before they call this.
void GFXDevice::SetupShadowStates() {
    C* context = C::GetCurrent();
    context->Reset();
    SetupViewport();
    context->projMatrix = inputs.projMatrix;
    // The flip is made on the context's copy and leaves m[1][3] alone. inputs.projMatrix stays
    // unflipped, and DrawSoftShadowBegin builds its texture projection from that one.
    if (inputs.flipY)
        for (int c = 0; c < 3; ++c) context->projMatrix.m[1][c] = -context->projMatrix.m[1][c];
    context->viewMatrix = inputs.viewMatrix;
    context->SetFillMode(C::kFillSolid);
    // The receivers are drawn over surfaces already in the frame. The negative offset pulls them
    // slightly nearer, so that they do not flicker against their own stored depth.
    context->SetPolygonOffsetEnable(true);
    context->SetPolygonOffset(-1.0f);
    context->SetCullEnable(true);
    context->SetNormalizeEnable(false);
    // The frame is multiplied by the shadow factor.
    context->SetBlendEnable(true);
    // The result is frame times source: a frame value of 0.8 under a factor of 0.5 becomes 0.4,
    // and a factor of 1 changes nothing.
    context->SetBlendSrcFactor(C::kBlendZero);
    context->SetBlendDstFactor(C::kBlendSrcColor);
    context->SetAlphaTestEnable(true);
    context->SetAlphaFunc(C::kCompareGreater);
    context->SetAlphaRef(0.0f);
    context->SetDepthWriteEnable(false);
    if (inputs.fogDensity > 0.0f) {
        // Shadows fade out with the fog.
        context->SetFogEnable(true);
        context->SetFogDensity(inputs.fogDensity);
        // White is the neutral factor of the multiply, so a fully fogged receiver leaves the frame
        // as it is. A darker fog colour would darken the distance.
        context->SetFogColor(GFXColor(0xFFFFFFFFu));
    } else {
        context->SetFogEnable(false);
    }
    context->SetLightingEnable(false);
    context->SetShadeMode(C::kShadeFlat);
    // The low byte gives the primary colour full alpha, which the stages that take their alpha
    // from it need to pass the greater-than-zero alpha test.
    context->SetCurrentColor(GFXColor(0x000000FFu));
}

// ---- Cascaded receiver pass ----

namespace {

// The loops over the cascades stop at the first slot for which this is false, so maps must fill
// the slots from 0 without gaps: with slots 0 and 2 filled, only slot 0 is used.
bool SlotHasMap(const GFXDeviceInputDatas& in, uint32_t slot) {
    return in.shadowPBuffers[slot] || in.shadowColorTextures[slot] || in.shadowDepthTextures[slot];
}

}  // namespace

bool GFXDevice::DrawShadowBegin() {
    ReportCall(GFXDrawCall::kDrawShadowBegin);
    if (!SlotHasMap(inputs, 0) || !C::GetCurrent()) return false;
    SetupShadowStates();
    bool result = false;
    // The slot number doubles as the stage number, and DrawShadow relies on the same pairing when
    // it loads the matrices.
    for (uint8_t slot = 0; slot < kShadowSlotCount && SlotHasMap(inputs, slot); ++slot) {
        result = SetupShadowSlot(slot, slot);
        bInShadowPass = result;
    }
    return result;
}

bool GFXDevice::DrawShadow(bool stagesOnly) {
    ReportCall(GFXDrawCall::kDrawShadow, stagesOnly);
    // The count is no valid program index, so it stands for "no program". Setting it first keeps
    // an early return from reporting the program of a previous draw.
    iLastShadowProgram = kFixedFragmentProgramCount;
    C* context = C::GetCurrent();
    if (!context) return true;
    // Must be in place before EyeLinear below, because the coordinates are generated under the
    // model-view and the stage matrices expect object positions.
    context->modelMatrix = inputs.modelMatrix;
    if (!SlotHasMap(inputs, 0)) return true;

    uint32_t cascades = 0;
    for (uint8_t slot = 0; slot < kShadowSlotCount && SlotHasMap(inputs, slot); ++slot, ++cascades) {
        // The slot holds the transpose of the object-to-map product; the stage
        // matrix takes the product itself (the layout glLoadMatrix reads).
        const Matrix44 toMap = inputs.shadowMatrices[slot].GetTransposed();
        context->SetStageTextureMatrix(slot, &toMap);
        EyeLinear(*context, slot);
        aStageTexGenModes[slot] = 3;
        aStageTexMatrixFlags[slot] = 1;
    }
    // A mirroring model matrix reverses the winding of its triangles, so the other face has to be
    // culled to keep the visible side.
    context->SetCullFace(ShadowDeterminant33(inputs.modelMatrix) < 0.0f ? C::kCullFront : C::kCullBack);
    if (!SetupVPU() || !SetupVPU2()) return true;

    uint32_t program = kFixedFragmentProgramCount;
    const GFXTexture* depth = inputs.shadowDepthTextures[0];
    // Size of one texel in texture coordinates: a width of 2048 gives about 0.000488, and a PCF
    // scale of 1.5 makes ps about 0.000732. Without a depth texture in slot 0, or with a zero
    // width, both are 0, which rules out the PCF programs below.
    const float tw = depth && depth->GetWidth() ? 1.0f / float(depth->GetWidth()) : 0.0f;
    const float ps = tw * inputs.shadowPCFScale;
    if (inputs.useFragmentPrograms && !stagesOnly) {
        if (cascades == 4) {
            const uint8_t samples = inputs.shadowPCFSamples;
            bool wantPCF4 = ps > 1e-10f && samples == 4;
            // Each failed creation falls back one step: eight samples, then four, then the plain
            // program, and finally the stages. Any sample count other than 4 or 8 goes straight to
            // the plain program.
            if (ps > 1e-10f && samples == 8) {
                if (CreateFragmentProgramCSMShadow4_PCF8())
                    program = kFixedCSMShadow4PCF8;
                else
                    wantPCF4 = true;
            }
            if (program == kFixedFragmentProgramCount && wantPCF4 && CreateFragmentProgramCSMShadow4_PCF4())
                program = kFixedCSMShadow4PCF4;
            if (program == kFixedFragmentProgramCount && CreateFragmentProgramCSMShadow4()) program = kFixedCSMShadow4;
        } else if (cascades == 3) {
            // Three and two cascades have a single program each, whatever the sample count. One
            // cascade has no branch here and is drawn by the stages.
            if (CreateFragmentProgramCSMShadow3()) program = kFixedCSMShadow3;
        } else if (cascades == 2) {
            if (CreateFragmentProgramCSMShadow2()) program = kFixedCSMShadow2;
        }
    }
    // The programs compare the depths themselves and read the maps' raw depth
    // (a compared map read through a plain 2D target has no defined value);
    // the stages let the texture unit compare.
    for (uint8_t slot = 0; slot < cascades; ++slot)
        if (inputs.shadowDepthTextures[slot] && !inputs.shadowPBuffers[slot])
            context->SetStageDepthCompareEnable(slot, program == kFixedFragmentProgramCount);
    if (program != kFixedFragmentProgramCount) {
        const GFXColor a = inputs.shadowAmbientColor;
        context->SetFragmentParam(0, Vector4(float(a.GetRed()) / 255.0f, float(a.GetGreen()) / 255.0f,
                                             float(a.GetBlue()) / 255.0f, 1.0f));
        const float* split = inputs.shadowSplitDistances;
        context->SetFragmentParam(1, Vector4(split[0], split[1], split[2], split[3]));
        // The inverse turns a distance into a fraction of the fade range: a fade distance of 80
        // and a clip distance of 100 give 0.05, so 90 lies at (90 - 80) * 0.05 = 0.5. When the two
        // distances coincide the factor is 0 instead of a division by zero.
        const float range = inputs.shadowClipDistance - inputs.shadowFadeDistance;
        context->SetFragmentParam(2, Vector4(inputs.shadowFadeDistance, std::fabs(range) < 1e-6f ? 0.0f : 1.0f / range,
                                             0.0f, 0.0f));
        if (program != kFixedCSMShadow4) context->SetFragmentParam(3, Vector4(ps, 2.0f, -1.0f, tw));
        context->fragmentProgram = fixedFragmentPrograms[program].handle;
        iLastShadowProgram = program;
    } else {
        // The choice is made anew for each draw, so a program left by the previous one must be
        // cleared for the stages to take effect.
        context->fragmentProgram = 0;
    }
    DrawPrimitives();
    PostDrawCleanup();
    return true;
}

bool GFXDevice::DrawShadowEnd() {
    ReportCall(GFXDrawCall::kDrawShadowEnd);
    // Uses the same condition as DrawShadow, but looks at every slot. The depth textures must
    // still be in the inputs at this point, or their stages keep the comparison on.
    if (C* context = C::GetCurrent())
        for (uint8_t slot = 0; slot < kShadowSlotCount; ++slot)
            if (inputs.shadowDepthTextures[slot] && !inputs.shadowPBuffers[slot])
                context->SetStageDepthCompareEnable(slot, false);
    bInShadowPass = false;
    return true;
}

// ---- Soft shadow pass ----

bool GFXDevice::DrawSoftShadowBegin() {
    ReportCall(GFXDrawCall::kDrawSoftShadowBegin);
    const GFXTexture* texture = inputs.shadowColorTextures[0];
    if (!texture || !C::GetCurrent()) return false;
    SetupShadowStates();
    Matrix44 b;
    if (texture->IsPowerOfTwo()) {
        // Maps clip space from -1..1 to 0..1: x = -1 gives -0.5 + 0.5 = 0 and x = 1 gives 1.
        b.m[0][0] = b.m[1][1] = b.m[3][0] = b.m[3][1] = 0.5f;
    } else {
        // A rectangle texture is addressed in texels.
        const C* context = C::GetCurrent();
        // The texture is half the screen's size, hence a quarter as scale and offset: at a width
        // of 1280, x = 1 gives 320 + 320 = 640, the texture's full width.
        const float w = float(context->width), h = float(context->height);
        b.m[0][0] = b.m[3][0] = w / 4.0f;
        b.m[1][1] = b.m[3][1] = h / 4.0f;
    }
    // Holds everything but the model matrix, which DrawSoftShadow multiplies in for each object.
    // It is computed once per Begin, so a camera change needs a new Begin.
    inputs.softShadowMatrix = b * (inputs.projMatrix * inputs.viewMatrix);
    const bool result = SetupShadowColorTexture(0, 0);
    if (result) {
        // The texture covers exactly the screen, at half its size: the
        // filtered read of an outermost pixel weighs in a quarter of a texel
        // past it, and a border there (black, "shadowed") would darken the
        // frame's edges.
        C* context = C::GetCurrent();
        context->SetStageWrapS(0, C::kWrapClampToEdge);
        context->SetStageWrapT(0, C::kWrapClampToEdge);
    }
    bInShadowPass = result;
    return result;
}

bool GFXDevice::DrawSoftShadow() {
    ReportCall(GFXDrawCall::kDrawSoftShadow);
    C* context = C::GetCurrent();
    if (!context) return true;
    context->modelMatrix = inputs.modelMatrix;
    // The product is passed on as it is, whereas DrawShadow has to transpose its matrices first.
    const Matrix44 projection = inputs.softShadowMatrix * inputs.modelMatrix;
    context->SetStageTextureMatrix(0, &projection);
    EyeLinear(*context, 0);
    aStageTexGenModes[0] = 3;
    aStageTexMatrixFlags[0] = 1;
    context->SetCullFace(ShadowDeterminant33(inputs.modelMatrix) < 0.0f ? C::kCullFront : C::kCullBack);
    if (SetupVPU() && SetupVPU2()) {
        // This pass has no program of its own, so any program still set is cleared and stage 0
        // alone supplies the factor.
        context->fragmentProgram = 0;
        DrawPrimitives();
        PostDrawCleanup();
    }
    return true;
}

bool GFXDevice::DrawSoftShadowEnd() {
    ReportCall(GFXDrawCall::kDrawSoftShadowEnd);
    // Only the flag needs resetting, since this pass turns no depth comparison on.
    bInShadowPass = false;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
