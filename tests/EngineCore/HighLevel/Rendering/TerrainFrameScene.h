// A terrain scene for frames drawn on a real device (the llvmpipe golden test
// and the frame-rate benchmark): 4 x 4 chunks of 32 m with sine heights and
// their normals, one baked albedo on the chunk tree's root that every other
// node borrows (their own maps are marked unavailable), a grass layer with
// anchors over the chunks nearest the camera, a directional light the ground
// takes (terrain flag 0x10), and a camera south of the terrain looking north
// and down, with sky above the far edge.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace TarvexTest {

struct TerrainFrameScene {
    static constexpr uint32_t kSide = 4;       // chunks per side
    static constexpr float kChunk = 32.0f;     // metres per chunk
    static constexpr uint8_t kSamples = 17;    // height samples per chunk side
    static constexpr int kAlbedoSize = 64;

    static float Height(float x, float z) { return 3.0f * std::sin(x * 0.09f) + 2.5f * std::cos(z * 0.07f); }

    // The baked albedo, texel (x, y): a checker of two greens crossed by
    // brown bands, so a wrong mapping of a borrowed quarter shows.
    static void AlbedoTexel(int x, int y, uint8_t (&rgba)[4]) {
        const bool band = ((x + y) / 6) % 4 == 0;
        const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
        rgba[0] = band ? 150 : (dark ? 60 : 90);
        rgba[1] = band ? 100 : (dark ? 140 : 190);
        rgba[2] = band ? 50 : (dark ? 40 : 60);
        rgba[3] = 255;
    }
    static std::vector<uint8_t> AlbedoBytes() {
        std::vector<uint8_t> bytes(size_t(kAlbedoSize) * kAlbedoSize * 4);
        for (int y = 0; y < kAlbedoSize; ++y)
            for (int x = 0; x < kAlbedoSize; ++x) {
                uint8_t t[4];
                AlbedoTexel(x, y, t);
                for (int c = 0; c < 4; ++c) bytes[(size_t(y) * kAlbedoSize + x) * 4 + c] = t[c];
            }
        return bytes;
    }

    // Builds everything into `scene`; the albedo and the grass texture get
    // references of the terrain's. Returns the active camera, or null when
    // the terrain could not be made.
    static Tarvex::EngineCore::Object* Build(Tarvex::EngineCore::Scene& scene, Tarvex::EngineCore::GFXTexture* albedo,
                                              Tarvex::EngineCore::GFXTexture* grass) {
        using namespace Tarvex::EngineCore;
        scene.GetEnvironment().iBackgroundColor = 0x6A8EC8FFu;
        scene.GetEnvironment().iAmbientColor = 0x404040FFu;
        if (!scene.CreateTerrain()) return nullptr;
        Terrain& terrain = *scene.GetTerrain();
        terrain.SetChunkSize(16);
        terrain.SetFlags(Terrain::kFlagDynamicLighting);
        terrain.SetMaterialAmbient(GFXColor(0x808080FFu));
        terrain.SetMaterialDiffuse(GFXColor(0xC0C0C0FFu));
        const float step = kChunk / float(kSamples - 1);
        for (uint32_t i = 0; i < kSide * kSide; ++i) {
            uint32_t at = 0;
            if (!terrain.AddChunk(at)) return nullptr;
            const float x0 = kChunk * float(i % kSide), z0 = kChunk * float(i / kSide);
            terrain.SetChunkBoundingBoxAt(at, Box(Vector3(x0, -6, z0), Vector3(x0 + kChunk, 6, z0 + kChunk)));
            terrain.SetChunkPositionAt(at, Vector3(x0 + kChunk / 2, 0, z0 + kChunk / 2));
            TerrainGeometryMap& map = terrain.GetChunkAt(at)->oGeometryMap;
            if (!map.SetSize(kSamples)) return nullptr;
            for (uint8_t ix = 0; ix < kSamples; ++ix)
                for (uint8_t iz = 0; iz < kSamples; ++iz) {
                    const float x = x0 + step * ix, z = z0 + step * iz;
                    map.SetHeight(iz, ix, Height(x, z));
                    const float dx = (Height(x + 0.1f, z) - Height(x - 0.1f, z)) / 0.2f;
                    const float dz = (Height(x, z + 0.1f) - Height(x, z - 0.1f)) / 0.2f;
                    Vector3 n(-dx, 1.0f, -dz);
                    n.Normalize();
                    map.SetNormal(iz, ix, n);
                }
        }
        if (!terrain.RebuildChunkTree()) return nullptr;
        TerrainChunkTree& tree = terrain.GetChunkTree();
        const uint32_t root = tree.GetRootAt(0);
        for (uint32_t n = 0; n < tree.GetNodeCount(); ++n) {
            if (n == root) continue;
            // Only the root carries maps: every other node borrows its quarter.
            tree.SetNodeAlbedoMapNameAt(n, String("none"));
            tree.GetNodeAt(n).iFlags |= TerrainChunkTree::kFlagAlbedoUnavailable;
        }
        TerrainChunkTree::Node& top = tree.GetNodeAt(root);
        albedo->AddRef();
        top.pAlbedoTexture = albedo;

        uint32_t layer = 0;
        if (!terrain.AddVegetationLayer(layer)) return nullptr;
        terrain.SetVegetationLayerGrassTextureAt(layer, grass);
        terrain.SetVegetationLayerGrassSizeAt(layer, Vector2(0.6f, 0.8f));
        terrain.SetVegetationLayerGrassViewDistanceAt(layer, 70.0f);
        // No wind: the blades sway with the device's clock, and frames are compared.
        terrain.SetVegetationLayerGrassWindAmplitudeAt(layer, 0.0f);
        for (uint32_t i = kSide * (kSide - 1); i < kSide * kSide; ++i) {
            if (!terrain.AddChunkVegetationLayerInfluence(i, layer)) return nullptr;
            const Vector3 p = terrain.GetChunkAt(i)->GetObject()->GetTransform().GetTranslation(kGlobalSpace);
            for (int a = 0; a < 16; ++a)
                for (int b = 0; b < 16; ++b) {
                    const float x = p.x - kChunk / 2 + 1.0f + 2.0f * a, z = p.z - kChunk / 2 + 1.0f + 2.0f * b;
                    terrain.AddChunkVegetationAnchor(i, layer, Vector3(x - p.x, Height(x, z), z - p.z),
                                                     Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), 1.0f,
                                                     GFXColor(0xC0E0A0FFu));
                }
        }

        Object* light = scene.CreateObject(Object::kTypeLight);
        light->SetFlags(light->GetFlags() | Object::kFlagVisible);
        ObjectLightAttributes& l = *light->GetLightAttributes();
        l.SetType(ObjectLightAttributes::kTypeDirectional);
        l.iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
        l.oColor = GFXColor(0xB0B0A0FFu);
        light->GetTransform().SetRotation(Tarvex::EngineCore::Quaternion().SetLookingAlong(Vector3(0.5f, -1.0f, -0.3f)),
                                          kGlobalSpace);
        light->Update(true);

        Object* camera = scene.CreateObject(Object::kTypeCamera);
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        camera->GetTransform().SetTranslation(Vector3(64, 22, 150), kGlobalSpace);
        camera->GetTransform().SetRotation(Tarvex::EngineCore::Quaternion().SetLookingAlong(Vector3(0, -0.42f, -1)),
                                           kGlobalSpace);
        camera->Update(true);
        scene.SetActiveCamera(camera);
        return camera;
    }
};

}  // namespace TarvexTest
