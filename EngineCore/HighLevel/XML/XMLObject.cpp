#include "EngineCore/HighLevel/XML/XMLObject.h"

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

}  // namespace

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

bool XMLObject::CreateFromBytes(const char* bytes, uint32_t size) {
    XMLOutput copy;
    copy.Append(bytes, size);
    copy.Append('\0');
    if (copy.HasFailed()) {
        Log::Error(Log::kLoadSave, "XML: not enough memory to copy the document's text");
        Empty();
        return false;
    }
    if (!CreateFromString(copy.GetData())) {
        Empty();  // also when the text was empty: the build failed
        return false;
    }
    return true;
}

bool XMLObject::CreateFromFile(const char* path) {
    if (!path) return false;
    Empty();
    Buffer bytes;
    if (!bytes.LoadFromFile(path, 0, 0)) return false;
    if (bytes.GetSize() == 0) return false;
    oDocument.SetProgressTotal(bytes.GetSize());
    return CreateFromBytes(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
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
    return output.CopyTo(target);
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
    Buffer bytes;
    if (!DumpToBuffer(bytes)) return false;
    if (bytes.DumpToFile(path)) return true;
    Log::ErrorF(Log::kLoadSave, "XML: cannot write the file '%s'", path);
    return false;
}

}  // namespace EngineCore
}  // namespace Tarvex
