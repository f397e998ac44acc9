/*
 * Supplies the source text and log name of four fixed ARB vertex programs by slot number. All of
 * them transform the position by the state's modelview-projection matrix and read their effect
 * settings from program.local parameters, which have to be set before a draw. Grass displaces
 * blades with polynomial sines and cosines, the two blurs come from one macro that spreads a
 * coordinate into seven taps, and the ocean hands several coordinate sets to the fragment stage.
 */
#include "EngineCore/LowLevel/Graphics/GFXFixedVertexPrograms.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The polynomials are accurate only near zero, so each angle is first wrapped into one turn:
// scaled by 1/(2 pi), offset by 0.5, reduced to its fraction and scaled back. An angle of 4 gives
// the fraction 0.1366 and ends near -2.283, which is 4 - 2 pi. The single sway value is added to
// x, y and z alike. sinC.x has to be 1, because it also serves as the "one" in 1 - u.
const char kGrass[] =
    "!!ARBvp1.0\n"
    "ATTRIB iPos = vertex.position;\n"
    "ATTRIB iCol = vertex.color;\n"
    "ATTRIB iTex = vertex.texcoord[0];\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "PARAM wind = program.local[0];\n"
    "PARAM sinC = program.local[1];\n"
    "PARAM cosC = program.local[2];\n"
    "PARAM k = { 3.141592, 0.5, 6.283184, 0.159154 };\n"
    "TEMP a, a2, s, c, r, p;\n"
    // Angles of x and z in [-pi, pi).
    "ADD a.x, iPos.x, wind.x;\n"
    "ADD a.y, iPos.z, wind.x;\n"
    "MAD a.xy, a, k.w, k.y;\n"
    "FRC a.xy, a;\n"
    "MAD a.xy, a, k.z, -k.x;\n"
    "MUL a2.xy, a, a;\n"
    // sin a = a + a (s1 a^2 + s2 a^4 + s3 a^6)
    "MAD s.xy, a2, sinC.w, sinC.z;\n"
    "MAD s.xy, s, a2, sinC.y;\n"
    "MUL s.xy, s, a2;\n"
    "MAD s.xy, s, a, a;\n"
    // cos a = one + c1 a^2 + c2 a^4 + c3 a^6 + c4 a^8
    "MAD c.xy, a2, cosC.w, cosC.z;\n"
    "MAD c.xy, c, a2, cosC.y;\n"
    "MAD c.xy, c, a2, cosC.x;\n"
    "MAD c.xy, c, a2, sinC.x;\n"
    // sway = (cos ax sin az u + sin ax cos az (one - u)) v, times the amplitude
    "MUL r.x, c.x, s.y;\n"
    "MUL r.y, s.x, c.y;\n"
    "SUB r.z, sinC.x, iTex.x;\n"
    "MUL r.y, r.y, r.z;\n"
    "MAD r.x, r.x, iTex.x, r.y;\n"
    "MUL r.x, r.x, iTex.y;\n"
    "MUL r.x, r.x, wind.y;\n"
    "ADD p.xyz, iPos, r.x;\n"
    "MOV p.w, iPos.w;\n"
    "DP4 r.x, mvp[0], p;\n"
    "DP4 r.y, mvp[1], p;\n"
    "DP4 r.z, mvp[2], p;\n"
    "DP4 r.w, mvp[3], p;\n"
    "MOV result.position, r;\n"
    "MOV result.fogcoord.x, r.w;\n"
    "MOV result.color.primary, iCol;\n"
    "MOV result.texcoord[0], iTex;\n"
    "END";

// Each argument is a swizzle literal pasted after "off." by string concatenation. With off = (1,
// 2, 3, 0) the U variant outputs u-3, u-2, u-1, u, u+1, u+2, u+3. off.w is added to or subtracted
// from the remaining components, so it has to be 0 for them to pass unchanged.
#define TVX_BLUR_PROGRAM(minus3, minus2, minus1, plus1, plus2, plus3) \
    "!!ARBvp1.0\n"                                                    \
    "ATTRIB iPos = vertex.position;\n"                                \
    "ATTRIB iTex = vertex.texcoord[0];\n"                             \
    "PARAM mvp[4] = { state.matrix.mvp };\n"                          \
    "PARAM off = program.local[0];\n"                                 \
    "DP4 result.position.x, mvp[0], iPos;\n"                          \
    "DP4 result.position.y, mvp[1], iPos;\n"                          \
    "DP4 result.position.z, mvp[2], iPos;\n"                          \
    "DP4 result.position.w, mvp[3], iPos;\n"                          \
    "SUB result.texcoord[0], iTex, off." minus3 ";\n"                 \
    "SUB result.texcoord[1], iTex, off." minus2 ";\n"                 \
    "SUB result.texcoord[2], iTex, off." minus1 ";\n"                 \
    "MOV result.texcoord[3], iTex;\n"                                 \
    "ADD result.texcoord[4], iTex, off." plus1 ";\n"                  \
    "ADD result.texcoord[5], iTex, off." plus2 ";\n"                  \
    "ADD result.texcoord[6], iTex, off." plus3 ";\n"                  \
    "END"

const char kBlur3U[] = TVX_BLUR_PROGRAM("zwww", "ywww", "xwww", "xwww", "ywww", "zwww");
// The distance sits in the second swizzle position here, so the taps move along v while u receives
// off.w.
const char kBlur3V[] = TVX_BLUR_PROGRAM("wzww", "wyww", "wxww", "wxww", "wyww", "wzww");
#undef TVX_BLUR_PROGRAM

// Result registers cannot be read back, so the clip position is built in r, and its w is then
// reused as fog distance. r.x is overwritten for the colour only after the position has been
// written. Reflection and refraction use the raw position, while the tiled coordinates use the one
// shifted by org. Their xzyw swizzle puts x and z first, so a 2D lookup follows the horizontal
// plane.
const char kOcean[] =
    "!!ARBvp1.0\n"
    "ATTRIB iPos = vertex.position;\n"
    "ATTRIB iNrm = vertex.normal;\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "PARAM refl[4] = { program.local[0..3] };\n"
    "PARAM refr[4] = { program.local[4..7] };\n"
    "PARAM org = program.local[8];\n"
    "PARAM tile = program.local[9];\n"
    "PARAM k = { 0.0, 1.0, 0.0, 0.5 };\n"
    "TEMP r, p;\n"
    "DP4 r.x, mvp[0], iPos;\n"
    "DP4 r.y, mvp[1], iPos;\n"
    "DP4 r.z, mvp[2], iPos;\n"
    "DP4 r.w, mvp[3], iPos;\n"
    "MOV result.position, r;\n"
    "MOV result.fogcoord.x, r.w;\n"
    "DP4 result.texcoord[0].x, iPos, refl[0];\n"
    "DP4 result.texcoord[0].y, iPos, refl[1];\n"
    "DP4 result.texcoord[0].z, iPos, refl[2];\n"
    "DP4 result.texcoord[0].w, iPos, refl[3];\n"
    "MOV result.texcoord[1], iNrm;\n"
    "ADD p, iPos, org;\n"
    "MOV result.texcoord[2], p;\n"
    // Primary colour: (max(y, 0) * height scale)^2 in all four components.
    "MAX r.x, iPos.y, k.x;\n"
    "MUL r.x, r.x, org.w;\n"
    "MUL r.x, r.x, r.x;\n"
    "MOV result.color.primary, r.x;\n"
    "DP4 result.texcoord[3].x, iPos, refr[0];\n"
    "DP4 result.texcoord[3].y, iPos, refr[1];\n"
    "DP4 result.texcoord[3].z, iPos, refr[2];\n"
    "DP4 result.texcoord[3].w, iPos, refr[3];\n"
    "MUL result.texcoord[4], p.xzyw, tile.x;\n"
    "MUL result.texcoord[5], p.xzyw, tile.y;\n"
    "END";

}  // namespace

const char* GFXFixedVertexProgram_GetText(uint32_t slot) {
    // The entries have to stay in enum order, since the slot is used directly as the index.
    static const char* const kTexts[kFixedVertexProgramCount] = {kGrass, kBlur3U, kBlur3V, kOcean};
    return slot < kFixedVertexProgramCount ? kTexts[slot] : nullptr;
}

// An unknown slot yields an empty string instead of null, so the result can always be printed.
const char* GFXFixedVertexProgram_GetName(uint32_t slot) {
    static const char* const kNames[kFixedVertexProgramCount] = {"Grass", "Blur3U", "Blur3V", "Ocean"};
    return slot < kFixedVertexProgramCount ? kNames[slot] : "";
}

}  // namespace EngineCore
}  // namespace Tarvex
