/*
 * Keeps the client's messages in one constant table, each row keyed by language number, category
 * and reference text, and copies that table into the engine's localisation tables on request. The
 * target tables and the chosen language are two shared statics, set through SetLocalization or
 * assigned directly, as OptionsManager::Init does. The target must be set before BuildLocalization
 * runs, since without it the build returns silently and writes nothing. The client's own lookup
 * stands apart from all this: it reads neither the table nor the statics. Other code can walk the
 * rows through the accessors at the end.
 */
#include "ClientCore/Engine/LocalizationOptions.h"

#include "ClientCore/Engine/ClientVersion.h"
#include "EngineCore/HighLevel/Game/Localization.h"

namespace Tarvex {
namespace ClientCore {

// Public and borrowed: OptionsManager::Init assigns it straight from the kernel's tables, without
// going through SetLocalization. It has to point at live tables whenever BuildLocalization runs,
// because the build checks for null and nothing else. Nothing in this class frees or resets it, so
// its lifetime follows whatever the last writer stored.
EngineCore::Localization* LocalizationOptions::pLocalization = nullptr;
// Nothing in this file reads it back: BuildLocalization writes the rows of every language whatever
// its value, so changing it neither adds nor removes a text. OptionsManager::Init fills it with
// the answer of FindLanguage, asked once the rows are in place. Its starting 0 is the number the
// description rows use, not one of the numbers that carry message texts.
uint32_t LocalizationOptions::iLanguage = 0;

namespace {

using Row = LocalizationOptions::Row;

// French texts are ISO 8859-1 bytes, one per accented letter, written as escapes
// (split from the next literal so a following letter is never read as a digit).
const Row kRows[] = {
    {0, "_Localization", "Short_Language_Description_1", "FR"},
    {0, "_Localization", "Short_Language_Description_2", "US"},
    {0, "_Localization", "Short_Language_Description_3", "Unknown"},
    {0, "_Localization", "Long_Language_Description_1", "Fran\xE7" "ais"},
    {0, "_Localization", "Long_Language_Description_2", "English"},
    {0, "_Localization", "Long_Language_Description_3", "Unknown"},
    {1, "Console", "Copy to Clipbloard", "Copier vers le presse-papier"},
    {1, "Console", "Hide", "Cacher"},
    {1, "ZelvoLauncher", "Demo", "Applications"},
    {1, "ZelvoLauncher", "Options", "Options"},
    {1, "ZelvoLauncher", "License", "Licence"},
    {1, "ZelvoLauncher", "Quitter", "Quitter"},
    {1, "ZelvoLauncher", "Back", "Retour"},
    {1, "Menu_Options", "FullScreen", "Plein \xE9" "cran"},
    {1, "Menu_Options", "Mute", "Muet"},
    {1, "Menu_Options", "Music", "Musique"},
    {1, "Menu_Options", "Options...", "Options..."},
    {1, "Menu_Options", "About Brenvik...", "A propos de Ulmix Player..."},
    {1, "ClientCore_Error", "Brenvik Engine Error", "Erreur Brenvik"},
    {1, "ClientCore_Error", "An application is already running", "Ce plugin est dej\xE0" " en cours d'utilisation."},
    {1, "ClientCore_Error", "Unexpected Error occured", "Une erreur inattendue s'est produite. Si le probl\xE8" "me persiste, contactez un responsable informatique."},
    {1, "ClientCore_Error", "Cannot authenticate to server", "Impossible de s'authentifier aupr\xE8" "s du serveur"},
    {1, "ClientCore_Error", "Cannot create Graphics Device", "Votre mat\xE9" "riel ne permet pas d'afficher des graphismes 3D en temps r\xE9" "el. Tentez de mettre \xE0" " jour vos pilotes d'affichage."},
    {1, "ClientCore_Error", "Cannot load Application", "Impossible de charger l'application"},
    {1, "ClientCore_Error", "Cannot connect to proxy server", "Impossible de se connecter au serveur proxy"},
    {1, "ClientCore_Error", "Need Authentification for Proxy Connection", "Le serveur proxy requiert une authentification"},
    {1, "ClientCore_Error", "Proxy Connection Denied", "Connexion au serveur proxy refus\xE9" "e"},
    {1, "ClientCore_Error", "Unable to connect to", "Impossible de se connecter \xE0"},
    {1, "ClientCore_Error", "No Application File specified", "Aucun fichier sp\xE9" "cifi\xE9" " pour le chargement de l'application"},
    {1, "ClientCore_Error", "Local File doesn't exist", "Ce fichier local n'existe pas"},
    {1, "ClientCore_Error", "Cannot create connection", "Impossible de cr\xE9" "er la connexion"},
    {1, "ClientCore_Error", "Distant File doesn't exist", "Ce fichier distant n'existe pas"},
    {1, "ClientCore_Error", "Malformed network configuration", "Fichier de configuration r\xE9" "seau corrompu"},
    {1, "ClientCore_Error", "server declaration missing", "D\xE9" "claration du serveur manquante"},
    {1, "ClientCore_Error", "server type missing", "Type du serveur manquant"},
    {1, "ClientCore_Error", "Server owner missing", "Utilisateur du serveur manquant"},
    {1, "ClientCore_Error", "Server address missing", "Adresse du serveur manquant"},
    {1, "ClientCore_Error", "User declaration missing", "D\xE9" "claration des utilisateurs manquante"},
    {1, "ClientCore_Error", "User id missing", "Identification d'utilisateurs manquante"},
    {1, "ClientCore_Error", "User connection missing", "Connexion d'utilisateur manquante"},
    {1, "ClientCore_Error", "No Information Server set", "Information sur le serveur manquante"},
    {1, "ClientCore_Error", "No connection set for user", "Aucune connexion \xE9" "tablie pour l'utilisateur"},
    {1, "ClientCore_Error", "Application CRC Failed", "V\xE9" "rification CRC de l'application a echou\xE9" "e"},
    {1, "ClientCore_Error", "Unable to load data file", "Impossible de charger le fichier"},
    {1, "ClientCore_Error", "Disconnect by server", "La connexion au serveur a \xE9" "t\xE9" " arr\xE9" "t\xE9" "e"},
    {1, "ClientCore_Error", "Disconnect from server", "La connexion au serveur a \xE9" "t\xE9" " perdue"},
    {1, "ClientCore_Error", "Cannot connect to server", "Impossible de se connecter au serveur"},
    {1, "ClientCore_Message", "Some changes will be effective at next use of this plugin", "Certains changements ne seront effectifs qu'au prochain d\xE9" "marrage du plugin."},
    {2, "Console", "Copy to Clipboard", nullptr},
    {2, "Console", "Hide", nullptr},
    {2, "About", "Version", "ver. " TVQ_CLIENT_VERSION},
    {2, "About", "Web : https://tarvex.example.org", nullptr},
    {2, "About", "Contact : support@tarvex.example.org", nullptr},
    {2, "ZelvoLauncher", "Demo", "Applications"},
    {2, "ZelvoLauncher", "Options", nullptr},
    {2, "ZelvoLauncher", "License", nullptr},
    {2, "ZelvoLauncher", "Quitter", "Quit"},
    {2, "ZelvoLauncher", "Back", nullptr},
    {2, "Menu_Options", "FullScreen", nullptr},
    {2, "Menu_Options", "Mute", nullptr},
    {2, "Menu_Options", "Music", nullptr},
    {2, "Menu_Options", "Options...", nullptr},
    {2, "Menu_Options", "About Brenvik...", "About Ulmix Player..."},
    {2, "ClientCore_Error", "Brenvik Engine Error", nullptr},
    {2, "ClientCore_Error", "An application is already running", nullptr},
    {2, "ClientCore_Error", "Unexpected Error occured", "An unexpected error occured. if the problem persists, contact your system administrator."},
    {2, "ClientCore_Error", "Cannot authenticate to server", nullptr},
    {2, "ClientCore_Error", "Cannot create Graphics Device", "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D graphics."},
    {2, "ClientCore_Error", "Cannot load Application", nullptr},
    {2, "ClientCore_Error", "Cannot connect to proxy server", nullptr},
    {2, "ClientCore_Error", "Need Authentification for Proxy Connection", nullptr},
    {2, "ClientCore_Error", "Proxy Connection Denied", nullptr},
    {2, "ClientCore_Error", "Unable to connect to", nullptr},
    {2, "ClientCore_Error", "No Application File specified", nullptr},
    {2, "ClientCore_Error", "Local File doesn't exist", nullptr},
    {2, "ClientCore_Error", "Cannot create connection", nullptr},
    {2, "ClientCore_Error", "Distant File doesn't exist", nullptr},
    {2, "ClientCore_Error", "Malformed network configuration", nullptr},
    {2, "ClientCore_Error", "server declaration missing", "Server declaration missing"},
    {2, "ClientCore_Error", "server type missing", "Server type missing"},
    {2, "ClientCore_Error", "Server owner missing", nullptr},
    {2, "ClientCore_Error", "Server address missing", nullptr},
    {2, "ClientCore_Error", "User declaration missing", nullptr},
    {2, "ClientCore_Error", "User id missing", nullptr},
    {2, "ClientCore_Error", "User connection missing", nullptr},
    {2, "ClientCore_Error", "No Information Server set", nullptr},
    {2, "ClientCore_Error", "No connection set for user", nullptr},
    {2, "ClientCore_Error", "Application CRC Failed", nullptr},
    {2, "ClientCore_Error", "Unable to load data file", nullptr},
    {2, "ClientCore_Error", "Disconnect by server", nullptr},
    {2, "ClientCore_Error", "Disconnect from server", nullptr},
    {2, "ClientCore_Error", "Cannot connect to server", nullptr},
    {2, "ClientCore_Message", "Some changes will be effective at next use of this plugin", nullptr},
    {3, "Console", "Copy to Clipboard", nullptr},
    {3, "Console", "Hide", nullptr},
    {3, "About", "Version", "ver. " TVQ_CLIENT_VERSION},
    {3, "About", "Web : https://tarvex.example.org", nullptr},
    {3, "About", "Contact : support@tarvex.example.org", nullptr},
    {3, "ZelvoLauncher", "Demo", "Applications"},
    {3, "ZelvoLauncher", "Options", nullptr},
    {3, "ZelvoLauncher", "License", nullptr},
    {3, "ZelvoLauncher", "Quitter", "Quit"},
    {3, "ZelvoLauncher", "Back", nullptr},
    {3, "Menu_Options", "FullScreen", nullptr},
    {3, "Menu_Options", "Sound Effect", nullptr},
    {3, "Menu_Options", "Music", nullptr},
    {3, "Menu_Options", "Send Log", nullptr},
    {3, "Menu_Options", "Show Log", nullptr},
    {3, "Menu_Options", "Video", nullptr},
    {3, "Menu_Options", "Sound", nullptr},
    {3, "Menu_Options", "Tools", nullptr},
    {3, "Menu_Options", "Options", "Ulmix Web Player Options"},
    {3, "Menu_Options", "Options...", nullptr},
    {3, "Menu_Options", "About Brenvik...", "About  Ulmix Player..."},
    {3, "Menu_Options", "Online support", nullptr},
    {3, "Menu_Options", "Ok", nullptr},
    {3, "Menu_Options", "Cancel", nullptr},
    {3, "ClientCore_Error", "Brenvik Engine Error", nullptr},
    {3, "ClientCore_Error", "An application is already running", nullptr},
    {3, "ClientCore_Error", "Unexpected Error occured", "An unexpected error occured. if the problem persists, contact your system administrator."},
    {3, "ClientCore_Error", "Cannot authenticate to server", nullptr},
    {3, "ClientCore_Error", "Cannot create Graphics Device", "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D graphics."},
    {3, "ClientCore_Error", "Cannot load Application", nullptr},
    {3, "ClientCore_Error", "Cannot connect to proxy server", nullptr},
    {3, "ClientCore_Error", "Need Authentification for Proxy Connection", nullptr},
    {3, "ClientCore_Error", "Proxy Connection Denied", nullptr},
    {3, "ClientCore_Error", "Unable to connect to", nullptr},
    {3, "ClientCore_Error", "No Application File specified", nullptr},
    {3, "ClientCore_Error", "Local File doesn't exist", nullptr},
    {3, "ClientCore_Error", "Cannot create connection", nullptr},
    {3, "ClientCore_Error", "Distant File doesn't exist", nullptr},
    {3, "ClientCore_Error", "Malformed network configuration", nullptr},
    {3, "ClientCore_Error", "server declaration missing", "Server declaration missing"},
    {3, "ClientCore_Error", "server type missing", "Server type missing"},
    {3, "ClientCore_Error", "Server owner missing", nullptr},
    {3, "ClientCore_Error", "Server address missing", nullptr},
    {3, "ClientCore_Error", "User declaration missing", nullptr},
    {3, "ClientCore_Error", "User id missing", nullptr},
    {3, "ClientCore_Error", "User connection missing", nullptr},
    {3, "ClientCore_Error", "No Information Server set", nullptr},
    {3, "ClientCore_Error", "No connection set for user", nullptr},
    {3, "ClientCore_Error", "Application CRC Failed", nullptr},
    {3, "ClientCore_Error", "Unable to load data file", nullptr},
    {3, "ClientCore_Error", "Disconnect by server", nullptr},
    {3, "ClientCore_Error", "Disconnect from server", nullptr},
    {3, "ClientCore_Error", "Cannot connect to server", nullptr},
    {3, "ClientCore_Message", "Some changes will be effective at next use of this plugin", nullptr},
};

}  // namespace

// Makes one SetTranslationFor call per row, in table order, so a new language's description rows
// have to go above its first message row. The reference is built as a named string because it can
// serve twice, as the key and as the text. For example {2, "Console", "Hide", nullptr} stores
// "Hide" under "Hide", while {2, "ZelvoLauncher", "Quitter", "Quit"} stores "Quit" under
// "Quitter". The key stays the reference in both cases, so rewording a label for users means
// editing the text column and leaving the reference alone.
void LocalizationOptions::BuildLocalization() {
    if (!pLocalization) return;
    for (const Row& row : kRows) {
        const EngineCore::String reference(row.reference);
        pLocalization->SetTranslationFor(row.language, EngineCore::String(row.category), reference,
                                         row.text ? EngineCore::String(row.text) : reference);
    }
}

// Only records the two values; no row is written until BuildLocalization is called afterwards.
// Null tables are accepted and turn later builds into no-ops. The language is stored unchecked, so
// a number with no rows, such as 7, is kept as given. OptionsManager::Init sets the fields itself
// instead, because it runs the build between the two assignments and takes the language from the
// filled tables.
void LocalizationOptions::SetLocalization(EngineCore::Localization* tables, uint32_t language) {
    pLocalization = tables;
    iLanguage = language;
}

// The category is left unnamed because it plays no part in the result. The answer is the same
// before and after BuildLocalization, for every language, and for references that have no row at
// all. Asking for "Quitter" in "ZelvoLauncher" gives "Quitter", even though the rows of language 2
// hold "Quit" for it. Code that needs the translated label has to ask the localisation tables, not
// this method.
EngineCore::String LocalizationOptions::GetTranslationFor(const EngineCore::String&,
                                                          const EngineCore::String& reference) {
    // Returned by value, so the caller holds its own string object and does not depend on how long
    // the argument lives. An empty reference simply comes back empty.
    return reference;
}

// Hands out the address of the first row of a constant static array, so the pointer stays valid
// for the whole run and the rows cannot be changed through it. There is no end marker: a loop must
// stop at GetRowCount. Index 0 is the first description, 6 the first French row, 48 and 93 the
// first rows of languages 2 and 3, and 146 the last row. A reader must handle a null text itself,
// as BuildLocalization does, by falling back to the reference.
const Row* LocalizationOptions::GetRows() { return kRows; }

// Divides the size of the whole array by the size of one row, so the count follows the table when
// rows are added or removed. With 8-byte pointers a row takes 32 bytes, and 4704 / 32 gives 147.
// This works only here, where kRows is still visible as an array; the same division on the pointer
// from GetRows would not give the count.
uint32_t LocalizationOptions::GetRowCount() { return uint32_t(sizeof kRows / sizeof kRows[0]); }

}  // namespace ClientCore
}  // namespace Tarvex
