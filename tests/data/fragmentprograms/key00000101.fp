!!ARBfp1.0
OPTION ARB_precision_hint_fastest;
PARAM  cst0    = { 2.0, 0.5, 0.01, 1.0 };
PARAM  cst1    = program.local[1];
PARAM  ambient = program.local[0];
TEMP   out0;
TEMP   tmp0;
TEMP   baseUV;
ATTRIB diffuse = fragment.color.primary;
MOV  baseUV, fragment.texcoord[0];
TXP  out0, baseUV, texture[0], 2D;
ADD tmp0.rgb, diffuse, ambient;
MUL out0.rgb, out0, tmp0;
MUL_SAT result.color.rgb, out0, cst0.x;
MUL_SAT result.color.a, out0.a, ambient.a;
END