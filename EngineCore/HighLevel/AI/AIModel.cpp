/*
 * Edits an AI model's states, handlers, functions and variables, and creates the scripts that hold
 * the code of the first three. Adding one of those checks the name, creates its scripts through
 * the factory, makes the map entry, hands the scripts over, fills in generated Lua text, saves
 * them and gives back the creation references. Scripts come before the entry so that a failure
 * leaves no entry without its code. Script names and the Lua table name both derive from the
 * model's name. Optimize later marks the bodies that have nothing to run.
 */
#include "EngineCore/HighLevel/AI/AIModel.h"

#include <atomic>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The events the engine raises itself: a custom handler may not take their names.
const char* const kEngineEventHandlers[] = {
    "onInit",
    "onEnterFrame",
    "onMouseMove",
    "onMouseWheel",
    "onMouseButtonDown",
    "onMouseButtonUp",
    "onKeyboardKeyDown",
    "onKeyboardKeyUp",
    "onJoypadStickMove",
    "onJoypadButtonDown",
    "onJoypadButtonUp",
    "onJoypadMove",
    "onJoypadIRMove",
    "onSensorCollision",
    "onActivate",
    "onDeactivate",
    "onUserEnterSession",
    "onUserLeaveSession",
    "onUserEnterScene",
    "onUserLeaveScene",
    "onTouchSequenceBegin",
    "onTouchSequenceChange",
    "onTouchSequenceEnd",
    "onApplicationWillQuit",
};

// Indexed by AIState::Callback, so the order must match that enum and the bodies array in
// AddState. A suffix serves twice: in the script's resource name and in the Lua function's name.
const char* const kStateSuffixes[AIState::kCallbackCount] = {"_onEnter", "_onLoop", "_onLeave"};

// An empty name is refused silently; another invalid one is logged as well. Names end up in
// generated Lua source as "function table.name", so they must be identifiers.
bool CheckBodyName(const String& name, const char* what) {
    if (name.IsEmpty()) return false;
    if (!ScriptTextAnalysis::IsValidLuaIdentifier(name)) {
        Log::WarningF(Log::kScripting, "Invalid AI %s name '%s': not a Lua identifier", what,
                      name.GetBuffer());
        return false;
    }
    return true;
}

// Whether a body has nothing to run: no script, or a source whose body is empty.
bool IsBodyEmpty(const Script* script) {
    // The result counts only when FindIfBodyIsEmpty returns true. If it cannot tell, the body is
    // taken as not empty, so code is never skipped by mistake.
    bool empty = false;
    return !script || (script->FindIfBodyIsEmpty(empty) && empty);
}

}  // namespace

bool AIModel::Create(AIModel** model) {
    *model = new AIModel();
    if (!*model) {
        Log::Error(Log::kNone, "Not enougth memory to allocate AIModel");
        return false;
    }
    return true;
}

AIModel::AIModel() : Resource(kTypeAIModel) { AddFlags(kFlagSaveable); }

AIModel::~AIModel() {
    // Variables, functions, states, handlers: every body script reference goes.
    oVariables.RemoveAll(true);
    oFunctions.RemoveAll(true);
    oStates.RemoveAll(true);
    oHandlers.RemoveAll(true);
    sInitialStateName.Empty();
    if (pNameArena) pNameArena->Orphan();
}

// ---------------------------------------------------------------- names

void AIModel::SetName(const String& name) {
    // The base class must store the name first, because the Lua name is computed from GetName().
    Resource::SetName(name);
    ComputeLuaNameAndNamespaces();
}

// Must run whenever the model's name changes, since generated source refers to the table by this
// name.
void AIModel::ComputeLuaNameAndNamespaces() {
    // The serial steps over 0 when it wraps: after 0xFFFFFFFF comes 1.
    if (++iLuaNameSerial == 0) iLuaNameSerial = 1;
    aLuaNamespaces.RemoveAll(true);
    String folder, name;
    // When the name does not split, it is the Lua name as a whole and the namespace list stays
    // empty; otherwise the folder part becomes a single namespace.
    if (!GetName().SplitAfterLastSlash(folder, name, true)) {
        sLuaName = GetName();
        return;
    }
    sLuaName = name;
    aLuaNamespaces.Add(folder);
}

// With namespace "A" and Lua name "B" the result is "A.B"; without a namespace it is just "B".
String AIModel::GetLuaFullName() const {
    String full;
    for (const String& space : aLuaNamespaces) {
        full += space;
        full += '.';
    }
    full += sLuaName;
    return full;
}

bool AIModel::IsValidCustomHandlerName(const String& name) {
    for (const char* engineName : kEngineEventHandlers)
        if (name == engineName) return false;
    return true;
}

// Example: model "Main", infix "_State_", name "Idle" and suffix "_onEnter" give
// "Main_State_Idle_onEnter", 4 + 7 + 4 + 8 = 23 characters. Had the suffix been lost, the count
// would be 15 and the result is emptied.
String AIModel::BodyScriptName(const String& model, const char* infix, const String& name,
                               const char* suffix) {
    String result(model);
    result += infix;
    result += name;
    result += suffix;
    // A piece left out for lack of memory would name another script (the model's
    // own name, say): no name then, which the factory refuses.
    const size_t whole = size_t(model.GetCharCount()) + std::strlen(infix) + name.GetCharCount() + std::strlen(suffix);
    if (result.GetCharCount() != whole) result.Empty();
    return result;
}

// The text is a comment block, the function line, the body as given, and the closing end. For a
// state, name is the bare state name and header brings the callback suffix: "Idle" with "_onEnter
// ( )" in table "Main" gives "function Main.Idle_onEnter ( )".
String AIModel::BuildBodyScriptText(BodyKind kind, const String& table, const String& name,
                                    const String& author, const String& header,
                                    const String& body) {
    // Indexed by kind, so the order must follow BodyKind: state, handler, function.
    static const char* const kKinds[] = {"--  State............ : ", "--  Handler.......... : ",
                                         "--  Function......... : "};
    static const char kRule[] =
        "--------------------------------------------------------------------------------\n";
    String text(kRule);
    text += kKinds[kind];
    text += name;
    text += "\n--  Author........... : ";
    text += author;
    text += "\n--  Description...... : \n";
    text += kRule;
    text += "\n";
    text += kRule;
    text += "function ";
    text += table;
    text += '.';
    text += name;
    text += header;
    text += "\n";
    text += kRule;
    text += "\t\n";
    text += body;
    text += "\t\n";
    text += kRule;
    text += "end\n";
    text += kRule;
    return text;
}

// ---------------------------------------------------------------- adding

bool AIModel::CreateBodyScripts(const String* names, Script** scripts, uint32_t count) {
    // All or nothing. On success the caller holds a reference to each of the count scripts and
    // must release it; on failure it holds none and must not use the array.
    ResourceFactory* factory = GetFactory();
    for (uint32_t i = 0; i < count; ++i) {
        scripts[i] = factory ? static_cast<Script*>(
                                   factory->CreatePersistantResource(kTypeScript, names[i]))
                             : nullptr;
        if (!scripts[i]) {
            // Slot i is null and later slots were never written, so only those before i are
            // released.
            for (uint32_t j = 0; j < i; ++j) scripts[j]->Release();
            return false;
        }
    }
    return true;
}

// Gives back the references from CreateBodyScripts, so it must come after SetScript has handed the
// scripts to their entry and after the source text is set. No entry of the array may be null.
void AIModel::SaveAndReleaseBodyScripts(Script** scripts, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) scripts[i]->Save();
    for (uint32_t i = 0; i < count; ++i) scripts[i]->Release();
}

// One state needs three scripts, one per callback. They are created together, so the state is
// added with all three or not at all.
bool AIModel::AddState(const String& name, const String& author, const String& onEnterBody,
                       const String& onLoopBody, const String& onLeaveBody) {
    if (!CheckBodyName(name, "state")) return false;
    String names[AIState::kCallbackCount];
    for (uint32_t i = 0; i < AIState::kCallbackCount; ++i)
        names[i] = BodyScriptName(GetName(), "_State_", name, kStateSuffixes[i]);
    Script* scripts[AIState::kCallbackCount];
    if (!CreateBodyScripts(names, scripts, AIState::kCallbackCount)) return false;
    // If the map refuses the entry, the scripts still belong to this function and must be released
    // here.
    if (!oStates.AddEmpty(name)) {
        for (Script* script : scripts) script->Release();
        return false;
    }
    AIState& state = *oStates.GetValue(name.GetBuffer());
    // Same order as kStateSuffixes and AIState::Callback; a mismatch would put a body under the
    // wrong callback.
    const String* bodies[AIState::kCallbackCount] = {&onEnterBody, &onLoopBody, &onLeaveBody};
    const String table = GetLuaFullName();
    for (uint32_t i = 0; i < AIState::kCallbackCount; ++i) {
        state.SetScript(AIState::Callback(i), scripts[i]);
        String header(kStateSuffixes[i]);
        header += " ( )";
        scripts[i]->SetSourceText(
            BuildBodyScriptText(kBodyState, table, name, author, header, *bodies[i]));
    }
    SaveAndReleaseBodyScripts(scripts, AIState::kCallbackCount);
    MarkModified();
    return true;
}

// parameters goes as it is between the parentheses: "a, b" for handler "onHit" of "Main" gives
// "function Main.onHit ( a, b )".
bool AIModel::AddHandler(const String& name, const String& parameters, bool custom,
                         const String& author, const String& body) {
    if (!CheckBodyName(name, "handler")) return false;
    const String scriptName = BodyScriptName(GetName(), "_Handler_", name);
    Script* script;
    if (!CreateBodyScripts(&scriptName, &script, 1)) return false;
    // Runs before the map changes, as in the handler removers, and so also when AddEmpty then
    // refuses the name.
    NoteHandlersChanged();
    if (!oHandlers.AddEmpty(name)) {
        script->Release();
        return false;
    }
    AIHandler& handler = *oHandlers.GetValue(name.GetBuffer());
    handler.SetAsCustom(custom);
    handler.SetScript(script);
    String header(" ( ");
    header += parameters;
    header += " )";
    script->SetSourceText(BuildBodyScriptText(kBodyHandler, GetLuaFullName(), name, author, header, body));
    SaveAndReleaseBodyScripts(&script, 1);
    MarkModified();
    return true;
}

// Follows the same steps as AddHandler, but the parameter list is fixed to an empty one.
bool AIModel::AddFunction(const String& name, const String& author, const String& body) {
    if (!CheckBodyName(name, "function")) return false;
    const String scriptName = BodyScriptName(GetName(), "_Function_", name);
    Script* script;
    if (!CreateBodyScripts(&scriptName, &script, 1)) return false;
    if (!oFunctions.AddEmpty(name)) {
        script->Release();
        return false;
    }
    oFunctions.GetValue(name.GetBuffer())->SetScript(script);
    script->SetSourceText(
        BuildBodyScriptText(kBodyFunction, GetLuaFullName(), name, author, String(" ( )"), body));
    SaveAndReleaseBodyScripts(&script, 1);
    MarkModified();
    return true;
}

// The counter is shared by the whole process, so two models do not draw the same serial until it
// wraps. Relaxed order is enough: only the uniqueness of the number matters, and no other data is
// published with it.
uint32_t AIModel::NextVariablesSerial() {
    static std::atomic<uint32_t> serials{0};
    uint32_t serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
    // Past 2^32 changes the count starts again above 0.
    while (serial == 0) serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
    return serial;
}

bool AIModel::AddVariable(const String& name) {
    // A variable has no script, so nothing needs undoing on failure. The name check comes first
    // and keeps an invalid name from reaching the map; the change is noted only once the entry
    // exists.
    if (!CheckBodyName(name, "variable") || !oVariables.AddEmpty(name)) return false;
    NoteVariablesChanged();
    MarkModified();
    return true;
}

// ---------------------------------------------------------------- removing

void AIModel::RemoveState(const String& name) {
    // The model is marked modified whether or not a state of that name was there; the other
    // removers do the same.
    oStates.Remove(name);
    MarkModified();
}
void AIModel::RemoveFunction(const String& name) {
    oFunctions.Remove(name);
    MarkModified();
}
void AIModel::RemoveHandler(const String& name) {
    NoteHandlersChanged();
    oHandlers.Remove(name);
    MarkModified();
}
void AIModel::RemoveVariable(const String& name) {
    NoteVariablesChanged();
    oVariables.Remove(name);
    MarkModified();
}
void AIModel::RemoveStateAt(uint32_t index) {
    oStates.RemoveAt(index);
    MarkModified();
}
void AIModel::RemoveFunctionAt(uint32_t index) {
    oFunctions.RemoveAt(index);
    MarkModified();
}
void AIModel::RemoveHandlerAt(uint32_t index) {
    NoteHandlersChanged();
    oHandlers.RemoveAt(index);
    MarkModified();
}
void AIModel::RemoveAllStates() {
    oStates.RemoveAll(true);
    MarkModified();
}
void AIModel::RemoveAllFunctions() {
    oFunctions.RemoveAll(true);
    MarkModified();
}
void AIModel::RemoveAllHandlers() {
    NoteHandlersChanged();
    oHandlers.RemoveAll(true);
    MarkModified();
}
void AIModel::RemoveAllVariables() {
    NoteVariablesChanged();
    oVariables.RemoveAll(true);
    MarkModified();
}

// ---------------------------------------------------------------- variables

// The index setters take positions below the count; others change nothing.
#define TVX_VARIABLE_AT(index)                                   \
    if ((index) >= oVariables.GetCount()) return;                \
    AIVariableTemplate& variable = oVariables.GetValueAt(index); \
    MarkModified()

// The macro returns early for a bad index and otherwise declares the reference `variable` used
// below, so it must stand as a statement of its own at the top of the setter.
void AIModel::SetVariableType(uint32_t index, uint8_t type) {
    TVX_VARIABLE_AT(index);
    variable.oInitialValue.SetType(type);
}
void AIModel::SetVariableNumberInitValue(uint32_t index, float value) {
    TVX_VARIABLE_AT(index);
    variable.oInitialValue.SetNumberValue(value);
}
void AIModel::SetVariableStringInitValue(uint32_t index, const String& value) {
    TVX_VARIABLE_AT(index);
    variable.oInitialValue.SetStringValue(value);
}
void AIModel::SetVariableBooleanInitValue(uint32_t index, bool value) {
    TVX_VARIABLE_AT(index);
    variable.oInitialValue.SetBooleanValue(value);
}
void AIModel::SetVariableTableInitValue(uint32_t index, const AIVariable::Table& elements) {
    TVX_VARIABLE_AT(index);
    variable.oInitialValue.SetTableValue(elements);
}
void AIModel::SetVariableHashTableInitValue(uint32_t index, const AIVariable::HashTable& entries) {
    TVX_VARIABLE_AT(index);
    variable.oInitialValue.SetHashTableValue(entries);
}
void AIModel::SetVariableXMLObjectInitValue(uint32_t index, const XMLObject& document) {
    TVX_VARIABLE_AT(index);
    // The type is set first so that the variable has an XML object to receive the copy. The
    // contents are copied into it, and the caller's document is only read.
    variable.oInitialValue.SetType(AIVariable::kTypeXML);
    if (XMLObject* xml = variable.oInitialValue.GetXMLValue())
        xml->GetDocument()->Copy(document.GetDocument());
}
void AIModel::SetVariableDescription(uint32_t index, const String& description) {
    TVX_VARIABLE_AT(index);
    variable.sDescription = description;
}
void AIModel::SetVariableDesignerViewType(uint32_t index, uint8_t type) {
    TVX_VARIABLE_AT(index);
    variable.iDesignerViewType = type;
}
void AIModel::SetVariableDesignerViewParams(uint32_t index, const String& params) {
    TVX_VARIABLE_AT(index);
    variable.sDesignerViewParams = params;
}
void AIModel::SetVariableExposedToDesigners(uint32_t index, bool exposed) {
    TVX_VARIABLE_AT(index);
    // The flag has the negative sense: a cleared bit means exposed, so exposing removes it. The
    // cast brings the inverted mask, which is an int after promotion, back to the width of a byte.
    if (exposed)
        variable.iFlags &= uint8_t(~AIVariableTemplate::kFlagNotExposedToDesigners);
    else
        variable.iFlags |= AIVariableTemplate::kFlagNotExposedToDesigners;
}

#undef TVX_VARIABLE_AT

void AIModel::SetStateAsInitial(uint32_t index) {
    // The state is remembered by name rather than by index, so its choice does not depend on
    // positions in the map. An index past the end changes nothing.
    if (index < oStates.GetCount()) sInitialStateName = oStates.GetKeyAt(index);
}

void AIModel::SetAutoDisableWhenObjectInvisible(bool on) {
    // Inverting the flag as a uint32_t gives a mask with the other bits set, so switching it off
    // leaves the remaining model flags alone.
    if (on)
        iModelFlags |= kFlagAutoDisableWhenObjectInvisible;
    else
        iModelFlags &= ~uint32_t(kFlagAutoDisableWhenObjectInvisible);
    MarkModified();
}

// ---------------------------------------------------------------- optimisation

void AIModel::Optimize() {
    // The marks describe the scripts as they are at the time of this call. Both values are
    // written, so a body that has gained code since the last run loses its empty mark. Functions
    // get no such mark.
    for (uint32_t i = 0; i < oStates.GetCount(); ++i) {
        AIState& state = oStates.GetValueAt(i);
        for (uint32_t c = 0; c < AIState::kCallbackCount; ++c) {
            const AIState::Callback callback = AIState::Callback(c);
            // A callback without a script is marked empty too, just like one whose source has an
            // empty body.
            state.SetScriptAsEmpty(callback, IsBodyEmpty(state.GetScript(callback)));
        }
    }
    for (uint32_t i = 0; i < oHandlers.GetCount(); ++i) {
        AIHandler& handler = oHandlers.GetValueAt(i);
        handler.SetAsEmpty(IsBodyEmpty(handler.GetScript()));
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
