// Game: the initial environment's editing, its copy into a player, and the
// current player's environment as the host saves and loads it.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

// Same contract as GamePlayer::AddEnvironmentVariable, but on the template that
// AffectPlayerInitialEnvironment copies into players. Editing it does not alter the variables of
// players that already have their copy.
AIVariable* Game::AddPlayerInitialEnvironmentVariable(const String& name) {
    if (AIVariable* held = oInitialEnvironment.GetValue(name.GetBuffer())) return held;
    if (!oInitialEnvironment.AddEmpty(name)) return nullptr;
    return oInitialEnvironment.GetValue(name.GetBuffer());
}

void Game::RemovePlayerInitialEnvironmentVariableAt(uint32_t index) {
    // An index past the end is ignored.
    if (index < oInitialEnvironment.GetCount()) oInitialEnvironment.RemoveAt(index);
}

void Game::RemovePlayerInitialEnvironmentVariable(const String& name) {
    uint32_t index;
    // An unknown name is ignored, and the index is used only after a successful search.
    if (oInitialEnvironment.SearchIndex(name.GetBuffer(), index)) oInitialEnvironment.RemoveAt(index);
}

void Game::AffectPlayerInitialEnvironment(GamePlayer* player) {
    if (!player) return;
    // The table's copy keeps the initial environment's order, which is
    // already the table's order.
    GamePlayer::Environment& variables = player->GetEnvironmentVariables();
    // The player's earlier variables are all dropped: the result is the initial environment alone,
    // not a merge of the two.
    variables.RemoveAll(false);
    if (!variables.Copy(oInitialEnvironment)) {
        // A copy that fails part-way is wiped, so the player ends up with no variables rather than
        // an arbitrary part of them.
        variables.RemoveAll(false);
        Log::Warning(Log::kGame, "Could not give the player its initial environment (out of memory)");
    }
}

bool Game::SaveCurrentPlayerEnvironment() {
    GamePlayer* player = GetDefaultPlayer();
    // Saving is left to the host's callback, whose answer is returned; with no default player or
    // no callback registered the save reports failure.
    if (!player || !pPlayerEnvironmentSave) return false;
    return pPlayerEnvironmentSave(player, player->GetEnvironmentName(), pPlayerEnvironmentSaveData);
}

bool Game::LoadCurrentPlayerEnvironment(const String& name) {
    // No host could save such a name: refused before any work is done on it.
    if (name.GetCharCount() > kMaxEnvironmentNameLength) {
        Log::WarningF(Log::kGame, "Refused a player environment name of %u bytes: at most %u", name.GetCharCount(),
                      kMaxEnvironmentNameLength);
        // Leaves the player's current environment name unchanged. A name of exactly
        // kMaxEnvironmentNameLength bytes is still accepted.
        return false;
    }
    GamePlayer* player = GetDefaultPlayer();
    if (!player) return false;
    // The name is stored before the callback is checked, so it stays in force even when the load
    // then fails, and later saves go out under it.
    player->SetEnvironmentName(name);
    if (!pPlayerEnvironmentLoad) return false;
    return pPlayerEnvironmentLoad(player, player->GetEnvironmentName(), pPlayerEnvironmentLoadData);
}

bool Game::SaveCurrentPlayerEnvironmentVariable(const String& variable) {
    GamePlayer* player = GetDefaultPlayer();
    if (!player || !pPlayerEnvironmentVariableSave) return false;
    // The variable travels by name, with no check here that the player has it; the environment
    // name tells the host which set it belongs to.
    return pPlayerEnvironmentVariableSave(player, player->GetEnvironmentName(), variable,
                                          pPlayerEnvironmentVariableSaveData);
}

bool Game::LoadCurrentPlayerEnvironmentVariable(const String& variable) {
    // Unlike LoadCurrentPlayerEnvironment, this keeps the environment name and asks for a single
    // variable within it.
    GamePlayer* player = GetDefaultPlayer();
    if (!player || !pPlayerEnvironmentVariableLoad) return false;
    return pPlayerEnvironmentVariableLoad(player, player->GetEnvironmentName(), variable,
                                          pPlayerEnvironmentVariableLoadData);
}

bool Game::SetCurrentPlayerEnvironmentURL(const String& url) {
    Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    if (!infos) return false;
    // Stored in the kernel's network settings, not in this game or its player, so whoever reads
    // those settings sees the same address.
    infos->sPlayerEnvironmentURL = url;
    return true;
}

const String& Game::GetCurrentPlayerEnvironmentURL() const {
    // Static because the function returns a reference, which has to stay valid after the call when
    // there are no network settings.
    static const String kNone;
    const Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    return infos ? infos->sPlayerEnvironmentURL : kNone;
}

bool Game::SetCurrentPlayerEnvironmentMethod(uint8_t method) {
    Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    // Without network settings the method is not remembered, and the caller learns it from the
    // false result.
    if (!infos) return false;
    infos->iPlayerEnvironmentMethod = method;
    return true;
}

uint8_t Game::GetCurrentPlayerEnvironmentMethod() const {
    const Kernel::NetworkInfos* infos = Kernel::GetInstance()->GetNetworkInfos();
    // A result of 0 can mean either a stored 0 or that there are no network settings.
    return infos ? infos->iPlayerEnvironmentMethod : 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
