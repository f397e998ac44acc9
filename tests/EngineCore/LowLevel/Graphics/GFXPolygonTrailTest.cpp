// Polygon trails: the trail file (defaults byte for byte, textures under the
// pack prefix, cut files, reference searches) and the running instance (ring,
// emission clock, ageing, pause and stop, records) over a resource factory on
// a temporary work folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordedLog;
using Testing::RecordingHardwareObjects;
using Bytes = std::vector<uint8_t>;

const std::string kTrailTextures = std::string(TVX_SOURCE_DIR) + "/tests/data/textures/";

// A path that can't be opened yields an empty vector, so a trail file that was not saved shows up
// as a byte mismatch in the comparing test rather than as an error here.
Bytes ReadTrailFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Appends the in-memory bytes of the value, so the field width comes from T. Callers spell T out:
// Put(body, 32) would append a four-byte int where the trail file holds a two-byte count.
template <typename T>
void Put(Bytes& out, T value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out.insert(out.end(), raw, raw + sizeof(T));
}

// Copies the stream into a vector, so the result stays usable after the File, often a local of the
// caller, is gone.
Bytes StreamBytes(const File& file) {
    const Buffer& stream = file.GetStream();
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

class PolygonTrailFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tvx-trail-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The trailing slash lets the tests build paths by appending "Resources/..." or "pk/..."
        // directly.
        workDir = std::string(pattern) + "/";
        services.SetWorkPath(String(workDir.c_str()));
        services.SetMode(FileServices::kModePlayer);
        ResourceContext::SetFactory(&factory);
        // Trails saved through Save go into this folder without passing through Write, so it has
        // to exist beforehand.
        ASSERT_EQ(std::system(("mkdir -p '" + workDir + "Resources/Trails'").c_str()), 0);
    }
    void TearDown() override {
        // The context holds a plain pointer to the factory member. Test fixtures are torn down
        // before they are destroyed, so clearing it here leaves no pointer to a dead factory for
        // the next test.
        ResourceContext::SetFactory(nullptr);
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }
    void Write(const std::string& relative, const Bytes& bytes) {
        const std::string path = workDir + relative;
        (void)std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str());
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the test asks the factory or a trail to read them.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The caller owns the returned trail and has to Release it. The name decides the file: "plain"
    // maps to Resources/Trails/plain.tra, while "pk/fire" maps to pk/Resources/Trails/fire.tra.
    GFXPolygonTrail* NewTrail(const char* name) {
        auto* trail = static_cast<GFXPolygonTrail*>(factory.CreateGenericResource(Resource::kTypeTrail));
        trail->SetName(String(name));
        return trail;
    }
    // The header every trail file starts with, then `body`.
    Bytes TrailFile(GFXPolygonTrail& owner, const Bytes& body) {
        File file;
        EXPECT_TRUE(file.OpenForSaveInMemory(true));
        // The header comes from the trail's own WriteHeader, so a comparison against this result
        // pins down the body fields and leaves the header layout to the engine.
        owner.WriteHeader(file, 1);
        Bytes out = StreamBytes(file);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    // A trail file for "<pack>/<base>" written where the factory finds it,
    // then the trail looked up (held by the caller).
    GFXPolygonTrail* Registered(const std::string& pack, const std::string& base, uint16_t maxCount,
                                bool autoStart) {
        // This trail serves only to produce the file. It carries another name than the file and is
        // released before the lookup, so the trail returned has to come from what was written to
        // disk. Callers check the result for null and release it.
        GFXPolygonTrail* model = NewTrail("model");
        model->SetSegmentMaxCount(maxCount);
        model->SetUseAutoStart(autoStart);
        File file;
        EXPECT_TRUE(file.OpenForSaveInMemory(true));
        model->WriteHeader(file, 1);
        model->SaveBody(file);
        Write(pack + "/Resources/Trails/" + base + ".tra", StreamBytes(file));
        model->Release();
        return static_cast<GFXPolygonTrail*>(
            factory.GetResource(Resource::kTypeTrail, String((pack + "/" + base).c_str())));
    }

    // Members are destroyed in reverse order, so the factory goes while the file services and the
    // device still exist. Keep the factory declared after them.
    RecordingHardwareObjects device;
    StandaloneFileServices services;
    ResourceFactory factory;
    std::string workDir;
};

// ---------------------------------------------------------------- the file

using GFXPolygonTrailTest = PolygonTrailFolder;

TEST_F(GFXPolygonTrailTest, NewTrailSavesItsDefaultsByteForByteAndLoadsThemBack) {
    GFXPolygonTrail* trail = NewTrail("plain");
    ASSERT_TRUE(trail->Save());
    // The body in file order: flags, maximum count, life time, middle time, generation step, three
    // colours with the middle one second, a float, and the length of the texture name. That makes
    // 35 bytes, 31 of them before the name length.
    Bytes body;
    Put<uint32_t>(body, 0);
    Put<uint16_t>(body, 32);
    Put<float>(body, 1.0f);
    // The middle time is a fraction stored as a byte: 0.5 * 255 = 127.5, cut to 127.
    Put<uint8_t>(body, 127);
    Put<float>(body, 0.1f);
    Put<uint32_t>(body, 0x80808080u);
    Put<uint32_t>(body, 0x80808040u);
    Put<uint32_t>(body, 0x80808000u);
    Put<float>(body, 0.0f);
    Put<uint32_t>(body, 0);  // no texture name
    EXPECT_EQ(ReadTrailFile(workDir + "Resources/Trails/plain.tra"), TrailFile(*trail, body));

    GFXPolygonTrail* back = NewTrail("plain");
    // Both values differ from the saved defaults, so the checks below can hold only if Load
    // overwrites what the trail had before.
    back->SetSegmentMaxCount(5);
    back->SetUseAdditiveBlending(true);
    ASSERT_TRUE(back->Load());
    // The setters ran before Load, so this also covers that loading leaves the trail marked as
    // unmodified.
    EXPECT_FALSE(back->HasBeenModified());
    EXPECT_EQ(back->GetTrailFlags(), 0u);
    EXPECT_EQ(back->GetSegmentMaxCount(), 32);
    EXPECT_EQ(back->GetSegmentMiddleTime(), 127);
    EXPECT_EQ(back->GetSegmentLifeTime(), 1.0f);
    EXPECT_EQ(back->GetSegmentGenerationStep(), 0.1f);
    EXPECT_EQ(back->GetSegmentMiddleColor().GetValue(), 0x80808040u);
    EXPECT_EQ(back->GetTexture(), nullptr);
    back->Release();
    trail->Release();
}

TEST_F(GFXPolygonTrailTest, MiddleTimeIsClampedBeforeItBecomesAByte) {
    const struct {
        float fraction;
        // The fraction is limited to 0..1, multiplied by 255 and truncated: 0.999 gives 254.745
        // and is stored as 254, where rounding would give 255. Limiting comes first because 7.0
        // would give 1785, which does not fit a byte, and converting such a float is undefined in
        // C++. NaN ends up as 0.
        uint8_t stored;
    } cases[] = {{0.5f, 127}, {1.0f, 255}, {0.999f, 254}, {std::numeric_limits<float>::quiet_NaN(), 0},
                 {-1.0f, 0},  {7.0f, 255}, {0.0f, 0}};
    GFXPolygonTrail* trail = NewTrail("t");
    for (const auto& c : cases) {
        trail->SetSegmentMiddleTime(c.fraction);
        EXPECT_EQ(trail->GetSegmentMiddleTime(), c.stored) << c.fraction;
    }
    EXPECT_TRUE(trail->HasBeenModified());
    trail->Release();
}

TEST_F(GFXPolygonTrailTest, TexturesLoadUnderThePackPrefixAndAMissingOneIsDropped) {
    Write("pk/Resources/Textures/a.tga", ReadTrailFile(kTrailTextures + "rgba32.tga"));
    GFXPolygonTrail* trail = NewTrail("pk/fire");
    // Thirty-one zero bytes stand for all fields ahead of the texture name; the lambda below adds
    // the name's length and its characters, without a terminator.
    Bytes body(4 + 2 + 4 + 1 + 4 + 12 + 4, 0);
    auto named = [&](const char* name) {
        Bytes b = body;
        Put<uint32_t>(b, uint32_t(std::strlen(name)));
        b.insert(b.end(), name, name + std::strlen(name));
        return TrailFile(*trail, b);
    };
    // The file stores the bare name "a"; with "pk/" pushed, loading resolves it to "pk/a". The
    // Kernel instance is shared by the whole process, so the push is matched by a pop at the end
    // of the test.
    Kernel::GetInstance()->PushPackName(String("pk/"));
    Write("pk/Resources/Trails/fire.tra", named("a"));
    ASSERT_TRUE(trail->Load());
    ASSERT_NE(trail->GetTexture(), nullptr);
    EXPECT_STREQ(trail->GetTexture()->GetName().GetBuffer(), "pk/a");

    Write("pk/Resources/Trails/fire.tra", named("missing"));
    {
        RecordedLog log;
        // A missing texture is not a load failure: Load answers true and logs a message, and the
        // texture from the previous load is dropped instead of being kept.
        EXPECT_TRUE(trail->Load());
        EXPECT_TRUE(log.Contains("Could not load texture"));
    }
    EXPECT_EQ(trail->GetTexture(), nullptr);

    // A body cut inside its fields fails and changes nothing.
    trail->SetSegmentMaxCount(9);
    // Seven bytes cover the flags, the maximum count and one byte of the life time. The count is
    // thus complete in the file, as 65535, and finding 9 afterwards shows that Load applies
    // nothing until the fields have been read.
    Write("pk/Resources/Trails/fire.tra", TrailFile(*trail, Bytes(7, 0xFF)));
    {
        RecordedLog log;
        EXPECT_FALSE(trail->Load());
    }
    EXPECT_EQ(trail->GetSegmentMaxCount(), 9);
    Kernel::GetInstance()->PopPackName();
    trail->Release();
}

TEST_F(GFXPolygonTrailTest, ReferenceSearchAddsTheTextureOnceAndOnlyForTextureTypes) {
    Write("Resources/Textures/a.tga", ReadTrailFile(kTrailTextures + "rgba32.tga"));
    GFXPolygonTrail* trail = NewTrail("t");
    Resource* texture = factory.GetResource(Resource::kTypeTexture, String("a"));
    ASSERT_NE(texture, nullptr);
    trail->SetTexture(static_cast<GFXTexture*>(texture));
    // The lookup gave the test a reference of its own, which it gives back once the trail has been
    // handed the texture.
    texture->Release();
    Array<ResourceRef, kMemTagDefault> list;
    EXPECT_FALSE(trail->SearchReferencedResources(Resource::kTypeMaterial, list, false, false));
    EXPECT_EQ(list.GetCount(), 0u);
    // The return value tells whether something was added, not whether something matched. The first
    // search adds the texture and answers true; the search for all types meets the same texture,
    // finds it listed and answers false.
    EXPECT_TRUE(trail->SearchReferencedResources(Resource::kTypeTexture, list, false, false));
    EXPECT_FALSE(trail->SearchReferencedResources(Resource::kTypeAll, list, false, false));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list[0].iType, Resource::kTypeTexture);
    trail->Release();
}

// ---------------------------------------------------------------- the instance

class GFXPolygonTrailInstanceTest : public PolygonTrailFolder {
protected:
    // An instance on a fresh trail whose ring is built (one frame run).
    void Start(GFXPolygonTrailInstance& instance, GFXPolygonTrail* trail) {
        instance.SetPolygonTrail(trail);
        // Setting a trail does not build the ring; the next frame does. A frame of length zero
        // builds it without advancing the emission clock, so the tests count their time from zero.
        instance.RunOneFrame(0.0f);
        ASSERT_EQ(instance.GetSegmentCapacity(), trail->GetSegmentMaxCount());
    }
};

TEST_F(GFXPolygonTrailInstanceTest, EmissionAgeingAndTheRing) {
    GFXPolygonTrail* trail = NewTrail("t");
    trail->SetUseAutoStart(true);

    {  // step 0.1, frames of 0.05: a segment every third frame
        GFXPolygonTrailInstance instance;
        trail->SetSegmentGenerationStep(0.1f);
        Start(instance, trail);
        std::vector<int> counts;
        for (int i = 0; i < 9; ++i) {
            instance.RunOneFrame(0.05f);
            counts.push_back(instance.GetSegmentCount());
        }
        // The clock has to exceed the step, not just reach it: 0.05, then 0.10 (equal, no
        // segment), then 0.15 emits. The clock then restarts at zero and drops the surplus 0.05;
        // carrying it over would bring the second segment in frame 5 instead of frame 6.
        EXPECT_EQ(counts, (std::vector<int>{0, 0, 1, 1, 1, 2, 2, 2, 3}));
        EXPECT_EQ(instance.GetEmissionTime(), 0.0f);
    }
    {  // life 1, frames of 0.25: aged in its first frame, alive at 1.0, dead at 1.25
        GFXPolygonTrailInstance instance;
        // A step shorter than the frame gives one segment in the first frame. Multiples of 0.25
        // are exact in binary, so the ages can be compared with plain equality.
        trail->SetSegmentGenerationStep(0.2f);
        trail->SetSegmentLifeTime(1.0f);
        Start(instance, trail);
        instance.RunOneFrame(0.25f);
        ASSERT_EQ(instance.GetSegmentCount(), 1);
        EXPECT_EQ(instance.GetSegmentAt(0)->fAge, 0.25f);
        instance.Pause();  // no more emission: follow the one segment
        for (float age : {0.5f, 0.75f, 1.0f}) {
            instance.RunOneFrame(0.25f);
            ASSERT_EQ(instance.GetSegmentCount(), 1);
            EXPECT_EQ(instance.GetSegmentAt(0)->fAge, age);
        }
        instance.RunOneFrame(0.25f);
        EXPECT_EQ(instance.GetSegmentCount(), 0);
    }
    {  // 5 slots, 7 emissions: the oldest two are overwritten
        GFXPolygonTrailInstance instance;
        trail->SetSegmentMaxCount(5);
        trail->SetSegmentGenerationStep(0.01f);
        // The long life time rules out death by age, so segments can be lost here only by being
        // overwritten.
        trail->SetSegmentLifeTime(100.0f);
        Start(instance, trail);
        for (int i = 0; i < 7; ++i) instance.RunOneFrame(0.02f);
        EXPECT_EQ(instance.GetSegmentCount(), 5);
        // Seven emissions fill slots 0, 1, 2, 3, 4 and then 0 and 1 again, which leaves the third
        // emission in slot 2 as the oldest. It has aged in frames 3 to 7, five times 0.02.
        EXPECT_EQ(instance.GetFirstSegment(), 2);
        EXPECT_EQ(instance.GetSegmentAt(0)->fAge, 0.02f * 5);  // the third emitted

        // maximum count 5 -> 8: the next frame rebuilds the ring empty
        trail->SetSegmentMaxCount(8);
        // The frame is longer than the step, yet the count stays 0: a frame that rebuilds the ring
        // does not emit.
        instance.RunOneFrame(0.02f);
        EXPECT_EQ(instance.GetSegmentCapacity(), 8);
        EXPECT_EQ(instance.GetSegmentCount(), 0);
        // and a count of 0 leaves no ring at all
        trail->SetSegmentMaxCount(0);
        instance.RunOneFrame(0.02f);
        // The second frame starts with the ring already gone, so running without segments is
        // covered as well as dropping them.
        instance.RunOneFrame(0.02f);
        EXPECT_EQ(instance.GetSegmentCapacity(), 0);
        EXPECT_EQ(instance.GetSegments(), nullptr);
    }
    trail->Release();
}

TEST_F(GFXPolygonTrailInstanceTest, PauseFreezesTheNewestSegmentAndStopEmptiesTheRingNextFrame) {
    GFXPolygonTrail* trail = NewTrail("t");
    trail->SetUseAutoStart(true);
    trail->SetSegmentGenerationStep(0.05f);
    trail->SetSegmentLifeTime(0.45f);
    Transform transform;
    GFXPolygonTrailInstance instance;
    // The instance reads the transform through this pointer in each frame that places a head, so
    // the transform is declared first and outlives the instance.
    instance.pObjectTransform = &transform;
    instance.avAnchors[0] = Vector3(0, 0, 0);
    instance.avAnchors[1] = Vector3(0, 1, 0);
    Start(instance, trail);
    // Each 0.1 frame exceeds the 0.05 step and emits once. After four frames the ages are about
    // 0.4, 0.3, 0.2 and 0.1, all below the 0.45 life time, hence four segments.
    for (int i = 0; i < 4; ++i) instance.RunOneFrame(0.1f);
    ASSERT_EQ(instance.GetSegmentCount(), 4);

    // The head follows the anchors through the transform.
    transform.SetTranslation(Vector3(5, 0, 0), kGlobalSpace);
    instance.RunOneFrame(0.1f);
    // This points into the ring and is read again after further frames. It stays usable because
    // the maximum count is unchanged, so the ring is not rebuilt, and because a paused instance
    // does not overwrite slots.
    const auto* head = instance.GetSegmentAt(instance.GetSegmentCount() - 1);
    EXPECT_EQ(head->avPoints[1], Vector3(5, 1, 0));

    instance.Pause();
    // Pause marks the newest segment itself; no frame has to run first.
    EXPECT_TRUE(head->bBreak);
    const uint16_t before = instance.GetSegmentCount();
    transform.SetTranslation(Vector3(9, 0, 0), kGlobalSpace);
    instance.RunOneFrame(0.1f);
    EXPECT_EQ(head->avPoints[1], Vector3(5, 1, 0));  // frozen
    EXPECT_LT(instance.GetSegmentCount(), before);   // no emission, the old die
    // The head was about 0.1 old when paused and 0.2 after the frame above, so it passes 0.45
    // within these four frames and the ring runs dry.
    for (int i = 0; i < 4; ++i) instance.RunOneFrame(0.1f);
    EXPECT_EQ(instance.GetSegmentCount(), 0);

    // Play emits again and the new head follows the anchors.
    instance.Play();
    instance.RunOneFrame(0.1f);
    ASSERT_EQ(instance.GetSegmentCount(), 1);
    EXPECT_FALSE(instance.GetSegmentAt(0)->bBreak);
    EXPECT_EQ(instance.GetSegmentAt(0)->avPoints[1], Vector3(9, 1, 0));

    // Stop then Play: the next frame only empties the ring, the one after emits.
    instance.RunOneFrame(0.1f);
    instance.Stop();
    EXPECT_EQ(instance.GetSegmentCount(), 0);
    instance.Play();
    instance.RunOneFrame(0.1f);
    EXPECT_EQ(instance.GetSegmentCount(), 0);
    // The frame after Stop consumes the pending state: the flags are back to 0, and the following
    // frame emits normally although Play was called before the emptying frame.
    EXPECT_EQ(instance.GetStateFlags(), 0u);
    instance.RunOneFrame(0.1f);
    EXPECT_EQ(instance.GetSegmentCount(), 1);

    // Without a trail the ring goes.
    instance.SetPolygonTrail(nullptr);
    instance.RunOneFrame(0.1f);
    EXPECT_EQ(instance.GetSegmentCapacity(), 0);
    trail->Release();
}

TEST_F(GFXPolygonTrailInstanceTest, RecordsRoundTripAndNameTheirTrail) {
    GFXPolygonTrail* manual = Registered("pk", "manual", 4, false);
    GFXPolygonTrail* automatic = Registered("pk", "auto", 4, true);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);
    Kernel::GetInstance()->PushPackName(String("pk/"));
    // Builds the expected bytes by hand: a section holding a byte, the trail name and both
    // anchors. The section is closed before the bytes are taken, so its length is part of them.
    auto record = [](const char* name, Vector3 a0, Vector3 a1) {
        File file;
        EXPECT_TRUE(file.OpenForSaveInMemory(true));
        EXPECT_TRUE(file.BeginWriteSection());
        file << uint8_t(1) << String(name) << a0 << a1;
        file.EndWriteSection();
        return StreamBytes(file);
    };
    auto load = [](GFXPolygonTrailInstance& instance, const Bytes& bytes) {
        File file;
        EXPECT_TRUE(file.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
        return instance.Load(file);
    };

    {  // a trail without auto start leaves the instance stopped until Play
        GFXPolygonTrailInstance instance;
        ASSERT_TRUE(load(instance, record("manual", Vector3(1, 2, 3), Vector3(4, 5, 6))));
        EXPECT_EQ(instance.GetTrail(), manual);
        EXPECT_EQ(instance.avAnchors[1], Vector3(4, 5, 6));
        // Each frame is far longer than the default 0.1 step, so the missing segments come from
        // the stopped state and not from the emission clock.
        for (int i = 0; i < 4; ++i) instance.RunOneFrame(0.5f);
        EXPECT_EQ(instance.GetSegmentCount(), 0);
        instance.Play();
        instance.RunOneFrame(0.5f);
        EXPECT_EQ(instance.GetSegmentCount(), 1);

        // Saving gives the loaded bytes back (the name under its pack prefix,
        // as the resource carries it).
        File out;
        ASSERT_TRUE(out.OpenForSaveInMemory(true));
        ASSERT_TRUE(instance.Save(out));
        EXPECT_EQ(StreamBytes(out), record("pk/manual", Vector3(1, 2, 3), Vector3(4, 5, 6)));
    }
    {  // an unknown trail: false, anchors read, the previous trail kept;
       // the reader resumes after the section
        GFXPolygonTrailInstance instance;
        ASSERT_TRUE(load(instance, record("auto", Vector3(), Vector3())));
        Bytes two = record("nothing", Vector3(7, 7, 7), Vector3(8, 8, 8));
        // A marker byte right behind the section. Reading it after the failed Load shows that the
        // reader was moved to the section's end.
        two.push_back(0xAB);
        File file;
        ASSERT_TRUE(file.OpenForLoadFromMemory(two.data(), uint32_t(two.size()), true));
        RecordedLog log;
        EXPECT_FALSE(instance.Load(file));
        EXPECT_EQ(instance.GetTrail(), automatic);
        EXPECT_EQ(instance.avAnchors[0], Vector3(7, 7, 7));
        uint8_t next = 0;
        file >> next;
        EXPECT_EQ(next, 0xAB);
        // an empty name is false too, and an empty instance saves an empty name
        EXPECT_FALSE(load(instance, record("", Vector3(), Vector3())));
        GFXPolygonTrailInstance empty;
        File out;
        ASSERT_TRUE(out.OpenForSaveInMemory(true));
        ASSERT_TRUE(empty.Save(out));
        // The expected record also fixes the anchors of a fresh instance: the origin and (0, 0,
        // -1).
        EXPECT_EQ(StreamBytes(out), record("", Vector3(0, 0, 0), Vector3(0, 0, -1)));
        // a record cut inside its anchors keeps the anchors it had
        Bytes cut = record("auto", Vector3(1, 1, 1), Vector3(1, 1, 1));
        cut.resize(cut.size() - 3);
        // The section starts with a four-byte length, low byte first, so it is lowered to match
        // the shortened data; one byte is enough for a record this small. The cut hits the second
        // anchor, yet the complete first one is not taken over either: the anchors change as a
        // pair. Load still answers true because the trail name was found.
        cut[0] = uint8_t(cut.size() - 4);
        instance.avAnchors[0] = Vector3(7, 7, 7);
        EXPECT_TRUE(load(instance, cut));
        EXPECT_EQ(instance.avAnchors[0], Vector3(7, 7, 7));
    }
    {  // references: the trail (type 20 or all), then the trail's own
        GFXPolygonTrailInstance instance;
        instance.SetPolygonTrail(automatic);
        Array<ResourceRef, kMemTagDefault> list;
        // The trail has no texture, so this search finds nothing. The search for all types adds
        // the trail, and the search for trails then answers false because it is already listed.
        EXPECT_FALSE(instance.SearchReferencedResources(Resource::kTypeTexture, list, false));
        EXPECT_TRUE(instance.SearchReferencedResources(Resource::kTypeAll, list, false));
        EXPECT_FALSE(instance.SearchReferencedResources(Resource::kTypeTrail, list, false));
        ASSERT_EQ(list.GetCount(), 1u);
        EXPECT_STREQ(list[0].sName.GetBuffer(), "pk/auto");
        EXPECT_FALSE(GFXPolygonTrailInstance().SearchReferencedResources(Resource::kTypeAll, list, false));
    }
    Kernel::GetInstance()->PopPackName();
    manual->Release();
    automatic->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
