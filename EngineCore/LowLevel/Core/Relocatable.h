// IsRelocatable<T>: whether a T may be moved to another address by copying its
// bytes, without running a constructor there or a destructor here.
//
// The containers (Array, the hash tables) grow, insert and remove by raw byte
// moves only for types that say so; every other type is moved element by element
// with move construction and destruction, which is always correct.
//
// True by default for trivially copyable types. An engine type that owns its
// state through plain pointers and keeps no pointer into itself (String, Buffer,
// Array, the hash tables...) declares itself relocatable next to its definition:
//
//     template <> struct IsRelocatable<Buffer> : std::true_type {};
//
// Never declare a type that holds a pointer into itself, or that is registered
// by address somewhere, or whose members are not all relocatable (a std::string
// member with a small-string buffer is not).
#pragma once

#include <type_traits>

namespace Tarvex {
namespace EngineCore {

template <typename T>
struct IsRelocatable : std::is_trivially_copyable<T> {};

template <typename T>
constexpr bool kIsRelocatable = IsRelocatable<T>::value;

}  // namespace EngineCore
}  // namespace Tarvex
