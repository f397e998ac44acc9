// Feeds arbitrary bytes to the index buffer record reader, as a mesh file from a
// pack would, then exercises what a loaded buffer is used for: a partial lock and
// unlock (range recomputation), the narrowing to 16 bits and a save.
// Input: the record's bytes.
#include <cstdint>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(index_buffer_record) {
    if (size > (1u << 20)) return 0;
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    File file;
    if (!file.OpenForLoadFromMemory(data, uint32_t(size), true)) return 0;
    GFXIndexBuffer* buffer = nullptr;
    if (!GFXIndexBuffer::CreateEmpty(&buffer)) return 0;
    if (buffer->Load(file)) {
        const uint32_t count = buffer->GetIndexCount();
        if (buffer->Lock(GFXIndexBuffer::kLockReadWrite, count / 2, count - count / 2,
                         GFXIndexBuffer::kLockOptionNone))
            buffer->Unlock(true);
        buffer->Optimize();
        File out;
        if (out.OpenForSaveInMemory(true)) buffer->Save(out);
    }
    buffer->Release();
    return 0;
}
