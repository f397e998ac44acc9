// Pixel map drawing: points, lines and rectangles with pens and fills, the
// four blend modes, brushes from rectangles and image files, stamps, tiling.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "tests/EngineCore/LowLevel/Graphics/PixelMapTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

using PixelMapDraw = PixelMapFixture;
using Points = std::set<std::pair<int, int>>;

// The pixels that are not zero.
Points Drawn(const GFXPixelMap& map) {
    Points out;
    for (int y = 0; y < map.GetHeight(); ++y)
        for (int x = 0; x < map.GetWidth(); ++x)
            if (map.GetPixels()[x + y * map.GetWidth()]) out.insert({x, y});
    return out;
}

TEST_F(PixelMapDraw, PointsAndLines) {
    MapRef map(NewMap(8, 6, true));
    map->iBlendMode = GFXPixelMap::kBlendModeReplace;
    // A solid point beyond the right edge lands on the last column.
    map->DrawPoint(8 + 5, 3);
    EXPECT_EQ(Drawn(*map), (Points{{7, 3}}));

    struct Line {
        uint16_t x1, y1, x2, y2;
        Points pixels;
    };
    const Line lines[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
        {1, 0, 2, 4, {{1, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
        {3, 3, 3, 3, {{3, 3}}},
        {100, 1, 100, 1, {{7, 1}}},
    };
    for (const Line& l : lines) {
        ASSERT_TRUE(map->Resize(8, 6));
        ASSERT_TRUE(map->Lock());
        map->DrawLine(l.x1, l.y1, l.x2, l.y2);
        EXPECT_EQ(Drawn(*map), l.pixels) << l.x1 << "," << l.y1 << " - " << l.x2 << "," << l.y2;
    }
    // In add mode a solid point replaces, a one-pixel line adds.
    ASSERT_TRUE(map->Resize(4, 4));
    ASSERT_TRUE(map->Lock());
    map->iBlendMode = GFXPixelMap::kBlendModeAdd;
    map->oPenColor = GFXColor(100, 100, 100, 100);
    map->DrawPoint(1, 1);
    map->DrawPoint(1, 1);
    EXPECT_EQ(Pixel(*map, 1, 1), Bytes(100, 100, 100, 100));
    map->DrawLine(1, 1, 1, 1);
    EXPECT_EQ(Pixel(*map, 1, 1), Bytes(200, 200, 200, 200));
    // On an unlocked map nothing draws.
    map->Unlock();
    map->DrawLine(0, 0, 3, 3);
    EXPECT_EQ(Drawn(*map), (Points{{1, 1}}));
}

TEST_F(PixelMapDraw, BlendModes) {
    struct Case {
        const char* what;
        uint8_t mode;
        uint32_t before, color, after;  // memory forms
    };
    const Case cases[] = {
        {"decal alpha 0", 0, Bytes(10, 20, 30, 40), Bytes(200, 200, 200, 0), Bytes(10, 20, 30, 40)},
        {"decal alpha 255", 0, Bytes(10, 20, 30, 40), Bytes(1, 2, 3, 255), Bytes(1, 2, 3, 40)},
        {"decal half", 0, Bytes(255, 0, 100, 7), Bytes(0, 255, 100, 128), Bytes(127, 128, 100, 7)},
        {"replace", 1, Bytes(10, 20, 30, 40), Bytes(1, 2, 3, 4), Bytes(1, 2, 3, 4)},
        {"multiply", 2, Bytes(255, 128, 0, 255), Bytes(255, 128, 255, 0), Bytes(255, 64, 0, 0)},
        {"add", 3, Bytes(200, 1, 0, 255), Bytes(100, 2, 0, 1), Bytes(255, 3, 0, 255)},
        {"unknown mode", 9, Bytes(10, 20, 30, 40), Bytes(1, 2, 3, 4), Bytes(10, 20, 30, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapRef map(NewMap(2, 2, true));
        map->iBlendMode = GFXPixelMap::kBlendModeReplace;
        map->oPenColor = GFXPixelMap::FromMemory(c.before);
        map->DrawLine(0, 0, 0, 0);
        map->iBlendMode = c.mode;
        map->oPenColor = GFXPixelMap::FromMemory(c.color);
        map->DrawLine(0, 0, 0, 0);
        EXPECT_EQ(Pixel(*map, 0, 0), c.after);
    }
}

TEST_F(PixelMapDraw, Rectangles) {
    // Add mode, solid pen, no fill: corners twice, the rest of the border once.
    MapRef map(NewMap(6, 6, true));
    map->iBlendMode = GFXPixelMap::kBlendModeAdd;
    map->oPenColor = GFXColor(100, 100, 100, 100);
    map->DrawRectangle(4, 3, 1, 1);  // corners in any order
    const uint32_t once = Bytes(100, 100, 100, 100), twice = Bytes(200, 200, 200, 200);
    for (auto [x, y] : {std::pair<int, int>{1, 1}, {4, 1}, {1, 3}, {4, 3}}) EXPECT_EQ(Pixel(*map, x, y), twice);
    for (auto [x, y] : {std::pair<int, int>{2, 1}, {3, 3}, {1, 2}, {4, 2}}) EXPECT_EQ(Pixel(*map, x, y), once);
    EXPECT_EQ(Pixel(*map, 2, 2), 0u);
    EXPECT_EQ(Pixel(*map, 0, 0), 0u);
    // A solid fill covers the border too.
    map->iBlendMode = GFXPixelMap::kBlendModeReplace;
    map->iPenMode = GFXPixelMap::kPenModeNone;
    map->iFillMode = GFXPixelMap::kFillModeSolid;
    map->oFillColor = GFXColor(1, 2, 3, 4);
    map->DrawRectangle(0, 0, 200, 1);
    EXPECT_EQ(Pixel(*map, 5, 1), Bytes(1, 2, 3, 4));
    EXPECT_EQ(Pixel(*map, 5, 2), 0u);
    map->Unlock();

    // Both modes none draw nothing, yet the next unlock uploads.
    gpu.calls.clear();
    ASSERT_TRUE(map->Lock());
    map->iFillMode = GFXPixelMap::kFillModeNone;
    const std::vector<uint32_t> before(map->GetPixels(), map->GetPixels() + 36);
    map->DrawRectangle(0, 0, 5, 5);
    EXPECT_EQ(std::vector<uint32_t>(map->GetPixels(), map->GetPixels() + 36), before);
    map->Unlock();
    EXPECT_EQ(gpu.Named("UpdateTexture2D").size(), 1u);
}

TEST_F(PixelMapDraw, BrushesFromRectanglesStampsAndTiles) {
    MapRef map(NewMap(4, 4, true));
    map->iBlendMode = GFXPixelMap::kBlendModeReplace;
    // A 2 × 2 source block: (0,0) A, (1,0) B, (0,1) C, (1,1) D.
    const uint32_t A = Bytes(255, 0, 0, 255), B = Bytes(0, 255, 0, 255), C = Bytes(0, 0, 255, 255),
                   D = Bytes(255, 255, 255, 255);
    map->SetPixel(2, 2, GFXPixelMap::FromMemory(A));
    map->SetPixel(3, 2, GFXPixelMap::FromMemory(B));
    map->SetPixel(2, 3, GFXPixelMap::FromMemory(C));
    map->SetPixel(3, 3, GFXPixelMap::FromMemory(D));
    // Reversed or outside corners copy the same block.
    for (auto corners : {std::vector<uint16_t>{2, 2, 3, 3}, {3, 3, 2, 2}, {2, 2, 900, 900}, {900, 3, 2, 2}}) {
        ASSERT_TRUE(map->CreateBrushFromRectangle(String("b"), corners[0], corners[1], corners[2], corners[3]));
        const GFXPixelMap::Brush* brush = map->GetBrush(String("b"));
        ASSERT_NE(brush, nullptr);
        ASSERT_EQ(brush->iWidth, 2);
        ASSERT_EQ(brush->iHeight, 2);
        EXPECT_EQ(std::vector<uint32_t>(brush->aPixels.begin(), brush->aPixels.end()),
                  (std::vector<uint32_t>{A, B, C, D}));
    }
    EXPECT_FALSE(map->CreateBrushFromRectangle(String(""), 0, 0, 1, 1));
    // An origin beyond the brush clamps to its last column and row.
    map->SetBrushOrigin(String("b"), 7, 9);
    EXPECT_EQ(map->GetBrush(String("b"))->iOriginX, 1);
    EXPECT_EQ(map->GetBrush(String("b"))->iOriginY, 1);

    // Fill tiling with origin (1, 0): map pixel (0, 0) takes brush pixel (1, 0).
    map->SetBrushOrigin(String("b"), 1, 0);
    map->iPenMode = GFXPixelMap::kPenModeNone;
    map->iFillMode = GFXPixelMap::kFillModeBrush;
    map->sFillBrushName = "b";
    map->DrawRectangle(0, 0, 1, 1);
    EXPECT_EQ(Pixel(*map, 0, 0), B);
    EXPECT_EQ(Pixel(*map, 1, 0), A);
    EXPECT_EQ(Pixel(*map, 0, 1), D);

    // A stamp tinted by a pen of 128.
    map->iFillMode = GFXPixelMap::kFillModeNone;
    map->iPenMode = GFXPixelMap::kPenModeBrush;
    map->sPenBrushName = "b";
    map->SetBrushOrigin(String("b"), 0, 0);
    map->oPenColor = GFXColor(128, 128, 128, 128);
    map->DrawPoint(0, 0);
    EXPECT_EQ(Pixel(*map, 0, 0), Bytes(128, 0, 0, 128));
    EXPECT_EQ(Pixel(*map, 1, 1), Bytes(128, 128, 128, 128));
    // A stamp beyond the right edge paints its first column on the last one.
    map->oPenColor = GFXColor(0xFFFFFFFFu);
    map->DrawPoint(9, 0);
    EXPECT_EQ(Pixel(*map, 3, 0), A);
    EXPECT_EQ(Pixel(*map, 3, 1), C);
    // A brush line stamps at every pixel.
    ASSERT_TRUE(map->Resize(4, 4));
    ASSERT_TRUE(map->Lock());
    map->DrawLine(0, 0, 2, 0);
    EXPECT_EQ(Drawn(*map), (Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    // Destroying the pen brush leaves brush mode drawing nothing.
    map->DestroyBrush(String("b"));
    ASSERT_TRUE(map->Resize(4, 4));
    ASSERT_TRUE(map->Lock());
    map->DrawPoint(1, 1);
    map->DrawLine(0, 0, 3, 3);
    map->DrawRectangle(0, 0, 3, 3);
    EXPECT_TRUE(Drawn(*map).empty());
    EXPECT_EQ(map->GetBrush(String("b")), nullptr);
}

std::vector<uint8_t> Corpus(const char* relative) {
    std::ifstream in(std::string(TVX_SOURCE_DIR "/fuzz/corpus/") + relative, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(PixelMapDraw, BrushesFromImageFiles) {
    struct Case {
        const char* corpus;
        const char* extension;
        bool cut;
        bool ok;
        const char* warning;
    };
    const Case cases[] = {
        {"image_tga/raw32.tga", "tga", false, true, nullptr},
        {"image_tga/rle24.tga", "tga", false, true, nullptr},
        {"image_jpg/q80.jpg", "jpg", false, true, nullptr},
        {"image_dds/rgba.dds", "dds", false, true, nullptr},
        {"image_pvr/pvrtc4a.pvr", "pvr", false, true, nullptr},
        {"image_tga/raw32.tga", "ddz", false, false, "unhandled compression type"},
        {"image_tga/raw32.tga", "tga", true, false, nullptr},
        {"image_dds/rgba.dds", "dds", true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.corpus) + " as " + c.extension + (c.cut ? " cut" : ""));
        (void)std::system(("rm -rf '" + workDir + "Brushes'").c_str());
        std::vector<uint8_t> bytes = Corpus(c.corpus);
        ASSERT_FALSE(bytes.empty());
        if (c.cut) bytes.resize(bytes.size() / 2);
        // A name's folder goes in front of the resource folders, as for resources.
        WriteFile(std::string("Brushes/Resources/Textures/t.") + c.extension, bytes);
        MapRef map(NewMap(4, 4));
        log.Lines().clear();
        EXPECT_EQ(map->CreateBrushFromTexture(String("b"), String("Brushes/t")), c.ok);
        const GFXPixelMap::Brush* brush = map->GetBrush(String("b"));
        EXPECT_EQ(brush != nullptr, c.ok);
        if (c.warning) EXPECT_TRUE((log.Count(c.warning) > 0));
        if (brush && std::string(c.extension) == "jpg") {
            bool opaque = true;
            for (uint32_t p : brush->aPixels) opaque = opaque && (p >> 24) == 255;
            EXPECT_TRUE(opaque);
        }
        if (brush) EXPECT_EQ(brush->aPixels.GetCount(), uint32_t(brush->iWidth) * brush->iHeight);
    }
    // Names that leave the work folder are refused before any file is read.
    MapRef map(NewMap(4, 4));
    for (const char* name : {"../t", "/etc/t", "a\\b"}) {
        log.Lines().clear();
        EXPECT_FALSE(map->CreateBrushFromTexture(String("b"), String(name))) << name;
        EXPECT_TRUE((log.Count("refused texture name") > 0)) << name;
    }
    EXPECT_FALSE(map->CreateBrushFromTexture(String("b"), String("Brushes/missing")));
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
