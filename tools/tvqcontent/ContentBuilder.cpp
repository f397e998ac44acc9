#include "tools/tvqcontent/ContentBuilder.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Scripting/ScriptChunk.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tools/tvqcontent/DemoHUD.h"
#include "tools/tvqcontent/FontSource.h"
#include "tools/tvqcontent/OptionsTemplates.h"

namespace TvqContent {

using namespace Tarvex::EngineCore;

namespace {

const char kAuthor[] = "tvqcontent";

bool Fail(const std::string& message) {
    Log::WarningF(Log::kDebug, "%s", message.c_str());
    return false;
}

bool IsIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(uint8_t(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(uint8_t(c)) || c == '_')) return false;
    return true;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(uint8_t(s[b]))) ++b;
    while (e > b && std::isspace(uint8_t(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Sets the kernel's work path for the life of the scope.
class WorkPathScope {
public:
    explicit WorkPathScope(const std::string& folder) : sPrevious(Kernel::GetInstance()->GetWorkPath()) {
        std::string path = folder;
        if (path.empty() || path.back() != '/') path += '/';
        Kernel::GetInstance()->SetWorkPath(String(path.c_str()));
    }
    ~WorkPathScope() { Kernel::GetInstance()->SetWorkPath(sPrevious); }

private:
    String sPrevious;
};

// ---------------------------------------------------------------- AI model

// Compiles a text named `name`: a script's chunk (`chunk`) as the engine's AI
// stack will load it, else as plain Lua; false with the message.
bool Compiles(const String& text, const String& name, bool chunk, std::string& error) {
    lua_State* L = luaL_newstate();
    if (!L) {
        error = "cannot create a Lua state";
        return false;
    }
    const bool ok = (chunk ? ScriptChunk::Load(L, reinterpret_cast<const uint8_t*>(text.GetBuffer()),
                                               text.GetCharCount(), name.GetBuffer(), "t")
                           : luaL_loadbufferx(L, text.GetBuffer(), text.GetCharCount(), "=", "t")) == 0;
    if (!ok) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "syntax error";
    lua_close(L);
    if (!ok && !chunk) {
        // Lua cuts a chunk's name to 60 bytes, which a long path exceeds: the
        // plain text compiles unnamed (":line: reason") and the name goes first.
        error = std::string(name.GetBuffer()) + (error.compare(0, 1, ":") == 0 ? "" : ": ") + error;
    }
    return ok;
}

// Writes the chunk script resources load in every mode: "<name>.lub" beside
// the source. It holds the body's own lines of the source file `sourceName`,
// opened by the record that names the file and the header's line there, so
// that the engine reports an error at the line the author wrote.
bool WriteChunk(const std::string& outDir, const Script* script, const std::string& sourceName,
                const ContentBuilder::Body& body) {
    String text = ScriptChunk::FormatSource(sourceName.c_str(), uint32_t(body.line));
    if (text.IsEmpty()) {
        text = script->GetSourceText();  // a source the record cannot name: the body script's text
    } else {
        text += body.header.c_str();
        text += "\n";
        text += body.text.c_str();
        text += "end\n";
    }
    std::string error;
    if (!Compiles(text, script->GetName(), true, error))
        return Fail(std::string("script ") + script->GetName().GetBuffer() + " does not compile: " + error);
    const std::string path = outDir + "/Resources/Scripts/" + script->GetName().GetBuffer() + ".lub";
    std::ofstream out(path, std::ios::binary);
    out.write(text.GetBuffer(), std::streamsize(text.GetCharCount()));
    return out.good() ? true : Fail("cannot write " + path);
}

// Logs a fault of a source and keeps it in `fault`; false.
bool FailSource(const std::string& message, std::string& fault) {
    fault = message;
    return Fail(message);
}

// Reads the Lua file `source` of the model `name` into its bodies; false with
// "source:line: reason" (also in `fault`) when the file is missing, does not
// compile as a whole, or holds anything but the model's blocks.
bool ReadModel(const std::string& source, const std::string& name, std::vector<ContentBuilder::Body>& bodies,
               std::string& fault) {
    std::string text, error;
    if (!ReadText(source, text)) return FailSource(source + ": cannot read the file", fault);
    if (!ContentBuilder::ParseModelSource(text, name, bodies, error)) return FailSource(source + ":" + error, fault);
    // The whole file compiles as written (the blocks are plain functions), so a
    // syntax error is reported at the file's own line.
    if (!Compiles(String(text.c_str()), String(source.c_str()), false, error)) return FailSource(error, fault);
    return true;
}

// Makes the AI model `name` from its bodies, read from the file `sourceName`,
// saves it, its body scripts and their chunks.
bool WriteAIModel(const std::vector<ContentBuilder::Body>& bodies, const std::string& name,
                  const std::string& sourceName, const std::string& outDir) {
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    AIModel* model =
        factory ? static_cast<AIModel*>(factory->CreatePersistantResource(Resource::kTypeAIModel, String(name.c_str())))
                : nullptr;
    if (!model) return Fail("cannot create the AI model " + name);
    bool ok = true;
    for (const ContentBuilder::Body& b : bodies) {
        const String bodyName(b.name.c_str());
        const bool added = b.handler ? model->AddHandler(bodyName, String(b.parameters.c_str()),
                                                         AIModel::IsValidCustomHandlerName(bodyName), String(kAuthor),
                                                         String(b.text.c_str()))
                                     : model->AddFunction(bodyName, String(kAuthor), String(b.text.c_str()));
        if (!added) ok = Fail("cannot add " + b.name + " to " + name);
        // A new function's header takes no parameters: the source's are put
        // back, or the body would read its arguments as nil globals.
        if (added && !b.handler && !b.parameters.empty()) {
            const AIModel::Functions& functions = model->GetFunctions();
            Script* script = functions.GetValue(b.name.c_str()) ? functions.GetValue(b.name.c_str())->GetScript()
                                                                : nullptr;
            if (script) {
                script->SetSourceText(AIModel::BuildBodyScriptText(
                    AIModel::kBodyFunction, model->GetLuaFullName(), bodyName, String(kAuthor),
                    String((" ( " + b.parameters + " )").c_str()), String(b.text.c_str())));
            }
            if (!script || !script->Save()) ok = Fail("cannot give " + b.name + " its parameters");
        }
    }
    const AIModel* written = model;
    for (size_t i = 0; ok && i < bodies.size(); ++i) {
        const ContentBuilder::Body& b = bodies[i];
        const AIHandler* handler = b.handler ? written->GetHandlers().GetValue(b.name.c_str()) : nullptr;
        const AIFunction* function = b.handler ? nullptr : written->GetFunctions().GetValue(b.name.c_str());
        const Script* script = handler ? handler->GetScript() : function ? function->GetScript() : nullptr;
        ok = script ? WriteChunk(outDir, script, sourceName, b) : Fail("no script for " + b.name + " of " + name);
    }
    if (ok && !model->Save()) ok = Fail("cannot save the AI model " + name);
    model->Release();
    return ok;
}

// ---------------------------------------------------------------- font

// Reads the font's text `source`; false with "source:line: reason" on the log
// and in `fault`.
bool ReadFont(const std::string& source, FontSource& font, std::string& fault) {
    std::string text, error;
    if (!ReadText(source, text)) return FailSource(source + ": cannot read the file", fault);
    return font.Parse(text, error) ? true : FailSource(source + ":" + error, fault);
}

// Draws the font into the texture "Textures/<name>.tga" and saves the font
// resource "<name>" that uses it, with its glyphs' widths.
bool WriteFont(const FontSource& source, const char* name, const std::string& outDir) {
    const std::vector<uint8_t> image = source.DrawImage();
    const std::string path = outDir + "/Resources/Textures/" + name + ".tga";
    const uint32_t side = source.GetImageSize();
    // Run-length coded: the glyphs are mostly transparent texels, so the pack
    // holds and the player inflates a fraction of the raw image at start-up.
    if (!ImageUtils::WriteTGA(path.c_str(), side, side, 4, image.data(), true, false))
        return Fail("cannot write " + path);
    GFXFont* font = nullptr;
    GFXTexture* texture = nullptr;
    if (!GFXFont::Create(GFXFont::kFontTypeProportional, &font) || !GFXTexture::CreateEmpty(&texture)) {
        if (font) font->Release();
        return Fail(std::string("cannot create the font ") + name);
    }
    texture->SetName(String(name));
    font->SetName(String(name));
    font->SetTexture(texture);
    texture->Release();
    for (uint32_t c = 0; c < 256; ++c) font->SetGlyphWidth(uint8_t(c), source.GetWidth(uint8_t(c)));
    const bool ok = font->Save();
    font->Release();
    return ok ? true : Fail(std::string("cannot save the font ") + name);
}

// ---------------------------------------------------------------- resources

// A lit colour that receives shadows; the shapes' (`castsShadows`) are a
// little shiny, the ground is matte.
GFXMaterial* MakeMaterial(const char* name, uint32_t rgba, bool castsShadows) {
    GFXMaterial* m = nullptr;
    if (!GFXMaterial::Create(&m)) return nullptr;
    m->SetName(String(name));
    m->oEmissive = GFXColor(0x000000FFu);
    m->oAmbient = m->oDiffuse = GFXColor(rgba);
    m->oSpecular = GFXColor(castsShadows ? 0x404040FFu : 0x000000FFu);
    m->SetDynLightingReceiver(true);
    m->SetDynLightingShadowReceiver(true);
    m->SetDynLightingShadowCaster(castsShadows);
    if (!m->Save()) {
        m->Release();
        Fail(std::string("cannot save the material ") + name);
        return nullptr;
    }
    return m;
}

enum class Shape { kBox, kSphere, kCylinder };

// A one-subset mesh of that shape centred on the origin, saved.
GFXMesh* MakeMesh(const char* name, Shape shape, const Vector3& size) {
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(&mesh)) return nullptr;
    mesh->SetName(String(name));
    GFXMeshGenerator& g = GFXMeshGenerator::GetInstance();
    GFXMeshSubset* subset = mesh->CreateSubset();
    bool made = false;
    if (subset) {
        switch (shape) {
            case Shape::kBox:
                made = g.GenerateBox(subset, size, Vector3(0, 0, 0));
                break;
            case Shape::kSphere:
                made = g.GenerateSphere(subset, Vector3(0, 0, 0), size.x * 0.5f, 24);
                break;
            case Shape::kCylinder:
                made = g.GenerateCylinder(subset, size.x * 0.5f, size.y, Vector3(0, 1, 0),
                                          Vector3(0, -size.y * 0.5f, 0), 24, 1, true, true);
                break;
        }
    }
    if (made) mesh->ComputeBoundingVolumes();
    if (!made || !mesh->Save()) {
        mesh->Release();
        Fail(std::string("cannot make the mesh ") + name);
        return nullptr;
    }
    return mesh;
}

// ---------------------------------------------------------------- scene

struct Piece {
    const char* tag;  // null: not tagged
    const char* mesh;
    const char* material;
    Shape shape;
    Vector3 size;
    Vector3 position;
    uint32_t color;
    bool casts;
};

// Colours about half of what shows: the lights' sum is doubled on screen.
const Piece kPieces[] = {
    {nullptr, "DemoGround", "DemoGrass", Shape::kBox, Vector3(100, 0.5f, 100), Vector3(0, -0.25f, 0), 0x30522AFFu,
     false},
    {"Crate", "DemoCrate", "DemoRed", Shape::kBox, Vector3(1.6f, 1.6f, 1.6f), Vector3(-3, 0.8f, 0.5f), 0xA8302AFFu,
     true},
    {"Ball", "DemoBall", "DemoBlue", Shape::kSphere, Vector3(1.8f, 1.8f, 1.8f), Vector3(0.5f, 0.9f, -2), 0x2A4CB0FFu,
     true},
    {"Pillar", "DemoPillar", "DemoGold", Shape::kCylinder, Vector3(1.0f, 3.0f, 1.0f), Vector3(3, 1.5f, 1.5f),
     0xB48C2CFFu, true},
};

bool AddTagged(Scene& scene, Object* o, const char* tag) {
    if (!tag) return true;
    return scene.AddObjectTag(String(tag), o->GetID()) ? true : Fail(std::string("cannot tag ") + tag);
}

bool BuildScene(Scene& scene) {
    SceneEnvironment& env = scene.GetEnvironment();
    env.iBackgroundColor = 0x87AEDCFFu;  // sky blue
    env.iAmbientColor = 0x505868FFu;
    env.iShadowAmbientColor = 0x3C4050FFu;

    for (const Piece& p : kPieces) {
        GFXMaterial* material = MakeMaterial(p.material, p.color, p.casts);
        GFXMesh* mesh = material ? MakeMesh(p.mesh, p.shape, p.size) : nullptr;
        Object* o = mesh ? scene.CreateObject(Object::kTypeShape) : nullptr;
        bool ok = o && o->GetShapeAttributes()->CreateMeshInstance(mesh);
        auto* instance = ok ? dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance()) : nullptr;
        ok = instance && instance->SetMaterial(0, material);
        if (ok) {
            o->SetFlags(o->GetFlags() | Object::kFlagVisible);
            o->GetTransform().SetTranslation(p.position, kGlobalSpace);
            o->Update(true);
            ok = AddTagged(scene, o, p.tag);
        }
        if (mesh) mesh->Release();
        if (material) material->Release();
        if (!ok) return Fail(std::string("cannot place ") + p.mesh);
    }

    // The sun: high, from the front left, casting the shapes' shadows.
    Object* light = scene.CreateObject(Object::kTypeLight);
    if (!light) return Fail("cannot create the light");
    light->SetFlags(light->GetFlags() | Object::kFlagVisible);
    ObjectLightAttributes& l = *light->GetLightAttributes();
    l.SetType(ObjectLightAttributes::kTypeDirectional);
    // Dynamic only: the light the renderer casts shadows from.
    l.iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagDynamicOnly |
               ObjectLightAttributes::kFlagActive;
    l.oColor = GFXColor(0xF0E8D8FFu);
    light->GetTransform().SetTranslation(Vector3(-8, 12, 6), kGlobalSpace);
    light->GetTransform().SetRotation(Quaternion().SetLookingAlong(Vector3(0.5f, -1.0f, -0.35f)), kGlobalSpace);
    light->Update(true);
    if (!AddTagged(scene, light, "Sun")) return false;

    // The camera, south of the shapes and above, looking at the middle.
    Object* camera = scene.CreateObject(Object::kTypeCamera);
    if (!camera) return Fail("cannot create the camera");
    camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
    const Vector3 eye(0, 6, 13);
    camera->GetTransform().SetTranslation(eye, kGlobalSpace);
    camera->GetTransform().SetRotation(Quaternion().SetLookingAlong(Vector3(0, 1, 0) - eye), kGlobalSpace);
    camera->Update(true);
    scene.SetActiveCamera(camera);
    return AddTagged(scene, camera, "Camera");
}

bool WriteGame(const char* name, const char* mainModel, const char* sceneName) {
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    AIModel* model =
        factory ? static_cast<AIModel*>(factory->GetResource(Resource::kTypeAIModel, String(mainModel))) : nullptr;
    if (!model) return Fail(std::string("cannot load the AI model ") + mainModel);
    Game* game = new Game();
    game->SetName(String(name));
    bool ok = game->AddPlayerMainAIModel(model);
    if (ok && sceneName) ok = game->AddReferencedScene(String(sceneName), 0);
    if (ok) ok = game->Save();
    game->Release();
    model->Release();
    return ok ? true : Fail(std::string("cannot save the game ") + name);
}

// The folders the savers write into (they make none themselves).
bool MakeFolders(const std::string& outDir) {
    static const char* const kFolders[] = {
        "Games",           "Scenes",           "Resources/AIModels", "Resources/Scripts",
        "Resources/Fonts", "Resources/Textures", "Resources/Materials", "Resources/Meshes"};
    for (const char* f : kFolders)
        if (!FileUtils::CreateDirectory(String((outDir + "/" + f).c_str())))
            return Fail("cannot make " + outDir + "/" + f);
    return true;
}

}  // namespace

bool ContentBuilder::ParseModelSource(const std::string& source, const std::string& model, std::vector<Body>& bodies,
                                   std::string& error) {
    bodies.clear();
    const std::string prefix = "function " + model + ".";
    std::istringstream in(source);
    std::string line;
    int number = 0;
    Body* open = nullptr;
    auto fail = [&](const std::string& what) {
        error = std::to_string(number) + ": " + what;
        bodies.clear();
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (open) {
            if (line == "end") {
                open = nullptr;
            } else {
                open->text += line;
                open->text += '\n';
            }
            continue;
        }
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.compare(0, 2, "--") == 0) continue;
        if (line.compare(0, prefix.size(), prefix) != 0)
            return fail("expected \"" + prefix + "<name> ( ... )\", a comment or a blank line");
        const size_t opening = line.find('(', prefix.size());
        const size_t closing = opening == std::string::npos ? opening : line.find(')', opening);
        if (closing == std::string::npos || !Trim(line.substr(closing + 1)).empty())
            return fail("expected \"( parameters )\" closing the line");
        Body b;
        b.line = number;
        b.header = line;
        b.name = Trim(line.substr(prefix.size(), opening - prefix.size()));
        b.parameters = Trim(line.substr(opening + 1, closing - opening - 1));
        if (!IsIdentifier(b.name)) return fail("\"" + b.name + "\" is not a name");
        for (const Body& other : bodies)
            if (other.name == b.name) return fail("\"" + b.name + "\" given twice");
        b.handler = b.name.size() > 2 && b.name.compare(0, 2, "on") == 0 && std::isupper(uint8_t(b.name[2]));
        bodies.push_back(b);
        open = &bodies.back();
    }
    if (open) {
        number = open->line;
        return fail("\"" + open->name + "\" has no \"end\" line");
    }
    if (bodies.empty()) return fail("no \"" + prefix + "\" block");
    return true;
}

namespace {

// Reads and checks a pack's sources: "<file>.lua" holding the model `model`,
// and the font when `font` is given. Nothing is written.
bool ReadSources(const std::string& sourceDir, const char* file, const char* model,
                 std::vector<ContentBuilder::Body>& bodies, FontSource* font, std::string& fault) {
    return ReadModel(sourceDir + "/" + file + ".lua", model, bodies, fault) &&
           (!font || ReadFont(sourceDir + "/" + ContentBuilder::kFontName + ".txt", *font, fault));
}

// Makes the work folder's folders and writes the model of "<file>.lua" and
// the font (when given) read by ReadSources; the work path must be `outDir`.
bool WriteSources(const std::string& outDir, const char* file, const char* model,
                  const std::vector<ContentBuilder::Body>& bodies, const FontSource* font) {
    return MakeFolders(outDir) && WriteAIModel(bodies, model, std::string(file) + ".lua", outDir) &&
           (!font || WriteFont(*font, ContentBuilder::kFontName, outDir));
}

}  // namespace

bool ContentBuilder::WriteDemo(const std::string& sourceDir, const std::string& outDir, std::string& fault) {
    fault.clear();
    if (!Kernel::GetInstance()->IsInitialized()) return Fail("the kernel is not initialised");
    std::vector<Body> bodies;
    FontSource font;
    if (!ReadSources(sourceDir, kMainAIModel, kMainAIModel, bodies, &font, fault)) return false;
    WorkPathScope work(outDir);
    if (!WriteSources(outDir, kMainAIModel, kMainAIModel, bodies, &font)) return false;
    if (!DemoHUD::Write(outDir, kFontName)) return false;

    SceneFactory* scenes = Scene::GetFactory();
    Scene* scene = scenes ? scenes->GetScene(String(kSceneName)) : nullptr;
    if (!scene) return Fail("cannot create the scene");
    bool ok = BuildScene(*scene);
    if (ok && !scene->Save()) ok = Fail("cannot save the scene");
    scene->Release();
    return ok && WriteGame(kGameName, kMainAIModel, kSceneName);
}

bool ContentBuilder::WriteStartup(const std::string& sourceDir, const std::string& outDir, std::string& fault) {
    fault.clear();
    if (!Kernel::GetInstance()->IsInitialized()) return Fail("the kernel is not initialised");
    std::vector<Body> bodies;
    if (!ReadSources(sourceDir, kStartupGameName, kStartupAIModel, bodies, nullptr, fault)) return false;
    WorkPathScope work(outDir);
    return WriteSources(outDir, kStartupGameName, kStartupAIModel, bodies, nullptr) &&
           WriteGame(kStartupGameName, kStartupAIModel, nullptr);
}

bool ContentBuilder::WriteOptions(const std::string& sourceDir, const std::string& outDir, std::string& fault) {
    fault.clear();
    if (!Kernel::GetInstance()->IsInitialized()) return Fail("the kernel is not initialised");
    std::vector<Body> bodies;
    FontSource font;
    if (!ReadSources(sourceDir, kOptionsGameName, kOptionsAIModel, bodies, &font, fault)) return false;
    WorkPathScope work(outDir);
    return WriteSources(outDir, kOptionsGameName, kOptionsAIModel, bodies, &font) &&
           OptionsTemplates::Write(outDir, kFontName) &&
           WriteGame(kOptionsGameName, kOptionsAIModel, nullptr);
}

}  // namespace TvqContent
