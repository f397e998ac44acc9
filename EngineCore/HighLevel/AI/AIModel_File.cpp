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
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Every item is a section: at least its 32-bit size word.
constexpr uint32_t kMinItemBytes = 4;

const char* const kFileStateSuffixes[AIState::kCallbackCount] = {"_onEnter", "_onLoop", "_onLeave"};

// Editor-only behaviour: the kernel runs in mode 0 (or no kernel is there).
bool IsEditorMode() { return !FileServices::IsPlayerMode(); }

// Reads a list's item count; false when the bytes left cannot hold that many items.
bool ReadCount(File& file, uint32_t& count) {
    count = 0;
    file >> count;
    return !file.HasError() && count <= file.GetSectionBytesLeft() / kMinItemBytes;
}

void SkipStrings(File& file, uint32_t n) {
    String ignored;
    for (uint32_t i = 0; i < n; ++i) file >> ignored;
}

// A name that ends up in Lua text: anything else is skipped with a warning.
bool CheckItemName(const String& name, const char* what, const String& model) {
    if (ScriptTextAnalysis::IsValidLuaIdentifier(name)) return true;
    Log::WarningF(Log::kLoadSave, "AI model '%s': skipping the %s '%s', not a Lua identifier",
                  model.GetBuffer(), what, name.GetBuffer());
    return false;
}

// Items read from a list, kept in file order and added to their table at once:
// one sort and merge instead of a sorted insertion each. Names already in the
// table and later repeats are skipped (the first wins), as adding one by one would.
// The names are copied into the model's name arena (in file order, side by
// side), so that reading, ordering and freeing them walks one run of memory
// instead of a heap block each.
template <typename V>
struct LoadedItems {
    explicit LoadedItems(MemoryArena* arena) : arena(arena) {}

    MemoryArena* arena;
    Array<String> names;
    Array<V> values;

    // Room for `count` items (a count ReadCount checked against the bytes left).
    bool Reserve(uint32_t count) { return count == 0 || (names.Grow(count) && values.Grow(count)); }
    // Keeps the name (its text copied into the arena, or taken when there is no
    // arena); null, `name` kept, when memory runs out.
    V* Add(String&& name) {
        if (names.Add(String()) == Array<String>::kInvalidIndex) return nullptr;
        String& kept = names[names.GetCount() - 1];
        if (arena)
            kept.AssignInArena(arena, name);
        else
            kept = static_cast<String&&>(name);
        if (kept.GetLength() != name.GetLength() && !name.IsEmpty()) {
            names.RemoveAt(names.GetCount() - 1, 1);  // the copy failed
            return nullptr;
        }
        if (values.AddEmpty(1, true) == Array<V>::kInvalidIndex) {
            if (!arena) name = static_cast<String&&>(kept);
            names.RemoveAt(names.GetCount() - 1, 1);
            return nullptr;
        }
        return &values[values.GetCount() - 1];
    }
    uint32_t GetCount() const { return names.GetCount(); }
    template <typename Table>
    bool AddTo(Table& table, const String& model, const char* what) {
        if (table.AddBatch(names.GetItems(), values.GetItems(), names.GetCount())) return true;
        Log::WarningF(Log::kLoadSave, "AI model '%s': not enough memory for its %s", model.GetBuffer(), what);
        return false;
    }
};

// The body scripts of the names, `perItem` per name, through one factory batch;
// `scripts` receives count × perItem references (null where missing), or none
// without a factory (the items keep no script). The names come from a table
// filled already, in its order: the scripts are then made in the order in which
// the table will let them go, so that unloading a large model frees its
// scripts' memory in the order it was taken rather than scattered across it.
bool GetBodyScripts(ResourceFactory* factory, const String& model, const char* kind, const String* names,
                    uint32_t count, const char* const* suffixes, uint32_t perItem, Array<Resource*>& scripts) {
    const uint32_t total = count * perItem;
    if (!factory || total == 0) return true;
    if (scripts.AddEmpty(total, true) == Array<Resource*>::kInvalidIndex) return false;
    Array<String> scriptNames;
    if (!scriptNames.Grow(total)) return false;
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < perItem; ++c)
            scriptNames.Add(AIModel::BodyScriptName(model, kind, names[i], suffixes ? suffixes[c] : ""));
    factory->GetResources(Resource::kTypeScript, scriptNames.GetItems(), total, scripts.GetItems());
    return true;
}

void ReleaseAll(Array<Resource*>& resources) {
    for (Resource* r : resources)
        if (r) r->Release();
    resources.RemoveAll(true);
}

// The initial value of a variable item of versions 5 to 9, by kind.
bool ReadInitialValue(File& file, uint8_t version, AIVariable& value) {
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
            if (version >= 6) return value.LoadTableElements(file);
            break;
        case AIVariable::kTypeHashTable: {
            uint32_t ignored;  // entries are never stored
            file >> ignored;
            break;
        }
        case AIVariable::kTypeXML:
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
            file << uint32_t(0);
            break;
        case AIVariable::kTypeXML: {
            String text;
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

bool AIModel::LoadFromStream(File& file) {
    uint8_t version = 0;
    if (!ReadHeader(file, version, kFileVersion)) return false;
    if (version >= 4) file >> iModelFlags;
    bool ok;
    if (version >= 5) {
        ok = LoadVariables(file, version) && LoadFunctions(file, version) &&
             LoadStates(file, version) && LoadHandlers(file, version);
    } else {
        ok = LoadBaseVariables(file, version) && LoadOldFunctions(file, version, true) &&
             LoadBaseStates(file, version) && LoadMetaVariables(file, version) &&
             LoadOldFunctions(file, version, false) && LoadMetaHandlers(file, version);
    }
    ok = ok && !file.HasError();
    file.Close();
    if (!ok) {
        Log::WarningF(Log::kLoadSave, "Trying to load corrupted AI model file '%s'", GetName().GetBuffer());
        return false;
    }
    RemoveFlags(kFlagModified);
    if (version <= 4 && IsEditorMode()) {
        // Old layouts are rewritten at once in the editor.
        AddFlags(kFlagModified);
        Save();
    }
    return true;
}

bool AIModel::Reload() {
    RemoveAllVariables();
    RemoveAllFunctions();
    RemoveAllStates();
    RemoveAllHandlers();
    return Load();
}

bool AIModel::Save() {
    Optimize();
    // The modified body scripts first; a script that cannot be written keeps its
    // modified flag and makes the result false, but the model file is written.
    bool bodiesSaved = true;
    RefList modified;
    SearchReferencedResources(kTypeAll, modified, true, false);
    ResourceFactory* factory = GetFactory();
    for (const ResourceRef& ref : modified) {
        Resource* body = factory ? factory->GetResource(ref.GetType(), ref.GetName()) : nullptr;
        if (!body || !body->Save()) bodiesSaved = false;
        if (body) body->Release();
    }

    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    file << iModelFlags;
    SaveVariables(file);
    SaveFunctions(file);
    SaveStates(file);
    SaveHandlers(file);
    if (file.HasError() || !FinishSave(file)) {
        Log::WarningF(Log::kLoadSave, "Could not save AI model '%s'", GetName().GetBuffer());
        return false;
    }
    RemoveFlags(kFlagModified);
    return bodiesSaved;
}

// ---------------------------------------------------------------- versions 5 to 9

// A variable read from a file is kept unless its kind is unknown (no writer
// stores one: skipped with a warning) or its name is not a Lua identifier; one
// already present keeps its place (the first wins).
bool AIModel::IsLoadableVariable(const String& name, uint32_t kind) const {
    if (kind > 0xFF) {
        Log::WarningF(Log::kLoadSave, "AI model '%s': skipping the variable '%s' of unknown kind %u",
                      GetName().GetBuffer(), name.GetBuffer(), kind);
        return false;
    }
    return CheckItemName(name, "variable", GetName());
}

bool AIModel::LoadVariables(File& file, uint8_t version) {
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    LoadedItems<AIVariableTemplate> items(MemoryArena::ForNextLoad(pNameArena));
    if (!items.Reserve(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!file.BeginReadSection()) return false;
        String name;
        uint32_t kind = 0;
        file >> name >> kind;
        AIVariableTemplate item;
        bool ok = kind <= 0xFF;
        if (ok) {
            item.oInitialValue.SetType(uint8_t(kind));
            file >> item.sDescription;
            ok = ReadInitialValue(file, version, item.oInitialValue);
            if (version >= 7) file >> item.iDesignerViewType >> item.iFlags >> item.sDesignerViewParams;
        }
        file.EndReadSection();
        if (file.HasError() || (!ok && kind <= 0xFF)) return false;  // a corrupt table value
        if (!IsLoadableVariable(name, kind)) continue;
        if (AIVariableTemplate* kept = items.Add(static_cast<String&&>(name)))
            *kept = static_cast<AIVariableTemplate&&>(item);
    }
    NoteVariablesChanged();
    return items.AddTo(oVariables, GetName(), "variables");
}

bool AIModel::LoadFunctions(File& file, uint8_t) {
    if (oFunctions.GetCount()) RemoveAllFunctions();
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    LoadedItems<AIFunction> items(MemoryArena::ForNextLoad(pNameArena));
    if (!items.Reserve(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        if (!file.BeginReadSection()) return false;
        file >> name;
        file.EndReadSection();
        if (file.HasError()) return false;
        if (CheckItemName(name, "function", GetName())) items.Add(static_cast<String&&>(name));
    }
    if (!items.AddTo(oFunctions, GetName(), "functions")) return false;
    Array<Resource*> scripts;
    if (!GetBodyScripts(GetFactory(), GetName(), "_Function_", oFunctions.GetKeys().GetItems(),
                        oFunctions.GetCount(), nullptr, 1, scripts)) {
        oFunctions.RemoveAll(true);  // as if none had been read
        return false;
    }
    for (uint32_t i = 0; i < scripts.GetCount(); ++i)
        oFunctions.GetValueAt(i).SetScript(static_cast<Script*>(scripts[i]));
    ReleaseAll(scripts);
    return true;
}

bool AIModel::LoadStates(File& file, uint8_t version) {
    if (oStates.GetCount()) RemoveAllStates();
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    LoadedItems<AIState> items(MemoryArena::ForNextLoad(pNameArena));
    if (!items.Reserve(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        uint8_t flags = 0;
        if (!file.BeginReadSection()) return false;
        file >> name;
        if (version >= 9) file >> flags;
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "state", GetName())) continue;
        if (AIState* state = items.Add(static_cast<String&&>(name))) state->SetFlags(flags);
    }
    if (!items.AddTo(oStates, GetName(), "states")) return false;
    Array<Resource*> scripts;
    if (!GetBodyScripts(GetFactory(), GetName(), "_State_", oStates.GetKeys().GetItems(), oStates.GetCount(),
                        kFileStateSuffixes, AIState::kCallbackCount, scripts)) {
        oStates.RemoveAll(true);
        return false;
    }
    for (uint32_t i = 0; i < scripts.GetCount() / AIState::kCallbackCount; ++i)
        for (uint32_t c = 0; c < AIState::kCallbackCount; ++c)
            oStates.GetValueAt(i).SetScript(AIState::Callback(c),
                                            static_cast<Script*>(scripts[i * AIState::kCallbackCount + c]));
    ReleaseAll(scripts);
    return LoadInitialStateName(file);
}

bool AIModel::LoadHandlers(File& file, uint8_t) {
    if (oHandlers.GetCount()) RemoveAllHandlers();
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    LoadedItems<AIHandler> items(MemoryArena::ForNextLoad(pNameArena));
    if (!items.Reserve(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        uint8_t flags = 0;
        if (!file.BeginReadSection()) return false;
        file >> name >> flags;
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "handler", GetName())) continue;
        if (AIHandler* handler = items.Add(static_cast<String&&>(name))) handler->SetFlags(flags);
    }
    if (items.GetCount()) NoteHandlersChanged();
    if (!items.AddTo(oHandlers, GetName(), "handlers")) return false;
    Array<Resource*> scripts;
    if (!GetBodyScripts(GetFactory(), GetName(), "_Handler_", oHandlers.GetKeys().GetItems(),
                        oHandlers.GetCount(), nullptr, 1, scripts)) {
        oHandlers.RemoveAll(true);
        return false;
    }
    for (uint32_t i = 0; i < scripts.GetCount(); ++i)
        oHandlers.GetValueAt(i).SetScript(static_cast<Script*>(scripts[i]));
    ReleaseAll(scripts);
    return true;
}

bool AIModel::LoadInitialStateName(File& file) {
    file >> sInitialStateName;
    uint32_t index;
    if (!sInitialStateName.IsEmpty() && !oStates.SearchIndex(sInitialStateName, index))
        sInitialStateName.Empty();
    return !file.HasError();
}

// ---------------------------------------------------------------- versions 1 to 4

Script* AIModel::GetOldBodyScript(const String& oldName, const String& newName) const {
    ResourceFactory* factory = GetFactory();
    if (!factory) return nullptr;
    Resource* script = IsEditorMode() ? factory->DuplicatePersistantResource(kTypeScript, oldName, newName)
                                      : factory->GetResource(kTypeScript, oldName);
    return static_cast<Script*>(script);
}

bool AIModel::LoadOldVariables(File& file, uint8_t) {
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    LoadedItems<AIVariableTemplate> items(MemoryArena::ForNextLoad(pNameArena));
    if (!items.Reserve(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        uint32_t kind = 0;
        uint8_t ignored = 0;
        AIVariableTemplate item;
        if (!file.BeginReadSection()) return false;
        file >> name >> kind >> item.sDescription >> ignored;
        if (kind <= 0xFF) item.oInitialValue.SetType(uint8_t(kind));
        switch (kind) {
            case AIVariable::kTypeNumber:
            case AIVariable::kTypeString:
            case AIVariable::kTypeBoolean:
                ReadInitialValue(file, 1, item.oInitialValue);
                break;
            default:
                break;  // old files store no other value
        }
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!IsLoadableVariable(name, kind)) continue;
        if (AIVariableTemplate* kept = items.Add(static_cast<String&&>(name)))
            *kept = static_cast<AIVariableTemplate&&>(item);
    }
    NoteVariablesChanged();
    return items.AddTo(oVariables, GetName(), "variables");
}

bool AIModel::LoadBaseVariables(File& file, uint8_t version) { return LoadOldVariables(file, version); }
bool AIModel::LoadMetaVariables(File& file, uint8_t version) { return LoadOldVariables(file, version); }

// Files before version 5 keep base and meta functions in two lists; a base
// function record carries one more byte, which is not used.
bool AIModel::LoadOldFunctions(File& file, uint8_t version, bool base) {
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    LoadedItems<AIFunction> items(MemoryArena::ForNextLoad(pNameArena));
    if (!items.Reserve(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        uint8_t ignored = 0;
        if (!file.BeginReadSection()) return false;
        file >> name;
        if (base) file >> ignored;
        if (version == 1) SkipStrings(file, 1);
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "function", GetName())) continue;
        Script* script = GetOldBodyScript(
            BodyScriptName(GetName(), base ? "_BaseFunction_" : "_MetaFunction_", name),
            BodyScriptName(GetName(), "_Function_", name));
        if (AIFunction* function = items.Add(static_cast<String&&>(name))) function->SetScript(script);
        if (script) script->Release();
    }
    return items.AddTo(oFunctions, GetName(), "functions");
}

bool AIModel::LoadBaseStates(File& file, uint8_t version) {
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    LoadedItems<AIState> items(MemoryArena::ForNextLoad(pNameArena));
    if (!items.Reserve(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        if (!file.BeginReadSection()) return false;
        file >> name;
        if (version == 1) SkipStrings(file, 4);
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "state", GetName())) continue;
        Script* scripts[AIState::kCallbackCount];
        for (uint32_t c = 0; c < AIState::kCallbackCount; ++c)
            scripts[c] = GetOldBodyScript(BodyScriptName(GetName(), "_BaseState_", name, kFileStateSuffixes[c]),
                                          BodyScriptName(GetName(), "_State_", name, kFileStateSuffixes[c]));
        if (AIState* state = items.Add(static_cast<String&&>(name)))
            for (uint32_t c = 0; c < AIState::kCallbackCount; ++c)
                state->SetScript(AIState::Callback(c), scripts[c]);
        for (Script* script : scripts)
            if (script) script->Release();
    }
    return items.AddTo(oStates, GetName(), "states") && LoadInitialStateName(file);
}

bool AIModel::LoadMetaHandlers(File& file, uint8_t version) {
    uint32_t count;
    if (!ReadCount(file, count)) return false;
    LoadedItems<AIHandler> items(MemoryArena::ForNextLoad(pNameArena));
    if (!items.Reserve(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        uint8_t flags = 0;
        if (!file.BeginReadSection()) return false;
        file >> name;
        if (version == 1) SkipStrings(file, 1);
        if (version >= 3)
            file >> flags;
        else
            flags = IsValidCustomHandlerName(name) ? AIHandler::kFlagCustom : 0;
        file.EndReadSection();
        if (file.HasError()) return false;
        if (!CheckItemName(name, "handler", GetName())) continue;
        Script* script = GetOldBodyScript(BodyScriptName(GetName(), "_MetaHandler_", name),
                                          BodyScriptName(GetName(), "_Handler_", name));
        if (AIHandler* handler = items.Add(static_cast<String&&>(name))) {
            handler->SetScript(script);
            handler->SetFlags(flags);
        }
        if (script) script->Release();
    }
    if (items.GetCount()) NoteHandlersChanged();
    return items.AddTo(oHandlers, GetName(), "handlers");
}

// ---------------------------------------------------------------- writers

void AIModel::SaveVariables(File& file) const {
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
