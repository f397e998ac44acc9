// GameManager: the players' persistent environments and player files, kept on
// the environment and data servers or in the current saves folder.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/PlayerEnvironmentFile.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::FileUtils;
using EngineCore::GamePlayer;
using EngineCore::Log;
using EngineCore::XMLNode;
using ServerInfos = NetworkManager::ServerInfos;

namespace {

// Size hint given with the first field of a save form, to cover the fields that follow: 10
// variables give 50 + 100 * 10 = 1050.
constexpr uint32_t kFormReserveBase = 50;
constexpr uint32_t kFormReservePerVariable = 100;

// A "*" makes the variable a pattern; otherwise the whole name must be equal. "score" does not
// take in "score2", while "score*" is handed to Match as a pattern.
bool Matches(const EngineCore::String& name, const EngineCore::String& variable) {
    if (std::strchr(variable.GetBuffer(), '*')) return name.Match(variable.GetBuffer());
    return name == variable;
}

// Sets the variables of an environment element (those matching `variable`
// when it is given) on the player, marked ready when `markReady`.
void SetVariables(GamePlayer& player, const XMLNode& element, const EngineCore::String* variable, bool markReady) {
    // Parallel arrays: the name at an index belongs to the value at the same index, so both must
    // be filled together.
    EngineCore::Array<EngineCore::String> names;
    EngineCore::Array<AIVariable> values;
    // Room at once: past 1024 entries arrays grow by steps of 1024.
    names.Grow(element.GetChildCount());
    values.Grow(element.GetChildCount());
    for (const XMLNode* child : element.GetChilds()) {
        AIVariable value;
        const EngineCore::String name = MessageBuilder::XMLToAiVariableValue(&value, child);
        // An empty name means the child gave no usable variable; it is passed over and the reading
        // goes on.
        if (name.IsEmpty() || (variable && !Matches(name, *variable))) continue;
        if (names.Add(name) == names.kInvalidIndex || values.Add(std::move(value)) == values.kInvalidIndex) break;
    }
    MessageBuilder::SetEnvironmentVariables(player, names, values, markReady, GameManager::kStatusReady);
}

// "%f" in the C locale whatever the process locale.
EngineCore::String NumberText(float value) {
    // Made once and kept for the life of the process. A locale with a decimal comma would
    // otherwise write 1.5 as "1,500000", which a reader expecting a point would misread.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    // Large enough for the longest finite float: a sign, 39 digits, the point, 6 decimals and the
    // final zero make 48 bytes.
    char text[64];
    // uselocale changes the calling thread alone, and the previous locale is put back before
    // returning, so other code does not notice.
    const locale_t previous = uselocale(cLocale);
    std::snprintf(text, sizeof text, "%f", double(value));
    uselocale(previous);
    return EngineCore::String(text);
}

// The text of a form field: true becomes "true", 1.5 becomes "1.500000", and a type other than
// these three becomes an empty text.
EngineCore::String VariableText(const AIVariable& variable) {
    switch (variable.GetType()) {
        case AIVariable::kTypeString: return variable.GetStringValue();
        case AIVariable::kTypeBoolean: return EngineCore::String(variable.GetBooleanValue() ? "true" : "false");
        case AIVariable::kTypeNumber: return NumberText(variable.GetNumberValue());
        default: return EngineCore::String();
    }
}

// Accepts the element under the root or as the root itself, with "VE" preferred among the
// children. The result points into the document, which must outlive it and not be emptied
// meanwhile.
const XMLNode* FindEnvironmentElement(EngineCore::XMLObject& document) {
    const XMLNode* root = document.GetDocument()->RootElement();
    if (!root) return nullptr;
    if (const XMLNode* element = root->FirstChildElement("VE")) return element;
    if (const XMLNode* element = root->FirstChildElement("Environnement")) return element;
    if (root->GetName() == "VE" || root->GetName() == "Environnement") return root;
    return nullptr;
}

// True means refused, so callers return false on it. It must run before the name is joined into a
// path.
bool RefuseName(const EngineCore::String& name, const char* what) {
    if (PlayerEnvironmentFile::IsSafeName(name)) return false;
    Log::WarningF(Log::kLoading, "Refused %s name \"%s\": it must be one file name inside the saves folder", what,
                  PlayerEnvironmentFile::Printable(name).GetBuffer());
    return true;
}

// The text up to its first zero byte, parsed into the document.
void ParseText(Buffer& text, EngineCore::XMLObject& document) {
    // The added zero byte ends the text for the parser, which takes a C string. If it cannot be
    // added the document is left as it was, so callers start with an empty one.
    if (text.AddData(1, "")) document.CreateFromString(reinterpret_cast<const char*>(text.GetData()));
}

// The most a ".qvs" file can hold: the compressed largest text and the header.
uint32_t MaxEnvironmentFileSize() {
    // Uses zlib's worst case because text that does not compress comes out slightly larger than it
    // went in. Tied to kMaxTextSize, so the read limit follows a change there.
    return EngineCore::Compressor::CompressBoundZLIB(PlayerEnvironmentFile::kMaxTextSize) +
           PlayerEnvironmentFile::kHeaderSize;
}

}  // namespace

// ---- Game callbacks ----

bool GameManager::GamePlayerEnvironmentLoad(GamePlayer* player, const String& environment, void* data) {
    // The game hands `data` back untyped; it must be the GameManager given with the callback, as
    // the cast cannot check it. Null answers false.
    GameManager* manager = static_cast<GameManager*>(data);
    return manager && manager->GetGamePlayerEnvironment(player, environment);
}

bool GameManager::GamePlayerEnvironmentSave(GamePlayer* player, const String& environment, void* data) {
    GameManager* manager = static_cast<GameManager*>(data);
    return manager && manager->SendGamePlayerEnvironment(player, environment);
}

bool GameManager::GamePlayerEnvironmentLoadVariable(GamePlayer* player, const String& environment,
                                                    const String& variable, void* data) {
    GameManager* manager = static_cast<GameManager*>(data);
    return manager && manager->GetGamePlayerEnvironmentVariable(player, environment, variable);
}

bool GameManager::GamePlayerEnvironmentSaveVariable(GamePlayer* player, const String& environment,
                                                    const String& variable, void* data) {
    GameManager* manager = static_cast<GameManager*>(data);
    return manager && manager->SendGamePlayerEnvironmentVariable(player, environment, variable);
}

// Same contract for `data` as in the environment callbacks: a GameManager or null, where null
// reports a failed save.
bool GameManager::GamePlayerFileSave(GamePlayer* player, const String& fileName, const Buffer& bytes, void* data) {
    GameManager* manager = static_cast<GameManager*>(data);
    return manager && manager->SaveGamePlayerFile(player, fileName, bytes);
}

// ---- Helpers ----

ServerInfos* GameManager::FindEnvironmentServer(bool& emptyServer) {
    // Three outcomes: a server to post to; null with emptyServer set, when a server is listed
    // without an address; and plain null. Only GetGamePlayerEnvironment acts on the flag, the
    // other callers then use local files.
    emptyServer = false;
    if (!pNetworkManager) return nullptr;
    pNetworkManager->UpdateNetworkInfos();
    NetworkManager::NetworkInfos* infos = pNetworkManager->GetNetworkInfos();
    ServerInfos* server = infos ? infos->GetEnvironnmentServer() : nullptr;
    if (!server) return nullptr;
    if (server->sAddress.IsEmpty()) {
        emptyServer = true;
        return nullptr;
    }
    // Without an HTTP connection manager nothing can be posted: the local files serve.
    return pNetworkManager->GetHTTPConnectionManager() ? server : nullptr;
}

// Sends the fields gathered by earlier AddPostValue calls, so it must come last. It relies on
// FindEnvironmentServer having checked the network manager and the HTTP manager, and tests
// neither.
void GameManager::PostEnvironmentForm(const ServerInfos& server, bool forReply) {
    HTTPConnectionManager* http = pNetworkManager->GetHTTPConnectionManager();
    // A load needs the answer, so the XML callback is passed with the network manager as its data;
    // a save passes no callback and learns nothing of the result.
    if (forReply)
        http->SendPostMessage(server.sAddress, server.sSession, MessageBuilder::GetXMLCallback(), pNetworkManager,
                              pNetworkManager);
    else
        http->SendPostMessage(server.sAddress, server.sSession, nullptr, nullptr, nullptr);
}

// Each variable becomes a form field under its own name. A null `variable` means all of them;
// otherwise Matches picks them.
void GameManager::AddVariableFields(const GamePlayer& player, const String* variable) {
    HTTPConnectionManager* http = pNetworkManager->GetHTTPConnectionManager();
    const GamePlayer::Environment& variables = player.GetEnvironmentVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i) {
        const String& name = variables.GetKeyAt(i);
        if (variable && !Matches(name, *variable)) continue;
        http->AddPostValue(name, VariableText(variables.GetValueAt(i)), 0);
    }
}

// Names are looked up in `player`, but the status is written on the default player's variable of
// the same name. A name either of them lacks is left alone.
void GameManager::SetMatchingStatus(const GamePlayer& player, const String& variable, uint16_t status) {
    GamePlayer* target = pGame ? pGame->GetDefaultPlayer() : nullptr;
    if (!target) return;
    const GamePlayer::Environment& variables = player.GetEnvironmentVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i) {
        const String& name = variables.GetKeyAt(i);
        if (!Matches(name, variable)) continue;
        if (AIVariable* held = target->GetEnvironmentVariable(name.GetBuffer())) held->SetStatus(status);
    }
}

// Callers ignore the answer: when the folder cannot be made, the file access that follows is left
// to fail and report it.
bool GameManager::EnsureSavesFolder() {
    // Marked only once it exists, so a folder that could not be made is tried again.
    if (!bSavesFolderCreated) bSavesFolderCreated = FileUtils::CreateDirectory(sCurrentSavesFolder);
    return bSavesFolderCreated;
}

// ---- Saving and loading ----

bool GameManager::SendGamePlayerEnvironment(GamePlayer* player, const String& environment) {
    if (!player) return false;
    bool emptyServer = false;
    ServerInfos* server = FindEnvironmentServer(emptyServer);
    // With a server, method 1 posts one field per variable and method 0 posts the XML in one
    // field. Any other value counts as done.
    if (server && iEnvironmentMethod != 0 && iEnvironmentMethod != 1) return true;  // posts nothing
    // This buffer is a member shared by the save paths, so what an earlier save left must go
    // before building.
    oPreBuiltEnvironment.Empty();
    if (server && iEnvironmentMethod == 1) {
        HTTPConnectionManager* http = pNetworkManager->GetHTTPConnectionManager();
        http->AddPostValue(String("SAVE_ENVNAME"), environment,
                           kFormReserveBase + kFormReservePerVariable * player->GetEnvironmentVariableCount());
        http->AddPostValue(String("SAVE_PLAYER"), String(player->GetID(), 10), 0);
        AddVariableFields(*player, nullptr);
        PostEnvironmentForm(*server, false);
        return true;
    }
    // Reached with method 0, or with no server whatever the method is: local files always hold the
    // XML form.
    if (!MessageBuilder::BuildGamePlayerEnvironmentSave_XML(player, environment, &oPreBuiltEnvironment)) {
        Log::Warning(Log::kLoading, "fail to build XML Player Environment");
        return false;
    }
    if (server) {
        // The whole environment travels as one field. True then means it was posted, not that the
        // server has stored it.
        pNetworkManager->GetHTTPConnectionManager()->AddPostValue(String("qvm"), oPreBuiltEnvironment, 0);
        PostEnvironmentForm(*server, false);
        return true;
    }
    return SavePreBuildPlayerEnvironmentToFile(environment);
}

// Replaces the player's whole environment. The old variables go first, so a load that fails leaves
// the player with none.
bool GameManager::GetGamePlayerEnvironment(GamePlayer* player, const String& environment) {
    if (!player) return false;
    player->RemoveAllEnvironmentVariables();
    bool emptyServer = false;
    if (ServerInfos* server = FindEnvironmentServer(emptyServer)) {
        HTTPConnectionManager* http = pNetworkManager->GetHTTPConnectionManager();
        http->AddPostValue(String("ENVNAME"), environment, 0);
        http->AddPostValue(String("PLAYER"), String(player->GetID(), 10), 0);
        PostEnvironmentForm(*server, true);
        // True only says the request was posted: the variables are not set yet and depend on the
        // reply given to the callback.
        return true;
    }
    // A server listed without an address counts as an empty environment: success, no variables,
    // and the local files are not tried.
    if (emptyServer) return true;
    // Emptied first because a parse that does not take place would leave the previous
    // environment's elements to be found below.
    oEnvironmentDocument.Empty();
    if (!LoadPlayerEnvironmentFromFile(environment)) return false;
    const XMLNode* element = FindEnvironmentElement(oEnvironmentDocument);
    if (!element) return true;
    player->SetEnvironmentName(environment);
    if (element->GetChildCount() == 0) {
        // An environment without variables gets this placeholder, marked ready, so the player
        // holds one ready entry instead of nothing. MergeStoredEnvironment leaves it out of what
        // it keeps.
        if (AIVariable* dummy = player->SetEnvironmentVariable(String("__Dummy__"), AIVariable()))
            dummy->SetStatus(kStatusReady);
        return true;
    }
    SetVariables(*player, *element, nullptr, true);
    return true;
}

// Saves the variables matching one name or pattern. Their status goes to saving first; it ends at
// ready, or at none when the local file cannot be written.
bool GameManager::SendGamePlayerEnvironmentVariable(GamePlayer* player, const String& environment,
                                                    const String& variable) {
    if (!player) return false;
    SetMatchingStatus(*player, variable, kStatusSaving);
    oPreBuiltEnvironment.Empty();
    bool emptyServer = false;
    ServerInfos* server = FindEnvironmentServer(emptyServer);
    if (server && iEnvironmentMethod == 1) {
        HTTPConnectionManager* http = pNetworkManager->GetHTTPConnectionManager();
        http->AddPostValue(String("SAVE_ENVNAME"), environment,
                           kFormReserveBase + kFormReservePerVariable * player->GetEnvironmentVariableCount());
        http->AddPostValue(String("SAVE_PLAYER"), String(player->GetID(), 10), 0);
        // Sends just the matching variables, though the size hint above counts every variable the
        // player has.
        AddVariableFields(*player, &variable);
        PostEnvironmentForm(*server, false);
    } else if (!server || iEnvironmentMethod == 0) {
        if (!MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(player, environment, variable,
                                                                        &oPreBuiltEnvironment)) {
            Log::Warning(Log::kLoading, "fail to build XML Player Environment");
            return false;
        }
        if (server) {
            pNetworkManager->GetHTTPConnectionManager()->AddPostValue(String("qvm"), oPreBuiltEnvironment, 0);
            PostEnvironmentForm(*server, false);
        } else {
            // The file is rewritten whole while the built XML holds only the variables being
            // saved, so the other stored ones must be added first or they would be lost.
            MergeStoredEnvironment(environment, variable);
            if (!SavePreBuildPlayerEnvironmentToFile(environment)) {
                SetMatchingStatus(*player, variable, kStatusNone);
                return false;
            }
        }
    }
    // After a post this does not wait for the server: ready here means handed over.
    SetMatchingStatus(*player, variable, kStatusReady);
    return true;
}

// Unlike GetGamePlayerEnvironment, this keeps the player's other variables and ignores
// emptyServer, so a server without an address leads to the local file.
bool GameManager::GetGamePlayerEnvironmentVariable(GamePlayer* player, const String& environment,
                                                   const String& variable) {
    if (!player) return false;
    SetMatchingStatus(*player, variable, kStatusLoading);
    bool emptyServer = false;
    if (ServerInfos* server = FindEnvironmentServer(emptyServer)) {
        HTTPConnectionManager* http = pNetworkManager->GetHTTPConnectionManager();
        http->AddPostValue(String("ENVNAME"), environment, 0);
        http->AddPostValue(String("PLAYER"), String(player->GetID(), 10), 0);
        http->AddPostValue(String("VAR"), variable, 0);
        PostEnvironmentForm(*server, true);
        // The status stays at loading here, since the value is still to come with the reply.
        return true;
    }
    oEnvironmentDocument.Empty();
    if (!LoadPlayerEnvironmentFromFile(environment)) {
        SetMatchingStatus(*player, variable, kStatusNone);
        return false;
    }
    if (const XMLNode* element = FindEnvironmentElement(oEnvironmentDocument)) {
        player->SetEnvironmentName(environment);
        if (element->GetChildCount() == 0) player->SetEnvironmentVariable(String("__Dummy__"), AIVariable());
        // Not marked ready one by one: the call below does it by name, and so also reaches
        // matching variables the file does not hold.
        SetVariables(*player, *element, &variable, false);
    }
    SetMatchingStatus(*player, variable, kStatusReady);
    return true;
}

// Adds to the built XML the stored variables that are not being saved. With a = 1 and b = 2 on
// disk and b = 3 being saved, a is put before the closing tag and the old b is dropped.
void GameManager::MergeStoredEnvironment(const String& environment, const String& variable) {
    static const char kEnd[] = "</VE>";
    const uint32_t endSize = uint32_t(sizeof kEnd - 1);
    const uint32_t size = oPreBuiltEnvironment.GetSize();
    // The size test comes first so that the subtraction cannot wrap. Text that does not end in the
    // 5 bytes of "</VE>" has no known place to insert and is left as built.
    if (size < endSize || std::memcmp(oPreBuiltEnvironment.GetData() + size - endSize, kEnd, endSize) != 0) return;
    if (!PlayerEnvironmentFile::IsSafeName(environment)) return;  // the save refuses it
    const String path = sCurrentSavesFolder + "/" + environment + PlayerEnvironmentFile::kExtension;
    if (!FileUtils::FileExists(path)) return;
    Buffer file, text;
    // An unreadable or damaged file adds nothing; the save then goes on with the new variables
    // alone.
    if (!file.LoadFromFile(path.GetBuffer(), 0, MaxEnvironmentFileSize()) ||
        !PlayerEnvironmentFile::Decode(file.GetData(), file.GetSize(), text)) {
        Log::WarningF(Log::kLoading, "corrupted local GamePlayerEnvironment %s.", path.GetBuffer());
        return;
    }
    // A document of its own, so that merging leaves oEnvironmentDocument untouched.
    EngineCore::XMLObject stored;
    ParseText(text, stored);
    const XMLNode* element = FindEnvironmentElement(stored);
    if (!element) return;
    Buffer kept;
    for (const XMLNode* child : element->GetChilds()) {
        AIVariable value;
        const String name = MessageBuilder::XMLToAiVariableValue(&value, child);
        // Dropping every match also removes stored variables that fit the pattern but that the
        // player no longer has.
        if (name.IsEmpty() || name == "__Dummy__" || Matches(name, variable)) continue;
        MessageBuilder::AiVariableValueToXML(value, name, &kept);
    }
    // The offset is where the closing tag starts, so the kept elements land inside the environment
    // element.
    if (kept.GetSize()) oPreBuiltEnvironment.InsertDataAt(kept.GetSize(), kept.GetData(), size - endSize);
}

// Fills oEnvironmentDocument, which the caller must have emptied. True means a file was read and
// decoded; whether it holds an environment element is for the caller to find out.
bool GameManager::LoadPlayerEnvironmentFromFile(const String& environment) {
    if (RefuseName(environment, "player environment")) return false;
    EnsureSavesFolder();
    const String file = environment + PlayerEnvironmentFile::kExtension;
    const String work = SystemInfo::GetWorkDirectory();
    // With a work directory "/w/" and a pack key "ab" this gives "/w/.save/ab0/".
    const String legacy = work + ".save/" + sPackKey + "0/";
    EngineCore::Array<String, EngineCore::kMemTagDefault> paths;
    // The order is the priority: the current folder, then the older places. The user's subfolder
    // is the id in base 16, so user 16 has folder "10".
    paths.Add(sCurrentSavesFolder + "/" + file);
    paths.Add(legacy + file);
    paths.Add(legacy + String(iLocalUserID, 16) + "/" + file);
    if (pNetworkManager && pNetworkManager->GetClientType() != 0) {
        // The newest file among the subfolders of the old saves folder.
        EngineCore::Array<String, EngineCore::kMemTagDefault> folders;
        FileUtils::FindDirectories(work + ".save", folders);
        FileUtils::FileTime newest;
        String best;
        for (const String& folder : folders) {
            const String candidate = work + ".save/" + folder + "/" + file;
            FileUtils::FileTime time;
            // A candidate must be strictly later to win, so of two files with equal times the
            // first one found stays.
            if (FileUtils::GetFileLastWriteTime(candidate, time) && FileUtils::CompareFileTime(time, newest) > 0) {
                newest = time;
                best = candidate;
            }
        }
        if (!best.IsEmpty()) paths.Add(best);
    }
    Buffer bytes;
    // Points into `paths`, which must not change from here until the last use.
    const String* read = nullptr;
    // The first file that loads wins, and one that cannot be read gives way to the next. Decoding
    // comes after the loop, so a damaged file ends the load without trying later paths.
    for (const String& path : paths) {
        if (FileUtils::FileExists(path) && bytes.LoadFromFile(path.GetBuffer(), 0, MaxEnvironmentFileSize())) {
            read = &path;
            break;
        }
    }
    if (!read) {
        // Names just the last candidate, although the ones before it were tried too.
        Log::WarningF(Log::kLoading, "failed loading local GamePlayerEnvironment %s.",
                      paths[paths.GetCount() - 1].GetBuffer());
        return false;
    }
    Buffer text;
    if (!PlayerEnvironmentFile::Decode(bytes.GetData(), bytes.GetSize(), text)) {
        Log::WarningF(Log::kLoading, "corrupted local GamePlayerEnvironment %s.", read->GetBuffer());
        return false;
    }
    ParseText(text, oEnvironmentDocument);
    return true;
}

// Writes what oPreBuiltEnvironment holds at the time, so it must be built, and merged if need be,
// before this call.
bool GameManager::SavePreBuildPlayerEnvironmentToFile(const String& environment) {
    if (RefuseName(environment, "player environment")) return false;
    EnsureSavesFolder();
    const String path = sCurrentSavesFolder + "/" + environment + PlayerEnvironmentFile::kExtension;
    Buffer file;
    // The file is encoded in memory first, and a failed encoding skips the write, leaving the
    // stored file as it was.
    if (!PlayerEnvironmentFile::Encode(oPreBuiltEnvironment.GetData(), oPreBuiltEnvironment.GetSize(), file) ||
        !EngineCore::File::WriteFileAtomically(path.GetBuffer(), file.GetData(), file.GetSize())) {
        Log::WarningF(Log::kLoading, "failed Writing local GamePlayerEnvironment %s.", path.GetBuffer());
        return false;
    }
    return true;
}

bool GameManager::SaveGamePlayerFile(GamePlayer*, const String& fileName, const Buffer& bytes) {
    if (pNetworkManager && pNetworkManager->GetHTTPConnectionManager()) {
        NetworkManager::NetworkInfos* infos = pNetworkManager->GetNetworkInfos();
        // A data server number of 0 means there is none, and the table is not searched.
        const ServerInfos* server =
            (infos && infos->iDataServer) ? infos->oHTTPServers.GetValue(infos->iDataServer) : nullptr;
        // A server with an address takes the file and no local copy is written. No callback is
        // passed, so true means handed over for sending.
        if (server && !server->sAddress.IsEmpty()) {
            pNetworkManager->GetHTTPConnectionManager()->SendBuffer(server->sAddress, server->sSession, bytes,
                                                                   fileName, nullptr, nullptr, nullptr);
            return true;
        }
    }
    // Needed from here on because the name now becomes part of a local path.
    if (RefuseName(fileName, "player file")) return false;
    EnsureSavesFolder();
    const String path = sCurrentSavesFolder + "/" + fileName;
    if (!EngineCore::File::WriteFileAtomically(path.GetBuffer(), bytes.GetData(), bytes.GetSize())) {
        Log::WarningF(Log::kLoading, "failed Writing local GamePlayerFile %s.", path.GetBuffer());
        return false;
    }
    Log::MessageF(Log::kLoading, "Write local GamePlayerFile %s.", path.GetBuffer());
    return true;
}

}  // namespace ClientCore
}  // namespace Tarvex
