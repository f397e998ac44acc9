/*
 * Defines the shared default records, both pointing at the one entity table.
 */
#include "EngineCore/HighLevel/XML/XMLSettings.h"

namespace Tarvex {
namespace EngineCore {

XMLEntityTable entityDefault(aEntityTable);
ParseInfo piDefault;
DisplayOptions optDefault;

}  // namespace EngineCore
}  // namespace Tarvex
