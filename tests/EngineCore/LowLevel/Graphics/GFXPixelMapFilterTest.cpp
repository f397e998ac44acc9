// Pixel map filters: identity and scaling kernels, uniform maps through
// sharpen, box and Laplace, repeated borders, oversized kernels.
#include <gtest/gtest.h>

#include "tests/EngineCore/LowLevel/Graphics/PixelMapTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using PixelMapFilter = PixelMapFixture;

void Fill(GFXPixelMap& map, uint32_t pixel) {
    for (uint16_t y = 0; y < map.GetHeight(); ++y)
        for (uint16_t x = 0; x < map.GetWidth(); ++x) map.SetPixel(x, y, GFXPixelMap::FromMemory(pixel));
}

std::vector<uint32_t> Pixels(const GFXPixelMap& map) {
    return std::vector<uint32_t>(map.GetPixels(), map.GetPixels() + map.GetWidth() * map.GetHeight());
}

TEST_F(PixelMapFilter, KernelsOnUniformAndSimpleMaps) {
    // Nothing happens on an unlocked map.
    {
        MapRef map(NewMap(5, 3, true));
        Fill(*map, Bytes(10, 20, 30, 40));
        map->Unlock();
        const std::vector<uint32_t> before = Pixels(*map);
        const float one = 1.0f;
        map->ApplyCustomKernel(0, &one);
        map->ApplyFilterLaplace();
        map->ApplyFilterSharpen();
        map->ApplyFilterBox(1);
        EXPECT_EQ(Pixels(*map), before);
    }
    // Radius 0: weight 1 keeps, 0.5 halves every channel, alpha included.
    {
        MapRef map(NewMap(4, 1, true));
        const uint32_t values[4] = {Bytes(0, 1, 2, 3), Bytes(100, 101, 127, 128), Bytes(200, 201, 254, 255),
                                    Bytes(17, 34, 51, 68)};
        for (uint16_t x = 0; x < 4; ++x) map->SetPixel(x, 0, GFXPixelMap::FromMemory(values[x]));
        const std::vector<uint32_t> before = Pixels(*map);
        const float one = 1.0f, half = 0.5f;
        map->ApplyCustomKernel(0, &one);
        EXPECT_EQ(Pixels(*map), before);
        map->ApplyCustomKernel(0, &half);
        for (uint16_t x = 0; x < 4; ++x)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ((Pixel(*map, x, 0) >> (8 * k)) & 0xFF, ((values[x] >> (8 * k)) & 0xFF) / 2) << x << "/" << k;
    }
    // Sharpen and box keep uniform maps; Laplace makes them transparent black.
    for (uint8_t v : {0, 1, 100, 128, 200, 255}) {
        SCOPED_TRACE(int(v));
        const uint32_t uniform = Bytes(v, v, v, v);
        MapRef map(NewMap(7, 5, true));
        Fill(*map, uniform);
        map->ApplyFilterSharpen();
        EXPECT_EQ(Pixels(*map), std::vector<uint32_t>(35, uniform));
        for (uint16_t radius : {1, 2, 4}) {
            map->ApplyFilterBox(radius);
            EXPECT_EQ(Pixels(*map), std::vector<uint32_t>(35, uniform)) << radius;
        }
        map->ApplyFilterLaplace();
        EXPECT_EQ(Pixels(*map), std::vector<uint32_t>(35, 0u));
    }
    // Laplace on a lone white pixel: it stays 255, its neighbours go to 0.
    {
        MapRef map(NewMap(5, 5, true));
        Fill(*map, 0);
        map->SetPixel(2, 2, GFXColor(0xFFFFFFFFu));
        map->ApplyFilterLaplace();
        std::vector<uint32_t> want(25, 0u);
        want[2 + 2 * 5] = 0xFFFFFFFFu;
        EXPECT_EQ(Pixels(*map), want);
    }
}

TEST_F(PixelMapFilter, BordersRepeatOutward) {
    // Box radius 1 at (0, 0) counts (0, 0) four times, (1, 0) and (0, 1) twice
    // and (1, 1) once: each source pixel feeds one channel.
    MapRef map(NewMap(3, 2, true));
    Fill(*map, 0);
    map->SetPixel(0, 0, GFXPixelMap::FromMemory(Bytes(50, 0, 0, 0)));
    map->SetPixel(1, 0, GFXPixelMap::FromMemory(Bytes(0, 100, 0, 0)));
    map->SetPixel(0, 1, GFXPixelMap::FromMemory(Bytes(0, 0, 100, 0)));
    map->SetPixel(1, 1, GFXPixelMap::FromMemory(Bytes(0, 0, 0, 200)));
    map->ApplyFilterBox(1);
    EXPECT_EQ(Pixel(*map, 0, 0), Bytes(22, 22, 22, 22));  // 200/9, 200/9, 200/9, 200/9
    // The last column repeats outward on a map wider than high.
    MapRef wide(NewMap(4, 1, true));
    Fill(*wide, 0);
    wide->SetPixel(3, 0, GFXPixelMap::FromMemory(Bytes(90, 90, 90, 90)));
    wide->ApplyFilterBox(1);
    EXPECT_EQ(Pixel(*wide, 3, 0), Bytes(60, 60, 60, 60));  // 6 of 9 taps
    EXPECT_EQ(Pixel(*wide, 2, 0), Bytes(30, 30, 30, 30));  // 3 of 9 taps
}

TEST_F(PixelMapFilter, OversizedAndEmptyFiltersChangeNothingButFiltersUpload) {
    MapRef map(NewMap(6, 6, true));
    for (uint16_t i = 0; i < 6; ++i) map->SetPixel(i, i, GFXColor(uint8_t(i * 40), 7, 9, 255));
    map->Unlock();
    gpu.calls.clear();
    ASSERT_TRUE(map->Lock());
    const std::vector<uint32_t> before = Pixels(*map);
    log.Lines().clear();
    map->ApplyFilterBox(40000);
    EXPECT_TRUE((log.Count("too large") > 0));
    map->ApplyFilterBox(0);
    map->ApplyFilterGaussian(3);
    map->ApplyFilterMedian();
    map->ApplyFilterSobel();
    EXPECT_EQ(Pixels(*map), before);
    map->Unlock();
    EXPECT_TRUE(gpu.Named("UpdateTexture2D").empty());
    // A filter marks the map changed: the next unlock uploads.
    ASSERT_TRUE(map->Lock());
    map->ApplyFilterSharpen();
    map->Unlock();
    EXPECT_EQ(gpu.Named("UpdateTexture2D").size(), 1u);
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
