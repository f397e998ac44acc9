// AIModel: the resource (type 8) describing one kind of scripted behaviour: its
// variables with their initial values, its functions, its states (each with an
// enter, a loop and a leave callback) and its handlers, and the state a new
// instance enters first. The Lua code of each function, handler and state
// callback is a separate Script resource, its body script, named after the model:
//     "<model>_Function_<f>", "<model>_Handler_<h>",
//     "<model>_State_<s>_onEnter" (_onLoop, _onLeave)
// The model holds one counted reference on each body script it knows.
//
// The four tables keep their keys in the engine's string-key order (length, then
// bytes); operations that take an index mean a position in that order. Readers
// (AI instances, the AI stack, the script packages) read the tables, the Lua name
// and namespaces and the flags directly.
//
// Files: "Resources/AIModels/<name>.aim" (AIModel_File.cpp: Load, Reload, Save and
// the list readers and writers, format versions 1 to 9).
//
// Promises: names that become Lua identifiers (of functions, handlers, states
// and variables) are checked: a file's invalid names are skipped with a warning
// and the add operations refuse them; counts read from files are bounded by the
// bytes left; Save reports every write failure and keeps the modified flag then.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIFunction.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIState.h"
#include "EngineCore/HighLevel/AI/AIVariableTemplate.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class File;
class MemoryArena;
class XMLObject;

class AIModel : public Resource {
public:
    enum ModelFlag : uint32_t { kFlagAutoDisableWhenObjectInvisible = 0x1 };
    // The format Save writes and the highest Load accepts.
    static constexpr uint8_t kFileVersion = 9;

    using Variables = StringHashTable<AIVariableTemplate, kMemTagAI>;
    using Functions = StringHashTable<AIFunction, kMemTagAI>;
    using States = StringHashTable<AIState, kMemTagAI>;
    using Handlers = StringHashTable<AIHandler, kMemTagAI>;
    using Namespaces = Array<String, kMemTagAI>;
    using RefList = Array<ResourceRef, kMemTagDefault>;

    // Makes an empty model (one reference, no name, savable); false, with the
    // error "Not enougth memory to allocate AIModel", when memory is short.
    static bool Create(AIModel** model);

    // ---- Adding bodies: each creates its body scripts with the template text,
    // saves them and marks the model modified. False, with nothing changed, for
    // an empty name, a name that is not a Lua identifier, a name already present
    // or scripts that cannot be created.
    bool AddState(const String& name, const String& author, const String& onEnterBody,
                  const String& onLoopBody, const String& onLeaveBody);
    bool AddHandler(const String& name, const String& parameters, bool custom,
                    const String& author, const String& body);
    bool AddFunction(const String& name, const String& author, const String& body);

    // ---- Removing: each marks the model modified, whether or not it found anything ----
    void RemoveState(const String& name);
    void RemoveFunction(const String& name);
    void RemoveHandler(const String& name);
    void RemoveVariable(const String& name);
    void RemoveStateAt(uint32_t index);
    void RemoveFunctionAt(uint32_t index);
    void RemoveHandlerAt(uint32_t index);
    void RemoveAllStates();
    void RemoveAllFunctions();
    void RemoveAllHandlers();
    void RemoveAllVariables();

    // ---- Variables by index (below the count); each marks the model modified ----
    // Adds a variable holding the number 0; false when the name is present or
    // not a Lua identifier.
    bool AddVariable(const String& name);
    void SetVariableType(uint32_t index, uint8_t type);
    void SetVariableNumberInitValue(uint32_t index, float value);
    void SetVariableStringInitValue(uint32_t index, const String& value);
    void SetVariableBooleanInitValue(uint32_t index, bool value);
    void SetVariableTableInitValue(uint32_t index, const AIVariable::Table& elements);
    void SetVariableHashTableInitValue(uint32_t index, const AIVariable::HashTable& entries);
    void SetVariableXMLObjectInitValue(uint32_t index, const XMLObject& document);
    void SetVariableDescription(uint32_t index, const String& description);
    void SetVariableDesignerViewType(uint32_t index, uint8_t type);
    void SetVariableDesignerViewParams(uint32_t index, const String& params);
    void SetVariableExposedToDesigners(uint32_t index, bool exposed);

    // The state at that position becomes the initial state (not a modification).
    void SetStateAsInitial(uint32_t index);
    void SetAutoDisableWhenObjectInvisible(bool on);

    // Sets the name, then the Lua name and namespaces; renames no body script.
    void SetName(const String& name) override;
    // Lua name: the part after the last "/"; namespaces: the part before it (at
    // most one element), none without "/".
    void ComputeLuaNameAndNamespaces();
    // False for the names of the engine's own events (case counts).
    static bool IsValidCustomHandlerName(const String& name);
    // Recomputes the empty flags of every state and handler from their scripts.
    void Optimize();

    // ---- Bodies and references (AIModel_Bodies.cpp) ----
    // Appends the body scripts (type 5 references, each name once in the list);
    // true when this call appended one. Other type filters than 5 and kTypeAll
    // append nothing.
    bool SearchReferencedResources(Type type, RefList& list, bool onlyModified,
                                   bool option) const override;
    // The model's own flag, or any body script modified.
    bool HasBeenModified() const override;
    // Copies the model file and its body scripts under the new name and attaches
    // the copies to the new model.
    bool Duplicate(const String& newName) const override;

    // ---- File (AIModel_File.cpp) ----
    bool Load() override;
    // Reads the header and the body from an open stream (the rest of Load).
    bool LoadFromStream(File& file);
    bool Reload() override;
    bool Save() override;

    // ---- Reading ----
    uint32_t GetModelFlags() const { return iModelFlags; }
    const String& GetLuaName() const { return sLuaName; }
    const Namespaces& GetLuaNamespaces() const { return aLuaNamespaces; }
    // Changes whenever the Lua name or namespaces are computed again (never 0),
    // so that callers may keep what they derived from them.
    uint32_t GetLuaNameSerial() const { return iLuaNameSerial; }
    const String& GetInitialStateName() const { return sInitialStateName; }
    // Writable access counts as a change of the variables (see below).
    Variables& GetVariables() {
        NoteVariablesChanged();
        return oVariables;
    }
    const Variables& GetVariables() const { return oVariables; }
    // Changes whenever a variable is added or removed (and on every writable
    // access to the table): while it stays, each position names the variable
    // it named when the serial was read. Taken from one process-wide count,
    // so that no two tables ever hold the same serial (a model made where a
    // freed one lay has a serial of its own). Never 0.
    uint32_t GetVariablesSerial() const { return iVariablesSerial; }
    void NoteVariablesChanged() { iVariablesSerial = NextVariablesSerial(); }
    Functions& GetFunctions() { return oFunctions; }
    const Functions& GetFunctions() const { return oFunctions; }
    States& GetStates() { return oStates; }
    const States& GetStates() const { return oStates; }
    // Writable access counts as an edit of the handler table (see below).
    Handlers& GetHandlers() {
        NoteHandlersChanged();
        return oHandlers;
    }
    const Handlers& GetHandlers() const { return oHandlers; }
    // Bumped by every change of the handler table (and every writable access to
    // it): a lookup cached with an older count must be made again. Never 0.
    uint32_t GetHandlersChangeCount() const { return iHandlersChangeCount; }
    void NoteHandlersChanged() {
        if (++iHandlersChangeCount == 0) iHandlersChangeCount = 1;
    }

    // The table name of the model's functions in Lua text: each namespace and
    // ".", then the Lua name ("Enemies.Boss" for the model Enemies/Boss).
    String GetLuaFullName() const;

    enum BodyKind : uint8_t { kBodyState, kBodyHandler, kBodyFunction };
    // The text AddState/AddHandler/AddFunction give a new body script: a comment
    // block, then "function <table>.<name><header>" and the body. `header` is
    // what follows the name on that line (for example "_onEnter ( )").
    static String BuildBodyScriptText(BodyKind kind, const String& table, const String& name,
                                      const String& author, const String& header,
                                      const String& body);
    // "<model><infix><name><suffix>", the name of a body script; empty when
    // memory runs out while it is built.
    static String BodyScriptName(const String& model, const char* infix, const String& name,
                                 const char* suffix = "");

protected:
    AIModel();
    ~AIModel() override;

private:
    void MarkModified() { AddFlags(kFlagModified); }
    // Creates `count` persistent scripts; on failure releases those made.
    bool CreateBodyScripts(const String* names, Script** scripts, uint32_t count);
    static void SaveAndReleaseBodyScripts(Script** scripts, uint32_t count);

    // File readers and writers (AIModel_File.cpp); each reader answers false for
    // corrupt bytes.
    bool LoadVariables(File& file, uint8_t version);
    // A variable read from a file may be kept (known kind, Lua name); logged when not.
    bool IsLoadableVariable(const String& name, uint32_t kind) const;
    bool LoadFunctions(File& file, uint8_t version);
    bool LoadStates(File& file, uint8_t version);
    bool LoadHandlers(File& file, uint8_t version);
    bool LoadBaseVariables(File& file, uint8_t version);
    bool LoadOldFunctions(File& file, uint8_t version, bool base);
    bool LoadBaseStates(File& file, uint8_t version);
    bool LoadMetaVariables(File& file, uint8_t version);
    bool LoadMetaHandlers(File& file, uint8_t version);
    bool LoadOldVariables(File& file, uint8_t version);
    bool LoadInitialStateName(File& file);
    void SaveVariables(File& file) const;
    void SaveFunctions(File& file) const;
    void SaveStates(File& file) const;
    void SaveHandlers(File& file) const;
    // The body script of a version 1 to 4 name: the old script itself in the
    // player, a copy under the current name in the editor. Null when missing.
    Script* GetOldBodyScript(const String& oldName, const String& newName) const;

    uint32_t iModelFlags = 0;
    String sLuaName;
    Namespaces aLuaNamespaces;
    Variables oVariables;
    Functions oFunctions;
    States oStates;
    Handlers oHandlers;
    uint32_t iHandlersChangeCount = 1;
    // The next of the process-wide count behind GetVariablesSerial (any thread).
    static uint32_t NextVariablesSerial();
    uint32_t iVariablesSerial = NextVariablesSerial();
    uint32_t iLuaNameSerial = 1;
    String sInitialStateName;
    // The loaded names' blocks: one run of chunks per load (MemoryArena::
    // ForNextLoad), given back at once when the model goes (a name still held
    // elsewhere keeps them until it goes).
    MemoryArena* pNameArena = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
