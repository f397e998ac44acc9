// Feeds arbitrary bytes to the font reader (header and body), then measures and
// breaks a text with what was loaded and saves it back. Input: the file's bytes.
#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(font_file) {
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
    GFXFont* font = nullptr;
    if (!GFXFont::Create(&font)) return 0;
    uint8_t version = 0;
    if (font->ReadHeader(file, version, GFXFont::kVersion) && font->LoadBody(file, version)) {
        // The input's own bytes as a text (up to 256 of them).
        char text[257];
        const size_t n = size < 256 ? size : 256;
        std::memcpy(text, data, n);
        text[n] = 0;
        font->ComputeTextWidth(text, false, 0.05f, 0, uint32_t(std::strlen(text)));
        bool truncated = false;
        font->ComputeTextBreaks(text, (data[0] & 1) != 0, 0.05f, 0.1f, 0.05f, 1.5f, truncated);
        File out;
        if (out.OpenForSaveInMemory(true)) font->SaveBody(out);
    }
    font->Release();
    return 0;
}
