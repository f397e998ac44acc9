// ScriptAPI: a registry of script packages, kept in registration order. Each
// package is registered once (by address); the registry never destroys one.
// It also builds the packages' tables in a Lua state (InstallPackages).
#pragma once

#include <cstdint>

#include <lua.hpp>

#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

class ScriptAPIPackage;
class String;

class ScriptAPI {
public:
    ScriptAPI() = default;
    virtual ~ScriptAPI() { aPackages.RemoveAll(true); }
    ScriptAPI(const ScriptAPI&) = delete;
    ScriptAPI& operator=(const ScriptAPI&) = delete;

    // False when the package is already registered (or cannot be stored).
    bool RegisterPackage(ScriptAPIPackage* package);
    uint32_t GetPackageCount() const { return aPackages.GetCount(); }
    ScriptAPIPackage* GetPackageAt(uint32_t index) const { return aPackages[index]; }

    // Installs every package with a name, in registration order, as a global
    // table of that name, also kept as _LOADED[name] in the registry (a table
    // already there, or already a global of that name, is filled instead):
    // each function row with a name and a function as a C function, each
    // constant as its number, its text or nil (a constant replaces a function
    // of the same name), then the package's CompleteTable. A later row of the
    // same name replaces an earlier one. To be called inside protected code:
    // raises a Lua error ("name conflict for module 'x'") when a global of a
    // package's name holds something else than a table. Leaves the stack as
    // it found it.
    //
    // Every script call looks up a package in the globals and a row in the
    // package's table, so both are built for short hash chains: each package
    // table is made at twice its final size in one allocation (never
    // rehashed), its constants inserted before its functions (a key inserted
    // before the keys that share its main node keeps that node), and the
    // globals grown first so that the package names, and the names games add
    // later, mostly find their main node free.
    void InstallPackages(lua_State* state) const;

    // Kept for the documentation tools; writes nothing.
    bool BuildHTMLDocumentation(const String&, const String&) const { return true; }

private:
    Array<ScriptAPIPackage*, kMemTagDefault> aPackages;
};

}  // namespace EngineCore
}  // namespace Tarvex
