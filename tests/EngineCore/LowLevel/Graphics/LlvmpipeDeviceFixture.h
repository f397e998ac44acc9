// The llvmpipe device as a test fixture: tests call Start (and skip without a
// GL driver); TearDown closes the device.
#pragma once

#include <gtest/gtest.h>

#include "tests/EngineCore/LowLevel/Graphics/LlvmpipeDevice.h"

namespace TarvexTest {

class LlvmpipeDeviceFixture : public ::testing::Test, public LlvmpipeDevice {
protected:
    void TearDown() override { Close(); }
};

}  // namespace TarvexTest
