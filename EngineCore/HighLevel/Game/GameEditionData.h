// GameEditionData: what the editor keeps with a game: its test-script
// commands, in the order the editor gave them.
//
// The game file stores the count in one byte, so the list holds at most
// kMaxCommands: adding or inserting past it is refused (false) rather than
// lost at the next save.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class File;

class GameEditionData {
public:
    static constexpr uint32_t kMaxCommands = 255;
    static constexpr uint8_t kWrittenVersion = 1;

    // Version byte, count byte, then each command.
    bool Save(File& file) const;
    // Appends the commands the body holds (the version byte is not checked);
    // a count the body cannot hold is refused (false, nothing appended).
    bool Load(File& file);
    // False (nothing added) once the list holds kMaxCommands.
    bool AddTestScriptCommand(const String& command);
    // Before the command at `index`, or at the end for the length; false past
    // the end or when full.
    bool InsertTestScriptCommandAt(uint32_t index, const String& command);
    void RemoveTestScriptCommandAt(uint32_t index) {
        if (index < aCommands.GetCount()) aCommands.RemoveAt(index);
    }
    void RemoveAllTestScriptCommands() { aCommands.RemoveAll(true); }
    uint32_t GetTestScriptCommandCount() const { return aCommands.GetCount(); }
    const String& GetTestScriptCommandAt(uint32_t index) const { return aCommands[index]; }

private:
    Array<String, kMemTagDefault> aCommands;
};

}  // namespace EngineCore
}  // namespace Tarvex
