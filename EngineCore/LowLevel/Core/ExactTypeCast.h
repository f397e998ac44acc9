// ExactTypeCast: dynamic_cast with a short way for the usual case, for
// getters that hot paths call on every use (a script row reaching an object's
// block or controller, or the current game).
//
// When the object's dynamic type is exactly `To`, one type comparison answers
// and the cast's walk through the class hierarchy is skipped; any other type
// (a subclass, a test double, an unrelated class) goes through dynamic_cast,
// so the answer is always dynamic_cast's. Null gives null. For down-casts
// (`To` derives from `From`); a cross-cast does not compile.
//
// The virtual table seen on the last object found to be exactly `To` (per
// pair of classes) is remembered: an object that points at the same table is
// of that type too (tables are unique per class and never unloaded), which
// spares the three dependent loads of reading its type information. Any
// thread may cast: the remembered table is a relaxed atomic, and a missing
// or replaced one only sends the cast the longer way.
#pragma once

#include <atomic>
#include <cstring>
#include <type_traits>
#include <typeinfo>

namespace Tarvex {
namespace EngineCore {

template <typename To, typename From>
inline To* ExactTypeCast(From* object) {
    static_assert(std::is_polymorphic<From>::value, "only classes with a virtual table");
    static std::atomic<const void*> exactTable{nullptr};
    if (!object) return nullptr;
    const void* table;
    std::memcpy(&table, static_cast<const void*>(object), sizeof table);  // the subobject's first word
    if (table == exactTable.load(std::memory_order_relaxed)) return static_cast<To*>(object);
    if (typeid(*object) != typeid(To)) return dynamic_cast<To*>(object);
    exactTable.store(table, std::memory_order_relaxed);
    return static_cast<To*>(object);
}

}  // namespace EngineCore
}  // namespace Tarvex
