// Feeds arbitrary bytes to the animation controller's record section, as a
// damaged or hostile object record would: the first byte is the record
// version, the rest the section. What was read is saved and read again at the
// current version; the same bytes must come out.
#include <cstdlib>
#include <cstring>

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(anim_controller_section) {
    if (size < 1) return 0;
    AnimController c;
    File in;
    if (!in.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return 0;
    if (!c.Load(in, data[0])) return 0;
    // Whatever was read, a pass over the layers must stay harmless.
    c.UpdateCursors(0.016f);
    File out;
    if (!out.OpenForSaveInMemory(true) || !c.Save(out)) std::abort();
    AnimController again;
    File back;
    if (!back.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetStream().GetSize(), true)) return 0;
    if (!again.Load(back, Object::kRecordVersion)) std::abort();
    File twice;
    if (!twice.OpenForSaveInMemory(true) || !again.Save(twice)) std::abort();
    if (twice.GetStream().GetSize() != out.GetStream().GetSize() ||
        std::memcmp(twice.GetStream().GetData(), out.GetStream().GetData(), out.GetStream().GetSize()) != 0)
        std::abort();
    return 0;
}
