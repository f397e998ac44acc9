// CacheFileEntry: the element of a game's cache table: a CacheEntry under its
// own type, so that the tables say what they hold. It adds nothing.
#pragma once

#include "ClientCore/Cache/CacheEntry.h"

namespace Tarvex {
namespace ClientCore {

class CacheFileEntry : public CacheEntry {
public:
    CacheFileEntry() = default;
    ~CacheFileEntry() = default;
};

}  // namespace ClientCore
}  // namespace Tarvex
