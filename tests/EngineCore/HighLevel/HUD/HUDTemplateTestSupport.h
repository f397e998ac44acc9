// Support for the HUD template tests: a byte writer for hand-made template
// files, a template holder, and a resource fixture whose textures and fonts
// are the engine's own classes (so that instancing may hand them to
// components).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace HUDTesting {

// Little-endian bytes of the stream's encoding.
struct Writer {
    std::string b;
    template <typename T>
    Writer& Raw(T v) {
        b.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    Writer& U8(uint8_t v) { return Raw(v); }
    Writer& U16(uint16_t v) { return Raw(v); }
    Writer& U32(uint32_t v) { return Raw(v); }
    Writer& F(float v) { return Raw(v); }
    Writer& S(const std::string& s) {
        U32(uint32_t(s.size()));
        b += s;
        return *this;
    }
    // A section: its body size, then the body.
    Writer& Section(const Writer& body) {
        U32(uint32_t(body.b.size()));
        b += body.b;
        return *this;
    }
};

// The common part of a version 9 element record up to its payload.
inline Writer ElementHead(const std::string& name, uint8_t kind, const std::string& parent, float x = 0.0f) {
    Writer w;
    w.S(name).U8(kind).S(parent).U32(3).U8(0).F(x).F(0).F(1).F(1).F(0).F(0).U8(255).U8(0).U8(0).U8(0).U8(10).F(0.1f);
    w.U32(1).U32(2).U32(3).S("");
    for (int i = 0; i < 4; ++i) w.S("");
    return w;
}

inline HUDTemplate* NewTemplate(const char* name = "t") {
    HUDTemplate* t = nullptr;
    EXPECT_TRUE(HUDTemplate::Create(&t));
    t->SetName(String(name));
    return t;
}

// The template's body as the engine writes it.
inline std::string SavedBody(HUDTemplate* t) {
    File out;
    EXPECT_TRUE(out.OpenForSaveInMemory(true));
    EXPECT_TRUE(t->SaveBody(out));
    return std::string(reinterpret_cast<const char*>(out.GetStream().GetData()), out.GetStream().GetSize());
}

// Loads a body of `version` into the template.
inline bool LoadBody(HUDTemplate* t, const std::string& body, uint8_t version = HUDTemplate::kVersion) {
    File in;
    EXPECT_TRUE(in.OpenForLoadFromMemory(body.data(), uint32_t(body.size()), true) || body.empty());
    return t->LoadBody(in, version);
}

// Real textures and fonts, empty, made by the factory (their files may or may not exist).
class HUDTemplateFixture : public Testing::ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        factory->SetCreateFunction(Resource::kTypeTexture, []() -> Resource* {
            GFXTexture* t = nullptr;
            return GFXTexture::CreateEmpty(&t) ? t : nullptr;
        });
        factory->SetCreateFunction(Resource::kTypeFont, []() -> Resource* {
            GFXFont* f = nullptr;
            return GFXFont::Create(GFXFont::kFontTypeProportional, &f) ? f : nullptr;
        });
        factory->SetCreateFunction(Resource::kTypeHUDTemplate, &ResourceFactory::CreateThrough<HUDTemplate>);
    }
    static GFXFont* Font(const char* name) {
        GFXFont* f = nullptr;
        EXPECT_TRUE(GFXFont::Create(GFXFont::kFontTypeProportional, &f));
        f->SetName(String(name));
        return f;
    }
    static GFXTexture* Texture(const char* name) {
        GFXTexture* t = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&t));
        t->SetName(String(name));
        return t;
    }
};

}  // namespace HUDTesting
}  // namespace EngineCore
}  // namespace Tarvex
