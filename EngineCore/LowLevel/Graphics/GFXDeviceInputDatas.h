// GFXDeviceInputDatas: the per-draw inputs of the graphics device.
//
// The renderer (and the device's own draw families) fill this record before a
// draw; the per-draw set-up reads it. The pointers marked "counted" are held
// with one reference each and change only through the device's setters, which
// keep the count right; the others are borrowed for the frame.
//
// A plain record owned by the device; main thread only.
#pragma once

#include <cfloat>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureMappingModifier.h"

namespace Tarvex {
namespace EngineCore {

class GFXIndexBuffer;
class GFXPBuffer;
class GFXRenderTarget;
class GFXTexture;
class GFXVertexBuffer;
class Resource;
struct GFXLight;

// One texture projector of the current object, as the renderer adds it.
struct GFXDeviceProjector {
    Matrix44 placement;
    Matrix44 projection;
    float clipMin = 0.0f;
    float clipMax = 0.0f;
    GFXColor color;
    uint8_t blendMode = 0;
    uint8_t mapKind = 0;        // GFXMaterial::TextureMapType
    Resource* map = nullptr;    // borrowed
};

struct GFXDeviceInputDatas {
    // Primitive types of the draw operations.
    enum PrimitiveType : uint32_t {
        kTriangleList = 0, kTriangleStrip = 1, kTriangleFan = 2, kLineList = 3, kLineStrip = 4, kQuadList = 5,
    };
    static constexpr uint32_t kShadowSlotCount = 4;

    Vector2 tileOffset{0.0f, 0.0f};
    Vector2 tileScale{1.0f, 1.0f};
    Matrix44 projMatrix;
    Matrix44 viewMatrix;
    Matrix44 modelMatrix;
    Matrix44 inverseModelMatrix = Zero();
    Matrix44 shadowMatrices[kShadowSlotCount];
    Matrix44 softShadowMatrix = Zero();
    // The joint matrices of the draw, in joint order (borrowed).
    Array<const Matrix44*> skinningMatrices;

    // Derived by SetViewMatrix.
    Vector3 viewPosition{0.0f, 0.0f, 0.0f};
    Quaternion viewRotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 viewScale{1.0f, 1.0f, 1.0f};
    Vector3 viewShear{0.0f, 0.0f, 0.0f};
    Vector3 viewAxisX{1.0f, 0.0f, 0.0f};
    Vector3 viewAxisY{0.0f, 1.0f, 0.0f};
    Vector3 viewAxisZ{0.0f, 0.0f, 1.0f};

    // Sources (counted).
    GFXVertexBuffer* vertexSource = nullptr;
    GFXVertexBuffer* colorSource = nullptr;
    GFXVertexBuffer* tangentSource = nullptr;
    GFXIndexBuffer* indexSource = nullptr;
    GFXVertexBuffer* lightMapSource = nullptr;  // the lightmap texture coordinates
    GFXTexture* lightMap = nullptr;
    GFXTextureMappingModifier lightMapModifier;

    // Material overrides. A colour's alpha byte is its weight 0..255.
    GFXColor emissiveOverride{0x000000FFu};
    GFXColor ambientOverride{0x000000FFu};
    GFXColor diffuseOverride{0x000000FFu};
    GFXColor specularOverride{0x000000FFu};
    uint8_t baseMapOverrideKind = 0;    // GFXMaterial::TextureMapType
    uint8_t effectMapOverrideKind = 0;
    Resource* baseMapOverride = nullptr;    // counted
    Resource* effectMapOverride = nullptr;  // counted
    // (value, weight) pairs.
    Vector2 effectIntensityOverride{0.0f, 0.0f};
    Vector2 opacityOverride{0.0f, 0.0f};
    Vector2 opacityThresholdOverride{0.0f, 0.0f};
    Vector2 normalMapIntensityOverride{0.0f, 0.0f};
    // Additional UV values of map 0 (base) and map 1 (effect); the rotation is
    // (centre U, centre V, angle in radians).
    Vector2 uvOffset[2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    Vector2 uvScale[2] = {{1.0f, 1.0f}, {1.0f, 1.0f}};
    Vector3 uvRotation[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    bool uvOffsetSet[2] = {false, false};
    bool uvScaleSet[2] = {false, false};
    bool uvRotationSet[2] = {false, false};

    GFXColor ambientColor{0x000000FFu};
    GFXColor shadowAmbientColor{0x888888FFu};
    GFXColor clearColor{0x000000FFu};

    bool fogEnabled = false;
    GFXColor fogColor;
    float fogDensity = 0.0f;
    float fogStart = 0.0f;
    float fogEnd = 1.0f;
    float fogHeight = 0.0f;
    bool heightFog = false;

    // Borrowed lights: the frame's lists (AddLight) and the current pass's.
    Array<const GFXLight*> dirLights;
    Array<const GFXLight*> pointLights;
    Array<const GFXLight*> passDirLights;
    Array<const GFXLight*> passPointLights;
    Array<GFXDeviceProjector> projectors;

    uint32_t primitiveType = kTriangleList;
    float opacityMultiplier = 1.0f;
    float depthOffset = 0.0f;
    float lineWidth = 1.0f;
    uint32_t anisotropyLevel = 1;
    bool wireframe = false;
    bool reverseCulling = false;
    bool additionalLightPass = false;

    bool colorWrite = false;
    bool depthTest = false;
    bool depthWrite = false;
    bool stencilTest = false;
    bool stencilWrite = false;

    int16_t viewportRotation = 0;  // degrees: 0, 90, 180 or -90

    bool multisampledWindow = false;
    bool useVertexPrograms = false;
    bool useFragmentPrograms = false;
    bool flipY = false;
    bool perPixelLightingAllowed = false;

    float aspectRatio = 1.0f;  // viewport height over width

    GFXRenderTarget* renderTarget = nullptr;  // counted

    // Shadow slots (counted references).
    GFXTexture* shadowColorTextures[kShadowSlotCount] = {};
    GFXTexture* shadowDepthTextures[kShadowSlotCount] = {};
    GFXPBuffer* shadowPBuffers[kShadowSlotCount] = {};
    bool shadowPBufferBound[kShadowSlotCount] = {};
    float shadowSplitDistances[kShadowSlotCount] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    float shadowClipDistance = FLT_MAX;
    float shadowFadeDistance = FLT_MAX;
    float shadowPCFScale = 0.5f;
    uint8_t shadowPCFSamples = 8;

    static Matrix44 Zero() {
        Matrix44 z;
        for (auto& row : z.m)
            for (float& v : row) v = 0.0f;
        return z;
    }
};

}  // namespace EngineCore
}  // namespace Tarvex
