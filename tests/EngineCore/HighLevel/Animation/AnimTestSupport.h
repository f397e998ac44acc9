// Support for the animation controller tests: clips built key by key, and
// recording stand-ins for the joint pass: a skeleton with named joints and
// default poses, skinning data that notes every joint write, and a mesh
// instance that hands them out.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkeleton.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkinningData.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace AnimTesting {

// The channel `name` of `clip`, made when missing.
inline AnimChannel* Channel(AnimClip* clip, const char* name) {
    const String s(name);
    if (!clip->GetChannel(AnimClip::ChannelKey(s))) clip->AddChannel(s);
    return clip->GetChannel(AnimClip::ChannelKey(s));
}

// The curve of track `type` of the channel, made with `keyType` when missing.
inline AnimCurve& Curve(AnimChannel* channel, uint32_t type, AnimCurve::KeyType keyType) {
    if (!channel->GetTrack(type)) {
        channel->AddTrack(type);
        channel->GetTrack(type)->GetCurve().SetKeyType(keyType);
    }
    return channel->GetTrack(type)->GetCurve();
}

inline void Translate(AnimClip* clip, const char* channel, uint32_t frame, const Vector3& v) {
    Curve(Channel(clip, channel), AnimTrack::kTrackTypeTranslation, AnimCurve::kKeyTypeVector3).AddKey(frame, v);
    clip->ComputeKeyFrameRange();
}
inline void Rotate(AnimClip* clip, const char* channel, uint32_t frame, const Quaternion& q) {
    Curve(Channel(clip, channel), AnimTrack::kTrackTypeRotation, AnimCurve::kKeyTypeQuaternion).AddKey(frame, q);
    clip->ComputeKeyFrameRange();
}
inline void ScaleKey(AnimClip* clip, const char* channel, uint32_t frame, const Vector3& v) {
    Curve(Channel(clip, channel), AnimTrack::kTrackTypeScale, AnimCurve::kKeyTypeVector3).AddKey(frame, v);
    clip->ComputeKeyFrameRange();
}

// A new clip (one reference, the caller's).
inline AnimClip* NewClip() {
    AnimClip* clip = nullptr;
    AnimClip::Create(&clip);
    return clip;
}
inline AnimBank* NewBank() {
    AnimBank* bank = nullptr;
    AnimBank::Create(&bank);
    return bank;
}

class TestSkeleton : public ObjectSkeleton {
public:
    void Add(const char* name, const Vector3& t, const Quaternion& r = Quaternion()) {
        keys.push_back(AnimClip::ChannelKey(String(name)));
        translations.push_back(t);
        rotations.push_back(r);
    }
    uint32_t GetSkeletonJointCount() const override { return uint32_t(keys.size()); }
    uint32_t GetSkeletonJointKeyAt(uint32_t index) const override {
        ++keyReads;
        return keys.at(index);
    }
    void GetSkeletonJointDefaultPoseAt(uint32_t index, Vector3& t, Quaternion& r) const override {
        t = translations.at(index);
        r = rotations.at(index);
    }
    std::vector<uint32_t> keys;
    std::vector<Vector3> translations;
    std::vector<Quaternion> rotations;
    mutable uint32_t keyReads = 0;
};

class TestJointSkin : public ObjectSkinningData {
public:
    const Box& GetJointsBoundingBox() const override { return box; }
    void SetInitialPose() override {}
    const ObjectSkeleton* GetJointSkeleton() const override { return skeleton; }
    bool LockJointsForWriting() override {
        ++locks;
        if (trace) trace->push_back("anim.joints");
        return lockAnswer;
    }
    void SetJointLocalPose(uint32_t index, const Vector3& t, const Quaternion& r) override {
        writes[index] = std::make_pair(t, r);
    }
    void UnlockJoints() override { ++unlocks; }

    Box box;
    const TestSkeleton* skeleton = nullptr;
    bool lockAnswer = true;
    int locks = 0, unlocks = 0;
    std::vector<std::string>* trace = nullptr;  // gets "anim.joints" per lock
    std::map<uint32_t, std::pair<Vector3, Quaternion>> writes;
};

// A mesh instance with recording skinning data; skinned while `skinned` is
// set (whatever the mesh says).
class JointMeshInstance : public Doubles::TestMeshInstance {
public:
    static ObjectMeshInstance* Construct() { return new JointMeshInstance(); }
    uint8_t GetInstanceFlags() const override { return jointsSkinned ? kFlagHasSkinningData : 0; }
    ObjectSkinningData* GetSkinningData() const override {
        return jointsSkinned ? const_cast<TestJointSkin*>(&joints) : nullptr;
    }
    // Stamps the instance as drawn `seconds` ago.
    void DrawnAgo(float seconds) {
        const float now = GetLastRenderingTime() + GetLastRenderingTimeDelta();
        SetLastRenderingTime(now - seconds);
    }
    TestJointSkin joints;
    bool jointsSkinned = true;
};

}  // namespace AnimTesting
}  // namespace EngineCore
}  // namespace Tarvex
