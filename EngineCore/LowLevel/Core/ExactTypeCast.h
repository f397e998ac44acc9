// ExactTypeCast: dynamic_cast with a short way for the usual case, for
// getters that hot paths call on every use (a script row reaching an object's
// block or controller, or the current game).
//
// When the object's dynamic type is exactly `To`, one type comparison answers
// and the cast's walk through the class hierarchy is skipped; any other type
// (a subclass, a test double, an unrelated class) goes through dynamic_cast,
// so the answer is always dynamic_cast's. Null gives null. For down-casts
// (`To` derives from `From`); a cross-cast does not compile.
#pragma once

#include <typeinfo>

namespace Tarvex {
namespace EngineCore {

template <typename To, typename From>
inline To* ExactTypeCast(From* object) {
    if (!object) return nullptr;
    if (typeid(*object) == typeid(To)) return static_cast<To*>(object);
    return dynamic_cast<To*>(object);
}

}  // namespace EngineCore
}  // namespace Tarvex
