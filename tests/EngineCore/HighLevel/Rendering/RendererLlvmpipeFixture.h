// The renderer's llvmpipe tests: the device of LlvmpipeDeviceFixture and a
// kernel around it, with the test doubles in the game-factory,
// graphics-device and renderer slots and the engine's own subsystems (so its
// renderers get the engine's managers). The kernel's graphics slot reports
// the device's program switches. TearDown shuts the kernel down and puts the
// creators, object constructors and log back.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"
#include "tests/EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

namespace Tarvex {
namespace EngineCore {

class RendererLlvmpipeFixture : public TarvexTest::LlvmpipeDeviceFixture {
protected:
    static Kernel& kernel() { return *Kernel::GetInstance(); }
    static void ClearCreators() {
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
        kernel().SetRendererCreator(nullptr);
    }
    // Call after Start.
    void StartKernel() {
        ClearCreators();
        kernel().SetSubsystemCreator(Kernel::kSlotGameFactory, &Testing::TestGameFactory::Create);
        kernel().SetSubsystemCreator(Kernel::kSlotGraphicsDevice, &Testing::TestGraphicsDevice::Create);
        kernel().SetRendererCreator(&Testing::TestRenderer::Create);
        kernel().InstallEngineSubsystems();
        EXPECT_TRUE(kernel().Init(Kernel::kModePlayer));
        bKernel = true;
        Testing::TestGraphicsDevice::pLast->bUseFP = device->GetInputs().useFragmentPrograms;
        Testing::TestGraphicsDevice::pLast->bUseVP = device->GetInputs().useVertexPrograms;
    }
    void TearDown() override {
        if (bKernel) {
            kernel().Shutdown();
            ClearCreators();
            ObjectAttributes::InstallEngineConstructors();
            Log::Init();
            bKernel = false;
        }
        LlvmpipeDeviceFixture::TearDown();
    }

    bool bKernel = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
