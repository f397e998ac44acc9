/*
 * Exercises scene nodes that hold a translation, rotation, scale and shear relative to an optional
 * parent, and cache a global matrix and its inverse. Setters change the parent-space values and
 * mark the node stale; Update rebuilds the cached matrices, so tests that read a matrix call
 * Update first. Expected values come from hand-worked placements, from the matrix classes, or from
 * a second node driven another way. Random parent chains, with varied inheritance bits and shear,
 * cover the mixes that hand-written cases do not.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ios>
#include <memory>
#include <vector>

#include "EngineCore/LowLevel/Core/MathTestHelpers.h"
#include "EngineCore/LowLevel/Core/Transform.h"

using namespace Tarvex::EngineCore;
using MathTest::Chain;
using MathTest::Near;
using MathTest::RandomChain;
using MathTest::SameRotation;

namespace {

// Sign convention for the numbers below: as a node's rotation this turn takes +X to +Z and +Z to
// -X, since points are row vectors multiplied by the matrix. Quaternion::TransformVector and
// RotateAround turn the other way, +X to -Z.
const Quaternion kQuarterY = Quaternion().SetAxisAngle(Vector3(0, 1, 0), Math_k_fPiBy2);

}  // namespace

// 0x1F0000 is the five inheritance bits, set from the start, and 0x2 is the stale bit, which
// Update clears. With no content bits set, the matrix and its inverse are both the identity.
TEST(Transform, NewAndUpdatedFlags) {
    Transform t;
    EXPECT_EQ(t.GetFlags(), 0x1F0002u);
    EXPECT_FALSE(t.IsUpToDate());
    t.Update();
    EXPECT_EQ(t.GetFlags(), 0x1F0000u);
    EXPECT_TRUE(t.IsUpToDate());
    EXPECT_EQ(t.GetGlobalMatrix(), Matrix44());
    EXPECT_EQ(t.GetInverseGlobalMatrix(), Matrix44());
}

// Update derives the content bits from the values: 0x4 translation, 0x8 rotation, 0x10 scale, 0x20
// shear. Scale has a tolerance, so 1.0005 counts as 1 while 1.002 does not; translation and shear
// are compared exactly, so even 1e-30 counts.
TEST(Transform, ContentBitsAfterUpdate) {
    const struct {
        Vector3 t, s, h;
        Quaternion r;
        uint32_t bits;
    } cases[] = {
        {Vector3(), Vector3(1.0005f, 1, 1), Vector3(), Quaternion(), 0x0},  // scale threshold 0.001
        {Vector3(), Vector3(1.002f, 1, 1), Vector3(), Quaternion(), 0x10},
        {Vector3(0, 0, 1e-30f), Vector3(1, 1, 1), Vector3(), Quaternion(), 0x4},  // exact test
        {Vector3(), Vector3(1, 1, 1), Vector3(), Quaternion(0, 0, 0, 2), 0x0},     // normalised first
        {Vector3(), Vector3(1, 1, 1), Vector3(), Quaternion(0, 2e-6f, 0, 1), 0x8},
        {Vector3(), Vector3(1, 1, 1), Vector3(0, 1e-20f, 0), Quaternion(), 0x20},
    };
    for (const auto& c : cases) {
        Transform t;
        t.SetTranslation(c.t, kParentSpace);
        t.SetRotation(c.r, kParentSpace);
        t.SetScale(c.s);
        t.SetShear(c.h);
        t.Update();
        // The mask 0x3F also takes in the parent bit 0x1 and the stale bit 0x2, so an expected 0x0
        // further requires that Update has cleared the stale bit and that no parent is recorded.
        EXPECT_EQ(t.GetFlags() & 0x3Fu, c.bits) << c.s.x << " " << c.t.z;
    }
    Transform t;
    // A w of 2 is the identity at twice unit length. Update writes the normalised value back into
    // the stored rotation, so the getter returns exactly (0, 0, 0, 1).
    t.SetRotation(Quaternion(0, 0, 0, 2), kParentSpace);
    t.Update();
    EXPECT_EQ(t.GetRotation(kParentSpace), Quaternion(0, 0, 0, 1));
    // SetTranslation of zero sets the bit until the next Update clears it.
    t.SetTranslation(Vector3(), kParentSpace);
    // Between a setter and the next Update the bit says that a value was set, not that it differs
    // from zero. Code that needs the exact answer has to update the node first.
    EXPECT_TRUE(t.HasTranslation(kParentSpace));
    t.Update();
    EXPECT_FALSE(t.HasTranslation(kParentSpace));
}

// A record reader places a node with one call: it must leave the node as the
// four parent-space setters followed by SetFileFlags do. The stored word's
// content bits are not trusted (they follow the values), its parent bit is not
// taken (the node keeps its own link), its inheritance bits are.
TEST(Transform, StoredPlacementIsTheSettersThenTheStoredFlags) {
    // In the stored words, 0x1F003C is the inheritance bits plus all four content bits (0x3C), and
    // 0x1F0003 adds the parent and stale bits to the inheritance bits. A word of 0x0 drops the
    // whole inheritance although the node's values are far from identity.
    const Quaternion turned = Quaternion().SetAxisAngle(Vector3(1, 0, 0), 0.5f);
    const struct {
        const char* what;
        Vector3 t, s, h;
        Quaternion r;
        uint32_t flags;
        bool parented;
    } cases[] = {
        {"identity, stored word claims every content bit", Vector3(), Vector3(1, 1, 1), Vector3(), Quaternion(),
         0x1F003Cu, false},
        {"moved, turned, scaled, sheared, bits missing", Vector3(1, -2, 3), Vector3(2, 1, 0.5f), Vector3(0.1f, 0, 0),
         turned, 0x0u, false},
        {"scale within the threshold", Vector3(), Vector3(1.0005f, 1, 1), Vector3(), Quaternion(), 0x10u, false},
        {"stored parent and dirty bits, no parent here", Vector3(0, 0, 1), Vector3(1, 1, 1), Vector3(), turned,
         0x1F0003u, false},
        {"a parented node keeps its link, some inheritance dropped", Vector3(4, 0, 0), Vector3(1, 1, 1), Vector3(),
         kQuarterY, Transform::kFlagInheritTranslation | Transform::kFlagInheritRotation, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Transform parent;
        parent.SetTranslation(Vector3(0, 10, 0), kParentSpace);
        parent.SetRotation(kQuarterY, kParentSpace);
        Transform bySetters, atOnce;
        if (c.parented) {
            // Both nodes are linked before their values are set, and with false, so linking does
            // not rewrite the values. The parent bit they hold afterwards must survive the stored
            // word, which lacks it in this case.
            ASSERT_TRUE(bySetters.SetParent(&parent, false));
            ASSERT_TRUE(atOnce.SetParent(&parent, false));
        }
        bySetters.SetTranslation(c.t, kParentSpace);
        bySetters.SetRotation(c.r, kParentSpace);
        bySetters.SetScale(c.s);
        bySetters.SetShear(c.h);
        bySetters.SetFileFlags(c.flags);
        atOnce.SetFilePlacement(c.t, c.r, c.s, c.h, c.flags);
        // The flags must already agree before Update, since Update recomputes the content bits
        // from the values and could hide a difference in them.
        EXPECT_EQ(atOnce.GetFlags(), bySetters.GetFlags());
        EXPECT_EQ(atOnce.GetFileFlags(), bySetters.GetFileFlags());
        EXPECT_FALSE(atOnce.IsUpToDate());
        bySetters.Update();
        atOnce.Update();
        EXPECT_EQ(atOnce.GetFlags(), bySetters.GetFlags());
        // A byte comparison tells -0 from +0, so the single call has to produce the very same
        // floats as the setters, not merely close ones.
        EXPECT_EQ(std::memcmp(&atOnce.GetGlobalMatrix(), &bySetters.GetGlobalMatrix(), sizeof(Matrix44)), 0);
        EXPECT_EQ(std::memcmp(&atOnce.GetInverseGlobalMatrix(), &bySetters.GetInverseGlobalMatrix(), sizeof(Matrix44)),
                  0);
    }
}

TEST(Transform, ChildOfATurnedParent) {
    // The second round clears one inheritance bit, 0x40000. The parent has neither scale nor
    // shear, and both rounds expect the same placement.
    for (uint32_t inherit : {uint32_t(Transform::kFlagInheritAll), uint32_t(Transform::kFlagInheritAll & ~0x40000u)}) {
        Transform parent, child;
        parent.SetTranslation(Vector3(10, 0, 0), kParentSpace);
        parent.SetRotation(kQuarterY, kParentSpace);
        child.SetInheritanceFlags(inherit);
        child.SetParent(&parent, false);
        child.SetTranslation(Vector3(1, 0, 0), kParentSpace);
        child.Update();

        const Vector3 expected(10, 0, 1);  // (1, 0, 0) * R(quarter turn about Y) + (10, 0, 0)
        EXPECT_TRUE(Near(child.GetTranslation(kGlobalSpace), expected, 1e-6f));
        EXPECT_TRUE(Near(child.GetGlobalMatrix().GetRow3(3), expected, 1e-6f));
        // The child's global position is its own origin, so converting that point back has to give
        // zero: (10, 0, 1) minus (10, 0, 0) is (0, 0, 1), which the undone turn makes (1, 0, 0),
        // and subtracting the child's translation leaves (0, 0, 0).
        Vector3 p = expected;
        child.GlobalToLocal(p, true, true, true, true);
        EXPECT_TRUE(Near(p, Vector3(), 1e-6f)) << std::hex << inherit;
        EXPECT_TRUE(parent.IsUpToDate());  // the child's Update brought it up to date
    }
}

// A scale of zero cannot be undone. On the way back the translation is taken off first, leaving 0
// on each axis, and dividing that by the scale would give 0/0, a NaN that fails the comparison
// with the zero vector.
TEST(Transform, ZeroVectorsAndDegenerateScale) {
    Transform t;
    t.SetTranslation(Vector3(1, 2, 3), kParentSpace);
    t.SetScale(Vector3(0, 0, 0));
    t.Update();
    Vector3 v;
    t.LocalToParent(v, true, true, true, true);
    EXPECT_EQ(v, Vector3(1, 2, 3));
    t.ParentToLocal(v, true, true, true, true);
    EXPECT_EQ(v, Vector3());  // no division by the zero scale
}

// The cached inverse: the general inverse of the global matrix wherever that
// matrix may shear (a shear of its own, a parent's whole matrix) or is
// singular, and an inverse within rounding of it everywhere else.
TEST(Transform, CachedInverseUndoesTheGlobalMatrix) {
    MathTest::Random rnd(11);
    // This mask keeps the other four inheritance bits, so the leaf takes the parent's rotation but
    // not its whole matrix. Such a leaf has no shear unless it has one of its own.
    const uint32_t noMatrix = Transform::kFlagInheritAll & ~uint32_t(Transform::kFlagInheritMatrix);
    struct Case {
        const char* name;
        int depth;
        uint32_t inherit;
        bool shear;
        Vector3 scale;  // of the leaf; the zero vector keeps the chain's
        bool general;
    } cases[] = {
        {"alone", 1, Transform::kFlagInheritAll, false, Vector3(), false},
        {"alone, sheared", 1, Transform::kFlagInheritAll, true, Vector3(), true},
        {"alone, flat", 1, Transform::kFlagInheritAll, false, Vector3(1, 0, 1), true},
        {"alone, mirrored", 1, Transform::kFlagInheritAll, false, Vector3(-2, 1, 0.5f), false},
        {"whole parent matrix", 3, Transform::kFlagInheritAll, false, Vector3(), true},
        {"parent's rotation, not its matrix", 3, noMatrix, false, Vector3(), false},
        {"parent's rotation, sheared", 3, noMatrix, true, Vector3(), true},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            MathTest::Chain chain = MathTest::RandomChain(rnd, c.depth, c.inherit, c.shear);
            Transform& leaf = chain.Leaf();
            // The scale goes in before Update so that both cached matrices are built from it. In
            // the flat case (1, 0, 1) the matrix squashes Y and has no true inverse.
            if (c.scale != Vector3()) leaf.SetScale(c.scale);
            leaf.Update();
            const Matrix44& global = leaf.GetGlobalMatrix();
            const Matrix44& inverse = leaf.GetInverseGlobalMatrix();
            Matrix44 expected;
            // For a singular matrix the return value is not looked at in the general branch; there
            // the cache must hold whatever SetInverse leaves in expected, bit for bit.
            const bool invertible = expected.SetInverse(global);
            if (c.general) {
                EXPECT_EQ(std::memcmp(inverse.m, expected.m, sizeof expected.m), 0) << c.name << " " << round;
                // Skips the numeric checks below: the product with a flat matrix could not be the
                // identity, and equal bytes already settle the other cases.
                continue;
            }
            ASSERT_TRUE(invertible) << c.name;
            // Two checks with one tolerance: the product shows that the inverse undoes the matrix,
            // the second comparison that it agrees with the general method. Bits may differ here,
            // so a faster way of inverting is allowed in these cases.
            EXPECT_TRUE(Near(global * inverse, Matrix44(), 2e-5f)) << c.name << " " << round;
            EXPECT_TRUE(Near(inverse, expected, 2e-5f)) << c.name << " " << round;
        }
    }
}

// A rotation asked for in the node's own space is the identity, and so is one asked for with a
// Space value outside the enumeration, here 3. In global space the child's rotation comes first
// and the parent's after it, which the product r * kQuarterY writes from left to right.
TEST(Transform, RotationQueriesBySpace) {
    Transform parent, child;
    parent.SetRotation(kQuarterY, kParentSpace);
    const Quaternion r = Quaternion().SetAxisAngle(Vector3(1, 0, 0), 0.4f);
    child.SetParent(&parent, false);
    child.SetRotation(r, kParentSpace);
    EXPECT_EQ(child.GetRotation(kParentSpace), r);
    EXPECT_EQ(child.GetRotation(kLocalSpace), Quaternion());
    EXPECT_EQ(child.GetRotation(static_cast<Space>(3)), Quaternion());
    EXPECT_TRUE(SameRotation(child.GetRotation(kGlobalSpace), r * kQuarterY, 1e-6f));

    // Axes: the rows of the rotation matrix.
    child.Update();
    // The matrix is a cached value, so it matches the axes only after the Update above. Neither
    // node has a scale; with one, the rows would not have unit length and could not be compared
    // with the axes.
    const Matrix44& g = child.GetGlobalMatrix();
    EXPECT_TRUE(Near(child.GetXAxis(kGlobalSpace), g.GetRow3(0), 1e-6f));
    EXPECT_TRUE(Near(child.GetZAxis(kGlobalSpace), g.GetRow3(2), 1e-6f));
    Matrix44 local;
    local.CreateTransfo(Vector3(), r);
    EXPECT_TRUE(Near(child.GetYAxis(kParentSpace), local.GetRow3(1), 1e-6f));
    EXPECT_EQ(child.GetYAxis(kLocalSpace), Vector3(0, 1, 0));
    // Row 0 of the quarter turn about Y: the parent's own X axis points along global +Z.
    EXPECT_TRUE(Near(parent.GetXAxis(kGlobalSpace), Vector3(0, 0, 1), 1e-6f));
}

// The global query walks up the parents and reads their bits as they are now: after the parent's
// SetTranslation the child answers true without an Update of either node. The parent-space query
// looks at the child's own bit, and the local one stays false because a node does not move
// relative to itself.
TEST(Transform, HasTranslationLooksUpTheChain) {
    Transform parent, child;
    child.SetParent(&parent, false);
    child.Update();
    EXPECT_FALSE(parent.HasTranslation(kGlobalSpace));
    EXPECT_FALSE(child.HasTranslation(kGlobalSpace));
    parent.SetTranslation(Vector3(0, 1, 0), kParentSpace);
    EXPECT_TRUE(child.HasTranslation(kGlobalSpace));
    EXPECT_FALSE(child.HasTranslation(kParentSpace));
    EXPECT_FALSE(child.HasTranslation(kLocalSpace));
    EXPECT_FALSE(child.HasRotation(kGlobalSpace));
}

// The inheritance bits alone do not mean that there is a parent. Each global operation must treat
// a root's parent space as global space and must not follow the null link, even though all five
// bits are set.
TEST(Transform, NoParentFollowsNoLink) {
    Transform t;  // every inheritance bit set, no parent
    t.SetTranslation(Vector3(1, 2, 3), kGlobalSpace);
    t.SetRotation(kQuarterY, kGlobalSpace);
    EXPECT_EQ(t.ComputeGlobalTranslation(), Vector3(1, 2, 3));
    EXPECT_EQ(t.ComputeGlobalRotation(), kQuarterY);
    // These four calls have no check of their own; the point is that they run to the end on a node
    // without a parent.
    t.Translate(Vector3(1, 0, 0), kGlobalSpace);
    t.Rotate(kQuarterY, kGlobalSpace);
    t.RotateAround(Vector3(), kQuarterY, kGlobalSpace);
    t.Target(Vector3(5, 5, 5), Vector3(0, 1, 0), 1.0f, kGlobalSpace);
    Vector3 v(1, 1, 1);
    // For a root, global and parent space coincide, so the conversion must hand the vector back
    // exactly, although the node itself is moved and turned.
    t.GlobalToParent(v, true, true, true, true);
    EXPECT_EQ(v, Vector3(1, 1, 1));
    EXPECT_FLOAT_EQ(t.GetGlobalUniformScale(), 1.0f);
}

// Staleness has to be noticed from below: nothing is called on the child when its parent moves.
// Once the parent has been updated its own stale bit is clear, so a child that looked at that bit
// alone would wrongly report a current matrix.
TEST(Transform, ChildSeesItsParentMove) {
    Transform parent, child;
    child.SetParent(&parent, false);
    child.SetTranslation(Vector3(1, 0, 0), kParentSpace);
    child.Update();
    ASSERT_TRUE(child.IsUpToDate());

    parent.SetTranslation(Vector3(0, 5, 0), kParentSpace);
    EXPECT_FALSE(child.IsUpToDate());
    parent.Update();
    // The child's matrix still holds the old placement: it must not claim otherwise.
    EXPECT_FALSE(child.IsUpToDate());
    child.Update();
    EXPECT_TRUE(child.IsUpToDate());
    // The parent's (0, 5, 0) plus the child's (1, 0, 0).
    EXPECT_EQ(child.GetGlobalMatrix().GetRow3(3), Vector3(1, 5, 0));

    // A grandparent's move reaches the grandchild through the chain.
    Transform grandchild;
    grandchild.SetParent(&child, false);
    grandchild.Update();
    // The parent goes from y = 5 to y = 6. Parent and child are then updated in turn, so nothing
    // above the grandchild is stale any more, yet its own matrix dates from y = 5 and it has to
    // say so.
    parent.Translate(Vector3(0, 1, 0), kParentSpace);
    parent.Update();
    child.Update();
    EXPECT_FALSE(grandchild.IsUpToDate());
    grandchild.Update();
    EXPECT_EQ(grandchild.GetGlobalMatrix().GetRow3(3), Vector3(1, 6, 0));
}

// Checks three things for nine inheritance masks: local to global and back returns the start,
// global to local and back does too, and the step-by-step conversions agree with the cached
// matrix. Points and directions are both taken through the first of these.
TEST(Transform, RandomChainsRoundTripAndMatchTheirMatrices) {
    MathTest::Random rnd(21);
    const uint32_t inheritances[] = {
        Transform::kFlagInheritAll,
        Transform::kFlagInheritTranslation | Transform::kFlagInheritRotation | Transform::kFlagInheritTranslationRotated |
            Transform::kFlagInheritTranslationScaled,
        Transform::kFlagInheritTranslation | Transform::kFlagInheritTranslationRotated,
        Transform::kFlagInheritTranslation,
        Transform::kFlagInheritRotation,
        Transform::kFlagInheritMatrix | Transform::kFlagInheritTranslation,
        Transform::kFlagInheritMatrix | Transform::kFlagInheritRotation,
        Transform::kFlagInheritMatrix | Transform::kFlagInheritTranslationRotated | Transform::kFlagInheritTranslationScaled,
        0,
    };
    for (uint32_t inherit : inheritances) {
        for (int trial = 0; trial < 60; ++trial) {
            // Shear alternates with period 2 and depth runs from 1 to 5 with period 5, so ten
            // successive trials pair every depth with both settings. Trial 7, for example, is a
            // sheared chain of 1 + 7 % 5 = 3 nodes.
            const bool shear = trial % 2 == 1;
            Chain chain = RandomChain(rnd, 1 + trial % 5, inherit, shear);
            Transform& leaf = chain.Leaf();
            leaf.Update();
            for (int k = 0; k < 4; ++k) {
                const Vector3 local = rnd.Vec(-3, 3);
                Vector3 g = local;
                leaf.LocalToGlobal(g, true, true, true, true);
                Vector3 back = g;
                leaf.GlobalToLocal(back, true, true, true, true);
                ASSERT_TRUE(Near(back, local, 1e-4f)) << std::hex << inherit << std::dec << " trial " << trial;

                // The reverse trip starts from a wider range, -20 to 20, as global points lie
                // further out than local ones once the translations of a chain add up.
                const Vector3 global = rnd.Vec(-20, 20);
                Vector3 l = global;
                leaf.GlobalToLocal(l, true, true, true, true);
                leaf.LocalToGlobal(l, true, true, true, true);
                ASSERT_TRUE(Near(l, global, 1e-4f)) << std::hex << inherit << std::dec << " trial " << trial;

                // Directions too.
                Vector3 d = local;
                // The false leaves the translation out, which makes the vector a direction. Both
                // calls must agree on it; with true in one of them the result would be off by the
                // translation.
                leaf.LocalToGlobal(d, false, true, true, true);
                leaf.GlobalToLocal(d, false, true, true, true);
                ASSERT_TRUE(Near(d, local, 1e-4f)) << std::hex << inherit << std::dec << " trial " << trial;

                // The conversions and the cached matrix agree.
                ASSERT_TRUE(Near(leaf.GetGlobalMatrix().TransformVector34(local), g, 2e-4f))
                    << std::hex << inherit << std::dec << " trial " << trial;
            }
        }
    }
}

// With true as its second argument SetParent solves for new parent-space values, so that the
// global matrix stays put under the new parent. This must hold for all 32 inheritance masks,
// including those that ignore part of the parent, and with shear on the moved node.
TEST(Transform, SetParentKeepsTheGlobalPlacement) {
    MathTest::Random rnd(33);
    // 32 masks times 12 rounds make 384 trials. As 32 and 3 share no factor, each mask meets the
    // three target depths 0, 1 and 2 four times each.
    for (int trial = 0; trial < 32 * 12; ++trial) {
        // Every combination of the five inheritance bits on the moved node.
        const uint32_t inherit = uint32_t(trial % 32) << 16;
        Chain from = RandomChain(rnd, 1 + trial % 3, Transform::kFlagInheritAll, trial % 2 == 0);
        Chain to = RandomChain(rnd, trial % 3, Transform::kFlagInheritAll, trial % 3 == 0);
        Transform node;
        node.SetInheritanceFlags(inherit);
        node.SetTranslation(rnd.Vec(-5, 5), kParentSpace);
        node.SetRotation(rnd.Rotation(), kParentSpace);
        node.SetScale(rnd.Vec(0.6f, 1.5f));
        node.SetShear(rnd.Vec(-0.3f, 0.3f));
        node.SetParent(&from.Leaf(), false);
        node.Update();
        // A copy, not a reference: the getter returns the cached matrix itself, which the Update
        // after the move overwrites.
        const Matrix44 before = node.GetGlobalMatrix();

        // A chain of depth 0 has no nodes and therefore no leaf, so these trials move the node to
        // the root. That happens when trial % 3 is 0.
        Transform* target = to.nodes.empty() ? nullptr : &to.Leaf();
        ASSERT_TRUE(node.SetParent(target, true));
        EXPECT_EQ(node.GetParent(), target);
        // Even when the global placement is kept, the node counts as stale after the move, and the
        // caller has to update it before reading the matrix.
        EXPECT_FALSE(node.IsUpToDate());
        node.Update();
        ASSERT_TRUE(Near(node.GetGlobalMatrix(), before, 2e-4f)) << std::hex << inherit << std::dec << " trial " << trial;
    }
}

// Two equal children leave the same parent. The one that keeps its placement takes its old global
// position as its new parent-space translation; the other retains its values (1, 2, 3), which now
// count as global, and so jumps.
TEST(Transform, SetParentToNullKeepsOrJumps) {
    Transform parent, keep, jump;
    parent.SetTranslation(Vector3(3, 4, 5), kParentSpace);
    parent.SetRotation(Quaternion().SetAxisAngle(Vector3(1, 1, 0), 0.9f), kParentSpace);
    for (Transform* t : {&keep, &jump}) {
        t->SetParent(&parent, false);
        t->SetTranslation(Vector3(1, 2, 3), kParentSpace);
        t->Update();
    }
    const Matrix44 before = keep.GetGlobalMatrix();
    keep.SetParent(nullptr, true);
    jump.SetParent(nullptr, false);
    // The parent bit goes with the link, before any Update.
    EXPECT_EQ(keep.GetFlags() & Transform::kFlagHasParent, 0u);
    keep.Update();
    jump.Update();
    EXPECT_TRUE(Near(keep.GetGlobalMatrix(), before, 1e-5f));
    EXPECT_TRUE(Near(keep.GetTranslation(kParentSpace), before.GetRow3(3), 1e-5f));
    EXPECT_EQ(jump.GetTranslation(kParentSpace), Vector3(1, 2, 3));
    EXPECT_EQ(jump.GetGlobalMatrix().GetRow3(3), Vector3(1, 2, 3));
}

// The links run c to b to a. Hanging a under c would close a loop, and walks up the parents would
// not end, so SetParent returns false and leaves a without a parent. The same goes for a node made
// its own parent.
TEST(Transform, SetParentRefusesCycles) {
    Transform a, b, c;
    b.SetParent(&a, false);
    c.SetParent(&b, false);
    EXPECT_FALSE(a.SetParent(&c, true));
    EXPECT_FALSE(a.SetParent(&a, false));
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_TRUE(c.SetParent(&b, true));  // the current parent: nothing to do
    c.Update();
    EXPECT_TRUE(c.IsUpToDate());
}

// Products read from left to right in the order in which the turns apply. A local turn therefore
// goes in front of the stored rotation and a parent-space turn behind it.
TEST(Transform, RotateBySpace) {
    const Quaternion r = Quaternion().SetAxisAngle(Vector3(1, 0, 0), 0.6f);
    const Quaternion dq = Quaternion().SetAxisAngle(Vector3(0, 0, 1), 0.3f);
    Transform t;
    t.SetRotation(r, kParentSpace);
    t.Rotate(dq, kLocalSpace);
    EXPECT_TRUE(SameRotation(t.GetRotation(kParentSpace), dq * r, 1e-6f));  // before R
    // For a unit quaternion the conjugate is the inverse, so this turns the node back to r and
    // gives the next case a known start.
    t.Rotate(dq.GetConjugate(), kLocalSpace);
    EXPECT_TRUE(SameRotation(t.GetRotation(kParentSpace), r, 1e-6f));
    t.Rotate(dq, kParentSpace);
    EXPECT_TRUE(SameRotation(t.GetRotation(kParentSpace), r * dq, 1e-6f));  // after R

    // Globally, under a turned parent: the global rotation becomes the old one then dq.
    Transform parent, child;
    parent.SetRotation(kQuarterY, kParentSpace);
    child.SetParent(&parent, false);
    child.SetRotation(r, kParentSpace);
    const Quaternion before = child.GetRotation(kGlobalSpace);
    // The stored parent-space rotation has to absorb the parent's turn q: for r' * q to equal r *
    // q * dq, r' must be r * q * dq * conj(q). Putting dq behind r alone would turn about the
    // parent's axes instead.
    child.Rotate(dq, kGlobalSpace);
    EXPECT_TRUE(SameRotation(child.GetRotation(kGlobalSpace), before * dq, 1e-5f));
    child.SetRotation(dq, kGlobalSpace);
    EXPECT_TRUE(SameRotation(child.GetRotation(kGlobalSpace), dq, 1e-5f));
}

TEST(Transform, TranslateBySpace) {
    Transform parent, child;
    parent.SetTranslation(Vector3(0, 10, 0), kParentSpace);
    parent.SetRotation(kQuarterY, kParentSpace);
    parent.SetScale(Vector3(2, 2, 2));
    child.SetParent(&parent, false);
    child.SetRotation(Quaternion().SetAxisAngle(Vector3(1, 0, 0), Math_k_fPiBy2), kParentSpace);

    // Stored relative to the parent: (4, 5, 6) less (0, 10, 0) is (4, -5, 6); undoing the quarter
    // turn gives (6, -5, -4), and halving for the scale of 2 gives (3, -2.5, -2).
    child.SetTranslation(Vector3(4, 5, 6), kGlobalSpace);
    EXPECT_TRUE(Near(child.GetTranslation(kGlobalSpace), Vector3(4, 5, 6), 1e-5f));
    // A global step is converted as a direction, so the parent's translation stays out of it. Here
    // (1, 0, 0) becomes a parent-space step of (0, 0, -0.5), and the global position moves by
    // exactly one unit in X.
    child.Translate(Vector3(1, 0, 0), kGlobalSpace);
    EXPECT_TRUE(Near(child.GetTranslation(kGlobalSpace), Vector3(5, 5, 6), 1e-5f));
    // Taken as the reference for the next two steps, which add (0, 1, 0) and then (0, 0, -1) to
    // it.
    const Vector3 t = child.GetTranslation(kParentSpace);
    child.Translate(Vector3(0, 1, 0), kParentSpace);
    EXPECT_TRUE(Near(child.GetTranslation(kParentSpace), t + Vector3(0, 1, 0), 1e-6f));
    // Locally: along the node's own Y axis, which its quarter turn about X makes -Z.
    child.Translate(Vector3(0, 1, 0), kLocalSpace);
    EXPECT_TRUE(Near(child.GetTranslation(kParentSpace), t + Vector3(0, 1, -1), 1e-5f));

    // A node that does not inherit its parent's translation keeps T global.
    Transform free;
    // Without the translation bit neither the parent's offset nor its turn and scale touch the
    // stored translation, so the results are compared exactly: (1, 2, 3) plus (1, 0, 0) in both
    // spaces.
    free.SetInheritanceFlags(Transform::kFlagInheritRotation);
    free.SetParent(&parent, false);
    free.SetTranslation(Vector3(1, 2, 3), kGlobalSpace);
    free.Translate(Vector3(1, 0, 0), kGlobalSpace);
    EXPECT_EQ(free.GetTranslation(kParentSpace), Vector3(2, 2, 3));
    EXPECT_EQ(free.GetTranslation(kGlobalSpace), Vector3(2, 2, 3));
}

TEST(Transform, RotateAround) {
    Transform t;
    t.SetTranslation(Vector3(2, 0, 0), kParentSpace);
    const Quaternion r = Quaternion().SetAxisAngle(Vector3(1, 0, 0), 0.3f);
    t.SetRotation(r, kParentSpace);
    // The offset from the pivot is (2, 0, 0) - (1, 0, 0) = (1, 0, 0); the turn makes it (0, 0,
    // -1), and adding the pivot gives (1, 0, -1).
    t.RotateAround(Vector3(1, 0, 0), kQuarterY, kParentSpace);
    // Hamilton's sense: a quarter turn about +Y takes +X to -Z.
    EXPECT_TRUE(Near(t.GetTranslation(kParentSpace), Vector3(1, 0, -1), 1e-6f));
    // RotateAround carries the position round the pivot and leaves the node's own orientation as
    // it was, bit for bit.
    EXPECT_EQ(t.GetRotation(kParentSpace), r);
    // A Space value outside the enumeration leaves the node where it is.
    t.RotateAround(Vector3(1, 0, 0), kQuarterY, static_cast<Space>(5));
    EXPECT_TRUE(Near(t.GetTranslation(kParentSpace), Vector3(1, 0, -1), 1e-6f));

    // Globally under a moved and turned parent: the global position turns about the global pivot.
    Transform parent, child;
    parent.SetTranslation(Vector3(5, 1, -2), kParentSpace);
    parent.SetRotation(Quaternion().SetAxisAngle(Vector3(1, 2, 3), 1.1f), kParentSpace);
    child.SetParent(&parent, false);
    child.SetTranslation(Vector3(1, 2, 3), kParentSpace);
    const Vector3 pivot(4, 0, 1);
    const Quaternion dq = Quaternion().SetAxisAngle(Vector3(0, 0, 1), 0.7f);
    const Vector3 before = child.GetTranslation(kGlobalSpace);
    // Pivot and turn are both given in global space, so the parent's own turn must not tilt the
    // path. The expected point is worked out from the global position read just before.
    child.RotateAround(pivot, dq, kGlobalSpace);
    EXPECT_TRUE(Near(child.GetTranslation(kGlobalSpace), pivot + dq.TransformVector(before - pivot), 1e-5f));

    // A scaled and sheared parent does not bend the circle, whatever the node inherits.
    parent.SetScale(Vector3(2, 0.5f, 3));
    parent.SetShear(Vector3(0.3f, -0.2f, 0.1f));
    // Shifted by 16, the counter runs through all combinations of the five inheritance bits.
    // Changing them can itself move the child globally, so the starting point is read anew in each
    // round, after the flags are set.
    for (uint32_t inherit = 0; inherit < 32; ++inherit) {
        child.SetInheritanceFlags(inherit << 16);
        const Vector3 from = child.GetTranslation(kGlobalSpace);
        child.RotateAround(pivot, dq, kGlobalSpace);
        EXPECT_TRUE(Near(child.GetTranslation(kGlobalSpace), pivot + dq.TransformVector(from - pivot), 1e-4f))
            << std::hex << (inherit << 16);
    }

    // Locally: about the node's own axes.
    Transform l;
    l.SetRotation(kQuarterY, kParentSpace);
    l.SetTranslation(Vector3(0, 0, 1), kParentSpace);
    // The local space lends its axes to the turn, but the pivot is not the node's own origin: a
    // zero pivot is the origin of the parent space. Were it the node's origin, the second case
    // below could not move the node at all.
    l.RotateAround(Vector3(), Quaternion().SetAxisAngle(Vector3(1, 0, 0), Math_k_fPiBy2), kLocalSpace);
    // Local X is the parent's +Z here: (0, 0, 1) lies on the axis and stays put,
    // (0, 1, 0) turns a quarter about +Z.
    EXPECT_TRUE(Near(l.GetTranslation(kParentSpace), Vector3(0, 0, 1), 1e-6f));
    l.SetTranslation(Vector3(0, 1, 0), kParentSpace);
    l.RotateAround(Vector3(), Quaternion().SetAxisAngle(Vector3(1, 0, 0), Math_k_fPiBy2), kLocalSpace);
    EXPECT_TRUE(Near(l.GetTranslation(kParentSpace), Vector3(-1, 0, 0), 1e-6f));
}

// Target turns a node so that its -Z axis faces a global point, by a fraction f of the way from
// the present rotation. An f of 0 leaves the direction as it is, and values above 1 act as a full
// turn.
TEST(Transform, Target) {
    Transform t;
    t.SetTranslation(Vector3(1, 2, 3), kParentSpace);
    const Quaternion start = Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.5f) * 3.0f;  // not normalised
    t.SetRotation(start, kParentSpace);

    t.Target(Vector3(5, 5, 5), Vector3(0, 1, 0), 0.0f, kGlobalSpace);  // f = 0: no turn
    // The stored quaternion has three times unit length. Update normalises it without changing the
    // turn, which gives a clean value for the exact comparison further down.
    t.Update();
    EXPECT_TRUE(SameRotation(t.GetRotation(kParentSpace), start, 1e-6f));
    EXPECT_NEAR(t.GetRotation(kParentSpace).GetLength(), 1.0f, 1e-6f);

    const Quaternion before = t.GetRotation(kParentSpace);
    // Four requests with no usable answer: no direction to look in, no up vector, an f that is not
    // a number and a negative f. They must leave the rotation exactly as it was, with no NaN let
    // in by a division by a zero length.
    t.Target(Vector3(1, 2, 3), Vector3(0, 1, 0), 1.0f, kGlobalSpace);  // its own position
    t.Target(Vector3(5, 5, 5), Vector3(), 1.0f, kGlobalSpace);         // no up vector
    t.Target(Vector3(5, 5, 5), Vector3(0, 1, 0), NAN, kGlobalSpace);
    t.Target(Vector3(5, 5, 5), Vector3(0, 1, 0), -0.5f, kGlobalSpace);
    EXPECT_EQ(t.GetRotation(kParentSpace), before);

    // The last two targets lie straight above and straight below the node, so the view direction
    // is parallel to the up vector. A cross product of the two is zero there, and the aim must
    // still come out right.
    const Vector3 targets[] = {Vector3(5, 2, 3), Vector3(1, 2, -10), Vector3(-3, 7, 8), Vector3(1, 9, 3), Vector3(1, -9, 3)};
    for (const Vector3& target : targets) {
        // An f of 1.5 must not overshoot: the axis has to face the target itself, as with f = 1.
        t.Target(target, Vector3(0, 1, 0), 1.5f, kGlobalSpace);
        t.Update();
        const Vector3 minusZ = -t.GetZAxis(kGlobalSpace);
        EXPECT_TRUE(Near(minusZ, (target - Vector3(1, 2, 3)).GetNormalized(), 1e-5f)) << target.x << "," << target.y;
    }

    // Half way: the blend sits between the two rotations.
    Transform h;
    h.Target(Vector3(0, 0, -1), Vector3(0, 1, 0), 1.0f, kGlobalSpace);
    h.Update();
    // The node faces (0, 0, -1) and the target lies along (1, 0, 0), a quarter turn away. Half of
    // that is 45 degrees, so -Z ends up along (1, 0, -1) scaled to unit length.
    h.Target(Vector3(1, 0, 0), Vector3(0, 1, 0), 0.5f, kGlobalSpace);
    h.Update();
    EXPECT_TRUE(Near(-h.GetZAxis(kGlobalSpace), Vector3(1, 0, -1).GetNormalized(), 1e-5f));

    // Under a turned parent the aim is still global.
    Transform parent, child;
    parent.SetRotation(kQuarterY, kParentSpace);
    parent.SetTranslation(Vector3(3, 0, 0), kParentSpace);
    child.SetParent(&parent, false);
    // The child has no translation of its own and so sits at the parent's (3, 0, 0); the target is
    // 8 units along global -Z from there. The child's stored rotation must cancel the parent's
    // quarter turn for the aim to come out global.
    child.Target(Vector3(3, 0, -8), Vector3(0, 1, 0), 1.0f, kGlobalSpace);
    child.Update();
    EXPECT_TRUE(Near(-child.GetZAxis(kGlobalSpace), Vector3(0, 0, -1), 1e-5f));
}

// A sphere's centre goes through the whole chain, but its radius takes the largest scale of the
// one node and leaves the parent's out: 2 * 3 = 6, not 60. The centre does feel the parent's
// scale, which takes (1, 0, 0) to (10, 0, 0).
TEST(Transform, Spheres) {
    Transform parent, t;
    parent.SetScale(Vector3(10, 10, 10));
    t.SetParent(&parent, false);
    t.SetScale(Vector3(1, 3, 2));
    t.SetTranslation(Vector3(1, 0, 0), kParentSpace);
    t.Update();
    Sphere s(Vector3(), 2.0f);
    t.LocalToGlobal(s);
    EXPECT_FLOAT_EQ(s.fRadius, 6.0f);  // this node's largest scale only
    EXPECT_TRUE(Near(s.vCenter, Vector3(10, 0, 0), 1e-5f));

    Transform u;
    u.SetScale(Vector3(2, 2, 2));
    u.SetTranslation(Vector3(0, 1, 0), kParentSpace);
    u.Update();
    Sphere a(Vector3(1, 0, 0), 3.0f);
    // The centre (1, 0, 0) doubled plus (0, 1, 0) is (2, 1, 0), and the radius 3 becomes 6.
    u.LocalToParent(a);
    EXPECT_TRUE(Near(a.vCenter, Vector3(2, 1, 0), 1e-6f));
    EXPECT_NEAR(a.fRadius, 6.0f, 1e-5f);
    u.ParentToLocal(a);
    EXPECT_TRUE(Near(a.vCenter, Vector3(1, 0, 0), 1e-6f));
    EXPECT_NEAR(a.fRadius, 3.0f, 1e-5f);
    // The sphere is already local again, so this is not an undo but a second division by the
    // scale: 3 / 2 = 1.5.
    u.GlobalToLocal(a);
    EXPECT_NEAR(a.fRadius, 1.5f, 1e-5f);
}

// A ray is carried as two points, so both ends take the translation. The local end (1, 0, 0) turns
// to (0, 0, 1), then gains the node's (1, 0, 0) and the parent's (0, 0, 7), which gives (1, 0, 8).
TEST(Transform, RaysConvertTheirEndPoints) {
    Transform parent, t;
    parent.SetTranslation(Vector3(0, 0, 7), kParentSpace);
    t.SetParent(&parent, false);
    t.SetTranslation(Vector3(1, 0, 0), kParentSpace);
    t.SetRotation(kQuarterY, kParentSpace);
    const Ray3 local(Vector3(0, 0, 0), Vector3(1, 0, 0));
    Ray3 r = local;
    t.LocalToGlobal(r);
    EXPECT_TRUE(Near(r.vStart, Vector3(1, 0, 7), 1e-6f));
    EXPECT_TRUE(Near(r.vEnd, Vector3(1, 0, 8), 1e-6f));
    t.GlobalToLocal(r);
    EXPECT_TRUE(Near(r.vEnd, local.vEnd, 1e-6f));
    // The ray is back in local space after the previous conversion. To the parent, the start gains
    // the node's (1, 0, 0) but not the parent's 7 in Z.
    t.LocalToParent(r);
    EXPECT_TRUE(Near(r.vStart, Vector3(1, 0, 0), 1e-6f));
    t.ParentToLocal(r);
    EXPECT_TRUE(Near(r.vStart, local.vStart, 1e-6f));
}

// The expected 4 is the parent's 2 times 2, the mean of the child's 1, 2 and 3. The loose node
// inherits translation alone, so its parent's scale does not count and it stays at 1.
TEST(Transform, UniformScaleThroughTheChain) {
    Transform parent, child, loose;
    parent.SetScale(Vector3(2, 2, 2));
    child.SetScale(Vector3(1, 2, 3));
    child.SetParent(&parent, false);
    EXPECT_FLOAT_EQ(child.GetGlobalUniformScale(), 4.0f);
    loose.SetInheritanceFlags(Transform::kFlagInheritTranslation);
    loose.SetParent(&parent, false);
    EXPECT_FLOAT_EQ(loose.GetGlobalUniformScale(), 1.0f);
}

// A still node must keep its placement bit for bit however often it is
// updated: the camera of a paused scene is updated every frame, and a rotation
// that moved by one unit in the last place frame after frame drew two pictures
// by turns. These unit rotations were seen to flip between two neighbours when
// normalised again and again; a rotation far from unit length is still made
// unit by its first update.
TEST(Transform, RepeatedUpdatesKeepAStillRotation) {
    const struct {
        float x, y, z, w;
    } kSeen[] = {
        {0x1.74fdfap-3f, 0x1.14f1ap-4f, 0x1.9b60bep-7f, 0x1.f6344cp-1f},
        {0x1.74fdf8p-3f, 0x1.14f19ep-4f, 0x1.9b60bap-7f, 0x1.f63448p-1f},
        {0x1.74e4ccp-3f, 0x1.23a6f2p-4f, 0x1.b1394ap-7f, 0x1.f612fep-1f},
        {0x1.753346p-3f, 0x1.e487e8p-5f, 0x1.67ddbcp-7f, 0x1.f67bf6p-1f},
        {0x1.752be4p-3f, 0x1.eea1a8p-5f, 0x1.6f5e1ap-7f, 0x1.f67224p-1f},
        {0x1.74fffap-3f, 0x1.137246p-4f, 0x1.9926cep-7f, 0x1.f6379cp-1f},
    };
    for (const auto& seen : kSeen) {
        Transform t;
        t.SetRotation(Quaternion(seen.x, seen.y, seen.z, seen.w), kParentSpace);
        t.Update();
        // The reference is taken after the first Update, which may still normalise the input; from
        // then on the rotation may not change by a single bit. Both values are copies, so later
        // updates cannot alter them.
        const Quaternion first = t.GetRotation(kParentSpace);
        const Matrix44 firstMatrix = t.GetGlobalMatrix();
        for (int frame = 1; frame <= 4; ++frame) {
            // Without this the node would be current, and the Update below might have nothing to
            // rebuild. The setter gets the node's own translation back, so the placement stays the
            // same.
            t.SetTranslation(t.GetTranslation(kParentSpace), kParentSpace);  // marks it for an update
            t.Update();
            const Quaternion q = t.GetRotation(kParentSpace);
            EXPECT_EQ(std::memcmp(&q, &first, sizeof q), 0)
                << std::hexfloat << "update " << frame << " of (" << seen.x << ", " << seen.y << ", " << seen.z << ", " << seen.w
                << ") moved it to (" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
            EXPECT_EQ(t.GetGlobalMatrix(), firstMatrix);
        }
    }

    Transform scaled;
    // The length is sqrt(8), about 2.83. Divided by it, the components become (0, 0.7071, 0,
    // 0.7071), the quarter turn about Y. This guards the other side: leaving near-unit rotations
    // alone must not stop this one from being normalised.
    scaled.SetRotation(Quaternion(0.0f, 2.0f, 0.0f, 2.0f), kParentSpace);
    scaled.Update();
    EXPECT_TRUE(SameRotation(scaled.GetRotation(kParentSpace), kQuarterY, 1e-6f));
    EXPECT_NEAR(scaled.GetRotation(kParentSpace).GetLength(), 1.0f, 1e-6f);
}
