// Player environment documents: a "VE" element holding one "V" element per
// persistent script variable of a player, written byte for byte as servers
// and ".qvs" files expect it, and read back (more leniently) into a player.
//
// Names and string values are written with the five XML entities, so any
// text survives; numbers are written and read in the C locale whatever the
// process locale, each call formatting into its own buffer.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLSettings.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::GamePlayer;
using EngineCore::Log;
using EngineCore::String;
using EngineCore::XMLNode;

namespace {

// Writes a player's script variables as XML text and applies such an element to a player again.
// BuildEnvironment walks the variable table and AppendVariable writes each entry, calling itself
// for table elements; ReadVariable is its mirror and counts depth from 1 in the same way, so the
// two must change together. GamePlayerEnvironmentLoad finds the player, gathers names and values
// in two parallel arrays and passes them to SetEnvironmentVariables, which first adds the missing
// names and then assigns the values.
constexpr uint32_t kReservePerVariable = 100;

// The "C" locale for numbers, made once (thread-safe static initialisation).
locale_t CLocale() {
    // Kept for the life of the process, since AppendNumber and ReadVariable use it on each number.
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return locale;
}

inline void Append(Buffer* buffer, const char* text, uint32_t size) { buffer->AddData(size, text); }
inline void Append(Buffer* buffer, const char* text) { Append(buffer, text, uint32_t(std::strlen(text))); }

// Appends bytes, writing & " ' < > as their entity references.
void AppendEscaped(Buffer* buffer, const char* text, uint32_t size) {
    // Start of the bytes not yet copied. For a&b the loop copies "a" at i = 1, adds the entity and
    // sets run to 2; the append after the loop copies "b".
    uint32_t run = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c != '&' && c != '<' && c != '>' && c != '"' && c != '\'') continue;
        Append(buffer, text + run, i - run);
        if (const EngineCore::XmlEntity* entity = EngineCore::entityDefault.GetEntity(c))
            Append(buffer, entity->reference, entity->referenceLength);
        run = i + 1;
    }
    Append(buffer, text + run, size - run);
}
inline void AppendEscaped(Buffer* buffer, const String& text) {
    AppendEscaped(buffer, text.GetBuffer(), text.GetCharCount());
}

void AppendNumber(Buffer* buffer, float value) {
    // Enough for the largest float: sign, 39 digits, point and 6 decimals make 47 characters.
    char text[64];
    // uselocale switches the calling thread only, and the old locale is put back right after
    // formatting. Under a locale with a decimal comma 0.5 would come out as 0,500000, and strtod_l
    // in ReadVariable would stop at the comma and read 0.
    const locale_t previous = uselocale(CLocale());
    const int length = std::snprintf(text, sizeof text, "%f", double(value));
    uselocale(previous);
    if (length > 0) Append(buffer, text, uint32_t(length) < sizeof text ? uint32_t(length) : sizeof text - 1);
}

void AppendVariable(const AIVariable& variable, const String& name, Buffer* buffer, uint32_t depth) {
    buffer->Reserve(buffer->GetSize() + kReservePerVariable);
    char start[32];
    // The numeric value of the type enum becomes part of the document, and ReadVariable matches on
    // 1 to 4, so renumbering the enum would break saved documents.
    const int length = std::snprintf(start, sizeof start, "<V t=\"%i\" ", int(variable.GetType()));
    Append(buffer, start, uint32_t(length));
    // Table elements are passed an empty name and so get no n attribute; their order alone gives
    // their place.
    if (!name.IsEmpty()) {
        Append(buffer, "n=\"", 3);
        AppendEscaped(buffer, name);
        Append(buffer, "\" ", 2);
    }
    Append(buffer, ">", 1);
    switch (variable.GetType()) {
        case AIVariable::kTypeNumber:
            AppendNumber(buffer, variable.GetNumberValue());
            break;
        case AIVariable::kTypeString:
            AppendEscaped(buffer, variable.GetStringValue());
            break;
        case AIVariable::kTypeBoolean:
            Append(buffer, variable.GetBooleanValue() ? "true" : "false");
            break;
        case AIVariable::kTypeTable:
            // Deeper tables could not be read back: they are written as nil.
            if (const AIVariable::Table* table = variable.GetTableValue()) {
                for (uint32_t i = 0; i < table->GetCount(); ++i) {
                    // An element of a table at kMaxLoadDepth would sit one level deeper, where
                    // ReadVariable gives up. Writing a nil in its place keeps the element count.
                    if (depth < AIVariable::kMaxLoadDepth)
                        AppendVariable((*table)[i], String(), buffer, depth + 1);
                    else
                        Append(buffer, "<V t=\"0\" ></V>");
                }
            }
            break;
        // Other types, nil among them, give an element without content.
        default:
            break;
    }
    Append(buffer, "</V>", 4);
}

bool BuildEnvironment(const GamePlayer* player, const String& environment, const String* variable,
                      Buffer* buffer) {
    if (!player || !buffer) return false;
    const GamePlayer::Environment& variables = player->GetEnvironmentVariables();
    buffer->Reserve(buffer->GetSize() + kReservePerVariable * (variables.GetCount() + 1));
    char start[48];
    // The id is printed signed, so 4294967295 goes out as -1; ParseUserID turns it back into the
    // same 32 bits.
    const int length = std::snprintf(start, sizeof start, "<VE i=\"%i\" n=\"", int(player->GetID()));
    Append(buffer, start, uint32_t(length));
    AppendEscaped(buffer, environment);
    Append(buffer, "\">", 2);
    // A null variable selects the whole table. Without a "*" the name has to be equal, so "score"
    // does not select "score2", while "score*" is left to Match.
    const bool pattern = variable && std::strchr(variable->GetBuffer(), '*') != nullptr;
    for (uint32_t i = 0; i < variables.GetCount(); ++i) {
        const String& name = variables.GetKeyAt(i);
        if (variable && (pattern ? !name.Match(variable->GetBuffer()) : name != *variable)) continue;
        AppendVariable(variables.GetValueAt(i), name, buffer, 1);
    }
    Append(buffer, "</VE>", 5);
    return true;
}

// An empty short attribute counts as absent and the long name is tried. The result is never null,
// so callers compare or dereference it directly.
const char* FirstAttribute(const XMLNode* node, const char* name, const char* longName) {
    const char* value = node->Attribute(name);
    if (value && *value) return value;
    value = node->Attribute(longName);
    return value ? value : "";
}

bool IsVariableElement(const XMLNode* node) {
    return node->GetKind() == XMLNode::Element && (node->GetName() == "V" || node->GetName() == "Var");
}

// The name comes back even when the type is unknown or the depth limit is hit; the variable is
// then left as the caller made it, which is how GamePlayerEnvironmentLoad recognises entries to
// skip.
String ReadVariable(AIVariable* variable, const XMLNode* element, uint32_t depth) {
    if (!variable || !element || !IsVariableElement(element)) return String();
    if (depth > AIVariable::kMaxLoadDepth) {
        Log::Warning(Log::kLoading, "Player environment: tables nested too deep, the rest reads as nil");
        return String(FirstAttribute(element, "n", "name"));
    }
    const char* type = FirstAttribute(element, "t", "type");
    const char* text = element->GetValue().GetBuffer();
    if (!std::strcmp(type, "1") || !std::strcmp(type, "NUMBER")) {
        // Reading stops at the first character that does not fit: "12abc" gives 12, and text
        // without a number gives 0.
        variable->SetNumberValue(float(strtod_l(text, nullptr, CLocale())));
    } else if (!std::strcmp(type, "2") || !std::strcmp(type, "STRING")) {
        variable->SetStringValue(element->GetValue());
    } else if (!std::strcmp(type, "3") || !std::strcmp(type, "BOOLEAN")) {
        // The comparison is exact: "TRUE" or "yes" reads as false.
        variable->SetBooleanValue(!std::strcmp(text, "true") || !std::strcmp(text, "1"));
    } else if (!std::strcmp(type, "4")) {
        AIVariable::Table elements;
        for (const XMLNode* child : element->GetChilds()) {
            AIVariable value;
            // The returned name is ignored. A child that cannot be read is still added as nil, so
            // the elements after it keep their index.
            ReadVariable(&value, child, depth + 1);
            elements.Add(value);
        }
        variable->SetTableValue(elements);
    }
    return String(FirstAttribute(element, "n", "name"));
}

}  // namespace

uint32_t MessageBuilder::ParseUserID(const char* text) {
    if (!text) return 0xFFFFFFFFu;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    // The sign is taken off by hand because strtoull would negate modulo 2^64, and "-5" would then
    // fail the 32-bit check below. Here it gives 5, then 4294967291.
    const bool negative = *p == '-';
    // strtoull sets errno only on an error, so an older ERANGE would otherwise be taken for this
    // call's.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(negative ? p + 1 : p, nullptr, 10);
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const uint32_t value = uint32_t(magnitude);
    return negative ? uint32_t(0u - value) : value;
}

void MessageBuilder::AiVariableValueToXML(const AIVariable& variable, const String& name, Buffer* buffer) {
    if (buffer) AppendVariable(variable, name, buffer, 1);
}

bool MessageBuilder::BuildGamePlayerEnvironmentSave_XML(const GamePlayer* player, const String& environment,
                                                       Buffer* buffer) {
    return BuildEnvironment(player, environment, nullptr, buffer);
}

bool MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(const GamePlayer* player,
                                                               const String& environment,
                                                               const String& variable, Buffer* buffer) {
    return BuildEnvironment(player, environment, &variable, buffer);
}

String MessageBuilder::XMLToAiVariableValue(AIVariable* variable, const XMLNode* element) {
    return ReadVariable(variable, element, 1);
}

bool MessageBuilder::GamePlayerEnvironmentLoad(const XMLNode* element, EngineCore::Game* game) {
    if (!element || !game) return false;
    const char* id = FirstAttribute(element, "i", "userId");
    // Refused here because ParseUserID would read an empty text as user 0.
    if (!*id) return false;
    GamePlayer* player = game->GetPlayer(ParseUserID(id));
    if (!player) return false;
    player->SetEnvironmentName(String(FirstAttribute(element, "n", "name")));
    if (element->GetChildCount() == 0) {
        player->SetEnvironmentVariable(String("__Dummy__"), AIVariable());
        return true;
    }
    EngineCore::Array<String> names;
    EngineCore::Array<AIVariable> values;
    // Room at once: past 1024 entries arrays grow by steps of 1024.
    names.Grow(element->GetChildCount());
    values.Grow(element->GetChildCount());
    for (const XMLNode* child : element->GetChilds()) {
        AIVariable value;
        const String name = ReadVariable(&value, child, 1);
        // A nil entry is passed over, so it does not overwrite a value the player already holds.
        if (value.GetType() == AIVariable::kTypeNil) continue;
        // Running out of memory ends the gathering, but the pairs read so far are still applied.
        // If only the second Add fails, names is one longer than values.
        if (names.Add(name) == names.kInvalidIndex || values.Add(std::move(value)) == values.kInvalidIndex) break;
    }
    SetEnvironmentVariables(*player, names, values, true, 0);
    return true;
}

void MessageBuilder::SetEnvironmentVariables(GamePlayer& player, const EngineCore::Array<String>& names,
                                             const EngineCore::Array<AIVariable>& values, bool setStatus,
                                             uint16_t status) {
    // The shorter array decides, so a name without a value is ignored.
    const uint32_t count = std::min(names.GetCount(), values.GetCount());
    GamePlayer::Environment& table = player.GetEnvironmentVariables();
    EngineCore::Array<String> missing;
    missing.Grow(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!table.GetValue(names[i].GetBuffer()) && missing.Add(names[i]) == missing.kInvalidIndex) break;
    EngineCore::Array<AIVariable> empty;
    const uint32_t batch = missing.GetCount();
    // The missing names go in with empty placeholder values; the loop at the end gives them their
    // real ones. When no name is missing, the batch is skipped and only that loop runs.
    if (batch && (empty.AddEmpty(batch, true) == empty.kInvalidIndex ||
                  !table.AddBatch(missing.GetItems(), empty.GetItems(), batch))) {
        // Short of memory for the batch: one by one, as before.
        for (uint32_t i = 0; i < count; ++i)
            if (AIVariable* stored = player.SetEnvironmentVariable(names[i], values[i]))
                if (setStatus) stored->SetStatus(status);
        return;
    }
    // Runs in input order, which lets the last of a repeated name win: a=1, b=2, a=3 leaves a at
    // 3.
    for (uint32_t i = 0; i < count; ++i) {
        AIVariable* stored = table.GetValue(names[i].GetBuffer());
        if (!stored) continue;
        *stored = values[i];
        // Set after the assignment, so a status copied along with the value cannot replace the
        // requested one.
        if (setStatus) stored->SetStatus(status);
    }
}

}  // namespace ClientCore
}  // namespace Tarvex
