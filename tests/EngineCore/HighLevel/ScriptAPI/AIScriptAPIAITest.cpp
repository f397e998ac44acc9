// The "ai" package behind this.V(): reads and writes of every variable type,
// copies of tables, hash tables and XML documents (from another variable and
// from the variable itself), the linked object and user, and its two errors.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

AIVariable Table(std::initializer_list<float> numbers) {
    AIVariable::Table items;
    for (float n : numbers) {
        AIVariable item;
        item.SetNumberValue(n);
        items.Add(item);
    }
    AIVariable table;
    table.SetTableValue(items);
    return table;
}

class AIPackageTest : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        AIVariable three;
        three.SetNumberValue(3);
        AddVariable("count", AIVariable::kTypeNumber, &three);
        AddVariable("name", AIVariable::kTypeString);
        AddVariable("flag", AIVariable::kTypeBoolean);
        AddVariable("target", AIVariable::kTypeObject);
        const AIVariable list = Table({1, 2}), other = Table({7});
        AddVariable("list", AIVariable::kTypeTable, &list);
        AddVariable("other", AIVariable::kTypeTable, &other);
        AIVariable map;
        map.SetType(AIVariable::kTypeHashTable);
        map.GetHashTableValue()->Add(String("a"), three);
        AddVariable("map", AIVariable::kTypeHashTable, &map);
        AIVariable doc;
        doc.SetType(AIVariable::kTypeXML);
        doc.GetXMLValue()->CreateFromString("<root><item/></root>");
        AddVariable("doc", AIVariable::kTypeXML, &doc);
    }
    AIVariable& Value(const char* name) { return *objectInstance->GetVariable(name); }
};

TEST_F(AIPackageTest, ReadsAndWritesByTheVariablesType) {
    ExpectCases(R"({
        {"this.count", {}, {3}},
        {"this.count", {5}, {5}},
        {"this.count", {"7"}, {7}},
        {"this.count", {true}, {7}},
        {"this.count", {1, 2}, {7}},
        {"this.count", {2.1}, {F32(2.1)}},
        {"this.name", {}, {""}},
        {"this.name", {12}, {"12"}},
        {"this.name", {"text"}, {"text"}},
        {"this.name", {{}}, {"text"}},
        {"this.flag", {}, {false}},
        {"this.flag", {1}, {false}},
        {"this.flag", {true}, {true}},
        {"this.target", {}, {NIL}},
        {"this.target", {ai.getLinkedObject()}, {HANDLE(2, ai.getLinkedObject())}},
        {"this.target", {5}, {HANDLE(2)}},
        {"this.target", {NIL}, {NIL}},
        {"this.list", {}, {HANDLE(8)}},
        {"this.map", {}, {HANDLE(11)}},
        {"this.doc", {}, {HANDLE(12)}},
        {"this.list", {this.map()}, {HANDLE(8, this.list())}},
        {"ai.setBaseVariable", {"count", 9}, {9}},
        {"ai.set", {"missing"}, {ERR("Invalid attribute name")}},
        {"ai.set", {}, {ERR("Invalid attribute name")}},
        {"ai.getLinkedObject", {}, {HANDLE(2)}},
        {"ai.getLinkedUser", {}, {NIL}},
    })");
    EXPECT_EQ(Value("count").GetNumberValue(), 9.0f);
    EXPECT_EQ(Value("list").GetTableValue()->GetCount(), 2u);  // a hash-table handle writes nothing

    ExpectCases(R"({
        {"ai.getLinkedObject", {}, {NIL}},
        {"ai.getLinkedUser", {}, {HANDLE(3)}},
        {"this.count", {}, {3}},
    })", true);

    // Without a running instance: the error, raised.
    Start();
    lua_State* L = game->GetAIStack()->GetLuaState();
    ASSERT_EQ(AIInstance::GetRunningInstance(), nullptr);
    lua_getglobal(L, "ai");
    lua_getfield(L, -1, "set");
    lua_pushstring(L, "count");
    ASSERT_NE(lua_pcall(L, 1, 1, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "Invalid ai reference");
    lua_settop(L, 0);
}

// Every ask of the linked object makes a new handle, numbered in order, and
// answers one value: whatever arguments it was given, from a coroutine, and
// from deep in a stack that grew.
TEST_F(AIPackageTest, LinkedObjectIsANewHandleWhereverItIsAsked) {
    ASSERT_TRUE(Run(R"(
        local a, b = ai.getLinkedObject(), this.getObject()
        assert(type(a) == "userdata" and a == a and a ~= b, "two asks, two handles")
        assert(host.key(b) == host.key(a) + 1, "numbered in order")
        local filler = {}
        for i = 1, 40 do filler[i] = i end
        local function count(...) return select("#", ...), ... end
        for _, args in ipairs({{}, {1, 2, 3}, filler}) do
            local n, h = count(ai.getLinkedObject(unpack(args)))
            assert(n == 1 and host.kind(h) == 2, "with " .. #args .. " arguments")
        end
        local fromCoroutine = coroutine.wrap(function(x) return ai.getLinkedObject(x) end)(5)
        assert(host.kind(fromCoroutine) == 2, "from a coroutine")
        local function deep(n, ...)
            if n == 0 then return ai.getLinkedObject(...) end
            return (deep(n - 1, n, ...))
        end
        local h = deep(150)
        assert(host.kind(h) == 2 and host.key(h) == host.key(fromCoroutine) + 1, "deep in a grown stack")
        -- Past the room the handle table was made with: it grows, the numbers go on.
        local last = h
        for i = 1, 300 do
            local next = ai.getLinkedObject()
            assert(host.kind(next) == 2 and host.key(next) == host.key(last) + 1, "ask " .. i)
            last = next
        end
    )")) << lastError;
}

// this.getObject and this.getUser answer as the package functions they stand
// for, with or without arguments: the object instance's own object and no
// user; the user instance's user and no object.
TEST_F(AIPackageTest, ModelGettersAnswerAsTheLinkedObjectAndUser) {
    ExpectCases(R"({
        {"this.getObject", {}, {HANDLE(2, ai.getLinkedObject())}},
        {"this.getObject", {1, "x", true}, {HANDLE(2, ai.getLinkedObject())}},
        {"this.getObject", {this.getObject()}, {HANDLE(2, ai.getLinkedObject())}},
        {"this.getUser", {}, {NIL}},
        {"this.getUser", {host.user()}, {NIL}},
    })");
    ExpectCases(R"({
        {"this.getObject", {}, {NIL}},
        {"this.getObject", {1, 2}, {NIL}},
        {"this.getUser", {}, {HANDLE(3, ai.getLinkedUser())}},
        {"this.getUser", {7, "y"}, {HANDLE(3, host.user())}},
    })", true);
    // They are the package's functions themselves: a handler that asks for
    // its object runs no Lua function in between.
    ASSERT_TRUE(Run("assert(this.getObject == ai.getLinkedObject and this.getUser == ai.getLinkedUser)"))
        << lastError;
}

TEST_F(AIPackageTest, ObjectVariablesForgetDestroyedObjects) {
    ASSERT_TRUE(Run("assert(host.kind(this.target(host.other())) == 2)")) << lastError;
    EXPECT_EQ(Value("target").GetObjectValue(), otherObject);
    game->DestroyRuntimeObject(otherObject->GetID(), false);
    ExpectCases(R"({ {"this.target", {}, {NIL}} })");
}

TEST_F(AIPackageTest, ContainersAreCopiedWithTheirOwnContentKept) {
    ASSERT_TRUE(Run("")) << lastError;  // the instance's values are built
    AIVariable::Table* list = Value("list").GetTableValue();
    AIVariable::Table* other = Value("other").GetTableValue();
    ASSERT_TRUE(Run("this.other(this.list())")) << lastError;
    // The same container, now an independent copy.
    ASSERT_EQ(Value("other").GetTableValue(), other);
    ASSERT_EQ(other->GetCount(), 2u);
    (*list)[0].SetNumberValue(9);
    EXPECT_EQ((*other)[0].GetNumberValue(), 1.0f);
    (*other)[1].SetNumberValue(8);
    EXPECT_EQ((*list)[1].GetNumberValue(), 2.0f);

    // Each variable written from a handle of its own value keeps its content.
    ASSERT_TRUE(Run("this.list(this.list()) this.map(this.map()) this.doc(this.doc())")) << lastError;
    EXPECT_EQ(Value("list").GetTableValue(), list);
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ((*list)[0].GetNumberValue(), 9.0f);
    ASSERT_EQ(Value("map").GetHashTableValue()->GetCount(), 1u);
    EXPECT_EQ(Value("map").GetHashTableValue()->GetValue("a")->GetNumberValue(), 3.0f);
    String xml;
    ASSERT_TRUE(Value("doc").GetXMLValue()->DumpToString(xml));
    EXPECT_NE(std::string(xml.GetBuffer()).find("<item"), std::string::npos);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
