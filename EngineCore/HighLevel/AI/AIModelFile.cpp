// The AI model file, "Resources/AIModels/<name>.aim": the resource header, then
//   versions 5 to 9: flags (u32), variables, functions, states, the initial state
//                    name, handlers;
//   versions 1 to 4: flags (u32, version 4 only), base variables, base functions,
//                    base states, the initial state name, meta variables, meta
//                    functions, meta handlers.
// A list is a u32 item count and one section per item; a reader resumes after
// each item's section whatever it read. Save writes version 9.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Every item is a section: at least its 32-bit size word.
constexpr uint32_t kMinItemBytes = 4;

// The order must follow the AIState::Callback values, because the loaders turn an index into both
// a suffix and a callback with Callback(c). For the model "Boss" and the state "Idle", index 1
// gives "Boss_State_Idle_onLoop".
const char* const kStateSuffixes[AIState::kCallbackCount] = {"_onEnter", "_onLoop", "_onLeave"};

// Editor-only behaviour: the kernel runs in mode 0 (or no kernel is there).
bool IsEditorMode() { return !FileServices::IsPlayerMode(); }

// Reads a list's item count; false when the bytes left cannot hold that many items.
bool ReadCount(File& file, uint32_t& count) {
    // Dividing the bytes left, instead of multiplying the count by 4, keeps a huge count from
    // wrapping round 32 bits. With 40 bytes left a count of 10 passes and 11 is refused before the
    // caller's loop starts.
    count = 0;
    file >> count;
    return !file.HasError() && count <= file.GetSectionBytesLeft() / kMinItemBytes;
}

// Steps over the strings that only version 1 records hold: one per function or handler, four per
// state. A failed read is not reported here; the callers find it with HasError after the section.
void SkipStrings(File& file, uint32_t n) {
    String ignored;
    for (uint32_t i = 0; i < n; ++i) file >> ignored;
}

// A name that ends up in Lua text: anything else is skipped with a warning.
bool CheckItemName(const String& name, const char* what, const String& model) {
    // False means "drop this item", not "corrupt file". The list readers call this after
    // EndReadSection, so the stream already stands at the next item and they can simply go on.
    if (ScriptTextAnalysis::IsValidLuaIdentifier(name)) return true;
    Log::WarningF(Log::kLoadSave, "AI model '%s': skipping the %s '%s', not a Lua identifier",
                  model.GetBuffer(), what, name.GetBuffer());
    return false;
}

// The initial value of a variable item of versions 5 to 9, by kind.
bool ReadInitialValue(File& file, uint8_t version, AIVariable& value) {
    // The caller must have called SetType first, since the switch goes by the type the value
    // already has. False comes only from a table whose elements cannot be loaded; a stream error
    // still gives true and is left to the caller's HasError test.
    switch (value.GetType()) {
        case AIVariable::kTypeNumber: {
            float f = 0;
            file >> f;
            value.SetNumberValue(f);
            break;
        }
        case AIVariable::kTypeString:
            file >> value.GetStringValue();
            break;
        case AIVariable::kTypeBoolean: {
            uint8_t b = 0;
            file >> b;
            value.SetBooleanValue(b != 0);
            break;
        }
        case AIVariable::kTypeTable:
            // A version 5 table carries no elements, so nothing is read and the table stays as
            // SetType made it.
            if (version >= 6) return value.LoadTableElements(file);
            break;
        case AIVariable::kTypeHashTable: {
            // The word has to be taken from the stream although it is dropped: from version 7 on
            // the designer fields follow it in the same section and would otherwise be read 4
            // bytes too early.
            uint32_t ignored;  // entries are never stored
            file >> ignored;
            break;
        }
        case AIVariable::kTypeXML:
            // Versions 5 to 7 store no text for this kind, so the document stays as SetType made
            // it.
            if (version >= 8) {
                String text;
                file >> text;
                // An empty text keeps the fresh document's single element "xml".
                if (!text.IsEmpty() && value.GetXMLValue())
                    value.GetXMLValue()->CreateFromString(text.GetBuffer());
            }
            break;
        default:
            break;  // nil, object and unknown kinds store nothing
    }
    return true;
}

// Must mirror ReadInitialValue for version 9 field by field. A value written here without a
// matching read, or the reverse, shifts the designer fields that SaveVariables puts after it.
void WriteInitialValue(File& file, const AIVariable& value) {
    switch (value.GetType()) {
        case AIVariable::kTypeNumber:
            file << value.GetNumberValue();
            break;
        case AIVariable::kTypeString:
            file << value.GetStringValue();
            break;
        case AIVariable::kTypeBoolean:
            file << uint8_t(value.GetBooleanValue() ? 1 : 0);
            break;
        case AIVariable::kTypeTable:
            value.SaveTableElements(file);
            break;
        case AIVariable::kTypeHashTable:
            // Fills the one word the reader takes and drops for this kind, so the entries do not
            // survive a save and a load.
            file << uint32_t(0);
            break;
        case AIVariable::kTypeXML: {
            String text;
            // Text left by a failed dump is thrown away. The empty text then written, as for a
            // value without a document, makes the reader keep its fresh document.
            if (value.GetXMLValue() && !value.GetXMLValue()->DumpToString(text)) text.Empty();
            file << text;
            break;
        }
        default:
            break;
    }
}

}  // namespace

// ---------------------------------------------------------------- whole file

bool AIModel::Load() {
    File file;
    return OpenForLoad(file, true, nullptr) && LoadFromStream(file);
}

// Expects a stream standing at the header. The lists have no index, so each reader must start
// exactly where the one before it stopped; the && chains end at the first corrupt list because the
// position after it is unknown. Items read before that point stay in the tables when the result is
// false.
bool AIModel::LoadFromStream(File& file) {
    uint8_t version = 0;
    if (!ReadHeader(file, version, kFileVersion)) return false;
    // Versions 1 to 3 have no flags word: iModelFlags keeps the value it had, which is 0 in a new
    // model.
    if (version >= 4) file >> iModelFlags;
    bool ok;
    if (version >= 5) {
        ok = LoadVariables(file, version) && LoadFunctions(file, version) &&
             LoadStates(file, version) && LoadHandlers(file, version);
    } else {
        // Base variables come before meta variables and AddLoadedVariable keeps the first of a
        // name, so a base variable wins over a meta variable with the same name.
        ok = LoadBaseVariables(file, version) && LoadOldFunctions(file, version, true) &&
             LoadBaseStates(file, version) && LoadMetaVariables(file, version) &&
             LoadOldFunctions(file, version, false) && LoadMetaHandlers(file, version);
    }
    ok = ok && !file.HasError();
    // Closed before the conversion below, where Save opens the model's file again for writing.
    file.Close();
    if (!ok) {
        Log::WarningF(Log::kLoadSave, "Trying to load corrupted AI model file '%s'", GetName().GetBuffer());
        return false;
    }
    // The RemoveAll calls made by Reload and by the list readers mark the model modified; after a
    // successful load it matches its file again.
    RemoveFlags(kFlagModified);
    // GetOldBodyScript has by now copied the scripts to their current names in the editor, and
    // only the version 5 to 9 readers look for those names. If Save fails, the flag set here stays
    // and the model still counts as unsaved, but the load itself succeeds.
    if (version <= 4 && IsEditorMode()) {
        // Old layouts are rewritten at once in the editor.
        AddFlags(kFlagModified);
        Save();
    }
    return true;
}

// The tables must be emptied first. LoadVariables and the version 1 to 4 readers only add, and
// AddLoadedVariable would keep an old variable instead of the one in the file. When Load fails,
// the former contents are gone and the modified flag set by the removals remains.
bool AIModel::Reload() {
    RemoveAllVariables();
    RemoveAllFunctions();
    RemoveAllStates();
    RemoveAllHandlers();
    return Load();
}

bool AIModel::Save() {
    // Has to run before the writers: SaveStates and SaveHandlers store the flags, which include
    // the empty flags recomputed here.
    Optimize();
    // The modified body scripts first; a script that cannot be written keeps its
    // modified flag and makes the result false, but the model file is written.
    bool bodiesSaved = true;
    // The list holds only types and names, so each script is fetched from the factory again, which
    // yields a reference to release after the save. A script that cannot be fetched counts as a
    // failure too.
    RefList modified;
    SearchReferencedResources(kTypeAll, modified, true, false);
    ResourceFactory* factory = GetFactory();
    for (const ResourceRef& ref : modified) {
        Resource* body = factory ? factory->GetResource(ref.GetType(), ref.GetName()) : nullptr;
        if (!body || !body->Save()) bodiesSaved = false;
        if (body) body->Release();
    }

    File file;
    // The body scripts may already be written at this point; the model keeps its modified flag, so
    // a later Save tries the model file again.
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    file << iModelFlags;
    SaveVariables(file);
    SaveFunctions(file);
    SaveStates(file);
    SaveHandlers(file);
    // After a write error FinishSave is not called at all. Either failure leaves the modified flag
    // set.
    if (file.HasError() || !FinishSave(file)) {
        Log::WarningF(Log::kLoadSave, "Could not save AI model '%s'", GetName().GetBuffer());
        return false;
    }
    // The flag covers the model file only. A body script that could not be written has its own
    // flag, which HasBeenModified also looks at, so the model goes on reporting unsaved work.
    RemoveFlags(kFlagModified);
    return bodiesSaved;
}

// ---------------------------------------------------------------- versions 5 to 9

// Keeps a variable read from a file, unless its kind is unknown (no writer
// stores one: skipped with a warning), its name is not a Lua identifier, or it
// is already present.
void AIModel::AddLoadedVariable(const String& name, uint32_t kind, AIVariableTemplate& item) {
    // The type is kept in 8 bits, so a larger kind must be refused rather than cast: 0x101 would
    // turn into kind 1.
    if (kind > 0xFF) {
        Log::WarningF(Log::kLoadSave, "AI model '%s': skipping the variable '%s' of unknown kind %u",
                      GetName().GetBuffer(), name.GetBuffer(), kind);
        return;
    }
    uint32_t index;
    // A repeated name is dropped without a warning and the first one stays. The index is needed
    // only for the call.
    if (!CheckItemName(name, "variable", GetName()) || oVariables.SearchIndex(name, index)) return;
    // The item is moved into the table, so the caller must not use its contents afterwards.
    if (oVariables.AddEmpty(name)) *oVariables.GetValue(name) = static_cast<AIVariableTemplate&&>(item);
}

bool AIModel::LoadVariables(File& file, uint8_t version) {
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        file.BeginReadSection();
        String name;
        uint32_t kind = 0;
        file >> name >> kind;
        AIVariableTemplate item;
        // For an unknown kind the layout of the rest of the record is unknown too, so nothing more
        // is read; EndReadSection jumps to the next record.
        bool ok = kind <= 0xFF;
        if (ok) {
            // Must come before ReadInitialValue, which picks what to read by this type.
            item.oInitialValue.SetType(uint8_t(kind));
            file >> item.sDescription;
            ok = ReadInitialValue(file, version, item.oInitialValue);
            if (version >= 7) file >> item.iDesignerViewType >> item.iFlags >> item.sDesignerViewParams;
        }
        file.EndReadSection();
        // An unknown kind does not fail the load: kind 300 leaves ok false but passes this test,
        // and AddLoadedVariable then skips it with a warning.
        if (file.HasError() || (!ok && kind <= 0xFF)) return false;  // a corrupt table value
        AddLoadedVariable(name, kind, item);
    }
    return true;
}

bool AIModel::LoadFunctions(File& file, uint8_t) {
    // Loading into a filled model replaces its functions instead of adding to them.
    if (oFunctions.GetCount()) RemoveAllFunctions();
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    ResourceFactory* factory = GetFactory();
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        file.BeginReadSection();
        file >> name;
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "function", GetName())) continue;
        Resource* script = factory ? factory->GetResource(
                                         kTypeScript, BodyScriptName(GetName(), "_Function_", name))
                                   : nullptr;
        // A function whose script is not found is still added, with a null script, so its name is
        // not lost at the next save.
        if (oFunctions.AddEmpty(name)) oFunctions.GetValue(name)->SetScript(static_cast<Script*>(script));
        // Gives back the reference from GetResource; the one the model holds belongs to the table
        // entry.
        if (script) script->Release();
    }
    return true;
}

bool AIModel::LoadStates(File& file, uint8_t version) {
    if (oStates.GetCount()) RemoveAllStates();
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    ResourceFactory* factory = GetFactory();
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        uint8_t flags = 0;
        file.BeginReadSection();
        file >> name;
        // Versions 5 to 8 store only the name, which leaves the flags at 0.
        if (version >= 9) file >> flags;
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "state", GetName())) continue;
        // Starts as nulls because the loop below fills nothing when there is no factory, and the
        // release loop tests each entry.
        Resource* scripts[AIState::kCallbackCount] = {};
        for (uint32_t c = 0; c < AIState::kCallbackCount; ++c)
            if (factory)
                scripts[c] = factory->GetResource(
                    kTypeScript, BodyScriptName(GetName(), "_State_", name, kStateSuffixes[c]));
        if (oStates.AddEmpty(name)) {
            AIState& state = *oStates.GetValue(name);
            for (uint32_t c = 0; c < AIState::kCallbackCount; ++c)
                state.SetScript(AIState::Callback(c), static_cast<Script*>(scripts[c]));
            state.SetFlags(flags);
        }
        // Stands outside the AddEmpty branch so that the references are given back even when the
        // state was not added.
        for (Resource* script : scripts)
            if (script) script->Release();
    }
    // The name follows the list directly and is checked against the states just added, so it
    // cannot be read earlier.
    return LoadInitialStateName(file);
}

bool AIModel::LoadHandlers(File& file, uint8_t) {
    if (oHandlers.GetCount()) RemoveAllHandlers();
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    ResourceFactory* factory = GetFactory();
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        uint8_t flags = 0;
        file.BeginReadSection();
        file >> name >> flags;
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "handler", GetName())) continue;
        Resource* script = factory ? factory->GetResource(
                                         kTypeScript, BodyScriptName(GetName(), "_Handler_", name))
                                   : nullptr;
        // The table is changed directly here, not through the writable GetHandlers that would
        // raise the count. Without this call a lookup cached before the load would still pass as
        // current.
        NoteHandlersChanged();
        if (oHandlers.AddEmpty(name)) {
            AIHandler& handler = *oHandlers.GetValue(name);
            handler.SetScript(static_cast<Script*>(script));
            handler.SetFlags(flags);
        }
        if (script) script->Release();
    }
    return true;
}

// A name without a matching state, for example because that state was skipped as an invalid
// identifier, is emptied and does not fail the load. States must be loaded first.
bool AIModel::LoadInitialStateName(File& file) {
    file >> sInitialStateName;
    uint32_t index;
    if (!sInitialStateName.IsEmpty() && !oStates.SearchIndex(sInitialStateName, index))
        sInitialStateName.Empty();
    return !file.HasError();
}

// ---------------------------------------------------------------- versions 1 to 4

Script* AIModel::GetOldBodyScript(const String& oldName, const String& newName) const {
    // The caller owns one reference on the result and must release it. In the editor
    // "Boss_BaseFunction_Jump" is copied to "Boss_Function_Jump", the name LoadFunctions will
    // build once the file is rewritten in the current version; the player leaves the files as they
    // are.
    ResourceFactory* factory = GetFactory();
    if (!factory) return nullptr;
    Resource* script = IsEditorMode() ? factory->DuplicatePersistantResource(kTypeScript, oldName, newName)
                                      : factory->GetResource(kTypeScript, oldName);
    return static_cast<Script*>(script);
}

bool AIModel::LoadOldVariables(File& file, uint8_t) {
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        uint32_t kind = 0;
        uint8_t ignored = 0;
        AIVariableTemplate item;
        file.BeginReadSection();
        // Unlike the newer layout, one unused byte stands between the description and the value
        // and must be read to reach the value.
        file >> name >> kind >> item.sDescription >> ignored;
        if (kind <= 0xFF) item.oInitialValue.SetType(uint8_t(kind));
        // Switches on the 32-bit kind from the file, since for a kind above 0xFF no type was set.
        // AddLoadedVariable refuses such an item later.
        switch (kind) {
            case AIVariable::kTypeNumber:
            case AIVariable::kTypeString:
            case AIVariable::kTypeBoolean:
                // The result can be ignored: these three kinds are read alike in every version and
                // never give false.
                ReadInitialValue(file, 1, item.oInitialValue);
                break;
            default:
                break;  // old files store no other value
        }
        file.EndReadSection();
        if (file.HasError()) return false;
        AddLoadedVariable(name, kind, item);
    }
    return true;
}

// Both old lists have the same record layout and end up in the one variable table.
bool AIModel::LoadBaseVariables(File& file, uint8_t version) { return LoadOldVariables(file, version); }
bool AIModel::LoadMetaVariables(File& file, uint8_t version) { return LoadOldVariables(file, version); }

// Files before version 5 keep base and meta functions in two lists; a base
// function record carries one more byte, which is not used.
bool AIModel::LoadOldFunctions(File& file, uint8_t version, bool base) {
    // Does not empty the table first, as LoadFunctions does: it runs twice per load, and the
    // second call, for the meta list, would remove the base functions.
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        uint8_t ignored = 0;
        file.BeginReadSection();
        file >> name;
        if (base) file >> ignored;
        if (version == 1) SkipStrings(file, 1);
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "function", GetName())) continue;
        Script* script = GetOldBodyScript(
            BodyScriptName(GetName(), base ? "_BaseFunction_" : "_MetaFunction_", name),
            BodyScriptName(GetName(), "_Function_", name));
        if (oFunctions.AddEmpty(name)) oFunctions.GetValue(name)->SetScript(script);
        if (script) script->Release();
    }
    return true;
}

bool AIModel::LoadBaseStates(File& file, uint8_t version) {
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        file.BeginReadSection();
        file >> name;
        if (version == 1) SkipStrings(file, 4);
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "state", GetName())) continue;
        // Needs no initial nulls, because the loop sets every entry, to null where a script is
        // missing.
        Script* scripts[AIState::kCallbackCount];
        for (uint32_t c = 0; c < AIState::kCallbackCount; ++c)
            scripts[c] = GetOldBodyScript(BodyScriptName(GetName(), "_BaseState_", name, kStateSuffixes[c]),
                                          BodyScriptName(GetName(), "_State_", name, kStateSuffixes[c]));
        if (oStates.AddEmpty(name)) {
            AIState& state = *oStates.GetValue(name);
            for (uint32_t c = 0; c < AIState::kCallbackCount; ++c)
                state.SetScript(AIState::Callback(c), scripts[c]);
        }
        for (Script* script : scripts)
            if (script) script->Release();
    }
    return LoadInitialStateName(file);
}

bool AIModel::LoadMetaHandlers(File& file, uint8_t version) {
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        uint8_t flags = 0;
        file.BeginReadSection();
        file >> name;
        if (version == 1) SkipStrings(file, 1);
        // Versions 1 and 2 store no flags, so the custom flag is derived from the name: one of the
        // engine's own event names gives 0, any other gives kFlagCustom.
        if (version >= 3)
            file >> flags;
        else
            flags = IsValidCustomHandlerName(name) ? AIHandler::kFlagCustom : 0;
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "handler", GetName())) continue;
        Script* script = GetOldBodyScript(BodyScriptName(GetName(), "_MetaHandler_", name),
                                          BodyScriptName(GetName(), "_Handler_", name));
        // As in LoadHandlers, the direct change of the table must be counted by hand.
        NoteHandlersChanged();
        if (oHandlers.AddEmpty(name)) {
            AIHandler& handler = *oHandlers.GetValue(name);
            handler.SetScript(script);
            handler.SetFlags(flags);
        }
        if (script) script->Release();
    }
    return true;
}

// ---------------------------------------------------------------- writers

void AIModel::SaveVariables(File& file) const {
    // The field order is the one LoadVariables reads for version 9. The type is widened to 32 bits
    // because the reader takes a 32-bit kind; written as a byte, it would shift the fields after
    // it.
    file << oVariables.GetCount();
    for (uint32_t i = 0; i < oVariables.GetCount(); ++i) {
        const AIVariableTemplate& variable = oVariables.GetValueAt(i);
        file.BeginWriteSection();
        file << oVariables.GetKeyAt(i) << uint32_t(variable.oInitialValue.GetType()) << variable.sDescription;
        WriteInitialValue(file, variable.oInitialValue);
        file << variable.iDesignerViewType << variable.iFlags << variable.sDesignerViewParams;
        file.EndWriteSection();
    }
}

void AIModel::SaveFunctions(File& file) const {
    file << oFunctions.GetCount();
    for (uint32_t i = 0; i < oFunctions.GetCount(); ++i) {
        file.BeginWriteSection();
        // The name is enough: LoadFunctions builds the script's name from it and the model's name.
        file << oFunctions.GetKeyAt(i);
        file.EndWriteSection();
    }
}

void AIModel::SaveStates(File& file) const {
    file << oStates.GetCount();
    for (uint32_t i = 0; i < oStates.GetCount(); ++i) {
        file.BeginWriteSection();
        file << oStates.GetKeyAt(i) << oStates.GetValueAt(i).GetFlags();
        file.EndWriteSection();
    }
    // Written after the last section, not inside one, where LoadInitialStateName expects it.
    file << sInitialStateName;
}

void AIModel::SaveHandlers(File& file) const {
    file << oHandlers.GetCount();
    for (uint32_t i = 0; i < oHandlers.GetCount(); ++i) {
        file.BeginWriteSection();
        file << oHandlers.GetKeyAt(i) << oHandlers.GetValueAt(i).GetFlags();
        file.EndWriteSection();
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
