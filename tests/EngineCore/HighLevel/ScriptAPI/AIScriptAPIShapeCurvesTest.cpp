// The "shape" package's rows on mesh figures, curves and additive colours,
// on the shape package fixture (see ShapePackageFixture.h): host.object(1)
// is a shape on 3 box subsets with Metal on subsets 0 and 1, host.object(2)
// has no shape block.
#include <gtest/gtest.h>

#include <string>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ShapePackageFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

using MI = GFXMeshInstance;

// Runs tables of script calls through ExpectCases, each row giving a function, its arguments and
// the results it must return, then reads the C++ objects directly for what a script cannot see,
// such as packed colours, type flags and log lines. Script objects count from 1 while testObjects
// counts from 0, so host.object(2) is testObjects.at(1); Instance() takes the script's number. The
// rows of one table build on each other, so their order matters.
class ShapeCurvesTest : public ShapePackageFixture {
protected:
    // A mesh named `name` with one subset per (index count, vertex count); an
    // index count of 0 gives a subset without index buffer.
    GFXMesh* CountedMesh(const char* name, std::initializer_list<std::pair<uint32_t, uint32_t>> subsets) {
        // The mesh goes back with the reference from Create still held, so the caller must release
        // it once an instance has taken it, as MeshFigures does.
        GFXMesh* m = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&m));
        m->SetName(String(name));
        for (const auto& s : subsets) {
            GFXMeshSubset* subset = m->CreateSubset();
            GFXVertexBuffer* vb = nullptr;
            EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, 0, s.second, &vb));
            subset->SetVB(vb);
            // The subset holds the buffer after SetVB, so the reference from Create is dropped
            // here; the index buffer below is treated the same way.
            vb->Release();
            // Without an index buffer the triangle count has to come from the vertices, which is
            // the case the second mesh of MeshFigures needs.
            if (s.first) {
                GFXIndexBuffer* ib = nullptr;
                EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, s.first, &ib));
                subset->SetIB(ib);
                ib->Release();
            }
        }
        return m;
    }
};

TEST_F(ShapeCurvesTest, MeshFigures) {
    // Triangles are rounded down for each subset before they are summed: 7 / 3 = 2 and 5 / 3 = 1
    // give 3, where the joint total of 12 indices would give 4. The mesh below has no indices, so
    // 9 / 3 = 3 and 2 / 3 = 0 give 3 from its vertices. Vertex counts are plain sums, 4 + 4 = 8
    // and 9 + 2 = 11.
    GFXMesh* indexed = CountedMesh("Scripts/Stairs", {{7, 4}, {5, 4}});
    GFXMesh* plain = CountedMesh("", {{0, 9}, {0, 2}});
    Instance(5)->SetMesh(indexed);
    Instance(1)->SetMesh(plain);
    indexed->Release();
    plain->Release();
    ExpectCases(R"({
        {"shape.getMeshTriangleCount", {host.object(5)}, {3}},
        {"shape.getMeshVertexCount", {host.object(5)}, {8}},
        {"shape.getMeshName", {host.object(5)}, {"Scripts/Stairs"}},
        {"shape.getMeshTriangleCount", {host.object(1)}, {3}},
        {"shape.getMeshVertexCount", {host.object(1)}, {11}},
        {"shape.getMeshName", {host.object(1)}, {""}},
        {"shape.getMeshTriangleCount", {host.object(4)}, {0}},
        {"shape.getMeshName", {host.object(4)}, {""}},
        {"shape.getMeshVertexCount", {host.object(3)}, {0}},
        {"shape.getMeshName", {host.object(2)}, {""}},
    })");
}

TEST_F(ShapeCurvesTest, CurvesAndTheirPoints) {
    Object* dummy = testObjects.at(1);  // host.object(2): no shape block yet
    // The case is about an object without a shape block, so the test stops here if the fixture has
    // already made one; the first addCurve has to create it.
    ASSERT_EQ(dummy->GetShapeAttributes(), nullptr);
    // addCurve returns the new curve's index, so 0 and then 1. Curve 2 does not exist: writes to
    // it are ignored and reads give zeros, even for the alpha that an existing curve reports as 1.
    // With points (0,0,0) and (4,4,4), 0.5 evaluates to (2,2,2), 2 stops at the last point and a
    // NaN parameter gives the first. Removing point 0 or curve 0 moves the later ones down by one
    // index.
    ExpectCases(R"({
        {"shape.getCurveCount", {host.object(2)}, {0}},
        {"shape.addCurve", {host.object(2), shape.kCurveTypePolyLine}, {0}},
        {"shape.addCurve", {host.object(2), shape.kCurveTypeCatmullRom}, {1}},
        {"shape.getCurveCount", {host.object(2)}, {2}},
        {"shape.addCurve", {host.user(), 0}, {NIL}},
        {"shape.addCurvePoint", {host.object(2), 0, 0, 0, 0}, {}},
        {"shape.addCurvePoint", {host.object(2), 0, 2, 4, 6}, {}},
        {"shape.addCurvePoint", {host.object(2), 2, 9, 9, 9}, {}},
        {"shape.addCurvePoint", {host.object(2), 0, 0/0, 1, 1}, {}},
        {"shape.getCurvePointCount", {host.object(2), 0}, {2}},
        {"shape.getCurvePointCount", {host.object(2), 2}, {0}},
        {"shape.getCurvePoint", {host.object(2), 0, 1}, {2, 4, 6}},
        {"shape.getCurvePoint", {host.object(2), 0, 2}, {0, 0, 0}},
        {"shape.setCurvePoint", {host.object(2), 0, 1, 4, 4, 4}, {}},
        {"shape.setCurvePoint", {host.object(2), 0, 2, 5, 5, 5}, {}},
        {"shape.getCurvePoint", {host.object(2), 0, 1}, {4, 4, 4}},
        {"shape.evaluateCurve", {host.object(2), 0, 0.5}, {2, 2, 2, 1, 1, 1, 1}},
        {"shape.evaluateCurve", {host.object(2), 0, 2}, {4, 4, 4, 1, 1, 1, 1}},
        {"shape.evaluateCurve", {host.object(2), 0, 0/0}, {0, 0, 0, 1, 1, 1, 1}},
        {"shape.evaluateCurve", {host.object(2), 2, 0.5}, {0, 0, 0, 0, 0, 0, 0}},
        {"shape.evaluateCurve", {host.object(3), 0, 0.5}, {0, 0, 0, 0, 0, 0, 0}},
        {"shape.removeCurvePoint", {host.object(2), 0, 5}, {}},
        {"shape.removeCurvePoint", {host.object(2), 0, 0}, {}},
        {"shape.getCurvePoint", {host.object(2), 0, 0}, {4, 4, 4}},
        {"shape.removeCurve", {host.object(2), 0}, {}},
        {"shape.getCurveCount", {host.object(2)}, {1}},
        {"shape.removeCurve", {host.object(2), 1}, {}},
        {"shape.getCurveCount", {host.object(2)}, {1}},
    })");
    ObjectShapeAttributes* block = dummy->GetShapeAttributes();
    ASSERT_NE(block, nullptr);
    // Adding a curve also has to mark the object as a shape in its type flags, besides creating
    // the block.
    EXPECT_NE(dummy->GetType() & Object::kTypeShape, 0u);
    // The polyline at index 0 was removed, so the Catmull-Rom curve has moved from index 1 to 0.
    // The later removeCurve at index 1 was then out of range and left it alone.
    EXPECT_EQ(block->GetCurveAt(0)->GetType(), Curve3::kTypeCatmullRom);
    // One warning is expected for the single NaN point; the point sent to the missing curve 2 is
    // dropped without this message.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "shape.addCurvePoint : a value that is not a finite number is refused"),
              1);
}

// A change of points updates the object: its box follows the curve, even when
// removing found no point (an empty curve).
TEST_F(ShapeCurvesTest, PointChangesUpdateTheObject) {
    Object* object = testObjects.at(1);
    ASSERT_TRUE(Run("shape.addCurve(host.object(2), 0) shape.addCurvePoint(host.object(2), 0, 5, 6, 7)")) << lastError;
    EXPECT_TRUE(object->GetBoundingBox().vMax.x >= 5.0f) << object->GetBoundingBox().vMax.x;
    object->GetTransform().SetTranslation(Vector3(100, 0, 0), kGlobalSpace);
    // Proves that the move has left the transform out of date; otherwise the IsUpToDate check
    // after the script would pass without any update having happened.
    ASSERT_FALSE(object->GetTransform().IsUpToDate());
    // The first curve is still there, so the new one gets index 1 and has no points. Removing its
    // point 0 therefore finds nothing, yet the object must be up to date afterwards.
    ASSERT_TRUE(Run("shape.addCurve(host.object(2), 0) shape.removeCurvePoint(host.object(2), 1, 0)")) << lastError;
    EXPECT_TRUE(object->GetTransform().IsUpToDate());
    // The box is in global space: the point at x = 5 plus the translation of 100 gives 105.
    EXPECT_TRUE(object->GetBoundingBox().vMax.x >= 105.0f) << object->GetBoundingBox().vMax.x;
}

TEST_F(ShapeCurvesTest, CurveColours) {
    // Colours are stored as bytes, so 0.5 becomes 127 (127.5 cut down) and reads back as 127 times
    // the float 1/255. The curve has no points, so evaluating it gives position zero, but its
    // colour is still blended: halfway from red 254 to 0 is 127 / 255, and halfway from alpha 1 to
    // 0 is 0.5. A missing curve reads as black, unlike the white of a new one.
    ExpectCases(R"({
        {"shape.addCurve", {host.object(1), 0}, {0}},
        {"shape.getCurveStartColor", {host.object(1), 0}, {1, 1, 1}},
        {"shape.setCurveStartColor", {host.object(1), 0, 1, 0.5, 0}, {}},
        {"shape.getCurveStartColor", {host.object(1), 0}, {1, F32(127 * F32(1 / 255)), 0}},
        {"shape.setCurveStartColor", {host.object(1), 0, 2, -0.1, 1.5}, {}},
        {"shape.setCurveEndColor", {host.object(1), 0, 0, 0, 0}, {}},
        {"shape.setCurveEndOpacity", {host.object(1), 0, 0}, {}},
        {"shape.getCurveEndColor", {host.object(1), 0}, {0, 0, 0}},
        {"shape.setCurveStartOpacity", {host.object(1), 1, 0}, {}},
        {"shape.getCurveStartColor", {host.object(1), 1}, {0, 0, 0}},
        {"shape.getCurveEndColor", {host.object(2), 0}, {0, 0, 0}},
        {"shape.evaluateCurve", {host.object(1), 0, 0.5}, {0, 0, 0, NEAR(127 / 255, 1e-6), ANY, ANY, NEAR(0.5, 1e-6)}},
    })");
    const GFXCurve* curve = testObjects.at(0)->GetShapeAttributes()->GetCurveAt(0);
    // Channels outside 0 to 1 keep the low byte of the scaled value and are not clamped: 2 * 255 =
    // 510 leaves 0xFE, -0.1 * 255 is cut to -25 and leaves 0xE7, and 1.5 * 255 is cut to 382 and
    // leaves 0x7E.
    EXPECT_EQ(curve->GetStartColor().GetValue(), 0xFEE77EFFu);  // 2.0 gives 254, alpha kept
    EXPECT_EQ(curve->GetEndColor().GetValue(), 0x00000000u);
}

TEST_F(ShapeCurvesTest, AdditiveColoursAddToTheMaterial) {
    GFXMaterial* metal = Instance(1)->GetGFXMaterialAt(0);
    // The base colours are picked so that the sums show: 0x80 plus the 0x7F of 0.5 just reaches
    // 0xFF, and the emissive alpha 0x40 differs from the 255 that the override must have.
    metal->oDiffuse = GFXColor(0x808080FFu);
    metal->oEmissive = GFXColor(0x10203040u);
    ExpectCases(R"({
        {"shape.setMeshSubsetAdditionalDiffuse", {host.object(1), 0, 0.5, 0.5, 0.5}, {}},
        {"shape.setMeshSubsetAdditionalDiffuse", {host.object(1), 0, 0.5, 0.5, 0.5}, {}},
        {"shape.setMeshSubsetAdditionalAmbient", {host.object(1), 2, 2, 0.5, -1}, {}},
        {"shape.setMeshAdditionalEmissive", {host.object(1), 0, 0.5, 1}, {}},
        {"shape.setMeshSubsetAdditionalDiffuse", {host.object(1), 3, 1, 1, 1}, {}},
        {"shape.setMeshAdditionalDiffuse", {host.object(4), 1, 1, 1}, {}},
    })");
    const MI* one = Instance(1);
    // The emissive call without a subset index reaches the whole mesh, so each of the 3 subsets
    // has an override; the call on subset 3 adds none and logs the warning checked at the end.
    ASSERT_EQ(one->GetOverrideCount(), 3u);
    // Both identical calls together leave 0xFF in each colour channel, the same as a single 0x80 +
    // 0x7F.
    EXPECT_EQ(one->GetOverrideAt(0)->oDiffuse.GetValue(), 0xFFFFFFFFu);
    // Subset 2 has no material: black plus the bytes.
    EXPECT_EQ(one->GetOverrideAt(2)->oAmbient.GetValue(), 0xFF7F00FFu);
    // Metal on 0 and 1, black on 2; alpha 255 whatever the material's.
    EXPECT_EQ(one->GetOverrideAt(0)->oEmissive.GetValue(), 0x109FFFFFu);
    // Channel by channel, 0x10 + 0 = 0x10, 0x20 + 0x7F = 0x9F, and 0x30 + 0xFF stops at 0xFF
    // instead of wrapping. The ambient input above is clamped too: 2, 0.5 and -1 become FF, 7F and
    // 00, unlike the curve colours.
    EXPECT_EQ(one->GetOverrideAt(1)->oEmissive.GetValue(), 0x109FFFFFu);
    EXPECT_EQ(one->GetOverrideAt(2)->oEmissive.GetValue(), 0x007FFFFFu);
    EXPECT_EQ(Instance(4)->GetOverrideCount(), 0u);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kRendering,
                          "SetOverriddenDiffuse: subset index 3 is out of range (3 subsets)"),
              1);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
