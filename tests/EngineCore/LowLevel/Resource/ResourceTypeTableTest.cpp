/*
 * Pins down the table that ties a resource type number to its folder, its file extensions and two
 * yes-or-no properties, and the parsing that leads from an extension or file name back to a type.
 * Expected values sit in local arrays, and the loops over them name the current row with
 * SCOPED_TRACE, so a failure tells which row broke. Log lines count as results too: tests that
 * expect particular messages clear the recorder before each row, so a count belongs to that row
 * alone. The last test covers a separate rule, which resource names are accepted before any
 * extension is added.
 */
#include <gtest/gtest.h>

#include <string>

#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"
#include "ResourceTestSupport.h"

using namespace Tarvex::EngineCore;
using Testing::LogRecorder;

namespace {

TEST(ResourceTypeTable, FoldersAndExtensionsOfEveryType) {
    struct Case {
        uint32_t type;
        const char* folder;
        const char* extensions;  // space-separated, first one names the files
        bool references;
    };
    // The rows run from 0 to 24 without a gap, and the next test takes 25 as its first number
    // outside the table. Adding a type means a row here and a higher bound there.
    const Case cases[] = {
        {0, "", "", false},
        {1, "Textures/", "tga jpg dds ddz", false},
        {2, "Meshes/", "msh", true},
        {3, "Materials/", "mat", true},
        {4, "Fonts/", "fnt", true},
        {5, "Scripts/", "lua lub", false},
        {6, "", "", true},
        {7, "", "", true},
        {8, "AIModels/", "aim", true},
        {9, "AnimClips/", "ani", false},
        {10, "AnimBanks/", "anb", true},
        {11, "Skeletons/", "ske", false},
        {12, "Sounds/", "snd", false},
        {13, "Musics/", "mus", false},
        {14, "Particles/", "par", true},
        {15, "Cursors/", "cur", false},
        {16, "Movies/", "ogg", false},
        {17, "TextureClips/", "txc", true},
        {18, "SoundBanks/", "snb", true},
        {19, "HUD/", "hud", true},
        {20, "Trails/", "tra", true},
        {21, "TextureCubes/", "tcm", true},
        {22, "RenderMaps/", "rmp", false},
        {23, "HeightMaps/", "hmp", false},
        {24, "PixelMaps/", "pmp", false},
    };
    // Built before the loop, so the check for an empty log at the end covers the lookups of all
    // rows.
    LogRecorder log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Resource::Type t = Resource::Type(c.type);
        EXPECT_STREQ(ResourceTypeTable::GetFolder(t), c.folder);
        // Joining the extensions with single spaces lets one comparison check their count, order
        // and spelling: type 1 must give "tga jpg dds ddz".
        std::string joined;
        for (uint32_t i = 0; i < ResourceTypeTable::GetExtensionCount(t); ++i) {
            if (i) joined += ' ';
            joined += ResourceTypeTable::GetExtension(t, i);
            // Every extension leads back to its type.
            if (c.type != 0) {
                EXPECT_EQ(ResourceTypeTable::GetTypeFromExtension(String(ResourceTypeTable::GetExtension(t, i))), t);
            }
        }
        EXPECT_EQ(joined, c.extensions);
        // The listed extensions are three letters long, so the first three characters are the
        // first one. For an empty row this expects an empty string; a null answer would fail the
        // comparison.
        EXPECT_STREQ(ResourceTypeTable::GetFirstExtension(t), std::string(c.extensions).substr(0, 3).c_str());
        EXPECT_EQ(ResourceTypeTable::CanHaveReferences(t), c.references);
        EXPECT_EQ(ResourceTypeTable::CanBeStreamed(t), c.type == 16);
    }
    EXPECT_TRUE(LogRecorder::Lines().empty());
}

TEST(ResourceTypeTable, NumbersAboveTheTableTakeTheUnknownFolderAndSayWhy) {
    LogRecorder log;
    // 25 is the first number past the last row; 0xFFFFFFFF would slip under an upper bound tested
    // in signed arithmetic, where it is -1.
    for (uint32_t type : {25u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        LogRecorder::Clear();
        EXPECT_STREQ(ResourceTypeTable::GetFolder(Resource::Type(type)), "Unknown/");
        EXPECT_STREQ(ResourceTypeTable::GetFirstExtension(Resource::Type(type)), "xxx");
        // The folder and first-extension lookups log two lines between them. The count is taken
        // before the three calls below and says nothing about them.
        EXPECT_EQ(LogRecorder::Count("Unknown resource type"), 2);
        EXPECT_EQ(ResourceTypeTable::GetExtensionCount(Resource::Type(type)), 0u);
        EXPECT_TRUE(ResourceTypeTable::CanHaveReferences(Resource::Type(type)));
        EXPECT_FALSE(ResourceTypeTable::CanBeStreamed(Resource::Type(type)));
    }
}

TEST(ResourceTypeTable, TypeFromExtensionAndFileName) {
    struct Case {
        const char* text;
        bool fileName;  // through GetTypeFromFileName, else GetTypeFromExtension
        uint32_t type;
        const char* logged;  // a line the call must log, or null for none
    };
    // A message depends on the form of the text, not on whether the type is known: "tg" and "tgaa"
    // have the wrong length and are logged, while "abc" has three letters and gives type 0
    // silently.
    const Case cases[] = {
        {"tga", false, 1, nullptr},
        {"ddz", false, 1, nullptr},
        {"lub", false, 5, nullptr},
        {"TGA", false, 0, nullptr},  // case-sensitive, silently unknown
        {"abc", false, 0, nullptr},
        {"tg", false, 0, "Invalid file extension ( 'tg' )"},
        {"tgaa", false, 0, "Invalid file extension ( 'tgaa' )"},
        {"", false, 0, "Invalid file extension ( '' )"},
        {"Rock.TGA", true, 1, nullptr},  // the file-name form lowers the extension
        {"a.tga", true, 1, nullptr},
        {"Level2/Hero.AiM", true, 8, nullptr},
        {"x.ogg", true, 16, nullptr},
        {".tga", true, 0, "Invalid file name ( '.tga' ) : format must be 'filename.ext'"},
        {"Rocktga", true, 0, "format must be 'filename.ext'"},
        {"Rock.tg", true, 0, "format must be 'filename.ext'"},
        {"Rock.zzz", true, 0, nullptr},
    };
    LogRecorder log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogRecorder::Clear();
        const String s(c.text);
        const Resource::Type t = c.fileName ? ResourceTypeTable::GetTypeFromFileName(s)
                                            : ResourceTypeTable::GetTypeFromExtension(s);
        EXPECT_EQ(uint32_t(t), c.type);
        if (c.logged) {
            EXPECT_EQ(LogRecorder::Count(c.logged), 1);
        } else {
            EXPECT_TRUE(LogRecorder::Lines().empty());
        }
    }
}

TEST(ResourceTypeTable, ResourceNamesCarryNoExtensionAndStayInsideTheWorkPath) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // In these rows a dot passes only as the first character of the name, and even then not as
    // "..". The hex escape in the last row also takes in the letter c, so that name is R, o, the
    // control byte 0x1C and k.
    const Case cases[] = {
        {"Rock", true},
        {"Level2/Rocks", true},
        {"A/", true},
        {".hidden", true},  // a leading dot is not an extension
        {"./Rock", true},
        {"", false},
        {"Rock.msh", false},
        {"Level.2/Rock", false},
        {"..", false},
        {"../Other/Rock", false},
        {"/etc/passwd", false},
        {"Sub\\Rock", false},
        {"C:Rock", false},
        {"Ro\x01ck", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResourceTypeTable::CheckFileName(String(c.name)), c.accepted);
    }
    // An embedded zero would cut the path where the file layer reads it.
    String zero("Rock");
    // Added as a single character, since a C string would end at the zero. "Rock" alone is
    // accepted above, so the refusal must come from what follows it.
    zero += '\0';
    zero += "../x";
    EXPECT_FALSE(ResourceTypeTable::CheckFileName(zero));
}

}  // namespace
