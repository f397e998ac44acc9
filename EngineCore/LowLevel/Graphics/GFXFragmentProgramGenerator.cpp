/*
 * Builds the program as text lines, each chosen by key bits, in the order a fragment is shaded:
 * textures, surface normal, lights, fresnel colour, output. The sections share registers by name:
 * out0 carries the colour and base alpha from the map section to the output, tmp2 sums the light,
 * and tmp0 is scratch that a section may overwrite. The counter n hands out texture units in the
 * same order, so moving or skipping a texture section renumbers those after it. Declarations are
 * emitted among the instructions, but a name must be declared once and before its use.
 */
#include "EngineCore/LowLevel/Graphics/GFXFragmentProgramGenerator.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Merges the effect texel in tmp0 into the base texel in out0. Each type fades towards its own
// neutral value as the mask (base alpha) or the intensity (cst1.x) falls to 0: white for the
// multiply of type 2, the base colour for type 3, alpha 0 for the blend of type 4, and nothing
// added for type 6. Only rgb of out0 is replaced by the merge, because its alpha is still needed
// later.
void EmitCombination(uint32_t type, bool masks, bool intensity, GFXProgramText& t) {
    switch (type) {
        case 2:
            if (masks) t.Line("LRP tmp0, out0.wwww, tmp0, cst0.wwww;");
            if (intensity) t.Line("LRP tmp0, cst1.xxxx, tmp0, cst0.wwww;");
            t.Line("MUL  out0.rgb, out0, tmp0;");
            break;
        case 3:
            if (masks) t.Line("LRP tmp0, out0.wwww, tmp0, out0;");
            if (intensity) t.Line("LRP tmp0, cst1.xxxx, tmp0, out0;");
            t.Line("LRP  out0.rgb, diffuse.a, out0, tmp0;");
            break;
        case 4:
            if (masks) t.Line("MUL tmp0.a, out0.wwww, tmp0;");
            if (intensity) t.Line("MUL tmp0.a, cst1.xxxx, tmp0;");
            t.Line("LRP  out0.rgb, tmp0.a, tmp0, out0;");
            break;
        case 6:
            if (masks) {
                // Scaling the mask in place loses the base alpha, which the output can afford
                // because masked programs take their alpha from ambient alone.
                if (intensity) t.Line("MUL out0.a, out0.w, cst1.x;");
                t.Line("MAD out0.rgb, out0.wwww, tmp0, out0;");
            } else if (intensity) {
                t.Line("MAD out0.rgb, tmp0, cst1.xxxx, out0;");
            } else {
                t.Line("ADD out0.rgb, tmp0, out0;");
            }
            break;
        default:
            break;
    }
}

// The accumulation lines of one light.
void EmitAccumulation(bool specular, bool specularMap, GFXProgramText& t) {
    // Expects the light's diffuse colour in tmp1 and its specular factor in tmp0.z. With a
    // specular map the diffuse part must be added first, since tmp1 is then reused for the tinted
    // highlight.
    if (specular && specularMap) {
        t.Line("ADD_SAT tmp2.rgb, tmp1, tmp2;");
        t.Line("MUL     tmp1.rgb, specularmap, specular;");
        t.Line("MAD_SAT tmp2.rgb, tmp0.z, tmp1, tmp2;");
    } else if (specular) {
        t.Line("MAD_SAT tmp0.rgb, tmp0.z, specular, tmp1;");
        t.Line("ADD_SAT tmp2.rgb, tmp0, tmp2;");
    } else {
        t.Line("ADD_SAT tmp2.rgb, tmp1, tmp2;");
    }
}

// Turns the factors into steps at cst0.z: 0.3 becomes 1 and 0.005 becomes 0. It has to run before
// the light colour is multiplied in, so that only the factor is hardened and not the colour.
void EmitSharp(bool sharp, bool specular, GFXProgramText& t) {
    if (!sharp) return;
    t.Line("SGE tmp0.y, tmp0.y, cst0.z;");
    if (specular) t.Line("SGE tmp0.z, tmp0.z, cst0.z;");
}

}  // namespace

// The caller must fill the program's local parameters to match: 0 ambient, 1 the intensities or
// the type 5 offset scale, 2 specular with its exponent in w, 3 fresnel colour with its strength
// in w, and lights from 4 on.
bool GFXFragmentProgram_Generate(uint32_t key, GFXProgramText& t) {
    using namespace GFXFragmentProgramKey;
    const uint32_t type = key & kEffectTypeMask;
    const bool fog = key & kFog;
    const uint32_t D = (key >> kDirLightShift) & 3u;
    const uint32_t P = (key >> kPointLightShift) & 3u;
    const bool lit = D + P > 0;
    const bool specularMap = key & kSpecularMapping;
    const bool normalMapping = key & kNormalMapping;
    const bool sharp = key & kSharpLighting;
    const bool specular = key & kSpecularLighting;
    const bool normalBaseUVs = key & kNormalMapBaseUVs;
    const bool specularBaseUVs = key & kSpecularMapBaseUVs;
    const bool lightMap = key & kLightMapping;
    const bool normalAlpha = key & kNormalMapAlpha;
    const bool masks = key & kBaseAlphaMasksEffect;
    const bool fresnelOpacity = key & kFresnelOpacity;
    const bool fresnelInverse = key & kFresnelInverse;
    const bool F = key & (kFresnelOpacity | kFresnelColor | kFresnelInverse);
    const bool intensity = key & kEffectIntensityActive;
    const bool normalIntensity = key & kNormalMapIntensityActive;

    // Section 1: header.
    t.Line("!!ARBfp1.0");
    t.Line("OPTION ARB_precision_hint_fastest;");
    // The option makes the GL apply exponential fog to the finished colour, so no later section
    // computes fog.
    if (fog) t.Line("OPTION ARB_fog_exp;");
    // Later lines pick constants by component: x is 2, y is 0.5, z is 0.01 and w is 1. There is no
    // zero, so z stands in where a nearly zero value will do.
    t.Line("PARAM  cst0    = { 2.0, 0.5, 0.01, 1.0 };");
    t.Line("PARAM  cst1    = program.local[1];");
    t.Line("PARAM  ambient = program.local[0];");
    t.Line("TEMP   out0;");
    t.Line("TEMP   tmp0;");
    t.Line("TEMP   baseUV;");
    t.Line("ATTRIB diffuse = fragment.color.primary;");

    // Section 2: lighting inputs and the normalised tangent frame.
    if (lit) {
        if (P > 0) t.Line("ATTRIB eyePos = fragment.texcoord[7];");
        t.Line("TEMP   half;");
        if (normalMapping) {
            t.Line("TEMP   vNormal;");
            t.Line("TEMP   vBitangent;");
            t.Line("TEMP   vTangent;");
            t.Line("ATTRIB inNormal    = fragment.texcoord[4];");
            t.Line("ATTRIB inBitangent = fragment.texcoord[5];");
            t.Line("ATTRIB inTangent   = fragment.texcoord[6];");
            // Interpolation shortens the vectors, so each is rescaled by 1 / sqrt(v·v). The w
            // component is free to hold that factor because the later DP3s read only xyz.
            t.Line("DP3 vNormal.w,    inNormal,        inNormal;");
            t.Line("RSQ vNormal.w,    vNormal.w;");
            t.Line("MUL vNormal,      inNormal,        vNormal.w;");
            t.Line("DP3 vBitangent.w, inBitangent,     inBitangent;");
            t.Line("RSQ vBitangent.w, vBitangent.w;");
            t.Line("MUL vBitangent,   inBitangent,     vBitangent.w;");
            t.Line("DP3 vTangent.w,   inTangent,       inTangent;");
            t.Line("RSQ vTangent.w,   vTangent.w;");
            t.Line("MUL vTangent,     inTangent,       vTangent.w;");
        }
    }

    // Section 3: lightmap; it pushes every other unit up by one.
    if (lightMap) {
        t.Line("TEMP lightmap;");
        t.LineF("TEX  lightmap, fragment.texcoord[%d], texture[%d], 2D;", 0, 0);
    }
    // b is the base map's unit and e the effect map's. With a lightmap and type 2 they are 1 and
    // 2, and the next free unit n becomes 3; without the lightmap they are 0 and 1, and n is 2.
    const int b = lightMap ? 1 : 0;
    const int e = b + 1;

    // Section 4.
    if (type == 7) t.Line("TEMP burstmap;");

    // Section 5: base and effect maps.
    int n = b;
    switch (type) {
        case 1:
            t.LineF("MOV  baseUV, fragment.texcoord[%d];", b);
            t.LineF("TXP  out0, baseUV, texture[%d], 2D;", b);
            n = b + 1;
            break;
        case 2:
        case 3:
        case 4:
        case 6:
            t.LineF("MOV  baseUV, fragment.texcoord[%d];", b);
            t.LineF("TXP  out0, baseUV, texture[%d], 2D;", b);
            t.LineF("TXP  tmp0, fragment.texcoord[%d], texture[%d], 2D;", e, e);
            EmitCombination(type, masks, intensity, t);
            n = b + 2;
            break;
        case 5:
            t.LineF("TEX  out0, fragment.texcoord[%d], texture[%d], 2D;", b, b);
            // Yields (r - g, g - r, 0, 0), so texels of 0.75 and 0.25 give offsets of 0.5 and
            // -0.5. The zeros leave z and w of the coordinate added next unchanged, which the
            // projective lookup needs for its divide. Maps sampled later at baseUV are shifted
            // too.
            t.Line("ADD  baseUV, out0.xyzw, -out0.yxzw;");
            t.LineF("MAD  baseUV, baseUV, cst1.xyzz, fragment.texcoord[%d];", e);
            t.LineF("TXP  out0, baseUV, texture[%d], 2D;", e);
            n = b + 2;
            break;
        case 7:
            t.LineF("MOV  baseUV, fragment.texcoord[%d];", b);
            t.LineF("TXP  out0, baseUV, texture[%d], 2D;", b);
            // Only sampled here; it is added after lighting in section 10, so the lights do not
            // darken it.
            t.LineF("TXP  burstmap, fragment.texcoord[%d], texture[%d], 2D;", e, e);
            n = b + 2;
            break;
        default:
            // No base map takes no unit and acts as opaque white, but baseUV is still set because
            // the normal and specular maps may sample with it.
            t.LineF("MOV  baseUV, fragment.texcoord[%d];", b);
            t.Line("MOV  out0, cst0.w;");
            n = b;
            break;
    }

    // Section 6: surface normal and fresnel factor.
    const bool T = lit && normalMapping;
    if (F || lit) {
        t.Line("TEMP   eyeSpaceNormal;");
        if (T) {
            t.Line("TEMP   normal;");
            if (normalBaseUVs)
                t.LineF("TEX normal, baseUV, texture[%d], 2D;", n);
            else
                t.LineF("TEX normal, fragment.texcoord[%d], texture[%d], 2D;", n, n);
            if (normalAlpha) {
                // x comes from alpha and y from green, both mapped from 0..1 to -1..1. The next
                // lines rebuild z as sqrt(1 - x² - y²), taking the root as RSQ followed by RCP: x
                // = 0.6 and y = 0 give 0.64, then 1.25, then 0.8.
                t.Line("MAD normal, normal.wyzz, cst0.x, -cst0.w;");
                t.Line("MAD    normal.z, -normal.x, normal.x, cst0.w;");
                t.Line("MAD    normal.z, -normal.y, normal.y, normal.z;");
                t.Line("RSQ    normal.z, normal.z;");
                t.Line("RCP    normal.z, normal.z;");
            } else {
                t.Line("MAD normal, normal, cst0.x, -cst0.w;");
            }
            ++n;
            // Fades towards (0.01, 0.01, 1), nearly a flat texel, as cst1.w falls to 0. The blend
            // changes the length, so it must come before the normalisation below.
            if (normalIntensity) t.Line("LRP normal, cst1.w, normal, cst0.zzwz;");
        } else {
            t.Line("ATTRIB normal = fragment.texcoord[4];");
        }
        // With a normal map this vector stays in the map's own frame, despite its name. Whatever
        // is dotted with it must first be projected with x on vNormal, y on vBitangent and z on
        // vTangent, as the fresnel and light code does.
        t.Line("DP3 eyeSpaceNormal.w,  normal, normal;");
        t.Line("RSQ eyeSpaceNormal.w,  eyeSpaceNormal.w;");
        t.Line("MUL eyeSpaceNormal,    normal, eyeSpaceNormal.w;");
        if (F) {
            if (T) {
                t.Line("DP3 tmp0.x, vNormal,    cst0.zzwz;");
                t.Line("DP3 tmp0.y, vBitangent, cst0.zzwz;");
                t.Line("DP3 tmp0.z, vTangent,   cst0.zzwz;");
                t.Line("TEMP fresnelterm;");
                t.Line("DP3_SAT fresnelterm.x, eyeSpaceNormal, tmp0;");
            } else {
                t.Line("TEMP fresnelterm;");
                t.Line("DP3_SAT fresnelterm.x, eyeSpaceNormal, cst0.zzww;");
            }
            // Squares one minus the facing factor: 0 where the surface faces the view axis, 1
            // where it is edge-on. A dot product of 0.25 gives 0.75 and then 0.5625.
            t.Line("ADD fresnelterm.x, cst0.w, -fresnelterm.x;");
            t.Line("POW fresnelterm.x, fresnelterm.x, cst0.x;");
        }
    }

    // Section 7: lights.
    if (lit) {
        t.Line("TEMP   tmp1;");
        t.Line("TEMP   tmp2;");
        t.Line("PARAM  specular  = program.local[2];");
        if (P > 0) t.Line("TEMP   tmp4;");
        if (specularMap) {
            t.Line("TEMP specularmap;");
            if (specularBaseUVs)
                t.LineF("TEX  specularmap, baseUV, texture[%d], 2D;", n);
            else
                t.LineF("TEX  specularmap, fragment.texcoord[%d], texture[%d], 2D;", n, n);
        }
        // The sum starts from the unlit colour, so both light loops only ever add to it.
        t.Line("ADD tmp2.rgb, ambient, diffuse;");
        for (uint32_t i = 0; i < D; ++i) {
            const int li = int(i);
            // A directional light takes three parameters (direction, half vector, colour), and the
            // half vector's slot stays reserved without specular. Light 1 therefore uses 7, 8 and
            // 9 in either case.
            t.LineF("PARAM  lightDir%d  = program.local[%d];", li, 4 + 3 * li);
            if (normalMapping) {
                t.LineF("DP3 tmp0.x, vNormal,    lightDir%d;", li);
                t.LineF("DP3 tmp0.y, vBitangent, lightDir%d;", li);
                t.LineF("DP3 tmp0.z, vTangent,   lightDir%d;", li);
                if (specular) {
                    t.LineF("PARAM  lightHalf%d = program.local[%d];", li, 5 + 3 * li);
                    t.LineF("DP3 half.x, vNormal,    lightHalf%d;", li);
                    t.LineF("DP3 half.y, vBitangent, lightHalf%d;", li);
                    t.LineF("DP3 half.z, vTangent,   lightHalf%d;", li);
                    t.Line("DP3_SAT tmp0.y, eyeSpaceNormal, tmp0;");
                    t.Line("DP3_SAT tmp0.z, eyeSpaceNormal, half;");
                    t.Line("POW     tmp0.z, tmp0.z, specular.w;");
                } else {
                    t.Line("DP3_SAT tmp0.y, eyeSpaceNormal, tmp0;");
                }
            } else if (specular) {
                t.LineF("PARAM  lightHalf%d = program.local[%d];", li, 5 + 3 * li);
                t.LineF("DP3_SAT tmp0.y, eyeSpaceNormal, lightDir%d;", li);
                t.LineF("DP3_SAT tmp0.z, eyeSpaceNormal, lightHalf%d;", li);
                t.Line("POW     tmp0.z, tmp0.z, specular.w;");
            } else {
                t.LineF("DP3_SAT tmp0.y, eyeSpaceNormal, lightDir%d;", li);
            }
            EmitSharp(sharp, specular, t);
            t.LineF("PARAM  lightColor%d = program.local[%d];", li, 6 + 3 * li);
            t.LineF("MUL tmp1, lightColor%d, tmp0.y;", li);
            EmitAccumulation(specular, specularMap, t);
        }
        for (uint32_t j = 0; j < P; ++j) {
            // Point lights continue the directional numbering, since both loops declare lightColor
            // names and a repeated one would not assemble.
            const int m = int(D + j);
            // Two parameters per point light follow the directional block. With D = 1 and P = 2
            // the positions are at 7 and 9 and the colours at 8 and 10; the highest index, for
            // three of each, is 18.
            const int base = 3 * int(D) + 4 + 2 * int(j);
            t.LineF("PARAM  lightPos%d  = program.local[%d];", m, base);
            t.LineF("SUB tmp4,   lightPos%d, eyePos;", m);
            t.Line("DP3 tmp4.w, tmp4,       tmp4;");
            // tmp4.w keeps 1 / distance until the attenuation below, so the lines in between must
            // not write it.
            t.Line("RSQ tmp4.w, tmp4.w;");
            t.Line("MUL tmp1,   tmp4,       tmp4.w;");
            if (normalMapping) {
                t.Line("DP3 tmp0.x, vNormal,    tmp1;");
                t.Line("DP3 tmp0.y, vBitangent, tmp1;");
                t.Line("DP3 tmp0.z, vTangent,   tmp1;");
                if (specular) {
                    // The eye is at the origin, so -eyePos normalised points to it, and adding the
                    // light direction gives the half vector. tmp1 can be overwritten here only
                    // because the light direction has already been projected into tmp0.
                    t.Line("DP3 half.w, eyePos, eyePos;");
                    t.Line("RSQ half.w, half.w;");
                    t.Line("MAD tmp1,  -eyePos,     half.w, tmp1;");
                    t.Line("DP3 tmp1.w, tmp1,       tmp1;");
                    t.Line("RSQ tmp1.w, tmp1.w;");
                    t.Line("MUL tmp1,   tmp1,       tmp1.w;");
                    t.Line("DP3 half.x, vNormal,    tmp1;");
                    t.Line("DP3 half.y, vBitangent, tmp1;");
                    t.Line("DP3 half.z, vTangent,   tmp1;");
                    t.Line("DP3_SAT tmp0.y, eyeSpaceNormal, tmp0;");
                    t.Line("DP3_SAT tmp0.z, eyeSpaceNormal, half;");
                    t.Line("POW     tmp0.z, tmp0.z, specular.w;");
                } else {
                    t.Line("DP3_SAT tmp0.y, eyeSpaceNormal, tmp0;");
                }
            } else if (specular) {
                t.Line("DP3 half.w, eyePos, eyePos;");
                t.Line("RSQ half.w, half.w;");
                // Built in half rather than tmp1, because the diffuse term below still reads the
                // light direction from tmp1.
                t.Line("MAD half,  -eyePos,     half.w, tmp1;");
                t.Line("DP3 half.w, half,       half;");
                t.Line("RSQ half.w, half.w;");
                t.Line("MUL half,   half,       half.w;");
                t.Line("DP3_SAT tmp0.y, eyeSpaceNormal, tmp1;");
                t.Line("DP3_SAT tmp0.z, eyeSpaceNormal, half;");
                t.Line("POW     tmp0.z, tmp0.z, specular.w;");
            } else {
                t.Line("DP3_SAT tmp0.y, eyeSpaceNormal, tmp1;");
            }
            // Recovers the distance and computes 1 - (distance × lightPos.w)², clamped at 0. With
            // w = 0.1, a distance of 5 gives 0.75 and 10 or more gives 0.
            t.Line("RCP tmp4.w, tmp4.w;");
            t.LineF("MUL tmp4.w, tmp4.w, lightPos%d.w;", m);
            t.Line("MAD_SAT tmp4.w, -tmp4.w, tmp4.w, cst0.w;");
            t.Line("MUL tmp0, tmp0, tmp4.w;");
            // Runs after attenuation, unlike for directional lights, so the hard edge also follows
            // the light's range.
            EmitSharp(sharp, specular, t);
            t.LineF("PARAM  lightColor%d = program.local[%d];", m, base + 1);
            t.LineF("MUL tmp1, lightColor%d, tmp0.y;", m);
            EmitAccumulation(specular, specularMap, t);
        }
        if (lightMap) t.Line("ADD_SAT tmp2.rgb, tmp2, lightmap;");
        t.Line("MUL out0.rgb, out0, tmp2;");
    } else {
        // Section 8: unlit colour.
        t.Line("ADD tmp0.rgb, diffuse, ambient;");
        if (lightMap) t.Line("ADD_SAT tmp0.rgb, tmp0, lightmap;");
        t.Line("MUL out0.rgb, out0, tmp0;");
    }

    // Section 9: fresnel colour.
    if (F) {
        t.Line("PARAM fresnelcolor = program.local[3];");
        t.Line("MUL tmp0.x, fresnelterm.x, fresnelcolor.w;");
        // Any fresnel bit reaches this blend, including the two opacity bits; a strength of 0 in
        // fresnelcolor.w leaves the colour as it was.
        t.Line("LRP out0.rgb, tmp0.x, fresnelcolor, out0;");
    }

    // Section 10: burst map.
    if (type == 7) {
        if (masks) {
            if (intensity) t.Line("MUL out0.a, out0.w, cst1.x;");
            t.Line("MAD_SAT out0.rgb, out0.wwww, burstmap, out0;");
        } else if (intensity) {
            t.Line("MAD_SAT out0.rgb, cst1.xxxx, burstmap, out0;");
        } else {
            t.Line("ADD_SAT out0.rgb, burstmap, out0;");
        }
    }

    // Section 11: output.
    t.Line("MUL_SAT result.color.rgb, out0, cst0.x;");
    // A masking base alpha is used up as the mask, so opacity comes from ambient.a alone. If both
    // fresnel opacity bits are set, the inverse wins.
    if (masks) {
        if (fresnelInverse)
            t.Line("LRP result.color.a, fresnelterm.x, cst0.z, ambient.a;");
        else if (fresnelOpacity)
            t.Line("LRP result.color.a, fresnelterm.x, ambient.a, cst0.z;");
        else
            t.Line("MOV result.color.a, ambient.a;");
    } else {
        // Inverse fades edge-on surfaces towards 0.01 and plain opacity fades facing ones. With
        // base alpha 0.8, ambient.a 0.5 and a term of 0.25, inverse gives 0.25 × 0.01 + 0.75 × 0.4
        // = 0.3025.
        if (fresnelInverse) {
            t.Line("MUL_SAT out0.a, out0.a, ambient.a;");
            t.Line("LRP result.color.a, fresnelterm.x, cst0.z, out0.a;");
        } else if (fresnelOpacity) {
            t.Line("MUL_SAT out0.a, out0.a, ambient.a;");
            t.Line("LRP result.color.a, fresnelterm.x, out0.a, cst0.z;");
        } else {
            t.Line("MUL_SAT result.color.a, out0.a, ambient.a;");
        }
    }
    t.End();
    // Overflow is checked once here instead of after each line; on false the text is incomplete
    // and must not be used.
    return !t.Overflowed();
}

}  // namespace EngineCore
}  // namespace Tarvex
