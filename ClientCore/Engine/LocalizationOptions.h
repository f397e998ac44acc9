// LocalizationOptions: the client's own texts (console, launcher and menu labels,
// About lines, error and information messages) in French and English, written
// once at start-up into the engine's localisation tables, and the client's lookup.
//
// Language 0 holds the three languages' descriptions; language 1 is French,
// 2 US English, and 3 ("Unknown") the English that Localization::FindLanguage
// picks. French texts are ISO 8859-1 bytes. 6 + 42 + 45 + 54 = 147 rows; building
// again rewrites the same rows.
//
// Static members only; main thread; the tables stay the kernel's.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {
class Localization;
}
namespace ClientCore {

class LocalizationOptions {
public:
    // One row of the message table; a null text means the reference itself.
    struct Row {
        uint32_t language;
        const char* category;
        const char* reference;
        const char* text;
    };

    static EngineCore::Localization* pLocalization;  // not owned; null until set
    static uint32_t iLanguage;                       // 0 until set

    // Writes every row into pLocalization, descriptions first (the tables take a
    // language's texts only once it is described). Does nothing while it is null.
    static void BuildLocalization();
    static void SetLocalization(EngineCore::Localization* tables, uint32_t language);
    // The client's messages are logged as their references: the reference itself.
    static EngineCore::String GetTranslationFor(const EngineCore::String& category,
                                                const EngineCore::String& reference);

    // The table, in the order BuildLocalization writes it.
    static const Row* GetRows();
    static uint32_t GetRowCount();

private:
    LocalizationOptions() = delete;
};

}  // namespace ClientCore
}  // namespace Tarvex
