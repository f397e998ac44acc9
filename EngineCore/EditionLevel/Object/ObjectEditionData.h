// ObjectEditionData: what the scene editor keeps per object: its name, its
// editor layer, its selection and import marks and nine tool bits. Objects
// carry it only in editor mode (Kernel mode 0).
//
// Body (inside the object record's edition-data section): a version byte, the
// edition flags (u32), then the name (String) from version 2 on, then the
// shape's edition data record from version 3 on. Save writes version 3. The
// layer and the tool bits are not saved. The shape's edition data lives and
// dies with this record, which saves, loads and copies it.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/EditionLevel/Object/ObjectShapeEditionData.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class File;

class ObjectEditionData {
public:
    enum EditionFlag : uint32_t {
        kFlagSelected = 0x1,
        kFlagSelectedWithGroup = 0x2,
        kFlagImported = 0x4,
    };
    static constexpr uint16_t kNoLayer = 0xFFFF;
    static constexpr uint16_t kAllToolBits = 0x1FF;
    static constexpr uint8_t kWrittenVersion = 3;

    ObjectEditionData() = default;

    // Version, edition flags, name and the shape record; true unless the
    // stream failed.
    bool Save(File& file) const;
    // Reads what the version holds; fields it lacks keep their values. False
    // (nothing kept) when the bytes run out.
    bool Load(File& file);
    // Copies everything (the shape record too), then clears the selection and
    // import marks (0x7).
    bool Copy(const ObjectEditionData& other);

    uint16_t GetToolBits() const { return iToolBits; }
    void SetToolBits(uint16_t bits) { iToolBits = bits; }
    uint16_t GetLayer() const { return iLayer; }
    void SetLayer(uint16_t layer) { iLayer = layer; }
    uint32_t GetEditionFlags() const { return iEditionFlags; }
    void SetEditionFlags(uint32_t flags) { iEditionFlags = flags; }
    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }
    ObjectShapeEditionData& GetShapeEditionData() { return oShapeEditionData; }
    const ObjectShapeEditionData& GetShapeEditionData() const { return oShapeEditionData; }

private:
    uint16_t iToolBits = 0;
    uint16_t iLayer = kNoLayer;
    uint32_t iEditionFlags = 0;
    String sName = String("Unknown");
    ObjectShapeEditionData oShapeEditionData;
};

}  // namespace EngineCore
}  // namespace Tarvex
