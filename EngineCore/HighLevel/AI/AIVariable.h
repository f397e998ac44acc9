// AIVariable: the engine's one typed script value.
//
// It holds the variables of AI instances, the initial values of AI model
// templates, message and handler arguments and player environments. A variable
// is a kind byte, two header fields the owners use (a byte, and a 16-bit word
// that player environments use as a status) and the value of its kind:
//   0 nil, 1 number (float), 2 string (String), 3 boolean (byte 0/1),
//   4 table (owned Array of AIVariable), 5 object (scene and object identifiers),
//   6 hash table (owned StringHashTable of AIVariable), 7 XML (owned XMLObject).
// Other kind bytes are kept as they are and hold no value.
//
// Promises:
// - A table, hash-table or XML variable owns its container; a container that
//   could not be allocated leaves a null pointer (the accessors then answer null)
//   and nothing crashes.
// - Copies are deep. Assignment copies first and releases afterwards, so
//   assigning a variable to itself, or a table to one of its own elements, is safe.
// - An object value is stored as identifiers only, never as an address; a copy
//   re-resolves it in the current game (AIObjectResolver).
// - Load never reads outside the stream, refuses element counts that the bytes
//   left cannot hold and tables nested deeper than kMaxLoadDepth.
// - A variable may be moved as raw bytes (containers do).
// - Releasing a table, hash table or XML value (SetType, assignment,
//   destruction) makes the current game's temporary handles to it resolve to
//   none (AIStack::ForgetHandleObject), and with an XML value the handles to
//   its elements and attributes (AIXMLHandles): a script never reaches freed
//   memory.
// Main thread only.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Tarvex {
namespace EngineCore {

class AIObjectResolver;
class File;
class Object;
class XMLObject;

class AIVariable {
public:
    enum Type : uint8_t {
        kTypeNil = 0,
        kTypeNumber = 1,
        kTypeString = 2,
        kTypeBoolean = 3,
        kTypeTable = 4,
        kTypeObject = 5,
        kTypeHashTable = 6,
        kTypeXML = 7,
    };
    using Table = Array<AIVariable, kMemTagDefault>;
    using HashTable = StringHashTable<AIVariable, kMemTagDefault>;

    // Tables nested deeper than this in a stream are refused as corrupt.
    static constexpr uint32_t kMaxLoadDepth = 64;

    AIVariable() { ClearValue(); }
    AIVariable(const AIVariable& other) : AIVariable() { CopyFrom(other); }
    AIVariable(AIVariable&& other) noexcept { TakeFrom(other); }
    ~AIVariable() { Release(); }
    // Deep copy of the kind, the header fields and the value.
    AIVariable& operator=(const AIVariable& other);
    AIVariable& operator=(AIVariable&& other) noexcept;

    uint8_t GetType() const { return iType; }
    // Changes the kind: the same kind keeps the value; another releases it, clears
    // the value and makes an empty container for the container kinds.
    void SetType(uint8_t type);

    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    // The 16-bit header word (the status of a player's environment variable).
    uint16_t GetStatus() const { return iStatus; }
    void SetStatus(uint16_t status) { iStatus = status; }

    // ---- The value, by kind (the getters assert the kind) ----
    float GetNumberValue() const {
        assert(iType == kTypeNumber);
        return v.fNumber;
    }
    const String& GetStringValue() const {
        assert(iType == kTypeString);
        return v.sString;
    }
    String& GetStringValue() {
        assert(iType == kTypeString);
        return v.sString;
    }
    bool GetBooleanValue() const {
        assert(iType == kTypeBoolean);
        return v.iBoolean != 0;
    }
    // The container of a table, hash-table or XML variable; null for another kind
    // or when it could not be allocated.
    Table* GetTableValue() const { return iType == kTypeTable ? v.pTable : nullptr; }
    HashTable* GetHashTableValue() const { return iType == kTypeHashTable ? v.pHashTable : nullptr; }
    XMLObject* GetXMLValue() const { return iType == kTypeXML ? v.pXML : nullptr; }
    uint32_t GetObjectSceneID() const { return v.aObject[0]; }
    uint32_t GetObjectID() const { return v.aObject[1]; }

    // Each setter gives the variable its kind first (SetType), then the value.
    void SetNumberValue(float value) {
        SetType(kTypeNumber);
        v.fNumber = value;
    }
    void SetStringValue(const String& value);
    void SetStringValue(const char* value);
    void SetBooleanValue(bool value) {
        SetType(kTypeBoolean);
        v.iBoolean = value ? 1 : 0;
    }
    void SetObjectIDs(uint32_t sceneID, uint32_t objectID) {
        SetType(kTypeObject);
        v.aObject[0] = sceneID;
        v.aObject[1] = objectID;
    }
    // Makes the variable a table holding copies of the elements, in order (an
    // empty array gives an empty table). False when memory ran out.
    bool SetTableValue(const Table& elements);
    // Makes the variable a hash table holding a copy of the entries.
    bool SetHashTableValue(const HashTable& entries);

    // The object an object value names, in the current game; null when the object
    // identifier is 0, no resolver (game) is there, or nothing is found.
    Object* GetObjectValue() const;
    // Registers the process's resolver (null: every object resolves to none).
    static void SetObjectResolver(const AIObjectResolver* resolver);
    static const AIObjectResolver* GetObjectResolver();

    // Writes the kind byte and the value's encoding; false when the stream could
    // not be written.
    bool Save(File& file) const;
    // Reads one encoded value into this variable (SetType with the stored kind,
    // then the value). False, with a log line, for corrupt or truncated bytes.
    bool Load(File& file);

    // The payload of a table alone: the element count, then one section per
    // element. Loading appends to the table held (the variable must be a table);
    // the same bounds as Load apply.
    bool SaveTableElements(File& file) const;
    bool LoadTableElements(File& file);

private:
    union Value {
        Value() {}
        ~Value() {}
        float fNumber;
        uint8_t iBoolean;
        uint32_t aObject[2];
        Table* pTable;
        HashTable* pHashTable;
        XMLObject* pXML;
        String sString;
    };

    void ClearValue() { std::memset(static_cast<void*>(&v), 0, sizeof v); }
    // Frees what the current kind owns; leaves the value members stale.
    void ReleaseValue();
    void Release() {
        ReleaseValue();
        ClearValue();
        iType = kTypeNil;
    }
    // Takes the other's bytes and leaves it nil; this variable must hold nothing.
    void TakeFrom(AIVariable& other) {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(AIVariable));
        other.iType = kTypeNil;
        other.ClearValue();
    }
    // Copies the other's kind, fields and value into this variable, which is nil.
    void CopyFrom(const AIVariable& other);
    bool LoadValue(File& file, uint32_t limit, uint32_t depth);
    bool LoadTable(File& file, uint32_t limit, uint32_t depth);

    uint8_t iType = kTypeNil;
    uint8_t iFlags = 0;
    uint16_t iStatus = 0;
    Value v;
};

// The containers hold AIVariables by value and move them as raw bytes: the value
// is plain data, a relocatable String or pointers to owned blocks.
template <>
struct IsRelocatable<AIVariable> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
