// EditionData: the typed key/value store that an editing host keeps beside a
// resource, saved as the resource's ".edf" file. Each named entry holds one value
// of sixteen types: a string, an unsigned or signed integer of 8, 16 or 32 bits,
// a 32-bit float, or an array of any of these. The store gives names no meaning.
//
// Entries are kept in the string table's order (shorter names first, then by
// bytes) and saved in it. A store setter never creates an entry: AddEntry first.
// Every getter answers false for an absent name. An entry keeps its type: a
// read of another type answers false, except that the eight scalar types read
// one another's value word as the type asked for (no conversion, no sign
// extension), and an entry never set (type 0) reads as 0, "" or an empty array.
//
// File (little-endian): the tag ("RqP", "RqI" or "RqX" by header kind) as a
// String, a version byte (1), a 32-bit entry count, then one section per entry
// holding the name (String), the type byte and the value. Loading trusts no
// count: entries and array elements are bounded by the bytes that remain.
//
// Only resources in editor mode own a store. No locks: one thread at a time.
#pragma once

#include <cstdint>
#include <variant>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Tarvex {
namespace EngineCore {

class Buffer;
class File;

// The value types of an entry, with the suffix of their accessors and their
// codes: scalars are passed by value, strings and arrays by reference. Each
// array code is its element's code plus 15.
#define TVX_EDITION_DATA_SCALARS(X) \
    X(UInt8, uint8_t, 2)            \
    X(UInt16, uint16_t, 3)          \
    X(UInt32, uint32_t, 4)          \
    X(Int8, int8_t, 5)              \
    X(Int16, int16_t, 6)            \
    X(Int32, int32_t, 7)            \
    X(Float32, float, 8)
#define TVX_EDITION_DATA_OBJECTS(X)       \
    X(String, String, 1)                  \
    X(ArrayOfString, Array<String>, 16)   \
    X(ArrayOfUInt8, Array<uint8_t>, 17)   \
    X(ArrayOfUInt16, Array<uint16_t>, 18) \
    X(ArrayOfUInt32, Array<uint32_t>, 19) \
    X(ArrayOfInt8, Array<int8_t>, 20)     \
    X(ArrayOfInt16, Array<int16_t>, 21)   \
    X(ArrayOfInt32, Array<int32_t>, 22)   \
    X(ArrayOfFloat32, Array<float>, 23)

class EditionData {
public:
    enum Type : uint8_t {
        kTypeNone = 0,
#define TVX_EDITION_DATA_ENUM(suffix, type, code) kType##suffix = code,
        TVX_EDITION_DATA_SCALARS(TVX_EDITION_DATA_ENUM) TVX_EDITION_DATA_OBJECTS(TVX_EDITION_DATA_ENUM)
#undef TVX_EDITION_DATA_ENUM
    };
    static constexpr uint8_t kFormatVersion = 1;

    // One entry: its type and the value it owns.
    class Entry {
    public:
        Entry() = default;
        // The store never copies entries; the table it lives in may.
        Entry(const Entry&) = default;
        Entry& operator=(const Entry&) = default;
        Entry(Entry&&) = default;
        Entry& operator=(Entry&&) = default;

        uint8_t GetType() const { return iType; }
        // Another type releases the value (nothing is converted); the same keeps it.
        void SetType(uint8_t type);
        // An array setter replaces the elements; false (the entry then holds an
        // empty array) when they cannot be stored.
#define TVX_EDITION_DATA_ENTRY_SCALAR(suffix, type, code) \
    bool SetValueAs##suffix(type value);                 \
    type GetValueAs##suffix() const;
#define TVX_EDITION_DATA_ENTRY_OBJECT(suffix, type, code) \
    bool SetValueAs##suffix(const type& value);          \
    const type& GetValueAs##suffix() const;
        TVX_EDITION_DATA_SCALARS(TVX_EDITION_DATA_ENTRY_SCALAR)
        TVX_EDITION_DATA_OBJECTS(TVX_EDITION_DATA_ENTRY_OBJECT)
#undef TVX_EDITION_DATA_ENTRY_SCALAR
#undef TVX_EDITION_DATA_ENTRY_OBJECT

        static bool IsScalarType(uint8_t type) { return type >= kTypeUInt8 && type <= kTypeFloat32; }
        // Whether a getter of `type` may read this entry (see the class comment).
        bool CanReadAs(uint8_t type) const {
            return iType == kTypeNone || iType == type || (IsScalarType(iType) && IsScalarType(type));
        }

    private:
        using ArrayValue = std::variant<std::monostate, Array<String>, Array<uint8_t>, Array<uint16_t>,
                                        Array<uint32_t>, Array<int8_t>, Array<int16_t>, Array<int32_t>,
                                        Array<float>>;
        // The low sizeof(T) bytes of the value word, as a T.
        template <typename T>
        T Scalar() const;
        template <typename T>
        bool SetScalar(uint8_t type, T value);
        template <typename T>
        bool SetArray(uint8_t type, const Array<T>& value);
        template <typename T>
        const Array<T>& GetArray() const;

        uint8_t iType = kTypeNone;
        uint32_t iWord = 0;  // scalars, in the low bytes; the others zero
        String sValue;
        ArrayValue oArray;
    };

    EditionData();
    virtual ~EditionData();
    EditionData(const EditionData&) = delete;
    EditionData& operator=(const EditionData&) = delete;

    bool IsModified() const { return (iFlags & kFlagModified) != 0; }
    void SetModified(bool modified);
    uint8_t GetHeaderKind() const { return iHeaderKind; }
    uint32_t GetEntryCount() const { return oEntries.GetCount(); }
    const String& GetEntryNameAt(uint32_t index) const { return oEntries.GetKeyAt(index); }
    const Entry* GetEntry(const String& name) const { return oEntries.GetValue(name); }

    // False when the name is present.
    bool AddEntry(const String& name);
    void RemoveEntry(const String& name);
    void RemoveAllEntries();

#define TVX_EDITION_DATA_STORE_SCALAR(suffix, type, code)   \
    bool SetEntryValueAs##suffix(const String& name, type value); \
    bool GetEntryValueAs##suffix(const String& name, type& value) const;
#define TVX_EDITION_DATA_STORE_OBJECT(suffix, type, code)          \
    bool SetEntryValueAs##suffix(const String& name, const type& value); \
    bool GetEntryValueAs##suffix(const String& name, type& value) const;
    TVX_EDITION_DATA_SCALARS(TVX_EDITION_DATA_STORE_SCALAR)
    TVX_EDITION_DATA_OBJECTS(TVX_EDITION_DATA_STORE_OBJECT)
#undef TVX_EDITION_DATA_STORE_SCALAR
#undef TVX_EDITION_DATA_STORE_OBJECT

    // Writes the store to the complete path; false (logged) when the path is
    // empty or the file cannot be written.
    bool Save(const String& path);
    // Replaces the entries by the file's (found through the engine's file
    // lookup); false, leaving the store empty, when it is missing, empty or not
    // an edition file.
    bool Load(const String& path);
    // Load over bytes in memory (tools, fuzzing).
    bool LoadFromMemory(const void* data, uint32_t size);
    // The whole file Save would write, appended to `out`.
    bool SaveToBuffer(Buffer& out) const;

    bool OpenForSave(const String& path, File& file, bool binary);
    bool OpenForLoad(const String& path, File& file, bool binary, const char* extension);
    bool OpenForSaveAndSaveHeader(const String& path, File& file, uint8_t version);
    bool OpenForLoadAndCheckHeader(const String& path, File& file, uint8_t& version, uint8_t expected);

private:
    enum Flag : uint32_t { kFlagModified = 1 };

    // Tag and version at the stream's position; sets the header kind.
    bool CheckHeader(File& file, uint8_t& version);
    void WriteBody(File& file) const;
    void ReadBody(File& file);
    void ReadValue(File& file, Entry& entry, uint8_t type);

    uint32_t iFlags = 0;
    uint8_t iHeaderKind;
    StringHashTable<Entry, kMemTagDefault> oEntries;
};

}  // namespace EngineCore
}  // namespace Tarvex
