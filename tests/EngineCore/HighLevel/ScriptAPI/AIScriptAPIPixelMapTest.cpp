// The pixelmap package on a real 4x4 map held by the resource factory: the
// coordinate and colour rules, the lock, points outside the map, brushes,
// handles that outlive the map's other holders, and the failure results of a
// handle that does not resolve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/ScriptStackSlots.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_PixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/HUDPackageFixture.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPIPackageChecks.h"
#include "tests/EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

class PixelMapPackageTest : public HUDPackageFixture {
protected:
    // A 4x4 map named `name` with a real texture, registered in the factory.
    GFXPixelMap* Map(const char* name) {
        Named(Resource::kTypeTexture, "real textures");  // installs the real texture class
        GFXPixelMap* map = dynamic_cast<GFXPixelMap*>(Named(Resource::kTypePixelMap, name));
        EXPECT_NE(map, nullptr);
        if (map) EXPECT_TRUE(map->Resize(4, 4));
        return map;
    }
    Testing::RecordingHardwareObjects gpu;  // records the texture uploads
};

TEST_F(PixelMapPackageTest, PixelsCoordinatesAndTheLock) {
    StartHUD();
    GFXPixelMap* map = Map("Map");
    ASSERT_NE(map, nullptr);

    ExpectCases(R"({
        {"pixelmap.getResourceHandle", {"Unknown"}, {NIL}},
        {"pixelmap.getWidth", {pixelmap.getResourceHandle("Map")}, {4}},
        {"pixelmap.getHeight", {nil}, {NIL}},
        {"pixelmap.setPixel", {pixelmap.getResourceHandle("Map"), 1, 1, 9, 9, 9, 9}, {}},
        {"pixelmap.getPixel", {pixelmap.getResourceHandle("Map"), 1, 1}, {0, 0, 0, 0}},
        {"pixelmap.lock", {pixelmap.getResourceHandle("Map")}, {true}},
        {"pixelmap.setPixel", {pixelmap.getResourceHandle("Map"), -5, 65536, 300, 1, 2, 255}, {}},
        {"pixelmap.getPixel", {pixelmap.getResourceHandle("Map"), 0, 0}, {44, 1, 2, 255}},
        {"pixelmap.setPixel", {pixelmap.getResourceHandle("Map"), 65537, 0/0, 7, 7, 7, 7}, {}},
        {"pixelmap.getPixel", {pixelmap.getResourceHandle("Map"), 1, 0}, {7, 7, 7, 7}},
        -- Past 2^32 a coordinate still keeps its low 16 bits; a component past
        -- the signed 32-bit range gives the low byte of -2^31.
        {"pixelmap.setPixel", {pixelmap.getResourceHandle("Map"), 4294967298, 2.9, 1099511627775, -1, 2147483648, 255}, {}},
        {"pixelmap.getPixel", {pixelmap.getResourceHandle("Map"), 2, 2}, {0, 255, 0, 255}},
        {"pixelmap.setPixel", {pixelmap.getResourceHandle("Map"), 3.5, 3, -2147483649, 2147483647.5, 0/0, 1/0}, {}},
        {"pixelmap.getPixel", {pixelmap.getResourceHandle("Map"), 3, 3}, {0, 255, 0, 0}},
        {"pixelmap.setPixel", {pixelmap.getResourceHandle("Map"), 9, 9, 1, 1, 1, 1}, {}},
        {"pixelmap.getPixel", {pixelmap.getResourceHandle("Map"), 9, 9}, {0, 0, 0, 0}},
        {"pixelmap.getPixel", {nil, 0, 0}, {NIL, NIL, NIL, NIL}},
        {"pixelmap.unlock", {pixelmap.getResourceHandle("Map")}, {}},
        {"pixelmap.lock", {nil}, {false}},
    })");
    EXPECT_FALSE(map->IsLocked());
    EXPECT_EQ(GFXPixelMap::FromMemory(map->GetPixels()[0]).GetValue(), GFXColor(44, 1, 2, 255).GetValue());
}

// setPixel reads the handle and its six numbers off the calling state's own
// argument slots, found once per call: a coroutine's state, texts that
// convert and missing components read as they do one argument at a time.
TEST_F(PixelMapPackageTest, SetPixelReadsItsArgumentsFromTheCallingState) {
    StartHUD();
    GFXPixelMap* map = Map("Map");
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(Run("local m = pixelmap.getResourceHandle('Map') pixelmap.lock(m) "
                    // the resuming call's own arguments differ from the row's
                    "coroutine.wrap(function(h) pixelmap.setPixel(h, 1, 2, 3, 4, 5, 6) end)(m, 0, 0, 9, 9, 9, 9) "
                    "coroutine.wrap(function() pixelmap.setPixel(m, '2', ' 3 ', '0x10', 7, '8', 9) end)() "
                    "pixelmap.setPixel(m, 3, 0, 1, nil, 2) "
                    "pixelmap.setPixel('Map', 0, 0, 9, 9, 9, 9) "
                    "pixelmap.unlock(m)"))
        << lastError;
    struct Case {
        uint16_t x, y;
        GFXColor expected;
    };
    const Case cases[] = {
        {1, 2, GFXColor(3, 4, 5, 6)}, {2, 3, GFXColor(16, 7, 8, 9)}, {3, 0, GFXColor(1, 0, 2, 0)},
        {0, 0, GFXColor(0u)},  // not a handle: nothing written
    };
    for (const Case& c : cases)
        EXPECT_EQ(map->GetPixel(c.x, c.y).GetValue(), c.expected.GetValue()) << c.x << ", " << c.y;
}

// setPixel takes a short path when its seven arguments are a handle and six
// numbers it can truncate at once, and the full reads for anything else: the
// cases on either side of that line, and across it, write what the rules say.
TEST_F(PixelMapPackageTest, SetPixelWritesAlikeOnAndOffItsShortPath) {
    StartHUD();
    GFXPixelMap* map = Map("Map");
    ASSERT_NE(map, nullptr);
    // The short path needs arguments read in place on the published stack.
    ASSERT_TRUE(ScriptStackSlots::IsActive());
    ASSERT_NE(AIKernelContext::PublishedAIStack(), nullptr);
    struct Case {
        const char* arguments;  // after the map's handle m
        uint16_t x, y;          // the pixel the case writes (or must leave at 0)
        GFXColor expected;
    };
    const Case cases[] = {
        {"1, 1, 10, 20, 30, 40", 1, 1, GFXColor(10, 20, 30, 40)},
        {"2, 1, 1, 2, 3, 4, 'more'", 2, 1, GFXColor(1, 2, 3, 4)},  // an eighth argument is not read
        {"3, 1, 5, 6, 7", 3, 1, GFXColor(5, 6, 7, 0)},             // a missing alpha reads 0
        // Coordinates between 2^31 and 2^32 keep their low 16 bits; those
        // above -1 up to 0 give 0, as do all lower ones.
        {"2147483649, 2, 1, 1, 1, 1", 1, 2, GFXColor(1, 1, 1, 1)},
        {"3, 2147483651, 2, 2, 2, 2", 3, 3, GFXColor(2, 2, 2, 2)},
        {"-0.5, 3, 3, 3, 3, 3", 0, 3, GFXColor(3, 3, 3, 3)},
        {"1, -2, 4, 4, 4, 4", 1, 0, GFXColor(4, 4, 4, 4)},
        // -2^31 itself, the last 32-bit value, a fraction and -1.
        {"0, 2, -2147483648, 2147483647, 255.9, -1", 0, 2, GFXColor(0, 255, 255, 255)},
        {"2, 2, '0x10', 1, 1, 1", 2, 2, GFXColor(16, 1, 1, 1)},
        {"2, 3, 1, 1, 1, 0/0", 2, 3, GFXColor(1, 1, 1, 0)},
    };
    // Handles live to the end of the handler: one run for every call.
    std::string script = "local m = pixelmap.getResourceHandle('Map') pixelmap.lock(m) ";
    for (const Case& c : cases) script += std::string("pixelmap.setPixel(m, ") + c.arguments + ") ";
    // A handle of another kind and nil change nothing.
    script += "pixelmap.setPixel(R(), 0, 0, 7, 7, 7, 7) pixelmap.setPixel(nil, 0, 0, 7, 7, 7, 7)";
    ASSERT_TRUE(Run(script)) << lastError;
    for (const Case& c : cases)
        EXPECT_EQ(map->GetPixel(c.x, c.y).GetValue(), c.expected.GetValue()) << c.arguments;
    EXPECT_EQ(map->GetPixel(0, 0).GetValue(), 0u);
    // One pixel after an upload: the changed area is that pixel alone.
    ASSERT_TRUE(Run("local m = pixelmap.getResourceHandle('Map') pixelmap.unlock(m) pixelmap.lock(m) "
                    "pixelmap.setPixel(m, 2, 1, 0, 0, 0, 0)"))
        << lastError;
    uint16_t left, top, right, bottom;
    map->GetChangedArea(left, top, right, bottom);
    EXPECT_EQ((std::vector<uint16_t>{left, top, right, bottom}), (std::vector<uint16_t>{2, 1, 3, 2}));
}

TEST_F(PixelMapPackageTest, BrushesAndDrawing) {
    StartHUD();
    GFXPixelMap* map = Map("Map");
    ASSERT_NE(map, nullptr);

    ExpectCases(R"({
        {"pixelmap.lock", {pixelmap.getResourceHandle("Map")}, {true}},
        {"pixelmap.createBrushFromTexture", {pixelmap.getResourceHandle("Map"), "b", ""}, {false}},
        {"pixelmap.createBrushFromRectangle", {pixelmap.getResourceHandle("Map"), "b", 0, 0, 1, 1}, {true}},
        {"pixelmap.getBrushCount", {pixelmap.getResourceHandle("Map")}, {1}},
        {"pixelmap.getBrushCount", {nil}, {0}},
        {"pixelmap.getBrushOrigin", {pixelmap.getResourceHandle("Map"), "none"}, {NIL, NIL}},
        {"pixelmap.setBrushOrigin", {pixelmap.getResourceHandle("Map"), "b", 50, 50}, {}},
        {"pixelmap.getBrushWidth", {pixelmap.getResourceHandle("Map"), "none"}, {NIL}},
    })");
    const GFXPixelMap::Brush* brush = map->GetBrush(String("b"));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->iOriginX, brush->iWidth - 1);  // clamped to the last column and row
    EXPECT_EQ(brush->iOriginY, brush->iHeight - 1);
    ExpectCases(R"({
        {"pixelmap.destroyBrush", {pixelmap.getResourceHandle("Map"), "b"}, {}},
        {"pixelmap.getBrushCount", {pixelmap.getResourceHandle("Map")}, {0}},
    })");
    EXPECT_TRUE(map->IsLocked());

    // A one-pixel line of red 0 at alpha 128, decal, over red 255 gives 127.
    for (uint16_t x = 0; x < 4; ++x) map->SetPixel(x, 2, GFXColor(255, 0, 0, 255));
    ExpectCases(R"({
        {"pixelmap.setPenMode", {pixelmap.getResourceHandle("Map"), pixelmap.kPenModeSolid}, {}},
        {"pixelmap.setBlendMode", {pixelmap.getResourceHandle("Map"), pixelmap.kBlendModeDecal}, {}},
        {"pixelmap.setPenColor", {pixelmap.getResourceHandle("Map"), 0, 0, 0, 128}, {}},
        {"pixelmap.drawLine", {pixelmap.getResourceHandle("Map"), 2, 2, 2, 2}, {}},
        {"pixelmap.getPixel", {pixelmap.getResourceHandle("Map"), 2, 2}, {127, 0, 0, 255}},
        {"pixelmap.getPixel", {pixelmap.getResourceHandle("Map"), 1, 2}, {255, 0, 0, 255}},
    })");
    EXPECT_EQ(map->iPenMode, GFXPixelMap::kPenModeSolid);
}

TEST_F(PixelMapPackageTest, SaveNamesAreCheckedBeforeTheCache) {
    StartHUD();
    GFXPixelMap* map = Map("Map");
    ASSERT_NE(map, nullptr);
    struct Cache {
        std::vector<std::string> names;
        static bool Create(const String& name, const Buffer&, void* data) {
            static_cast<Cache*>(data)->names.push_back(name.GetBuffer());
            return true;
        }
    } cache;
    kernel().SetCacheCreateFileCallback(&Cache::Create, &cache);
    ExpectCases(R"({
        {"pixelmap.saveToTexture", {pixelmap.getResourceHandle("Map"), "a.png"}, {false}},
        {"pixelmap.saveToTexture", {pixelmap.getResourceHandle("Map"), "../a"}, {false}},
        {"pixelmap.saveToTexture", {nil, "Shots/m"}, {false}},
        {"pixelmap.saveToTexture", {pixelmap.getResourceHandle("Map"), "Shots/m"}, {true}},
    })");
    kernel().SetCacheCreateFileCallback(nullptr, nullptr);
    // The map files it where the texture "Shots/m" is looked up.
    EXPECT_EQ(cache.names, std::vector<std::string>{"Resources/Textures/Shots/m.tga"});
}

// A handle keeps its map to the end of the handler even when the only
// component that showed the map moves to another one.
TEST_F(PixelMapPackageTest, AHandleKeepsItsMapToTheEndOfTheHandler) {
    StartHUD();
    HUDElement* shown = Element(HUDElement::kTypePixelMap, "shown");
    Named(Resource::kTypeTexture, "real textures");
    ResourceFactory* factory = kernel().GetResourceFactory();
    GFXPixelMap* old = dynamic_cast<GFXPixelMap*>(factory->CreatePersistantResource(Resource::kTypePixelMap, String("Old")));
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(old->Resize(4, 4));
    ASSERT_TRUE(old->Lock());
    old->SetPixel(1, 1, GFXColor(10, 20, 30, 40));
    old->Unlock();
    Map("New");
    shown->PixelMapSetPixelMap(old);
    old->Release();  // the component's reference is the only one left

    // One handler: the handle, the move, then the read.
    ASSERT_TRUE(Run("local h = pixelmap.getResourceHandle('Old')\n"
                    "hud.setPixelMap(hud.getComponent(nil, 'shown'), 'New')\n"
                    "local r, g, b, a = pixelmap.getPixel(h, 1, 1)\n"
                    "if r ~= 10 or g ~= 20 or b ~= 30 or a ~= 40 then error('pixel') end"))
        << lastError;
    // The handle's reference goes when the handle table empties, at the next call.
    ASSERT_TRUE(Run("")) << lastError;
    EXPECT_EQ(factory->SearchResource(Resource::kTypePixelMap, String("Old")), nullptr);
}

constexpr uint32_t kP = AIStack::kHandlePixelMap;

// M() is a handle of the locked 4x4 map "Map".
const SweepCall kPixelMapSweep[] = {
    {"pixelmap.getResourceHandle", "'Map'", 0, 0, "", false},
    {"pixelmap.getWidth", "M()", 1, kP, "nil", false},
    {"pixelmap.getHeight", "M()", 1, kP, "nil", false},
    {"pixelmap.lock", "M()", 1, kP, "false", false},
    {"pixelmap.setPixel", "M(), 1, 2, 3, 4, 5, 6", 1, kP, "", false},
    {"pixelmap.getPixel", "M(), 1, 2", 1, kP, "nil, nil, nil, nil", false},
    {"pixelmap.createBrushFromTexture", "M(), 'b', 't'", 1, kP, "false", false},
    {"pixelmap.createBrushFromRectangle", "M(), 'b', 0, 0, 1, 1", 1, kP, "false", false},
    {"pixelmap.getBrushCount", "M()", 1, kP, "0", false},
    {"pixelmap.getBrushOrigin", "M(), 'b'", 1, kP, "nil, nil", false},
    {"pixelmap.setBrushOrigin", "M(), 'b', 1, 1", 1, kP, "", false},
    {"pixelmap.getBrushWidth", "M(), 'b'", 1, kP, "nil", false},
    {"pixelmap.getBrushHeight", "M(), 'b'", 1, kP, "nil", false},
    {"pixelmap.setPenColor", "M(), 1, 2, 3, 4", 1, kP, "", false},
    {"pixelmap.setPenBrush", "M(), 'b'", 1, kP, "", false},
    {"pixelmap.setPenMode", "M(), 2", 1, kP, "", false},
    {"pixelmap.setFillColor", "M(), 1, 2, 3, 4", 1, kP, "", false},
    {"pixelmap.setFillBrush", "M(), 'b'", 1, kP, "", false},
    {"pixelmap.setFillMode", "M(), 2", 1, kP, "", false},
    {"pixelmap.setBlendMode", "M(), 1", 1, kP, "", false},
    {"pixelmap.drawPoint", "M(), 1, 1", 1, kP, "", false},
    {"pixelmap.drawLine", "M(), 0, 0, 3, 3", 1, kP, "", false},
    {"pixelmap.drawRectangle", "M(), 0, 0, 3, 3", 1, kP, "", false},
    {"pixelmap.saveToTexture", "M(), 'a.png'", 1, kP, "false", false},
    {"pixelmap.destroyBrush", "M(), 'b'", 1, kP, "", false},
    {"pixelmap.unlock", "M()", 1, kP, "", false},
};

TEST_F(PixelMapPackageTest, EveryRowIsSwept) {
    StartHUD();
    Element(HUDElement::kTypeContainer, "box");
    GFXPixelMap* map = Map("Map");
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->Lock());
    EXPECT_EQ(sizeof(kPixelMapSweep) / sizeof(kPixelMapSweep[0]), size_t(oAIScriptAPI_PixelMap.GetFunctionsCount()));
    CheckPackageTable(game->GetAIStack()->GetLuaState(), oAIScriptAPI_PixelMap);
    ASSERT_TRUE(Run("function M() return pixelmap.getResourceHandle('Map') end")) << lastError;
    EXPECT_TRUE(Run(SweepSource(kPixelMapSweep, "{3, host.user()}, {5, C('box')}, {15, M()}"))) << lastError;
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
