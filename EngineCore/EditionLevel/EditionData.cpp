/*
 * Keeps a set of named, typed values (scalars, strings, arrays) and moves it to and from a tagged
 * binary format, on disk or in memory. A value goes in by two steps: AddEntry creates the name,
 * then a SetEntryValueAs call gives it type and contents. Saving builds tag, version and body in
 * memory, and Save then writes that buffer to the file. Loading empties the store, takes over the
 * header kind found in the data and rebuilds the entries section by section. Changes raise the
 * modified flag; a successful Save or load lowers it.
 */
#include "EngineCore/EditionLevel/EditionData.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kSaveReserve = 1024 * 1024;

// Kinds other than 1 and 2 share the last tag, and CheckHeader maps that tag to 3. A store holding
// kind 0 therefore has kind 3 after its own data is loaded back.
const char* TagOfHeaderKind(uint8_t kind) { return kind == 1 ? "RqP" : kind == 2 ? "RqI" : "RqX"; }

}  // namespace

// ------------------------------------------------------------------------ entry

void EditionData::Entry::SetType(uint8_t type) {
    // Setting the same type again keeps the old contents, so an array setter can reuse the storage
    // it already has. A real change of type clears the three value holders, which keeps a stale
    // value of the old type from showing through.
    if (type == iType) return;
    iWord = 0;
    sValue.Empty();
    oArray = std::monostate();
    iType = type;
}

// Goes through an integer of the same width instead of copying straight out of iWord, so the low
// bits are picked whatever the byte order. Example: an int8_t of -1 is stored as iWord 0xFF,
// narrowed to 0xFF and copied back as -1.
template <typename T>
T EditionData::Entry::Scalar() const {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "scalars fit the value word");
    T value;
    if (sizeof(T) == 1) {
        const uint8_t low = uint8_t(iWord);
        std::memcpy(&value, &low, 1);
    } else if (sizeof(T) == 2) {
        const uint16_t low = uint16_t(iWord);
        std::memcpy(&value, &low, 2);
    } else {
        std::memcpy(&value, &iWord, 4);
    }
    return value;
}

// Mirror of Scalar: the bits of the value land in the low end of iWord and the bits above become
// zero. An int16_t of -2 gives 0x0000FFFE, not a sign-extended word.
template <typename T>
bool EditionData::Entry::SetScalar(uint8_t type, T value) {
    SetType(type);
    if (sizeof(T) == 1) {
        uint8_t low;
        std::memcpy(&low, &value, 1);
        iWord = low;
    } else if (sizeof(T) == 2) {
        uint16_t low;
        std::memcpy(&low, &value, 2);
        iWord = low;
    } else {
        std::memcpy(&iWord, &value, 4);
    }
    return true;
}

// Returns false when the copy fails; the entry then has the new type with an empty array, and its
// former contents are gone.
template <typename T>
bool EditionData::Entry::SetArray(uint8_t type, const Array<T>& value) {
    SetType(type);
    if (!std::holds_alternative<Array<T>>(oArray)) oArray.template emplace<Array<T>>();
    Array<T>& items = std::get<Array<T>>(oArray);
    // The caller may pass the very array that GetArray returned for this entry. Emptying it first
    // would destroy the source, so this test has to come before RemoveAll.
    if (&items == &value) return true;
    items.RemoveAll(false);
    if (items.Copy(value)) return true;
    items.RemoveAll(false);
    return false;
}

// An entry that holds no array of this element type yields a shared empty array, so the returned
// reference is valid in either case. A reference to the entry's own array ends with the next
// change of type.
template <typename T>
const Array<T>& EditionData::Entry::GetArray() const {
    static const Array<T> kEmpty;
    const Array<T>* items = std::get_if<Array<T>>(&oArray);
    return items ? *items : kEmpty;
}

bool EditionData::Entry::SetValueAsString(const String& value) {
    SetType(kTypeString);
    sValue = value;
    // String assignment reports no failure itself; a length that differs from the source is how an
    // incomplete copy is noticed.
    return sValue.GetLength() == value.GetLength();
}

const String& EditionData::Entry::GetValueAsString() const { return sValue; }

#define TVX_EDITION_DATA_ENTRY_SCALAR(suffix, type, code)                                          \
    bool EditionData::Entry::SetValueAs##suffix(type value) { return SetScalar<type>(code, value); } \
    type EditionData::Entry::GetValueAs##suffix() const { return Scalar<type>(); }
// Expands to one setter and getter pair per scalar type. The getters do not test the entry's type:
// they reinterpret iWord, so the store's getters ask CanReadAs first.
TVX_EDITION_DATA_SCALARS(TVX_EDITION_DATA_ENTRY_SCALAR)
#undef TVX_EDITION_DATA_ENTRY_SCALAR

#define TVX_EDITION_DATA_ENTRY_ARRAY(suffix, element, code)                                         \
    bool EditionData::Entry::SetValueAsArrayOf##suffix(const Array<element>& value) {              \
        return SetArray<element>(code, value);                                                      \
    }                                                                                               \
    const Array<element>& EditionData::Entry::GetValueAsArrayOf##suffix() const { return GetArray<element>(); }
TVX_EDITION_DATA_ENTRY_ARRAY(String, String, 16)
TVX_EDITION_DATA_ENTRY_ARRAY(UInt8, uint8_t, 17)
TVX_EDITION_DATA_ENTRY_ARRAY(UInt16, uint16_t, 18)
TVX_EDITION_DATA_ENTRY_ARRAY(UInt32, uint32_t, 19)
TVX_EDITION_DATA_ENTRY_ARRAY(Int8, int8_t, 20)
TVX_EDITION_DATA_ENTRY_ARRAY(Int16, int16_t, 21)
TVX_EDITION_DATA_ENTRY_ARRAY(Int32, int32_t, 22)
TVX_EDITION_DATA_ENTRY_ARRAY(Float32, float, 23)
#undef TVX_EDITION_DATA_ENTRY_ARRAY

// ------------------------------------------------------------------------ store

EditionData::EditionData() : iHeaderKind(uint8_t(Kernel::GetInstance()->GetResourceHeaderKind())) {}

EditionData::~EditionData() { RemoveAllEntries(); }

// Touches only the modified bit and leaves the other bits of iFlags as they are.
void EditionData::SetModified(bool modified) {
    if (modified)
        iFlags |= kFlagModified;
    else
        iFlags &= ~uint32_t(kFlagModified);
}

// Adds a name with no value yet. A name already present gives false and leaves its entry and the
// modified flag untouched; the new entry stays at type 0 until a setter runs.
bool EditionData::AddEntry(const String& name) {
    uint32_t index;
    if (oEntries.SearchIndex(name, index)) return false;
    if (!oEntries.AddEmpty(name)) return false;  // out of memory
    SetModified(true);
    return true;
}

void EditionData::RemoveEntry(const String& name) {
    uint32_t index;
    if (oEntries.SearchIndex(name, index)) oEntries.RemoveAt(index);
    SetModified(true);
}

void EditionData::RemoveAllEntries() {
    // An already empty store returns before the flag is raised, so clearing it, or destroying it,
    // does not count as a change.
    if (oEntries.GetCount() == 0) return;
    SetModified(true);
    oEntries.RemoveAll(true);
}

#define TVX_EDITION_DATA_STORE_SCALAR(suffix, type, code)                          \
    bool EditionData::SetEntryValueAs##suffix(const String& name, type value) {    \
        Entry* entry = oEntries.GetValue(name);                                    \
        if (!entry) return false;                                                  \
        const bool stored = entry->SetValueAs##suffix(value);                      \
        SetModified(true);                                                         \
        return stored;                                                             \
    }                                                                              \
    bool EditionData::GetEntryValueAs##suffix(const String& name, type& value) const { \
        const Entry* entry = oEntries.GetValue(name);                              \
        if (!entry || !entry->CanReadAs(code)) return false;                       \
        value = entry->GetValueAs##suffix();                                       \
        return true;                                                               \
    }
// The setters need an entry made by AddEntry and return false for an unknown name, but they may
// change the type of an existing one. The flag goes up even when storing fails, because the old
// value may already be gone by then. The getters leave the out parameter alone when the name is
// missing or the type cannot be read as asked.
TVX_EDITION_DATA_SCALARS(TVX_EDITION_DATA_STORE_SCALAR)
#undef TVX_EDITION_DATA_STORE_SCALAR

// An out array is emptied (its storage kept) and given copies of the elements.
#define TVX_EDITION_DATA_STORE_OBJECT(suffix, type, code)                                 \
    bool EditionData::SetEntryValueAs##suffix(const String& name, const type& value) {    \
        Entry* entry = oEntries.GetValue(name);                                           \
        if (!entry) return false;                                                         \
        const bool stored = entry->SetValueAs##suffix(value);                             \
        SetModified(true);                                                                \
        return stored;                                                                    \
    }                                                                                     \
    bool EditionData::GetEntryValueAs##suffix(const String& name, type& value) const {    \
        const Entry* entry = oEntries.GetValue(name);                                     \
        if (!entry || !entry->CanReadAs(code)) return false;                              \
        return CopyValue(entry->GetValueAs##suffix(), value);                             \
    }

namespace {

// The object macro above names CopyValue, but the name is looked up only where the macro is
// expanded. These overloads must therefore stand before that expansion, not before the #define.
bool CopyValue(const String& from, String& to) {
    to = from;
    return to.GetLength() == from.GetLength();
}

template <typename T>
bool CopyValue(const Array<T>& from, Array<T>& to) {
    // With source and target the same array, RemoveAll would empty the source before it is copied.
    if (&from == &to) return true;
    to.RemoveAll(false);
    return to.Copy(from);
}

}  // namespace

TVX_EDITION_DATA_OBJECTS(TVX_EDITION_DATA_STORE_OBJECT)
#undef TVX_EDITION_DATA_STORE_OBJECT

// ------------------------------------------------------------------------ files

bool EditionData::OpenForSave(const String& path, File& file, bool binary) {
    if (path.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to save an edition file with no file name");
        return false;
    }
    return file.OpenForSave(path.GetBuffer(), binary, kSaveReserve);
}

// Writes the tag and then the version, the order in which CheckHeader reads them. The file stays
// open on success so that the caller can append its body.
bool EditionData::OpenForSaveAndSaveHeader(const String& path, File& file, uint8_t version) {
    if (!OpenForSave(path, file, true)) return false;
    file << String(TagOfHeaderKind(iHeaderKind)) << version;
    return true;
}

bool EditionData::OpenForLoad(const String& path, File& file, bool binary, const char*) {
    if (path.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to load a edition file with an empty name");
        return false;
    }
    if (!file.OpenForLoad(path.GetBuffer(), binary, " ", true, nullptr, false)) return false;
    // A file of zero bytes is refused here and closed again, so a true result means there is at
    // least one byte to read.
    if (file.GetSize() == 0) {
        file.Close();
        return false;
    }
    return true;
}

// The version found is handed to the caller and not compared with anything; the unnamed last
// parameter is not consulted.
bool EditionData::OpenForLoadAndCheckHeader(const String& path, File& file, uint8_t& version, uint8_t) {
    return OpenForLoad(path, file, true, nullptr) && CheckHeader(file, version);
}

bool EditionData::CheckHeader(File& file, uint8_t& version) {
    String tag;
    file >> tag;
    // The tags have three letters, so the expected 4 includes the string's terminator. The
    // comparisons below look at the three letters only.
    if (tag.GetLength() != 4) return false;
    uint8_t kind;
    if (std::strncmp(tag.GetBuffer(), "RqX", 3) == 0)
        kind = 3;
    else if (std::strncmp(tag.GetBuffer(), "RqI", 3) == 0)
        kind = 2;
    else if (std::strncmp(tag.GetBuffer(), "RqP", 3) == 0)
        kind = 1;
    else
        return false;
    // The store adopts the kind it has read, so a later save writes the same tag. The version
    // follows the tag and is given out only once the tag is known.
    iHeaderKind = kind;
    uint8_t v = 0;
    file >> v;
    version = v;
    return true;
}

namespace {

// Writes the element count and then the elements, the layout ReadArray expects. Wire is the type
// used in the stream when it differs from T: int8_t elements go out as uint8_t, so -1 is written
// as 255.
template <typename T, typename Wire = T>
void WriteArray(File& file, const Array<T>& items) {
    file << items.GetCount();
    for (const T& item : items) file << Wire(item);
}

}  // namespace

// Body layout: the entry count, then one section per entry with name, type code and value. The
// section frame lets ReadBody step over an entry whose value it cannot read. The cases here must
// match ReadValue in type and order of what is streamed.
void EditionData::WriteBody(File& file) const {
    const uint32_t count = oEntries.GetCount();
    file << count;
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& entry = oEntries.GetValueAt(i);
        file.BeginWriteSection();
        file << oEntries.GetKeyAt(i) << entry.GetType();
        switch (entry.GetType()) {
            case kTypeString: file << entry.GetValueAsString(); break;
            case kTypeUInt8: file << entry.GetValueAsUInt8(); break;
            case kTypeUInt16: file << entry.GetValueAsUInt16(); break;
            case kTypeUInt32: file << entry.GetValueAsUInt32(); break;
            // Streamed as an unsigned byte; ReadValue reads a uint8_t and casts back, so -5
            // travels as 251 and returns as -5.
            case kTypeInt8: file << uint8_t(entry.GetValueAsInt8()); break;
            case kTypeInt16: file << entry.GetValueAsInt16(); break;
            case kTypeInt32: file << entry.GetValueAsInt32(); break;
            case kTypeFloat32: file << entry.GetValueAsFloat32(); break;
            case kTypeArrayOfString: WriteArray(file, entry.GetValueAsArrayOfString()); break;
            case kTypeArrayOfUInt8: WriteArray(file, entry.GetValueAsArrayOfUInt8()); break;
            case kTypeArrayOfUInt16: WriteArray(file, entry.GetValueAsArrayOfUInt16()); break;
            case kTypeArrayOfUInt32: WriteArray(file, entry.GetValueAsArrayOfUInt32()); break;
            case kTypeArrayOfInt8: WriteArray<int8_t, uint8_t>(file, entry.GetValueAsArrayOfInt8()); break;
            case kTypeArrayOfInt16: WriteArray(file, entry.GetValueAsArrayOfInt16()); break;
            case kTypeArrayOfInt32: WriteArray(file, entry.GetValueAsArrayOfInt32()); break;
            case kTypeArrayOfFloat32: WriteArray(file, entry.GetValueAsArrayOfFloat32()); break;
            default: break;  // type 0 has no value
        }
        file.EndWriteSection();
    }
}

// Serialises without touching the modified flag, since nothing has reached a file yet.
bool EditionData::SaveToBuffer(Buffer& out) const {
    File file;
    file.OpenForSaveInMemory(true, 0);
    file << String(TagOfHeaderKind(iHeaderKind)) << kFormatVersion;
    WriteBody(file);
    // The error state is tested first, so a stream that failed part way adds nothing to the
    // caller's buffer. The bytes are taken before Close.
    const bool written = !file.HasError() && out.AddData(file.GetSize(), file.GetStream().GetData());
    file.Close();
    return written;
}

// The whole image is built in memory before the target is touched, so a failure while serialising
// leaves an existing file as it was. The modified flag is lowered only at the end; after a failure
// the store still counts as unsaved.
bool EditionData::Save(const String& path) {
    if (path.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to save an edition file with no file name");
        return false;
    }
    Buffer bytes;
    if (!SaveToBuffer(bytes)) {
        Log::WarningF(Log::kLoadSave, "Could not write file '%s'", path.GetBuffer());
        return false;
    }
    // Written here rather than by the stream's Close, so that a failed write
    // reaches the caller.
    if (!File::WriteFileAtomically(path.GetBuffer(), bytes.GetData(), bytes.GetSize())) {
        Log::WarningF(Log::kLoadSave, "Could not write file '%s'", path.GetBuffer());
        return false;
    }
    FileManager* manager = FileServices::Manager();
    // Reached only after the disk write succeeded, so the bytes pushed under this path are the
    // ones in the file.
    if (manager && FileServices::IsPlayerMode()) manager->PushEntry(path, bytes.GetSize(), bytes.GetData());
    SetModified(false);
    return true;
}

// The old entries go first, so a failed load leaves an empty store, not the previous contents.
// Damage inside the body does not make the load fail: ReadBody keeps the entries it could read.
bool EditionData::Load(const String& path) {
    RemoveAllEntries();
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(path, file, version, kFormatVersion)) return false;
    ReadBody(file);
    file.Close();
    // Must follow ReadBody, because AddEntry raises the flag for each entry it adds.
    SetModified(false);
    return true;
}

// Same sequence as Load, from a block of memory. The store is emptied even when the block is null
// or has size zero.
bool EditionData::LoadFromMemory(const void* data, uint32_t size) {
    RemoveAllEntries();
    if (!data || size == 0) return false;
    File file;
    uint8_t version = 0;
    if (!file.OpenForLoadFromMemory(data, size, true) || !CheckHeader(file, version)) return false;
    ReadBody(file);
    file.Close();
    SetModified(false);
    return true;
}

namespace {

// Reads a count and that many elements; false, storing nothing, when the count
// cannot fit in what remains or a read fails.
template <typename T, typename Wire = T>
bool ReadArray(File& file, Array<T>& items, uint32_t smallestElement) {
    uint32_t count = 0;
    file >> count;
    // Dividing the bytes left avoids the overflow that multiplying the count could cause:
    // 0x40000001 elements of 4 bytes would wrap to 4 in 32 bits. With 10 bytes left and 4-byte
    // elements the limit is 2, so a count of 3 is refused before Grow asks for memory.
    // smallestElement must not be zero.
    if (file.HasError() || count > file.GetSectionBytesLeft() / smallestElement) return false;
    // An empty array is a valid value, so a count of zero skips Grow and does not fail.
    if (count && !items.Grow(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        Wire wire{};
        file >> wire;
        if (items.Add(T(wire)) == Array<T>::kInvalidIndex) return false;
    }
    // Strings may be longer than their 4-byte minimum, so the data can still run out after the
    // count check passed. Read errors inside the loop surface here.
    return !file.HasError();
}

}  // namespace

// Reads the value into a local and hands it to the entry only after the stream reports no error.
// It expects a fresh entry at type 0, as ReadBody supplies, because an unknown code leaves the
// entry unchanged.
void EditionData::ReadValue(File& file, Entry& entry, uint8_t type) {
    bool read = true;
    switch (type) {
        case kTypeString: {
            String value;
            file >> value;
            read = !file.HasError() && entry.SetValueAsString(value);
            break;
        }
#define TVX_EDITION_DATA_READ_SCALAR(suffix, wire, cast)          \
    case kType##suffix: {                                        \
        wire value{};                                            \
        file >> value;                                           \
        read = !file.HasError() && entry.SetValueAs##suffix(cast(value)); \
        break;                                                   \
    }
        // The second argument is the type in the stream and the third the cast to the stored type.
        // They differ only for Int8: byte 255 is read as uint8_t and becomes -1.
        TVX_EDITION_DATA_READ_SCALAR(UInt8, uint8_t, uint8_t)
        TVX_EDITION_DATA_READ_SCALAR(UInt16, uint16_t, uint16_t)
        TVX_EDITION_DATA_READ_SCALAR(UInt32, uint32_t, uint32_t)
        TVX_EDITION_DATA_READ_SCALAR(Int8, uint8_t, int8_t)
        TVX_EDITION_DATA_READ_SCALAR(Int16, int16_t, int16_t)
        TVX_EDITION_DATA_READ_SCALAR(Int32, int32_t, int32_t)
        TVX_EDITION_DATA_READ_SCALAR(Float32, float, float)
#undef TVX_EDITION_DATA_READ_SCALAR
#define TVX_EDITION_DATA_READ_ARRAY(suffix, element, wire, smallest)                  \
    case kTypeArrayOf##suffix: {                                                      \
        Array<element> items;                                                         \
        read = ReadArray<element, wire>(file, items, smallest) &&                     \
               entry.SetValueAsArrayOf##suffix(items);                                \
        break;                                                                        \
    }
        TVX_EDITION_DATA_READ_ARRAY(String, String, String, 4)
        TVX_EDITION_DATA_READ_ARRAY(UInt8, uint8_t, uint8_t, 1)
        TVX_EDITION_DATA_READ_ARRAY(UInt16, uint16_t, uint16_t, 2)
        TVX_EDITION_DATA_READ_ARRAY(UInt32, uint32_t, uint32_t, 4)
        TVX_EDITION_DATA_READ_ARRAY(Int8, int8_t, uint8_t, 1)
        TVX_EDITION_DATA_READ_ARRAY(Int16, int16_t, int16_t, 2)
        TVX_EDITION_DATA_READ_ARRAY(Int32, int32_t, int32_t, 4)
        TVX_EDITION_DATA_READ_ARRAY(Float32, float, float, 4)
#undef TVX_EDITION_DATA_READ_ARRAY
        default: break;  // type 0 and unassigned codes: the entry stays at type 0
    }
    if (!read) {
        // A setter that fails may already have changed the type, so the entry is put back to type
        // 0. Its name stays in the store, without a value.
        entry.SetType(kTypeNone);
        Log::Warning(Log::kLoadSave, "Edition data : damaged entry value skipped");
    }
}

// The stated count is only an upper limit; the loop also ends when the bytes run out. A count of 5
// followed by three whole sections yields up to three entries.
void EditionData::ReadBody(File& file) {
    uint32_t count = 0;
    file >> count;
    // Every section takes at least its 4-byte size word.
    for (uint32_t i = 0; i < count && file.GetSectionBytesLeft() >= 4; ++i) {
        // An error left by the previous section would make this one look damaged too, so it is
        // cleared before each section starts.
        file.ClearError();
        // Without a readable section frame the start of the next entry is unknown, so reading
        // stops here and keeps what was loaded so far.
        if (!file.BeginReadSection()) break;
        String name;
        uint8_t type = 0;
        file >> name >> type;
        uint32_t index;
        if (!file.HasError() && !oEntries.SearchIndex(name, index) && AddEntry(name)) {
            // The first section of a name wins; later ones are skipped whole.
            ReadValue(file, *oEntries.GetValue(name), type);
        }
        // Runs whether the value was read, damaged or skipped, and brings the stream to the next
        // section.
        file.EndReadSection();
    }
    // Errors from the last section were already dealt with entry by entry and should not stay on
    // the caller's file.
    file.ClearError();
}

}  // namespace EngineCore
}  // namespace Tarvex
