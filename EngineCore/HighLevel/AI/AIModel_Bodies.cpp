// AIModel together with its body scripts: the scripts it references, whether
// anything of it is unsaved, and its duplication under a new name.
#include "EngineCore/HighLevel/AI/AIModel.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Where a model of that name is saved and loaded.
String ModelFilePath(const String& name) {
    String path;
    Resource::BuildFilePath(Resource::kTypeAIModel, name,
                            ResourceTypeTable::GetFirstExtension(Resource::kTypeAIModel), path);
    return path;
}

// A body script's name under the new model name: the new name, then what follows
// the old model name in the script's name.
String RenamedScript(const String& scriptName, const String& oldModel, const String& newModel) {
    // Only the length of the old name is used, so the script's name must begin with it. From
    // "Boss" to "Chief", 4 characters are cut off "Boss_State_Idle_onEnter" and the result is
    // "Chief_State_Idle_onEnter".
    return newModel + scriptName.Mid(oldModel.GetCharCount(), String::kEnd);
}

bool EndsWith(const String& text, const char* suffix) { return text.EndsBy(String(suffix)); }

}  // namespace

bool AIModel::SearchReferencedResources(Type type, RefList& list, bool onlyModified, bool) const {
    if (type != kTypeScript && type != kTypeAll) return false;
    bool appended = false;
    // Null scripts are passed over. A script already in the list does not set appended, so false
    // means "nothing new", not "no references".
    auto visit = [&](const Script* script) {
        if (!script || (onlyModified && !script->HasBeenModified())) return;
        if (ResourceRef::AddIfNotPresent(list, ResourceRef(kTypeScript, script->GetName())))
            appended = true;
    };
    for (const AIState& state : oStates.GetValues()) {
        visit(state.GetOnEnterScript());
        visit(state.GetOnLoopScript());
        visit(state.GetOnLeaveScript());
    }
    for (const AIFunction& function : oFunctions.GetValues()) visit(function.GetScript());
    for (const AIHandler& handler : oHandlers.GetValues()) visit(handler.GetScript());
    return appended;
}

bool AIModel::HasBeenModified() const {
    // The model's own flag spares the walk over the scripts. The list below starts empty, so a
    // single modified script is enough for true.
    if (Resource::HasBeenModified()) return true;
    RefList modified;
    return SearchReferencedResources(kTypeAll, modified, true, false);
}

bool AIModel::Duplicate(const String& newName) const {
    ResourceFactory* factory = GetFactory();
    if (!factory || !ResourceTypeTable::CheckFileName(newName)) return false;
    const String& oldName = GetName();
    // The copy is made from the file on disk, so model edits not yet saved do not reach it.
    if (!FileUtils::CopyFile(ModelFilePath(oldName), ModelFilePath(newName), false)) return false;

    // The scripts are copied before the new model is loaded, because its readers look them up by
    // their new names. The same list then drives the second pass, which adapts and attaches the
    // copies.
    RefList bodies;
    SearchReferencedResources(kTypeScript, bodies, false, false);
    for (const ResourceRef& body : bodies) {
        Resource* copy = factory->DuplicatePersistantResource(
            kTypeScript, body.GetName(), RenamedScript(body.GetName(), oldName, newName));
        if (copy) copy->Release();
    }

    Resource* loaded = factory->GetResource(kTypeAIModel, newName);
    if (!loaded) return false;
    AIModel* model = static_cast<AIModel*>(loaded);
    // The copied texts still define their functions in the old model's table; each gets this new
    // table name and is saved with it.
    const String table = model->GetLuaFullName();
    for (const ResourceRef& body : bodies) {
        Resource* found = factory->GetResource(kTypeScript, RenamedScript(body.GetName(), oldName, newName));
        // A script that could not be copied in the first pass is left out here.
        if (!found) continue;
        Script* script = static_cast<Script*>(found);
        script->ReplaceFunctionMetatable(table);
        script->Save();
        String function;
        if (script->FindFunctionName(function)) {
            const char* key = function.GetBuffer();
            // What a script belongs to is decided by the function its text defines, not by its
            // resource name. Both models are asked, since the one loaded from the file may lack an
            // entry this one has.
            if (oFunctions.GetValue(key) && model->oFunctions.GetValue(key)) {
                model->oFunctions.GetValue(key)->SetScript(script);
            } else if (oHandlers.GetValue(key) && model->oHandlers.GetValue(key)) {
                model->oHandlers.GetValue(key)->SetScript(script);
            } else {
                // A state callback: "<state>_onEnter", "_onLoop" or "_onLeave".
                static const char* const kSuffixes[AIState::kCallbackCount] = {"_onEnter", "_onLoop",
                                                                                "_onLeave"};
                String stateName = function;
                int32_t callback = -1;
                // For "Idle_onLoop" the second suffix matches: callback becomes 1, 7 of the 11
                // characters are cut and "Idle" is left as the state.
                for (int32_t c = 0; c < int32_t(AIState::kCallbackCount) && callback < 0; ++c) {
                    if (EndsWith(function, kSuffixes[c])) {
                        callback = c;
                        stateName = function.Left(function.GetCharCount() -
                                                  uint32_t(std::strlen(kSuffixes[c])));
                    }
                }
                AIState* state = model->oStates.GetValue(stateName.GetBuffer());
                // Without a matching suffix callback is still -1, which must not be cast to a
                // Callback, so it is tested first.
                if (callback >= 0 && state && oStates.GetValue(stateName.GetBuffer()))
                    state->SetScript(AIState::Callback(callback), script);
            }
        }
        script->Release();
    }
    // Gives back the reference from GetResource, held until here because the second pass writes to
    // the model's tables.
    model->Release();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
