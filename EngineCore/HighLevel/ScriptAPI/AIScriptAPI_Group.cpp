// The "group" package: a group object's direct sub-objects, counted and
// handed out by position (going up and re-parenting are object rows).
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Group.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// The group block of the object the handle names; null for a non-group.
const ObjectGroupAttributes* Group(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return object && (object->GetType() & Object::kTypeGroup) ? object->GetGroupAttributes() : nullptr;
}

int group_getSubObjectCount(lua_State* L) {
    const ObjectGroupAttributes* group = Group(L);
    return H::PushNumber(L, group ? double(group->GetSubObjectCount()) : 0.0);
}

int group_getSubObjectAt(lua_State* L) {
    const ObjectGroupAttributes* group = Group(L);
    const uint32_t index = H::ReadUnsigned(L, 2);
    return H::PushObject(L, group && index < group->GetSubObjectCount() ? group->GetSubObjectAt(index) : nullptr);
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Group::aTheFunctions[] = {
    {"getSubObjectCount", &group_getSubObjectCount, "nCount", "hObject", "", 0},
    {"getSubObjectAt", &group_getSubObjectAt, "hObject", "hObject, nIndex", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Group::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Group::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Group::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Group oAIScriptAPI_Group;

}  // namespace EngineCore
}  // namespace Tarvex
