// The cursor resource: an empty file on save, nothing to load, unsafe names
// and unwritable targets refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

class HUDCursorTest : public Testing::ResourceFixture {
protected:
    HUDCursor* Named(const char* name) {
        HUDCursor* cursor = nullptr;
        EXPECT_TRUE(HUDCursor::Create(&cursor));
        cursor->SetName(String(name));
        return cursor;
    }
    bool Exists(const std::string& path, off_t* size = nullptr) {
        struct stat info;
        if (stat(path.c_str(), &info) != 0) return false;
        if (size) *size = info.st_size;
        return true;
    }
};

TEST_F(HUDCursorTest, SavesAnEmptyFileAndLoadsNothing) {
    HUDCursor* cursor = Named("ui/arrow");
    // Saving writes files, it makes no folders.
    ASSERT_EQ(std::system(("mkdir -p '" + workDir + "ui/Resources/Cursors'").c_str()), 0);
    EXPECT_EQ(cursor->GetType(), Resource::kTypeCursor);
    ASSERT_TRUE(cursor->Save()) << ::testing::PrintToString(Testing::LogRecorder::Lines());
    off_t size = -1;
    ASSERT_TRUE(Exists(workDir + "ui/Resources/Cursors/arrow.cur", &size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(cursor->Load());
    EXPECT_FALSE(cursor->Reload());
    EXPECT_FALSE(cursor->CreateFromFileANI(String("ui/arrow.ani")));
    cursor->Release();

    // The factory makes cursors; their load fails as any failed load does.
    Testing::LogRecorder::Clear();
    EXPECT_EQ(factory->GetResource(Resource::kTypeCursor, String("ui/arrow")), nullptr);
    EXPECT_EQ(Testing::LogRecorder::Count("Cannot load Resource 'ui/arrow'"), 1);
}

TEST_F(HUDCursorTest, UnsafeNamesAndUnwritableTargetsAreRefused) {
    HUDCursor* outside = Named("../x");
    Testing::LogRecorder::Clear();
    EXPECT_FALSE(outside->Save());
    EXPECT_FALSE(Exists(workDir + "Resources/x.cur"));
    EXPECT_FALSE(Exists(workDir + "x.cur"));
    outside->Release();

    // A file where the cursors' folder should be.
    ASSERT_EQ(mkdir((workDir + "Resources").c_str(), 0755), 0);
    FILE* blocker = std::fopen((workDir + "Resources/Cursors").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    HUDCursor* blocked = Named("hand");
    Testing::LogRecorder::Clear();
    EXPECT_FALSE(blocked->Save());
    EXPECT_EQ(Testing::LogRecorder::Count("Counld not save HUDCursor '" + workDir + "Resources/Cursors/hand.cur'"), 1);
    blocked->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
