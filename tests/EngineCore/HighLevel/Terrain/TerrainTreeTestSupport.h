// Support for the terrain quadtree tests: a scene with a terrain whose chunk
// grid the tests lay out, the record fixtures of test_chunk_tree_records.py,
// and a log recorder that keeps messages and warnings apart.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "tests/EngineCore/HighLevel/Terrain/TerrainRecordBytes.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {

using Tree = TerrainChunkTree;
using TerrainTesting::OpenBytes;
using TerrainTesting::SavedBytes;

// Reads a whole file into memory; binary mode keeps line-end translation from altering the record
// bytes. A missing file fails the test through EXPECT but still returns, with an empty vector, so
// the caller runs on.
inline std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/terraintree/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Eight packed floats, 32 bytes. VerticesOf lays this struct straight over the vertex buffer's
// memory, so its order and size must match what the tree writes there.
struct TreeVertex {
    float p[3], n[3], uv[2];
};

// Messages and warnings, apart (the fixture's recorder keeps one list).
struct TreeLog {
    // The callbacks are plain functions without captures, so they reach the recorder through
    // pCurrent, which must be set before they are installed. Only one recorder can be active at a
    // time.
    TreeLog() {
        pCurrent = this;
        Log::SetMessageCallback([](int32_t, const char* t) { pCurrent->messages.push_back(t); });
        Log::SetWarningCallback([](int32_t, const char* t) { pCurrent->warnings.push_back(t); });
    }
    // The callbacks go first, so that no message can arrive while pCurrent is null.
    ~TreeLog() {
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        pCurrent = nullptr;
    }
    // Counts the warnings that contain the text; one that contains it twice still adds 1.
    size_t CountWarnings(const std::string& part) const {
        size_t n = 0;
        for (const std::string& w : warnings) n += w.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> messages, warnings;
    static inline TreeLog* pCurrent = nullptr;
};

class TerrainChunkTreeTest : public SceneFixture {
protected:
    // A failed ASSERT leaves only this function, so a derived SetUp that calls it carries on, with
    // terrain possibly still null.
    void SetUp() override {
        SceneFixture::SetUp();
        scene = scenes->GetScene("Ground");
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(scene->CreateTerrain());
        terrain = scene->GetTerrain();
    }
    // Gives back the scene reference taken in SetUp before the base tears down; scene is null if
    // GetScene failed.
    void TearDown() override {
        if (scene) scene->Release();
        SceneFixture::TearDown();
    }
    // A C × R grid of `width`-wide chunks (chunk i at column i mod C, row
    // i div C; box Y [0, 8 + i]), skipping the indices in `skip`, each with a
    // map of `samples` per side whose sample (ix, iz) is 100 ix + iz + chunk.
    void MakeGrid(uint32_t C, uint32_t R, float width = 32.0f, std::set<uint32_t> skip = {},
                  uint8_t samples = 3) {
        for (uint32_t i = 0; i < C * R; ++i) {
            // A skipped cell adds no chunk, so `at` can fall behind `i`: place, box height and map
            // names follow the cell `i`, the sample heights follow `at`.
            if (skip.count(i)) continue;
            uint32_t at = 0;
            ASSERT_TRUE(terrain->AddChunk(at));
            // With C = 3 and width 32, cell 5 is column 2, row 1: x = 64, z = 32, box (64, 0, 32)
            // to (96, 13, 64), position (80, 0, 48).
            const float x = width * float(i % C), z = width * float(i / C);
            terrain->SetChunkBoundingBoxAt(at, Box(Vector3(x, 0, z), Vector3(x + width, 8.0f + float(i), z + width)));
            terrain->SetChunkPositionAt(at, Vector3(x + width / 2, 0, z + width / 2));
            const std::string n = std::to_string(i);
            terrain->SetChunkAlbedoMapNameAt(at, String(("a" + n).c_str()));
            terrain->SetChunkNormalMapNameAt(at, String(("n" + n).c_str()));
            terrain->SetChunkLightMapNameAt(at, String(("l" + n).c_str()));
            TerrainGeometryMap& map = terrain->GetChunkAt(at)->oGeometryMap;
            // With `samples` 0 the map is never sized and the loops below do not run.
            if (samples) ASSERT_TRUE(map.SetSize(samples));
            // SetHeight takes iz before ix. In chunk 2, the sample ix = 1, iz = 2 gets 100 + 2 + 2
            // = 104.
            for (uint8_t ix = 0; ix < samples; ++ix)
                for (uint8_t iz = 0; iz < samples; ++iz) map.SetHeight(iz, ix, 100.0f * ix + iz + float(at));
        }
        // Comes after the loop because the chunks' boxes must be set by then.
        terrain->ComputeBoundingBox();
    }
    Tree& tree() { return terrain->GetChunkTree(); }
    // False if either the opening or the load fails. `bytes` is declared before `file`, so it
    // outlives the stream reading from it.
    bool LoadFixture(const std::string& name, uint8_t version) {
        const std::vector<uint8_t> bytes = Fixture(name);
        File file;
        return OpenBytes(file, bytes) && tree().Load(file, version, terrain);
    }
    // Returns a copy of the stream's bytes, which stays valid after the local file is gone and can
    // be compared with a fixture's.
    std::vector<uint8_t> Save() {
        File file;
        EXPECT_TRUE(file.OpenForSaveInMemory(true));
        EXPECT_TRUE(tree().Save(file));
        return SavedBytes(file);
    }
    // Null if the node has no object or its mesh instance is of another kind; an object found here
    // must have shape attributes.
    GFXMeshInstance* InstanceOf(uint32_t node) {
        Object* o = tree().GetNodeAt(node).pObject;
        return o ? dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance()) : nullptr;
    }
    // Points into the first subset's vertex buffer without copying, so fetch it again after the
    // node's mesh changes. Null when there is no mesh.
    const TreeVertex* VerticesOf(uint32_t node) {
        GFXMeshInstance* instance = InstanceOf(node);
        if (!instance || !instance->GetGFXMesh()) return nullptr;
        return reinterpret_cast<const TreeVertex*>(instance->GetGFXMesh()->GetSubsetAt(0)->GetVB()->GetSystemData());
    }
    // Same lifetime and null rules as VerticesOf; the buffer is read as 16-bit indices.
    const uint16_t* IndicesOf(uint32_t node) {
        GFXMeshInstance* instance = InstanceOf(node);
        if (!instance || !instance->GetGFXMesh()) return nullptr;
        return reinterpret_cast<const uint16_t*>(instance->GetGFXMesh()->GetSubsetAt(0)->GetIB()->GetSystemData());
    }

    Scene* scene = nullptr;
    // Borrowed from the scene in SetUp. A test that calls CreateTerrain or DestroyTerrain on the
    // scene must fetch it again.
    Terrain* terrain = nullptr;
    TreeLog rec;
};

}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
