/*
 * Checks resources one at a time, without a factory: how a name and type become load and save
 * paths, how the file header is written and read, and what the base class answers by default. Most
 * tests wrap a TestResource in Loose, which releases it at the end of the scope. The header tests
 * stay in memory: WriteHeader output is compared with bytes built by HeaderBytes, and ReadHeader
 * is fed such bytes whole, altered or cut short. LogRecorder supplies the messages that tell one
 * refusal from another. The last test covers the list of references, where type and name together
 * decide what is a duplicate.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "ResourceTestSupport.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

using Bytes = std::vector<uint8_t>;

// A test resource outside any factory, released at the end of the scope.
struct Loose {
    // Takes over the single reference a new TestResource starts with. The destructor gives it
    // back, so a Loose must not be copied, or the reference would be released twice.
    Loose(Resource::Type type, const char* name) : r(new TestResource(type)) { r->SetName(String(name)); }
    ~Loose() { r->Release(); }
    TestResource* operator->() { return r; }
    TestResource* r;
};

// The length is passed apart from the tag so that a test can make the two disagree. For "RqX", 3
// and 7 the result is 8 bytes: four of length, three of tag, one of version. The length is copied
// in the machine's own byte order.
Bytes HeaderBytes(const char* tag, uint32_t length, uint8_t version) {
    Bytes b(4);
    std::memcpy(b.data(), &length, 4);
    b.insert(b.end(), tag, tag + std::strlen(tag));
    b.push_back(version);
    return b;
}

TEST(ResourcePaths, LoadAndSavePathsFromTheName) {
    struct Case {
        uint32_t type;
        const char* workPath;
        const char* name;
        const char* extension;  // null: the type's first
        const char* loadPath;
        const char* savePath;
    };
    const Case cases[] = {
        // The folder part goes in front of "Resources/", to load and to save.
        {1, "/Games/Demo/", "Level2/Rocks", nullptr, "/Games/Demo/Level2/Resources/Textures/Rocks.tga",
         "/Games/Demo/Level2/Resources/Textures/Rocks.tga"},
        {1, "/Games/Demo/", "Rocks", nullptr, "/Games/Demo/Resources/Textures/Rocks.tga",
         "/Games/Demo/Resources/Textures/Rocks.tga"},
        {1, "/Games/Demo/", "Rocks", "jpg", "/Games/Demo/Resources/Textures/Rocks.jpg",
         "/Games/Demo/Resources/Textures/Rocks.tga"},
        // A name ending in "/" has no base name: the whole name stands for it.
        {1, "/Games/Demo/", "A/", nullptr, "/Games/Demo/A/Resources/Textures/A/.tga",
         "/Games/Demo/A/Resources/Textures/A/.tga"},
        {2, "", "a/b/Hero", nullptr, "a/b/Resources/Meshes/Hero.msh", "a/b/Resources/Meshes/Hero.msh"},
        {8, "w/", "Bot", nullptr, "w/Resources/AIModels/Bot.aim", "w/Resources/AIModels/Bot.aim"},
        {5, "w/", "Main", nullptr, "w/Resources/Scripts/Main.lua", "w/Resources/Scripts/Main.lua"},
        {16, "w/", "Intro", nullptr, "w/Resources/Movies/Intro.ogg", "w/Resources/Movies/Intro.ogg"},
        {24, "w/", "P", nullptr, "w/Resources/PixelMaps/P.pmp", "w/Resources/PixelMaps/P.pmp"},
        // Types without a folder or an extension, and numbers above the table.
        {0, "w/", "X", nullptr, "w/Resources/X.", "w/Resources/X."},
        {30, "w/", "X", nullptr, "w/Resources/Unknown/X.xxx", "w/Resources/Unknown/X.xxx"},
    };
    LogRecorder log;
    StandaloneFileServices services;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The work path is put in front as it stands, with no slash added: "w/" gives
        // "w/Resources/..." and an empty one gives a relative path.
        services.SetWorkPath(String(c.workPath));
        Loose r(Resource::Type(c.type), c.name);
        String load, save;
        // The extension affects only the load path: with "jpg", Rocks loads from Rocks.jpg but
        // still saves to Rocks.tga, the type's first extension.
        ASSERT_TRUE(r->GetLoadPath(load, c.extension));
        ASSERT_TRUE(r->GetSavePath(save));
        EXPECT_STREQ(load.GetBuffer(), c.loadPath);
        EXPECT_STREQ(save.GetBuffer(), c.savePath);
    }
}

TEST(ResourcePaths, EmptyAndUnsafeNamesBuildNoPath) {
    LogRecorder log;
    {
        Loose r(Resource::kTypeTexture, "");
        String path("unchanged");
        EXPECT_FALSE(r->GetLoadPath(path, nullptr));
        EXPECT_EQ(LogRecorder::Count("Trying to load a resource file with an empty name"), 1);
        EXPECT_FALSE(r->GetSavePath(path));
        EXPECT_EQ(LogRecorder::Count("Trying to save a resource with no file name"), 1);
    }
    // A climb to the parent, an absolute path, a climb hidden behind a folder ("a/../../x" goes
    // into a, back out, then one above) and a backslash. Each must be refused for loading and for
    // saving alike.
    for (const char* name : {"../x", "/etc/x", "a/../../x", "a\\b"}) {
        SCOPED_TRACE(name);
        Loose r(Resource::kTypeTexture, name);
        String path;
        EXPECT_FALSE(r->GetLoadPath(path, nullptr));
        EXPECT_FALSE(r->GetSavePath(path));
    }
}

TEST(ResourceHeader, WrittenWithTheKindsTag) {
    struct Case {
        uint8_t kind;
        const char* tag;
    };
    // Kinds 1 to 3 each have a tag; 0 and 9 lie outside that range and fall back to "RqX".
    for (const Case& c : {Case{1, "RqP"}, Case{2, "RqI"}, Case{3, "RqX"}, Case{0, "RqX"}, Case{9, "RqX"}}) {
        SCOPED_TRACE(int(c.kind));
        Loose r(Resource::kTypeMesh, "M");
        r->SetHeaderKind(c.kind);
        File f;
        ASSERT_TRUE(f.OpenForSaveInMemory(true));
        r->WriteHeader(f, 7);
        const Buffer& b = f.GetStream();
        // The whole buffer is compared, so extra bytes after the header would fail too.
        EXPECT_EQ(Bytes(b.GetData(), b.GetData() + b.GetSize()), HeaderBytes(c.tag, 3, 7));
    }
}

TEST(ResourceHeader, NewResourcesTakeTheKernelsKind) {
    // Has to be set before the resource is constructed, since that is when the kind is taken over.
    ResourceContext::SetHeaderKind(2);
    Loose r(Resource::kTypeMesh, "M");
    EXPECT_EQ(r->GetHeaderKind(), 2);
    // The setting is global and outlives this test, so it is set to 3 for the tests that follow.
    ResourceContext::SetHeaderKind(3);
}

TEST(ResourceHeader, TagCases) {
    struct Case {
        const char* tag;
        uint32_t length;  // the string's stored length
        bool accepted;
        uint8_t kind;  // header kind afterwards, when accepted
    };
    // In the "RqX" row with length 4, the fourth tag byte would be the version byte, so the tag
    // read is not "RqX" and must be refused.
    const Case cases[] = {
        {"RqX", 3, true, 3},  {"RqI", 3, true, 2},   {"RqP", 3, true, 1},
        {"rqx", 3, false, 0}, {"RQX", 3, false, 0},  {"RqZ", 3, false, 0},
        {"Rq", 2, false, 0},  {"RqXX", 4, false, 0}, {"RqX", 4, false, 0},  // length past the tag
        {"", 0, false, 0},
    };
    LogRecorder log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        LogRecorder::Clear();
        Loose r(Resource::kTypeMesh, "Hero");
        // Gives a valid kind that differs from the expected one: 3 becomes 1, 2 becomes 3 and 1
        // becomes 2. The check afterwards then passes only if ReadHeader really set the kind.
        r->SetHeaderKind(1 + (c.kind % 3));  // something other than what the tag says
        const Bytes bytes = HeaderBytes(c.tag, c.length, 1);
        File f;
        ASSERT_TRUE(f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
        // A value that no case stores, so finding 1 later proves the version was read from the
        // bytes.
        uint8_t version = 0xEE;
        EXPECT_EQ(r->ReadHeader(f, version, 1), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(r->GetHeaderKind(), c.kind);
            EXPECT_EQ(version, 1);
            // 4 bytes of length, 3 of tag and 1 of version: the file is left exactly where the
            // body starts.
            EXPECT_EQ(f.GetPosition(), 8u);
            EXPECT_TRUE(LogRecorder::Lines().empty());
        } else {
            EXPECT_EQ(LogRecorder::Count("Trying to load corrupted resource file 'Hero'"), 1);
        }
    }
}

TEST(ResourceHeader, NewerVersionWarnsAndLoads) {
    LogRecorder log;
    Loose r(Resource::kTypeMesh, "Hero");
    // Version 5 against a supported version of 4: the true version is still handed back to the
    // caller, along with the warning.
    const Bytes bytes = HeaderBytes("RqI", 3, 5);
    File f;
    ASSERT_TRUE(f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
    uint8_t version = 0;
    EXPECT_TRUE(r->ReadHeader(f, version, 4));
    EXPECT_EQ(version, 5);
    EXPECT_EQ(LogRecorder::Count(
                  "Trying to load resource file 'Hero' which has been saved in a more recent format"),
              1);
}

TEST(ResourceHeader, TruncatedHeadersAreCorrupt) {
    LogRecorder log;
    const Bytes full = HeaderBytes("RqX", 3, 1);
    // Tries each cut from 0 to 7 bytes. The last one holds the full tag and lacks only the version
    // byte; the complete 8 bytes are left out because they are valid.
    for (size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        Loose r(Resource::kTypeMesh, "Hero");
        File f;
        ASSERT_TRUE(f.OpenForLoadFromMemory(full.data(), uint32_t(n), true));
        uint8_t version;
        EXPECT_FALSE(r->ReadHeader(f, version, 1));
    }
}

TEST(ResourceBase, DefaultsOfTheVirtualOperations) {
    Loose r(Resource::kTypeMesh, "M");
    EXPECT_EQ(r->GetRefCount(), 1u);
    EXPECT_EQ(r->GetType(), Resource::kTypeMesh);
    EXPECT_EQ(r->ComputeDeviceMemoryUsed(), 0u);
    EXPECT_EQ(r->ComputeSystemMemoryUsed(), 32u);
    EXPECT_TRUE(r->CheckIntegrity(false));
    EXPECT_FALSE(r->HasBeenModified());
    r->SetPayload("x");
    EXPECT_TRUE(r->HasBeenModified());
    Array<ResourceRef, kMemTagDefault> refs;
    // The qualified call runs the base class version even if TestResource overrides it.
    EXPECT_FALSE(r->Resource::SearchReferencedResources(Resource::kTypeAll, refs, false, false));
    EXPECT_EQ(refs.GetCount(), 0u);
    // Player mode: no edition data, so neither edition operation touches a file.
    EXPECT_EQ(r->GetEditionData(), nullptr);
    EXPECT_FALSE(r->LoadEditionData());
    EXPECT_FALSE(r->SaveEditionData());
}

TEST(ResourceRef, AddIfNotPresentComparesTypeAndNameBytes) {
    Array<ResourceRef, kMemTagDefault> list;
    EXPECT_TRUE(ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeTexture, String("Rock"))));
    // The same type and name again is refused and takes no slot. Another type, or a name differing
    // only in case, counts as new, so four attempts leave three entries.
    EXPECT_FALSE(ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeTexture, String("Rock"))));
    EXPECT_TRUE(ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeMesh, String("Rock"))));
    EXPECT_TRUE(ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeTexture, String("rock"))));
    ASSERT_EQ(list.GetCount(), 3u);
    // New entries go to the end, so the mesh, second to be accepted, sits at index 1.
    EXPECT_EQ(list[1].GetType(), Resource::kTypeMesh);
    EXPECT_EQ(list[1].iType, 2u);  // one byte, the others zero
}

}  // namespace
