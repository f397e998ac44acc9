// EditionHooks: the edition level's side of the hooks through which resources,
// objects and scenes carry the editor's data without knowing its classes:
// ResourceEditionHook (EditionData), ObjectEditionHook (ObjectEditionData) and
// SceneEditionHook (SceneEditionManager). Each one forwards to the class's own
// operations, so files keep their bytes whoever calls.
//
// Install fills the empty hook slots, once per process (the kernel's
// InstallEngineHooks calls it); the implementations are static and live for
// the process. Main thread only.
#pragma once

namespace Tarvex {
namespace EngineCore {

class EditionHooks {
public:
    static void Install();
};

}  // namespace EngineCore
}  // namespace Tarvex
