// Model files: reading old versions (rewritten at once), the tag check, the
// written tag, saving without a default object and loading by name once.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace WorldTesting;
using Testing::LogRecorder;

// Builds model files byte by byte, so a test can produce any tag and any version, including
// layouts that SaveToDisk no longer writes.
class ObjectModelFileTest : public WorldFixture {
protected:
    // A model file: tag, header of `version`, the two words, the old fields
    // its version holds and the default object's record.
    static Bytes ModelFile(const std::string& tag, uint8_t version, const Bytes& record) {
        Writer w;
        // The tag goes out behind a four-byte length, so a three-letter tag puts the version byte
        // at offset 4 + 3 + 4 = 11. The words 11 and 22 are the values that tests look for after a
        // load.
        w.str(tag).u32(0).u8(version).u8(0).u16(0).u32(11).u32(22);
        if (version <= 3) w.str("old");
        // A version 2 or 3 file holds both the string and the four floats, version 4 only the
        // floats, version 5 neither. A reader that skips too little or too much would start the
        // record at the wrong byte.
        if (version <= 4) w.f32(1).f32(2).f32(3).f32(4);
        w.section(record);
        return w.b;
    }
    static Bytes DefaultRecord() {
        RecordFields r;
        r.id = 0;
        r.flags = Object::kFlagVisible;
        return Record(r);
    }
};

TEST_F(ObjectModelFileTest, VersionTwoIsReadAndRewrittenAsVersionFive) {
    WriteWholeFile(Path("Models/Car.mdo"), ModelFile("RqP", 2, DefaultRecord()));
    ObjectModel* model = models->GetObjectModel(String("Car"));
    ASSERT_NE(model, nullptr);
    // Both words stand ahead of the old fields, so they are read the same way in each version.
    EXPECT_EQ(model->iModelWord1, 11u);
    EXPECT_EQ(model->iModelWord2, 22u);
    ASSERT_NE(model->GetDefaultObject(), nullptr);
    EXPECT_EQ(model->GetDefaultObject()->GetFlags(), uint32_t(Object::kFlagVisible));
    const Bytes rewritten = ReadWholeFile(Path("Models/Car.mdo"));
    // Comparing the whole file shows that the old string and floats are gone while both words and
    // the record came through unchanged.
    EXPECT_EQ(rewritten, ModelFile("RqP", 5, DefaultRecord()));
    model->Release();
}

// A refused tag still gives the caller a model, not null. It is found by name and has a default
// object, but one that took nothing from the file. The log is cleared on each pass, so the
// expected count of 1 is per tag.
TEST_F(ObjectModelFileTest, BadTagsAreRefusedAndTheModelStaysListedEmpty) {
    for (const char* tag : {"RqQ", "ABC", "RqXX", "Rq", ""}) {
        WriteWholeFile(Path("Models/Bad.mdo"), ModelFile(tag, 5, DefaultRecord()));
        LogRecorder::Clear();
        ObjectModel* model = models->LoadObjectModel(String("Bad"));
        ASSERT_NE(model, nullptr) << tag;
        EXPECT_EQ(LogRecorder::Count("Trying to load a model file with a bad magic number"), 1) << tag;
        EXPECT_EQ(models->SearchObjectModel(String("Bad")), model) << tag;
        // The record in the file has kFlagVisible set, so flags of 0 show that it was not applied.
        EXPECT_EQ(model->GetDefaultObject()->GetFlags(), 0u) << tag;
        model->Release();
    }
    // The tag is a good one here, so only the version number 0 can cause the refusal.
    WriteWholeFile(Path("Models/Zero.mdo"), ModelFile("RqX", 0, DefaultRecord()));
    LogRecorder::Clear();
    ObjectModel* zero = models->LoadObjectModel(String("Zero"));
    EXPECT_EQ(LogRecorder::Count("unknown file version number"), 1);
    zero->Release();
}

// Kind 7 has no tag of its own and is written as RqX, like kind 3.
TEST_F(ObjectModelFileTest, SavesWriteTheTagOfTheHeaderKind) {
    const struct {
        uint8_t kind;
        const char* tag;
    } cases[] = {{1, "RqP"}, {2, "RqI"}, {3, "RqX"}, {7, "RqX"}};
    for (const auto& c : cases) {
        ObjectModel* model = models->CreateObjectModel(0);
        // On saving, the folder part goes below Models, giving Models/Folder/Kind.mdo, and
        // SaveToDisk has to create the missing folders.
        model->SetName(String("Folder/Kind"));
        model->SetHeaderKind(c.kind);
        EXPECT_TRUE(model->SaveToDisk());
        const Bytes bytes = ReadWholeFile(Path("Models/Folder/Kind.mdo"));
        ASSERT_GE(bytes.size(), 7u);
        EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 7), c.tag);
        EXPECT_EQ(bytes[11], ObjectModel::kFileVersion);
        model->Release();
    }
}

// The save reports failure and still leaves a complete file behind: header, two zero words and a
// section of length 0.
TEST_F(ObjectModelFileTest, NoDefaultObjectWritesAnEmptySection) {
    ObjectModel* model = models->CreateObjectModel(0);
    model->SetName(String("Empty"));
    model->DestroyDefaultObject();
    LogRecorder::Clear();
    EXPECT_FALSE(model->SaveToDisk());
    EXPECT_EQ(LogRecorder::Count("Trying to save model 'Empty' without default object"), 1);
    const Bytes bytes = ReadWholeFile(Path("Models/Empty.mdo"));
    EXPECT_EQ(bytes, (Writer().str("RqX").u32(0).u8(5).u8(0).u16(0).u32(0).u32(0).u32(0).b));
    model->Release();
}

TEST_F(ObjectModelFileTest, TwoRequestsReadTheFileOnce) {
    WriteWholeFile(Path("Models/Car.mdo"), ModelFile("RqX", 5, DefaultRecord()));
    ObjectModel* first = models->GetObjectModel(String("Car"));
    ASSERT_NE(first, nullptr);
    // With the file gone, the second request can only succeed by finding the model that is already
    // listed.
    std::remove(Path("Models/Car.mdo").c_str());
    ObjectModel* second = models->GetObjectModel(String("Car"));
    EXPECT_EQ(second, first);
    // Each request gives its caller a reference, hence 1 + 1 = 2 and the two releases below.
    EXPECT_EQ(first->GetRefCount(), 2u);
    first->Release();
    second->Release();
    EXPECT_EQ(models->GetObjectModel(String("")), nullptr);
}

// "Pack/Car" is read from Pack/Models/Car.mdo, and the member's bare name "Wheel" is looked up in
// the same folder, so it becomes "Pack/Wheel".
TEST_F(ObjectModelFileTest, FolderNamesReadFromTheFolderAndResolveInsideIt) {
    RecordFields member;
    member.id = 2;
    member.model = "Wheel";
    RecordFields root;
    root.id = 0;
    root.type = Object::kTypeGroup;
    // The group block holds a count of 1 and then the member's record as a section inside the
    // block's own section.
    root.blocks.push_back(Writer().section(Writer().u32(1).section(Record(member))).b);
    WriteWholeFile(Path("Pack/Models/Car.mdo"), ModelFile("RqX", 5, Record(root)));
    WriteWholeFile(Path("Pack/Models/Wheel.mdo"), ModelFile("RqX", 5, DefaultRecord()));
    ObjectModel* car = models->GetObjectModel(String("Pack/Car"));
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetDefaultObject()->GetModel(), car);
    ObjectGroupAttributes* group = car->GetDefaultObject()->GetGroupAttributes();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetSubObjectCount(), 1u);
    ASSERT_NE(group->GetSubObjectAt(0)->GetModel(), nullptr);
    EXPECT_EQ(group->GetSubObjectAt(0)->GetModel()->GetName(), "Pack/Wheel");
    // The word 11 comes from Wheel.mdo, so the member's model was really read and not just created
    // under that name.
    EXPECT_EQ(group->GetSubObjectAt(0)->GetModel()->iModelWord1, 11u);
    // The load must leave no pack name behind, or later bare names could be resolved inside the
    // wrong folder.
    EXPECT_EQ(kernel().GetPackNameDepth(), 0u);
    car->Release();
}

// The last name climbs out halfway: "a" goes down one level and the two ".." go up two, ending
// above the root.
TEST_F(ObjectModelFileTest, UnsafeNamesAreRefused) {
    for (const char* name : {"../x", "/abs", "a\\b", "a/../../b"}) {
        LogRecorder::Clear();
        EXPECT_EQ(models->LoadObjectModel(String(name)), nullptr) << name;
        ObjectModel* model = models->CreateObjectModel(0);
        model->SetName(String(name));
        EXPECT_FALSE(model->SaveToDisk()) << name;
        // The load and the save must each log the refusal, so at least two lines are expected for
        // each name.
        EXPECT_GE(LogRecorder::Count("unsafe name"), 2) << name;
        model->Release();
    }
    EXPECT_FALSE(Exists(Path("../x.mdo")));
}

TEST_F(ObjectModelFileTest, SaveThatCannotReachTheDiskFails) {
    // The folder is made by hand because the blocking entry has to exist before the first save.
    ASSERT_EQ(::mkdir(Path("Models").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("Models/Blocked.mdo").c_str(), 0755), 0);  // a folder where the file goes
    ObjectModel* model = models->CreateObjectModel(0);
    model->SetName(String("Blocked"));
    EXPECT_FALSE(model->SaveToDisk());
    model->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
