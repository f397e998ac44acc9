// Loading a mesh of 1,000,000 vertices (one indexed subset of format 1) from a
// file image in memory, beside a memcpy of the same bytes (into a warm buffer,
// and into a fresh one as a load needs); and picking: a
// segment through a 100,000-triangle subset (every triangle tested) beside a
// bare loop of Ray3::Intersect over the same triangles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// A strip of `triangles` separate triangles along X, facing +Z.
GFXMesh* MakeMesh(uint32_t triangles) {
    GFXMesh* mesh = nullptr;
    GFXMesh::Create(&mesh);
    GFXMeshSubset* s = mesh->CreateSubset();
    GFXVertexBuffer* vb = nullptr;
    GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageStatic, triangles * 3, &vb);
    vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    float* v = reinterpret_cast<float*>(vb->GetLockedData());
    for (uint32_t t = 0; t < triangles; ++t) {
        const float x = float(t) * 0.01f;
        const float corners[3][3] = {{x, -1, 0}, {x + 0.01f, -1, 0}, {x, 1, 0}};
        for (int c = 0; c < 3; ++c) {
            float* out = v + (size_t(t) * 3 + c) * 8;
            out[0] = corners[c][0], out[1] = corners[c][1], out[2] = corners[c][2];
            out[3] = 0, out[4] = 0, out[5] = 1, out[6] = 0, out[7] = 0;
        }
    }
    vb->Unlock();
    s->SetVB(vb);
    vb->Release();
    s->BuildIB();
    mesh->ComputeBoundingVolumes();
    return mesh;
}

std::vector<uint8_t> MeshImage(uint32_t triangles) {
    GFXMesh* mesh = MakeMesh(triangles);
    File out;
    out.OpenForSaveInMemory(true);
    mesh->WriteHeader(out, GFXMesh::kVersion);
    mesh->WriteBody(out);
    const Buffer& b = out.GetStream();
    std::vector<uint8_t> bytes(b.GetData(), b.GetData() + b.GetSize());
    mesh->Release();
    return bytes;
}

void BM_MeshLoad_1MVertices(benchmark::State& state) {
    const std::vector<uint8_t> image = MeshImage(333334);
    for (auto _ : state) {
        GFXMesh* mesh = nullptr;
        GFXMesh::Create(&mesh);
        benchmark::DoNotOptimize(mesh->LoadFromMemory(image.data(), uint32_t(image.size())));
        state.PauseTiming();
        mesh->Release();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_MeshLoad_1MVertices)->Unit(benchmark::kMillisecond);

void BM_MeshLoadMemcpy_Reference(benchmark::State& state) {
    const std::vector<uint8_t> image = MeshImage(333334);
    std::vector<uint8_t> copy(image.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_MeshLoadMemcpy_Reference)->Unit(benchmark::kMillisecond);

// The same copy into a block taken fresh each time, as a load must: on hosts
// where first-touch page faults are dear this is the floor a loader can reach.
void BM_MeshLoadMemcpyFresh_Reference(benchmark::State& state) {
    const std::vector<uint8_t> image = MeshImage(333334);
    for (auto _ : state) {
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(image.size()));
        std::memcpy(copy, image.data(), image.size());
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        std::free(copy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_MeshLoadMemcpyFresh_Reference)->Unit(benchmark::kMillisecond);

const Ray3 kSegment(Vector3(500.003f, 0.5f, 5), Vector3(500.003f, 0.5f, -5));

void BM_MeshPick_100kTriangles(benchmark::State& state) {
    GFXMesh* mesh = MakeMesh(100000);
    Array<uint32_t, kMemTagDefault> subsets, faces;
    Array<float, kMemTagDefault> distances;
    for (auto _ : state) {
        subsets.RemoveAll(false);
        faces.RemoveAll(false);
        distances.RemoveAll(false);
        benchmark::DoNotOptimize(mesh->SearchIntersectingSubsets(kSegment, subsets, &distances, &faces));
    }
    mesh->Release();
}
BENCHMARK(BM_MeshPick_100kTriangles)->Unit(benchmark::kMicrosecond);

void BM_RayTriangles_Reference(benchmark::State& state) {
    GFXMesh* mesh = MakeMesh(100000);
    GFXVertexBuffer* vb = mesh->GetSubsetAt(0)->GetVB();
    const uint8_t* data = vb->GetSystemData();
    for (auto _ : state) {
        uint32_t hits = 0;
        for (uint32_t t = 0; t < 100000; ++t) {
            Vector3 c[3];
            for (int k = 0; k < 3; ++k) std::memcpy(&c[k], data + (size_t(t) * 3 + k) * 32, 12);
            float d;
            hits += kSegment.Intersect(c[0], c[1], c[2], d, true);
        }
        benchmark::DoNotOptimize(hits);
    }
    mesh->Release();
}
BENCHMARK(BM_RayTriangles_Reference)->Unit(benchmark::kMicrosecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_MeshLoad_1MVertices", "BM_MeshLoadMemcpyFresh_Reference"));
TVX_BENCH_ROW(Figure("BM_MeshPick_100kTriangles", "BM_RayTriangles_Reference"));
