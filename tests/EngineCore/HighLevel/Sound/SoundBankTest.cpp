/*
 * Checks the sound bank, a table from numeric identifiers to sounds, in memory and as a file. The
 * fixture registers creators for test sounds and banks with the factory; the tests then either
 * build a bank with NewBank and SetSound, or copy a committed file into the work folder with
 * PutBank and load it with GetBank. The contents are compared through EntriesOf, and reference
 * counts show whether the bank takes and gives up its sounds correctly. Banks and sounds that a
 * test obtains are released by that test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "SoundTestDoubles.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using SoundTesting::TestSound;
using Entries = std::map<uint32_t, std::string>;

// Gives an empty string for a file that cannot be opened; binary mode keeps the bytes unchanged.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SoundBankTest : public Testing::ResourceFixture {
protected:
    void SetUp() override {
        Testing::ResourceFixture::SetUp();
        factory->SetCreateFunction(Resource::kTypeSound, &TestSound::Create);
        factory->SetCreateFunction(Resource::kTypeSoundBank, &ResourceFactory::CreateThrough<SoundBank>);
    }
    // The kernel is shared by all tests in the process, so a pack name pushed by one test would
    // change the lookups of the next. Popping here also covers a test that stopped early at a
    // failed ASSERT.
    void TearDown() override {
        while (Kernel::GetInstance()->GetPackNameDepth()) Kernel::GetInstance()->PopPackName();
        Testing::ResourceFixture::TearDown();
    }
    // Copies a committed fixture into the work path as bank `name`.
    void PutBank(const std::string& fixture, const std::string& name) {
        const std::string bytes = ReadAll(std::string(TVX_SOURCE_DIR) + "/tests/data/soundbanks/" + fixture);
        // Catches a missing fixture here. The ASSERT leaves only this helper; the calling test
        // goes on.
        ASSERT_FALSE(bytes.empty()) << fixture;
        (void)std::system(("mkdir -p '" + workDir + "Resources/SoundBanks'").c_str());
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before a bank is loaded from it.
        std::ofstream(workDir + "Resources/SoundBanks/" + name + ".snb", std::ios::binary) << bytes;
    }
    SoundBank* GetBank(const std::string& name) {
        Resource* found = factory->GetResource(Resource::kTypeSoundBank, String(name.c_str()));
        return found ? static_cast<SoundBank*>(found) : nullptr;
    }
    static SoundBank* NewBank(const char* name) {
        SoundBank* bank = nullptr;
        EXPECT_TRUE(SoundBank::Create(&bank));
        bank->SetName(String(name));
        return bank;
    }
    // A map sorts by identifier, so the comparison does not depend on the order in the bank.
    static Entries EntriesOf(const SoundBank& bank) {
        Entries out;
        for (uint32_t i = 0; i < bank.GetSounds().GetCount(); ++i)
            out[bank.GetSounds().GetKeyAt(i)] = bank.GetSounds().GetValueAt(i)->GetName().GetBuffer();
        return out;
    }
};

TEST_F(SoundBankTest, TheLimitIsOneMoreThanTheLargestIdentifier) {
    SoundBank* bank = NewBank("Limits");
    TestSound* sound = TestSound::Make("Step");
    struct Step {
        uint32_t id;
        bool store;
        uint32_t limit;
    };
    // The limit is the largest identifier + 1, worked out in 32 bits. Removing 7 drops it from 8
    // to 4, because 3 is then the largest; removing 0 changes nothing. 0xFFFFFFFF + 1 wraps to 0,
    // so with 0x7FFFFFFF stored beside it the limit is 0x80000000, and 0 again once that is
    // removed.
    const Step steps[] = {
        {0, true, 1}, {3, true, 4}, {7, true, 8}, {7, false, 4}, {0, false, 4}, {3, false, 0},
        {0xFFFFFFFFu, true, 0},  // wraps: kept, reachable by no controller
        {0x7FFFFFFFu, true, 0x80000000u}, {0x7FFFFFFFu, false, 0}, {0xFFFFFFFFu, false, 0},
    };
    for (const Step& s : steps) {
        // Storing null removes the entry.
        EXPECT_TRUE(bank->SetSound(s.id, s.store ? sound : nullptr));
        EXPECT_EQ(bank->GetSoundIDLimit(), s.limit) << s.id << " " << s.store;
    }
    EXPECT_EQ(bank->GetSoundCount(), 0u);
    bank->SetSound(2, sound);
    bank->RemoveAllSounds();
    EXPECT_EQ(bank->GetSoundIDLimit(), 0u);
    // Only the test's own reference is left, so the bank has given up its own.
    EXPECT_EQ(sound->GetRefCount(), 1u);
    sound->Release();
    bank->Release();
}

TEST_F(SoundBankTest, StoringTheSameSoundChangesNothing) {
    SoundBank* bank = NewBank("Same");
    TestSound* a = TestSound::Make("A");
    TestSound* b = TestSound::Make("B");
    bank->SetSound(4, a);
    EXPECT_TRUE(bank->HasBeenModified());
    (void)std::system(("mkdir -p '" + workDir + "Resources/SoundBanks'").c_str());
    ASSERT_TRUE(bank->Save());
    EXPECT_FALSE(bank->HasBeenModified());
    bank->SetSound(4, a);
    EXPECT_FALSE(bank->HasBeenModified());
    // One reference is the test's and one the bank's; storing the sound again must not add a
    // third.
    EXPECT_EQ(a->GetRefCount(), 2u);
    bank->SetSound(9, nullptr);  // absent and null: nothing
    EXPECT_FALSE(bank->HasBeenModified());
    bank->SetSound(4, b);  // replaced: the old one is released
    EXPECT_TRUE(bank->HasBeenModified());
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 2u);
    // A resource that is not a sound counts as null and removes the entry.
    Testing::TestResource* texture = new Testing::TestResource(Resource::kTypeTexture);
    bank->SetSound(4, texture);
    EXPECT_EQ(bank->GetSound(4), nullptr);
    EXPECT_EQ(b->GetRefCount(), 1u);
    texture->Release();
    a->Release();
    b->Release();
    bank->Release();
}

TEST_F(SoundBankTest, FilesOfEachVersionLoadAsTheirLayoutSays) {
    struct Case {
        const char* file;
        Entries entries;
        uint32_t limit;
        uint8_t headerKind;
    };
    // The limits follow from the entries: 0x7FFFFFFF gives 0x80000000. The last file repeats
    // identifier 5, and the later sound replaces the earlier one, which leaves one entry and the
    // limit 6.
    const Case cases[] = {
        {"v0.snb", {{0, "Step"}, {1, "Jump"}, {2, "Land"}}, 3, Resource::kHeaderX},
        {"v1.snb", {{0, "Step"}, {2, "Jump"}, {3, "Land"}}, 4, Resource::kHeaderP},
        {"v2.snb", {{0, "Step"}, {3, "Jump"}, {7, "Land"}, {0x7FFFFFFF, "Far"}}, 0x80000000u, Resource::kHeaderI},
        {"v2_repeat.snb", {{5, "Second"}}, 6, Resource::kHeaderX},
    };
    for (const Case& c : cases) {
        // The bank is named after its file up to the dot, as "v2_repeat" for "v2_repeat.snb".
        const std::string name = std::string(c.file).substr(0, std::string(c.file).find('.'));
        PutBank(c.file, name);
        SoundBank* bank = GetBank(name);
        ASSERT_NE(bank, nullptr) << c.file;
        EXPECT_EQ(EntriesOf(*bank), c.entries) << c.file;
        EXPECT_EQ(bank->GetSoundIDLimit(), c.limit) << c.file;
        EXPECT_EQ(bank->GetHeaderKind(), c.headerKind) << c.file;
        // Filling the bank from a file does not mark it as modified, unlike SetSound.
        EXPECT_FALSE(bank->HasBeenModified()) << c.file;
        bank->Release();
    }
}

TEST_F(SoundBankTest, SoundsAreLookedUpUnderThePackNameWithNoSeparator) {
    PutBank("v0.snb", "Packed");
    // The pack name goes straight in front of each sound's name: "Game@" and "Step" give
    // "Game@Step". It stays pushed until TearDown.
    Kernel::GetInstance()->PushPackName(String("Game@"));
    SoundBank* bank = GetBank("Packed");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(EntriesOf(*bank), (Entries{{0, "Game@Step"}, {1, "Game@Jump"}, {2, "Game@Land"}}));
    bank->Release();
}

TEST_F(SoundBankTest, HostileCountsAndNamesFailWithAnEmptyBank) {
    const char* const files[] = {"v2_count.snb", "v1_count.snb", "v2_name.snb"};
    for (const char* file : files) {
        PutBank(file, "Hostile");
        // The bank is made directly and filled first, so that the failed Load has an old entry to
        // remove. PutBank overwrites the same file in each round.
        SoundBank* bank = NewBank("Hostile");
        bank->SetSound(1, TestSound::Make("Old"));
        bank->GetSound(1)->Release();  // the bank holds the only reference
        log.Clear();
        EXPECT_FALSE(bank->Load()) << file;
        EXPECT_EQ(bank->GetSoundCount(), 0u) << file;
        EXPECT_EQ(bank->GetSoundIDLimit(), 0u) << file;
        EXPECT_EQ(log.Count("Sound bank 'Hostile' is corrupted"), 1) << file;
        bank->Release();
    }
}

TEST_F(SoundBankTest, SaveLoadSaveIsByteIdentical) {
    PutBank("v2.snb", "Round");
    SoundBank* bank = GetBank("Round");
    ASSERT_NE(bank, nullptr);
    const std::string path = workDir + "Resources/SoundBanks/Round.snb";
    // The first Save replaces the copied fixture with the bank's own output, and that output is
    // what the second Save must reproduce. The Load between them works on a bank that is already
    // filled and must not change its contents.
    ASSERT_TRUE(bank->Save());
    const std::string first = ReadAll(path);
    ASSERT_TRUE(bank->Load());
    ASSERT_TRUE(bank->Save());
    EXPECT_EQ(ReadAll(path), first);
    // Count 4, then identifier and name per entry in identifier order (after
    // the header's 4 + 3 + 1 bytes).
    ASSERT_GT(first.size(), 12u);
    // Index 7 is the last of the 8 header bytes, and index 8 the first byte of the count. The
    // casts are needed because char may be signed.
    EXPECT_EQ(uint8_t(first[7]), SoundBank::kVersion);
    EXPECT_EQ(uint8_t(first[8]), 4u);
    bank->Release();
}

TEST_F(SoundBankTest, ReferenceSearchListsSoundsOnce) {
    SoundBank* bank = NewBank("Refs");
    TestSound* a = TestSound::Make("A");
    TestSound* b = TestSound::Make("B");
    // Only this sound is marked, so the search for modified resources must list "B" alone.
    b->modified = true;
    bank->SetSound(0, a);
    bank->SetSound(5, b);
    // The same sound is stored under 0 and 6, yet it must appear once in the list.
    bank->SetSound(6, a);
    struct Case {
        Resource::Type type;
        bool onlyModified;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {Resource::kTypeSound, false, {"A", "B"}},
        {Resource::kTypeAll, true, {"B"}},
        {Resource::kTypeTexture, false, {}},
    };
    for (const Case& c : cases) {
        Array<ResourceRef, kMemTagDefault> list;
        // The return value tells whether anything was found; for textures it is false and the list
        // stays empty.
        EXPECT_EQ(bank->SearchReferencedResources(c.type, list, c.onlyModified, false), !c.names.empty());
        std::vector<std::string> names;
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            EXPECT_EQ(list[i].GetType(), Resource::kTypeSound);
            names.push_back(list[i].GetName().GetBuffer());
        }
        EXPECT_EQ(names, c.names);
    }
    a->Release();
    b->Release();
    bank->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
