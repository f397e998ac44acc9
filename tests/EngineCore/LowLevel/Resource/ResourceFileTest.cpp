// Resources loaded from and saved to real files: the disk under the work path,
// and a pack built with the tvqpack tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "ResourceTestSupport.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

using Bytes = std::vector<uint8_t>;

// A resource file: the common header and one string.
Bytes ResourceFile(const char* tag, uint8_t version, const std::string& payload) {
    // With the tag "RqX" the layout is: tag length at byte 0 (4 bytes), tag at 4, version at 7,
    // payload length at 8, payload from 12. So ResourceFile("RqX", 2, "old") is 15 bytes long. The
    // tests compare saved files byte for byte with this, so it has to match what Save writes.
    Bytes b;
    // Lowest byte first, whatever the machine: 3 becomes 03 00 00 00.
    auto word = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    word(uint32_t(std::strlen(tag)));
    b.insert(b.end(), tag, tag + std::strlen(tag));
    b.push_back(version);
    word(uint32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Makes the folder at each '/' and leaves the last part alone: "a/b/c.msh" makes "a", then "a/b".
// Starting at 1 skips the leading slash of an absolute path, and the result of mkdir is ignored
// because the folder may already exist.
void MakeFolders(const std::string& file) {
    for (size_t i = 1; i < file.size(); ++i)
        if (file[i] == '/') mkdir(file.substr(0, i).c_str(), 0777);
}

// Returns void because the ASSERT macros need it. A failed ASSERT ends only this helper, and the
// calling test carries on.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    MakeFolders(path);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    // An empty vector may have a null data pointer, so nothing is written for it; opening with
    // "wb" has already made the empty file.
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// A file that cannot be opened gives the same empty result as an empty file, so a comparison with
// non-empty bytes fails in both cases.
Bytes ReadBytes(const std::string& path) {
    Bytes b;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    // An int, not a char, so that a 0xFF byte in the file stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
    std::fclose(f);
    return b;
}

class ResourceFileTest : public ResourceFixture {
protected:
    // The flag is set after the base SetUp, so it holds whatever that does to the shared
    // TestBehaviour.
    void SetUp() override {
        ResourceFixture::SetUp();
        TestBehaviour::Get().loadFromFile = true;
    }
    // The cast is unchecked, so the factory must create TestResource objects for the type asked
    // for. Null passes through unchanged; anything else carries a reference that the caller has to
    // release.
    TestResource* Get(Resource::Type type, const char* name) {
        return static_cast<TestResource*>(factory->GetResource(type, String(name)));
    }
};

TEST_F(ResourceFileTest, LoadsFromAndSavesToTheFolderPartsFile) {
    struct Case {
        uint32_t type;
        const char* name;
        const char* file;  // under the work path
    };
    const Case cases[] = {
        {1, "Level2/Rocks", "Level2/Resources/Textures/Rocks.tga"},
        {1, "A/", "A/Resources/Textures/A/.tga"},
        {1, "Rocks", "Resources/Textures/Rocks.tga"},
        {2, "a/b/Hero", "a/b/Resources/Meshes/Hero.msh"},
        {8, "Bot", "Resources/AIModels/Bot.aim"},
        {16, "Intro", "Resources/Movies/Intro.ogg"},  // opened streamed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The payload names its own file, so a load from another path would show up as the wrong
        // text.
        const std::string payload = std::string("from ") + c.file;
        WriteBytes(workDir + c.file, ResourceFile("RqX", 2, payload));
        TestResource* r = Get(Resource::Type(c.type), c.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetPayload(), payload.c_str());
        EXPECT_EQ(r->GetVersionRead(), 2);

        // Changing the payload marks the resource as modified, and the successful Save below has
        // to clear that mark.
        r->SetPayload("saved");
        EXPECT_TRUE(r->Save());
        EXPECT_FALSE(r->HasBeenModified());
        EXPECT_EQ(ReadBytes(workDir + c.file), ResourceFile("RqX", 2, "saved"));
        // This gives up the only reference, so the Get that follows has to read the disk instead
        // of returning the live object.
        r->Release();
        // Found again: what was saved is what loads.
        r = Get(Resource::Type(c.type), c.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetPayload(), "saved");
        r->Release();
    }
}

// A duplicate (other types than AI models) is a copy of the file, made where
// the new name loads from.
TEST_F(ResourceFileTest, DuplicatesCopyTheFileWhereTheNewNameLoads) {
    struct Case {
        const char* source;
        const char* copy;
        const char* copyFile;  // under the work path
    };
    const Case cases[] = {
        {"Rock", "Rock2", "Resources/Meshes/Rock2.msh"},
        {"Level2/Wood", "Level2/Oak", "Level2/Resources/Meshes/Oak.msh"},
        {"Level2/Wood", "Oak", "Resources/Meshes/Oak.msh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy);
        const std::string source(c.source);
        // Splits after the last slash: "Level2/Wood" gives the folder "Level2/" and the base
        // "Wood", while "Rock" gives an empty folder and keeps the whole name.
        const size_t slash = source.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : source.substr(0, slash + 1);
        const std::string base = source.substr(folder.size());
        // The source exists only as a file here; it is not loaded before the duplicate is asked
        // for. Its payload is the source name, which the copy must still carry under its new name.
        WriteBytes(workDir + folder + "Resources/Meshes/" + base + ".msh", ResourceFile("RqX", 2, c.source));
        MakeFolders(workDir + c.copyFile);
        TestResource* copy = static_cast<TestResource*>(
            factory->DuplicatePersistantResource(Resource::kTypeMesh, String(c.source), String(c.copy)));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetPayload(), c.source);
        EXPECT_EQ(ReadBytes(workDir + c.copyFile), ResourceFile("RqX", 2, c.source));
        copy->Release();
    }
}

TEST_F(ResourceFileTest, TheTagFoundIsTheTagSavedAgain) {
    // Written with version 1, while the save below is expected to produce version 2: the tag is
    // kept from the file, but the version is the one the class writes now.
    WriteBytes(workDir + "Resources/Meshes/Old.msh", ResourceFile("RqP", 1, "old"));
    TestResource* r = Get(Resource::kTypeMesh, "Old");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetHeaderKind(), Resource::kHeaderP);
    EXPECT_TRUE(r->Save());
    EXPECT_EQ(ReadBytes(workDir + "Resources/Meshes/Old.msh"), ResourceFile("RqP", 2, "old"));
    r->Release();
}

TEST_F(ResourceFileTest, MissingEmptyAndCorruptFilesFailTheLoadWithAReason) {
    struct Case {
        const char* name;
        bool write;
        Bytes file;
        std::string logged;
    };
    const std::string folder = workDir + "Resources/Meshes/";
    // "Lower" shows that the tag is compared by case. "Cut" promises a tag of 3 bytes but ends
    // after 2.
    const Case cases[] = {
        {"Missing", false, {}, "Cannot open resource file '" + folder + "Missing.msh' for load"},
        {"Empty", true, {}, "Cannot load Resource 'Empty'"},  // opens, then fails quietly
        {"Lower", true, ResourceFile("rqx", 2, "x"), "Trying to load corrupted resource file 'Lower'"},
        {"Cut", true, Bytes{3, 0, 0, 0, 'R', 'q'}, "Trying to load corrupted resource file 'Cut'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder::Clear();
        if (c.write) WriteBytes(folder + c.name + ".msh", c.file);
        EXPECT_EQ(Get(Resource::kTypeMesh, c.name), nullptr);
        // For "Empty" this and the next check look for the same line, so that line may appear only
        // once. The other cases log a specific reason as well as the general message.
        EXPECT_EQ(LogRecorder::Count(c.logged), 1);
        EXPECT_EQ(LogRecorder::Count(std::string("Cannot load Resource '") + c.name + "'"), 1);
        // A failed load must leave no entry behind in the factory.
        EXPECT_EQ(factory->GetPersistantResourceCount(Resource::kTypeMesh), 0u);
    }
}

TEST_F(ResourceFileTest, ANewerFileWarnsAndStillLoads) {
    // Version 9 is above the 2 that this resource saves, which gives a warning but no refusal.
    WriteBytes(workDir + "Resources/Meshes/Next.msh", ResourceFile("RqX", 9, "future"));
    TestResource* r = Get(Resource::kTypeMesh, "Next");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetPayload(), "future");
    EXPECT_EQ(LogRecorder::Count("which has been saved in a more recent format"), 1);
    r->Release();
}

TEST_F(ResourceFileTest, AFailedSaveKeepsTheOldFileAndTheModifiedFlag) {
    const std::string file = workDir + "Resources/Meshes/Hero.msh";
    const Bytes old = ResourceFile("RqX", 2, "old");
    WriteBytes(file, old);
    TestResource* r = Get(Resource::kTypeMesh, "Hero");
    ASSERT_NE(r, nullptr);
    r->SetPayload(std::string(2 * Resource::kSaveReserve, 'n').c_str());  // outgrows the reserve

    // This switch is shared state and stays on until it is cleared below, before the saves that
    // must get past the body.
    TestBehaviour::Get().failBodyWrites = true;
    EXPECT_FALSE(r->Save());
    EXPECT_TRUE(r->HasBeenModified());
    // The old bytes must survive whole, so a save that truncated the file before its body was
    // complete would fail here.
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_EQ(LogRecorder::Count("Could not save resource 'Hero'"), 1);

    // Nothing can be written where a folder stands.
    TestBehaviour::Get().failBodyWrites = false;
    Resource* other = factory->CreatePersistantResource(Resource::kTypeMesh, String("Folder"));
    // The parent folders exist since WriteBytes made them for Hero.msh, so a single mkdir is
    // enough to block the path.
    mkdir((workDir + "Resources/Meshes/Folder.msh").c_str(), 0777);
    EXPECT_FALSE(other->Save());
    EXPECT_EQ(LogRecorder::Count("Could not save resource 'Folder'"), 1);
    other->Release();

    // The same resource saves once the writes work again, so an earlier failure is not final.
    EXPECT_TRUE(r->Save());
    EXPECT_FALSE(r->HasBeenModified());
    // 8 bytes of header (4 for the tag length, 3 for the tag, 1 for the version), 4 for the
    // payload length, then the payload.
    EXPECT_EQ(ReadBytes(file).size(), 8 + 4 + 2 * Resource::kSaveReserve);
    r->Release();
}

TEST_F(ResourceFileTest, OnlySaveableResourcesWithANameOpenForSaving) {
    TestResource* r = new TestResource(Resource::kTypeMesh);
    File file;
    EXPECT_FALSE(r->OpenForSave(file, true));
    EXPECT_EQ(LogRecorder::Count("Trying to save a resource with no file name"), 1);
    // The name is given first so that the missing flag is the only reason left to refuse.
    r->SetName(String("Hero"));
    r->RemoveFlags(Resource::kFlagSaveable);
    EXPECT_FALSE(r->OpenForSaveAndSaveHeader(file, 1));
    EXPECT_EQ(LogRecorder::Count("Trying to save a resource that cannot be saved"), 1);
    EXPECT_FALSE(file.IsOpen());
    r->Release();
}

// The acceptance road: a game packed by the authoring tool, its resources asked
// for by name.
TEST_F(ResourceFileTest, ResourcesFromAPackBuiltWithTvqpack) {
    const std::string tool = std::string(TVX_BUILD_DIR) + "/bin/tvqpack";
    // Checked up front so that a tool that was not built gives a clear message instead of a failed
    // shell command.
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "build the tvqpack tool first: " << tool;
    const std::string source = workDir + "source/";
    WriteBytes(source + "Resources/Meshes/Hero.msh", ResourceFile("RqX", 2, "packed hero"));
    WriteBytes(source + "Level2/Resources/Textures/Rocks.tga", ResourceFile("RqI", 1, "packed rocks"));
    const std::string pack = workDir + "Game.qvk";
    const std::string command = "'" + tool + "' build '" + pack + "' '" + source + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Only the pack holds the files from here on.
    ASSERT_EQ(std::system(("rm -rf '" + source + "'").c_str()), 0);

    FileManager manager;
    ASSERT_TRUE(manager.IsValid());
    PakFile* pak = TVX_NEW(PakFile, kMemTagDefault);
    ASSERT_NE(pak, nullptr);
    ASSERT_TRUE(pak->LoadPakFile(String(pack.c_str()), false));
    pak->SetUsePakSystem(true);
    manager.AddPakFile(pak);
    // The services keep pointing at this local manager, so the pointer is cleared at the end of
    // the test, before the manager goes out of scope.
    services.SetFileManager(&manager);

    TestResource* a = Get(Resource::kTypeMesh, "Hero");
    // The second request returns the object already in memory: one load, two references.
    TestResource* b = Get(Resource::kTypeMesh, "Hero");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_EQ(TestBehaviour::Get().loads, 1);
    EXPECT_EQ(a->GetPayload(), "packed hero");

    TestResource* rocks = Get(Resource::kTypeTexture, "Level2/Rocks");
    ASSERT_NE(rocks, nullptr);
    EXPECT_EQ(rocks->GetPayload(), "packed rocks");
    EXPECT_EQ(rocks->GetHeaderKind(), Resource::kHeaderI);
    rocks->Release();

    // a and b are the same object, so this release only takes the count from 2 to 1; the one
    // destroyed so far is rocks.
    a->Release();
    EXPECT_EQ(TestBehaviour::Get().destroyed, 1);  // rocks only
    b->Release();
    EXPECT_EQ(TestBehaviour::Get().destroyed, 2);
    // With the last reference gone, the factory must no longer find the name.
    EXPECT_EQ(factory->SearchResource(Resource::kTypeMesh, String("Hero")), nullptr);

    services.SetFileManager(nullptr);
}

}  // namespace
