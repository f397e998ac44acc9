// HUD templates as a resource: the tables and their limits, names and
// references read from files, subtree removal (cycles included), the
// referenced-resource search, round trips, hostile files (every cut,
// impossible counts) and every failing allocation of a load. Version gates are
// checked from Python (tests/tools/tvqinspect/test_hud_template_files.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTemplateTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {
namespace {

using Desc = HUDTemplate::ElementDesc;

// Builds template bodies byte by byte, loads them and checks the tables, the log and the bytes
// written back. A body is four sections in fixed order: general, elements, actions, timers. A test
// composes each with a Writer, passes the whole to LoadBody and inspects the template, while
// SavedBody gives the bytes a save would write, so round trips compare as strings. The log is
// cleared just before a load whose warnings are counted. The two tests that save real files
// compare them through ReadFile, which takes a file whole and in binary.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// General, elements, actions, timers: one of each kind of record.
std::string FixtureBody() {
    // Each section gets a writer of its own because Section puts it into the body as one sized
    // block.
    Writer elements, actions, timers;
    // Elements are counted in 32 bits, actions and timers in 16. The records follow the order of
    // the tables ("ok", "box", "title"), without which a save could not give back these same
    // bytes.
    elements.U32(3);
    // In the engine's order: by length, then bytes.
    elements.b += ElementHead("ok", HUDElement::kTypeSlider, "box").U8(1).U16(10).U16(5).U16(7).S("changed").S("").b;
    // Comes after "ok", which names it as parent: parents are stored by name, so a child may
    // precede its parent.
    elements.b += ElementHead("box", HUDElement::kTypeContainer, "").b;
    elements.b += ElementHead("title", HUDElement::kTypeLabel, "box").S("Hello").F(0.5f).F(0.1f).F(0.2f).U8(1).U8(2)
                      .U8(3).S("").b;
    // An action is its name, a 16-bit command count, the commands and an extra text: "show" has
    // two commands and an empty extra text, "changed" one command and "extra".
    actions.U16(2).S("show").U16(2).S("<9><1,3>0.5").S("<13>").S("").S("changed").U16(1).S("<4><4,5>title<3,1>0")
        .S("extra");
    timers.U16(1).S("tick").U32(1500).S("show");
    Writer body;
    // The general section holds the name of the initial action, here "show".
    body.Section(Writer().S("show")).Section(elements).Section(actions).Section(timers);
    return body.b;
}

TEST_F(HUDTemplateFixture, TablesRefuseEmptyTakenAndSurplusNamesAndMarkTheTemplateModified) {
    HUDTemplate* t = NewTemplate();
    EXPECT_FALSE(t->HasBeenModified());
    EXPECT_EQ(t->CreateElement(String(""), 1), nullptr);
    ASSERT_NE(t->CreateElement(String("a"), 1), nullptr);
    EXPECT_TRUE(t->HasBeenModified());
    // The second "a" asks for another kind; the check below that the kind is still 1 shows that a
    // refusal leaves the first record alone.
    EXPECT_EQ(t->CreateElement(String("a"), 4), nullptr);
    EXPECT_EQ(t->FindElement("a")->kType, 1);
    EXPECT_EQ(t->CreateAction(String("")), nullptr);
    EXPECT_EQ(t->CreateTimer(String("")), nullptr);

    // The file counts actions and timers in 16 bits: the 65,536th is refused.
    char name[16];
    // Fills both tables to their limit with the names "0" to "65534", the largest number of
    // records a 16-bit count can state.
    for (uint32_t i = 0; i < HUDTemplate::kMaxEntries; ++i) {
        std::snprintf(name, sizeof name, "%u", i);
        ASSERT_NE(t->CreateAction(String(name)), nullptr) << i;
        ASSERT_NE(t->CreateTimer(String(name)), nullptr) << i;
    }
    EXPECT_EQ(t->CreateAction(String("one more")), nullptr);
    EXPECT_EQ(t->CreateTimer(String("one more")), nullptr);
    // The limit is on the records held now, so removing one makes room for a new name.
    t->RemoveAction(String("7"));
    EXPECT_NE(t->CreateAction(String("one more")), nullptr);
    t->Release();
}

TEST_F(HUDTemplateFixture, NamesAndReferencesReadFromAFile) {
    struct Case {
        const char* what;
        std::string elements, actions;
        // The checks are lambdas without captures, which convert to a plain function pointer.
        void (*check)(HUDTemplate*);
    };
    Writer threeA;
    threeA.U32(4);
    // The three records share a name and differ in their x position, which later tells which one
    // got which name.
    for (float x : {1.0f, 2.0f, 3.0f}) threeA.b += ElementHead("A", HUDElement::kTypeContainer, "", x).b;
    threeA.b += ElementHead("C", HUDElement::kTypeContainer, "A").b;
    Writer emptyName;
    // The nameless action still has three commands and an extra text in the file. They must be
    // read past, or "next" would be read from the middle of them.
    emptyName.U16(2).S("").U16(3).S("<1>").S("<2>").S("<3>").S("lost").S("next").U16(1).S("<4>").S("kept");
    Writer emptyCommand;
    // The count says three commands with an empty one in the middle; the reader must take all
    // three from the file and keep two.
    emptyCommand.U16(1).S("a").U16(3).S("<1>").S("").S("<2>").S("");
    const Case cases[] = {
        {"three elements named A", threeA.b, Writer().U16(0).b,
         [](HUDTemplate* t) {
             ASSERT_EQ(t->GetElements().GetCount(), 4u);
             EXPECT_EQ(t->FindElement("A")->vPosition.x, 1.0f);
             // A taken name gets zeros added until it is free: the second A becomes "A0", and the
             // third, finding that taken too, "A00".
             EXPECT_EQ(t->FindElement("A0")->vPosition.x, 2.0f);
             EXPECT_EQ(t->FindElement("A00")->vPosition.x, 3.0f);
             // The parent name is kept as stored and so means the first A, not a renamed one.
             EXPECT_EQ(std::string(t->FindElement("C")->sParent.GetBuffer()), "A");
         }},
        {"an action without a name", Writer().U32(0).b, emptyName.b,
         [](HUDTemplate* t) {
             ASSERT_EQ(t->GetActions().GetCount(), 1u);
             const HUDTemplate::ActionDesc* next = t->FindAction("next");
             ASSERT_NE(next, nullptr);
             ASSERT_EQ(next->aCommands.GetCount(), 1u);
             EXPECT_EQ(std::string(next->aCommands[0].GetBuffer()), "<4>");
             EXPECT_EQ(std::string(next->sExtraText.GetBuffer()), "kept");
         }},
        {"an empty command", Writer().U32(0).b, emptyCommand.b,
         [](HUDTemplate* t) {
             const HUDTemplate::ActionDesc* a = t->FindAction("a");
             ASSERT_NE(a, nullptr);
             ASSERT_EQ(a->aCommands.GetCount(), 2u);
             EXPECT_EQ(std::string(a->aCommands[0].GetBuffer()), "<1>");
             EXPECT_EQ(std::string(a->aCommands[1].GetBuffer()), "<2>");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HUDTemplate* t = NewTemplate();
        Writer body;
        body.Section(Writer().S("")).Section(Writer{c.elements}).Section(Writer{c.actions}).Section(Writer().U16(0));
        // Renaming or dropping such records is no failure: the load still says true.
        EXPECT_TRUE(LoadBody(t, body.b));
        c.check(t);
        t->Release();
    }
}

TEST_F(HUDTemplateFixture, ANameStillTakenAfter255ZerosDropsItsRecordAndTheNextIsReadRight) {
    // With 255 retries this is 258 records named A: one keeps the name, 255 get one to 255 zeros,
    // and two are left without a name.
    const uint32_t copies = HUDTemplate::kMaxNameRetries + 3;
    Writer elements;
    // The count covers B as well, which comes last to show that the reader is still in step after
    // the dropped records.
    elements.U32(copies + 1);
    for (uint32_t i = 0; i < copies; ++i) elements.b += ElementHead("A", HUDElement::kTypeContainer, "").b;
    elements.b += ElementHead("B", HUDElement::kTypeContainer, "", 7.0f).b;
    Writer body;
    body.Section(Writer().S("")).Section(elements).Section(Writer().U16(0)).Section(Writer().U16(0));
    HUDTemplate* t = NewTemplate();
    log.Clear();
    EXPECT_TRUE(LoadBody(t, body.b));
    // 256 records from the A group and B make 257, which is 255 + 2.
    EXPECT_EQ(t->GetElements().GetCount(), HUDTemplate::kMaxNameRetries + 2);  // "A" and 1..255 zeros, "B"
    EXPECT_NE(t->FindElement(("A" + std::string(HUDTemplate::kMaxNameRetries, '0')).c_str()), nullptr);
    EXPECT_EQ(log.Count("dropped"), 2);
    ASSERT_NE(t->FindElement("B"), nullptr);
    EXPECT_EQ(t->FindElement("B")->vPosition.x, 7.0f);
    t->Release();
}

TEST_F(HUDTemplateFixture, AReferenceIsAskedUnderThePackNameAndAMissingOneWarnsWithTheStoredName) {
    Kernel::GetInstance()->PushPackName(String("Pack/"));
    Writer elements;
    elements.U32(1);
    // The head up to its background image name and four event names.
    const std::string head = ElementHead("pic", HUDElement::kTypePicture, "").b;
    // An empty string is written as its 4-byte length alone, so the last five of them, the image
    // name and the four event names, are the final 20 bytes. They are cut off and written again
    // with "bg" as the image.
    elements.b += head.substr(0, head.size() - 5 * 4);
    elements.S("bg");
    for (int i = 0; i < 4; ++i) elements.S("");
    Writer body;
    body.Section(Writer().S("")).Section(elements).Section(Writer().U16(0)).Section(Writer().U16(0));
    HUDTemplate* t = NewTemplate();
    log.Clear();
    EXPECT_TRUE(LoadBody(t, body.b));
    // Popped before the checks, so the pack name does not stay on the kernel's stack if an ASSERT
    // leaves the test early.
    Kernel::GetInstance()->PopPackName();
    // The search uses the full name with the pack in front, while the warning about the texture
    // gives the name as the file stores it.
    EXPECT_EQ(log.Count("Cannot load Resource 'Pack/bg'"), 1) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(log.Count("Could not load texture : 'bg'"), 1);
    ASSERT_NE(t->FindElement("pic"), nullptr);
    // A missing image does not cost the element or the load; its slot is just empty.
    EXPECT_EQ(t->FindElement("pic")->GetResource(Desc::kBackgroundImage), nullptr);
    t->Release();
}

TEST_F(HUDTemplateFixture, ADanglingParentIsSavedEmpty) {
    HUDTemplate* t = NewTemplate();
    t->CreateElement(String("box"), HUDElement::kTypeContainer);
    t->CreateElement(String("x"), HUDElement::kTypeLabel)->sParent = "box";
    t->CreateElement(String("y"), HUDElement::kTypeLabel)->sParent = "never";
    uint32_t index;
    ASSERT_TRUE(t->GetElements().SearchIndex(String("box"), index));
    // Takes out this one record, unlike RemoveElement, which takes the whole subtree.
    t->RemoveElementAt(index);  // its child stays
    const std::string body = SavedBody(t);
    // Read from the template that was saved: saving empties a dangling parent name in memory too,
    // not just in the bytes.
    EXPECT_TRUE(t->FindElement("x")->sParent.IsEmpty());
    EXPECT_TRUE(t->FindElement("y")->sParent.IsEmpty());
    HUDTemplate* back = NewTemplate();
    EXPECT_TRUE(LoadBody(back, body));
    EXPECT_TRUE(back->FindElement("x")->sParent.IsEmpty());
    t->Release();
    back->Release();
}

TEST_F(HUDTemplateFixture, RemoveElementTakesExactlyTheSubtreeWhateverTheOrderAndEndsOnCycles) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> elements;  // name, parent
        const char* removed;
        std::vector<std::string> left;
    };
    // In the first case "a" and "zz" name "m", and "b" names "zz", so all four go although they
    // sort on both sides of the root. In the cycle C hangs on A and goes with it. In the last case
    // "ghost" is named as a parent but is no record itself, so nothing is removed, not even its
    // child.
    const Case cases[] = {
        {"children named before and after the root",
         {{"m", ""}, {"a", "m"}, {"zz", "m"}, {"b", "zz"}, {"other", ""}, {"o2", "other"}},
         "m",
         {"o2", "other"}},
        {"a middle container", {{"r", ""}, {"q", "r"}, {"w", "q"}, {"e", "r"}}, "q", {"e", "r"}},
        {"a self-parent", {{"s", "s"}, {"t", "s"}, {"u", ""}}, "s", {"u"}},
        {"a cycle A <-> B", {{"A", "B"}, {"B", "A"}, {"C", "A"}, {"D", ""}}, "A", {"D"}},
        {"an unknown name", {{"a", "ghost"}}, "ghost", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HUDTemplate* t = NewTemplate();
        // The parent name is set without a check, which is how a case can list children first or
        // close a cycle.
        for (const auto& e : c.elements) t->CreateElement(String(e.first), 1)->sParent = e.second;
        t->RemoveElement(String(c.removed));
        std::vector<std::string> left;
        // Keys are collected in table order, by length and then bytes, so the expected lists are
        // written that way.
        for (uint32_t i = 0; i < t->GetElements().GetCount(); ++i) left.push_back(t->GetElements().GetKeyAt(i).GetBuffer());
        EXPECT_EQ(left, c.left);
        t->Release();
    }

    // Cycles also load, save and empty without hanging.
    HUDTemplate* t = NewTemplate();
    t->CreateElement(String("A"), 1)->sParent = "B";
    t->CreateElement(String("B"), 1)->sParent = "A";
    t->CreateElement(String("S"), 1)->sParent = "S";
    HUDTemplate* back = NewTemplate();
    EXPECT_TRUE(LoadBody(back, SavedBody(t)));
    // All three records survive the trip: a cycle is no reason to drop one.
    EXPECT_EQ(back->GetElements().GetCount(), 3u);
    back->RemoveAllElements();
    EXPECT_EQ(back->GetElements().GetCount(), 0u);
    t->Release();
    back->Release();
}

TEST_F(HUDTemplateFixture, SearchReferencedResources) {
    HUDTemplate* t = NewTemplate();
    // The list is carried from call to call, and the return value says whether a call added
    // anything to it.
    Array<ResourceRef, kMemTagDefault> list;
    t->CreateAction(String("a"));
    t->CreateTimer(String("t"));
    // An action and a timer bring no resources of their own.
    EXPECT_FALSE(t->SearchReferencedResources(Resource::kTypeAll, list, false, false));  // no elements

    GFXFont* font = Font("fonts/main");
    GFXTexture* image = Texture("bg");
    Desc* label = t->CreateElement(String("label"), HUDElement::kTypeLabel);
    EXPECT_TRUE(label->SetResource(Desc::kLabelFont, font));
    EXPECT_FALSE(label->SetResource(Desc::kLabelFont, image));  // a slot keeps its type
    EXPECT_TRUE(label->SetResource(Desc::kBackgroundImage, image));
    EXPECT_TRUE(t->SearchReferencedResources(Resource::kTypeFont, list, false, false));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list[0].GetType(), Resource::kTypeFont);
    EXPECT_EQ(std::string(list[0].GetName().GetBuffer()), "fonts/main");
    // Already listed, and the font refers to no font: nothing added.
    EXPECT_FALSE(t->SearchReferencedResources(Resource::kTypeFont, list, false, false));
    // Only modified resources: neither is.
    list.RemoveAll();
    // The third argument limits the search to modified resources.
    EXPECT_FALSE(t->SearchReferencedResources(Resource::kTypeAll, list, true, false));
    EXPECT_TRUE(t->SearchReferencedResources(Resource::kTypeAll, list, false, false));
    EXPECT_EQ(list.GetCount(), 2u);

    // A copy holds references of its own.
    Desc copy;
    copy.Copy(*label);
    // The template's description goes first, so the check below reads the font from the copy
    // alone.
    t->RemoveElement(String("label"));
    EXPECT_EQ(copy.GetResource(Desc::kLabelFont), font);
    // The copy gives up its references while the font and the image are still held by the test.
    copy.ClearResources();
    font->Release();
    image->Release();
    t->Release();
}

TEST_F(HUDTemplateFixture, SaveLoadSaveIsByteIdenticalAndLoadAddsWhileReloadReplaces) {
    // The folder is made before the first save; the quotes keep a path with blanks as one word for
    // the shell.
    ASSERT_EQ(std::system(("mkdir -p '" + workDir + "Resources/HUD'").c_str()), 0);
    HUDTemplate* t = NewTemplate("menu");
    ASSERT_TRUE(LoadBody(t, FixtureBody()));
    // Compared in memory before any file is involved, so a difference in the body shows up apart
    // from file handling.
    EXPECT_EQ(SavedBody(t), FixtureBody());
    t->SetInitialAction(String("show"));
    ASSERT_TRUE(t->Save());
    // A save that succeeds clears the modified mark.
    EXPECT_FALSE(t->HasBeenModified());
    const std::string file = ReadFile(workDir + "Resources/HUD/menu.hud");

    Resource* loaded = factory->GetResource(Resource::kTypeHUDTemplate, String("menu"));
    ASSERT_NE(loaded, nullptr);
    // Sound because the factory was asked for this very resource type.
    HUDTemplate* back = static_cast<HUDTemplate*>(loaded);
    EXPECT_EQ(std::string(back->GetInitialAction().GetBuffer()), "show");
    EXPECT_EQ(back->FindElement("ok")->iSliderMinimum, 10);
    EXPECT_EQ(back->FindTimer("tick")->iPeriod, 1500u);
    EXPECT_EQ(std::string(back->FindAction("changed")->sExtraText.GetBuffer()), "extra");
    ASSERT_TRUE(back->Save());
    EXPECT_EQ(ReadFile(workDir + "Resources/HUD/menu.hud"), file);

    // Load adds (taken element names get zeros), Reload starts again.
    EXPECT_TRUE(back->Load());
    // Three elements were there and three more are read; each finds its name taken and gets a
    // zero, as "box0" shows.
    EXPECT_EQ(back->GetElements().GetCount(), 6u);
    EXPECT_NE(back->FindElement("box0"), nullptr);
    EXPECT_TRUE(back->Reload());
    EXPECT_EQ(back->GetElements().GetCount(), 3u);
    back->Release();
    t->Release();
}

// Texts of loaded records lie together, away from the heap: one taken out of
// its description keeps its bytes through the loads that follow (which must
// not reuse its place) and past the template's release.
TEST_F(HUDTemplateFixture, ATextTakenOutOfALoadedDescriptionOutlivesLaterLoadsAndTheTemplate) {
    HUDTemplate* t = NewTemplate("menu");
    ASSERT_TRUE(LoadBody(t, FixtureBody()));
    // Moving takes the text itself out of the description, so `text` may still refer to the place
    // where the load put it.
    String text(std::move(t->FindElement("title")->oLabel.sText));
    String parent(std::move(t->FindElement("ok")->sParent));
    // Other texts, in the places the first load's texts had.
    Writer other;
    // The names "no" and "yes" have the lengths of "ok" and "box", and the texts differ, so reused
    // storage would show in `text` or `parent`.
    other.U32(2);
    other.b += ElementHead("no", HUDElement::kTypeLabel, "yes").S("Goodbye").F(0.5f).F(0.1f).F(0.2f).U8(1).U8(2)
                   .U8(3).S("").b;
    other.b += ElementHead("yes", HUDElement::kTypeContainer, "").b;
    Writer body;
    body.Section(Writer().S("")).Section(other).Section(Writer().U16(0)).Section(Writer().U16(0));
    // Emptying and loading three times gives a storage that is wrongly recycled several chances to
    // overwrite the old texts.
    for (int i = 0; i < 3; ++i) {
        t->RemoveAllElements();
        ASSERT_TRUE(LoadBody(t, body.b));
        EXPECT_TRUE(t->FindElement("no")->oLabel.sText == "Goodbye");
        // An edit of another length moves the text out; the next load still reads right.
        t->FindElement("no")->sParent += " later";
        EXPECT_TRUE(t->FindElement("no")->sParent == "yes later");
    }
    // The template goes before the texts are checked, as they must not depend on it.
    t->Release();
    EXPECT_TRUE(text == "Hello");
    EXPECT_TRUE(parent == "box");
    // Growing the text must work too, with the storage it was loaded into no longer in the
    // template's hands.
    text += "!";
    EXPECT_TRUE(text == "Hello!");
}

TEST_F(HUDTemplateFixture, ASaveThatWouldLoseCommandsIsRefusedAndTheOldFileStays) {
    ASSERT_EQ(std::system(("mkdir -p '" + workDir + "Resources/HUD'").c_str()), 0);
    HUDTemplate* t = NewTemplate("big");
    HUDTemplate::ActionDesc* a = t->CreateAction(String("a"));
    a->aCommands.Add(String("<1>"));
    ASSERT_TRUE(t->Save());
    const std::string before = ReadFile(workDir + "Resources/HUD/big.hud");
    while (a->aCommands.GetCount() <= HUDTemplate::kMaxEntries) a->aCommands.Add(String("<2>"));
    // A second change, which would alter the file if the refused save wrote any of it.
    t->CreateTimer(String("mark"));
    log.Clear();
    EXPECT_FALSE(t->Save());
    // The loop above stops at 65,536 commands, one more than the file's 16-bit count can state; a
    // shortened count would lose commands silently.
    EXPECT_EQ(log.Count("holds 65536 commands"), 1) << ::testing::PrintToString(log.Lines());
    // The changes are still unsaved, so the mark has to stay.
    EXPECT_TRUE(t->HasBeenModified());
    EXPECT_EQ(ReadFile(workDir + "Resources/HUD/big.hud"), before);
    t->Release();
}

TEST_F(HUDTemplateFixture, EveryCutOfTheFileWarnsAndFailsAndImpossibleCountsAreRefused) {
    const std::string body = FixtureBody();
    // Runs from an empty input to one byte short of the whole body, so no complete body is among
    // the cuts.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        HUDTemplate* t = NewTemplate();
        log.Clear();
        EXPECT_FALSE(LoadBody(t, body.substr(0, cut))) << cut;
        EXPECT_GE(log.Count("truncated"), 1) << cut;
        t->Release();
    }

    // Counts of 0xFFFF... in each section: refused before any loop.
    struct Case {
        const char* what;
        std::string elements, actions, timers;
    };
    const Case cases[] = {
        {"elements", Writer().U32(0xFFFFFFFFu).b, Writer().U16(0).b, Writer().U16(0).b},
        {"actions", Writer().U32(0).b, Writer().U16(0xFFFF).b, Writer().U16(0).b},
        {"commands", Writer().U32(0).b, Writer().U16(1).S("a").U16(0xFFFF).S("<1>").b, Writer().U16(0).b},
        {"timers", Writer().U32(0).b, Writer().U16(0).b, Writer().U16(0xFFFF).S("t").U32(1).S("").b},
        {"a section larger than the file", Writer().U32(0).b, Writer().U16(0).b, Writer().U16(0).b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w;
        w.Section(Writer().S("")).Section(Writer{c.elements}).Section(Writer{c.actions}).Section(Writer{c.timers});
        // The last section is a 4-byte size and a 2-byte count, so the sixth byte from the end is
        // the first of the size. With 0x7F there the section claims far more than the 2 bytes that
        // follow.
        if (&c == &cases[4]) w.b[w.b.size() - 6] = char(0x7F);  // the timers section's size word
        HUDTemplate* t = NewTemplate();
        log.Clear();
        EXPECT_FALSE(LoadBody(t, w.b));
        EXPECT_GE(log.Count("truncated"), 1);
        // Holds for the case with too many commands as well: action "a" is not kept without its
        // list.
        EXPECT_EQ(t->GetActions().GetCount(), 0u);
        t->Release();
    }

    // A record cut by its section's end is dropped whole; the records before it
    // stay, whether its name sorts after theirs or before.
    for (const char* cutName : {"second", "a"}) {
        SCOPED_TRACE(cutName);
        Writer elements;
        elements.U32(3);
        elements.b += ElementHead("first", 1, "").b;
        elements.b += ElementHead("third", 1, "").b;
        // Just the first 40 bytes of the record are written. The section's size is right for what
        // it holds, so here a record runs into its section's end rather than the file's.
        elements.b += ElementHead(cutName, 1, "").b.substr(0, 40);
        Writer w;
        w.Section(Writer().S("")).Section(elements).Section(Writer().U16(0)).Section(Writer().U16(0));
        HUDTemplate* t = NewTemplate();
        EXPECT_FALSE(LoadBody(t, w.b));
        EXPECT_NE(t->FindElement("first"), nullptr);
        EXPECT_NE(t->FindElement("third"), nullptr);
        EXPECT_EQ(t->FindElement(cutName), nullptr);
        // The count says three, but the cut record must not leave an entry behind, under its own
        // name or another.
        EXPECT_EQ(t->GetElements().GetCount(), 2u);
        t->Release();
    }
}

// Each allocation of a load is made to fail in turn until the load succeeds: a
// section there was no memory to open is not ended (an end would close the
// enclosing one, or none), the load says false, and the template gives back
// every block when it goes. A load that says true holds every record: one
// that memory could not hold fails the load, however late it comes.
TEST_F(HUDTemplateFixture, EveryFailedAllocationFailsTheLoadCleanlyUntilItSucceeds) {
    const std::string body = FixtureBody();
    for (int64_t failAfter = 0;; ++failAfter) {
        // Bounds the sweep, so a load that keeps failing ends the test instead of looping on.
        ASSERT_LT(failAfter, 20000);
        // Taken before the template is made and compared after its release, so a block lost on any
        // failing path shows up at the very step that lost it.
        const int64_t blocks = Memory::GetAllocCount();
        HUDTemplate* t = NewTemplate();
        bool loaded;
        {
            File in;
            // Opened before failures are switched on, so the allocations that fail belong to the
            // load and not to this setup.
            ASSERT_TRUE(in.OpenForLoadFromMemory(body.data(), uint32_t(body.size()), true));
            Memory::SetFailAfter(failAfter);
            loaded = t->LoadBody(in, HUDTemplate::kVersion);
            // Switched off as soon as the load returns, since the checks and the release must run
            // with memory working normally.
            Memory::SetFailAfter(-1);
        }
        // A load that says true is saved again and compared, which catches a record dropped
        // without a word for lack of memory.
        if (loaded) EXPECT_EQ(SavedBody(t), body) << failAfter;
        t->Release();
        EXPECT_EQ(Memory::GetAllocCount(), blocks) << failAfter;
        if (loaded) {
            // A success within the first few steps would mean that hardly any allocation had been
            // made to fail, and the sweep would prove little.
            EXPECT_GT(failAfter, 10);  // the sweep went through the load
            break;
        }
    }
}

}  // namespace
}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
