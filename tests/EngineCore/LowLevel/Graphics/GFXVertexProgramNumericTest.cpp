// The vertex programs' numbers: single vertices run through the generated and
// fixed programs on llvmpipe, read back from a float target and compared with
// a plain C++ model of what each program must compute.
#include <cmath>
#include <functional>
#include <string>

#include "EngineCore/LowLevel/Graphics/GFXVertexProgramGenerator.h"
#include "VertexProgramFixture.h"

using namespace VertexProgramTesting;
namespace VKey = Tarvex::EngineCore::GFXVertexProgramKey;
using Tarvex::EngineCore::kFixedVertexBlur3U;
using Tarvex::EngineCore::kFixedVertexBlur3V;
using Tarvex::EngineCore::kFixedVertexGrass;
using Tarvex::EngineCore::kFixedVertexOcean;

namespace {

using V4 = std::array<double, 4>;
using M4 = float[4][4];

// Ignores w, so a palette or matrix row used with it applies its rotation part without the
// translation.
double Dot3(const V4& a, const V4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Dot4(const V4& a, const V4& b) { return Dot3(a, b) + a[3] * b[3]; }
V4 Row(const M4& m, int r) { return {m[r][0], m[r][1], m[r][2], m[r][3]}; }
// Matrices are stored by rows and multiply column vectors, so a translation sits in the fourth
// column.
V4 Mul(const M4& m, const V4& v) { return {Dot4(Row(m, 0), v), Dot4(Row(m, 1), v), Dot4(Row(m, 2), v), Dot4(Row(m, 3), v)}; }
// Scales x, y and z by their own length and passes w through. The input must not have zero length,
// as there is no guard against the division.
V4 Normalized(const V4& v) {
    const double l = std::sqrt(Dot3(v, v));
    return {v[0] / l, v[1] / l, v[2] / l, v[3]};
}
// With n of 3 the result keeps w at 1; with the default all four values are copied.
V4 Of(const float* f, int n = 4) {
    V4 v = {0, 0, 0, 1};
    for (int i = 0; i < n; ++i) v[i] = f[i];
    return v;
}

// The GL state a generated program reads, set by the test before drawing.
struct NumericScene {
    // A rotation about z (cosine 0.8, sine 0.6) and a translation. It must stay free of scaling,
    // because Model transforms normals with its upper rows instead of an inverse transpose.
    M4 modelview = {{0.8f, -0.6f, 0, 0.5f}, {0.6f, 0.8f, 0, -0.25f}, {0, 0, 1, -3}, {0, 0, 0, 1}};
    // Clip w varies with depth so that the fog coordinate is tested.
    M4 projection = {{0.01f, 0, 0, 0}, {0, 0.01f, 0, 0}, {0, 0, 0.01f, 0}, {0, 0, -0.1f, 1}};
    // Emission, specular and the light colours are kept small so that their sum stays at or below
    // 1, which the test asserts before it compares colours.
    float emission[4] = {0.05f, 0.1f, 0.15f, 1};
    float specular[4] = {0.3f, 0.25f, 0.2f, 1};
    float shininess = 8;
    // Light 0 directional (eye space), light 1 point (eye space, alpha = attenuation scale).
    float lightPosition[2][4] = {{0.3f, 0.4f, 0.866f, 0}, {1.0f, 0.5f, -1.0f, 1}};
    float lightDiffuse[2][4] = {{0.4f, 0.3f, 0.2f, 1}, {0.2f, 0.25f, 0.15f, 0.2f}};
    // Only s and t have an object plane; in that mode the model sets r to 0 and q to 1.
    float objectPlane[2][4] = {{0.5f, 0.25f, -1, 0.125f}, {-0.25f, 1, 0.5f, 2}};
    float eyePlane[4][4] = {{1, 0.5f, 0, 0.25f}, {0, -1, 0.5f, 1}, {0.25f, 0, 1, -0.5f}, {0, 0.125f, 0, 1}};
    // Rows 2 and 3 make a projective r and q, as shadow and projector stages do.
    M4 textureMatrix = {{0, 1, 0, 0.25f}, {-1, 0, 0, 0.5f}, {0.5f, 0, 0.25f, 0.75f}, {0.125f, -0.25f, 0.5f, 2}};
    float heightRow[4] = {0, 1, 0, 0.5f};
    float fogHeight[4] = {2, 0, 0, 0};
    float palette[12][4];  // four joints

    NumericScene() {
        // Joint j turns about y by 0.3 + 0.4j radians and moves by j times (0.1, -0.2, 0.05). The
        // joints all differ, so a wrong index changes the result. Row r of joint j is stored at 3j
        // + r, so joint 2 takes rows 6 to 8.
        for (int j = 0; j < 4; ++j) {
            const double a = 0.3 + 0.4 * j, c = std::cos(a), s = std::sin(a);
            const float rows[3][4] = {{float(c), 0, float(s), 0.1f * j},
                                      {0, 1, 0, -0.2f * j},
                                      {float(-s), 0, float(c), 0.05f * j}};
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 4; ++k) palette[3 * j + r][k] = rows[r][k];
        }
    }
};

Vertex TestVertex() {
    Vertex v;
    const float position[4] = {0.4f, -0.7f, 0.9f, 1};
    const float normal[3] = {0.267f, 0.535f, 0.802f};
    std::copy(position, position + 4, v.position);
    std::copy(normal, normal + 3, v.normal);
    const float t[3][4] = {{0.25f, 0.75f, 0, 1}, {0.1f, 0.2f, 0.3f, 1}, {0.6f, 0.4f, 0, 1}};
    for (int i = 0; i < 3; ++i) std::copy(t[i], t[i] + 4, v.texcoord[i]);
    const float color[4] = {0.02f, 0.05f, 0.08f, 0.8f};
    std::copy(color, color + 4, v.color);
    // The weights add up to 1 over four joints but only to 0.7 over the first two. The indices are
    // out of order, so a program that took joints by position instead of by index would not match.
    const float weights[4] = {0.4f, 0.3f, 0.2f, 0.1f}, indices[4] = {2, 0, 3, 1};
    std::copy(weights, weights + 4, v.weights);
    std::copy(indices, indices + 4, v.indices);
    return v;
}

// What the generated program of `key` must write.
struct NumericExpected {
    // Slot 4 carries the eye normal and slot 7 the eye position; Model leaves slots 5 and 6 unset.
    V4 color, fog, texcoord[8];
    // Tell the test whether the key's program is expected to write those two outputs, and so
    // whether to read them back.
    bool eyePosition = false, eyeNormal = false;
};

// Works in double through the same stages for any key: skinning, fog, colour, then coordinates.
// The scene has only two lights, so the directional and point counts in the key must not add up to
// more than 2.
NumericExpected Model(uint32_t key, const NumericScene& sc, const Vertex& v) {
    // The three-bit field can hold up to 7, but a vertex has only four weights.
    const uint32_t weights = std::min(key & 7u, 4u);
    const uint32_t dirs = (key >> VKey::kDirLightShift) & 3u, points = (key >> VKey::kPointLightShift) & 3u;
    V4 opos = Of(v.position), onrm = Of(v.normal, 3);
    if (weights) {
        V4 p = {0, 0, 0, 0}, n = {0, 0, 0, 0};
        for (uint32_t w = 0; w < weights; ++w) {
            const int j = int(v.indices[w]);
            for (int r = 0; r < 3; ++r) {
                const V4 row = Of(sc.palette[3 * j + r]);
                p[r] += v.weights[w] * Dot4(row, opos);
                // The normal uses the three-component product, so a joint's translation does not
                // bend it.
                n[r] += v.weights[w] * Dot3(row, onrm);
            }
        }
        // The position's w is kept, not blended. The weights are not rescaled either: with two
        // weights the blended x, y and z carry a total weight of 0.7 while w stays 1.
        p[3] = opos[3];
        opos = p;
        onrm = n;
    }
    NumericExpected e;
    M4 mvp;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += double(sc.projection[r][k]) * sc.modelview[k][c];
            mvp[r][c] = float(sum);
        }
    // Only w is used, as the fog coordinate of keys without height fog. The unskinned test vertex
    // has an eye z of 0.9 - 3 = -2.1, which gives 1 + 0.21 = 1.21.
    const V4 clip = Mul(mvp, opos);
    const V4 epos = Mul(sc.modelview, opos);
    // Eye normal: the inverse transpose of a rotation + translation is the rotation.
    const V4 en = Normalized({Dot3(Row(sc.modelview, 0), onrm), Dot3(Row(sc.modelview, 1), onrm),
                              Dot3(Row(sc.modelview, 2), onrm), 0});
    // Height fog is the fog height minus the height, never below 0. The test vertex at y -0.7 has
    // the height -0.7 + 0.5 = -0.2, so the result is 2 + 0.2 = 2.2.
    e.fog = {(key & VKey::kHeightFog) ? std::max(double(sc.fogHeight[0]) - Dot4(Of(sc.heightRow), opos), 0.0) : clip[3], 0,
             0, 1};
    // Colour and alpha have separate key bits. Without the alpha bit the result is opaque, even
    // when the colour comes from the vertex.
    V4 col = {(key & VKey::kVertexColor) ? v.color[0] : sc.emission[0], (key & VKey::kVertexColor) ? v.color[1] : sc.emission[1],
              (key & VKey::kVertexColor) ? v.color[2] : sc.emission[2], (key & VKey::kVertexAlpha) ? v.color[3] : 1.0};
    // Adds one light to the colour. A surface facing away gets neither diffuse nor specular, even
    // if the half vector points towards it. The attenuation scales both terms, and alpha is never
    // changed.
    auto lit = [&](const V4& L, const V4& H, const float* diffuse, double att) {
        const double nl = Dot3(en, L), d = std::max(nl, 0.0);
        const double s = nl > 0 ? std::pow(std::max(Dot3(en, H), 0.0), double(sc.shininess)) : 0.0;
        for (int c = 0; c < 3; ++c) col[c] += att * (d * diffuse[c] + s * sc.specular[c]);
    };
    for (uint32_t i = 0; i < dirs; ++i) {
        const V4 L = Of(sc.lightPosition[i]);
        // The half vector adds (0, 0, 1), the direction to a viewer infinitely far away in eye
        // space. L itself is passed on without scaling, so the scene's direction must be close to
        // unit length: the squares of 0.3, 0.4 and 0.866 add up to 0.99996.
        const V4 H = Normalized({Normalized(L)[0], Normalized(L)[1], Normalized(L)[2] + 1, 0});
        lit(L, H, sc.lightDiffuse[i], 1.0);
    }
    // Point lights take the indices after the directional ones, so with one of each the point
    // light is light 1.
    for (uint32_t k = dirs; k < dirs + points; ++k) {
        V4 L = {sc.lightPosition[k][0] - epos[0], sc.lightPosition[k][1] - epos[1], sc.lightPosition[k][2] - epos[2], 0};
        const double dist = std::sqrt(Dot3(L, L));
        L = Normalized(L);
        const double a = sc.lightDiffuse[k][3];
        // Falls with the squared distance and stops at 0. For light 1 and the unskinned test
        // vertex the squared distance is 2.4125 and the scale is 0.2, so the factor is 1 - 2.4125
        // * 0.04 = 0.9035.
        const double att = std::max(1 - (dist * a) * (dist * a), 0.0);
        const V4 u = Normalized(epos);
        // Here u runs from the eye to the vertex, so subtracting it adds the direction back to the
        // eye. Unlike a directional light, a point light uses the real viewing direction.
        lit(L, Normalized({L[0] - u[0], L[1] - u[1], L[2] - u[2], 0}), sc.lightDiffuse[k], att);
    }
    e.color = col;
    for (uint32_t s = 0; s < 4; ++s) {
        // Each stage has its own group of bits three apart: two bits for the mode, and likewise
        // one for the matrix in the field read below.
        const uint32_t mode = (key >> (VKey::kTexGenShift + 3 * s)) & 3u;
        // The second coordinate set reaches stage 1 only, and only with its key bit; the other
        // stages read set 0.
        V4 t = Of(v.texcoord[s == 1 && (key & VKey::kSecondUV) ? 1 : 0]);
        if (mode == 1) {
            const V4 u = Normalized(epos);
            const double nu = Dot3(en, u);
            // The view direction reflected about the normal. Adding 1 to its z and scaling by the
            // length, then by a half, maps it into the range 0 to 1, as OpenGL sphere mapping
            // does.
            const V4 r = {u[0] - 2 * nu * en[0], u[1] - 2 * nu * en[1], u[2] - 2 * nu * en[2], 0};
            const double m = 1 / std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
            t = {0.5 * r[0] * m + 0.5, 0.5 * r[1] * m + 0.5, 0, 1};
        } else if (mode == 2) {
            // The planes are applied to the position after skinning, so the coordinates follow the
            // animated vertex.
            t = {Dot4(opos, Of(sc.objectPlane[0])), Dot4(opos, Of(sc.objectPlane[1])), 0, 1};
        } else if (mode == 3) {
            t = {Dot4(epos, Of(sc.eyePlane[0])), Dot4(epos, Of(sc.eyePlane[1])), Dot4(epos, Of(sc.eyePlane[2])),
                 Dot4(epos, Of(sc.eyePlane[3]))};
        }
        // Comes after the generation, so the matrix acts on generated coordinates as well as on
        // copied ones. The result is built in a separate vector because each row reads the whole
        // of t.
        if ((key >> (VKey::kTexMatrixShift + 3 * s)) & 1u) {
            V4 m;
            for (int r = 0; r < 4; ++r) m[r] = Dot4(Row(sc.textureMatrix, r), t);
            t = m;
        }
        e.texcoord[s] = t;
    }
    // Both are filled in for every key; the two flags below decide whether they are compared.
    e.texcoord[4] = en;
    e.texcoord[7] = epos;
    e.eyeNormal = (key & (VKey::kFresnel | VKey::kPerPixel)) != 0;
    e.eyePosition = points > 0 || (key & VKey::kShadowMaps);
    return e;
}

class VertexProgramNumericTest : public VertexProgramFixture {
protected:
    // Sets the scene's GL state; lights and planes are given in eye space.
    void SetScene(const NumericScene& sc) {
        // OpenGL transforms light positions and eye planes by the modelview matrix that is current
        // when they are set. The identity keeps them as given; the matrix left by the previous
        // case would move them.
        const M4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        LoadMatrix(GL_MODELVIEW, identity);
        glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, sc.emission);
        glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, sc.specular);
        const float shininess[4] = {sc.shininess, 0, 0, 0};
        glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
        for (int i = 0; i < 2; ++i) {
            glDriver.glEnable(GL_LIGHT0 + i);
            glDriver.glLightfv(GL_LIGHT0 + i, GL_POSITION, sc.lightPosition[i]);
            glDriver.glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, sc.lightDiffuse[i]);
        }
        for (int s = 0; s < 4; ++s) {
            // Coordinate generation planes and the texture matrix belong to the active unit, so
            // each stage has to be selected before they are set. Unit 0 is restored after the
            // loop.
            glDriver.glActiveTextureARB(GL_TEXTURE0_ARB + s);
            glDriver.glTexGenfv(GL_S, GL_OBJECT_PLANE, sc.objectPlane[0]);
            glDriver.glTexGenfv(GL_T, GL_OBJECT_PLANE, sc.objectPlane[1]);
            const GLenum coords[4] = {GL_S, GL_T, GL_R, GL_Q};
            for (int c = 0; c < 4; ++c) glDriver.glTexGenfv(coords[c], GL_EYE_PLANE, sc.eyePlane[c]);
            LoadMatrix(GL_TEXTURE, sc.textureMatrix);
        }
        glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
        LoadMatrix(GL_PROJECTION, sc.projection);
        // Must stay last: loading the scene's modelview any earlier would transform the lights and
        // eye planes set above.
        LoadMatrix(GL_MODELVIEW, sc.modelview);
    }
    // Compares the leading components only, so outputs whose remaining components are not modelled
    // can be checked too. The caller must pass at least that many values.
    static void ExpectNear(const std::vector<float>& got, const V4& want, int components, const std::string& what) {
        for (int c = 0; c < components; ++c)
            EXPECT_NEAR(got[c], want[c], 1e-4) << what << " component " << c;
    }
};

}  // namespace

TEST_F(VertexProgramNumericTest, GeneratedProgramsMatchTheModel) {
    const uint32_t dir1 = 1u << VKey::kDirLightShift, point1 = 1u << VKey::kPointLightShift;
    struct Case {
        const char* name;
        uint32_t key;
    };
    const Case cases[] = {
        {"unlit, emissive colour, copied coordinates", 0},
        {"directional light with specular", dir1},
        {"attenuated point light with specular", point1 | VKey::kShadowMaps},
        {"directional and point light from the vertex colour", dir1 | point1 | VKey::kVertexColor | VKey::kVertexAlpha},
        {"sphere map on stage 0", VKey::TexGen(0, 1) | VKey::kFresnel},
        {"object linear on stage 1 from the second set", VKey::TexGen(1, 2) | VKey::kSecondUV},
        {"eye linear with a texture matrix on stage 2", VKey::TexGen(2, 3) | VKey::TexMatrix(2)},
        {"texture matrix alone on stage 3", VKey::TexMatrix(3)},
        {"texture matrices after sphere map and object linear", VKey::TexGen(0, 1) | VKey::TexMatrix(0) | VKey::TexGen(1, 2) | VKey::TexMatrix(1)},
        {"height fog", VKey::kHeightFog},
        {"four-weight skinning from palette rows", 4u | VKey::kFresnel | dir1},
        {"two-weight skinning, point light", 2u | point1},
    };
    const NumericScene scene;
    const Vertex vertex = TestVertex();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys in the table must be distinct, because creating a cached key again answers
        // false and would end the test.
        ASSERT_TRUE(device.CreateVertexProgram(c.key));
        const GFXDevice::VertexProgram* program = device.FindVertexProgram(c.key);
        ASSERT_NE(program, nullptr);
        SetScene(scene);
        // Local parameters belong to the program object that is bound, so the program is bound
        // first and the values are set again for each case.
        glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program->handle);
        SetLocal(0, scene.heightRow);
        SetLocal(1, scene.fogHeight);
        // The palette starts after the height row and the fog height. Joint 2, which has the
        // largest weight, therefore uses parameters 8 to 10.
        for (int r = 0; r < 12; ++r) SetLocal(2 + r, scene.palette[r]);
        const NumericExpected e = Model(c.key, scene, vertex);
        // The model has no upper clamp, but a vertex colour is clamped to 1 on its way to the
        // fragment, so a brighter sum could not be compared.
        for (int ch = 0; ch < 4; ++ch) ASSERT_LE(e.color[ch], 1.0) << "the model's colour must not saturate";
        ExpectNear(Probe(program->handle, vertex, "fragment.color"), e.color, 4, "colour");
        ExpectNear(Probe(program->handle, vertex, "fragment.fogcoord"), e.fog, 1, "fog");
        for (int s = 0; s < 4; ++s)
            ExpectNear(Probe(program->handle, vertex, "fragment.texcoord[" + std::to_string(s) + "]"), e.texcoord[s],
                       4, "stage " + std::to_string(s));
        if (e.eyeNormal) ExpectNear(Probe(program->handle, vertex, "fragment.texcoord[4]"), e.texcoord[4], 3, "normal");
        if (e.eyePosition)
            ExpectNear(Probe(program->handle, vertex, "fragment.texcoord[7]"), e.texcoord[7], 4, "eye position");
    }
}

namespace {

// The position a fixed program writes, read through the window depth: the
// projection's third row picks one object coordinate (scaled by 0.01).
class FixedProgramNumericTest : public VertexProgramNumericTest {
protected:
    // Needs three draws, one for each coordinate, and leaves w at 1. It replaces both matrices, so
    // a test that needs others must load them afterwards.
    V4 Position(GLuint program, const Vertex& v) {
        const M4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        LoadMatrix(GL_MODELVIEW, identity);
        V4 out = {0, 0, 0, 1};
        for (int k = 0; k < 3; ++k) {
            M4 pick = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
            // Clip z becomes 0.01 times the chosen coordinate while x and y stay 0 and w stays 1,
            // which keeps the vertex in view for any coordinate between -100 and 100.
            pick[2][k] = 0.01f;
            LoadMatrix(GL_PROJECTION, pick);
            const std::vector<float> z = Probe(program, v, "fragment.position.z");
            // Undoes the mapping of depth to the range 0 to 1. A coordinate of 1.5 gives a clip z
            // of 0.015 and a depth of 0.5075, and 0.0075 / 0.005 is 1.5 again.
            out[k] = (z[0] - 0.5) / 0.005;
        }
        return out;
    }
    // Leaves the program bound, so the SetLocal calls that follow set its parameters. The slot
    // must have been built before.
    GLuint Bound(uint32_t slot) {
        const GLuint name = device.GetFixedVertexProgram(slot).handle;
        glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, name);
        return name;
    }
};

}  // namespace

TEST_F(FixedProgramNumericTest, GrassSwaysWithItsHeightAndItsRootStays) {
    ASSERT_TRUE(device.CreateVertexProgramGrass());
    const GLuint program = Bound(kFixedVertexGrass);
    // The second value scales the sway. The first is written out as 0.7 in the angle function
    // below, so the two must change together.
    const float wind[4] = {0.7f, 0.5f, 0, 0};
    // Taylor coefficients: 1, -1/3!, 1/5!, -1/7! for the sine and -1/2!, 1/4!, -1/6!, 1/8! for the
    // cosine, whose leading 1 is taken from the sine's first entry.
    const float sine[4] = {1, -1.0f / 6, 1.0f / 120, -1.0f / 5040};
    const float cosine[4] = {-0.5f, 1.0f / 24, -1.0f / 720, 1.0f / 40320};
    SetLocal(0, wind);
    SetLocal(1, sine);
    SetLocal(2, cosine);
    struct Case {
        float x, z, u, v;
    };
    const Case cases[] = {{0.3f, -1.2f, 0.25f, 0}, {2.5f, 7.0f, 1, 0}, {0.3f, -1.2f, 0.25f, 1},
                          {-4.0f, 0.5f, 0.8f, 0.5f}};
    // Wraps the shifted coordinate into the range from -pi to pi, where the short series is
    // usable. For 7.0 the sum 7.7 becomes about 1.7255 turns; the fraction 0.7255 gives about
    // 1.4168, which is 7.7 less one full turn.
    auto angle = [](double c) {
        const double f = (c + 0.7) * 0.159154 + 0.5;
        return (f - std::floor(f)) * 6.283184 - 3.141592;
    };
    // Uses the same cut-off series on purpose. The x of -4 wraps to about 2.98, where this sine is
    // already off by about 0.05, far more than the tolerance, so std::sin would not match.
    auto sinA = [&](double a) { return a + sine[1] * a * a * a + sine[2] * std::pow(a, 5) + sine[3] * std::pow(a, 7); };
    auto cosA = [&](double a) {
        return sine[0] + cosine[0] * a * a + cosine[1] * std::pow(a, 4) + cosine[2] * std::pow(a, 6) +
               cosine[3] * std::pow(a, 8);
    };
    for (const Case& c : cases) {
        Vertex v;
        v.position[0] = c.x;
        v.position[1] = 1.5f;
        v.position[2] = c.z;
        v.texcoord[0][0] = c.u;
        v.texcoord[0][1] = c.v;
        const double ax = angle(c.x), az = angle(c.z);
        // The texture u blends two products of the angles, and v scales the result, so a blade's
        // root at v 0 does not move. The same amount is added to x, y and z.
        const double sway =
            (cosA(ax) * sinA(az) * c.u + sinA(ax) * cosA(az) * (sine[0] - c.u)) * c.v * wind[1];
        const V4 got = Position(program, v);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], v.position[k] + sway, 2e-4) << c.x << " " << c.v << " " << k;
        // Exact equality holds because the product contains a factor of zero.
        if (c.v == 0) EXPECT_EQ(sway, 0.0);
        const std::vector<float> t = Probe(program, v, "fragment.texcoord[0]");
        EXPECT_FLOAT_EQ(t[1], c.v);
    }
}

TEST_F(FixedProgramNumericTest, BlurTapsSpreadAlongOneAxis) {
    ASSERT_TRUE(device.CreateVertexProgramBlur3U());
    ASSERT_TRUE(device.CreateVertexProgramBlur3V());
    Vertex v;
    const float t0[4] = {0.5f, 0.25f, 0.125f, 1};
    std::copy(t0, t0 + 4, v.texcoord[0]);
    struct Case {
        const char* name;
        uint32_t slot;
        float offsets[4];
    };
    const Case cases[] = {{"U", kFixedVertexBlur3U, {0.01f, 0.02f, 0.03f, 0}},
                          {"V", kFixedVertexBlur3V, {0.01f, 0.02f, 0.03f, 0}},
                          {"U with w", kFixedVertexBlur3U, {0.01f, 0.02f, 0.03f, 0.5f}},
                          {"V with w", kFixedVertexBlur3V, {0.01f, 0.02f, 0.03f, 0.5f}}};
    for (const Case& c : cases) {
        const GLuint program = Bound(c.slot);
        // Bound has just selected the program, so the offsets go to the right one. Both programs
        // appear twice in the table, and the later case overwrites the earlier offsets.
        SetLocal(0, c.offsets);
        const M4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        LoadMatrix(GL_PROJECTION, identity);
        LoadMatrix(GL_MODELVIEW, identity);
        // Seven taps mirrored around the centre, from the widest negative offset to the widest
        // positive one. On the U axis they run from 0.5 - 0.03 = 0.47 to 0.53.
        const double tap[7] = {-c.offsets[2], -c.offsets[1], -c.offsets[0], 0, c.offsets[0], c.offsets[1],
                               c.offsets[2]};
        const int axis = c.slot == kFixedVertexBlur3U ? 0 : 1;
        for (int i = 0; i < 7; ++i) {
            const double sign = i < 3 ? -1 : i > 3 ? 1 : 0;
            V4 want;
            // The fourth offset shifts the components off the axis, by the sign of the tap. The
            // blur axis is filled here too and must be overwritten next. For "U with w", tap 0 is
            // (0.47, -0.25, -0.375, 0.5); the centre tap keeps the input.
            for (int k = 0; k < 4; ++k) want[k] = t0[k] + sign * c.offsets[3];
            want[axis] = t0[axis] + tap[i];
            ExpectNear(Probe(program, v, "fragment.texcoord[" + std::to_string(i) + "]"), want, 4,
                       std::string(c.name) + " tap " + std::to_string(i));
        }
    }
}

TEST_F(FixedProgramNumericTest, OceanOutputsMatchTheModel) {
    ASSERT_TRUE(device.CreateVertexProgramOcean());
    const GLuint program = Bound(kFixedVertexOcean);
    float locals[10][4];
    // Rows 0 to 3 form the reflection matrix and rows 4 to 7 the refraction matrix. The sines give
    // differing values between -1 and 1, so swapped rows or components would show.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) locals[i][k] = float(std::sin(1.0 + i * 4 + k));
    // The origin's w has two uses in the model: it is added to the position's w, giving 1.75, and
    // it scales the height.
    const float origin[4] = {10, -2, 5, 0.75f}, tiling[4] = {0.125f, 0.5f, 0, 0};
    std::copy(origin, origin + 4, locals[8]);
    std::copy(tiling, tiling + 4, locals[9]);
    for (int i = 0; i < 10; ++i) SetLocal(i, locals[i]);
    const M4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    LoadMatrix(GL_PROJECTION, identity);
    LoadMatrix(GL_MODELVIEW, identity);
    // One vertex above zero and one below, so that both sides of the height clamp are tested.
    for (float y : {0.6f, -0.4f}) {
        Vertex v;
        const float position[4] = {0.3f, y, -0.2f, 1};
        std::copy(position, position + 4, v.position);
        const float normal[3] = {0.1f, 0.9f, -0.2f};
        std::copy(normal, normal + 3, v.normal);
        const V4 pos = Of(position);
        const V4 p = {pos[0] + origin[0], pos[1] + origin[1], pos[2] + origin[2], pos[3] + origin[3]};
        const V4 reflection = {Dot4(pos, Of(locals[0])), Dot4(pos, Of(locals[1])), Dot4(pos, Of(locals[2])),
                               Dot4(pos, Of(locals[3]))};
        const V4 refraction = {Dot4(pos, Of(locals[4])), Dot4(pos, Of(locals[5])), Dot4(pos, Of(locals[6])),
                               Dot4(pos, Of(locals[7]))};
        // Uses the vertex's own y, before the origin is added. At 0.6 it gives (0.6 * 0.75)
        // squared = 0.2025, and at -0.4 the clamp makes it 0.
        const double h = std::pow(std::max(double(y), 0.0) * origin[3], 2);
        const std::string at = " at y " + std::to_string(y);
        ExpectNear(Probe(program, v, "fragment.texcoord[0]"), reflection, 4, "reflection" + at);
        // The normal is expected exactly as supplied, without normalisation, and its w is not
        // compared.
        ExpectNear(Probe(program, v, "fragment.texcoord[1]"), {normal[0], normal[1], normal[2], 0}, 3, "normal" + at);
        ExpectNear(Probe(program, v, "fragment.texcoord[2]"), p, 4, "world position" + at);
        ExpectNear(Probe(program, v, "fragment.color"), {h, h, h, h}, 4, "height" + at);
        ExpectNear(Probe(program, v, "fragment.texcoord[3]"), refraction, 4, "refraction" + at);
        // The tile coordinates swap y and z, so the horizontal plane lands in the first two
        // components. At y 0.6 the position (10.3, -1.4, 4.8, 1.75) times 0.125 gives (1.2875,
        // 0.6, -0.175, 0.21875).
        ExpectNear(Probe(program, v, "fragment.texcoord[4]"),
                   {p[0] * tiling[0], p[2] * tiling[0], p[1] * tiling[0], p[3] * tiling[0]}, 4, "tile 0" + at);
        ExpectNear(Probe(program, v, "fragment.texcoord[5]"),
                   {p[0] * tiling[1], p[2] * tiling[1], p[1] * tiling[1], p[3] * tiling[1]}, 4, "tile 1" + at);
    }
}
