// LinkedScriptByteCodeSource: byte code that a host links into its own program
// and registers by script name, so that script resources take it from memory
// instead of reading their ".lub" files.
//
// The kernel keeps that table (RegisterLinkedScriptByteCode and its pair) and
// installs itself here with Script::SetLinkedByteCodeSource when it starts, and
// null before it goes. Without a source every script reads its file. The bytes
// stay the host's: a script copies them.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class String;

class LinkedScriptByteCodeSource {
public:
    virtual ~LinkedScriptByteCodeSource() = default;

    // The byte code registered under the script's name: true, with its bytes and
    // size, for an entry whose pointer is not null; false otherwise.
    virtual bool FindLinkedScriptByteCode(const String& name, const uint8_t*& bytes,
                                          uint32_t& size) const = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
