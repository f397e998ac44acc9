// Test-only resources and fixtures for the resource layer: a resource class whose
// load, finish and duplicate results the test chooses, a log recorder and a
// fixture that installs a fresh factory (and a scratch work folder) per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

using LogRecorder = ::Tarvex::Testing::LogLines;

// What the test resources do, set by each test; reset by the fixture.
struct TestBehaviour {
    bool loadFromFile = false;   // Load reads the resource's file (header + a string)
    bool loadResult = true;      // otherwise Load answers this
    int finishAfter = 0;         // FinishLoading answers false this many times first
    bool duplicateResult = false;
    bool failBodyWrites = false;  // Save's body cannot grow the stream
    int created = 0;
    int destroyed = 0;
    int loads = 0;

    static TestBehaviour& Get() {
        static TestBehaviour behaviour;
        return behaviour;
    }
};

// A resource of any type whose results the test chooses. Its file, when it loads
// from one, is the common header (version up to 2) and a string.
class TestResource : public Resource {
public:
    static constexpr uint8_t kVersion = 2;

    explicit TestResource(Type type) : Resource(type), iFinishLeft(TestBehaviour::Get().finishAfter) {
        AddFlags(kFlagSaveable);
        ++TestBehaviour::Get().created;
    }

    template <uint32_t T>
    static Resource* Create() {
        return new TestResource(Type(T));
    }

    bool Load() override {
        ++TestBehaviour::Get().loads;
        if (!TestBehaviour::Get().loadFromFile) return TestBehaviour::Get().loadResult;
        File file;
        if (!OpenForLoadAndCheckHeader(file, iVersionRead, kVersion)) return false;
        file >> sPayload;
        if (file.HasError()) return false;
        RemoveFlags(kFlagModified);
        return true;
    }
    bool Reload() override { return Load(); }
    bool Save() override {
        File file;
        if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
        // A test may make the body's writes fail, as a full memory would.
        if (TestBehaviour::Get().failBodyWrites) Memory::SetFailAfter(0);
        file << sPayload;
        Memory::SetFailAfter(-1);
        if (!FinishSave(file)) return false;
        RemoveFlags(kFlagModified);
        return true;
    }
    bool FinishLoading() override { return iFinishLeft-- <= 0; }
    bool Duplicate(const String&) const override { return TestBehaviour::Get().duplicateResult; }

    void SetPayload(const char* text) {
        sPayload = text;
        AddFlags(kFlagModified);
    }
    const String& GetPayload() const { return sPayload; }
    uint8_t GetVersionRead() const { return iVersionRead; }
    using Resource::AddFlags;
    using Resource::RemoveFlags;

protected:
    ~TestResource() override { ++TestBehaviour::Get().destroyed; }

private:
    String sPayload;
    uint8_t iVersionRead = 0;
    int iFinishLeft;
};

// A fresh factory installed as the kernel's, with test resources for a few
// types, and a scratch folder as the work path.
class ResourceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestBehaviour::Get() = TestBehaviour();
        char pattern[] = "/tmp/tvx-resource-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = pattern;
        workDir += "/";
        services.SetWorkPath(String(workDir.c_str()));
        factory = TVX_NEW(ResourceFactory, kMemTagDefault);
        ASSERT_NE(factory, nullptr);
        ResourceContext::SetFactory(factory);
        factory->SetCreateFunction(Resource::kTypeTexture, &TestResource::Create<Resource::kTypeTexture>);
        factory->SetCreateFunction(Resource::kTypeMesh, &TestResource::Create<Resource::kTypeMesh>);
        factory->SetCreateFunction(Resource::kTypeAIModel, &TestResource::Create<Resource::kTypeAIModel>);
        factory->SetCreateFunction(Resource::kTypeMovie, &TestResource::Create<Resource::kTypeMovie>);
    }
    void TearDown() override {
        TVX_DELETE(factory);
        ResourceContext::SetFactory(nullptr);
        ResourceContext::SetHeaderKind(3);
        std::string command = "rm -rf '" + workDir + "'";
        (void)std::system(command.c_str());
    }

    StandaloneFileServices services;  // installed for the test's length
    std::string workDir;
    ResourceFactory* factory = nullptr;
    LogRecorder log;
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
