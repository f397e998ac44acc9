// Skinning data: the rest pose, read locks, run-time translations, overrides,
// clones (same and other skeletons, duplicates, cycles, destruction order), and
// a random 60-joint chain against the numpy model of test_skinning_chain.py.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkeleton.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using ::Tarvex::Testing::LogLines;
using Pose = GFXSkinningData::JointPose;

// One joint as a test writes it down. The names are bare pointers, so the strings behind them must
// live until MakeSkeleton returns.
struct JointSpec {
    const char* name;
    const char* parent;  // null: a root
    Vector3 t;
    Quaternion r;
    Quaternion o;
    Vector3 s;
};

// Components are x, y, z, w, so the 1 goes last.
const Quaternion kIdentity(0, 0, 0, 1);

Quaternion AxisAngle(float x, float y, float z, float angle) {
    Quaternion q;
    q.SetAxisAngle(Vector3(x, y, z), angle);
    return q;
}

// Builds a skeleton from specs in two passes. The table is ordered by identifier, so adding a
// joint can move the others; indices are therefore looked up only once all joints are in. The
// caller owns the returned reference.
GFXSkeleton* MakeSkeleton(const std::vector<JointSpec>& joints) {
    GFXSkeleton* sk = nullptr;
    EXPECT_TRUE(GFXSkeleton::Create(&sk));
    for (const JointSpec& j : joints) EXPECT_TRUE(sk->AddEmptyJoint(String(j.name)));
    for (const JointSpec& j : joints) {
        uint32_t i;
        EXPECT_TRUE(sk->SearchJointIndex(GFXSkeleton::ComputeJointID(String(j.name)), i));
        GFXSkeleton::Joint& joint = sk->GetJointAt(i);
        joint.vTranslation = j.t;
        joint.qRotation = j.r;
        joint.qOrientation = j.o;
        joint.vScale = j.s;
        // The parent is stored as an identifier, not an index, so a spec may name a parent listed
        // after it.
        joint.iParentID = j.parent ? GFXSkeleton::ComputeJointID(String(j.parent)) : GFXSkeleton::kNoParent;
    }
    // Has to follow the field writes: the absolute values are derived from the local fields set
    // above, through the parents.
    sk->ComputeAbsoluteValues();
    return sk;
}

// A joint's index follows the order of identifiers, not that of the specs, so tests find joints by
// name. An unknown name fails the test and gives 0.
uint32_t IndexOf(const GFXSkeleton* sk, const char* name) {
    uint32_t i = 0;
    EXPECT_TRUE(sk->SearchJointIndex(GFXSkeleton::ComputeJointID(String(name)), i)) << name;
    return i;
}

// Creates skinning data in the skeleton's rest pose. The caller releases both the data and the
// skeleton.
GFXSkinningData* MakeData(GFXSkeleton* sk) {
    GFXSkinningData* d = nullptr;
    EXPECT_TRUE(GFXSkinningData::Create(&d));
    d->SetSkeleton(sk);
    return d;
}

// root -> arm -> hand, with rotations, orientations and scales.
std::vector<JointSpec> Arm() {
    // The turns are about different axes and do not commute, so a product taken in the wrong order
    // changes the result. The scales differ from 1 to show whether they leak into the pose.
    return {
        {"root", nullptr, Vector3(0.5f, 1, 0), AxisAngle(0, 1, 0, 0.7f), AxisAngle(1, 0, 0, 0.2f), Vector3(2, 2, 2)},
        {"arm", "root", Vector3(1, 0, 0), AxisAngle(0, 0, 1, -0.4f), kIdentity, Vector3(0.5f, 1, 3)},
        {"hand", "arm", Vector3(0, 2, 0.5f), AxisAngle(1, 1, 0, 1.1f), AxisAngle(0, 1, 0, 0.3f), Vector3(1, 1, 1)},
    };
}

void ExpectIdentity(const Matrix44& m, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, 1e-6f) << what << " " << r << c;
}

TEST(GFXSkinningData, RestPoseReproducesTheSkeleton) {
    GFXSkeleton* sk = MakeSkeleton(Arm());
    GFXSkinningData* d = MakeData(sk);
    ASSERT_EQ(d->GetJointCount(), 3u);
    for (uint32_t j = 0; j < 3; ++j) {
        const Pose& e = d->GetJointAt(j);
        const GFXSkeleton::Joint& k = sk->GetJointAt(j);
        EXPECT_NEAR((e.vTranslation - k.vAbsoluteTranslation).GetLength(), 0.0f, 1e-6f) << j;
        // q and -q are the same rotation, so the dot product may be 1 or -1; only its size counts.
        EXPECT_NEAR(std::fabs(e.qRotation.Dot(k.qAbsoluteRotation)), 1.0f, 1e-6f) << j;
        // The pose starts from a custom scale of 1 even for "root", whose own scale in the
        // skeleton is 2.
        EXPECT_EQ(e.vCustomScale, Vector3(1, 1, 1));
        // A skinning matrix carries a point from the rest pose to the current pose, so at rest it
        // is the identity.
        ExpectIdentity(e.mSkinningMatrix, "rest");
    }
    // iParent is an index into the pose's joints, whereas the skeleton's iParentID is an
    // identifier.
    EXPECT_EQ(d->GetJointAt(IndexOf(sk, "hand")).iParent, IndexOf(sk, "arm"));
    EXPECT_EQ(d->GetJointAt(IndexOf(sk, "root")).iParent, GFXSkinningData::kNoParent);
    EXPECT_EQ(d->GetLockMode(), 0u);

    // A read lock recomputes nothing, whatever was written.
    const Matrix44* matrix = d->GetSkinningMatrix(IndexOf(sk, "root"));
    d->Lock(GFXSkinningData::kLockRead);
    // The value is stored although the lock is for reading. It only takes effect at the write
    // unlock further down, which is what moves the matrix there.
    d->GetJointAt(IndexOf(sk, "root")).vLocalTranslation = Vector3(9, 9, 9);
    d->Unlock();
    ExpectIdentity(*matrix, "read lock");
    // Writing moves it, and the address stays.
    d->Lock(GFXSkinningData::kLockWrite);
    // No joint is written under this lock. The unlock recomputes the pose from the (9, 9, 9)
    // stored earlier.
    d->Unlock();
    EXPECT_EQ(d->GetSkinningMatrix(IndexOf(sk, "root")), matrix);
    // The translation sits in the fourth row, so m[3][0] is its x. It was 0 at rest.
    EXPECT_NE(matrix->m[3][0], 0.0f);
    // Restores the local values and recomputes the matrices at once, with no lock around the call.
    d->SetInitialPose();
    ExpectIdentity(*matrix, "reset");
    d->Release();
    sk->Release();
}

TEST(GFXSkinningData, RunTimeTranslationsAndOverrides) {
    GFXSkeleton* sk = MakeSkeleton(Arm());
    const uint32_t root = IndexOf(sk, "root"), arm = IndexOf(sk, "arm");
    struct Case {
        const char* name;
        uint32_t joint;
        Vector3 runtime;
        float translationFactor;
        float rotationFactor;
        bool negatedTarget;
    };
    // The cases share one skeleton, but each gets new skinning data, so no override is carried
    // into the next. A factor of 0 leaves its target unused, which is why the loop can set both
    // targets in every case.
    const Case cases[] = {
        {"root run-time translation", root, Vector3(1, 0, 0), 0, 0, false},
        {"child run-time translation", arm, Vector3(1, 0, 0), 0, 0, false},
        {"translation override 1", arm, Vector3(), 1.0f, 0, false},
        {"translation override 0.5", arm, Vector3(), 0.5f, 0, false},
        {"translation override 1e-7", arm, Vector3(), 1e-7f, 0, false},
        {"rotation override towards -q", arm, Vector3(), 0, 0.5f, true},
    };
    const Vector3 target(4, -3, 2);
    for (const Case& c : cases) {
        GFXSkinningData* d = MakeData(sk);
        // A copy, not a reference: the unlock overwrites the joint, and the rest values are needed
        // afterwards for comparison.
        const Pose rest = d->GetJointAt(c.joint);
        d->Lock(GFXSkinningData::kLockWrite);
        Pose& e = d->GetJointAt(c.joint);
        e.vRuntimeTranslation = c.runtime;
        e.fTranslationOverrideFactor = c.translationFactor;
        e.vTranslationOverride = target;
        // The target is the rest rotation turned by a further radian about y. Its negation is the
        // same rotation, but its dot product with the rest pose is negative, so plain
        // interpolation would go the long way round.
        Quaternion wanted = AxisAngle(0, 1, 0, 1.0f) * rest.qRotation;
        e.fRotationOverrideFactor = c.rotationFactor;
        e.qRotationOverride = c.negatedTarget ? -wanted : wanted;
        d->Unlock();
        const Pose& out = d->GetJointAt(c.joint);
        if (c.runtime.x != 0.0f) {
            // On a root the run-time translation must leave the joint's position alone. On a child
            // it moves the joint, after being turned by the conjugate of the joint's final
            // rotation.
            const Vector3 moved = c.joint == root ? Vector3(0, 0, 0)
                                                  : out.qRotation.GetConjugate().TransformVector(c.runtime);
            EXPECT_NEAR((out.vTranslation - rest.vTranslation - moved).GetLength(), 0.0f, 1e-5f) << c.name;
        } else if (c.rotationFactor == 0.0f) {
            // Factors up to 1e-6 count as no override, so the 1e-7 case expects the rest
            // translation. A factor of 0.5 expects the point midway between rest and target.
            const float f = c.translationFactor > 1e-6f ? c.translationFactor : 0.0f;
            const Vector3 expected = rest.vTranslation + (target - rest.vTranslation) * f;
            EXPECT_NEAR((out.vTranslation - expected).GetLength(), 0.0f, 1e-5f) << c.name;
        } else {
            // Halfway the short way: a quarter of the 1-radian turn's angle each side.
            EXPECT_GT(out.qRotation.Dot(rest.qRotation), 0.0f) << c.name;
            // The dot product of two unit quaternions is the cosine of half the angle between
            // them. Half of the 1-radian turn is 0.5, so cos(0.25), about 0.969, is expected.
            EXPECT_NEAR(std::fabs(out.qRotation.Dot(rest.qRotation)), std::cos(0.25f), 1e-5f) << c.name;
        }
        d->Release();
    }
    sk->Release();
}

TEST(GFXSkinningData, ClonesFollowTheirMaster) {
    GFXSkeleton* five = MakeSkeleton({{"a", nullptr, Vector3(0, 1, 0), kIdentity, kIdentity, Vector3(1, 1, 1)},
                                      {"b", "a", Vector3(1, 0, 0), kIdentity, kIdentity, Vector3(1, 1, 1)},
                                      {"c", "b", Vector3(1, 0, 0), kIdentity, kIdentity, Vector3(1, 1, 1)},
                                      {"d", "c", Vector3(1, 0, 0), kIdentity, kIdentity, Vector3(1, 1, 1)},
                                      {"e", "d", Vector3(1, 0, 0), kIdentity, kIdentity, Vector3(1, 1, 1)}});
    // Shares only the names "b" and "d" with the first skeleton. Here "b" is a root, and "x" lies
    // between the two with no counterpart in the master.
    GFXSkeleton* other = MakeSkeleton({{"b", nullptr, Vector3(0, 0, 0), kIdentity, kIdentity, Vector3(1, 1, 1)},
                                       {"x", "b", Vector3(0, 0, 5), kIdentity, kIdentity, Vector3(1, 1, 1)},
                                       {"d", "x", Vector3(0, 1, 0), kIdentity, kIdentity, Vector3(1, 1, 1)}});
    GFXSkinningData* master = MakeData(five);
    GFXSkinningData* same = MakeData(five);
    GFXSkinningData* foreign = MakeData(other);
    EXPECT_TRUE(master->AddControlledInstance(same));
    EXPECT_TRUE(master->AddControlledInstance(same));  // twice: one entry, one reference
    EXPECT_TRUE(master->AddControlledInstance(foreign));
    EXPECT_EQ(master->GetControlledInstanceCount(), 2u);
    // One reference is the test's and one the master's; adding the clone a second time must not
    // take a third.
    EXPECT_EQ(same->GetRefCount(), 2u);

    const uint32_t b = IndexOf(five, "b"), c = IndexOf(five, "c");
    master->Lock(GFXSkinningData::kLockWrite);
    // Local values are written on the master alone. Its unlock recomputes the master and then
    // passes the result on to the clones, which are not locked here.
    master->GetJointAt(b).vLocalTranslation = Vector3(7, 0, 0);
    master->GetJointAt(b).qLocalRotation = AxisAngle(0, 0, 1, 0.5f);
    master->GetJointAt(c).vCustomScale = Vector3(2, 2, 2);
    master->Unlock();
    // Same skeleton: the finished matrices, joint for joint.
    for (uint32_t j = 0; j < 5; ++j)
        EXPECT_EQ(same->GetJointAt(j).mSkinningMatrix, master->GetJointAt(j).mSkinningMatrix) << j;
    // Other skeleton: "b" and "d" receive their local values and are recomputed.
    const Pose& fb = foreign->GetJointAt(IndexOf(other, "b"));
    EXPECT_EQ(fb.vLocalTranslation, Vector3(7, 0, 0));
    // Under the master's "a" at (0, 1, 0) the same local value would end at (7, 1, 0). The clone
    // got the local value and placed it in its own hierarchy.
    EXPECT_EQ(fb.vTranslation, Vector3(7, 0, 0));  // a root there
    const Pose& fx = foreign->GetJointAt(IndexOf(other, "x"));
    // Not in the master's skeleton, so its own local translation stays.
    EXPECT_EQ(fx.vLocalTranslation, Vector3(0, 0, 5));
    // The master's unlock must leave no lock behind on a clone it has recomputed.
    EXPECT_EQ(foreign->GetLockMode(), 0u);

    LogLines log;
    master->RemoveControlledInstance(master);  // a stranger: nothing
    EXPECT_EQ(master->GetControlledInstanceCount(), 2u);
    master->RemoveControlledInstance(same);
    EXPECT_EQ(same->GetRefCount(), 1u);
    EXPECT_EQ(master->GetControlledInstanceCount(), 1u);
    same->Release();
    // From here only the master's reference keeps this clone alive, and the next unlock still
    // writes to it.
    foreign->Release();  // the master still holds it
    master->Lock(GFXSkinningData::kLockWrite);
    master->Unlock();
    master->Release();  // releases the clone too
    five->Release();
    other->Release();
}

TEST(GFXSkinningData, CloneCyclesAreRefused) {
    GFXSkeleton* one = MakeSkeleton({{"a", nullptr, Vector3(), kIdentity, kIdentity, Vector3(1, 1, 1)}});
    GFXSkeleton* two = MakeSkeleton({{"a", nullptr, Vector3(), kIdentity, kIdentity, Vector3(1, 1, 1)},
                                     {"b", "a", Vector3(1, 0, 0), kIdentity, kIdentity, Vector3(1, 1, 1)}});
    GFXSkinningData* a = MakeData(one);
    GFXSkinningData* b = MakeData(two);
    GFXSkinningData* c = MakeData(one);
    LogLines log;
    EXPECT_FALSE(a->AddControlledInstance(a));
    // The two data use different skeletons, so the chain a -> b -> c passes local values by name
    // at each step.
    EXPECT_TRUE(a->AddControlledInstance(b));
    EXPECT_FALSE(b->AddControlledInstance(a));
    EXPECT_TRUE(b->AddControlledInstance(c));
    // The direct clones of c do not include a, so refusing this takes a search along the whole
    // chain, not just a look at one level.
    EXPECT_FALSE(c->AddControlledInstance(a));  // a -> b -> c -> a
    // One line for each refusal: a to itself, b to a, and c to a.
    EXPECT_EQ(LogLines::Count("would control its own master"), 3);
    // The update runs from a to b to c. Had one of the refused links been accepted, it would come
    // back to a and not end.
    a->Lock(GFXSkinningData::kLockWrite);
    a->Unlock();  // returns
    // A clone without a skeleton is skipped.
    GFXSkinningData* bare = nullptr;
    ASSERT_TRUE(GFXSkinningData::Create(&bare));
    EXPECT_TRUE(c->AddControlledInstance(bare));
    // c now holds the only reference, so the next update from a reaches a clone with no joints or
    // skeleton.
    bare->Release();
    a->Lock(GFXSkinningData::kLockWrite);
    a->Unlock();
    // A master that goes first leaves its clones with no dangling entry.
    b->Release();
    a->Release();  // releases b, which releases c's master link
    // Only the test's reference is left: destroying b gave back the one it held on c.
    EXPECT_EQ(c->GetRefCount(), 1u);
    c->Release();
    one->Release();
    two->Release();
}

TEST(GFXSkinningData, EmptyAndMissingSkeletons) {
    GFXSkeleton* empty = MakeSkeleton({});
    GFXSkinningData* d = MakeData(empty);
    EXPECT_EQ(d->GetJointCount(), 0u);
    // With no joints there is nothing to enclose, and the box must be zero, not the inverted
    // bounds such a search usually starts from.
    EXPECT_EQ(d->GetJointsBoundingBox().vMin, Vector3(0, 0, 0));
    EXPECT_EQ(d->GetJointsBoundingBox().vMax, Vector3(0, 0, 0));
    d->SetSkeleton(nullptr);
    // Without a skeleton there is no pose to restore, and the unlock below has no lock before it.
    // Both calls must simply return.
    d->SetInitialPose();
    d->Unlock();
    // Detaching gives the data's reference back, leaving the one from MakeSkeleton.
    EXPECT_EQ(empty->GetRefCount(), 1u);
    d->Release();
    empty->Release();
}

// The animation controller's view: the skeleton's joints in key order with
// their default poses, and joint writes that the unlock turns into the pose.
TEST(GFXSkinningData, JointWritesThroughTheObjectInterfaces) {
    GFXSkeleton* sk = MakeSkeleton(Arm());
    GFXSkinningData* d = MakeData(sk);
    // The calls below go through the base class, as a caller that knows nothing of GFXSkinningData
    // would make them.
    ObjectSkinningData& skin = *d;
    const ObjectSkeleton* joints = skin.GetJointSkeleton();
    ASSERT_EQ(joints, static_cast<const ObjectSkeleton*>(sk));
    ASSERT_EQ(joints->GetSkeletonJointCount(), 3u);
    const uint32_t root = IndexOf(sk, "root");
    // An index found in the skeleton is valid in the interface as well, since both use the same
    // joint order.
    EXPECT_EQ(joints->GetSkeletonJointKeyAt(root), GFXSkeleton::ComputeJointID(String("root")));
    Vector3 t;
    Quaternion r;
    joints->GetSkeletonJointDefaultPoseAt(root, t, r);
    EXPECT_EQ(t, Vector3(0.5f, 1, 0));
    // The default rotation is qRotation alone. The orientation of "root", 0.2 radians about x, is
    // not multiplied in.
    EXPECT_EQ(r, sk->GetJointAt(root).qRotation);

    ASSERT_TRUE(skin.LockJointsForWriting());
    EXPECT_EQ(d->GetLockMode(), uint8_t(GFXSkinningData::kLockWrite));
    skin.SetJointLocalPose(root, Vector3(4, 5, 6), kIdentity);
    // Valid indices are 0 to 2, so 3 is the first one outside.
    skin.SetJointLocalPose(3, Vector3(7, 7, 7), kIdentity);  // past the joints: ignored
    skin.UnlockJoints();
    EXPECT_EQ(d->GetJointAt(root).vLocalTranslation, Vector3(4, 5, 6));
    // A root has no parent to transform it, so its absolute translation equals the local one just
    // written.
    EXPECT_NEAR((d->GetJointAt(root).vTranslation - Vector3(4, 5, 6)).GetLength(), 0.0f, 1e-6f);

    d->SetSkeleton(nullptr);
    EXPECT_EQ(skin.GetJointSkeleton(), nullptr);
    d->Release();
    sk->Release();
}

// ---------------------------------------------------------------- the model

std::vector<float> Numbers(std::istringstream& line) {
    // Reads from where the stream stands, after the keyword, up to the end of the line or the
    // first word that is not a number.
    std::vector<float> out;
    for (float v; line >> v;) out.push_back(v);
    return out;
}

TEST(GFXSkinningData, RandomChainMatchesTheModel) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/skinning/chain60.txt");
    ASSERT_TRUE(in.good());
    std::string line, word;
    std::getline(in, line);
    // Skips the seven characters that stand before the joint count on the first line.
    const int n = std::stoi(line.substr(7));
    ASSERT_EQ(n, 60);
    std::vector<std::vector<float>> rest, pose, matrix;
    std::vector<float> box;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        words >> word;
        // Rows are matched by keyword but numbered by arrival: the n-th row of each kind belongs
        // to joint n. The box is a single row.
        if (word == "rest") rest.push_back(Numbers(words));
        if (word == "pose") pose.push_back(Numbers(words));
        if (word == "matrix") matrix.push_back(Numbers(words));
        if (word == "box") box = Numbers(words);
    }
    ASSERT_EQ(rest.size(), 60u);
    std::vector<std::string> names;
    std::vector<JointSpec> specs;
    // The names are complete before the next loop takes pointers into them. Adding one later could
    // move the strings and leave the pointers dangling.
    for (int i = 0; i < n; ++i) names.push_back("j" + std::to_string(i));
    for (int i = 0; i < n; ++i) {
        // A rest row holds 14 numbers: translation 0-2, rotation 3-6, orientation 7-10 and scale
        // 11-13, with w last in both quaternions.
        const std::vector<float>& r = rest[i];
        // Each joint hangs from the one before it and j0 is the root, so rounding errors add up
        // over 60 levels.
        specs.push_back({names[i].c_str(), i ? names[i - 1].c_str() : nullptr, Vector3(r[0], r[1], r[2]),
                         Quaternion(r[3], r[4], r[5], r[6]), Quaternion(r[7], r[8], r[9], r[10]),
                         Vector3(r[11], r[12], r[13])});
    }
    GFXSkeleton* sk = MakeSkeleton(specs);
    GFXSkinningData* d = MakeData(sk);
    d->Lock(GFXSkinningData::kLockWrite);
    for (int i = 0; i < n; ++i) {
        // A pose row holds 22 numbers, read in the order of the assignments below. Each override
        // factor comes before its target: 13 before 14-16, 17 before 18-21.
        const std::vector<float>& p = pose[i];
        // The file counts along the chain while the data is ordered by identifier, so i cannot be
        // used as an index.
        Pose& e = d->GetJointAt(IndexOf(sk, names[i].c_str()));
        e.vLocalTranslation = Vector3(p[0], p[1], p[2]);
        e.qLocalRotation = Quaternion(p[3], p[4], p[5], p[6]);
        e.vCustomScale = Vector3(p[7], p[8], p[9]);
        e.vRuntimeTranslation = Vector3(p[10], p[11], p[12]);
        e.fTranslationOverrideFactor = p[13];
        e.vTranslationOverride = Vector3(p[14], p[15], p[16]);
        e.fRotationOverrideFactor = p[17];
        e.qRotationOverride = Quaternion(p[18], p[19], p[20], p[21]);
    }
    d->Unlock();
    // The tolerance is absolute up to a size of 1 and relative above it: a wanted 0.01 allows
    // 1e-5, a wanted 200 allows 0.002. A NaN compares false and fails.
    auto close = [](float got, float want) { return std::fabs(got - want) <= 1e-5f * std::fmax(1.0f, std::fabs(want)); };
    for (int i = 0; i < n; ++i) {
        const Matrix44& m = d->GetJointAt(IndexOf(sk, names[i].c_str())).mSkinningMatrix;
        for (int k = 0; k < 16; ++k)
            EXPECT_TRUE(close(m.Data()[k], matrix[i][k])) << "joint " << i << " element " << k << ": "
                                                          << m.Data()[k] << " vs " << matrix[i][k];
    }
    const Box& b = d->GetJointsBoundingBox();
    // Lower corner, then upper corner, as in the file's box row.
    const float got[6] = {b.vMin.x, b.vMin.y, b.vMin.z, b.vMax.x, b.vMax.y, b.vMax.z};
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(close(got[k], box[k])) << k << ": " << got[k] << " vs " << box[k];
    d->Release();
    sk->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
