// GFXDeviceContext: the cached OpenGL state of one rendering surface, and the
// only path from the graphics device to OpenGL draw calls.
//
// The window render target owns one context; every off-screen surface embeds
// one. Exactly one is current at a time (pCurrentGFXDeviceContext).
//
// The writers' contract. Nothing sends render or texture-stage state to OpenGL
// where it is decided. A writer takes the current context and calls the Set...
// method of the state: when the value equals the cached one nothing happens;
// otherwise the value is stored and the state's dirty bit set (a stage state also
// raises stageCount to cover its stage). ApplyChanges, before each draw, sends
// only the marked states, plus a small fixed set it sends every time (viewport
// when set, the three matrices, the current colour, material ambient and
// diffuse, the lights that changed while lighting is on, and the binding, combiner mode and
// samplers of each visited textured stage). Matrices, the viewport, program
// names, streams and light arrays carry no dirty bit: writers store them in the
// public fields directly. Code that calls OpenGL itself writes the affected
// cached states back afterwards.
//
// State values are the engine's own codes (below), one numbering shared by every
// render state, translated to OpenGL only by the back end. A code without a
// translation clears its bit and sends nothing.
//
// Back ends: every operation but the constructor, Reset, the writers and Dump
// dispatches on eDeviceDriver (1 OpenGL); only the OpenGL back end has bodies,
// any other driver number does nothing and answers false.
//
// Threads: main thread only (it owns the GL context); no locks.
#pragma once

#include <cassert>
#include <cstdint>
#include <type_traits>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

namespace Tarvex {
namespace Platform {
class GLContext;
}
namespace EngineCore {

class GFXDevice;

// The matrices go straight to glLoadMatrixf: 16 packed floats, nothing else.
static_assert(sizeof(Matrix44) == 64, "Matrix44 must be 16 packed floats");
static_assert(std::is_standard_layout<Matrix44>::value, "Matrix44 must be standard layout");

class GFXDeviceContext {
public:
    // State value codes.
    enum Code : uint32_t {
        // blend factors
        kBlendZero = 0, kBlendOne = 1, kBlendSrcColor = 2, kBlendDstColor = 3, kBlendSrcAlpha = 4,
        kBlendInvSrcAlpha = 5, kBlendInvSrcColor = 6,
        // fill
        kFillPoint = 7, kFillSolid = 8, kFillWireframe = 9,
        // compare (alpha and depth)
        kCompareLessEqual = 10, kCompareGreater = 11,
        // cull face
        kCullFront = 12, kCullBack = 13,
        // shade
        kShadeFlat = 14, kShadeSmooth = 15,
        // combiner operations (a numbering of their own)
        kOpModulate = 0, kOpModulate2x = 1, kOpAdd = 2, kOpInterpolate = 3, kOpReplace = 4,
        kOpBumpEnv = 5,  // no OpenGL translation: the previous operation stays
        // combiner sources
        kArgPrimaryColor = 6, kArgPrevious = 7, kArgConstant = 8, kArgTexture = 9, kArgTexture0 = 10,
        kArgTexture1 = 11,
        // wrap
        kWrapRepeat = 19, kWrapMirroredRepeat = 20, kWrapClampToEdge = 21, kWrapClampToBorder = 22,
        // minification
        kMinNearest = 23, kMinNearestMipNearest = 24, kMinNearestMipLinear = 25, kMinLinear = 26,
        kMinLinearMipNearest = 27, kMinLinearMipLinear = 28,
        // magnification
        kMagNearest = 29, kMagLinear = 30,
        // texture-coordinate generation (33 and 34 have no OpenGL translation)
        kTexGenNone = 31, kTexGenSphereMap = 32, kTexGenObjectLinear = 35, kTexGenEyeLinear = 36,
    };

    // Bits of dirtyStates.
    enum DirtyBit : uint32_t {
        kDirtyBlendEnable = 0x00000001, kDirtyBlendSrcFactor = 0x00000002, kDirtyBlendDstFactor = 0x00000004,
        kDirtyAlphaTestEnable = 0x00000008, kDirtyAlphaFunc = 0x00000010, kDirtyAlphaRef = 0x00000020,
        kDirtyColorMaterialEnable = 0x00000040, kDirtyColorWriteEnable = 0x00000080,
        kDirtyCullEnable = 0x00000100, kDirtyDepthTestEnable = 0x00000200, kDirtyDepthWriteEnable = 0x00000400,
        kDirtyFogEnable = 0x00000800, kDirtyFogColor = 0x00001000, kDirtyFogDensity = 0x00002000,
        kDirtyLightingEnable = 0x00004000, kDirtyNormalizeEnable = 0x00008000,
        kDirtyPolygonOffsetEnable = 0x00010000, kDirtyStencilTestEnable = 0x00020000,
        kDirtyStencilWriteEnable = 0x00040000, kDirtyShadeMode = 0x00080000, kDirtyCullFace = 0x00100000,
        kDirtyFillMode = 0x00200000, kDirtyDepthFunc = 0x00400000, kDirtyPolygonOffset = 0x00800000,
        kDirtyCurrentColor = 0x01000000, kDirtyLineWidth = 0x02000000, kDirtyEmissiveColor = 0x04000000,
        kDirtyAmbientColor = 0x08000000, kDirtyDiffuseColor = 0x10000000, kDirtySpecularColor = 0x20000000,
        kDirtyShininess = 0x40000000, kDirtyTextureFactor = 0x80000000,
    };
    // Bits of dirtyStates2.
    enum DirtyBit2 : uint32_t { kDirty2LineSmoothEnable = 0x1, kDirty2FogStart = 0x2, kDirty2FogEnd = 0x4 };
    // Bits of a stage's dirtyStates.
    enum StageDirtyBit : uint32_t {
        kStageColorOp = 0x2, kStageColorArg0 = 0x4, kStageColorArg1 = 0x8, kStageColorArg2 = 0x10,
        kStageAlphaOp = 0x80, kStageAlphaArg0 = 0x100, kStageAlphaArg1 = 0x200, kStageAlphaArg2 = 0x400,
        kStageTexGenMode = 0x1000, kStageWrapS = 0x2000, kStageWrapT = 0x4000, kStageMinFilter = 0x8000,
        kStageMagFilter = 0x10000, kStageMaxAnisotropy = 0x20000, kStageTextureMatrix = 0x40000,
        kStageDepthCompare = 0x80000,
    };

    static constexpr uint32_t kMaxStages = 8;
    static constexpr uint32_t kStreamCount = 9;
    static constexpr uint32_t kVertexParamCount = 256;
    static constexpr uint32_t kFragmentParamCount = 64;
    // OpenGL has eight fixed-function lights; ApplyChanges sends at most these.
    static constexpr uint32_t kMaxLights = 8;
    static constexpr uint32_t kNoParam = 0xFFFFFFFFu;

    // Vertex streams, indexed by stream number.
    enum Stream : uint32_t {
        kStreamPosition = 0,   // 3 floats
        kStreamNormal = 1,     // 3 floats
        kStreamColor = 2,      // 4 unsigned bytes
        kStreamTexCoord0 = 3,  // 2 floats, first set
        kStreamTexCoord1 = 4,  // 2 floats, second set
        kStreamLightMap = 5,   // 2 floats, lightmap set
        kStreamWeights = 6,    // 4 unsigned bytes, attribute 1, normalised
        kStreamIndices = 7,    // 4 unsigned bytes, attribute 5
        kStreamTangent = 8,    // 4 floats, attribute 6
    };

    struct DirLight {
        GFXColor color;
        Vector3 direction;
    };
    struct PointLight {
        GFXColor color;
        Vector3 position;
        float attenuation;
    };

    struct Stage {
        uint32_t texture;  // GL name; 0: no texture
        bool isPowerOfTwo;  // false: a rectangle texture
        bool isCube;
        Vector4 texGenPlanes[4];  // S, T, R, Q
        Matrix44 textureMatrix;
        float bumpMatrix[4];  // m00, m01, m10, m11; read by the combiners, never sent here
        uint32_t dirtyStates;
        uint32_t colorOp, colorArg0, colorArg1, colorArg2;
        uint32_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
        uint32_t texGenMode;
        uint32_t wrapS, wrapT;
        uint32_t minFilter, magFilter;
        uint32_t maxAnisotropy;
        uint32_t textureMatrixEnable;
        uint32_t depthCompareEnable;
    };

    // The driver number every context operation dispatches on; the window render
    // target sets it to 1 when it creates its context.
    static uint32_t eDeviceDriver;

    GFXDeviceContext();
    ~GFXDeviceContext() = default;
    GFXDeviceContext(const GFXDeviceContext&) = delete;
    GFXDeviceContext& operator=(const GFXDeviceContext&) = delete;

    static GFXDeviceContext* GetCurrent();

    // Every state to its reset value and every dirty bit set; sends nothing. The
    // next ApplyChanges then sends the whole state.
    void Reset();
    // Every dirty bit set, values kept: the next ApplyChanges sends the whole
    // cached state (after the window target changed its GL context).
    void MarkAllDirty();
    // Makes `context` (or none) current: the previous one is reset and applied so
    // OpenGL is left in its default state, then flushed; the new one gets its GL
    // context made current, then Reset and ApplyChanges. The same context again
    // does nothing. False when the GL context cannot be made current (the current
    // pointer has changed all the same).
    static bool SetCurrent(GFXDeviceContext* context);
    bool BeginScene();
    bool EndScene();
    // Presents the back buffer of glContext, when set.
    void Swap();
    // Clears the chosen buffers inside the cached viewport; buffers not cleared are
    // write-protected meanwhile; the cached states and OpenGL's masks are kept.
    void Clear(bool color, bool depth, bool stencil, GFXColor clearColor);
    // glFinish when `wait`, else glFlush.
    void Flush(bool wait);
    // Sends the marked states, the matrices, the lights that changed and the
    // texture stages.
    inline void ApplyChanges();
    void Dump() {}

    // Draws, each between binding the streams and programs and unbinding them.
    // `mode` is an OpenGL primitive mode (GL_TRIANGLES...).
    inline void DrawPrimitive(uint32_t mode, uint32_t first, uint32_t count);
    // `indexType` GL_UNSIGNED_SHORT or GL_UNSIGNED_INT; `offset` in bytes;
    // `maxIndex` all ones when not recorded.
    void DrawIndexedPrimitivePointer(uint32_t mode, uint32_t offset, uint32_t count, uint32_t indexType,
                                     const void* indices, uint32_t minIndex, uint32_t maxIndex);
    void DrawIndexedPrimitiveBuffer(uint32_t mode, uint32_t offset, uint32_t count, uint32_t indexType,
                                    uint32_t indexBuffer, uint32_t minIndex, uint32_t maxIndex);
    // `count` runs of `runLength` vertices from `first`, run i drawn inside
    // the samples-passed query queries[i]; the streams and programs are bound
    // once around them all. The caller checked the query entries exist.
    void DrawPrimitiveRunsInQueries(uint32_t mode, uint32_t first, uint32_t runLength, const uint32_t* queries,
                                    uint32_t count);
    void SetupStreams();
    void CloseStreams();
    // Moves on with every change of the cached state, every reset and every
    // draw: a caller that saw the same count twice saw the same context. The
    // matrix, program and light fields written directly are the device's
    // set-up's, which a steady draw never skips alone.
    uint64_t GetChangeCount() const { return changes; }
    void SetupShaders();
    void CloseShaders();

    // ---- Writers (the contract above) ----
    void SetBlendEnable(bool v) { Write(blendEnable, uint32_t(v), kDirtyBlendEnable); }
    void SetBlendSrcFactor(uint32_t code) { Write(blendSrcFactor, code, kDirtyBlendSrcFactor); }
    void SetBlendDstFactor(uint32_t code) { Write(blendDstFactor, code, kDirtyBlendDstFactor); }
    void SetAlphaTestEnable(bool v) { Write(alphaTestEnable, uint32_t(v), kDirtyAlphaTestEnable); }
    void SetAlphaFunc(uint32_t code) { Write(alphaFunc, code, kDirtyAlphaFunc); }
    void SetAlphaRef(float v) { Write(alphaRef, v, kDirtyAlphaRef); }
    void SetColorMaterialEnable(bool v) { Write(colorMaterialEnable, uint32_t(v), kDirtyColorMaterialEnable); }
    void SetColorWriteEnable(bool v) { Write(colorWriteEnable, uint32_t(v), kDirtyColorWriteEnable); }
    void SetCullEnable(bool v) { Write(cullEnable, uint32_t(v), kDirtyCullEnable); }
    void SetDepthTestEnable(bool v) { Write(depthTestEnable, uint32_t(v), kDirtyDepthTestEnable); }
    void SetDepthWriteEnable(bool v) { Write(depthWriteEnable, uint32_t(v), kDirtyDepthWriteEnable); }
    void SetFogEnable(bool v) { Write(fogEnable, uint32_t(v), kDirtyFogEnable); }
    void SetFogColor(GFXColor c) { Write(fogColor, c, kDirtyFogColor); }
    void SetFogDensity(float v) { Write(fogDensity, v, kDirtyFogDensity); }
    void SetLightingEnable(bool v) { Write(lightingEnable, uint32_t(v), kDirtyLightingEnable); }
    void SetNormalizeEnable(bool v) { Write(normalizeEnable, uint32_t(v), kDirtyNormalizeEnable); }
    void SetPolygonOffsetEnable(bool v) { Write(polygonOffsetEnable, uint32_t(v), kDirtyPolygonOffsetEnable); }
    void SetStencilTestEnable(bool v) { Write(stencilTestEnable, uint32_t(v), kDirtyStencilTestEnable); }
    void SetStencilWriteEnable(bool v) { Write(stencilWriteEnable, uint32_t(v), kDirtyStencilWriteEnable); }
    void SetShadeMode(uint32_t code) { Write(shadeMode, code, kDirtyShadeMode); }
    void SetCullFace(uint32_t code) { Write(cullFace, code, kDirtyCullFace); }
    void SetFillMode(uint32_t code) { Write(fillMode, code, kDirtyFillMode); }
    void SetDepthFunc(uint32_t code) { Write(depthFunc, code, kDirtyDepthFunc); }
    void SetPolygonOffset(float v) { Write(polygonOffset, v, kDirtyPolygonOffset); }
    void SetCurrentColor(GFXColor c) { Write(currentColor, c, kDirtyCurrentColor); }
    void SetLineWidth(float v) { Write(lineWidth, v, kDirtyLineWidth); }
    void SetEmissiveColor(GFXColor c) { Write(emissiveColor, c, kDirtyEmissiveColor); }
    void SetAmbientColor(GFXColor c) { Write(ambientColor, c, kDirtyAmbientColor); }
    void SetDiffuseColor(GFXColor c) { Write(diffuseColor, c, kDirtyDiffuseColor); }
    void SetSpecularColor(GFXColor c) { Write(specularColor, c, kDirtySpecularColor); }
    void SetShininess(int32_t v) { Write(shininess, v, kDirtyShininess); }
    void SetTextureFactor(GFXColor c) { Write(textureFactor, c, kDirtyTextureFactor); }
    void SetLineSmoothEnable(bool v) { Write2(lineSmoothEnable, uint32_t(v), kDirty2LineSmoothEnable); }
    void SetFogStart(float v) { Write2(fogStart, v, kDirty2FogStart); }
    void SetFogEnd(float v) { Write2(fogEnd, v, kDirty2FogEnd); }

    // Binds `texture` (0: none) to stage `s`, with its shape.
    void SetStageTexture(uint32_t s, uint32_t texture, bool isPowerOfTwo, bool isCube) {
        assert(s < kMaxStages);
        if (s >= kMaxStages || stages[s].texture == texture) return;
        stages[s].texture = texture;
        stages[s].isPowerOfTwo = isPowerOfTwo;
        stages[s].isCube = isCube;
        CoverStage(s);
    }
    // Stage `s`'s binding was changed behind the cache (texture uploads bind on
    // unit 0): the next apply binds its texture again.
    void MarkStageTextureDirty(uint32_t s) {
        if (s < kMaxStages) CoverStage(s);
    }
    void SetStageColorOp(uint32_t s, uint32_t op) { WriteStage(s, &Stage::colorOp, op, kStageColorOp); }
    void SetStageColorArg0(uint32_t s, uint32_t a) { WriteStage(s, &Stage::colorArg0, a, kStageColorArg0); }
    void SetStageColorArg1(uint32_t s, uint32_t a) { WriteStage(s, &Stage::colorArg1, a, kStageColorArg1); }
    void SetStageColorArg2(uint32_t s, uint32_t a) { WriteStage(s, &Stage::colorArg2, a, kStageColorArg2); }
    void SetStageAlphaOp(uint32_t s, uint32_t op) { WriteStage(s, &Stage::alphaOp, op, kStageAlphaOp); }
    void SetStageAlphaArg0(uint32_t s, uint32_t a) { WriteStage(s, &Stage::alphaArg0, a, kStageAlphaArg0); }
    void SetStageAlphaArg1(uint32_t s, uint32_t a) { WriteStage(s, &Stage::alphaArg1, a, kStageAlphaArg1); }
    void SetStageAlphaArg2(uint32_t s, uint32_t a) { WriteStage(s, &Stage::alphaArg2, a, kStageAlphaArg2); }
    void SetStageTexGenMode(uint32_t s, uint32_t m) {
        WriteStage(s, &Stage::texGenMode, m, kStageTexGenMode);
        if (s >= kMaxStages) return;
        eyeLinearStages = m == kTexGenEyeLinear ? eyeLinearStages | 1u << s : eyeLinearStages & ~(1u << s);
    }
    void SetStageWrapS(uint32_t s, uint32_t w) { WriteStage(s, &Stage::wrapS, w, kStageWrapS); }
    void SetStageWrapT(uint32_t s, uint32_t w) { WriteStage(s, &Stage::wrapT, w, kStageWrapT); }
    void SetStageMinFilter(uint32_t s, uint32_t f) { WriteStage(s, &Stage::minFilter, f, kStageMinFilter); }
    void SetStageMagFilter(uint32_t s, uint32_t f) { WriteStage(s, &Stage::magFilter, f, kStageMagFilter); }
    void SetStageMaxAnisotropy(uint32_t s, uint32_t a) {
        WriteStage(s, &Stage::maxAnisotropy, a, kStageMaxAnisotropy);
    }
    void SetStageDepthCompareEnable(uint32_t s, bool v) {
        WriteStage(s, &Stage::depthCompareEnable, uint32_t(v), kStageDepthCompare);
    }
    // Stage 0 as texture x vertex colour, in colour and in alpha, and every
    // other stage of the first `stageCount` emptied: the streamed draws'
    // (particles, grass, trails) single-texture set-up.
    void SetStage0TextureTimesColor(uint32_t stageCount) {
        SetStageColorOp(0, kOpModulate);
        SetStageColorArg1(0, kArgTexture);
        SetStageColorArg2(0, kArgPrimaryColor);
        SetStageAlphaOp(0, kOpModulate);
        SetStageAlphaArg1(0, kArgTexture);
        SetStageAlphaArg2(0, kArgPrimaryColor);
        const uint32_t units = stageCount < kMaxStages ? stageCount : kMaxStages;
        for (uint32_t s = 1; s < units; ++s)
            if (stages[s].texture != 0) SetStageTexture(s, 0, true, false);
    }
    // The stage's texture matrix (null: identity).
    void SetStageTextureMatrix(uint32_t s, const Matrix44* matrix) {
        assert(s < kMaxStages);
        if (s >= kMaxStages) return;
        Stage& st = stages[s];
        const uint32_t enable = matrix ? 1u : 0u;
        if (st.textureMatrixEnable == enable && (!matrix || st.textureMatrix == *matrix)) return;
        st.textureMatrixEnable = enable;
        if (matrix) st.textureMatrix = *matrix;
        st.dirtyStates |= kStageTextureMatrix;
        CoverStage(s);
    }
    // The four generation planes (S, T, R, Q), sent with the generation mode.
    void SetStageTexGenPlanes(uint32_t s, const Vector4 (&planes)[4]) {
        assert(s < kMaxStages);
        if (s >= kMaxStages) return;
        Stage& st = stages[s];
        bool same = true;
        for (int i = 0; i < 4; ++i) same = same && st.texGenPlanes[i] == planes[i];
        if (same) return;
        for (int i = 0; i < 4; ++i) st.texGenPlanes[i] = planes[i];
        st.dirtyStates |= kStageTexGenMode;
        CoverStage(s);
    }

    // Local parameter k of the vertex (fragment) program; uploaded at the next draw
    // that binds a program, as one range of changed parameters.
    void SetVertexParam(uint32_t k, const Vector4& v) {
        assert(k < kVertexParamCount);
        if (k >= kVertexParamCount) return;
        ++changes;
        vertexParams[k] = v;
        if (k < vertexParamFirst) vertexParamFirst = k;
        if (k + 1 > vertexParamEnd) vertexParamEnd = k + 1;
    }
    void SetFragmentParam(uint32_t k, const Vector4& v) {
        assert(k < kFragmentParamCount);
        if (k >= kFragmentParamCount) return;
        ++changes;
        fragmentParams[k] = v;
        if (k < fragmentParamFirst) fragmentParamFirst = k;
        if (k + 1 > fragmentParamEnd) fragmentParamEnd = k + 1;
    }

    // Stream `stream` from a buffer object (name) or client memory (pointer).
    void SetStreamBuffer(uint32_t stream, uint32_t buffer, uint32_t stride, uint32_t offset) {
        assert(stream < kStreamCount);
        ++changes;
        streamBuffer[stream] = buffer;
        streamPointer[stream] = nullptr;
        streamStride[stream] = stride;
        streamOffset[stream] = offset;
    }
    void SetStreamPointer(uint32_t stream, const void* pointer, uint32_t stride, uint32_t offset) {
        assert(stream < kStreamCount);
        ++changes;
        streamBuffer[stream] = 0;
        streamPointer[stream] = pointer;
        streamStride[stream] = stride;
        streamOffset[stream] = offset;
    }
    void ClearStreams();

    // ---- The record ----
    // Platform part: written by the render target or off-screen surface that
    // creates the context; the cache never changes it.
    GFXDevice* device = nullptr;
    Platform::GLContext* glContext = nullptr;  // made current by SetCurrent, presented by Swap
    Platform::GLContext* windowGLContext = nullptr;      // owned by the window target
    Platform::GLContext* fullScreenGLContext = nullptr;  // shares objects with the window's
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t pbufferTexture = 0;

    // Programs: 0 means fixed function. The changed local parameters run from
    // ...ParamFirst (kNoParam: none) to ...ParamEnd (exclusive).
    uint32_t vertexProgram;
    uint32_t vertexParamFirst;
    uint32_t vertexParamEnd;
    uint32_t fragmentProgram;
    uint32_t fragmentParamFirst;
    uint32_t fragmentParamEnd;
    uint32_t linkedProgram;  // stored by the vertex set-up, never bound here
    uint32_t stageCount;     // stages the next ApplyChanges visits, from stage 0
    // Bit s: stage s generates eye-linear coordinates (kept by SetStageTexGenMode
    // and Reset, so each apply visits only those stages, not all eight).
    uint32_t eyeLinearStages = 0;

    // Streams: present when the buffer name or the pointer is set; the buffer wins.
    const void* streamPointer[kStreamCount];
    uint32_t streamBuffer[kStreamCount];
    uint32_t streamStride[kStreamCount];
    uint32_t streamOffset[kStreamCount];

    uint32_t dirtyStates = 0;
    uint32_t dirtyStates2 = 0;
    uint64_t changes = 0;
    // Set by the device's steady draw for the next apply only: the lights,
    // matrices and diffuse colour are those the last apply sent, so they are
    // not compared again.
    bool lightsAsSent = false;

    // Render states (booleans are 0 or 1).
    uint32_t blendEnable;
    uint32_t blendSrcFactor;  // 0, 1, 3, 4 or 5
    uint32_t blendDstFactor;  // 0, 1, 2, 4, 5 or 6
    uint32_t alphaTestEnable;
    uint32_t alphaFunc;
    float alphaRef;
    uint32_t colorMaterialEnable;
    uint32_t colorWriteEnable;
    uint32_t cullEnable;
    uint32_t depthTestEnable;
    uint32_t depthWriteEnable;
    uint32_t fogEnable;
    GFXColor fogColor;
    float fogDensity;
    uint32_t lightingEnable;
    uint32_t normalizeEnable;
    uint32_t polygonOffsetEnable;
    uint32_t stencilTestEnable;   // marked, never sent by the OpenGL back end
    uint32_t stencilWriteEnable;  // marked, never sent by the OpenGL back end
    uint32_t shadeMode;
    uint32_t cullFace;
    uint32_t fillMode;
    uint32_t depthFunc;
    float polygonOffset;
    GFXColor currentColor{0xFFFFFFFFu};  // kept by Reset
    float lineWidth;
    GFXColor emissiveColor;
    GFXColor ambientColor;
    GFXColor diffuseColor;  // folded into the light colours
    GFXColor specularColor;
    int32_t shininess;
    GFXColor textureFactor;
    uint32_t lineSmoothEnable;
    float fogStart = 0.0f;  // kept by Reset; marked, never sent
    float fogEnd = 1.0f;    // kept by Reset; marked, never sent

    Stage stages[kMaxStages];

    Vector4 vertexParams[kVertexParamCount];
    Vector4 fragmentParams[kFragmentParamCount];

    // The lights of the next draw, filled by the lighting set-up. At most
    // kMaxLights are sent, directional ones first.
    Array<DirLight> dirLights;
    Array<PointLight> pointLights;

    Matrix44 projMatrix;
    Matrix44 viewMatrix;
    Matrix44 modelMatrix;

    // A zero width or height leaves the OpenGL viewport as it is.
    uint32_t viewportX;
    uint32_t viewportY;
    uint32_t viewportWidth;
    uint32_t viewportHeight;

private:
    template <typename T>
    void Write(T& field, T value, uint32_t bit) {
        if (field == value) return;
        ++changes;
        field = value;
        dirtyStates |= bit;
    }
    template <typename T>
    void Write2(T& field, T value, uint32_t bit) {
        if (field == value) return;
        ++changes;
        field = value;
        dirtyStates2 |= bit;
    }
    void WriteStage(uint32_t s, uint32_t Stage::*field, uint32_t value, uint32_t bit) {
        assert(s < kMaxStages);
        if (s >= kMaxStages || stages[s].*field == value) return;
        stages[s].*field = value;
        stages[s].dirtyStates |= bit;
        CoverStage(s);
    }
    void CoverStage(uint32_t s) {
        ++changes;
        if (stageCount < s + 1) stageCount = s + 1;
    }

    static bool SetCurrent_GL(GFXDeviceContext* context);
    void Swap_GL();
    void Clear_GL(bool color, bool depth, bool stencil, GFXColor clearColor);
    void Flush_GL(bool wait);
    void ApplyChanges_GL();
    // The states every apply sends, and the marked ones through the next.
    void ApplyRenderStates_GL();
    // The marked render states of `dirty` (one test spares a repeated draw it).
    void ApplyStateChanges_GL(uint32_t dirty);
    // Dirty bits ApplyRenderStates_GL keeps: stencil is never sent, and the
    // texture factor goes with the stages.
    static constexpr uint32_t kDirtyKept = kDirtyStencilTestEnable | kDirtyStencilWriteEnable | kDirtyTextureFactor;
    void ApplyLights_GL();
    void ApplyStages_GL();
    void ApplyCombiners_GL(Stage& stage);
    void ApplyTexGen_GL(Stage& stage);
    void ApplySamplers_GL(const Stage& stage, uint32_t target);
    void DrawPrimitive_GL(uint32_t mode, uint32_t first, uint32_t count);
    void DrawPrimitiveRunsInQueries_GL(uint32_t mode, uint32_t first, uint32_t runLength, const uint32_t* queries,
                                       uint32_t count);
    void DrawIndexedPrimitivePointer_GL(uint32_t mode, uint32_t offset, uint32_t count, uint32_t indexType,
                                        const void* indices, uint32_t minIndex, uint32_t maxIndex);
    void DrawIndexedPrimitiveBuffer_GL(uint32_t mode, uint32_t offset, uint32_t count, uint32_t indexType,
                                       uint32_t indexBuffer, uint32_t minIndex, uint32_t maxIndex);
    void DrawElements_GL(uint32_t mode, uint32_t count, uint32_t indexType, const void* address,
                         uint32_t minIndex, uint32_t maxIndex);
    void SetupStreams_GL();
    void CloseStreams_GL();
    void SetupShaders_GL();
    void CloseShaders_GL();
    bool StreamPresent(uint32_t stream) const { return streamBuffer[stream] != 0 || streamPointer[stream]; }
    const void* BindStream_GL(uint32_t stream);
    uint32_t TexCoordStreamForUnit(uint32_t unit) const;
    uint32_t TextureUnitCount() const;

    bool lightOverflowWarned = false;

    // What OpenGL holds of the fixed-function lights, as last sent. A light
    // whose values are unchanged, under the same model-view (positions go
    // through it when sent), material diffuse and program choice, is not sent
    // again; lights past the sent count are off. Reset and MarkAllDirty
    // forget it all, so the next apply sends every light.
    struct SentLight {
        uint32_t color;
        float where[3];
        float w;
        float position;
        float attenuation;
    };
    static constexpr uint32_t kLightsUnknown = 0xFFFFFFFFu;
    SentLight sentLights[kMaxLights];
    uint32_t sentLightCount = kLightsUnknown;  // lights on in OpenGL
    bool lightModelSent = false;
    bool sentLightFixedFunction = true;
    GFXColor sentLightDiffuse;
    Matrix44 sentLightView;
    Matrix44 sentLightModel;
};

// The current context; null before the first SetCurrent and after SetCurrent(null).
extern GFXDeviceContext* pCurrentGFXDeviceContext;

inline GFXDeviceContext* GFXDeviceContext::GetCurrent() { return pCurrentGFXDeviceContext; }

inline void GFXDeviceContext::ApplyChanges() {
    if (eDeviceDriver == 1) ApplyChanges_GL();
}

inline void GFXDeviceContext::DrawPrimitive(uint32_t mode, uint32_t first, uint32_t count) {
    ++changes;
    if (eDeviceDriver == 1) DrawPrimitive_GL(mode, first, count);
}

}  // namespace EngineCore
}  // namespace Tarvex
