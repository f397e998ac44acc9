// Skeletons from the files test_skeleton_subset_files.py builds: versions,
// identifiers, duplicate and missing parents, the rest pose against the numpy
// model, hostile files (counts, cycles), and saving.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using ::Tarvex::Testing::LogLines;

// The stream buffer iterators keep whitespace and zero bytes, which formatted reading would drop.
// A file that cannot be opened gives an empty string, not an error; LoadFixture checks for that.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/skeleton/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// expected.txt: "key value value ..." per line.
std::vector<std::string> Expected(const std::string& key) {
    std::istringstream in(ReadFixture("expected.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        // The whole first word has to match, so one key may be the beginning of another. The first
        // matching line wins.
        if (first != key) continue;
        std::vector<std::string> out;
        for (std::string w; words >> w;) out.push_back(w);
        return out;
    }
    // ADD_FAILURE does not leave the function, so an empty vector follows it and the caller's size
    // check can stop the test.
    ADD_FAILURE() << "no expected value " << key;
    return {};
}

// Owns one reference to a skeleton and gives it back in the destructor, so a test that leaves
// early through an ASSERT still releases it. Do not copy a holder: both copies would release the
// same pointer.
struct SkeletonHolder {
    GFXSkeleton* s = nullptr;
    // An EXPECT, because gtest's fatal assertions contain a return and cannot be used in a
    // constructor.
    SkeletonHolder() { EXPECT_TRUE(GFXSkeleton::Create(&s)); }
    ~SkeletonHolder() {
        if (s) s->Release();
    }
    GFXSkeleton* operator->() { return s; }
    bool LoadFixture(const std::string& name) {
        const std::string bytes = ReadFixture(name);
        // Reported apart from the load result: the hostile cases expect a refused load, and a
        // fixture that was never built would otherwise pass for one.
        EXPECT_FALSE(bytes.empty()) << name;
        return s->LoadFromMemory(bytes.data(), uint32_t(bytes.size()));
    }
    std::string SaveToBytes() {
        // Writes header and body into a memory file, so saved bytes can be compared without
        // touching the disk. The string is built with an explicit size because the data may hold
        // zero bytes.
        File out;
        EXPECT_TRUE(out.OpenForSaveInMemory(true));
        s->WriteHeader(out, GFXSkeleton::kVersion);
        s->WriteBody(out);
        const Buffer& b = out.GetStream();
        return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
    }
    // Counts the joints whose parent identifier is not found in the table. That covers joints
    // without a parent as well as those naming an unknown one. A joint in an unbroken cycle finds
    // its parent and is not counted, which is how HostileFiles sees that a cycle was cut.
    uint32_t Roots() {
        uint32_t roots = 0;
        for (uint32_t i = 0; i < s->GetJointCount(); ++i) {
            uint32_t parent;
            roots += !s->SearchJointIndex(s->GetJointAt(i).iParentID, parent);
        }
        return roots;
    }
};

uint32_t Hex(const std::string& s) { return uint32_t(std::strtoul(s.c_str(), nullptr, 16)); }

TEST(GFXSkeletonFile, VersionOneKeysJointsByTheCrcOfTheirNames) {
    SkeletonHolder sk;
    ASSERT_TRUE(sk.LoadFixture("v1_ab.ske"));
    const std::vector<std::string> ids = Expected("v1_ab");
    ASSERT_EQ(ids.size(), 2u);
    const uint32_t a = Hex(ids[0]), b = Hex(ids[1]);
    ASSERT_EQ(sk->GetJointCount(), 2u);
    // Ordered by identifier, whatever the file order (B was first).
    EXPECT_LT(sk->GetJointIDAt(0), sk->GetJointIDAt(1));
    // Indices are looked up by identifier because the table is ordered by it, so a joint's place
    // says nothing about its place in the file.
    uint32_t ia, ib;
    ASSERT_TRUE(sk->SearchJointIndex(a, ia));
    ASSERT_TRUE(sk->SearchJointIndex(b, ib));
    EXPECT_EQ(sk->GetJointAt(ia).iParentID, 0u);  // the CRC of an empty parent name
    EXPECT_EQ(sk->GetJointAt(ib).iParentID, a);
    EXPECT_TRUE(sk->GetJointAt(ia).sName.IsEmpty());
    EXPECT_TRUE(sk->GetJointAt(ib).sName.IsEmpty());
    EXPECT_EQ(GFXSkeleton::ComputeJointID(String("A")), a);
    // B sits at (0, 1, 0) under A, which has no rotation.
    EXPECT_FLOAT_EQ(sk->GetJointAt(ib).vAbsoluteTranslation.y, 1.0f);

    // Saved in the current layout: identifiers, empty names, version 3.
    const std::string saved = sk.SaveToBytes();
    SkeletonHolder again;
    ASSERT_TRUE(again->LoadFromMemory(saved.data(), uint32_t(saved.size())));
    EXPECT_EQ(uint8_t(saved[7]), 3u);
    ASSERT_EQ(again->GetJointCount(), 2u);
    // The index found in the first skeleton still means B here: the same identifiers sort into the
    // same order after reloading.
    EXPECT_EQ(again->GetJointAt(ib).iParentID, a);
    // Saving the reloaded skeleton must give the same bytes, so nothing is lost or added by a pass
    // through the current layout.
    EXPECT_EQ(again.SaveToBytes(), saved);
}

TEST(GFXSkeletonFile, LaterVersionsLoadAndVersionThreeRoundTrips) {
    struct Case {
        const char* file;
        uint32_t joints;
        uint32_t flags;
        bool names;
    };
    const Case cases[] = {{"v2.ske", 2, 7, false}, {"v3.ske", 3, 0x10, true}};
    for (const Case& c : cases) {
        SkeletonHolder sk;
        ASSERT_TRUE(sk.LoadFixture(c.file)) << c.file;
        EXPECT_EQ(sk->GetJointCount(), c.joints) << c.file;
        EXPECT_EQ(sk->GetSkeletonFlags(), c.flags) << c.file;
        for (uint32_t i = 0; i < sk->GetJointCount(); ++i) {
            // The negation turns "is empty" into "has a name", so v2.ske must have no names at all
            // and v3.ske no joint without one.
            EXPECT_EQ(!sk->GetJointAt(i).sName.IsEmpty(), c.names) << c.file;
            if (c.names) EXPECT_EQ(GFXSkeleton::ComputeJointID(sk->GetJointAt(i).sName), sk->GetJointIDAt(i));
        }
    }
    SkeletonHolder v3;
    ASSERT_TRUE(v3.LoadFixture("v3.ske"));
    // Only version 3 can be compared with its own source file, since saving writes kVersion and an
    // older file would come back in another layout.
    EXPECT_EQ(v3.SaveToBytes(), ReadFixture("v3.ske"));
}

TEST(GFXSkeletonFile, DuplicatesAndMissingParents) {
    SkeletonHolder dup;
    // Two joints with one identifier leave a single entry, and the first one read keeps its name
    // and translation.
    ASSERT_TRUE(dup.LoadFixture("duplicate_id.ske"));
    ASSERT_EQ(dup->GetJointCount(), 1u);
    EXPECT_STREQ(dup->GetJointAt(0).sName.GetBuffer(), "first");
    EXPECT_FLOAT_EQ(dup->GetJointAt(0).vTranslation.x, 1.0f);

    // A parent not in the table makes a root: rotation ⊗ orientation, normalised.
    SkeletonHolder orphan;
    ASSERT_TRUE(orphan.LoadFixture("missing_parent.ske"));
    ASSERT_EQ(orphan->GetJointCount(), 1u);
    const GFXSkeleton::Joint& j = orphan->GetJointAt(0);
    // The unknown identifier is kept as read, not replaced by kNoParent; Roots counts the joint
    // because the lookup fails.
    EXPECT_EQ(j.iParentID, 12345u);
    EXPECT_FLOAT_EQ(j.vAbsoluteTranslation.x, 3.0f);
    EXPECT_FLOAT_EQ(j.qAbsoluteRotation.w, 1.0f);
    EXPECT_EQ(orphan.Roots(), 1u);
}

TEST(GFXSkeletonFile, RestPoseMatchesTheModel) {
    SkeletonHolder sk;
    ASSERT_TRUE(sk.LoadFixture("quarter_turn.ske"));
    uint32_t child = 0;
    ASSERT_TRUE(sk->SearchJointIndex(GFXSkeleton::ComputeJointID(String("child")), child));
    const std::vector<std::string> e = Expected("quarter_turn_child");
    ASSERT_EQ(e.size(), 7u);
    const GFXSkeleton::Joint& j = sk->GetJointAt(child);
    // Translation x, y, z, then the quaternion with w last: the order in which the seven expected
    // numbers are read.
    const float got[7] = {j.vAbsoluteTranslation.x, j.vAbsoluteTranslation.y, j.vAbsoluteTranslation.z,
                          j.qAbsoluteRotation.x,    j.qAbsoluteRotation.y,    j.qAbsoluteRotation.z,
                          j.qAbsoluteRotation.w};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[i], std::stof(e[i]), 1e-6) << i;
    uint32_t root = 0;
    ASSERT_TRUE(sk->SearchJointIndex(GFXSkeleton::ComputeJointID(String("root")), root));
    const std::vector<std::string> r = Expected("quarter_turn_root");
    EXPECT_NEAR(sk->GetJointAt(root).qAbsoluteRotation.y, std::stof(r[1]), 1e-6);
    // Scale is not propagated.
    EXPECT_FLOAT_EQ(j.vAbsoluteScale.x, 1.0f);
}

TEST(GFXSkeletonFile, HostileFiles) {
    struct Case {
        const char* file;
        bool loads;
        uint32_t joints;
        const char* warning;
    };
    // The last count accepted is 255 and the first refused is 256. A cycle does not refuse the
    // file: its joints are kept and one warning is logged.
    const Case cases[] = {
        {"huge_count.ske", false, 0, "announces 4294967295 joints"},
        {"cycle3.ske", true, 3, "form a cycle"},
        {"self_parent.ske", true, 1, "form a cycle"},
        {"joints256.ske", false, 0, "has 256 joints"},
        {"joints255.ske", true, 255, nullptr},
        {"cut.ske", false, 0, "cut short"},
    };
    for (const Case& c : cases) {
        LogLines log;
        // Taken before the holder exists, so the difference checked below includes the skeleton
        // object itself, which is still alive then.
        const int64_t before = Memory::GetAllocSize();
        SkeletonHolder sk;
        EXPECT_EQ(sk.LoadFixture(c.file), c.loads) << c.file;
        EXPECT_EQ(sk->GetJointCount(), c.joints) << c.file;
        if (c.warning) EXPECT_EQ(LogLines::Count(c.warning), 1) << c.file;
        if (c.loads) {
            // The files with 3 and 1 joints are the cycles: cutting one link leaves exactly one
            // root. In the file of 255, each joint is a root.
            EXPECT_EQ(sk.Roots(), c.joints == 3 || c.joints == 1 ? 1u : c.joints) << c.file;
            sk->ComputeAbsoluteValues();  // ends
        } else {
            // A refused file may leave less than 4096 bytes allocated, so a table sized from an
            // announced count of 4294967295 must not remain.
            EXPECT_LT(Memory::GetAllocSize() - before, 4096) << c.file;
        }
    }
}

TEST(GFXSkeletonFile, AddEmptyJointStartsWithoutParent) {
    SkeletonHolder sk;
    EXPECT_TRUE(sk->AddEmptyJoint(String("wrist")));
    // The identifier comes from the name, so a second "wrist" is refused and the count stays at 1.
    EXPECT_FALSE(sk->AddEmptyJoint(String("wrist")));
    ASSERT_EQ(sk->GetJointCount(), 1u);
    EXPECT_EQ(sk->GetJointAt(0).iParentID, GFXSkeleton::kNoParent);
    EXPECT_STREQ(sk->GetJointAt(0).sName.GetBuffer(), "wrist");
}

class GFXSkeletonResource : public Testing::ResourceFixture {};

TEST_F(GFXSkeletonResource, LoadsThroughTheFactoryAndSaves) {
    // The creator has to be registered before GetResource, which needs it to build an object of
    // this type.
    factory->SetCreateFunction(Resource::kTypeSkeleton, &ResourceFactory::CreateThrough<GFXSkeleton>);
    (void)std::system(("mkdir -p '" + workDir + "Resources/Skeletons'").c_str());
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // factory opens it.
    std::ofstream(workDir + "Resources/Skeletons/Body.ske", std::ios::binary) << ReadFixture("v3.ske");
    Resource* found = factory->GetResource(Resource::kTypeSkeleton, String("Body"));
    ASSERT_NE(found, nullptr);
    GFXSkeleton* sk = static_cast<GFXSkeleton*>(found);
    EXPECT_EQ(sk->GetJointCount(), 3u);
    EXPECT_FALSE(sk->HasBeenModified());
    ASSERT_TRUE(sk->Save());
    std::ifstream in(workDir + "Resources/Skeletons/Body.ske", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              ReadFixture("v3.ske"));
    // A save that cannot reach the disk answers false.
    (void)std::system(("rm -rf '" + workDir + "Resources/Skeletons'").c_str());
    // A plain file now stands where the folder was, so no path below it can be opened and creating
    // the folder again fails as well.
    std::ofstream(workDir + "Resources/Skeletons", std::ios::binary) << "not a folder";
    EXPECT_FALSE(sk->Save());
    sk->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
