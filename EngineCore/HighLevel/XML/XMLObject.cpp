#include "EngineCore/HighLevel/XML/XMLObject.h"

#include <atomic>
#include <cstring>

#include "EngineCore/HighLevel/XML/XMLOutput.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The line (from 1) of `at` in `text`.
uint32_t LineOf(const char* text, const char* at) {
    uint32_t line = 1;
    for (const char* p = text; p < at && *p; ++p)
        if (*p == '\n') ++line;
    return line;
}

// Serials drawn so far, process-wide (documents live on several threads).
std::atomic<uint32_t> gLastSerial{0};

}  // namespace

uint32_t XMLObject::GetSerial() const {
    while (iSerial == 0) iSerial = gLastSerial.fetch_add(1, std::memory_order_relaxed) + 1;  // skips 0 on wrap
    return iSerial;
}

bool XMLObject::CreateFromString(const char* text) {
    if (!text || !*text) return false;
    Empty();
    const size_t length = std::strlen(text);
    oDocument.SetProgressTotal(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length));
    const bool hadError = oDocument.parseInfo.hasError;
    if (oDocument.Parse(text, nullptr)) return true;
    const ParseInfo& info = oDocument.parseInfo;
    if (!hadError && info.hasError && info.errorAt >= text && info.errorAt <= text + length) {
        Log::WarningF(Log::kLoadSave, "XML parse error %u at line %u: %s", info.errorNumber,
                      LineOf(text, info.errorAt), info.errorText.GetBuffer());
    } else {
        Log::Warning(Log::kLoadSave, "XML document could not be parsed");
    }
    Empty();
    return false;
}

bool XMLObject::CopyText(const char* bytes, uint32_t size, XMLOutput& text) {
    text.Append(bytes, size);
    text.Append('\0');
    if (!text.HasFailed()) return true;
    Log::Error(Log::kLoadSave, "XML: not enough memory to copy the document's text");
    return false;
}

bool XMLObject::CreateFromBytes(const char* bytes, uint32_t size) {
    XMLOutput copy;
    if (!CopyText(bytes, size, copy) || !CreateFromString(copy.GetData())) {
        Empty();  // also when the text was empty: the build failed
        return false;
    }
    return true;
}

bool XMLObject::CreateFromFile(const char* path) {
    if (!path) return false;
    Empty();
    // Found wherever the engine finds files: preloaded files, packs, the
    // download cache, the disk.
    File file;
    if (!file.OpenForLoad(path, false, " ", true, nullptr, false)) return false;
    Buffer& bytes = file.GetStream();
    if (bytes.GetSize() == 0) return false;
    oDocument.SetProgressTotal(bytes.GetSize());
    // The text is parsed where the file was read to, ended by a zero byte
    // past it: a copy would be one more pass over every byte and a second
    // block as large as the file. Only when that byte cannot be had is the
    // text copied.
    if (bytes.TerminateText()) {
        if (CreateFromString(reinterpret_cast<const char*>(bytes.GetData()))) return true;
        Empty();
        return false;
    }
    // The file's bytes are released before the tree is built.
    XMLOutput text;
    const bool copied = CopyText(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize(), text);
    file.Close();
    if (copied && CreateFromString(text.GetData())) return true;
    Empty();
    return false;
}

float XMLObject::FinishReceive(float cacheStatus, const char* path, void (*beforeRefill)(XMLObject&)) {
    if (cacheStatus != 1.0f) {
        fFinishedReceive = 0.0f;
        return cacheStatus;
    }
    // Parsed once: a document polled every frame is not read again each time.
    if (fFinishedReceive != 0.0f) return fFinishedReceive;
    if (beforeRefill) beforeRefill(*this);
    fFinishedReceive = 1.0f;
    if (!CreateFromFile(path)) {
        const ParseInfo& info = oDocument.GetParseInfo();
        Log::WarningF(Log::kLoading, "Parse XML failed : %s",
                      info.hasError ? info.errorText.GetBuffer() : "unknown error");
        fFinishedReceive = -3.0f;
    }
    return fFinishedReceive;
}

bool XMLObject::Load(File& file) {
    const Buffer& bytes = file.GetStream();
    if (bytes.GetSize() == 0) {
        Empty();
        return true;
    }
    return CreateFromBytes(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

bool XMLObject::Write(XMLOutput& output) const {
    if (oDocument.parseInfo.hasError) return false;
    DisplayOptions options = optDefault;
    options.depth = 0;
    if (oDocument.WriteXML(output, &options)) return true;
    Log::Error(Log::kLoadSave, "XML: not enough memory to write the document");
    return false;
}

bool XMLObject::DumpToString(String& target) const {
    XMLOutput output;
    if (!Write(output)) return false;
    return output.MoveTo(target);
}

bool XMLObject::DumpToBuffer(Buffer& target) const {
    XMLOutput output;
    if (!Write(output)) return false;
    return target.AddData(output.GetSize(), output.GetData());
}

bool XMLObject::Save(File& file) const {
    XMLOutput output;
    if (!Write(output)) return false;
    const uint32_t before = file.GetPosition();
    file.WriteBuffer(output.GetData(), 1, output.GetSize());
    return file.GetPosition() - before == output.GetSize();
}

bool XMLObject::DumpToFile(const char* path) const {
    if (!path) return false;
    // The text is made before the file is opened, so a refused or failed dump
    // writes nothing; the save stream then replaces the file whole or not at all.
    XMLOutput output;
    if (!Write(output)) return false;
    File file;
    file.OpenForSave(path, false, output.GetSize());
    file.WriteBuffer(output.GetData(), 1, output.GetSize());
    return file.Close();  // logs a failed write
}

}  // namespace EngineCore
}  // namespace Tarvex
