// Support for the HUD tests: a tree fixture that records log lines with their
// categories, helpers that build components, and a kernel fixture whose input
// device, sound device, main render target and video device record what the
// HUD asks of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"
#include "tests/EngineCore/LowLevel/Video/TestCapturePart.h"
#include "tests/Support/MemoryCounters.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {

// Every warning (or log message) while alive, as "category:text".
template <bool kMessages>
class LogLines {
public:
    LogLines() {
        Lines().clear();
        Set([](int32_t category, const char* text) { Lines().push_back(std::to_string(category) + ":" + text); });
    }
    ~LogLines() { Set(nullptr); }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Clear() { Lines().clear(); }

private:
    static void Set(Log::Callback callback) {
        if (kMessages) Log::SetMessageCallback(callback);
        else Log::SetWarningCallback(callback);
    }
};
using Warnings = LogLines<false>;
using Messages = LogLines<true>;

// A tree released at the end; the heap must be back where it was.
class HUDTreeTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (tree) tree->Release();
        tree = nullptr;
        memory.ExpectUnchanged();
    }
    HUDElement* Make(HUDElement::Type type, const char* tag = nullptr) {
        HUDElement* e = tree->CreateElement(type, tag);
        EXPECT_NE(e, nullptr);
        return e;
    }
    // A container placed at (x, y) with size (w, h) and origin centre.
    HUDElement* Box(float x, float y, float w, float h, HUDElement* parent = nullptr) {
        HUDElement* e = Make(HUDElement::kTypeContainer);
        e->vPosition = Vector2(x, y);
        e->vSize = Vector2(w, h);
        if (parent) parent->ContainerAddChild(e);
        return e;
    }

    Tarvex::Testing::MemoryCounters memory;
    Warnings warnings;
    HUDTree* tree = new HUDTree();
};

// The input device records the cursor moves it is asked for.
class CursorInputDevice : public Testing::TestInputDevice {
public:
    static KernelSubsystem* Create() { return new CursorInputDevice(); }
    void SetMousePos(const Vector2& p) override {
        char text[64];
        std::snprintf(text, sizeof text, "mouse:%g,%g", double(p.x), double(p.y));
        Testing::Record(text);
    }
};

// The sound device records every play with all its arguments.
class PlayingSoundDevice : public Testing::TestSoundDevice {
public:
    static KernelSubsystem* Create() { return new PlayingSoundDevice(); }
    int32_t PlaySound(Resource* sound, float volume, bool loop, float priority, const Vector3* position,
                      float rolloff, float reference, float offset) override {
        char text[256];
        std::snprintf(text, sizeof text, "play:%s v=%g loop=%d priority=%g pos=%s rolloff=%g ref=%g off=%g",
                      sound->GetName().GetBuffer(), double(volume), int(loop), double(priority),
                      position ? "set" : "none", double(rolloff), double(reference), double(offset));
        Testing::Record(text);
        if (OnPlay()) OnPlay()();
        return 0;
    }
    // Run inside every play while set: a test's way to act in the middle of a
    // frame step (the test clears it).
    static std::function<void()>& OnPlay() {
        static std::function<void()> hook;
        return hook;
    }
};

// A main render target of a chosen size.
class SizedRenderTarget : public KernelRenderTarget {
public:
    SizedRenderTarget(uint16_t w, uint16_t h) : iWidth(w), iHeight(h) {}
    uint16_t GetWidth() const override { return iWidth; }
    uint16_t GetHeight() const override { return iHeight; }
    uint16_t iWidth, iHeight;
};

// The kernel with the recording doubles, a video device over a test capture
// part, and a tree made after the kernel started.
class HUDKernelTest : public Testing::KernelFixture {
protected:
    void SetUp() override {
        bInitInSetUp = false;
        KernelFixture::SetUp();
        kernel.SetSubsystemCreator(Kernel::kSlotInputDevice, &CursorInputDevice::Create);
        kernel.SetSubsystemCreator(Kernel::kSlotSoundDevice, &PlayingSoundDevice::Create);
        kernel.SetSubsystemCreator(Kernel::kSlotVideoDevice, []() -> KernelSubsystem* {
            return new VIDDevice(new Testing::TestCapturePart());
        });
        ASSERT_TRUE(kernel.Init(Kernel::kModePlayer));
        Testing::Events().clear();
        tree = new HUDTree();
    }
    void TearDown() override {
        tree->Release();
        kernel.SetMainRenderTarget(nullptr);
        KernelFixture::TearDown();
    }
    HUDTree* tree = nullptr;
};

}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
