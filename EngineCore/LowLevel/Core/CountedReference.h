// SetCountedReference: the holder's side of a reference-counted object kept in
// a member: one reference while held, given back when replaced or dropped.
#pragma once

namespace Tarvex {
namespace EngineCore {

// Keeps one reference on `value` in `held`: nothing when it is held already;
// otherwise releases the old one and references the new one (null drops it).
template <typename T>
inline void SetCountedReference(T*& held, T* value) {
    if (held == value) return;
    if (held) held->Release();
    held = value;
    if (value) value->AddRef();
}

}  // namespace EngineCore
}  // namespace Tarvex
