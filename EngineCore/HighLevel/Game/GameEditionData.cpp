/*
 * Writes and reads the test-script commands as a version byte, a count byte and that many strings.
 * Load passes each string to AddTestScriptCommand, and an insert at the end goes there too, so the
 * limit that lets Save write the count as one byte holds on both paths.
 */
#include "EngineCore/HighLevel/Game/GameEditionData.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

bool GameEditionData::Save(File& file) const {
    file << kWrittenVersion << uint8_t(aCommands.GetCount());
    for (const String& command : aCommands) file << command;
    return true;
}

bool GameEditionData::Load(File& file) {
    uint8_t version = 0, count = 0;
    file >> version >> count;
    // Every command is at least its length word.
    if (file.HasError() || count > file.GetSectionBytesLeft() / 4) {
        // With 10 bytes left, 10 / 4 gives 2, so a count of 3 ends here before any string is read.
        Log::Warning(Log::kLoadSave, "Corrupted game edition data");
        return false;
    }
    String command;
    for (uint32_t i = 0; i < count; ++i) {
        file.GetSecureString(command, file.GetSectionBytesLeft());
        // Commands read before the failing one stay in the list.
        if (file.HasError()) return false;
        AddTestScriptCommand(command);
    }
    return true;
}

bool GameEditionData::AddTestScriptCommand(const String& command) {
    return aCommands.GetCount() < kMaxCommands && aCommands.Add(command) != aCommands.kInvalidIndex;
}

bool GameEditionData::InsertTestScriptCommandAt(uint32_t index, const String& command) {
    if (index > aCommands.GetCount() || aCommands.GetCount() >= kMaxCommands) return false;
    if (index == aCommands.GetCount()) return AddTestScriptCommand(command);
    return aCommands.InsertAt(index, command);
}

}  // namespace EngineCore
}  // namespace Tarvex
