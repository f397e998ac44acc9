// The ocean draw's parameters: projective matrices, origin and height scale,
// surface colour, filters and anisotropy.
#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Graphics/GFXOceanParameters.h"

using namespace Tarvex::EngineCore;

namespace {

// The texture coordinate (s, t) after the projective divide of p * m.
Vector2 Project(const Matrix44& m, const Vector4& p) {
    float r[4];
    // The point is a row vector, so component c is its dot product with column c, and row 3 acts
    // as the translation because p.w multiplies it.
    for (int c = 0; c < 4; ++c) r[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + p.w * m.m[3][c];
    // r[2] plays no part in the result, and r[3] must not be zero.
    return Vector2(r[0] / r[3], r[1] / r[3]);
}

}  // namespace

TEST(OceanParameters, OriginAndHeightScale) {
    struct Case {
        const char* name;
        float amplitude;
        float w33;
        Vector4 expected;
    };
    // The expected w fits 2 / amplitude: 0.5 gives 4 and 2 gives 1. For 1e5 that would be 0.00002,
    // but the table expects 0.001, the same value as for zero and negative amplitudes.
    const Case cases[] = {
        {"amplitude 0", 0.0f, 1.0f, Vector4(3, 4, 5, 0.001f)},
        {"amplitude -1", -1.0f, 1.0f, Vector4(3, 4, 5, 0.001f)},
        {"amplitude 0.5", 0.5f, 1.0f, Vector4(3, 4, 5, 4.0f)},
        {"amplitude too large", 1e5f, 1.0f, Vector4(3, 4, 5, 0.001f)},
        {"bottom-right 2", 2.0f, 2.0f, Vector4(1.5f, 2, 2.5f, 1.0f)},
        {"bottom-right 0", 2.0f, 0.0f, Vector4(0, 0, 0, 1.0f)},
    };
    for (const Case& c : cases) {
        Matrix44 model;
        model.m[3][0] = 3;
        model.m[3][1] = 4;
        model.m[3][2] = 5;
        // The expected origin is row 3 divided by this element, so 2 turns (3, 4, 5) into (1.5, 2,
        // 2.5). For 0 the origin must be all zeros instead of infinities.
        model.m[3][3] = c.w33;
        const GFXOcean::VertexParams p =
            GFXOcean::Vertex(model, Matrix44(), Matrix44(), Vector2(0, 0), Vector2(1, 1), c.amplitude, 2.0f, 8.0f);
        EXPECT_FLOAT_EQ(p.local[8].x, c.expected.x) << c.name;
        EXPECT_FLOAT_EQ(p.local[8].y, c.expected.y) << c.name;
        EXPECT_FLOAT_EQ(p.local[8].z, c.expected.z) << c.name;
        EXPECT_FLOAT_EQ(p.local[8].w, c.expected.w) << c.name;
        // The last two arguments arrive unchanged in x and y, whatever the amplitude or the
        // matrix.
        EXPECT_EQ(p.local[9], Vector4(2, 8, 0, 1)) << c.name;
    }
}

TEST(OceanParameters, ProjectiveCoordinatesFollowTheScreen) {
    Matrix44 projection;  // w = 2: the divide matters
    projection.m[3][3] = 2.0f;
    const Matrix44 identity;
    const GFXOcean::VertexParams p =
        GFXOcean::Vertex(identity, identity, projection, Vector2(0, 0), Vector2(1, 1), 1.0f, 1.0f, 1.0f);
    // The parameters are the matrices' columns.
    const Matrix44 reflection = GFXOcean::ReflectionMatrix(identity, identity, projection, Vector2(0, 0), Vector2(1, 1));
    // Each parameter gathers one column, so its dot product with a position gives one component of
    // the projected coordinate.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(p.local[c], Vector4(reflection.m[0][c], reflection.m[1][c], reflection.m[2][c], reflection.m[3][c]));

    const Matrix44 refraction = GFXOcean::RefractionMatrix(identity, identity, projection, Vector2(0, 0), Vector2(1, 1));
    const Vector2 centreReflection = Project(reflection, Vector4(0, 0, 0.3f, 1));
    const Vector2 centreRefraction = Project(refraction, Vector4(0, 0, 0.3f, 1));
    EXPECT_FLOAT_EQ(centreReflection.x, 0.5f);
    EXPECT_FLOAT_EQ(centreReflection.y, 0.5f);
    EXPECT_FLOAT_EQ(centreRefraction.x, 0.5f);
    EXPECT_FLOAT_EQ(centreRefraction.y, 0.5f);
    // With w = 2 the height 1 becomes 0.5 after the divide. Refraction maps it to 0.5 * 0.5 + 0.5
    // = 0.75, and reflection mirrors it about the centre to 0.25.
    const Vector2 upReflection = Project(reflection, Vector4(0, 1, 0.3f, 1));
    const Vector2 upRefraction = Project(refraction, Vector4(0, 1, 0.3f, 1));
    EXPECT_LT(upReflection.y, 0.5f);
    EXPECT_GT(upRefraction.y, 0.5f);
    EXPECT_FLOAT_EQ(upReflection.y, 0.25f);
    EXPECT_FLOAT_EQ(upRefraction.y, 0.75f);

    // Tiles scale and offset both coordinates.
    const Matrix44 tiled = GFXOcean::RefractionMatrix(identity, identity, identity, Vector2(0.25f, 0.5f), Vector2(2, 3));
    // The point lands on 0.75 before tiling. Scaling comes before the offset: x is 1.75, where the
    // opposite order would give 2.
    const Vector2 t = Project(tiled, Vector4(0.5f, 0.5f, 0, 1));
    EXPECT_FLOAT_EQ(t.x, 0.75f * 2 + 0.25f);
    EXPECT_FLOAT_EQ(t.y, 0.75f * 3 + 0.5f);

    // The model matrix applies first: a translated plane moves its coordinates.
    Matrix44 model;
    model.m[3][0] = 1.0f;
    const Matrix44 moved = GFXOcean::RefractionMatrix(model, identity, identity, Vector2(0, 0), Vector2(1, 1));
    // The origin moves to x = 1, which maps to 1 * 0.5 + 0.5 = 1, the edge of the 0 to 1 range.
    EXPECT_FLOAT_EQ(Project(moved, Vector4(0, 0, 0, 1)).x, 1.0f);
}

TEST(OceanParameters, FragmentParametersFiltersAndAnisotropy) {
    struct Case {
        uint8_t alpha;
        float expectedW;
    };
    // The expected w is 1 - alpha / 255, so 51 gives 0.8.
    for (const Case& c : {Case{255, 0.0f}, Case{0, 1.0f}, Case{51, 0.8f}}) {
        const GFXOcean::FragmentParams f =
            GFXOcean::Fragment(Vector3(1, 2, 3), GFXColor(255, 0, 51, c.alpha), 4.0f, 0.2f, 100.0f, 0.05f, 0.07f);
        EXPECT_EQ(f.local[0], Vector4(1, 2, 3, 1));
        EXPECT_FLOAT_EQ(f.local[1].x, 1.0f);
        EXPECT_FLOAT_EQ(f.local[1].z, 0.2f);
        // The cast prints alpha as a number, since a uint8_t would be streamed as a character.
        EXPECT_FLOAT_EQ(f.local[1].w, c.expectedW) << int(c.alpha);
        EXPECT_EQ(f.local[2], Vector4(4.0f, 0.2f, 100.0f, 1));
        EXPECT_EQ(f.local[3], Vector4(0.05f, 0.07f, 0, 1));
    }
    EXPECT_FALSE(GFXOcean::Trilinear(1));
    EXPECT_TRUE(GFXOcean::Trilinear(9));
    // Requests above 16 are cut to 16, and a negative one gives 0 rather than wrapping to a huge
    // unsigned value.
    EXPECT_EQ(GFXOcean::Anisotropy(64), 16u);
    EXPECT_EQ(GFXOcean::Anisotropy(8), 8u);
    EXPECT_EQ(GFXOcean::Anisotropy(-1), 0u);
}
