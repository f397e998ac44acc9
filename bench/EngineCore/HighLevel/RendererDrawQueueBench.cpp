// One frame of the debug draw queue: 1,000 lines and 200 value texts queued,
// their matrices and texts made, the queue cleared; beside the same records
// pushed into std::vectors that are cleared, with the same arithmetic.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "EngineCore/EditionLevel/Renderer/RendererDrawQueue.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// Times a debug draw frame in three steps: queue the records, turn them into matrices and texts,
// then empty the storage. One benchmark goes through RendererDrawQueue, the other does the steps
// by hand on two vectors of the same record type. Both create their storage outside the timed loop
// and must empty it at the end of each iteration.
constexpr int kLines = 1000;
constexpr int kValues = 200;
const GFXColor kColor(0x00FF00FFu);

void BM_DrawQueueFrame(benchmark::State& state) {
    RendererDrawQueue queue;
    char buffer[RendererDrawQueue::kTextBufferSize];
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i)
            queue.QueryDraw3DLine(Vector3(float(i), 0, 0), Vector3(float(i), 1, 2), kColor);
        for (int i = 0; i < kValues; ++i) queue.QueryDraw2DValueFloat(float(i) * 0.5f, Vector2(), 0.05f, kColor);
        Matrix44 m;
        for (uint32_t i = 0; i < queue.Get3DCount(); ++i) {
            RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(i), m);
            benchmark::DoNotOptimize(m);
        }
        for (uint32_t i = 0; i < queue.Get2DCount(); ++i) benchmark::DoNotOptimize(queue.MakeText(queue.Get2DAt(i), buffer));
        // Without this the next iteration would convert the old records again, 1,000 lines and 200
        // values more each time.
        queue.Clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kLines + kValues));
}

void BM_DrawQueueFrameReference(benchmark::State& state) {
    // Declared outside the loop because clear() keeps a vector's capacity: once grown, later
    // iterations push without allocating.
    std::vector<RendererDrawQueue::DrawQuery> lines, values;
    char buffer[RendererDrawQueue::kTextBufferSize];
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            RendererDrawQueue::DrawQuery q;
            q.vA = Vector3(float(i), 0, 0);
            q.vB = Vector3(float(i), 1, 2);
            q.oColor = kColor;
            lines.push_back(q);
        }
        for (int i = 0; i < kValues; ++i) {
            RendererDrawQueue::DrawQuery q;
            // The value to print travels in fSize; the other fields are not set here, as the text
            // step reads only this one.
            q.fSize = float(i) * 0.5f;
            values.push_back(q);
        }
        for (const RendererDrawQueue::DrawQuery& q : lines) {
            Matrix44 m;
            const Vector3 d = q.vB - q.vA;
            m.m[0][0] = d.x;
            m.m[1][1] = d.y;
            m.m[2][2] = d.z;
            m.SetRow3(3, q.vA);
            benchmark::DoNotOptimize(m);
        }
        for (const RendererDrawQueue::DrawQuery& q : values) {
            // Two decimals, so the record with i = 3 holds 1.5 and prints as "1.50".
            std::snprintf(buffer, sizeof buffer, "%.2f", double(q.fSize));
            benchmark::DoNotOptimize(buffer);
        }
        lines.clear();
        values.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kLines + kValues));
}

}  // namespace

BENCHMARK(BM_DrawQueueFrame);
BENCHMARK(BM_DrawQueueFrameReference);

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_DrawQueueFrame", "BM_DrawQueueFrameReference"));
