// Feeds arbitrary bytes to the vertex buffer record reader, as a mesh or model
// file from a pack would, then exercises what a loaded buffer is used for: the
// skinning weights, the fixed-point round trip, the colour analysis and a save.
// Input: the record's bytes.
#include <cstdint>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(vertex_buffer_record) {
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
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::CreateEmpty(&buffer)) return 0;
    if (buffer->Load(file)) {
        buffer->OptimizeSkinningData();
        buffer->SetUseFixedPointValues(true);
        buffer->SetUseFixedPointValues(false);
        bool color = false, alpha = false;
        buffer->AnalyzeColorValues(color, alpha);
        buffer->FlipTexCoords(true, false);
        File out;
        if (out.OpenForSaveInMemory(true)) buffer->Save(out);
    }
    buffer->Release();
    return 0;
}
