// Animation curves: evaluation, key editing, optimisation, scaling and the
// curve section of old and current clip files, damaged ones included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/HighLevel/Animation/AnimCurve.h"
#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

// Checks keyframe curves from key insertion through evaluation to their binary clip section, then
// the tracks and channels that wrap them. FloatCurve builds curves through the key editing calls,
// while FloatKeys and Section build the same kind of data as raw bytes. LoadSection reads those
// bytes through an in-memory File, and ChannelSection nests several curve sections under one
// channel size word. The damaged inputs are followed by a marker byte, which shows whether a load
// stopped exactly at the end of its section.
AnimCurve FloatCurve(const std::vector<std::pair<uint32_t, float>>& keys) {
    AnimCurve c;
    c.SetKeyType(AnimCurve::kKeyTypeFloat);
    for (const auto& k : keys) EXPECT_TRUE(c.AddKey(k.first, k.second));
    return c;
}

TEST(AnimCurveTest, FloatEvaluation) {
    struct Case {
        std::vector<std::pair<uint32_t, float>> keys;
        float frame, expected;
    };
    // Between keys the value is linear: frame 6 is halfway from (4, 3) to (8, -1), so 3 + 0.5 * -4
    // = 1. Outside the keys the nearest one holds, with no extrapolation: frame -3 gives 0 and
    // frame 11 gives 1.
    const Case cases[] = {
        {{{0, 0.0f}, {10, 1.0f}}, 2.5f, 0.25f},  {{{0, 0.0f}, {10, 1.0f}}, -3.0f, 0.0f},
        {{{0, 0.0f}, {10, 1.0f}}, 10.0f, 1.0f},  {{{0, 0.0f}, {10, 1.0f}}, 11.0f, 1.0f},
        {{{5, 7.0f}}, -100.0f, 7.0f},            {{{5, 7.0f}}, 1e6f, 7.0f},
        {{{0, 0.0f}, {4, 3.0f}, {8, -1.0f}}, 4.0f, 3.0f},
        {{{0, 0.0f}, {4, 3.0f}, {8, -1.0f}}, 6.0f, 1.0f},
    };
    for (const Case& c : cases) {
        AnimCurve curve = FloatCurve(c.keys);
        // No case expects -99, so an Evaluate that answers true without writing its result is
        // noticed.
        float v = -99;
        EXPECT_TRUE(curve.Evaluate(c.frame, v));
        EXPECT_FLOAT_EQ(v, c.expected) << c.frame;
    }
    AnimCurve empty;
    empty.SetKeyType(AnimCurve::kKeyTypeFloat);
    float untouched = 5;
    EXPECT_FALSE(empty.Evaluate(1.0f, untouched));
    Vector3 wrongType(1, 2, 3);
    // The curve has a key at this very frame, so only the mismatch of float keys and a Vector3
    // result can make the call fail. Both failing calls must leave the caller's variable as it
    // was.
    EXPECT_FALSE(FloatCurve({{0, 1.0f}}).Evaluate(0.0f, wrongType));
    EXPECT_EQ(untouched, 5.0f);
    EXPECT_EQ(wrongType.x, 1.0f);
}

TEST(AnimCurveTest, QuaternionEvaluation) {
    AnimCurve c;
    c.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    const Quaternion q = Quaternion().SetYawPitchRoll(0.7f, 0.2f, -0.1f);
    ASSERT_TRUE(c.AddKey(0, q));
    // q and -q are the same rotation. Blending their components directly would give 0.45q - 0.55q
    // = -0.1q at frame 5.5, which normalises to -q and fails the sign-sensitive checks below; the
    // blend has to take the short way round.
    ASSERT_TRUE(c.AddKey(10, -q));
    for (float f : {0.0f, 3.0f, 5.5f, 9.9f}) {
        Quaternion out;
        ASSERT_TRUE(c.Evaluate(f, out));
        EXPECT_NEAR(out.x, q.x, 1e-5) << f;
        EXPECT_NEAR(out.w, q.w, 1e-5) << f;
    }
    Quaternion last;  // at and past the last key: that key, the same turn
    ASSERT_TRUE(c.Evaluate(10.0f, last));
    // The key was added as -q, so the dot product may be -1; its absolute value compares the
    // rotations and not the signs.
    EXPECT_NEAR(std::fabs(last.Dot(q)), 1.0f, 1e-5);
    // A non-unit key is stored normalised.
    AnimCurve n;
    n.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    // Length 3, so the stored w must be 3 / 3 = 1.
    ASSERT_TRUE(n.AddKey(0, Quaternion(0, 0, 0, 3)));
    Quaternion out;
    ASSERT_TRUE(n.Evaluate(0, out));
    EXPECT_FLOAT_EQ(out.w, 1.0f);
}

TEST(AnimCurveTest, AddAndSetKeys) {
    AnimCurve c = FloatCurve({{5, 1.0f}, {10, 2.0f}});
    EXPECT_FALSE(c.AddKey(5, 9.0f));          // frame taken
    EXPECT_TRUE(c.AddKey(1, 0.5f));           // before the first
    EXPECT_TRUE(c.AddKey(7, 1.5f));           // between
    EXPECT_TRUE(c.AddKey(20, 3.0f));          // after the last
    EXPECT_FALSE(c.AddKey(3, Vector3()));     // another type
    const uint32_t frames[] = {1, 5, 7, 10, 20};
    // Two initial keys and three accepted ones make five; the two refused calls must leave nothing
    // behind. The check is fatal because the loop then reads indices 0 to 4.
    ASSERT_EQ(c.GetKeyCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(c.GetKeyFrameAt(i), frames[i]);
    // SetKey overwrites the value on a frame that has a key, and inserts a key in frame order
    // where there is none, as frame 8 shows further down.
    EXPECT_TRUE(c.SetKey(7, 4.0f));
    EXPECT_EQ(c.GetKeyCount(), 5u);
    float v = 0;
    c.Evaluate(7.0f, v);
    EXPECT_EQ(v, 4.0f);
    EXPECT_TRUE(c.SetKey(8, 6.0f));
    // The frames are now 1, 5, 7, 8, 10, 20, which puts 8 at index 3.
    EXPECT_EQ(c.GetKeyFrameAt(3), 8u);
    AnimCurve empty;
    empty.SetKeyType(AnimCurve::kKeyTypeFloat);
    EXPECT_TRUE(empty.SetKey(3, 1.0f));
    EXPECT_EQ(empty.GetKeyCount(), 1u);
    c.RemoveKeyAt(0);
    EXPECT_EQ(c.GetKeyFrameAt(0), 5u);
}

TEST(AnimCurveTest, OptimizeAndScale) {
    // Frames 1 and 2 equal both of their neighbours and can go. Frame 3 has to stay: without it
    // the curve would rise from frame 0 to frame 4 and give 1.75 at frame 3 where it should still
    // be 1.
    AnimCurve c = FloatCurve({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}});
    c.Optimize();
    ASSERT_EQ(c.GetKeyCount(), 3u);
    EXPECT_EQ(c.GetKeyFrameAt(0), 0u);
    EXPECT_EQ(c.GetKeyFrameAt(1), 3u);
    EXPECT_EQ(c.GetKeyFrameAt(2), 4u);
    // Equal values are not enough for removal: both keys are ends of the curve and stay.
    AnimCurve two = FloatCurve({{0, 1}, {1, 1}});
    two.Optimize();
    EXPECT_EQ(two.GetKeyCount(), 2u);

    AnimCurve t;
    t.SetKeyType(AnimCurve::kKeyTypeVector3);
    t.AddKey(0, Vector3(1, 2, 3));
    t.Scale(2);
    Vector3 v;
    t.Evaluate(0, v);
    EXPECT_EQ(v.z, 6.0f);
    AnimCurve r;
    r.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    const Quaternion q = Quaternion().SetYawPitchRoll(0.3f, 0, 0);
    r.AddKey(0, q);
    const Buffer before = r.GetKeys();
    // Scaling applies to lengths and must not touch rotations. The bytes are compared, so even a
    // rounding change from normalising again would show.
    r.Scale(2);
    EXPECT_EQ(std::memcmp(before.GetData(), r.GetKeys().GetData(), before.GetSize()), 0);
}

// A curve section as a clip file of `version` holds it.
std::vector<uint8_t> Section(uint8_t type, const std::vector<uint8_t>& keys, uint32_t n) {
    // Layout: a 4-byte size word, the key type byte, a 4-byte length of the key data in bytes,
    // then the keys.
    std::vector<uint8_t> s(4 + 1 + 4);
    // The size word counts what follows it and not itself: 24 bytes of keys give a body of 29 and
    // a section of 33.
    const uint32_t body = uint32_t(1 + 4 + keys.size());
    std::memcpy(s.data(), &body, 4);
    s[4] = type;
    // The length is written as passed, not taken from the keys, so a caller can make a section
    // that claims more or less than it holds.
    std::memcpy(s.data() + 5, &n, 4);
    s.insert(s.end(), keys.begin(), keys.end());
    return s;
}
// Three keys, (0, 0), (10, 1.5) and (20, 3). A frame takes 2 bytes in the short form and 4 in the
// other, so the result is 18 or 24 bytes long.
std::vector<uint8_t> FloatKeys(bool shortFrames) {
    std::vector<uint8_t> out;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t frame = k * 10;
        const float value = float(k) * 1.5f;
        // Taking the first two bytes as the short frame number relies on a little-endian host and
        // on frames below 65536.
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&frame),
                   reinterpret_cast<const uint8_t*>(&frame) + (shortFrames ? 2 : 4));
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&value), reinterpret_cast<const uint8_t*>(&value) + 4);
    }
    return out;
}

bool LoadSection(const std::vector<uint8_t>& bytes, uint8_t version, AnimCurve& c) {
    File f;
    EXPECT_TRUE(f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
    return c.Load(f, version);
}

TEST(AnimCurveTest, SectionVersions) {
    const std::vector<uint8_t> v4keys = FloatKeys(false), v3keys = FloatKeys(true);
    AnimCurve now, old;
    ASSERT_TRUE(LoadSection(Section(3, v4keys, uint32_t(v4keys.size())), 4, now));
    ASSERT_TRUE(LoadSection(Section(3, v3keys, uint32_t(v3keys.size())), 3, old));
    ASSERT_EQ(now.GetKeyCount(), 3u);
    // Loading version 3 has to widen its 2-byte frames, turning 18 bytes in the file into 24 in
    // memory. The sizes are checked first so that memcmp stays inside both buffers.
    ASSERT_EQ(old.GetKeys().GetSize(), now.GetKeys().GetSize());
    EXPECT_EQ(std::memcmp(old.GetKeys().GetData(), now.GetKeys().GetData(), now.GetKeys().GetSize()), 0);
    // Save writes the current form.
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(old.Save(out));
    const std::vector<uint8_t> expected = Section(3, v4keys, uint32_t(v4keys.size()));
    ASSERT_EQ(out.GetStream().GetSize(), expected.size());
    EXPECT_EQ(std::memcmp(out.GetStream().GetData(), expected.data(), expected.size()), 0);
}

// The size word is right in each case and only the content is bad. Load must therefore still
// answer true, leave the curve empty, warn once and move to the end of the section.
TEST(AnimCurveTest, DamagedSectionsAreSkipped) {
    struct Case {
        const char* name;
        uint8_t type;
        std::vector<uint8_t> keys;
        uint32_t n;
        uint8_t version;
    };
    // These 18 bytes are three 6-byte keys, so a length of 17 splits a key. The 4000000000 of the
    // version 4 case does divide by that version's 8-byte keys, which leaves only the comparison
    // with the section's size to reject it.
    const std::vector<uint8_t> v3keys = FloatKeys(true);
    const Case cases[] = {
        {"key type 0 with keys, version 3", 0, v3keys, uint32_t(v3keys.size()), 3},
        {"unknown key type, version 3", 9, v3keys, uint32_t(v3keys.size()), 3},
        {"not a whole number of keys", 3, v3keys, uint32_t(v3keys.size()) - 1, 3},
        {"count beyond the section", 3, v3keys, 0x7FFFFFF0u, 3},
        {"count beyond the section, version 4", 3, v3keys, 4000000000u, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tarvex::Testing::LogLines log;
        std::vector<uint8_t> bytes = Section(c.type, c.keys, c.n);
        bytes.push_back(0xAB);  // what follows the section is still reachable
        File f;
        ASSERT_TRUE(f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
        AnimCurve curve;
        EXPECT_TRUE(curve.Load(f, c.version));
        EXPECT_EQ(curve.GetKeyCount(), 0u);
        EXPECT_EQ(Tarvex::Testing::LogLines::Count("Skipping damaged animation curve"), 1);
        uint8_t next = 0;
        f >> next;
        EXPECT_EQ(next, 0xAB);
    }
}

TEST(AnimCurveTest, TrackForwardsToItsCurve) {
    AnimTrack t;
    t.GetCurve().SetKeyType(AnimCurve::kKeyTypeVector3);
    t.GetCurve().AddKey(2, Vector3(1, 1, 1));
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(t.Save(out));
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetStream().GetSize(), true));
    AnimTrack back;
    ASSERT_TRUE(back.Load(in, 4));
    EXPECT_EQ(back.GetCurve().GetKeyCount(), 1u);
    EXPECT_EQ(back.GetCurve().GetKeyFrameAt(0), 2u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex

namespace Tarvex {
namespace EngineCore {
namespace {

// A channel section of (type, curve section) pairs.
std::vector<uint8_t> ChannelSection(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& tracks,
                                    uint32_t count) {
    std::vector<uint8_t> body(4);
    // The track count is written as passed and may differ from the number of tracks that follow.
    std::memcpy(body.data(), &count, 4);
    for (const auto& t : tracks) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&t.first);
        body.insert(body.end(), p, p + 4);
        body.insert(body.end(), t.second.begin(), t.second.end());
    }
    std::vector<uint8_t> out(4);
    // Two tracks with 33-byte curve sections give 4 + 2 * (4 + 33) = 78, again without the size
    // word itself.
    const uint32_t size = uint32_t(body.size());
    std::memcpy(out.data(), &size, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(AnimChannelTest, TracksAndSections) {
    const std::vector<uint8_t> keys = FloatKeys(false);
    const std::vector<uint8_t> curve = Section(3, keys, uint32_t(keys.size()));
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> tracks;
        uint32_t count;
        // One bit per track type: types 1 and 3 give 0x02 | 0x08 = 0x0A.
        uint32_t mask;
        const char* warning;
    };
    const Case cases[] = {
        {"two tracks", {{1, curve}, {3, curve}}, 2, 0x0A, nullptr},
        {"track type 40 skipped, the next read", {{40, curve}, {2, curve}}, 2, 0x04,
         "Skipping animation track of unknown type 40"},
        {"count beyond the section", {{1, curve}}, 1000000, 0, "Skipping animation channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tarvex::Testing::LogLines log;
        std::vector<uint8_t> bytes = ChannelSection(c.tracks, c.count);
        bytes.push_back(0xCD);
        File f;
        ASSERT_TRUE(f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
        AnimChannel ch;
        EXPECT_TRUE(ch.Load(f, 4));
        EXPECT_EQ(ch.GetTrackMask(), c.mask);
        if (c.warning) EXPECT_EQ(Tarvex::Testing::LogLines::Count(c.warning), 1);
        uint8_t next = 0;
        f >> next;
        EXPECT_EQ(next, 0xCD);
        // Bit 0x2 stands for track type 1; without this test GetTrack(1) would be used in cases
        // that load no such track.
        if (c.mask & 0x2) EXPECT_EQ(ch.GetTrack(1)->GetCurve().GetKeyCount(), 3u);
    }

    AnimChannel a;
    a.SetName(String("Hips"));
    EXPECT_TRUE(a.AddTrack(AnimTrack::kTrackTypeRotation));
    EXPECT_FALSE(a.AddTrack(AnimTrack::kTrackTypeRotation));
    // Type 32 would need a 33rd bit in the 32-bit track mask.
    EXPECT_FALSE(a.AddTrack(32));
    a.GetTrack(2)->GetCurve().SetKeyType(AnimCurve::kKeyTypeQuaternion);
    a.GetTrack(2)->GetCurve().AddKey(0, Quaternion());
    AnimChannel b;
    b.Copy(a);
    EXPECT_EQ(b.GetTrackMask(), 0x4u);
    EXPECT_EQ(b.GetTrack(2)->GetCurve().GetKeyCount(), 1u);
    EXPECT_TRUE(b.GetName() == String("Hips"));
    // One quaternion key: a 4-byte frame and four 4-byte floats.
    EXPECT_EQ(b.ComputeSystemMemoryUsed(), 20u);
    a.RemoveAllTracks();
    EXPECT_EQ(b.GetTrack(2)->GetCurve().GetKeyCount(), 1u);  // a deep copy
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    b.Save(out);
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetStream().GetSize(), true));
    AnimChannel c;
    c.Load(in, 4);
    EXPECT_EQ(c.GetTrackMask(), 0x4u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
