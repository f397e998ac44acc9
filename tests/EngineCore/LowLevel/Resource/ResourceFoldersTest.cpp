// Resources named with a folder part ("Level2/Wood"), of every class that can be
// saved: a save lands in the file the name loads from (the folder part in front
// of "Resources/", as packs lay them out), so the resource is found again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "ResourceTestSupport.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

// True only for a regular file: a missing path or a folder of that name gives false.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class ResourceFoldersTest : public ResourceFixture {
protected:
    // Copies the path one character at a time and calls mkdir at each '/', so "Level2/Resources/"
    // makes "Level2" and then "Resources" inside it. The argument must end in '/', or its last
    // part is not made. Folders that already exist are left as they are.
    void MakeFolder(const std::string& folder) {
        std::string path = workDir;
        for (size_t at = 0; at < folder.size(); ++at) {
            path += folder[at];
            if (folder[at] == '/') ::mkdir(path.c_str(), 0777);
        }
    }
};

// Each type goes through the same round: nothing is found at first, a resource is created, saved
// and released, its file is on disk, and the name is asked for again. A new savable class needs a
// row in the table to be covered.
TEST_F(ResourceFoldersTest, EverySavableTypeSavesWhereItLoadsFrom) {
    struct Case {
        Resource::Type type;
        ResourceFactory::CreateFunction create;
        bool loads;  // cursors save an empty file and never load
    };
    using F = ResourceFactory;
    const Case cases[] = {
        {Resource::kTypeMesh, &F::CreateThrough<GFXMesh>, true},
        {Resource::kTypeMaterial, &F::CreateThrough<GFXMaterial>, true},
        {Resource::kTypeFont, &F::CreateThrough<GFXFont>, true},
        {Resource::kTypeScript, &F::CreateThrough<Script>, true},
        {Resource::kTypeAIModel, &F::CreateThrough<AIModel>, true},
        {Resource::kTypeAnimClip, &F::CreateThrough<AnimClip>, true},
        {Resource::kTypeAnimBank, &F::CreateThrough<AnimBank>, true},
        {Resource::kTypeSkeleton, &F::CreateThrough<GFXSkeleton>, true},
        {Resource::kTypeParticleSystem, &F::CreateThrough<GFXParticleSystem>, true},
        {Resource::kTypeCursor, &F::CreateThrough<HUDCursor>, false},
        {Resource::kTypeTextureClip, &F::CreateThrough<GFXTextureClip>, true},
        {Resource::kTypeSoundBank, &F::CreateThrough<SoundBank>, true},
        {Resource::kTypeHUDTemplate, &F::CreateThrough<HUDTemplate>, true},
        {Resource::kTypeTrail, &F::CreateThrough<GFXPolygonTrail>, true},
        {Resource::kTypeTextureCube, &F::CreateThrough<GFXTextureCube>, true},
        {Resource::kTypeRenderMap, &F::CreateThrough<GFXRenderMap>, true},
        {Resource::kTypeHeightMap, &F::CreateThrough<TerrainHeightMap>, true},
        {Resource::kTypePixelMap, &F::CreateThrough<GFXPixelMap>, true},
    };
    // Scripts read their source text back only in the editor.
    services.SetMode(FileServices::kModeEditor);
    // One name serves every type; the types keep apart because each has its own folder and
    // extension.
    const String name("Level2/Wood");
    for (const Case& c : cases) {
        // The type folder brings its own trailing slash. For meshes the result is
        // "Level2/Resources/Meshes/Wood.msh", with the name's folder part in front of
        // "Resources/".
        const std::string folder = ResourceTypeTable::GetFolder(c.type);
        const std::string file = std::string("Level2/Resources/") + folder + "Wood." +
                                 ResourceTypeTable::GetFirstExtension(c.type);
        SCOPED_TRACE(file);
        // The real class is installed for the type before the factory is first asked for it, so
        // both the create and the load below go through that class.
        ASSERT_TRUE(factory->SetCreateFunction(c.type, c.create));
        // Both folders exist, so that a save to another file than the one loaded
        // shows as a resource that is not found again.
        MakeFolder("Level2/Resources/" + folder);
        MakeFolder("Resources/" + folder + "Level2/");
        // Null here proves that no file was there beforehand, so a later find can only come from
        // the save. Scripts are left out of this check.
        if (c.type != Resource::kTypeScript) EXPECT_EQ(factory->GetResource(c.type, name), nullptr);

        Resource* made = factory->CreatePersistantResource(c.type, name);
        ASSERT_NE(made, nullptr);
        // Gives the script a known text, which is compared after loading to show that the contents
        // came back and not just the object.
        if (c.type == Resource::kTypeScript) static_cast<Script*>(made)->SetSourceText(String("x = 1\n"));
        EXPECT_TRUE(made->Save());
        // Must come before the next GetResource: while this reference lives, the factory could
        // hand back the same object and the file would not be tested.
        made->Release();
        EXPECT_TRUE(Exists(workDir + file));

        Resource* found = factory->GetResource(c.type, name);
        // Cursors pass the file check above but are expected to give null here.
        EXPECT_EQ(found != nullptr, c.loads);
        if (found && c.type == Resource::kTypeScript)
            EXPECT_STREQ(static_cast<Script*>(found)->GetSourceText().GetBuffer(), "x = 1\n");
        if (found) found->Release();
    }
}

}  // namespace
