/*
 * Puts the cached state at known values, marks it for sending and hands the context's operations
 * to their OpenGL bodies; no function here calls OpenGL itself. Reset and MarkAllDirty only write
 * fields and dirty bits, so OpenGL stays as it was until the next ApplyChanges. The operations
 * test the shared eDeviceDriver on each call and do nothing under another driver. Draws and set-up
 * calls also move the change count, by which a caller can tell whether the context was touched in
 * between.
 */
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

GFXDeviceContext* pCurrentGFXDeviceContext = nullptr;
uint32_t GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;

namespace {
constexpr uint32_t kOpenGL = GFXDevice::kDriverOpenGL;

// Writes the fields directly, so no dirty bit is set and the caller must set dirtyStates itself.
// The texture's shape flags, the generation planes, the bump matrix and the stored texture matrix
// are left alone.
void ResetStage(GFXDeviceContext::Stage& st) {
    using C = GFXDeviceContext;
    st.texture = 0;
    // Replacing with the previous result makes the stage pass its incoming colour and alpha
    // through unchanged.
    st.colorOp = st.alphaOp = C::kOpReplace;
    st.colorArg0 = st.colorArg1 = st.colorArg2 = C::kArgPrevious;
    st.alphaArg0 = st.alphaArg1 = st.alphaArg2 = C::kArgPrevious;
    st.texGenMode = C::kTexGenNone;
    st.wrapS = st.wrapT = C::kWrapRepeat;
    st.minFilter = C::kMinNearest;
    st.magFilter = C::kMagNearest;
    st.maxAnisotropy = 1;
    st.textureMatrixEnable = 0;
    st.depthCompareEnable = 0;
}
}  // namespace

GFXDeviceContext::GFXDeviceContext() {
    // States that Reset keeps start at OpenGL's own defaults.
    for (Stage& st : stages) {
        st.texture = 0;
        st.isPowerOfTwo = true;
        st.isCube = false;
        // S takes x and T takes y, while R and Q are zero.
        st.texGenPlanes[0] = Vector4(1, 0, 0, 0);
        st.texGenPlanes[1] = Vector4(0, 1, 0, 0);
        st.texGenPlanes[2] = Vector4(0, 0, 0, 0);
        st.texGenPlanes[3] = Vector4(0, 0, 0, 0);
        st.bumpMatrix[0] = st.bumpMatrix[3] = 1.0f;
        st.bumpMatrix[1] = st.bumpMatrix[2] = 0.0f;
        ResetStage(st);
        st.dirtyStates = 0;
    }
    // No device is attached during construction, so the unit count is 0 and the stage loop in
    // Reset does not run. That is why the loop above has to initialise all the stages itself.
    stageCount = 0;
    Reset();
}

// A stream counts as present when its buffer name or its pointer is set, so clearing both removes
// it from the next draw.
void GFXDeviceContext::ClearStreams() {
    ++changes;
    // Once per pass: plain block clears.
    std::fill(std::begin(streamPointer), std::end(streamPointer), nullptr);
    std::memset(streamBuffer, 0, sizeof(streamBuffer));
    std::memset(streamStride, 0, sizeof(streamStride));
    std::memset(streamOffset, 0, sizeof(streamOffset));
}

uint32_t GFXDeviceContext::TextureUnitCount() const { return device ? device->GetStageCount() : 0; }

// The fields are assigned directly, because the Set methods skip a value equal to the cached one
// and OpenGL may hold something else. The current colour and the fog start and end keep their
// values, though their bits are marked too.
void GFXDeviceContext::Reset() {
    ++changes;
    projMatrix.SetIdentity();
    viewMatrix.SetIdentity();
    modelMatrix.SetIdentity();
    viewportX = viewportY = viewportWidth = viewportHeight = 0;

    vertexProgram = fragmentProgram = linkedProgram = 0;
    // An empty range starts at the largest number and ends at 0, so the first write sets both
    // ends. Writing parameter 5 gives 5 to 6, and then writing parameter 2 gives 2 to 6, with the
    // end exclusive.
    vertexParamFirst = fragmentParamFirst = kNoParam;
    vertexParamEnd = fragmentParamEnd = 0;
    stageCount = TextureUnitCount();
    ClearStreams();

    blendEnable = 0;
    blendSrcFactor = kBlendSrcAlpha;
    blendDstFactor = kBlendInvSrcAlpha;
    alphaTestEnable = 0;
    alphaFunc = kCompareGreater;
    alphaRef = 0.0f;
    colorMaterialEnable = 0;
    colorWriteEnable = 1;
    cullEnable = 0;
    depthTestEnable = 0;
    depthWriteEnable = 0;
    fogEnable = 0;
    fogColor = GFXColor(0x000000FFu);
    fogDensity = 0.0f;
    lightingEnable = 0;
    normalizeEnable = 0;
    polygonOffsetEnable = 0;
    stencilTestEnable = 0;
    stencilWriteEnable = 0;
    shadeMode = kShadeFlat;
    cullFace = kCullBack;
    fillMode = kFillSolid;
    depthFunc = kCompareLessEqual;
    polygonOffset = 0.0f;
    lineWidth = 1.0f;
    emissiveColor = GFXColor(0u);
    ambientColor = GFXColor(0u);
    diffuseColor = GFXColor(0x000000FFu);
    specularColor = GFXColor(0u);
    shininess = 64;
    textureFactor = GFXColor(0x000000FFu);
    lineSmoothEnable = 0;
    dirtyStates = 0xFFFFFFFFu;
    dirtyStates2 = 0xFFFFFFFFu;

    for (uint32_t s = 0; s < stageCount; ++s) {
        ResetStage(stages[s]);
        stages[s].dirtyStates = 0xFFFFFFFFu;
        // ResetStage changes the generation mode without SetStageTexGenMode, which normally keeps
        // this mask, so the stage's bit is cleared here.
        eyeLinearStages &= ~(1u << s);
    }
    dirLights.RemoveAll(false);
    pointLights.RemoveAll(false);
    sentLightCount = kLightsUnknown;
    lightModelSent = false;
}

void GFXDeviceContext::MarkAllDirty() {
    ++changes;
    dirtyStates = 0xFFFFFFFFu;
    dirtyStates2 = 0xFFFFFFFFu;
    const uint32_t units = TextureUnitCount();
    // The count is only raised, never lowered: with 1 stage covered and 4 units it becomes 4, so
    // the next apply also visits stages that the cache had not touched.
    if (stageCount < units) stageCount = units;
    for (uint32_t s = 0; s < stageCount && s < kMaxStages; ++s) stages[s].dirtyStates = 0xFFFFFFFFu;
    // What was last sent says nothing about the context that is now current, so the record of the
    // lights is dropped and they are all sent again.
    sentLightCount = kLightsUnknown;
    lightModelSent = false;
}

bool GFXDeviceContext::SetCurrent(GFXDeviceContext* context) {
    return eDeviceDriver == kOpenGL ? SetCurrent_GL(context) : false;
}

// Starts nothing in OpenGL: the answer only tells whether the driver has a back end here. EndScene
// works the same way.
bool GFXDeviceContext::BeginScene() { return eDeviceDriver == kOpenGL; }

bool GFXDeviceContext::EndScene() { return eDeviceDriver == kOpenGL; }

void GFXDeviceContext::Swap() {
    if (eDeviceDriver == kOpenGL) Swap_GL();
}

void GFXDeviceContext::Clear(bool color, bool depth, bool stencil, GFXColor clearColor) {
    if (eDeviceDriver == kOpenGL) Clear_GL(color, depth, stencil, clearColor);
}

void GFXDeviceContext::Flush(bool wait) {
    if (eDeviceDriver == kOpenGL) Flush_GL(wait);
}

void GFXDeviceContext::DrawPrimitiveRunsInQueries(uint32_t mode, uint32_t first, uint32_t runLength,
                                                  const uint32_t* queries, uint32_t count) {
    // The count moves before the driver test, so it goes up even when nothing is drawn. Swap,
    // Clear and Flush leave it alone.
    ++changes;
    if (eDeviceDriver == kOpenGL) DrawPrimitiveRunsInQueries_GL(mode, first, runLength, queries, count);
}

void GFXDeviceContext::DrawIndexedPrimitivePointer(uint32_t mode, uint32_t offset, uint32_t count,
                                                   uint32_t indexType, const void* indices, uint32_t minIndex,
                                                   uint32_t maxIndex) {
    ++changes;
    if (eDeviceDriver == kOpenGL)
        DrawIndexedPrimitivePointer_GL(mode, offset, count, indexType, indices, minIndex, maxIndex);
}

void GFXDeviceContext::DrawIndexedPrimitiveBuffer(uint32_t mode, uint32_t offset, uint32_t count,
                                                  uint32_t indexType, uint32_t indexBuffer, uint32_t minIndex,
                                                  uint32_t maxIndex) {
    ++changes;
    if (eDeviceDriver == kOpenGL)
        DrawIndexedPrimitiveBuffer_GL(mode, offset, count, indexType, indexBuffer, minIndex, maxIndex);
}

void GFXDeviceContext::SetupStreams() {
    ++changes;
    if (eDeviceDriver == kOpenGL) SetupStreams_GL();
}

// Unlike SetupStreams, closing does not move the change count; CloseShaders follows the same rule.
void GFXDeviceContext::CloseStreams() {
    if (eDeviceDriver == kOpenGL) CloseStreams_GL();
}

void GFXDeviceContext::SetupShaders() {
    ++changes;
    if (eDeviceDriver == kOpenGL) SetupShaders_GL();
}

void GFXDeviceContext::CloseShaders() {
    if (eDeviceDriver == kOpenGL) CloseShaders_GL();
}

}  // namespace EngineCore
}  // namespace Tarvex
