/*
 * Fills a script resource with its source text and its runnable chunk, and writes the source text
 * back. Load resolves one path, reads the text from it in editor mode, then hands a sibling path
 * to LoadByteCode, which prefers the registered in-memory source over that file. Reload empties
 * both forms before taking the same route, while Save touches the text alone.
 */
#include "EngineCore/HighLevel/Scripting/Script.h"

#include "EngineCore/LowLevel/Core/LinkedScriptByteCodeSource.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/FileServices.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Shared by every script and not owned here, so the source must outlive every load made while it
// is set. Changing it affects later loads only, since the bytes are copied.
const LinkedScriptByteCodeSource* gLinkedByteCode = nullptr;

}  // namespace

bool Script::Create(Script** script) {
    *script = new Script();
    if (!*script) {
        Log::Error(Log::kNone, "Not enougth memory to allocate script");
        return false;
    }
    return true;
}

Script::Script() : Resource(kTypeScript) { AddFlags(kFlagSaveable); }

Script::~Script() = default;

void Script::SetLinkedByteCodeSource(const LinkedScriptByteCodeSource* source) {
    gLinkedByteCode = source;
}

void Script::SetSourceText(const String& text) {
    sSourceText = text;
    AddFlags(kFlagModified);
}

bool Script::Load() {
    String path;
    if (!GetLoadPath(path, nullptr)) return true;  // logged; nothing to read
    if (!FileServices::IsPlayerMode()) {  // source text: editor mode only
        File file;
        if (file.OpenForLoad(path.GetBuffer(), false, "", false)) {
            const Buffer& bytes = file.GetStream();
            sSourceText.Empty();
            if (bytes.GetSize())
                sSourceText.AddData(bytes.GetSize(), reinterpret_cast<const char*>(bytes.GetData()));
            file.Close();
        }
    }
    // The byte code lies beside the source: the same path ending in "lub".
    String byteCodePath = path.Left(path.GetCharCount() - 1);
    // Swaps just the last character, so the path must end in the "a" of "lua": "walk.lua" is cut
    // to "walk.lu" and becomes "walk.lub".
    byteCodePath += 'b';
    // The result is dropped on purpose: a script without byte code still counts as loaded.
    LoadByteCode(byteCodePath);
    return true;
}

bool Script::LoadByteCode(const String& path) {
    // Cleared first, so a failed call never leaves the previous chunk or its linked mark behind.
    oByteCode.Empty();
    bByteCodeLinked = false;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (gLinkedByteCode && gLinkedByteCode->FindLinkedScriptByteCode(GetName(), bytes, size) && bytes) {
        if (!oByteCode.AddData(size, bytes)) {
            Log::WarningF(Log::kLoadSave, "Not enough memory for the byte code of script '%s'",
                          GetName().GetBuffer());
            return false;
        }
        bByteCodeLinked = true;
        return true;
    }
    File file;
    if (!file.OpenForLoad(path.GetBuffer(), true)) return false;
    oByteCode = file.GetStream();
    // A copy that ran short shows as a size mismatch.
    const bool complete = oByteCode.GetSize() == file.GetStream().GetSize();
    file.Close();
    if (!complete) oByteCode.Empty();  // logged by the buffer
    // The size test guards the read of byte 0; an empty file therefore succeeds with empty byte
    // code.
    if (complete && oByteCode.GetSize() != 0 && oByteCode.GetData()[0] == 0x1B) {
        // A binary chunk (Lua's signature starts with ESC): LuaJIT runs byte
        // code unverified, so only the host's linked byte code may be binary.
        Log::WarningF(Log::kLoadSave, "Script '%s' holds byte code, which is refused", GetName().GetBuffer());
        oByteCode.Empty();
        return false;
    }
    return complete;
}

bool Script::Reload() {
    sSourceText.Empty();
    oByteCode.Empty();
    bByteCodeLinked = false;
    return Load();
}

bool Script::Save() {
    File file;
    bool saved = OpenForSave(file, false);
    if (saved) {
        file << sSourceText;  // text mode: the bytes alone
        saved = !file.HasError() && FinishSave(file);
    }
    if (!saved) {
        Log::WarningF(Log::kLoadSave, "Could not save script '%s'", GetName().GetBuffer());
        return false;
    }
    // Reached only after a complete save, so a failed one leaves the flag as it was.
    RemoveFlags(kFlagModified);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
