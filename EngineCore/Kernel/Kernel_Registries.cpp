// Kernel: the pack-name stack, the work path, the linked script byte code table
// and the last AI error.
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

void Kernel::PushPackName(const String& name) {
    // Once a push is lost, the nested ones are counted with it, so that the
    // unstored pushes stay on top and their pops take no stored name.
    bool stored = iUnstoredPackPushes == 0 && aPackNames.Add(name) != Array<String, kMemTagDefault>::kInvalidIndex;
    if (stored && aPackNames[aPackNames.GetCount() - 1].GetLength() != name.GetLength()) {
        aPackNames.RemoveAt(aPackNames.GetCount() - 1);  // the copy of the name failed
        stored = false;
    }
    if (!stored) {
        ++iUnstoredPackPushes;
        Log::ErrorF(Log::kDebug, "Push pack failed : %s", name.GetBuffer());
        return;
    }
    if (!name.IsEmpty()) Log::MessageF(Log::kDebug, "Push pack : %s", name.GetBuffer());
}

void Kernel::PopPackName() {
    if (iUnstoredPackPushes != 0) {
        --iUnstoredPackPushes;
        return;
    }
    const uint32_t count = aPackNames.GetCount();
    if (count == 0) return;
    const String& top = aPackNames[count - 1];
    if (!top.IsEmpty()) Log::MessageF(Log::kDebug, "Pop pack : %s", top.GetBuffer());
    aPackNames.RemoveAt(count - 1);
}

const String& Kernel::GetPackName() const {
    const uint32_t count = aPackNames.GetCount();
    return count ? aPackNames[count - 1] : sEmptyPackName;
}

void Kernel::SetWorkPath(const String& path) {
    sWorkPath = path;
}

bool Kernel::RegisterLinkedScriptByteCode(const char* name, uint32_t size, const uint8_t* byteCode) {
    const String key(name);
    return oLinkedByteCode.Add(key, ScriptByteCodeRef{size, byteCode});
}

void Kernel::UnregisterLinkedScriptByteCode(const char* name) {
    uint32_t index;
    if (oLinkedByteCode.SearchIndex(name, index)) oLinkedByteCode.RemoveAt(index);
}

bool Kernel::FindLinkedScriptByteCode(const String& name, const uint8_t*& byteCode, uint32_t& size) const {
    uint32_t index;
    if (!oLinkedByteCode.SearchIndex(name, index)) return false;
    const ScriptByteCodeRef& entry = oLinkedByteCode.GetValueAt(index);
    if (!entry.pByteCode) return false;
    byteCode = entry.pByteCode;
    size = entry.iSize;
    return true;
}

namespace {

void Hold(Resource*& slot, Resource* resource) {
    if (resource == slot) return;
    if (resource) resource->AddRef();
    Resource* previous = slot;
    slot = resource;
    if (previous) previous->Release();
}

}  // namespace

void Kernel::SetLastAIErrorScript(Resource* script) { Hold(pLastAIErrorScript, script); }

void Kernel::SetLastAIErrorModel(Resource* model) { Hold(pLastAIErrorModel, model); }

}  // namespace EngineCore
}  // namespace Tarvex
