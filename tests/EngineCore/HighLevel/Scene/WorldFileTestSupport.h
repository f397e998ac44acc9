// Support for the world file tests (object records, model files, scene
// files): a byte writer that builds records and files field by field as the
// formats lay them out, and a fixture with the real factories, a scratch work
// folder and test resources for textures and meshes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace WorldTesting {

using Bytes = std::vector<uint8_t>;

// Little-endian fields, strings as a 32-bit length and the bytes, sections as
// a 32-bit size and the body.
struct Writer {
    Bytes b;
    Writer& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Writer& u16(uint16_t v) { return raw(&v, 2); }
    Writer& u32(uint32_t v) { return raw(&v, 4); }
    Writer& f32(float v) { return raw(&v, 4); }
    Writer& str(const std::string& s) {
        u32(uint32_t(s.size()));
        return raw(s.data(), s.size());
    }
    Writer& section(const Bytes& body) {
        u32(uint32_t(body.size()));
        b.insert(b.end(), body.begin(), body.end());
        return *this;
    }
    Writer& section(const Writer& body) { return section(body.b); }
    Writer& bytes(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Writer& raw(const void* p, size_t n) {
        const uint8_t* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
};

// Fields of an object record of any version; the writer applies the gates.
struct RecordFields {
    uint8_t version = 38;
    uint32_t type = 0;
    uint32_t id = 1;
    uint32_t flags = 0;
    float activation = 100, in = 100, out = 125, fade = 0.5f;
    uint32_t transformFlags = 0x1F0000;
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
    float shear[3] = {0, 0, 0};
    std::string model;
    Bytes edition;                  // body of the edition data section
    std::vector<Bytes> controllers;  // whole sections, in flag order
    std::vector<Bytes> blocks;       // whole sections, in type-bit order
};

inline Bytes Record(const RecordFields& r) {
    Writer w;
    const uint8_t v = r.version;
    w.u32(r.type).u8(v).u8(0).u16(0).u32(r.id).u32(r.flags);
    if (v <= 16) w.str("old name");
    if (v >= 21) w.f32(r.activation);
    if (v >= 22) w.f32(r.in);
    if (v >= 26) w.f32(r.out).f32(r.fade);
    if (v >= 10) w.u32(r.transformFlags);
    for (float f : r.translation) w.f32(f);
    for (float f : r.rotation) w.f32(f);
    for (float f : r.scale) w.f32(f);
    if (v >= 35)
        for (float f : r.shear) w.f32(f);
    w.str(r.model).section(r.edition);
    for (const Bytes& c : r.controllers) w.bytes(c);
    for (const Bytes& c : r.blocks) w.bytes(c);
    return w.b;
}

inline Bytes ReadWholeFile(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

inline void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    const std::string mkdir = "mkdir -p '" + path.substr(0, path.rfind('/')) + "'";
    ASSERT_EQ(std::system(mkdir.c_str()), 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The scene fixture with a scratch work folder and test resources for the
// texture, mesh and AI model types (loading from nothing, see TestBehaviour).
class WorldFixture : public SceneTesting::SceneFixture {
protected:
    void SetUp() override {
        SceneTesting::SceneFixture::SetUp();
        Testing::TestBehaviour::Get() = Testing::TestBehaviour();
        char pattern[] = "/tmp/tvx-world-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        kernel().SetWorkPath(String(workDir.c_str()));
        ResourceFactory* resources = kernel().GetResourceFactory();
        ASSERT_NE(resources, nullptr);
        resources->SetCreateFunction(Resource::kTypeTexture, &Testing::TestResource::Create<Resource::kTypeTexture>);
        resources->SetCreateFunction(Resource::kTypeMesh, &Testing::TestResource::Create<Resource::kTypeMesh>);
        models = ObjectModel::GetFactory();
    }
    void TearDown() override {
        SceneTesting::SceneFixture::TearDown();
        const std::string command = "rm -rf '" + workDir + "'";
        (void)std::system(command.c_str());
    }
    std::string Path(const std::string& relative) const { return workDir + relative; }

    std::string workDir;
    ObjectModelFactory* models = nullptr;
};

}  // namespace WorldTesting
}  // namespace EngineCore
}  // namespace Tarvex
