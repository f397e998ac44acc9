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
//
// PeekExactTypeCast is that short way alone, for hot paths that keep the
// longer ways out of line: the object when it points at the remembered
// table, null otherwise (the caller then asks ExactTypeCast).
#pragma once

#include <atomic>
#include <cstring>
#include <type_traits>
#include <typeinfo>

namespace Tarvex {
namespace EngineCore {

// The table remembered per pair of classes, shared by the two casts below.
template <typename To, typename From>
struct ExactTypeTable {
    static inline std::atomic<const void*> table{nullptr};
};

template <typename To, typename From>
inline To* ExactTypeCast(From* object) {
    static_assert(std::is_polymorphic<From>::value, "only classes with a virtual table");
    std::atomic<const void*>& exactTable = ExactTypeTable<To, From>::table;
    if (!object) return nullptr;
    const void* table;
    std::memcpy(&table, static_cast<const void*>(object), sizeof table);  // the subobject's first word
    if (table == exactTable.load(std::memory_order_relaxed)) return static_cast<To*>(object);
    if (typeid(*object) != typeid(To)) return dynamic_cast<To*>(object);
    exactTable.store(table, std::memory_order_relaxed);
    return static_cast<To*>(object);
}

// ExactTypeCast's short way alone: the object when it points at the table
// last found exact for the pair, null otherwise (null too). Makes no call.
template <typename To, typename From>
inline To* PeekExactTypeCast(From* object) {
    static_assert(std::is_polymorphic<From>::value, "only classes with a virtual table");
    if (!object) return nullptr;
    const void* table;
    std::memcpy(&table, static_cast<const void*>(object), sizeof table);
    return table == ExactTypeTable<To, From>::table.load(std::memory_order_relaxed)
               ? static_cast<To*>(object)
               : nullptr;
}

}  // namespace EngineCore
}  // namespace Tarvex
