// Unlock of a 60-joint chain's pose (every joint recomputed, box, no clones)
// beside a plain loop building 60 Matrix44::CreateTransfo matrices from the same
// translations, rotations and scales: the transform itself is what a pose pass
// cannot avoid, so the ratio is what the hierarchy and bookkeeping add.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kSkinJoints = 60;

// The angle grows by 0.05 per joint while the axis repeats every three, so neighbours differ:
// joint 4 turns by 0.2 about (0.3, 1, 0.2), and joint 0 by zero.
Quaternion Turn(int i) {
    Quaternion q;
    q.SetAxisAngle(Vector3(0.3f, 1.0f, 0.2f * float(i % 3)), 0.05f * float(i));
    return q;
}

// Holds one reference each to the skeleton and the pose built on it; the destructor drops the
// pose's first.
struct Chain {
    GFXSkeleton* skeleton = nullptr;
    GFXSkinningData* pose = nullptr;
    Chain() {
        GFXSkeleton::Create(&skeleton);
        std::vector<std::string> names;
        for (int i = 0; i < kSkinJoints; ++i) names.push_back("bone" + std::to_string(i));
        for (const std::string& n : names) skeleton->AddEmptyJoint(String(n.c_str()));
        // Each joint is found by its name's ID, so the set-up does not assume that joints are
        // stored in the order they were added.
        for (int i = 0; i < kSkinJoints; ++i) {
            uint32_t at = 0;
            skeleton->SearchJointIndex(GFXSkeleton::ComputeJointID(String(names[i].c_str())), at);
            GFXSkeleton::Joint& j = skeleton->GetJointAt(at);
            j.vTranslation = Vector3(0.1f, 0.2f, 0.0f);
            j.qRotation = Turn(i);
            // bone0 is the root and bone5 hangs under bone4, giving one unbranched chain 60 joints
            // deep.
            j.iParentID = i ? GFXSkeleton::ComputeJointID(String(names[i - 1].c_str())) : GFXSkeleton::kNoParent;
        }
        // Runs once all local transforms and parents are set, and before the pose takes the
        // skeleton.
        skeleton->ComputeAbsoluteValues();
        GFXSkinningData::Create(&pose);
        pose->SetSkeleton(skeleton);
    }
    ~Chain() {
        pose->Release();
        skeleton->Release();
    }
};

void BM_SkinningUnlock_60Joints(benchmark::State& state) {
    Chain chain;
    float angle = 0.0f;
    // Read after the chain is built, so its set-up allocations stay out of the counter.
    const int64_t allocs = Memory::GetAllocCount();
    for (auto _ : state) {
        chain.pose->Lock(GFXSkinningData::kLockWrite);
        Quaternion q;
        // The angle advances on every pass, so each Unlock meets a changed rotation.
        q.SetAxisAngle(Vector3(0, 1, 0), angle += 0.001f);
        chain.pose->GetJointAt(0).qLocalRotation = q;
        chain.pose->Unlock();
        benchmark::DoNotOptimize(chain.pose->GetSkinningMatrix(kSkinJoints - 1));
    }
    // An average over whole passes, Lock included; the divisor falls back to 1 when no iteration
    // ran.
    state.counters["AllocationsPerUnlock"] =
        double(Memory::GetAllocCount() - allocs) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_SkinningUnlock_60Joints);

void BM_CreateTransfo60_Reference(benchmark::State& state) {
    Chain chain;
    std::vector<Vector3> t(kSkinJoints), s(kSkinJoints, Vector3(1, 1, 1));
    std::vector<Quaternion> q(kSkinJoints);
    for (int i = 0; i < kSkinJoints; ++i) {
        t[i] = chain.pose->GetJointAt(i).vTranslation;
        q[i] = chain.pose->GetJointAt(i).qRotationFromRest;
    }
    std::vector<Matrix44> out(kSkinJoints);
    for (auto _ : state) {
        // Changing an input on each pass keeps the matrices from being computed once and reused.
        t[0].x += 0.001f;
        for (int i = 0; i < kSkinJoints; ++i) out[i].CreateTransfo(t[i], q[i], s[i]);
        benchmark::DoNotOptimize(out.data());
        // Together with the escaped pointer above, this makes the compiler really store all the
        // matrices.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CreateTransfo60_Reference);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_SkinningUnlock_60Joints", "BM_CreateTransfo60_Reference"));
