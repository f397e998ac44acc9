#include "EngineCore/HighLevel/AI/AIObjectTokens.h"

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"

namespace Tarvex {
namespace EngineCore {

namespace {

struct TokenTables {
    IntegerHashTable<Object*, kMemTagAI> byToken;
    IntegerHashTable64<uint32_t, kMemTagAI> byObject;
    uint32_t lastToken = 0;
    // The last object asked for and its token: scripts ask for the same
    // object (their own) many times in a row.
    const Object* recentObject = nullptr;
    uint32_t recentToken = 0;
};

// Never destroyed: the kernel is a static too, and when it tears down at exit its
// objects forget their tokens here, possibly after this file's statics are gone.
TokenTables& Tables() {
    static TokenTables* tables = new TokenTables;
    return *tables;
}

uint64_t Key(const Object* object) { return uint64_t(reinterpret_cast<uintptr_t>(object)); }

}  // namespace

uint32_t AIObjectTokens::GetToken(const Object* object) {
    if (!object) return 0;
    TokenTables& t = Tables();
    if (object == t.recentObject) return t.recentToken;
    if (const uint32_t* token = t.byObject.GetValue(Key(object))) {
        t.recentObject = object;
        t.recentToken = *token;
        return *token;
    }
    // Next free number; after a wrap, skip 0 and the numbers still in use.
    uint32_t token = t.lastToken;
    uint32_t index;
    do {
        ++token;
    } while (token == 0 || t.byToken.SearchIndex(token, index));
    Object* mutableObject = const_cast<Object*>(object);
    if (!t.byToken.Add(token, mutableObject)) return 0;
    if (!t.byObject.Add(Key(object), token)) {
        t.byToken.Remove(token);
        return 0;
    }
    t.lastToken = token;
    t.recentObject = object;
    t.recentToken = token;
    return token;
}

Object* AIObjectTokens::Resolve(uint32_t token) {
    if (token == 0) return nullptr;
    TokenTables& t = Tables();
    // The recent object still holds its token: ForgetObject and Reset clear it.
    if (token == t.recentToken && t.recentObject) return const_cast<Object*>(t.recentObject);
    Object* const* object = t.byToken.GetValue(token);
    return object ? *object : nullptr;
}

void AIObjectTokens::ForgetObject(const Object* object) {
    if (!object) return;
    TokenTables& t = Tables();
    if (object == t.recentObject) t.recentObject = nullptr;
    uint32_t index;
    if (!t.byObject.SearchIndex(Key(object), index)) return;
    const uint32_t token = t.byObject.GetValueAt(index);
    t.byObject.RemoveAt(index);
    t.byToken.Remove(token);
}

void AIObjectTokens::Reset() {
    TokenTables& t = Tables();
    t.byToken.RemoveAll(true);
    t.byObject.RemoveAll(true);
    t.recentObject = nullptr;
}

uint32_t AIObjectTokens::GetCount() { return Tables().byToken.GetCount(); }

}  // namespace EngineCore
}  // namespace Tarvex
