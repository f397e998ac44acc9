#include "EngineCore/HighLevel/AI/AIObjectTokens.h"

#include "EngineCore/LowLevel/Core/IntegerSlotMap.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Both ways by open addressing: a handle pushed for an object looks its token
// up on every push, and a sorted table made that a bisection of every object
// holding one (and each new token an insertion into the middle).
struct TokenTables {
    IntegerSlotMap<uint32_t, Object*, kMemTagAI> byToken;
    IntegerSlotMap<uint64_t, uint32_t, kMemTagAI> byObject;
    uint32_t lastToken = 0;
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
    // Next free number; after a wrap, skip 0 and the numbers still in use.
    uint32_t token = t.lastToken;
    do {
        ++token;
    } while (token == 0 || t.byToken.Find(token));
    Object* mutableObject = const_cast<Object*>(object);
    if (!t.byToken.Add(token, mutableObject)) return 0;
    if (!t.byObject.Add(Key(object), token)) {
        t.byToken.Remove(token);
        return 0;
    }
    t.lastToken = token;
    pRecentObject = mutableObject;
    iRecentToken = token;
    return token;
}

Object* AIObjectTokens::ResolveInTable(uint32_t token) {
    if (token == 0) return nullptr;
    Object* const* object = Tables().byToken.Find(token);
    return object ? *object : nullptr;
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
    t.byToken.RemoveAll(true);
    t.byObject.RemoveAll(true);
    pRecentObject = nullptr;
    ++iGeneration;
}

uint32_t AIObjectTokens::GetCount() { return Tables().byToken.GetCount(); }

}  // namespace EngineCore
}  // namespace Tarvex
