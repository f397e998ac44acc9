#include "EngineCore/HighLevel/AI/AIObjectTokens.h"

#include <cassert>

#include "EngineCore/HighLevel/AI/AIObjectTokenTable.h"
#include "EngineCore/LowLevel/Core/IntegerSlotMap.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Both ways in constant time: a handle pushed for an object looks its token
// up on every push (open addressing by address), and every script row that
// takes an object resolves its token (mostly one read in the token table's
// window of recent tokens).
struct TokenTables {
    AIObjectTokenTable byToken;
    IntegerSlotMap<uint64_t, uint32_t, kMemTagAI> byObject;
};

// Never destroyed: the kernel is a static too, and when it tears down at exit its
// objects forget their tokens here, possibly after this file's statics are gone.
TokenTables& Tables() {
    static TokenTables* tables = new TokenTables;
    return *tables;
}

uint64_t Key(const Object* object) { return uint64_t(reinterpret_cast<uintptr_t>(object)); }

}  // namespace

// Plain values, set before any constructor runs and never destroyed: objects
// may forget their tokens during the exit's tear-down.
Object* AIObjectTokens::pRecentObject = nullptr;
uint32_t AIObjectTokens::iRecentToken = 0;
uint64_t AIObjectTokens::iGeneration = 0;

uint32_t AIObjectTokens::GetToken(const Object* object) {
    if (!object) return 0;
    TokenTables& t = Tables();
    if (object == pRecentObject) return iRecentToken;
    if (const uint32_t* token = t.byObject.Find(Key(object))) {
        pRecentObject = const_cast<Object*>(object);
        iRecentToken = *token;
        return *token;
    }
    // Room for the address first: once the token is made nothing can fail.
    if (!t.byObject.Reserve(t.byObject.GetCount() + 1)) return 0;
    Object* mutableObject = const_cast<Object*>(object);
    const uint32_t token = t.byToken.Add(mutableObject);
    if (token == 0) return 0;
    const bool added = t.byObject.Add(Key(object), token);
    assert(added);
    (void)added;
    pRecentObject = mutableObject;
    iRecentToken = token;
    return token;
}

Object* AIObjectTokens::ResolveInTable(uint32_t token) {
    return Tables().byToken.Find(token);
}

void AIObjectTokens::ForgetObject(const Object* object) {
    if (!object) return;
    TokenTables& t = Tables();
    if (object == pRecentObject) pRecentObject = nullptr;
    uint32_t token = 0;
    if (!t.byObject.Remove(Key(object), &token)) return;
    t.byToken.Remove(token);
    ++iGeneration;
}

void AIObjectTokens::Reset() {
    TokenTables& t = Tables();
    t.byToken.RemoveAll();
    t.byObject.RemoveAll(true);
    pRecentObject = nullptr;
    ++iGeneration;
}

uint32_t AIObjectTokens::GetCount() { return Tables().byToken.GetCount(); }

}  // namespace EngineCore
}  // namespace Tarvex
