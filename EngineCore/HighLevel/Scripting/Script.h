// Script: the resource (type 5) holding one piece of Lua code, the body of an AI
// model's function, handler or state callback.
//
// A script has two forms of its code: the compiled chunk (byte code) that the
// game runs, read from "<name>.lub" in every mode, and its source text, read from
// "<name>.lua" in editor mode only and written by Save. Byte code that a host
// registered in memory under the script's name (LinkedScriptByteCodeSource) takes
// the place of the ".lub" file. Only that linked byte code may be binary: a
// ".lub" file from a pack holds a text chunk (tvqluac writes source for packs),
// and a binary one is refused when it is read. The AI stack checks again when
// it runs the chunk.
//
// Paths, for a name D/B (D empty without "/"):
//   work path + D + "Resources/Scripts/" + B + ".lua" (source), ".lub" (byte code)
// It also offers the text analysis of ScriptTextAnalysis on its own source text.
// Main thread only, like every resource.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Scripting/ScriptTextAnalysis.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class LinkedScriptByteCodeSource;

class Script : public Resource, public ScriptTextAnalysis {
public:
    // Makes an empty script (one reference, no name, savable); false, with the
    // error "Not enougth memory to allocate script", when memory is short.
    static bool Create(Script** script);

    // Reads the source text (editor mode only) and the byte code; true even when
    // neither is found (the script then holds nothing to run).
    bool Load() override;
    // Empties the text and the byte code, then loads again.
    bool Reload() override;
    // Writes the source text to "<name>.lua" (the byte code is never saved);
    // clears the modified flag on success. False, with a warning, otherwise.
    bool Save() override;
    // Replaces the byte code with the linked byte code of the script's name or,
    // when there is none, with the bytes of the file at `path`; false (and empty
    // byte code) when neither is found. A file must hold a text chunk: a binary
    // one is refused with "Script '%s' holds byte code, which is refused".
    bool LoadByteCode(const String& path);

    const String& GetSourceText() const { return sSourceText; }
    // Replaces the source text and marks the script modified.
    void SetSourceText(const String& text);
    const Buffer& GetByteCode() const { return oByteCode; }
    // True when the byte code came from the host's linked table: the only
    // binary chunks that may run (LuaJIT does not verify byte code).
    bool IsByteCodeLinked() const { return bByteCodeLinked; }

    // The static forms (with a text) stay available beside the forms below,
    // which work on the source text.
    using ScriptTextAnalysis::FindFunctionMetatable;
    using ScriptTextAnalysis::FindFunctionName;
    using ScriptTextAnalysis::FindFunctionParameters;
    using ScriptTextAnalysis::FindIfBodyIsEmpty;
    using ScriptTextAnalysis::FindLocalVariables;
    String BuildStrippedText() const { return ScriptTextAnalysis::BuildStrippedText(sSourceText); }
    bool FindIfBodyIsEmpty(bool& empty) const { return FindIfBodyIsEmpty(sSourceText, empty); }
    bool FindFunctionMetatable(String& metatable) const {
        return FindFunctionMetatable(sSourceText, metatable);
    }
    bool FindFunctionName(String& name) const { return FindFunctionName(sSourceText, name); }
    bool FindFunctionParameters(StringList& parameters) const {
        return FindFunctionParameters(sSourceText, parameters);
    }
    bool FindLocalVariables(StringList& variables) const {
        return FindLocalVariables(sSourceText, variables);
    }
    // Edit the source text's function header; true when the text was changed.
    bool ReplaceFunctionMetatable(const String& metatable) {
        return ScriptTextAnalysis::ReplaceFunctionMetatable(sSourceText, metatable);
    }
    bool ReplaceFunctionName(const String& name) {
        return ScriptTextAnalysis::ReplaceFunctionName(sSourceText, name);
    }

    // The kernel's table of linked byte code (null: every script reads its file).
    static void SetLinkedByteCodeSource(const LinkedScriptByteCodeSource* source);

protected:
    Script();
    ~Script() override;

private:
    String sSourceText;
    Buffer oByteCode;
    bool bByteCodeLinked = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
