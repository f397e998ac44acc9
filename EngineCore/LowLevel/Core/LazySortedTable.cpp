// The table kinds that LazySortedTable.h declares compiled here, once.
#include "EngineCore/LowLevel/Core/LazySortedTable.h"

namespace Tarvex {
namespace EngineCore {

template class LazySortedTable<uint64_t, String, NumericKeyOrder<uint64_t>, kMemTagDefault>;
template const String* LazySortedTable64<String>::GetValue<uint64_t>(const uint64_t&) const;
template void LazySortedTable64<String>::Remove<uint64_t>(const uint64_t&);
template bool LazySortedTable64<String>::FindSorted<uint64_t>(const uint64_t&, uint32_t&) const;
template bool LazySortedTable64<String>::FindSlot<uint64_t>(const uint64_t&, uint32_t, uint32_t&) const;

}  // namespace EngineCore
}  // namespace Tarvex
