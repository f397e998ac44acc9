// The host's HUD calls and script commands (queued, run at the next frame as
// named actions of the current player's HUD) and the host's event hooks
// (called from the game's AI message flush).
#include <cstring>

#include "ClientCore/Engine/GameManager.h"
#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::AIMessageRecord;
using EngineCore::KernelHUDTree;
using EngineCore::Log;
using EngineCore::String;

namespace {

using Parameter = KernelHUDTree::ActionParameter;

// The typing rules: a quoted text (HUD calls only), "true"/"false", a number,
// else a string. `text` must outlive the parameter.
void TypeArgument(const String& text, bool quoteRule, Parameter& parameter, String& storage) {
    const char* bytes = text.GetBuffer();
    if (quoteRule && bytes[0] == '"') {
        const uint32_t length = text.GetCharCount();
        storage = length < 3 ? String() : text.Mid(1, length - 2);
        parameter.type = Parameter::kString;
        parameter.string = storage.GetBuffer();
        return;
    }
    bool boolean = false;
    float number = 0.0f;
    if (text.IsBoolean(&boolean)) {
        parameter.type = Parameter::kBoolean;
        parameter.boolean = boolean;
    } else if (!text.IsEmpty() && text.IsFloat(&number)) {
        parameter.type = Parameter::kNumber;
        parameter.number = number;
    } else {
        storage = text;
        parameter.type = Parameter::kString;
        parameter.string = storage.GetBuffer();
    }
}

// The current player's HUD tree, or null.
KernelHUDTree* CurrentHUD(EngineCore::Game* game) {
    EngineCore::GamePlayer* player = game ? game->GetDefaultPlayer() : nullptr;
    return player ? player->GetHUDTree() : nullptr;
}

}  // namespace

bool GameManager::CallHUDAction(const char* action, uint16_t argumentCount, const char* const* arguments) {
    if (!action || !*action) return false;
    const uint32_t index = aHUDCalls.AddEmpty(1, true);
    if (index == aHUDCalls.kInvalidIndex) return false;
    HUDCall& call = aHUDCalls[index];
    call.action = action;
    call.argumentCount = argumentCount;
    for (uint32_t k = 0; k < 4 && k < argumentCount; ++k) call.arguments[k] = arguments ? arguments[k] : nullptr;
    return true;
}

bool GameManager::AddLuaCommand(const String& action, int16_t argumentCount, const String& arguments) {
    if (action.IsEmpty()) return false;
    const uint32_t index = aLuaCommands.AddEmpty(1, true);
    if (index == aLuaCommands.kInvalidIndex) return false;
    LuaCommand& command = aLuaCommands[index];
    command.action = action;
    command.argumentCount = argumentCount;
    command.arguments = arguments;
    return true;
}

bool GameManager::ProcessHUDCall() {
    if (!pGame) return false;
    while (aHUDCalls.GetCount()) {
        HUDCall& call = aHUDCalls[0];
        if (call.action.IsEmpty()) {
            aHUDCalls.RemoveAt(0, 1);
            continue;
        }
        KernelHUDTree* hud = CurrentHUD(pGame);
        if (!hud) {
            Log::MessageF(Log::kNone, "Lua call : %s ", "");
            aHUDCalls.RemoveAt(0, 1);
            continue;
        }
        Parameter parameters[4];
        String storage[4];
        const uint32_t count = call.argumentCount < 4 ? call.argumentCount : 4;
        String logText = call.action;
        for (uint32_t k = 0; k < count; ++k) {
            TypeArgument(call.arguments[k], true, parameters[k], storage[k]);
            logText += k == 0 ? " : " : ", ";
            logText += call.arguments[k];
        }
        const KernelHUDTree::ActionCallResult result = hud->CallAction(call.action.GetBuffer(), parameters, count);
        if (result == KernelHUDTree::kActionRunning) {
            Log::WarningF(Log::kNone, "Action %s already running", call.action.GetBuffer());
            return true;
        }
        if (result == KernelHUDTree::kActionNotFound)
            Log::WarningF(Log::kNone, "No Action found named %s", call.action.GetBuffer());
        else
            Log::MessageF(Log::kNone, "Lua call : %s ", logText.GetBuffer());
        aHUDCalls.RemoveAt(0, 1);
    }
    return true;
}

bool GameManager::ProcessLuaCommand() {
    if (!pGame) return false;
    while (aLuaCommands.GetCount()) {
        LuaCommand& command = aLuaCommands[0];
        if (command.action.IsEmpty()) {
            aLuaCommands.RemoveAt(0, 1);
            continue;
        }
        if (command.argumentCount > 4) {
            Log::Warning(Log::kNone, "too much LUA arguments (max = 4)");
            aLuaCommands.RemoveAt(0, 1);
            continue;
        }
        KernelHUDTree* hud = CurrentHUD(pGame);
        if (!hud) {
            Log::MessageF(Log::kNone, "Lua call : %s ", "");
            aLuaCommands.RemoveAt(0, 1);
            continue;
        }
        // Cut the text: up to `count` pieces, each before the next ",", the
        // last one the whole rest when no "," is left.
        Parameter parameters[4];
        String storage[4];
        String pieces[4];
        uint32_t count = 0;
        String logText = command.action;
        if (command.argumentCount > 0) {
            logText += "(";
            const char* rest = command.arguments.GetBuffer();
            while (count < uint32_t(command.argumentCount)) {
                const char* comma = std::strchr(rest, ',');
                if (!comma) {
                    pieces[count] = rest;
                    logText += pieces[count];
                    ++count;
                    break;
                }
                pieces[count].Empty();
                pieces[count].AddData(uint32_t(comma - rest), rest);
                logText += pieces[count];
                logText += ", ";
                ++count;
                rest = comma + 1;
            }
            logText += ")";
        }
        for (uint32_t k = 0; k < count; ++k) TypeArgument(pieces[k], false, parameters[k], storage[k]);
        const KernelHUDTree::ActionCallResult result =
            hud->CallAction(command.action.GetBuffer(), parameters, count);
        if (result == KernelHUDTree::kActionRunning) {
            Log::WarningF(Log::kNone, "Action %s already running", command.action.GetBuffer());
            return true;
        }
        if (result == KernelHUDTree::kActionNotFound)
            Log::WarningF(Log::kNone, "No Action found named %s", command.action.GetBuffer());
        else
            Log::MessageF(Log::kNone, "Lua call : %s ", logText.GetBuffer());
        aLuaCommands.RemoveAt(0, 1);
    }
    return true;
}

// ---- Hooks ----

namespace {

// Model and event joined by 0x1F, which no name holds: "Bridge"+"onPing" and
// "Bridgeon"+"Ping" stay apart.
void BuildHookKey(String& key, const char* model, uint32_t modelLength, const char* event, uint32_t eventLength) {
    key.Empty();
    key.AddData(modelLength, model);
    key += char(0x1F);
    key.AddData(eventLength, event);
}

// A model name's bit in the hook filter, from its length and its first and
// last four bytes (all of a shorter one): as cheap for a long name as a short
// one, and names that share all three only cost a key lookup.
uint32_t HookModelBit(const char* name, uint32_t length) {
    uint32_t head = 0, tail = 0;
    if (length >= 4) {
        std::memcpy(&head, name, 4);
        std::memcpy(&tail, name + length - 4, 4);
    } else {
        for (uint32_t i = 0; i < length; ++i) head |= uint32_t(uint8_t(name[i])) << (8 * i);
    }
    const uint32_t h = (head * 0x9E3779B1u) ^ (tail * 0x85EBCA77u) ^ (length * 0xC2B2AE3Du);
    return (h ^ (h >> 15)) * 0x27D4EB2Fu >> 20;  // 12 bits: one of the filter's 4096
}

// The model name of a user-event record (type 17, so its target is one word)
// at `record`, of which `available` bytes are readable, with ReadHeader's
// bounds; false for another type or a record ReadHeader would refuse.
inline bool UserEventModel(const uint8_t* record, uint32_t available, const char*& model, uint32_t& length) {
    constexpr uint32_t kNameAt = 11;  // length field, type, target, name size
    if (available < kNameAt || record[2] != EngineCore::MessageManager::kAIMessageTypeUserEvent) return false;
    const uint32_t total = AIMessageRecord::kLengthFieldSize + (uint32_t(record[0]) | uint32_t(record[1]) << 8);
    if (total > available || total <= kNameAt) return false;
    uint32_t nameSize;
    std::memcpy(&nameSize, record + 7, 4);
    if (nameSize == 0 || nameSize > total - kNameAt - 1 || record[kNameAt + nameSize - 1] != 0) return false;
    model = reinterpret_cast<const char*>(record + kNameAt);
    length = nameSize - 1;
    return true;
}

}  // namespace

bool GameManager::InstallCurrentUserEventHook(const char* model, const char* event, EventHook hook, void* data) {
    const char* m = model ? model : "";
    const char* e = event ? event : "";
    const uint32_t modelLength = uint32_t(std::strlen(m));
    String key;
    BuildHookKey(key, m, modelLength, e, uint32_t(std::strlen(e)));
    if (oHooks.GetValue(key)) return false;
    Hook entry;
    entry.callback = hook;
    entry.data = data;
    entry.filterBit = HookModelBit(m, modelLength);
    if (!oHooks.Add(key, entry)) return false;
    aHookModelFilter[entry.filterBit / 64] |= uint64_t(1) << (entry.filterBit % 64);
    return true;
}

void GameManager::RemoveCurrentUserEventHook(const char* model, const char* event) {
    const char* m = model ? model : "";
    const char* e = event ? event : "";
    String key;
    BuildHookKey(key, m, uint32_t(std::strlen(m)), e, uint32_t(std::strlen(e)));
    const uint32_t before = oHooks.GetCount();
    oHooks.Remove(key);
    if (oHooks.GetCount() == before) return;
    // Other hooks may share the bit: the filter is made again from those left.
    std::memset(aHookModelFilter, 0, sizeof aHookModelFilter);
    for (uint32_t i = 0; i < oHooks.GetCount(); ++i) {
        const uint32_t bit = oHooks.GetValueAt(i).filterBit;
        aHookModelFilter[bit / 64] |= uint64_t(1) << (bit % 64);
    }
}

bool GameManager::DeliverToHooks(EngineCore::CommandBuffer* queue) {
    if (!queue || oHooks.GetCount() == 0) return false;
    const uint32_t cursor = queue->GetReadPosition();
    const uint32_t size = queue->GetSize();
    if (cursor >= size) return false;
    const uint8_t* record = queue->GetBuffer().GetData() + cursor;
    const char* model = nullptr;
    uint32_t modelLength = 0;
    if (!UserEventModel(record, size - cursor, model, modelLength)) return false;
    const uint32_t bit = HookModelBit(model, modelLength);
    if (!(aHookModelFilter[bit / 64] & (uint64_t(1) << (bit % 64)))) return false;
    // A hook's model is a whole name: one holding a zero (whose key would end
    // there, at a shorter model or another's event) is no hooked model.
    if (std::memchr(model, 0, modelLength)) return false;
    AIMessageRecord::View view;
    if (!AIMessageRecord::ReadHeader(record, size - cursor, view) || view.argumentCount == 0) return false;
    AIMessageRecord::ArgumentReader reader(view);
    const char* event = nullptr;
    uint32_t eventLength = 0;
    if (!reader.NextString(event, eventLength)) return false;
    // The key is built in place, zero-terminated, and looked up as a C string.
    const uint8_t separator = 0x1F, zero = 0;
    oHookKey.SetDataSize(0);
    if (!oHookKey.AddData(modelLength, model) ||
        !oHookKey.AddData(1, &separator) || !oHookKey.AddData(eventLength, event) || !oHookKey.AddData(1, &zero))
        return false;
    const Hook* hook = oHooks.GetValue(reinterpret_cast<const char*>(oHookKey.GetData()));
    if (!hook || !hook->callback) return false;

    uint32_t n = view.argumentCount - 1u;
    if (n > kMaxHookArguments) n = kMaxHookArguments;
    for (uint32_t i = 1; i <= n; ++i) {
        uint8_t tag = 0;
        const uint8_t* value = nullptr;
        uint32_t valueSize = 0;
        if (!reader.Skip(&tag, &value, &valueSize)) {
            Log::Warning(Log::kScripting, "Event hook skipped: a malformed message argument");
            queue->SetReadPosition(cursor);
            return false;
        }
        EventArgument& slot = aHookArguments[i];
        slot.type = kArgumentNumber;
        slot.value.number = 0.0f;
        switch (tag) {
            case AIMessageRecord::kTagBoolean:
                slot.type = kArgumentBoolean;
                slot.value.boolean = value[0] ? 1 : 0;
                break;
            case AIMessageRecord::kTagInt8: slot.value.number = float(int8_t(value[0])); break;
            case AIMessageRecord::kTagUInt8: slot.value.number = float(value[0]); break;
            case AIMessageRecord::kTagInt16: {
                int16_t v;
                std::memcpy(&v, value, 2);
                slot.value.number = float(v);
                break;
            }
            case AIMessageRecord::kTagUInt16: {
                uint16_t v;
                std::memcpy(&v, value, 2);
                slot.value.number = float(v);
                break;
            }
            case AIMessageRecord::kTagInt32: {
                int32_t v;
                std::memcpy(&v, value, 4);
                slot.value.number = float(v);
                break;
            }
            case AIMessageRecord::kTagUInt32: {
                uint32_t v;
                std::memcpy(&v, value, 4);
                slot.value.number = float(v >> 16) * 65536.0f + float(v & 0xFFFFu);
                break;
            }
            case AIMessageRecord::kTagFloat: std::memcpy(&slot.value.number, value, 4); break;
            case AIMessageRecord::kTagString: {
                // Skip checked that the length lies inside the record; the text
                // must also end with its zero there.
                if (valueSize == 0 || value[valueSize - 1] != 0) {
                    Log::Warning(Log::kScripting, "Event hook skipped: an unterminated string argument");
                    queue->SetReadPosition(cursor);
                    return false;
                }
                slot.type = kArgumentString;
                slot.value.string = reinterpret_cast<const char*>(value);
                break;
            }
            default: break;  // an object token means nothing to a host: the number 0
        }
    }
    queue->SetReadPosition(cursor);
    hook->callback(uint8_t(n), &aHookArguments[1], hook->data);
    return true;
}

}  // namespace ClientCore
}  // namespace Tarvex
