// Copies of transform chains: conversions through the copy give exactly what
// the originals gave when it was taken, for every inheritance mix, whatever
// the originals do afterwards; chains of other depths and no transform.
#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/LowLevel/Core/MathTestHelpers.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/TransformSnapshot.h"

using namespace Tarvex::EngineCore;

namespace {

// What a particle update asks of its owner: points and directions both ways.
std::vector<Vector3> OwnerConversions(const Transform& t, const Vector3& p) {
    std::vector<Vector3> out;
    for (int k = 0; k < 4; ++k) {
        Vector3 v = p;
        const bool point = k % 2 == 0;
        if (k < 2)
            t.LocalToGlobal(v, point, true, true, point);
        else
            t.GlobalToLocal(v, point, true, true, true);
        out.push_back(v);
    }
    return out;
}

}  // namespace

TEST(TransformSnapshot, ConvertsAsTheOriginalsDidWhenTaken) {
    const uint32_t kInheritance[] = {
        Transform::kFlagInheritAll,
        Transform::kFlagInheritTranslation,
        Transform::kFlagInheritTranslation | Transform::kFlagInheritRotation,
        Transform::kFlagInheritMatrix,
        Transform::kFlagInheritTranslation | Transform::kFlagInheritTranslationRotated,
    };
    MathTest::Random rnd(31);
    TransformSnapshot snapshot;
    for (uint32_t inherit : kInheritance) {
        for (int depth : {3, 1, 4}) {  // deeper, shallower, deeper again: the storage is reused
            SCOPED_TRACE(testing::Message() << "inheritance " << std::hex << inherit << std::dec
                                            << ", depth " << depth);
            MathTest::Chain chain = MathTest::RandomChain(rnd, depth, inherit, true);
            const Transform& leaf = chain.Leaf();
            const Vector3 p = rnd.Vec(-3, 3);
            const std::vector<Vector3> before = OwnerConversions(leaf, p);
            ASSERT_TRUE(snapshot.Take(&leaf));
            ASSERT_NE(snapshot.Get(), nullptr);
            EXPECT_EQ(OwnerConversions(*snapshot.Get(), p), before);
            // The originals move on; the copy stays where they were.
            for (auto& node : chain.nodes) {
                node->Translate(Vector3(1, 2, 3), kParentSpace);
                node->Rotate(rnd.Rotation(), kParentSpace);
                node->Update();
            }
            EXPECT_NE(OwnerConversions(leaf, p), before);
            EXPECT_EQ(OwnerConversions(*snapshot.Get(), p), before);
        }
    }
    ASSERT_TRUE(snapshot.Take(nullptr));
    EXPECT_EQ(snapshot.Get(), nullptr);
}
