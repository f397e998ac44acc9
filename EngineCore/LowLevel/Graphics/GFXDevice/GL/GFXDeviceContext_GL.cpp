// The OpenGL back end of the device context: making contexts current, swapping,
// clearing, flushing and sending the cached state (ApplyChanges).
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "Platform/GL/GLContext.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;

// Byte colours become floats through this single-precision constant.
constexpr float kByteToFloat = 0.003921569f;

inline void Toggle(GLenum cap, uint32_t on) {
    if (on)
        glDriver.glEnable(cap);
    else
        glDriver.glDisable(cap);
}

inline void ColorToFloats(GFXColor c, float alpha, float out[4]) {
    out[0] = c.GetRed() * kByteToFloat;
    out[1] = c.GetGreen() * kByteToFloat;
    out[2] = c.GetBlue() * kByteToFloat;
    out[3] = alpha;
}

// 0 when the code has no OpenGL translation.
GLenum SrcFactor(uint32_t code) {
    switch (code) {
        case C::kBlendZero: return GL_ZERO;
        case C::kBlendOne: return GL_ONE;
        case C::kBlendDstColor: return GL_DST_COLOR;
        case C::kBlendSrcAlpha: return GL_SRC_ALPHA;
        case C::kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        default: return 0xFFFFFFFFu;
    }
}

GLenum DstFactor(uint32_t code) {
    switch (code) {
        case C::kBlendZero: return GL_ZERO;
        case C::kBlendOne: return GL_ONE;
        case C::kBlendSrcColor: return GL_SRC_COLOR;
        case C::kBlendSrcAlpha: return GL_SRC_ALPHA;
        case C::kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case C::kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        default: return 0xFFFFFFFFu;
    }
}
constexpr GLenum kNoFactor = 0xFFFFFFFFu;

GLenum CompareFunc(uint32_t code) {
    return code == C::kCompareLessEqual ? GL_LEQUAL : code == C::kCompareGreater ? GL_GREATER : 0;
}

GLenum CombinerSource(uint32_t code) {
    switch (code) {
        case C::kArgPrimaryColor: return GL_PRIMARY_COLOR;
        case C::kArgPrevious: return GL_PREVIOUS;
        case C::kArgConstant: return GL_CONSTANT;
        case C::kArgTexture: return GL_TEXTURE;
        case C::kArgTexture0: return GL_TEXTURE0;
        case C::kArgTexture1: return GL_TEXTURE1;
        default: return 0;
    }
}

GLint WrapMode(uint32_t code, const GFXDevice::Caps& caps) {
    switch (code) {
        case C::kWrapRepeat: return GL_REPEAT;
        case C::kWrapMirroredRepeat: return caps.mirroredRepeat ? GL_MIRRORED_REPEAT : GL_REPEAT;
        case C::kWrapClampToEdge: return caps.edgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
        case C::kWrapClampToBorder: return caps.borderClamp ? GL_CLAMP_TO_BORDER : GL_CLAMP;
        default: return 0;
    }
}

GLint MinFilter(uint32_t code, const GFXDevice::Caps& caps) {
    const bool mip = caps.mipmapping;
    switch (code) {
        case C::kMinNearest: return GL_NEAREST;
        case C::kMinNearestMipNearest: return mip ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
        case C::kMinNearestMipLinear: return mip ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR;
        case C::kMinLinear: return GL_LINEAR;
        case C::kMinLinearMipNearest: return mip ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
        case C::kMinLinearMipLinear: return mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
        default: return 0;
    }
}

GLint MagFilter(uint32_t code) {
    return code == C::kMagNearest ? GL_NEAREST : code == C::kMagLinear ? GL_LINEAR : 0;
}

}  // namespace

bool GFXDeviceContext::SetCurrent_GL(GFXDeviceContext* context) {
    GFXDeviceContext* previous = pCurrentGFXDeviceContext;
    if (context == previous) return true;
    if (previous) {
        // Leave OpenGL in the default state for whoever uses it next.
        previous->Reset();
        previous->ApplyChanges();
        previous->Flush(false);
    }
    pCurrentGFXDeviceContext = context;
    if (!context) {
        Platform::GLContext::ClearCurrent();
        return true;
    }
    // A context without a GL context of its own draws into the one already current.
    if (context->glContext && !context->glContext->MakeCurrent()) return false;
    context->Reset();
    context->ApplyChanges();
    return true;
}

void GFXDeviceContext::Swap_GL() {
    if (glContext) glContext->Swap();
}

void GFXDeviceContext::Flush_GL(bool wait) {
    if (wait)
        glDriver.glFinish();
    else
        glDriver.glFlush();
}

void GFXDeviceContext::Clear_GL(bool color, bool depth, bool stencil, GFXColor clearColor) {
    const GFXDeviceDriverGL& gl = glDriver;
    if (viewportWidth && viewportHeight) gl.glViewport(viewportX, viewportY, viewportWidth, viewportHeight);
    gl.glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A buffer that is not cleared is write-protected meanwhile.
    gl.glColorMask(color, color, color, color);
    gl.glDepthMask(depth);
    gl.glClearColor(clearColor.GetRed() * kByteToFloat, clearColor.GetGreen() * kByteToFloat,
                    clearColor.GetBlue() * kByteToFloat, clearColor.GetAlpha() * kByteToFloat);
    gl.glClearDepth(1.0);
    GLbitfield mask = 0;
    if (color) mask |= GL_COLOR_BUFFER_BIT;
    if (depth) mask |= GL_DEPTH_BUFFER_BIT;
    if (stencil) mask |= GL_STENCIL_BUFFER_BIT;
    gl.glClear(mask);
    gl.glPopAttrib();
}

inline void GFXDeviceContext::ApplyRenderStates_GL() {
    const GFXDeviceDriverGL& gl = glDriver;
    const uint32_t dirty = dirtyStates;
    float v[4];
    // A repeated draw usually finds nothing to send: one test instead of the
    // ladder (the bits that are never sent here do not count).
    if ((dirty & ~kDirtyKept) != 0 || (dirtyStates2 & kDirty2LineSmoothEnable) != 0) ApplyStateChanges_GL(dirty);
    // Sent on every apply: the current colour, the material ambient and diffuse.
    gl.glColor4ub(currentColor.GetRed(), currentColor.GetGreen(), currentColor.GetBlue(), currentColor.GetAlpha());
    if (dirty & kDirtyEmissiveColor) {
        ColorToFloats(emissiveColor, 0.0f, v);
        gl.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, v);
    }
    ColorToFloats(ambientColor, 0.0f, v);
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, v);
    // The material's diffuse colour is folded into the light colours instead.
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kWhite);
    if (dirty & kDirtySpecularColor) {
        ColorToFloats(specularColor, 0.0f, v);
        gl.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, v);
    }
    if (dirty & kDirtyShininess) gl.glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, shininess);

    // Stencil and fog range are never sent, so their bits stay; the texture
    // factor bit is handled with the stages.
    dirtyStates = dirty & kDirtyKept;
}

void GFXDeviceContext::ApplyChanges_GL() {
    if (!device) return;
    const GFXDeviceDriverGL& gl = glDriver;
    if (viewportWidth && viewportHeight) gl.glViewport(viewportX, viewportY, viewportWidth, viewportHeight);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixf(projMatrix.Data());
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadMatrixf(viewMatrix.Data());
    gl.glMultMatrixf(modelMatrix.Data());
    gl.glMatrixMode(GL_MODELVIEW);
    // GL keeps eye planes as given through the model-view current at that
    // moment: planes meant for object space must follow each new placement.
    for (uint32_t s = 0, left = eyeLinearStages; left != 0; ++s, left >>= 1)
        if (left & 1u) {
            stages[s].dirtyStates |= kStageTexGenMode;
            CoverStage(s);
        }
    ApplyRenderStates_GL();
    if (lightingEnable && !lightsAsSent) ApplyLights_GL();
    lightsAsSent = false;
    if (stageCount != 0 || (dirtyStates & kDirtyTextureFactor) != 0) {
        ApplyStages_GL();
    } else if (device->GetCaps().multitexture && gl.glActiveTextureARB) {
        // A repeated draw changed no stage: only the unit selection goes back to 0.
        gl.glActiveTextureARB(GL_TEXTURE0);
    }
}

void GFXDeviceContext::ApplyStateChanges_GL(uint32_t dirty) {
    const GFXDeviceDriverGL& gl = glDriver;
    float v[4];
    if (dirty & kDirtyBlendEnable) Toggle(GL_BLEND, blendEnable);
    if (dirty & (kDirtyBlendSrcFactor | kDirtyBlendDstFactor)) {
        const GLenum src = SrcFactor(blendSrcFactor), dst = DstFactor(blendDstFactor);
        if (src != kNoFactor && dst != kNoFactor) gl.glBlendFunc(src, dst);
    }
    if (dirty & kDirtyAlphaTestEnable) Toggle(GL_ALPHA_TEST, alphaTestEnable);
    if (dirty & (kDirtyAlphaFunc | kDirtyAlphaRef)) {
        if (const GLenum func = CompareFunc(alphaFunc)) gl.glAlphaFunc(func, alphaRef);
    }
    if (dirty & kDirtyColorMaterialEnable) Toggle(GL_COLOR_MATERIAL, colorMaterialEnable);
    if (dirty & kDirtyColorWriteEnable) {
        const GLboolean on = colorWriteEnable ? GL_TRUE : GL_FALSE;
        gl.glColorMask(on, on, on, on);
    }
    if (dirty & kDirtyCullEnable) Toggle(GL_CULL_FACE, cullEnable);
    if (dirty & kDirtyCullFace) {
        if (cullFace == kCullFront) gl.glCullFace(GL_FRONT);
        if (cullFace == kCullBack) gl.glCullFace(GL_BACK);
    }
    if (dirty & kDirtyDepthTestEnable) Toggle(GL_DEPTH_TEST, depthTestEnable);
    if (dirty & kDirtyDepthFunc) {
        if (const GLenum func = CompareFunc(depthFunc)) gl.glDepthFunc(func);
    }
    if (dirty & kDirtyDepthWriteEnable) gl.glDepthMask(depthWriteEnable ? GL_TRUE : GL_FALSE);
    if (dirty & kDirtyFogEnable) Toggle(GL_FOG, fogEnable);
    if (dirty & kDirtyFogDensity) gl.glFogf(GL_FOG_DENSITY, fogDensity);
    if (dirty & kDirtyFogColor) {
        ColorToFloats(fogColor, 1.0f, v);
        gl.glFogfv(GL_FOG_COLOR, v);
    }
    if (dirty & kDirtyLightingEnable) Toggle(GL_LIGHTING, lightingEnable);
    if (dirty & kDirtyNormalizeEnable) Toggle(GL_NORMALIZE, normalizeEnable);
    if (dirty & kDirtyPolygonOffsetEnable) {
        Toggle(GL_POLYGON_OFFSET_LINE, polygonOffsetEnable);
        Toggle(GL_POLYGON_OFFSET_FILL, polygonOffsetEnable);
        Toggle(GL_POLYGON_OFFSET_POINT, polygonOffsetEnable);
    }
    if (dirty & kDirtyPolygonOffset) gl.glPolygonOffset(polygonOffset, polygonOffset);
    if (dirty & kDirtyLineWidth) gl.glLineWidth(lineWidth);
    if (dirtyStates2 & kDirty2LineSmoothEnable) {
        Toggle(GL_LINE_SMOOTH, lineSmoothEnable);
        dirtyStates2 &= ~uint32_t(kDirty2LineSmoothEnable);
    }
    if (dirty & kDirtyShadeMode) {
        if (shadeMode == kShadeFlat) gl.glShadeModel(GL_FLAT);
        if (shadeMode == kShadeSmooth) gl.glShadeModel(GL_SMOOTH);
    }
    if (dirty & kDirtyFillMode) {
        const GLenum mode = fillMode == kFillPoint ? GL_POINT
                            : fillMode == kFillSolid ? GL_FILL
                            : fillMode == kFillWireframe ? GL_LINE
                                                         : 0;
        if (mode) gl.glPolygonMode(GL_FRONT_AND_BACK, mode);
    }
}

void GFXDeviceContext::ApplyLights_GL() {
    const GFXDeviceDriverGL& gl = glDriver;
    static const float kAmbientModel[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    static const float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static const float kSpecular[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    if (!lightModelSent) {
        gl.glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
        gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kAmbientModel);
        lightModelSent = true;
    }

    const float dr = diffuseColor.GetRed() * kByteToFloat;
    const float dg = diffuseColor.GetGreen() * kByteToFloat;
    const float db = diffuseColor.GetBlue() * kByteToFloat;
    const bool fixedFunction = vertexProgram == 0;
    const uint32_t total = dirLights.GetCount() + pointLights.GetCount();
    if (total > kMaxLights && !lightOverflowWarned) {
        lightOverflowWarned = true;
        Log::WarningF(Log::kRendering, "%u lights in one draw: only the first %u are sent", total, kMaxLights);
    }

    // Positions are taken through the model-view when sent, and the material
    // diffuse is folded into every light: when either changed, every light
    // goes again. Bit-equal matrices are the same model-view (a zero of the
    // other sign only sends again).
    const uint32_t known = sentLightCount == kLightsUnknown ? 0u : sentLightCount;
    const bool sameSetting = known != 0 && sentLightDiffuse == diffuseColor &&
                             sentLightFixedFunction == fixedFunction &&
                             std::memcmp(&sentLightView, &viewMatrix, sizeof(Matrix44)) == 0 &&
                             std::memcmp(&sentLightModel, &modelMatrix, sizeof(Matrix44)) == 0;
    uint32_t used = 0;
    auto setLight = [&](GFXColor color, float w, const Vector3& where, float position, float attenuation) {
        const uint32_t index = used++;
        SentLight& sent = sentLights[index];
        // Field by field: a copy on the stack compared whole would stall on
        // its own narrow stores.
        if (sameSetting && index < known && sent.color == color.GetValue() && sent.where[0] == where.x &&
            sent.where[1] == where.y && sent.where[2] == where.z && sent.w == w && sent.position == position &&
            sent.attenuation == attenuation)
            return;
        sent = {color.GetValue(), {where.x, where.y, where.z}, w, position, attenuation};
        const GLenum light = GL_LIGHT0 + index;
        gl.glEnable(light);
        const float diffuse[4] = {color.GetRed() * kByteToFloat * dr, color.GetGreen() * kByteToFloat * dg,
                                  color.GetBlue() * kByteToFloat * db, w};
        gl.glLightfv(light, GL_DIFFUSE, diffuse);
        const float pos[4] = {where.x, where.y, where.z, position};
        gl.glLightfv(light, GL_POSITION, pos);
        if (fixedFunction) {
            gl.glLightfv(light, GL_AMBIENT, kNone);
            gl.glLightfv(light, GL_SPECULAR, kSpecular);
            gl.glLightf(light, GL_CONSTANT_ATTENUATION, 1.0f);
            gl.glLightf(light, GL_LINEAR_ATTENUATION, attenuation);
            gl.glLightf(light, GL_QUADRATIC_ATTENUATION, attenuation);
        }
    };
    for (const DirLight& l : dirLights) {
        if (used == kMaxLights) break;
        setLight(l.color, 0.0f, l.direction, 0.0f, 0.0f);
    }
    for (const PointLight& l : pointLights) {
        if (used == kMaxLights) break;
        setLight(l.color, l.attenuation, l.position, 1.0f, l.attenuation);
    }
    // Lights left on by an earlier apply go off; after a reset, every one.
    const uint32_t on = sentLightCount == kLightsUnknown ? kMaxLights : sentLightCount;
    for (uint32_t i = used; i < on; ++i) gl.glDisable(GL_LIGHT0 + i);
    sentLightCount = used;
    if (!sameSetting) {
        sentLightView = viewMatrix;
        sentLightModel = modelMatrix;
        sentLightDiffuse = diffuseColor;
        sentLightFixedFunction = fixedFunction;
    }
}

void GFXDeviceContext::ApplyStages_GL() {
    const GFXDeviceDriverGL& gl = glDriver;
    const GFXDevice::Caps& caps = device->GetCaps();
    const bool multitexture = caps.multitexture && gl.glActiveTextureARB;
    if (dirtyStates & kDirtyTextureFactor) {
        dirtyStates &= ~uint32_t(kDirtyTextureFactor);
        // Every stage's combiner then receives the new constant colour.
        if (caps.textureEnvCombine && fragmentProgram == 0) stageCount = device->GetStageCount();
    }
    const uint32_t count = stageCount < kMaxStages ? stageCount : kMaxStages;
    for (uint32_t s = 0; s < count; ++s) {
        Stage& st = stages[s];
        const GLenum target = !st.isPowerOfTwo ? GL_TEXTURE_RECTANGLE_ARB
                              : st.isCube      ? GL_TEXTURE_CUBE_MAP
                                               : GL_TEXTURE_2D;
        if (multitexture) gl.glActiveTextureARB(GL_TEXTURE0 + s);
        gl.glBindTexture(target, st.texture);
        gl.glDisable(GL_TEXTURE_2D);
        if (caps.rectangleTextures) gl.glDisable(GL_TEXTURE_RECTANGLE_ARB);
        if (caps.cubeMaps) gl.glDisable(GL_TEXTURE_CUBE_MAP);
        // A stage without a texture keeps its bits until one is bound.
        if (st.texture == 0) continue;
        gl.glEnable(target);
        if (st.dirtyStates & kStageTextureMatrix) {
            st.dirtyStates &= ~uint32_t(kStageTextureMatrix);
            gl.glMatrixMode(GL_TEXTURE);
            if (st.textureMatrixEnable)
                gl.glLoadMatrixf(st.textureMatrix.Data());
            else
                gl.glLoadIdentity();
        }
        // With a fragment program bound the combiners wait for a later apply.
        if (fragmentProgram == 0) ApplyCombiners_GL(st);
        if (st.dirtyStates & kStageTexGenMode) {
            st.dirtyStates &= ~uint32_t(kStageTexGenMode);
            ApplyTexGen_GL(st);
        }
        ApplySamplers_GL(st, target);
    }
    if (multitexture) gl.glActiveTextureARB(GL_TEXTURE0);
    stageCount = 0;
}

void GFXDeviceContext::ApplyCombiners_GL(Stage& st) {
    const GFXDeviceDriverGL& gl = glDriver;
    if (!device->GetCaps().textureEnvCombine) {
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        return;
    }
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    float factor[4];
    ColorToFloats(textureFactor, textureFactor.GetAlpha() * kByteToFloat, factor);
    gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);

    const uint32_t dirty = st.dirtyStates;
    if (dirty & kStageColorOp) {
        GLint combine = 0, scale = 1;
        switch (st.colorOp) {
            case kOpModulate: combine = GL_MODULATE; break;
            case kOpModulate2x: combine = GL_MODULATE; scale = 2; break;
            case kOpAdd: combine = GL_ADD; break;
            case kOpInterpolate: combine = GL_INTERPOLATE; break;
            case kOpReplace: combine = GL_REPLACE; break;
            default: break;  // bump environment and unknown codes: previous operation stays
        }
        if (combine) {
            gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, combine);
            gl.glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, scale);
        }
    }
    struct Arg {
        uint32_t bit;
        uint32_t Stage::*field;
        GLenum name;
    };
    static constexpr Arg kColorArgs[] = {{kStageColorArg0, &Stage::colorArg0, GL_SOURCE0_RGB},
                                         {kStageColorArg1, &Stage::colorArg1, GL_SOURCE1_RGB},
                                         {kStageColorArg2, &Stage::colorArg2, GL_SOURCE2_RGB}};
    static constexpr Arg kAlphaArgs[] = {{kStageAlphaArg0, &Stage::alphaArg0, GL_SOURCE0_ALPHA},
                                         {kStageAlphaArg1, &Stage::alphaArg1, GL_SOURCE1_ALPHA},
                                         {kStageAlphaArg2, &Stage::alphaArg2, GL_SOURCE2_ALPHA}};
    for (const Arg& a : kColorArgs)
        if (dirty & a.bit)
            if (const GLenum source = CombinerSource(st.*a.field)) gl.glTexEnvi(GL_TEXTURE_ENV, a.name, source);
    if (dirty & kStageAlphaOp) {
        if (st.alphaOp == kOpModulate) gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
        if (st.alphaOp == kOpReplace) gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    }
    for (const Arg& a : kAlphaArgs)
        if (dirty & a.bit)
            if (const GLenum source = CombinerSource(st.*a.field)) gl.glTexEnvi(GL_TEXTURE_ENV, a.name, source);
    st.dirtyStates &= ~uint32_t(kStageColorOp | kStageColorArg0 | kStageColorArg1 | kStageColorArg2 |
                                kStageAlphaOp | kStageAlphaArg0 | kStageAlphaArg1 | kStageAlphaArg2);
}

void GFXDeviceContext::ApplyTexGen_GL(Stage& st) {
    const GFXDeviceDriverGL& gl = glDriver;
    static constexpr GLenum kCoords[4] = {GL_S, GL_T, GL_R, GL_Q};
    static constexpr GLenum kGens[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    switch (st.texGenMode) {
        case kTexGenNone:
            for (GLenum g : kGens) gl.glDisable(g);
            break;
        case kTexGenSphereMap:
            for (int i = 0; i < 2; ++i) {
                gl.glEnable(kGens[i]);
                gl.glTexGeni(kCoords[i], GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
            }
            gl.glDisable(GL_TEXTURE_GEN_R);
            gl.glDisable(GL_TEXTURE_GEN_Q);
            break;
        case kTexGenObjectLinear:
            for (int i = 0; i < 2; ++i) {
                gl.glEnable(kGens[i]);
                gl.glTexGeni(kCoords[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
                gl.glTexGenfv(kCoords[i], GL_OBJECT_PLANE, &st.texGenPlanes[i].x);
            }
            gl.glDisable(GL_TEXTURE_GEN_R);
            gl.glDisable(GL_TEXTURE_GEN_Q);
            break;
        case kTexGenEyeLinear:
            // Eye planes go through the model-view matrix loaded by this apply
            // (ApplyChanges re-sends them whenever it loads one).
            for (int i = 0; i < 4; ++i) {
                gl.glEnable(kGens[i]);
                gl.glTexGeni(kCoords[i], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
                gl.glTexGenfv(kCoords[i], GL_EYE_PLANE, &st.texGenPlanes[i].x);
            }
            break;
        default:
            break;  // no translation: generation stays as it was
    }
}

void GFXDeviceContext::ApplySamplers_GL(const Stage& st, uint32_t target) {
    const GFXDeviceDriverGL& gl = glDriver;
    const GFXDevice::Caps& caps = device->GetCaps();
    if (const GLint wrap = WrapMode(st.wrapS, caps)) gl.glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    if (const GLint wrap = WrapMode(st.wrapT, caps)) gl.glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    if (const GLint filter = MinFilter(st.minFilter, caps)) gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    if (const GLint filter = MagFilter(st.magFilter)) gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    if (caps.anisotropicFiltering)
        gl.glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, GLint(st.maxAnisotropy));
    if (caps.shadowCompare) {
        if (!st.depthCompareEnable) {
            gl.glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        } else {
            gl.glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
            gl.glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            gl.glTexParameteri(target, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
