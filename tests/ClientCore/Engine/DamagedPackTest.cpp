// The player's own packs (the start-up pack, the options pack), damaged, reach
// the pack loader through the client as a game pack does: a table whose names
// do not fit its declared entries is refused before anything is copied, with
// one line naming the pack, and no game runs.
#include <cstdint>
#include <string>

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;

void PutLE32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char(uint8_t(v >> (8 * i)));
}

// A keyed pack whose 22,000-byte table holds one entry with a 21,978-byte
// name while its header declares 1,000 entries.
std::string NamesPastTheirCount() {
    std::string table;
    PutLE32(table, 21978);
    table += std::string(21978, 'n');
    for (int i = 0; i < 4; ++i) PutLE32(table, 0);
    table += std::string(2, '\0');
    const uint32_t key = EngineCore::Crc32::Compute(uint32_t(table.size()), table.data());
    for (size_t i = 0; i < table.size(); ++i) table[i] = char(uint8_t(table[i]) ^ uint8_t(key >> (8 * (i % 4))));
    std::string pack(1, char(5));
    PutLE32(pack, 8);
    pack += "    test";
    PutLE32(pack, key);
    PutLE32(pack, 1000);
    PutLE32(pack, uint32_t(25 + table.size()));
    return pack + table;
}

class DamagedPackTest : public ClientEngineFixture {
protected:
    // Opens the damaged pack `name` the way `open` does and runs a few frames.
    void OpenDamaged(const char* name, int32_t clientType, void (*open)(const std::string&)) {
        const std::string pack = home / name;
        WriteFile(pack, NamesPastTheirCount());
        Start(clientType);
        open(pack);
        for (int i = 0; i < 20; ++i) TVQClient_RunOneFrame();
        EXPECT_EQ(Client()->GetGame(), nullptr);
        EXPECT_EQ(log.CountContaining("damaged entry table"), 1u);
        EXPECT_EQ(log.CountContaining("Pack '" + pack + "': damaged entry table"), 1u);
    }
};

TEST_F(DamagedPackTest, AStartupPackWithADamagedTableIsRefused) {
    OpenDamaged("TVQStartup.qvk", ClientEngine::kClientPlayer,
                [](const std::string& pack) { TVQClient_LoadPack(pack.c_str(), nullptr, nullptr); });
}

TEST_F(DamagedPackTest, AnOptionsPackWithADamagedTableIsRefused) {
    OpenDamaged("TVQOptions.qvk", ClientEngine::kClientOptionsPanel,
                [](const std::string& pack) { TVQClient_DisplayOption(pack.c_str()); });
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
