#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIObjectResolver.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Tarvex::EngineCore;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Saved(const AIVariable& var) {
    File f;
    EXPECT_TRUE(f.OpenForSaveInMemory(true));
    EXPECT_TRUE(var.Save(f));
    const Buffer& b = f.GetStream();
    return Bytes(b.GetData(), b.GetData() + b.GetSize());
}

bool LoadBytes(AIVariable& var, const Bytes& bytes, uint32_t* position = nullptr) {
    File f;
    EXPECT_TRUE(f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
    const bool ok = var.Load(f);
    if (position) *position = f.GetPosition();
    return ok;
}

void VarWord(Bytes& b, uint32_t w) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
}
// A stored element: a section around its bytes.
void VarSection(Bytes& b, const Bytes& body) {
    VarWord(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
}

AIVariable Number(float f) {
    AIVariable v;
    v.SetNumberValue(f);
    return v;
}
AIVariable Text(const char* s) {
    AIVariable v;
    v.SetStringValue(s);
    return v;
}

struct QuietWarnings {
    QuietWarnings() { Log::SetWarningCallback([](int32_t, const char*) {}); }
    ~QuietWarnings() { Log::SetWarningCallback(nullptr); }
};

// A game of objects keyed by (scene, object) whose objects can move or vanish.
class FakeGame : public AIObjectResolver {
public:
    struct Entry {
        uint32_t scene;
        uint32_t id;
        bool alive;
    };
    Entry entries[2] = {{7, 100, true}, {0, 200, true}};

    Object* GetObject(uint32_t sceneID, uint32_t objectID) const override {
        // Found by its identifier alone, so an object that moved to another
        // scene still resolves from its old pair.
        for (const Entry& e : entries)
            if (e.alive && e.id == objectID)
                return reinterpret_cast<Object*>(const_cast<Entry*>(&e));
        return nullptr;
    }
    void GetObjectIdentifiers(const Object* object, uint32_t& sceneID,
                              uint32_t& objectID) const override {
        const Entry* e = reinterpret_cast<const Entry*>(object);
        sceneID = e->scene;
        objectID = e->id;
    }
};

struct ResolverScope {
    explicit ResolverScope(const AIObjectResolver* r) { AIVariable::SetObjectResolver(r); }
    ~ResolverScope() { AIVariable::SetObjectResolver(nullptr); }
};

}  // namespace

TEST(AIVariable, EncodingFixtures) {
    AIVariable table;
    table.SetType(AIVariable::kTypeTable);
    Bytes twoStrings = {4, 2, 0, 0, 0};
    VarSection(twoStrings, {2, 1, 0, 0, 0, 'a'});
    VarSection(twoStrings, {2, 2, 0, 0, 0, 'b', 'c'});
    AIVariable strings;
    strings.SetType(AIVariable::kTypeTable);
    strings.GetTableValue()->Add(Text("a"));
    strings.GetTableValue()->Add(Text("bc"));
    AIVariable hash;
    hash.SetType(AIVariable::kTypeHashTable);
    hash.GetHashTableValue()->Add(String("k"), Number(1));
    AIVariable object;
    object.SetObjectIDs(3, 4);
    AIVariable boolean;
    boolean.SetBooleanValue(true);
    AIVariable unknown;
    unknown.SetType(9);

    const struct {
        const char* name;
        const AIVariable& var;
        Bytes bytes;
    } cases[] = {
        {"nil", AIVariable(), {0}},
        {"number 1.5", Number(1.5f), {1, 0x00, 0x00, 0xC0, 0x3F}},
        {"string", Text("hi"), {2, 2, 0, 0, 0, 'h', 'i'}},
        {"empty string", Text(""), {2, 0, 0, 0, 0}},
        {"boolean", boolean, {3, 1}},
        {"empty table", table, {4, 0, 0, 0, 0}},
        {"two strings", strings, twoStrings},
        {"object", object, {5}},
        {"hash table", hash, {6}},
        {"kind 9", unknown, {9}},
    };
    for (const auto& c : cases) EXPECT_EQ(Saved(c.var), c.bytes) << c.name;
}

TEST(AIVariable, LoadEdgeCases) {
    AIVariable b;
    ASSERT_TRUE(LoadBytes(b, {3, 2}));
    EXPECT_EQ(b.GetType(), AIVariable::kTypeBoolean);
    EXPECT_TRUE(b.GetBooleanValue());

    AIVariable nine;
    ASSERT_TRUE(LoadBytes(nine, {9}));
    EXPECT_EQ(nine.GetType(), 9);
    EXPECT_EQ(Saved(nine), Bytes{9});

    // An object is not stored: it comes back naming no object.
    AIVariable object;
    ASSERT_TRUE(LoadBytes(object, {5}));
    EXPECT_EQ(object.GetType(), AIVariable::kTypeObject);
    EXPECT_EQ(object.GetObjectID(), 0u);
    EXPECT_EQ(object.GetObjectValue(), nullptr);
    // An object variable loading an object keeps its identifiers.
    object.SetObjectIDs(1, 2);
    ASSERT_TRUE(LoadBytes(object, {5}));
    EXPECT_EQ(object.GetObjectID(), 2u);

    // Hash tables store no entries: a fresh one loads empty, a held one keeps its own.
    AIVariable hash;
    ASSERT_TRUE(LoadBytes(hash, {6}));
    ASSERT_NE(hash.GetHashTableValue(), nullptr);
    EXPECT_EQ(hash.GetHashTableValue()->GetCount(), 0u);
    hash.GetHashTableValue()->Add(String("k"), Number(2));
    ASSERT_TRUE(LoadBytes(hash, {6}));
    EXPECT_EQ(hash.GetHashTableValue()->GetCount(), 1u);

    // A stored table follows the elements a held table already has.
    Bytes three = {4, 3, 0, 0, 0};
    for (int i = 0; i < 3; ++i) VarSection(three, {1, 0, 0, 0x80, 0x3F});
    AIVariable table;
    table.SetType(AIVariable::kTypeTable);
    table.GetTableValue()->Add(Text("x"));
    table.GetTableValue()->Add(Text("y"));
    ASSERT_TRUE(LoadBytes(table, three));
    ASSERT_EQ(table.GetTableValue()->GetCount(), 5u);
    EXPECT_EQ((*table.GetTableValue())[0].GetStringValue(), "x");
    EXPECT_EQ((*table.GetTableValue())[4].GetNumberValue(), 1.0f);

    // A reader resumes after each element's section whatever the element left.
    Bytes padded = {4, 1, 0, 0, 0};
    VarSection(padded, {3, 1, 0xEE, 0xEE});
    padded.push_back(0);
    AIVariable p;
    uint32_t position = 0;
    ASSERT_TRUE(LoadBytes(p, padded, &position));
    EXPECT_EQ(position, padded.size() - 1);
    EXPECT_TRUE((*p.GetTableValue())[0].GetBooleanValue());
}

TEST(AIVariable, NestedTablesRoundTrip) {
    AIVariable inner;
    inner.SetType(AIVariable::kTypeTable);
    inner.GetTableValue()->Add(Number(2.5f));
    inner.GetTableValue()->Add(Text("deep"));
    AIVariable middle;
    middle.SetType(AIVariable::kTypeTable);
    middle.GetTableValue()->Add(inner);
    AIVariable empty;
    empty.SetType(AIVariable::kTypeTable);
    middle.GetTableValue()->Add(empty);
    AIVariable outer;
    outer.SetType(AIVariable::kTypeTable);
    outer.GetTableValue()->Add(Text("top"));
    outer.GetTableValue()->Add(middle);

    const Bytes bytes = Saved(outer);
    AIVariable back;
    ASSERT_TRUE(LoadBytes(back, bytes));
    EXPECT_EQ(Saved(back), bytes);
    const AIVariable::Table& t = *back.GetTableValue();
    ASSERT_EQ(t.GetCount(), 2u);
    const AIVariable::Table& m = *t[1].GetTableValue();
    ASSERT_EQ(m.GetCount(), 2u);
    EXPECT_EQ(m[1].GetTableValue()->GetCount(), 0u);
    EXPECT_EQ((*m[0].GetTableValue())[0].GetNumberValue(), 2.5f);
    EXPECT_EQ((*m[0].GetTableValue())[1].GetStringValue(), "deep");
}

TEST(AIVariable, CorruptStreamsFailCleanly) {
    QuietWarnings quiet;
    Bytes huge = {4};
    VarWord(huge, 0xFFFFFFFFu);
    Bytes tooMany = {4};
    VarWord(tooMany, 3);
    VarSection(tooMany, {0});  // room for two sections at most
    Bytes truncatedString = {2, 9, 0, 0, 0, 'a'};
    Bytes truncatedElement = {4, 1, 0, 0, 0, 5, 0, 0, 0, 2};
    // An inner table may only claim what its own section holds.
    Bytes innerTooMany = {4, 1, 0, 0, 0};
    Bytes inner = {4};
    VarWord(inner, 4);
    VarSection(innerTooMany, inner);
    for (int i = 0; i < 16; ++i) innerTooMany.push_back(0);

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty stream", {}},
        {"count 2^32-1", huge},
        {"count beyond the bytes left", tooMany},
        {"truncated string", truncatedString},
        {"truncated element", truncatedElement},
        {"inner count beyond its section", innerTooMany},
        {"number without its float", {1, 0}},
    };
    for (const auto& c : cases) {
        const int64_t bytesBefore = Memory::GetAllocSize();
        AIVariable v;
        EXPECT_FALSE(LoadBytes(v, c.bytes)) << c.name;
        // No element storage was taken for what could not be there.
        EXPECT_LT(Memory::GetAllocSize() - bytesBefore, 1024) << c.name;
    }
}

TEST(AIVariable, NestingDepthIsCapped) {
    QuietWarnings quiet;
    // depth tables, each the single element of the one above, around a number.
    auto nested = [](uint32_t depth) {
        Bytes b = {1, 0, 0, 0x80, 0x3F};
        for (uint32_t i = 0; i < depth; ++i) {
            Bytes outer = {4, 1, 0, 0, 0};
            VarSection(outer, b);
            b = outer;
        }
        return b;
    };
    AIVariable ok;
    EXPECT_TRUE(LoadBytes(ok, nested(AIVariable::kMaxLoadDepth)));
    AIVariable deep;
    EXPECT_FALSE(LoadBytes(deep, nested(AIVariable::kMaxLoadDepth + 1)));
}

TEST(AIVariable, SetTypeKeepsOrReleases) {
    AIVariable v;
    v.SetType(AIVariable::kTypeTable);
    v.GetTableValue()->Add(Text("kept"));
    v.SetType(AIVariable::kTypeTable);
    EXPECT_EQ(v.GetTableValue()->GetCount(), 1u);
    v.SetType(AIVariable::kTypeNumber);
    EXPECT_EQ(v.GetNumberValue(), 0.0f);
    EXPECT_EQ(v.GetTableValue(), nullptr);
    v.SetType(AIVariable::kTypeTable);
    ASSERT_NE(v.GetTableValue(), nullptr);
    EXPECT_EQ(v.GetTableValue()->GetCount(), 0u);  // an empty table, not a missing one

    // A new entry of a hash table holds a nil variable, between existing keys too.
    AIVariable hash;
    hash.SetType(AIVariable::kTypeHashTable);
    AIVariable::HashTable& entries = *hash.GetHashTableValue();
    ASSERT_TRUE(entries.Add("a", Text("first")));
    ASSERT_TRUE(entries.Add("c", Text("last")));
    ASSERT_TRUE(entries.AddEmpty("b"));
    EXPECT_FALSE(entries.AddEmpty("a"));
    uint32_t index = 99;
    ASSERT_TRUE(entries.SearchIndex("b", index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(entries.GetValueAt(index).GetType(), AIVariable::kTypeNil);
    EXPECT_EQ(entries.GetValue("a")->GetType(), AIVariable::kTypeString);

    // A container that cannot be had leaves a null pointer, nothing worse.
    Log::SetErrorCallback([](int32_t, const char*) {});
    AIVariable starved;
    Memory::SetFailAfter(0);
    starved.SetType(AIVariable::kTypeHashTable);
    Memory::SetFailAfter(-1);
    Log::SetErrorCallback(nullptr);
    EXPECT_EQ(starved.GetType(), AIVariable::kTypeHashTable);
    EXPECT_EQ(starved.GetHashTableValue(), nullptr);
    AIVariable copy(starved);
    EXPECT_EQ(Saved(copy), Bytes{6});
}

TEST(AIVariable, CopiesAreDeepAndSafe) {
    AIVariable source;
    source.SetType(AIVariable::kTypeTable);
    source.GetTableValue()->Add(Text("a"));
    AIVariable inner;
    inner.SetType(AIVariable::kTypeTable);
    inner.GetTableValue()->Add(Number(1));
    source.GetTableValue()->Add(inner);
    source.SetStatus(2);
    source.SetFlags(5);

    AIVariable copy;
    copy = source;
    EXPECT_EQ(copy.GetStatus(), 2);
    EXPECT_EQ(copy.GetFlags(), 5);
    (*copy.GetTableValue())[0].SetStringValue("changed");
    (*(*copy.GetTableValue())[1].GetTableValue())[0].SetNumberValue(9);
    EXPECT_EQ((*source.GetTableValue())[0].GetStringValue(), "a");
    EXPECT_EQ((*(*source.GetTableValue())[1].GetTableValue())[0].GetNumberValue(), 1.0f);

    // Self-assignment keeps the value.
    AIVariable& alias = copy;
    copy = alias;
    EXPECT_EQ((*copy.GetTableValue())[0].GetStringValue(), "changed");

    // A table assigned one of its own elements takes that element's value.
    copy = (*copy.GetTableValue())[1];
    ASSERT_EQ(copy.GetTableValue()->GetCount(), 1u);
    EXPECT_EQ((*copy.GetTableValue())[0].GetNumberValue(), 9.0f);
    AIVariable moved = source;
    moved = std::move((*moved.GetTableValue())[0]);
    EXPECT_EQ(moved.GetStringValue(), "a");
    // And given its own table as its new elements.
    AIVariable again = source;
    EXPECT_TRUE(again.SetTableValue(*(*again.GetTableValue())[1].GetTableValue()));
    ASSERT_EQ(again.GetTableValue()->GetCount(), 1u);
    EXPECT_EQ((*again.GetTableValue())[0].GetNumberValue(), 1.0f);

    // Hash tables copy their keys and values deeply.
    AIVariable hash;
    hash.SetType(AIVariable::kTypeHashTable);
    hash.GetHashTableValue()->Add(String("b"), Text("x"));
    AIVariable hashCopy(hash);
    hashCopy.GetHashTableValue()->GetValue("b")->SetStringValue("y");
    EXPECT_EQ(hash.GetHashTableValue()->GetValue("b")->GetStringValue(), "x");
    EXPECT_EQ(hashCopy.GetHashTableValue()->GetValue("b")->GetStringValue(), "y");
}

TEST(AIVariable, ObjectValuesResolveInTheGame) {
    AIVariable v;
    v.SetObjectIDs(7, 100);
    EXPECT_EQ(v.GetObjectValue(), nullptr);  // no game: no object

    FakeGame game;
    ResolverScope scope(&game);
    EXPECT_NE(v.GetObjectValue(), nullptr);
    AIVariable none;
    none.SetObjectIDs(7, 0);
    EXPECT_EQ(none.GetObjectValue(), nullptr);

    // A copy follows the object into its present scene...
    game.entries[0].scene = 8;
    AIVariable moved(v);
    EXPECT_EQ(moved.GetObjectSceneID(), 8u);
    EXPECT_EQ(moved.GetObjectID(), 100u);
    // ...and never carries identifiers of a destroyed one.
    game.entries[0].alive = false;
    AIVariable gone(v);
    EXPECT_EQ(gone.GetType(), AIVariable::kTypeObject);
    EXPECT_EQ(gone.GetObjectSceneID(), 0u);
    EXPECT_EQ(gone.GetObjectID(), 0u);
    // A runtime object (scene 0) resolves too.
    AIVariable runtime;
    runtime.SetObjectIDs(0, 200);
    AIVariable runtimeCopy(runtime);
    EXPECT_EQ(runtimeCopy.GetObjectID(), 200u);
}

TEST(AIVariable, XMLValues) {
    QuietWarnings quiet;
    Log::SetErrorCallback([](int32_t, const char*) {});
    AIVariable fresh;
    fresh.SetType(AIVariable::kTypeXML);
    ASSERT_NE(fresh.GetXMLValue(), nullptr);
    String freshText;
    ASSERT_TRUE(fresh.GetXMLValue()->DumpToString(freshText));
    EXPECT_NE(std::string(freshText.GetBuffer()).find("<xml"), std::string::npos);
    // A fresh value saves the text of its document with the single element "xml".
    Bytes expected = {7};
    VarWord(expected, freshText.GetCharCount());
    expected.insert(expected.end(), freshText.GetBuffer(), freshText.GetBuffer() + freshText.GetCharCount());
    EXPECT_EQ(Saved(fresh), expected);

    // A document round-trips through its text; copies are deep.
    AIVariable doc;
    doc.SetType(AIVariable::kTypeXML);
    ASSERT_TRUE(doc.GetXMLValue()->CreateFromString("<root a=\"1\"><child>text</child></root>"));
    AIVariable back;
    ASSERT_TRUE(LoadBytes(back, Saved(doc)));
    EXPECT_EQ(Saved(back), Saved(doc));
    AIVariable copy(doc);
    EXPECT_EQ(Saved(copy), Saved(doc));
    ASSERT_TRUE(copy.GetXMLValue()->CreateFromString("<other/>"));
    EXPECT_NE(Saved(copy), Saved(doc));

    // An empty stored text keeps the document held; one that does not parse
    // leaves an empty document.
    ASSERT_TRUE(LoadBytes(back, {7, 0, 0, 0, 0}));
    EXPECT_EQ(Saved(back), Saved(doc));
    AIVariable broken;
    Bytes bad = {7};
    VarWord(bad, 4);
    bad.insert(bad.end(), {'<', 'a', '>', '<'});
    ASSERT_TRUE(LoadBytes(broken, bad));
    ASSERT_NE(broken.GetXMLValue(), nullptr);
    EXPECT_TRUE(broken.GetXMLValue()->IsEmpty());
    Log::SetErrorCallback(nullptr);
}
