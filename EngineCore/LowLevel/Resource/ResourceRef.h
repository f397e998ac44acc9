// ResourceRef: a resource named by its type and name, without holding it.
//
// Reference searches (what a scene, a material or an AI model uses) fill lists of
// them; AddIfNotPresent keeps such a list free of repeats. The type is one byte,
// kept in a 32-bit word whose other bytes stay zero.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

struct ResourceRef {
    ResourceRef() = default;
    ResourceRef(Resource::Type type, const String& name) : iType(uint8_t(type)), sName(name) {}

    Resource::Type GetType() const { return Resource::Type(iType); }
    const String& GetName() const { return sName; }

    // Same type and same name bytes.
    bool operator==(const ResourceRef& other) const {
        return iType == other.iType && sName == other.sName;
    }
    bool operator!=(const ResourceRef& other) const { return !(*this == other); }

    // Appends a copy of `ref` unless an equal one is listed; true when it appended.
    static bool AddIfNotPresent(Array<ResourceRef, kMemTagDefault>& list, const ResourceRef& ref) {
        for (const ResourceRef& r : list)
            if (r == ref) return false;
        return list.Add(ref) != Array<ResourceRef, kMemTagDefault>::kInvalidIndex;
    }

    uint32_t iType = 0;  // only the low byte is used
    String sName;
};

// A word and a String: a list may move it as raw bytes.
template <>
struct IsRelocatable<ResourceRef> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
