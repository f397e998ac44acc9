// Device start-up on llvmpipe (SDL's offscreen video driver): a 640 x 480 host
// window, GFXDevice::Init on it and the first swap, beside making the same
// window and two object-sharing GL contexts bare and swapping once. Goal: at
// most 1.5x the bare start, and within the player's 150 ms start-up budget.
// Tearing down is outside the timing in both.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "Platform/GL/GLContext.h"
#include "Platform/Window/HostWindow.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;
using Tarvex::Platform::GLContext;
using Tarvex::Platform::HostWindow;

namespace {

constexpr int kWidth = 640, kHeight = 480;

void BM_DeviceInitAndFirstSwap(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    for (auto _ : state) {
        HostWindow* window = HostWindow::Create("GFXDeviceStartupBench", kWidth, kHeight, false, false);
        if (!window) {
            state.SkipWithError("no GL-capable SDL video driver");
            return;
        }
        GFXDevice* device = new GFXDevice();
        GFXHardwareObjects::SetCurrent(device);
        const bool ok = device->Init(0, 0, kWidth, kHeight, false, true, 0, false, window, false, false);
        device->Swap();
        state.PauseTiming();
        device->ShutdownDevice();
        delete device;
        HostWindow::Destroy(window);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the device did not start");
            return;
        }
    }
}
BENCHMARK(BM_DeviceInitAndFirstSwap)->Unit(benchmark::kMillisecond);

void BM_BareWindowAndTwoContextsReference(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    for (auto _ : state) {
        HostWindow* window = HostWindow::Create("GFXDeviceStartupBench", kWidth, kHeight, false, false);
        GLContext* first = window ? GLContext::Create(window->GetSDLWindow()) : nullptr;
        GLContext* second = first ? GLContext::Create(window->GetSDLWindow(), first) : nullptr;
        if (!second) {
            state.SkipWithError("no GL-capable SDL video driver");
            return;
        }
        first->MakeCurrent();
        first->Swap();
        state.PauseTiming();
        GLContext::Destroy(second);
        GLContext::Destroy(first);
        HostWindow::Destroy(window);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareWindowAndTwoContextsReference)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_DeviceInitAndFirstSwap", "BM_BareWindowAndTwoContextsReference", 1.5));
