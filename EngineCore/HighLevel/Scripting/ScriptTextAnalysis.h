// ScriptTextAnalysis: text heuristics over the Lua source of a body script.
//
// Every body script of an AI model holds one function whose header reads
// "function <table>.<name> ( <parameters> )". These operations strip comments and
// needless blanks, tell whether a function body is empty and find the header's
// parts; Script inherits them and adds forms that work on its own source text.
// They are exact rules over bytes, not a Lua parser: long brackets with "="
// signs and strings in long brackets are not recognised.
//
// Promises: every scan stays inside the text (its end reads as a zero byte);
// out-values are emptied first (array storage kept); nothing is kept between
// calls. Identifiers are runs of ASCII letters, digits and "_" of any length.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class ScriptTextAnalysis {
public:
    using StringList = Array<String, kMemTagDefault>;

    // The text without comments, and with every run of blanks (space, tab,
    // carriage return) dropped unless it separates two identifier characters, in
    // which case it becomes one space. Quoted strings are kept as they are.
    static String BuildStrippedText(const String& text);
    // Whether it could decide (the stripped text has a ")" followed later by an
    // "end"); `empty` tells whether only blanks lie between the first ")" and the
    // last "end". `empty` is written in every case.
    static bool FindIfBodyIsEmpty(const String& text, bool& empty);
    // The table name between "function " and the first "." after it.
    static bool FindFunctionMetatable(const String& text, String& metatable);
    // The function name after that ".", up to a space or "(".
    static bool FindFunctionName(const String& text, String& name);
    // The identifiers inside the header's parentheses, in order.
    static bool FindFunctionParameters(const String& text, StringList& parameters);
    // The names declared after "local" (in order, once each), then the first
    // loop variable of each "for".
    static bool FindLocalVariables(const String& text, StringList& variables);

    // In-place header edits of `text`: false, and no change, when the markers are
    // missing.
    static bool ReplaceFunctionMetatable(String& text, const String& metatable);
    static bool ReplaceFunctionName(String& text, const String& name);

    // A name that Lua reads as one identifier: a letter or "_", then letters,
    // digits and "_", and not a reserved word. Names that end up in generated Lua
    // text must pass it.
    static bool IsValidLuaIdentifier(const String& name);
    static bool IsIdentifierChar(uint8_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }

private:
    // Positions of "function " (a), the first "." after it (b), the first "(" after
    // b (p) and the end of the function name; false when "function " or "." is
    // missing, and p (and the end) are -1 when there is no "(".
    static bool FindHeader(const String& text, int32_t& a, int32_t& b, int32_t& p,
                           int32_t& nameEnd);
};

}  // namespace EngineCore
}  // namespace Tarvex
