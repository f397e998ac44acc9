// Device start-up on llvmpipe (SDL's offscreen video driver): a 640 x 480 host
// window, GFXDevice::Init on it and the first swap, beside making the same
// window and its GL context bare and swapping once (the device makes its
// full-screen context only when it first goes full screen). Goal: at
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

void BM_BareWindowAndContextReference(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    for (auto _ : state) {
        HostWindow* window = HostWindow::Create("GFXDeviceStartupBench", kWidth, kHeight, false, false);
        GLContext* context = window ? GLContext::Create(window->GetSDLWindow()) : nullptr;
        if (!context) {
            if (window) HostWindow::Destroy(window);
            state.SkipWithError("no GL-capable SDL video driver");
            return;
        }
        context->Swap();
        state.PauseTiming();
        GLContext::Destroy(context);
        HostWindow::Destroy(window);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareWindowAndContextReference)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_DeviceInitAndFirstSwap", "BM_BareWindowAndContextReference", 1.5));
