// The vertex and fragment units of one draw pass: their configurations, the
// skinning (in the vertex program or on the processor), the vertex streams,
// the program choice and the fragment program's parameters.
#include <cmath>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;
using VB = GFXVertexBuffer;
// One over 255, so a full channel byte becomes 1.
constexpr float kByteToUnit = 0.003921569f;

bool HasSecondUVSet(uint8_t format) {
    switch (format) {
        case 8: case 9: case 10: case 11: case 13: case 14: return true;
        default: return false;
    }
}

bool FormatHasColor(const VB* buffer) { return buffer && VB::HasColorFormat(buffer->GetVertexFormat()); }

// A vector normalised, or the zero vector when too short to have a direction.
Vector3 Normalised(const Vector3& v) {
    // The limit applies to the squared length, so vectors of length 1e-5 or less become zero
    // instead of being divided by almost nothing.
    const float lengthSquared = v.Dot(v);
    return lengthSquared > 1e-10f ? v * (1.0f / std::sqrt(lengthSquared)) : Vector3(0.0f, 0.0f, 0.0f);
}

// A light colour lit by a diffuse colour, per channel in 0..1.
Vector4 LitColor(GFXColor light, GFXColor diffuse, float w) {
    // Both bytes are brought to 0..1 before they are multiplied: light 255 with diffuse 128 gives
    // about 0.502. The w value passes through for the caller's own use.
    return Vector4(float(light.GetRed()) * kByteToUnit * float(diffuse.GetRed()) * kByteToUnit,
                   float(light.GetGreen()) * kByteToUnit * float(diffuse.GetGreen()) * kByteToUnit,
                   float(light.GetBlue()) * kByteToUnit * float(diffuse.GetBlue()) * kByteToUnit, w);
}

// One stream from a buffer: its device object when it has one, else its system copy.
void Stream(C& context, uint32_t stream, const VB& buffer, uint32_t sourceOffset, VB::Component component) {
    // A negative offset means that the vertex format lacks the component. The stream then stays as
    // it is, which is why SetupVPU_Streams clears all streams first.
    const int8_t offset = buffer.GetOffset(component);
    if (offset < 0) return;
    if (buffer.GetDeviceHandle())
        context.SetStreamBuffer(stream, buffer.GetDeviceHandle(), buffer.GetStride(), sourceOffset + uint32_t(offset));
    else
        context.SetStreamPointer(stream, buffer.GetSystemData(), buffer.GetStride(), sourceOffset + uint32_t(offset));
}

}  // namespace

// ---- Configurations ----

bool GFXDevice::SetupVPUConfig() {
    // The configuration built here becomes the key of the vertex program in SetupVPU2_PFP. It must
    // be ready before SetupFPUConfig, which reads lightMapping from it, and it also decides where
    // skinning takes place.
    const MaterialState& m = oMaterial;
    VPUConfig& v = oVPUConfig;
    const uint32_t dirCount = inputs.passDirLights.GetCount(), pointCount = inputs.passPointLights.GetCount();
    const bool lit = dirCount + pointCount > 0;
    const bool preLit = m.present && m.Has(MaterialState::kPreLightingReceiver);
    const bool preLitType2 = m.present && m.Has(MaterialState::kPreLightingType2);
    v.dirLights = uint8_t(dirCount);
    v.pointLights = uint8_t(pointCount);
    // Pre-lighting comes from vertex colours without kPreLightingType2 and from the lightmap with
    // it, so this flag and lightMapping exclude each other. Both are off in an additional light
    // pass.
    v.vertexColorLighting = preLit && !preLitType2 && !inputs.additionalLightPass && FormatHasColor(inputs.colorSource);
    v.vertexAlpha = m.present && m.effectType == 3 && FormatHasColor(inputs.colorSource);
    v.perPixelLighting = lit && inputs.useFragmentPrograms && m.present &&
                         m.Has(MaterialState::kPerPixelDynLighting) && inputs.perPixelLightingAllowed;
    // Building on perPixelLighting means that normal mapping drops out together with it; tangents
    // and a normal map are needed as well.
    v.normalMapping = v.perPixelLighting && inputs.tangentSource && m.normalMap;
    v.lightMapping = preLit && preLitType2 && !inputs.additionalLightPass && inputs.lightMap &&
                     inputs.lightMapSource && caps.maxTextureUnits > 1;
    v.heightFog = inputs.fogEnabled && inputs.heightFog && inputs.fogDensity > 0.0f;
    v.secondUV = inputs.vertexSource && HasSecondUVSet(inputs.vertexSource->GetVertexFormat());
    v.fresnel = m.present && (m.Has(MaterialState::kFresnelOpacity) || m.fresnel.GetAlpha() != 0);
    v.shadowMaps = bInShadowPass;

    // Skinning in the program needs three parameters a joint and 32 for the rest.
    v.weights = 0;
    bSkinnedDraw = inputs.vertexSource && VB::IsSkinnedFormat(inputs.vertexSource->GetVertexFormat());
    bSkinningInVertexProgram = false;
    if (bSkinnedDraw) {
        const uint32_t joints = inputs.skinningMatrices.GetCount();
        // With a limit of 128 parameters, 31 joints need 3 * 31 + 32 = 125 and fit, while 32
        // joints need 128 and fail the strict comparison. Testing for 64 joints first also keeps
        // the product from overflowing.
        bSkinningInVertexProgram = inputs.useVertexPrograms && joints <= 64 &&
                                   3u * joints + 32u < uint32_t(caps.vpMaxLocalParameters);
        // Weights stay 0 when the processor does the skinning, so the chosen vertex program does
        // not skin the vertices a second time.
        if (bSkinningInVertexProgram) v.weights = inputs.vertexSource->GetSkinningMaxWeights();
    }
    return true;
}

// Needs the vertex unit set up first: it reads oVPUConfig.lightMapping and bPerVertexColors, the
// latter written by SetupVPU_Streams. Requests that the material, the inputs or the texture units
// cannot meet are reduced here, so SetupFPU_PFP can follow the result without checking again.
bool GFXDevice::SetupFPUConfig() {
    const MaterialState& m = oMaterial;
    FPUConfig& f = oFPUConfig;
    const GFXColor diffuse = MaterialState::Overridden(m.diffuse, inputs.diffuseOverride);
    const GFXColor specular = MaterialState::Overridden(m.specular, inputs.specularOverride);
    const uint32_t dirCount = inputs.passDirLights.GetCount(), pointCount = inputs.passPointLights.GetCount();
    const bool lit = dirCount + pointCount > 0;
    // Lights on a material whose diffuse and specular are both black would add nothing, so the
    // per-pixel path is left out for it.
    const bool perPixel = lit && (!MaterialState::IsBlack(diffuse) || !MaterialState::IsBlack(specular)) &&
                          m.present && m.Has(MaterialState::kPerPixelDynLighting) && inputs.perPixelLightingAllowed;
    const bool hasBase = HasMap(0);
    bool hasEffect = HasMap(1) && caps.maxTextureUnits > 1;
    if (!inputs.useFragmentPrograms && hasBase && m.BaseAlphaMode() == 2) hasEffect = false;

    uint8_t type = m.present ? m.effectType : 1;
    // Type 1 draws the base map alone and is the fallback when an effect type lacks its effect
    // map. Type 3 also needs vertex colours, and type 7 is not used in an additional light pass.
    switch (type) {
        case 2: case 4: case 5: case 6:
            if (!hasEffect) type = 1;
            break;
        case 3:
            if (!hasEffect || !bPerVertexColors) type = 1;
            break;
        case 7:
            if (!hasEffect || inputs.additionalLightPass) type = 1;
            break;
        default:
            break;
    }
    float effectIntensity = 1.0f;
    if (hasEffect) {
        effectIntensity = m.effectParameters[0];
        const float w = inputs.effectIntensityOverride.y;
        // The override is a blend, with y as its weight and x as its target: a parameter of 0.8
        // with weight 0.25 and target 0.4 gives 0.8 * 0.75 + 0.25 * 0.4 = 0.7.
        if (w > 0.0f) effectIntensity = effectIntensity * (1.0f - w) + w * inputs.effectIntensityOverride.x;
    }
    const bool units3 = caps.maxTextureUnits > 2;
    f.dirLights = perPixel ? uint8_t(dirCount) : 0;
    f.pointLights = perPixel ? uint8_t(pointCount) : 0;
    // Without a base map the type is 0, and SetupFPU_PFP then binds neither the base nor the
    // effect map.
    f.combineType = hasBase ? type : 0;
    f.vertexColor = 1;
    f.fog = inputs.fogEnabled && inputs.fogDensity > 0.0f;
    f.specularMap = m.specularMap && units3 && perPixel && !MaterialState::IsBlack(specular);
    f.normalMap = m.normalMap && units3 && perPixel && inputs.tangentSource;
    // The normal map is read only behind f.normalMap, which is false for a null pointer.
    f.normalMapAlpha = f.normalMap && GFXTexture::HasAlpha(m.normalMap->GetFormat());
    f.lightMap = oVPUConfig.lightMapping && inputs.lightMap && inputs.lightMapSource && caps.maxTextureUnits > 1 &&
                 !inputs.additionalLightPass;
    f.reserved20 = 0;
    f.sharpLighting = perPixel && m.Has(MaterialState::kSharpDynLighting);
    f.specularLighting = lit && !MaterialState::IsBlack(specular);
    f.normalMapBaseUV = f.normalMap && m.Has(MaterialState::kNormalMapBaseUVs);
    f.specularMapBaseUV = f.specularMap && m.Has(MaterialState::kSpecularMapBaseUVs);
    f.baseAlphaMasksEffect = hasBase && m.present && m.BaseAlphaMode() == 2;
    f.fresnelOpacity = m.present && m.Has(MaterialState::kFresnelOpacity);
    f.fresnelColor = m.present && m.fresnel.GetAlpha() != 0;
    f.fresnelInverse = m.present && m.Has(MaterialState::kFresnelInverse);
    f.reserved27 = 0;
    f.effectFactor = effectIntensity;
    // From 0.999 up the factor counts as full and the flag stays clear. The flag is part of the
    // configuration from which the program key is made.
    f.effectFactorActive = effectIntensity < 0.999f;
    fNormalMapIntensity = 1.0f;
    const float nw = inputs.normalMapIntensityOverride.y;
    // Blends from full intensity towards the override: weight 0.5 and target 0.2 give 0.5 + 0.5 *
    // 0.2 = 0.6.
    if (f.normalMap && nw > 0.0f) fNormalMapIntensity = (1.0f - nw) + nw * inputs.normalMapIntensityOverride.x;
    f.normalMapFactorActive = fNormalMapIntensity < 0.999f;
    return true;
}

// ---- Vertex unit ----

bool GFXDevice::SetupVPU() {
    // The configuration comes first because both branches depend on the bSkinnedDraw and
    // bSkinningInVertexProgram values it sets.
    SetupVPUConfig();
    return inputs.useVertexPrograms ? SetupVPU_PFP() : SetupVPU_FFP();
}

bool GFXDevice::SetupVPU_FFP() {
    // Skinning has to run before the streams are set, since SetupVPU_Streams takes its source from
    // the buffer range that holds the skinned vertices.
    if (bSkinnedDraw && !SetupVPU_SkinningC()) {
        CanUseDynamicBuffer(kBufferSkinning);  // warns once: the draw is skipped
        return false;
    }
    return SetupVPU_Streams();
}

bool GFXDevice::SetupVPU_PFP() {
    C* context = C::GetCurrent();
    // Parameters 0 and 1 belong to height fog and the joints start at 2, so the two sets do not
    // overlap.
    if (context && oVPUConfig.heightFog) {
        const Matrix44& model = inputs.modelMatrix;
        // The model matrix's second column gives a vertex's world height.
        context->SetVertexParam(0, Vector4(model.m[0][1], model.m[1][1], model.m[2][1], model.m[3][1]));
        context->SetVertexParam(1, Vector4(inputs.fogHeight, 0.0f, 0.0f, 0.0f));
    }
    if (bSkinnedDraw) {
        if (bSkinningInVertexProgram)
            SetupVPU_SkinningVP();
        else if (!SetupVPU_SkinningC()) {
            CanUseDynamicBuffer(kBufferSkinning);  // warns once: the draw is skipped
            return false;
        }
    }
    return SetupVPU_Streams();
}

// Each joint takes three parameters, the first three columns of its matrix, which give x, y and z
// as dot products; the fourth column is not sent. Joint j occupies 2 + 3j to 4 + 3j, so joint 5
// uses 17 to 19.
bool GFXDevice::SetupVPU_SkinningVP() {
    C* context = C::GetCurrent();
    if (!context) return true;
    const uint32_t count = inputs.skinningMatrices.GetCount();
    // The bound tests the joint's last parameter, so a joint that would fit only in part is not
    // sent.
    for (uint32_t j = 0; j < count && 4 + 3 * j < C::kVertexParamCount; ++j) {
        const Matrix44* m = inputs.skinningMatrices[j];
        // A null entry is skipped without shifting the others, which keeps the vertices' joint
        // indices valid.
        if (!m) continue;
        for (int c = 0; c < 3; ++c)
            context->SetVertexParam(2 + 3 * j + c, Vector4(m->m[0][c], m->m[1][c], m->m[2][c], m->m[3][c]));
    }
    bSkinningInVertexProgram = true;
    return true;
}

// Describes where each vertex component is read from, and settles bPerVertexColors for
// SetupFPUConfig. Components come from up to four sources: the vertex source or its skinned copy,
// the tangent source, the lightmap coordinates and the colours.
bool GFXDevice::SetupVPU_Streams() {
    C* context = C::GetCurrent();
    if (!context) return true;
    context->ClearStreams();
    VB* vertexSource = inputs.vertexSource;
    if (!vertexSource) {
        context->SetColorMaterialEnable(false);
        return true;
    }
    if (caps.fixedPointVertices && !vertexSource->UsesFixedPoint()) vertexSource->SetUseFixedPointValues(true);

    const bool skinnedOnProcessor = bSkinnedDraw && !bSkinningInVertexProgram;
    const VB* source = vertexSource;
    uint32_t sourceOffset = 0;
    if (skinnedOnProcessor) {
        const DynamicBufferRange& ring = aDynamicBuffers[kBufferSkinning];
        if (!ring.buffer) return false;
        source = ring.buffer;
        // The skinned vertices start at ring.first inside a shared buffer. With a stride of 32 and
        // first = 100, each component is read from 3200 bytes further on.
        sourceOffset = uint32_t(source->GetStride()) * ring.first;
    }
    Stream(*context, C::kStreamPosition, *source, sourceOffset, VB::kPosition);
    Stream(*context, C::kStreamNormal, *source, sourceOffset, VB::kNormal);
    Stream(*context, C::kStreamTexCoord0, *source, sourceOffset, VB::kTexCoord0);
    // The skinning buffer carries only the first coordinate set.
    const uint8_t format = source->GetVertexFormat();
    // On Direct3D the second coordinate set is bound for formats 11 and 14 alone; on other drivers
    // the offset test in Stream decides.
    if (!skinnedOnProcessor && (driver != kDriverDirect3D || format == 11 || format == 14))
        Stream(*context, C::kStreamTexCoord1, *source, sourceOffset, VB::kTexCoord1);
    if (bSkinningInVertexProgram) {
        Stream(*context, C::kStreamWeights, *source, sourceOffset, VB::kWeights);
        Stream(*context, C::kStreamIndices, *source, sourceOffset, VB::kJointIndices);
    }
    if (inputs.useFragmentPrograms && inputs.tangentSource)
        Stream(*context, C::kStreamTangent, *inputs.tangentSource, 0, VB::kTangent);

    const MaterialState& m = oMaterial;
    const bool preLit = m.present && m.Has(MaterialState::kPreLightingReceiver);
    // Apart from the texture unit count, these are the conditions behind oVPUConfig.lightMapping,
    // so a draw with that flag also gets its lightmap coordinates.
    if (preLit && m.Has(MaterialState::kPreLightingType2) && !inputs.additionalLightPass && inputs.lightMapSource &&
        inputs.lightMap) {
        VB* coordinates = inputs.lightMapSource;
        if (caps.fixedPointVertices && !coordinates->UsesFixedPoint()) coordinates->SetUseFixedPointValues(true);
        // Sets 0 and 1 are taken as they are; any other value reads the third set.
        const uint8_t set = coordinates->GetLightmapTexCoordSet();
        Stream(*context, C::kStreamLightMap, *coordinates, 0,
               set == 0 ? VB::kTexCoord0 : set == 1 ? VB::kTexCoord1 : VB::kTexCoord2);
    }

    const uint8_t effectType = m.present ? m.effectType : 1;
    // With vertex programs any colour source counts. Fixed-function drawing leaves the colours out
    // in an additional light pass, and for effect type 3 it uses them only on a pre-lit material.
    bPerVertexColors = FormatHasColor(inputs.colorSource) &&
                       (inputs.useVertexPrograms || (!inputs.additionalLightPass && (effectType != 3 || preLit)));
    if (bPerVertexColors) Stream(*context, C::kStreamColor, *inputs.colorSource, 0, VB::kColor);
    context->SetColorMaterialEnable(bPerVertexColors);
    return true;
}

// Kept apart from SetupVPU because the program depends on the stage codes that are written while
// the textures are set up. Fixed-function drawing has no program to choose.
bool GFXDevice::SetupVPU2() { return inputs.useVertexPrograms ? SetupVPU2_PFP() : true; }

bool GFXDevice::SetupVPU2_PFP() {
    C* context = C::GetCurrent();
    if (!context) return false;
    // The generation modes and matrix flags of the first four stages enter the key, so this must
    // run after the texture stages are set.
    for (uint32_t s = 0; s < 4; ++s) {
        oVPUConfig.texGen[s] = aStageTexGenModes[s];
        oVPUConfig.texMatrix[s] = aStageTexMatrixFlags[s];
    }
    // A missing program is built on first use and then looked up again; the second lookup, not the
    // return value of the creation, shows whether it worked.
    const uint32_t key = GetVertexProgramID(oVPUConfig);
    const VertexProgram* program = FindVertexProgram(key);
    if (!program) {
        CreateVertexProgram(key);
        program = FindVertexProgram(key);
    }
    if (!program) {
        // Clearing the handle keeps an earlier draw's vertex program from being used for this one.
        context->vertexProgram = 0;
        return false;
    }
    context->vertexProgram = program->handle;
    if (caps.linkedPrograms) {
        // No back end links programs; a driver reporting it draws nothing.
        const uint64_t linked = GetLinkedProgramID(key, GetFragmentProgramID(oFPUConfig));
        if (!CreateLinkedProgram(linked)) {
            context->linkedProgram = 0;
            return false;
        }
    }
    return true;
}

// ---- Fragment unit ----

bool GFXDevice::SetupFPU() {
    SetupFPUConfig();
    if (inputs.useFragmentPrograms) return SetupFPU_PFP();
    return SetupFPU_FFP(oFPUConfig.combineType, oFPUConfig.lightMap, oMaterial.effectParameters[0]);
}

// Stages are handed out in a fixed order: lightmap, base and effect, normal, specular. With a
// lightmap, type 2 and a normal map, that gives lightmap 0, base 1, effect 2 and normal 3. The
// program key is made from the same configuration, so a change to this order must match the
// generated programs.
bool GFXDevice::SetupFPU_PFP() {
    C* context = C::GetCurrent();
    if (!context) return false;
    const FPUConfig& f = oFPUConfig;
    // The next free stage. It advances even when a set-up method returns false, so the layout
    // follows from the configuration alone.
    uint32_t s = 0;
    if (f.lightMap) SetupLightMapTexture(s++);
    switch (f.combineType) {
        case 1:
            SetupBaseTexture(s++);
            break;
        case 2: case 3: case 4: case 6: case 7:
            SetupBaseTexture(s);
            SetupEffectTexture(s + 1);
            s += 2;
            break;
        case 5:
            // Type 5 swaps the two maps: the effect map takes the lower stage.
            SetupEffectTexture(s);
            SetupBaseTexture(s + 1);
            s += 2;
            break;
        default:
            break;
    }
    if (f.normalMap) SetupNormalTexture(s++);
    if (f.specularMap) SetupSpecularTexture(s++);

    const uint32_t key = GetFragmentProgramID(f);
    const FragmentProgram* program = FindFragmentProgram(key);
    if (!program) {
        CreateFragmentProgram(key);
        program = FindFragmentProgram(key);
    }
    if (!program) return false;
    context->fragmentProgram = program->handle;

    const float scaled = fFinalOpacity * 255.0f;
    // The opacity is reduced to a whole byte: 0.5 gives 127 and then about 0.498. The range test
    // comes first because converting a float that does not fit into int32_t is undefined; such
    // values, and NaN, become 0.
    const int32_t opacity = scaled > -2147483648.0f && scaled < 2147483648.0f ? int32_t(scaled) & 0xFF : 0;
    context->SetFragmentParam(0, Vector4(0.0f, 0.0f, 0.0f, float(opacity) / 255.0f));
    context->SetFragmentParam(1, Vector4(f.effectFactor, -f.effectFactor, 1.0f, fNormalMapIntensity));
    const GFXColor sp = context->specularColor;
    // A shininess of 255 becomes an exponent of 128. The minimum of 1 used below keeps the
    // exponent away from 0, where the highlight would be the same in each direction.
    const float power = float(oMaterial.shininess) * 0.5019608f;
    context->SetFragmentParam(2, Vector4(float(sp.GetRed()) / 255.0f, float(sp.GetGreen()) / 255.0f,
                                         float(sp.GetBlue()) / 255.0f, power > 1.0f ? power : 1.0f));
    const GFXColor fr = oMaterial.fresnel;
    context->SetFragmentParam(3, Vector4(float(fr.GetRed()) / 255.0f, float(fr.GetGreen()) / 255.0f,
                                         float(fr.GetBlue()) / 255.0f, float(fr.GetAlpha()) / 255.0f));
    // Per-pixel lights in eye space.
    const Matrix44& view = inputs.viewMatrix;
    const GFXColor diffuse = context->diffuseColor;
    const uint32_t dirCount = f.dirLights;
    // f.dirLights is 0 when lighting is not per pixel, so the loop then sends nothing; the list's
    // own count guards the index.
    for (uint32_t i = 0; i < dirCount && i < inputs.passDirLights.GetCount(); ++i) {
        const GFXLight& light = *inputs.passDirLights[i];
        // Negated so that it points towards the light, and transformed without translation because
        // it is a direction.
        const Vector3 l = Normalised(-view.TransformVector33(light.vector));
        // The half vector takes the viewer as lying along +z for every pixel, so it can be
        // computed once per light. A light shining from straight behind, l = (0, 0, -1), sums to
        // zero and gives the zero vector.
        const Vector3 h = Normalised(l + Vector3(0.0f, 0.0f, 1.0f));
        context->SetFragmentParam(4 + 3 * i, Vector4(l, 0.0f));
        context->SetFragmentParam(5 + 3 * i, Vector4(h, 0.0f));
        context->SetFragmentParam(6 + 3 * i, LitColor(light.color, diffuse, 0.0f));
    }
    for (uint32_t j = 0; j < f.pointLights && j < inputs.passPointLights.GetCount(); ++j) {
        const GFXLight& light = *inputs.passPointLights[j];
        // Point lights follow the directional ones, three parameters for each of those and two for
        // each point light. With two directional lights, the second point light uses 4 + 6 + 2 =
        // 12 and 13.
        const uint32_t at = 4 + 3 * dirCount + 2 * j;
        // Unlike a direction, the position needs the full transform with its translation.
        context->SetFragmentParam(at, Vector4(view.TransformVector34(light.vector), light.inverseRange));
        context->SetFragmentParam(at + 1, LitColor(light.color, diffuse, light.inverseRange));
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
