/*
 * Writes the text of the fixed ARB fragment programs into a GFXProgramText that the caller
 * supplies. GFXFixedFragmentProgram_Write picks a writer by slot, and that writer emits the
 * opening and options, then parameters and temporaries, then instructions, before the text is
 * ended and tested for overflow. Plain and RECT variants share a writer, which receives the
 * texture target or a flag. The functions keep no state between calls; what a pass can tune
 * reaches the program through program.local parameters, so their order here must match what the
 * pass uploads.
 */
#include "EngineCore/LowLevel/Graphics/GFXFixedFragmentPrograms.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Indexed by slot, so the order has to follow the slot constants. A name left out would shift the
// later ones and leave a null pointer at the end.
const char* const kNames[kFixedFragmentProgramCount] = {
    "Luminance 2D",     "Luminance RECT",     "Monochrome 2D",       "Monochrome RECT",
    "Contrast 2D",      "Contrast RECT",      "Blur3U 2D",           "Blur3U RECT",
    "Blur3V 2D",        "Blur3V RECT",        "SobelU 2D",           "SobelU RECT",
    "SobelV 2D",        "SobelV RECT",        "ByPass 2D",           "ByPass RECT",
    "HiPass 2D",        "HiPass RECT",        "DepthBlend 2D 2D",    "DepthBlend RECT 2D",
    "DepthBlend 2D RECT", "DepthBlend RECT RECT", "Distortion 2D",     "Distortion RECT RECT",
    "CSMShadow2 2D",    "CSMShadow3 2D",      "CSMShadow4 2D",       "CSMShadow4 PCF4 2D",
    "CSMShadow4 PCF8 2D", "SSAO 2D",          "SSAO RECT",           "DepthOutline 2D",
    "DepthOutline RECT", "Ocean"};

// The version string must be the very first text of an ARB program, and OPTION lines must precede
// the other statements. The shadow programs and the ocean write their own opening because they
// need the fog option too.
void Header(GFXProgramText& t) {
    t.Line("!!ARBfp1.0");
    t.Line("OPTION ARB_precision_hint_fastest;");
}

void Luminance(const char* target, GFXProgramText& t) {
    Header(t);
    t.Line("PARAM coefs = program.local[0];");
    t.Line("TEMP temp;");
    // The target must match the bound texture: 2D is sampled at 0..1 coordinates, RECT at texel
    // coordinates, so the pass has to supply different coordinates for the two variants.
    t.LineF("TEX temp, fragment.texcoord[0], texture[0], %s;", target);
    // DP3 repeats its scalar in all three channels, giving a grey of r * coefs.x + g * coefs.y + b
    // * coefs.z. That leaves coefs.w free to carry the output alpha.
    t.Line("DP3 result.color.rgb, temp, coefs;");
    t.Line("MOV result.color.a, coefs.w;");
}

void Monochrome(const char* target, GFXProgramText& t) {
    Header(t);
    t.Line("PARAM gray = { 0.299, 0.587, 0.114, 1.0 };");
    t.Line("PARAM coefs = program.local[0];");
    t.Line("TEMP temp;");
    t.Line("TEMP temp2;");
    t.LineF("TEX temp, fragment.texcoord[0], texture[0], %s;", target);
    // The three weights add up to 1, so white stays at 1 before the tint. A pure red pixel gives
    // 0.299, and the output is then 0.299 * coefs.
    t.Line("DP3 temp2, temp, gray;");
    t.Line("MUL result.color.rgb, temp2, coefs;");
    t.Line("MOV result.color.a, coefs.w;");
}

void Contrast(const char* target, GFXProgramText& t) {
    Header(t);
    t.Line("PARAM gray = { 0.299, 0.587, 0.114, 1.0 };");
    t.Line("PARAM coefs0 = program.local[0];");
    t.Line("PARAM coefs1 = program.local[1];");
    t.Line("TEMP tex;");
    t.Line("TEMP dif;");
    t.LineF("TEX tex, fragment.texcoord[0], texture[0], %s;", target);
    t.Line("SUB dif, tex, coefs0;");
    // Computes (tex - coefs0) * coefs1 + tex, clamped to 0..1: coefs0 is the level that stays put
    // and coefs1 the extra gain. With 0.5 and 1, a channel of 0.75 becomes 1, one of 0.25 becomes
    // 0, and a gain of 0 leaves the image as it was.
    t.Line("MAD_SAT result.color.rgb, dif, coefs1, tex;");
    t.Line("MOV result.color.a, gray.w;");
}

// Blur along U and along V share this text: the pass supplies the direction
// through the seven coordinate sets.
void Blur3(const char* target, GFXProgramText& t) {
    Header(t);
    t.Line("PARAM coefs   = program.local[0];");
    t.Line("PARAM amount  = program.local[1];");
    for (int k = 0; k < 7; ++k) t.LineF("TEMP t%d;", k);
    for (int k = 0; k < 7; ++k) t.LineF("TEX  t%d, fragment.texcoord[%d], texture[0], %s;", k, k, target);
    // A symmetric kernel of seven taps weighted w, z, y, x, y, z, w, with set 3 in the centre.
    // Brightness is kept when x + 2 * (y + z + w) is 1, for example 0.4 + 2 * (0.15 + 0.1 + 0.05).
    // All four components are weights, so the alpha has to come from the second parameter.
    t.Line("MUL  t0, t0, coefs.w;");
    t.Line("MAD  t0, t1, coefs.z, t0;");
    t.Line("MAD  t0, t2, coefs.y, t0;");
    t.Line("MAD  t0, t3, coefs.x, t0;");
    t.Line("MAD  t0, t4, coefs.y, t0;");
    t.Line("MAD  t0, t5, coefs.z, t0;");
    t.Line("MAD  result.color.rgb, t6, coefs.w, t0;");
    t.Line("MOV  result.color.a, amount.w;");
}

void Sobel(bool alongU, const char* target, GFXProgramText& t) {
    Header(t);
    t.Line("PARAM coefs   = program.local[0];");
    t.Line("PARAM offsets = program.local[1];");
    t.Line("PARAM color   = program.local[2];");
    t.Line("TEMP t0;");
    t.Line("TEMP t1;");
    t.Line("TEMP t2;");
    // offsets.x and offsets.z move the outer taps along the chosen axis. The other coordinate gets
    // offsets.y for U but offsets.w for V, so that component has to be 0 for the three taps to lie
    // on one line.
    t.Line(alongU ? "ADD  t0, fragment.texcoord[0], offsets.xyyy ;" : "ADD  t0, fragment.texcoord[0], offsets.wxww ;");
    t.LineF("TEX  t0, t0, texture[0], %s;", target);
    // The three taps read units 0, 1 and 2, so a pass must bind an image on each of them, not just
    // on the first.
    t.LineF("TEX  t1, fragment.texcoord[0], texture[1], %s;", target);
    t.Line(alongU ? "ADD  t2, fragment.texcoord[0], offsets.zyyy ;" : "ADD  t2, fragment.texcoord[0], offsets.wzww ;");
    t.LineF("TEX  t2, t2, texture[2], %s;", target);
    t.Line("MUL  t0, t0, coefs.x;");
    t.Line("MAD  t0, t1, coefs.y, t0;");
    t.Line("MAD  t0, t2, coefs.x, t0;");
    // Sums the filtered channels times color.x and turns the result into a hard 0 or 1 at color.y.
    // With color.x 1, color.y 0.5 and color.z 1, a sum of 0.6 gives rgb 0 and alpha coefs.w, while
    // 0.4 gives rgb 1 and alpha 0.
    t.Line("DP3  t0.w, t0, color.xxxx;");
    t.Line("SGE  t0.w, t0.w, color.y;");
    t.Line("ADD  result.color.rgb, color.z, -t0.w;");
    t.Line("MUL  result.color.a, t0.w, coefs.w;");
}

void ByPass(const char* target, GFXProgramText& t) {
    Header(t);
    t.Line("PARAM  c0 = program.local[0];");
    t.LineF("TEX    result.color.rgb, fragment.texcoord[0], texture[0], %s;", target);
    // The image's own alpha is not used; c0.w sets one alpha for the whole pass.
    t.Line("MOV    result.color.a, c0.w;");
}

void HiPass(const char* target, GFXProgramText& t) {
    Header(t);
    t.Line("PARAM   c0     = program.local[0];");
    t.Line("PARAM   coefs  = program.local[1];");
    t.Line("TEMP    t0;");
    t.Line("TEMP    t1;");
    t.LineF("TEX     t0, fragment.texcoord[0], texture[0], %s;", target);
    t.Line("DP3     t1, t0, coefs;");
    // coefs.w blends between the weighted grey (0) and the full colour (1) before the threshold is
    // applied.
    t.Line("LRP     t1, coefs.w, t0, t1;");
    // The test runs per channel and passing channels keep their full value; the threshold is not
    // subtracted. With c0.x 0.5, (0.8, 0.3, 0.6) becomes (0.8, 0, 0.6).
    t.Line("SGE     t0, t1, c0.x;");
    t.Line("MUL     result.color.rgb, t1, t0;");
    t.Line("MOV     result.color.a, c0.w;");
}

// `colourRect` / `depthRect`: scale that image's coordinates by c2.xy / c2.zw.
void DepthBlend(bool colourRect, bool depthRect, GFXProgramText& t) {
    Header(t);
    t.Line("PARAM   c0 = program.local[0];");
    t.Line("PARAM   c1 = program.local[1];");
    // c2 is declared only when an image needs scaling, but c3 stays at local[3] in all four
    // variants, so the parameter slots do not move.
    if (colourRect || depthRect) t.Line("PARAM   c2 = program.local[2];");
    t.Line("PARAM   c3 = program.local[3];");
    t.Line("TEMP    depth;");
    t.Line("TEMP    t0;");
    t.Line("TEMP    t1;");
    if (colourRect) t.Line("MUL     t0, fragment.texcoord[0], c2.xyzw;");
    // The swizzle brings c2.zw into the first two components, the ones the lookup reads; colour
    // and depth images can thus differ in size.
    if (depthRect) t.Line("MUL     t1, fragment.texcoord[0], c2.zwxy;");
    // Each image is sampled by its own kind: a plain one at 0..1 on its 2D target.
    t.Line(colourRect ? "TEX     result.color.rgb, t0, texture[0], RECT;"
                      : "TEX     result.color.rgb, fragment.texcoord[0], texture[0], 2D;");
    t.Line(depthRect ? "TEX     depth, t1, texture[1], RECT;" : "TEX     depth, fragment.texcoord[0], texture[1], 2D;");
    // Turns the stored depth into a distance, c3.z / (depth * c3.y + c3.x). The terms below rely
    // on this because stored perspective depth is not linear in distance.
    t.Line("MAD     depth.x, depth.x, c3.y, c3.x;");
    t.Line("RCP     depth.x, depth.x;");
    t.Line("MUL     depth.x, depth.x, c3.z;");
    // Adds a far term, sat(d - c1.y) * c1.x, to a near term, c1.z - sat(d * c0.x). With c0.x 0.5
    // and c1 = (1, 10, 1), distance 1 gives 0.5, distance 5 gives 0 and distance 10.5 gives 0.5
    // again; c0.w then scales the alpha.
    t.Line("SUB_SAT t1, depth.x, c1.y;");
    t.Line("MUL     t1, t1,      c1.x;");
    t.Line("MUL_SAT t0, depth.x, c0.x;");
    t.Line("SUB     t0, c1.z,    t0;");
    t.Line("ADD_SAT t0, t0, t1;");
    t.Line("MUL     result.color.a, t0.x, c0.w;");
}

void Distortion(bool rect, GFXProgramText& t) {
    Header(t);
    t.Line("PARAM   c0 = program.local[0];");
    t.Line("PARAM   c1 = program.local[1];");
    if (rect) t.Line("PARAM   c2 = program.local[2];");
    t.Line("TEMP    t0;");
    t.Line("TEMP    t1;");
    // Makes one phase per axis from the coordinate, with c0.z shifting both. Each axis' offset
    // then adds a sine and a cosine of different phases, so the ripple varies along both
    // directions.
    t.Line("MAD     t0, fragment.texcoord[0], c0, c0.z;");
    t.Line("COS     t1.x, t0.x;");
    t.Line("SIN     t1.y, t0.x;");
    t.Line("COS     t1.z, t0.y;");
    t.Line("SIN     t1.w, t0.y;");
    t.Line("ADD     t1.x, t1.x, t1.w;");
    t.Line("ADD     t1.y, t1.y, t1.z;");
    // Builds a per-axis fade, c1.z - sat(|uv * c1.x + c1.y|). With c1 = (2, -1, 1) it is 1 at the
    // middle of the image and 0 at 0 and 1, which keeps the borders from moving.
    t.Line("MAD     t0, fragment.texcoord[0], c1.x, c1.y;");
    t.Line("ABS_SAT t0, t0;");
    t.Line("SUB     t0, c1.z, t0;");
    t.Line("MUL     t1, t1, t0;");
    t.Line("MAD     t0, t1, c0.w, fragment.texcoord[0];");
    if (rect) {
        // Scaling to texels comes last because the phases, the fade and the offset above are
        // worked out in unscaled coordinates.
        t.Line("MUL     t0, t0, c2;");
        t.Line("TEX     result.color, t0, texture[0], RECT;");
    } else {
        t.Line("TEX     result.color, t0, texture[0], 2D;");
    }
}

// `c3` is the constant line; `pcf` adds the tap spacing parameter.
void ShadowHeader(const char* c3, bool pcf, GFXProgramText& t) {
    // Does not call Header, since the fog option must also stand before the first PARAM line.
    t.Line("!!ARBfp1.0");
    t.Line("OPTION ARB_fog_exp;");
    t.Line("OPTION ARB_precision_hint_fastest;");
    t.Line("PARAM   c0     = program.local[0];");
    t.Line("PARAM   c1     = program.local[1];");
    t.Line("PARAM   c2     = program.local[2];");
    t.Line(c3);
    // c3 is a literal constant and takes no parameter slot, so c4 reads program.local[3], not
    // local[4].
    if (pcf) t.Line("PARAM   c4     = program.local[3];");
    t.Line("ATTRIB  vPos   = fragment.texcoord[7];");
}

// Writes a shadow test over n cascades, each with its own map and coordinate set. Per cascade, x
// holds the depth test and y whether the pixel lies in that cascade's range; the sum of x * y is
// the answer of the one cascade in charge.
void CSMShadow(int n, GFXProgramText& t) {
    ShadowHeader("PARAM   c3     = { 1.0, 1.0, 0.1, -0.5 };", false, t);
    for (int k = 0; k < n; ++k) t.LineF("TEMP t%d;", k);
    t.Line("TEMP tX;");
    for (int k = 0; k < n; ++k) {
        t.LineF("TEX  t%d, fragment.texcoord[%d], texture[%d], 2D;", k, k, k);
        // Gives 1 where the map's stored depth is less than the pixel's own, meaning that
        // something stands in front of it.
        t.LineF("SLT  t%d.x, t%d.x, fragment.texcoord[%d].z;", k, k, k);
    }
    if (n == 2) {
        t.Line("SLT  t0.y, -vPos.z, c1.x;");
        // With two cascades the second takes all that lies past c1.x, so this variant has no far
        // limit. The larger variants select no cascade beyond their last split.
        t.Line("SGE  t1.y, -vPos.z, c1.x;");
    } else {
        t.Line("SLT  t0.y, -vPos.z, c1.x;");
        t.Line("SLT  t1.y, -vPos.z, c1.y;");
        t.Line("SLT  t2.y, -vPos.z, c1.z;");
        if (n == 4) t.Line("SLT  t3.y, -vPos.z, c1.w;");
        // The SLT results are cumulative, and subtracting the neighbour leaves a single 1. With
        // splits 10, 30, 60, 100 and depth 40 they are 0, 0, 1, 1 and become 0, 0, 1, 0. The
        // subtractions must run from the last cascade down, as each needs its neighbour still
        // unmodified.
        if (n == 4) t.Line("SUB  t3.y, t3.y, t2.y;");
        t.Line("SUB  t2.y, t2.y, t1.y;");
        t.Line("SUB  t1.y, t1.y, t0.y;");
    }
    // Starts the sum at c3.w, which is -0.5, so a lit pixel ends at -0.5 and a shadowed one at
    // 0.5. KIL below discards negative values, so only shadowed pixels are written.
    t.Line("MAD  tX.x, t0.x, t0.y, c3.w;");
    for (int k = 1; k < n; ++k) t.LineF("MAD  tX.x, t%d.x, t%d.y, tX.x;", k, k);
    // Fades the shadow colour to white with distance. With c2 = (80, 0.05), depth 90 gives a
    // factor of 0.5, halfway between c0 and white.
    t.Line("SUB     tX.y, -vPos.z, c2.x;");
    t.Line("MUL_SAT tX.y, tX.y, c2.y;");
    t.Line("SUB     tX.y, c3.x, tX.y;");
    t.Line("KIL  tX.x;");
    t.Line("LRP  result.color, tX.y, c0, c3.xxxx;");
}

// Same cascade scheme as CSMShadow, but x becomes the fraction of 4 or 8 taps in shadow. Both
// variants sample all four cascades for each pixel, 16 or 32 lookups. c3.w must be 1 divided by
// the number of taps.
void CSMShadowPCF(bool eight, GFXProgramText& t) {
    ShadowHeader(eight ? "PARAM   c3     = { 1.0, 1.0, 0.1, 0.125 };" : "PARAM   c3     = { 1.0, 1.0, 0.1, 0.25 };",
                 true, t);
    t.Line("TEMP t0;");
    t.Line("TEMP t1;");
    t.Line("TEMP t2;");
    t.Line("TEMP t3;");
    t.Line("TEMP tX;");
    if (eight) t.Line("TEMP tT;");
    t.Line("TEMP  tPCF;");
    t.Line("PARAM o0 = {  1,  1, 0.0, 0.0 };");
    t.Line("PARAM o1 = { -1,  1, 0.0, 0.0 };");
    t.Line("PARAM o2 = { -1, -1, 0.0, 0.0 };");
    t.Line("PARAM o3 = {  1, -1, 0.0, 0.0 };");
    if (eight) {
        t.Line("PARAM o4 = {  2,  0, 0.0, 0.0 };");
        t.Line("PARAM o5 = {  0,  2, 0.0, 0.0 };");
        t.Line("PARAM o6 = { -2,  0, 0.0, 0.0 };");
        t.Line("PARAM o7 = {  0, -2, 0.0, 0.0 };");
    }
    static const char kComponent[4] = {'x', 'y', 'z', 'w'};
    const int groups = eight ? 2 : 1;
    for (int k = 0; k < 4; ++k) {
        for (int g = 0; g < groups; ++g) {
            for (int tap = 0; tap < 4; ++tap) {
                // c4.x is the tap spacing in texture coordinates. The offsets have 0 in z, so the
                // reference depth compared two lines below is not disturbed.
                t.LineF("MAD  tX, o%d, c4.x, fragment.texcoord[%d];", g * 4 + tap, k);
                t.LineF("TEX  t%d, tX, texture[%d], 2D;", k, k);
                // Each tap's result goes to its own component of tPCF, so that one DP4 can average
                // four of them.
                t.LineF("SLT  tPCF.%c, t%d.x, fragment.texcoord[%d].z;", kComponent[tap], k, k);
            }
            if (!eight) {
                t.LineF("DP4  t%d, tPCF, c3.w;", k);
            } else if (g == 0) {
                // The first half is parked in tT because the taps of the second group overwrite tX
                // and tPCF. With 3 of 8 taps in shadow the two halves add up to 0.375.
                t.Line("DP4  tT, tPCF, c3.w;");
            } else {
                t.Line("DP4  tX, tPCF, c3.w;");
                t.LineF("ADD  t%d, tT, tX;", k);
            }
        }
    }
    // The range tests must follow the averaging, whose DP4 or ADD writes all four components of t0
    // to t3 and would wipe out y.
    t.Line("SLT  t0.y, -vPos.z, c1.x;");
    t.Line("SLT  t1.y, -vPos.z, c1.y;");
    t.Line("SLT  t2.y, -vPos.z, c1.z;");
    t.Line("SLT  t3.y, -vPos.z, c1.w;");
    t.Line("SUB  t3.y, t3.y, t2.y;");
    t.Line("SUB  t2.y, t2.y, t1.y;");
    t.Line("SUB  t1.y, t1.y, t0.y;");
    t.Line("MUL  tX.x, t0.x, t0.y;");
    t.Line("MAD  tX.x, t1.x, t1.y, tX.x;");
    t.Line("MAD  tX.x, t2.x, t2.y, tX.x;");
    t.Line("MAD  tX.x, t3.x, t3.y, tX.x;");
    t.Line("SUB     tX.y, -vPos.z, c2.x;");
    t.Line("MUL_SAT tX.y, tX.y, c2.y;");
    t.Line("SUB     tX.y, c3.x, tX.y;");
    t.Line("KIL  tX.x;");
    // Folds the shadowed fraction into the fade, so the colour goes from white to c0 in steps. A
    // fraction of 0.375 with no fade gives 0.375 * c0 + 0.625.
    t.Line("MUL  tX.y, tX.y, tX.x;");
    t.Line("LRP  result.color, tX.y, c0, c3.xxxx;");
}

// A register name padded to three characters ("t0 ", "t15"), as the texts align them.
const char* Pad(int k) { return k < 10 ? " " : ""; }

// Darkens a pixel by comparing its distance with 16 taps around it. Taps are turned into
// distances, packed four to a register, shaped into one factor each and averaged with a weight per
// group of four. Registers are reused heavily, so the order of the loops matters.
void SSAO(GFXProgramText& t) {
    Header(t);
    t.Line("PARAM   c0     = program.local[0];");
    t.Line("PARAM   c1     = program.local[1];");
    for (int k = 0; k < 16; ++k) t.LineF("TEMP    t%d%s;", k, Pad(k));
    t.Line("TEMP    tC;");
    t.Line("TEMP    accum;");
    for (int k = 0; k < 16; ++k) t.LineF("TEMP    dudv%d%s;", k, Pad(k));
    static const char* const kOffsets[16] = {
        "PARAM   o0     = { -4, -4, 0.0, 0.0 };", "PARAM   o1     = {  4, -4, 0.0, 0.0 };",
        "PARAM   o2     = { -4,  4, 0.0, 0.0 };", "PARAM   o3     = {  4,  4, 0.0, 0.0 };",
        "PARAM   o4     = { -2,  0, 0.0, 0.0 };", "PARAM   o5     = {  2,  0, 0.0, 0.0 };",
        "PARAM   o6     = {  0, -2, 0.0, 0.0 };", "PARAM   o7     = {  0,  2, 0.0, 0.0 };",
        "PARAM   o8     = { -1, -1, 0.0, 0.0 };", "PARAM   o9     = {  1, -1, 0.0, 0.0 };",
        "PARAM   o10    = { -1,  1, 0.0, 0.0 };", "PARAM   o11    = {  1,  1, 0.0, 0.0 };",
        "PARAM   o12    = {  0, -1, 0.0, 0.0 };", "PARAM   o13    = {  0,  1, 0.0, 0.0 };",
        "PARAM   o14    = { -1,  0, 0.0, 0.0 };", "PARAM   o15    = {  1,  0, 0.0, 0.0 };"};
    for (const char* line : kOffsets) t.Line(line);
    t.Line("PARAM   average= {  0.47, 0.99, 1.14, 1.40 };");
    t.Line("TEX     tC, fragment.texcoord[0], texture[0], RECT;");
    t.Line("MAD     tC.x, tC.x, c1.y, c1.x;");
    // tC.w keeps the reciprocal of the distance and tC.z 64 times that, before RCP replaces tC.x
    // with the distance itself. The tap radius therefore shrinks for far pixels.
    t.Line("MOV     tC.w , tC.x  ;");
    t.Line("MUL     tC.z , tC.x, 64 ;");
    t.Line("RCP     tC.x, tC.x;");
    // Makes two pseudo-random fractions from the pixel position, so neighbouring pixels use
    // different radii. Pixel (0.5, 0.5) gives 0.64 and 0.70; with tC.z at 2 the MAD below turns
    // them into 3.28 and 3.4, always between one and two times tC.z.
    t.Line("MUL     accum.x , 0.83, fragment.position.x;");
    t.Line("MAD     accum.x , 0.45, fragment.position.y, accum.x;");
    t.Line("MUL     accum.y , 0.57, fragment.position.x;");
    t.Line("MAD     accum.y , 0.83, fragment.position.y, accum.y;");
    t.Line("FRC     accum, accum ;");
    t.Line("MAD     accum, accum, tC.z, tC.z ;");
    for (int k = 0; k < 12; ++k) t.LineF("MUL     dudv%d%s, accum , o%d%s ;", k, Pad(k), k, Pad(k));
    // The last four taps skip the scaling and stay on the direct neighbours, one texel away at any
    // distance.
    for (int k = 12; k < 16; ++k) t.LineF("MOV     dudv%d, o%d;", k, k);
    for (int k = 0; k < 16; ++k) t.LineF("ADD     dudv%d%s, fragment.texcoord[0], dudv%d%s;", k, Pad(k), k, Pad(k));
    for (int k = 0; k < 16; ++k) t.LineF("TEX     t%d%s, dudv%d%s, texture[0], RECT;", k, Pad(k), k, Pad(k));
    for (int k = 0; k < 16; ++k) t.LineF("MAD     t%d%s.x, t%d%s.x, c1.y, c1.x;", k, Pad(k), k, Pad(k));
    static const char kComponent[4] = {'x', 'y', 'z', 'w'};
    // Packs the 16 distances into t0 to t3. Ascending order is needed: t1.x, for instance, is read
    // for tap 1 before tap 4 overwrites it.
    for (int k = 0; k < 16; ++k)
        t.LineF("RCP     t%d .%c, t%d%s.x;", k / 4, kComponent[k % 4], k, Pad(k));
    // Positive where the tap is nearer to the eye than the centre pixel.
    for (int k = 0; k < 4; ++k) t.LineF("SUB     t%d , tC.x, t%d ;", k, k);
    t.Line("MUL     accum.y, 100, tC.w   ;");
    // "t1%d" names t10 to t13, which are free after the packing; it does not mean t1.
    for (int k = 0; k < 4; ++k) t.LineF("SUB    t1%d, c1.z, t%d;", k, k);
    // Together with the next line this forms q = d * (c1.z - d) * c1.w. For positive c1.z and c1.w
    // it is above 0 only for taps nearer by less than c1.z; taps behind or much too far in front
    // go negative.
    for (int k = 0; k < 4; ++k) t.LineF("MUL    t1%d , t%d, t1%d;", k, k, k);
    for (int k = 0; k < 4; ++k) t.LineF("MUL        t1%d , c1.w, t1%d;", k, k);
    for (int k = 0; k < 4; ++k) t.LineF("MUL_SAT    t%d , 2, t1%d;", k, k);
    for (int k = 0; k < 4; ++k) t.LineF("MUL_SAT    t1%d , -accum.y, t1%d;", k, k);
    // With s = sat(2q) * accum.y, the lines down to the RCP give 1 / (1 + s^4). For c1.z = c1.w =
    // 1, distance 50 and d = 0.5: q is 0.25, accum.y is 2, s is 1 and the factor is 0.5.
    for (int k = 0; k < 4; ++k) t.LineF("MUL     t%d, t%d, accum.y ;", k, k);
    for (int k = 0; k < 4; ++k) t.LineF("MUL     t%d, t%d, t%d ;", k, k, k);
    for (int k = 0; k < 4; ++k) t.LineF("MAD     t%d, t%d, t%d, 1 ;", k, k, k);
    for (int k = 0; k < 16; ++k)
        t.LineF("RCP     t%d .%c, t%d .%c;", k / 4, kComponent[k % 4], k / 4, kComponent[k % 4]);
    // Adds the part from negative q, so a tap that does not occlude counts between 1 and 2 and can
    // offset darker ones.
    for (int k = 0; k < 4; ++k) t.LineF("ADD     t%d, t1%d, t%d ;", k, k, k);
    for (int k = 0; k < 4; ++k) t.LineF("DP4     t4.%c , t%d, 0.0625 ;", kComponent[k], k);
    // The group weights add up to 4 and t4 already holds sums over 16, so 16 factors of 1 give
    // exactly 1. The widest taps weigh least, the direct neighbours most.
    t.Line("DP4     accum.x , t4, average;");
    t.Line("MUL      accum.x, accum.x, 1.1;");
    t.Line("MUL      accum.x, accum.x, accum.x;");
    t.Line("MUL_SAT      accum.x, accum.x, 0.9;");
    t.Line("SUB      accum.y, 1, c0.w ;");
    // c0.w is the strength: at 0 the result is 1, plain white, and at 1 the full occlusion.
    t.Line("MAD_SAT      accum.x, accum.x, c0.w, accum.y;");
    t.Line("MOV     result.color.rgb, accum.x;");
    t.Line("MOV     result.color.a, 1.0;");
}

// Finds depth edges from eight taps at fixed texel offsets and writes colour c0 with the edge
// strength as alpha. The strength depends on what share of the depth differences comes from taps
// nearer than the centre.
void DepthOutline(GFXProgramText& t) {
    Header(t);
    t.Line("PARAM   c0     = program.local[0];");
    t.Line("PARAM   c1     = program.local[1];");
    for (int k = 0; k < 8; ++k) t.LineF("TEMP    t%d;", k);
    t.Line("TEMP    tC;");
    t.Line("TEMP    accum;");
    for (int k = 0; k < 8; ++k) t.LineF("TEMP    dudv%d;", k);
    t.Line("PARAM   o0     = {  1.0,  1.0, 0.0, 0.0 };");
    t.Line("PARAM   o1     = { -1.0,  1.0, 0.0, 0.0 };");
    t.Line("PARAM   o2     = { -1.0, -1.0, 0.0, 0.0 };");
    t.Line("PARAM   o3     = {  1.0, -1.0, 0.0, 0.0 };");
    t.Line("PARAM   o4     = {  2.0,  0.0, 0.0, 0.0 };");
    t.Line("PARAM   o5     = { -2.0,  0.0, 0.0, 0.0 };");
    t.Line("PARAM   o6     = {  0.0, -2.0, 0.0, 0.0 };");
    t.Line("PARAM   o7     = {  0.0,  2.0, 0.0, 0.0 };");
    for (int k = 0; k < 8; ++k) t.LineF("ADD     dudv%d, fragment.texcoord[0], o%d;", k, k);
    for (int k = 0; k < 8; ++k) t.LineF("TEX     t%d, dudv%d, texture[0], RECT;", k, k);
    t.Line("TEX     tC, fragment.texcoord[0], texture[0], RECT;");
    for (int k = 0; k < 8; ++k) t.LineF("MAD     t%d.x, t%d.x, c1.y, c1.x;", k, k);
    t.Line("MAD     tC.x, tC.x, c1.y, c1.x;");
    for (int k = 0; k < 8; ++k) t.LineF("RCP     t%d.x, t%d.x;", k, k);
    t.Line("RCP     tC.x, tC.x;");
    for (int k = 0; k < 8; ++k) t.LineF("SUB t%d.x, tC.x, t%d.x;", k, k);
    for (int k = 0; k < 8; ++k) t.LineF("ABS t%d.y, t%d.x;", k, k);
    // w is 1 only for differences smaller than c1.z, so a jump to a far away surface adds nothing
    // to the sums.
    for (int k = 0; k < 8; ++k) t.LineF("SLT t%d.w, t%d.y, c1.z;", k, k);
    for (int k = 0; k < 8; ++k) t.LineF("MUL t%d.x, t%d.w, t%d.x;", k, k, k);
    t.Line("MUL tC.y, t0.y, t0.w ;");
    for (int k = 1; k < 8; ++k) t.LineF("MAD tC.y, t%d.y, t%d.w,  tC.y;", k, k);
    t.Line("MUL accum.x, tC.y, 0.4;");
    // Reuses w as the sign test, so this has to come after the sum of absolute differences has
    // consumed the limit test.
    for (int k = 0; k < 8; ++k) t.LineF("SGE t%d.w, t%d.x, 0;", k, k);
    t.Line("MUL tC.z, t0.x, t0.w ;");
    for (int k = 1; k < 8; ++k) t.LineF("MAD tC.z, t%d.x, t%d.w,  tC.z;", k, k);
    // Ends as (P / S - 0.4)^2 * c0.w, where S sums the absolute differences and P those of nearer
    // taps. An even slope has P / S = 0.5 and gives just 0.01, all differing taps nearer gives
    // 0.36, and all farther gives 0.16.
    t.Line("SUB        tC.z, tC.z, accum.x ;");
    t.Line("RCP        tC.y, tC.y;");
    t.Line("MUL        tC.z, tC.z, tC.y ;");
    t.Line("MUL        tC.z, tC.z, tC.z;");
    t.Line("MUL        tC.z, tC.z, c0.w;");
    t.Line("MOV     result.color.rgb, c0;");
    t.Line("MOV     result.color.a, tC.z;");
}

// The normal map is expanded to -1..1, added to vNrm and normalised; its xz then shifts the
// projected reflection and refraction lookups. A Fresnel term, (1 - N.V)^vFrn.x + vFrn.y, mixes
// reflection over refraction, and foam goes on top by its alpha times the vertex alpha. Near the
// eye the reflection gives way to the constant vReflectionCol: at distance 25 with vFrn.z 100 and
// vReflectionCol.w 0, the image counts for a quarter.
void Ocean(GFXProgramText& t) {
    // The normal keeps a share of max(1 - distance * 0.0003, 0.25): 0.7 at distance 1000 and 0.25
    // from 2500 on, so distant water still ripples a little.
    static const char* const kLines[] = {
        "!!ARBfp1.0",
        "OPTION ARB_precision_hint_fastest;",
        "OPTION ARB_fog_exp;",
        "ATTRIB vReflectionUVs  = fragment.texcoord[0];",
        "ATTRIB vNrm            = fragment.texcoord[1];",
        "ATTRIB vPos            = fragment.texcoord[2];",
        "ATTRIB vRefractionUVs  = fragment.texcoord[3];",
        "ATTRIB vNormalMapUVs   = fragment.texcoord[4];",
        "ATTRIB vFoamMapUVs     = fragment.texcoord[5];",
        "ATTRIB vCol            = fragment.color.primary;",
        "PARAM  vCst            = { 2.0, -1.0, 1.0, 0.0 };",
        "PARAM  vCst2           = { 0.25, 0.0003, 0.0, 0.0 };",
        "PARAM  vEye            = program.local[0];",
        "PARAM  vReflectionCol  = program.local[1];",
        "PARAM  vFrn            = program.local[2];",
        "PARAM  vNoise          = program.local[3];",
        "TEMP   r0;",
        "TEMP   r1;",
        "TEMP   r2;",
        "TEMP   r3;",
        "TEMP   r4;",
        "TEX r2, vNormalMapUVs, texture[2], 2D;",
        "MAD r2, r2.xzyw, vCst.x, vCst.y;",
        "TEX r4, vFoamMapUVs, texture[3], 2D;",
        "ADD r2,    r2, vNrm;",
        "DP3 r2.w,  r2, r2;",
        "RSQ r2.w,  r2.w;",
        "MUL r1,    r2, r2.w;",
        "SUB r2,     vEye, vPos;",
        "DP3 r2.w,   r2, r2;",
        "RSQ r2.w,   r2.w;",
        // The distance to the eye feeds the flattening below: far water turns
        // its normal towards (0, 1, 0).
        "RCP r0.w,   r2.w;",
        "MUL r2.xyz, r2, r2.w;",
        "MUL_SAT r0.w,  r0.w, vCst2.y;",
        "SUB     r0.w,  vCst.z, r0.w;",
        "MAX     r0.w,  r0.w, vCst2.x;",
        "LRP     r1,    r0.w, r1, vCst.wzww;",
        "MUL r3.x, vFrn.z, r2.w;",
        "RCP_SAT r3.x, r3.x;",
        "ADD_SAT r3.x, r3.x, vReflectionCol.w;",
        "RCP r0.w, vReflectionUVs.w;",
        "MUL r0.xyz, r1, vNoise.x;",
        "MAD r0.xyz, vReflectionUVs, r0.w, r0.xzyw;",
        "TEX r0, r0, texture[0], 2D;",
        "LRP r0, r3.x, r0, vReflectionCol;",
        "RCP r3.w, vRefractionUVs.w;",
        "MUL r3.xyz, r1, vNoise.y;",
        "MAD r3.xyz, vRefractionUVs, r3.w, r3.xzyw;",
        "TEX r3, r3, texture[1], 2D;",
        "DP3_SAT r1.x, r1, r2;",
        "SUB r1.x, vCst.z, r1.x;",
        "POW r1.x, r1.x, vFrn.x;",
        "ADD_SAT r1.x, r1.x, vFrn.y;",
        "LRP r2, r1.x, r0, r3;",
        "MUL r1.y, vCol.w, r4.w;",
        "LRP result.color, r1.y, r4, r2;",
    };
    for (const char* line : kLines) t.Line(line);
}

}  // namespace

const char* GFXFixedFragmentProgram_GetName(uint32_t slot) {
    // An unknown slot yields an empty string, not null, so the result can be printed directly.
    return slot < kFixedFragmentProgramCount ? kNames[slot] : "";
}

// Returns false for an unknown slot, with nothing written, and also when the text did not fit; t
// must not be used as a program in either case.
bool GFXFixedFragmentProgram_Write(uint32_t slot, GFXProgramText& t) {
    // Takes the target from the slot's parity, so the paired slots must keep 2D on even and RECT
    // on odd numbers. The writers from the depth blends on get flags or fixed targets instead.
    const char* target = (slot & 1u) ? "RECT" : "2D";  // pairs alternate 2D, RECT up to the depth blends
    switch (slot) {
        case kFixedLuminance2D:
        case kFixedLuminanceRECT: Luminance(target, t); break;
        case kFixedMonochrome2D:
        case kFixedMonochromeRECT: Monochrome(target, t); break;
        case kFixedContrast2D:
        case kFixedContrastRECT: Contrast(target, t); break;
        case kFixedBlur3U2D:
        case kFixedBlur3URECT:
        case kFixedBlur3V2D:
        case kFixedBlur3VRECT: Blur3(target, t); break;
        case kFixedSobelU2D:
        case kFixedSobelURECT: Sobel(true, target, t); break;
        case kFixedSobelV2D:
        case kFixedSobelVRECT: Sobel(false, target, t); break;
        case kFixedByPass2D:
        case kFixedByPassRECT: ByPass(target, t); break;
        case kFixedHiPass2D:
        case kFixedHiPassRECT: HiPass(target, t); break;
        case kFixedDepthBlend2D2D: DepthBlend(false, false, t); break;
        case kFixedDepthBlendRECT2D: DepthBlend(true, false, t); break;
        case kFixedDepthBlend2DRECT: DepthBlend(false, true, t); break;
        case kFixedDepthBlendRECTRECT: DepthBlend(true, true, t); break;
        case kFixedDistortion2D: Distortion(false, t); break;
        case kFixedDistortionRECT: Distortion(true, t); break;
        case kFixedCSMShadow2: CSMShadow(2, t); break;
        case kFixedCSMShadow3: CSMShadow(3, t); break;
        case kFixedCSMShadow4: CSMShadow(4, t); break;
        case kFixedCSMShadow4PCF4: CSMShadowPCF(false, t); break;
        case kFixedCSMShadow4PCF8: CSMShadowPCF(true, t); break;
        // The 2D variants of the occlusion and outline passes have nothing to
        // compute; they write the neutral value of their blend so a pass that
        // binds them leaves the image unchanged: white under a multiply blend,
        // alpha 0 under an alpha blend.
        case kFixedSSAO2D:
            Header(t);
            t.Line("PARAM   white  = { 1.0, 1.0, 1.0, 1.0 };");
            t.Line("MOV     result.color, white;");
            break;
        case kFixedSSAORECT: SSAO(t); break;
        case kFixedDepthOutline2D:
            Header(t);
            t.Line("PARAM   clear  = { 0.0, 0.0, 0.0, 0.0 };");
            t.Line("MOV     result.color, clear;");
            break;
        case kFixedDepthOutlineRECT: DepthOutline(t); break;
        case kFixedOcean: Ocean(t); break;
        default: return false;
    }
    t.End();
    // Tested after End(), so that whatever End() adds is covered by the check as well.
    return !t.Overflowed();
}

}  // namespace EngineCore
}  // namespace Tarvex
