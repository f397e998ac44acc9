/*
 * Builds the text of an ARB vertex program from a feature key. GFXVertexProgram_Generate decodes
 * the key into KeyFields, emits the declarations, brings the vertex into object space (skinned or
 * copied) and derives position, fog, eye-space values, colour and texture coordinates from that.
 * The steps pass results on through program registers: opos, onrm, otan, epos, en and col carry
 * values forward, while r0 to r3 are scratch that a later step may overwrite, so their order
 * matters. Flags in KeyFields decide which registers are declared. The bone palette gets the
 * parameters that the other declarations leave.
 */
#include "EngineCore/LowLevel/Graphics/GFXVertexProgramGenerator.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// What a key asks for, decoded once.
struct KeyFields {
    uint32_t weights;
    uint32_t dirLights;
    uint32_t pointLights;
    bool vertexColor, perPixel, normalMap, lightMap, vertexAlpha, heightFog, secondUV, fresnel, shadowMaps;
    // Per stage: 0 passes the vertex's own coordinates on, 1 makes sphere-map, 2 object-linear and
    // 3 eye-linear coordinates.
    uint32_t texGen[4];
    bool texMatrix[4];
    uint32_t stages;  // outputs written: the texture units, at most 4
    bool eyePosition, eyeNormal, vertexLighting;

    KeyFields(uint32_t key, int32_t textureUnits) {
        using namespace GFXVertexProgramKey;
        weights = key & kWeightsMask;
        // Each weight picks a letter from kComponent, which has four, so a larger number would
        // read past it.
        if (weights > 4) weights = 4;
        dirLights = (key >> kDirLightShift) & 3u;
        pointLights = (key >> kPointLightShift) & 3u;
        vertexColor = key & kVertexColor;
        perPixel = key & kPerPixel;
        normalMap = key & kNormalMapping;
        lightMap = key & kLightMapping;
        vertexAlpha = key & kVertexAlpha;
        heightFog = key & kHeightFog;
        secondUV = key & kSecondUV;
        fresnel = key & kFresnel;
        shadowMaps = key & kShadowMaps;
        bool anyGen = false, anyEyeGen = false;
        for (uint32_t s = 0; s < 4; ++s) {
            texGen[s] = (key >> (kTexGenShift + 3 * s)) & 3u;
            texMatrix[s] = (key >> (kTexMatrixShift + 3 * s)) & 1u;
            anyGen |= texGen[s] != 0;
            anyEyeGen |= texGen[s] == 1 || texGen[s] == 3;
        }
        stages = textureUnits <= 0 ? 0u : textureUnits > 4 ? 4u : uint32_t(textureUnits);
        const bool lit = dirLights + pointLights > 0;
        // Both the declaration and the computation of epos hang on this flag; a new step that
        // reads epos must be added here, or the program names an undeclared register.
        eyePosition = shadowMaps || pointLights > 0 || normalMap || anyEyeGen;
        // Per-pixel keys hand the eye normal to the fragment stage even when
        // they carry no light count.
        eyeNormal = lit || anyGen || fresnel || (perPixel && !normalMap);
        // Being lit implies eyeNormal, and point lights imply eyePosition, so EmitVertexLighting
        // finds en and epos ready.
        vertexLighting = lit && !perPixel && !normalMap;
    }

    // Parameters declared beside the fixed 14 (three matrices, the constants,
    // the emissive colour), the palette excepted.
    int32_t ExtraParameters() const {
        // Keep this in step with EmitDeclarations: a count too low lets the palette push the
        // program past the parameter limit. One directional light lit per vertex plus height fog
        // costs 2 + 3 + 2 = 7. Sphere mapping adds nothing, as it works from cst.
        int32_t used = 0;
        if (vertexLighting) used += 2 + 3 * int32_t(dirLights) + 2 * int32_t(pointLights);
        if (normalMap) used += int32_t(dirLights + pointLights);
        for (uint32_t s = 0; s < stages; ++s) {
            if (texGen[s] == 2) used += 2;
            if (texGen[s] == 3) used += 4;
            if (texMatrix[s]) used += 4;
        }
        if (heightFog) used += 2;
        return used;
    }

    uint32_t BoneCount(int32_t maxLocalParameters) const {
        // A bone takes three matrix rows. A limit of 96 with 7 extra parameters leaves 75, so 25
        // bones; 256 with none leaves 242, and the 80 bones that would fit are cut to 64. A budget
        // below 3, negative ones included, gives 0.
        const int32_t budget = maxLocalParameters - 14 - ExtraParameters();
        if (budget <= 2) return 0;
        const int32_t n = budget / 3;
        return n > 64 ? 64u : uint32_t(n);
    }
};

const char kComponent[4] = {'x', 'y', 'z', 'w'};

// Transforms `source` by joint rows of the current address and accumulates
// into `target` scaled by weight component `w`.
void EmitSkinned(const char* target, const char* source, const char* dot, uint32_t w, GFXProgramText& t) {
    // Only r0 is used as scratch, because r3 holds the scaled joint indices until the last weight
    // is done. DP4 includes the translation in a row's w for positions; DP3 leaves it out for
    // directions.
    t.LineF("%s r0.x, pal[a0.x], %s;", dot, source);
    t.LineF("%s r0.y, pal[a0.x + 1], %s;", dot, source);
    t.LineF("%s r0.z, pal[a0.x + 2], %s;", dot, source);
    // The first weight must set the target, since a temporary starts undefined; the later ones add
    // to it.
    if (w == 0)
        t.LineF("MUL %s.xyz, r0, iWgt.%c;", target, kComponent[w]);
    else
        t.LineF("MAD %s.xyz, r0, iWgt.%c, %s;", target, kComponent[w], target);
}

// Goes through r0.w alone, so r0.xyz and the w of the register survive.
void EmitNormalize(const char* reg, GFXProgramText& t) {
    t.LineF("DP3 r0.w, %s, %s;", reg, reg);
    t.Line("RSQ r0.w, r0.w;");
    t.LineF("MUL %s.xyz, %s, r0.w;", reg, reg);
}

const char* StageSource(const KeyFields& f, uint32_t s) {
    // With a light map, stage 0 reads its coordinates and the second set moves from stage 1 to
    // stage 2. iTex2 is returned only under secondUV, the condition for its declaration.
    if (f.lightMap) {
        if (s == 0) return "iLMap";
        if (s == 2 && f.secondUV) return "iTex2";
        return "iTex";
    }
    if (s == 1 && f.secondUV) return "iTex2";
    return "iTex";
}

void EmitDeclarations(const KeyFields& f, uint32_t bones, GFXProgramText& t) {
    t.Line("!!ARBvp1.0");
    t.Line("ATTRIB iPos = vertex.position;");
    t.Line("ATTRIB iNrm = vertex.normal;");
    t.LineF("ATTRIB iTex = vertex.texcoord[%d];", f.lightMap ? 1 : 0);
    if (f.lightMap) t.Line("ATTRIB iLMap = vertex.texcoord[0];");
    if (f.secondUV) t.LineF("ATTRIB iTex2 = vertex.texcoord[%d];", f.lightMap ? 2 : 1);
    if (f.vertexColor || f.vertexAlpha) t.Line("ATTRIB iCol = vertex.color;");
    if (f.weights) {
        t.Line("ATTRIB iWgt = vertex.attrib[1];");
        t.Line("ATTRIB iIdx = vertex.attrib[5];");
    }
    if (f.normalMap) t.Line("ATTRIB iTan = vertex.attrib[6];");

    t.Line("PARAM mv[4] = { state.matrix.modelview };");
    t.Line("PARAM mvit[4] = { state.matrix.modelview.invtrans };");
    t.Line("PARAM mvp[4] = { state.matrix.mvp };");
    t.Line("PARAM cst = { 3.0, 2.0, 1.0, 0.0 };");
    if (f.heightFog) {
        t.Line("PARAM hRow = program.local[0];");
        t.Line("PARAM fogH = program.local[1];");
    }
    for (uint32_t s = 0; s < f.stages; ++s) {
        if (f.texGen[s] == 2) {
            t.LineF("PARAM oS%u = state.texgen[%u].object.s;", s, s);
            t.LineF("PARAM oT%u = state.texgen[%u].object.t;", s, s);
        } else if (f.texGen[s] == 3) {
            t.LineF("PARAM eS%u = state.texgen[%u].eye.s;", s, s);
            t.LineF("PARAM eT%u = state.texgen[%u].eye.t;", s, s);
            t.LineF("PARAM eR%u = state.texgen[%u].eye.r;", s, s);
            t.LineF("PARAM eQ%u = state.texgen[%u].eye.q;", s, s);
        }
        if (f.texMatrix[s]) t.LineF("PARAM tm%u[4] = { state.matrix.texture[%u] };", s, s);
    }
    t.Line("PARAM emis = state.material.emission;");
    if (f.vertexLighting) {
        t.Line("PARAM shin = state.material.shininess;");
        t.Line("PARAM spec = state.material.specular;");
        for (uint32_t i = 0; i < f.dirLights; ++i) {
            t.LineF("PARAM lPos%u = state.light[%u].position;", i, i);
            t.LineF("PARAM lHalf%u = state.light[%u].half;", i, i);
            t.LineF("PARAM lDif%u = state.light[%u].diffuse;", i, i);
        }
        // Directional lights take the first slots: with two of them and one point light, the point
        // light is state.light[2]. EmitVertexLighting walks the same ranges.
        for (uint32_t k = f.dirLights; k < f.dirLights + f.pointLights; ++k) {
            t.LineF("PARAM lPos%u = state.light[%u].position;", k, k);
            t.LineF("PARAM lDif%u = state.light[%u].diffuse;", k, k);
        }
    }
    // The lPos names cannot clash with those above, because normalMap turns vertexLighting off.
    if (f.normalMap)
        for (uint32_t i = 0; i < f.dirLights + f.pointLights; ++i)
            t.LineF("PARAM lPos%u = state.light[%u].position;", i, i);
    // Locals 0 and 1 stay set aside for height fog even when the key has none, so the palette
    // starts at the same place for every key. 25 bones fill locals 2 to 76.
    if (f.weights) t.LineF("PARAM pal[%u] = { program.local[2..%u] };", 3 * bones, 1 + 3 * bones);

    t.Line("TEMP r0, r1, r2, r3, opos, col;");
    if (f.eyeNormal || f.normalMap) t.Line("TEMP onrm;");
    if (f.eyeNormal) t.Line("TEMP en;");
    if (f.normalMap) t.Line("TEMP otan;");
    if (f.eyePosition) t.Line("TEMP epos;");
    if (f.vertexLighting && f.pointLights) t.Line("TEMP ve, hv;");
    if (f.weights) t.Line("ADDRESS a0;");
}

void EmitObjectSpace(const KeyFields& f, GFXProgramText& t) {
    const bool normal = f.eyeNormal || f.normalMap;
    if (!f.weights) {
        t.Line("MOV opos, iPos;");
        if (normal) t.Line("MOV onrm, iNrm;");
        if (f.normalMap) t.Line("MOV otan, iTan;");
        return;
    }
    // Turns joint numbers into row numbers: joint 5 becomes 15 and addresses rows 15 to 17.
    t.Line("MUL r3, iIdx, cst.x;");
    for (uint32_t w = 0; w < f.weights; ++w) {
        t.LineF("ARL a0.x, r3.%c;", kComponent[w]);
        EmitSkinned("opos", "iPos", "DP4", w, t);
        if (normal) EmitSkinned("onrm", "iNrm", "DP3", w, t);
        if (f.normalMap) EmitSkinned("otan", "iTan", "DP3", w, t);
    }
    // Skinning writes only xyz, and the DP4s against the matrices later need w.
    t.Line("MOV opos.w, iPos.w;");
    if (normal) t.Line("MOV onrm.w, iPos.w;");
    // Blending can change the length of a direction. Unlike en, the tangent frame is not
    // normalised again before it is output, so it happens here.
    if (f.normalMap) {
        EmitNormalize("onrm", t);
        EmitNormalize("otan", t);
    }
}

void EmitVertexLighting(const KeyFields& f, GFXProgramText& t) {
    for (uint32_t i = 0; i < f.dirLights; ++i) {
        // LIT takes the diffuse cosine in x, the specular cosine in y and the exponent in w. It
        // returns the clamped diffuse factor in y and the specular power in z, which is zero for a
        // surface facing away.
        t.LineF("DP3 r2.x, en, lPos%u;", i);
        t.LineF("DP3 r2.y, en, lHalf%u;", i);
        t.Line("MOV r2.w, shin.x;");
        t.Line("LIT r3, r2;");
        t.LineF("MAD col.xyz, r3.y, lDif%u, col;", i);
        t.Line("MAD col.xyz, r3.z, spec, col;");
    }
    if (!f.pointLights) return;
    // The eye is the origin of eye space, so normalised epos points from eye to vertex. It is the
    // same for all point lights and is computed once.
    t.Line("DP3 ve.w, epos, epos;");
    t.Line("RSQ ve.w, ve.w;");
    t.Line("MUL ve.xyz, epos, ve.w;");
    for (uint32_t k = f.dirLights; k < f.dirLights + f.pointLights; ++k) {
        t.LineF("SUB r0.xyz, lPos%u, epos;", k);
        // r0.w keeps the squared distance for the falloff; the normalising MUL below writes only
        // xyz.
        t.Line("DP3 r0.w, r0, r0;");
        t.Line("RSQ r1.w, r0.w;");
        t.Line("MUL r0.xyz, r0, r1.w;");
        // The diffuse alpha serves as an inverse range: the factor is 1 − (alpha · distance)²,
        // held at zero. With alpha 0.1, distance 5 gives 0.75 and distance 10 or more gives 0.
        t.LineF("MUL r1.x, lDif%u.w, lDif%u.w;", k, k);
        t.Line("MUL r1.x, r1.x, r0.w;");
        t.Line("SUB r1.x, cst.z, r1.x;");
        t.Line("MAX r1.x, r1.x, cst.w;");
        // Subtracting the eye-to-vertex direction adds the view direction, which gives the half
        // vector once normalised.
        t.Line("SUB hv.xyz, r0, ve;");
        t.Line("DP3 hv.w, hv, hv;");
        t.Line("RSQ hv.w, hv.w;");
        t.Line("MUL hv.xyz, hv, hv.w;");
        t.Line("DP3 r2.x, en, r0;");
        t.Line("DP3 r2.y, en, hv;");
        t.Line("MOV r2.w, shin.x;");
        t.Line("LIT r3, r2;");
        t.Line("MUL r3.yz, r3, r1.x;");
        t.LineF("MAD col.xyz, r3.y, lDif%u, col;", k);
        t.Line("MAD col.xyz, r3.z, spec, col;");
    }
}

void EmitStage(const KeyFields& f, uint32_t s, GFXProgramText& t) {
    const char* source = StageSource(f, s);
    switch (f.texGen[s]) {
        case 1:
            // Reflects the view direction u about en as r = u − 2(en·u)en, then scales r.xy by 1 /
            // (2·|r + (0,0,1)|) and adds 0.5. For u = (0,0,−1) and en = (0,0,1), r is (0,0,1) and
            // the result is (0.5, 0.5), the centre of the map.
            t.Line("DP3 r0.w, epos, epos;");
            t.Line("RSQ r0.w, r0.w;");
            t.Line("MUL r0.xyz, epos, r0.w;");
            t.Line("DP3 r1.w, en, r0;");
            t.Line("MUL r1.xyz, en, r1.w;");
            t.Line("MAD r0.xyz, r1, -cst.y, r0;");
            t.Line("MOV r1.xyz, r0;");
            t.Line("ADD r1.z, r0.z, cst.z;");
            t.Line("DP3 r1.w, r1, r1;");
            t.Line("RSQ r1.w, r1.w;");
            t.Line("RCP r2.w, cst.y;");
            t.Line("MUL r1.w, r1.w, r2.w;");
            t.Line("MAD r3.xy, r0, r1.w, r2.w;");
            // The swizzle picks 0 for z and 1 for w, so a texture matrix can still translate the
            // coordinates.
            t.Line("MOV r3.zw, cst.xxwz;");
            break;
        case 2:
            // opos is already skinned here, so the generated coordinates follow the animated
            // position.
            t.LineF("DP4 r3.x, opos, oS%u;", s);
            t.LineF("DP4 r3.y, opos, oT%u;", s);
            t.Line("MOV r3.zw, cst.xxwz;");
            break;
        case 3:
            t.LineF("DP4 r3.x, epos, eS%u;", s);
            t.LineF("DP4 r3.y, epos, eT%u;", s);
            t.LineF("DP4 r3.z, epos, eR%u;", s);
            t.LineF("DP4 r3.w, epos, eQ%u;", s);
            break;
        default:
            if (!f.texMatrix[s]) {
                t.LineF("MOV result.texcoord[%u], %s;", s, source);
                return;
            }
            t.LineF("MOV r3, %s;", source);
            break;
    }
    if (!f.texMatrix[s]) {
        t.LineF("MOV result.texcoord[%u], r3;", s);
        return;
    }
    // All four rows: projected lookups (shadow maps, projectors) divide by
    // the q the matrix makes and compare against its r.
    for (uint32_t c = 0; c < 4; ++c) t.LineF("DP4 r0.%c, tm%u[%u], r3;", kComponent[c], s, c);
    t.LineF("MOV result.texcoord[%u], r0;", s);
}

}  // namespace

// Also answers for a key without weights, where GFXVertexProgram_Generate reports 0 bones. The
// counts for a skinned key agree only when both calls get the same unit count and parameter limit.
uint32_t GFXVertexProgram_GetBoneCount(uint32_t key, int32_t textureUnits, int32_t maxLocalParameters) {
    return KeyFields(key, textureUnits).BoneCount(maxLocalParameters);
}

bool GFXVertexProgram_Generate(uint32_t key, int32_t textureUnits, int32_t maxLocalParameters, GFXProgramText& t,
                               uint32_t& boneCount) {
    const KeyFields f(key, textureUnits);
    boneCount = f.weights ? f.BoneCount(maxLocalParameters) : 0u;
    // A skinning program without a palette would address parameters it never
    // declared: the driver refuses it, so nothing is written.
    if (f.weights && boneCount == 0) return false;

    EmitDeclarations(f, boneCount, t);
    EmitObjectSpace(f, t);

    // Built in r1 because program outputs cannot be read back, and the fog step without height fog
    // needs the clip-space w.
    t.Line("DP4 r1.x, mvp[0], opos;");
    t.Line("DP4 r1.y, mvp[1], opos;");
    t.Line("DP4 r1.z, mvp[2], opos;");
    t.Line("DP4 r1.w, mvp[3], opos;");
    t.Line("MOV result.position, r1;");
    if (f.heightFog) {
        // Fog grows as the height falls below fogH.x: with fogH.x at 10, a height of 4 gives 6,
        // and 12 gives 0.
        t.Line("DP4 r0.x, hRow, opos;");
        t.Line("SUB r0.x, fogH.x, r0.x;");
        t.Line("MAX result.fogcoord.x, r0.x, cst.w;");
    } else {
        t.Line("MOV result.fogcoord.x, r1.w;");
    }
    if (f.eyePosition) {
        t.Line("DP4 epos.x, mv[0], opos;");
        t.Line("DP4 epos.y, mv[1], opos;");
        t.Line("DP4 epos.z, mv[2], opos;");
        t.Line("DP4 epos.w, mv[3], opos;");
        t.Line("MOV result.texcoord[7], epos;");
    }
    if (f.eyeNormal) {
        t.Line("DP3 en.x, mvit[0], onrm;");
        t.Line("DP3 en.y, mvit[1], onrm;");
        t.Line("DP3 en.z, mvit[2], onrm;");
        EmitNormalize("en", t);
        t.Line("MOV en.w, cst.w;");
    }

    if (f.vertexColor && f.vertexAlpha) {
        t.Line("MOV col, iCol;");
    } else {
        // Emission is the base that lighting adds to when there is no vertex colour; alpha
        // defaults to 1.
        t.Line(f.vertexColor ? "MOV col.xyz, iCol;" : "MOV col.xyz, emis;");
        t.Line(f.vertexAlpha ? "MOV col.w, iCol.w;" : "MOV col.w, cst.z;");
    }

    if (f.normalMap) {
        // The third axis is the cross product of tangent and normal, with its sign set by the
        // handedness in iTan.w, read from the input because skinning does not write otan.w.
        t.Line("XPD r0.xyz, otan, onrm;");
        t.Line("MUL r0.xyz, r0, iTan.w;");
        static const char* const kFrame[3][2] = {{"4", "otan"}, {"5", "r0"}, {"6", "onrm"}};
        for (const auto& row : kFrame)
            for (uint32_t c = 0; c < 3; ++c)
                t.LineF("DP3 result.texcoord[%s].%c, mv[%u], %s;", row[0], kComponent[c], c, row[1]);
    } else if (f.perPixel || f.fresnel) {
        t.Line("MOV result.texcoord[4], en;");
    }

    if (f.vertexLighting) EmitVertexLighting(f, t);
    t.Line("MOV result.color.primary, col;");

    // Stages write texcoords 0 to 3 at most, which keeps them clear of the frame or normal in 4 to
    // 6 and the eye position in 7.
    for (uint32_t s = 0; s < f.stages; ++s) EmitStage(f, s, t);
    t.End();
    // On this failure boneCount is already set and t has been written to, unlike the early return
    // above.
    return !t.Overflowed();
}

}  // namespace EngineCore
}  // namespace Tarvex
