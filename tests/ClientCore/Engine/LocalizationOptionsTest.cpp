/*
 * Checks the built-in translation rows that BuildLocalization copies into a Localization. The
 * fixture lends its own table to the static LocalizationOptions, a test builds it, and the helpers
 * then look rows up by language, category and reference text. Has and Text are used together
 * because a missing row and a row without its own text both read as the reference. Further tests
 * check the byte encoding of the rows and the lookup through the current language.
 */
#include <gtest/gtest.h>

#include <string>

#include "ClientCore/Engine/LocalizationOptions.h"
#include "EngineCore/HighLevel/Game/Localization.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using EngineCore::Localization;
using EngineCore::String;

class LocalizationOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { LocalizationOptions::SetLocalization(&tables, 0); }
    // The static class holds a pointer to the fixture's table, so it is cleared before that table
    // is destroyed.
    void TearDown() override { LocalizationOptions::SetLocalization(nullptr, 0); }

    // Whether the language holds a row: an absent row answers with the very
    // reference object it was asked for.
    bool Has(uint32_t language, const char* category, const char* reference) const {
        // The reference needs a name here because the answer's address is compared with it;
        // comparing texts could not tell a missing row from one that repeats its reference.
        const String ref(reference);
        return &tables.GetTranslationFor(language, String(category), ref) != &ref;
    }
    std::string Text(uint32_t language, const char* category, const char* reference) const {
        // The answer may be the temporary reference itself, so it is copied into a std::string
        // before the full expression ends.
        return tables.GetTranslationFor(language, String(category), String(reference)).GetBuffer();
    }

    Localization tables;
};

TEST_F(LocalizationOptionsTest, FillsThreeLanguagesWithTheirRows) {
    // The second pass must give the same counts, which shows that building again replaces rows and
    // does not add duplicates.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "built twice" : "built once");
        LocalizationOptions::BuildLocalization();
        EXPECT_EQ(tables.GetLanguageCount(), 3u);
        // Language 0 holds the descriptions of the languages and is not part of the language count
        // of 3. The four text counts add up to the row count: 6 + 42 + 45 + 54 = 147.
        EXPECT_EQ(tables.GetTextCount(0), 6u);
        EXPECT_EQ(tables.GetTextCount(1), 42u);
        EXPECT_EQ(tables.GetTextCount(2), 45u);
        EXPECT_EQ(tables.GetTextCount(3), 54u);
        EXPECT_EQ(tables.FindLanguage(), 3u);
    }
    EXPECT_EQ(LocalizationOptions::GetRowCount(), 147u);
}

TEST_F(LocalizationOptionsTest, RowsHoldTheirTexts) {
    LocalizationOptions::BuildLocalization();
    EXPECT_EQ(Text(0, "_Localization", "Long_Language_Description_1"), "Fran\xE7" "ais");
    EXPECT_EQ(Text(0, "_Localization", "Short_Language_Description_3"), "Unknown");
    // A case that is present with a null text is a row that reads as its reference, such as "Mute"
    // in language 2; in language 3 the same key has no row at all. Keys must match to the letter.
    // Literals are split after \xE9 because a following c or e would be taken as another hex
    // digit.
    struct Case {
        uint32_t language;
        const char* category;
        const char* reference;
        bool present;
        const char* text;  // null: the reference itself
    } cases[] = {
        {1, "Console", "Hide", true, "Cacher"},
        {1, "Console", "Copy to Clipbloard", true, "Copier vers le presse-papier"},
        {1, "Console", "Copy to Clipboard", false, nullptr},
        {1, "About", "Version", false, nullptr},
        {1, "Menu_Options", "FullScreen", true, "Plein \xE9" "cran"},
        {1, "ClientCore_Error", "Disconnect by server", true, "La connexion au serveur a \xE9t\xE9 arr\xE9t\xE9" "e"},
        {2, "Menu_Options", "Mute", true, nullptr},
        {2, "About", "Version", true, "ver. 2.1.5.4"},
        {3, "Menu_Options", "Mute", false, nullptr},
        {3, "Menu_Options", "Sound Effect", true, nullptr},
        {3, "Menu_Options", "Options", true, "Ulmix Web Player Options"},
        {3, "Menu_Options", "About Brenvik...", true, "About  Ulmix Player..."},
        {3, "ZelvoLauncher", "Quitter", true, "Quit"},
        {3, "ClientCore_Error", "server type missing", true, "Server type missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << " " << c.reference);
        EXPECT_EQ(Has(c.language, c.category, c.reference), c.present);
        EXPECT_EQ(Text(c.language, c.category, c.reference), c.text ? c.text : c.reference);
    }
}

TEST_F(LocalizationOptionsTest, FrenchTextsAreLatin1Bytes) {
    LocalizationOptions::BuildLocalization();
    const std::string french = Text(0, "_Localization", "Long_Language_Description_1");
    // The fifth byte, 0xE7, is the whole cedilla letter; in UTF-8 it would be the pair 0xC3 0xA7
    // and the string nine bytes long.
    const unsigned char expected[] = {0x46, 0x72, 0x61, 0x6E, 0xE7, 0x61, 0x69, 0x73};
    EXPECT_EQ(french, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
    // No row carries a UTF-8 sequence: every byte above 0x7F stands alone.
    for (uint32_t i = 0; i < LocalizationOptions::GetRowCount(); ++i) {
        const LocalizationOptions::Row& row = LocalizationOptions::GetRows()[i];
        if (!row.text) continue;
        // Looks for a two-byte sequence: a lead of 110xxxxx followed by 10xxxxxx. A lone 0xE9
        // passes, since 0xE9 & 0xE0 is 0xE0. Reading p[1] stays in bounds because at worst it is
        // the terminator.
        for (const char* p = row.text; *p; ++p)
            EXPECT_FALSE((uint8_t(p[0]) & 0xE0) == 0xC0 && (uint8_t(p[1]) & 0xC0) == 0x80) << row.reference;
    }
}

TEST_F(LocalizationOptionsTest, TheClientsLookupAnswersTheReference) {
    LocalizationOptions::BuildLocalization();
    // This lookup takes no language argument, so the static iLanguage must be set first.
    LocalizationOptions::iLanguage = 1;
    const String reference("Cannot create Graphics Device");
    EXPECT_STREQ(LocalizationOptions::GetTranslationFor(String("ClientCore_Error"), reference).GetBuffer(),
                 "Cannot create Graphics Device");
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
