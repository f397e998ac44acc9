// Feeds arbitrary bytes to the scene file's navigation and sectors section
// readers, as a damaged or hostile scene file would. The first byte picks the
// reader (bit 0: sectors), the second is the scene file version handed to the
// sectors reader; the rest is the section body. Whatever loads is queried,
// saved and read again: the second save must equal the first.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneTerrainSource.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

// A terrain so that the sectors are written back.
class FlatTerrain : public SceneTerrainSource {
public:
    uint32_t GetTerrainFlags() const override { return 0; }
    uint32_t GetChunkCount() const override { return 1; }
    Box GetChunkBoundingBox(uint32_t) const override { return Box(Vector3(0, 0, 0), Vector3(64, 8, 64)); }
    Vector3 GetChunkNodeTranslation(uint32_t) const override { return Vector3(); }
    uint8_t GetChunkSamplesPerSide(uint32_t) const override { return 2; }
    float GetChunkHeight(uint32_t, uint32_t, uint32_t) const override { return 0.0f; }
    Box GetTerrainBoundingBox() const override { return GetChunkBoundingBox(0); }
    bool GetHeight(float, float, float& h) const override {
        h = 0.0f;
        return true;
    }
    void UpdateNodesSectors() override {}
};

std::vector<uint8_t> Bytes(File& f) {
    const uint8_t* d = static_cast<const uint8_t*>(f.GetStream().GetData());
    return std::vector<uint8_t>(d, d + f.GetStream().GetSize());
}

void Navigation(const uint8_t* data, uint32_t size) {
    SceneNavigationManager nav;
    File in;
    if (!in.OpenForLoadFromMemory(data, size, true)) return;
    // The result is not checked: even after a refused load the manager must pass the integrity
    // check and the round trip below.
    nav.Load(in);
    if (!nav.CheckIntegrity(false)) std::abort();
    const uint32_t n = nav.GetNodeCount();
    Array<uint32_t, kMemTagDefault> path;
    // With no nodes the loop is skipped, which also keeps % n from dividing by zero.
    for (uint32_t i = 0; n && i < 4; ++i) {
        const uint32_t a = nav.FindNearestNode(Vector3(float(i), 0.0f, float(i)));
        // Once there are nodes, one of them has to be nearest, so an index outside the graph is a
        // failure. The calls below rely on a being valid.
        if (a >= n) std::abort();
        // The goal varies with the start and the step: with n = 10, a = 3 and i = 1 it is 22 % 10
        // = 2.
        nav.FindPath(a, (a * 7 + i) % n, path);
        nav.FindRandomNodeInCluster(nav.GetNode(a)->iCluster);
        Vector3 out;
        nav.FindNearestPoint(Vector3(0.5f, 0.5f, float(i)), out);
        nav.GetNodeNormalVector(a);
    }
    File out;
    if (!out.OpenForSaveInMemory(true) || !nav.Save(out)) std::abort();
    const std::vector<uint8_t> first = Bytes(out);
    SceneNavigationManager again;
    File back;
    if (!back.OpenForLoadFromMemory(first.data(), uint32_t(first.size()), true)) return;
    again.Load(back);
    File twice;
    if (!twice.OpenForSaveInMemory(true) || !again.Save(twice)) std::abort();
    // A second load that went wrong shows up here, as its own result is not checked.
    if (Bytes(twice) != first) std::abort();
}

void Sectors(uint8_t version, const uint8_t* data, uint32_t size) {
    // Declared first and so destroyed last, since both managers are given its address.
    FlatTerrain terrain;
    SceneSectorManager sectors;
    sectors.SetTerrain(&terrain);
    File in;
    if (!in.OpenForLoadFromMemory(data, size, true)) return;
    sectors.Load(in, version);
    const uint32_t n = sectors.GetSectorCount();
    // i runs to 7 whatever the sector count, so with fewer than 8 sectors the two index queries
    // also get a first index past the end.
    for (uint32_t i = 0; i < 8; ++i) {
        sectors.FindSector(Vector3(float(i), float(i), float(i)));
        sectors.FindBestSector(Box(Vector3(0, 0, 0), Vector3(float(i), 1, 1)));
        // The second index counts down from the last sector: with n = 3 and i = 5 it is 3 - 1 - 2
        // = 0. With no sectors it is 0, which is then out of range too.
        sectors.AreSectorsOverlapping(i, n ? n - 1 - i % n : 0);
        sectors.IsSectorVisibleFrom(i, n ? (i * 5) % n : 0);
    }
    File out;
    if (!out.OpenForSaveInMemory(true) || !sectors.Save(out)) std::abort();
    const std::vector<uint8_t> first = Bytes(out);
    SceneSectorManager again;
    again.SetTerrain(&terrain);
    File back;
    if (!back.OpenForLoadFromMemory(first.data(), uint32_t(first.size()), true)) return;
    // The saved bytes are read as version 32, not as the input's version, and unlike the first
    // load this one must succeed.
    if (!again.Load(back, 32)) std::abort();
    File twice;
    if (!twice.OpenForSaveInMemory(true) || !again.Save(twice)) std::abort();
    if (Bytes(twice) != first) std::abort();
}

}  // namespace

TVX_FUZZ_TARGET(navigation_sectors_sections) {
    // Both leading bytes are required even for navigation, which ignores the second.
    if (size < 2) return 0;
    Log::SetMessageCallback([](int32_t, const char*) {});
    Log::SetWarningCallback([](int32_t, const char*) {});
    if (data[0] & 1)
        Sectors(data[1], data + 2, uint32_t(size - 2));
    else
        Navigation(data + 2, uint32_t(size - 2));
    // Clears the callbacks so the muting does not carry over to whatever runs next in the process.
    Log::SetMessageCallback(nullptr);
    Log::SetWarningCallback(nullptr);
    return 0;
}
