// Localisation tables: a two-language file with categories, the lookups, the
// description searches and the rules of SetTranslationFor.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "EngineCore/HighLevel/Game/Localization.h"

namespace Tarvex {
namespace EngineCore {
namespace {

// Checks the localisation tables both from an XML file and through direct calls. Top-level S
// entries land in table 0, which describes the languages, while each L element fills the table of
// one language, numbered from 1 in file order. A lookup goes by language, category and reference,
// and a miss returns the caller's own reference object, so many tests compare addresses instead of
// texts. The fixture writes this text to a temporary file and loads it anew for each test.
const char* const kFixture =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Localization>\n"
    "  <S Ref=\"Long_Language_Description_1\">English</S>\n"
    "  <S Ref=\"Short_Language_Description_1\">US</S>\n"
    "  <S Ref=\"Long_Language_Description_2\">Fran&#231;ais</S>\n"
    "  <S Ref=\"Short_Language_Description_2\">FR</S>\n"
    "  <!-- skipped: wrong names and kinds -->\n"
    "  <s Ref=\"lower\">no</s><Str Ref=\"long\">no</Str><Lang><C Cat=\"Menu\"/></Lang>\n"
    "  <L>\n"
    "    <C Cat=\"Menu\"><S Ref=\"Play\">Play</S><S Ref=\"Quit\"/><s Ref=\"Skip\">no</s></C>\n"
    "    <C Cat=\"Hud\"><S Ref=\"Score\">Score</S></C>\n"
    "  </L>\n"
    "  <L>\n"
    "    <C Cat=\"Menu\"><S Ref=\"Play\">Jouer</S><S Ref=\"Quit\">Quitter</S></C>\n"
    "    <C Cat=\"Hud\"><S Ref=\"Score\">Points</S><S Ref=\"Score\">Score &amp; co</S></C>\n"
    "  </L>\n"
    "</Localization>\n";

class LocalizationFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time from sharing a file.
        path = "/tmp/tvx_loc_" + std::to_string(getpid()) + ".xml";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before Load reads it.
        std::ofstream(path, std::ios::binary) << kFixture;
        loc.Load(String(path.c_str()));
    }
    void TearDown() override { std::remove(path.c_str()); }
    // A miss hands back the reference argument itself, so it is kept in the member `ref`; a local
    // String would leave the returned pointer dangling. After a miss the pointer is good only
    // until `ref` changes, for instance in the next call.
    const char* T(uint32_t language, const char* category, const char* reference) {
        ref = reference;
        return loc.GetTranslationFor(language, String(category), ref).GetBuffer();
    }
    std::string path;
    Localization loc;
    String ref;
};

TEST_F(LocalizationFile, LanguagesAndLookups) {
    EXPECT_EQ(2u, loc.GetLanguageCount());
    EXPECT_EQ(2u, loc.GetLanguageTableCount());
    EXPECT_STREQ(path.c_str(), loc.GetFileName().GetBuffer());
    EXPECT_STREQ("Play", T(1, "Menu", "Play"));
    EXPECT_STREQ("Jouer", T(2, "Menu", "Play"));
    EXPECT_STREQ("Quitter", T(2, "Menu", "Quit"));
    EXPECT_STREQ("Score & co", T(2, "Hud", "Score"));  // a later entry replaces the earlier
    // Table 0 ignores the category. The character reference 231 arrives as the UTF-8 bytes C3 A7,
    // and the literal is split because the following "a" would otherwise be read as another hex
    // digit.
    EXPECT_STREQ("Fran\xC3\xA7" "ais", T(0, "anything", "Long_Language_Description_2"));
    EXPECT_STREQ("FR", T(0, "", "Short_Language_Description_2"));
}

// The cases miss for different reasons: an unknown reference, a language without a table, an
// unknown category, entries whose element name is a lower-case s, a menu text sought in table 0
// and a reference that belongs to another category.
TEST_F(LocalizationFile, MissesAnswerTheReferenceItself) {
    struct Case {
        uint32_t language;
        const char* category;
        const char* reference;
    } cases[] = {
        {1, "Menu", "Missing"}, {3, "Menu", "Play"}, {99, "Menu", "Play"},
        {1, "Nope", "Play"},    {1, "Menu", "Skip"}, {0, "Menu", "lower"},
        {0, "Menu", "Play"},    {2, "Menu", "Score"},
    };
    for (const Case& c : cases) {
        ref = c.reference;
        // Comparing addresses tells a true miss from a stored text that happens to equal the
        // reference.
        EXPECT_EQ(&ref, &loc.GetTranslationFor(c.language, String(c.category), ref))
            << c.language << " " << c.category << " " << c.reference;
    }
    // A text stored empty keeps its reference as the text (a copy, not the argument).
    ref = "Quit";
    const String& quit = loc.GetTranslationFor(1, String("Menu"), ref);
    EXPECT_NE(&ref, &quit);
    EXPECT_STREQ("Quit", quit.GetBuffer());
}

TEST_F(LocalizationFile, DescriptionsAndTheLanguageToUse) {
    EXPECT_EQ(2u, loc.GetLanguageFromShortDescription(String("FR")));
    EXPECT_EQ(1u, loc.GetLanguageFromLongDescription(String("English")));
    EXPECT_EQ(1u, loc.GetLanguageFromShortDescription(String("fr")));  // case counts; fallback 1
    EXPECT_EQ(1u, loc.FindLanguage());  // no language says "Unknown"
    // Describing a third language also creates its table, and the short description "Unknown"
    // makes FindLanguage choose it.
    loc.SetTranslationFor(0, String(), String("Short_Language_Description_3"), String("Unknown"));
    loc.SetTranslationFor(0, String(), String("Long_Language_Description_3"), String("Default"));
    EXPECT_EQ(3u, loc.GetLanguageCount());
    EXPECT_EQ(3u, loc.GetLanguageTableCount());
    EXPECT_EQ(3u, loc.FindLanguage());
    ref = "Play";
    // Without a language argument the lookup uses the one FindLanguage picks, here 3. Its table is
    // still empty, so the reference comes back until the next call fills it.
    EXPECT_EQ(&ref, &loc.GetTranslationFor(String("Menu"), ref));
    loc.SetTranslationFor(3, String("Menu"), String("Play"), String("Go"));
    EXPECT_STREQ("Go", loc.GetTranslationFor(String("Menu"), ref).GetBuffer());
}

TEST_F(LocalizationFile, ResetsAndMergingLoads) {
    // Empties the category in both language tables and leaves "Hud" alone.
    loc.ResetCategory(String("Menu"));
    ref = "Play";
    EXPECT_EQ(&ref, &loc.GetTranslationFor(1, String("Menu"), ref));
    EXPECT_EQ(&ref, &loc.GetTranslationFor(2, String("Menu"), ref));
    EXPECT_STREQ("Score & co", T(2, "Hud", "Score"));
    // Drops the language tables but keeps the descriptions, which is why the two counts differ
    // from here on.
    loc.ResetAllCategory();
    EXPECT_EQ(0u, loc.GetLanguageTableCount());
    EXPECT_EQ(2u, loc.GetLanguageCount());
    loc.SetTranslationFor(1, String("Menu"), String("Play"), String("x"));  // no tables: nothing
    EXPECT_EQ(0u, loc.GetLanguageTableCount());
    // With no table left the fallback is 0, not the 1 seen while tables exist.
    EXPECT_EQ(0u, loc.GetLanguageFromShortDescription(String("zz")));
    loc.Load(String(path.c_str()));  // a second load counts languages from 1 again
    EXPECT_EQ(2u, loc.GetLanguageTableCount());
    EXPECT_STREQ("Jouer", T(2, "Menu", "Play"));
}

TEST(Localization, SetTranslationRules) {
    Localization loc;
    // FindLanguage answers 1 even with nothing loaded, whereas the search by description answers
    // 0.
    EXPECT_EQ(1u, loc.FindLanguage());
    EXPECT_EQ(0u, loc.GetLanguageFromShortDescription(String("US")));
    loc.SetTranslationFor(1, String("C"), String("r"), String("t"));  // no language yet
    EXPECT_EQ(0u, loc.GetLanguageTableCount());
    const char* descriptions[][2] = {{"Short_Language_Description_1", "FR"},
                                     {"Long_Language_Description_1", "French"},
                                     {"Short_Language_Description_2", "US"},
                                     {"Long_Language_Description_2", "English"}};
    // Descriptions alone are enough to create the languages and their tables; no file is needed.
    for (auto& d : descriptions) loc.SetTranslationFor(0, String(), String(d[0]), String(d[1]));
    EXPECT_EQ(2u, loc.GetLanguageCount());
    EXPECT_EQ(2u, loc.GetLanguageTableCount());
    const String cat("C");
    const String r("r");
    loc.SetTranslationFor(1, cat, r, String("old"));
    loc.SetTranslationFor(1, cat, r, String(""));
    EXPECT_STREQ("old", loc.GetTranslationFor(1, cat, r).GetBuffer());  // an empty text keeps the old one
    loc.SetTranslationFor(1, cat, r, String("new"));
    EXPECT_STREQ("new", loc.GetTranslationFor(1, cat, r).GetBuffer());
    loc.SetTranslationFor(1, cat, String("e"), String(""));  // a new entry is added even empty
    EXPECT_STREQ("", loc.GetTranslationFor(1, cat, String("e")).GetBuffer());
    loc.SetTranslationFor(3, cat, r, String("three"));  // only two languages described
    EXPECT_EQ(2u, loc.GetLanguageTableCount());
    // Table 0 follows another rule than the language tables: here the empty text replaces
    // "French". The entry was set under "C" and is read under "x", as the category does not count.
    loc.SetTranslationFor(0, cat, String("Long_Language_Description_1"), String(""));
    EXPECT_STREQ("", loc.GetTranslationFor(0, String("x"), String("Long_Language_Description_1")).GetBuffer());
    EXPECT_EQ(1u, loc.FindLanguage());  // four entries, no "Unknown": the fallback
    // A description missing from the base table is looked up as its own reference.
    Localization partial;
    // Four entries are stored, but only one describes a language. The search still gets to
    // language 2, whose missing description answers with its own reference and therefore equals
    // the text being sought.
    partial.SetTranslationFor(0, cat, String("Short_Language_Description_1"), String("FR"));
    partial.SetTranslationFor(0, cat, String("other"), String("x"));
    partial.SetTranslationFor(0, cat, String("more"), String("y"));
    partial.SetTranslationFor(0, cat, String("most"), String("z"));
    EXPECT_EQ(2u, partial.GetLanguageFromShortDescription(String("Short_Language_Description_2")));
}

// One object goes through all three loads, so anything left behind by an earlier one would show in
// the later counts.
TEST(Localization, MissingOrBadFilesLoadNothing) {
    Localization loc;
    loc.Load(String("/nonexistent/loc.xml"));
    EXPECT_EQ(0u, loc.GetLanguageCount());
    loc.Load(String());
    EXPECT_EQ(0u, loc.GetLanguageTableCount());
    const std::string bad = "/tmp/tvx_loc_bad_" + std::to_string(getpid()) + ".xml";
    // The S element is still open when L closes, so this is not well-formed XML.
    std::ofstream(bad, std::ios::binary) << "<L><S Ref='a'>x</L>";
    loc.Load(String(bad.c_str()));
    EXPECT_EQ(0u, loc.GetLanguageCount());
    std::remove(bad.c_str());
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
