// Feeds arbitrary bytes to the edition data loader, as a damaged or hostile
// ".edf" file would be, then saves what was loaded and loads that again: the
// second load must give the same entries.
#include <cstdlib>

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "FuzzTarget.h"

using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::EditionData;

TVX_FUZZ_TARGET(edition_data) {
    EditionData store;
    if (!store.LoadFromMemory(data, uint32_t(size))) return 0;
    Buffer saved;
    if (!store.SaveToBuffer(saved)) return 0;
    EditionData again;
    if (!again.LoadFromMemory(saved.GetData(), saved.GetSize())) std::abort();
    if (again.GetEntryCount() != store.GetEntryCount()) std::abort();
    for (uint32_t i = 0; i < store.GetEntryCount(); ++i) {
        if (!(again.GetEntryNameAt(i) == store.GetEntryNameAt(i))) std::abort();
        if (again.GetEntry(store.GetEntryNameAt(i))->GetType() != store.GetEntry(store.GetEntryNameAt(i))->GetType())
            std::abort();
    }
    return 0;
}
