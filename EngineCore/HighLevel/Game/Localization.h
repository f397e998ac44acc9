// Localization: a game's translated texts, found by language number, category and
// reference (the text's key). Only CRC-32 checksums of categories and references
// are kept, never the names.
//
// Language 0 is the base table, without categories; it also holds each language's
// long and short description under the references
// "Long_Language_Description_%i" and "Short_Language_Description_%i". Languages
// 1, 2 ... each have a table of categories. The tables are read from a
// localisation XML file (root element of any name; "S" base texts with a "Ref";
// "L" languages holding "C" categories with a "Cat", holding "S" texts) or filled
// in code.
//
// Promises: lookups never fail (the reference given is the answer when nothing is
// stored); a missing or bad file loads nothing. Used from the main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class Localization {
public:
    Localization() = default;
    ~Localization() = default;
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    // Reads a localisation file into the tables, merging with what they hold.
    void Load(const String& path);
    // Does nothing: the tables keep checksums only, not the names a file needs.
    void Save() {}

    // Base entries / 2: each language is described by two base entries.
    uint32_t GetLanguageCount() const { return oBase.GetCount() / 2; }
    // The stored text, or `reference` itself when there is none.
    const String& GetTranslationFor(uint32_t language, const String& category, const String& reference) const;
    // The same for the language FindLanguage gives.
    const String& GetTranslationFor(const String& category, const String& reference) const;
    void SetTranslationFor(uint32_t language, const String& category, const String& reference,
                           const String& text);
    // Removes the category from every language.
    void ResetCategory(const String& category);
    // Removes every language table; the base table stays.
    void ResetAllCategory() { aLanguages.RemoveAll(true); }
    // The language to use: 1 when at most one language is described, else the one
    // whose short description is "Unknown" (or the fallback below).
    uint32_t FindLanguage() const;
    // The language with that description; else 1 when a language table exists, else 0.
    uint32_t GetLanguageFromShortDescription(const String& description) const;
    uint32_t GetLanguageFromLongDescription(const String& description) const;

    const String& GetFileName() const { return sFileName; }
    uint32_t GetLanguageTableCount() const { return aLanguages.GetCount(); }
    // Texts stored for the language, over all its categories (language 0: the
    // base texts); 0 for a language without a table.
    uint32_t GetTextCount(uint32_t language) const;

private:
    using TextTable = IntegerHashTable<String, kMemTagDefault>;
    using CategoryTable = IntegerHashTable<TextTable, kMemTagDefault>;

    static uint32_t Key(const String& name);
    // Adds or replaces a base text, then grows the language tables if needed.
    void SetBaseText(uint32_t key, const String& text);
    // The category's table in `language` (a table of aLanguages), made on first use.
    static TextTable* FindOrAddCategory(CategoryTable& language, uint32_t key);
    uint32_t GetLanguageFromDescription(const char* format, const String& description) const;

    String sFileName;
    TextTable oBase;
    Array<CategoryTable, kMemTagDefault> aLanguages;  // element n - 1 is language n
};

}  // namespace EngineCore
}  // namespace Tarvex
