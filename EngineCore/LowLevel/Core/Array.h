// Array<T, Tag>: the engine's growable sequence of T, labelled with a memory tag.
//
// Promises:
// - One contiguous prefixed block (Memory::AllocPrefixed) holds the elements; an
//   empty array owns no memory. The capacity grows 0, 4, 8 ... 1024, then by 1024
//   (2048, 3072 ...), and never shrinks except through RemoveAll(true).
// - Elements move between blocks and within a block as raw bytes when
//   IsRelocatable<T> says that is valid; otherwise by move construction and
//   destruction. Either way each live element is constructed and destroyed once.
// - A failed allocation changes nothing: Add/AddEmpty return kInvalidIndex,
//   InsertAt/Grow/Copy return false.
// - Add and InsertAt accept a value that is an element of the same array.
// - The array owns its elements, never what pointer elements point to.
// Not thread-safe: the owner serialises access.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Relocatable.h"

namespace Tarvex {
namespace EngineCore {

template <typename T, uint8_t Tag = kMemTagDefault>
class Array {
public:
    // Returned by Add/AddEmpty when the storage cannot grow; never a valid index.
    static constexpr uint32_t kInvalidIndex = 0xFFFFFFFFu;

    Array() = default;
    Array(const Array& other) { Copy(other); }
    Array(Array&& other) noexcept : items(other.items), count(other.count), capacity(other.capacity) {
        other.items = nullptr;
        other.count = other.capacity = 0;
    }
    Array& operator=(const Array& other) {
        Copy(other);
        return *this;
    }
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            RemoveAll(true);
            items = other.items;
            count = other.count;
            capacity = other.capacity;
            other.items = nullptr;
            other.count = other.capacity = 0;
        }
        return *this;
    }
    ~Array() { RemoveAll(true); }

    uint32_t GetCount() const { return count; }
    uint32_t GetCapacity() const { return capacity; }
    bool IsEmpty() const { return count == 0; }
    // The first element (null while the array has no storage).
    T* GetItems() { return items; }
    const T* GetItems() const { return items; }

    T& operator[](uint32_t index) {
        assert(index < count);
        return items[index];
    }
    const T& operator[](uint32_t index) const {
        assert(index < count);
        return items[index];
    }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }

    // Appends a copy of `value`; returns its index or kInvalidIndex.
    uint32_t Add(const T& value) { return Append(value); }
    uint32_t Add(T&& value) { return Append(std::move(value)); }

    // Appends n elements (value-initialised when `construct`; otherwise plain types
    // are left unset, class types are still constructed). Returns the index of the
    // first one (the count when n is 0) or kInvalidIndex.
    uint32_t AddEmpty(uint32_t n, bool construct);

    // Inserts a copy of `value` before `index` (index == count appends).
    bool InsertAt(uint32_t index, const T& value);

    // Removes n elements from `index` on; a range not wholly inside does nothing.
    void RemoveAt(uint32_t index, uint32_t n = 1);

    // Destroys every element; `release` also returns the storage.
    void RemoveAll(bool release = true);

    // Moves the elements to a new block of capacity + n slots (one growth step
    // when n is 0), even when they would fit.
    bool Grow(uint32_t n = 0);

    // Makes this array's elements copies of `other`'s, reserving exactly its count.
    bool Copy(const Array& other);

    // Takes `block` as the storage of this array, which must own none: a block of
    // `slots` elements freed with Memory::FreePrefixed (one from a MemoryArena,
    // for instance). Growth past it follows the usual steps.
    void AdoptStorage(T* block, uint32_t slots) {
        assert(!items && block && slots);
        items = block;
        capacity = slots;
    }

    // The capacity that follows `c` (0 when it would not fit in 32 bits).
    static constexpr uint32_t NextCapacity(uint32_t c) {
        return c == 0 ? 4u : c < 1024u ? 2u * c : c <= kMaxCapacity - 1024u ? c + 1024u : 0u;
    }

private:
    // kInvalidIndex must stay out of reach of a real index.
    static constexpr uint32_t kMaxCapacity = kInvalidIndex - 1u;
    static constexpr bool kRaw = kIsRelocatable<T>;
    static_assert(alignof(T) <= Memory::kPrefixSize, "element alignment exceeds the block's");

    static T* Allocate(uint32_t slots) {
        return static_cast<T*>(Memory::AllocPrefixed(slots, sizeof(T), Tag,
                                                     "EngineCore/LowLevel/Core/Array", 29));
    }
    static void Release(T* block) { Memory::FreePrefixed(block, sizeof(T)); }

    // Moves n live elements from src to dst (ranges may overlap); src's slots end
    // up holding no live object.
    static void Relocate(T* dst, T* src, uint32_t n) {
        if (n == 0 || dst == src) return;
        if constexpr (kRaw) {
            std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), size_t(n) * sizeof(T));
        } else if (dst < src) {
            for (uint32_t i = 0; i < n; ++i) {
                new (dst + i) T(std::move(src[i]));
                src[i].~T();
            }
        } else {
            for (uint32_t i = n; i-- > 0;) {
                new (dst + i) T(std::move(src[i]));
                src[i].~T();
            }
        }
    }

    void Destroy(uint32_t from, uint32_t n) {
        if constexpr (!std::is_trivially_destructible<T>::value) {
            for (uint32_t i = from; i < from + n; ++i) items[i].~T();
        }
    }

    // Moves the elements into a new block of `slots` slots (slots >= count).
    bool Reallocate(uint32_t slots) {
        T* block = Allocate(slots);
        if (!block) return false;
        Relocate(block, items, count);
        Release(items);
        items = block;
        capacity = slots;
        return true;
    }

    bool Contains(const T* p) const {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return a >= reinterpret_cast<uintptr_t>(items) && a < reinterpret_cast<uintptr_t>(items + count);
    }

    template <typename U>
    uint32_t Append(U&& value) {
        if (count < capacity) {
            new (items + count) T(std::forward<U>(value));
            return count++;
        }
        return AppendGrowing(std::forward<U>(value));
    }
    // Out of line so that the common path above stays small enough to inline.
    template <typename U>
    uint32_t AppendGrowing(U&& value);

    T* items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

// An array is a pointer and two counts: its bytes can move freely.
template <typename T, uint8_t Tag>
struct IsRelocatable<Array<T, Tag>> : std::true_type {};

template <typename T, uint8_t Tag>
template <typename U>
uint32_t Array<T, Tag>::AppendGrowing(U&& value) {
    const uint32_t slots = NextCapacity(capacity);
    T* block = slots ? Allocate(slots) : nullptr;
    if (!block) return kInvalidIndex;
    // Build the new element before the old block goes: `value` may live in it.
    new (block + count) T(std::forward<U>(value));
    Relocate(block, items, count);
    Release(items);
    items = block;
    capacity = slots;
    return count++;
}

template <typename T, uint8_t Tag>
uint32_t Array<T, Tag>::AddEmpty(uint32_t n, bool construct) {
    if (n == 0) return count;
    if (n > kMaxCapacity - count) return kInvalidIndex;
    const uint32_t needed = count + n;
    if (needed > capacity) {
        // One block of the capacity that adding one at a time would reach.
        uint32_t slots = capacity;
        while (slots < needed) {
            slots = NextCapacity(slots);
            if (slots == 0) return kInvalidIndex;
        }
        if (!Reallocate(slots)) return kInvalidIndex;
    }
    constexpr bool kPlain = std::is_trivially_default_constructible<T>::value &&
                            std::is_trivially_destructible<T>::value;
    if (construct || !kPlain) {
        for (uint32_t i = count; i < needed; ++i) new (items + i) T();
    }
    const uint32_t first = count;
    count = needed;
    return first;
}

template <typename T, uint8_t Tag>
bool Array<T, Tag>::InsertAt(uint32_t index, const T& value) {
    assert(index <= count);
    if (index > count) return false;
    if (index == count) return Add(value) != kInvalidIndex;
    if (count >= capacity) {
        const uint32_t slots = NextCapacity(capacity);
        T* block = slots ? Allocate(slots) : nullptr;
        if (!block) return false;
        new (block + index) T(value);  // before the old block goes, as in Append
        Relocate(block, items, index);
        Relocate(block + index + 1, items + index, count - index);
        Release(items);
        items = block;
        capacity = slots;
    } else {
        // An element at or after `index` moves up one slot with the others.
        const T* source = &value;
        if (Contains(source) && source >= items + index) ++source;
        Relocate(items + index + 1, items + index, count - index);
        new (items + index) T(*source);
    }
    ++count;
    return true;
}

template <typename T, uint8_t Tag>
void Array<T, Tag>::RemoveAt(uint32_t index, uint32_t n) {
    // Also refuses ranges whose end wraps around 32 bits.
    if (n == 0 || index >= count || n > count - index) return;
    Destroy(index, n);
    Relocate(items + index, items + index + n, count - index - n);
    count -= n;
}

template <typename T, uint8_t Tag>
void Array<T, Tag>::RemoveAll(bool release) {
    Destroy(0, count);
    count = 0;
    if (release) {
        Release(items);
        items = nullptr;
        capacity = 0;
    }
}

template <typename T, uint8_t Tag>
bool Array<T, Tag>::Grow(uint32_t n) {
    uint32_t slots;
    if (n == 0) {
        slots = NextCapacity(capacity);
        if (slots == 0) return false;
    } else {
        if (n > kMaxCapacity - capacity) return false;
        slots = capacity + n;
    }
    return Reallocate(slots);
}

template <typename T, uint8_t Tag>
bool Array<T, Tag>::Copy(const Array& other) {
    if (&other == this) return true;
    if (other.count > capacity) {
        // Allocate first so that a failure leaves this array as it was.
        T* block = Allocate(other.count);
        if (!block) return false;
        RemoveAll(true);
        items = block;
        capacity = other.count;
    } else {
        RemoveAll(false);
    }
    if constexpr (std::is_trivially_copyable<T>::value) {
        if (other.count) std::memcpy(static_cast<void*>(items), other.items, size_t(other.count) * sizeof(T));
    } else {
        for (uint32_t i = 0; i < other.count; ++i) new (items + i) T(other.items[i]);
    }
    count = other.count;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
