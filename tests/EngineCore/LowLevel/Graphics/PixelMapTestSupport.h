// A fixture for the pixel map tests: a scratch work folder, a resource factory
// with the engine's classes, and the recording device (RGBA preferred, so no
// swap unless a test asks for format 5). Helpers make maps and read pixels.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

// One reference to a pixel map, released at the end.
struct MapRef {
    GFXPixelMap* p = nullptr;
    MapRef() = default;
    explicit MapRef(GFXPixelMap* map) : p(map) {}
    MapRef(const MapRef&) = delete;
    MapRef& operator=(const MapRef&) = delete;
    ~MapRef() {
        if (p) p->Release();
    }
    GFXPixelMap* operator->() const { return p; }
    GFXPixelMap& operator*() const { return *p; }
};

class PixelMapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tvx-pixelmap-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        services.SetWorkPath(String(workDir.c_str()));
        services.SetMode(1);
        factory = TVX_NEW(ResourceFactory, kMemTagDefault);
        ResourceContext::SetFactory(factory);
    }
    void TearDown() override {
        TVX_DELETE(factory);
        ResourceContext::SetFactory(nullptr);
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }

    // A new map, resized when a size is given (and then locked when asked).
    GFXPixelMap* NewMap(uint16_t width = 0, uint16_t height = 0, bool lock = false) {
        GFXPixelMap* map = nullptr;
        EXPECT_TRUE(GFXPixelMap::Create(&map));
        if (width) EXPECT_TRUE(map->Resize(width, height));
        if (lock) EXPECT_TRUE(map->Lock());
        return map;
    }
    static uint32_t Pixel(const GFXPixelMap& map, uint32_t x, uint32_t y) {
        return map.GetPixels()[x + y * map.GetWidth()];
    }
    // A pixel's memory form from its four bytes.
    static uint32_t Bytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    }
    void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) {
        const std::string path = workDir + relative;
        (void)std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    static std::vector<uint8_t> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    StandaloneFileServices services;
    RecordingHardwareObjects gpu;
    ResourceFactory* factory = nullptr;
    std::string workDir;
    ::Tarvex::Testing::LogLines log;
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
