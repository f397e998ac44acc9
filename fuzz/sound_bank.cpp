// Feeds arbitrary bytes to the sound bank loader, as a damaged or hostile ".snb"
// file from a pack would be. No factory is installed, so names are read and
// looked up without loading anything; counts and name lengths must stay inside
// the bytes, and a failed load must leave the bank empty.
#include <cstdlib>

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "FuzzTarget.h"

using Tarvex::EngineCore::SoundBank;

TVX_FUZZ_TARGET(sound_bank) {
    SoundBank* bank = nullptr;
    if (!SoundBank::Create(&bank)) return 0;
    if (!bank->LoadFromMemory(data, uint32_t(size)) && bank->GetSoundCount() != 0) std::abort();
    if (bank->GetSoundIDLimit() != 0 && bank->GetSoundCount() == 0) std::abort();
    bank->Release();
    return 0;
}
