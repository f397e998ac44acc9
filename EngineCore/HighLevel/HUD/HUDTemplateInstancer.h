// HUDTemplateInstancer: makes a HUD template live in a user's tree and takes
// it away again. An instance under the prefix P is nothing but the tags
// "P.<name>" of the components, actions and timers made from the template's
// members; every name the template uses (parents, event and timer actions,
// the initial action, command references) is looked up under that rule, so an
// instance only refers to its own members.
//
// Command strings: "<op>" then arguments "<kind,len>" each followed by len
// bytes of text. Kinds: 1 and 7 a number, 2 a text (at most 255 bytes), 3 a
// boolean (an integer, true unless 0), 4, 5 and 6 a component, timer or
// action of the instance (by name), 8 a run-time value; others push nothing.
// Every read stays inside the string: a malformed op header or an op outside
// 1..255 skips the string; a malformed argument header or a length past the
// end ends the command there, closed, so the byte code stays whole; a number
// that does not parse or is out of range counts as 0; a reference whose tag
// would pass 255 bytes, or whose name holds a zero byte, is pushed as none.
// Numbers and integers are read from the start of their text as the C
// library's "%f" and "%d" read them (leading blanks and one sign), ignoring
// the locale.
//
// The template is only read, and may be released once instancing returns.
// Main thread only.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class HUDAction;
class HUDTemplate;
class HUDTree;
class String;

class HUDTemplateInstancer {
public:
    // Longest tag a command reference looks up, and longest text argument.
    static constexpr uint32_t kMaxReferenceTag = 255;
    static constexpr uint32_t kMaxTextArgument = 255;

    // False, doing nothing, for a null template or prefix; otherwise makes
    // what it can (a taken tag is logged by the tree and skipped, and the
    // member holding it is the one linked and given commands) and answers true.
    static bool Instanciate(HUDTree& tree, const HUDTemplate* hudTemplate, const char* prefix);
    // Destroys every component, action and timer whose tag begins with the
    // prefix and "." (a null prefix counts as empty).
    static void DestroyInstance(HUDTree& tree, const char* prefix);
    // Appends one command string to the action, its references looked up
    // under `prefix`; false when the string is skipped.
    static bool CompileCommand(HUDTree& tree, HUDAction& action, const char* prefix, const char* command,
                               uint32_t length);
};

}  // namespace EngineCore
}  // namespace Tarvex
