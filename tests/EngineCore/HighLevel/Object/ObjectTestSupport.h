// Support for the object tests: a fixture that initialises the kernel with the
// engine's object and object-model factories (nothing else), and recording
// blocks that can stand in for any kind in the block constructor table: each
// appends "<kind>.<event>" to one shared trace and reports the box a test
// gives it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {

using Strings = std::vector<std::string>;
using Testing::LogRecorder;

inline Strings& BlockTrace() {
    static Strings trace;
    return trace;
}

// Where the recording blocks write: BlockTrace() unless a test points it
// at another list (to interleave with its own trace).
inline Strings*& BlockTraceSink() {
    static Strings* sink = nullptr;
    return sink;
}

inline const char* KindName(uint32_t index) {
    static const char* const names[Object::kBlockCount] = {"camera", "group",    "light",    "sfx",       "shape",
                                                           "sensor", "occluder", "collider", "reflector", "projector"};
    return index < Object::kBlockCount ? names[index] : "?";
}

// What each recording kind answers from ComputeBoundingBox.
struct BoxAnswer {
    Box box;
    bool result = false;
};
inline BoxAnswer& BoxAnswerOf(uint32_t index) {
    static BoxAnswer answers[Object::kBlockCount];
    return answers[index];
}

class RecordingBlock : public ObjectAttributes {
public:
    explicit RecordingBlock(uint32_t index) : iIndex(index) { Note("create"); }
    ~RecordingBlock() override { Note("destroy"); }
    bool Load(File&, uint8_t) override { return true; }
    bool Save(File&) const override { return true; }
    bool Copy(const Object*) override {
        Note("Copy");
        return true;
    }
    void OnObjectModelChanged() override { Note("OnObjectModelChanged"); }
    void OnObjectParentChanged() override { Note("OnObjectParentChanged"); }
    void OnObjectSceneWillChange() override { Note("OnObjectSceneWillChange"); }
    void OnObjectSceneChanged() override { Note("OnObjectSceneChanged"); }
    void OnObjectUpdate() override { Note("OnObjectUpdate"); }
    void OnObjectReinit() override { Note("OnObjectReinit"); }
    void OnObjectRunOneFrame(float) override { Note("OnObjectRunOneFrame"); }
    bool ComputeBoundingBox(Box& box) const override {
        Note("ComputeBoundingBox");
        box = BoxAnswerOf(iIndex).box;
        return BoxAnswerOf(iIndex).result;
    }

    template <uint32_t I>
    static ObjectAttributes* Construct() {
        return new RecordingBlock(I);
    }

private:
    void Note(const char* event) const {
        Strings& out = BlockTraceSink() ? *BlockTraceSink() : BlockTrace();
        out.push_back(std::string(KindName(iIndex)) + "." + event);
    }
    uint32_t iIndex;
};

// Puts recording blocks in the table for the kinds of `mask`.
inline void UseRecordingBlocks(uint32_t mask) {
    static const ObjectAttributes::Constructor constructors[Object::kBlockCount] = {
        &RecordingBlock::Construct<0>, &RecordingBlock::Construct<1>, &RecordingBlock::Construct<2>,
        &RecordingBlock::Construct<3>, &RecordingBlock::Construct<4>, &RecordingBlock::Construct<5>,
        &RecordingBlock::Construct<6>, &RecordingBlock::Construct<7>, &RecordingBlock::Construct<8>,
        &RecordingBlock::Construct<9>};
    for (uint32_t i = 0; i < Object::kBlockCount; ++i)
        if (mask & (1u << i)) ObjectAttributes::SetConstructor(i, constructors[i]);
}

// The kernel with the engine's object and model factories only.
class ObjectFixture : public ::testing::Test {
protected:
    static void ClearCreators() {
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
        kernel().SetHUDTreeCreator(nullptr);
    }
    static Kernel& kernel() { return *Kernel::GetInstance(); }
    void SetUp() override {
        BlockTrace().clear();
        for (uint32_t i = 0; i < Object::kBlockCount; ++i) BoxAnswerOf(i) = BoxAnswer();
        ClearCreators();
        kernel().InstallEngineSubsystems();
        ASSERT_TRUE(kernel().Init(eMode));
        factory = Object::GetFactory();
        models = ObjectModel::GetFactory();
        ASSERT_NE(factory, nullptr);
        ASSERT_NE(models, nullptr);
        LogRecorder::Clear();
    }
    void TearDown() override {
        BlockTraceSink() = nullptr;
        kernel().Shutdown();
        ClearCreators();
        ObjectAttributes::InstallEngineConstructors();
        Log::Init();  // the kernel's shut-down closed the categories
    }

    Object* New(uint32_t type = 0, uint32_t id = 0) { return factory->CreateObject(type, id); }

    Kernel::Mode eMode = Kernel::kModePlayer;
    ObjectFactory* factory = nullptr;
    ObjectModelFactory* models = nullptr;
    LogRecorder log;
};

}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
