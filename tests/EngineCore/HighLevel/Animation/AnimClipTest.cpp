// Animation clips and banks: files of each version, channel renaming, slots
// and references, key frame ranges and hostile counts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

// A file image: the "RqP" header of `version`, then what `body` writes.
std::vector<uint8_t> Image(uint8_t version, const std::function<void(File&)>& body) {
    // Builds the file in memory, so no test needs a file on disk. The header is written here and
    // body adds only what follows it.
    File f;
    EXPECT_TRUE(f.OpenForSaveInMemory(true));
    f << String("RqP") << version;
    body(f);
    // The bytes are copied out because the stream belongs to f, which ends with this function.
    return std::vector<uint8_t>(f.GetStream().GetData(), f.GetStream().GetData() + f.GetStream().GetSize());
}

// A channel section with one float track of keys at frames lo and hi.
void WriteChannel(File& f, uint32_t lo, uint32_t hi, bool shortFrames) {
    // Sections nest: the outer one spans the channel, the inner one the track's curve. Each Begin
    // needs its End, innermost first.
    f.BeginWriteSection();
    f << uint32_t(1) << uint32_t(AnimTrack::kTrackTypeTranslation);
    f.BeginWriteSection();
    // The size is that of both keys together: 2 * (2 + 4) = 12 bytes with 16-bit frames, 2 * (4 +
    // 4) = 16 with 32-bit ones.
    f << uint8_t(AnimCurve::kKeyTypeFloat) << uint32_t(shortFrames ? 12 : 16);
    for (uint32_t frame : {lo, hi}) {
        if (shortFrames) f << uint16_t(frame);
        else f << frame;
        f << 1.0f;
    }
    f.EndWriteSection();
    f.EndWriteSection();
}

// Owns the one reference a new clip starts with, so the clip is released even when an ASSERT
// leaves the test early.
struct ClipHolder {
    AnimClip* clip = nullptr;
    ClipHolder() { AnimClip::Create(&clip); }
    ~ClipHolder() { clip->Release(); }
};

// Loads the same kind of content in three file versions and expects the same channel data, then
// saves each clip and loads it again.
TEST(AnimClipTest, FilesOfEachVersion) {
    const String hips("Hips"), spine("Spine");
    struct Case {
        const char* name;
        uint8_t version;
        std::vector<uint8_t> image;
        std::vector<uint32_t> keys;
        bool namesKept;
        uint32_t first, last;
    };
    const Case cases[] = {
        {"version 1: names, keys computed", 1,
         Image(1, [&](File& f) {
             // Version 1 stores names only, so the loader derives each key as the CRC-32 of the
             // name. The clip's range is the union of the channels: 3 to 9 and 1 to 5 give 1 to 9.
             f << uint32_t(2) << hips;
             WriteChannel(f, 3, 9, true);
             f << spine;
             WriteChannel(f, 1, 5, true);
         }),
         {Crc32::Compute(4, "Hips"), Crc32::Compute(5, "Spine")}, true, 1, 9},
        {"version 2: keys, no names", 2,
         Image(2, [&](File& f) {
             // Version 2 stores the bare key 77, and the channel's name stays empty.
             f << uint32_t(1) << uint32_t(77);
             WriteChannel(f, 0, 40, true);
         }),
         {77}, false, 0, 40},
        {"version 4", 4,
         Image(4, [&](File& f) {
             f << uint32_t(1) << Crc32::Compute(4, "Hips") << hips;
             // Frame 100000 does not fit in 16 bits, so this case also proves that version 4 reads
             // 32-bit frames.
             WriteChannel(f, 100000, 100010, false);
         }),
         {Crc32::Compute(4, "Hips")}, true, 100000, 100010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipHolder h;
        ASSERT_TRUE(h.clip->LoadFromMemory(c.image.data(), uint32_t(c.image.size())));
        ASSERT_EQ(h.clip->GetChannelCount(), c.keys.size());
        for (uint32_t key : c.keys) {
            const AnimChannel* ch = h.clip->GetChannel(key);
            ASSERT_NE(ch, nullptr);
            EXPECT_EQ(ch->GetName().IsEmpty(), !c.namesKept);
            EXPECT_EQ(ch->GetTrack(1)->GetCurve().GetKeyCount(), 2u);
        }
        EXPECT_EQ(h.clip->iFirstKeyFrame, c.first);
        EXPECT_EQ(h.clip->iLastKeyFrame, c.last);
        // Filling the clip from a file must not count as an edit.
        EXPECT_FALSE(h.clip->HasBeenModified());
        // Saved again, the body reads back as version 4.
        const std::vector<uint8_t> again = Image(4, [&](File& f) { h.clip->WriteChannels(f); });
        ClipHolder back;
        ASSERT_TRUE(back.clip->LoadFromMemory(again.data(), uint32_t(again.size())));
        EXPECT_EQ(back.clip->GetChannelCount(), c.keys.size());
        EXPECT_EQ(back.clip->iLastKeyFrame, c.last);
    }
}

TEST(AnimClipTest, RepeatedKeyAndHostileCounts) {
    Testing::LogLines log;
    // The third channel repeats key 5 under a new name, so it is the key and not the name that
    // must be unique.
    const std::vector<uint8_t> repeat = Image(4, [](File& f) {
        f << uint32_t(3) << uint32_t(5) << String("A");
        WriteChannel(f, 0, 1, false);
        f << uint32_t(6) << String("B");
        WriteChannel(f, 0, 1, false);
        f << uint32_t(5) << String("C");
        WriteChannel(f, 0, 1, false);
    });
    ClipHolder h;
    EXPECT_FALSE(h.clip->LoadFromMemory(repeat.data(), uint32_t(repeat.size())));
    EXPECT_EQ(h.clip->GetChannelCount(), 2u);  // those read so far stay
    EXPECT_EQ(Testing::LogLines::Count("repeats channel key"), 1);

    // Announces over four billion channels with no data behind the count. The load must fail
    // instead of trusting the number.
    const std::vector<uint8_t> huge = Image(4, [](File& f) { f << uint32_t(0xFFFFFFF0u); });
    EXPECT_FALSE(h.clip->LoadFromMemory(huge.data(), uint32_t(huge.size())));
    // The two channels kept from the previous load are gone: a new load clears the clip even when
    // it then fails.
    EXPECT_EQ(h.clip->GetChannelCount(), 0u);
}

TEST(AnimClipTest, ChannelNamesAndRange) {
    ClipHolder h;
    EXPECT_EQ(h.clip->iFirstKeyFrame, 0u);
    h.clip->ComputeKeyFrameRange();  // no keys: 0 to 0
    EXPECT_EQ(h.clip->iLastKeyFrame, 0u);
    ASSERT_TRUE(h.clip->AddChannel(String("Arm")));
    EXPECT_FALSE(h.clip->AddChannel(String("Arm")));
    h.clip->GetChannel(AnimClip::ChannelKey(String("Arm")))->AddTrack(AnimTrack::kTrackTypeScale);
    EXPECT_FALSE(h.clip->ChangeChannelNameAt(0, String("Arm")));  // its own name
    // The clip has one channel, so index 1 is out of range.
    EXPECT_FALSE(h.clip->ChangeChannelNameAt(1, String("Leg")));
    ASSERT_TRUE(h.clip->ChangeChannelNameAt(0, String("Leg")));
    // Channels are found by a key made from the name, so a rename must file the channel under the
    // new key, not just change its text.
    const AnimChannel* leg = h.clip->GetChannel(AnimClip::ChannelKey(String("Leg")));
    ASSERT_NE(leg, nullptr);
    EXPECT_TRUE(leg->GetName() == String("Leg"));
    // The scale track's bit is still set, so the rename moved the channel with its tracks.
    EXPECT_EQ(leg->GetTrackMask(), 0x8u);
    EXPECT_EQ(h.clip->GetChannelCount(), 1u);
    EXPECT_TRUE(h.clip->HasBeenModified());
}

TEST(AnimBankTest, SlotsHoldOneReferenceEach) {
    AnimBank* bank = nullptr;
    ASSERT_TRUE(AnimBank::Create(&bank));
    ClipHolder a, b;
    a.clip->SetName(String("A"));
    b.clip->SetName(String("B"));
    bank->SetClip(0, a.clip);
    bank->SetClip(1, a.clip);
    bank->SetClip(2, b.clip);
    // One reference from the holder and one for each of the two slots; the same clip in two slots
    // is counted twice.
    EXPECT_EQ(a.clip->GetRefCount(), 3u);
    bank->SetClip(1, nullptr);  // occupied slot emptied: its clip released
    EXPECT_EQ(a.clip->GetRefCount(), 2u);
    EXPECT_EQ(bank->GetClipCount(), 2u);
    Array<ResourceRef, kMemTagDefault> refs;
    EXPECT_TRUE(bank->SearchReferencedResources(Resource::kTypeAll, refs, false, false));
    // Three slots were filled and one emptied, which leaves A and B, one entry each.
    EXPECT_EQ(refs.GetCount(), 2u);
    // refs still holds both clips, so nothing is added and the result is false. The texture search
    // is false because the bank refers only to clips.
    EXPECT_FALSE(bank->SearchReferencedResources(Resource::kTypeAll, refs, false, false));  // each once
    EXPECT_FALSE(bank->SearchReferencedResources(Resource::kTypeTexture, refs, false, false));
    // A version-1 bank numbers slots by position; empty names leave theirs out.
    const std::vector<uint8_t> v1 = Image(1, [](File& f) { f << uint32_t(3) << String("") << String("") << String(""); });
    EXPECT_TRUE(bank->LoadFromMemory(v1.data(), uint32_t(v1.size())));
    EXPECT_EQ(bank->GetClipCount(), 0u);
    EXPECT_EQ(a.clip->GetRefCount(), 1u);  // released once each
    EXPECT_EQ(b.clip->GetRefCount(), 1u);
    // Takes B to two references, so the count of 1 after the bank's release shows that the bank
    // gave its own back.
    bank->SetClip(4, b.clip);
    bank->Release();  // releases its clips
    EXPECT_EQ(b.clip->GetRefCount(), 1u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
