// Test entry point shared by every test executable.
#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/Log.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Tarvex::EngineCore::Log::Init();
    return RUN_ALL_TESTS();
}
