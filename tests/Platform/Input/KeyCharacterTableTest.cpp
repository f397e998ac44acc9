/*
 * Checks how KeyCharacterTable turns a character into the key and modifier level that type it
 * under a named keyboard layout. One table is rebuilt for row after row, so each build must
 * replace the last. Characters are Windows-1252 bytes, and the second test covers the static
 * conversions from Unicode and from evdev key codes.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "Platform/Input/KeyCharacterTable.h"

using Tarvex::Platform::KeyCharacterTable;

TEST(KeyCharacterTable, LayoutsByNameGiveKeyAndLevel) {
    // The same byte moves with the layout: in "fr" the digit 2 needs Shift, as its key alone gives
    // 0xE9.
    struct Case {
        const char* layout;
        uint8_t character;
        SDL_Scancode scancode;
        uint8_t level;
    } cases[] = {
        {"us", 'a', SDL_SCANCODE_A, KeyCharacterTable::kLevelNone},
        {"us", 'A', SDL_SCANCODE_A, KeyCharacterTable::kLevelShift},
        {"us", '!', SDL_SCANCODE_1, KeyCharacterTable::kLevelShift},
        {"us", '1', SDL_SCANCODE_1, KeyCharacterTable::kLevelNone},  // the top row before the keypad
        {"us", ' ', SDL_SCANCODE_SPACE, KeyCharacterTable::kLevelNone},
        {"fr", 0xE9, SDL_SCANCODE_2, KeyCharacterTable::kLevelNone},
        {"fr", '2', SDL_SCANCODE_2, KeyCharacterTable::kLevelShift},
        {"fr", 0x80, SDL_SCANCODE_E, KeyCharacterTable::kLevelAltGr},
        {"fr", 'a', SDL_SCANCODE_Q, KeyCharacterTable::kLevelNone},
        {"de", 'z', SDL_SCANCODE_Y, KeyCharacterTable::kLevelNone},
    };
    KeyCharacterTable table;
    for (const Case& c : cases) {
        ASSERT_TRUE(table.Build(c.layout)) << c.layout;
        EXPECT_EQ(table.Get(c.character).scancode, uint16_t(c.scancode)) << c.layout << " " << int(c.character);
        EXPECT_EQ(table.Get(c.character).level, c.level) << c.layout << " " << int(c.character);
    }
    // Control characters are never entered; an unknown layout leaves the table empty.
    EXPECT_EQ(table.Get('\t').scancode, 0);
    EXPECT_FALSE(table.Build("no-such-layout-xyz"));
    // The last good build, "de", had an 'a', so 0 here shows that the failed build emptied the
    // table.
    EXPECT_EQ(table.Get('a').scancode, 0);
}

TEST(KeyCharacterTable, Windows1252AndEvdevTables) {
    struct Case {
        uint32_t unicode;
        // Signed, so that -1 can mean no such character: 0x20AC, the euro sign, becomes 0x80,
        // while 0x263A has no byte.
        int32_t code;
    } cases[] = {{'a', 'a'}, {0x20AC, 0x80}, {0x0178, 0x9F}, {0xE9, 0xE9}, {0x81, -1}, {0x263A, -1}, {0xA0, 0xA0}};
    for (const Case& c : cases) EXPECT_EQ(KeyCharacterTable::Windows1252Of(c.unicode), c.code) << c.unicode;
    EXPECT_EQ(KeyCharacterTable::ScancodeOfEvdev(30), uint16_t(SDL_SCANCODE_A));
    EXPECT_EQ(KeyCharacterTable::ScancodeOfEvdev(86), uint16_t(SDL_SCANCODE_NONUSBACKSLASH));
    EXPECT_EQ(KeyCharacterTable::ScancodeOfEvdev(0), 0);
    // A code beyond the known range gives 0, as code 0 does.
    EXPECT_EQ(KeyCharacterTable::ScancodeOfEvdev(100000), 0);
}
