/*
 * Creates, copies, frees and streams the value behind a script variable's kind byte. SetType is
 * the hub: the setters, CopyFrom and LoadValue call it first, so a container or string exists
 * before a value goes into it. Replacing a whole value follows one order: build it in a separate
 * variable, release the old one, then take over the bytes. Releasing tells the current game's
 * script handles before memory goes. Streams hold the kind byte and then the payload, and tables
 * recurse through LoadValue and LoadTable with a byte limit and a depth.
 */
#include "EngineCore/HighLevel/AI/AIVariable.h"

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIObjectResolver.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIXMLHandles.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

const AIObjectResolver* gObjectResolver = nullptr;

// Every stored table element is a section: at least its 32-bit size word.
constexpr uint32_t kMinElementBytes = 4;

XMLObject* NewXMLValue() {
    XMLObject* xml = TVX_NEW(XMLObject, kMemTagDefault);
    // A fresh XML value always holds the document with the single element "xml".
    if (xml) xml->GetDocument()->AppendChild("xml", nullptr);
    return xml;
}

// A script of the current call may hold a handle to a container that is about
// to go: the handle must not name whatever is allocated at its address next.
void ForgetScriptHandlesTo(const void* container) {
    if (!container) return;
    AIGameContext* game = AIKernelContext::CurrentGame();
    if (AIStack* stack = game ? game->GetAIStack() : nullptr) stack->ForgetHandleObject(container);
}

}  // namespace

AIVariable& AIVariable::operator=(const AIVariable& other) {
    if (this == &other) return *this;
    // Copy before releasing: `other` may live inside this variable's value.
    AIVariable copy(other);
    // TakeFrom overwrites the bytes without freeing anything, so the old value has to go first. It
    // leaves the copy nil, and the copy's destructor then frees nothing.
    Release();
    TakeFrom(copy);
    return *this;
}

AIVariable& AIVariable::operator=(AIVariable&& other) noexcept {
    if (this == &other) return *this;
    AIVariable taken(std::move(other));  // `other` may be one of our own elements
    Release();
    TakeFrom(taken);
    return *this;
}

// Frees by kind but leaves iType and the stale pointer in place; Release clears both right after.
// Called alone, it would leave a second release to free the same block again.
void AIVariable::ReleaseValue() {
    switch (iType) {
        case kTypeString:
            // A union does not destroy its members, so the String's destructor is called by hand,
            // matching the placement new in SetType.
            v.sString.~String();
            break;
        case kTypeTable:
            ForgetScriptHandlesTo(v.pTable);
            TVX_DELETE(v.pTable);  // each element is released as it is destroyed
            break;
        case kTypeHashTable:
            ForgetScriptHandlesTo(v.pHashTable);
            if (v.pHashTable) v.pHashTable->RemoveAll(true);
            TVX_DELETE(v.pHashTable);
            break;
        case kTypeXML:
            ForgetScriptHandlesTo(v.pXML);
            // Has to run while the tree still stands: ForgetTree follows parent and child links of
            // the nodes about to be deleted.
            if (v.pXML) AIXMLHandles::ForgetTree(v.pXML->GetDocument());  // its elements and attributes go too
            TVX_DELETE(v.pXML);
            break;
        default:
            break;
    }
}

void AIVariable::SetType(uint8_t type) {
    if (type == iType) return;
    // Release zeroes the value but not the flags or the status, so both survive a change of kind.
    // A new number thus starts at 0, a boolean at false and an object with identifiers 0, 0.
    Release();
    iType = type;
    switch (type) {
        case kTypeString:
            // The zeroed bytes are not yet a String object; it must be constructed before anything
            // assigns to it.
            new (&v.sString) String();
            break;
        case kTypeTable:
            v.pTable = TVX_NEW(Table, kMemTagDefault);
            break;
        case kTypeHashTable:
            v.pHashTable = TVX_NEW(HashTable, kMemTagDefault);
            break;
        case kTypeXML:
            v.pXML = NewXMLValue();
            break;
        default:
            break;
    }
    const bool missing = (type == kTypeTable && !v.pTable) ||
                         (type == kTypeHashTable && !v.pHashTable) || (type == kTypeXML && !v.pXML);
    if (missing) Log::Error(Log::kNone, "Not enougth memory to allocate AI variable value");
}

void AIVariable::SetStringValue(const String& value) {
    SetType(kTypeString);
    // With the variable's own string as the argument, SetType changed nothing and the value is
    // already in place.
    if (&value != &v.sString) v.sString = value;
}

void AIVariable::SetStringValue(const char* value) {
    SetType(kTypeString);
    v.sString = value;
}

// On failure this variable is untouched: the elements gather in a local copy, which frees itself,
// and the old value goes once all of them are in.
bool AIVariable::SetTableValue(const Table& elements) {
    // Copy first: `elements` may be this variable's own table or lie inside it.
    AIVariable copy;
    copy.SetType(kTypeTable);
    Table* table = copy.v.pTable;
    if (!table) return false;
    if (elements.GetCount() && !table->Grow(elements.GetCount())) return false;
    for (const AIVariable& element : elements)
        if (table->Add(element) == Table::kInvalidIndex) return false;
    Release();
    TakeFrom(copy);
    return true;
}

bool AIVariable::SetHashTableValue(const HashTable& entries) {
    AIVariable copy;
    copy.SetType(kTypeHashTable);
    // As in SetTableValue, a failed copy returns before the old value is released.
    if (!copy.v.pHashTable || !copy.v.pHashTable->Copy(entries)) return false;
    Release();
    TakeFrom(copy);
    return true;
}

void AIVariable::CopyFrom(const AIVariable& other) {
    assert(iType == kTypeNil);
    // After this the container exists, or its pointer is null because memory ran out; the cases
    // below test the pointer before filling it.
    SetType(other.iType);
    iFlags = other.iFlags;
    iStatus = other.iStatus;
    switch (other.iType) {
        case kTypeNumber:
            v.fNumber = other.v.fNumber;
            break;
        case kTypeString:
            v.sString = other.v.sString;
            break;
        case kTypeBoolean:
            v.iBoolean = other.v.iBoolean;
            break;
        case kTypeTable:
            if (v.pTable && other.v.pTable) {
                const Table& source = *other.v.pTable;
                // Makes the room once, so the Adds need not enlarge the array step by step.
                if (source.GetCount()) v.pTable->Grow(source.GetCount());
                // Each Add copies the element with this same deep copy.
                for (const AIVariable& element : source) v.pTable->Add(element);
            }
            break;
        case kTypeObject: {
            // Never carry identifiers that no longer resolve; follow a moved object.
            const Object* object = other.GetObjectValue();
            // If the object is not found, the identifiers stay 0, 0 as SetType left them, and the
            // copy names no object.
            if (object && gObjectResolver)
                gObjectResolver->GetObjectIdentifiers(object, v.aObject[0], v.aObject[1]);
            break;
        }
        case kTypeHashTable:
            if (v.pHashTable && other.v.pHashTable) v.pHashTable->Copy(*other.v.pHashTable);
            break;
        case kTypeXML:
            if (v.pXML && other.v.pXML) v.pXML->GetDocument()->Copy(other.v.pXML->GetDocument());
            break;
        default:
            break;
    }
}

// Does not test the kind: for another kind the two words are simply that value's bytes, so the
// result means something for an object variable alone.
Object* AIVariable::GetObjectValue() const {
    if (v.aObject[1] == 0 || !gObjectResolver) return nullptr;
    return gObjectResolver->GetObject(v.aObject[0], v.aObject[1]);
}

void AIVariable::SetObjectResolver(const AIObjectResolver* resolver) { gObjectResolver = resolver; }

const AIObjectResolver* AIVariable::GetObjectResolver() { return gObjectResolver; }

// Must mirror LoadValue case by case; a payload changed on one side alone makes the other read the
// wrong bytes.
bool AIVariable::Save(File& file) const {
    file << iType;
    switch (iType) {
        case kTypeNumber:
            file << v.fNumber;
            break;
        case kTypeString:
            file << v.sString;
            break;
        case kTypeBoolean:
            file << uint8_t(v.iBoolean ? 1 : 0);
            break;
        case kTypeTable:
            SaveTableElements(file);
            break;
        case kTypeXML: {
            // A document in an error state is stored as the empty text.
            String text;
            if (v.pXML && !v.pXML->DumpToString(text)) text.Empty();
            file << text;
            break;
        }
        default:
            // Loading such a kind restores the kind byte alone. An object read into a variable of
            // another kind therefore has identifiers 0, 0 and names nothing.
            break;  // nil, object, hash table and unknown kinds store no value
    }
    return !file.HasError();
}

bool AIVariable::SaveTableElements(File& file) const {
    // A table whose container could not be allocated is written as a table of 0 elements.
    const uint32_t count = GetTableValue() ? v.pTable->GetCount() : 0;
    file << count;
    for (uint32_t i = 0; i < count; ++i) {
        // The section records the element's size, which LoadTable uses to bound what that element
        // may claim.
        file.BeginWriteSection();
        (*v.pTable)[i].Save(file);
        file.EndWriteSection();
    }
    return !file.HasError();
}

bool AIVariable::LoadTableElements(File& file) {
    assert(iType == kTypeTable);
    if (iType != kTypeTable) return false;
    return LoadTable(file, file.GetSize(), 0) && !file.HasError();
}

bool AIVariable::Load(File& file) {
    // LoadValue returns true for a number or text even if the stream ran out, so the stream's
    // error state is checked once here for all kinds.
    if (!LoadValue(file, file.GetSize(), 0)) return false;
    if (file.HasError()) {
        Log::WarningF(Log::kLoadSave, "Truncated AI variable in '%s'", file.GetName().GetBuffer());
        return false;
    }
    return true;
}

// `limit` is the stream position the value may not pass, and `depth` the number of tables around
// it. Both matter to LoadTable alone.
bool AIVariable::LoadValue(File& file, uint32_t limit, uint32_t depth) {
    uint8_t type = 0;
    file >> type;
    // A variable already of the stored kind keeps its value here, so a table read into a table
    // adds to the elements it holds.
    SetType(type);
    switch (type) {
        case kTypeNumber:
            file >> v.fNumber;
            break;
        case kTypeString:
            file >> v.sString;
            break;
        case kTypeBoolean: {
            uint8_t b = 0;
            file >> b;
            v.iBoolean = b ? 1 : 0;
            break;
        }
        case kTypeTable:
            return LoadTable(file, limit, depth);
        case kTypeXML: {
            String text;
            file >> text;
            // An empty text keeps the document the variable holds.
            if (!text.IsEmpty() && v.pXML) v.pXML->CreateFromString(text.GetBuffer());
            break;
        }
        default:
            break;
    }
    return true;
}

bool AIVariable::LoadTable(File& file, uint32_t limit, uint32_t depth) {
    uint32_t count = 0;
    file >> count;
    const uint32_t position = file.GetPosition();
    const uint32_t left = position < limit ? limit - position : 0;
    // Checked before any memory is reserved. With 40 bytes left at most 10 elements can follow, so
    // a count of 11 is refused instead of growing the table for it.
    if (file.HasError() || count > left / kMinElementBytes) {
        Log::WarningF(Log::kLoadSave, "Corrupted AI variable: a table of %u elements in %u bytes",
                      count, left);
        return false;
    }
    // The outermost table has depth 0, so tables at depths 0 to 63 may hold elements; at depth 64
    // an empty one still passes. This bounds the recursion.
    if (count && depth >= kMaxLoadDepth) {
        Log::WarningF(Log::kLoadSave, "Corrupted AI variable: tables nested deeper than %u levels",
                      kMaxLoadDepth);
        return false;
    }
    Table* table = v.pTable;
    if (!table) return false;
    // Room for the stored count; loaded elements follow those already held.
    if (count > table->GetCapacity() - table->GetCount()) table->Grow(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!file.BeginReadSection()) return false;
        // Added in 64 bits: a huge section size would wrap a 32-bit sum round to a small position.
        const uint64_t sectionEnd = uint64_t(file.GetPosition()) + file.GetCurrentSectionSize();
        // The smaller of the two ends, so a nested section cannot claim bytes beyond the table
        // around it.
        const uint32_t elementLimit = uint32_t(sectionEnd < limit ? sectionEnd : limit);
        bool loaded = false;
        if (!file.HasError()) {
            // The element is loaded in place. Nested loads grow their own tables, not this one, so
            // the reference stays valid. After a failure, the elements added so far remain.
            const uint32_t index = table->AddEmpty(1, true);
            loaded = index != Table::kInvalidIndex &&
                     (*table)[index].LoadValue(file, elementLimit, depth + 1);
        }
        // Closed even when the element failed, to keep begin and end paired.
        file.EndReadSection();
        if (!loaded || file.HasError()) return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
