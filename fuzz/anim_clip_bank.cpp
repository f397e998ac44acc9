// Feeds arbitrary bytes to the animation clip and bank loaders, as damaged or
// hostile ".ani" and ".anb" files would be (header included): the first byte
// chooses the loader. A loaded clip is written again and must read back with
// the same channels and key frame range.
#include <cstdlib>

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(anim_clip_bank) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        AnimBank* bank = nullptr;
        if (!AnimBank::Create(&bank)) return 0;
        bank->LoadFromMemory(data + 1, uint32_t(size - 1));
        bank->Release();
        return 0;
    }
    AnimClip* clip = nullptr;
    if (!AnimClip::Create(&clip)) return 0;
    if (clip->LoadFromMemory(data + 1, uint32_t(size - 1))) {
        File out;
        if (!out.OpenForSaveInMemory(true)) std::abort();
        out << Tarvex::EngineCore::String("RqP") << uint8_t(AnimClip::kVersion);
        clip->WriteChannels(out);
        AnimClip* again = nullptr;
        if (!AnimClip::Create(&again)) std::abort();
        if (!again->LoadFromMemory(out.GetStream().GetData(), out.GetStream().GetSize())) std::abort();
        if (again->GetChannelCount() != clip->GetChannelCount() || again->iFirstKeyFrame != clip->iFirstKeyFrame ||
            again->iLastKeyFrame != clip->iLastKeyFrame)
            std::abort();
        again->Release();
    }
    clip->Release();
    return 0;
}
