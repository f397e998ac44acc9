// AIObjectTokens: the process-local numbers that stand for objects inside AI
// message records.
//
// A record's object argument is 4 bytes, too small for an address and not to be
// trusted when the record comes from elsewhere. The engine writes a token
// instead: a number from this side table, never 0, the same for one object as
// long as it lives. The object layer calls ForgetObject when an object goes
// away, so a token left in a queued record then resolves to "no object" rather
// than to freed memory. Tokens are not reused until the 32-bit counter wraps.
// Main thread only, like the message queues that use them.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class Object;

class AIObjectTokens {
public:
    // The object's token, made on first use; 0 for null or when memory is short.
    static uint32_t GetToken(const Object* object);
    // GetToken through the caller's cache of one object's token: `cached`
    // (0: none yet) holds as long as the generation it was taken at is the
    // current one, and is taken again otherwise. The object becomes the one
    // asked last, as GetToken makes it.
    static uint32_t GetTokenCached(const Object* object, uint32_t& cached, uint64_t& generation) {
        if (PeekTokenCached(object, cached, generation)) return cached;
        cached = GetToken(object);
        generation = iGeneration;
        return cached;
    }
    // GetTokenCached's answer when the cache holds (the object then becomes
    // the one asked last, as there); 0, with nothing changed, when it would
    // have to ask GetToken. Makes no call.
    static uint32_t PeekTokenCached(const Object* object, uint32_t cached, uint64_t generation) {
        if (cached == 0 || generation != iGeneration || !object) return 0;
        pRecentObject = const_cast<Object*>(object);
        iRecentToken = cached;
        return cached;
    }
    // The object a token stands for, or null (0, unknown or forgotten tokens).
    // Inline for the object asked last: script rows resolve their own object
    // on every call.
    static Object* Resolve(uint32_t token) {
        if (token != 0 && token == iRecentToken && pRecentObject) return pRecentObject;
        return ResolveInTable(token);
    }
    // Resolve's answer for the token asked for last, without a call; null for
    // any other token (Resolve then answers).
    static Object* ResolveRecent(uint32_t token) {
        return token != 0 && token == iRecentToken ? pRecentObject : nullptr;
    }
    // Drops the object's token; its records then carry "no object".
    static void ForgetObject(const Object* object);
    // Drops every token (tests, shut-down).
    static void Reset();
    static uint32_t GetCount();
    // Moves on whenever a token is dropped (ForgetObject, Reset): a cache of
    // address-to-token pairs taken at one generation holds as long as the
    // generation has not moved.
    static uint64_t GetGeneration() { return iGeneration; }

private:
    AIObjectTokens() = delete;
    static Object* ResolveInTable(uint32_t token);

    // The last object asked for and its token: scripts ask for the same object
    // (their own) many times in a row. ForgetObject and Reset clear it.
    static Object* pRecentObject;
    static uint32_t iRecentToken;
    static uint64_t iGeneration;
};

}  // namespace EngineCore
}  // namespace Tarvex
