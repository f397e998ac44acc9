// HUDAction: a list of HUD commands owned by one HUD tree, held as byte code,
// with four call-argument and four register value slots. The tree creates and
// destroys it; builders append commands to the byte code and the tree's frame
// step runs it a step per frame.
//
// Promises: a new action has empty byte code read from position 0, eight empty
// slots, no elapsed time, no open command and no owner until the tree sets it.
// Destruction frees the byte code and the slots; the owner is not released.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDReference.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"

namespace Tarvex {
namespace EngineCore {

class HUDTree;

class HUDAction {
public:
    static constexpr HUDReference::Kind kReferenceKind = HUDReference::kAction;
    // Kinds of a value slot and of a pushed argument.
    enum ArgumentType : uint8_t { kArgumentNone = 0, kArgumentBoolean = 1, kArgumentNumber = 2,
                                  kArgumentString = 3, kArgumentHandle = 4 };
    static constexpr uint32_t kCallArgumentCount = 4;
    static constexpr uint32_t kRegisterCount = 4;
    static constexpr uint32_t kSlotCount = kCallArgumentCount + kRegisterCount;

    // One value slot: its kind and the value's bytes.
    struct Slot {
        uint8_t kind = kArgumentNone;
        Buffer oValue;
    };

    explicit HUDAction(uint64_t id) : iID(id) {}
    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;

    // The identifier, unique in the process and never reused.
    uint64_t GetID() const { return iID; }
    HUDTree* GetTree() const { return pTree; }

    CommandBuffer oByteCode;         // commands; its read position is the program counter
    Slot aSlots[kSlotCount];         // call arguments 0..3, then registers 0..3
    float fElapsedTime = 0.0f;       // of the timed command being run
    uint8_t bWaiting = 0;            // a call command waits for the action it started
    uint8_t bCommandOpen = 0;        // between BeginCommand and EndCommand
    uint8_t iCallArgumentCount = 0;  // slots the last caller filled

private:
    friend class HUDTree;
    HUDTree* pTree = nullptr;
    uint64_t iID;
};

}  // namespace EngineCore
}  // namespace Tarvex
