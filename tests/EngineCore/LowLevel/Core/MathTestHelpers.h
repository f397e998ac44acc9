// Shared helpers of the maths tests: approximate comparisons, a seeded source
// of random vectors, rotations and placements, and chains of transforms.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {
namespace MathTest {

// The distance is the largest single-component difference, so tol is an absolute, inclusive bound
// per component. Returning an AssertionResult instead of a bool lets EXPECT_TRUE print both
// operands and the deviation.
inline ::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tol) {
    const float d = std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
    if (d <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << "), off by " << d;
}

inline ::testing::AssertionResult Near(const Matrix44& a, const Matrix44& b, float tol) {
    float d = 0.0f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d = std::max(d, std::fabs(a.m[r][c] - b.m[r][c]));
    if (d <= tol) return ::testing::AssertionSuccess();
    auto dump = [](const Matrix44& m) {
        std::string s;
        for (int r = 0; r < 4; ++r) {
            s += "[";
            for (int c = 0; c < 4; ++c) s += std::to_string(m.m[r][c]) + (c < 3 ? " " : "]");
        }
        return s;
    };
    return ::testing::AssertionFailure() << dump(a) << " vs " << dump(b) << ", off by " << d;
}

// Same rotation: q and -q both qualify.
inline ::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b, float tol) {
    // Dividing by both lengths means neither operand has to be a unit quaternion. For a small
    // angle t between the two rotations, 1 - c is about t*t/8, so a tol of 1e-6 accepts roughly
    // 0.003 radians.
    const float la = a.GetLength(), lb = b.GetLength();
    const float c = std::fabs(a.Dot(b)) / (la * lb);
    if (1.0f - c <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

class Random {
public:
    explicit Random(uint32_t seed) : engine(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
    Vector3 Vec(float lo, float hi) { return Vector3(Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)); }
    Quaternion Rotation() {
        Quaternion q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        // Normalising a very short quaternion would magnify its rounding error, so such a draw is
        // replaced by a fixed rotation.
        if (q.GetLength() < 0.1f) q = Quaternion(0.3f, -0.2f, 0.5f, 0.7f);
        return q.Normalize();
    }
    Matrix44 Placement() {
        Matrix44 m;
        // The scales stay positive and at least 0.5, so the placement is invertible and its
        // determinant, the product of the scales, is at least 0.125.
        return m.CreateTransfo(Vec(-10, 10), Rotation(), Vec(0.5f, 2.0f), Vec(-0.5f, 0.5f));
    }

private:
    std::mt19937 engine;
};

// Builds a chain root -> ... -> leaf of random placements (inheritance bits as given).
struct Chain {
    // Parents are handed to SetParent as raw pointers; unique_ptr keeps each node's address fixed
    // while the vector grows.
    std::vector<std::unique_ptr<Transform>> nodes;
    // Needs at least one node, since back() on an empty vector is undefined; build the chain with
    // a depth of 1 or more.
    Transform& Leaf() { return *nodes.back(); }
};

inline Chain RandomChain(Random& rnd, int depth, uint32_t inherit, bool shear) {
    Chain c;
    for (int i = 0; i < depth; ++i) {
        auto t = std::make_unique<Transform>();
        t->SetInheritanceFlags(inherit);
        t->SetTranslation(rnd.Vec(-5, 5), kParentSpace);
        t->SetRotation(rnd.Rotation(), kParentSpace);
        t->SetScale(rnd.Vec(0.6f, 1.5f));
        if (shear) t->SetShear(rnd.Vec(-0.3f, 0.3f));
        // The new node is not in the vector yet, so back() is still the previous node, its parent.
        // The first node stays the root.
        if (!c.nodes.empty()) t->SetParent(c.nodes.back().get(), false);
        c.nodes.push_back(std::move(t));
    }
    return c;
}

}  // namespace MathTest
}  // namespace EngineCore
}  // namespace Tarvex
