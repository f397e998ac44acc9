// The animation controller's frame for 50 skinned objects of 64 joints playing
// two blended layers (joint channels found by key, translation and rotation
// curves evaluated, layers blended, joints written), beside the same
// evaluations and blends in a bare loop over plain arrays indexed by joint.
// The skinning data here only stores the written values: rebuilding the
// joints belongs to the skinning data and has its own benchmark.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkeleton.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkinningData.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// With two layers and two curves per joint, the reference evaluates 50 * 64 * 2 * 2 = 12,800
// curves a frame.
constexpr uint32_t kObjects = 50;
constexpr uint32_t kJoints = 64;
constexpr uint32_t kKeys = 30;
// Frames between neighbouring keys: the 30 keys lie at 0, 4, 8 and so on up to 29 * 4 = 116.
constexpr uint32_t kFrameStep = 4;
constexpr float kFrameTime = 1.0f / 60.0f;

// The skeleton and the clips both build their keys from this name, so a change here keeps them
// matched. The buffer holds the five letters, the ten digits of the largest uint32_t and the
// terminator, exactly 16 characters.
String JointName(uint32_t j) {
    char name[16];
    std::snprintf(name, sizeof name, "Joint%u", j);
    return String(name);
}

// Used by the engine's clips and by the bare arrays, so both sides interpolate the same values.
// The clip number shifts the sine by one key, which makes the two layers differ: joint 3 at key 2
// is (3, sin 0.6, 0.2) in clip 0 and (3, sin 0.9, 0.2) in clip 1.
Vector3 KeyTranslation(uint32_t clip, uint32_t j, uint32_t k) {
    return Vector3(float(j), std::sin(0.3f * float(k + clip)), 0.1f * float(k));
}
// The second angle grows by 0.05 a key in clip 0 and by 0.1 in clip 1. The result is normalized
// because Slerp takes the dot product of two keys as the cosine of the angle between them.
Quaternion KeyRotation(uint32_t clip, uint32_t j, uint32_t k) {
    Quaternion q = Quaternion().SetYawPitchRoll(0.1f * float(k + j), 0.05f * float(k * (clip + 1)), 0.0f);
    q.Normalize();
    return q;
}

class BenchSkeleton : public ObjectSkeleton {
public:
    BenchSkeleton() {
        // The same ChannelKey call names the channels in World, which is what lets a joint find
        // its channel. The keys are computed once here, so reading one during a frame is a plain
        // array access.
        for (uint32_t j = 0; j < kJoints; ++j) keys[j] = AnimClip::ChannelKey(JointName(j));
    }
    uint32_t GetSkeletonJointCount() const override { return kJoints; }
    uint32_t GetSkeletonJointKeyAt(uint32_t index) const override { return keys[index]; }
    void GetSkeletonJointDefaultPoseAt(uint32_t, Vector3& t, Quaternion& r) const override {
        t = Vector3();
        r = Quaternion();
    }
    uint32_t keys[kJoints];
};

// Takes the poses and only stores them, so the timed frame holds no rebuilding of joints. Locking
// has nothing to wait for and succeeds each time.
class BenchSkin : public ObjectSkinningData {
public:
    const Box& GetJointsBoundingBox() const override { return box; }
    void SetInitialPose() override {}
    const ObjectSkeleton* GetJointSkeleton() const override { return skeleton; }
    bool LockJointsForWriting() override { return true; }
    void SetJointLocalPose(uint32_t index, const Vector3& t, const Quaternion& r) override {
        // The arrays have room for exactly kJoints poses; a larger index is dropped instead of
        // written past their end.
        if (index >= kJoints) return;
        translations[index] = t;
        rotations[index] = r;
    }
    void UnlockJoints() override {}
    Box box;
    // Null until World sets it, just after the mesh instance is made. It is borrowed from World,
    // which outlives its use.
    const ObjectSkeleton* skeleton = nullptr;
    Vector3 translations[kJoints];
    Quaternion rotations[kJoints];
};

// A mesh without geometry: it reports itself as skinned but has no subsets. Its own skeleton is
// null, as the joints are reached through the instance's skinning data.
class BenchMesh : public ObjectMesh {
public:
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return true; }
    uint32_t GetMeshFlags() const override { return kMeshFlagSkinned; }
    uint32_t GetSubsetCount() const override { return 0; }
    const Box& GetBoundingBox() const override { return box; }
    const Sphere& GetBoundingSphere() const override { return sphere; }
    Resource* GetSkeleton() const override { return nullptr; }
    bool SearchIntersectingSubsets(const Ray3&, Array<uint32_t, kMemTagDefault>&, Array<float, kMemTagDefault>*,
                                   Array<uint32_t, kMemTagDefault>*) const override {
        return false;
    }
    Box box;
    Sphere sphere;
};

class BenchInstance : public ObjectMeshInstance {
public:
    static ObjectMeshInstance* Construct() { return new BenchInstance(); }
    // Gives back the reference to the mesh that SetMesh took.
    ~BenchInstance() override { SetMesh(nullptr); }
    ObjectMesh* GetMesh() const override { return mesh; }
    uint8_t GetInstanceFlags() const override { return kFlagHasSkinningData; }
    // The method is const but hands out a writable object, hence the cast; the skin is a member
    // and lives as long as its instance.
    ObjectSkinningData* GetSkinningData() const override { return const_cast<BenchSkin*>(&skin); }
    uint32_t GetMaterialCount() const override { return 0; }
    Resource* GetMaterialAt(uint32_t) const override { return nullptr; }
    void SetMesh(ObjectMesh* m) override {
        // The new mesh gains its reference before the old one loses its own, so setting the mesh
        // already held cannot destroy it in between. Null just lets go of the current mesh.
        if (m) m->AddRef();
        if (mesh) mesh->Release();
        mesh = m;
    }
    void ClearColorVBs() override {}
    void ClearMaterials() override {}
    bool Copy(const ObjectMeshInstance*) override { return false; }
    bool Save(File&) const override { return true; }
    bool Load(File&, uint8_t) override { return false; }
    ObjectMesh* mesh = nullptr;
    BenchSkin skin;
};

// The kernel, 50 animated objects and the bank they play.
struct World {
    World() {
        Log::SetOutputFile(nullptr);
        // Must precede the creation of the objects: the cast to BenchInstance further down relies
        // on every mesh instance coming from this creator.
        ObjectMeshInstance::SetCreator(&BenchInstance::Construct);
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        AnimBank::Create(&bank);
        for (uint32_t c = 0; c < 2; ++c) {
            AnimClip* clip = nullptr;
            AnimClip::Create(&clip);
            for (uint32_t j = 0; j < kJoints; ++j) {
                const String name = JointName(j);
                clip->AddChannel(name);
                AnimChannel* channel = clip->GetChannel(AnimClip::ChannelKey(name));
                channel->AddTrack(AnimTrack::kTrackTypeTranslation);
                channel->AddTrack(AnimTrack::kTrackTypeRotation);
                AnimCurve& t = channel->GetTrack(AnimTrack::kTrackTypeTranslation)->GetCurve();
                AnimCurve& r = channel->GetTrack(AnimTrack::kTrackTypeRotation)->GetCurve();
                t.SetKeyType(AnimCurve::kKeyTypeVector3);
                r.SetKeyType(AnimCurve::kKeyTypeQuaternion);
                // Both curves get their keys at the same frames, in rising order, as the bare
                // arrays do.
                for (uint32_t i = 0; i < kKeys; ++i) {
                    t.AddKey(i * kFrameStep, KeyTranslation(c, j, i));
                    r.AddKey(i * kFrameStep, KeyRotation(c, j, i));
                }
            }
            // Runs once all the channels have their keys, since the range depends on them.
            clip->ComputeKeyFrameRange();
            bank->SetClip(c, clip);
            // Drops the reference held by this loop once the bank has been given the clip.
            clip->Release();
        }
        mesh = new BenchMesh();
        for (uint32_t i = 0; i < kObjects; ++i) {
            Object* o = Object::GetFactory()->CreateObject(Object::kTypeShape, 0);
            o->GetShapeAttributes()->CreateMeshInstance(mesh);
            // The cast is valid because the creator set above makes nothing but BenchInstance
            // objects.
            static_cast<BenchInstance*>(o->GetShapeAttributes()->GetMeshInstance())->skin.skeleton = &skeleton;
            o->CreateAnimController();
            AnimController* c = o->GetAnimController();
            c->SetAnimBank(bank);
            // Layer 1 plays clip 1 at level 0.5, while the clip and level of layer 0 are left as
            // they start. The reference loop assumes clip 0 at level 1 for it.
            c->ChangeClip(1, 1);
            c->ChangePlaybackLevel(1, 0.5f);
            // Each object starts elsewhere, so the key searches differ: object 49 begins at frame
            // 49 in layer 0 and 24.5 in layer 1. The reference starts its cursors at the same
            // values.
            c->ChangePlaybackCursor(0, float(i));
            c->ChangePlaybackCursor(1, float(i) * 0.5f);
            objects.push_back(o);
        }
    }
    ~World() {
        // The objects go before the mesh and bank they use, and all of them before the kernel
        // shuts down. The creator is cleared last, so that later worlds start without it.
        for (Object* o : objects) o->Release();
        mesh->Release();
        bank->Release();
        Kernel::GetInstance()->Shutdown();
        ObjectMeshInstance::SetCreator(nullptr);
    }
    BenchSkeleton skeleton;
    AnimBank* bank = nullptr;
    BenchMesh* mesh = nullptr;
    std::vector<Object*> objects;
};

void BM_AnimControllerJointFrame(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        for (Object* o : world.objects) o->GetAnimController()->RunOneFrame(kFrameTime, nullptr, true);
        // Makes the compiler treat memory as read here, so the stored poses count as used.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects * kJoints);
}
BENCHMARK(BM_AnimControllerJointFrame);

// ---------------------------------------------------------------------------
// The reference: the same keys as plain structs, indexed by joint.

struct BareKey {
    uint32_t frame;
    // A translation fills the first three and leaves the last at 0; a rotation is kept as x, y, z,
    // w.
    float v[4];
};
struct BareCurves {
    std::vector<BareKey> t, r;
};

// Finds the keys a and b around frame x and the fraction s between them. The list must not be
// empty and its frames must rise strictly. With keys every 4 frames, x = 24.5 gives a = 6 (frame
// 24), b = 7 (frame 28) and s = 0.5 / 4 = 0.125.
inline void Bracket(const std::vector<BareKey>& keys, float x, uint32_t& a, uint32_t& b, float& s) {
    const uint32_t n = uint32_t(keys.size());
    // From the last key on, a and b are the same key and s is 0, so the caller gets that key
    // unchanged and no division by a zero gap takes place.
    if (x >= float(keys[n - 1].frame)) {
        a = b = n - 1;
        s = 0;
        return;
    }
    if (x <= float(keys[0].frame)) {
        a = b = 0;
        s = 0;
        return;
    }
    // The frame of lo stays at or below x and that of hi above it, n standing for a place past the
    // end. As x is below the last key here, hi finishes on a real key.
    uint32_t lo = 0, hi = n;
    while (lo + 1 != hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (x < float(keys[mid].frame)) hi = mid;
        else lo = mid;
    }
    a = lo;
    b = hi;
    s = (x - float(keys[a].frame)) / float(keys[b].frame - keys[a].frame);
}

inline void Slerp(const float* qa, const float* qbIn, float s, float* q) {
    // A copy, as the sign may be flipped below and the key itself must stay as it is.
    float qb[4] = {qbIn[0], qbIn[1], qbIn[2], qbIn[3]};
    float d = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    // A quaternion and its negative are the same rotation; flipping one makes the blend take the
    // shorter way round.
    if (d < 0) {
        for (float& c : qb) c = -c;
        d = -d;
    }
    float wa = 1 - s, wb = s;
    // For nearly equal rotations the sine tends to 0, so the linear weights are kept instead of
    // dividing by it. This also keeps acos from a dot product that rounding has pushed above 1.
    if (1 - d > 1e-6f) {
        const float th = std::acos(d), sn = std::sin(th);
        wa = std::sin((1 - s) * th) / sn;
        wb = std::sin(s * th) / sn;
    }
    for (int c = 0; c < 4; ++c) q[c] = wa * qa[c] + wb * qb[c];
}

// Writes three floats to p and four to q. Each curve is searched on its own, although their keys
// share the same frames here.
void Evaluate(const BareCurves& curves, float frame, float* p, float* q) {
    uint32_t a, b;
    float s;
    Bracket(curves.t, frame, a, b, s);
    for (int c = 0; c < 3; ++c) p[c] = curves.t[a].v[c] + s * (curves.t[b].v[c] - curves.t[a].v[c]);
    Bracket(curves.r, frame, a, b, s);
    Slerp(curves.r[a].v, curves.r[b].v, s, q);
}

void BM_BareJointBlendLoopReference(benchmark::State& state) {
    std::vector<BareCurves> clips[2];
    for (uint32_t c = 0; c < 2; ++c) {
        clips[c].resize(kJoints);
        for (uint32_t j = 0; j < kJoints; ++j) {
            for (uint32_t i = 0; i < kKeys; ++i) {
                const Vector3 t = KeyTranslation(c, j, i);
                const Quaternion r = KeyRotation(c, j, i);
                clips[c][j].t.push_back(BareKey{i * kFrameStep, {t.x, t.y, t.z, 0}});
                clips[c][j].r.push_back(BareKey{i * kFrameStep, {r.x, r.y, r.z, r.w}});
            }
        }
    }
    const float end = float((kKeys - 1) * kFrameStep);
    std::vector<float> cursors[2];
    for (uint32_t i = 0; i < kObjects; ++i) {
        cursors[0].push_back(float(i));
        cursors[1].push_back(float(i) * 0.5f);
    }
    const float levels[2] = {1.0f, 0.5f};
    // Seven floats per joint, three of translation and then four of rotation: joint 3 of object 2
    // starts at (2 * 64 + 3) * 7 = 917.
    std::vector<float> out(size_t(kObjects) * kJoints * 7);
    for (auto _ : state) {
        for (uint32_t o = 0; o < kObjects; ++o) {
            for (uint32_t j = 0; j < kJoints; ++j) {
                float p[2][3], q[2][4];
                for (uint32_t l = 0; l < 2; ++l) Evaluate(clips[l][j], cursors[l][o], p[l], q[l]);
                // The levels are normalized to add up to 1: 1 and 0.5 become 2/3 and 1/3. The
                // second weight is also the slerp fraction from layer 0 towards layer 1.
                const float w1 = levels[1] / (levels[0] + levels[1]), w0 = levels[0] / (levels[0] + levels[1]);
                float* dst = &out[(size_t(o) * kJoints + j) * 7];
                for (int c = 0; c < 3; ++c) dst[c] = w0 * p[0][c] + w1 * p[1][c];
                Slerp(q[0], q[1], w1, dst + 3);
            }
            for (uint32_t l = 0; l < 2; ++l) {
                float& c = cursors[l][o];
                // The step in seconds times 60 frames a second, about one frame. This comes after
                // the joint loop, so all joints of an object are evaluated at the same cursor.
                c += kFrameTime * 60.0f;
                // Wraps to the start without carrying the excess over: a cursor going from 115.5
                // to 116.5 restarts at 0, not at 0.5.
                if (c >= end) c = 0.0f;
            }
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects * kJoints);
}
BENCHMARK(BM_BareJointBlendLoopReference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_AnimControllerJointFrame", "BM_BareJointBlendLoopReference"));
