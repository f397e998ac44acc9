// Test entry point shared by every test executable.
#include <gtest/gtest.h>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Tarvex::EngineCore::Log::Init();
    // Tests make resources, objects and scenes with and without a kernel.
    Tarvex::EngineCore::Kernel::InstallEngineHooks();
    return RUN_ALL_TESTS();
}
