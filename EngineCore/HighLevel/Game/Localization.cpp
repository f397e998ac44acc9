/*
 * Keeps a game's texts in a base table and in one table of categories per language, read from an
 * XML file and looked up by the CRC-32 of their names. Language 0 is the base table; language n
 * from 1 up is aLanguages[n - 1]. A lookup that finds nothing gives back the reference it was
 * asked for. When no language is passed, it is worked out from description texts kept in the base
 * table.
 */
#include "EngineCore/HighLevel/Game/Localization.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Element names of the file are one character, compared exactly.
bool IsElement(const XMLNode* node, const char* name) {
    return node && node->GetKind() == XMLNode::Element && node->GetName() == name;
}

String AttributeText(const XMLNode* node, const char* name) { return String(node->Attribute(name)); }

}  // namespace

uint32_t Localization::Key(const String& name) { return Crc32::Compute(name.GetBuffer()); }

void Localization::SetBaseText(uint32_t key, const String& text) {
    uint32_t index;
    if (oBase.SearchIndex(key, index)) {
        oBase.GetValueAt(index) = text;
        return;
    }
    if (!oBase.Add(key, text)) return;
    // Adds at most one language table per new base text, when the count is ahead of the list.
    // Replacing a text returns before this.
    if (GetLanguageCount() > aLanguages.GetCount()) aLanguages.AddEmpty(1, true);
}

Localization::TextTable* Localization::FindOrAddCategory(CategoryTable& language, uint32_t key) {
    uint32_t index;
    // A key already present skips the rest. Otherwise an empty table is added and searched for
    // again to learn its index; null means it could not be added.
    if (!language.SearchIndex(key, index) && (!language.AddEmpty(key) || !language.SearchIndex(key, index)))
        return nullptr;
    return &language.GetValueAt(index);
}

void Localization::Load(const String& path) {
    // Kept even if the file cannot be read. Loading does not clear: texts under the same keys are
    // replaced, the others stay.
    sFileName = path;
    if (path.IsEmpty()) return;
    XMLObject xml;
    if (!xml.CreateFromFile(path.GetBuffer())) return;
    const XMLNode* root = xml.GetDocument()->RootElement();
    if (!root) return;
    uint32_t language = 0;
    for (const XMLNode* node : root->GetChilds()) {
        if (IsElement(node, "S")) {
            SetBaseText(Key(AttributeText(node, "Ref")), node->GetValue());
            continue;
        }
        if (!IsElement(node, "L")) continue;
        ++language;
        // SetBaseText may have added this table already, so one is added only past the end of the
        // list.
        if (language > aLanguages.GetCount() && aLanguages.AddEmpty(1, true) == aLanguages.kInvalidIndex) return;
        CategoryTable& categories = aLanguages[language - 1];
        for (const XMLNode* category : node->GetChilds()) {
            if (!IsElement(category, "C")) continue;
            TextTable* texts = FindOrAddCategory(categories, Key(AttributeText(category, "Cat")));
            if (!texts) continue;
            for (const XMLNode* entry : category->GetChilds()) {
                if (!IsElement(entry, "S")) continue;
                const String reference = AttributeText(entry, "Ref");
                // An entry without text shows its reference instead.
                const String& text = entry->GetValue().IsEmpty() ? reference : entry->GetValue();
                const uint32_t key = Key(reference);
                uint32_t index;
                if (texts->SearchIndex(key, index))
                    texts->GetValueAt(index) = text;
                else
                    texts->Add(key, text);
            }
        }
    }
}

// The result may be the reference argument itself, so that string has to outlive it. Language 0
// ignores the category.
const String& Localization::GetTranslationFor(uint32_t language, const String& category,
                                              const String& reference) const {
    uint32_t index;
    if (language == 0) return oBase.SearchIndex(Key(reference), index) ? oBase.GetValueAt(index) : reference;
    if (language > aLanguages.GetCount()) return reference;
    const CategoryTable& categories = aLanguages[language - 1];
    if (!categories.SearchIndex(Key(category), index)) return reference;
    const TextTable& texts = categories.GetValueAt(index);
    return texts.SearchIndex(Key(reference), index) ? texts.GetValueAt(index) : reference;
}

const String& Localization::GetTranslationFor(const String& category, const String& reference) const {
    return GetTranslationFor(FindLanguage(), category, reference);
}

void Localization::SetTranslationFor(uint32_t language, const String& category, const String& reference,
                                     const String& text) {
    if (language == 0) {
        SetBaseText(Key(reference), text);
        return;
    }
    if (language > GetLanguageCount() || language > aLanguages.GetCount()) return;
    TextTable* texts = FindOrAddCategory(aLanguages[language - 1], Key(category));
    if (!texts) return;
    const uint32_t key = Key(reference);
    uint32_t index;
    // A new key takes any text, but an existing one is replaced only by a text whose GetLength()
    // exceeds 1. Language 0 has no such condition.
    if (!texts->SearchIndex(key, index)) {
        texts->Add(key, text);
    } else if (text.GetLength() > 1) {
        texts->GetValueAt(index) = text;
    }
}

uint32_t Localization::GetTextCount(uint32_t language) const {
    if (language == 0) return oBase.GetCount();
    if (language > aLanguages.GetCount()) return 0;
    const CategoryTable& categories = aLanguages[language - 1];
    uint32_t count = 0;
    // A reference found in two categories counts twice.
    for (uint32_t i = 0; i < categories.GetCount(); ++i) count += categories.GetValueAt(i).GetCount();
    return count;
}

void Localization::ResetCategory(const String& category) {
    const uint32_t key = Key(category);
    for (CategoryTable& language : aLanguages) language.Remove(key);
}

uint32_t Localization::GetLanguageFromDescription(const char* format, const String& description) const {
    const uint32_t count = GetLanguageCount();
    const String category("_Localization");
    for (uint32_t i = 1; i <= count; ++i) {
        String reference;
        reference.Format(format, static_cast<int>(i));
        // Searched in the base table, where the category does not matter: i = 2 with the short
        // format looks up "Short_Language_Description_2".
        if (GetTranslationFor(0, category, reference) == description) return i;
    }
    // No match falls back to the first language, or to 0, the base table, if there is none.
    return aLanguages.GetCount() ? 1 : 0;
}

uint32_t Localization::GetLanguageFromShortDescription(const String& description) const {
    return GetLanguageFromDescription("Short_Language_Description_%i", description);
}

uint32_t Localization::GetLanguageFromLongDescription(const String& description) const {
    return GetLanguageFromDescription("Long_Language_Description_%i", description);
}

uint32_t Localization::FindLanguage() const {
    // With two base texts or fewer, language 1 is taken without a search.
    if (oBase.GetCount() <= 2) return 1;
    return GetLanguageFromShortDescription(String("Unknown"));
}

}  // namespace EngineCore
}  // namespace Tarvex
