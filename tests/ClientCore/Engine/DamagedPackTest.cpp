// The player's own packs (the start-up pack, the options pack), damaged, reach
// the pack loader through the client as a game pack does: a table whose names
// do not fit its declared entries is refused before anything is copied, with
// one line naming the pack, and no game runs.
#include <cstdint>
#include <string>

#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"
#include "tests/Support/PackWriter.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;

// A keyed pack whose 22,000-byte table holds one entry with a 21,978-byte
// name while its header declares 1,000 entries.
std::string NamesPastTheirCount() {
    ::Tarvex::Testing::PackWriter pack;
    pack.Add(std::string(21978, 'n'), {}).storedGiven = true;  // no bytes: every field after the name is 0
    pack.countOverride = 1000;
    const ::Tarvex::Testing::PackBytes bytes = pack.Build();
    return std::string(bytes.begin(), bytes.end());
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
