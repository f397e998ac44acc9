// Temporary resources the engine makes for itself: every place that asks the
// kernel's factory for one takes only the engine's own class, whatever class
// the factory hands out, and falls back as it always did.
#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/TemporaryResource.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"
#include "tests/EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "tests/EngineCore/LowLevel/Video/TestCapturePart.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {
namespace {

// What a caller holds once it has asked for its resource, seen while it holds it.
struct Held {
    bool any = false;          // it holds a resource
    bool engineClass = false;  // ... of the engine's class, never a stand-in
    uint32_t listed = 0;       // temporary resources of the type the factory lists meanwhile
};

Held Look(const Resource* resource) {
    Held held;
    held.any = resource != nullptr;
    held.engineClass = dynamic_cast<const GFXTexture*>(resource) || dynamic_cast<const GFXMaterial*>(resource);
    if (ResourceFactory* factory = Resource::GetFactory())
        held.listed = resource ? factory->GetTemporaryResourceCount(resource->GetType()) : 0;
    return held;
}

Held TheHelperItself() {
    GFXTexture* texture = CreateTemporaryResourceOf<GFXTexture>(Resource::GetFactory(), Resource::kTypeTexture);
    const Held held = Look(texture);
    if (texture) texture->Release();
    return held;
}

// The texture of a new map of class Map, seen while the map lives.
template <typename Map, GFXTexture* (Map::*kTexture)() const>
Held MapTexture() {
    Map* map = nullptr;
    EXPECT_TRUE(Map::Create(&map));
    const Held held = Look(map ? (map->*kTexture)() : nullptr);
    if (map) map->Release();
    return held;
}

Held DeviceDummyTexture() {
    GFXDevice device;
    device.CreateDummyTexture();
    GFXTexture* texture = nullptr;
    device.GetDummyTexture(texture);
    return Look(texture);
}

Held DeviceDummyMaterial() {
    GFXDevice device;
    device.CreateDummyMaterial();
    return Look(device.GetDummyMaterial());
}

Held CapturedVideoTexture() {
    TestCapturePart* part = new TestCapturePart();
    VIDDevice device(part);
    EXPECT_TRUE(device.CaptureAddRef());
    EXPECT_TRUE(part->Supply(8, 4));
    return Look(device.CaptureGetTexture());
}

struct Caller {
    const char* name;
    Resource::Type type;  // what it asks the factory for
    Held (*ask)();
    bool makesItsOwn;  // without a real one from the factory it makes a loose one
};

const Caller kCallers[] = {
    {"the helper itself", Resource::kTypeTexture, &TheHelperItself, false},
    {"pixel map texture", Resource::kTypeTexture, &MapTexture<GFXPixelMap, &GFXPixelMap::GetTexture>, false},
    {"render map texture", Resource::kTypeTexture, &MapTexture<GFXRenderMap, &GFXRenderMap::GetColorTexture>, false},
    {"device dummy texture", Resource::kTypeTexture, &DeviceDummyTexture, true},
    {"device dummy material", Resource::kTypeMaterial, &DeviceDummyMaterial, true},
    {"captured video texture", Resource::kTypeTexture, &CapturedVideoTexture, false},
};

class TemporaryResources : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        TestBehaviour::Get() = TestBehaviour();
        factory = kernel.GetResourceFactory();
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(Resource::GetFactory(), factory);
    }
    // Makes the factory hand out test resources for the type, as a host's or a
    // test's stand-in would.
    void HandOutStandIns(Resource::Type type) {
        factory->SetCreateFunction(type, type == Resource::kTypeMaterial
                                             ? &TestResource::Create<Resource::kTypeMaterial>
                                             : &TestResource::Create<Resource::kTypeTexture>);
    }

    RecordingHardwareObjects gpu;
    ResourceFactory* factory = nullptr;
};

TEST_F(TemporaryResources, EveryCallerTakesTheEngineClassListedByTheFactory) {
    for (const Caller& c : kCallers) {
        SCOPED_TRACE(c.name);
        const Held held = c.ask();
        EXPECT_TRUE(held.any);
        EXPECT_TRUE(held.engineClass);
        EXPECT_EQ(held.listed, 1u);
        EXPECT_EQ(factory->GetTemporaryResourceCount(c.type), 0u);
    }
}

// A stand-in is released and unlisted, never cast: the caller has nothing, or
// the loose resource it makes without a factory.
TEST_F(TemporaryResources, EveryCallerReleasesAStandIn) {
    HandOutStandIns(Resource::kTypeTexture);
    HandOutStandIns(Resource::kTypeMaterial);
    for (const Caller& c : kCallers) {
        SCOPED_TRACE(c.name);
        TestBehaviour::Get() = TestBehaviour();
        const Held held = c.ask();
        EXPECT_EQ(held.any, c.makesItsOwn);
        EXPECT_EQ(held.engineClass, c.makesItsOwn);
        EXPECT_EQ(held.listed, 0u);
        EXPECT_GE(TestBehaviour::Get().created, 1);
        EXPECT_EQ(TestBehaviour::Get().destroyed, TestBehaviour::Get().created);
        EXPECT_EQ(factory->GetTemporaryResourceCount(c.type), 0u);
    }
}

TEST_F(TemporaryResources, HelperAnswersNullWithoutAFactoryOrACreator) {
    EXPECT_EQ(CreateTemporaryResourceOf<GFXTexture>(nullptr, Resource::kTypeTexture), nullptr);
    // A type the factory makes nothing for.
    factory->SetCreateFunction(Resource::kTypeTexture, nullptr);
    EXPECT_EQ(CreateTemporaryResourceOf<GFXTexture>(factory, Resource::kTypeTexture), nullptr);
}

}  // namespace
}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
