// Texture clips (references, files under a pack prefix, reference searches) and
// render maps (size adjustments, depth textures, files) against the recording
// device and a resource factory over a temporary work folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordedLog;
using Testing::RecordingHardwareObjects;

// Runs texture clips and render maps through real files in a temporary work folder, with a
// recording device standing in for the graphics back end. WorkFolder points the file services and
// the resource factory at that folder, and its two derived fixtures create their resources through
// the factory. A test builds file bytes in memory with a resource's own header, writes them where
// the resource's name leads, then loads, saves or reloads. It checks the resource's state,
// reference counts, log lines and device calls. Names must be set before loading, and a pack name
// must be pushed before a clip that lists bare names is loaded.
const std::string kClipData = std::string(TVX_SOURCE_DIR) + "/tests/data/textures/";

// A file that can't be opened gives an empty vector, so a save that wrote nothing shows up as a
// size or content mismatch in the caller.
std::vector<uint8_t> ReadClipFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Counts lines, not occurrences: a line holding the text twice adds one. The callers keep a
// RecordedLog in scope while they count.
int CountClipLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : RecordedLog::Lines()) n += line.find(text) != std::string::npos;
    return n;
}

class WorkFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and the path is
        // read from it after the call. The slash added below lets relative paths be appended
        // directly.
        char pattern[] = "/tmp/tvx-clip-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        services.SetWorkPath(String(workDir.c_str()));
        services.SetMode(FileServices::kModePlayer);
        ResourceContext::SetFactory(&factory);
        // Saves go into existing folders.
        ASSERT_EQ(std::system(("mkdir -p '" + workDir + "Resources/RenderMaps' '" + workDir +
                               "Resources/TextureClips'").c_str()),
                  0);
    }
    void TearDown() override {
        // The factory is a member of the fixture, so the context must let go of it before the
        // fixture is destroyed.
        ResourceContext::SetFactory(nullptr);
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) {
        // Folders up to the last slash are made first, since an output stream does not create
        // them: "pk/Resources/Textures/a.tga" needs "pk/Resources/Textures". The temporary stream
        // closes at the end of its statement, so the bytes are on disk before a test loads them.
        const std::string path = workDir + relative;
        (void)std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A resource file: the header of `owner`'s kind, then what `body` writes.
    template <typename Body>
    std::vector<uint8_t> ResourceFile(Resource& owner, uint8_t version, Body body) {
        File file;
        EXPECT_TRUE(file.OpenForSaveInMemory(true));
        owner.WriteHeader(file, version);
        body(file);
        // The stream belongs to the local file, so its bytes are copied out before the file goes
        // away.
        const Buffer& stream = file.GetStream();
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
    }
    // Members are destroyed in reverse order, so the factory goes before the file services and the
    // device declared ahead of it.
    RecordingHardwareObjects device;
    StandaloneFileServices services;
    ResourceFactory factory;
    std::string workDir;
};

// ---------------------------------------------------------------- clips

class GFXTextureClipTest : public WorkFolder {
protected:
    // The name also selects the file: "pk/walk" is read from pk/Resources/TextureClips/walk.txc.
    // The caller ends its use of the clip with Release.
    GFXTextureClip* NewClip(const char* name) {
        auto* clip = static_cast<GFXTextureClip*>(factory.CreateGenericResource(Resource::kTypeTextureClip));
        clip->SetName(String(name));
        return clip;
    }
    // Writes a clip record: a 32-bit count, then that many names. The clip passed in supplies the
    // header and is not changed by the names.
    void WriteClip(GFXTextureClip& clip, const std::string& relative, const std::vector<std::string>& names) {
        Write(relative, ResourceFile(clip, 1, [&](File& f) {
                  f << uint32_t(names.size());
                  for (const std::string& n : names) f << String(n.c_str());
              }));
    }
};

TEST_F(GFXTextureClipTest, OneNameThreeTimesHoldsThreeReferences) {
    Write("pk/Resources/Textures/a.tga", ReadClipFile(kClipData + "rgba32.tga"));
    GFXTextureClip* clip = NewClip("pk/walk");
    WriteClip(*clip, "pk/Resources/TextureClips/walk.txc", {"a", "a", "a"});
    // The file lists a bare "a"; the pushed prefix turns it into "pk/a" during the load. The
    // clip's own name already carries the prefix.
    Kernel::GetInstance()->PushPackName(String("pk/"));
    ASSERT_TRUE(clip->Load());
    Kernel::GetInstance()->PopPackName();
    ASSERT_EQ(clip->GetTextureCount(), 3u);
    GFXTexture* a = clip->GetTextureAt(0);
    EXPECT_EQ(clip->GetTextureAt(1), a);
    EXPECT_EQ(clip->GetTextureAt(2), a);
    EXPECT_STREQ(a->GetName().GetBuffer(), "pk/a");
    EXPECT_EQ(clip->GetTextureAt(3), nullptr);
    // Three references belong to the clip, one per list entry, and this one makes four. It keeps
    // the texture alive when RemoveTexture drops all three entries at once, leaving a count of 1
    // that can still be read.
    a->AddRef();
    EXPECT_EQ(a->GetRefCount(), 4u);
    clip->RemoveTexture(a);
    EXPECT_EQ(clip->GetTextureCount(), 0u);
    EXPECT_EQ(a->GetRefCount(), 1u);
    a->Release();
    clip->Release();
}

TEST_F(GFXTextureClipTest, MissingTexturesSavesAndSearches) {
    Write("pk/Resources/Textures/a.tga", ReadClipFile(kClipData + "rgba32.tga"));
    Write("pk/Resources/Textures/b.tga", ReadClipFile(kClipData + "straight.tga"));
    GFXTextureClip* clip = NewClip("pk/run");
    // The missing name sits in the middle, so the load has to carry on past it to reach "b".
    WriteClip(*clip, "pk/Resources/TextureClips/run.txc", {"a", "missing", "b"});
    Kernel::GetInstance()->PushPackName(String("pk/"));
    {
        RecordedLog log;
        ASSERT_TRUE(clip->Load());
        EXPECT_EQ(CountClipLines("Could not load texture"), 2);  // the texture's own line and the clip's
    }
    Kernel::GetInstance()->PopPackName();
    ASSERT_EQ(clip->GetTextureCount(), 2u);
    // Dropping a name that could not be loaded does not mark the clip as modified, although its
    // list is now shorter than the file's.
    EXPECT_FALSE(clip->HasBeenModified());

    // Save writes the names as the textures carry them, prefix included, over
    // the file the clip was loaded from.
    ASSERT_TRUE(clip->Save());
    const std::vector<uint8_t> saved = ReadClipFile(workDir + "pk/Resources/TextureClips/run.txc");
    // The expected count is 2, not 3: a save writes the textures held, so the missing name
    // disappears from the file.
    const std::vector<uint8_t> expected = ResourceFile(*clip, 1, [](File& f) {
        f << uint32_t(2) << String("pk/a") << String("pk/b");
    });
    EXPECT_EQ(saved, expected);

    // Searches: only textures are answered, and a list gets no repeats.
    Array<ResourceRef, kMemTagDefault> refs;
    EXPECT_FALSE(clip->SearchReferencedResources(Resource::kTypeMesh, refs, false, false));
    EXPECT_EQ(refs.GetCount(), 0u);
    EXPECT_TRUE(clip->SearchReferencedResources(Resource::kTypeTexture, refs, false, false));
    EXPECT_EQ(refs.GetCount(), 2u);
    // The result tells whether something was added. Both textures are already in the list, so even
    // a search for all types answers false and the count stays at 2.
    EXPECT_FALSE(clip->SearchReferencedResources(Resource::kTypeAll, refs, false, false));
    EXPECT_EQ(refs.GetCount(), 2u);
    Array<ResourceRef, kMemTagDefault> modified;
    // With the third argument true the same search finds nothing, as neither texture has been
    // changed since it was loaded.
    EXPECT_FALSE(clip->SearchReferencedResources(Resource::kTypeTexture, modified, true, false));

    // Reload starts from an empty list (it reads the saved file, whose names
    // carry the prefix: no pack name is pushed for them); RemoveTextureAt past
    // the end does nothing.
    ASSERT_TRUE(clip->Reload());
    EXPECT_EQ(clip->GetTextureCount(), 2u);
    clip->RemoveTextureAt(7);
    EXPECT_EQ(clip->GetTextureCount(), 2u);
    // Removal closes the gap: "pk/b" moves from index 1 to index 0.
    clip->RemoveTextureAt(0);
    EXPECT_STREQ(clip->GetTextureAt(0)->GetName().GetBuffer(), "pk/b");
    EXPECT_FALSE(clip->AddTexture(nullptr));
    clip->Release();
}

TEST_F(GFXTextureClipTest, CountsBeyondTheBytesAndCutFiles) {
    GFXTextureClip* clip = NewClip("huge");
    // A count of four billion with two names behind it: both are tried, no more.
    Write("Resources/TextureClips/huge.txc", ResourceFile(*clip, 1, [](File& f) {
              f << uint32_t(0xFFFFFFFF) << String("p") << String("q");
          }));
    RecordedLog log;
    EXPECT_TRUE(clip->Load());
    EXPECT_EQ(clip->GetTextureCount(), 0u);
    // Two names with two lines each, the texture's own and the clip's, make four. The load still
    // succeeds with an empty list.
    EXPECT_EQ(CountClipLines("Could not load texture"), 4);
    // A missing file leaves the list as it was.
    GFXTextureClip* none = NewClip("nowhere");
    // A missing clip file fails the load, unlike missing textures, which just shorten the list.
    EXPECT_FALSE(none->Load());
    none->Release();
    clip->Release();
}

// ---------------------------------------------------------------- render maps

class GFXRenderMapTest : public WorkFolder {
protected:
    GFXRenderMap* NewMap() {
        return static_cast<GFXRenderMap*>(factory.CreateGenericResource(Resource::kTypeRenderMap));
    }
};

TEST_F(GFXRenderMapTest, AdjustmentsGiveSquarePowerOfTwoSides) {
    struct Case {
        uint16_t desiredW, desiredH;
        // Chooses the call under test. When true, the frame buffer sides below are not used.
        bool toDesired;
        uint16_t fbW, fbH;
        uint16_t side;
    };
    // The side fits the smallest of the sides involved, rounded down to a power of two: 1024x1024
    // on 800x600 is held to 600 and gives 512, and 300x200 with no frame buffer gives 128. An
    // empty frame buffer still gives 1, while a desired side of zero gives 0.
    const Case cases[] = {
        {256, 256, false, 1024, 768, 256}, {512, 512, false, 800, 600, 512},
        {1024, 1024, false, 800, 600, 512}, {256, 128, false, 1024, 768, 128},
        {300, 200, true, 0, 0, 128},        {256, 256, false, 0, 0, 1},
        {0, 256, false, 1024, 768, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desiredW << "x" << c.desiredH << " on " << c.fbW << "x" << c.fbH);
        // The device is shared by all cases, so earlier calls are cleared for the check that a
        // zero side reaches the device with none.
        device.calls.clear();
        GFXRenderMap* map = NewMap();
        map->SetDesiredWidth(c.desiredW);
        map->SetDesiredHeight(c.desiredH);
        ASSERT_TRUE(c.toDesired ? map->AdjustSizeToDesiredSize() : map->AdjustSizeToFrameBuffer(c.fbW, c.fbH));
        ASSERT_NE(map->GetColorTexture(), nullptr);
        EXPECT_EQ(map->GetColorTexture()->GetWidth(), c.side);
        EXPECT_EQ(map->GetColorTexture()->GetHeight(), c.side);
        if (c.side == 0) {
            EXPECT_TRUE(device.calls.empty());
        } else {
            EXPECT_EQ(map->GetColorTexture()->GetUsage(), GFXTexture::kUsageRenderTarget);
            EXPECT_EQ(map->GetColorTexture()->GetFormat(), 3);
        }
        EXPECT_EQ(map->GetDepthTexture(), nullptr);  // no frame buffer objects here
        map->Release();
    }
}

TEST_F(GFXRenderMapTest, DepthTexturesOnlyWithFrameBufferObjectsAndReload) {
    GFXRenderMap* map = NewMap();
    {
        RecordedLog log;
        ASSERT_TRUE(map->AdjustSizeToFrameBuffer(1024, 768));
        // Repeating the same size must change nothing: one log line and one created texture after
        // two calls.
        ASSERT_TRUE(map->AdjustSizeToFrameBuffer(1024, 768));
        EXPECT_EQ(CountClipLines("Resized RenderMap : 256x256 (desired : 256x256)"), 1);
    }
    EXPECT_EQ(device.Named("CreateTexture2D").size(), 1u);
    EXPECT_EQ(map->GetDepthTexture(), nullptr);

    // The capability is turned on after the first texture exists and counts from the next
    // adjustment. That one asks for 128, which differs from the current 256, so it is not a
    // repeat.
    device.caps.framebufferObjects = true;
    ASSERT_TRUE(map->AdjustSizeToFrameBuffer(128, 128));
    ASSERT_NE(map->GetDepthTexture(), nullptr);
    EXPECT_EQ(map->GetDepthTexture()->GetUsage(), GFXTexture::kUsageDepthRenderBuffer);
    EXPECT_EQ(map->GetDepthTexture()->GetFormat(), 15);
    EXPECT_EQ(map->GetDepthTexture()->GetWidth(), 128);
    EXPECT_EQ(device.Named("CreateRenderBuffer").size(), 1u);

    // Reload drops both textures; the next adjustment makes them again.
    map->SetName(String("mirror"));
    ASSERT_TRUE(map->Save());
    ASSERT_TRUE(map->Reload());
    EXPECT_EQ(map->GetColorTexture(), nullptr);
    EXPECT_EQ(map->GetDepthTexture(), nullptr);
    // Reload itself frees the device objects, while the map is still held.
    EXPECT_EQ(device.live.size(), 0u);
    ASSERT_TRUE(map->AdjustSizeToDesiredSize());
    EXPECT_NE(map->GetColorTexture(), nullptr);
    EXPECT_NE(map->GetDepthTexture(), nullptr);
    map->Release();
    EXPECT_EQ(device.live.size(), 0u);
}

TEST_F(GFXRenderMapTest, FilesKeepTheRecord) {
    GFXRenderMap* map = NewMap();
    map->SetName(String("cam"));
    ASSERT_TRUE(map->Save());
    const std::vector<uint8_t> saved = ReadClipFile(workDir + "Resources/RenderMaps/cam.rmp");
    // An empty body yields the header alone, which leaves 8 bytes for the record: a 32-bit
    // reserved word and two 16-bit sides.
    const std::vector<uint8_t> header = ResourceFile(*map, 1, [](File&) {});
    ASSERT_EQ(saved.size(), header.size() + 8);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), saved.begin()));
    const std::vector<uint8_t> body(saved.end() - 8, saved.end());
    // Low byte first, so 0, 1 is 256: a new map saves a zero reserved word and 256x256.
    EXPECT_EQ(body, std::vector<uint8_t>({0, 0, 0, 0, 0, 1, 0, 1}));

    // A stored reserved word and size come back; the reserved word is saved unchanged.
    Write("Resources/RenderMaps/cam.rmp", ResourceFile(*map, 1, [](File& f) {
              f << uint32_t(0xA1B2C3D4) << uint16_t(640) << uint16_t(480);
          }));
    ASSERT_TRUE(map->Load());
    EXPECT_EQ(map->GetReserved(), 0xA1B2C3D4u);
    // Loading keeps 640x480 as stored; rounding to a square power of two belongs to the
    // adjustments.
    EXPECT_EQ(map->GetDesiredWidth(), 640);
    EXPECT_EQ(map->GetDesiredHeight(), 480);
    // A cut record is refused and changes nothing.
    Write("Resources/RenderMaps/cam.rmp", ResourceFile(*map, 1, [](File& f) { f << uint32_t(1); }));
    RecordedLog log;
    EXPECT_FALSE(map->Load());
    EXPECT_EQ(map->GetDesiredWidth(), 640);
    EXPECT_EQ(CountClipLines("is truncated"), 1);
    map->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
